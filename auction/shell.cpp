// The procedures the client's shell calls: log-on bookkeeping, the logbook, user details and sub-users,
// version info, reference lookups, system settings and the block figures of the bid overview and price
// statistics.

#include "access.h"
#include "database.h"
#include "registration.h"
#include "shared.h"

#include "auction/declare.h"
#include "kit/error.h"
#include "kit/server/server.h"

#include <QHash>
#include <optional>

namespace auction {

namespace {

using namespace auction::declare;

using kit::FieldDef;
using kit::FieldDefs;
using kit::FieldType;
using kit::Param;
using kit::ParamDirection;
using kit::Params;
using kit::Row;
using kit::server::Context;
using kit::server::Procedure;
using kit::server::ProcResult;

// The client counts days from 30-12-1899; 31-12-9999 is the last day it can name.
const QDate DayZero(1899, 12, 30);
// dayOf throws for any day number above this one, so DayZero.addDays never yields a date past the
// last day the client can name.
constexpr qint64 LastDayNumber = 2958465;

// Runs a SELECT on the context's database through kit::server::selectRows, passing the field
// definitions of the data set the caller will return, so each procedure here reads rows the same
// way.
QList<Row> select(const Context &context, const QString &sql, const QVariantList &values,
                  const FieldDefs &fields)
{
    return kit::server::selectRows(context.database(), sql, values, fields);
}

// Joins the field names, in their FieldDefs order, into a SELECT column list, so the query's
// columns line up with the data set's fields; with prefix "c." the condition fields give "c.cndid,
// c.cnddescription, ..." and an empty list gives an empty string.
QString columnList(const FieldDefs &fields, const QString &prefix = {})
{
    QStringList names;
    for (const FieldDef &f : fields)
        names.append(prefix + f.name);
    return names.join(QStringLiteral(", "));
}

// Returns an invalid QVariant for a null parameter instead of the value it carries, so the caller
// can hand it on as a query value for NULL.
QVariant valueOrNull(const Params &params, const QString &name)
{
    const Param &param = params.byName(name);
    return param.isNull() ? QVariant() : param.value;
}

// 0 (or nothing) stands for every date.
std::optional<QDate> dayOf(const Params &params, const QString &name)
{
    const Param &param = params.byName(name);
    // A null parameter counts as day 0, so leaving the date out and sending 0 both mean no filter.
    const qint64 day = param.isNull() ? 0 : param.value.toLongLong();
    if (day == 0)
        return std::nullopt;
    // Negative numbers and numbers past LastDayNumber are refused as a syntax error before any
    // date arithmetic.
    if (day < 0 || day > LastDayNumber)
        throw kit::Error(QStringLiteral("Ongeldige datum (dagnummer %1)").arg(day), kit::Error::Kind::Syntax);
    // Day numbers count from DayZero: day 1 is 31-12-1899 and day 2 is 1-1-1900.
    return DayZero.addDays(day);
}

// Midnight at the start of the day, in the database's date-time form; callers filter a whole day
// as the half-open range from startOf(day) to startOf(day + 1), so every time of day on that date
// falls inside.
QVariant startOf(const Database &db, const QDate &day)
{
    return db.dateTimeValue(day.startOfDay());
}

// A single-row probe on tblUsers; the error carries no kind, unlike the syntax and denial errors
// elsewhere in this file.
void requireUserExists(const Context &context, qint64 userId)
{
    if (context.query(QStringLiteral("SELECT 1 FROM tblUsers WHERE usrid = ?"), {userId}).rows.isEmpty())
        throw kit::Error(QStringLiteral("Gebruiker %1 bestaat niet").arg(userId));
}

// --- log-on, logbook and users

Procedure insertLog(Database &db)
{
    // As in every procedure here, result() leads the parameter list and the named parameters
    // follow in the order the client passes them.
    Procedure p{QStringLiteral("spInsertLog"),
                {result(), input(QStringLiteral("@logtype"), FieldType::Integer),
                 input(QStringLiteral("@logactie"), FieldType::Integer),
                 input(QStringLiteral("@logpartij"), FieldType::Integer),
                 input(QStringLiteral("@loguserid"), FieldType::Integer),
                 input(QStringLiteral("@logusermutid"), FieldType::Integer),
                 input(QStringLiteral("@logomschrijving"), FieldType::String)},
                {}};
    // The handler holds db by reference, so the Database must outlive the registered procedure.
    p.handler = [&db](Context &context, Params &params) {
        const qint64 user = requiredId(params, QStringLiteral("@loguserid"));
        // The caller must be allowed to act for the target user, and that user must exist, before
        // anything is read about the lot or written to the logbook.
        requireActFor(context, user);
        requireUserExists(context, user);
        // The changer is always the logged-on account, whatever the client put in @logusermutid.
        const qint64 changer = actorOf(context).userId;
        // Overwriting the parameter means the inserted row and the parameters handed back to the
        // client both carry the actual changer.
        params.set(QStringLiteral("@logusermutid"), changer);

        // toLongLong reads a null @logpartij as 0, which then goes through the same lot lookup as
        // any other number.
        const qint64 lot = params.byName(QStringLiteral("@logpartij")).value.toLongLong();
        // Stored as the sell date when no lot is found: the database form of an empty QDateTime.
        QVariant sellDate = db.dateTimeValue({});
        const auto found = context.query(
            QStringLiteral("SELECT splproducerid, splselldate FROM tblSupply WHERE splid = ?"), {lot});
        // A deleted lot is gone by the time its deletion is logged; a lot that exists must be the user's.
        if (!found.rows.isEmpty()) {
            // Column 0 is splproducerid; a lot owned by anyone but the logged user is refused as a
            // denial, so one account cannot write log lines against another's lots.
            if (found.rows.first().at(0).toLongLong() != user)
                throw kit::Error(QStringLiteral("Partij %1 hoort niet bij gebruiker %2").arg(lot).arg(user),
                                 kit::Error::Kind::Denied);
            // The stored sell date is read back into a QDateTime and converted again, so
            // logselldate gets the same database form as logdatum.
            sellDate = db.dateTimeValue(Database::dateTimeFromValue(found.rows.first().at(1)));
        }
        // A null @logtype is stored as 1; @logactie has no such default and goes through toInt as
        // given.
        const Param &type = params.byName(QStringLiteral("@logtype"));
        // The description is cut to 250 characters, the width of logomschrijving, and logdatum is
        // the server's clock, never a value from the client; RETURNING hands back the new key for
        // the touch below.
        const auto inserted = context.query(
            QStringLiteral("INSERT INTO tblLogboek (logtype, logactie, logpartij, loguserid, logusermutid, "
                           "logomschrijving, logdatum, logselldate) VALUES (?, ?, ?, ?, ?, ?, ?, ?) "
                           "RETURNING logid"),
            {type.isNull() ? 1 : type.value.toInt(), params.byName(QStringLiteral("@logactie")).value.toInt(),
             lot, user, changer, params.byName(QStringLiteral("@logomschrijving")).asString().left(250),
             db.dateTimeValue(QDateTime::currentDateTime()), sellDate});
        // Reports the new row to the context under its table name and the logid the INSERT
        // returned.
        context.touch(QStringLiteral("tblLogboek"), {{QStringLiteral("logid"), inserted.rows.first().at(0)}});
        // Returns the parameters, with the rewritten @logusermutid, and no data set.
        return done(params);
    };
    return p;
}

// Records the log-on time of a user the caller may act for, using the server's clock.
Procedure updateUserLogin(Database &db)
{
    Procedure p{QStringLiteral("spUpdateUserLogin"),
                {result(), input(QStringLiteral("@UserID"), FieldType::Integer)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        const qint64 user = requiredId(params, QStringLiteral("@UserID"));
        requireActFor(context, user);
        requireUserExists(context, user);
        // The row is touched by its usrid key before the UPDATE runs.
        context.touch(QStringLiteral("tblUsers"), {{QStringLiteral("usrid"), user}});
        context.query(QStringLiteral("UPDATE tblUsers SET usrLastLogin = ? WHERE usrid = ?"),
                      {db.dateTimeValue(QDateTime::currentDateTime()), user});
        return done(params);
    };
    return p;
}

// The user record as the client knows it, without any password. The last two fields are in no other data set
// the server offers.
const FieldDefs UserDetailFields{
    field(QStringLiteral("usrid"), FieldType::Integer),
    field(QStringLiteral("usrEdi"), FieldType::Integer),
    text(QStringLiteral("usrloginname"), 32),
    text(QStringLiteral("usrname"), 64),
    text(QStringLiteral("usrinitials"), 20),
    text(QStringLiteral("usraddress"), 64),
    text(QStringLiteral("usrhousenumber"), 10),
    text(QStringLiteral("usrlocation"), 32),
    text(QStringLiteral("usrpostcode"), 10),
    text(QStringLiteral("usrcountry"), 2),
    text(QStringLiteral("usrbtw"), 32),
    text(QStringLiteral("usrtelnr"), 32),
    text(QStringLiteral("usrfax"), 32),
    text(QStringLiteral("usremail"), 100),
    field(QStringLiteral("usrthrustworthid"), FieldType::Integer),
    field(QStringLiteral("usrsaleprice"), FieldType::Boolean),
    field(QStringLiteral("usractive"), FieldType::Boolean),
    field(QStringLiteral("usrdaytotal"), FieldType::Integer),
    field(QStringLiteral("usrdaylimit"), FieldType::Integer),
    text(QStringLiteral("usrdeliveryaddress"), 32),
    text(QStringLiteral("usrdeliverylocation"), 32),
    text(QStringLiteral("usrdeliverypostcode"), 10),
    text(QStringLiteral("usrdeliverytelnumber"), 10),
    text(QStringLiteral("usrdeliverycountry"), 2),
    text(QStringLiteral("usrorganisationaddress"), 32),
    text(QStringLiteral("usrorganisationlocation"), 32),
    field(QStringLiteral("usrshowbidpercentage"), FieldType::Boolean),
    field(QStringLiteral("usrshowaveragebidprice"), FieldType::Boolean),
    field(QStringLiteral("usrbuyernumbervisible"), FieldType::Boolean),
    field(QStringLiteral("usrcanaccept"), FieldType::Boolean),
    field(QStringLiteral("usrstatus"), FieldType::Integer),
    field(QStringLiteral("usrmultilogin"), FieldType::Boolean),
    field(QStringLiteral("usraccounttype"), FieldType::Integer),
    field(QStringLiteral("usrLevel"), FieldType::Integer),
    field(QStringLiteral("usrIncasso"), FieldType::Boolean),
    text(QStringLiteral("usrBankAccountNr"), 12),
    text(QStringLiteral("usrBankUserName"), 40),
    text(QStringLiteral("usrBankCity"), 30),
    field(QStringLiteral("usrExportDeclaration"), FieldType::Boolean),
    field(QStringLiteral("usrAgriDeclaration"), FieldType::Boolean),
    text(QStringLiteral("usrElecPost"), 40),
    field(QStringLiteral("usrBackOffice"), FieldType::Integer),
    text(QStringLiteral("usrBKD"), 32),
    text(QStringLiteral("usrNAKT"), 32),
    field(QStringLiteral("usrVervoerderID"), FieldType::Integer),
    field(QStringLiteral("usrPayWeekly"), FieldType::Boolean),
    text(QStringLiteral("usrPolisNr"), 30),
    field(QStringLiteral("usrAbonnement"), FieldType::Integer),
    field(QStringLiteral("usrActiveFrom"), FieldType::DateTime),
    field(QStringLiteral("usrActiveUntil"), FieldType::DateTime),
    text(QStringLiteral("usrCompanyname"), 50),
    text(QStringLiteral("usrInbetween"), 10),
    field(QStringLiteral("usrNewAcounttype"), FieldType::Integer),
    field(QStringLiteral("usrOtherDeliveryPlace"), FieldType::Boolean),
    field(QStringLiteral("usrOverviewEmail"), FieldType::Boolean),
    field(QStringLiteral("usrOverviewFax"), FieldType::Boolean),
    field(QStringLiteral("usrKVZBemiddeling"), FieldType::Boolean),
    field(QStringLiteral("usrKVZVeiling"), FieldType::Boolean),
    field(QStringLiteral("usrMVVeiling"), FieldType::Boolean),
    text(QStringLiteral("usrGSM"), 32),
    field(QStringLiteral("usrOvereenkomst"), FieldType::Boolean),
    field(QStringLiteral("usrSendCatalogus"), FieldType::Boolean),
    field(QStringLiteral("usrVervallen"), FieldType::Boolean),
    field(QStringLiteral("usrTransactionNotify"), FieldType::Boolean),
    field(QStringLiteral("usrBlindVeilen"), FieldType::Boolean),
    field(QStringLiteral("usrIntermediair"), FieldType::Boolean),
};

// Returns the full detail row of one user; there is no existence check, so an id that passes
// requireActFor but matches no row gives an empty data set.
Procedure userDetails()
{
    Procedure p{QStringLiteral("spGetUserDetails"),
                {result(), input(QStringLiteral("@UserID"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        const qint64 user = requiredId(params, QStringLiteral("@UserID"));
        requireActFor(context, user);
        // The column list comes from UserDetailFields, so a field added there is selected too and
        // must exist as a column of tblUsers.
        const QString sql =
            QStringLiteral("SELECT %1 FROM tblUsers WHERE usrid = ?").arg(columnList(UserDetailFields));
        return done(params, {UserDetailFields, select(context, sql, {user}, UserDetailFields)});
    };
    return p;
}

// Mixes columns of tblSubNrs (snr*) with those of the joined user (usr*); unlike the detail
// fields, this list is not turned into SQL, so its order must match the explicit SELECT in
// subUsers field for field.
const FieldDefs SubUserFields{
    field(QStringLiteral("snrid"), FieldType::AutoInc),
    field(QStringLiteral("snruserid"), FieldType::Integer),
    field(QStringLiteral("snrsubid"), FieldType::Integer),
    text(QStringLiteral("usrname"), 32),
    text(QStringLiteral("usrinitials"), 20),
    text(QStringLiteral("usraddress"), 32),
    text(QStringLiteral("usrhousenumber"), 10),
    text(QStringLiteral("usrlocation"), 32),
    text(QStringLiteral("usrpostcode"), 10),
    text(QStringLiteral("usrtelnr"), 32),
    field(QStringLiteral("usractive"), FieldType::Boolean),
    field(QStringLiteral("snractive"), FieldType::Integer),
    text(QStringLiteral("usrdeliveryaddress"), 32),
    text(QStringLiteral("usrdeliverylocation"), 32),
    text(QStringLiteral("usrdeliverypostcode"), 10),
    text(QStringLiteral("usrdeliverytelnumber"), 10),
    text(QStringLiteral("usrdeliverycountry"), 2),
    field(QStringLiteral("snrenduserid"), FieldType::Integer),
};

// Lists the sub-number links owned by a user together with the address data of the account each
// link points to.
Procedure subUsers()
{
    Procedure p{QStringLiteral("SpOverviewSubNrsByUserID"),
                {result(), input(QStringLiteral("@UserID"), FieldType::Integer)},
                {}};
    // The user columns come from the join on snrenduserid, so each row shows the end user's
    // details, not those of the owning user.
    p.handler = [](Context &context, Params &params) {
        const qint64 user = requiredId(params, QStringLiteral("@UserID"));
        requireActFor(context, user);
        // Only the links the account may act through: the picker offers nothing that would be refused.
        const QString sql = QStringLiteral(
            "SELECT n.snrid, n.snruserid, n.snrsubid, u.usrname, u.usrinitials, u.usraddress, "
            "u.usrhousenumber, "
            "u.usrlocation, u.usrpostcode, u.usrtelnr, u.usractive, n.snractive, u.usrdeliveryaddress, "
            "u.usrdeliverylocation, u.usrdeliverypostcode, u.usrdeliverytelnumber, u.usrdeliverycountry, "
            "n.snrenduserid FROM tblSubNrs n JOIN tblUsers u ON u.usrid = n.snrenduserid "
            "WHERE n.snruserid = ? AND n.snractive = 1 ORDER BY n.snrsubid, n.snrid");
        return done(params, {SubUserFields, select(context, sql, {user}, SubUserFields)});
    };
    return p;
}

// Gebruiker1 and Gebruiker2 are the names of loguserid and logusermutid from two LEFT JOINs, so
// they are null when those users have no row; the order must match the SELECT in logbook, since
// the user column is found by index.
const FieldDefs LogbookFields{
    field(QStringLiteral("logid"), FieldType::AutoInc),
    field(QStringLiteral("logtype"), FieldType::Integer),
    field(QStringLiteral("logactie"), FieldType::Integer),
    field(QStringLiteral("logpartij"), FieldType::Integer),
    field(QStringLiteral("loguserid"), FieldType::Integer),
    field(QStringLiteral("logusermutid"), FieldType::Integer),
    text(QStringLiteral("logomschrijving"), 250),
    field(QStringLiteral("logdatum"), FieldType::DateTime),
    field(QStringLiteral("logselldate"), FieldType::DateTime),
    text(QStringLiteral("Gebruiker1"), 64),
    text(QStringLiteral("Gebruiker2"), 64),
};

// Returns logbook lines, optionally for one sale day, keeping only those about users the caller
// may act for.
Procedure logbook(Database &db)
{
    Procedure p{QStringLiteral("spGetLogBoek"),
                {result(), input(QStringLiteral("@veildatum"), FieldType::Integer)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        // Called only as the log-on check; its result is not used.
        actorOf(context);
        QString sql = QStringLiteral(
            "SELECT l.logid, l.logtype, l.logactie, l.logpartij, l.loguserid, l.logusermutid, "
            "l.logomschrijving, "
            "l.logdatum, l.logselldate, u1.usrname AS Gebruiker1, u2.usrname AS Gebruiker2 FROM tblLogboek l "
            "LEFT JOIN tblUsers u1 ON u1.usrid = l.loguserid LEFT JOIN tblUsers u2 ON u2.usrid = "
            "l.logusermutid");
        QVariantList values;
        // The day filters on the lot's sell date stored in the line, not on the moment the line
        // was written; with no day, every line is read.
        if (const std::optional<QDate> day = dayOf(params, QStringLiteral("@veildatum"))) {
            sql += QStringLiteral(" WHERE l.logselldate >= ? AND l.logselldate < ?");
            values = {startOf(db, *day), startOf(db, day->addDays(1))};
        }
        sql += QStringLiteral(" ORDER BY l.logid");
        // The position of loguserid in LogbookFields, which is also its position in each row
        // because the SELECT lists the columns in that order.
        const int userColumn = LogbookFields.indexOf(QStringLiteral("loguserid"));
        // Caches one mayActFor answer per user, so 500 lines about 3 users cost 3 checks instead
        // of 500.
        QHash<qint64, bool> allowed;
        QList<Row> rows;
        // The rows are moved out of the temporary list select returns; the range-for keeps that
        // list alive for the whole loop.
        for (Row &row : select(context, sql, values, LogbookFields)) {
            const qint64 user = row.at(userColumn).toLongLong();
            auto it = allowed.find(user);
            if (it == allowed.end())
                it = allowed.insert(user, mayActFor(context, user));
            // Lines about users the caller may not act for are dropped without an error, so the
            // result can be shorter than the table.
            if (*it)
                rows.append(std::move(row));
        }
        return done(params, {LogbookFields, rows});
    };
    return p;
}

// --- versions and hall staff

Procedure versionInfo()
{
    // Reads the newest row of tblVersionInfo by vnfid; an empty table gives an empty data set.
    Procedure p{QStringLiteral("spGetVersionInfo"), {result()}, {}};
    p.handler = [](Context &context, Params &params) {
        actorOf(context);
        const FieldDefs fields{text(QStringLiteral("vnfBuyer"), 16), text(QStringLiteral("vnfSupplier"), 16)};
        return done(params, {fields, select(context,
                                            QStringLiteral("SELECT vnfBuyer, vnfSupplier FROM tblVersionInfo "
                                                           "ORDER BY vnfid DESC LIMIT 1"),
                                            {}, fields)});
    };
    return p;
}

Procedure downloadLocation()
{
    // Reads the same newest tblVersionInfo row as spGetVersionInfo, but only its vnfSupplierUrl
    // column, renamed to Url.
    Procedure p{QStringLiteral("spGetProducerDownloadLocation"), {result()}, {}};
    p.handler = [](Context &context, Params &params) {
        actorOf(context);
        const FieldDefs fields{text(QStringLiteral("Url"), 150)};
        return done(params, {fields, select(context,
                                            QStringLiteral("SELECT vnfSupplierUrl AS Url FROM tblVersionInfo "
                                                           "ORDER BY vnfid DESC LIMIT 1"),
                                            {}, fields)});
    };
    return p;
}

Procedure supplyWithoutHall(Database &db)
{
    Procedure p{QStringLiteral("spSupplyIdNoHall"), {result()}, {}};
    p.handler = [&db](Context &context, Params &params) {
        // Only the listed user types may run this; everyone else is refused before the query.
        requireUserType(context, {Logistiek, Veilmeester});
        const FieldDefs fields{field(QStringLiteral("splID"), FieldType::Integer),
                               text(QStringLiteral("usrName"), 64), text(QStringLiteral("usrLoginName"), 32)};
        // Auction lots sent for a coming sale that still stand somewhere in the hall without a location.
        const QString sql = QStringLiteral(
            "SELECT s.splid AS splID, u.usrname AS usrName, u.usrloginname AS usrLoginName FROM tblSupply s "
            "JOIN tblUsers u ON u.usrid = s.splproducerid WHERE s.splauction = 1 AND s.splsendtokvz = 1 "
            "AND s.splboxes > 0 AND s.splstatus < 2 AND s.splselldate >= ? AND TRIM(s.splhalllocation) = '' "
            "ORDER BY s.splid");
        // Today at midnight, so lots whose sell date is today still count as coming.
        return done(params, {fields, select(context, sql, {startOf(db, QDate::currentDate())}, fields)});
    };
    return p;
}

// --- block figures and price statistics

const QString BlockCondition = QStringLiteral(
    "%1.splsex = ? AND %1.spldivision = ? AND %1.splcultivar = ? AND %1.splcondition = ? AND %1.splsize = ?");

// Prices are per 1000 bulbs, so an average weighs each sale by its bulbs.
const QString WeightedPrice = QStringLiteral(
    "SUM(t.traprice * t.traamount * s.splboxcontent) / NULLIF(SUM(t.traamount * s.splboxcontent), 0)");

// Fills the block figures of one class (sex, division, cultivar, condition, size) through in-out
// parameters and returns no data set.
Procedure bidPercentage(Database &db)
{
    Procedure p{QStringLiteral("spGetBiedPercentage"),
                {result(), input(QStringLiteral("@sex"), FieldType::String),
                 input(QStringLiteral("@division"), FieldType::String),
                 input(QStringLiteral("@cultivar"), FieldType::String),
                 input(QStringLiteral("@condition"), FieldType::String),
                 input(QStringLiteral("@size"), FieldType::String),
                 inOut(QStringLiteral("@totalboxessupply"), FieldType::Integer),
                 inOut(QStringLiteral("@totalboxesbids"), FieldType::Integer),
                 inOut(QStringLiteral("@percentage"), FieldType::Float),
                 inOut(QStringLiteral("@blockavgprice"), FieldType::Float),
                 inOut(QStringLiteral("@blocklastavgprice"), FieldType::Float),
                 inOut(QStringLiteral("@maxbidprice"), FieldType::Float),
                 inOut(QStringLiteral("@minbidprice"), FieldType::Float),
                 inOut(QStringLiteral("@totalboxessupplyoriginal"), FieldType::Integer)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        actorOf(context);
        QVariantList block;
        // The five codes go in the order of BlockCondition's placeholders; a null code makes its
        // comparison unknown in SQL, so it matches no lot and the totals come back as 0.
        for (const char *name : {"@sex", "@division", "@cultivar", "@condition", "@size"})
            block.append(valueOrNull(params, QString::fromLatin1(name)));
        // The one date bound into the current-sale condition, so lots selling today still count.
        const QVariant today = startOf(db, QDate::currentDate());
        // The current sale: like lots sent to the auction for today or later and not yet taken off sale.
        const QString current =
            BlockCondition.arg(QStringLiteral("s")) +
            QStringLiteral(" AND s.splsendtokvz = 1 AND s.splstatus < 2 AND s.splselldate >= ?");

        // Six values: the five block codes, then today for the splselldate condition appended to
        // BlockCondition.
        const auto supply = context.query(
            QStringLiteral("SELECT COALESCE(SUM(s.splboxes), 0), COALESCE(SUM(s.splboxesoriginal), 0) "
                           "FROM tblSupply s WHERE ") +
                current,
            block + QVariantList{today});
        // COALESCE makes the sums 0 when no lot matches; the aggregate still returns exactly one
        // row.
        const qint64 boxes = supply.rows.first().at(0).toLongLong();
        params.set(QStringLiteral("@totalboxessupply"), boxes);
        params.set(QStringLiteral("@totalboxessupplyoriginal"), supply.rows.first().at(1).toLongLong());

        // Demand is what buyers still ask: sent, active bids; a bid switched off by the auctioneer is none.
        // The average is a plain mean of bid prices, comparable with the grower's own average per lot.
        const auto bids = context.query(
            QStringLiteral("SELECT COALESCE(SUM(b.bidamount), 0), AVG(b.bidprice), MAX(b.bidprice), "
                           "MIN(b.bidprice) FROM tblBids b JOIN tblSupply s ON s.splid = b.bidsupplyid "
                           "WHERE b.bidactive = 1 AND b.bidsendtokvz = 1 AND ") +
                current,
            block + QVariantList{today});
        // With no matching bids, AVG, MAX and MIN are null and go back to the client as null,
        // while the bid total is 0.
        const Row &bidRow = bids.rows.first();
        const qint64 bidBoxes = bidRow.at(0).toLongLong();
        params.set(QStringLiteral("@totalboxesbids"), bidBoxes);
        // Bid boxes as a share of the current supply: 30 bid boxes on 120 supplied give 25.0, and
        // bids beyond the supply give more than 100; with no supply the percentage is null, not a
        // division by zero.
        params.set(QStringLiteral("@percentage"),
                   boxes > 0 ? QVariant(bidBoxes * 100.0 / boxes) : QVariant());
        params.set(QStringLiteral("@blockavgprice"), bidRow.at(1));
        params.set(QStringLiteral("@maxbidprice"), bidRow.at(2));
        params.set(QStringLiteral("@minbidprice"), bidRow.at(3));

        // The block's last price: the sales of its most recent sale day before today.
        const auto last = context.query(
            QStringLiteral("SELECT ") + WeightedPrice +
                QStringLiteral(" FROM tblTransactions t JOIN tblSupply s ON s.splid = t.trasupplyid WHERE ") +
                BlockCondition.arg(QStringLiteral("s")) +
                QStringLiteral(" AND s.splselldate = (SELECT MAX(s2.splselldate) FROM tblTransactions t2 "
                               "JOIN tblSupply s2 ON s2.splid = t2.trasupplyid WHERE ") +
                BlockCondition.arg(QStringLiteral("s2")) + QStringLiteral(" AND s2.splselldate < ?)"),
            block + block + QVariantList{today});
        params.set(QStringLiteral("@blocklastavgprice"), last.rows.first().at(0));
        return done(params);
    };
    // Set on each of the three price procedures; this handler only runs SELECTs and writes to its
    // own parameters.
    p.readOnly = true;
    return p;
}

// The first five fields are the looked-up descriptions, which are null when a code has no
// reference row (LEFT JOIN); the sph fields carry the raw codes. The order must match the SELECT
// in averagePeriodPrice.
const FieldDefs PeriodPriceFields{
    text(QStringLiteral("sexdescription"), 20), text(QStringLiteral("dvsdescription"), 20),
    text(QStringLiteral("cltdescription"), 50), text(QStringLiteral("cnddescription"), 70),
    text(QStringLiteral("szedescription"), 20), field(QStringLiteral("averageprice"), FieldType::Float),
    text(QStringLiteral("sphsex"), 32),         text(QStringLiteral("sphdivision"), 32),
    text(QStringLiteral("sphcultivar"), 32),    text(QStringLiteral("sphcondition"), 32),
    text(QStringLiteral("sphsize"), 32),
};

// Returns, per block, the weighted average sale price over the transactions of a period, with
// optional filters on each class code.
Procedure averagePeriodPrice(Database &db)
{
    Procedure p{QStringLiteral("spAverageSalePriceBlockPeriode"),
                {result(), input(QStringLiteral("@startdatum"), FieldType::Integer),
                 input(QStringLiteral("@einddatum"), FieldType::Integer),
                 input(QStringLiteral("@mode"), FieldType::Integer),
                 input(QStringLiteral("@sex"), FieldType::String),
                 input(QStringLiteral("@condition"), FieldType::String),
                 input(QStringLiteral("@cultivar"), FieldType::String),
                 input(QStringLiteral("@division"), FieldType::String),
                 input(QStringLiteral("@size"), FieldType::String)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        actorOf(context);
        // Mode 1, the only one: the average sale price per block over the sales of the period.
        const Param &mode = params.byName(QStringLiteral("@mode"));
        // A null mode is taken as mode 1; any other number is refused as a syntax error.
        if (!mode.isNull() && mode.value.toLongLong() != 1)
            throw kit::Error(QStringLiteral("Modus %1 wordt niet ondersteund").arg(mode.value.toLongLong()),
                             kit::Error::Kind::Syntax);
        QStringList where;
        QVariantList values;
        // The period runs over whole days, the end day included.
        if (const std::optional<QDate> start = dayOf(params, QStringLiteral("@startdatum"))) {
            where.append(QStringLiteral("t.traDate >= ?"));
            values.append(startOf(db, *start));
        }
        if (const std::optional<QDate> end = dayOf(params, QStringLiteral("@einddatum"))) {
            where.append(QStringLiteral("t.traDate < ?"));
            // One day is added to the end day to make the end day inclusive: start day 10 and end
            // day 12 give traDate from day 10 00:00 up to, not including, day 13 00:00.
            values.append(startOf(db, end->addDays(1)));
        }
        const QList<QPair<const char *, const char *>> codes = {{"@sex", "s.splsex"},
                                                                {"@division", "s.spldivision"},
                                                                {"@cultivar", "s.splcultivar"},
                                                                {"@condition", "s.splcondition"},
                                                                {"@size", "s.splsize"}};
        // An empty code leaves its column unfiltered, so with no codes and no dates every
        // transaction is grouped.
        for (const auto &[param, column] : codes) {
            const QString code = params.byName(QString::fromLatin1(param)).asString();
            if (code.isEmpty())
                continue;
            where.append(QString::fromLatin1(column) + QStringLiteral(" = ?"));
            values.append(code);
        }
        // Reference ids are cast to text because the supply codes are stored as strings; the WHERE
        // text ends in a space so it joins onto GROUP BY, and the two-argument arg fills %1 and %2
        // in one pass.
        const QString sql =
            QStringLiteral(
                "SELECT sx.sexdescription, dvs.dvsdescription, clt.cltdescription, cnd.cnddescription, "
                "sze.szedescription, %1 AS averageprice, s.splsex AS sphsex, s.spldivision AS sphdivision, "
                "s.splcultivar AS sphcultivar, s.splcondition AS sphcondition, s.splsize AS sphsize "
                "FROM tblTransactions t JOIN tblSupply s ON s.splid = t.trasupplyid "
                "LEFT JOIN tblSex sx ON CAST(sx.sexudb AS VARCHAR(32)) = s.splsex "
                "LEFT JOIN tblDivision dvs ON CAST(dvs.dvsudb AS VARCHAR(32)) = s.spldivision "
                "LEFT JOIN tblCultivars clt ON CAST(clt.cltid AS VARCHAR(32)) = s.splcultivar "
                "LEFT JOIN tblConditions cnd ON CAST(cnd.cndid AS VARCHAR(32)) = s.splcondition "
                "LEFT JOIN tblSize sze ON CAST(sze.szeid AS VARCHAR(32)) = s.splsize %2"
                "GROUP BY s.splsex, s.spldivision, s.splcultivar, s.splcondition, s.splsize, "
                "sx.sexdescription, "
                "dvs.dvsdescription, clt.cltdescription, cnd.cnddescription, sze.szedescription "
                "ORDER BY sx.sexdescription, clt.cltdescription, sze.szedescription, cnd.cnddescription")
                .arg(WeightedPrice,
                     where.isEmpty()
                         ? QString()
                         : QStringLiteral("WHERE ") + where.join(QStringLiteral(" AND ")) + QLatin1Char(' '));
        // Values are bound in the order the conditions were appended: start, end, then the codes
        // that were given.
        return done(params, {PeriodPriceFields, select(context, sql, values, PeriodPriceFields)});
    };
    p.readOnly = true;
    return p;
}

// COLUMN1 holds the sell date; the order must match the SELECT in lastPriceCultivarSize.
const FieldDefs LastPriceFields{
    field(QStringLiteral("COLUMN1"), FieldType::DateTime),
    text(QStringLiteral("splCultivar"), 32),
    text(QStringLiteral("cltDescription"), 50),
    text(QStringLiteral("splSize"), 32),
    text(QStringLiteral("szeDescription"), 20),
    text(QStringLiteral("splCondition"), 32),
    text(QStringLiteral("cndDescription"), 70),
    field(QStringLiteral("AvgPrice"), FieldType::Float),
};

// The sale days a cultivar and size was last sold on.
constexpr int LastPriceDays = 10;

// Returns the weighted sale price per sale day and condition for one cultivar and size, covering
// at most its LastPriceDays most recent sale days.
Procedure lastPriceCultivarSize()
{
    Procedure p{QStringLiteral("spGetLastPriceCultivarSize"),
                {result(), input(QStringLiteral("@CultivarID"), FieldType::Integer),
                 input(QStringLiteral("@SizeID"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        actorOf(context);
        // The ids are turned into text because splcultivar and splsize hold codes as strings.
        const QString cultivar = QString::number(params.byName(QStringLiteral("@CultivarID")).asInteger());
        const QString size = QString::number(params.byName(QStringLiteral("@SizeID")).asInteger());
        // Per sale day and class, newest day first: what the cultivar in that size fetched on its last sale
        // days.
        const QString sql =
            QStringLiteral(
                "SELECT s.splselldate AS COLUMN1, s.splcultivar AS splCultivar, clt.cltdescription AS "
                "cltDescription, "
                "s.splsize AS splSize, sze.szedescription AS szeDescription, s.splcondition AS splCondition, "
                "cnd.cnddescription AS cndDescription, %1 AS AvgPrice "
                "FROM tblTransactions t JOIN tblSupply s ON s.splid = t.trasupplyid "
                "LEFT JOIN tblCultivars clt ON CAST(clt.cltid AS VARCHAR(32)) = s.splcultivar "
                "LEFT JOIN tblConditions cnd ON CAST(cnd.cndid AS VARCHAR(32)) = s.splcondition "
                "LEFT JOIN tblSize sze ON CAST(sze.szeid AS VARCHAR(32)) = s.splsize "
                "WHERE s.splcultivar = ? AND s.splsize = ? AND s.splselldate IN (SELECT DISTINCT "
                "s2.splselldate "
                "FROM tblTransactions t2 JOIN tblSupply s2 ON s2.splid = t2.trasupplyid WHERE s2.splcultivar "
                "= ? "
                "AND s2.splsize = ? ORDER BY s2.splselldate DESC LIMIT %2) "
                "GROUP BY s.splselldate, s.splcultivar, s.splsize, s.splcondition, clt.cltdescription, "
                "sze.szedescription, cnd.cnddescription "
                "ORDER BY s.splselldate DESC, cnd.cnddescription")
                .arg(WeightedPrice)
                .arg(LastPriceDays);
        // Four values: cultivar and size for the outer query, then the same pair for the subquery.
        return done(params, {LastPriceFields,
                             select(context, sql, {cultivar, size, cultivar, size}, LastPriceFields)});
    };
    p.readOnly = true;
    return p;
}

// --- reference data and settings

const FieldDefs ConditionFields{
    field(QStringLiteral("cndid"), FieldType::Integer),
    text(QStringLiteral("cnddescription"), 70),
    field(QStringLiteral("cndudb"), FieldType::Integer),
    field(QStringLiteral("cndBackOffice"), FieldType::Integer),
    field(QStringLiteral("cndConditionActive"), FieldType::Boolean),
    field(QStringLiteral("cndQualityActive"), FieldType::Boolean),
    field(QStringLiteral("cndActive"), FieldType::Boolean),
    text(QStringLiteral("cndAdditionalDescription"), 70),
    field(QStringLiteral("cndVervallen"), FieldType::Boolean),
};

// Lists conditions that are active as a condition and in general and are not lapsed, ordered by
// id.
Procedure activeConditions()
{
    Procedure p{QStringLiteral("SpOverviewActiveConditions"), {result()}, {}};
    p.handler = [](Context &context, Params &params) {
        actorOf(context);
        const QString sql = QStringLiteral("SELECT %1 FROM tblConditions WHERE cndConditionActive = 1 AND "
                                           "cndActive = 1 AND cndVervallen = 0 ORDER BY cndid")
                                .arg(columnList(ConditionFields));
        return done(params, {ConditionFields, select(context, sql, {}, ConditionFields)});
    };
    return p;
}

Procedure activeQualities()
{
    Procedure p{QStringLiteral("SpOverviewActiveQualities"),
                {result(), input(QStringLiteral("@UserID"), FieldType::Integer)},
                {}};
    // The same condition columns as the active-conditions list, filtered on the quality flag
    // instead, with a per-user usage mark added.
    p.handler = [](Context &context, Params &params) {
        actorOf(context);
        // The first data load opens the list before any grower was set: then no condition is marked as used.
        const QVariant user = valueOrNull(params, QStringLiteral("@UserID"));
        // With no user, the null bound to uc.uscuserid = ? is never equal to anything, so the join
        // finds no row and every UserCondition is 0.
        if (user.isValid())
            requireActFor(context, user.toLongLong());
        // A copy of the condition fields plus UserCondition, matching the extra column the SELECT
        // adds at the end.
        FieldDefs fields = ConditionFields;
        fields.append(field(QStringLiteral("UserCondition"), FieldType::Integer));
        // The "c." prefix keeps the condition columns unambiguous next to the joined
        // tblUserConditions; UserCondition is 1 for each condition linked to the user.
        const QString sql =
            QStringLiteral("SELECT %1, CASE WHEN uc.uscid IS NULL THEN 0 ELSE 1 END AS UserCondition "
                           "FROM tblConditions c LEFT JOIN tblUserConditions uc ON uc.usccndid = c.cndid "
                           "AND uc.uscuserid = ? WHERE c.cndQualityActive = 1 AND c.cndActive = 1 "
                           "AND c.cndVervallen = 0 ORDER BY c.cndid")
                .arg(columnList(ConditionFields, QStringLiteral("c.")));
        return done(params, {fields, select(context, sql, {user}, fields)});
    };
    return p;
}

Procedure sysSetting()
{
    Procedure p{QStringLiteral("spGetSysSettingValue"),
                {result(), input(QStringLiteral("@aName"), FieldType::String),
                 input(QStringLiteral("@aVisueel"), FieldType::Integer),
                 inOut(QStringLiteral("@aValue"), FieldType::String)},
                {}};
    p.handler = [](Context &context, Params &params) {
        // Settings hold no secrets: every logged-on account may read them.
        actorOf(context);
        const FieldDefs fields{text(QStringLiteral("SETTINGVALUE"), 150)};
        // A null @aVisueel is looked up as 0.
        const Param &visual = params.byName(QStringLiteral("@aVisueel"));
        const QList<Row> rows = select(
            context,
            QStringLiteral("SELECT sysvalue AS SETTINGVALUE FROM tblSysSettings WHERE sysname = ? AND "
                           "sysvisueel = ?"),
            {params.byName(QStringLiteral("@aName")).asString(), visual.isNull() ? 0 : visual.asInteger()},
            fields);
        // The first matching value goes into @aValue, or null when there is none; every matching
        // row is also returned as the data set.
        params.set(QStringLiteral("@aValue"), rows.isEmpty() ? QVariant() : rows.first().first());
        return done(params, {fields, rows});
    };
    return p;
}

const FieldDefs CultivarFields{
    field(QStringLiteral("cltid"), FieldType::Integer),
    text(QStringLiteral("cltdescription"), 50),
    field(QStringLiteral("cltudb"), FieldType::Integer),
    field(QStringLiteral("cltudboriginal"), FieldType::Integer),
    field(QStringLiteral("cltsexudb"), FieldType::Integer),
    field(QStringLiteral("cltdivisionudb"), FieldType::Integer),
    field(QStringLiteral("cltBackOffice"), FieldType::Integer),
    field(QStringLiteral("cltActive"), FieldType::Boolean),
    field(QStringLiteral("cltVervallen"), FieldType::Boolean),
    field(QStringLiteral("cltTransactionKind"), FieldType::Integer),
    field(QStringLiteral("cltKwekersRechtHouderID"), FieldType::Integer),
    text(QStringLiteral("cltPhotoFile"), 100),
};

Procedure cultivar()
{
    Procedure p{QStringLiteral("spGetCultivar"),
                {result(), input(QStringLiteral("@CultivarId"), FieldType::Integer)},
                {}};
    // Returns one cultivar by id; an unknown id gives an empty data set rather than an error.
    p.handler = [](Context &context, Params &params) {
        actorOf(context);
        const qint64 id = requiredId(params, QStringLiteral("@CultivarId"));
        const QString sql =
            QStringLiteral("SELECT %1 FROM tblCultivars WHERE cltid = ?").arg(columnList(CultivarFields));
        return done(params, {CultivarFields, select(context, sql, {id}, CultivarFields)});
    };
    return p;
}

} // namespace

// Builds each shell procedure and hands it to the server; those built with db keep a reference to
// it, so db must outlive the server's use of them.
void registerShell(kit::server::Server &server, Database &db)
{
    // Each Procedure is copied out of the initializer list into p and then moved into the server.
    for (Procedure p :
         {insertLog(db), updateUserLogin(db), userDetails(), subUsers(), logbook(db), versionInfo(),
          downloadLocation(), supplyWithoutHall(db), bidPercentage(db), averagePeriodPrice(db),
          lastPriceCultivarSize(), activeConditions(), activeQualities(), sysSetting(), cultivar()})
        server.addProcedure(std::move(p));
}

} // namespace auction
