#include "trading/bidpreview.h"

#include "auction/allocation.h"
#include "kit/clientdataset.h"
#include "kit/error.h"

namespace {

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
    for (int index : auction::allocationOrder(bids)) {
        listed[index].granted = granted.at(index);
        ordered.append(listed.at(index));
    }
    return ordered;
}

QList<TPreviewBid> PreviewBids(const kit::ClientDataSet &bids, const TPreviewLot &lot)
{
    const auto column = [&bids](const char *name) {
        const int index = bids.fields().indexOf(QString::fromLatin1(name));
        if (index < 0)
            throw kit::Error(QStringLiteral("Veld %1 ontbreekt").arg(QString::fromLatin1(name)));
        return index;
    };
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
    for (int row = 0, rows = bids.recordCount(); row < rows; ++row) {
        if (bids.value(row, supply).toLongLong() != lot.lot || !bids.value(row, sent).toBool())
            continue;
        const int state = bids.value(row, active).toInt();
        if (state != BidActive && state != BidSwitchedOff)
            continue;
        TPreviewBid bid;
        bid.bidId = bids.value(row, id).toLongLong();
        bid.buyer = bids.value(row, buyer).toLongLong();
        bid.amount = bids.value(row, amount).toInt();
        bid.minimumAmount = bids.value(row, minimum).toInt();
        bid.price = bids.value(row, price).toDouble();
        bid.ifIf = bids.value(row, ifIf).toBool();
        bid.active = state;
        listed.append(bid);
    }
    return PreviewBids(std::move(listed), lot);
}
