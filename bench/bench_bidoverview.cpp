// A lot of grower 1001 with 500 bids, open in the bid overview, while a buyer places more bids: the time from
// the buyer's bid (sent, committed) to the overview's rebuilt bid list, ladder and repainted grid, next to
// the time to the broadcast applied in a bare data set of the same grower on its own connection (the
// baseline), both per bid in the same run.
#include "../tests/client/supplyfixture.h"

#include "kit/clientsocket.h"
#include "trading/bidladder.h"
#include "trading/frmbidoverview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>

namespace {

// ExistingBids are written straight into tblBids before the grower logs on. PlacedBids are the
// timed samples. The final check expects the overview to list the sum of the two, 560 bids.
constexpr int ExistingBids = 500;
constexpr int PlacedBids = 60;
const QDate Day(2031, 3, 4);

// Takes the list by value, so the sort leaves the caller's list unchanged. The index is floor(p ×
// size), clamped to the last element. With 60 samples, p = 0.5 picks index 30 and p = 0.99 gives
// 59.4, so index 59, the largest value. An empty list gives 0.
double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * values.size())));
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    SupplyFixture f;
    QString error;
    if (!f.start(&error))
        qFatal("%s", qPrintable(error));
    const int lot = f.makeLot(Day, {{QStringLiteral("splsendtokvz"), 1},
                                    {QStringLiteral("splstatus"), 1},
                                    {QStringLiteral("splauction"), 1},
                                    {QStringLiteral("splboxes"), 100000},
                                    {QStringLiteral("splboxesoriginal"), 100000},
                                    {QStringLiteral("spltotalamount"), 100000}});
    // The 500 inserts run in one transaction, so they commit together rather than one by one.
    f.exec(QStringLiteral("BEGIN"));
    // Bids alternate between users 2001 and 2002 by the parity of b. Amounts cycle from 1 to 40,
    // and prices run 0.50 + (b % 97) × 0.05, for example b = 96 gives 5.30. Every bid is stamped
    // 08:00 on the day before the sale day.
    for (int b = 0; b < ExistingBids; ++b)
        f.exec(
            QStringLiteral("INSERT INTO tblBids (bidsupplyid, bidproducerid, biduserid, bidamount, bidprice, "
                           "bidifif, bidminamount, bidactive, bidprefered, bidsendtokvz, bidreason, "
                           "bidcommissionair, bidififGroup, bidNotify, bidDateTime, bidRest) "
                           "VALUES (?, 1001, ?, ?, ?, 0, 0, 1, 0, 1, '', 0, 0, 1, ?, 0)"),
            {lot, b % 2 ? 2001 : 2002, 1 + b % 40, 0.50 + (b % 97) * 0.05,
             QDateTime(Day.addDays(-1), QTime(8, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))});
    f.exec(QStringLiteral("COMMIT"));
    // The log-on comes after the commit, so the existing bids are already in the database when
    // grower 1001 connects.
    if (!f.logOn(QStringLiteral("1001")))
        qFatal("log-on of 1001 refused");

    QElapsedTimer clock;
    clock.start();
    // -1 marks an event not seen yet. Both are reset before each bid, so each sample waits for its
    // own broadcast and repaint.
    qint64 arrivedAt = -1, windowAt = -1;
    // The baseline: the broadcast applied in the program's bid set, before the window acts on it.
    QObject::connect(&f.dm->tblBidsFilteredKweker, &kit::ClientDataSet::broadcastRowApplied,
                     [&] { arrivedAt = clock.nsecsElapsed(); });
    // Goes before the fixture's data module and main window.
    TfrmBidOverview window(*f.dm, f.main->context());
    window.FullScreen = false;
    // PrepareOpening runs before the sell date is set and the window is shown.
    window.PrepareOpening();
    window.dtSellDate()->setDate(Day);
    window.resize(1280, 900);
    window.show();
    // Waits until the window is exposed, so the repaints timed later actually paint on screen.
    if (!QTest::qWaitForWindowExposed(&window))
        qFatal("the overview is not shown");
    // Positions the grower's supply set on the new lot before SetSelectedRecord. A failed locate
    // aborts the bench.
    if (!TdmKVZClient::LocateValue(&f.dm->tblSupplyFilteredKweker, QStringLiteral("splid"), lot))
        qFatal("lot %d is not in the overview", lot);
    window.SetSelectedRecord();
    if (window.asdBids().recordCount() != ExistingBids)
        qFatal("the overview lists %d bids, not %d", window.asdBids().recordCount(), ExistingBids);

    // repaint() paints at once, unlike update(). This makes windowAt include painting the grid and
    // the ladder, not only the rebuilt bid list.
    QObject::connect(&window, &TfrmBidOverview::bidsRenewed, [&] {
        window.grdBids()->view()->viewport()->repaint();
        window.ladder()->repaint();
        windowAt = clock.nsecsElapsed();
    });

    // The buyer has its own socket and log-on, separate from grower 1001's connection.
    kit::ClientSocket buyer;
    buyer.setAppName(QStringLiteral("bench_bidoverview"));
    if (!f.server.logOn(buyer, QStringLiteral("2001")))
        qFatal("log-on of 2001 refused");
    kit::ClientDataSet placeBid;
    placeBid.setSocket(&buyer);
    placeBid.setKind(kit::ClientDataSet::Kind::StoredProc);
    placeBid.setName(QStringLiteral("spPlaceBid"));
    QList<double> arrivedMs, windowMs;
    for (int b = 0; b < PlacedBids; ++b) {
        arrivedAt = windowAt = -1;
        // (b × 37 % 97) scatters the prices across the ladder. For example, b = 1 gives 37, so the
        // price is 0.50 + 1.85 = 2.35. Amounts cycle from 1 to 9.
        placeBid.params().set(QStringLiteral("@SupplyID"), lot);
        placeBid.params().set(QStringLiteral("@Price"), 0.50 + (b * 37 % 97) * 0.05);
        placeBid.params().set(QStringLiteral("@Amount"), 1 + b % 9);
        placeBid.params().set(QStringLiteral("@MinAmount"), 0);
        // sent is read just before execute, so both latencies include sending and committing the
        // bid.
        const qint64 sent = clock.nsecsElapsed();
        placeBid.execute();
        QElapsedTimer wait;
        wait.start();
        // Pumps events in slices of at most 5 ms until both timestamps are set or 10 s have
        // passed.
        while ((arrivedAt < 0 || windowAt < 0) && wait.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (arrivedAt < 0 || windowAt < 0)
            qFatal("bid %d did not arrive", b);
        // Converts the nanosecond differences from the shared clock to milliseconds per bid.
        arrivedMs.append((arrivedAt - sent) / 1e6);
        windowMs.append((windowAt - sent) / 1e6);
    }
    // Every placed bid must have reached the overview's list, or the bench aborts.
    if (window.asdBids().recordCount() != ExistingBids + PlacedBids)
        qFatal("the overview lists %d bids", window.asdBids().recordCount());

    std::printf("bids on the lot: %d + %d placed\n", ExistingBids, PlacedBids);
    std::printf("%-44s %8s %8s\n", "bid placed -> ", "p50 ms", "p99 ms");
    std::printf("%-44s %8.2f %8.2f\n", "broadcast applied in the program's bid set",
                percentile(arrivedMs, 0.5), percentile(arrivedMs, 0.99));
    std::printf("%-44s %8.2f %8.2f\n", "overview list, ladder and grid repainted", percentile(windowMs, 0.5),
                percentile(windowMs, 0.99));
    std::fflush(stdout);
    return 0;
}
