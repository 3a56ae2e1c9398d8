/*
 * Checks the bid allocation of a lot against worked cases and a property sweep. Each allocate row
 * pairs a lot of boxes, minimum price and minimum quantity with bids, and expects one grant per
 * bid in input order. Bids are taken by price, then larger amount, then lower id. A bid gets its
 * whole amount, or the rest if that reaches its own minimum, or nothing. allocationOrder is
 * checked separately: it returns input indices in ranking order.
 */
#include "auction/allocation.h"

#include <QTest>

using auction::AllocationBid;
using auction::AllocationLot;

// Both declarations let the lot and the bid list serve as QTest data columns and be read back by
// QFETCH.
Q_DECLARE_METATYPE(auction::AllocationLot)
Q_DECLARE_METATYPE(QList<auction::AllocationBid>)

namespace {

// A minimum of 0 means the bid takes only its whole amount, never part of it.
AllocationBid bid(qint64 id, double price, int amount, int minimum = 0, bool active = true)
{
    return AllocationBid{id, price, amount, minimum, active};
}

// The lot of the grower's bid overview example: 10 boxes, minimum price 1.00, no minimum quantity.
const AllocationLot TenBoxes{10, 1.00, 0};

// With 10 boxes, bids 1 and 2 take 6 + 3, which leaves 1 box for bid 3, which asks 5, so
// thirdMinimum alone decides its grant. Bid 4 at 0.90 is under the lot's minimum price of 1.00.
QList<AllocationBid> overviewBids(int thirdMinimum)
{
    return {bid(1, 1.20, 6), bid(2, 1.20, 3), bid(3, 1.10, 5, thirdMinimum), bid(4, 0.90, 2)};
}

} // namespace

class TestAllocation : public QObject {
    Q_OBJECT

private slots:
    void allocate_data();
    void allocate();
    void order_data();
    void order();
    void grantsNeverExceedTheLot();
};

void TestAllocation::allocate_data()
{
    QTest::addColumn<AllocationLot>("lot");
    QTest::addColumn<QList<AllocationBid>>("bids");
    // Expected boxes per bid, in the same order as the bids column.
    QTest::addColumn<QList<int>>("granted");

    // The third bid cannot be served whole (1 box left): its own minimum decides.
    QTest::newRow("overview, third bid minimum 4") << TenBoxes << overviewBids(4) << QList<int>{6, 3, 0, 0};
    // A minimum of 1 lets the single remaining box go to bid 3.
    QTest::newRow("overview, third bid minimum 1") << TenBoxes << overviewBids(1) << QList<int>{6, 3, 1, 0};
    QTest::newRow("overview, third bid minimum 0: only its whole amount")
        << TenBoxes << overviewBids(0) << QList<int>{6, 3, 0, 0};
    // Grants follow the input order while the ranking stays the same, so the expected list is the
    // first case's reversed.
    QTest::newRow("overview bids given in reverse order")
        << TenBoxes
        << QList<AllocationBid>{bid(4, 0.90, 2), bid(3, 1.10, 5, 1), bid(2, 1.20, 3), bid(1, 1.20, 6)}
        << QList<int>{0, 1, 3, 6};

    QTest::newRow("no bids") << TenBoxes << QList<AllocationBid>{} << QList<int>{};
    // A bid that accepts 1 box still gets nothing from an empty lot.
    QTest::newRow("zero boxes") << AllocationLot{0, 1.00, 0}
                                << QList<AllocationBid>{bid(1, 2.00, 1), bid(2, 1.50, 1, 1)}
                                << QList<int>{0, 0};
    // A minimum price of 0 shows that only the box count empties this lot.
    QTest::newRow("negative boxes count as none")
        << AllocationLot{-3, 0, 0} << QList<AllocationBid>{bid(1, 2.00, 1)} << QList<int>{0};

    QTest::newRow("equal price: larger amount first")
        << AllocationLot{8, 1.00, 0} << QList<AllocationBid>{bid(1, 2.00, 3), bid(2, 2.00, 7)}
        << QList<int>{0, 7};
    QTest::newRow("equal price and amount: earlier bid first")
        << AllocationLot{6, 1.00, 0} << QList<AllocationBid>{bid(5, 2.00, 4), bid(3, 2.00, 4)}
        << QList<int>{0, 4};
    // The two prices rank as equal, so the larger amount wins: bid 1 takes 4, and the 1 box left
    // is too few for bid 2's whole 2.
    QTest::newRow("prices equal to the hundredth of a cent rank as equal")
        << AllocationLot{5, 1.00, 0} << QList<AllocationBid>{bid(1, 1.2, 4), bid(2, 1.20000000001, 2)}
        << QList<int>{4, 0};
    QTest::newRow("higher price beats larger amount")
        << AllocationLot{5, 1.00, 0} << QList<AllocationBid>{bid(1, 1.50, 5), bid(2, 1.51, 1)}
        << QList<int>{0, 1};

    QTest::newRow("exact fit of two bids, third gets nothing")
        << TenBoxes << QList<AllocationBid>{bid(1, 3.00, 6), bid(2, 2.00, 4), bid(3, 1.50, 1, 1)}
        << QList<int>{6, 4, 0};
    // 10 - 8 leaves 2, which equals the minimum, so bid 2 gets 2 of its 5.
    QTest::newRow("rest exactly reaches the bid's minimum")
        << TenBoxes << QList<AllocationBid>{bid(1, 3.00, 8), bid(2, 2.00, 5, 2)} << QList<int>{8, 2};
    QTest::newRow("rest one short of the bid's minimum")
        << TenBoxes << QList<AllocationBid>{bid(1, 3.00, 8), bid(2, 2.00, 5, 3)} << QList<int>{8, 0};
    // After the 8, 2 boxes remain; bid 2 needs all 5 and is skipped, and bid 3 takes the 2.
    QTest::newRow("a cheaper bid that fits is served after one that did not")
        << TenBoxes << QList<AllocationBid>{bid(1, 3.00, 8), bid(2, 2.00, 5), bid(3, 1.50, 2)}
        << QList<int>{8, 0, 2};
    QTest::newRow("nothing served after a partial grant empties the lot")
        << TenBoxes << QList<AllocationBid>{bid(1, 3.00, 8), bid(2, 2.00, 5, 1), bid(3, 1.50, 1)}
        << QList<int>{8, 2, 0};

    QTest::newRow("price equal to the minimum price is granted")
        << AllocationLot{4, 1.00, 0} << QList<AllocationBid>{bid(1, 1.00, 4)} << QList<int>{4};
    QTest::newRow("below the minimum price by a cent")
        << AllocationLot{4, 1.00, 0} << QList<AllocationBid>{bid(1, 0.99, 4)} << QList<int>{0};

    QTest::newRow("lot minimum quantity: fewer boxes asked gets nothing")
        << AllocationLot{10, 1.00, 5} << QList<AllocationBid>{bid(1, 3.00, 4), bid(2, 2.00, 5)}
        << QList<int>{0, 5};
    // Bid 2 asks 6 of at least 5, so it may bid; it then gets the 3 left, its own minimum.
    QTest::newRow("lot minimum quantity applies to the amount asked, not to a partial grant")
        << AllocationLot{8, 1.00, 5} << QList<AllocationBid>{bid(1, 3.00, 5), bid(2, 2.00, 6, 3)}
        << QList<int>{5, 3};

    QTest::newRow("a bid switched off is passed over")
        << TenBoxes << QList<AllocationBid>{bid(1, 5.00, 10, 0, false), bid(2, 1.20, 7)} << QList<int>{0, 7};
    // The lot's minimum price is 0, so only the NaN rules bid 1 out.
    QTest::newRow("a price that is not a number gets nothing")
        << AllocationLot{4, 0, 0} << QList<AllocationBid>{bid(1, qQNaN(), 4), bid(2, 0.5, 4)}
        << QList<int>{0, 4};
    // The zero-amount bid ranks first on price, yet all 10 boxes still go to bid 2.
    QTest::newRow("a bid of no boxes gets nothing")
        << TenBoxes << QList<AllocationBid>{bid(1, 5.00, 0), bid(2, 1.20, 10)} << QList<int>{0, 10};
}

void TestAllocation::allocate()
{
    QFETCH(AllocationLot, lot);
    QFETCH(QList<AllocationBid>, bids);
    QFETCH(QList<int>, granted);
    // Compares the whole list, so the length must also equal the bid count.
    QCOMPARE(auction::allocate(lot, bids), granted);
}

void TestAllocation::order_data()
{
    QTest::addColumn<QList<AllocationBid>>("bids");
    QTest::addColumn<QList<int>>("order");

    // Indices: 2 (1.20, amount 6), then 1 (1.20, amount 3), then 3 (1.10, id 1) before 0 (1.10, id
    // 7), then 4 at 0.90.
    QTest::newRow("price, then amount, then id")
        << QList<AllocationBid>{bid(7, 1.10, 5), bid(2, 1.20, 3), bid(9, 1.20, 6), bid(1, 1.10, 5),
                                bid(4, 0.90, 9)}
        << QList<int>{2, 1, 3, 0, 4};
    // The inactive bid still comes first on its price of 2.00.
    QTest::newRow("switched-off bids keep their rank")
        << QList<AllocationBid>{bid(1, 1.00, 1), bid(2, 2.00, 1, 0, false)} << QList<int>{1, 0};
    QTest::newRow("empty") << QList<AllocationBid>{} << QList<int>{};
}

void TestAllocation::order()
{
    QFETCH(QList<AllocationBid>, bids);
    QFETCH(QList<int>, order);
    QCOMPARE(auction::allocationOrder(bids), order);
}

// Whatever the bids, no more boxes are granted than the lot has, and a bid gets its whole amount or at least
// its own minimum.
void TestAllocation::grantsNeverExceedTheLot()
{
    for (int boxes = 0; boxes <= 12; ++boxes) {
        for (int seed = 0; seed < 40; ++seed) {
            QList<AllocationBid> bids;
            for (int i = 0; i < 5; ++i) {
                // v runs 0 to 10, giving prices 0.8 to 1.2 around the minimum price of 1.00,
                // amounts 1 to 7, and minimums 0 to 3. For example, seed 0, bid 0, no boxes gives
                // v = 0: price 0.8, amount 1, minimum 0.
                const int v = (seed * 7 + i * 13 + boxes) % 11;
                bids.append(bid(i + 1, 0.8 + 0.1 * (v % 5), 1 + v % 7, v % 3 == 0 ? 0 : v % 4));
            }
            // The lot's minimum quantity cycles through 0, 1 and 2 with the seed.
            const QList<int> granted = auction::allocate({boxes, 1.00, seed % 3}, bids);
            int total = 0;
            for (int i = 0; i < bids.size(); ++i) {
                const AllocationBid &b = bids.at(i);
                // Without a minimum, the least grant above zero is the whole amount.
                const int least = b.minimumAmount > 0 ? b.minimumAmount : b.amount;
                const int g = granted.at(i);
                // A grant is nothing, the whole amount, or a partial grant no smaller than the
                // bid's minimum.
                QVERIFY(g == 0 || g == b.amount || (g >= least && g < b.amount));
                total += granted.at(i);
            }
            QVERIFY2(total <= boxes, qPrintable(QStringLiteral("%1 granted of %2").arg(total).arg(boxes)));
        }
    }
}

// No application object is created, as these tests use no event loop.
QTEST_APPLESS_MAIN(TestAllocation)
#include "tst_allocation.moc"
