// What a grower sold, against a real kvz-server on a fresh demo database: the sold supply per sale date and
// location (adsOverviewSupplySold, with its filter text bound by the server), the buyers of a lot
// (spGetSupplySoldInfo) and the sales statement (spGetTransactionListProducer). The sales are written
// straight into the server's database on a day long before the demo's, so every answer is known.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "auction/database.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QDateTime>
#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <optional>

using kit::ClientDataSet;
using kit::Error;

namespace {

// Every lot and sale is stamped on this day or a day counted from it; Day-1, Day-10 and the span
// between them hold no sales, which the empty expected lists rely on.
const QDate Day(2020, 3, 2);

// Formats the day at a whole hour with milliseconds, e.g. stamp(Day, 10) gives
// "2020-03-02T10:00:00.000"; lots use hour 0 and sales hour 10, so a sale time can be told apart
// from a delivery time.
QString stamp(const QDate &day, int hour)
{
    return QDateTime(day, QTime(hour, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

class TestSoldProcedures : public QObject {
    Q_OBJECT

    KvzServerProcess m_server;
    // One logged-on socket per user login, created only after the server has started and released
    // in cleanupTestCase before the server stops.
    std::unique_ptr<LoggedOnSockets> m_sockets;
    qint64 m_lotA = 0; // 1001, location 1: 4 boxes to 2001 on Day, 3 to 2002 the day after
    qint64 m_lotB = 0; // 1001, location 2: 2 boxes and a rest of 30 to 2002 on Day
    qint64 m_lotC = 0; // 1002, location 1: 5 boxes to 2001 on Day
    // The first two locid values in tblLocations; the test data calls them location 1 and 2.
    int m_location1 = 0;
    int m_location2 = 0;

    std::optional<auction::Database> m_db; // the server's database, for setting up sales
    // Values bind in order to the ? marks of the statement.
    QSqlQuery run(const QString &sql, const QVariantList &values = {}) { return m_db->exec(sql, values); }
    // Copies cultivar, size, sex and emballage from one existing lot of grower 1001, so the demo
    // database must hold such a lot. The bound values land as splproducerid = grower,
    // splboxcontent = content, splboxesoriginal = boxes, spllocationid = location, and both dates
    // on Day at midnight; splboxes is 0. Every lot gets hall location H7 and certificate C-42,
    // which later tests compare against.
    qint64 newLot(int grower, int location, int boxes, int content)
    {
        run(QStringLiteral(
                "INSERT INTO tblSupply (splproducerid, splboxes, splboxcontent, splboxesoriginal, "
                "splcultivar, splsize, splsex, splemballage, spllocationid, splselldate, spldeliverdate, "
                "splhalllocation, splcertificaatnr) SELECT ?, 0, ?, ?, splcultivar, splsize, splsex, "
                "splemballage, ?, ?, ?, 'H7', 'C-42' FROM tblSupply WHERE splproducerid = 1001 LIMIT 1"),
            {grower, content, boxes, location, stamp(Day, 0), stamp(Day, 0)});
        // The new lot's id is read back as the highest splid.
        QSqlQuery q = run(QStringLiteral("SELECT MAX(splid) FROM tblSupply"));
        q.next();
        return q.value(0).toLongLong();
    }
    // Writes one transaction at 10:00 on the given day; rest goes to traRestAmount and stays 0
    // unless given, as only lot B's sale sets it (30).
    void sell(qint64 lot, int buyer, int boxes, double price, const QDate &day, int rest = 0)
    {
        run(QStringLiteral(
                "INSERT INTO tblTransactions (trasupplyid, trabuyerid, traamount, traprice, traDate, "
                "traRestAmount) VALUES (?, ?, ?, ?, ?, ?)"),
            {lot, buyer, boxes, price, stamp(day, 10), rest});
    }

    // Returns the socket logged on as that user, e.g. "1001" for the grower or "4001" for staff.
    kit::ClientSocket &client(const QString &user) { return (*m_sockets)(user); }

    // The sold supply as `user` asks for it, "lot/boxes" per row in the server's order.
    QStringList sold(const QString &user, qint64 grower, const QVariant &day, const QVariant &location,
                     const QString &filter = QString())
    {
        // A null day or location is still sent as a parameter, with an empty value.
        ClientDataSet ds;
        ds.setSocket(&client(user));
        ds.setName(QStringLiteral("adsOverviewSupplySold"));
        ds.params().append(kit::Param{QStringLiteral("producerid"), kit::FieldType::Integer,
                                      kit::ParamDirection::Input, grower, true});
        ds.params().append(kit::Param{QStringLiteral("selldate"), kit::FieldType::DateTime,
                                      kit::ParamDirection::Input, day, true});
        ds.params().append(kit::Param{QStringLiteral("location"), kit::FieldType::Integer,
                                      kit::ParamDirection::Input, location, true});
        ds.setProviderFilter(filter);
        ds.open();
        // Sorting on lot and sale date fixes the order the expected lists assume: A's sale on Day
        // before its sale the day after, then B.
        ds.setIndexFieldNames(QStringLiteral("PARTIJ;VERKOOPDATUM"));
        QStringList rows;
        // Each row becomes "lot/boxes bought"; a lot not made in initTestCase shows as its plain
        // id, so any extra row makes the comparison fail.
        for (const QVariantMap &row : rowsOf(ds))
            rows.append(QStringLiteral("%1/%2")
                            .arg(lotName(row.value(QStringLiteral("partij")).toLongLong()))
                            .arg(row.value(QStringLiteral("aantalgekocht")).toInt()));
        return rows;
    }
    // Maps the three set-up lot ids to A, B and C and any other id to its number.
    QString lotName(qint64 lot) const
    {
        return lot == m_lotA   ? QStringLiteral("A")
               : lot == m_lotB ? QStringLiteral("B")
               : lot == m_lotC ? QStringLiteral("C")
                               : QString::number(lot);
    }
    // Any name other than A or B yields lot C, so callers must sort out other names first, as
    // supplySoldInfo does for "0".
    qint64 lotOf(const QString &name) const
    {
        return name == QLatin1String("A") ? m_lotA : name == QLatin1String("B") ? m_lotB : m_lotC;
    }

private slots:
    // The server must run before the sockets log on and before its database is opened; the
    // locations must be known before the lots are made.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_sockets = std::make_unique<LoggedOnSockets>(m_server, QStringLiteral("tst_soldprocedures"));
        m_db.emplace(auction::Database::open(m_server.databaseUrl()));
        QSqlQuery q = run(QStringLiteral("SELECT locid FROM tblLocations ORDER BY locid LIMIT 2"));
        QVERIFY(q.next());
        m_location1 = q.value(0).toInt();
        QVERIFY(q.next());
        m_location2 = q.value(0).toInt();
        // Releases the open result before the inserts below run on the same database handle.
        q.finish();
        // Lots hold 10 × 250, 6 × 100 and 8 × 250; totals follow as boxes times content plus rest,
        // e.g. lot B's sale gives 2 × 100 + 30 = 230.
        m_lotA = newLot(1001, m_location1, 10, 250);
        m_lotB = newLot(1001, m_location2, 6, 100);
        m_lotC = newLot(1002, m_location1, 8, 250);
        // Four sales in all; soldSupplyRefused counts them to see that nothing was deleted.
        sell(m_lotA, 2001, 4, 95.0, Day);
        sell(m_lotA, 2002, 3, 90.0, Day.addDays(1));
        sell(m_lotB, 2002, 2, 50.0, Day, 30);
        sell(m_lotC, 2001, 5, 80.0, Day);
    }

    void cleanupTestCase()
    {
        m_sockets.reset();
        m_db.reset();
        QVERIFY(m_server.stop());
    }

    void soldSupply_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QDate>("day");
        // soldSupply turns 0 into a null location and 1 or 2 into the stored location ids.
        QTest::addColumn<int>("location"); // 0: none, 1 or 2
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QStringList>("rows");

        // No location: A's two sales (one the day after) and B's single sale.
        QTest::newRow("day") << "1001" << Day << 0 << QString() << QStringList{"A/4", "A/3", "B/2"};
        QTest::newRow("day and location") << "1001" << Day << 1 << QString() << QStringList{"A/4", "A/3"};
        QTest::newRow("other location") << "1001" << Day << 2 << QString() << QStringList{"B/2"};
        // A lot with a sale on the day comes with all its sales.
        QTest::newRow("day after") << "1001" << Day.addDays(1) << 0 << QString() << QStringList{"A/4", "A/3"};
        // B's sale of 2 boxes fails "> 2", so only A's 4 and 3 remain.
        QTest::newRow("day with filter")
            << "1001" << Day << 0 << QStringLiteral("AANTALGEKOCHT > 2") << QStringList{"A/4", "A/3"};
        // Like '%' matches every buyer name, so the filter keeps all three rows.
        QTest::newRow("filter on buyer") << "1001" << Day << 0 << QStringLiteral("Upper(Koper) like '%'")
                                         << QStringList{"A/4", "A/3", "B/2"};
        QTest::newRow("other grower's day") << "1002" << Day << 0 << QString() << QStringList{"C/5"};
        QTest::newRow("agent for 1001") << "3001" << Day << 1 << QString() << QStringList{"A/4", "A/3"};
        QTest::newRow("staff") << "4001" << Day << 2 << QString() << QStringList{"B/2"};
        QTest::newRow("day without sales") << "1001" << Day.addDays(-1) << 0 << QString() << QStringList{};
        // soldSupply asks for grower -1 on this tag alone; with location 1 it returns lots of both
        // 1001 and 1002.
        QTest::newRow("staff, every grower")
            << "4001" << Day << 1 << QString() << QStringList{"A/4", "A/3", "C/5"};
    }

    void soldSupply()
    {
        QFETCH(QString, user);
        QFETCH(QDate, day);
        QFETCH(int, location);
        QFETCH(QString, filter);
        QFETCH(QStringList, rows);
        // The grower comes from the user and the data tag: 1002 for user 1002, -1 for the "staff,
        // every grower" tag, else 1001, so agent and staff rows ask about grower 1001. Renaming
        // that tag changes what is asked.
        const qint64 grower = user == QLatin1String("1002")                                     ? 1002
                              : QTest::currentDataTag() == QLatin1String("staff, every grower") ? -1
                                                                                                : 1001;
        const QVariant locationId = location == 0   ? QVariant()
                                    : location == 1 ? QVariant(m_location1)
                                                    : QVariant(m_location2);
        // The date goes as midnight on the day, a QDateTime rather than a QDate.
        QCOMPARE(sold(user, grower, day.startOfDay(), locationId, filter), rows);
    }

    // Without a date, the filter alone picks the rows (one lot), and a lot keeps its delivery and buyer.
    void soldSupplyWithoutDate()
    {
        QCOMPARE(sold(QStringLiteral("1001"), 1001, QVariant(), QVariant(),
                      QStringLiteral("PARTIJ = %1").arg(m_lotA)),
                 (QStringList{"A/4", "A/3"}));
        // Asked with only producerid, neither date nor location, narrowed by the filter to A's
        // sale of 4 boxes.
        ClientDataSet ds;
        ds.setSocket(&client(QStringLiteral("1001")));
        ds.setName(QStringLiteral("adsOverviewSupplySold"));
        ds.setProviderFilter(QStringLiteral("PARTIJ = %1 and AANTALGEKOCHT = 4").arg(m_lotA));
        ds.params().append(kit::Param{QStringLiteral("producerid"), kit::FieldType::Integer,
                                      kit::ParamDirection::Input, 1001, true});
        ds.open();
        const QList<QVariantMap> rows = rowsOf(ds);
        QCOMPARE(rows.size(), 1);
        const QVariantMap row = rows.first();
        // aantalgeleverd is the 10 boxes newLot stored as splboxesoriginal, not the 0 in splboxes.
        QCOMPARE(row.value(QStringLiteral("aantalgeleverd")).toInt(), 10);
        QCOMPARE(row.value(QStringLiteral("inhoud")).toInt(), 250);
        QCOMPARE(row.value(QStringLiteral("hallocatie")).toString(), QStringLiteral("H7"));
        QCOMPARE(row.value(QStringLiteral("locatie")).toInt(), m_location1);
        QVERIFY(!row.value(QStringLiteral("koper")).toString().isEmpty());
        QVERIFY(!row.value(QStringLiteral("leverancier")).toString().isEmpty());
        // The sale date is the transaction's 10:00 stamp, not the lot's midnight sell date.
        QCOMPARE(row.value(QStringLiteral("verkoopdatum")).toDateTime(), QDateTime(Day, QTime(10, 0)));
    }

    // Filter text is parsed and bound, never run as SQL; another grower's sales stay out of reach.
    void soldSupplyRefused_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<qint64>("grower");
        QTest::addColumn<QString>("filter");

        QTest::newRow("statement after the filter")
            << "1001" << qint64(1001) << QStringLiteral("PARTIJ = 1; DELETE FROM tblTransactions");
        QTest::newRow("closing the condition")
            << "1001" << qint64(1001) << QStringLiteral("PARTIJ = 1) OR (1 = 1");
        QTest::newRow("sub-select") << "1001" << qint64(1001)
                                    << QStringLiteral("PARTIJ in (select trasupplyid from tblTransactions)");
        QTest::newRow("column not in the list") << "1001" << qint64(1001) << QStringLiteral("traprice > 0");
        QTest::newRow("comment") << "1001" << qint64(1001) << QStringLiteral("PARTIJ = 1 -- rest");
        // The last four rows have no filter, so the refusal comes from who asks for which grower,
        // while staff may ask for grower -1 in soldSupply.
        QTest::newRow("another grower") << "1001" << qint64(1002) << QString();
        QTest::newRow("buyer") << "2001" << qint64(1001) << QString();
        QTest::newRow("every grower, as a grower") << "1001" << qint64(-1) << QString();
        QTest::newRow("every grower, as an agent") << "3001" << qint64(-1) << QString();
    }

    void soldSupplyRefused()
    {
        QFETCH(QString, user);
        QFETCH(qint64, grower);
        QFETCH(QString, filter);
        // Each case must throw kit::Error; the count after it must still be the four sales from
        // initTestCase, so a filter that deleted rows fails here even if it also threw.
        QVERIFY_THROWS_EXCEPTION(Error, sold(user, grower, Day.startOfDay(), QVariant(), filter));
        QSqlQuery count =
            run(QStringLiteral("SELECT COUNT(*) FROM tblTransactions WHERE trasupplyid IN (?, ?, ?)"),
                {m_lotA, m_lotB, m_lotC});
        QVERIFY(count.next());
        QCOMPARE(count.value(0).toInt(), 4);
    }

    void supplySoldInfo_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("lot");
        // Each expected entry is the first word of the buyer's name and the boxes bought.
        QTest::addColumn<QStringList>("buyers"); // "login/boxes"

        QTest::newRow("own lot") << "1001"
                                 << "A" << QStringList{"2001/4", "2002/3"};
        QTest::newRow("rest sold") << "1001"
                                   << "B" << QStringList{"2002/2"};
        // Another grower's lot gives an empty answer rather than an error, unlike
        // spGetTransactionListProducer for another grower.
        QTest::newRow("another grower's lot") << "1001"
                                              << "C" << QStringList{};
        QTest::newRow("that grower") << "1002"
                                     << "C" << QStringList{"2001/5"};
        QTest::newRow("agent") << "3001"
                               << "C" << QStringList{"2001/5"};
        QTest::newRow("unknown lot") << "1001"
                                     << "0" << QStringList{};
    }

    void supplySoldInfo()
    {
        QFETCH(QString, user);
        QFETCH(QString, lot);
        QFETCH(QStringList, buyers);
        // Tag "0" asks with 999999, the "unknown lot" case that expects no buyers.
        const qint64 id = lot == QLatin1String("0") ? 999999 : lotOf(lot);
        const ProcedureAnswer answer = callProcedure(client(user), QStringLiteral("spGetSupplySoldInfo"),
                                                     {{QStringLiteral("@SupplyID"), id}}, true);
        // The column list is checked on every row of the data, including the empty answers, so it
        // holds even when no buyer comes back.
        QCOMPARE(answer.fieldSignatures(),
                 (QStringList{"naam string 53", "traamount integer 0", "brief integer 0"}));
        QStringList got;
        // Only the text before the first space of naam is kept, which the expected lists hold as
        // the buyer's login.
        for (const QVariantMap &row : answer.rows)
            got.append(QStringLiteral("%1/%2")
                           .arg(row.value(QStringLiteral("naam")).toString().section(u' ', 0, 0))
                           .arg(row.value(QStringLiteral("traamount")).toInt()));
        QCOMPARE(got, buyers);
    }

    void transactionList_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<qint64>("grower");
        QTest::addColumn<QDate>("start");
        QTest::addColumn<QDate>("end");
        // The expected amounts equal total × price / 1000, e.g. lot A's first sale 1000 × 95 /
        // 1000 = 95.00 and lot B's 230 × 50 / 1000 = 11.50.
        QTest::addColumn<QStringList>("rows"); // "lot/boxes/rest/total/amount"

        QTest::newRow("one day") << "1001" << qint64(1001) << Day << Day
                                 << QStringList{"A/4/0/1000/95.00", "B/2/30/230/11.50"};
        // Widening the period to Day+1 adds A's sale of 3 boxes (3 × 250 = 750) after the two
        // sales on Day.
        QTest::newRow("two days") << "1001" << qint64(1001) << Day << Day.addDays(1)
                                  << QStringList{"A/4/0/1000/95.00", "B/2/30/230/11.50", "A/3/0/750/67.50"};
        QTest::newRow("no sales") << "1001" << qint64(1001) << Day.addDays(-10) << Day.addDays(-1)
                                  << QStringList{};
        // The agent asks for grower 1002 and gets lot C: 5 × 250 = 1250 at 80, so 100.00.
        QTest::newRow("agent") << "3001" << qint64(1002) << Day << Day << QStringList{"C/5/0/1250/100.00"};
    }

    void transactionList()
    {
        QFETCH(QString, user);
        QFETCH(qint64, grower);
        QFETCH(QDate, start);
        QFETCH(QDate, end);
        QFETCH(QStringList, rows);
        const ProcedureAnswer answer =
            callProcedure(client(user), QStringLiteral("spGetTransactionListProducer"),
                          {{QStringLiteral("@ProducerID"), grower},
                           {QStringLiteral("@StartDate"), start.startOfDay()},
                           {QStringLiteral("@EndDate"), end.startOfDay()}},
                          true);
        QStringList got;
        for (const QVariantMap &row : answer.rows) {
            // Every row must carry C-42, the certificate newLot gives each lot.
            QCOMPARE(row.value(QStringLiteral("certificaat")).toString(), QStringLiteral("C-42"));
            got.append(QStringLiteral("%1/%2/%3/%4/%5")
                           .arg(lotName(row.value(QStringLiteral("partij")).toLongLong()))
                           .arg(row.value(QStringLiteral("aantal")).toInt())
                           .arg(row.value(QStringLiteral("rest")).toInt())
                           .arg(row.value(QStringLiteral("totaal")).toInt())
                           .arg(row.value(QStringLiteral("bedrag")).toDouble(), 0, 'f', 2));
        }
        QCOMPARE(got, rows);
    }

    void transactionListRefused_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<qint64>("grower");
        QTest::addColumn<bool>("withPeriod");

        QTest::newRow("another grower") << "1002" << qint64(1001) << true;
        QTest::newRow("buyer") << "2001" << qint64(1001) << true;
        QTest::newRow("no period") << "1001" << qint64(1001) << false;
    }

    void transactionListRefused()
    {
        QFETCH(QString, user);
        QFETCH(qint64, grower);
        QFETCH(bool, withPeriod);
        // Without a period only @ProducerID is sent, and that call must throw like the calls for
        // someone else's grower.
        QVariantMap params{{QStringLiteral("@ProducerID"), grower}};
        if (withPeriod) {
            params.insert(QStringLiteral("@StartDate"), Day.startOfDay());
            params.insert(QStringLiteral("@EndDate"), Day.startOfDay());
        }
        QVERIFY_THROWS_EXCEPTION(
            Error, callProcedure(client(user), QStringLiteral("spGetTransactionListProducer"), params, true));
    }
};

QTEST_GUILESS_MAIN(TestSoldProcedures)
#include "tst_soldprocedures.moc"
