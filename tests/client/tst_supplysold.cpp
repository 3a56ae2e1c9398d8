// What the grower sold, in the windows "VERKOCHTE AANVOER", "KOPERS PER PARTIJ" and "DAGSTAAT VERKOOP",
// against a real kvz-server: sales are written into the server's database on a day long past, so every
// row, sum and printed line is known.
#include "locallog.h"
#include "pdfreadback.h"
#include "supplyfixture.h"

#include "common/frminputbox.h"
#include "common/frmperiodselection.h"
#include "data/user.h"
#include "info/frmsupplysold.h"
#include "info/frmsupplysoldinfo.h"
#include "info/frmtransactionlistproducer.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxlookupcombo.h"

#include <QAction>
#include <QChartView>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QToolButton>

namespace {

const QDate Day(2020, 3, 2);

QString stamp(const QDate &day, int hour)
{
    return QDateTime(day, QTime(hour, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

class TestSupplySold : public QObject {
    Q_OBJECT
    SupplyFixture f;
    QTemporaryDir m_dir;
    int m_lotA = 0; // location 1, 10 delivered: 4 boxes to 2001 on Day, 3 to 2002 the day after
    int m_lotB = 0; // location 2, 6 delivered: 2 boxes and a rest of 30 to 2002 on Day
    int m_lotC = 0; // grower 1002: 5 boxes to 2001 on Day
    int m_location1 = 0;
    int m_location2 = 0;

    void sell(int lot, int buyer, int boxes, double price, const QDate &day, int rest = 0)
    {
        f.exec(QStringLiteral("INSERT INTO tblTransactions (trasupplyid, trabuyerid, traamount, traprice, "
                              "traDate, traRestAmount) VALUES (?, ?, ?, ?, ?, ?)"),
               {lot, buyer, boxes, price, stamp(day, 10), rest});
    }
    static void showWindow(TfrmStandardOverview *window)
    {
        window->FullScreen = false;
        window->resize(1280, 960);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }
    // "lot/boxes" of the sold supply the window holds, in the data set's order.
    QStringList soldRows() const
    {
        kit::ClientDataSet &set = f.dm->adsOverviewSupplySold;
        QStringList rows;
        for (int r = 0; r < set.recordCount(); ++r) {
            const int lot = set.value(r, set.fields().indexOf(QStringLiteral("PARTIJ"))).toInt();
            rows.append(
                QStringLiteral("%1/%2")
                    .arg(lot == m_lotA   ? QStringLiteral("A")
                         : lot == m_lotB ? QStringLiteral("B")
                                         : QString::number(lot))
                    .arg(set.value(r, set.fields().indexOf(QStringLiteral("AANTALGEKOCHT"))).toInt()));
        }
        return rows;
    }
    // The lot-number question answered with `text` (a null text cancels).
    void answerLotNumber(const QString &text)
    {
        f.modals->once<TfrmInputBox>([text](TfrmInputBox *box) {
            if (text.isNull()) {
                box->reject();
                return;
            }
            box->edInput()->setText(text);
            box->accept();
        });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString missing = missingTools({"pdftotext", "pdfinfo"});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        m_location1 = f.value(QStringLiteral("SELECT MIN(locid) FROM tblLocations")).toInt();
        m_location2 =
            f.value(QStringLiteral("SELECT MIN(locid) FROM tblLocations WHERE locid > ?"), {m_location1})
                .toInt();
        QVERIFY(m_location2 > m_location1);
        m_lotA = f.makeLot(Day, {{QStringLiteral("spllocationid"), m_location1},
                                 {QStringLiteral("splboxesoriginal"), 10},
                                 {QStringLiteral("spldeliverdate"), stamp(Day, 0)},
                                 {QStringLiteral("splhalllocation"), QStringLiteral("H7")}});
        m_lotB = f.makeLot(Day, {{QStringLiteral("spllocationid"), m_location2},
                                 {QStringLiteral("splboxesoriginal"), 6},
                                 {QStringLiteral("splboxcontent"), 100}});
        m_lotC = f.makeLot(
            Day, {{QStringLiteral("spllocationid"), m_location1}, {QStringLiteral("splproducerid"), 1002}});
        QVERIFY(m_lotA > 0 && m_lotB > 0 && m_lotC > 0);
        sell(m_lotA, 2001, 4, 95.0, Day);
        sell(m_lotA, 2002, 3, 90.0, Day.addDays(1));
        sell(m_lotB, 2002, 2, 50.0, Day, 30);
        sell(m_lotC, 2001, 5, 80.0, Day);
        QVERIFY(f.logOn(QStringLiteral("1001")));
    }
    void cleanupTestCase() { f.stop(); }
    void init()
    {
        f.modals->clear();
        QVERIFY(f.modals->finished());
    }

    void soldSupplyLooks()
    {
        TfrmSupplySold window(*f.dm, f.main->context());
        window.PrepareOpening();
        showWindow(&window);
        QCOMPARE(window.dtSellDate()->date(), QDate::currentDate());
        QStringList captions;
        for (const TQyxGridColumn &column : window.cxGrid()->columns()) {
            captions << column.caption;
            if (column.fieldName == QLatin1String("PARTIJ")) {
                QVERIFY(!column.visible);
                QCOMPARE(column.groupIndex, 0);
            }
        }
        QCOMPARE(captions, (QStringList{"PARTIJ", "INHOUD", "LEVERDATUM", "HALLOCATIE", "MAAT", "CULTIVAR",
                                        "LEVERANCIER", "AANTALGEKOCHT", "VERKOOPDATUM", "VRACHTBRIEF",
                                        "AANTALGELEVERD", "Koper", "LOCATIE"}));
        // The standard print and export buttons are hidden; their keys still work.
        for (QToolButton *button : window.findChildren<QToolButton *>()) {
            if (!button->defaultAction())
                continue;
            const QString text = button->defaultAction()->text();
            if (text == QLatin1String("F2 : AFDRUKKEN") || text == QLatin1String("F3 : EXPORT EXCEL")) {
                QVERIFY(button->isHidden());
                QVERIFY(!button->defaultAction()->shortcuts().isEmpty());
            }
        }
        QVERIFY(window.acPrintSold()->shortcuts().isEmpty());
        QCOMPARE(window.btnCancelDate()->toolTip(), QStringLiteral("Cancel"));
        QVERIFY(window.edLocation()->count() >= 2);
    }

    void soldSupply_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("location"); // 0 none, 1 or 2
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("day and location") << Day << 1 << QStringList{"A/4", "A/3"};
        QTest::newRow("day, other location") << Day << 2 << QStringList{"B/2"};
        QTest::newRow("day") << Day << 0 << QStringList{"A/4", "A/3", "B/2"};
        QTest::newRow("a later sale brings the lot") << Day.addDays(1) << 0 << QStringList{"A/4", "A/3"};
        QTest::newRow("day without sales") << Day.addDays(-1) << 0 << QStringList{};
    }

    // Per lot (grouped in the grid), by sale date; never another grower's lot.
    void soldSupply()
    {
        QFETCH(QDate, day);
        QFETCH(int, location);
        QFETCH(QStringList, rows);
        TfrmSupplySold window(*f.dm, f.main->context());
        window.PrepareOpening();
        showWindow(&window);
        window.edLocation()->setKey(location == 0 ? QVariant(-1)
                                                  : QVariant(location == 1 ? m_location1 : m_location2));
        window.dtSellDate()->setDate(day); // reloads
        QCOMPARE(soldRows(), rows);
        QCOMPARE(window.cxGrid()->dataRowCount(), rows.size());
    }

    // The cancel button empties the date: every day's sales of the location, the test's lot among them.
    void cancelDate()
    {
        TfrmSupplySold window(*f.dm, f.main->context());
        window.PrepareOpening();
        showWindow(&window);
        window.edLocation()->setKey(m_location2);
        window.btnCancelDate()->click();
        QVERIFY(window.dtSellDate()->isBlank());
        QVERIFY(soldRows().contains(QStringLiteral("B/2")));
        QVERIFY(!soldRows().contains(QStringLiteral("A/4")));
    }

    void gridFilter_data()
    {
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("rows");

        QTest::newRow("boxes") << QStringLiteral("AANTALGEKOCHT > 2") << true << QStringList{"A/4", "A/3"};
        QTest::newRow("buyer") << QStringLiteral("Upper(Koper) like '%'") << true
                               << QStringList{"A/4", "A/3", "B/2"};
        QTest::newRow("statement after it")
            << QStringLiteral("AANTALGEKOCHT > 2; DELETE FROM tblTransactions") << false
            << QStringList{"A/4", "A/3", "B/2"};
        QTest::newRow("condition closed early")
            << QStringLiteral("PARTIJ = 0) OR (1 = 1") << false << QStringList{"A/4", "A/3", "B/2"};
        QTest::newRow("sub-select") << QStringLiteral("PARTIJ in (select trasupplyid from tblTransactions)")
                                    << false << QStringList{"A/4", "A/3", "B/2"};
    }

    // The filter bar narrows the rows; a text with SQL in it is refused (logged) and changes nothing, and
    // what reaches the server is the parsed filter only.
    void gridFilter()
    {
        QFETCH(QString, filter);
        QFETCH(bool, accepted);
        QFETCH(QStringList, rows);
        TfrmSupplySold window(*f.dm, f.main->context());
        window.PrepareOpening();
        showWindow(&window);
        window.dtSellDate()->setDate(Day);
        const int transactions = f.value(QStringLiteral("SELECT COUNT(*) FROM tblTransactions")).toInt();
        const QString logBefore = localLogText();
        window.edFilter()->setText(filter);
        QTest::keyClick(window.edFilter(), Qt::Key_Return);
        QCOMPARE(window.GridFilter().isEmpty(), !accepted);
        QCOMPARE(soldRows(), rows);
        QCOMPARE(localLogText().mid(logBefore.size()).contains(QLatin1String("ApplyGridFilter : ")),
                 !accepted);
        // Reloaded with the filter, as the report is: the server's answer is the same rows.
        QVERIFY(window.LoadSupplySold(true));
        QCOMPARE(soldRows(), rows);
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM tblTransactions")).toInt(), transactions);
        window.ApplyGridFilter(QString());
    }

    // "AFDRUKKEN" prints what the grid shows: the filtered lot with its sales and the stock left.
    void report()
    {
        TfrmSupplySold window(*f.dm, f.main->context());
        window.PrepareOpening();
        showWindow(&window);
        window.dtSellDate()->setDate(Day);
        QVERIFY(window.ApplyGridFilter(QStringLiteral("PARTIJ = %1").arg(m_lotA)));
        const QString file = m_dir.filePath(QStringLiteral("sold.pdf"));
        QVERIFY(window.PrintSoldToPdf(file));
        const QString text = pdfText(file).simplified();
        QVERIFY(text.startsWith(QLatin1String("VERKOCHTE AANVOER")));
        const QString buyer1 =
            f.value(QStringLiteral("SELECT usrname FROM tblUsers WHERE usrid = 2001")).toString();
        const QString buyer2 =
            f.value(QStringLiteral("SELECT usrname FROM tblUsers WHERE usrid = 2002")).toString();
        // The lot's delivery, its two sales, and the stock left after them: 10 - 4 - 3.
        const QString expected = QStringLiteral("%1 02-03-2020 H7 10 ").arg(m_lotA);
        QVERIFY2(text.contains(expected), qPrintable(text));
        const QString sales =
            QStringLiteral("02-03-2020 %1 4 03-03-2020 %2 3 3 Tijdstip afdrukken").arg(buyer1, buyer2);
        QVERIFY2(text.contains(sales), qPrintable(text));
        QVERIFY(!text.contains(QString::number(m_lotB)));
        // After the report the list is read again without the filter in the query; the grid keeps it.
        QCOMPARE(f.dm->adsOverviewSupplySold.providerFilter(), QString());
        QCOMPARE(soldRows(), (QStringList{"A/4", "A/3"}));
        window.ApplyGridFilter(QString());
    }

    // Letters, a negative number and a lot without sales are asked again with their messages; then the
    // buyers. Another grower's lot has no buyers for this grower; cancelling keeps what was shown.
    void buyersPerLot()
    {
        TfrmSupplySoldInfo window(*f.dm, &f.main->context());
        window.PrepareOpening();
        answerLotNumber(QStringLiteral("abc"));
        answerLotNumber(QStringLiteral("-1"));
        answerLotNumber(QStringLiteral("999999"));
        answerLotNumber(QString::number(m_lotA));
        showWindow(&window); // asks 100 ms after showing
        QTRY_VERIFY(f.modals->finished());
        QTRY_COMPARE(window.windowTitle(), QStringLiteral("KOPERS PARTIJ %1").arg(m_lotA));
        QStringList warnings;
        for (const QString &warning : f.modals->warnings)
            warnings << warning.trimmed();
        QCOMPARE(warnings,
                 (QStringList{"GEEN GELDIG PARTIJNUMMER INGEGEVEN.", "GEEN GELDIG PARTIJNUMMER INGEGEVEN.",
                              "GEEN TRANSACTIES GEVONDEN VOOR PARTIJ 999999"}));
        TQyxGrid *grid = window.cxGrid();
        QCOMPARE(grid->dataRowCount(), 2);
        QCOMPARE(grid->footerText(grid->columnIndex(QStringLiteral("traAmount"))), QStringLiteral("7"));
        QVERIFY(grid->displayText(0, grid->columnIndex(QStringLiteral("NAAM"))).startsWith("2001"));

        f.modals->clear();
        answerLotNumber(QString::number(m_lotC));
        answerLotNumber(QString());
        window.acLotNumber()->trigger();
        QVERIFY(f.modals->finished());
        QCOMPARE(f.modals->lastWarning(),
                 QStringLiteral("GEEN TRANSACTIES GEVONDEN VOOR PARTIJ %1").arg(m_lotC));
        QCOMPARE(window.windowTitle(), QStringLiteral("KOPERS PARTIJ %1").arg(m_lotA));
        QVERIFY(window.ReportTitle().startsWith(QStringLiteral("KOPERS PARTIJ %1\r\n").arg(m_lotA)));
        window.close();
        QVERIFY(!f.dm->spGetSupplySoldInfo.isActive());
    }

    // The statement over a period: the sales with their amounts, the sums, the rest marked, the revenue per
    // day in the bars, and the printed statement as PDF.
    void statement()
    {
        TfrmTransactionListProducer window(*f.dm, f.main->context(), 1001);
        window.PrepareOpening();
        showWindow(&window);
        QVERIFY(window.RefreshDataSet(Day, Day.addDays(1)));
        QCOMPARE(window.windowTitle(),
                 QStringLiteral("DAGSTAAT VERKOOP, PERIODE : ") + Day.toString(QStringLiteral("dd-MM-yyyy")) +
                     QStringLiteral(" - ") + Day.addDays(1).toString(QStringLiteral("dd-MM-yyyy")));
        TQyxGrid *grid = window.cxGrid();
        QCOMPARE(grid->dataRowCount(), 3);
        QCOMPARE(grid->footerText(grid->columnIndex(QStringLiteral("AANTAL"))), QStringLiteral("9"));
        QVERIFY(grid->footerText(grid->columnIndex(QStringLiteral("BEDRAG"))).contains(QLatin1String("174")));
        const int rest = grid->columnIndex(QStringLiteral("REST"));
        int marked = 0;
        for (int row = 0; row < grid->dataRowCount(); ++row)
            if (grid->cellStyle(row, rest).background == QColor(0xB7, 0xB7, 0xFF)) {
                ++marked;
                QCOMPARE(grid->displayText(row, rest), QStringLiteral("30"));
            }
        QCOMPARE(marked, 1);
        const QMap<QDate, double> perDay = window.RevenuePerDay();
        QCOMPARE(perDay.keys(), (QList<QDate>{Day, Day.addDays(1)}));
        QCOMPARE(perDay.value(Day), 106.5);
        QCOMPARE(perDay.value(Day.addDays(1)), 67.5);
        QCOMPARE(window.chtRevenue()->chart()->series().size(), 1);

        const QString file = m_dir.filePath(QStringLiteral("statement.pdf"));
        QVERIFY(window.PrintStatementToPdf(file));
        const QString text = pdfText(file);
        QVERIFY(text.contains(QLatin1String("OVERZICHT VERKOPEN MIRVEL")));
        QVERIFY(text.contains(f.main->context().user()->Name));
        QVERIFY(text.contains(QString::number(m_lotA)));
        QVERIFY(text.contains(QString::number(m_lotB)));
        QVERIFY(run(QStringLiteral("pdfinfo"), {file})
                    .contains(QRegularExpression(QStringLiteral("Title:\\s+DAGSTAAT VERKOOP"))));

        // A period without sales: an empty grid, sums of 0, no bars.
        QVERIFY(window.RefreshDataSet(Day.addDays(-10), Day.addDays(-1)));
        QCOMPARE(grid->dataRowCount(), 0);
        QCOMPARE(grid->footerText(grid->columnIndex(QStringLiteral("AANTAL"))), QStringLiteral("0"));
        QVERIFY(window.RevenuePerDay().isEmpty());
    }

    void growerParam_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("login");
        QTest::addColumn<int>("acting");
        QTest::addColumn<int>("expected");

        QTest::newRow("grower") << int(utKweker) << 1001 << 1001 << 1001;
        QTest::newRow("agent for a grower") << int(utKweker) << 3001 << 1002 << 1002;
        QTest::newRow("logistics") << int(utLogistiek) << 4001 << 4001 << int(TfrmSupplySold::EveryGrower);
        QTest::newRow("auctioneer") << int(utVeilmeester) << 5001 << 5001 << int(TfrmSupplySold::EveryGrower);
        QTest::newRow("staff switched to a grower") << int(utLogistiek) << 4001 << 1001 << 1001;
        QTest::newRow("buyer") << int(utKoper) << 2001 << 2001 << 2001;
    }

    // Staff follow every grower's sales until they switch to one grower; everyone else asks for the
    // grower they act for (the server decides whether they may).
    void growerParam()
    {
        QFETCH(int, type);
        QFETCH(int, login);
        QFETCH(int, acting);
        QFETCH(int, expected);
        TUser user;
        user.UserType = type;
        user.LoginUserID = login;
        user.UserID = acting;
        QCOMPARE(TfrmSupplySold::GrowerParam(user), expected);
    }

    // The menu keys open the windows modally: "VERKOCHT AANVOER" and "KOPERS PER PARTIJ" at once, "DAGSTAAT
    // VERKOOP" after the period question, for the acting grower.
    void menu()
    {
        QString soldTitle;
        f.modals->once<TfrmSupplySold>([&soldTitle](TfrmSupplySold *window) {
            soldTitle = window->windowTitle();
            window->acCloseExecute();
        });
        f.main->SetActivePage(4);
        f.main->KeyCommand(1);
        QVERIFY(f.modals->finished());
        QCOMPARE(soldTitle, QStringLiteral("VERKOCHTE AANVOER"));

        QString infoTitle;
        answerLotNumber(QString::number(m_lotB));
        f.modals->once<TfrmSupplySoldInfo>([&infoTitle](TfrmSupplySoldInfo *window) {
            infoTitle = window->windowTitle();
            window->acCloseExecute();
        });
        f.main->SetActivePage(3);
        f.main->KeyCommand(7);
        QVERIFY(f.modals->finished());
        QCOMPARE(infoTitle, QStringLiteral("KOPERS PARTIJ %1").arg(m_lotB));

        int grower = 0;
        int rows = -1;
        f.modals->once<TfrmPeriodSelection>([](TfrmPeriodSelection *dialog) {
            dialog->SetPeriod(Day, Day);
            dialog->acOKExecute();
        });
        f.modals->once<TfrmTransactionListProducer>([&](TfrmTransactionListProducer *window) {
            grower = window->GrowerID();
            rows = window->cxGrid()->dataRowCount();
            window->acCloseExecute();
        });
        f.main->SetActivePage(2);
        f.main->KeyCommand(7);
        QVERIFY(f.modals->finished());
        QCOMPARE(grower, 1001);
        QCOMPARE(rows, 2);

        // No period chosen: no window.
        f.modals->once<TfrmPeriodSelection>([](TfrmPeriodSelection *dialog) { dialog->reject(); });
        f.main->KeyCommand(7);
        QVERIFY(f.modals->finished());
        QCOMPARE(f.modals->handled.count(QStringLiteral("TfrmTransactionListProducer")), 1);
        f.main->SetActivePage(1);
    }

    // The grower's own number only: another grower's statement is refused by the server and logged.
    void statementOfAnotherGrower()
    {
        TfrmTransactionListProducer window(*f.dm, f.main->context(), 1002);
        const QString logBefore = localLogText();
        QVERIFY(!window.RefreshDataSet(Day, Day));
        QVERIFY(localLogText()
                    .mid(logBefore.size())
                    .contains(QLatin1String("TfrmTransactionListProducer.RefreshDataSet : ")));
        QCOMPARE(window.cxGrid()->dataRowCount(), 0);
    }
};

QTEST_MAIN(TestSupplySold)
#include "tst_supplysold.moc"
