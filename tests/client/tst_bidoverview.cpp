// The bid overview, its acceptance window and the sale-day notifications, against a real kvz-server: bids
// placed with kvzctl as buyers, trading periods switched with kvzctl as the auctioneer.
#include "supplyfixture.h"

#include "../auction/overviewallocation.h"
#include "auction/allocation.h"
#include "trading/bidladder.h"
#include "trading/frmbidaccept.h"
#include "trading/frmbidoverview.h"

#include <QAction>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTreeView>

#include <memory>

namespace {

// A sale date far from the demo lots: the window's date filter shows only what a test made.
const QDate Day(2031, 3, 4);
const QString Auctioneer = QStringLiteral("5001");

QString stamp(const QDate &day, const QTime &time = QTime(0, 0))
{
    return QDateTime(day, time).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QColor background(const QLineEdit *edit)
{
    const QString sheet = edit->styleSheet();
    const int at = sheet.indexOf(QLatin1Char('#'));
    return at < 0 ? QColor() : QColor(sheet.mid(at, 7));
}

} // namespace

class TestBidOverview : public QObject {
    Q_OBJECT
    SupplyFixture f;
    std::unique_ptr<TfrmBidOverview> m_window;
    int m_block = 9000; // a division of its own per lot keeps each test's block apart

    TfrmBidOverview *w() const { return m_window.get(); }

    // A sent auction lot of grower 1001 on Day in a block of its own.
    int makeLot(int boxes, double minimumPrice = 0, bool auction = true, int division = 0)
    {
        return f.makeLot(Day,
                         {{QStringLiteral("splsendtokvz"), 1},
                          {QStringLiteral("splstatus"), 1},
                          {QStringLiteral("splauction"), auction ? 1 : 0},
                          {QStringLiteral("splIsSelect"), 0},
                          {QStringLiteral("splsaleprice"), 0},
                          {QStringLiteral("splboxes"), boxes},
                          {QStringLiteral("splboxesoriginal"), boxes},
                          {QStringLiteral("splboxcontent"), 100},
                          {QStringLiteral("spltotalamount"), boxes * 100},
                          {QStringLiteral("splminamount"), 0},
                          {QStringLiteral("spltransactionprice"), minimumPrice},
                          {QStringLiteral("spldivision"), QString::number(division ? division : ++m_block)}});
    }
    qint64 insertBid(int lot, int buyer, double price, int amount, int minimum = 0, int active = 1,
                     bool sent = true, const QString &reason = QString())
    {
        f.exec(
            QStringLiteral("INSERT INTO tblBids (bidsupplyid, bidproducerid, biduserid, bidamount, bidprice, "
                           "bidifif, bidminamount, bidactive, bidprefered, bidsendtokvz, bidreason, "
                           "bidcommissionair, bidififGroup, bidNotify, bidDateTime, bidRest) "
                           "VALUES (?, 1001, ?, ?, ?, 0, ?, ?, 0, ?, ?, 0, 0, 1, ?, 0)"),
            {lot, buyer, amount, price, minimum, active, sent ? 1 : 0,
             reason.isNull() ? QStringLiteral("") : reason, stamp(Day.addDays(-1))});
        return f.value(QStringLiteral("SELECT MAX(bidid) FROM tblBids")).toLongLong();
    }
    int lotBoxes(int lot)
    {
        return f.value(QStringLiteral("SELECT splboxes FROM tblSupply WHERE splid = ?"), {lot}).toInt();
    }
    int bidState(qint64 bid)
    {
        return f.value(QStringLiteral("SELECT bidactive FROM tblBids WHERE bidid = ?"), {bid}).toInt();
    }
    int transactions(int lot)
    {
        return f.value(QStringLiteral("SELECT COUNT(*) FROM tblTransactions WHERE trasupplyid = ?"), {lot})
            .toInt();
    }
    void setMode(int mode)
    {
        int exitCode = -1;
        f.kvzctl({QStringLiteral("mode"), QString::number(mode)}, Auctioneer, &exitCode);
        QCOMPARE(exitCode, 0);
    }

    // The overview as OpenBidOverview prepares it, not modal, on Day with `lot` focused; the grower's sets
    // are read afresh first (the test wrote to the server's database directly).
    bool openOn(int lot)
    {
        m_window.reset();
        TdmKVZClient::RefreshDataSet(&f.dm->tblSupplyFilteredKweker);
        TdmKVZClient::RefreshDataSet(&f.dm->tblBidsFilteredKweker);
        m_window = std::make_unique<TfrmBidOverview>(*f.dm, f.main->context());
        m_window->FullScreen = false;
        m_window->PrepareOpening();
        m_window->dtSellDate()->setDate(Day);
        m_window->resize(1280, 900);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        TQyxGrid *grid = m_window->grdSupply();
        const int column = grid->columnIndex(QStringLiteral("splid"));
        for (int row = 0; row < grid->dataRowCount(); ++row)
            if (grid->displayText(row, column) == QString::number(lot)) {
                grid->setFocusedRow(row);
                return f.dm->tblSupplyFilteredKweker.fieldByName(QStringLiteral("splid")).asInteger() == lot;
            }
        return false;
    }
    // The bid list as (bid, granted) in its order.
    QList<QPair<qint64, int>> listed()
    {
        QList<QPair<qint64, int>> rows;
        kit::ClientDataSet &bids = w()->asdBids();
        for (int row = 0; row < bids.recordCount(); ++row)
            rows.append({bids.value(row, 0).toLongLong(), bids.value(row, 3).toInt()});
        return rows;
    }
    bool focusBid(qint64 bid)
    {
        kit::ClientDataSet &bids = w()->asdBids();
        for (int row = 0; row < bids.recordCount(); ++row)
            if (bids.value(row, 0).toLongLong() == bid) {
                w()->grdBids()->setFocusedRow(row);
                w()->BidFocusChanged();
                return bids.fieldByName(QStringLiteral("bidid")).asInteger() == bid;
            }
        return false;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        QVERIFY(f.logOn(QStringLiteral("1001")));
    }
    void cleanup()
    {
        m_window.reset();
        setMode(1);
        f.modals->clear();
    }
    void cleanupTestCase()
    {
        m_window.reset();
        f.stop();
    }

    // The bids of a lot with the boxes the matching would grant: the auction's own rule on the example table
    // (the server's matching is checked against the same table), a bid switched off listed and counted but
    // never granted, unsent and accepted bids left out.
    void previewGrantsAsTheMatching_data() { overviewAllocationData(); }
    void previewGrantsAsTheMatching()
    {
        QFETCH(int, thirdMinimum);
        QFETCH(QList<int>, granted);
        const int lot = makeLot(OverviewLotBoxes, OverviewMinimumPrice);
        QList<qint64> bids;
        QList<auction::AllocationBid> rule;
        for (const OverviewBid &b : overviewBids(thirdMinimum)) {
            bids.append(insertBid(lot, 2001, b.price, b.amount, b.minimum));
            rule.append({bids.last(), b.price, b.amount, b.minimum, true});
        }
        const qint64 switchedOff = insertBid(lot, 2002, 9.99, 10, 0, 6, true, QStringLiteral("TE LAAT"));
        insertBid(lot, 2002, 5.00, 1, 0, 1, false);
        insertBid(lot, 2002, 5.00, 1, 0, 3);
        QVERIFY(openOn(lot));

        QList<QPair<qint64, int>> expected{{switchedOff, 0}};
        for (int i = 0; i < bids.size(); ++i)
            expected.append({bids.at(i), granted.at(i)});
        QCOMPARE(listed(), expected);
        QCOMPARE(auction::allocate({OverviewLotBoxes, OverviewMinimumPrice, 0}, rule), granted);
        // The granted ones are green in the status cell, the rest maroon.
        TQyxGrid *grid = w()->grdBids();
        const int status = grid->columnIndex(QStringLiteral("bidstatus"));
        for (int row = 0; row < expected.size(); ++row)
            QCOMPARE(grid->cellStyle(row, status).background,
                     expected.at(row).second > 0 ? QColor(0x00, 0x80, 0x00) : QColor(0x80, 0x00, 0x00));
        // The own average counts the switched-off bid; the caption names the minimum price.
        QCOMPARE(w()->OwnAveragePrice(), (9.99 + 1.20 + 1.20 + 1.10 + 0.90) / 5);
        QCOMPARE(w()->pnlBids()->title(), QStringLiteral("BIEDINGEN (MINIMUM PRIJS = € 1,00)"));
        // The ladder: the switched-off bid on top asks nothing of the lot; the line at the lot's boxes.
        const QList<TBidLadder::Bar> bars = w()->ladder()->bars();
        QCOMPARE(bars.size(), 5);
        QVERIFY(bars.first().switchedOff);
        QCOMPARE(bars.at(1).from, 0);
        QCOMPARE(bars.at(2).from, 6);
        QCOMPARE(bars.at(3).granted, granted.at(2));
        QCOMPARE(w()->ladder()->lotBoxes(), OverviewLotBoxes);
    }

    // Block figures: the percentage of boxes bid on the block, green up to 100, red above; the own average
    // against the block's, green when not below it.
    void blockFigures_data()
    {
        QTest::addColumn<int>("boxes");
        QTest::addColumn<QList<double>>("ownBids"); // price, amount pairs on the lot
        QTest::addColumn<QList<double>>("otherBids");
        QTest::addColumn<QString>("percentage");
        QTest::addColumn<bool>("percentageGreen");
        QTest::addColumn<bool>("differenceGreen");
        QTest::newRow("exactly 100 %, own above the block")
            << 10 << QList<double>{2.00, 6} << QList<double>{1.00, 4} << "100 %" << true << true;
        QTest::newRow("101 %, own below the block")
            << 100 << QList<double>{1.00, 60} << QList<double>{3.00, 41} << "101 %" << false << false;
    }
    void blockFigures()
    {
        QFETCH(int, boxes);
        QFETCH(QList<double>, ownBids);
        QFETCH(QList<double>, otherBids);
        QFETCH(QString, percentage);
        QFETCH(bool, percentageGreen);
        QFETCH(bool, differenceGreen);
        // Two lots of one block: the focused lot carries the boxes, the other only bids.
        const int division = ++m_block;
        const int lot = makeLot(boxes, 0, true, division);
        const int other = makeLot(0, 0, true, division);
        insertBid(lot, 2001, ownBids.at(0), int(ownBids.at(1)));
        insertBid(other, 2002, otherBids.at(0), int(otherBids.at(1)));
        QVERIFY(openOn(lot));
        w()->UpdateBiedPercentage();
        QCOMPARE(w()->edPercentage()->text(), percentage);
        const QColor green(0xC1, 0xFF, 0xC1), red(0xFF, 0xC6, 0xC6);
        QCOMPARE(background(w()->edPercentage()), percentageGreen ? green : red);
        QCOMPARE(background(w()->edDifference()), differenceGreen ? green : red);
        QVERIFY(w()->edAvgPriceSelf()->text().startsWith(QStringLiteral("€ ")));
    }

    // A bid placed by a buyer reaches the open list without a key press.
    void placedBidAppearsAtOnce()
    {
        const int lot = makeLot(20);
        insertBid(lot, 2001, 1.50, 5);
        QVERIFY(openOn(lot));
        QCOMPARE(w()->asdBids().recordCount(), 1);
        int exitCode = -1;
        const QString out = f.kvzctl({QStringLiteral("bid"), QStringLiteral("--lot"), QString::number(lot),
                                      QStringLiteral("--price"), QStringLiteral("1.75"),
                                      QStringLiteral("--amount"), QStringLiteral("4")},
                                     QStringLiteral("2002"), &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(out));
        QTRY_COMPARE_WITH_TIMEOUT(w()->asdBids().recordCount(), 2, 20000);
        QCOMPARE(w()->asdBids().value(0, 4).toDouble(), 1.75);
        QCOMPARE(w()->asdBids().value(0, 3).toInt(), 4);
    }

    // A trading period turns the window into the trading screen; its end closes an open acceptance window
    // with the message.
    void tradingPeriodFollowedLive()
    {
        const int lot = makeLot(10);
        insertBid(lot, 2001, 1.50, 5);
        QVERIFY(openOn(lot));
        QVERIFY(!w()->pnlTradeActive()->isVisible());
        setMode(3);
        QTRY_VERIFY_WITH_TIMEOUT(w()->pnlTradeActive()->isVisible(), 20000);
        QCOMPARE(w()->windowTitle(), QStringLiteral("VERHANDELEN"));
        // The end of the period is shown from its start on.
        QVERIFY2(QRegularExpression(QStringLiteral("^VERHANDEL PERIODE IS ACTIEF TOT \\d\\d:\\d\\d:\\d\\d$"))
                     .match(w()->lblTradeActive()->text())
                     .hasMatch(),
                 qPrintable(w()->lblTradeActive()->text()));

        bool ended = false;
        f.modals->once<TfrmBidAccept>([&](TfrmBidAccept *) {
            setMode(1);
            ended = true;
        });
        w()->acAcceptBidExecute();
        QVERIFY(ended);
        QVERIFY(!OpenedBidAccept());
        QVERIFY2(f.modals->warnings.join(QLatin1Char('|'))
                     .contains(QStringLiteral("DE VERHANDELPERIODE IS VERLOPEN!")),
                 qPrintable(f.modals->warnings.join(QLatin1Char('|'))));
        QTRY_VERIFY(!w()->pnlTradeActive()->isVisible());
        QCOMPARE(w()->windowTitle(), f.main->context().titleText());
    }

    // In a trading period: two bids of 6 and 5 on a lot of 10 selected together are refused before anything
    // is sent; the first alone is sold; the server holds exactly that.
    void acceptSelectedBids()
    {
        const int lot = makeLot(10);
        const qint64 six = insertBid(lot, 2001, 1.30, 6);
        const qint64 five = insertBid(lot, 2002, 1.20, 5);
        setMode(3);
        QVERIFY(openOn(lot));
        QTRY_COMPARE_WITH_TIMEOUT(f.main->context().TradeState, 2, 20000);

        QList<qint64> selected;
        const auto select = [&](TfrmBidAccept *accept, const QList<qint64> &bids) {
            TQyxGrid *grid = accept->grid();
            const int column = grid->dataSet()->fields().indexOf(QStringLiteral("bidid"));
            grid->view()->clearSelection();
            for (int row = 0; row < grid->dataRowCount(); ++row) {
                const qint64 bid = grid->dataSet()->value(grid->sourceRow(row), column).toLongLong();
                if (bids.contains(bid))
                    grid->view()->selectionModel()->select(grid->model()->index(row, 0),
                                                           QItemSelectionModel::Select |
                                                               QItemSelectionModel::Rows);
            }
            selected = accept->SelectedBids();
        };
        QList<qint64> refusedRun;
        f.modals->once<TfrmBidAccept>([&](TfrmBidAccept *accept) {
            select(accept, {six, five});
            refusedRun = selected;
            accept->AcAcceptExecute(); // the box check refuses: the window stays
            QVERIFY(accept->isVisible());
            select(accept, {six});
            accept->AcAcceptExecute();
        });
        w()->acAcceptBidExecute();
        QCOMPARE(refusedRun, (QList<qint64>{six, five}));
        QVERIFY2(f.modals->warnings.join(QLatin1Char('|'))
                     .contains(QStringLiteral(
                         "BOD KON NIET WORDEN GEACCEPTEERD, NIET VOLDOENDE FUSTEN BESCHIKBAAR")),
                 qPrintable(f.modals->warnings.join(QLatin1Char('|'))));
        QCOMPARE(lotBoxes(lot), 4);
        QCOMPARE(bidState(six), 3);
        QCOMPARE(bidState(five), 1);
        QCOMPARE(transactions(lot), 1);
        // The overview shows what the server answered: the sold bid is gone from the list.
        QTRY_COMPARE(listed().size(), 1);
        QCOMPARE(listed().first().first, five);
        QCOMPARE(f.dm->tblBidsFilteredKweker.isFiltered(), false);
    }

    // The server is the judge: outside a trading period an auction lot's bid is refused even when the client
    // sends it, and nothing changes; a lot sold directly is sold with F4 at any time.
    void acceptCurrentBid_data()
    {
        QTest::addColumn<bool>("auction");
        QTest::addColumn<int>("amount");
        QTest::addColumn<bool>("sold");
        QTest::newRow("auction lot outside a trading period") << true << 4 << false;
        QTest::newRow("direct sale") << false << 4 << true;
        QTest::newRow("direct sale of every box: the lot leaves the list") << false << 10 << true;
    }
    void acceptCurrentBid()
    {
        QFETCH(bool, auction);
        QFETCH(int, amount);
        QFETCH(bool, sold);
        const int lot = makeLot(10, 0, auction);
        const qint64 bid = insertBid(lot, 2001, 2.50, amount);
        QVERIFY(openOn(lot));
        QCOMPARE(w()->pnlHide()->isVisibleTo(w()), !auction);
        QVERIFY(focusBid(bid));
        QVERIFY(w()->acAcceptCurrentBid()->isEnabled());
        w()->acAcceptCurrentBidExecute();
        const int left = sold ? 10 - amount : 10;
        QCOMPARE(lotBoxes(lot), left);
        QCOMPARE(
            f.value(QStringLiteral("SELECT spltotalamount FROM tblSupply WHERE splid = ?"), {lot}).toInt(),
            left * 100);
        QCOMPARE(bidState(bid), sold ? 3 : 1);
        QCOMPARE(transactions(lot), sold ? 1 : 0);
        QCOMPARE(f.modals->warnings.isEmpty(), sold);
        // The lot stays in view with what is left of it, or leaves the list when sold out.
        TQyxGrid *lots = w()->grdSupply();
        const int column = lots->columnIndex(QStringLiteral("splid"));
        bool listedLot = false;
        for (int row = 0; row < lots->dataRowCount(); ++row)
            listedLot = listedLot || lots->displayText(row, column) == QString::number(lot);
        QCOMPARE(listedLot, left > 0);
        if (left > 0)
            QCOMPARE(listed().size(), sold ? 0 : 1);
    }

    // F3: a bid the auctioneer switched off is activated after the grower confirms the question with the
    // reason.
    void activateSwitchedOffBid_data()
    {
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("question");
        QTest::newRow("with a reason, confirmed")
            << "TE LAAG BOD" << true << "DE VOLGENDE REDEN : \r\nTE LAAG BOD";
        QTest::newRow("without a reason, declined")
            << "" << false << "DE VEILMEESTER HEEFT HIERVOOR GEEN REDEN OPGEGEVEN.";
    }
    void activateSwitchedOffBid()
    {
        QFETCH(QString, reason);
        QFETCH(bool, confirm);
        QFETCH(QString, question);
        const int lot = makeLot(10);
        const qint64 active = insertBid(lot, 2001, 1.00, 2);
        const qint64 off = insertBid(lot, 2002, 1.40, 3, 0, 6, true, reason);
        QVERIFY(openOn(lot));
        QVERIFY(focusBid(active));
        QVERIFY(!w()->acActivateBid()->isEnabled());
        QVERIFY(focusBid(off));
        QVERIFY(w()->acActivateBid()->isEnabled());
        f.modals->answers = {confirm};
        w()->ActivateSelectedBid();
        QVERIFY2(f.modals->warnings.value(0).contains(question), qPrintable(f.modals->warnings.value(0)));
        QCOMPARE(bidState(off), confirm ? 1 : 6);
        // Active again, the bid takes part in the grants: it is the highest.
        QCOMPARE(listed().first(), (QPair<qint64, int>{off, confirm ? 3 : 0}));
    }

    // A new bid on one of the grower's lots and the start and end of a trading period are notified on the
    // desktop while the program is minimised, and only then.
    void notifiedWhileMinimised()
    {
        const int lot = makeLot(10);
        f.main->Notifications.clear();
        const auto bid = [&](const QString &price) {
            int exitCode = -1;
            f.kvzctl({QStringLiteral("bid"), QStringLiteral("--lot"), QString::number(lot),
                      QStringLiteral("--price"), price, QStringLiteral("--amount"), QStringLiteral("1")},
                     QStringLiteral("2001"), &exitCode);
            QCOMPARE(exitCode, 0);
        };
        const int before = f.dm->tblBidsFilteredKweker.recordCount();
        bid(QStringLiteral("1.10"));
        QTRY_COMPARE_WITH_TIMEOUT(f.dm->tblBidsFilteredKweker.recordCount(), before + 1, 20000);
        QVERIFY2(f.main->Notifications.isEmpty(), qPrintable(f.main->Notifications.join(QLatin1Char('|'))));

        f.main->showMinimized();
        QTRY_VERIFY(f.main->ProgramMinimised());
        bid(QStringLiteral("1.20"));
        QTRY_COMPARE_WITH_TIMEOUT(f.main->Notifications.size(), 1, 20000);
        QCOMPARE(f.main->Notifications.first(),
                 QStringLiteral("NIEUW BOD OP PARTIJ %1: 1 fusten voor € 1,20").arg(lot));
        setMode(3);
        QTRY_COMPARE_WITH_TIMEOUT(f.main->Notifications.size(), 2, 20000);
        QVERIFY(f.main->Notifications.last().startsWith(QStringLiteral("VERHANDELPERIODE GESTART")));
        f.main->showNormal();
        QTRY_VERIFY(!f.main->ProgramMinimised());
    }
};

QTEST_MAIN(TestBidOverview)
#include "tst_bidoverview.moc"
