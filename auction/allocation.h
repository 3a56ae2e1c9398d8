#pragma once

#include <QList>
#include <QtGlobal>

namespace auction {

// What the allocation needs of a lot. Free of server types: the grower's bid overview computes its preview of
// the grants with the same function the server runs at the matching moment.
struct AllocationLot {
    int boxes = 0;           // boxes still on offer
    double minimumPrice = 0; // a bid below it gets nothing (spltransactionprice)
    int minimumQuantity = 0; // a bid asking fewer boxes gets nothing (splminamount)
};

struct AllocationBid {
    qint64 id = 0; // lower ids were placed earlier and win ties in price and amount
    double price = 0;
    int amount = 0;        // boxes asked
    int minimumAmount = 0; // least it takes when it cannot be served whole; 0: only the whole amount
    bool active = true;    // a bid switched off by the auctioneer is ranked but never granted
};

// The order in which the bids are served, as indexes into `bids`: price high to low, then amount large to
// small, then the earlier bid (lower id) first. Prices are compared to a hundredth of a cent.
QList<int> allocationOrder(const QList<AllocationBid> &bids);

// The boxes granted to each bid, in the order of `bids` (0: nothing). Walking allocationOrder(): a bid that
// is switched off, below the lot's minimum price or asking fewer boxes than the lot's minimum quantity gets
// nothing; a bid that fits in what is left gets its whole amount; one that does not fit gets all that is left
// only when that reaches its own minimum amount (and nothing else is served after it then).
QList<int> allocate(const AllocationLot &lot, const QList<AllocationBid> &bids);

} // namespace auction
