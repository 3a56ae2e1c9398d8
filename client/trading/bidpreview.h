#pragma once

#include <QList>
#include <QString>

namespace kit {
class ClientDataSet;
}

// One bid of the bid overview's list: what the buyer asked and what the matching would grant it now.
struct TPreviewBid {
    qint64 bidId = 0;
    qint64 buyer = 0;
    int amount = 0;
    int minimumAmount = 0;
    double price = 0;
    bool ifIf = false;
    int active = 1; // 1 active, 6 switched off by the auctioneer
    int granted = 0;
};

// The lot's values the preview needs.
struct TPreviewLot {
    qint64 lot = 0;
    int boxes = 0;           // splboxes: still on offer
    int minimumQuantity = 0; // splminamount
    double minimumPrice = 0; // spltransactionprice

    bool operator==(const TPreviewLot &) const = default;
};

// The bids of `lot` in `bids` (the grower's bid set, whatever its filter; its cursor stays) that the overview
// lists: sent to the auction, active or switched off; accepted and withdrawn bids
// are not listed. In the order the matching serves them, each with the boxes the matching would grant now
// (the auction's own allocation rule).
QList<TPreviewBid> PreviewBids(const kit::ClientDataSet &bids, const TPreviewLot &lot);

// The same for bids already read; the order and grants of the matching.
QList<TPreviewBid> PreviewBids(QList<TPreviewBid> listed, const TPreviewLot &lot);
