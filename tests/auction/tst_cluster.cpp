// Two kvz-server instances on one PostgreSQL database act as one server: what is committed or announced
// through one reaches the sessions of the other, a user is logged on once across both, and a matching
// moment that both reach allocates once.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "auction/database.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QDateTime>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using kit::ClientDataSet;
using kit::ClientSocket;

namespace {

const QString Bids = QStringLiteral("tblBidsFilteredKweker");
const QString Auctioneer = QStringLiteral("5001");
const QString Administrator = QStringLiteral("5001");
constexpr qint64 DemoLot = 100001; // a demo lot of 1001 that is sent and open for bids
constexpr int WaitMs = 20000;
constexpr int InstanceLockClass = 0x4b495452; // the first key of each server's advisory lock

// Bid entry on every day, so that the demo lot takes bids whatever the date.
const QStringList Schedule{QStringLiteral("--match-interval"),   QStringLiteral("86400"),
                           QStringLiteral("--matching-seconds"), QStringLiteral("1"),
                           QStringLiteral("--trading-seconds"),  QStringLiteral("600")};

std::unique_ptr<ClientDataSet> openBids(ClientSocket &socket, qint64 grower)
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setSocket(&socket);
    ds->setName(Bids);
    ds->params().set(QStringLiteral("producerid"), grower);
    ds->setProviderFilter(QStringLiteral("bidproducerid=%1").arg(grower));
    ds->open();
    return ds;
}

std::unique_ptr<ClientDataSet> openLots(ClientSocket &socket)
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setSocket(&socket);
    ds->setName(QStringLiteral("tblSupplyFilteredKweker"));
    ds->params().set(QStringLiteral("producerid"), 1001);
    ds->setProviderFilter(QStringLiteral("splproducerid=1001"));
    ds->open();
    return ds;
}

void exec(ClientSocket &socket, const QString &procedure, const QVariantMap &params)
{
    callProcedure(socket, procedure, params, false);
}

} // namespace

class TestCluster : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (!ScratchDatabase::onPostgres())
            QSKIP("several servers share a database on PostgreSQL only");
    }

    // A fresh demo database for each case, with A on it first and B joining.
    void init()
    {
        m_a = std::make_unique<KvzServerProcess>();
        m_b = std::make_unique<KvzServerProcess>();
        QVERIFY2(a().start(Schedule), qPrintable(a().errorString()));
        QVERIFY2(b().startProgram(QStringLiteral("kvz-server"),
                                  QStringList{QStringLiteral("--database"), a().databaseUrl(),
                                              QStringLiteral("--port"), QStringLiteral("0")} +
                                      Schedule),
                 qPrintable(b().errorString()));
    }

    void cleanup()
    {
        m_b.reset();
        m_a.reset(); // drops the database once its server ended
    }

    // A bid placed through B and a staff change through B reach the grower's bids open at A; so do the
    // auctioneer's text, mode and matching moment, once each.
    void changesThroughOneReachTheOther()
    {
        ClientSocket grower;
        QVERIFY(a().logOn(grower, QStringLiteral("1001")));
        QSignalSpy texts(&grower, &ClientSocket::serverText);
        const std::unique_ptr<ClientDataSet> bids = openBids(grower, 1001);
        const int before = bids->recordCount();

        ClientSocket buyer;
        QVERIFY(b().logOn(buyer, QStringLiteral("2001")));
        const qint64 bid = placeBid(buyer, DemoLot, 3, 2.5);
        QTRY_COMPARE_WITH_TIMEOUT(bids->recordCount(), before + 1, WaitMs);
        QVERIFY(bids->locate(QStringLiteral("bidid"), bid));
        QCOMPARE(bids->fieldByName(QStringLiteral("biduserid")).asInteger(), 2001);
        QCOMPARE(bids->fieldByName(QStringLiteral("bidactive")).asInteger(), 1);

        ClientSocket auctioneer;
        QVERIFY(b().logOn(auctioneer, Auctioneer));
        {
            const std::unique_ptr<ClientDataSet> staff = openBids(auctioneer, 1001);
            QVERIFY(staff->locate(QStringLiteral("bidid"), bid));
            staff->edit();
            staff->fieldByName(QStringLiteral("bidactive")).setValue(6);
            staff->fieldByName(QStringLiteral("bidreason")).setValue(QStringLiteral("dubbel"));
            staff->post();
            staff->applyUpdates();
        }
        QTRY_COMPARE_WITH_TIMEOUT((bids->locate(QStringLiteral("bidid"), bid),
                                   bids->fieldByName(QStringLiteral("bidactive")).asInteger()),
                                  6, WaitMs);
        QCOMPARE(bids->recordCount(), before + 1);

        const QDateTime next = QDateTime::currentDateTime().addDays(1);
        const QDateTime nextMatch(next.date(), QTime(10, 30));
        exec(auctioneer, QStringLiteral("spBroadcastText"),
             {{QStringLiteral("@Text"), QStringLiteral("VEILING OPEN")}});
        exec(auctioneer, QStringLiteral("spSetServerMode"), {{QStringLiteral("@Mode"), 3}});
        exec(auctioneer, QStringLiteral("spSetNextMatch"), {{QStringLiteral("@NextMatch"), nextMatch}});
        const QString nextText =
            QStringLiteral("NEXTMATCH;") + nextMatch.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        QTRY_VERIFY_WITH_TIMEOUT(!texts.isEmpty() && texts.last().value(0).toString() == nextText, WaitMs);
        QStringList received;
        for (const QList<QVariant> &text : std::as_const(texts))
            received.append(text.value(0).toString());
        QCOMPARE(received.count(QStringLiteral("VEILING OPEN")), 1);
        QCOMPARE(received.count(QStringLiteral("APPMODE;3")), 1);
        QCOMPARE(received.count(nextText), 1);
        QVERIFY(received.indexOf(QStringLiteral("VEILING OPEN")) <
                received.indexOf(QStringLiteral("APPMODE;3")));

        // A's own sale day follows: a log-on there is told the mode and moment set through B.
        ClientSocket late;
        QVERIFY(a().logOn(late, QStringLiteral("2002")));
        QCOMPARE(late.logonParameters().value(QStringLiteral("ServerMode")).toInt(), 3);
        QCOMPARE(late.logonParameters().value(QStringLiteral("NextMatch")).toDateTime(), nextMatch);
    }

    // One commit that changes every lot of a grower is too large for one notification: it travels through
    // the relay table and still reaches the grower at A, every row of it.
    void largeCommitReachesTheOther()
    {
        ClientSocket grower;
        QVERIFY(a().logOn(grower, QStringLiteral("1001")));
        const std::unique_ptr<ClientDataSet> lots = openLots(grower);
        QVERIFY(lots->recordCount() >= 20);
        QSignalSpy applied(lots.get(), &ClientDataSet::broadcastRowApplied);

        ClientSocket auctioneer;
        QVERIFY(b().logOn(auctioneer, Auctioneer));
        const std::unique_ptr<ClientDataSet> staff = openLots(auctioneer);
        QCOMPARE(staff->recordCount(), lots->recordCount());
        for (int row = 0; row < staff->recordCount(); ++row) {
            staff->setRecNo(row + 1);
            staff->edit();
            staff->fieldByName(QStringLiteral("splremark")).setValue(QStringLiteral("gekeurd %1").arg(row));
            staff->post();
        }
        staff->applyUpdates();

        QTRY_VERIFY_WITH_TIMEOUT(applied.size() >= lots->recordCount(), WaitMs);
        for (int row = 0; row < lots->recordCount(); ++row)
            QVERIFY2(lots->value(row, lots->fields().indexOf(QStringLiteral("splremark")))
                         .toString()
                         .startsWith(QStringLiteral("gekeurd ")),
                     qPrintable(QString::number(row)));
        QVERIFY(count(QStringLiteral("SELECT COUNT(*) FROM kit_relay")) >= 1);
    }

    // The connections the servers listen on are cut (a database restart, a network fault): each server
    // notices by its lost lock, listens again, and changes reach the other server as before.
    void lostListenerListensAgain()
    {
        ClientSocket grower;
        QVERIFY(a().logOn(grower, QStringLiteral("1001")));
        const std::unique_ptr<ClientDataSet> bids = openBids(grower, 1001);
        const int before = bids->recordCount();
        const QString listeners =
            QStringLiteral("FROM pg_locks WHERE locktype = 'advisory' AND objsubid = 2 AND classid = %1 AND "
                           "database = (SELECT oid FROM pg_database WHERE datname = current_database())")
                .arg(InstanceLockClass);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) ") + listeners), 2);
        QCOMPARE(count(QStringLiteral("SELECT COUNT(pg_terminate_backend(pid)) ") + listeners), 2);
        QTRY_COMPARE_WITH_TIMEOUT(count(QStringLiteral("SELECT COUNT(*) ") + listeners), 2, WaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(
            a().stderrText().contains("listens again") && b().stderrText().contains("listens again"), WaitMs);

        ClientSocket buyer;
        QVERIFY(b().logOn(buyer, QStringLiteral("2001")));
        const qint64 bid = placeBid(buyer, DemoLot, 2, 2.75);
        QTRY_COMPARE_WITH_TIMEOUT(bids->recordCount(), before + 1, WaitMs);
        QVERIFY(bids->locate(QStringLiteral("bidid"), bid));
        // A's session still counts at B.
        ClientSocket twice;
        QVERIFY(!b().logOn(twice, QStringLiteral("1001")));
    }

    // A user logged on at A is refused at B with outcome 4 (already logged on) until the session at A ends,
    // also when A ends without saying so.
    void oneLogOnAcrossInstances()
    {
        ClientSocket first;
        QVERIFY(a().logOn(first, QStringLiteral("2001")));
        ClientSocket second;
        QVERIFY(!b().logOn(second, QStringLiteral("2001")));
        QCOMPARE(second.logonParameters().value(QStringLiteral("LoginResult")).toInt(), 4);

        first.close();
        QTRY_VERIFY_WITH_TIMEOUT(logOnAt(b(), QStringLiteral("2001")), WaitMs);

        // B is killed and its session never signs off, yet A lets the user in.
        ClientSocket atB;
        QVERIFY(b().logOn(atB, QStringLiteral("1002")));
        ClientSocket refused;
        QVERIFY(!a().logOn(refused, QStringLiteral("1002")));
        QCOMPARE(refused.logonParameters().value(QStringLiteral("LoginResult")).toInt(), 4);
        b().kill();
        QTRY_VERIFY_WITH_TIMEOUT(logOnAt(a(), QStringLiteral("1002")), WaitMs);
    }

    // Blocking a user through B ends the user's session at A.
    void blockEndsTheSessionAtTheOther()
    {
        ClientSocket grower;
        QVERIFY(a().logOn(grower, QStringLiteral("1002")));
        QSignalSpy terminated(&grower, &ClientSocket::serverTerminate);
        ClientSocket admin;
        QVERIFY(b().logOn(admin, Administrator));
        exec(admin, QStringLiteral("spAdminUserBlock"),
             {{QStringLiteral("@LoginName"), QStringLiteral("1002")}, {QStringLiteral("@Blocked"), true}});
        QTRY_COMPARE_WITH_TIMEOUT(terminated.size(), 1, WaitMs);
        QCOMPARE(terminated.first().value(0).toString(), QStringLiteral("Gebruiker geblokkeerd."));
    }

    // Both instances reach the same matching moment: one allocates, the lot is sold once.
    void oneMatchingMomentAllocatesOnce_data()
    {
        QTest::addColumn<int>("round");
        for (int round = 1; round <= 3; ++round)
            QTest::addRow("round %d", round) << round;
    }
    void oneMatchingMomentAllocatesOnce()
    {
        ClientSocket first;
        QVERIFY(a().logOn(first, QStringLiteral("2001")));
        ClientSocket second;
        QVERIFY(b().logOn(second, QStringLiteral("2002")));
        const int boxes = lotBoxes();
        QVERIFY(boxes >= 2);
        const qint64 soldBefore = sold();
        placeBid(first, DemoLot, boxes - 1, 3.0);
        placeBid(second, DemoLot, 1, 2.9);

        ClientSocket auctioneer;
        QVERIFY(b().logOn(auctioneer, Auctioneer));
        const QDateTime moment = QDateTime::currentDateTime().addSecs(2);
        exec(auctioneer, QStringLiteral("spSetNextMatch"), {{QStringLiteral("@NextMatch"), moment}});
        // Both reached it: the one that came second logged that the other allocated.
        const QByteArray skipped = "allocated by another server";
        QTRY_VERIFY_WITH_TIMEOUT(a().stderrText().contains(skipped) || b().stderrText().contains(skipped),
                                 WaitMs);
        QVERIFY(!(a().stderrText().contains(skipped) && b().stderrText().contains(skipped)));
        QCOMPARE(count(QStringLiteral("SELECT COUNT(*) FROM tblMatchRuns")), 1);
        QCOMPARE(lotBoxes(), 0);
        QCOMPARE(sold() - soldBefore, boxes);
        QCOMPARE(count(QStringLiteral(
                     "SELECT COUNT(*) FROM (SELECT trabidid FROM tblTransactions WHERE trabidid IS "
                     "NOT NULL GROUP BY trabidid HAVING COUNT(*) > 1) twice")),
                 0);
    }

private:
    KvzServerProcess &a() { return *m_a; }
    KvzServerProcess &b() { return *m_b; }

    static bool logOnAt(KvzServerProcess &server, const QString &user)
    {
        ClientSocket socket;
        return server.logOn(socket, user);
    }

    qint64 count(const QString &sql)
    {
        auction::Database db = auction::Database::open(a().databaseUrl());
        return db.scalar(sql).toLongLong();
    }

    qint64 sold()
    {
        return count(
            QStringLiteral("SELECT COALESCE(SUM(traamount), 0) FROM tblTransactions WHERE trasupplyid = %1")
                .arg(DemoLot));
    }

    int lotBoxes()
    {
        return int(count(QStringLiteral("SELECT splboxes FROM tblSupply WHERE splid = %1").arg(DemoLot)));
    }

    std::unique_ptr<KvzServerProcess> m_a;
    std::unique_ptr<KvzServerProcess> m_b;
};

QTEST_MAIN(TestCluster)
#include "tst_cluster.moc"
