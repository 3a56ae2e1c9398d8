/*
 * Sends a list of bid numbers to the accept procedure as one comma-separated parameter, reads one
 * answer row per bid, and turns any refusals into a log entry and a user message. A thrown error
 * closes the data set, logs the error and returns with accepted false and the error text in the
 * message.
 */
#include "trading/acceptbids.h"

#include "data/dmkvzclient.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"

#include <QStringList>

namespace {

const QString NotEnoughBoxes =
    QStringLiteral("BOD KON NIET WORDEN GEACCEPTEERD, NIET VOLDOENDE FUSTEN BESCHIKBAAR");

} // namespace

TAcceptAnswer AcceptBids(TdmKVZClient &dm, const QList<qint64> &bids, const QString &routine)
{
    TAcceptAnswer answer;
    // An empty list returns accepted false, no bids and an empty message, without calling the
    // server.
    if (bids.isEmpty())
        return answer;
    QStringList numbers;
    for (qint64 bid : bids)
        numbers.append(QString::number(bid));
    kit::ClientDataSet &sp = dm.spAcceptBids;
    try {
        // Closed before the parameter is set and again after reading, on the error path too, so
        // the shared data set is left closed between calls.
        sp.close();
        // Bids 12 and 15 are sent as "12,15".
        sp.params().set(QStringLiteral("@BidIDs"), numbers.join(QLatin1Char(',')));
        sp.open();
        // Column positions are looked up once by name and then used for every row.
        const int id = sp.fields().indexOf(QStringLiteral("bidid"));
        const int status = sp.fields().indexOf(QStringLiteral("status"));
        const int transaction = sp.fields().indexOf(QStringLiteral("traid"));
        const int reason = sp.fields().indexOf(QStringLiteral("reason"));
        for (int row = 0, rows = sp.recordCount(); row < rows; ++row)
            answer.bids.append({sp.value(row, id).toLongLong(), sp.value(row, status).toInt(),
                                sp.value(row, transaction).toLongLong(), sp.value(row, reason).toString()});
        sp.close();
    } catch (const std::exception &e) {
        sp.close();
        LogError(routine + QStringLiteral(" : ") + ErrorText(e));
        answer.message = QStringLiteral("DE BIEDINGEN KONDEN NIET WORDEN GEACCEPTEERD.\r\n") + ErrorText(e);
        return answer;
    }
    QStringList refused;
    bool boxes = false;
    for (const TBidAnswer &bid : std::as_const(answer.bids)) {
        if (bid.status == TBidAnswer::Accepted)
            continue;
        // A single refusal for lack of boxes is enough to choose that headline for the whole
        // message.
        boxes = boxes || bid.status == TBidAnswer::NotEnoughBoxes;
        refused.append(QStringLiteral("BOD %1 : %2").arg(bid.bid).arg(bid.reason));
    }
    // Besides no refusals, there must be one answer row per bid sent; with 3 bids sent and 2
    // accepted rows back, accepted is false while the message stays empty.
    answer.accepted = refused.isEmpty() && answer.bids.size() == bids.size();
    if (!refused.isEmpty()) {
        LogError(routine + QStringLiteral(" : ") + refused.join(QStringLiteral("; ")));
        // Example: "BOD KON NIET WORDEN GEACCEPTEERD", a blank line, then "BOD 12 : <reason>"
        // lines.
        answer.message = (boxes ? NotEnoughBoxes : QStringLiteral("BOD KON NIET WORDEN GEACCEPTEERD")) +
                         QStringLiteral("\r\n\r\n") + refused.join(QStringLiteral("\r\n"));
    }
    return answer;
}
