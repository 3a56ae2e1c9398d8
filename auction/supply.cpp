// Supply entry: the lot provider with its row rules (what the server accepts of a lot change, what a grower
// may change, the check before sending), the grower's box relations, the whitelisted re-read of a lot, and
// the procedures (lot checks before sending, minimum prices, the MIRVEL SELECT history, blind sale, the
// cultivar, size and basket pickers). Lot photos are photos.cpp's.
//
// A lot or box relation opens only for a grower the account may act for (access.h), and every change row
// must belong to such a grower before and after the change.

#include "access.h"
#include "database.h"
#include "registration.h"
#include "shared.h"

#include "auction/declare.h"
#include "kit/error.h"
#include "kit/protocol.h"
#include "kit/server/server.h"

#include <QDate>
#include <QRegularExpression>

namespace auction {

namespace {

using namespace auction::declare;

using kit::FieldDef;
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

// Answers of spCheckSupply.
constexpr int InvalidSize = -2;
// The answers are tried in the order validity() checks them. A lot with both a wrong size and a
// wrong condition answers InvalidSize (-2), never InvalidCondition.
constexpr int InvalidCondition = -1;
constexpr int Valid = 1;

// The longest cultivar filter a client may send; a longer one is refused rather than run.
constexpr int MaxFilterIds = 10000;

// A reference code as the lot stores it (text); a code that is no number matches nothing.
std::optional<qint64> codeOf(const QVariant &value)
{
    // Leading and trailing spaces are dropped before parsing, so " 12 " gives 12. Text such as
    // "12a", an empty text and a null value all give std::nullopt.
    bool ok = false;
    const qint64 code = value.toString().trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(code) : std::nullopt;
}

// The columns of a tblSupply row that the checks and procedures below need, filled only by
// requireOwnLot. Cultivar, size and condition stay as stored, so codeOf can later decide whether
// they are numbers.
struct Lot {
    qint64 id = 0;
    qint64 producer = 0;
    QVariant cultivar, size, condition;
    qint64 boxes = 0, boxContent = 0, rest = 0;
    bool isSelect = false, isAuction = false;
};

// The lot, once it is known to be one the account may act for.
Lot requireOwnLot(const Context &context, qint64 id)
{
    // The values are read by position. The column order of this SELECT must therefore match the
    // order of Lot's members in the initialiser below.
    const auto found = context.query(
        QStringLiteral("SELECT splproducerid, splcultivar, splsize, splcondition, splboxes, splboxcontent, "
                       "splRest, splIsSelect, splauction FROM tblSupply WHERE splid = ?"),
        {id});
    // An unknown lot number is refused with a plain error before any access check is made.
    if (found.rows.isEmpty())
        throw kit::Error(QStringLiteral("Partij %1 bestaat niet").arg(id));
    const Row &r = found.rows.first();
    // splIsSelect and splauction count as set for any nonzero value.
    Lot lot{id,
            r.at(0).toLongLong(),
            r.at(1),
            r.at(2),
            r.at(3),
            r.at(4).toLongLong(),
            r.at(5).toLongLong(),
            r.at(6).toLongLong(),
            r.at(7).toInt() != 0,
            r.at(8).toInt() != 0};
    // The access check runs after the read because it needs the lot's grower. A lot of a grower
    // the session may not act for is refused with Kind::Denied.
    if (!mayActFor(context, lot.producer))
        throw kit::Error(QStringLiteral("Partij %1 hoort niet bij deze gebruiker").arg(id),
                         kit::Error::Kind::Denied);
    return lot;
}

// The sizes graded for a cultivar's crop, shared by the size picker and the check before sending.
const QString ValidSizesSql =
    QStringLiteral("SELECT s.szeid, s.szedescription, s.szeudb FROM tblValidSizes v "
                   "JOIN tblSize s ON s.szeid = v.vszsizeid JOIN tblCultivars c ON c.cltsexudb = v.vszsexudb "
                   "WHERE c.cltid = ? AND s.szeActive = 1");

// spCheckSupply's answer for a lot: first the size must be one graded for its cultivar, then the condition
// one in use.
int validity(const Context &context, const Lot &lot)
{
    // A cultivar, size or condition that is not a number fails its check without a query being
    // run.
    const std::optional<qint64> cultivar = codeOf(lot.cultivar);
    const std::optional<qint64> size = codeOf(lot.size);
    const std::optional<qint64> condition = codeOf(lot.condition);
    // The shared size query is narrowed to the lot's own size. No row means the size is inactive
    // or is not graded for the cultivar's crop.
    if (!cultivar || !size ||
        context.query(ValidSizesSql + QStringLiteral(" AND s.szeid = ?"), {*cultivar, *size}).rows.isEmpty())
        return InvalidSize;
    // A condition passes only if it exists with cndConditionActive and cndActive set and
    // cndVervallen clear.
    if (!condition ||
        context
            .query(QStringLiteral("SELECT 1 FROM tblConditions WHERE cndid = ? AND cndConditionActive = 1 "
                                  "AND cndActive = 1 AND cndVervallen = 0"),
                   {*condition})
            .rows.isEmpty())
        return InvalidCondition;
    return Valid;
}

// Answers one row with a single VALID column. A lot the session may not act for is refused by
// requireOwnLot rather than answered.
Procedure checkSupply()
{
    Procedure p{
        QStringLiteral("spCheckSupply"), {result(), input(QStringLiteral("@ID"), FieldType::Integer)}, {}};
    p.handler = [](Context &context, Params &params) {
        const Lot lot = requireOwnLot(context, requiredId(params, QStringLiteral("@ID")));
        return done(params, {FieldDefs{integer(QStringLiteral("VALID"))}, {Row{validity(context, lot)}}});
    };
    return p;
}

Procedure minimumPrice()
{
    Procedure p{QStringLiteral("spGetMinimumPrice"),
                {result(), input(QStringLiteral("@sex"), FieldType::Integer),
                 input(QStringLiteral("@size"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        // Called for its effect on the session; the value it returns is not used.
        actorOf(context);
        const FieldDefs fields{real(QStringLiteral("MINPRICE"))};
        // A sex and size pair with no minimum price gives an empty result, not an error.
        const QList<Row> rows = kit::server::selectRows(
            context.database(),
            QStringLiteral(
                "SELECT mnpprice AS MINPRICE FROM tblMinimumPrices WHERE mnpsexid = ? AND mnpsizeid = ?"),
            {requiredId(params, QStringLiteral("@sex")), requiredId(params, QStringLiteral("@size"))},
            fields);
        return done(params, {fields, rows});
    };
    return p;
}

Procedure insertSupplyHistory(Database &db)
{
    Procedure p{QStringLiteral("spInsertSupplyHistory"),
                {result(), input(QStringLiteral("@SupplyId"), FieldType::Integer)},
                {}};
    // requireOwnLot both refuses a lot of another grower and supplies the current counts copied
    // into the history row.
    p.handler = [&db](Context &context, Params &params) {
        const Lot lot = requireOwnLot(context, requiredId(params, QStringLiteral("@SupplyId")));
        // Only MIRVEL SELECT lots are corrected against what was delivered.
        if (!lot.isSelect)
            throw kit::Error(QStringLiteral("Partij %1 is geen MIRVEL SELECT partij").arg(lot.id));
        // The history row copies the lot's boxes, box content and rest as they stand now, stores a
        // cultivar that is not a number as 0, and is stamped with the server's local time through
        // db.dateTimeValue. RETURNING yields the new key.
        const auto inserted = context.query(
            QStringLiteral("INSERT INTO tblSupplyHistory (SupplyId, ProducerId, Boxes, BoxContent, Rest, "
                           "CultivarId, HistoryDate) VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING SupplyHistoryId"),
            {lot.id, lot.producer, lot.boxes, lot.boxContent, lot.rest, codeOf(lot.cultivar).value_or(0),
             db.dateTimeValue(QDateTime::currentDateTime())});
        // The key of the new history row is passed to context.touch for tblSupplyHistory.
        context.touch(QStringLiteral("tblSupplyHistory"),
                      {{QStringLiteral("SupplyHistoryId"), inserted.rows.first().at(0)}});
        return done(params);
    };
    return p;
}

Procedure updateBlind()
{
    Procedure p{QStringLiteral("splUpdateBlindVeilen"),
                {result(), input(QStringLiteral("@SupplyID"), FieldType::Integer),
                 input(QStringLiteral("@Blind"), FieldType::Boolean)},
                {}};
    p.handler = [](Context &context, Params &params) {
        // The lot must be one the session may act for, and the isAuction and isSelect flags used
        // below come from the same read.
        const Lot lot = requireOwnLot(context, requiredId(params, QStringLiteral("@SupplyID")));
        const Param &blind = params.byName(QStringLiteral("@Blind"));
        // A missing @Blind is refused rather than read as false.
        if (blind.isNull())
            throw kit::Error(QStringLiteral("Parameter @Blind is niet opgegeven"), kit::Error::Kind::Syntax);
        // A direct sale has its price on show: only auction and MIRVEL SELECT lots are sold blind.
        if (!lot.isAuction && !lot.isSelect)
            throw kit::Error(
                QStringLiteral("Partij %1 wordt niet geveild en kan niet blind worden verkocht").arg(lot.id));
        context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), lot.id}});
        // true is stored as 1 and false as 0.
        context.query(QStringLiteral("UPDATE tblSupply SET splBlind = ? WHERE splid = ?"),
                      {blind.value.toBool() ? 1 : 0, lot.id});
        return done(params);
    };
    return p;
}

// "" for every cultivar, or "(1, 2, 3)"; anything else is refused.
QList<qint64> parseIdList(const QString &text)
{
    // Accepts only a parenthesised, comma-separated list of one- to nine-digit numbers, with
    // optional spaces, such as "(12, 7,300)". Nine digits keep each id below 10^9, so toLongLong
    // cannot overflow.
    static const QRegularExpression shape(QStringLiteral("^\\(\\s*\\d{1,9}(\\s*,\\s*\\d{1,9})*\\s*\\)$"));
    const QString list = text.trimmed();
    // Blank or all-space text means no filter and is returned as an empty list.
    if (list.isEmpty())
        return {};
    if (!shape.match(list).hasMatch())
        throw kit::Error(QStringLiteral("Ongeldige lijst van cultivars: verwacht (id, id, ...)"),
                         kit::Error::Kind::Syntax);
    QList<qint64> ids;
    // The parentheses are cut off and each piece between commas is parsed. For example, "(1, 2,
    // 3)" becomes "1, 2, 3" and then 1, 2 and 3. The pattern has already made every piece digits,
    // so no parse fails.
    for (const QString &part : list.mid(1, list.size() - 2).split(QLatin1Char(',')))
        ids.append(part.trimmed().toLongLong());
    // The length limit is applied only after the whole text has been split, so a list of more than
    // MaxFilterIds ids is refused here.
    if (ids.size() > MaxFilterIds)
        throw kit::Error(QStringLiteral("De lijst van cultivars is te lang (%1)").arg(ids.size()),
                         kit::Error::Kind::Syntax);
    return ids;
}

Procedure filteredCultivars()
{
    Procedure p{QStringLiteral("spGetFilteredCultivars"),
                {result(), input(QStringLiteral("@IdList"), FieldType::String)},
                {}};
    p.handler = [](Context &context, Params &params) {
        actorOf(context);
        const QList<qint64> ids = parseIdList(params.byName(QStringLiteral("@IdList")).asString());
        const FieldDefs fields{
            integer(QStringLiteral("cltid")),           text(QStringLiteral("cltdescription"), 50),
            integer(QStringLiteral("cltudb")),          text(QStringLiteral("sexname"), 20),
            text(QStringLiteral("sexdescription"), 20), text(QStringLiteral("divisionname"), 20),
            text(QStringLiteral("dvsdescription"), 20)};
        // sexname and sexdescription, like divisionname and dvsdescription, are the same column
        // selected twice under two names, to match the seven fields. Only active cultivars that
        // are not expired are listed.
        QString sql = QStringLiteral(
            "SELECT c.cltid, c.cltdescription, c.cltudb, sx.sexdescription AS sexname, sx.sexdescription, "
            "dvs.dvsdescription AS divisionname, dvs.dvsdescription FROM tblCultivars c "
            "LEFT JOIN tblSex sx ON sx.sexudb = c.cltsexudb "
            "LEFT JOIN tblDivision dvs ON dvs.dvsudb = c.cltdivisionudb "
            "WHERE c.cltActive = 1 AND c.cltVervallen = 0");
        QVariantList values;
        // With an id list, one placeholder is added and one id bound per id. For example, (4, 9)
        // adds AND c.cltid IN (?, ?). With no list, every active, unexpired cultivar is returned.
        if (!ids.isEmpty()) {
            QStringList marks;
            for (qint64 id : ids) {
                marks.append(QStringLiteral("?"));
                values.append(id);
            }
            sql += QStringLiteral(" AND c.cltid IN (%1)").arg(marks.join(QStringLiteral(", ")));
        }
        // Cultivars with the same description are kept in a fixed order by their id.
        sql += QStringLiteral(" ORDER BY c.cltdescription, c.cltid");
        return done(params, {fields, kit::server::selectRows(context.database(), sql, values, fields)});
    };
    return p;
}

Procedure validSizes()
{
    Procedure p{QStringLiteral("spGetValidSizes"),
                {result(), input(QStringLiteral("@CultivarID"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        actorOf(context);
        const FieldDefs fields{integer(QStringLiteral("szeid")), text(QStringLiteral("szedescription"), 20),
                               integer(QStringLiteral("szeudb"))};
        // Uses the shared size query without a size narrowing, ordered by vszorder. A cultivar
        // with no graded active sizes gives an empty list.
        return done(params,
                    {fields, kit::server::selectRows(
                                 context.database(), ValidSizesSql + QStringLiteral(" ORDER BY v.vszorder"),
                                 {requiredId(params, QStringLiteral("@CultivarID"))}, fields)});
    };
    return p;
}

Procedure allBaskets()
{
    Procedure p{QStringLiteral("spGetAllBaskets"), {result()}, {}};
    // Lists every basket, active or not. The inner JOIN leaves out a basket whose condition row
    // does not exist.
    p.handler = [](Context &context, Params &params) {
        actorOf(context);
        const FieldDefs fields{text(QStringLiteral("MANDJE"), 32), text(QStringLiteral("KWALITEIT"), 70),
                               boolean(QStringLiteral("AKTIEF"))};
        // A basket line of a condition that is no longer in use is shown as inactive.
        const QString sql = QStringLiteral(
            "SELECT b.bskname AS MANDJE, c.cnddescription AS KWALITEIT, CASE WHEN b.bskactive = 1 AND "
            "c.cndActive = 1 AND c.cndVervallen = 0 THEN 1 ELSE 0 END AS AKTIEF FROM tblBaskets b "
            "JOIN tblConditions c ON c.cndid = b.bskcndid ORDER BY b.bskname, b.bskorder, b.bskid");
        return done(params, {fields, kit::server::selectRows(context.database(), sql, {}, fields)});
    };
    return p;
}

// Refusals of a lot change name the lot: its number, or "Nieuwe partij".
[[noreturn]] void refuseLotChange(const FieldDefs &fields, const kit::proto::DeltaRow &delta,
                                  const Row *before, const QString &reason)
{
    // The lot number comes from the stored row when there is one, otherwise from the delta's
    // original values; with neither, the lot is named as a new one. The function always throws
    // with Kind::Denied, whatever the reason.
    const int idColumn = fields.indexOf(QStringLiteral("splid"));
    QVariant id = before && idColumn >= 0 ? before->value(idColumn) : QVariant();
    if (isNull(id))
        id = valueFor(delta.original, QStringLiteral("splid")).value_or(QVariant());
    const QString lotName =
        isNull(id) ? QStringLiteral("Nieuwe partij") : QStringLiteral("Partij %1").arg(id.toString());
    throw kit::Error(lotName + QStringLiteral(": ") + reason, kit::Error::Kind::Denied);
}

// What a grower writes when it enters or changes a lot that is not yet sent.
const QStringList &lotEntryColumns()
{
    // Matched case-insensitively by checkGrowerLotChange. For a grower, a column in this list may
    // take any value that passes checkSupplyChange.
    static const QStringList columns{
        QStringLiteral("splproducerid"),    QStringLiteral("splboxes"),
        QStringLiteral("splboxcontent"),    QStringLiteral("spltotalamount"),
        QStringLiteral("splboxesoriginal"), QStringLiteral("splcondition"),
        QStringLiteral("splcultivar"),      QStringLiteral("splunit"),
        QStringLiteral("splemballage"),     QStringLiteral("splsex"),
        QStringLiteral("spldivision"),      QStringLiteral("splsize"),
        QStringLiteral("splquality"),       QStringLiteral("spltransactionprice"),
        QStringLiteral("spllocationid"),    QStringLiteral("splselldate"),
        QStringLiteral("spldeliverdate"),   QStringLiteral("splhall"),
        QStringLiteral("splhalllocation"),  QStringLiteral("splauction"),
        QStringLiteral("splremark"),        QStringLiteral("splsaleprice"),
        QStringLiteral("splminamount"),     QStringLiteral("splexpect"),
        QStringLiteral("splOriginCountry"), QStringLiteral("splcertificaatnr"),
        QStringLiteral("sploogstjaar"),     QStringLiteral("splPhoto"),
        QStringLiteral("splRest"),          QStringLiteral("splBlind"),
        QStringLiteral("splIsSelect"),
    };
    return columns;
}

// Who entered and who last changed the lot: the account logged on, nobody else.
const QStringList &lotAuditColumns()
{
    // A grower may write these only as null or as its own user id.
    static const QStringList columns{QStringLiteral("splbookedby"), QStringLiteral("splchangedby")};
    return columns;
}

// The auction's own columns as they stand on a lot that is entered or changed: a grower may write them only
// with these values (a changed lot must be sent again), apart from sending itself.
const QVariantMap &lotUnsentState()
{
    // Values are compared after kit::coerce to each field's type. For a new lot, valueAfter in
    // checkGrowerLotChange also takes these as the values before the change.
    static const QVariantMap state{{QStringLiteral("splstatus"), 0},
                                   {QStringLiteral("splsendtokvz"), false},
                                   {QStringLiteral("splIsConfirmed"), false},
                                   {QStringLiteral("splBackOffice"), 0},
                                   {QStringLiteral("splcatalognumber"), 0}};
    return state;
}

// Refuses (kit::Error naming the lot) a lot change the server does not accept: deleting a sent lot, a text
// longer than its field, negative quantities or prices, an implausible harvest year.
void checkSupplyChange(const kit::server::Context &context, const FieldDefs &fields,
                       const kit::proto::DeltaRow &delta, const Row *before)
{
    using Op = kit::proto::DeltaRow::Op;
    // refuseLotChange never returns, so each call of refuse ends the check.
    auto refuse = [&](const QString &reason) { refuseLotChange(fields, delta, before, reason); };

    // Deleting is refused only for a stored row whose splsendtokvz is true. All checks after this
    // branch are for inserts and updates.
    if (delta.op == Op::Delete) {
        const int sent = fields.indexOf(QStringLiteral("splsendtokvz"));
        if (before && sent >= 0 && before->value(sent).toBool())
            refuse(QStringLiteral("is al definitief verzonden en kan niet worden verwijderd"));
        return;
    }

    // Quantity and price columns that may not be negative, matched case-insensitively against the
    // field names.
    static const QStringList counts = {QStringLiteral("splboxes"),
                                       QStringLiteral("splboxcontent"),
                                       QStringLiteral("spltotalamount"),
                                       QStringLiteral("splboxesoriginal"),
                                       QStringLiteral("splRest"),
                                       QStringLiteral("splminamount"),
                                       QStringLiteral("splLogistiekAantal"),
                                       QStringLiteral("splsaleprice"),
                                       QStringLiteral("spltransactionprice")};
    // Only values the change carries are checked; read-only fields and null values are skipped.
    // For example, a 51-character splremark is refused against its size of 50, and a
    // splOriginCountry of three letters against its size of 2.
    for (const FieldDef &field : fields) {
        if (field.readOnly)
            continue;
        const std::optional<QVariant> value = valueFor(delta.current, field.name);
        if (!value || isNull(*value))
            continue;
        if (field.type == FieldType::String && field.size > 0 && value->toString().size() > field.size)
            refuse(QStringLiteral("%1 is langer dan %2 tekens").arg(field.name).arg(field.size));
        if (counts.contains(field.name, Qt::CaseInsensitive) && value->toDouble() < 0)
            refuse(QStringLiteral("%1 mag niet negatief zijn").arg(field.name));
    }
    // The hall's codes are the server's, whichever window writes one.
    if (const std::optional<QVariant> hall = valueFor(delta.current, QStringLiteral("splhalllocation"));
        hall && !isNull(*hall) && !hall->toString().trimmed().isEmpty() && hall->toString().size() <= 32 &&
        !isHallLocation(context, hall->toString()))
        refuse(QStringLiteral("hal locatie %1 bestaat niet").arg(hall->toString()));
    // The harvest year must parse as a whole number from 1900 up to one year after the current
    // year. Next year passes, the year after is refused, and so is any text that is not a number.
    if (const std::optional<QVariant> year = valueFor(delta.current, QStringLiteral("sploogstjaar"));
        year && !isNull(*year)) {
        bool ok = false;
        const qint64 y = year->toString().toLongLong(&ok);
        const int latest = QDate::currentDate().year() + 1;
        if (!ok || y < 1900 || y > latest)
            refuse(
                QStringLiteral("oogstjaar %1 ligt niet tussen 1900 en %2").arg(year->toString()).arg(latest));
    }
}

// Refuses what a grower (or an agent for it) may not do to a lot: write another column than the entry fields,
// the auction's own columns, or anything of a sent lot but the choice for an unsold one; and sending other
// than definitive with status 1 together.
void checkGrowerLotChange(const kit::server::Context &context, const FieldDefs &fields,
                          const kit::proto::DeltaRow &delta, const Row *before)
{
    auto refuse = [&](const QString &reason) { refuseLotChange(fields, delta, before, reason); };
    if (delta.op == kit::proto::DeltaRow::Op::Delete)
        return; // only an unsent lot, which checkSupplyChange sees to
    // The column's value after the change: the delta's value coerced to the field type, otherwise
    // the stored value, otherwise, for a new lot, the unsent default.
    const auto valueAfter = [&](const QString &column) {
        const FieldDef &field = fields.at(fields.indexOf(column));
        const std::optional<QVariant> changed = valueFor(delta.current, column);
        if (changed)
            return kit::coerce(*changed, field.type);
        return before ? before->value(fields.indexOf(column)) : lotUnsentState().value(column);
    };

    // For a lot already sent, the only change allowed carries splstatus alone, on a lot whose
    // stored status is lotstatus::Inactive, to a value in InactiveChoices. Any other change is
    // refused, even one that repeats a stored value.
    if (before && before->value(fields.indexOf(QStringLiteral("splsendtokvz"))).toBool()) {
        // A sent lot is the auction's; of an unsold one the grower chooses what becomes of it, nothing else.
        const std::optional<QVariant> status = valueFor(delta.current, QStringLiteral("splstatus"));
        if (delta.current.size() == 1 && status &&
            before->value(fields.indexOf(QStringLiteral("splstatus"))).toInt() == lotstatus::Inactive &&
            InactiveChoices.contains(kit::coerce(*status, FieldType::Integer).toInt()))
            return;
        refuse(QStringLiteral("is al definitief verzonden en kan niet meer worden gewijzigd"));
    }

    // Audit columns are compared with this id.
    const qint64 self = actorOf(context).userId;
    // Each column the change carries falls into one of three groups. Entry columns pass. Audit
    // columns must be null or the logged-on account. Any other column must be one of the auction's
    // own columns, and must hold its unsent value unless it is part of sending.
    for (auto it = delta.current.cbegin(); it != delta.current.cend(); ++it) {
        const QString &column = it.key();
        if (lotEntryColumns().contains(column, Qt::CaseInsensitive))
            continue;
        const FieldDef &field = fields.at(fields.indexOf(column));
        const QVariant value = kit::coerce(it.value(), field.type);
        if (lotAuditColumns().contains(column, Qt::CaseInsensitive)) {
            if (!isNull(value) && value.toLongLong() != self)
                refuse(QStringLiteral("%1 is de aangemelde gebruiker (%2)").arg(column).arg(self));
            continue;
        }
        const auto unsent = lotUnsentState().constFind(column);
        if (unsent == lotUnsentState().cend())
            refuse(QStringLiteral("%1 wordt niet door de kweker gewijzigd").arg(column));
        // Here splsendtokvz true and splstatus lotstatus::Sent pass individually. Whether they
        // come together is checked after the loop.
        const bool sending = (column == QLatin1String("splsendtokvz") && value.toBool()) ||
                             (column == QLatin1String("splstatus") && value.toInt() == lotstatus::Sent);
        if (!isNull(value) && !sending && value != kit::coerce(*unsent, field.type))
            refuse(QStringLiteral("%1 wordt door de veiling gezet").arg(column));
    }
    // Sending is one step: definitive and status 1 together.
    const bool sent = valueAfter(QStringLiteral("splsendtokvz")).toBool();
    const int status = valueAfter(QStringLiteral("splstatus")).toInt();
    // For example, setting splsendtokvz true while splstatus stays 0 is refused, as is status Sent
    // with splsendtokvz false. An unsent lot must keep status 0.
    if (status != (sent ? lotstatus::Sent : 0))
        refuse(QStringLiteral("wordt verzonden met splsendtokvz en splstatus 1 samen"));
}

// Refuses sending a lot (the change sets splsendtokvz) that spCheckSupply would not pass; `after` is the lot
// as the change left it.
void checkLotToSend(const kit::server::Context &context, const FieldDefs &fields,
                    const kit::proto::DeltaRow &delta, const Row &after)
{
    // Acts only when this change itself sets splsendtokvz true. A lot left unsent, or a change
    // that does not carry the column, is not checked.
    const std::optional<QVariant> sent = valueFor(delta.current, QStringLiteral("splsendtokvz"));
    if (!sent || !kit::coerce(*sent, FieldType::Boolean).toBool())
        return;
    // The lot is read again from tblSupply by the id in after. This repeats the ownership check
    // and gives validity the stored cultivar, size and condition.
    const Lot lot = requireOwnLot(context, after.value(fields.indexOf(QStringLiteral("splid"))).toLongLong());
    // No break follows the refusals because refuseLotChange never returns.
    switch (validity(context, lot)) {
    case InvalidSize:
        refuseLotChange(fields, delta, &after,
                        QStringLiteral("kan niet definitief worden geplaatst: ongeldige maat"));
    case InvalidCondition:
        refuseLotChange(fields, delta, &after,
                        QStringLiteral("kan niet definitief worden geplaatst: ongeldige conditie"));
    default:
        break;
    }
}

// One static list serves the provider, its row checks and the re-read data set. The text sizes
// here are the limits checkSupplyChange enforces, and the fields wrapped in computed() are
// VWSUPPLY's derived columns.
const FieldDefs &supplyFields()
{
    static const FieldDefs fields{
        text("splglobalid", 32),
        key("splid", FieldType::AutoInc),
        integer("splproducerid"),
        integer("splboxes"),
        integer("splboxcontent"),
        integer("spltotalamount"),
        integer("splboxesoriginal"),
        text("splcondition", 32),
        text("splcultivar", 32),
        text("splunit", 32),
        text("splemballage", 32),
        text("splsex", 32),
        text("spldivision", 32),
        text("splsize", 32),
        text("splquality", 64),
        integer("splstatus"),
        real("spltransactionprice"),
        integer("spllocationid"),
        dateTime("splselldate"),
        dateTime("spldeliverdate"),
        dateTime("spldatelogistics"),
        integer("splhall"),
        text("splhalllocation", 32),
        integer("splcatalognumber"),
        boolean("splauction"),
        text("splremark", 50),
        real("splsaleprice"),
        boolean("splsendtokvz"),
        dateTime("splstartdate"),
        integer("splminamount"),
        boolean("splexpect"),
        integer("splBackOffice"),
        text("splOriginCountry", 2),
        text("splcertificaatnr", 32),
        integer("sploogstjaar"),
        integer("splLogistiekAantal"),
        blob("splPhoto"),
        computed(integer("FotoGrootte")),
        computed(text("Kweker", 32)),
        computed(integer("Betrouwbaarheid")),
        computed(text("conditionname", 70)),
        computed(text("cultivarname", 50)),
        computed(text("sexname", 20)),
        computed(text("locationname", 32)),
        computed(text("divisionname", 20)),
        computed(text("sizename", 20)),
        computed(text("unitname", 20)),
        computed(text("emballagename", 20)),
        integer("splRest"),
        integer("splbookedby"),
        integer("splchangedby"),
        computed(text("Kweker2", 64)),
        computed(integer("TotalBids")),
        boolean("splBlind"),
        boolean("splIsSelect"),
        boolean("splIsConfirmed"),
    };
    return fields;
}

// The grower a staff session opens the lots of while it registers photos: every grower's lots of today's
// and later sale days, sent or not.
constexpr qint64 EveryGrower = -1;

std::optional<kit::server::ParamScope> comingLotsScope(const Database &db, const QVariant &producer)
{
    // Only EveryGrower gets a scope of its own; a null value or a real grower number answers
    // std::nullopt.
    if (isNull(producer) || producer.toLongLong() != EveryGrower)
        return std::nullopt;
    // The bound is today's local midnight, so every lot with a sale date from the start of today
    // onward is kept. In the row test, a lot without a valid sale date fails.
    const QDateTime today = QDate::currentDate().startOfDay();
    kit::server::ParamScope scope;
    scope.where = QStringLiteral("p.splselldate >= ?");
    scope.bindings = {db.dateTimeValue(today)};
    scope.matches = [today](const FieldDefs &fields, const Row &row) {
        const QDateTime sells =
            Database::dateTimeFromValue(row.value(fields.indexOf(QStringLiteral("splselldate"))));
        return sells.isValid() && sells >= today;
    };
    return scope;
}

Provider supplyProvider(const Database &db)
{
    Provider provider;
    provider.name = QStringLiteral("tblSupplyFilteredKweker");
    provider.select = QStringLiteral("SELECT * FROM VWSUPPLY");
    provider.fields = supplyFields();
    // The single producerid parameter concerns splproducerid and uses comingLotsScope for the
    // staff-wide case.
    provider.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("splproducerid"),
                        [&db](const QVariant &producer) { return comingLotsScope(db, producer); }}};
    provider.updateTable = QStringLiteral("tblSupply");
    provider.writableColumns = writableOf(provider.fields);
    // Same rule as the sold-supply provider: EveryGrower only for staff, any other value through
    // requireGrowerParam.
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        const kit::Param *producer = params.find(QStringLiteral("producerid"));
        if (producer && !producer->isNull() && producer->value.toLongLong() == EveryGrower) {
            if (!actorOf(context).isStaff())
                throw kit::Error(QStringLiteral("De partijen van alle kwekers zijn alleen voor medewerkers "
                                                "van de veiling"),
                                 kit::Error::Kind::Denied);
            return;
        }
        requireGrowerParam(context, params, QStringLiteral("producerid"));
    };
    // Every change is checked in three steps. First, requireGrowerOfChange checks the row's
    // grower. Second, the server's own limits apply, which staff must also meet. Third, the grower
    // limits apply, which staff skip.
    provider.authorizeRow = [](Context &context, const DeltaRow &delta, const Row *before) {
        requireGrowerOfChange(context, supplyFields(), QStringLiteral("splproducerid"), delta, before);
        checkSupplyChange(context, supplyFields(), delta, before);
        if (!actorOf(context).isStaff())
            checkGrowerLotChange(context, supplyFields(), delta, before);
    };
    // Runs with the row as stored. Staff may send a lot without the size and condition check.
    provider.checkStored = [](Context &context, const DeltaRow &delta, const Row &after) {
        if (!actorOf(context).isStaff())
            checkLotToSend(context, supplyFields(), delta, after);
    };
    return provider;
}

Provider fustRelationProvider()
{
    Provider provider;
    provider.name = QStringLiteral("tblFustRelationsFiltered");
    provider.select =
        QStringLiteral("SELECT f.usfid, f.usfuserid, f.usffustid, f.usfdefault, "
                       "e.embdescription AS fustname, f.usfuserid AS fusProducerID "
                       "FROM tblUserFustRelations f LEFT JOIN tblEmballage e ON e.embid = f.usffustid");
    provider.fields = {key("usfid", FieldType::AutoInc),
                       integer("usfuserid"),
                       integer("usffustid"),
                       boolean("usfdefault"),
                       computed(text("fustname", 50)),
                       computed(integer("fusProducerID"))};
    // producerid concerns usfuserid and has no scope function of its own.
    provider.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("usfuserid")}};
    provider.updateTable = QStringLiteral("tblUserFustRelations");
    provider.writableColumns = writableOf(provider.fields);
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        requireGrowerParam(context, params, QStringLiteral("producerid"));
    };
    // The field list is captured by copy: provider is returned by value, and the lambda must not
    // refer to the local provider's fields.
    provider.authorizeRow = [fields = provider.fields](Context &context, const DeltaRow &delta,
                                                       const Row *before) {
        requireGrowerOfChange(context, fields, QStringLiteral("usfuserid"), delta, before);
    };
    return provider;
}

} // namespace

void registerSupply(kit::server::Server &server, Database &db)
{
    server.addProvider(supplyProvider(db));
    server.addProvider(fustRelationProvider());

    // Re-reads single lots after an insert; only rows of growers the session may act for.
    kit::server::SqlDataSet supply;
    // The two statements differ only by the WITH (NOLOCK) hint.
    supply.text = QStringLiteral("SELECT * FROM VWSUPPLY WITH (NOLOCK)");
    supply.sql = QStringLiteral("SELECT * FROM VWSUPPLY");
    supply.fields = supplyFields();
    // Judged row by row: a row of a grower the session may not act for yields false here.
    supply.authorizeRead = [](Context &context, const FieldDefs &fields, const Row &row) {
        return mayActFor(context, row.value(fields.indexOf(QStringLiteral("splproducerid"))).toLongLong());
    };
    server.addSqlDataSet(supply);

    // The elements of an initializer list are const, so each Procedure is copied into p before it
    // is moved into the server. insertSupplyHistory keeps a reference to db.
    for (Procedure p : {checkSupply(), minimumPrice(), insertSupplyHistory(db), updateBlind(),
                        filteredCultivars(), validSizes(), allBaskets()})
        server.addProcedure(std::move(p));
}

} // namespace auction
