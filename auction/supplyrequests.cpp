// Buyers' supply requests: a buyer posts what it wants at its price, the growers see the open requests and
// answer with their own price, or take the buyer's price, which sells a new lot to the buyer at once.
//
// A grower answers only for a grower the account may act for (access.h); who asked and who answered is
// shown to the auction's staff alone.

#include "access.h"
#include "database.h"
#include "registration.h"
#include "saleday.h"
#include "shared.h"

#include "auction/declare.h"
#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/server.h"

#include <QDateTime>
#include <QUuid>

#include <cmath>

namespace auction {

namespace {

using namespace auction::declare;

using kit::Error;
using kit::FieldDefs;
using kit::FieldType;
using kit::Param;
using kit::Params;
using kit::Row;
using kit::proto::DeltaRow;
using kit::server::Context;
using kit::server::Procedure;
using kit::server::ProcResult;
using kit::server::Provider;

// srqstatus: open to the growers, or taken by one at the buyer's price.
constexpr int RequestOpen = 0;
// Stored in srqstatus; both the overview filter and the conditional updates compare against
// RequestOpen, so a taken request drops out of the overview and can no longer be answered.
constexpr int RequestTaken = 1;

// Written as splstatus of the lot that takeRequest creates.
constexpr int LotSent = 1;
// logtype values for the two log lines written when a request is taken: one for the new lot, one
// for its sale.
constexpr int LogTypeSupply = 1;
constexpr int LogTypeSale = 3;
// Every log line written here uses this logactie value.
constexpr int LogActionCreated = 1;

// Ends the call by throwing a kit::Error carrying the Dutch message shown to the caller;
// requireSupplier throws its own Error of kind Denied instead.
[[noreturn]] void refuse(const QString &message)
{
    throw Error(message);
}

// The request stores cultivar, crop, size and condition as text of up to 32 characters, so each
// numeric id is cast to VARCHAR(32) before comparing. LEFT JOIN keeps a request whose code matches
// nothing, with a null description.
const QString DescriptionJoins =
    QStringLiteral("LEFT JOIN tblCultivars clt ON CAST(clt.cltid AS VARCHAR(32)) = r.srqcultivar "
                   "LEFT JOIN tblSex sx ON CAST(sx.sexudb AS VARCHAR(32)) = r.srqsex "
                   "LEFT JOIN tblSize sze ON CAST(sze.szeid AS VARCHAR(32)) = r.srqsize "
                   "LEFT JOIN tblConditions cnd ON CAST(cnd.cndid AS VARCHAR(32)) = r.srqcondition");

// The order of these definitions must follow the column order of r.* plus the four joined
// descriptions. The overview appends partyFields after them and blanks the party columns by
// position from the end.
FieldDefs requestFields()
{
    // 20 stored columns plus 4 computed descriptions makes 24, so in the overview the 8 party
    // fields sit at positions 24 to 31.
    return {key("srqid", FieldType::AutoInc),
            integer("srquserid"),
            text("srqcondition", 32),
            text("srqcultivar", 32),
            text("srqunit", 32),
            text("srqemballage", 32),
            text("srqsex", 32),
            text("srqdivision", 32),
            text("srqsize", 32),
            integer("srqstatus"),
            dateTime("srqrequestdate"),
            text("srqquality", 50),
            dateTime("srqLastDeliveryDate"),
            real("srqPrice"),
            text("srqLocation", 128),
            integer("srqFusten"),
            integer("srqInhoud"),
            real("srqPriceSupplier"),
            integer("srqLotnumber"),
            integer("srqSupplierID"),
            computed(text("cltdescription", 50)),
            computed(text("sexdescription", 20)),
            computed(text("szedescription", 20)),
            computed(text("cndDescription", 70))};
}

// Who asked and who answered: staff only.
const FieldDefs &partyFields()
{
    // Built once and shared. Its size alone tells the overview how many trailing columns hold who
    // asked and who answered.
    static const FieldDefs fields{text("KOPERNR", 32),      text("KOPERNAAM", 64),    text("KOPERADRES", 64),
                                  text("KOPERLOCATIE", 32), text("KWEKERNR", 32),     text("KWEKERNAAM", 64),
                                  text("KWEKERADRES", 64),  text("KWEKERLOCATIE", 32)};
    return fields;
}

// A buyer's standing requests: open to every grower (they answer them); changed by the buyer or staff.
Provider supplyRequestProvider()
{
    // The generic table provider reads through `select`, filters on the userid parameter against
    // srquserid, and writes changes back to tblSupplyRequest.
    Provider provider;
    provider.name = QStringLiteral("tblSupplyRequestUser");
    provider.select = QStringLiteral("SELECT r.*, clt.cltdescription, sx.sexdescription, sze.szedescription, "
                                     "cnd.cnddescription AS cndDescription FROM tblSupplyRequest r ") +
                      DescriptionJoins;
    provider.fields = requestFields();
    provider.params = {{QStringLiteral("userid"), FieldType::Integer, QStringLiteral("srquserid")}};
    provider.updateTable = QStringLiteral("tblSupplyRequest");
    // Only the non-computed fields are writable, so the joined descriptions are never written
    // back.
    provider.writableColumns = writableOf(provider.fields);
    // Opening the data only requires a logged-on account; restricting who may change a row is left
    // to authorizeRow.
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        everyLoggedOn(context, params);
    };
    // Each changed row is checked against its srquserid through the delta and, for an existing
    // row, the row as it was before. The field list is captured by value so the check keeps its
    // own copy.
    provider.authorizeRow = [fields = provider.fields](Context &context, const DeltaRow &delta,
                                                       const Row *before) {
        requireGrowerOfChange(context, fields, QStringLiteral("srquserid"), delta, before);
    };
    return provider;
}

// SpOverviewSupplyRequest: the requests still open, oldest first.
Procedure overviewSupplyRequest(Database &db)
{
    // Takes no inputs; the handler fills the result set.
    Procedure p{QStringLiteral("SpOverviewSupplyRequest"), {result()}, {}};
    p.handler = [&db](Context &context, Params &params) {
        const bool staff = actorOf(context).isStaff();
        FieldDefs fields = requestFields();
        fields.append(partyFields());
        // The buyer (kop) and the answering grower (kwk) are both joined from tblUsers. A request
        // nobody has answered has srqSupplierID 0, so the kwk columns stay null. Address and house
        // number are joined with a space and trimmed.
        const QString sql =
            QStringLiteral("SELECT r.*, clt.cltdescription, sx.sexdescription, sze.szedescription, "
                           "cnd.cnddescription AS cndDescription, "
                           "kop.usrloginname AS KOPERNR, kop.usrname AS KOPERNAAM, "
                           "TRIM(kop.usraddress || ' ' || kop.usrhousenumber) AS KOPERADRES, kop.usrlocation "
                           "AS KOPERLOCATIE, "
                           "kwk.usrloginname AS KWEKERNR, kwk.usrname AS KWEKERNAAM, "
                           "TRIM(kwk.usraddress || ' ' || kwk.usrhousenumber) AS KWEKERADRES, "
                           "kwk.usrlocation AS KWEKERLOCATIE "
                           "FROM tblSupplyRequest r ") +
            DescriptionJoins +
            QStringLiteral(" LEFT JOIN tblUsers kop ON kop.usrid = r.srquserid "
                           "LEFT JOIN tblUsers kwk ON kwk.usrid = r.srqSupplierID "
                           "WHERE r.srqstatus = ? AND (r.srqLastDeliveryDate IS NULL OR "
                           "r.srqLastDeliveryDate >= ?) ORDER BY r.srqid");
        // Bound values are RequestOpen and the start of today. A request with a last delivery date
        // earlier today still shows, as does one with no date at all.
        QList<Row> rows = kit::server::selectRows(
            context.database(), sql, {RequestOpen, db.dateTimeValue(QDate::currentDate().startOfDay())},
            fields);
        // Staff keep all 32 columns. Anyone else gets the same columns with the party fields
        // emptied, so the result shape is the same for everyone.
        if (!staff) {
            // A grower sees what is asked, not by whom nor which other grower answered.
            const int first = int(fields.size() - partyFields().size());
            for (Row &row : rows)
                for (int c = first; c < fields.size(); ++c)
                    row[c] = QString();
        }
        // The rows go back with the combined field list, party fields included, so the client sees
        // a fixed layout.
        return done(params, {fields, rows});
    };
    return p;
}

// Answers an empty string for a null parameter, and otherwise the value with surrounding
// whitespace removed.
QString textParam(const Params &params, const char *name)
{
    // byName is given the exact name, including its leading @.
    const Param &p = params.byName(QString::fromLatin1(name));
    return p.isNull() ? QString() : p.value.toString().trimmed();
}

// A code of at most `size` characters, empty when not given.
QString code(const Params &params, const char *name, int size, const QString &what)
{
    // Length is checked after trimming. A 33-character cultivar code is refused, while 32
    // characters padded with spaces passes.
    const QString value = textParam(params, name);
    if (value.size() > size)
        refuse(QStringLiteral("%1 is te lang (hoogstens %2 tekens)").arg(what).arg(size));
    return value;
}

// An empty value means "not given" and passes. Any other value must parse as an integer and match
// a row of the given query, otherwise it is refused.
void requireKnown(const Context &context, const QString &value, const QString &sql, const QString &what)
{
    if (value.isEmpty())
        return;
    bool ok = false;
    const qint64 id = value.toLongLong(&ok);
    // A non-numeric code such as "abc" fails to parse and is refused without running the query.
    if (!ok || context.query(sql, {id}).rows.isEmpty())
        refuse(QStringLiteral("%1 %2 bestaat niet").arg(what, value));
}

// A price in whole cents, refused unless above 0 and below MaxPrice.
qint64 priceInCents(const Param &price)
{
    // A null price becomes 0 and ends up refused below as not above 0.
    const double value = price.isNull() ? 0 : price.asFloat();
    // NaN and infinities are refused here as too high, before any rounding.
    if (!std::isfinite(value) || value > MaxPrice)
        refuse(QStringLiteral("De prijs is te hoog"));
    // Rounds to the nearest cent, so 2.499 becomes 249.9 and then 250 cents. A value like 0.004
    // becomes 0 cents and is refused.
    const qint64 cents = std::llround(value * 100);
    if (cents <= 0)
        refuse(QStringLiteral("De prijs moet groter dan 0 zijn"));
    return cents;
}

// spInsertSupplyRequest: a buyer's standing request for goods at the price offered.
Procedure insertSupplyRequest(Database &db)
{
    // The parameter list mirrors the request columns; the created srqid is answered in
    // @RETURN_VALUE.
    Procedure p;
    p.name = QStringLiteral("spInsertSupplyRequest");
    p.params = {input("@Cultivar", FieldType::String),
                input("@Sex", FieldType::String),
                input("@Division", FieldType::String),
                input("@Size", FieldType::String),
                input("@Condition", FieldType::String),
                input("@Unit", FieldType::String),
                input("@Emballage", FieldType::String),
                input("@Quality", FieldType::String),
                input("@LastDeliveryDate", FieldType::DateTime),
                input("@Price", FieldType::Float),
                input("@Location", FieldType::String),
                input("@Fusten", FieldType::Integer),
                input("@Inhoud", FieldType::Integer),
                result()};
    // Validation runs in a fixed order: the buyer role, then every code's length, then the
    // cultivar, the referenced codes, quality, price, counts and date. Nothing is written until
    // all of them pass.
    p.handler = [&db](Context &context, Params &params) {
        requireBuyer(context);
        const Actor actor = actorOf(context);
        // Each code gets a Dutch label that appears in its refusal message.
        const QString cultivar = code(params, "@Cultivar", 32, QStringLiteral("Cultivar"));
        QString sex = code(params, "@Sex", 32, QStringLiteral("Gewas"));
        QString division = code(params, "@Division", 32, QStringLiteral("Groep"));
        const QString size = code(params, "@Size", 32, QStringLiteral("Maat"));
        const QString condition = code(params, "@Condition", 32, QStringLiteral("Klasse"));
        QString unit = code(params, "@Unit", 32, QStringLiteral("Eenheid"));
        const QString emballage = code(params, "@Emballage", 32, QStringLiteral("Fust"));
        const QString quality = code(params, "@Quality", 50, QStringLiteral("Kwaliteit"));
        const QString location = code(params, "@Location", 128, QStringLiteral("Afleverlocatie"));
        const Param &priceParam = params.byName(QStringLiteral("@Price"));
        const double price = priceParam.isNull() ? 0 : priceParam.asFloat();
        // Box count and content are read as integers without a null check; the checks below then
        // require boxes above 0 and content not below 0.
        const int boxes = params.byName(QStringLiteral("@Fusten")).asInteger();
        const int content = params.byName(QStringLiteral("@Inhoud")).asInteger();
        const Param &lastParam = params.byName(QStringLiteral("@LastDeliveryDate"));
        const QDateTime lastDelivery = lastParam.isNull() ? QDateTime() : lastParam.value.toDateTime();

        if (cultivar.isEmpty())
            refuse(QStringLiteral("Geen cultivar opgegeven"));
        // The cultivar row supplies the crop and group defaults used below.
        const auto clt = context.query(
            QStringLiteral("SELECT cltsexudb, cltdivisionudb FROM tblCultivars WHERE cltid = ?"),
            {cultivar.toLongLong()});
        // A non-numeric cultivar parses to 0 and is refused here even though the query has already
        // run with id 0.
        if (clt.rows.isEmpty() || cultivar.toLongLong() <= 0)
            refuse(QStringLiteral("Cultivar %1 bestaat niet").arg(cultivar));
        // Crop and group follow the cultivar when the request leaves them open.
        if (sex.isEmpty())
            sex = clt.rows.first().at(0).toString();
        if (division.isEmpty())
            division = clt.rows.first().at(1).toString();
        // An absent unit is stored as the text "0" rather than left empty.
        if (unit.isEmpty())
            unit = QStringLiteral("0");
        // Size, condition and emballage may be left empty; a non-empty one must exist in its own
        // table.
        requireKnown(context, size, QStringLiteral("SELECT 1 FROM tblSize WHERE szeid = ?"),
                     QStringLiteral("Maat"));
        requireKnown(context, condition, QStringLiteral("SELECT 1 FROM tblConditions WHERE cndid = ?"),
                     QStringLiteral("Klasse"));
        requireKnown(context, emballage, QStringLiteral("SELECT 1 FROM tblEmballage WHERE embid = ?"),
                     QStringLiteral("Fust"));
        // Quality may only hold digits and semicolons, for example "12;7;". An empty quality
        // passes.
        for (const QChar c : quality)
            if (!c.isDigit() && c != QLatin1Char(';'))
                refuse(QStringLiteral("Kwaliteit bestaat uit codes met elk een ';' erachter"));
        // The price is range-checked here but stored as given, without rounding to cents.
        // requireOpenRequest later rounds the stored value when comparing.
        if (!std::isfinite(price) || price <= 0)
            refuse(QStringLiteral("De prijs moet groter dan 0 zijn"));
        if (price > MaxPrice)
            refuse(QStringLiteral("De prijs is te hoog"));
        if (boxes <= 0)
            refuse(QStringLiteral("Het aantal fusten moet groter dan 0 zijn"));
        if (content < 0)
            refuse(QStringLiteral("De inhoud mag niet negatief zijn"));
        // Catches a date that was sent but could not be converted. A null or absent date is
        // allowed and means no last delivery date.
        if (lastParam.value.isValid() && !lastParam.isNull() && !lastDelivery.isValid())
            refuse(QStringLiteral("Geen geldige laatste leverdatum"));
        // Only the date part is compared, so a last delivery date of today is accepted.
        if (lastDelivery.isValid() && lastDelivery.date() < QDate::currentDate())
            refuse(QStringLiteral("De laatste leverdatum ligt in het verleden"));

        // The new request starts open (status 0) with supplier price, lot number and supplier id
        // all 0, stamped with the current time as its request date.
        const auto inserted = context.query(
            QStringLiteral(
                "INSERT INTO tblSupplyRequest (srquserid, srqcondition, srqcultivar, srqunit, "
                "srqemballage, srqsex, srqdivision, srqsize, srqstatus, srqrequestdate, srqquality, "
                "srqLastDeliveryDate, srqPrice, srqLocation, srqFusten, srqInhoud, srqPriceSupplier, "
                "srqLotnumber, srqSupplierID) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0) RETURNING srqid"),
            {actor.userId, condition, cultivar, unit, emballage, sex, division, size,
             db.dateTimeValue(QDateTime::currentDateTime()), quality, db.dateTimeValue(lastDelivery), price,
             location, boxes, content});
        // If no row came back, this yields 0.
        const qint64 id = inserted.rows.value(0).value(0).toLongLong();
        // Marks the new row as changed so the change is reported for tblSupplyRequest.
        context.touch(QStringLiteral("tblSupplyRequest"), {{QStringLiteral("srqid"), id}});
        params.set(QStringLiteral("@RETURN_VALUE"), id);
        return ProcResult{};
    };
    return p;
}

// A request as read for answering: the price is already in whole cents and the code columns are
// kept as raw values. takeRequest copies those raw values unchanged into the new lot.
struct Request {
    qint64 id = 0;
    qint64 buyer = 0;
    qint64 priceCents = 0;
    int boxes = 0;
    int content = 0;
    QVariant condition, cultivar, unit, emballage, sex, division, size, quality;
};

// The request while it is open: not taken and its last delivery date not past.
Request requireOpenRequest(const Context &context, qint64 id)
{
    // Column positions 0 to 13 in this select are what the indexes below rely on.
    const auto found = context.query(
        QStringLiteral(
            "SELECT srquserid, srqPrice, srqFusten, srqInhoud, srqcondition, srqcultivar, srqunit, "
            "srqemballage, srqsex, srqdivision, srqsize, srqquality, srqstatus, srqLastDeliveryDate "
            "FROM tblSupplyRequest WHERE srqid = ?"),
        {id});
    if (found.rows.isEmpty())
        refuse(QStringLiteral("Vraag %1 bestaat niet").arg(id));
    const Row &r = found.rows.first();
    // Position 13 is the last delivery date. An invalid or absent value means the request has no
    // deadline.
    const QDateTime last = Database::dateTimeFromValue(r.at(13));
    // Refused when it is taken, or when its last delivery date is before today. Today itself still
    // counts as open, as in the overview.
    if (r.at(12).toInt() != RequestOpen || (last.isValid() && last.date() < QDate::currentDate()))
        refuse(QStringLiteral("Vraag %1 is niet meer open").arg(id));
    // The stored price is rounded to cents, so a stored 2.5 becomes 250 and compares equal to a
    // grower's 2.50.
    return Request{id,
                   r.at(0).toLongLong(),
                   std::llround(r.at(1).toDouble() * 100),
                   r.at(2).toInt(),
                   r.at(3).toInt(),
                   r.at(4),
                   r.at(5),
                   r.at(6),
                   r.at(7),
                   r.at(8),
                   r.at(9),
                   r.at(10),
                   r.at(11)};
}

// The supplier answers for a grower the account may act for, and that account is a grower.
void requireSupplier(const Context &context, qint64 supplier)
{
    // The act-for check comes first, so an account that may not act for this id is stopped before
    // the user row is read.
    requireActFor(context, supplier);
    const auto user = context.query(
        QStringLiteral("SELECT usrUserType, usractive, usrVervallen FROM tblUsers WHERE usrid = ?"),
        {supplier});
    // The user must exist, have type Kweker, have usractive not 0 and usrVervallen equal to 0.
    // Anything else is refused with kind Denied.
    if (user.rows.isEmpty() || user.rows.first().at(0).toInt() != Kweker ||
        user.rows.first().at(1).toInt() == 0 || user.rows.first().at(2).toInt() != 0)
        throw Error(QStringLiteral("Gebruiker %1 is geen actieve kweker").arg(supplier), Error::Kind::Denied);
}

// Writes one log line and marks it changed. The text is cut to 250 characters, and `stamp` and
// `sellDate` are stored as already converted by the caller.
void logLine(Context &context, int type, qint64 lot, qint64 producer, qint64 changedBy, const QString &text,
             const QVariant &stamp, const QVariant &sellDate)
{
    // The lot's producer is logged as loguserid and the acting account as logusermutid.
    const auto logged = context.query(
        QStringLiteral(
            "INSERT INTO tblLogboek (logtype, logactie, logpartij, loguserid, logusermutid, "
            "logomschrijving, logdatum, logselldate) VALUES (?, ?, ?, ?, ?, ?, ?, ?) RETURNING logid"),
        {type, LogActionCreated, lot, producer, changedBy, text.left(250), stamp, sellDate});
    context.touch(QStringLiteral("tblLogboek"), {{QStringLiteral("logid"), logged.rows.value(0).value(0)}});
}

// The buyer's price taken: the request is closed first (so only one grower wins it), then the supplier gets
// a lot that is sold at once, in full, to the buyer. Returns the lot number.
qint64 takeRequest(Context &context, const Database &db, const SaleDay &saleDay, const Request &request,
                   qint64 supplier)
{
    // The acting account is recorded as both booked-by and changed-by on the lot, and as the
    // changer in both log lines.
    const qint64 changedBy = actorOf(context).userId;
    // Cents back to currency units: 250 cents becomes 2.50. That value is used for the lot's
    // prices, the sale price and the request's supplier price.
    const double price = double(request.priceCents) / 100.0;
    // The request is marked changed before the update so the change is reported for it.
    context.touch(QStringLiteral("tblSupplyRequest"), {{QStringLiteral("srqid"), request.id}});
    // The update matches only while the status is still open. When two growers take the same
    // request, the second finds 0 rows affected and is refused.
    const auto closed = context.query(
        QStringLiteral("UPDATE tblSupplyRequest SET srqstatus = ? WHERE srqid = ? AND srqstatus = ?"),
        {RequestTaken, request.id, RequestOpen});
    // This guards against a status change between requireOpenRequest and this update.
    if (closed.rowsAffected != 1)
        refuse(QStringLiteral("Vraag %1 is niet meer open").arg(request.id));

    // New supply goes to the next catalogue, as the grower's own entry does.
    QDate sellDate = saleDay.nextCatalogDate();
    // Falls back to the current catalogue date when there is no next one, and refuses when neither
    // is known.
    if (!sellDate.isValid())
        sellDate = saleDay.catalogDate();
    if (!sellDate.isValid())
        refuse(QStringLiteral("Er is geen komende verkoopdag"));
    // The chosen sale day at midnight serves as both the sell date and the deliver date of the
    // lot.
    const QVariant sell = db.dateTimeValue(sellDate.startOfDay());
    const QVariant stamp = db.dateTimeValue(QDateTime::currentDateTime());

    // The lot gets a fresh uppercase UUID without braces as its global id. It records box content,
    // total amount, original boxes and the request's codes, with the buyer's price as both
    // transaction price and sale price, and the remark "VRAAG" plus the request id.
    const auto lot = context.query(
        QStringLiteral(
            "INSERT INTO tblSupply (splglobalid, splproducerid, splboxes, splboxcontent, spltotalamount, "
            "splboxesoriginal, splcondition, splcultivar, splunit, splemballage, splsex, spldivision, "
            "splsize, "
            "splquality, splstatus, spltransactionprice, splselldate, spldeliverdate, splauction, splremark, "
            "splsaleprice, splsendtokvz, splstartdate, splminamount, splOriginCountry, splbookedby, "
            "splchangedby) VALUES (?, ?, 0, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0, ?, ?, 1, ?, 1, "
            "'NL', "
            "?, ?) RETURNING splid"),
        {QUuid::createUuid().toString(QUuid::Id128).toUpper(),
         supplier,
         request.content,
         qint64(request.boxes) * request.content,
         request.boxes,
         request.condition,
         request.cultivar,
         request.unit,
         request.emballage,
         request.sex,
         request.division,
         request.size,
         request.quality,
         LotSent,
         price,
         sell,
         sell,
         QStringLiteral("VRAAG %1").arg(request.id),
         price,
         stamp,
         changedBy,
         changedBy});
    // An empty result yields lot id 0.
    const qint64 lotId = lot.rows.value(0).value(0).toLongLong();
    context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), lotId}});
    logLine(context, LogTypeSupply, lotId, supplier, changedBy,
            QStringLiteral("aanvoer aangemaakt uit vraag %1: %2 fust x %3 prijs %4")
                .arg(request.id)
                .arg(request.boxes)
                .arg(request.content)
                .arg(price, 0, 'f', 2),
            stamp, sell);

    // The sale is a transaction on the new lot for the buyer, covering all of the request's boxes
    // at the buyer's price, with no bid (trabidid NULL).
    const auto sale = context.query(
        QStringLiteral(
            "INSERT INTO tblTransactions (trasupplyid, trabidid, trabuyerid, traamount, traprice, "
            "trafromhome, trastatus, traBackOffice, traDate) VALUES (?, NULL, ?, ?, ?, 0, 1, 0, ?) "
            "RETURNING traid"),
        {lotId, request.buyer, request.boxes, price, stamp});
    // The transaction id comes back from RETURNING and is used to mark the row changed and in the
    // second log line.
    const qint64 transaction = sale.rows.value(0).value(0).toLongLong();
    context.touch(QStringLiteral("tblTransactions"), {{QStringLiteral("traid"), transaction}});
    logLine(context, LogTypeSale, lotId, supplier, changedBy,
            QStringLiteral("vraag %1: transactie %2 koper %3 aantal %4 prijs %5")
                .arg(request.id)
                .arg(transaction)
                .arg(request.buyer)
                .arg(request.boxes)
                .arg(price, 0, 'f', 2),
            stamp, sell);

    // This runs last, after the lot and sale exist, and records on the request the lot number, the
    // winning grower and the price paid.
    context.query(QStringLiteral("UPDATE tblSupplyRequest SET srqLotnumber = ?, srqSupplierID = ?, "
                                 "srqPriceSupplier = ? WHERE srqid = ?"),
                  {lotId, supplier, price, request.id});
    return lotId;
}

// spUpdateSupplierPriceRequest: the grower's answer. The buyer's own price (compared in cents) takes the
// request and answers the new lot's number; any other price is a counter offer on the open request (0).
Procedure updateSupplierPriceRequest(Database &db, SaleDay &saleDay)
{
    // @SupplierID names the grower being answered for, which need not be the logged-on account
    // itself.
    Procedure p{QStringLiteral("spUpdateSupplierPriceRequest"),
                {result(), input(QStringLiteral("@ID"), FieldType::Integer),
                 input(QStringLiteral("@Price"), FieldType::Float),
                 input(QStringLiteral("@SupplierID"), FieldType::Integer)},
                {}};
    // Order matters: both ids are read first, then the grower is checked, then the price, and the
    // request is read last, so an invalid caller learns nothing about the request.
    p.handler = [&db, &saleDay](Context &context, Params &params) {
        const qint64 id = requiredId(params, QStringLiteral("@ID"));
        const qint64 supplier = requiredId(params, QStringLiteral("@SupplierID"));
        requireSupplier(context, supplier);
        const qint64 cents = priceInCents(params.byName(QStringLiteral("@Price")));
        const Request request = requireOpenRequest(context, id);

        // Compared in whole cents. With a stored 2.50, a grower sending 2.5 takes the request,
        // while 2.49 becomes a counter offer.
        if (cents == request.priceCents) {
            params.set(ReturnValue, takeRequest(context, db, saleDay, request, supplier));
            return ProcResult{};
        }
        // A counter offer overwrites any earlier grower's price and id, so only the latest offer
        // is kept.
        context.touch(QStringLiteral("tblSupplyRequest"), {{QStringLiteral("srqid"), id}});
        // Like the take path, the update is conditional on the status still being open, so an
        // offer cannot land on a request taken in the meantime.
        const auto offered = context.query(
            QStringLiteral("UPDATE tblSupplyRequest SET srqPriceSupplier = ?, srqSupplierID = ? "
                           "WHERE srqid = ? AND srqstatus = ?"),
            {double(cents) / 100.0, supplier, id, RequestOpen});
        if (offered.rowsAffected != 1)
            refuse(QStringLiteral("Vraag %1 is niet meer open").arg(id));
        return done(params);
    };
    return p;
}

} // namespace

// The handlers capture db and saleDay by reference, so both must outlive the server's use of these
// procedures.
void registerSupplyRequests(kit::server::Server &server, Database &db, SaleDay &saleDay)
{
    server.addProvider(supplyRequestProvider());
    server.addProcedure(overviewSupplyRequest(db));
    server.addProcedure(insertSupplyRequest(db));
    server.addProcedure(updateSupplierPriceRequest(db, saleDay));
}

} // namespace auction
