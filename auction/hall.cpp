// The hall: where the lots that arrived stand, for the auction's hall staff only. Scanning a lot and then
// its location stores the location; the lists show the lots without one and the lots standing in the hall.
//
// The location codes are the server's (tblHallLocations): a code that is not on the list is refused here,
// whatever the desktop checked.

#include "access.h"
#include "database.h"
#include "registration.h"
#include "shared.h"

#include "auction/declare.h"
#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/server.h"
#include "kit/server/sqlresult.h"

#include <QDateTime>

namespace auction {

namespace {

using namespace auction::declare;

using kit::Error;
using kit::FieldDefs;
using kit::FieldType;
using kit::Params;
using kit::server::Context;
using kit::server::Procedure;

// The logtype written with every tblLogboek row from this file; the action codes below tell a
// change of a lot from its deletion.
constexpr int LogTypeSupply = 1;
constexpr int LogActionChange = 2;
constexpr int LogActionDelete = 3;
// Longest hall location code: both the input check and the width of the location columns use it,
// so a longer code is refused with a syntax error before any query runs.
constexpr int HallLocationSize = 32;

// Boxes that left the hall: sold boxes on a waybill that was booked off.
const QString BoxesGone =
    QStringLiteral("COALESCE((SELECT SUM(t.traamount) FROM tblTransactions t JOIN tblVrachtbrieven w ON "
                   "w.vbrid = t.traPrintID "
                   "WHERE t.trasupplyid = v.splid AND w.vbrbookeddatetime IS NOT NULL), 0)");

// Inserts one tblLogboek row for a lot. The producer and sale date come from the lot's row as read
// before the change, so a deleted lot can still be logged. The description is cut to 250
// characters and the time is the server's current time in the database's form.
void writeLog(Context &context, const Database &db, int action, qint64 lot, const QVariant &producer,
              const QVariant &sellDate, const QString &description)
{
    // loguserid is the lot's grower and logusermutid the account that made the change; RETURNING
    // logid supplies the key that the touch below names.
    const auto logged = context.query(
        QStringLiteral(
            "INSERT INTO tblLogboek (logtype, logactie, logpartij, loguserid, logusermutid, "
            "logomschrijving, logdatum, logselldate) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING logid"),
        {LogTypeSupply, action, lot, producer, actorOf(context).userId, description.left(250),
         db.dateTimeValue(QDateTime::currentDateTime()), sellDate});
    context.touch(QStringLiteral("tblLogboek"), {{QStringLiteral("logid"), logged.rows.value(0).value(0)}});
}

// spGetHallLocations: the valid codes in the order the lists show them. Every account may read them: a
// grower enters a hall location with a lot as well.
Procedure hallLocations()
{
    Procedure p{QStringLiteral("spGetHallLocations"), {result()}, {}};
    p.handler = [](Context &context, Params &params) {
        // The actor is not used. The call takes the place that requireStaff has in the other
        // handlers, so any account gets past this point, not only hall staff.
        actorOf(context);
        const FieldDefs fields{text(QStringLiteral("LOCATIE"), HallLocationSize)};
        // Codes are sorted by hlcOrder first, and codes with the same order value fall back to
        // alphabetical order.
        return done(params, {fields, kit::server::selectRows(
                                         context.database(),
                                         QStringLiteral("SELECT hlcCode AS LOCATIE FROM tblHallLocations "
                                                        "ORDER BY hlcOrder, hlcCode"),
                                         {}, fields)});
    };
    return p;
}

// spSearchBySupplyID: the lot with number @PARTIJNR when it was sent to the auction (only a sent lot comes
// into the hall); no row otherwise.
Procedure searchBySupplyId()
{
    Procedure p{QStringLiteral("spSearchBySupplyID"),
                {result(), input(QStringLiteral("@PARTIJNR"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        requireStaff(context);
        // Read with byName rather than requiredId, so a missing number is not an error here.
        const kit::Param &lot = params.byName(QStringLiteral("@PARTIJNR"));
        const FieldDefs fields{field(QStringLiteral("splid"), FieldType::AutoInc),
                               integer(QStringLiteral("splproducerid")),
                               integer(QStringLiteral("splboxes")),
                               integer(QStringLiteral("splboxcontent")),
                               integer(QStringLiteral("spltotalamount")),
                               integer(QStringLiteral("splstatus")),
                               dateTime(QStringLiteral("splselldate")),
                               integer(QStringLiteral("splhall")),
                               text(QStringLiteral("splhalllocation"), HallLocationSize),
                               text(QStringLiteral("cultivarname"), 50),
                               text(QStringLiteral("sizename"), 20),
                               text(QStringLiteral("Kweker2"), 64)};
        // A null @PARTIJNR gives an empty result with the usual columns instead of an error.
        if (lot.isNull())
            return done(params, {fields, {}});
        // Only splsendtokvz = 1 filters. A lot in any status, dumped or collected ones included,
        // is still found, while a lot that was never sent gives no row.
        return done(params, {fields, kit::server::selectRows(
                                         context.database(),
                                         QStringLiteral(
                                             "SELECT v.splid, v.splproducerid, v.splboxes, v.splboxcontent, "
                                             "v.spltotalamount, v.splstatus, v.splselldate, v.splhall, "
                                             "v.splhalllocation, v.cultivarname, v.sizename, v.Kweker2 "
                                             "FROM VWSUPPLY v WHERE v.splid = ? AND v.splsendtokvz = 1"),
                                         {lot.value.toLongLong()}, fields)});
    };
    return p;
}

// spUpdateHallLocation: the lot @PARTIJNR stands at @HALLOCATIE, stored as typed. The code must be on the
// list (without regard to case) and the lot must be a sent one; the check and the write are one statement.
Procedure updateHallLocation(Database &db)
{
    Procedure p{QStringLiteral("spUpdateHallLocation"),
                {result(), input(QStringLiteral("@PARTIJNR"), FieldType::Integer),
                 input(QStringLiteral("@HALLOCATIE"), FieldType::String)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        requireStaff(context);
        const qint64 lot = requiredId(params, QStringLiteral("@PARTIJNR"));
        const kit::Param &given = params.byName(QStringLiteral("@HALLOCATIE"));
        // A null parameter counts as empty. The code is neither trimmed nor case-folded, so it is
        // stored exactly as typed.
        const QString location = given.isNull() ? QString() : given.value.toString();
        if (location.isEmpty() || location.size() > HallLocationSize)
            throw Error(QStringLiteral("Ongeldige hal locatie"), Error::Kind::Syntax);
        // This pre-check gives a clear Denied message. The UPDATE below repeats the check, so a
        // code removed from the list after this point still fails.
        if (!isHallLocation(context, location))
            throw Error(QStringLiteral("Hal locatie %1 bestaat niet").arg(location.left(HallLocationSize)),
                        Error::Kind::Denied);
        // The old values are read before the write: the grower and sale date for the log, and the
        // old location for the "(was …)" text.
        const auto found =
            context.query(QStringLiteral("SELECT splproducerid, splselldate, splhalllocation FROM tblSupply "
                                         "WHERE splid = ? AND splsendtokvz = 1"),
                          {lot});
        // A lot that does not exist and a lot that was never sent both get the same Denied
        // message.
        if (found.rows.isEmpty())
            throw Error(QStringLiteral("Partij %1 bestaat niet").arg(lot), Error::Kind::Denied);
        const kit::Row &before = found.rows.first();

        // The lot's row is marked as touched by this call before it is written.
        context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), lot}});
        // The code is compared with UPPER on both sides, so "b2" passes when the list holds "B2",
        // but "b2" is what gets stored. The location is passed twice because it fills two
        // placeholders.
        const auto updated = context.query(
            QStringLiteral(
                "UPDATE tblSupply SET splhalllocation = ? WHERE splid = ? AND splsendtokvz = 1 AND "
                "EXISTS (SELECT 1 FROM tblHallLocations WHERE UPPER(hlcCode) = UPPER(?))"),
            {location, lot, location});
        // If the lot stopped being a sent one, or the code left the list, between the checks and
        // this write, no row changes. The call then throws and the log row is never written.
        if (updated.rowsAffected != 1)
            throw Error(QStringLiteral("Partij %1 kon niet worden gewijzigd").arg(lot));
        // For example, "Hal locatie B2 (was A1)". A lot without a location yet gives "(was )".
        writeLog(context, db, LogActionChange, lot, before.at(0), before.at(1),
                 QStringLiteral("Hal locatie %1 (was %2)").arg(location, before.at(2).toString()));
        return done(params);
    };
    return p;
}

// SpOverviewNoHall: lots sent for today's or a later sale, with boxes, that have no hall location yet.
Procedure overviewNoHall(Database &db)
{
    Procedure p{QStringLiteral("SpOverviewNoHall"), {result()}, {}};
    p.handler = [&db](Context &context, Params &params) {
        requireStaff(context);
        const FieldDefs fields{
            dateTime(QStringLiteral("DATUM")),    field(QStringLiteral("PARTIJ"), FieldType::AutoInc),
            integer(QStringLiteral("AANTAL")),    text(QStringLiteral("FUST"), 20),
            integer(QStringLiteral("INHOUD")),    integer(QStringLiteral("TOTAAL")),
            text(QStringLiteral("CULTIVAR"), 50), text(QStringLiteral("GEWAS"), 20),
            text(QStringLiteral("MAAT"), 20),     text(QStringLiteral("KWEKER"), 54)};
        // Only statuses 0 and 1 count. TRIM(...) = '' treats a location made only of blanks as
        // none, but a NULL location makes the comparison NULL, so such a lot is not listed.
        const QString sql = QStringLiteral(
            "SELECT v.splselldate AS datum, v.splid AS partij, v.splboxes AS aantal, v.emballagename AS "
            "fust, "
            "v.splboxcontent AS inhoud, v.spltotalamount AS totaal, v.cultivarname AS cultivar, "
            "v.sexname AS gewas, v.sizename AS maat, v.Kweker2 AS kweker FROM VWSUPPLY v "
            "WHERE v.splsendtokvz = 1 AND v.splstatus IN (0, 1) AND v.splboxes > 0 AND v.splselldate >= ? "
            "AND TRIM(v.splhalllocation) = '' ORDER BY v.splid");
        // The bound is midnight at the start of today's local date: a lot for today's sale is
        // listed, one for yesterday's is not.
        return done(params, {fields, kit::server::selectRows(
                                         context.database(), sql,
                                         {db.dateTimeValue(QDate::currentDate().startOfDay())}, fields)});
    };
    return p;
}

// SpDeleteSuppy: removes lot @id (with its photos and history), but never a lot that has bids or sales;
// the check is part of the delete itself.
Procedure deleteSupply(Database &db)
{
    Procedure p{
        QStringLiteral("SpDeleteSuppy"), {result(), input(QStringLiteral("@id"), FieldType::Integer)}, {}};
    p.handler = [&db](Context &context, Params &params) {
        requireStaff(context);
        const qint64 lot = requiredId(params, QStringLiteral("@id"));
        // Bids and transactions are counted in the same read, so a refusal can say which of the
        // two blocks the delete.
        const auto found =
            context.query(QStringLiteral("SELECT splproducerid, splselldate, "
                                         "(SELECT COUNT(*) FROM tblBids WHERE bidsupplyid = splid), "
                                         "(SELECT COUNT(*) FROM tblTransactions WHERE trasupplyid = splid) "
                                         "FROM tblSupply WHERE splid = ?"),
                          {lot});
        if (found.rows.isEmpty())
            throw Error(QStringLiteral("Partij %1 bestaat niet").arg(lot), Error::Kind::Denied);
        const kit::Row &before = found.rows.first();
        // Sales are checked before bids, so a lot with both gets the "verkocht" message.
        if (before.at(3).toLongLong() > 0)
            throw Error(
                QStringLiteral("Partij %1 is (deels) verkocht en kan niet worden verwijderd").arg(lot));
        if (before.at(2).toLongLong() > 0)
            throw Error(
                QStringLiteral("Op partij %1 is geboden; de partij kan niet worden verwijderd").arg(lot));

        context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), lot}});
        // The NOT EXISTS clauses repeat the checks inside the delete, so a bid or sale recorded
        // after the read above still blocks it. The lot id fills all three placeholders.
        const auto deleted = context.query(
            QStringLiteral("DELETE FROM tblSupply WHERE splid = ? "
                           "AND NOT EXISTS (SELECT 1 FROM tblBids WHERE bidsupplyid = ?) "
                           "AND NOT EXISTS (SELECT 1 FROM tblTransactions WHERE trasupplyid = ?)"),
            {lot, lot, lot});
        // When nothing was deleted the call throws and nothing is logged.
        if (deleted.rowsAffected != 1)
            throw Error(QStringLiteral("Partij %1 kon niet worden verwijderd").arg(lot));
        // The grower and sale date come from the read before the delete, because the lot's row no
        // longer exists here.
        writeLog(context, db, LogActionDelete, lot, before.at(0), before.at(1),
                 QStringLiteral("Partij %1 verwijderd door de hal").arg(lot));
        return done(params);
    };
    return p;
}

// SpOverviewHall: the lots standing at a hall location with boxes still in the hall, by location.
Procedure overviewHall()
{
    Procedure p{QStringLiteral("SpOverviewHall"), {result()}, {}};
    p.handler = [](Context &context, Params &params) {
        requireStaff(context);
        const FieldDefs fields{text(QStringLiteral("LOGISTIEK"), 32),
                               dateTime(QStringLiteral("DATUM")),
                               field(QStringLiteral("PARTIJ"), FieldType::AutoInc),
                               integer(QStringLiteral("HAL")),
                               integer(QStringLiteral("RESTFUSTEN")),
                               text(QStringLiteral("LOCATIE"), HallLocationSize),
                               integer(QStringLiteral("AANTAL")),
                               integer(QStringLiteral("INHOUD")),
                               integer(QStringLiteral("REST")),
                               integer(QStringLiteral("TOTAAL")),
                               text(QStringLiteral("FUST"), 20),
                               text(QStringLiteral("CULTIVAR"), 50),
                               text(QStringLiteral("GEWAS"), 20),
                               text(QStringLiteral("MAAT"), 20),
                               text(QStringLiteral("KWEKER"), 54)};
        // restfusten is the lot's original box count minus the boxes on booked waybills
        // (BoxesGone). For example, 10 original boxes, 4 sold on a booked waybill and 3 sold on an
        // unbooked one give 6: sold boxes stay in the count until their waybill is booked off. The
        // filter on restfusten sits in the outer query because the alias cannot be used in the
        // WHERE of the select that defines it. A location of only blanks counts as none.
        const QString sql =
            QStringLiteral(
                "SELECT * FROM (SELECT v.locationname AS logistiek, v.splselldate AS datum, v.splid AS "
                "partij, "
                "v.splhall AS hal, v.splboxesoriginal - %1 AS restfusten, v.splhalllocation AS locatie, "
                "v.splboxesoriginal AS aantal, v.splboxcontent AS inhoud, v.splRest AS rest, "
                "v.spltotalamount AS totaal, v.emballagename AS fust, v.cultivarname AS cultivar, "
                "v.sexname AS gewas, v.sizename AS maat, v.Kweker2 AS kweker FROM VWSUPPLY v "
                "WHERE v.splsendtokvz = 1 AND TRIM(v.splhalllocation) <> '') h "
                "WHERE h.restfusten > 0 ORDER BY h.locatie, h.partij")
                .arg(BoxesGone);
        return done(params, {fields, kit::server::selectRows(context.database(), sql, {}, fields)});
    };
    return p;
}

} // namespace

// Builds each hall procedure and hands it to the server. The handlers of updateHallLocation,
// overviewNoHall and deleteSupply keep a reference to db, so db must outlive the server's use of
// them.
void registerHall(kit::server::Server &server, Database &db)
{
    for (Procedure p : {hallLocations(), searchBySupplyId(), updateHallLocation(db), overviewNoHall(db),
                        deleteSupply(db), overviewHall()})
        server.addProcedure(std::move(p));
}

} // namespace auction
