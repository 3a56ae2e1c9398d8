// What a grower reads of the offer and of the own lots: the auction's catalogue of lots on offer, the own
// lots delivered on a sale date, and the grower's choice of what becomes of unsold (inactive) lots.
//
// The catalogue is every account's to read, but the grower of a lot sold blind stays hidden from all but
// staff. The own lots are only those of a grower the account may act for (access.h).

#include "access.h"
#include "database.h"
#include "registration.h"
#include "shared.h"

#include "auction/declare.h"
#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/server.h"
#include "kit/server/sqlresult.h"

#include <QDate>
#include <QRegularExpression>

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

// At most this many lots in one status change; the grower selects them by hand.
constexpr int MaxLots = 1000;

// SpOverviewStandardCatalog: every lot on offer, of all growers, by lot number.
Procedure standardCatalog()
{
    Procedure p{QStringLiteral("SpOverviewStandardCatalog"), {result()}, {}};
    p.handler = [](Context &context, Params &params) {
        const bool staff = actorOf(context).isStaff();
        const FieldDefs fields{field(QStringLiteral("PARTIJ"), FieldType::AutoInc),
                               text(QStringLiteral("CULTIVAR"), 50),
                               text(QStringLiteral("GROEP"), 20),
                               text(QStringLiteral("GEWAS"), 22),
                               text(QStringLiteral("KLASSE"), 70),
                               text(QStringLiteral("FUST"), 20),
                               text(QStringLiteral("KWALITEIT"), 64),
                               text(QStringLiteral("OPMERKING"), 80),
                               integer(QStringLiteral("AANTAL")),
                               integer(QStringLiteral("INH")),
                               integer(QStringLiteral("RESTKRAT")),
                               integer(QStringLiteral("TOTAAL")),
                               real(QStringLiteral("PRIJS")),
                               text(QStringLiteral("KWEKER"), 64),
                               dateTime(QStringLiteral("VERKOOPDATUM")),
                               text(QStringLiteral("LOCATIE"), 32),
                               text(QStringLiteral("MAAT"), 20),
                               boolean(QStringLiteral("SPLAUCTION")),
                               real(QStringLiteral("SPLSALEPRICE")),
                               boolean(QStringLiteral("splIsSelect")),
                               boolean(QStringLiteral("splBlind"))};
        const QString sql = QStringLiteral(
            "SELECT v.splid AS PARTIJ, v.cultivarname AS CULTIVAR, v.divisionname AS GROEP, v.sexname AS "
            "GEWAS, "
            "v.conditionname AS KLASSE, v.emballagename AS FUST, v.splquality AS KWALITEIT, "
            "v.splremark AS OPMERKING, v.splboxes AS AANTAL, v.splboxcontent AS INH, v.splRest AS RESTKRAT, "
            "v.spltotalamount AS TOTAAL, v.splsaleprice AS PRIJS, v.Kweker2 AS KWEKER, "
            "v.splselldate AS VERKOOPDATUM, v.locationname AS LOCATIE, v.sizename AS MAAT, "
            "v.splauction AS SPLAUCTION, v.splsaleprice AS SPLSALEPRICE, v.splIsSelect, v.splBlind "
            "FROM VWSUPPLY v WHERE v.splsendtokvz = 1 AND v.splstatus IN (0, 1) AND v.splboxes > 0 "
            "ORDER BY v.splid");
        QList<Row> rows = kit::server::selectRows(context.database(), sql, {}, fields);
        const int grower = indexOf(fields, QStringLiteral("KWEKER"));
        const int blind = indexOf(fields, QStringLiteral("splBlind"));
        // The blind flag decides here and goes no further: the list shows who grew what only where it may.
        for (Row &row : rows) {
            if (!staff && row.at(blind).toBool())
                row[grower] = QString();
            row.removeAt(blind);
        }
        FieldDefs shown = fields;
        shown.removeAt(blind);
        return done(params, {shown, rows});
    };
    return p;
}

// The grower a per-grower call is for: the one passed when the account may act for it, else the account.
qint64 growerOf(const Context &context, const Params &params, const QString &name)
{
    const Param *given = params.find(name);
    if (!given || given->isNull() || given->value.toLongLong() <= 0)
        return actorOf(context).userId;
    const qint64 grower = given->value.toLongLong();
    requireActFor(context, grower);
    return grower;
}

// SpOverviewSupplyPerDay: the grower's lots delivered for the sale date @datum, by lot number.
Procedure supplyPerDay(Database &db)
{
    Procedure p{QStringLiteral("SpOverviewSupplyPerDay"),
                {result(), input(QStringLiteral("@datum"), FieldType::DateTime),
                 input(QStringLiteral("@ProducerID"), FieldType::Integer)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        const qint64 grower = growerOf(context, params, QStringLiteral("@ProducerID"));
        const Param &dateParam = params.byName(QStringLiteral("@datum"));
        if (dateParam.isNull() || !dateParam.value.toDateTime().isValid())
            throw Error(QStringLiteral("Geen verkoopdatum opgegeven"), Error::Kind::Syntax);
        const QDate day = dateParam.value.toDateTime().date();
        const FieldDefs fields{field(QStringLiteral("PARTIJ"), FieldType::AutoInc),
                               integer(QStringLiteral("AANTAL")),
                               text(QStringLiteral("FUST"), 20),
                               integer(QStringLiteral("INHOUD")),
                               integer(QStringLiteral("TOTAAL")),
                               text(QStringLiteral("CULTIVAR"), 50),
                               text(QStringLiteral("GEWAS"), 20),
                               text(QStringLiteral("MAAT"), 20),
                               text(QStringLiteral("KWEKER"), 64),
                               dateTime(QStringLiteral("VERKOOPDATUM")),
                               integer(QStringLiteral("splLocationid")),
                               text(QStringLiteral("LOCATIE"), 32)};
        const QString sql = QStringLiteral(
            "SELECT v.splid AS PARTIJ, v.splboxesoriginal AS AANTAL, v.emballagename AS FUST, "
            "v.splboxcontent AS INHOUD, v.spltotalamount AS TOTAAL, v.cultivarname AS CULTIVAR, "
            "v.sexname AS GEWAS, v.sizename AS MAAT, v.Kweker2 AS KWEKER, v.splselldate AS VERKOOPDATUM, "
            "v.spllocationid AS splLocationid, v.locationname AS LOCATIE FROM VWSUPPLY v "
            "WHERE v.splproducerid = ? AND v.splsendtokvz = 1 AND v.splselldate >= ? AND v.splselldate < ? "
            "ORDER BY v.splid");
        const QList<Row> rows = kit::server::selectRows(
            context.database(), sql,
            {grower, db.dateTimeValue(day.startOfDay()), db.dateTimeValue(day.addDays(1).startOfDay())},
            fields);
        return done(params, {fields, rows});
    };
    return p;
}

// The lot numbers of "@SupplyIDs": numbers separated by commas, semicolons or spaces, each once.
QList<qint64> lotNumbers(const Params &params)
{
    const Param &given = params.byName(QStringLiteral("@SupplyIDs"));
    const QString list = given.isNull() ? QString() : given.value.toString();
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    QList<qint64> ids;
    for (const QString &part : list.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (!ok || id <= 0)
            throw Error(QStringLiteral("'%1' is geen partijnummer").arg(part.left(20)));
        if (ids.contains(id))
            throw Error(QStringLiteral("Partij %1 is twee keer opgegeven").arg(id));
        ids.append(id);
    }
    if (ids.isEmpty())
        throw Error(QStringLiteral("Geen partijen opgegeven"));
    if (ids.size() > MaxLots)
        throw Error(QStringLiteral("Hoogstens %1 partijen tegelijk").arg(MaxLots));
    return ids;
}

// What became of one lot of a status change.
struct Verdict {
    enum Status { Changed = 0, NotInactive = 1 };
    qint64 lot = 0;
    int status = Changed;
    QString reason;
};

const FieldDefs &verdictFields()
{
    static const FieldDefs fields{integer(QStringLiteral("splid")), integer(QStringLiteral("status")),
                                  text(QStringLiteral("reason"), 120)};
    return fields;
}

// spSetSupplyStatus: the grower's decision for inactive lots, for all of them or none. One row per lot in the
// order given says what became of it; @RETURN_VALUE is the number changed, 0 when any lot failed its check.
// A lot that is unknown or of a grower the account may not act for refuses the whole call.
Procedure setSupplyStatus()
{
    Procedure p{QStringLiteral("spSetSupplyStatus"),
                {result(), input(QStringLiteral("@SupplyIDs"), FieldType::String),
                 input(QStringLiteral("@Status"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        actorOf(context);
        const Param &statusParam = params.byName(QStringLiteral("@Status"));
        const int status = statusParam.isNull() ? -1 : statusParam.asInteger();
        if (!InactiveChoices.contains(status))
            throw Error(QStringLiteral("Status %1 kan niet worden gekozen").arg(status));
        const QList<qint64> lots = lotNumbers(params);
        QList<Verdict> verdicts;
        for (qint64 lot : lots) {
            const auto found = context.query(
                QStringLiteral("SELECT splproducerid, splstatus FROM tblSupply WHERE splid = ?"), {lot});
            if (found.rows.isEmpty())
                throw Error(QStringLiteral("Partij %1 bestaat niet").arg(lot), Error::Kind::Denied);
            const Row &row = found.rows.first();
            if (!mayActFor(context, row.at(0).toLongLong()))
                throw Error(QStringLiteral("Partij %1 hoort niet bij deze gebruiker").arg(lot),
                            Error::Kind::Denied);
            Verdict verdict{lot, Verdict::Changed, QString()};
            if (row.at(1).toInt() != lotstatus::Inactive) {
                verdict.status = Verdict::NotInactive;
                verdict.reason = QStringLiteral("Partij %1 is niet inactief").arg(lot);
            }
            verdicts.append(verdict);
        }
        const bool change = std::all_of(verdicts.cbegin(), verdicts.cend(),
                                        [](const Verdict &v) { return v.status == Verdict::Changed; });
        for (Verdict &verdict : verdicts) {
            if (!change) {
                if (verdict.status == Verdict::Changed)
                    verdict.reason = QStringLiteral("Partij %1 is niet gewijzigd: een andere partij kon niet "
                                                    "worden gewijzigd")
                                         .arg(verdict.lot);
                continue;
            }
            context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), verdict.lot}});
            // The guard on the status rolls the whole call back should the lot have changed since the check.
            const auto updated = context.query(
                QStringLiteral("UPDATE tblSupply SET splstatus = ? WHERE splid = ? AND splstatus = ? "
                               "RETURNING splid"),
                {status, verdict.lot, lotstatus::Inactive});
            if (updated.rows.isEmpty())
                throw Error(QStringLiteral("Partij %1 is niet inactief").arg(verdict.lot));
            verdict.reason = QStringLiteral("Partij %1 heeft status %2").arg(verdict.lot).arg(status);
        }
        ProcResult answer{verdictFields(), {}};
        for (const Verdict &v : verdicts)
            answer.rows.append({v.lot, v.status, v.reason.left(120)});
        params.set(QStringLiteral("@RETURN_VALUE"), change ? qint64(verdicts.size()) : qint64(0));
        return answer;
    };
    return p;
}

} // namespace

void registerOwnSupply(kit::server::Server &server, Database &db)
{
    for (Procedure p : {standardCatalog(), supplyPerDay(db), setSupplyStatus()})
        server.addProcedure(std::move(p));
}

} // namespace auction
