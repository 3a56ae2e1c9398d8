// What a grower sold: the sold supply per sale date and location, the buyers of one lot and the sales
// statement over a period. Read-only; every answer is limited to growers the session may act for.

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

using kit::FieldDefs;
using kit::FieldType;
using kit::Param;
using kit::Params;
using kit::Row;
using kit::server::Context;
using kit::server::ParamScope;
using kit::server::Procedure;
using kit::server::Provider;

// One row per sale of a lot, with the lot's delivery and its buyer.
const QString SoldSupplySelect = QStringLiteral(
    "SELECT s.splid AS PARTIJ, s.splboxcontent AS INHOUD, s.spldeliverdate AS LEVERDATUM, "
    "s.splhalllocation AS HALLOCATIE, sze.szedescription AS MAAT, clt.cltdescription AS CULTIVAR, "
    "kwk.usrname AS LEVERANCIER, t.traamount AS AANTALGEKOCHT, t.traDate AS VERKOOPDATUM, "
    "t.traPrintID AS VRACHTBRIEF, s.splboxesoriginal AS AANTALGELEVERD, kop.usrname AS Koper, "
    "s.spllocationid AS LOCATIE, s.splproducerid AS producerid "
    "FROM tblTransactions t "
    "JOIN tblSupply s ON s.splid = t.trasupplyid "
    "LEFT JOIN tblUsers kwk ON kwk.usrid = s.splproducerid "
    "LEFT JOIN tblUsers kop ON kop.usrid = t.trabuyerid "
    "LEFT JOIN tblCultivars clt ON CAST(clt.cltid AS VARCHAR(32)) = s.splcultivar "
    "LEFT JOIN tblSize sze ON CAST(sze.szeid AS VARCHAR(32)) = s.splsize");

// Field definitions in the same order and under the same aliases as the columns of
// SoldSupplySelect. PARTIJ is marked as the key, yet the query gives one row per transaction, so a
// lot sold to several buyers gives several rows with the same PARTIJ value.
FieldDefs soldSupplyFields()
{
    return {key("PARTIJ", FieldType::AutoInc),
            integer("INHOUD"),
            dateTime("LEVERDATUM"),
            text("HALLOCATIE", 32),
            text("MAAT", 20),
            text("CULTIVAR", 50),
            text("LEVERANCIER", 32),
            integer("AANTALGEKOCHT"),
            dateTime("VERKOOPDATUM"),
            integer("VRACHTBRIEF"),
            integer("AANTALGELEVERD"),
            text("Koper", 32),
            integer("LOCATIE"),
            integer("producerid")};
}

// The grower number the auction's staff ask for when they follow the sales of every grower.
constexpr qint64 EveryGrower = -1;

// A scope that narrows nothing. The SQL condition 1 = 1 holds for every row and the row test
// accepts any row. It is used wherever a parameter is empty or asks for everything.
ParamScope everyRow()
{
    ParamScope scope;
    scope.where = QStringLiteral("1 = 1");
    scope.matches = [](const FieldDefs &, const Row &) { return true; };
    return scope;
}

// A sale date asks for the sales of that day and for every sale of a lot that had one on it; no date asks
// for all.
std::optional<ParamScope> saleDayScope(const Database &db, const QVariant &value)
{
    // A null date, or one that does not convert to a valid date, leaves the rows unfiltered rather
    // than refusing the call.
    if (isNull(value))
        return everyRow();
    const QDate day = value.toDateTime().date();
    if (!day.isValid())
        return everyRow();
    // Only the date part counts. The day runs from its own midnight up to, but not including, the
    // next midnight. For example, a sale date of 3 March at 14:00 becomes the bounds 3 March 00:00
    // and 4 March 00:00, and each bound is passed through db.dateTimeValue before binding.
    const QVariant from = db.dateTimeValue(day.startOfDay());
    const QVariant to = db.dateTimeValue(day.addDays(1).startOfDay());
    ParamScope scope;
    // The second branch keeps every sale row of a lot that sold anything on that day, even sales
    // of that lot on other days. The condition has four placeholders, so the same pair of bounds
    // is bound twice, in that order.
    scope.where = QStringLiteral("(p.VERKOOPDATUM >= ? AND p.VERKOOPDATUM < ?) OR p.PARTIJ IN (SELECT "
                                 "trasupplyid FROM tblTransactions WHERE traDate >= ? AND traDate < ?)");
    scope.bindings = {from, to, from, to};
    // The row test looks only at the row's own VERKOOPDATUM, read back through
    // Database::dateTimeFromValue, and compares its date with the day.
    scope.matches = [day](const FieldDefs &fields, const Row &row) {
        return Database::dateTimeFromValue(row.value(fields.indexOf(QStringLiteral("VERKOOPDATUM"))))
                   .date() == day;
    };
    return scope;
}

std::optional<ParamScope> locationScope(const QVariant &value)
{
    // A null, zero or negative location means every location. QVariant::toLongLong gives 0 for a
    // value that is not a number, so such a value also means every location.
    if (isNull(value) || value.toLongLong() <= 0)
        return everyRow();
    const qint64 location = value.toLongLong();
    ParamScope scope;
    scope.where = QStringLiteral("p.LOCATIE = ?");
    scope.bindings = {location};
    // The row test compares LOCATIE as a whole number with the requested location, matching the
    // bound value of the SQL condition.
    scope.matches = [location](const FieldDefs &fields, const Row &row) {
        return row.value(fields.indexOf(QStringLiteral("LOCATIE"))).toLongLong() == location;
    };
    return scope;
}

// adsOverviewSupplySold: the client names the grower (staff: -1 for every grower), the sale date and the
// location; its grid filter arrives as filter text, which the kit parses and binds against these fields only.
Provider soldSupplyProvider(const Database &db)
{
    Provider provider;
    provider.name = QStringLiteral("adsOverviewSupplySold");
    provider.select = SoldSupplySelect;
    provider.fields = soldSupplyFields();
    // Each entry gives the client's parameter name, its type, the field it concerns and a function
    // turning the value into a scope. The producerid function answers std::nullopt for a null
    // value and for a real grower number; it gives the unfiltered scope only for EveryGrower.
    provider.params = {
        {QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("producerid"),
         [](const QVariant &value) -> std::optional<ParamScope> {
             if (isNull(value) || value.toLongLong() != EveryGrower)
                 return std::nullopt;
             return everyRow();
         }},
        {QStringLiteral("selldate"), FieldType::DateTime, QStringLiteral("VERKOOPDATUM"),
         [&db](const QVariant &value) { return saleDayScope(db, value); }},
        {QStringLiteral("location"), FieldType::Integer, QStringLiteral("LOCATIE"),
         [](const QVariant &value) { return locationScope(value); }},
    };
    provider.tables = {QStringLiteral("tblTransactions")};
    // Runs before the provider opens. Only staff may ask for EveryGrower, and for them the grower
    // check is skipped. Any other value, null included, goes to requireGrowerParam, which decides
    // whether the session may act for that grower.
    provider.authorizeOpen = [](Context &context, const Params &params) {
        const Param *producer = params.find(QStringLiteral("producerid"));
        if (producer && !producer->isNull() && producer->value.toLongLong() == EveryGrower) {
            if (!actorOf(context).isStaff())
                throw kit::Error(QStringLiteral("De verkopen van alle kwekers zijn alleen voor medewerkers "
                                                "van de veiling"),
                                 kit::Error::Kind::Denied);
            return;
        }
        requireGrowerParam(context, params, QStringLiteral("producerid"));
    };
    return provider;
}

// spGetSupplySoldInfo: the buyers of one lot; a lot of a grower the session may not act for has none.
Procedure supplySoldInfo()
{
    Procedure p;
    p.name = QStringLiteral("spGetSupplySoldInfo");
    p.params = {input("@SupplyID", FieldType::Integer), result()};
    p.handler = [](Context &context, Params &params) {
        // The answer's columns are fixed first, so the empty answers below have the same shape as
        // a filled one.
        const FieldDefs fields{text("NAAM", 53), integer("traAmount"), integer("brief")};
        const Param &lot = params.byName(QStringLiteral("@SupplyID"));
        // A null lot number, an unknown lot and a lot of a grower the session may not act for all
        // give the same empty list, never an error. A caller cannot tell these cases apart.
        if (lot.isNull())
            return done(params, {fields, {}});
        // The lot's grower is looked up first, so the buyers are read only after mayActFor has
        // passed for that grower.
        const kit::server::SqlResult owner = context.query(
            QStringLiteral("SELECT splproducerid FROM tblSupply WHERE splid = ?"), {lot.value.toLongLong()});
        if (owner.rows.isEmpty() || !mayActFor(context, owner.rows.first().value(0).toLongLong()))
            return done(params, {fields, {}});
        // The buyer's name is the login name and user name joined by a space and trimmed. The LEFT
        // JOIN keeps a sale whose buyer has no user row, and the sales come back in traid order.
        const QList<Row> rows = kit::server::selectRows(
            context.database(),
            QStringLiteral(
                "SELECT TRIM(u.usrloginname || ' ' || u.usrname) AS NAAM, t.traamount AS traAmount, "
                "t.traPrintID AS brief FROM tblTransactions t "
                "LEFT JOIN tblUsers u ON u.usrid = t.trabuyerid "
                "WHERE t.trasupplyid = ? ORDER BY t.traid"),
            {lot.value.toLongLong()}, fields);
        return done(params, {fields, rows});
    };
    p.readOnly = true;
    return p;
}

// spGetTransactionListProducer: the grower's sales from the start date up to and including the end date.
Procedure transactionListProducer(const Database &db)
{
    Procedure p;
    p.name = QStringLiteral("spGetTransactionListProducer");
    p.params = {input("@ProducerID", FieldType::Integer), input("@StartDate", FieldType::DateTime),
                input("@EndDate", FieldType::DateTime), result()};
    p.handler = [&db](Context &context, Params &params) {
        // The grower check comes before the dates are looked at. A session that may not act for
        // the grower is refused whatever period it sends.
        const qint64 producer = requiredId(params, QStringLiteral("@ProducerID"));
        requireActFor(context, producer);
        const Param &start = params.byName(QStringLiteral("@StartDate"));
        const Param &end = params.byName(QStringLiteral("@EndDate"));
        // Both ends of the period are required; a missing one is refused as a syntax error rather
        // than answered with an empty statement.
        if (start.isNull() || end.isNull())
            throw kit::Error(QStringLiteral("Geen periode opgegeven"), kit::Error::Kind::Syntax);
        // Only the date part of each end counts, and the end day is taken whole. For example, 1
        // March to 31 March binds 1 March 00:00 up to 1 April 00:00. A start day after the end day
        // binds an empty range and gives no rows.
        const QDate first = start.value.toDateTime().date();
        const QDate last = end.value.toDateTime().date();
        // For example, 10 boxes of 250 with a rest of 30 give TOTAAL 10 * 250 + 30 = 2530, and at
        // PRIJS1000 40.0, BEDRAG is 2530 * 40 / 1000 = 101.2. Dividing by 1000.0 keeps BEDRAG
        // fractional even when both factors are integers.
        const FieldDefs fields{dateTime("DATUM"),       key("PARTIJ", FieldType::AutoInc),
                               text("CULTIVAR", 50),    text("MAAT", 20),
                               text("CERTIFICAAT", 32), text("FUST", 20),
                               integer("INHOUD"),       integer("AANTAL"),
                               integer("REST"),         integer("TOTAAL"),
                               real("PRIJS1000"),       real("BEDRAG"),
                               text("sexname", 22)};
        // TOTAAL counts bulbs: whole boxes and the rest sold with them; the price is per thousand.
        const QList<Row> rows = kit::server::selectRows(
            context.database(),
            QStringLiteral(
                "SELECT t.traDate AS DATUM, s.splid AS PARTIJ, clt.cltdescription AS CULTIVAR, "
                "sze.szedescription AS MAAT, s.splcertificaatnr AS CERTIFICAAT, emb.embdescription AS FUST, "
                "s.splboxcontent AS INHOUD, t.traamount AS AANTAL, t.traRestAmount AS REST, "
                "t.traamount * s.splboxcontent + t.traRestAmount AS TOTAAL, t.traprice AS PRIJS1000, "
                "(t.traamount * s.splboxcontent + t.traRestAmount) * t.traprice / 1000.0 AS BEDRAG, "
                "sx.sexdescription AS sexname "
                "FROM tblTransactions t JOIN tblSupply s ON s.splid = t.trasupplyid "
                "LEFT JOIN tblCultivars clt ON CAST(clt.cltid AS VARCHAR(32)) = s.splcultivar "
                "LEFT JOIN tblSize sze ON CAST(sze.szeid AS VARCHAR(32)) = s.splsize "
                "LEFT JOIN tblEmballage emb ON CAST(emb.embid AS VARCHAR(32)) = s.splemballage "
                "LEFT JOIN tblSex sx ON CAST(sx.sexudb AS VARCHAR(32)) = s.splsex "
                "WHERE s.splproducerid = ? AND t.traDate >= ? AND t.traDate < ? ORDER BY t.traDate, t.traid"),
            {producer, db.dateTimeValue(first.startOfDay()), db.dateTimeValue(last.addDays(1).startOfDay())},
            fields);
        return done(params, {fields, rows});
    };
    p.readOnly = true;
    return p;
}

} // namespace

// Registers the sold-supply provider and the two procedures. The provider and the statement
// procedure hold lambdas that capture db by reference, so db must stay alive as long as the server
// can call them.
void registerSold(kit::server::Server &server, Database &db)
{
    server.addProvider(soldSupplyProvider(db));
    server.addProcedure(supplySoldInfo());
    server.addProcedure(transactionListProducer(db));
}

} // namespace auction
