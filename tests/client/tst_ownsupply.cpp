// The catalogue and the grower's own supply overviews against a real kvz-server with the demo auction; what
// the commands change is read back from the server's database.
#include "locallog.h"
#include "supplyfixture.h"

#include "info/frmcatalogus.h"
#include "info/frmsupplyinactive.h"
#include "info/frmsupplyoverview.h"
#include "info/frmsupplyperday.h"
#include "toolkit/qyxballoonhint.h"
#include "toolkit/qyxlegend.h"
#include "toolkit/qyxlookupcombo.h"
#include "toolkit/qyxmenubutton.h"
#include "toolkit/salechannelcolors.h"

#include <QAction>
#include <QHeaderView>
#include <QToolButton>
#include <QTreeView>

// One SupplyFixture is shared by all slots. initTestCase starts it and cleanupTestCase stops it,
// and init resets its modal stub before each slot. Each slot makes the lots it checks through the
// fixture and reads their state back with SQL.
class TestOwnSupply : public QObject {
    Q_OBJECT
    SupplyFixture f;

    // FullScreen is cleared before the fixed 1280x960 size is set. The result is whether the
    // window got exposed; callers wrap it in QVERIFY, so later visualRect-based mouse positions
    // are taken on a shown, laid-out view.
    template <typename W> bool show(W *window)
    {
        window->FullScreen = false;
        window->resize(1280, 960);
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }
    // The data row of the lot in the grid, -1 when it is not shown.
    static int rowOf(TQyxGrid *grid, const QString &field, qint64 lot)
    {
        // Lots are matched on the text the grid shows, so lot 123 matches a cell reading "123" in
        // the column found for that field name.
        const int column = grid->columnIndex(field);
        // The first matching data row wins. A lot hidden by the form's date or location filter
        // gives -1, which the tests use to prove a lot is left out.
        for (int row = 0; row < grid->dataRowCount(); ++row)
            if (grid->displayText(row, column) == QString::number(lot))
                return row;
        return -1;
    }
    // With visible true this lists the captions of the shown columns in grid order; with false it
    // lists the field names of the hidden columns.
    static QStringList captions(TQyxGrid *grid, bool visible)
    {
        QStringList list;
        for (const TQyxGridColumn &column : grid->columns())
            if (column.visible == visible)
                list << (visible ? column.caption : column.fieldName);
        return list;
    }
    int statusOf(int lot)
    {
        // The status is read from the server database rather than the client dataset, so the tests
        // see what a command actually stored.
        return f.value(QStringLiteral("SELECT splstatus FROM tblSupply WHERE splid = ?"), {lot}).toInt();
    }
    // A sent lot of 1001 for today, inactive with a quantity left.
    int inactiveLot(const QVariantMap &overrides = {})
    {
        QVariantMap values{{QStringLiteral("splsendtokvz"), 1}, {QStringLiteral("splstatus"), 2}};
        // insert replaces an existing key, so an override of splstatus replaces the 2, while
        // {splauction, 0} keeps both defaults and adds the field.
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            values.insert(it.key(), it.value());
        // makeLot returns the new lot's id, which the tests use as splid and PARTIJ.
        return f.makeLot(QDate::currentDate(), values);
    }

private slots:
    void initTestCase()
    {
        QString error;
        // The fixture's error text is shown when the start fails. Logging on as grower 1001 is
        // what the producer count in supplyOverview relies on.
        QVERIFY2(f.start(&error), qPrintable(error));
        QVERIFY(f.logOn(QStringLiteral("1001")));
    }
    void cleanupTestCase() { f.stop(); }
    void init()
    {
        // No queued answers, handlers or warnings carry over from the previous slot; finished()
        // confirms no expected modal is still pending.
        f.modals->clear();
        QVERIFY(f.modals->finished());
    }

    void catalogue()
    {
        const QDate today = QDate::currentDate();
        // The blind lot has quality code 10, whose text the balloon must show later.
        const int blind = f.makeLot(today, {{"splsendtokvz", 1},
                                            {"splstatus", 1},
                                            {"splBlind", 1},
                                            {"splauction", 1},
                                            {"splquality", ";10;"}});
        // Auction 0 with sale price 0 makes a direct lot without a price, and splRest 40 gives it
        // a remainder. Its quality code is one the balloon must not show.
        const int askBid = f.makeLot(today, {{"splsendtokvz", 1},
                                             {"splstatus", 1},
                                             {"splauction", 0},
                                             {"splIsSelect", 0},
                                             {"splsaleprice", 0},
                                             {"splRest", 40},
                                             {"splquality", ";999999;"}});
        // A lot for tomorrow, to check the date filter both ways.
        const int tomorrow = f.makeLot(today.addDays(1), {{"splsendtokvz", 1}, {"splstatus", 1}});
        QVERIFY(blind > 0 && askBid > 0 && tomorrow > 0);
        // The stored procedure is closed and reopened so its result includes the three lots just
        // made.
        f.dm->SpOverviewStandardCatalog.close();
        f.dm->SpOverviewStandardCatalog.open();
        TfrmCatalogus window(*f.dm, f.main->context());
        QVERIFY(show(&window));
        TQyxGrid *grid = window.cxGrid();
        QCOMPARE(captions(grid, true),
                 (QStringList{"LOCATIE", "PARTIJ", "GROEP", "INDELING", "CULTIVAR", "MAAT", "AANTAL", "INH",
                              "RESTKRAT", "TOT", "KLASSE", "KWL", "OPMERKING", "FUST", "PRIJS", "KWEKER"}));
        QCOMPARE(window.legend()->itemCount(), 5);
        QCOMPARE(window.dtCatalogDate()->date(), today);

        // Today's lots only; the blind lot without its grower, even for the grower itself.
        QVERIFY(rowOf(grid, "PARTIJ", blind) >= 0);
        QVERIFY(rowOf(grid, "PARTIJ", askBid) >= 0);
        QCOMPARE(rowOf(grid, "PARTIJ", tomorrow), -1);
        const int kweker = grid->columnIndex(QStringLiteral("KWEKER"));
        QCOMPARE(grid->displayText(rowOf(grid, "PARTIJ", blind), kweker), QString());
        QVERIFY(!grid->displayText(rowOf(grid, "PARTIJ", askBid), kweker).isEmpty());
        // The PARTIJ footer counts the rows shown.
        QCOMPARE(grid->footerText(grid->columnIndex(QStringLiteral("PARTIJ"))),
                 QString::number(grid->dataRowCount()));

        // A direct lot without a price asks for bids; its remainder crate in its own colour.
        const int row = rowOf(grid, "PARTIJ", askBid);
        QCOMPARE(grid->cellStyle(row, grid->columnIndex(QStringLiteral("CULTIVAR"))).background,
                 SaleChannelColors::BidAsked);
        QCOMPARE(grid->cellStyle(row, grid->columnIndex(QStringLiteral("RESTKRAT"))).background,
                 SaleChannelColors::RemainderCrate);

        // The quality balloon: once per lot, none for unknown codes, gone outside the column.
        grid->setFocusedRow(-1);
        // The quality column is found by field name KWALITEIT, though its caption reads KWL. The
        // header maps this display column to the model's logical column.
        const int kwl = grid->columnIndex(QStringLiteral("KWALITEIT"));
        const int kwlLogical = grid->view()->header()->logicalIndex(kwl);
        // Finds the model row whose PARTIJ text equals that data row's lot and returns the centre
        // of its quality cell in view coordinates. Matching is by lot text, not by index; (-1,-1)
        // is returned when no row matches.
        const auto cellPos = [&](int dataRow) {
            for (int r = 0; r < grid->model()->rowCount(); ++r) {
                const QModelIndex index = grid->model()->index(r, kwlLogical);
                if (grid->displayText(dataRow, grid->columnIndex(QStringLiteral("PARTIJ"))) ==
                    grid->model()
                        ->index(r, grid->view()->header()->logicalIndex(grid->columnIndex("PARTIJ")))
                        .data()
                        .toString())
                    return grid->view()->visualRect(index).center();
            }
            return QPoint(-1, -1);
        };
        // The blind lot is scrolled into view so its visualRect lies inside the viewport before
        // the mouse is moved there.
        grid->view()->scrollTo(grid->model()->index(rowOf(grid, "PARTIJ", blind), 0));
        const QPoint blindCell = cellPos(rowOf(grid, "PARTIJ", blind));
        window.GridMouseMove(blindCell);
        QVERIFY(grid->balloonVisible());
        QCOMPARE(window.BalloonRecord(), rowOf(grid, "PARTIJ", blind));
        // The balloon text is the translated quality codes, trimmed.
        QCOMPARE(grid->balloonHint()->text(), f.dm->QualityCodesToText(QStringLiteral(";10;")).trimmed());
        // The askBid lot's unknown code gives no balloon.
        window.GridMouseMove(cellPos(rowOf(grid, "PARTIJ", askBid)));
        QVERIFY(!grid->balloonVisible());
        // A point outside the grid resets BalloonRecord to -1.
        window.GridMouseMove(QPoint(-1, -1));
        QCOMPARE(window.BalloonRecord(), -1);

        // Clearing the date shows every date; another date only its own lots.
        const int todays = grid->dataRowCount();
        window.btnClearDate()->click();
        QVERIFY(window.dtCatalogDate()->isBlank());
        // With a blank date, the grid holds every record of the dataset.
        QCOMPARE(grid->dataRowCount(), f.dm->SpOverviewStandardCatalog.recordCount());
        QVERIFY(grid->dataRowCount() > todays);
        QVERIFY(rowOf(grid, "PARTIJ", tomorrow) >= 0);
        window.dtCatalogDate()->setDate(today.addDays(1));
        QVERIFY(rowOf(grid, "PARTIJ", tomorrow) >= 0);
        QCOMPARE(rowOf(grid, "PARTIJ", blind), -1);
        // Five years ahead no lot exists, so the grid is empty.
        window.dtCatalogDate()->setDate(today.addYears(5));
        QCOMPARE(grid->dataRowCount(), 0);
    }

    void supplyOverview()
    {
        // A direct lot without a price and with a remainder of 30, made for the colour checks.
        const int direct =
            f.makeLot(QDate::currentDate(), {{"splauction", 0}, {"splsaleprice", 0}, {"splRest", 30}});
        // A filter is set beforehand to check that the form puts it back on closing.
        f.dm->tblSupplyFilteredKweker.setFilter(QStringLiteral("splStatus = 1"));
        f.dm->tblSupplyFilteredKweker.setFiltered(true);
        int rows = -1;
        QColor directColour;
        QColor restColour;
        // The handler runs when the modal form opens. It copies what it needs into locals, then
        // closes the form so OpenSupplyOverview can return.
        f.modals->once<TfrmSupplyOverview>([&](TfrmSupplyOverview *window) {
            TQyxGrid *grid = window->cxGrid();
            rows = grid->dataRowCount();
            const int row = rowOf(grid, "splid", direct);
            directColour = grid->cellStyle(row, grid->columnIndex(QStringLiteral("cultivarname"))).background;
            restColour = grid->cellStyle(row, grid->columnIndex(QStringLiteral("splRest"))).background;
            window->acCloseExecute();
        });
        QVERIFY(OpenSupplyOverview(*f.dm, f.main->context()));
        QVERIFY(f.modals->finished());
        // Unfiltered while open, the lot just made included; the filter back afterwards.
        QCOMPARE(rows,
                 int(f.value(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splproducerid = 1001"))
                         .toInt()));
        QCOMPARE(directColour, SaleChannelColors::BidAsked);
        QCOMPARE(restColour, SaleChannelColors::RemainderCrate);
        QCOMPARE(f.dm->tblSupplyFilteredKweker.filter(), QStringLiteral("splStatus = 1"));
        QVERIFY(f.dm->tblSupplyFilteredKweker.isFiltered());
        // The filter is lifted so menuKeys, which expects it off, starts clean.
        f.dm->tblSupplyFilteredKweker.setFiltered(false);
    }

    void inactiveCommands_data()
    {
        // status is the splstatus the command sets, and also the value passed to Question for the
        // confirmation text.
        QTest::addColumn<int>("command"); // F-key
        QTest::addColumn<int>("status");
        QTest::newRow("F2 : AANVOER OPHALEN") << 2 << 5;
        QTest::newRow("F3 : OPNIEUW INBRENGEN") << 3 << 6;
        QTest::newRow("F4 : OVERLIJST") << 4 << 7;
        QTest::newRow("F5 : STORTEN") << 5 << 8;
    }
    void inactiveCommands()
    {
        QFETCH(int, command);
        QFETCH(int, status);
        // Three lots are selected. The second has splauction 0, and its cell in column 3 has its
        // background checked below.
        const QList<int> lots{inactiveLot(), inactiveLot({{"splauction", 0}}), inactiveLot()};
        // This fourth lot is never selected and must keep status 2.
        const int untouched = inactiveLot();
        TfrmSupplyInActive window(*f.dm, f.main->context());
        // The dataset is refreshed and filtered with the form's own InactiveFilter. The scope
        // guard lifts the filter even when a failed QCOMPARE returns early.
        TdmKVZClient::RefreshDataSet(&f.dm->tblSupplyFilteredKweker);
        TdmKVZClient::DataSetFilter(&f.dm->tblSupplyFilteredKweker, TfrmSupplyInActive::InactiveFilter, true,
                                    true);
        const auto unfilter = qScopeGuard([this] { f.dm->tblSupplyFilteredKweker.setFiltered(false); });
        QVERIFY(show(&window));
        TQyxGrid *grid = window.cxGrid();
        // Column 2 is splid, which makes rowOf by splid and the column-3 check meaningful.
        QCOMPARE(grid->columns().at(2).fieldName, QStringLiteral("splid"));
        QCOMPARE(grid->cellStyle(rowOf(grid, "splid", lots.at(1)), 3).background, QColor(0x75, 0xEA, 0x00));
        // The actions are listed in F2 to F5 order, so command - 2 indexes them; F4 gives index 2,
        // acOverlijst.
        QAction *action = QList<QAction *>{window.acCollect(), window.acBringInAgain(), window.acOverlijst(),
                                           window.acDump()}
                              .at(command - 2);
        // left(4) of "F4 : OVERLIJST" is "F4 :".
        QCOMPARE(action->text().left(4), QStringLiteral("F%1 :").arg(command));

        // Declined: nothing changes.
        grid->view()->clearSelection();
        for (int lot : lots)
            grid->view()->selectionModel()->select(grid->model()->index(rowOf(grid, "splid", lot), 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QCOMPARE(window.SelectedLots().size(), 3);
        // The confirmation is answered no. The warnings record the question text, prefixed with
        // CRLF.
        f.modals->answers = {false};
        action->trigger();
        QCOMPARE(f.modals->warnings, QStringList{"\r\n" + TfrmSupplyInActive::Question(status)});
        for (int lot : lots)
            QCOMPARE(statusOf(lot), 2);

        // Confirmed: the three lots change and leave the list; the fourth stays.
        f.modals->clear();
        f.modals->answers = {true};
        // Called directly with answer yes; it returns true when the update went through. One
        // warning means only the question was shown.
        QVERIFY(window.SelectedSupplyUpdate(status));
        QCOMPARE(f.modals->warnings.size(), 1);
        for (int lot : lots) {
            QCOMPARE(statusOf(lot), status);
            // The changed lots leave the grid because the filter shows only inactive lots.
            QCOMPARE(rowOf(grid, "splid", lot), -1);
        }
        QCOMPARE(statusOf(untouched), 2);
        QVERIFY(rowOf(grid, "splid", untouched) >= 0);
    }

    void inactiveRefused()
    {
        const int first = inactiveLot();
        const int second = inactiveLot();
        TfrmSupplyInActive window(*f.dm, f.main->context());
        TdmKVZClient::RefreshDataSet(&f.dm->tblSupplyFilteredKweker);
        TdmKVZClient::DataSetFilter(&f.dm->tblSupplyFilteredKweker, TfrmSupplyInActive::InactiveFilter, true,
                                    true);
        const auto unfilter = qScopeGuard([this] { f.dm->tblSupplyFilteredKweker.setFiltered(false); });
        QVERIFY(show(&window));
        TQyxGrid *grid = window.cxGrid();
        for (int lot : {first, second})
            grid->view()->selectionModel()->select(grid->model()->index(rowOf(grid, "splid", lot), 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
        // Sold meanwhile: the server refuses both, the user is told why.
        f.exec(QStringLiteral("UPDATE tblSupply SET splstatus = 1 WHERE splid = ?"), {second});
        // Two answers: one for the question, one for the refusal notice.
        f.modals->answers = {true, true};
        QVERIFY(!window.SelectedSupplyUpdate(5));
        QCOMPARE(f.modals->warnings.size(), 2);
        QVERIFY2(f.modals->warnings.last().contains(QStringLiteral("PARTIJ %1 IS NIET INACTIEF").arg(second)),
                 qPrintable(f.modals->warnings.last()));
        // The first lot also keeps status 2, so the batch is not applied in part.
        QCOMPARE(statusOf(first), 2);
        QCOMPARE(statusOf(second), 1);

        // Nothing selected: the question, then nothing sent.
        f.modals->clear();
        grid->view()->clearSelection();
        // With no rows selected the question is still asked, but false comes back.
        QVERIFY(!window.SelectedSupplyUpdate(5));
        QCOMPARE(f.modals->warnings.size(), 1);
        QCOMPARE(statusOf(first), 2);
    }

    void perDay()
    {
        // Twenty days ahead keeps these two lots apart from the lots other slots make for today.
        const QDate day = QDate::currentDate().addDays(20);
        const int here = f.makeLot(day, {{"splsendtokvz", 1}, {"splstatus", 1}, {"spllocationid", 1}});
        const int there = f.makeLot(day, {{"splsendtokvz", 1}, {"splstatus", 1}, {"spllocationid", 2}});
        TfrmSupplyPerDay window(*f.dm, f.main->context());
        QVERIFY(show(&window));
        // The form opens on today, not on the day of these lots.
        QCOMPARE(window.dtSellDate()->date(), QDate::currentDate());
        TQyxGrid *grid = window.cxGrid();
        QCOMPARE(captions(grid, true), (QStringList{"PARTIJ", "AANTAL", "FUST", "INHOUD", "TOTAAL",
                                                    "CULTIVAR", "GROEP", "MAAT", "KWEKER"}));
        window.dtSellDate()->setDate(day);
        QCOMPARE(grid->dataRowCount(), 2);
        // Location key 1 leaves only the lot at location 1; key 3 matches neither lot.
        window.edLocation()->setKey(1);
        QCOMPARE(grid->dataRowCount(), 1);
        QVERIFY(rowOf(grid, "PARTIJ", here) >= 0);
        window.edLocation()->setKey(3);
        QCOMPARE(grid->dataRowCount(), 0);
        // Clearing the location shows the whole day again.
        window.btnClearLocation()->click();
        QVERIFY(!window.edLocation()->hasChoice());
        QCOMPARE(grid->dataRowCount(), 2);
        QVERIFY(rowOf(grid, "PARTIJ", there) >= 0);
        window.dtSellDate()->setDate(day.addDays(1));
        QCOMPARE(grid->dataRowCount(), 0);
        // The stored procedure the form left open is closed.
        f.dm->SpOverviewSupplyPerDay.close();
    }

    void menuKeys_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("key");
        // page and key choose the menu button; window is the class name the modal stub records for
        // the form that opens.
        QTest::addColumn<QString>("window");
        QTest::newRow("EIGEN AANVOER OVERZICHT") << 2 << 1 << "TfrmSupplyOverview";
        QTest::newRow("INACTIEVE AANVOER OVERZICHT") << 2 << 3 << "TfrmSupplyInActive";
        QTest::newRow("INZIEN CATALOGUS") << 2 << 6 << "TfrmCatalogus";
        QTest::newRow("AANVOER AANGELEVERD PER DAG") << 4 << 2 << "TfrmSupplyPerDay";
    }
    void menuKeys()
    {
        QFETCH(int, page);
        QFETCH(int, key);
        QFETCH(QString, window);
        // The page is activated so KeyCommand addresses that page's buttons.
        f.main->SetActivePage(page);
        QVERIFY(f.main->MenuButton(page, key)->EnabledForUser());
        // The handler is registered for TfrmStandard and closes whichever of these forms opens.
        f.modals->once<TfrmStandard>([](TfrmStandard *opened) { opened->acCloseExecute(); });
        f.main->KeyCommand(key);
        QVERIFY(f.modals->finished());
        // Exactly one modal was handled, and it was the expected form class.
        QCOMPARE(f.modals->handled, QStringList{window});
        // After closing, the supply filter is off and the per-day procedure is closed.
        QVERIFY(!f.dm->tblSupplyFilteredKweker.isFiltered());
        QVERIFY(!f.dm->SpOverviewSupplyPerDay.isActive());
        // Page 1 is restored before the next data row runs.
        f.main->SetActivePage(1);
    }
};

QTEST_MAIN(TestOwnSupply)
#include "tst_ownsupply.moc"
