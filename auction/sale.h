#pragma once

#include <QString>
#include <QVariant>

namespace kit::server {
class Context;
}

namespace auction {

class Database;

// One bid granted boxes of a lot, by the matching or by the grower's acceptance.
struct Sale {
    qint64 lot = 0;
    qint64 producer = 0;
    QVariant sellDate; // the lot's, as stored
    qint64 bid = 0;
    qint64 buyer = 0;
    int boxes = 0;
    double price = 0;
};

// Inside the caller's write path: the bid accepted (3) only while it is still active, the transaction and
// its logbook line written, all touched for the broadcasts. `how` opens the logbook text ("matching",
// "geaccepteerd"); `changedBy` is the account that made the sale (0: the server). Throws kit::Error (the
// caller's transaction rolls back) when the bid is no longer active. Returns the transaction number. The
// lot's boxes are lowered apart, once per lot, with lowerBoxes.
qint64 recordSale(kit::server::Context &context, const Database &db, const Sale &sale, const QString &how,
                  qint64 changedBy = 0);

// The lot's boxes lowered by `boxes`, only where that many are left; throws kit::Error otherwise. The lot's
// total follows the boxes left, so a lot sold out has none and leaves the lists of lots on offer.
void lowerBoxes(kit::server::Context &context, qint64 lot, int boxes);

} // namespace auction
