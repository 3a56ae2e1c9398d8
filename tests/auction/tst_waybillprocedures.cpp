// The waybill procedures against a real kvz-server on a fresh demo database: a new waybill claims the
// buyer's open lines under one new number in one call, a reprint gives the same lines, booking off happens
// once and takes out of the hall only lots with nothing left there, two desktops printing at once never share
// a number or a line, and a grower is refused every hall procedure.
#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "auction/database.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSqlQuery>
#include <QTest>
#include <QThread>
#include <QUuid>

#include <memory>
#include <optional>

using auction::Database;
using kit::Error;

namespace {

// The user that every hall procedure is called as, unless a test names another user;
// concurrentClaims also logs it on from two extra sockets.
const QString Logistics = QStringLiteral("4001");
// The demo's lots of the next sale standing in the hall (see the demo seed).
constexpr qint64 HallLotForTwoBuyers = 300001; // location 8, 10 boxes to 2001 and 5 to 2002
constexpr qint64 HallLotWithRest = 300002;     // location 8, 8 boxes to 2001, rest 300
constexpr qint64 HallLotElsewhere = 300003;    // location 4, 6 boxes to 2002
constexpr qint64 PrintedLot = 300004;          // on a printed waybill of 2002, not booked off

// Collects one column of the answer rows as a set, so duplicates collapse and a size of 1 means
// all rows share the value; a row without the column adds 0.
QSet<qint64> column(const QList<QVariantMap> &rows, const QString &name)
{
    QSet<qint64> values;
    for (const QVariantMap &row : rows)
        values.insert(row.value(name).toLongLong());
    return values;
}

} // namespace

// QtTest runs these slots in declaration order against one database, so later slots build on what
// earlier ones left; bookOff, for example, books off the waybill that claimAndReprint printed for
// 2002.
class TestWaybillProcedures : public QObject {
    Q_OBJECT

private slots:
    // The direct database handle can only be opened once the server is up and its URL is known; it
    // is used to read results and to set up data without going through the procedures.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_db.emplace(Database::open(m_server.databaseUrl()));
    }
    // The logged-on sockets are dropped first and the database handle next, while the server is
    // still running; only then is the server stopped.
    void cleanupTestCase()
    {
        m_clients.clear();
        m_db.reset();
        m_server.stop();
    }

    // Each row calls one hall procedure with parameters shaped like those the logistics calls
    // below use, so any refusal comes from the caller's role.
    void hallProceduresRefusedForGrower_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QVariantMap>("params");
        // buyerNumbers passes the same date to get every buyer number.
        const QDateTime zero(QDate(1899, 12, 30), QTime(0, 0));
        QTest::newRow("buyer numbers")
            << QStringLiteral("spGetVrachtbriefBuyerNrs") << QVariantMap{{QStringLiteral("@SELLDATE"), zero}};
        QTest::newRow("buyers per carrier") << QStringLiteral("spGetVrachtbriefBuyerNrsPerVervoerder")
                                            << QVariantMap{{QStringLiteral("@VERVOERDERID"), 2}};
        QTest::newRow("new waybill") << QStringLiteral("spGetVrachtbriefBuyer")
                                     << QVariantMap{{QStringLiteral("@BuyerID"), 2001},
                                                    {QStringLiteral("@LocationID"), -1},
                                                    {QStringLiteral("@BriefNr"), -1}};
        // Buyer 0 and location -1 with a waybill number is the reprint form that buyer(0, -1,
        // number) also uses.
        QTest::newRow("reprint") << QStringLiteral("spGetVrachtbriefBuyer")
                                 << QVariantMap{{QStringLiteral("@BuyerID"), 0},
                                                {QStringLiteral("@LocationID"), -1},
                                                {QStringLiteral("@BriefNr"), 1}};
        QTest::newRow("number on a line")
            << QStringLiteral("spUpdateTransactionBrief")
            << QVariantMap{{QStringLiteral("@TRANSID"), 1}, {QStringLiteral("@PRINTID"), 1}};
        QTest::newRow("book off") << QStringLiteral("spBookTransactionBrief")
                                  << QVariantMap{{QStringLiteral("@PRINTID"), 1}};
        QTest::newRow("carriers") << QStringLiteral("SpOverviewTransport") << QVariantMap{};
        QTest::newRow("printed waybills")
            << QStringLiteral("spOverviewVrachtbrieven") << QVariantMap{{QStringLiteral("@PRINTDATE"), zero}};
        QTest::newRow("highest number") << QStringLiteral("spGetVrachtbriefMaxNr") << QVariantMap{};
        // Grower 1001 asks for the delivery notes of grower 1002.
        QTest::newRow("another grower's delivery notes")
            << QStringLiteral("spGetVrachtbriefProducer")
            << QVariantMap{{QStringLiteral("@ProducerID"), 1002},
                           {QStringLiteral("@LocationID"), 8},
                           {QStringLiteral("@SellDate"), QDateTime::currentDateTime()}};
    }
    // Calls as grower 1001 and expects a Denied error, with every line, waybill and hall flag
    // unchanged afterwards.
    void hallProceduresRefusedForGrower()
    {
        QFETCH(QString, procedure);
        QFETCH(QVariantMap, params);
        const QStringList before = printState();
        // This stays empty when the call returns normally, which makes the next check fail.
        std::optional<Error> refused;
        try {
            callProcedure(client(QStringLiteral("1001")), procedure, params, true);
        } catch (const Error &error) {
            refused = error;
        }
        QVERIFY2(refused, "the call was not refused");
        QVERIFY2(refused->kind() == Error::Kind::Denied, qPrintable(refused->message()));
        // Checks that the refused call changed nothing, including changes that would not show in
        // its answer.
        QCOMPARE(printState(), before);
    }

    // A grower prints its own delivery notes; the total matches the lines; without a carrier there are none.
    void deliveryNotes()
    {
        // The sale day is read from the database, so the call matches the demo seed's day.
        const QDate day = saleDayOf(HallLotWithRest);
        // Called as grower 1002 itself for location 8.
        const auto lines = producer(QStringLiteral("1002"), 1002, day, 8);
        QVERIFY(column(lines.rows, QStringLiteral("splid")).contains(HallLotWithRest));
        QVERIFY(!column(lines.rows, QStringLiteral("splid")).contains(HallLotElsewhere)); // location 4
        int boxes = 0;
        for (const QVariantMap &row : lines.rows) {
            boxes += row.value(QStringLiteral("splboxes")).toInt();
            // Every line carries the grower's carrier name and the auction's address.
            QCOMPARE(row.value(QStringLiteral("trpname")).toString(),
                     QStringLiteral("DUIN EN BOLLEN EXPRESS"));
            QCOMPARE(row.value(QStringLiteral("adres_kvz")).toString(), QStringLiteral("Veilingweg 1"));
        }
        const auto total =
            callProcedure(client(QStringLiteral("1002")), QStringLiteral("spGetVrachtbriefProducerTotaal"),
                          {{QStringLiteral("@ProducerID"), 1002},
                           {QStringLiteral("@Selldate"), QDateTime(day, QTime(0, 0))},
                           {QStringLiteral("@LocationID"), 8}},
                          true);
        // The total procedure's first row must equal the sum of splboxes over the lines above.
        QCOMPARE(total.rows.value(0).value(QStringLiteral("totaal")).toInt(), boxes);

        // With no carrier on grower 1002 the notes come back empty; the carrier is set back to 3
        // before the check, because a failing QVERIFY returns at once and later tests need the
        // carrier restored.
        m_db->exec(QStringLiteral("UPDATE tblUsers SET usrVervoerderID = NULL WHERE usrid = 1002"));
        const auto none = producer(Logistics, 1002, day, 8);
        m_db->exec(QStringLiteral("UPDATE tblUsers SET usrVervoerderID = 3 WHERE usrid = 1002"));
        QVERIFY(none.rows.isEmpty());
    }

    // A new waybill takes the buyer's open lines of the location under one new number, the lines carry it,
    // a second claim finds nothing, and a reprint by number gives the same lines.
    void claimAndReprint()
    {
        // Read first so the new number can be checked as the next one, e.g. 41 before and 42 on
        // the new waybill.
        const qint64 highest = maxNumber();
        // Buyer 2002 at location 8; -1 as number asks for a new waybill.
        const auto claimed = buyer(2002, 8, -1);
        QVERIFY(!claimed.rows.isEmpty());
        const QSet<qint64> numbers = column(claimed.rows, QStringLiteral("briefnr"));
        QCOMPARE(numbers.size(), 1);
        const qint64 number = *numbers.cbegin();
        // The new number is the highest plus one, and the highest reported after the claim equals
        // it.
        QCOMPARE(number, highest + 1);
        QCOMPARE(maxNumber(), number);
        const QSet<qint64> lots = column(claimed.rows, QStringLiteral("splid"));
        QVERIFY(lots.contains(HallLotForTwoBuyers));
        QVERIFY(!lots.contains(HallLotElsewhere)); // another location stays open
        QVERIFY(!lots.contains(PrintedLot));       // already on a waybill
        for (const QVariantMap &row : claimed.rows) {
            QCOMPARE(row.value(QStringLiteral("spllocationid")).toInt(), 8);
            // The claim writes the new number into every claimed line's traPrintID.
            QCOMPARE(printIdOf(row.value(QStringLiteral("traid")).toLongLong()), QVariant(number));
            QCOMPARE(row.value(QStringLiteral("usrname")).toString(),
                     QStringLiteral("GARTENBAU HOFMANN GMBH"));
            QCOMPARE(row.value(QStringLiteral("trpname")).toString(),
                     QStringLiteral("KOELTRANSPORT HILLEGOM"));
        }
        QCOMPARE(printIdOf(transactionOf(HallLotElsewhere, 2002)), QVariant());

        // Nothing is left to claim, and an empty claim leaves the highest number unchanged.
        QVERIFY(buyer(2002, 8, -1).rows.isEmpty());
        QCOMPARE(maxNumber(), number); // no lines, no number
        // A reprint by number returns the claimed rows themselves, in the same order, because
        // QList comparison is ordered.
        QCOMPARE(buyer(0, -1, number).rows, claimed.rows);
        // An unknown number gives an empty answer rather than an error.
        QVERIFY(buyer(0, -1, 999999).rows.isEmpty());

        // The number may be confirmed on its own lines, never written anywhere else.
        const qint64 line = claimed.rows.first().value(QStringLiteral("traid")).toLongLong();
        // Writing the line's own number again must succeed.
        setNumber(line, number);
        QVERIFY(refusedToSetNumber(line, number - 1));
        QVERIFY(refusedToSetNumber(transactionOf(HallLotElsewhere, 2002), number));
        // The refused writes leave both lines as they were.
        QCOMPARE(printIdOf(line), QVariant(number));
        QCOMPARE(printIdOf(transactionOf(HallLotElsewhere, 2002)), QVariant());
    }

    void buyerNumbers()
    {
        const auto all =
            callProcedure(client(Logistics), QStringLiteral("spGetVrachtbriefBuyerNrs"),
                          {{QStringLiteral("@SELLDATE"), QDateTime(QDate(1899, 12, 30), QTime(0, 0))}}, true);
        QSet<QString> pairs;
        // Each row becomes a "buyer@location" key, e.g. "2002@4" for the open line of lot 300003.
        for (const QVariantMap &row : all.rows)
            pairs.insert(QStringLiteral("%1@%2")
                             .arg(row.value(QStringLiteral("trabuyerid")).toLongLong())
                             .arg(row.value(QStringLiteral("spllocationid")).toLongLong()));
        // On failure the message lists every pair that was found.
        QVERIFY2(pairs.contains(QStringLiteral("2002@4")),
                 qPrintable(QStringList(pairs.values()).join(u' ')));
        // Only buyers of carrier 4 come back, so 2002 is listed and 2001 is not.
        const auto perCarrier =
            callProcedure(client(Logistics), QStringLiteral("spGetVrachtbriefBuyerNrsPerVervoerder"),
                          {{QStringLiteral("@VERVOERDERID"), 4}}, true);
        QVERIFY(column(perCarrier.rows, QStringLiteral("trabuyerid")).contains(2002));
        QVERIFY(!column(perCarrier.rows, QStringLiteral("trabuyerid")).contains(2001)); // carrier 2
    }

    // The demo's printed waybill takes its sold-out lot out of the hall; the second attempt is -2, an unknown
    // number -1; a lot with a line on a waybill not yet booked off stays.
    void bookOff()
    {
        // The demo seed's waybill for lot 300004, printed but not booked off.
        const qint64 printed = printIdOf(transactionOf(PrintedLot, 2002)).toLongLong();
        QVERIFY(printed > 0);
        // Booking off answers with the splid of each lot it takes out of the hall.
        QCOMPARE(book(printed), QList<qint64>{PrintedLot});
        QCOMPARE(inHall(PrintedLot), 0);
        // The same splid column carries -2 for an already booked waybill and -1 for an unknown
        // number.
        QCOMPARE(book(printed), QList<qint64>{-2});
        QCOMPARE(book(999999), QList<qint64>{-1});

        // 300001: the line of 2001 goes on a waybill, booked off while the line of 2002's may be open still.
        const auto first = buyer(2001, 8, -1);
        const qint64 number = first.rows.value(0).value(QStringLiteral("briefnr")).toLongLong();
        const qint64 other = printIdOf(transactionOf(HallLotForTwoBuyers, 2002)).toLongLong();
        QVERIFY(other > 0); // printed in claimAndReprint
        // Only 300002 leaves the hall: 300001 still has 2002's line, on a waybill that is not
        // booked off yet.
        QCOMPARE(book(number), QList<qint64>{HallLotWithRest});
        QCOMPARE(inHall(HallLotForTwoBuyers), 1);
        // Booking off 2002's waybill finally takes 300001 out as well.
        QVERIFY(book(other).contains(HallLotForTwoBuyers)); // with the demo's sold-out lots of 2002
        QCOMPARE(inHall(HallLotForTwoBuyers), 0);
    }

    // Two desktops claim new waybills for the same buyer at the same moment, round after round: every line
    // ends on exactly one waybill, the one that returned it, and no number is handed out twice.
    void concurrentClaims()
    {
        constexpr int Rounds = 25;
        constexpr int LinesPerRound = 3;
        // The two threads log on as 4001 alongside the test's own socket, so the user is allowed
        // more than one session.
        m_db->exec(QStringLiteral("UPDATE tblUsers SET usrmultilogin = 1 WHERE usrid = 4001"));
        // The lines created for each round, which one of the two claims of that round must return.
        QList<QList<qint64>> roundLines(Rounds);
        // Each desktop releases ready once per round; the main thread waits for 2 before it
        // creates that round's lines.
        QSemaphore ready;
        // One gate per desktop, released once per round, so both claims start right after the
        // lines exist.
        QSemaphore go[2];
        // Per side and round, the claimed rows; a round stays empty for the desktop that found
        // nothing left.
        QList<QList<QVariantMap>> answers[2];
        answers[0].resize(Rounds);
        answers[1].resize(Rounds);
        QStringList errors;
        QMutex errorsLock;
        // Each thread makes and uses its own socket in its own thread, so the two desktops never
        // share a connection.
        const auto desktop = [&](int side) {
            return QThread::create([&, side] {
                kit::ClientSocket socket;
                socket.setAppName(QStringLiteral("tst_waybillprocedures"));
                const bool loggedOn = m_server.logOn(socket, Logistics);
                for (int i = 0; i < Rounds; ++i) {
                    ready.release();
                    go[side].acquire();
                    // A desktop that failed to log on still takes part in every ready/go round, so
                    // the main loop is not held up; the failure is reported once after the loop.
                    if (!loggedOn)
                        continue;
                    try {
                        answers[side][i] = callProcedure(socket, QStringLiteral("spGetVrachtbriefBuyer"),
                                                         {{QStringLiteral("@BuyerID"), 2001},
                                                          {QStringLiteral("@LocationID"), -1},
                                                          {QStringLiteral("@BriefNr"), -1}},
                                                         true)
                                               .rows;
                    } catch (const Error &error) {
                        // Both threads can append at the same time, so the list is guarded; it is
                        // read only after both threads have finished.
                        const QMutexLocker lock(&errorsLock);
                        errors.append(error.message());
                    }
                }
                if (!loggedOn) {
                    const QMutexLocker lock(&errorsLock);
                    errors.append(QStringLiteral("not logged on"));
                }
            });
        };
        std::unique_ptr<QThread> left(desktop(0));
        std::unique_ptr<QThread> right(desktop(1));
        left->start();
        right->start();
        // If a QVERIFY below returns early, this releases every remaining round so both threads
        // run to their end and can be waited for before they are destroyed; after a normal run the
        // extra releases find nothing waiting.
        const auto release = qScopeGuard([&] {
            go[0].release(Rounds);
            go[1].release(Rounds);
            left->wait();
            right->wait();
        });
        for (int i = 0; i < Rounds; ++i) {
            const QDeadlineTimer deadline(60000);
            // Polls in 10 ms steps for both desktops, processing events meanwhile, for at most 60
            // seconds per round.
            while (!ready.tryAcquire(2, 10) && !deadline.hasExpired())
                QCoreApplication::processEvents();
            QVERIFY2(!deadline.hasExpired(), "a desktop did not come to the round");
            // Three fresh lines per round, made while both desktops are waiting, so both claims
            // race for the same lines.
            for (int l = 0; l < LinesPerRound; ++l)
                roundLines[i].append(newOpenLine(2001));
            go[0].release();
            go[1].release();
        }
        QTRY_VERIFY_WITH_TIMEOUT(left->isFinished() && right->isFinished(), 60000);
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));

        QSet<qint64> numbers;
        for (int i = 0; i < Rounds; ++i) {
            // The lines of this round, so that a line claimed by both desktops is caught.
            QSet<qint64> lines;
            for (int side = 0; side < 2; ++side) {
                const QList<QVariantMap> &rows = answers[side][i];
                // An empty answer means the other desktop took every open line of this round.
                if (rows.isEmpty())
                    continue;
                const QSet<qint64> number = column(rows, QStringLiteral("briefnr"));
                // Each waybill has one number, and no number appears in two answers across all
                // rounds.
                QCOMPARE(number.size(), 1);
                QVERIFY2(!numbers.contains(*number.cbegin()), "a number was handed out twice");
                numbers.insert(*number.cbegin());
                for (const QVariantMap &row : rows) {
                    const qint64 line = row.value(QStringLiteral("traid")).toLongLong();
                    QVERIFY2(!lines.contains(line), "a line came back on two waybills");
                    lines.insert(line);
                    // The database agrees that the line carries the number of the waybill that
                    // returned it.
                    QCOMPARE(printIdOf(line).toLongLong(), *number.cbegin());
                }
            }
            // No line of the round may be left unclaimed by both desktops.
            for (qint64 line : roundLines.at(i))
                QVERIFY2(lines.contains(line), "a line of the round was printed by neither desktop");
        }
    }

private:
    kit::ClientSocket &client(const QString &user) { return m_clients(user); }

    // Keeps only the date part of the lot's sale date and time.
    QDate saleDayOf(qint64 lot) const
    {
        return m_db->scalar(QStringLiteral("SELECT splselldate FROM tblSupply WHERE splid = ?"), {lot})
            .toDateTime()
            .date();
    }
    // The buyer's lowest line on the lot; 0 when there is none, because NULL converts to 0.
    qint64 transactionOf(qint64 lot, qint64 buyerId) const
    {
        return m_db
            ->scalar(QStringLiteral(
                         "SELECT MIN(traid) FROM tblTransactions WHERE trasupplyid = ? AND trabuyerid = ?"),
                     {lot, buyerId})
            .toLongLong();
    }
    // A NULL traPrintID becomes an invalid QVariant, so "on no waybill" compares equal to
    // QVariant(); any other value becomes a qint64, so it compares equal to QVariant(number).
    QVariant printIdOf(qint64 line) const
    {
        const QVariant id =
            m_db->scalar(QStringLiteral("SELECT traPrintID FROM tblTransactions WHERE traid = ?"), {line});
        return id.isNull() ? QVariant() : QVariant(id.toLongLong());
    }
    // In the tests below, 1 means the lot is in the hall and 0 means it has been taken out.
    int inHall(qint64 lot) const
    {
        return m_db->scalar(QStringLiteral("SELECT splhall FROM tblSupply WHERE splid = ?"), {lot}).toInt();
    }
    // Every line's waybill, every waybill's booking and every lot's place in the hall.
    QStringList printState() const
    {
        // Tags every row with its table letter and id, so one string list covers all three tables;
        // a line on no waybill shows 0 and a waybill not booked off shows an empty booking.
        QSqlQuery q = m_db->exec(QStringLiteral(
            "SELECT 'l' || traid || ':' || COALESCE(traPrintID, 0) FROM tblTransactions UNION ALL "
            "SELECT 'w' || vbrid || ':' || COALESCE(CAST(vbrbookeddatetime AS VARCHAR(30)), '') FROM "
            "tblVrachtbrieven UNION ALL "
            "SELECT 's' || splid || ':' || splhall FROM tblSupply"));
        QStringList state;
        while (q.next())
            state.append(q.value(0).toString());
        return state;
    }
    // The highest number comes back as the procedure's return value, not as a row.
    qint64 maxNumber()
    {
        return callProcedure(client(Logistics), QStringLiteral("spGetVrachtbriefMaxNr"), {}, false)
            .out(QStringLiteral("@RETURN_VALUE"))
            .toLongLong();
    }
    // Called as the given user, so a grower's own notes and the logistics view can both be asked
    // for.
    ProcedureAnswer producer(const QString &user, qint64 grower, const QDate &day, int location)
    {
        return callProcedure(client(user), QStringLiteral("spGetVrachtbriefProducer"),
                             {{QStringLiteral("@ProducerID"), grower},
                              {QStringLiteral("@LocationID"), location},
                              {QStringLiteral("@SellDate"), QDateTime(day, QTime(0, 0))}},
                             true);
    }
    // Always called as the logistics user: number -1 claims a new waybill, and buyer 0 with
    // location -1 and a number reprints it.
    ProcedureAnswer buyer(qint64 buyerId, qint64 location, qint64 number)
    {
        return callProcedure(client(Logistics), QStringLiteral("spGetVrachtbriefBuyer"),
                             {{QStringLiteral("@BuyerID"), buyerId},
                              {QStringLiteral("@LocationID"), location},
                              {QStringLiteral("@BriefNr"), number}},
                             true);
    }
    void setNumber(qint64 line, qint64 number)
    {
        callProcedure(client(Logistics), QStringLiteral("spUpdateTransactionBrief"),
                      {{QStringLiteral("@TRANSID"), line}, {QStringLiteral("@PRINTID"), number}}, false);
    }
    // Any Error from the call counts as a refusal.
    bool refusedToSetNumber(qint64 line, qint64 number)
    {
        try {
            setNumber(line, number);
        } catch (const Error &) {
            return true;
        }
        return false;
    }
    QList<qint64> book(qint64 number)
    {
        const auto answer = callProcedure(client(Logistics), QStringLiteral("spBookTransactionBrief"),
                                          {{QStringLiteral("@PRINTID"), number}}, true);
        QList<qint64> lots;
        for (const QVariantMap &row : answer.rows)
            lots.append(row.value(QStringLiteral("splid")).toLongLong());
        return lots;
    }
    // A sold-out lot in the hall with one open line for the buyer.
    qint64 newOpenLine(qint64 buyerId)
    {
        // Lot ids count up from 910001, one for each line that concurrentClaims creates.
        const qint64 lot = m_nextLot++;
        // Copies lot 300001 through a temporary table, so every column is filled without naming
        // them; the copy then gets its own id and global id and is set in the hall.
        m_db->exec(QStringLiteral("CREATE TEMP TABLE newlot AS SELECT * FROM tblSupply WHERE splid = %1")
                       .arg(HallLotForTwoBuyers));
        m_db->exec(QStringLiteral("UPDATE newlot SET splid = ?, splglobalid = ?, splhall = 1"),
                   {lot, QUuid::createUuid().toString(QUuid::Id128).toUpper()});
        m_db->exec(QStringLiteral("INSERT INTO tblSupply SELECT * FROM newlot"));
        // Dropping the table lets the next call create it again.
        m_db->exec(QStringLiteral("DROP TABLE newlot"));
        QSqlQuery q =
            m_db->exec(QStringLiteral("INSERT INTO tblTransactions (trasupplyid, trabuyerid, traamount, "
                                      "traprice) VALUES (?, ?, 2, 0.3) RETURNING traid"),
                       {lot, buyerId});
        // RETURNING gives the new line's id; the result is 0 if no row comes back.
        const qint64 line = q.next() ? q.value(0).toLongLong() : 0;
        q.finish();
        return line;
    }

    // Declared before m_clients, because members are built in declaration order and m_clients is
    // built from m_server.
    KvzServerProcess m_server;
    // Empty until initTestCase has started the server and can open the database.
    std::optional<Database> m_db;
    LoggedOnSockets m_clients{m_server, QStringLiteral("tst_waybillprocedures")};
    qint64 m_nextLot = 910001;
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestWaybillProcedures)
#include "tst_waybillprocedures.moc"
