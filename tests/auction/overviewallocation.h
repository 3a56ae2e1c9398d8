// The grower's bid overview example: one table that the server's matching and the client's preview of the
// grants are both checked against.
#pragma once

#include <QList>
#include <QTest>

struct OverviewBid {
    double price;
    int amount;
    int minimum;
};

// A lot of 10 boxes, minimum price 1.00, no minimum quantity.
constexpr int OverviewLotBoxes = 10;
constexpr double OverviewMinimumPrice = 1.00;

// The four bids in the order they are placed; the third bid's minimum varies per case.
inline QList<OverviewBid> overviewBids(int thirdMinimum)
{
    return {{1.20, 6, 0}, {1.20, 3, 0}, {1.10, 5, thirdMinimum}, {0.90, 2, 0}};
}

// Columns "thirdMinimum" and "granted" (per bid, in the order placed).
inline void overviewAllocationData()
{
    QTest::addColumn<int>("thirdMinimum");
    QTest::addColumn<QList<int>>("granted");
    // 1 box is left for the third bid: its own minimum decides; the fourth is below the minimum price.
    QTest::newRow("third bid minimum 4") << 4 << QList<int>{6, 3, 0, 0};
    QTest::newRow("third bid minimum 1") << 1 << QList<int>{6, 3, 1, 0};
    QTest::newRow("third bid minimum 0: only its whole amount") << 0 << QList<int>{6, 3, 0, 0};
}
