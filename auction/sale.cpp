/*
 * Writes a sale through the caller's Context in two separate steps: recordSale turns one active
 * bid into a transaction and a logbook line, and lowerBoxes takes the sold boxes off the lot. Each
 * guards its update with a WHERE condition and throws kit::Error when no row matched, leaving
 * rollback to the caller's transaction.
 */
#include "sale.h"

#include "database.h"

#include "kit/error.h"
#include "kit/server/context.h"

#include <QDateTime>

namespace auction {

namespace {
// Written into tblBids.bidactive, so an accepted bid no longer matches the bidactive = 1 condition
// below.
constexpr int BidAccepted = 3;
constexpr int LogTypeSale = 3;
} // namespace

qint64 recordSale(kit::server::Context &context, const Database &db, const Sale &sale, const QString &how,
                  qint64 changedBy)
{
    // One stamp serves as both the transaction's traDate and the logbook's logdatum.
    const QVariant stamp = db.dateTimeValue(QDateTime::currentDateTime());
    context.touch(QStringLiteral("tblBids"), {{QStringLiteral("bidid"), sale.bid}});
    // Only an active bid is sold, whatever was read before: one bid is never sold twice.
    const auto accepted =
        context.query(QStringLiteral("UPDATE tblBids SET bidactive = ? WHERE bidid = ? AND bidactive = 1"),
                      {BidAccepted, sale.bid});
    if (accepted.rowsAffected != 1)
        throw kit::Error(QStringLiteral("Bod %1 is niet meer actief").arg(sale.bid));
    const auto inserted = context.query(
        QStringLiteral("INSERT INTO tblTransactions (trasupplyid, trabidid, trabuyerid, traamount, traprice, "
                       "trafromhome, trastatus, traBackOffice, traDate) VALUES (?, ?, ?, ?, ?, 0, 1, 0, ?) "
                       "RETURNING traid"),
        {sale.lot, sale.bid, sale.buyer, sale.boxes, sale.price, stamp});
    const qint64 transaction = inserted.rows.value(0).value(0).toLongLong();
    context.touch(QStringLiteral("tblTransactions"), {{QStringLiteral("traid"), transaction}});
    // With how "matching", transaction 12, bid 7, buyer 4, 5 boxes and price 1.5 the text reads
    // "matching: transactie 12 bod 7 koper 4 aantal 5 prijs 1.50".
    const auto logged = context.query(
        QStringLiteral(
            "INSERT INTO tblLogboek (logtype, logactie, logpartij, loguserid, logusermutid, "
            "logomschrijving, logdatum, logselldate) VALUES (?, 1, ?, ?, ?, ?, ?, ?) RETURNING logid"),
        {LogTypeSale, sale.lot, sale.producer, changedBy,
         QStringLiteral("%1: transactie %2 bod %3 koper %4 aantal %5 prijs %6")
             .arg(how)
             .arg(transaction)
             .arg(sale.bid)
             .arg(sale.buyer)
             .arg(sale.boxes)
             .arg(sale.price, 0, 'f', 2),
         stamp, sale.sellDate});
    context.touch(QStringLiteral("tblLogboek"), {{QStringLiteral("logid"), logged.rows.value(0).value(0)}});
    return transaction;
}

void lowerBoxes(kit::server::Context &context, qint64 lot, int boxes)
{
    context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), lot}});
    // Both SET expressions read the old splboxes: with 10 boxes of 25 and 4 sold, splboxes becomes
    // 6 and spltotalamount 150.
    const auto lowered = context.query(
        QStringLiteral(
            "UPDATE tblSupply SET splboxes = splboxes - ?, spltotalamount = (splboxes - ?) * splboxcontent "
            "WHERE splid = ? AND splboxes >= ?"),
        {boxes, boxes, lot, boxes});
    // No row changes when fewer boxes are left or the lot does not exist, for example 3 left and 4
    // asked.
    if (lowered.rowsAffected != 1)
        throw kit::Error(QStringLiteral("Partij %1 heeft geen %2 fusten meer").arg(lot).arg(boxes));
}

} // namespace auction
