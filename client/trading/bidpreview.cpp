/*
 * Works out how many boxes each bid of one lot would be granted by passing the bids to
 * auction::allocate, then returns them in the order auction::allocationOrder gives, each with its
 * granted count set. The data-set overload first keeps only the lot's rows that were sent and are
 * active or switched off, then calls the list overload.
 */
#include "trading/bidpreview.h"

#include "auction/allocation.h"
#include "kit/clientdataset.h"

namespace {

// bidactive state codes; rows with any other state are skipped, and only state 1 enters the
// allocation as active.
constexpr int BidActive = 1;
constexpr int BidSwitchedOff = 6;

} // namespace

QList<TPreviewBid> PreviewBids(QList<TPreviewBid> listed, const TPreviewLot &lot)
{
    QList<auction::AllocationBid> bids;
    bids.reserve(listed.size());
    for (const TPreviewBid &b : listed)
        bids.append({b.bidId, b.price, b.amount, b.minimumAmount, b.active == BidActive});
    const QList<int> granted = auction::allocate({lot.boxes, lot.minimumPrice, lot.minimumQuantity}, bids);
    QList<TPreviewBid> ordered;
    ordered.reserve(listed.size());
    // The indices refer to bids, which was built in the same order as listed, so the same index
    // works for listed and granted alike.
    for (int index : auction::allocationOrder(bids)) {
        // listed is taken by value, so writing the granted count does not touch the caller's list.
        listed[index].granted = granted.at(index);
        ordered.append(listed.at(index));
    }
    return ordered;
}

QList<TPreviewBid> PreviewBids(const kit::ClientDataSet &bids, const TPreviewLot &lot)
{
    // Each column position is looked up once by name before the rows are read.
    const auto column = [&bids](const char *name) { return bids.columnOf(QString::fromLatin1(name)); };
    const int supply = column("bidsupplyid");
    const int sent = column("bidsendtokvz");
    const int active = column("bidactive");
    const int id = column("bidid");
    const int buyer = column("biduserid");
    const int amount = column("bidamount");
    const int minimum = column("bidminamount");
    const int price = column("bidprice");
    const int ifIf = column("bidifif");
    QList<TPreviewBid> listed;
    for (const kit::Row &row : bids.allRows()) {
        // Rows for other lots, and bids not yet sent, are skipped.
        if (row.value(supply).toLongLong() != lot.lot || !row.value(sent).toBool())
            continue;
        const int state = row.value(active).toInt();
        if (state != BidActive && state != BidSwitchedOff)
            continue;
        TPreviewBid bid;
        bid.bidId = row.value(id).toLongLong();
        bid.buyer = row.value(buyer).toLongLong();
        bid.amount = row.value(amount).toInt();
        bid.minimumAmount = row.value(minimum).toInt();
        bid.price = row.value(price).toDouble();
        bid.ifIf = row.value(ifIf).toBool();
        bid.active = state;
        listed.append(bid);
    }
    return PreviewBids(std::move(listed), lot);
}
