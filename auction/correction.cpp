// The MIRVEL SELECT correction: what a sent MIRVEL SELECT lot announced (its history) and the quantities
// actually delivered, written over the lot together with a new history record.
//
// Both procedures open only a lot of a grower the account may act for (access.h).

#include "access.h"
#include "database.h"
#include "registration.h"
#include "shared.h"

#include "auction/declare.h"
#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/server.h"

#include <QDateTime>

#include <limits>

namespace auction {

namespace {

using namespace auction::declare;

using kit::FieldDefs;
using kit::FieldType;
using kit::Params;
using kit::server::Context;
using kit::server::Procedure;

// No delivery of a lot comes near this; a larger number is a typing error or a hostile client.
constexpr qint64 MaxQuantity = 99999;
constexpr int LogTypeSupply = 1;
constexpr int LogActionChange = 2;

struct SelectLot {
    qint64 id = 0;
    qint64 producer = 0;
    qint64 boxes = 0, boxContent = 0, rest = 0;
    QString cultivar;
    QVariant sellDate;
    bool sent = false, isSelect = false;
};

SelectLot requireLot(const Context &context, qint64 id)
{
    const auto found = context.query(
        QStringLiteral("SELECT splproducerid, splboxesoriginal, splboxcontent, splRest, splcultivar, "
                       "splselldate, splsendtokvz, splIsSelect FROM tblSupply WHERE splid = ?"),
        {id});
    if (found.rows.isEmpty())
        throw kit::Error(QStringLiteral("Partij %1 bestaat niet").arg(id));
    const kit::Row &r = found.rows.first();
    SelectLot lot{id,
                  r.at(0).toLongLong(),
                  r.at(1).toLongLong(),
                  r.at(2).toLongLong(),
                  r.at(3).toLongLong(),
                  r.at(4).toString().trimmed(),
                  r.at(5),
                  r.at(6).toInt() != 0,
                  r.at(7).toInt() != 0};
    if (!mayActFor(context, lot.producer))
        throw kit::Error(QStringLiteral("Partij %1 hoort niet bij deze gebruiker").arg(id),
                         kit::Error::Kind::Denied);
    return lot;
}

qint64 quantity(const Params &params, const QString &name, qint64 minimum)
{
    const qint64 value = requiredId(params, name);
    if (value < minimum || value > MaxQuantity)
        throw kit::Error(QStringLiteral("%1 moet tussen %2 en %3 liggen, niet %4")
                             .arg(name)
                             .arg(minimum)
                             .arg(MaxQuantity)
                             .arg(value),
                         kit::Error::Kind::Syntax);
    return value;
}

Procedure supplyHistory()
{
    Procedure p{QStringLiteral("spGetSupplyHistory"),
                {result(), input(QStringLiteral("@SupplyId"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        const SelectLot lot = requireLot(context, requiredId(params, QStringLiteral("@SupplyId")));
        const FieldDefs fields{integer(QStringLiteral("SupplyHistoryId")),
                               integer(QStringLiteral("SupplyId")),
                               integer(QStringLiteral("ProducerId")),
                               text(QStringLiteral("Producer"), 64),
                               integer(QStringLiteral("Boxes")),
                               integer(QStringLiteral("BoxContent")),
                               integer(QStringLiteral("Rest")),
                               integer(QStringLiteral("CultivarId")),
                               text(QStringLiteral("Cultivar"), 50)};
        const QString sql = QStringLiteral(
            "SELECT h.SupplyHistoryId, h.SupplyId, h.ProducerId, TRIM(u.usrinitials || ' ' || u.usrname) AS "
            "Producer, h.Boxes, h.BoxContent, h.Rest, h.CultivarId, c.cltdescription AS Cultivar "
            "FROM tblSupplyHistory h LEFT JOIN tblUsers u ON u.usrid = h.ProducerId "
            "LEFT JOIN tblCultivars c ON c.cltid = h.CultivarId WHERE h.SupplyId = ? "
            "ORDER BY h.HistoryDate DESC, h.SupplyHistoryId DESC");
        return done(params, {fields, kit::server::selectRows(context.database(), sql, {lot.id}, fields)});
    };
    return p;
}

Procedure updateSupplyCorrection(Database &db)
{
    Procedure p{QStringLiteral("spUpdateSupplyCorrection"),
                {result(), input(QStringLiteral("@SupplyId"), FieldType::Integer),
                 input(QStringLiteral("@Boxes"), FieldType::Integer),
                 input(QStringLiteral("@BoxContent"), FieldType::Integer),
                 input(QStringLiteral("@Rest"), FieldType::Integer)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        const SelectLot lot = requireLot(context, requiredId(params, QStringLiteral("@SupplyId")));
        const qint64 boxes = quantity(params, QStringLiteral("@Boxes"), 0);
        const qint64 content = quantity(params, QStringLiteral("@BoxContent"), 1);
        // A rest above the content is the grower's own choice (the client asks first).
        const qint64 rest = quantity(params, QStringLiteral("@Rest"), 0);
        if (!lot.isSelect)
            throw kit::Error(QStringLiteral("Partij %1 is geen MIRVEL SELECT partij").arg(lot.id));
        if (!lot.sent)
            throw kit::Error(QStringLiteral("Partij %1 is nog niet definitief verzonden").arg(lot.id));
        const qint64 total = boxes * content;
        if (total > std::numeric_limits<int>::max())
            throw kit::Error(QStringLiteral("Het totaal van partij %1 is te groot").arg(lot.id),
                             kit::Error::Kind::Syntax);

        context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), lot.id}});
        // The sold boxes are read in the same statement that writes, so a sale cannot slip in between; the
        // boxes left are the delivered ones less those sold, as a sale lowers them.
        const QString sold =
            QStringLiteral("(SELECT COALESCE(SUM(traamount), 0) FROM tblTransactions WHERE trasupplyid = ?)");
        const auto updated = context.query(
            QStringLiteral("UPDATE tblSupply SET splboxesoriginal = ?, splboxes = ? - %1, splboxcontent = ?, "
                           "splRest = ?, spltotalamount = ?, splchangedby = ? "
                           "WHERE splid = ? AND splIsSelect = 1 AND splsendtokvz = 1 AND ? >= %1")
                .arg(sold),
            {boxes, boxes, lot.id, content, rest, total, actorOf(context).userId, lot.id, boxes, lot.id});
        if (updated.rowsAffected != 1) {
            const qint64 soldBoxes =
                context.query(sold.mid(1, sold.size() - 2), {lot.id}).rows.value(0).value(0).toLongLong();
            throw kit::Error(QStringLiteral("Partij %1: er zijn al %2 fusten verkocht, meer dan %3")
                                 .arg(lot.id)
                                 .arg(soldBoxes)
                                 .arg(boxes));
        }

        const QVariant now = db.dateTimeValue(QDateTime::currentDateTime());
        bool ok = false;
        const qint64 code = lot.cultivar.toLongLong(&ok);
        const qint64 cultivar = ok ? code : 0;
        const auto inserted = context.query(
            QStringLiteral("INSERT INTO tblSupplyHistory (SupplyId, ProducerId, Boxes, BoxContent, Rest, "
                           "CultivarId, HistoryDate) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING SupplyHistoryId"),
            {lot.id, lot.producer, boxes, content, rest, cultivar, now});
        context.touch(QStringLiteral("tblSupplyHistory"),
                      {{QStringLiteral("SupplyHistoryId"), inserted.rows.first().at(0)}});

        const auto logged = context.query(
            QStringLiteral("INSERT INTO tblLogboek (logtype, logactie, logpartij, loguserid, logusermutid, "
                           "logomschrijving, logdatum, logselldate) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                           "RETURNING logid"),
            {LogTypeSupply, LogActionChange, lot.id, lot.producer, actorOf(context).userId,
             QStringLiteral("MIRVEL SELECT correctie: fust %1 inhoud %2 rest %3 (was %4 x %5 rest %6)")
                 .arg(boxes)
                 .arg(content)
                 .arg(rest)
                 .arg(lot.boxes)
                 .arg(lot.boxContent)
                 .arg(lot.rest),
             now, lot.sellDate});
        context.touch(QStringLiteral("tblLogboek"),
                      {{QStringLiteral("logid"), logged.rows.value(0).value(0)}});
        return done(params);
    };
    return p;
}

} // namespace

void registerCorrection(kit::server::Server &server, Database &db)
{
    server.addProcedure(supplyHistory());
    server.addProcedure(updateSupplyCorrection(db));
}

} // namespace auction
