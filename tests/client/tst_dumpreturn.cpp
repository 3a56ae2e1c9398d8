// The hall staff's windows for lots leaving the hall unsold and for the delivery planning, against a real
// kvz-server with the demo database and a private cupsd whose stopped raw queue "kvz" keeps every job: a lot
// dumped, lots collected with and without their return waybill, no queue no change, and the planning's
// footer over the rows its location filter leaves.

#include "cupsdprocess.h"
#include "spooledqueue.h"
#include "supplyfixture.h"

#include "logistics/frmplanningkvz.h"
#include "logistics/frmsupplydump.h"
#include "logistics/frmsupplyreturntoproducer.h"
#include "printing/rawqueue.h"
#include "toolkit/qyxlookupcombo.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QRadioButton>
#include <QTreeView>

namespace {

enum Status { ToCollect = 5, ToDump = 8, Dumped = 9, Collected = 10 };

} // namespace

// Each slot makes its own lots through hallLot, so lots from earlier slots stay in the database;
// the assertions find lots by number with rowOf and do not assume the grid is empty.
class TestDumpReturn : public QObject {
    Q_OBJECT

    SupplyFixture f;
    CupsdProcess cups;
    // The initializer takes cups by reference, and members are built in the order they are
    // declared, so cups must stay declared above spool.
    SpooledQueue spool{cups, QStringLiteral("kvz")};

    // Turns FullScreen off, sizes the window to 1280×960 and waits until it is exposed; the result
    // is false on timeout, and every caller wraps it in QVERIFY.
    template <typename W> bool show(W *window)
    {
        window->FullScreen = false;
        window->resize(1280, 960);
        window->show();
        return QTest::qWaitForWindowExposed(window);
    }
    // Scans the PARTIJ column top to bottom and compares the shown text with the lot's decimal
    // number; -1 means no row shows the lot, which the tests use to see that a lot has left the
    // list.
    static int rowOf(TQyxGrid *grid, qint64 lot)
    {
        const int column = grid->columnIndex(QStringLiteral("PARTIJ"));
        for (int row = 0; row < grid->dataRowCount(); ++row)
            if (grid->displayText(row, column) == QString::number(lot))
                return row;
        return -1;
    }
    // Clears the view's selection first, then adds the whole row of each given lot, so afterwards
    // the selection holds these lots and nothing left from an earlier call.
    static void select(TQyxGrid *grid, const QList<int> &lots)
    {
        grid->view()->clearSelection();
        for (int lot : lots)
            grid->view()->selectionModel()->select(grid->model()->index(rowOf(grid, lot), 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // Reads the status from tblSupply directly, so the checks do not depend on what the window
    // shows.
    int statusOf(int lot)
    {
        return f.value(QStringLiteral("SELECT splstatus FROM tblSupply WHERE splid = ?"), {lot}).toInt();
    }
    // A sent lot of 1001 from three days ago in the hall with the given status and boxes.
    int hallLot(int status, int boxes, const QString &hall)
    {
        // The overrides mark the lot as sent, with the given status, box count and hall location;
        // the returned id is what rowOf, select and statusOf are given.
        return f.makeLot(QDate::currentDate().addDays(-3), {{QStringLiteral("splsendtokvz"), 1},
                                                            {QStringLiteral("splstatus"), status},
                                                            {QStringLiteral("splboxes"), boxes},
                                                            {QStringLiteral("splhalllocation"), hall}});
    }

private slots:
    // The order matters: the fixture server first, then cupsd, then the raw queue, which must
    // exist before it can be stopped, and the log-on as 4001 last.
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        QVERIFY2(cups.start(), qPrintable(cups.errorString()));
        // Port 9: nothing answers; the queue is stopped so every job stays spooled as received.
        QVERIFY2(cups.addRawQueue(QStringLiteral("kvz"), 9), qPrintable(cups.errorString()));
        QVERIFY(spool.stop());
        QVERIFY(f.logOn(QStringLiteral("4001")));
    }
    // Only the fixture is stopped here.
    void cleanupTestCase() { f.stop(); }
    // Scripted answers and recorded warnings are cleared before every slot so none carry into the
    // next; finished() confirms no scripted step is left waiting.
    void init()
    {
        f.modals->clear();
        QVERIFY(f.modals->finished());
    }

    void dumpOneLot()
    {
        const int lot = hallLot(ToDump, 6, QStringLiteral("A01"));
        TfrmSupplyDump window(*f.dm, f.main->context());
        QVERIFY(show(&window));
        // The list is fetched only after the window is shown.
        window.Reload();
        TQyxGrid *grid = window.cxGrid();
        QVERIFY(rowOf(grid, lot) >= 0);
        // Sorted by hall location: "A01" comes before the demo's "R.." locations.
        QCOMPARE(rowOf(grid, lot), 0);
        // Focusing the row is what sets CurrentLot, and the acDump action works on that lot.
        grid->setFocusedRow(rowOf(grid, lot));
        QCOMPARE(window.CurrentLot(), qint64(lot));

        // Declining the one confirmation leaves the status at ToDump; the recorded warning is a
        // CRLF followed by the upper-cased question.
        f.modals->answers = {false};
        window.acDump()->trigger();
        QCOMPARE(f.modals->warnings, QStringList{"\r\n" + TfrmSupplyDump::DumpQuestion(lot).toUpper()});
        QCOMPARE(statusOf(lot), int(ToDump));

        // With a yes, acDumpExecute returns true, the status becomes Dumped and the row drops out
        // of the grid without another Reload.
        f.modals->clear();
        f.modals->answers = {true};
        QVERIFY(window.acDumpExecute());
        QCOMPARE(statusOf(lot), int(Dumped));
        QCOMPARE(rowOf(grid, lot), -1);

        // The list of lots dumped before shows it; F4 does nothing there.
        window.acF6()->trigger();
        QVERIFY(window.rbReedsGestort()->isChecked());
        QVERIFY(rowOf(grid, lot) >= 0);
        QVERIFY(!window.acDump()->isEnabled());
        QVERIFY(window.PrintTitle(QDateTime::currentDateTime()).endsWith(" - PARTIJEN REEDS GESTORT"));
        grid->setFocusedRow(rowOf(grid, lot));
        f.modals->clear();
        window.acDump()->trigger();
        // With acDump disabled, triggering it shows no question at all.
        QVERIFY(f.modals->warnings.isEmpty());
        // F5 returns to the lots still to dump, re-enables the action, and the print title suffix
        // follows the chosen list.
        window.acF5()->trigger();
        QVERIFY(window.acDump()->isEnabled());
        QVERIFY(window.PrintTitle(QDateTime::currentDateTime()).endsWith(" - PARTIJEN NOG TE STORTEN"));
    }

    void collectedWithReturnWaybill()
    {
        // Four and seven boxes, so the waybill's total must read 4 + 7 = 11.
        const int first = hallLot(ToCollect, 4, QStringLiteral("B01"));
        const int second = hallLot(ToCollect, 7, QStringLiteral("B02"));
        TfrmSupplyReturnToProducer window(*f.dm, f.main->context());
        QVERIFY(show(&window));
        window.Reload();
        TQyxGrid *grid = window.cxGrid();
        select(grid, {first, second});
        QCOMPARE(window.SelectedLots(), (QList<qint64>{first, second}));

        // The job id before printing; the waybill must be exactly the next job, before + 1.
        const int before = spool.lastJob();
        // One yes for the one confirmation, so exactly one warning is recorded.
        f.modals->answers = {true};
        QVERIFY(window.acReturnToProducerPrintExecute());
        QCOMPARE(f.modals->warnings.size(), 1);
        const QList<int> jobs = spool.jobIds();
        QCOMPARE(jobs.last(), before + 1);
        QCOMPARE(spool.newestJob().title, QStringLiteral("VRACHTBRIEF"));
        // The raw bytes as spooled, decoded as Windows-1252.
        const QString text = DecodeFromPrinter(spool.spooledDocument(jobs.last()), "WINDOWS-1252");

        // The grower's return header once, one line pair per lot, one total of their boxes.
        QCOMPARE(text.count(QStringLiteral("RETOUR : ")), 5);
        QVERIFY(text.contains(QStringLiteral("RETOUR : VAN DER MEER BLOEMBOLLEN, J.W.")));
        QCOMPARE(text.count(QStringLiteral("TOTAAL AANTAL FUSTEN : ")), 1);
        QVERIFY(text.contains(QStringLiteral("TOTAAL AANTAL FUSTEN : 11")));
        QCOMPARE(text.count(QStringLiteral(" Cert.nr ")), 2);
        // First line of a pair: hall location and lot number, dot-filled.
        const QList<std::pair<int, QString>> pairs{{first, QStringLiteral("B01")},
                                                   {second, QStringLiteral("B02")}};
        for (const auto &[lot, hall] : pairs)
            QVERIFY2(text.contains(QStringLiteral("  ..") + hall +
                                   QStringLiteral("%1.").arg(lot, 8, 10, QLatin1Char('.'))),
                     qPrintable(text));
        // The lots are printed in selection order, first before second.
        QVERIFY(text.indexOf(QString::number(first)) < text.indexOf(QString::number(second)));

        QCOMPARE(statusOf(first), int(Collected));
        QCOMPARE(statusOf(second), int(Collected));
        QCOMPARE(rowOf(grid, first), -1);
        QCOMPARE(rowOf(grid, second), -1);
        // F7 lists the lots already collected; both return actions are disabled there.
        window.acF7()->trigger();
        QVERIFY(rowOf(grid, first) >= 0 && rowOf(grid, second) >= 0);
        QVERIFY(!window.acReturnToProducer()->isEnabled());
        QVERIFY(!window.acReturnToProducerPrint()->isEnabled());
    }

    // Without the queue the staff are told, nothing is printed and every lot stays in the hall.
    void noQueueNothingRemoved()
    {
        const int first = hallLot(ToCollect, 4, QStringLiteral("C01"));
        const int second = hallLot(ToCollect, 5, QStringLiteral("C02"));
        TfrmSupplyReturnToProducer window(*f.dm, f.main->context());
        // The window's printer names a queue that cupsd does not have.
        window.Printer().PrinterName = QStringLiteral("kvz-missing");
        QVERIFY(show(&window));
        window.Reload();
        select(window.cxGrid(), {first, second});
        const int before = spool.lastJob();
        f.modals->answers = {true};
        // Two warnings: the confirmation, then the upper-cased queue name in quotes with "NIET
        // GEÏNSTALLEERD!".
        QVERIFY(!window.acReturnToProducerPrintExecute());
        QCOMPARE(f.modals->warnings.size(), 2);
        QVERIFY2(f.modals->warnings.last().contains(QStringLiteral("\"KVZ-MISSING\" NIET GEÏNSTALLEERD!")),
                 qPrintable(f.modals->warnings.last()));
        // No job reaches the spool and both lots keep ToCollect.
        QCOMPARE(spool.lastJob(), before);
        QCOMPARE(statusOf(first), int(ToCollect));
        QCOMPARE(statusOf(second), int(ToCollect));
        QVERIFY(rowOf(window.cxGrid(), first) >= 0);
    }

    // Each row gives the scripted answers to the two confirmations and whether the lot should end
    // Collected; a no to the first question means the second is never asked.
    void collectedWithoutWaybill_data()
    {
        QTest::addColumn<QList<bool>>("answers");
        QTest::addColumn<bool>("removed");
        QTest::newRow("both yes") << QList<bool>{true, true} << true;
        QTest::newRow("no to the second question") << QList<bool>{true, false} << false;
        QTest::newRow("no to the first question") << QList<bool>{false} << false;
    }
    void collectedWithoutWaybill()
    {
        QFETCH(QList<bool>, answers);
        QFETCH(bool, removed);
        const int lot = hallLot(ToCollect, 3, QStringLiteral("D01"));
        TfrmSupplyReturnToProducer window(*f.dm, f.main->context());
        QVERIFY(show(&window));
        window.Reload();
        const int before = spool.lastJob();
        // With nothing selected the call returns false after the one "select first" warning.
        f.modals->answers = {true};
        window.cxGrid()->view()->clearSelection();
        QVERIFY(!window.acReturnToProducerExecute());
        QCOMPARE(f.modals->warnings, QStringList{"\r\nU DIENT EERST EEN PARTIJ TE SELECTEREN!"});

        f.modals->clear();
        select(window.cxGrid(), {lot});
        f.modals->answers = answers;
        QCOMPARE(window.acReturnToProducerExecute(), removed);
        // One warning per answer given, so a no on the first question ends the flow there.
        QCOMPARE(f.modals->warnings.size(), answers.size());
        QCOMPARE(statusOf(lot), removed ? int(Collected) : int(ToCollect));
        // This path never prints, whatever the answers.
        QCOMPARE(spool.lastJob(), before);
    }

    // A location id to filter on, or -1 for no location filter.
    void planningFooter_data()
    {
        QTest::addColumn<int>("location");
        QTest::newRow("location 8") << 8;
        QTest::newRow("location 3") << 3;
        QTest::newRow("no location: every row") << -1;
    }
    // The footer adds up the boxes of the rows the location filter leaves, which are the day's sales there.
    void planningFooter()
    {
        QFETCH(int, location);
        // The locations are refreshed so the location combo has rows to choose from.
        QVERIFY(TdmKVZClient::RefreshDataSet(&f.dm->tblLocations));
        TfrmPlanningKVZ window(*f.dm, f.main->context());
        window.deDate()->setDate(QDate::currentDate());
        // Key 5 is set before showing, yet after show the key is 1: showing the window picks
        // location 1 whatever was set before.
        window.edLocation()->setKey(5);
        QVERIFY(show(&window));
        QCOMPARE(window.edLocation()->key().toInt(), 1);

        window.edLocation()->setKey(location);
        window.Load();
        TQyxGrid *grid = window.cxGrid();
        QVERIFY(grid->dataRowCount() > 0);
        // The footer must equal the sum of AANTAL over exactly the rows the grid shows.
        const int boxes = grid->columnIndex(QStringLiteral("AANTAL"));
        int shown = 0;
        for (int row = 0; row < grid->dataRowCount(); ++row)
            shown += grid->displayText(row, boxes).toInt();
        QCOMPARE(window.FooterTotal(), QString::number(shown));
        // Sums traamount over the transactions of lots sold on the half-open day from today's
        // midnight up to, but not including, tomorrow's midnight, with both bounds given as ISO
        // strings with milliseconds.
        const QString sql = QStringLiteral(
            "SELECT SUM(t.traamount) FROM tblTransactions t JOIN tblSupply s ON s.splid = t.trasupplyid "
            "WHERE s.splselldate >= ? AND s.splselldate < ?");
        const QVariantList day{
            QDateTime(QDate::currentDate(), QTime(0, 0)).toString(Qt::ISODateWithMs),
            QDateTime(QDate::currentDate().addDays(1), QTime(0, 0)).toString(Qt::ISODateWithMs)};
        // For -1 no location clause is added, so every sale of the day counts.
        const int sold = location < 0 ? f.value(sql, day).toInt()
                                      : f.value(sql + QStringLiteral(" AND s.spllocationid = ?"),
                                                day + QVariantList{location})
                                            .toInt();
        QCOMPARE(shown, sold);
    }
};

QTEST_MAIN(TestDumpReturn)
#include "tst_dumpreturn.moc"
