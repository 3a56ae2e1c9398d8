// Lots leaving the hall unsold (SpOverviewSupplyDump, SpOverviewSupplyReturnToProducer, spDumpSupply,
// spGetVrachtbriefDump) and the delivery planning (spGetKVZPlanning), called by real kit clients on a real
// kvz-server with the demo auction: hall staff only, and a batch leaves the hall whole or not at all.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "auction/database.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <optional>

using auction::Database;

namespace {

// The user the tests treat as hall staff; every list, dump and planning call that is expected to
// succeed goes through this client.
const QString Logistics = QStringLiteral("4001");
// Values of tblSupply.splstatus that the procedures read and set: spDumpSupply moves ToDump to
// Dumped, or, with @Retour = 1, ToCollect to Collected.
enum Status { ToCollect = 5, ToDump = 8, Dumped = 9, Collected = 10 };

// Takes the "partij" column of each row in answer order, so a list can be compared with an ordered
// query of expected ids.
QList<qint64> lotsOf(const ProcedureAnswer &answer)
{
    QList<qint64> lots;
    for (const QVariantMap &row : answer.rows)
        lots << row.value(QStringLiteral("partij")).toLongLong();
    return lots;
}

// Builds the comma-separated text passed as @SupplyIDs; for example, {910001, 999999, 910003}
// gives "910001,999999,910003".
QString idList(const QList<qint64> &ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

} // namespace

// One server process serves every test function, and lots made by newLot stay in its database, so
// later functions also see the lots that earlier ones created.
class TestDumpProcedures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void hallStaffOnly_data();
    void hallStaffOnly();
    void demoLists_data();
    void demoLists();
    void dumpOne();
    void batchAllOrNone_data();
    void batchAllOrNone();
    void collectTwo();
    void returnWaybillRow();
    void planning();

private:
    // Runs a one-value query directly on the server's database rather than through a procedure, so
    // assertions check what was actually stored.
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        return m_db->scalar(sql, values);
    }
    // Reads the stored status straight from tblSupply, so checks before and after a call do not
    // depend on the procedures' own lists.
    int statusOf(qint64 lot) const
    {
        return scalar(QStringLiteral("SELECT splstatus FROM tblSupply WHERE splid = ?"), {lot}).toInt();
    }
    // A copy of a demo lot of 1001 in the hall, sent, with `boxes` left and `status`.
    qint64 newLot(int status, int boxes = 5);
    // Chooses the flag by procedure: the dump list takes @Dumped and the return list takes
    // @Retour; before = 1 asks for lots already dumped or collected, and 0 for lots still waiting.
    ProcedureAnswer list(const QString &procedure, int before)
    {
        const QString flag = procedure == QLatin1String("SpOverviewSupplyDump") ? QStringLiteral("@Dumped")
                                                                                : QStringLiteral("@Retour");
        return callProcedure(m_clients(Logistics), procedure, {{flag, before}}, true);
    }
    // Sends either @PARTIJNR for a single lot or @SupplyIDs, optionally with @Retour, for a batch;
    // the answer's @RETURN_VALUE and per-lot rows are left for the caller to check.
    ProcedureAnswer dump(const QVariantMap &params)
    {
        return callProcedure(m_clients(Logistics), QStringLiteral("spDumpSupply"), params, true);
    }

    KvzServerProcess m_server;
    // Held in an optional because it can only be opened once the server is running, and it must be
    // closed before the server stops.
    std::optional<Database> m_db;
    // Declared after m_server so that it is constructed after the server it refers to.
    LoggedOnSockets m_clients{m_server, QStringLiteral("tst_dumpprocedures")};
    // The lowest tblSupply id of producer 1001, which newLot copies.
    qint64 m_template = 0;
    // Id for the next lot made by newLot; it grows by one per call.
    qint64 m_nextLot = 910001;
};

void TestDumpProcedures::initTestCase()
{
    // The database URL is only valid after the server has started, so the start must succeed
    // before anything else runs.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_db.emplace(Database::open(m_server.databaseUrl()));
    m_template =
        scalar(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = 1001")).toLongLong();
    // Stops the whole run early if the demo data has no lot for producer 1001, since newLot
    // depends on one.
    QVERIFY(m_template > 0);
}

void TestDumpProcedures::cleanupTestCase()
{
    // Tears down in reverse order of setup: sockets first, then the database handle, then the
    // server.
    m_clients.clear();
    m_db.reset();
    m_server.stop();
}

qint64 TestDumpProcedures::newLot(int status, int boxes)
{
    const qint64 id = m_nextLot++;
    // Copies the template row through a temporary table, so every column keeps its template value
    // except those overwritten below.
    m_db->exec(QStringLiteral("CREATE TEMP TABLE newlot AS SELECT * FROM tblSupply WHERE splid = %1")
                   .arg(m_template));
    // Sets a sell date three days back, a fresh upper-case 128-bit global id and a hall location
    // of "T" plus the id modulo 1000; for example, 910042 gets "T42".
    m_db->exec(QStringLiteral("UPDATE newlot SET splid = ?, splglobalid = ?, splselldate = ?, splstatus = ?, "
                              "splsendtokvz = 1, splboxes = ?, splhalllocation = ?"),
               {id, QUuid::createUuid().toString(QUuid::Id128).toUpper(),
                m_db->dateTimeValue(QDate::currentDate().addDays(-3).startOfDay()), status, boxes,
                QStringLiteral("T%1").arg(id % 1000)});
    m_db->exec(QStringLiteral("INSERT INTO tblSupply SELECT * FROM newlot"));
    // The temporary table is dropped so that the next call can create it again under the same
    // name.
    m_db->exec(QStringLiteral("DROP TABLE newlot"));
    return id;
}

void TestDumpProcedures::hallStaffOnly_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<bool>("open");
    const QVariantMap day{{QStringLiteral("@StartDate"), QDateTime(QDate::currentDate(), QTime(0, 0))},
                          {QStringLiteral("@EndDate"), QDateTime(QDate::currentDate(), QTime(0, 0))}};
    // The -1 lot ids are placeholders that hallStaffOnly replaces with real lots; the last column
    // is passed on unchanged as callProcedure's fourth argument.
    QTest::newRow("dump list") << "SpOverviewSupplyDump" << QVariantMap{{"@Dumped", 0}} << true;
    QTest::newRow("return list") << "SpOverviewSupplyReturnToProducer" << QVariantMap{{"@Retour", 0}} << true;
    QTest::newRow("dump") << "spDumpSupply" << QVariantMap{{"@PARTIJNR", -1}} << false;
    QTest::newRow("return waybill") << "spGetVrachtbriefDump" << QVariantMap{{"@SupplyID", -1}} << true;
    QTest::newRow("planning") << "spGetKVZPlanning" << day << true;
}

// A grower and a buyer are refused before anything is read or changed; logistics gets an answer.
void TestDumpProcedures::hallStaffOnly()
{
    QFETCH(QString, procedure);
    QFETCH(QVariantMap, params);
    QFETCH(bool, open);
    // The dump case needs its own fresh ToDump lot, so its status can show that the refusals
    // changed nothing and the logistics call dumped it.
    if (procedure == QLatin1String("spDumpSupply"))
        params.insert(QStringLiteral("@PARTIJNR"), newLot(ToDump));
    if (procedure == QLatin1String("spGetVrachtbriefDump"))
        params.insert(QStringLiteral("@SupplyID"), m_template);
    // Both users must end in a kit::Error of kind Denied; reaching QFAIL means the call returned
    // an answer instead.
    for (const QString &user : {QStringLiteral("1001"), QStringLiteral("2001")}) {
        try {
            callProcedure(m_clients(user), procedure, params, open);
            QFAIL(qPrintable(user + QStringLiteral(" was answered")));
        } catch (const kit::Error &error) {
            QCOMPARE(error.kind(), kit::Error::Kind::Denied);
        }
    }
    // Checked before the logistics call, so a dump done by a refused user would show up here.
    if (procedure == QLatin1String("spDumpSupply"))
        QCOMPARE(statusOf(params.value(QStringLiteral("@PARTIJNR")).toLongLong()), int(ToDump));
    callProcedure(m_clients(Logistics), procedure, params, open);
    if (procedure == QLatin1String("spDumpSupply"))
        QCOMPARE(statusOf(params.value(QStringLiteral("@PARTIJNR")).toLongLong()), int(Dumped));
}

void TestDumpProcedures::demoLists_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("status");
    // Only the dump list carries the splstatus column, which is appended to the expected
    // signatures.
    QTest::addColumn<bool>("withStatus");
    QTest::newRow("to dump") << "SpOverviewSupplyDump" << 0 << int(ToDump) << true;
    QTest::newRow("dumped before") << "SpOverviewSupplyDump" << 1 << int(Dumped) << true;
    QTest::newRow("to collect") << "SpOverviewSupplyReturnToProducer" << 0 << int(ToCollect) << false;
    QTest::newRow("collected before") << "SpOverviewSupplyReturnToProducer" << 1 << int(Collected) << false;
}

// The demo's lists hold exactly the lots in the hall with that status, by hall location, in the fields the
// windows show.
void TestDumpProcedures::demoLists()
{
    QFETCH(QString, procedure);
    QFETCH(int, before);
    QFETCH(int, status);
    QFETCH(bool, withStatus);
    const ProcedureAnswer answer = list(procedure, before);
    // Each signature is compared in order as name, type and size.
    QStringList expected{"datum datetime 0",  "locdescription string 32", "partij autoinc 0",
                         "locatie string 32", "aantal integer 0",         "fust string 20",
                         "inhoud integer 0",  "totaal integer 0",         "cultivar string 50",
                         "gewas string 20",   "maat string 20",           "naam string 54",
                         "telnr string 32"};
    if (withStatus)
        expected << "splstatus integer 0";
    QCOMPARE(answer.fieldSignatures(), expected);
    QList<qint64> wanted;
    // Expected lots are those with the given status, boxes left and sent to kvz, ordered by hall
    // location and then id; lots made by newLot in earlier functions match too, so the test does
    // not depend on function order.
    QSqlQuery ids = m_db->exec(
        QStringLiteral(
            "SELECT splid FROM tblSupply WHERE splstatus = ? AND splboxes > 0 AND splsendtokvz = 1 "
            "ORDER BY splhalllocation, splid"),
        {status});
    while (ids.next())
        wanted << ids.value(0).toLongLong();
    // Without this check, an empty answer and an empty query would compare equal and pass.
    QVERIFY(!wanted.isEmpty());
    QCOMPARE(lotsOf(answer), wanted);
    for (const QVariantMap &row : answer.rows) {
        const qint64 lot = row.value(QStringLiteral("partij")).toLongLong();
        // The listed box count must equal the stored splboxes for that lot.
        QCOMPARE(row.value(QStringLiteral("aantal")).toInt(),
                 scalar(QStringLiteral("SELECT splboxes FROM tblSupply WHERE splid = ?"), {lot}).toInt());
        QVERIFY(!row.value(QStringLiteral("naam")).toString().isEmpty());
    }
}

void TestDumpProcedures::dumpOne()
{
    // Six boxes, so the "aantal" check below can tell this lot's count apart from newLot's default
    // of 5.
    const qint64 lot = newLot(ToDump, 6);
    QVERIFY(lotsOf(list(QStringLiteral("SpOverviewSupplyDump"), 0)).contains(lot));
    const ProcedureAnswer answer = dump({{QStringLiteral("@PARTIJNR"), lot}});
    // The return value counts the lots changed: 1 here, 2 in collectTwo and 0 when a call is
    // refused.
    QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), 1);
    QCOMPARE(statusOf(lot), int(Dumped));
    QVERIFY(!lotsOf(list(QStringLiteral("SpOverviewSupplyDump"), 0)).contains(lot));
    // After the dump, the lot moves from the waiting list to the before = 1 list and still shows
    // its 6 boxes.
    const ProcedureAnswer before = list(QStringLiteral("SpOverviewSupplyDump"), 1);
    const int at = lotsOf(before).indexOf(lot);
    QVERIFY(at >= 0);
    QCOMPARE(before.rows.at(at).value(QStringLiteral("aantal")).toInt(), 6);
    // Gone is gone: a second call is refused and changes nothing.
    const ProcedureAnswer again = dump({{QStringLiteral("@PARTIJNR"), lot}});
    QCOMPARE(again.out(QStringLiteral("@RETURN_VALUE")).toInt(), 0);
    // A refused lot is reported as a row whose status is 1.
    QCOMPARE(again.rows.first().value(QStringLiteral("status")).toInt(), 1);
    QCOMPARE(statusOf(lot), int(Dumped));
}

void TestDumpProcedures::batchAllOrNone_data()
{
    QTest::addColumn<int>("badStatus");
    QTest::addColumn<int>("badBoxes");
    QTest::addColumn<QVariant>("retour");
    QTest::addColumn<QString>("reason");
    // A badStatus of -1 means no lot is created, and an invalid retour means @Retour is not sent
    // at all.
    QTest::newRow("inactive, no choice yet") << 2 << 5 << QVariant(0) << "niet te storten";
    QTest::newRow("dumped before") << int(Dumped) << 5 << QVariant(0) << "al gestort";
    QTest::newRow("collected before") << int(Collected) << 5 << QVariant() << "al opgehaald";
    QTest::newRow("no boxes left") << int(ToDump) << 0 << QVariant(0) << "niet (meer) in de hal";
    QTest::newRow("to collect, asked to dump") << int(ToCollect) << 5 << QVariant(0) << "niet te storten";
    QTest::newRow("to dump, asked to collect") << int(ToDump) << 5 << QVariant(1) << "niet op te halen";
    QTest::newRow("unknown lot") << -1 << 0 << QVariant() << "bestaat niet";
}

// One lot that is not due refuses the whole batch: every lot keeps its status, and the refused one is named.
void TestDumpProcedures::batchAllOrNone()
{
    QFETCH(int, badStatus);
    QFETCH(int, badBoxes);
    QFETCH(QVariant, retour);
    QFETCH(QString, reason);
    // The good lots wait for whatever the batch asks for: ToCollect only when @Retour is 1,
    // otherwise ToDump; in "to dump, asked to collect" the good lots are ToCollect and the bad one
    // is ToDump.
    const int good = retour.isValid() && retour.toInt() == 1 ? ToCollect : ToDump;
    const qint64 first = newLot(good);
    // For the unknown-lot case, 999999 is used, an id that newLot only reaches after many
    // thousands of calls from 910001.
    const qint64 bad = badStatus < 0 ? 999999 : newLot(badStatus, badBoxes);
    const qint64 last = newLot(good);
    // The bad lot sits in the middle so that refusal must undo or block the first lot and also
    // stop the last; the rows come back one per id in the order given, which is why row 1 is the
    // refused one.
    QVariantMap params{{QStringLiteral("@SupplyIDs"), idList({first, bad, last})}};
    if (retour.isValid())
        params.insert(QStringLiteral("@Retour"), retour);
    const ProcedureAnswer answer = dump(params);
    QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), 0);
    QCOMPARE(answer.rows.size(), 3);
    QCOMPARE(answer.rows.at(1).value(QStringLiteral("status")).toInt(), 1);
    QVERIFY2(answer.rows.at(1).value(QStringLiteral("reason")).toString().contains(reason),
             qPrintable(answer.rows.at(1).value(QStringLiteral("reason")).toString()));
    QCOMPARE(statusOf(first), good);
    QCOMPARE(statusOf(last), good);
    // The unknown lot has no row whose status could be checked.
    if (badStatus >= 0)
        QCOMPARE(statusOf(bad), badStatus);
}

void TestDumpProcedures::collectTwo()
{
    const qint64 first = newLot(ToCollect);
    const qint64 second = newLot(ToCollect);
    const ProcedureAnswer answer =
        dump({{QStringLiteral("@SupplyIDs"), idList({first, second})}, {QStringLiteral("@Retour"), 1}});
    // Collecting both lots returns 2, one for each lot changed.
    QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), 2);
    QCOMPARE(statusOf(first), int(Collected));
    QCOMPARE(statusOf(second), int(Collected));
    const QList<qint64> before = lotsOf(list(QStringLiteral("SpOverviewSupplyReturnToProducer"), 1));
    QVERIFY(before.contains(first) && before.contains(second));
    QVERIFY(!lotsOf(list(QStringLiteral("SpOverviewSupplyReturnToProducer"), 0)).contains(first));
}

// The return waybill's row: the lot, its grower (the address it goes back to) and the auction location.
void TestDumpProcedures::returnWaybillRow()
{
    // Uses an existing demo lot with status 5 of producer 1001 instead of a newLot copy.
    const qint64 lot =
        scalar(
            QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splstatus = 5 AND splproducerid = 1001"))
            .toLongLong();
    QVERIFY(lot > 0);
    const ProcedureAnswer answer = callProcedure(m_clients(Logistics), QStringLiteral("spGetVrachtbriefDump"),
                                                 {{QStringLiteral("@SupplyID"), lot}}, true);
    QCOMPARE(answer.rows.size(), 1);
    const QVariantMap &row = answer.rows.first();
    QCOMPARE(row.value(QStringLiteral("splid")).toLongLong(), lot);
    QCOMPARE(row.value(QStringLiteral("usrname")).toString(), QStringLiteral("VAN DER MEER BLOEMBOLLEN"));
    // The waybill's delivery city must equal the grower's location.
    QCOMPARE(row.value(QStringLiteral("dcity")).toString(),
             row.value(QStringLiteral("usrlocation")).toString());
    QCOMPARE(row.value(QStringLiteral("splboxes")).toInt(),
             scalar(QStringLiteral("SELECT splboxes FROM tblSupply WHERE splid = ?"), {lot}).toInt());
    QCOMPARE(
        row.value(QStringLiteral("locdescription")).toString(),
        scalar(QStringLiteral("SELECT l.locdescription FROM tblSupply s JOIN tblLocations l ON l.locid = "
                              "s.spllocationid WHERE s.splid = ?"),
               {lot})
            .toString());
    QVERIFY(!row.value(QStringLiteral("trpname")).toString().isEmpty());
    QVERIFY(!row.value(QStringLiteral("cltdescription")).toString().isEmpty());
    // An unknown id gives an empty answer rather than an error.
    const ProcedureAnswer none = callProcedure(m_clients(Logistics), QStringLiteral("spGetVrachtbriefDump"),
                                               {{QStringLiteral("@SupplyID"), 999999}}, true);
    QVERIFY(none.rows.isEmpty());
}

// The day's boxes per buyer and location add up to what was sold on that sale day, per location.
void TestDumpProcedures::planning()
{
    // Midnight today is both start and end, and the check below counts sell dates from today up
    // to, but not including, tomorrow.
    const QDateTime today(QDate::currentDate(), QTime(0, 0));
    const ProcedureAnswer answer =
        callProcedure(m_clients(Logistics), QStringLiteral("spGetKVZPlanning"),
                      {{QStringLiteral("@StartDate"), today}, {QStringLiteral("@EndDate"), today}}, true);
    QVERIFY(!answer.rows.isEmpty());
    // Sums the planned boxes per location across all buyers' rows.
    QHash<int, int> perLocation;
    for (const QVariantMap &row : answer.rows) {
        perLocation[row.value(QStringLiteral("spllocationid")).toInt()] +=
            row.value(QStringLiteral("aantal")).toInt();
        QVERIFY(!row.value(QStringLiteral("naam")).toString().isEmpty());
        QVERIFY(!row.value(QStringLiteral("afleveradres")).toString().isEmpty());
    }
    // At least two locations are required so that the split per location is actually exercised.
    QVERIFY(perLocation.size() >= 2);
    for (auto it = perLocation.cbegin(); it != perLocation.cend(); ++it)
        QCOMPARE(
            it.value(),
            scalar(QStringLiteral("SELECT SUM(t.traamount) FROM tblTransactions t JOIN tblSupply s ON "
                                  "s.splid = t.trasupplyid WHERE s.spllocationid = ? AND s.splselldate >= ? "
                                  "AND s.splselldate < ?"),
                   {it.key(), m_db->dateTimeValue(today), m_db->dateTimeValue(today.addDays(1))})
                .toInt());
}

// The tests run without a GUI event loop, with one instance of the class driving all test
// functions.
QTEST_GUILESS_MAIN(TestDumpProcedures)
#include "tst_dumpprocedures.moc"
