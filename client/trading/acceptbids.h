#pragma once

#include <QList>
#include <QString>

class TdmKVZClient;

// What the server answered for one bid of an acceptance.
struct TBidAnswer {
    enum Status { Accepted = 0, NotEnoughBoxes = 1, NotActive = 2, NotOnSale = 3 };
    qint64 bid = 0;
    int status = Accepted;
    qint64 transaction = 0; // the sale's number when written
    QString reason;
};

struct TAcceptAnswer {
    bool accepted = false; // every bid was sold
    QList<TBidAnswer> bids;
    QString message; // for the user when not everything was sold; empty otherwise
};

// Sells whole bids through the server (spAcceptBids): every bid or none, checked there against the trading
// period, the grower's right to accept and what is left of each lot. A refusal is logged with `routine` and
// worded for the user in the answer's message.
TAcceptAnswer AcceptBids(TdmKVZClient &dm, const QList<qint64> &bids, const QString &routine);
