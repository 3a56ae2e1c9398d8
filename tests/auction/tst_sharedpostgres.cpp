// Real kvz-server processes on one PostgreSQL database, as several instances of the auction run. The test
// holds rows locked through a connection of its own, so that the servers' transactions meet in the order
// each case needs: it waits until the servers' statements wait for a lock (pg_stat_activity), then lets go.

#include "../kit/rawpeer.h"
#include "auction/allocation.h"
#include "auction/database.h"
#include "kit/error.h"
#include "kit/protocol.h"
#include "kvzserverprocess.h"

#include <QTest>

using auction::Database;
namespace key = kit::proto::key;

namespace {

const QString Grower = QStringLiteral("1001");
const QString Auctioneer = QStringLiteral("5001");

// Beyond the demo's sale days, so that a matching sees only the lots of the test.
QDate catalogDate()
{
    return QDate::currentDate().addDays(70);
}

// Options of a server whose own matching moment never comes during a test, and whose statements wait for
// the test's locks as long as the test holds them.
QStringList patientServer()
{
    return {QStringLiteral("--lock-timeout"),
            QStringLiteral("0"),
            QStringLiteral("--catalog-date"),
            catalogDate().toString(Qt::ISODate),
            QStringLiteral("--next-catalog-date"),
            catalogDate().addDays(1).toString(Qt::ISODate),
            QStringLiteral("--next-match"),
            QDateTime::currentDateTime().addSecs(3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
            QStringLiteral("--match-interval"),
            QStringLiteral("3600")};
}

// Sessions of this database's servers that wait for a lock, the test's own never among them.
int lockWaiters(const Database &db)
{
    return db
        .scalar(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                               "wait_event_type = 'Lock' AND pid <> pg_backend_pid()"))
        .toInt();
}

bool waitForLockWaiters(const Database &db, int count)
{
    return QTest::qWaitFor([&] { return lockWaiters(db) >= count; }, 30000);
}

// Sends `message` through both peers, one after the other, while `db` holds the rows they need (its open
// transaction); once both wait for that lock (`waited`), commits and takes the two replies in that order.
struct Race {
    bool waited = false;
    QCborMap first, other;
};
Race bothWaitingThenCommit(Database &db, RawPeer &first, RawPeer &other, const QCborMap &message)
{
    Race race;
    const qint64 firstId = first.post(message);
    race.waited = waitForLockWaiters(db, 1);
    const qint64 otherId = other.post(message);
    race.waited = waitForLockWaiters(db, 2) && race.waited;
    db.commit();
    race.first = first.waitForReply(firstId);
    race.other = other.waitForReply(otherId);
    return race;
}

qint64 insertLot(const Database &db, const QDate &sellDate, int boxes, bool sent)
{
    QSqlQuery q = db.exec(
        QStringLiteral(
            "INSERT INTO tblSupply (splproducerid, splboxes, splboxcontent, spltotalamount, "
            "splboxesoriginal, splcultivar, splsex, splsize, splcondition, splemballage, splstatus, "
            "spltransactionprice, splselldate, splauction, splsendtokvz, splminamount, splremark) "
            "VALUES (1001, ?, 100, ?, ?, '1', '1', '1', '1', '1', ?, 0, ?, 1, ?, 0, 'ZOALS INGEVOERD') "
            "RETURNING splid"),
        {boxes, boxes * 100, boxes, sent ? 1 : 0, db.dateTimeValue(sellDate.startOfDay()), sent ? 1 : 0});
    return q.next() ? q.value(0).toLongLong() : 0;
}

qint64 insertBid(const Database &db, qint64 lot, qint64 buyer, double price, int amount, int minimum)
{
    QSqlQuery q = db.exec(
        QStringLiteral("INSERT INTO tblBids (bidsupplyid, bidproducerid, biduserid, bidamount, bidprice, "
                       "bidminamount, bidactive, bidsendtokvz, bidDateTime) "
                       "SELECT splid, splproducerid, ?, ?, ?, ?, 1, 1, ? FROM tblSupply WHERE splid = ? "
                       "RETURNING bidid"),
        {buyer, amount, price, minimum, db.dateTimeValue(QDateTime::currentDateTime()), lot});
    return q.next() ? q.value(0).toLongLong() : 0;
}

// An apply of the grower's lot list that changes the lot's remark from what the test wrote.
QCborMap remarkApply(const QString &applyId, qint64 lot, const QString &remark)
{
    kit::proto::DeltaRow delta;
    delta.op = kit::proto::DeltaRow::Op::Update;
    delta.current = {{QStringLiteral("splremark"), remark}};
    delta.original = {{QStringLiteral("splid"), lot},
                      {QStringLiteral("splremark"), QStringLiteral("ZOALS INGEVOERD")}};
    QCborMap set;
    set[key::Name] = QStringLiteral("tblSupplyFilteredKweker");
    set[key::Rows] = QCborArray{kit::proto::encodeDelta(delta)};
    QCborMap message;
    message[key::Type] = kit::proto::type::Apply;
    message[key::ApplyId] = applyId;
    message[key::Sets] = QCborArray{set};
    return message;
}

QCborMap matchNowMessage()
{
    QCborMap message;
    message[key::Type] = kit::proto::type::Exec;
    message[key::Kind] = kit::proto::kindName(kit::proto::Kind::StoredProc);
    message[key::Name] = QStringLiteral("spMatchNow");
    message[key::Params] = kit::proto::encodeParams({});
    return message;
}

int returnValue(const QCborMap &reply)
{
    const kit::Params params = kit::proto::decodeParams(reply[key::Params].toArray());
    const kit::Param *result = params.find(QStringLiteral("@RETURN_VALUE"));
    return result ? result->value.toInt() : -1;
}

QString describe(const QCborMap &reply)
{
    return reply.isEmpty() ? QStringLiteral("no reply") : reply[key::Error].toString();
}

} // namespace

class TestSharedPostgres : public QObject {
    Q_OBJECT

    KvzServerProcess m_first;
    std::optional<Database> m_db;

    // A second server on the first one's database.
    bool startSecond(KvzServerProcess &second, const QStringList &extraArgs = {})
    {
        return second.startProgram(QStringLiteral("kvz-server"),
                                   QStringList{QStringLiteral("--database"), m_first.databaseUrl(),
                                               QStringLiteral("--port"), QStringLiteral("0")} +
                                       extraArgs);
    }

    // A peer logged on at the server.
    static std::unique_ptr<RawPeer> logOn(const KvzServerProcess &server, const QString &user)
    {
        auto peer = std::make_unique<RawPeer>(server.port());
        if (!peer->logon(user, KvzServerProcess::demoPassword(user))[key::Verified].toBool())
            return nullptr;
        return peer;
    }

    QString remarkOf(qint64 lot) const
    {
        return m_db->scalar(QStringLiteral("SELECT splremark FROM tblSupply WHERE splid = ?"), {lot})
            .toString();
    }

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void repeatedApplyAtAnotherServerGetsTheFirstReply();
    void changeIsCheckedAgainstTheLockedRow();
    void statementWaitsAreBounded_data();
    void statementWaitsAreBounded();
    void concurrentMatchingsSellEachLotOnce();
};

void TestSharedPostgres::initTestCase()
{
    if (!ScratchDatabase::onPostgres())
        QSKIP("several servers on one database: runs under the postgres test label");
}

void TestSharedPostgres::init()
{
    QVERIFY2(m_first.start(patientServer()), qPrintable(m_first.errorString()));
    m_db.emplace(Database::open(m_first.databaseUrl()));
    // The same account at two servers at once, as a client that reconnected elsewhere while its first
    // session still counts as logged on.
    m_db->exec(QStringLiteral("UPDATE tblUsers SET usrmultilogin = 1 WHERE usrloginname IN (?, ?)"),
               {Grower, Auctioneer});
}

void TestSharedPostgres::cleanup()
{
    m_db.reset();
    m_first.stop();
}

// The same apply sent to two servers while the first still runs: the second waits for it and answers with
// its reply; the change is made once (before, the second answered with a conflict).
void TestSharedPostgres::repeatedApplyAtAnotherServerGetsTheFirstReply()
{
    KvzServerProcess second;
    QVERIFY2(startSecond(second, patientServer()), qPrintable(second.errorString()));
    const qint64 lot = insertLot(*m_db, catalogDate(), 10, false);
    auto first = logOn(m_first, Grower);
    auto other = logOn(second, Grower);
    QVERIFY(first && other);
    const QCborMap apply = remarkApply(QStringLiteral("apply-twice"), lot, QStringLiteral("EENMAAL"));

    m_db->begin();
    m_db->exec(QStringLiteral("SELECT splid FROM tblSupply WHERE splid = ? FOR UPDATE"), {lot});
    const Race race = bothWaitingThenCommit(*m_db, *first, *other, apply);
    QVERIFY(race.waited);
    const QCborMap &firstReply = race.first;
    const QCborMap &otherReply = race.other;
    QVERIFY2(firstReply[key::Ok].toBool(), qPrintable(describe(firstReply)));
    QVERIFY2(otherReply[key::Ok].toBool(), qPrintable(describe(otherReply)));
    QCOMPARE(otherReply[key::Sets], firstReply[key::Sets]);
    QCOMPARE(remarkOf(lot), QStringLiteral("EENMAAL"));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM kit_applied WHERE apply_id = ?"),
                          {QStringLiteral("apply-twice")})
                 .toInt(),
             1);
    const QCborMap asked = other->request([] {
        QCborMap m;
        m[key::Type] = kit::proto::type::Applied;
        m[key::ApplyId] = QStringLiteral("apply-twice");
        return m;
    }());
    QVERIFY(asked[key::Committed].toBool());
}

// A grower's change of its unsent lot while another transaction sends that lot: the change waits for the
// row, sees it sent and is refused (before, it was checked against the unsent row and written to the sent
// one).
void TestSharedPostgres::changeIsCheckedAgainstTheLockedRow()
{
    const qint64 lot = insertLot(*m_db, catalogDate(), 10, false);
    auto grower = logOn(m_first, Grower);
    QVERIFY(grower);

    m_db->begin();
    m_db->exec(QStringLiteral("UPDATE tblSupply SET splsendtokvz = 1, splstatus = 1 WHERE splid = ?"), {lot});
    const qint64 id =
        grower->post(remarkApply(QStringLiteral("after-sending"), lot, QStringLiteral("TE LAAT")));
    QVERIFY(waitForLockWaiters(*m_db, 1));
    m_db->commit();

    const QCborMap reply = grower->waitForReply(id);
    QVERIFY(!reply.isEmpty());
    QVERIFY2(!reply[key::Ok].toBool(), "the change of a sent lot was accepted");
    QVERIFY2(describe(reply).contains(QStringLiteral("verzonden")), qPrintable(describe(reply)));
    QCOMPARE(remarkOf(lot), QStringLiteral("ZOALS INGEVOERD"));
}

void TestSharedPostgres::statementWaitsAreBounded_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("error");
    QTest::newRow("lock timeout") << QStringList{QStringLiteral("--lock-timeout"), QStringLiteral("1")}
                                  << QStringLiteral("lock timeout");
    QTest::newRow("statement timeout")
        << QStringList{QStringLiteral("--lock-timeout"), QStringLiteral("0"),
                       QStringLiteral("--statement-timeout"), QStringLiteral("1")}
        << QStringLiteral("statement timeout");
}

// A statement that waits past the server's limit fails with an error reply; the session and the server go on.
void TestSharedPostgres::statementWaitsAreBounded()
{
    QFETCH(QStringList, options);
    QFETCH(QString, error);
    KvzServerProcess limited;
    QVERIFY2(startSecond(limited, patientServer() + options), qPrintable(limited.errorString()));
    const qint64 lot = insertLot(*m_db, catalogDate(), 10, false);
    auto grower = logOn(limited, Grower);
    QVERIFY(grower);

    m_db->begin();
    m_db->exec(QStringLiteral("SELECT splid FROM tblSupply WHERE splid = ? FOR UPDATE"), {lot});
    const qint64 id = grower->post(
        remarkApply(QStringLiteral("waits for the %1").arg(QLatin1String(QTest::currentDataTag())), lot,
                    QStringLiteral("GEWACHT")));
    QVERIFY(QTest::qWaitFor([&] { return grower->hasReply(id); }, 30000));
    m_db->rollback();
    const QCborMap reply = grower->waitForReply(id);
    QVERIFY(!reply[key::Ok].toBool());
    QVERIFY2(describe(reply).contains(error), qPrintable(describe(reply)));
    QCOMPARE(remarkOf(lot), QStringLiteral("ZOALS INGEVOERD"));

    const QCborMap again = grower->request(
        remarkApply(QStringLiteral("after the %1").arg(QLatin1String(QTest::currentDataTag())), lot,
                    QStringLiteral("DAARNA")));
    QVERIFY2(again[key::Ok].toBool(), qPrintable(describe(again)));
    QCOMPARE(remarkOf(lot), QStringLiteral("DAARNA"));
    QVERIFY(logOn(limited, Auctioneer));
}

// Two servers matching the same catalogue at once: the second waits for the first's lots and then finds
// nothing left to sell; every bid is sold once and no lot below zero boxes (before, the second failed on
// the first's bids and its whole matching was rolled back).
void TestSharedPostgres::concurrentMatchingsSellEachLotOnce()
{
    KvzServerProcess second;
    QVERIFY2(startSecond(second, patientServer()), qPrintable(second.errorString()));
    struct Placed {
        qint64 buyer;
        double price;
        int amount;
        int minimum;
    };
    const QList<QPair<int, QList<Placed>>> plan = {
        {24, {{2001, 1.50, 20, 0}, {2002, 1.40, 10, 10}, {2001, 1.20, 6, 1}}},
        {10, {{2002, 2.00, 10, 0}}},
        {12, {{2001, 0.90, 5, 0}, {2002, 0.95, 5, 0}}},
        {8, {}},
    };
    QList<qint64> lots;
    QList<int> expectedSold;
    int expectedTransactions = 0;
    for (const auto &[boxes, placed] : plan) {
        lots.append(insertLot(*m_db, catalogDate(), boxes, true));
        QList<auction::AllocationBid> bids;
        for (const Placed &p : placed)
            bids.append({insertBid(*m_db, lots.last(), p.buyer, p.price, p.amount, p.minimum), p.price,
                         p.amount, p.minimum, true});
        int sold = 0;
        for (int n : auction::allocate({boxes, 0, 0}, bids)) {
            sold += n;
            expectedTransactions += n > 0 ? 1 : 0;
        }
        expectedSold.append(sold);
    }
    QVERIFY(expectedTransactions >= 5);
    auto first = logOn(m_first, Auctioneer);
    auto other = logOn(second, Auctioneer);
    QVERIFY(first && other);

    m_db->begin();
    m_db->exec(QStringLiteral("SELECT bidid FROM tblBids WHERE bidactive = 1 FOR UPDATE"));
    const Race race = bothWaitingThenCommit(*m_db, *first, *other, matchNowMessage());
    QVERIFY(race.waited);
    const QCborMap &firstReply = race.first;
    const QCborMap &otherReply = race.other;
    QVERIFY2(firstReply[key::Ok].toBool(), qPrintable(describe(firstReply)));
    QVERIFY2(otherReply[key::Ok].toBool(), qPrintable(describe(otherReply)));
    QCOMPARE(returnValue(firstReply), expectedTransactions);
    QCOMPARE(returnValue(otherReply), 0);
    for (int i = 0; i < lots.size(); ++i) {
        const qint64 lot = lots.at(i);
        QCOMPARE(m_db->scalar(QStringLiteral("SELECT COALESCE(SUM(traamount), 0) FROM tblTransactions WHERE "
                                             "trasupplyid = ?"),
                              {lot})
                     .toInt(),
                 expectedSold.at(i));
        QCOMPARE(
            m_db->scalar(QStringLiteral("SELECT splboxes FROM tblSupply WHERE splid = ?"), {lot}).toInt(),
            plan.at(i).first - expectedSold.at(i));
    }
    QCOMPARE(
        m_db->scalar(QStringLiteral("SELECT COUNT(*) FROM tblTransactions t JOIN tblSupply s ON s.splid = "
                                    "t.trasupplyid WHERE s.splselldate >= ?"),
                     {m_db->dateTimeValue(catalogDate().startOfDay())})
            .toInt(),
        expectedTransactions);
    QCOMPARE(m_db->scalar(QStringLiteral(
                              "SELECT COUNT(DISTINCT t.trabidid) FROM tblTransactions t JOIN tblSupply s "
                              "ON s.splid = t.trasupplyid WHERE s.splselldate >= ?"),
                          {m_db->dateTimeValue(catalogDate().startOfDay())})
                 .toInt(),
             expectedTransactions);
}

QTEST_GUILESS_MAIN(TestSharedPostgres)
#include "tst_sharedpostgres.moc"
