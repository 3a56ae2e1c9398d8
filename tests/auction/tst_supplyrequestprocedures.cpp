// Buyers' supply requests as the growers answer them (SpOverviewSupplyRequest, spUpdateSupplierPriceRequest),
// called by real kit clients and kvzctl on a real kvz-server with the demo auction.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "auction/database.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <optional>

using auction::Database;

// Each case posts fresh requests as buyer 2001 through newRequest and answers them as growers,
// agents or staff, then reads tblSupplyRequest, tblSupply and tblTransactions directly to see what
// the answer wrote.
class TestSupplyRequestProcedures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void overview_data();
    void overview();
    void acceptOnce();
    void acceptRace();
    void counterOffer();
    void supplier_data();
    void supplier();
    void cents_data();
    void cents();
    void badPrices_data();
    void badPrices();

private:
    kit::ClientSocket &client(const QString &user) { return m_clients(user); }
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        return m_db->scalar(sql, values);
    }
    // A request of buyer 2001 for 12 boxes of 250 at `price`, posted as the buyer posts it.
    qint64 newRequest(double price);
    // Sends an answer to a request. As the cases show, a price equal to the asked price in whole
    // cents takes the request and returns the new lot's id in @RETURN_VALUE, while any other price
    // is stored as a counter offer and returns 0.
    ProcedureAnswer answer(const QString &user, qint64 request, const QVariant &price, qint64 supplier)
    {
        return callProcedure(client(user), QStringLiteral("spUpdateSupplierPriceRequest"),
                             {{QStringLiteral("@ID"), request},
                              {QStringLiteral("@Price"), price},
                              {QStringLiteral("@SupplierID"), supplier}},
                             false);
    }
    // "status/counter price/supplier/lot" of the request.
    QString requestState(qint64 request) const;
    // Lots made for a request are found by their remark, "VRAAG " followed by the request id, as
    // the procedure writes it.
    int lotsOf(qint64 request) const
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splremark = ?"),
                      {QStringLiteral("VRAAG %1").arg(request)})
            .toInt();
    }
    // Sales for a request, counted through the transactions of the lots that carry its remark.
    int salesOf(qint64 request) const
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM tblTransactions t JOIN tblSupply s ON "
                                     "s.splid = t.trasupplyid WHERE s.splremark = ?"),
                      {QStringLiteral("VRAAG %1").arg(request)})
            .toInt();
    }

    KvzServerProcess m_server;
    std::optional<Database> m_db;
    LoggedOnSockets m_clients{m_server, QStringLiteral("tst_supplyrequestprocedures")};
    // Holds the password files that kvzctl reads in acceptRace; the directory is removed with the
    // test object.
    QTemporaryDir m_passwords;
    qint64 m_cultivar = 0;
};

void TestSupplyRequestProcedures::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_db.emplace(Database::open(m_server.databaseUrl()));
    // The race logs the growers on through kvzctl beside this test's own sessions.
    m_db->exec(QStringLiteral("UPDATE tblUsers SET usrmultilogin = 1"));
    m_cultivar =
        scalar(QStringLiteral("SELECT MIN(cltid) FROM tblCultivars WHERE cltActive = 1 AND cltVervallen = 0"))
            .toLongLong();
    QVERIFY(m_cultivar > 0);
    // acceptRace writes its password files into this directory.
    QVERIFY(m_passwords.isValid());
}

void TestSupplyRequestProcedures::cleanupTestCase()
{
    m_clients.clear();
    m_db.reset();
    m_server.stop();
}

qint64 TestSupplyRequestProcedures::newRequest(double price)
{
    // The request is for 12 boxes of 250 of m_cultivar, with size, condition and emballage "1" and
    // quality ";10;"; acceptOnce later finds these values on the lot.
    const ProcedureAnswer posted =
        callProcedure(client(QStringLiteral("2001")), QStringLiteral("spInsertSupplyRequest"),
                      {{QStringLiteral("@Cultivar"), QString::number(m_cultivar)},
                       {QStringLiteral("@Size"), QStringLiteral("1")},
                       {QStringLiteral("@Condition"), QStringLiteral("1")},
                       {QStringLiteral("@Emballage"), QStringLiteral("1")},
                       {QStringLiteral("@Quality"), QStringLiteral(";10;")},
                       {QStringLiteral("@Price"), price},
                       {QStringLiteral("@Location"), QStringLiteral("Lisse")},
                       {QStringLiteral("@Fusten"), 12},
                       {QStringLiteral("@Inhoud"), 250}},
                      false);
    // The new request's id comes back in @RETURN_VALUE.
    return posted.out(QStringLiteral("@RETURN_VALUE")).toLongLong();
}

QString TestSupplyRequestProcedures::requestState(qint64 request) const
{
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT srqstatus, srqPriceSupplier, srqSupplierID, srqLotnumber "
                                            "FROM tblSupplyRequest WHERE srqid = ?"),
                             {request});
    // An empty string means no request has that id.
    if (!q.next())
        return {};
    // Yields status, counter price with two decimals, supplier id and "lot" when a lot number
    // above 0 is set, else "-"; a taken request reads like "1/1.50/1001/lot" and an unanswered one
    // "0/0.00/0/-".
    return QStringLiteral("%1/%2/%3/%4")
        .arg(q.value(0).toInt())
        .arg(q.value(1).toDouble(), 0, 'f', 2)
        .arg(q.value(2).toLongLong())
        .arg(q.value(3).toLongLong() > 0 ? QStringLiteral("lot") : QStringLiteral("-"));
}

void TestSupplyRequestProcedures::overview_data()
{
    QTest::addColumn<QString>("user");
    // True for the roles that see the buyer's and grower's names; the other roles get those
    // columns empty.
    QTest::addColumn<bool>("seesParties");
    QTest::newRow("grower") << QStringLiteral("1001") << false;
    QTest::newRow("commission agent") << QStringLiteral("3001") << false;
    QTest::newRow("buyer") << QStringLiteral("2002") << false;
    QTest::newRow("auctioneer") << QStringLiteral("5001") << true;
    QTest::newRow("logistics") << QStringLiteral("4001") << true;
}

void TestSupplyRequestProcedures::overview()
{
    QFETCH(QString, user);
    QFETCH(bool, seesParties);
    // Three requests: one open with a counter offer of 2.40 from grower 1002, one taken by 1001 at
    // the asked 2.25, and one whose last delivery date was yesterday.
    const qint64 open = newRequest(2.25);
    answer(QStringLiteral("1002"), open, 2.40, 1002);
    const qint64 taken = newRequest(2.25);
    answer(QStringLiteral("1001"), taken, 2.25, 1001);
    const qint64 expired = newRequest(2.25);
    // Moving the last delivery date to the start of yesterday expires the request without waiting.
    m_db->exec(QStringLiteral("UPDATE tblSupplyRequest SET srqLastDeliveryDate = ? WHERE srqid = ?"),
               {m_db->dateTimeValue(QDate::currentDate().addDays(-1).startOfDay()), expired});

    const ProcedureAnswer overview =
        callProcedure(client(user), QStringLiteral("SpOverviewSupplyRequest"), {}, true);
    // From the 21st column on come the descriptions and the buyer and grower party columns; the
    // first column is the request id.
    QCOMPARE(overview.fieldSignatures().mid(20),
             (QStringList{"cltdescription string 50", "sexdescription string 20", "szedescription string 20",
                          "cnddescription string 70", "kopernr string 32", "kopernaam string 64",
                          "koperadres string 64", "koperlocatie string 32", "kwekernr string 32",
                          "kwekernaam string 64", "kwekeradres string 64", "kwekerlocatie string 32"}));
    QCOMPARE(overview.fieldSignatures().first(), QStringLiteral("srqid autoinc 0"));

    QList<qint64> ids;
    QVariantMap ours;
    for (const QVariantMap &row : overview.rows) {
        ids.append(row.value("srqid").toLongLong());
        if (row.value("srqid").toLongLong() == open)
            ours = row;
    }
    // Only the open request with a delivery date still ahead is listed, and ids come in ascending
    // order.
    QVERIFY(ids.contains(open));
    QVERIFY(!ids.contains(taken));
    QVERIFY(!ids.contains(expired));
    QVERIFY(std::is_sorted(ids.cbegin(), ids.cend()));
    // The open request shows the latest counter offer and the grower who made it.
    QCOMPARE(ours.value("srqpricesupplier").toDouble(), 2.40);
    QCOMPARE(ours.value("srqsupplierid").toLongLong(), 1002);
    QVERIFY(!ours.value("cltdescription").toString().isEmpty());

    const QString buyerName =
        scalar(QStringLiteral("SELECT usrname FROM tblUsers WHERE usrid = 2001")).toString();
    const QString growerName =
        scalar(QStringLiteral("SELECT usrname FROM tblUsers WHERE usrid = 1002")).toString();
    QVERIFY(!buyerName.isEmpty() && !growerName.isEmpty());
    if (seesParties) {
        QCOMPARE(ours.value("kopernr").toString(), QStringLiteral("2001"));
        QCOMPARE(ours.value("kopernaam").toString(), buyerName);
        QVERIFY(!ours.value("koperlocatie").toString().isEmpty());
        QCOMPARE(ours.value("kwekernr").toString(), QStringLiteral("1002"));
        QCOMPARE(ours.value("kwekernaam").toString(), growerName);
    } else {
        // For roles without the party columns each buyer and grower column must be empty.
        for (const char *column : {"kopernr", "kopernaam", "koperadres", "koperlocatie", "kwekernr",
                                   "kwekernaam", "kwekeradres", "kwekerlocatie"})
            QVERIFY2(ours.value(column).toString().isEmpty(), column);
    }
}

void TestSupplyRequestProcedures::acceptOnce()
{
    const qint64 request = newRequest(1.50);
    // Answering at the asked 1.50 takes the request; the return value is the new lot id.
    const qint64 lot =
        answer(QStringLiteral("1001"), request, 1.50, 1001).out(QStringLiteral("@RETURN_VALUE")).toLongLong();
    QVERIFY(lot > 0);
    QCOMPARE(requestState(request), QStringLiteral("1/1.50/1001/lot"));
    QCOMPARE(scalar(QStringLiteral("SELECT srqLotnumber FROM tblSupplyRequest WHERE srqid = ?"), {request})
                 .toLongLong(),
             lot);

    // A lot of the supplier, sold directly and sent, with nothing left.
    QSqlQuery q = m_db->exec(
        QStringLiteral(
            "SELECT splproducerid, splboxes, splboxesoriginal, splboxcontent, spltotalamount, "
            "splcultivar, splsize, splcondition, splemballage, splquality, splauction, splIsSelect, "
            "splsendtokvz, splstatus, splsaleprice, splselldate FROM tblSupply WHERE splid = ?"),
        {lot});
    // The lot is the supplier's, with all 12 boxes gone (splboxes 0, splboxesoriginal 12), a total
    // of 12 × 250 = 3000, the request's cultivar, size, condition, emballage and quality, not for
    // auction and not a select lot, sent, status 1, sold at 1.50 and with a sell date after today.
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), 1001);
    QCOMPARE(q.value(1).toInt(), 0);
    QCOMPARE(q.value(2).toInt(), 12);
    QCOMPARE(q.value(3).toInt(), 250);
    QCOMPARE(q.value(4).toInt(), 3000);
    QCOMPARE(q.value(5).toString(), QString::number(m_cultivar));
    QCOMPARE(q.value(6).toString(), QStringLiteral("1"));
    QCOMPARE(q.value(7).toString(), QStringLiteral("1"));
    QCOMPARE(q.value(8).toString(), QStringLiteral("1"));
    QCOMPARE(q.value(9).toString(), QStringLiteral(";10;"));
    QCOMPARE(q.value(10).toInt(), 0);
    QCOMPARE(q.value(11).toInt(), 0);
    QCOMPARE(q.value(12).toInt(), 1);
    QCOMPARE(q.value(13).toInt(), 1);
    QCOMPARE(q.value(14).toDouble(), 1.50);
    QVERIFY(Database::dateTimeFromValue(q.value(15)).date() > QDate::currentDate());

    // Exactly one sale to buyer 2001 for all 12 boxes at 1.50, with no bid id.
    QSqlQuery sale = m_db->exec(QStringLiteral("SELECT trabuyerid, traamount, traprice, trabidid FROM "
                                               "tblTransactions WHERE trasupplyid = ?"),
                                {lot});
    QVERIFY(sale.next());
    QCOMPARE(sale.value(0).toLongLong(), 2001);
    QCOMPARE(sale.value(1).toInt(), 12);
    QCOMPARE(sale.value(2).toDouble(), 1.50);
    QVERIFY(sale.value(3).isNull());
    QVERIFY(!sale.next());
    // Taking the request writes two logbook lines for the lot.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tblLogboek WHERE logpartij = ?"), {lot}).toInt(), 2);

    // A second F4 finds the request taken: nothing more is written.
    try {
        answer(QStringLiteral("1001"), request, 1.50, 1001);
        QFAIL("a taken request was taken again");
    } catch (const kit::Error &error) {
        // The refusal has this exact text, naming the request.
        QCOMPARE(error.message(), QStringLiteral("Vraag %1 is niet meer open").arg(request));
    }
    // A different price is refused as well once the request is taken, so a late counter offer
    // cannot reopen it.
    QVERIFY_THROWS_EXCEPTION(kit::Error, answer(QStringLiteral("1001"), request, 1.70, 1001));
    // Still one lot and one sale after all three answers, and the request's state is unchanged.
    QCOMPARE(lotsOf(request), 1);
    QCOMPARE(salesOf(request), 1);
    QCOMPARE(requestState(request), QStringLiteral("1/1.50/1001/lot"));
}

void TestSupplyRequestProcedures::acceptRace()
{
    // Both growers answer at the asked 3.10, so each would take the request if it ran alone.
    const qint64 request = newRequest(3.10);
    // Two growers' desktops send the buyer's price at the same moment.
    QList<QProcess *> runs;
    for (const QString &grower : {QStringLiteral("1001"), QStringLiteral("1002")}) {
        // kvzctl reads the password from the file given on its command line; each grower gets its
        // own file, ending in a newline.
        const QString passwordFile = m_passwords.filePath(QStringLiteral("password-") + grower);
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write((KvzServerProcess::demoPassword(grower) + QLatin1Char('\n')).toUtf8());
        file.close();
        // Parented to the test object; each process is deleted after it has finished.
        auto *process = new QProcess(this);
        process->setProgram(KvzServerProcess::binDir() + QStringLiteral("/kvzctl"));
        process->setArguments(
            {QStringLiteral("--port"), QString::number(m_server.port()), QStringLiteral("--user"), grower,
             QStringLiteral("--password-file"), passwordFile, QStringLiteral("exec"),
             QStringLiteral("spUpdateSupplierPriceRequest"), QStringLiteral("@ID=%1").arg(request),
             QStringLiteral("@Price=3.10"), QStringLiteral("@SupplierID=") + grower});
        runs.append(process);
    }
    // All processes start before any is waited on, so the two calls reach the server at about the
    // same time.
    for (QProcess *process : runs)
        process->start();
    QStringList refusals;
    int won = 0;
    for (QProcess *process : runs) {
        // Waits at most 60 seconds for each; exit code 0 means the call succeeded, and otherwise
        // its error output is kept.
        QVERIFY(process->waitForFinished(60000));
        if (process->exitCode() == 0)
            ++won;
        else
            refusals << QString::fromUtf8(process->readAllStandardError());
        delete process;
    }
    // Exactly one grower wins and the other is told the request is no longer open; there is one
    // lot and one sale in the end.
    QCOMPARE(won, 1);
    QCOMPARE(refusals.size(), 1);
    QVERIFY2(refusals.first().contains(QStringLiteral("Vraag %1 is niet meer open").arg(request)),
             qPrintable(refusals.first()));
    QCOMPARE(lotsOf(request), 1);
    QCOMPARE(salesOf(request), 1);
}

void TestSupplyRequestProcedures::counterOffer()
{
    const qint64 request = newRequest(1.50);
    // A price above the asked 1.50 is a counter offer: it returns 0 and leaves status 0 with no
    // lot.
    QCOMPARE(answer(QStringLiteral("1001"), request, 1.60, 1001).out(QStringLiteral("@RETURN_VALUE")).toInt(),
             0);
    QCOMPARE(requestState(request), QStringLiteral("0/1.60/1001/-"));
    // The next counter offer, from another grower, replaces it; the request stays open.
    answer(QStringLiteral("1002"), request, 1.80, 1002);
    QCOMPARE(requestState(request), QStringLiteral("0/1.80/1002/-"));
    QCOMPARE(lotsOf(request), 0);
    QCOMPARE(salesOf(request), 0);
}

void TestSupplyRequestProcedures::supplier_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("supplier");
    QTest::addColumn<bool>("allowed");
    // The agent 3001 may answer for grower 1002 but not as supplier itself; the auctioneer may
    // answer for a grower but not for a buyer or for an unknown id.
    QTest::newRow("the grower itself") << QStringLiteral("1001") << qint64(1001) << true;
    QTest::newRow("another grower") << QStringLiteral("1001") << qint64(1002) << false;
    QTest::newRow("agent for its grower") << QStringLiteral("3001") << qint64(1002) << true;
    QTest::newRow("agent as supplier") << QStringLiteral("3001") << qint64(3001) << false;
    QTest::newRow("buyer for a grower") << QStringLiteral("2001") << qint64(1001) << false;
    QTest::newRow("auctioneer for a grower") << QStringLiteral("5001") << qint64(1001) << true;
    QTest::newRow("auctioneer for a buyer") << QStringLiteral("5001") << qint64(2002) << false;
    QTest::newRow("unknown user") << QStringLiteral("5001") << qint64(987654) << false;
}

void TestSupplyRequestProcedures::supplier()
{
    QFETCH(QString, user);
    QFETCH(qint64, supplier);
    QFETCH(bool, allowed);
    const qint64 request = newRequest(1.50);
    if (allowed) {
        answer(user, request, 1.70, supplier);
        QCOMPARE(requestState(request), QStringLiteral("0/1.70/%1/-").arg(supplier));
    } else {
        try {
            answer(user, request, 1.70, supplier);
            QFAIL("a forged supplier was accepted");
        } catch (const kit::Error &error) {
            // A refused supplier gives a Denied error, and the request keeps no price and no
            // supplier.
            QCOMPARE(error.kind(), kit::Error::Kind::Denied);
        }
        QCOMPARE(requestState(request), QStringLiteral("0/0.00/0/-"));
    }
}

void TestSupplyRequestProcedures::cents_data()
{
    QTest::addColumn<double>("asked");
    QTest::addColumn<double>("offered");
    QTest::addColumn<QString>("state");
    // Asked and offered prices are compared in whole cents: 1.5000001 and 1.4951 both round to
    // 1.50 and take the request, while 1.51 and 1.49 stay counter offers.
    QTest::newRow("same cents") << 1.50 << 1.5000001 << QStringLiteral("1/1.50/1001/lot");
    QTest::newRow("just below the cent") << 1.50 << 1.4951 << QStringLiteral("1/1.50/1001/lot");
    QTest::newRow("a cent more") << 1.50 << 1.51 << QStringLiteral("0/1.51/1001/-");
    QTest::newRow("a cent less") << 1.50 << 1.49 << QStringLiteral("0/1.49/1001/-");
    // 0.1 + 0.2 is slightly above 0.30 as a double, yet rounds to the same 30 cents as the offer
    // and so takes the request.
    QTest::newRow("asked with fractions") << 0.1 + 0.2 << 0.30 << QStringLiteral("1/0.30/1001/lot");
}

void TestSupplyRequestProcedures::cents()
{
    QFETCH(double, asked);
    QFETCH(double, offered);
    QFETCH(QString, state);
    const qint64 request = newRequest(asked);
    answer(QStringLiteral("1001"), request, offered, 1001);
    QCOMPARE(requestState(request), state);
    // Status 1 means taken, so exactly one lot and one sale are expected; status 0 means none of
    // either.
    const bool taken = state.startsWith(QLatin1Char('1'));
    QCOMPARE(lotsOf(request), taken ? 1 : 0);
    QCOMPARE(salesOf(request), taken ? 1 : 0);
}

void TestSupplyRequestProcedures::badPrices_data()
{
    QTest::addColumn<QVariant>("price");
    QTest::newRow("none") << QVariant();
    QTest::newRow("zero") << QVariant(0.0);
    QTest::newRow("negative") << QVariant(-1.50);
    // 0.004 rounds to zero cents and is refused like zero; 1.0e7 is refused as far too high, and
    // infinity and NaN are no price at all.
    QTest::newRow("rounds to zero cents") << QVariant(0.004);
    QTest::newRow("far too high") << QVariant(1.0e7);
    QTest::newRow("infinite") << QVariant(std::numeric_limits<double>::infinity());
    QTest::newRow("not a number") << QVariant(std::numeric_limits<double>::quiet_NaN());
}

void TestSupplyRequestProcedures::badPrices()
{
    QFETCH(QVariant, price);
    const qint64 request = newRequest(1.50);
    // Each bad price is refused before anything is written: the request keeps no counter price and
    // no supplier, and no lot is made.
    QVERIFY_THROWS_EXCEPTION(kit::Error, answer(QStringLiteral("1001"), request, price, 1001));
    QCOMPARE(requestState(request), QStringLiteral("0/0.00/0/-"));
    QCOMPARE(lotsOf(request), 0);
}

QTEST_GUILESS_MAIN(TestSupplyRequestProcedures)
#include "tst_supplyrequestprocedures.moc"
