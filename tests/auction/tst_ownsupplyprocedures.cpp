// The catalogue and the grower's own lots (SpOverviewStandardCatalog, SpOverviewSupplyPerDay,
// spSetSupplyStatus), called by real kit clients on a real kvz-server with the demo auction.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "auction/database.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QSqlQuery>
#include <QTest>
#include <QUuid>

#include <algorithm>
#include <optional>

using auction::Database;

// Tests three stored procedures on a running server through logged-on client sockets, one per demo
// user id such as grower 1001, agent 3001 or auctioneer 5001. initTestCase starts the server,
// opens a direct database handle and takes the lowest lot of grower 1001 as a template. Each test
// clones that template through newLot into fresh lots numbered upward from 900001, so they never
// share an id with the demo's lots. Answers are checked against the tables read back through
// scalar and statusOf. The server must run before m_db opens, and every client is dropped before
// it stops.
class TestOwnSupplyProcedures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void catalogue_data();
    void catalogue();
    void perDay_data();
    void perDay();
    void statusOfThree();
    void refusedTransition_data();
    void refusedTransition();
    void otherGrowersLot_data();
    void otherGrowersLot();

private:
    // Looks up the socket logged on under this user id in m_clients.
    kit::ClientSocket &client(const QString &user) { return m_clients(user); }
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        // Reads straight from the database rather than through the server, so it shows what a
        // procedure wrote.
        return m_db->scalar(sql, values);
    }
    // A copy of a demo lot for `grower`, sent for `day` at `location` with `status`.
    qint64 newLot(qint64 grower, const QDate &day, int location, int status, bool blind = false);
    int statusOf(qint64 lot) const
    {
        // An unknown lot gives an invalid QVariant, which reads as 0, the same as status 0.
        return scalar(QStringLiteral("SELECT splstatus FROM tblSupply WHERE splid = ?"), {lot}).toInt();
    }
    ProcedureAnswer setStatus(const QString &user, const QList<qint64> &lots, int status)
    {
        // Builds the comma list the procedure takes, e.g. {900001, 900002} gives "900001,900002";
        // an empty list gives an empty string.
        QStringList ids;
        for (qint64 lot : lots)
            ids << QString::number(lot);
        return callProcedure(
            client(user), QStringLiteral("spSetSupplyStatus"),
            {{QStringLiteral("@SupplyIDs"), ids.join(QLatin1Char(','))}, {QStringLiteral("@Status"), status}},
            true);
    }
    ProcedureAnswer perDayOf(const QString &user, const QDate &day, const QVariant &grower = QVariant())
    {
        // The day is sent as its midnight; @ProducerID is only added when a grower is given, and
        // without it the tests expect the caller's own lots.
        QVariantMap params{{QStringLiteral("@datum"), QDateTime(day, QTime(0, 0))}};
        if (grower.isValid())
            params.insert(QStringLiteral("@ProducerID"), grower);
        return callProcedure(client(user), QStringLiteral("SpOverviewSupplyPerDay"), params, true);
    }

    KvzServerProcess m_server;
    std::optional<Database> m_db;
    // Built from m_server, so it must stay declared after it.
    LoggedOnSockets m_clients{m_server, QStringLiteral("tst_ownsupplyprocedures")};
    // Lowest demo lot id of grower 1001, the row every newLot copies.
    qint64 m_template = 0;
    // Test lots start above 900000, which lets catalogue() pick a demo lot with splid < 900000.
    qint64 m_nextLot = 900001;
};

void TestOwnSupplyProcedures::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_db.emplace(Database::open(m_server.databaseUrl()));
    // MIN over no rows is NULL, which reads as 0 and fails the check below.
    m_template =
        scalar(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = 1001")).toLongLong();
    QVERIFY(m_template > 0);
}

void TestOwnSupplyProcedures::cleanupTestCase()
{
    // Sockets go first, then the database handle, then the server they both depend on.
    m_clients.clear();
    m_db.reset();
    m_server.stop();
}

qint64 TestOwnSupplyProcedures::newLot(qint64 grower, const QDate &day, int location, int status, bool blind)
{
    const qint64 id = m_nextLot++;
    // Copying the template into a temporary table keeps every column not overwritten below; the
    // table holds one row, so the UPDATE needs no WHERE.
    m_db->exec(QStringLiteral("CREATE TEMP TABLE newlot AS SELECT * FROM tblSupply WHERE splid = %1")
                   .arg(m_template));
    // Id128 gives the new global id as 32 hex digits without braces, upper-cased. splsendtokvz is
    // always set to 1 and splboxes to 5, which catalogue() reads back as aantal.
    m_db->exec(
        QStringLiteral("UPDATE newlot SET splid = ?, splglobalid = ?, splproducerid = ?, splselldate = ?, "
                       "spllocationid = ?, splstatus = ?, splBlind = ?, splsendtokvz = 1, splboxes = 5, "
                       "splauction = 1, splIsSelect = 0"),
        {id, QUuid::createUuid().toString(QUuid::Id128).toUpper(), grower,
         m_db->dateTimeValue(day.startOfDay()), location, status, blind ? 1 : 0});
    m_db->exec(QStringLiteral("INSERT INTO tblSupply SELECT * FROM newlot"));
    // Dropped so the next call can create the table under the same name.
    m_db->exec(QStringLiteral("DROP TABLE newlot"));
    return id;
}

void TestOwnSupplyProcedures::catalogue_data()
{
    QTest::addColumn<QString>("user");
    // Whether the kweker column of a blind lot names its grower; even grower 1001 must not see its
    // own name there.
    QTest::addColumn<bool>("seesBlindGrower");
    QTest::newRow("the blind lot's own grower") << QStringLiteral("1001") << false;
    QTest::newRow("another grower") << QStringLiteral("1002") << false;
    QTest::newRow("buyer") << QStringLiteral("2001") << false;
    QTest::newRow("auctioneer") << QStringLiteral("5001") << true;
    QTest::newRow("logistics") << QStringLiteral("4001") << true;
}

void TestOwnSupplyProcedures::catalogue()
{
    QFETCH(QString, user);
    QFETCH(bool, seesBlindGrower);
    const QDate day = QDate::currentDate().addDays(3);
    // Four lots sold in three days: a blind one of 1001 and, for 1002, a lot sent and active
    // (status 1), an inactive one (status 2) and one with status 0.
    const qint64 blind = newLot(1001, day, 1, 1, true);
    const qint64 open = newLot(1002, day, 1, 1, false);
    const qint64 inactive = newLot(1002, day, 1, 2, false);
    const qint64 unsent = newLot(1002, day, 1, 0, false);
    // newLot always marks a lot as sent, so the unsent lot is cleared afterwards.
    m_db->exec(QStringLiteral("UPDATE tblSupply SET splsendtokvz = 0 WHERE splid = ?"), {unsent});

    const ProcedureAnswer catalogue =
        callProcedure(client(user), QStringLiteral("SpOverviewStandardCatalog"), {}, true);
    // Each field compared as name, type and size, in this order.
    QCOMPARE(catalogue.fieldSignatures(),
             (QStringList{"partij autoinc 0",     "cultivar string 50",   "groep string 20",
                          "gewas string 22",      "klasse string 70",     "fust string 20",
                          "kwaliteit string 64",  "opmerking string 80",  "aantal integer 0",
                          "inh integer 0",        "restkrat integer 0",   "totaal integer 0",
                          "prijs float 0",        "kweker string 64",     "verkoopdatum datetime 0",
                          "locatie string 32",    "maat string 20",       "splauction boolean 0",
                          "splsaleprice float 0", "splisselect boolean 0"}));
    QList<qint64> ids;
    QHash<qint64, QVariantMap> byLot;
    for (const QVariantMap &row : catalogue.rows) {
        ids.append(row.value("partij").toLongLong());
        byLot.insert(ids.last(), row);
    }
    // The catalogue comes back ordered by lot number, ascending.
    QVERIFY(std::is_sorted(ids.cbegin(), ids.cend()));
    // The count is taken live over the whole table, so it also covers lots left by earlier rows
    // and tests: sent, status 0 or 1, and at least one box.
    QCOMPARE(qint64(ids.size()),
             scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splsendtokvz = 1 AND "
                                   "splstatus IN (0, 1) AND splboxes > 0"))
                 .toLongLong());
    QVERIFY(!ids.contains(inactive));
    QVERIFY(!ids.contains(unsent));
    // The kweker column is expected in the form initials, a space and the name, trimmed.
    const QString growerOf1002 =
        scalar(QStringLiteral("SELECT TRIM(usrinitials || ' ' || usrname) FROM tblUsers WHERE usrid = 1002"))
            .toString();
    const QString growerOf1001 =
        scalar(QStringLiteral("SELECT TRIM(usrinitials || ' ' || usrname) FROM tblUsers WHERE usrid = 1001"))
            .toString();
    // A non-empty name keeps the blind lot's comparison with an empty string meaningful.
    QVERIFY(!growerOf1001.isEmpty());
    QCOMPARE(byLot.value(open).value("kweker").toString(), growerOf1002);
    QCOMPARE(byLot.value(blind).value("kweker").toString(), seesBlindGrower ? growerOf1001 : QString());
    QCOMPARE(byLot.value(blind).value("verkoopdatum").toDateTime().date(), day);
    QVERIFY(!byLot.value(blind).value("cultivar").toString().isEmpty());
    // The 5 boxes set by newLot.
    QCOMPARE(byLot.value(blind).value("aantal").toInt(), 5);
    // The demo's own blind lot as well.
    const qint64 demoBlind =
        scalar(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splBlind = 1 AND splsendtokvz = 1 AND "
                              "splstatus IN (0, 1) AND splboxes > 0 AND splid < 900000"))
            .toLongLong();
    QVERIFY(demoBlind > 0);
    QCOMPARE(byLot.value(demoBlind).value("kweker").toString().isEmpty(), !seesBlindGrower);
}

void TestOwnSupplyProcedures::perDay_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QVariant>("grower");
    QTest::addColumn<qint64>("shown"); // the grower whose lots come back, 0 for a refusal
    QTest::newRow("grower, own lots") << QStringLiteral("1001") << QVariant() << qint64(1001);
    QTest::newRow("grower naming itself") << QStringLiteral("1001") << QVariant(1001) << qint64(1001);
    // A grower naming someone else is refused.
    QTest::newRow("grower naming another") << QStringLiteral("1001") << QVariant(1002) << qint64(0);
    QTest::newRow("agent for 1002") << QStringLiteral("3001") << QVariant(1002) << qint64(1002);
    QTest::newRow("staff for 1001") << QStringLiteral("5001") << QVariant(1001) << qint64(1001);
}

void TestOwnSupplyProcedures::perDay()
{
    QFETCH(QString, user);
    QFETCH(QVariant, grower);
    QFETCH(qint64, shown);
    // Gives each row its own day so that earlier rows' lots do not show: with m_nextLot at 900013
    // the lots sell 23 days ahead.
    const QDate day = QDate::currentDate().addDays(10 + int(m_nextLot % 1000)); // a day of its own
    // Both lots of 1001 are expected, the inactive one at location 2 as well, in the order they
    // were made.
    QList<qint64> mine{newLot(1001, day, 1, 1), newLot(1001, day, 2, 2)};
    QList<qint64> theirs{newLot(1002, day, 1, 1)};
    // A lot of the next day must not show.
    newLot(1001, day.addDays(1), 1, 1); // another day
    if (shown == 0) {
        // A refusal must be a Denied error, not an empty answer.
        try {
            perDayOf(user, day, grower);
            QFAIL("another grower's lots were shown");
        } catch (const kit::Error &error) {
            QCOMPARE(error.kind(), kit::Error::Kind::Denied);
        }
        return;
    }
    const ProcedureAnswer list = perDayOf(user, day, grower);
    QList<qint64> ids;
    for (const QVariantMap &row : list.rows)
        ids.append(row.value("partij").toLongLong());
    // The whole list in order: mine for 1001, theirs for 1002.
    QCOMPARE(ids, shown == 1001 ? mine : theirs);
    const QVariantMap first = list.rows.first();
    // The first row is the location-1 lot of either list.
    QCOMPARE(first.value("spllocationid").toInt(), 1);
    // totaal matches spltotalamount, which the lot copied from the template.
    QCOMPARE(first.value("totaal").toInt(),
             scalar(QStringLiteral("SELECT spltotalamount FROM tblSupply WHERE splid = ?"), {ids.first()})
                 .toInt());
    for (const char *column : {"aantal", "fust", "inhoud", "cultivar", "gewas", "maat", "kweker"})
        QVERIFY2(!first.value(column).toString().isEmpty(), column);
}

void TestOwnSupplyProcedures::statusOfThree()
{
    const QDate day = QDate::currentDate();
    // Three inactive lots of 1001 over two locations.
    const QList<qint64> lots{newLot(1001, day, 1, 2), newLot(1001, day, 1, 2), newLot(1001, day, 2, 2)};
    const ProcedureAnswer answer = setStatus(QStringLiteral("1001"), lots, 7);
    // @RETURN_VALUE counts the lots changed; there is one row per lot, in the order sent, each
    // with status 0.
    QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), 3);
    QCOMPARE(answer.rows.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(answer.rows.at(i).value("splid").toLongLong(), lots.at(i));
        QCOMPARE(answer.rows.at(i).value("status").toInt(), 0);
        QCOMPARE(statusOf(lots.at(i)), 7);
    }
    // The agent decides for its grower too.
    const qint64 agentsLot = newLot(1002, day, 1, 2);
    QCOMPARE(setStatus(QStringLiteral("3001"), {agentsLot}, 8).out(QStringLiteral("@RETURN_VALUE")).toInt(),
             1);
    QCOMPARE(statusOf(agentsLot), 8);
}

void TestOwnSupplyProcedures::refusedTransition_data()
{
    QTest::addColumn<int>("otherStatus"); // the status of the second lot
    QTest::addColumn<int>("newStatus");
    QTest::addColumn<bool>("wholeCallRefused"); // an error rather than an answer per lot
    // The first two rows hold a second lot that is not inactive and get one answer per lot; the
    // other three ask for a status of 2, 1 or 9 and refuse the whole call.
    QTest::newRow("a lot still on sale") << 1 << 5 << false;
    QTest::newRow("a lot already collected") << 5 << 6 << false;
    QTest::newRow("back to inactive") << 2 << 2 << true;
    QTest::newRow("to sent") << 2 << 1 << true;
    QTest::newRow("an unknown status") << 2 << 9 << true;
}

void TestOwnSupplyProcedures::refusedTransition()
{
    QFETCH(int, otherStatus);
    QFETCH(int, newStatus);
    QFETCH(bool, wholeCallRefused);
    const QDate day = QDate::currentDate();
    const QList<qint64> lots{newLot(1001, day, 1, 2), newLot(1001, day, 1, otherStatus),
                             newLot(1001, day, 1, 2)};
    if (wholeCallRefused) {
        QVERIFY_THROWS_EXCEPTION(kit::Error, setStatus(QStringLiteral("1001"), lots, newStatus));
    } else {
        const ProcedureAnswer answer = setStatus(QStringLiteral("1001"), lots, newStatus);
        // No lot changes, so the count is 0; the offending lot has status 1 and a reason naming
        // it.
        QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), 0);
        QCOMPARE(answer.rows.size(), 3);
        QCOMPARE(answer.rows.at(1).value("status").toInt(), 1);
        QCOMPARE(answer.rows.at(1).value("reason").toString(),
                 QStringLiteral("Partij %1 is niet inactief").arg(lots.at(1)));
        QCOMPARE(answer.rows.at(0).value("status").toInt(), 0);
        // The lot that was itself fine still gets status 0, with a reason saying it was not
        // changed.
        QVERIFY(answer.rows.at(0).value("reason").toString().contains(QLatin1String("niet gewijzigd")));
    }
    // In both branches all three lots keep their status.
    QCOMPARE(statusOf(lots.at(0)), 2);
    QCOMPARE(statusOf(lots.at(1)), otherStatus);
    QCOMPARE(statusOf(lots.at(2)), 2);
}

void TestOwnSupplyProcedures::otherGrowersLot_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("lots"); // "own", "other", "unknown", comma-separated
    // One lot of another grower among the grower's own refuses the whole call.
    QTest::newRow("grower, another grower's lot among its own") << QStringLiteral("1001") << "own,other";
    QTest::newRow("grower, another grower's lot alone") << QStringLiteral("1001") << "other";
    QTest::newRow("buyer") << QStringLiteral("2001") << "other";
    // The unknown lot uses id 899999, which newLot never hands out.
    QTest::newRow("unknown lot") << QStringLiteral("1001") << "own,unknown";
    QTest::newRow("no lots") << QStringLiteral("1001") << "";
}

void TestOwnSupplyProcedures::otherGrowersLot()
{
    QFETCH(QString, user);
    QFETCH(QString, lots);
    const QDate day = QDate::currentDate();
    QList<qint64> ids;
    // SkipEmptyParts turns the "" row into an empty list.
    for (const QString &lot : lots.split(QLatin1Char(','), Qt::SkipEmptyParts))
        ids << (lot == QLatin1String("own")     ? newLot(1001, day, 1, 2)
                : lot == QLatin1String("other") ? newLot(1002, day, 1, 2)
                                                : qint64(899999));
    try {
        setStatus(user, ids, 5);
        QFAIL("the change was accepted");
    } catch (const kit::Error &error) {
        // With no lots the kind of the error is not checked, only that one is thrown.
        if (!ids.isEmpty())
            QCOMPARE(error.kind(), kit::Error::Kind::Denied);
    }
    for (qint64 id : ids)
        if (id != 899999)
            QCOMPARE(statusOf(id), 2);
}

QTEST_MAIN(TestOwnSupplyProcedures)
#include "tst_ownsupplyprocedures.moc"
