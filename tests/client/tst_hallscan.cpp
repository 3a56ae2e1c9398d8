// The hall windows against a real kvz-server with the demo auction, logged on as hall staff: the scan window
// driven as a scanner drives it (digits, then Enter), the lots without a hall location and the hall overview.
// What the windows store is read back from the server's database.
#include "locallog.h"
#include "supplyfixture.h"

#include "logistics/frmhalllocationscan.h"
#include "logistics/frmhalloverview.h"
#include "logistics/frmsupplynohall.h"
#include "logistics/scanbeep.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QToolButton>
#include <QTreeView>

// The fixture is started and logged on as 4001 once for the whole test case. w is a new scan
// window for each test, built in init and dropped in cleanup.
class TestHallScan : public QObject {
    Q_OBJECT
    SupplyFixture f;
    // Kept here so that cleanupTestCase can destroy it before the fixture stops.
    std::unique_ptr<TfrmHallLocationScan> w;

    // Used by all three windows. Full screen is turned off and a fixed size set, so grids and
    // lists lay out the same on every run.
    template <typename W> bool show(W *window)
    {
        window->FullScreen = false;
        window->resize(1280, 960);
        window->show();
        window->activateWindow();
        // Returns whether the window became active, which the key-driven tests need before they
        // type.
        return QTest::qWaitForWindowActive(window);
    }
    // A sent lot of 1001 for today without a hall location.
    int arrivedLot(const QVariantMap &overrides = {})
    {
        // The defaults mark the lot as sent, with status 1 and an empty location. overrides then
        // replace or add columns one key at a time before makeLot writes the row.
        QVariantMap values{{QStringLiteral("splsendtokvz"), 1},
                           {QStringLiteral("splstatus"), 1},
                           {QStringLiteral("splhalllocation"), QString(QLatin1String(""))}};
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            values.insert(it.key(), it.value());
        return f.makeLot(QDate::currentDate(), values);
    }
    QString locationOf(int lot)
    {
        // Read straight from the database, so the check sees what the window stored and not what
        // it shows.
        return f.value(QStringLiteral("SELECT splhalllocation FROM tblSupply WHERE splid = ?"), {lot})
            .toString();
    }
    // The characters, then Return, as a scanner sends them.
    void scan(QLineEdit *field, const QString &text)
    {
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // A linear search of the PARTIJ column by its text. It returns -1 when the lot is not in the
    // grid, which the tests use to prove that a row is absent.
    static int rowOf(TQyxGrid *grid, qint64 lot)
    {
        const int column = grid->columnIndex(QStringLiteral("PARTIJ"));
        for (int row = 0; row < grid->dataRowCount(); ++row)
            if (grid->displayText(row, column) == QString::number(lot))
                return row;
        return -1;
    }
    // Visible columns are listed by caption and hidden ones by field name, matching the two lists
    // the tests compare against.
    static QStringList captions(TQyxGrid *grid, bool visible)
    {
        QStringList list;
        for (const TQyxGridColumn &column : grid->columns())
            if (column.visible == visible)
                list << (visible ? column.caption : column.fieldName);
        return list;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        // Logged on as 4001, the hall staff account these windows are meant for.
        QVERIFY(f.logOn(QStringLiteral("4001")));
    }
    void cleanupTestCase()
    {
        w.reset();
        f.stop();
    }
    void init()
    {
        // Handlers and answers left over from an earlier test are dropped, so finished() holds
        // before the new window is built.
        f.modals->clear();
        QVERIFY(f.modals->finished());
        w = std::make_unique<TfrmHallLocationScan>(*f.dm, f.main->context());
        // The server's codes, which layout() expects to be 99, from R01 on.
        w->SetLocations(f.dm->HallLocationList());
        QVERIFY(show(w.get()));
        // Focus starts on the lot field, where the tests type first.
        QTRY_VERIFY(w->edSupply()->hasFocus());
    }
    void cleanup() { w.reset(); }

    void layout()
    {
        // The hall shows 1 and cannot take focus. The confirmation, the info text and the list
        // stay hidden until a lot is found.
        QCOMPARE(w->edHall()->text(), QStringLiteral("1"));
        QCOMPARE(w->edHall()->focusPolicy(), Qt::NoFocus);
        QVERIFY(!w->lblChange()->isVisible());
        QVERIFY(!w->lblInfo()->isVisible());
        QVERIFY(!w->lstLocations()->isVisible());
        QCOMPARE(w->lblInfo()->text(), QStringLiteral("DUBBEL-KLIK VOOR MANUELE LOCATIE SELECTIE"));
        // The server's codes.
        QCOMPARE(w->locations().size(), 99);
        QCOMPARE(w->locations().first(), QStringLiteral("R01"));
    }

    // Lot, then location, as the scanner types them; the next lot can follow at once.
    void scanLotAndLocation_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("R07") << QStringLiteral("R07");
        QTest::newRow("r07 passes and is stored as typed") << QStringLiteral("r07");
    }
    void scanLotAndLocation()
    {
        QFETCH(QString, typed);
        // Each data row makes its own lot, so the two rows do not meet on one location.
        const int lot = arrivedLot();
        scan(w->edSupply(), QString::number(lot));
        // A lot that is found moves focus to the location field and shows the list with its info
        // text, and the lot field stays white.
        QTRY_VERIFY(w->edLocation()->hasFocus());
        QCOMPARE(TfrmHallLocationScan::FieldColor(w->edSupply()), QColor(Qt::white));
        QVERIFY(w->lblInfo()->isVisible());
        QVERIFY(w->lstLocations()->isVisible());

        scan(w->edLocation(), typed);
        // Stored exactly as typed, so r07 stays lower case in the database.
        QCOMPARE(locationOf(lot), typed);
        QVERIFY(w->lblChange()->isVisible());
        QVERIFY(w->lblChangeCaption()->isVisible());
        QCOMPARE(w->lblChange()->text(), QStringLiteral("PARTIJ %1, LOCATIE %2").arg(lot).arg(typed));
        QVERIFY(w->lblChange()->styleSheet().contains(QLatin1String("black")));
        // Both fields are emptied and focus goes back to the lot field, ready for the next scan.
        // The list hides again.
        QCOMPARE(w->edSupply()->text(), QString());
        QCOMPARE(w->edLocation()->text(), QString());
        QTRY_VERIFY(w->edSupply()->hasFocus());
        QVERIFY(!w->lstLocations()->isVisible());
        // A successful scan plays no beep.
        QCOMPARE(w->beep()->BeepsPlayed(), 0);
    }

    void lotNotFound_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::newRow("unknown lot") << QStringLiteral("899999");
        // A scan that is not a number is read as lot 0, which does not exist, so it takes the same
        // path as an unknown lot.
        QTest::newRow("not a number: lot 0") << QStringLiteral("R07");
        QTest::newRow("nothing") << QString();
    }
    void lotNotFound()
    {
        QFETCH(QString, typed);
        // After a miss the field turns to the error colour, keeps focus and has its text selected,
        // so the next scan overwrites it.
        scan(w->edSupply(), typed);
        QCOMPARE(TfrmHallLocationScan::FieldColor(w->edSupply()), TfrmHallLocationScan::ErrorColor);
        QVERIFY(w->edSupply()->hasFocus());
        QCOMPARE(w->edSupply()->selectedText(), typed);
        QVERIFY(!w->lstLocations()->isVisible());
        // Three beeps, on a timer: the window takes keys meanwhile.
        QVERIFY(w->beep()->IsBeeping());
        // The first beep plays at once and the other two follow on a timer, which QTRY_COMPARE
        // waits for.
        QCOMPARE(w->beep()->BeepsPlayed(), 1);
        QTRY_COMPARE(w->beep()->BeepsPlayed(), 3);
        QVERIFY(!w->beep()->IsBeeping());

        // The next scan of a lot that exists turns the field white again.
        const int lot = arrivedLot();
        scan(w->edSupply(), QString::number(lot));
        QCOMPARE(TfrmHallLocationScan::FieldColor(w->edSupply()), QColor(Qt::white));
        QTRY_VERIFY(w->edLocation()->hasFocus());
    }

    void unknownLocation_data()
    {
        QTest::addColumn<QString>("typed");
        // Codes that are not in the list: out of range, one digit short, or a lot number scanned
        // into the location field by mistake.
        QTest::newRow("R00") << QStringLiteral("R00");
        QTest::newRow("R100") << QStringLiteral("R100");
        QTest::newRow("R1") << QStringLiteral("R1");
        QTest::newRow("a lot number") << QStringLiteral("100001");
    }
    void unknownLocation()
    {
        QFETCH(QString, typed);
        const int lot = arrivedLot();
        scan(w->edSupply(), QString::number(lot));
        QTRY_VERIFY(w->edLocation()->hasFocus());
        scan(w->edLocation(), typed);
        // A refused code beeps once and colours the field. Focus and the selected text stay, no
        // confirmation shows, and the lot stays unplaced.
        QCOMPARE(TfrmHallLocationScan::FieldColor(w->edLocation()), TfrmHallLocationScan::ErrorColor);
        QCOMPARE(w->beep()->BeepsPlayed(), 1);
        QVERIFY(w->edLocation()->hasFocus());
        QCOMPARE(w->edLocation()->selectedText(), typed);
        QVERIFY(!w->lblChange()->isVisible());
        QCOMPARE(locationOf(lot), QString());

        // Scanned again correctly, the lot is placed.
        w->edLocation()->clear();
        // A good code on the retry stores the lot and turns the field white again.
        scan(w->edLocation(), QStringLiteral("R08"));
        QCOMPARE(locationOf(lot), QStringLiteral("R08"));
        QCOMPARE(TfrmHallLocationScan::FieldColor(w->edLocation()), QColor(Qt::white));
    }

    // A double click on the list places the lot as a scanned location does.
    void pickFromList()
    {
        const int lot = arrivedLot();
        scan(w->edSupply(), QString::number(lot));
        QTRY_VERIFY(w->lstLocations()->isVisible());
        // PickLocation takes an index in the window's own list, found with indexOf.
        w->PickLocation(int(w->locations().indexOf(QStringLiteral("R42"))));
        QCOMPARE(locationOf(lot), QStringLiteral("R42"));
        QCOMPARE(w->lblChange()->text(), QStringLiteral("PARTIJ %1, LOCATIE R42").arg(lot));
        QTRY_VERIFY(w->edSupply()->hasFocus());
    }

    // A code the desktop's list holds but the server does not: the server refuses it, the label says so in
    // red and the scan goes on with the next lot.
    void serverRefusesCode()
    {
        // Z99 is in the window's list, so only the server can refuse it.
        w->SetLocations({QStringLiteral("R07"), QStringLiteral("Z99")});
        // The lot starts at R02, so the refusal shows as the old value kept in the database.
        const int lot = arrivedLot({{QStringLiteral("splhalllocation"), QStringLiteral("R02")}});
        scan(w->edSupply(), QString::number(lot));
        QTRY_VERIFY(w->edLocation()->hasFocus());
        scan(w->edLocation(), QStringLiteral("Z99"));
        QCOMPARE(locationOf(lot), QStringLiteral("R02"));
        QCOMPARE(w->lblChange()->text(),
                 QStringLiteral("FOUT BIJ WIJZIGEN : PARTIJ %1, LOCATIE Z99").arg(lot));
        QVERIFY(w->lblChange()->styleSheet().contains(QLatin1String("red")));
        // The refusal is also written to the local log.
        QVERIFY(localLogText().contains(QStringLiteral("LocationEntered : ")));
        QCOMPARE(w->edSupply()->text(), QString());
        QTRY_VERIFY(w->edSupply()->hasFocus());
    }

    // Without codes from the server the desktop's own list counts: HALLOCATIES.TXT, else R01 .. R99.
    void locationListFallback()
    {
        // The server's codes are set aside, and the table is emptied so that HallLocationList has
        // to fall back.
        QVERIFY(f.exec(QStringLiteral("CREATE TABLE savedcodes AS SELECT * FROM tblHallLocations")));
        QVERIFY(f.exec(QStringLiteral("DELETE FROM tblHallLocations")));
        const QString file = QDir(f.appDir.path()).filePath(QStringLiteral("HALLOCATIES.TXT"));
        QFile text(file);
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("A1,A2 B3\n");
        text.close();
        // With the file present the fallback reads it, in file order.
        const QStringList fromFile = f.dm->HallLocationList();
        // With the file gone the next call falls back to the built-in R01 .. R99.
        QFile::remove(file);
        const QStringList builtIn = f.dm->HallLocationList();
        // The codes are restored before any compare, so a failing QCOMPARE, which returns at once,
        // cannot leave the table empty for later tests.
        QVERIFY(f.exec(QStringLiteral("INSERT INTO tblHallLocations SELECT * FROM savedcodes")));
        QVERIFY(f.exec(QStringLiteral("DROP TABLE savedcodes")));
        QCOMPARE(fromFile, (QStringList{"A1", "A2", "B3"}));
        QCOMPARE(builtIn.size(), 99);
        // Once restored, the server's 99 codes count again.
        QCOMPARE(f.dm->HallLocationList().size(), 99);
    }

    void supplyNoHall()
    {
        // Three lots: one free, one that will get a sale, and one with a location that must not be
        // listed.
        const int lonely = arrivedLot();
        const int sold = arrivedLot();
        const int placed = arrivedLot({{QStringLiteral("splhalllocation"), QStringLiteral("R03")}});
        // A transaction on sold keeps it from being deleted, and the delete must report it.
        QVERIFY(f.exec(QStringLiteral("INSERT INTO tblTransactions (trasupplyid, trabuyerid, traamount, "
                                      "traprice) VALUES (?, 2001, 1, 10)"),
                       {sold}));
        // Closed and opened again so the overview query runs again and sees the new lots.
        f.dm->SpOverviewNoHall.close();
        f.dm->SpOverviewNoHall.open();
        TfrmSupplyNoHall window(*f.dm, f.main->context());
        QVERIFY(show(&window));
        TQyxGrid *grid = window.cxGrid();
        QCOMPARE(captions(grid, true), (QStringList{"DATUM", "PARTIJ", "AANTAL", "FUST", "INHOUD", "TOTAAL",
                                                    "CULTIVAR", "GROEP", "MAAT", "KWEKER"}));
        QVERIFY(rowOf(grid, lonely) >= 0);
        QVERIFY(rowOf(grid, sold) >= 0);
        QCOMPARE(rowOf(grid, placed), -1);
        // The hall edit command starts disabled.
        QVERIFY(!window.acEditHall()->isEnabled());

        // Declined: nothing goes.
        grid->setFocusedRow(rowOf(grid, lonely));
        grid->selectOnlyFocused();
        QCOMPARE(window.SelectedLots(), QList<qint64>{lonely});
        // The queued answer feeds the confirmation question. acDeleteExecute returns how many lots
        // went, 0 after a no.
        f.modals->answers = {false};
        QCOMPARE(window.acDeleteExecute(), 0);
        QCOMPARE(f.modals->warnings.last().trimmed(), TfrmSupplyNoHall::DeleteQuestion);
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splid = ?"), {lonely}).toInt(),
                 1);

        // Both selected: the lot with a sale stays, the other goes, and the list is fetched again.
        grid->view()->clearSelection();
        // Both rows are selected through the selection model by index, whole rows, as a
        // multi-select by hand would do.
        for (int lot : {sold, lonely})
            grid->view()->selectionModel()->select(grid->model()->index(rowOf(grid, lot), 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(window.SelectedLots().size(), 2);
        f.modals->answers = {true};
        // Only one goes: lonely is deleted and sold stays, and the last warning names sold with
        // its reason.
        QCOMPARE(window.acDeleteExecute(), 1);
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splid = ?"), {lonely}).toInt(),
                 0);
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splid = ?"), {sold}).toInt(),
                 1);
        QVERIFY(localLogText().contains(QStringLiteral("acDeleteExecute : ")));
        QVERIFY2(f.modals->warnings.last().contains(QStringLiteral("PARTIJ %1 : ").arg(sold)),
                 qPrintable(f.modals->warnings.last()));
        // The grid was fetched again, so lonely has no row now.
        QCOMPARE(rowOf(grid, lonely), -1);
        QVERIFY(rowOf(grid, sold) >= 0);
        // Closed again so the next test opens it fresh.
        f.dm->SpOverviewNoHall.close();
    }

    // Opened as the menu opens it: modal, on the first row, the list closed afterwards.
    void showSupplyNoHall()
    {
        bool seen = false;
        // ShowSupplyNoHall runs the window modally. The handler checks it from inside and closes
        // it, and only then can the call return.
        f.modals->once<TfrmSupplyNoHall>([&seen](TfrmSupplyNoHall *window) {
            seen = window->cxGrid()->focusedRow() == 0 && window->cxGrid()->dataRowCount() > 0;
            window->acCloseExecute();
        });
        QVERIFY(ShowSupplyNoHall(*f.dm, f.main->context()));
        QVERIFY(seen);
        QVERIFY(f.modals->finished());
        // Closing the window also closes its dataset.
        QVERIFY(!f.dm->SpOverviewNoHall.isActive());
    }

    void hallOverview()
    {
        // Both lots are at R01 with 5 boxes. Only partRest has a rest of 120, which makes it the
        // part-filled box that gets coloured.
        const int partRest = arrivedLot({{QStringLiteral("splhalllocation"), QStringLiteral("R01")},
                                         {QStringLiteral("splboxesoriginal"), 5},
                                         {QStringLiteral("splRest"), 120}});
        const int fullBoxes = arrivedLot({{QStringLiteral("splhalllocation"), QStringLiteral("R01")},
                                          {QStringLiteral("splboxesoriginal"), 5}});
        // Reopened so the overview query sees the two new lots.
        f.dm->SpOverviewHall.close();
        f.dm->SpOverviewHall.open();
        TfrmHallOverview window(*f.dm, f.main->context());
        QVERIFY(show(&window));
        TQyxGrid *grid = window.cxGrid();
        QCOMPARE(captions(grid, true),
                 (QStringList{"LOGISTIEK", "DATUM", "LOCATIE", "PARTIJ", "AANTAL FUSTEN", "FUST", "INHOUD",
                              "REST", "CULTIVAR", "GROEP", "MAAT", "KWEKER"}));
        QCOMPARE(captions(grid, false), (QStringList{"HAL", "AANTAL", "TOTAAL"}));
        // By location, r07 beside R07.
        const int location = grid->columnIndex(QStringLiteral("LOCATIE"));
        // Upper-cased before the check because codes are stored as typed, and the grid sorts r07
        // beside R07.
        QStringList locations;
        for (int row = 0; row < grid->dataRowCount(); ++row)
            locations << grid->displayText(row, location).toUpper();
        QVERIFY(std::is_sorted(locations.cbegin(), locations.cend()));
        // The footer sums the boxes in the hall.
        int sum = 0;
        const int boxes = grid->columnIndex(QStringLiteral("RESTFUSTEN"));
        for (int row = 0; row < grid->dataRowCount(); ++row)
            sum += grid->displayText(row, boxes).toInt();
        // At least the 10 boxes of the two lots made here.
        QVERIFY(sum >= 10);
        QCOMPARE(grid->footerText(boxes), QString::number(sum));
        // A part-filled rest box in light blue, a lot without one plain.
        const int rest = grid->columnIndex(QStringLiteral("REST"));
        QVERIFY(rowOf(grid, partRest) >= 0 && rowOf(grid, fullBoxes) >= 0);
        // Only the REST cell of the part-filled lot is coloured. The KWEKER cell in the same row
        // and the full lot's REST cell have no background.
        QCOMPARE(grid->cellStyle(rowOf(grid, partRest), rest).background, QColor(183, 183, 255));
        QVERIFY(!grid->cellStyle(rowOf(grid, fullBoxes), rest).background.isValid());
        QVERIFY(!grid->cellStyle(rowOf(grid, partRest), grid->columnIndex(QStringLiteral("KWEKER")))
                     .background.isValid());
    }

    void showHallOverview()
    {
        int rows = -1;
        // The same modal pattern as showSupplyNoHall. Here the handler counts the rows before it
        // closes the window.
        f.modals->once<TfrmHallOverview>([&rows](TfrmHallOverview *window) {
            rows = window->cxGrid()->dataRowCount();
            window->acCloseExecute();
        });
        QVERIFY(ShowHallOverview(*f.dm, f.main->context()));
        QVERIFY(rows > 0);
        QVERIFY(f.modals->finished());
        QVERIFY(!f.dm->SpOverviewHall.isActive());
    }
};

QTEST_MAIN(TestHallScan)
#include "tst_hallscan.moc"
