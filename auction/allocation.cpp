/*
 * Ranks the bids on a lot and grants boxes by walking that ranking once. Both the ranking and the
 * minimum-price test compare prices through priceKey, so the two always agree.
 */
#include "auction/allocation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace auction {

namespace {

// Prices as whole hundredths of a cent, so that 1.2 and 1.20000000001 rank and compare as the same price.
// Absurd values are clamped (a NaN ranks lowest) instead of overflowing the conversion.
qint64 priceKey(double price)
{
    if (std::isnan(price))
        return std::numeric_limits<qint64>::min();
    // The clamp keeps the product within qint64. For example, 1.23456 becomes llround(12345.6) =
    // 12346.
    return std::llround(std::clamp(price, -1e12, 1e12) * 10000.0);
}

} // namespace

QList<int> allocationOrder(const QList<AllocationBid> &bids)
{
    QList<int> order(bids.size());
    std::iota(order.begin(), order.end(), 0);
    // Sorting indexes leaves the bids themselves untouched, and the id tie-break makes the order
    // total.
    std::stable_sort(order.begin(), order.end(), [&bids](int a, int b) {
        const AllocationBid &x = bids.at(a);
        const AllocationBid &y = bids.at(b);
        const qint64 px = priceKey(x.price), py = priceKey(y.price);
        if (px != py)
            return px > py;
        if (x.amount != y.amount)
            return x.amount > y.amount;
        return x.id < y.id;
    });
    return order;
}

QList<int> allocate(const AllocationLot &lot, const QList<AllocationBid> &bids)
{
    QList<int> granted(bids.size(), 0);
    int left = std::max(lot.boxes, 0);
    const qint64 minimumPrice = priceKey(lot.minimumPrice);
    for (int index : allocationOrder(bids)) {
        if (left == 0)
            break;
        const AllocationBid &bid = bids.at(index);
        if (!bid.active || bid.amount <= 0 || priceKey(bid.price) < minimumPrice ||
            bid.amount < lot.minimumQuantity)
            continue;
        // Example with 10 boxes: A asks 6 at 2.00, B asks 5 at 1.50 with a minimum of 3, C asks 4
        // at 1.50. A gets 6, B takes the 4 that are left because 4 >= 3, and C gets nothing. A bid
        // that neither fits nor reaches its minimum is skipped, and smaller bids after it may
        // still be served.
        const int least = bid.minimumAmount > 0 ? bid.minimumAmount : bid.amount;
        if (bid.amount <= left) {
            granted[index] = bid.amount;
            left -= bid.amount;
        } else if (left >= least) {
            granted[index] = left;
            left = 0;
        }
    }
    return granted;
}

} // namespace auction
