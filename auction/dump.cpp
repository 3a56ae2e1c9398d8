// Lots leaving the hall unsold, for the hall staff: the lots to dump and those the grower collects, the lot
// on a return waybill, taking lots out of the hall, and the day's delivery planning of sold boxes per buyer.
//
// What is due comes from the grower's own choice for an unsold lot (spSetSupplyStatus, ownsupply.cpp): a lot
// in the hall (sent, boxes left) with status 8 is to be dumped, with status 5 to be collected. Taking it out
// of the hall gives it status 9 (dumped) or 10 (collected); its boxes stay as they were, so the lists of
// lots dumped or collected before show what left. Nothing else moves a lot out of 9 or 10.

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

// At most this many lots taken out of the hall in one call; the staff select them by hand.
constexpr int MaxLots = 1000;

// The hall lists of both windows; DATUM is the lot's sale date, TOTAAL the pieces by the rest rule.
const FieldDefs &hallListFields()
{
    static const FieldDefs fields{dateTime(QStringLiteral("DATUM")),
                                  text(QStringLiteral("locdescription"), 32),
                                  field(QStringLiteral("PARTIJ"), FieldType::AutoInc),
                                  text(QStringLiteral("LOCATIE"), 32),
                                  integer(QStringLiteral("AANTAL")),
                                  text(QStringLiteral("FUST"), 20),
                                  integer(QStringLiteral("INHOUD")),
                                  integer(QStringLiteral("TOTAAL")),
                                  text(QStringLiteral("CULTIVAR"), 50),
                                  text(QStringLiteral("GEWAS"), 20),
                                  text(QStringLiteral("MAAT"), 20),
                                  text(QStringLiteral("NAAM"), 54),
                                  text(QStringLiteral("TELNR"), 32),
                                  integer(QStringLiteral("splStatus"))};
    return fields;
}

ProcResult hallList(Context &context, Params &params, int status, bool withStatus)
{
    const QString sql = QStringLiteral(
        "SELECT v.splselldate AS DATUM, v.locationname AS locdescription, v.splid AS PARTIJ, "
        "v.splhalllocation AS LOCATIE, v.splboxes AS AANTAL, v.emballagename AS FUST, "
        "v.splboxcontent AS INHOUD, "
        "CASE WHEN v.splRest > 0 AND v.splboxes > 0 THEN (v.splboxes - 1) * v.splboxcontent + v.splRest "
        "ELSE v.splboxes * v.splboxcontent END AS TOTAAL, "
        "v.cultivarname AS CULTIVAR, v.sexname AS GEWAS, v.sizename AS MAAT, v.Kweker2 AS NAAM, "
        "u.usrtelnr AS TELNR, v.splstatus AS splStatus "
        "FROM VWSUPPLY v LEFT JOIN tblUsers u ON u.usrid = v.splproducerid "
        "WHERE v.splsendtokvz = 1 AND v.splstatus = ? AND v.splboxes > 0 "
        "ORDER BY v.splhalllocation, v.splid");
    FieldDefs fields = hallListFields();
    QList<Row> rows = kit::server::selectRows(context.database(), sql, {status}, fields);
    if (!withStatus) {
        fields.removeLast();
        for (Row &row : rows)
            row.removeLast();
    }
    return done(params, {fields, rows});
}

// 0 for the lots still due, 1 for those that left before; anything else is refused.
bool beforeFlag(const Params &params, const QString &name)
{
    const Param &given = params.byName(name);
    const qint64 flag = given.isNull() ? 0 : given.value.toLongLong();
    if (flag != 0 && flag != 1)
        throw Error(QStringLiteral("%1 is 0 of 1").arg(name), Error::Kind::Syntax);
    return flag == 1;
}

// SpOverviewSupplyDump: the lots to dump (@Dumped 0) or dumped before (1), by hall location.
Procedure supplyDump()
{
    Procedure p{QStringLiteral("SpOverviewSupplyDump"),
                {result(), input(QStringLiteral("@Dumped"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        requireStaff(context);
        const bool before = beforeFlag(params, QStringLiteral("@Dumped"));
        return hallList(context, params, before ? lotstatus::Dumped : lotstatus::ToDump, true);
    };
    return p;
}

// SpOverviewSupplyReturnToProducer: the lots to collect (@Retour 0) or collected before (1).
Procedure supplyReturnToProducer()
{
    Procedure p{QStringLiteral("SpOverviewSupplyReturnToProducer"),
                {result(), input(QStringLiteral("@Retour"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        requireStaff(context);
        const bool before = beforeFlag(params, QStringLiteral("@Retour"));
        return hallList(context, params, before ? lotstatus::Collected : lotstatus::ToCollect, false);
    };
    return p;
}

// The lots of a call: "@SupplyIDs" (numbers separated by commas, semicolons or blanks) or "@PARTIJNR".
QList<qint64> lotsOf(const Params &params)
{
    QList<qint64> ids;
    const Param *list = params.find(QStringLiteral("@SupplyIDs"));
    if (list && !list->isNull() && !list->value.toString().trimmed().isEmpty()) {
        static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
        for (const QString &part : list->value.toString().split(separators, Qt::SkipEmptyParts)) {
            bool ok = false;
            const qint64 id = part.toLongLong(&ok);
            if (!ok || id <= 0)
                throw Error(QStringLiteral("'%1' is geen partijnummer").arg(part.left(20)));
            if (ids.contains(id))
                throw Error(QStringLiteral("Partij %1 is twee keer opgegeven").arg(id));
            ids.append(id);
        }
    } else {
        const Param *one = params.find(QStringLiteral("@PARTIJNR"));
        if (one && !one->isNull() && one->value.toLongLong() > 0)
            ids.append(one->value.toLongLong());
    }
    if (ids.isEmpty())
        throw Error(QStringLiteral("Geen partijen opgegeven"));
    if (ids.size() > MaxLots)
        throw Error(QStringLiteral("Hoogstens %1 partijen tegelijk").arg(MaxLots));
    return ids;
}

struct Verdict {
    enum Status { Removed = 0, NotDue = 1 };
    qint64 lot = 0;
    int status = Removed;
    int from = 0; // the status the lot leaves the hall from
    QString reason;
};

const FieldDefs &verdictFields()
{
    static const FieldDefs fields{integer(QStringLiteral("splid")), integer(QStringLiteral("status")),
                                  text(QStringLiteral("reason"), 120)};
    return fields;
}

// Why a lot with this state may not leave the hall the way asked; empty when it may.
QString notDueReason(qint64 lot, bool sent, int status, int boxes, int wanted)
{
    if (status == lotstatus::Dumped)
        return QStringLiteral("Partij %1 is al gestort").arg(lot);
    if (status == lotstatus::Collected)
        return QStringLiteral("Partij %1 is al opgehaald").arg(lot);
    if (!sent || boxes <= 0)
        return QStringLiteral("Partij %1 staat niet (meer) in de hal").arg(lot);
    if (wanted == 0 && status != lotstatus::ToDump && status != lotstatus::ToCollect)
        return QStringLiteral("Partij %1 is niet te storten of op te halen").arg(lot);
    if (wanted == lotstatus::ToDump && status != lotstatus::ToDump)
        return QStringLiteral("Partij %1 is niet te storten").arg(lot);
    if (wanted == lotstatus::ToCollect && status != lotstatus::ToCollect)
        return QStringLiteral("Partij %1 is niet op te halen").arg(lot);
    return QString();
}

// spDumpSupply: takes lots out of the hall, all given or none. @PARTIJNR names one lot, @SupplyIDs a list;
// @Retour 0 takes only lots to dump, 1 only lots to collect, null either. One row per lot in the order given
// says what became of it; @RETURN_VALUE is the number taken out, 0 when any lot was not due.
Procedure dumpSupply()
{
    Procedure p{QStringLiteral("spDumpSupply"),
                {result(), input(QStringLiteral("@PARTIJNR"), FieldType::Integer),
                 input(QStringLiteral("@SupplyIDs"), FieldType::String),
                 input(QStringLiteral("@Retour"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        requireStaff(context);
        const Param &retour = params.byName(QStringLiteral("@Retour"));
        int wanted = 0;
        if (!retour.isNull()) {
            const qint64 flag = retour.value.toLongLong();
            if (flag != 0 && flag != 1)
                throw Error(QStringLiteral("@Retour is 0 of 1"), Error::Kind::Syntax);
            wanted = flag == 1 ? lotstatus::ToCollect : lotstatus::ToDump;
        }
        const QList<qint64> lots = lotsOf(params);
        QList<Verdict> verdicts;
        for (qint64 lot : lots) {
            const auto found = context.query(
                QStringLiteral("SELECT splsendtokvz, splstatus, splboxes FROM tblSupply WHERE splid = ?"),
                {lot});
            Verdict verdict{lot, Verdict::Removed, 0, QString()};
            if (found.rows.isEmpty()) {
                verdict.reason = QStringLiteral("Partij %1 bestaat niet").arg(lot);
            } else {
                const Row &row = found.rows.first();
                verdict.from = row.at(1).toInt();
                verdict.reason =
                    notDueReason(lot, row.at(0).toBool(), verdict.from, row.at(2).toInt(), wanted);
            }
            if (!verdict.reason.isEmpty())
                verdict.status = Verdict::NotDue;
            verdicts.append(verdict);
        }
        const bool remove = std::all_of(verdicts.cbegin(), verdicts.cend(),
                                        [](const Verdict &v) { return v.status == Verdict::Removed; });
        for (Verdict &verdict : verdicts) {
            if (!remove) {
                if (verdict.status == Verdict::Removed)
                    verdict.reason = QStringLiteral("Partij %1 is niet verwijderd: een andere partij kon "
                                                    "niet worden verwijderd")
                                         .arg(verdict.lot);
                continue;
            }
            const int to = verdict.from == lotstatus::ToDump ? lotstatus::Dumped : lotstatus::Collected;
            context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), verdict.lot}});
            // The guard rolls the whole call back should the lot have changed since the check.
            const auto updated = context.query(
                QStringLiteral("UPDATE tblSupply SET splstatus = ? WHERE splid = ? AND splstatus = ? "
                               "AND splboxes > 0 RETURNING splid"),
                {to, verdict.lot, verdict.from});
            if (updated.rows.isEmpty())
                throw Error(QStringLiteral("Partij %1 is intussen gewijzigd").arg(verdict.lot));
            verdict.reason = to == lotstatus::Dumped
                                 ? QStringLiteral("Partij %1 is gestort").arg(verdict.lot)
                                 : QStringLiteral("Partij %1 is opgehaald").arg(verdict.lot);
        }
        ProcResult answer{verdictFields(), {}};
        for (const Verdict &v : verdicts)
            answer.rows.append({v.lot, v.status, v.reason.left(120)});
        params.set(QStringLiteral("@RETURN_VALUE"), remove ? qint64(verdicts.size()) : qint64(0));
        return answer;
    };
    return p;
}

// spGetVrachtbriefDump: one sent lot as the return waybill prints it, with its grower, its auction location
// and the grower's carrier. The right-hand address is where the lot goes back to: the grower's delivery
// address when there is one, else the grower's own.
Procedure vrachtbriefDump()
{
    Procedure p{QStringLiteral("spGetVrachtbriefDump"),
                {result(), input(QStringLiteral("@SupplyID"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        requireStaff(context);
        const qint64 lot = requiredId(params, QStringLiteral("@SupplyID"));
        const FieldDefs fields{integer(QStringLiteral("splID")),
                               integer(QStringLiteral("splBoxes")),
                               integer(QStringLiteral("splBoxContent")),
                               integer(QStringLiteral("splRest")),
                               text(QStringLiteral("splHallLocation"), 32),
                               text(QStringLiteral("cltDescription"), 50),
                               text(QStringLiteral("szeDescription"), 20),
                               text(QStringLiteral("embDescription"), 20),
                               text(QStringLiteral("sexDescription"), 20),
                               text(QStringLiteral("cndDescription"), 70),
                               text(QStringLiteral("splcertificaatnr"), 32),
                               text(QStringLiteral("usrName"), 64),
                               text(QStringLiteral("usrInitials"), 20),
                               text(QStringLiteral("usrAddress"), 64),
                               text(QStringLiteral("usrLocation"), 32),
                               text(QStringLiteral("usrPostcode"), 10),
                               text(QStringLiteral("usrTelnr"), 32),
                               text(QStringLiteral("locDescription"), 32),
                               text(QStringLiteral("locAddress"), 32),
                               text(QStringLiteral("locLocation"), 32),
                               text(QStringLiteral("locTelNumber"), 10),
                               text(QStringLiteral("DADDRESS"), 64),
                               text(QStringLiteral("DCITY"), 32),
                               text(QStringLiteral("DPOSTCODE"), 10),
                               text(QStringLiteral("DTEL"), 32),
                               text(QStringLiteral("trpName"), 64)};
        const QString sql = QStringLiteral(
            "SELECT v.splid AS splID, v.splboxes AS splBoxes, v.splboxcontent AS splBoxContent, v.splRest, "
            "v.splhalllocation AS splHallLocation, v.cultivarname AS cltDescription, "
            "v.sizename AS szeDescription, v.emballagename AS embDescription, v.sexname AS sexDescription, "
            "v.conditionname AS cndDescription, v.splcertificaatnr, "
            "u.usrname AS usrName, u.usrinitials AS usrInitials, u.usraddress AS usrAddress, "
            "u.usrlocation AS usrLocation, u.usrpostcode AS usrPostcode, u.usrtelnr AS usrTelnr, "
            "l.locdescription AS locDescription, l.locaddress AS locAddress, l.loclocation AS locLocation, "
            "l.loctelnumber AS locTelNumber, "
            "CASE WHEN TRIM(u.usrdeliveryaddress) <> '' THEN u.usrdeliveryaddress ELSE u.usraddress END "
            "AS DADDRESS, "
            "CASE WHEN TRIM(u.usrdeliveryaddress) <> '' THEN u.usrdeliverylocation ELSE u.usrlocation END "
            "AS DCITY, "
            "CASE WHEN TRIM(u.usrdeliveryaddress) <> '' THEN u.usrdeliverypostcode ELSE u.usrpostcode END "
            "AS DPOSTCODE, "
            "CASE WHEN TRIM(u.usrdeliveryaddress) <> '' THEN u.usrdeliverytelnumber ELSE u.usrtelnr END "
            "AS DTEL, t.trpName "
            "FROM VWSUPPLY v JOIN tblUsers u ON u.usrid = v.splproducerid "
            "LEFT JOIN tblLocations l ON l.locid = v.spllocationid "
            "LEFT JOIN tblTransport t ON t.trpID = u.usrVervoerderID "
            "WHERE v.splid = ? AND v.splsendtokvz = 1");
        return done(params, {fields, kit::server::selectRows(context.database(), sql, {lot}, fields)});
    };
    return p;
}

// spGetKVZPlanning: the boxes sold on lots of the sale days @StartDate to @EndDate, per buyer, delivery
// address, packaging and auction location. The delivery address is the bid's when it names one, else the
// buyer's delivery address, else the buyer's own; each address is taken whole from one source.
Procedure kvzPlanning(Database &db)
{
    Procedure p{QStringLiteral("spGetKVZPlanning"),
                {result(), input(QStringLiteral("@StartDate"), FieldType::DateTime),
                 input(QStringLiteral("@EndDate"), FieldType::DateTime)},
                {}};
    p.handler = [&db](Context &context, Params &params) {
        requireStaff(context);
        const auto day = [&params](const QString &name) {
            const Param &given = params.byName(name);
            if (given.isNull() || !given.value.toDateTime().isValid())
                throw Error(QStringLiteral("Geen datum opgegeven (%1)").arg(name), Error::Kind::Syntax);
            return given.value.toDateTime().date();
        };
        QDate first = day(QStringLiteral("@StartDate"));
        QDate last = day(QStringLiteral("@EndDate"));
        if (last < first)
            std::swap(first, last);
        const FieldDefs fields{
            text(QStringLiteral("NAAM"), 32),     text(QStringLiteral("AFLEVERADRES"), 32),
            text(QStringLiteral("POSTCODE"), 10), text(QStringLiteral("AFLEVERLOCATIE"), 32),
            integer(QStringLiteral("AANTAL")),    text(QStringLiteral("FUST"), 20),
            text(QStringLiteral("LOCATIE"), 32),  integer(QStringLiteral("spllocationid"))};
        const QString sql = QStringLiteral(
            "SELECT NAAM, AFLEVERADRES, POSTCODE, AFLEVERLOCATIE, SUM(traamount) AS AANTAL, FUST, LOCATIE, "
            "spllocationid FROM ("
            "SELECT u.usrname AS NAAM, "
            "CASE WHEN TRIM(b.biddeliveryaddress) <> '' THEN b.biddeliveryaddress "
            "WHEN TRIM(u.usrdeliveryaddress) <> '' THEN u.usrdeliveryaddress ELSE u.usraddress END "
            "AS AFLEVERADRES, "
            "CASE WHEN TRIM(b.biddeliveryaddress) <> '' THEN b.biddeliverypostcode "
            "WHEN TRIM(u.usrdeliveryaddress) <> '' THEN u.usrdeliverypostcode ELSE u.usrpostcode END "
            "AS POSTCODE, "
            "CASE WHEN TRIM(b.biddeliveryaddress) <> '' THEN b.biddeliverycity "
            "WHEN TRIM(u.usrdeliveryaddress) <> '' THEN u.usrdeliverylocation ELSE u.usrlocation END "
            "AS AFLEVERLOCATIE, "
            "t.traamount, v.emballagename AS FUST, v.locationname AS LOCATIE, v.spllocationid "
            "FROM tblTransactions t JOIN VWSUPPLY v ON v.splid = t.trasupplyid "
            "JOIN tblUsers u ON u.usrid = t.trabuyerid "
            "LEFT JOIN tblBids b ON b.bidid = t.trabidid "
            "WHERE v.splselldate >= ? AND v.splselldate < ? AND t.traamount > 0) sold "
            "GROUP BY NAAM, AFLEVERADRES, POSTCODE, AFLEVERLOCATIE, FUST, LOCATIE, spllocationid "
            "ORDER BY LOCATIE, NAAM, AFLEVERADRES, FUST");
        const QList<Row> rows = kit::server::selectRows(
            context.database(), sql,
            {db.dateTimeValue(first.startOfDay()), db.dateTimeValue(last.addDays(1).startOfDay())}, fields);
        return done(params, {fields, rows});
    };
    return p;
}

} // namespace

void registerDump(kit::server::Server &server, Database &db)
{
    for (Procedure p :
         {supplyDump(), supplyReturnToProducer(), dumpSupply(), vrachtbriefDump(), kvzPlanning(db)})
        server.addProcedure(std::move(p));
}

} // namespace auction
