// Waybills: the grower's delivery notes, the buyers' waybills with the numbers the server hands out, booking
// a waybill off when the goods left the hall, the carriers and the list of printed waybills.
//
// Everything here is hall work (staff only), except that a grower may print the delivery notes of a grower it
// may act for. A waybill number is issued and its lines claimed in one call, so two desktops printing at once
// never share a number or a line; booking off is guarded the same way.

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
using kit::Param;
using kit::Params;
using kit::Row;
using kit::server::Context;
using kit::server::Procedure;
using kit::server::ProcResult;

// The book-off answers that are no lot number.
constexpr qint64 WaybillUnknown = -1;
constexpr qint64 WaybillBookedBefore = -2;

// A missing parameter and one given as NULL both yield fallback; any other value goes through
// toLongLong, which gives 0 when it does not convert. Callers lean on the default 0: an absent
// @LocationID, for instance, becomes 0, and the (? <= 0 OR ...) filters then match every location.
qint64 integerParam(const Params &params, const QString &name, qint64 fallback = 0)
{
    const Param *given = params.find(name);
    return given && !given->isNull() ? given->value.toLongLong() : fallback;
}

// The day a date parameter names; invalid for none, for the zero date and for any day before 1900, which
// all mean "every day".
QDate dayParam(const Params &params, const QString &name)
{
    const Param *given = params.find(name);
    if (!given || given->isNull())
        return {};
    // Only the date part counts. A time of day sent with it is dropped, so 14:30 on a day still
    // selects that whole day.
    const QDate day = given->value.toDateTime().date();
    // A valid date before 1900 is turned into an invalid QDate as well, so callers only have to
    // test isValid() to find "every day".
    return day.isValid() && day.year() >= 1900 ? day : QDate();
}

// An auction setting as the documents print it.
QString setting(const char *name)
{
    // MAX collapses several rows with the same sysname into one value and yields NULL when there
    // is none, so the subquery works as a scalar inside a select list. The name is pasted into the
    // SQL text rather than bound; every call in this file passes a fixed literal.
    return QStringLiteral("(SELECT MAX(ss.sysvalue) FROM tblSysSettings ss WHERE ss.sysname = '%1')")
        .arg(QLatin1String(name));
}

// Open waybill lines: sold, on no waybill yet, and the lot has its place in the hall.
const QString OpenLine = QStringLiteral("t.traPrintID IS NULL AND TRIM(s.splhalllocation) <> ''");

// spGetVrachtbriefProducer: the grower's lots sent for a sale date (of one location when @LocationID > 0),
// for the delivery note. A grower without a carrier gets no rows: the note names the carrier.
Procedure vrachtbriefProducer(Database &db)
{
    Procedure p{QStringLiteral("spGetVrachtbriefProducer"),
                {result(), input(QStringLiteral("@ProducerID"), FieldType::Integer),
                 input(QStringLiteral("@LocationID"), FieldType::Integer),
                 input(QStringLiteral("@SellDate"), FieldType::DateTime)},
                {}};
    // The handler captures db by reference, so the Database has to outlive the registered
    // procedure.
    p.handler = [&db](Context &context, Params &params) {
        const qint64 grower = integerParam(params, QStringLiteral("@ProducerID"));
        // The grower is checked against the caller before the date is looked at. A missing
        // @ProducerID reaches the check as 0.
        requireActFor(context, grower);
        const QDate day = dayParam(params, QStringLiteral("@SellDate"));
        // Unlike the buyer lists, the delivery note has no "every day" form. No date, the zero
        // date and a date before 1900 all stop here.
        if (!day.isValid())
            throw Error(QStringLiteral("Geen verkoopdatum opgegeven"), Error::Kind::Syntax);
        // 0 or absent means every location. That is why location is bound twice further down: once
        // for the (? <= 0) test and once for the comparison.
        const qint64 location = integerParam(params, QStringLiteral("@LocationID"));
        // Each name here is an alias or column of the select list below, in the same order. The
        // text lengths are the widths the answer declares for those columns.
        const FieldDefs fields{
            integer(QStringLiteral("splID")),           integer(QStringLiteral("splBoxes")),
            integer(QStringLiteral("splBoxContent")),   integer(QStringLiteral("splRest")),
            integer(QStringLiteral("splTotalAmount")),  text(QStringLiteral("splHallLocation"), 32),
            text(QStringLiteral("cltDescription"), 50), text(QStringLiteral("szeDescription"), 20),
            text(QStringLiteral("embDescription"), 20), text(QStringLiteral("sexDescription"), 20),
            text(QStringLiteral("cndDescription"), 70), text(QStringLiteral("splcertificaatnr"), 32),
            text(QStringLiteral("splquality"), 64),     dateTime(QStringLiteral("splDeliverdate")),
            text(QStringLiteral("usrName"), 64),        text(QStringLiteral("usrInitials"), 20),
            text(QStringLiteral("usrAddress"), 64),     text(QStringLiteral("usrHouseNumber"), 10),
            text(QStringLiteral("usrLocation"), 32),    text(QStringLiteral("usrPostcode"), 10),
            text(QStringLiteral("usrTelnr"), 32),       text(QStringLiteral("usrFax"), 32),
            text(QStringLiteral("usrBKD"), 32),         text(QStringLiteral("usrNAKT"), 32),
            text(QStringLiteral("locDescription"), 32), text(QStringLiteral("locAddress"), 32),
            text(QStringLiteral("locLocation"), 32),    text(QStringLiteral("locTelNumber"), 10),
            text(QStringLiteral("trpName"), 64),        text(QStringLiteral("ADRES_KVZ"), 150),
            text(QStringLiteral("LOCATIE_KVZ"), 150),   text(QStringLiteral("TEL_KVZ"), 150)};
        // The boxes delivered, whatever has been sold of them since.
        const QString sql =
            QStringLiteral(
                "SELECT v.splid AS splID, CASE WHEN v.splboxesoriginal > 0 THEN v.splboxesoriginal "
                "ELSE v.splboxes END AS splBoxes, v.splboxcontent AS splBoxContent, v.splRest, "
                "v.spltotalamount AS splTotalAmount, v.splhalllocation AS splHallLocation, "
                "v.cultivarname AS cltDescription, v.sizename AS szeDescription, "
                "v.emballagename AS embDescription, v.sexname AS sexDescription, "
                "v.conditionname AS cndDescription, v.splcertificaatnr, v.splquality, "
                "v.spldeliverdate AS splDeliverdate, u.usrname AS usrName, u.usrinitials AS usrInitials, "
                "u.usraddress AS usrAddress, u.usrhousenumber AS usrHouseNumber, u.usrlocation AS "
                "usrLocation, "
                "u.usrpostcode AS usrPostcode, u.usrtelnr AS usrTelnr, u.usrfax AS usrFax, u.usrBKD, "
                "u.usrNAKT, "
                "loc.locdescription AS locDescription, loc.locaddress AS locAddress, "
                "loc.loclocation AS locLocation, loc.loctelnumber AS locTelNumber, trp.trpName, "
                "%1 AS ADRES_KVZ, %2 AS LOCATIE_KVZ, %3 AS TEL_KVZ "
                "FROM VWSUPPLY v JOIN tblUsers u ON u.usrid = v.splproducerid "
                "JOIN tblTransport trp ON trp.trpID = u.usrVervoerderID "
                "LEFT JOIN tblLocations loc ON loc.locid = v.spllocationid "
                "WHERE v.splproducerid = ? AND v.splsendtokvz = 1 AND v.splselldate >= ? AND v.splselldate < "
                "? "
                "AND (? <= 0 OR v.spllocationid = ?) ORDER BY v.splid")
                .arg(setting("ADRES_KVZ"), setting("LOCATIE_KVZ"), setting("TEL_KVZ"));
        // The day becomes a half-open range from its start to the start of the next day, so any
        // time within the day matches and midnight of the next day does not. The five values fill
        // the five placeholders in order: grower, range start, range end, then location twice. The
        // inner join on tblTransport is what drops a grower without a carrier.
        const QList<Row> rows =
            kit::server::selectRows(context.database(), sql,
                                    {grower, db.dateTimeValue(day.startOfDay()),
                                     db.dateTimeValue(day.addDays(1).startOfDay()), location, location},
                                    fields);
        return done(params, {fields, rows});
    };
    return p;
}

// spGetVrachtbriefProducerTotaal: the boxes of the same lots; @LocationID as for the lots, so the total
// always matches the lines printed above it.
Procedure vrachtbriefProducerTotal(Database &db)
{
    // The inputs are declared in a different order than for the lot list; the handler reads them
    // by name, so only the names matter.
    Procedure p{QStringLiteral("spGetVrachtbriefProducerTotaal"),
                {result(), input(QStringLiteral("@ProducerID"), FieldType::Integer),
                 input(QStringLiteral("@Selldate"), FieldType::DateTime),
                 input(QStringLiteral("@LocationID"), FieldType::Integer)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        const qint64 grower = integerParam(params, QStringLiteral("@ProducerID"));
        requireActFor(context, grower);
        const QDate day = dayParam(params, QStringLiteral("@Selldate"));
        if (!day.isValid())
            throw Error(QStringLiteral("Geen verkoopdatum opgegeven"), Error::Kind::Syntax);
        const qint64 location = integerParam(params, QStringLiteral("@LocationID"));
        const FieldDefs fields{integer(QStringLiteral("TOTAAL"))};
        // These are the same filters and the same inner join on tblTransport as the lot list, so a
        // grower without a carrier totals 0. COALESCE turns the NULL SUM of no rows into 0, so
        // exactly one row comes back. For example, a lot delivered with 10 boxes and 4 still
        // unsold counts 10, while a lot whose splboxesoriginal is 0 counts its splboxes.
        const QList<Row> rows = kit::server::selectRows(
            context.database(),
            QStringLiteral("SELECT COALESCE(SUM(CASE WHEN s.splboxesoriginal > 0 THEN s.splboxesoriginal "
                           "ELSE s.splboxes "
                           "END), 0) AS TOTAAL FROM tblSupply s JOIN tblUsers u ON u.usrid = s.splproducerid "
                           "JOIN tblTransport trp ON trp.trpID = u.usrVervoerderID WHERE s.splproducerid = ? "
                           "AND s.splsendtokvz = 1 AND s.splselldate >= ? AND s.splselldate < ? "
                           "AND (? <= 0 OR s.spllocationid = ?)"),
            {grower, db.dateTimeValue(day.startOfDay()), db.dateTimeValue(day.addDays(1).startOfDay()),
             location, location},
            fields);
        return done(params, {fields, rows});
    };
    return p;
}

// spGetVrachtbriefBuyerNrs: per buyer and location the open waybill lines, of lots of the sale date or, for
// the zero date, of every date.
Procedure vrachtbriefBuyerNrs(Database &db)
{
    Procedure p{QStringLiteral("spGetVrachtbriefBuyerNrs"),
                {result(), input(QStringLiteral("@SELLDATE"), FieldType::DateTime)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        requireStaff(context);
        // An invalid day is not an error here. It leaves out the date filter below and lists the
        // open lines of every sale date.
        const QDate day = dayParam(params, QStringLiteral("@SELLDATE"));
        const FieldDefs fields{integer(QStringLiteral("traBuyerID")),
                               integer(QStringLiteral("spllocationid"))};
        // DISTINCT gives one row per buyer and location, however many lines that pair has open.
        // OpenLine depends on the aliases t and s used in this FROM clause.
        QString sql =
            QStringLiteral(
                "SELECT DISTINCT t.trabuyerid AS traBuyerID, s.spllocationid FROM tblTransactions t "
                "JOIN tblSupply s ON s.splid = t.trasupplyid WHERE ") +
            OpenLine;
        // values stays empty when no date is given, which matches a query with no placeholders.
        QVariantList values;
        if (day.isValid()) {
            sql += QStringLiteral(" AND s.splselldate >= ? AND s.splselldate < ?");
            values = {db.dateTimeValue(day.startOfDay()), db.dateTimeValue(day.addDays(1).startOfDay())};
        }
        sql += QStringLiteral(" ORDER BY t.trabuyerid, s.spllocationid");
        return done(params, {fields, kit::server::selectRows(context.database(), sql, values, fields)});
    };
    return p;
}

// spGetVrachtbriefBuyerNrsPerVervoerder: the buyers with open waybill lines whose carrier is @VERVOERDERID.
Procedure vrachtbriefBuyerNrsPerCarrier()
{
    Procedure p{QStringLiteral("spGetVrachtbriefBuyerNrsPerVervoerder"),
                {result(), input(QStringLiteral("@VERVOERDERID"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        requireStaff(context);
        const FieldDefs fields{integer(QStringLiteral("traBuyerID"))};
        // The match goes by the buyer's own carrier, usrVervoerderID. Only lines on no waybill
        // count, so no stored waybill carrier can play a part.
        const QString sql =
            QStringLiteral("SELECT DISTINCT t.trabuyerid AS traBuyerID FROM tblTransactions t "
                           "JOIN tblSupply s ON s.splid = t.trasupplyid "
                           "JOIN tblUsers u ON u.usrid = t.trabuyerid "
                           "WHERE u.usrVervoerderID = ? AND ") +
            OpenLine + QStringLiteral(" ORDER BY t.trabuyerid");
        // A missing @VERVOERDERID binds 0.
        return done(params, {fields, kit::server::selectRows(
                                         context.database(), sql,
                                         {integerParam(params, QStringLiteral("@VERVOERDERID"))}, fields)});
    };
    return p;
}

// Built once, on first use, as a function-local static and shared by every answer of
// spGetVrachtbriefBuyer, the empty one included. The client therefore sees the same columns
// whether or not lines came back. The names and order follow the select list in waybillLines.
const FieldDefs &buyerLineFields()
{
    static const FieldDefs fields{integer(QStringLiteral("traID")),
                                  integer(QStringLiteral("traAmount")),
                                  integer(QStringLiteral("traRestAmount")),
                                  integer(QStringLiteral("splID")),
                                  integer(QStringLiteral("splBoxContent")),
                                  text(QStringLiteral("splHallLocation"), 32),
                                  integer(QStringLiteral("spllocationid")),
                                  integer(QStringLiteral("BRIEFNR")),
                                  text(QStringLiteral("cltDescription"), 50),
                                  text(QStringLiteral("szeDescription"), 20),
                                  text(QStringLiteral("embDescription"), 20),
                                  text(QStringLiteral("sexDescription"), 20),
                                  text(QStringLiteral("cndDescription"), 70),
                                  text(QStringLiteral("splcertificaatnr"), 32),
                                  text(QStringLiteral("usrName"), 64),
                                  text(QStringLiteral("usrInitials"), 20),
                                  text(QStringLiteral("usrAddress"), 75),
                                  text(QStringLiteral("usrLocation"), 32),
                                  text(QStringLiteral("usrPostcode"), 10),
                                  text(QStringLiteral("usrTelnr"), 32),
                                  text(QStringLiteral("usrDeliveryAddress"), 32),
                                  text(QStringLiteral("usrDeliveryLocation"), 32),
                                  text(QStringLiteral("usrDeliveryPostcode"), 10),
                                  text(QStringLiteral("usrDeliveryTelnumber"), 10),
                                  text(QStringLiteral("DADDRESS"), 32),
                                  text(QStringLiteral("DCITY"), 32),
                                  text(QStringLiteral("DPOSTCODE"), 32),
                                  text(QStringLiteral("DTEL"), 32),
                                  text(QStringLiteral("locDescription"), 32),
                                  text(QStringLiteral("locAddress"), 32),
                                  text(QStringLiteral("locLocation"), 32),
                                  text(QStringLiteral("locTelNumber"), 10),
                                  text(QStringLiteral("trpName"), 64),
                                  integer(QStringLiteral("splBoxes")),
                                  integer(QStringLiteral("splTotalAmount")),
                                  integer(QStringLiteral("USRID")),
                                  text(QStringLiteral("usrFax"), 32),
                                  text(QStringLiteral("usrBKD"), 32),
                                  text(QStringLiteral("ADRES_KVZ"), 150),
                                  text(QStringLiteral("LOCATIE_KVZ"), 150),
                                  text(QStringLiteral("TEL_KVZ"), 150),
                                  text(QStringLiteral("splcondition"), 32)};
    return fields;
}

// The lines of one waybill, in hall order; of one buyer only when buyer > 0.
QList<Row> waybillLines(const Context &context, qint64 waybill, qint64 buyer)
{
    // The bid's delivery address is where this sale goes when the buyer keeps no delivery address of its own.
    const QString sql =
        QStringLiteral(
            "SELECT t.traid AS traID, t.traamount AS traAmount, t.traRestAmount, s.splid AS splID, "
            "s.splboxcontent AS splBoxContent, s.splhalllocation AS splHallLocation, s.spllocationid, "
            "t.traPrintID AS BRIEFNR, v.cultivarname AS cltDescription, v.sizename AS szeDescription, "
            "v.emballagename AS embDescription, v.sexname AS sexDescription, "
            "v.conditionname AS cndDescription, s.splcertificaatnr, u.usrname AS usrName, "
            "u.usrinitials AS usrInitials, TRIM(u.usraddress || ' ' || u.usrhousenumber) AS usrAddress, "
            "u.usrlocation AS usrLocation, u.usrpostcode AS usrPostcode, u.usrtelnr AS usrTelnr, "
            "u.usrdeliveryaddress AS usrDeliveryAddress, u.usrdeliverylocation AS usrDeliveryLocation, "
            "u.usrdeliverypostcode AS usrDeliveryPostcode, u.usrdeliverytelnumber AS usrDeliveryTelnumber, "
            "COALESCE(b.biddeliveryaddress, TRIM(u.usraddress || ' ' || u.usrhousenumber)) AS DADDRESS, "
            "COALESCE(b.biddeliverycity, u.usrlocation) AS DCITY, "
            "COALESCE(b.biddeliverypostcode, u.usrpostcode) AS DPOSTCODE, "
            "COALESCE(b.biddeliverytelnumber, u.usrtelnr) AS DTEL, loc.locdescription AS locDescription, "
            "loc.locaddress AS locAddress, loc.loclocation AS locLocation, loc.loctelnumber AS locTelNumber, "
            "COALESCE(trp.trpName, '') AS trpName, s.splboxes AS splBoxes, "
            "s.spltotalamount AS splTotalAmount, u.usrid AS USRID, u.usrfax AS usrFax, u.usrBKD, "
            "%1 AS ADRES_KVZ, %2 AS LOCATIE_KVZ, %3 AS TEL_KVZ, s.splcondition "
            "FROM tblTransactions t JOIN tblSupply s ON s.splid = t.trasupplyid "
            "JOIN VWSUPPLY v ON v.splid = s.splid JOIN tblUsers u ON u.usrid = t.trabuyerid "
            "JOIN tblVrachtbrieven w ON w.vbrid = t.traPrintID "
            "LEFT JOIN tblBids b ON b.bidid = t.trabidid "
            "LEFT JOIN tblLocations loc ON loc.locid = s.spllocationid "
            "LEFT JOIN tblTransport trp ON trp.trpID = COALESCE(w.vbrtransportid, u.usrVervoerderID) "
            "WHERE t.traPrintID = ? AND (? <= 0 OR t.trabuyerid = ?) "
            "ORDER BY s.spllocationid, s.splhalllocation, s.splid, t.traid")
            .arg(setting("ADRES_KVZ"), setting("LOCATIE_KVZ"), setting("TEL_KVZ"));
    // buyer is bound twice for the (? <= 0 OR ...) test. The inner join on tblVrachtbrieven means
    // an unknown number gives no rows rather than an error. The carrier printed is the one stored
    // on the waybill when it has one, and the buyer's current carrier otherwise. COALESCE makes
    // trpName an empty string when neither exists.
    return kit::server::selectRows(context.database(), sql, {waybill, buyer, buyer}, buyerLineFields());
}

// spGetVrachtbriefBuyer: with @BriefNr -1 a new waybill: the buyer's open lines (of location @LocationID when
// it is above 0) get a new number in this one call, and come back with it as BRIEFNR; no open lines, no
// number. With a number above 0 the lines of that waybill again (of any buyer when @BuyerID is 0).
Procedure vrachtbriefBuyer(Database &db)
{
    Procedure p{QStringLiteral("spGetVrachtbriefBuyer"),
                {result(), input(QStringLiteral("@BuyerID"), FieldType::Integer),
                 input(QStringLiteral("@LocationID"), FieldType::Integer),
                 input(QStringLiteral("@BriefNr"), FieldType::Integer)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        requireStaff(context);
        const qint64 buyer = integerParam(params, QStringLiteral("@BuyerID"));
        const qint64 location = integerParam(params, QStringLiteral("@LocationID"));
        // @BriefNr picks the mode. Above 0 reprints that waybill, exactly -1 issues a new number,
        // and any other value, 0 included, is refused.
        const qint64 number = integerParam(params, QStringLiteral("@BriefNr"));
        // A reprint claims nothing and changes no line. It returns what the waybill holds now, for
        // every buyer on it when @BuyerID is 0.
        if (number > 0)
            return done(params, {buyerLineFields(), waybillLines(context, number, buyer)});
        if (number != -1)
            throw Error(QStringLiteral("Vrachtbrief %1 bestaat niet").arg(number), Error::Kind::Syntax);
        // A new number belongs to a single buyer. The count and the claim both filter on
        // trabuyerid, so 0 could match no line.
        if (buyer <= 0)
            throw Error(QStringLiteral("Een nieuwe vrachtbrief is voor één koper"), Error::Kind::Syntax);

        // These are the lots eligible for this waybill: those with a hall location, of one
        // location when asked. The same text serves both the count and the claim, so both see the
        // same set. Its two placeholders take location twice, after the buyer.
        const QString lots =
            QStringLiteral("SELECT s.splid FROM tblSupply s WHERE TRIM(s.splhalllocation) <> '' "
                           "AND (? <= 0 OR s.spllocationid = ?)");
        const auto open = context.query(QStringLiteral("SELECT COUNT(*) FROM tblTransactions t WHERE "
                                                       "t.trabuyerid = ? AND t.traPrintID IS NULL AND "
                                                       "t.trasupplyid IN (") +
                                            lots + u')',
                                        {buyer, location, location});
        // With no open line nothing is inserted, so no waybill number is used up, and the empty
        // answer still carries the full column list.
        if (open.rows.value(0).value(0).toLongLong() == 0)
            return done(params, {buyerLineFields(), {}});

        // One timestamp serves as both the waybill's print time and each claimed line's
        // traPrintDateTime, so the two always match.
        const QVariant now = db.dateTimeValue(QDateTime::currentDateTime());
        // The buyer's carrier at print time is stored on the waybill. Reprints through
        // waybillLines then show that carrier, not one set on the buyer later.
        const auto carrier =
            context.query(QStringLiteral("SELECT usrVervoerderID FROM tblUsers WHERE usrid = ?"), {buyer});
        // This is a null of type LongLong, bound for the location when none was asked for and for
        // the carrier when the buyer has none or no buyer row came back.
        const QVariant noId{QMetaType(QMetaType::LongLong)};
        // RETURNING hands back the number the database assigned in the same statement, so the
        // number comes from the insert itself and not from a separate read of the highest one.
        const auto created = context.query(
            QStringLiteral("INSERT INTO tblVrachtbrieven (vbrbuyerid, vbrlocationid, vbrtransportid, "
                           "vbrprintdatetime) VALUES (?, ?, ?, ?) RETURNING vbrid"),
            {buyer, location > 0 ? QVariant(location) : noId,
             carrier.rows.isEmpty() || carrier.rows.first().at(0).isNull() ? noId
                                                                           : carrier.rows.first().at(0),
             now});
        // value(0).value(0) yields 0 if no row came back.
        const qint64 waybill = created.rows.value(0).value(0).toLongLong();
        // The guard on traPrintID claims each line once, whoever else prints at the same time.
        const auto claimed = context.query(QStringLiteral("UPDATE tblTransactions SET traPrintID = ?, "
                                                          "traPrintDateTime = ? WHERE trabuyerid = ? AND "
                                                          "traPrintID IS NULL AND trasupplyid IN (") +
                                               lots + QStringLiteral(") RETURNING traid"),
                                           {waybill, now, buyer, location, location});
        // Another desktop can claim the same lines between the count and this update. In that case
        // nothing is claimed and the call fails, naming the buyer.
        if (claimed.rows.isEmpty())
            throw Error(QStringLiteral("De vrachtbrief van koper %1 is intussen al afgedrukt").arg(buyer));
        // Each claimed line is passed to context.touch by its traid, once for every row RETURNING
        // gave.
        for (const Row &row : claimed.rows)
            context.touch(QStringLiteral("tblTransactions"), {{QStringLiteral("traid"), row.at(0)}});
        // The lines are read back through waybillLines, so a new waybill comes back in the same
        // form as a reprint of its number.
        return done(params, {buyerLineFields(), waybillLines(context, waybill, buyer)});
    };
    return p;
}

// spUpdateTransactionBrief: the number is written when the waybill is claimed; this only confirms a line that
// already carries @PRINTID and refuses every other change.
Procedure updateTransactionBrief()
{
    Procedure p{QStringLiteral("spUpdateTransactionBrief"),
                {result(), input(QStringLiteral("@TRANSID"), FieldType::Integer),
                 input(QStringLiteral("@PRINTID"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        requireStaff(context);
        const qint64 line = integerParam(params, QStringLiteral("@TRANSID"));
        const qint64 waybill = integerParam(params, QStringLiteral("@PRINTID"));
        const auto found =
            context.query(QStringLiteral("SELECT traPrintID FROM tblTransactions WHERE traid = ?"), {line});
        if (found.rows.isEmpty() || found.rows.first().at(0).isNull() ||
            found.rows.first().at(0).toLongLong() != waybill)
            throw Error(QStringLiteral("Transactie %1 staat niet op vrachtbrief %2").arg(line).arg(waybill),
                        Error::Kind::Denied);
        // Success is only the return value 0, with no result rows.
        params.set(ReturnValue, qint64(0));
        return ProcResult{};
    };
    return p;
}

// spGetVrachtbriefMaxNr: @RETURN_VALUE is the highest waybill number issued so far (0 for none).
Procedure vrachtbriefMaxNr()
{
    Procedure p{QStringLiteral("spGetVrachtbriefMaxNr"), {result()}, {}};
    p.handler = [](Context &context, Params &params) {
        requireStaff(context);
        // MAX over an empty table is NULL; COALESCE makes that 0.
        const auto found =
            context.query(QStringLiteral("SELECT COALESCE(MAX(vbrid), 0) FROM tblVrachtbrieven"));
        params.set(ReturnValue, found.rows.value(0).value(0).toLongLong());
        return ProcResult{};
    };
    return p;
}

// spBookTransactionBrief: books waybill @PRINTID off once. A lot leaves the hall when nothing of it is left
// to sell (splboxes 0) and every one of its sales stands on a waybill that is booked off: then no box of it
// can still be in the hall. Such a lot keeps its hall location, for reprints, but splhall becomes 0. The rows
// are the lots this call removed; -1 for an unknown waybill, -2 for one booked off before.
Procedure bookTransactionBrief(Database &db)
{
    Procedure p{QStringLiteral("spBookTransactionBrief"),
                {result(), input(QStringLiteral("@PRINTID"), FieldType::Integer)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        requireStaff(context);
        const qint64 waybill = integerParam(params, QStringLiteral("@PRINTID"));
        const FieldDefs fields{integer(QStringLiteral("splID"))};
        // The guard on vbrbookeddatetime books it off once, however many desktops try at the same time.
        const auto booked = context.query(QStringLiteral("UPDATE tblVrachtbrieven SET vbrbookeddatetime = ? "
                                                         "WHERE vbrid = ? AND vbrbookeddatetime IS NULL "
                                                         "RETURNING vbrid"),
                                          {db.dateTimeValue(QDateTime::currentDateTime()), waybill});
        // No row updated means either that there is no such waybill or that it was booked off
        // before. A second lookup tells the two apart, and the answer is a single row holding -2
        // or -1 in the splID column. A missing @PRINTID looks up 0.
        if (booked.rows.isEmpty()) {
            const auto known = context.query(
                QStringLiteral("SELECT COUNT(*) FROM tblVrachtbrieven WHERE vbrid = ?"), {waybill});
            const bool exists = known.rows.value(0).value(0).toLongLong() > 0;
            return done(params, {fields, {Row{exists ? WaybillBookedBefore : WaybillUnknown}}});
        }
        // The waybill is marked booked before its lots are examined, so its own lines no longer
        // hold their lots back in the NOT EXISTS test below. DISTINCT is needed because one lot
        // can stand on the waybill in several lines.
        const auto lots = context.query(QStringLiteral("SELECT DISTINCT trasupplyid FROM tblTransactions "
                                                       "WHERE traPrintID = ? ORDER BY trasupplyid"),
                                        {waybill});
        QList<Row> removed;
        for (const Row &lot : lots.rows) {
            // The LEFT JOIN makes a sale on no waybill count as unbooked (w is NULL), so such a
            // sale keeps its lot in the hall. splhall = 1 keeps a lot that is already out from
            // being reported again. For example, lot 5 is sold to two buyers and one waybill is
            // booked off while the other is not yet: lot 5 stays, and the later book-off of the
            // second waybill removes it.
            const auto left = context.query(
                QStringLiteral("UPDATE tblSupply SET splhall = 0 WHERE splid = ? AND splhall = 1 AND "
                               "splboxes = 0 AND NOT EXISTS (SELECT 1 FROM tblTransactions t "
                               "LEFT JOIN tblVrachtbrieven w ON w.vbrid = t.traPrintID "
                               "WHERE t.trasupplyid = tblSupply.splid AND w.vbrbookeddatetime IS NULL) "
                               "RETURNING splid"),
                {lot.at(0)});
            // A lot that still has boxes or an unbooked sale, or that is already out, is skipped
            // without a row.
            if (left.rows.isEmpty())
                continue;
            // Only lots this statement actually changed are touched and returned.
            context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), lot.at(0)}});
            removed.append(Row{left.rows.first().at(0).toLongLong()});
        }
        return done(params, {fields, removed});
    };
    return p;
}

// SpOverviewTransport: the carriers.
Procedure overviewTransport()
{
    Procedure p{QStringLiteral("SpOverviewTransport"), {result()}, {}};
    p.handler = [](Context &context, Params &params) {
        requireStaff(context);
        const FieldDefs fields{field(QStringLiteral("trpID"), FieldType::AutoInc),
                               text(QStringLiteral("trpName"), 64), integer(QStringLiteral("trpPriority"))};
        // The carriers are ordered by name; trpPriority is only passed along.
        return done(params,
                    {fields, kit::server::selectRows(
                                 context.database(),
                                 QStringLiteral("SELECT trpID, trpName, trpPriority FROM tblTransport "
                                                "ORDER BY trpName"),
                                 {}, fields)});
    };
    return p;
}

// spOverviewVrachtbrieven: every printed waybill line, of waybills printed on @PRINTDATE or, without a date,
// of all.
Procedure overviewVrachtbrieven(Database &db)
{
    Procedure p{QStringLiteral("spOverviewVrachtbrieven"),
                {result(), input(QStringLiteral("@PRINTDATE"), FieldType::DateTime)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        requireStaff(context);
        // Here the date is the waybill's print date, not the sale date of its lots. Without a
        // valid date no WHERE clause is added at all.
        const QDate day = dayParam(params, QStringLiteral("@PRINTDATE"));
        const FieldDefs fields{
            dateTime(QStringLiteral("vrachtbriefdatum")), integer(QStringLiteral("vrachtbriefnr")),
            text(QStringLiteral("locationname"), 32),     integer(QStringLiteral("supplyid")),
            integer(QStringLiteral("amountbought")),      real(QStringLiteral("transactionprice")),
            text(QStringLiteral("cultivarname"), 50),     text(QStringLiteral("sexname"), 20),
            text(QStringLiteral("conditionname"), 70),    text(QStringLiteral("divisionname"), 20),
            text(QStringLiteral("sizename"), 20),         text(QStringLiteral("unitname"), 20),
            text(QStringLiteral("emballagename"), 20),    text(QStringLiteral("buyerid"), 32),
            text(QStringLiteral("buyername"), 32),        text(QStringLiteral("sellerid"), 32),
            text(QStringLiteral("sellername"), 32)};
        // All joins are inner, so only lines on a waybill in tblVrachtbrieven, of a lot present in
        // VWSUPPLY, with both buyer and grower in tblUsers, are listed. buyerid and sellerid are
        // the login names, declared as text.
        QString sql = QStringLiteral(
            "SELECT w.vbrprintdatetime AS vrachtbriefdatum, w.vbrid AS vrachtbriefnr, v.locationname, "
            "v.splid AS supplyid, t.traamount AS amountbought, t.traprice AS transactionprice, "
            "v.cultivarname, "
            "v.sexname, v.conditionname, v.divisionname, v.sizename, v.unitname, v.emballagename, "
            "b.usrloginname AS buyerid, b.usrname AS buyername, g.usrloginname AS sellerid, "
            "g.usrname AS sellername "
            "FROM tblTransactions t JOIN tblVrachtbrieven w ON w.vbrid = t.traPrintID "
            "JOIN VWSUPPLY v ON v.splid = t.trasupplyid JOIN tblUsers b ON b.usrid = t.trabuyerid "
            "JOIN tblUsers g ON g.usrid = v.splproducerid");
        QVariantList values;
        if (day.isValid()) {
            sql += QStringLiteral(" WHERE w.vbrprintdatetime >= ? AND w.vbrprintdatetime < ?");
            values = {db.dateTimeValue(day.startOfDay()), db.dateTimeValue(day.addDays(1).startOfDay())};
        }
        // The newest waybill comes first, and within one waybill the lines are ordered by lot,
        // then by line.
        sql += QStringLiteral(" ORDER BY w.vbrid DESC, v.splid, t.traid");
        return done(params, {fields, kit::server::selectRows(context.database(), sql, values, fields)});
    };
    return p;
}

} // namespace

// Each builder runs once and its Procedure is handed to the server. The procedures built with db
// keep a reference to it, so db has to live as long as the server may call them.
void registerWaybills(kit::server::Server &server, Database &db)
{
    // Iterating by value gives a non-const copy of each element, since initializer_list elements
    // are const; that copy is what std::move hands on.
    for (Procedure p :
         {vrachtbriefProducer(db), vrachtbriefProducerTotal(db), vrachtbriefBuyerNrs(db),
          vrachtbriefBuyerNrsPerCarrier(), vrachtbriefBuyer(db), updateTransactionBrief(), vrachtbriefMaxNr(),
          bookTransactionBrief(db), overviewTransport(), overviewVrachtbrieven(db)})
        server.addProcedure(std::move(p));
}

} // namespace auction
