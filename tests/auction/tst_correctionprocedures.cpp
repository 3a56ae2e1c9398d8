// The MIRVEL SELECT correction's procedures (spGetSupplyHistory, spUpdateSupplyCorrection), called by real
// kit clients on a real kvz-server with the demo auction.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "auction/database.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QSqlQuery>
#include <QTest>

#include <optional>

using auction::Database;

class TestCorrectionProcedures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void historyAfterSending();
    void historyAccess_data();
    void historyAccess();
    void correction_data();
    void correction();
    void refusedLots_data();
    void refusedLots();
    void belowSold();
    void refusedValues_data();
    void refusedValues();

private:
    kit::ClientSocket &client(const QString &user) { return m_clients(user); }
    ProcedureAnswer history(const QString &user, qint64 lot)
    {
        return callProcedure(client(user), QStringLiteral("spGetSupplyHistory"),
                             {{QStringLiteral("@SupplyId"), lot}}, true);
    }
    void correct(const QString &user, qint64 lot, const QVariant &boxes, const QVariant &content,
                 const QVariant &rest)
    {
        callProcedure(client(user), QStringLiteral("spUpdateSupplyCorrection"),
                      {{QStringLiteral("@SupplyId"), lot},
                       {QStringLiteral("@Boxes"), boxes},
                       {QStringLiteral("@BoxContent"), content},
                       {QStringLiteral("@Rest"), rest}},
                      false);
    }
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        return m_db->scalar(sql, values);
    }
    // A lot of 12 boxes of 250 and a rest of 30, written straight into the database; a sent MIRVEL SELECT
    // lot gets its history record through spInsertSupplyHistory as the client writes it after sending.
    qint64 newLot(qint64 producer, bool isSelect = true, bool sent = true);
    QString lotState(qint64 lot) const;
    int historyCount(qint64 lot) const
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupplyHistory WHERE SupplyId = ?"), {lot})
            .toInt();
    }

    KvzServerProcess m_server;
    std::optional<Database> m_db;
    LoggedOnSockets m_clients{m_server, QStringLiteral("tst_correctionprocedures")};
    qint64 m_cultivar = 0;
    QString m_cultivarName;
};

void TestCorrectionProcedures::initTestCase()
{
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_db.emplace(Database::open(m_server.databaseUrl()));
    m_cultivar =
        scalar(QStringLiteral("SELECT MIN(cltid) FROM tblCultivars WHERE cltActive = 1 AND cltVervallen = 0"))
            .toLongLong();
    QVERIFY(m_cultivar > 0);
    m_cultivarName =
        scalar(QStringLiteral("SELECT cltdescription FROM tblCultivars WHERE cltid = ?"), {m_cultivar})
            .toString();
}

void TestCorrectionProcedures::cleanupTestCase()
{
    m_clients.clear();
    m_db.reset();
    m_server.stop();
}

qint64 TestCorrectionProcedures::newLot(qint64 producer, bool isSelect, bool sent)
{
    qint64 lot = 0;
    {
        // The statement is finished before the server reads the lot.
        QSqlQuery q = m_db->exec(
            QStringLiteral(
                "INSERT INTO tblSupply (splproducerid, splboxes, splboxesoriginal, splboxcontent, "
                "spltotalamount, splRest, splcultivar, splauction, splIsSelect, splsendtokvz, splstatus, "
                "splselldate) VALUES (?, 12, 12, 250, 3000, 30, ?, ?, ?, ?, ?, ?) RETURNING splid"),
            {producer, QString::number(m_cultivar), isSelect ? 0 : 1, isSelect ? 1 : 0, sent ? 1 : 0,
             sent ? 1 : 0, m_db->dateTimeValue(QDateTime(QDate::currentDate().addDays(1), QTime(8, 0)))});
        q.next();
        lot = q.value(0).toLongLong();
    }
    if (isSelect)
        callProcedure(client(QString::number(producer)), QStringLiteral("spInsertSupplyHistory"),
                      {{QStringLiteral("@SupplyId"), lot}}, false);
    return lot;
}

// "boxes left/original x content + rest = total".
QString TestCorrectionProcedures::lotState(qint64 lot) const
{
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT splboxes, splboxesoriginal, splboxcontent, splRest, "
                                            "spltotalamount FROM tblSupply WHERE splid = ?"),
                             {lot});
    if (!q.next())
        return {};
    return QStringLiteral("%1/%2 x %3 + %4 = %5")
        .arg(q.value(0).toInt())
        .arg(q.value(1).toInt())
        .arg(q.value(2).toInt())
        .arg(q.value(3).toInt())
        .arg(q.value(4).toInt());
}

void TestCorrectionProcedures::historyAfterSending()
{
    const qint64 lot = newLot(1001);
    const ProcedureAnswer answer = history(QStringLiteral("1001"), lot);
    QCOMPARE(answer.fieldSignatures(),
             (QStringList{"supplyhistoryid integer 0", "supplyid integer 0", "producerid integer 0",
                          "producer string 64", "boxes integer 0", "boxcontent integer 0", "rest integer 0",
                          "cultivarid integer 0", "cultivar string 50"}));
    QCOMPARE(answer.rows.size(), 1);
    const QVariantMap row = answer.rows.first();
    QCOMPARE(row.value("supplyid").toLongLong(), lot);
    QCOMPARE(row.value("producerid").toLongLong(), 1001);
    const QString producer =
        scalar(QStringLiteral("SELECT TRIM(usrinitials || ' ' || usrname) FROM tblUsers WHERE usrid = 1001"))
            .toString();
    QVERIFY(!producer.isEmpty());
    QCOMPARE(row.value("producer").toString(), producer);
    QCOMPARE(row.value("boxes").toInt(), 12);
    QCOMPARE(row.value("boxcontent").toInt(), 250);
    QCOMPARE(row.value("rest").toInt(), 30);
    QCOMPARE(row.value("cultivarid").toLongLong(), m_cultivar);
    QCOMPARE(row.value("cultivar").toString(), m_cultivarName);

    // A lot without history answers no rows.
    QVERIFY(history(QStringLiteral("1001"), newLot(1001, false)).rows.isEmpty());
}

void TestCorrectionProcedures::historyAccess_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("the grower") << QStringLiteral("1001") << true;
    QTest::newRow("another grower") << QStringLiteral("1002") << false;
    QTest::newRow("a buyer") << QStringLiteral("2001") << false;
    QTest::newRow("the auctioneer") << QStringLiteral("5001") << true;
}

void TestCorrectionProcedures::historyAccess()
{
    QFETCH(QString, user);
    QFETCH(bool, allowed);
    const qint64 lot = newLot(1001);
    if (allowed) {
        QCOMPARE(history(user, lot).rows.size(), 1);
        correct(user, lot, 11, 250, 0);
        QCOMPARE(lotState(lot), QStringLiteral("11/11 x 250 + 0 = 2750"));
    } else {
        QVERIFY_THROWS_EXCEPTION(kit::Error, history(user, lot));
        QVERIFY_THROWS_EXCEPTION(kit::Error, correct(user, lot, 11, 250, 0));
        QCOMPARE(lotState(lot), QStringLiteral("12/12 x 250 + 30 = 3000"));
        QCOMPARE(historyCount(lot), 1);
    }
}

void TestCorrectionProcedures::correction_data()
{
    QTest::addColumn<int>("boxes");
    QTest::addColumn<int>("content");
    QTest::addColumn<int>("rest");
    QTest::addColumn<QString>("state");
    QTest::newRow("fewer boxes") << 9 << 250 << 30 << QStringLiteral("9/9 x 250 + 30 = 2250");
    QTest::newRow("other content, no rest") << 12 << 200 << 0 << QStringLiteral("12/12 x 200 + 0 = 2400");
    QTest::newRow("no boxes, only rest") << 0 << 250 << 40 << QStringLiteral("0/0 x 250 + 40 = 0");
    QTest::newRow("rest above content") << 10 << 50 << 60 << QStringLiteral("10/10 x 50 + 60 = 500");
}

void TestCorrectionProcedures::correction()
{
    QFETCH(int, boxes);
    QFETCH(int, content);
    QFETCH(int, rest);
    QFETCH(QString, state);
    const qint64 lot = newLot(1001);
    correct(QStringLiteral("1001"), lot, boxes, content, rest);
    QCOMPARE(lotState(lot), state);
    QCOMPARE(historyCount(lot), 2);

    // The correction is the newest record, the one the client shows as announced.
    const ProcedureAnswer answer = history(QStringLiteral("1001"), lot);
    QCOMPARE(answer.rows.size(), 2);
    QCOMPARE(answer.rows.at(0).value("boxes").toInt(), boxes);
    QCOMPARE(answer.rows.at(0).value("boxcontent").toInt(), content);
    QCOMPARE(answer.rows.at(0).value("rest").toInt(), rest);
    QCOMPARE(answer.rows.at(0).value("cultivarid").toLongLong(), m_cultivar);
    QCOMPARE(answer.rows.at(1).value("boxes").toInt(), 12);
    QVERIFY(answer.rows.at(0).value("supplyhistoryid").toLongLong() >
            answer.rows.at(1).value("supplyhistoryid").toLongLong());
    QCOMPARE(scalar(QStringLiteral("SELECT splchangedby FROM tblSupply WHERE splid = ?"), {lot}).toInt(),
             1001);
}

void TestCorrectionProcedures::refusedLots_data()
{
    QTest::addColumn<bool>("isSelect");
    QTest::addColumn<bool>("sent");
    QTest::newRow("MIRVEL SELECT, not sent") << true << false;
    QTest::newRow("auction lot, sent") << false << true;
}

void TestCorrectionProcedures::refusedLots()
{
    QFETCH(bool, isSelect);
    QFETCH(bool, sent);
    const qint64 lot = newLot(1001, isSelect, sent);
    const int before = historyCount(lot);
    QVERIFY_THROWS_EXCEPTION(kit::Error, correct(QStringLiteral("1001"), lot, 10, 250, 0));
    QCOMPARE(lotState(lot), QStringLiteral("12/12 x 250 + 30 = 3000"));
    QCOMPARE(historyCount(lot), before);
}

void TestCorrectionProcedures::belowSold()
{
    const qint64 lot = newLot(1001);
    // Five boxes sold, as a sale leaves the lot: a transaction and the boxes left lowered.
    m_db->exec(QStringLiteral("INSERT INTO tblTransactions (trasupplyid, trabuyerid, traamount, traprice) "
                              "VALUES (?, 2001, 3, 1.5)"),
               {lot});
    m_db->exec(QStringLiteral("INSERT INTO tblTransactions (trasupplyid, trabuyerid, traamount, traprice) "
                              "VALUES (?, 2001, 2, 1.5)"),
               {lot});
    m_db->exec(QStringLiteral("UPDATE tblSupply SET splboxes = 7 WHERE splid = ?"), {lot});

    try {
        correct(QStringLiteral("1001"), lot, 4, 250, 30);
        QFAIL("a correction below the boxes sold was accepted");
    } catch (const kit::Error &error) {
        QVERIFY2(error.message().contains(QStringLiteral("5 fusten verkocht")), qPrintable(error.message()));
    }
    QCOMPARE(lotState(lot), QStringLiteral("7/12 x 250 + 30 = 3000"));
    QCOMPARE(historyCount(lot), 1);

    correct(QStringLiteral("1001"), lot, 5, 250, 30);
    QCOMPARE(lotState(lot), QStringLiteral("0/5 x 250 + 30 = 1250"));
    correct(QStringLiteral("1001"), lot, 9, 250, 30);
    QCOMPARE(lotState(lot), QStringLiteral("4/9 x 250 + 30 = 2250"));
    QCOMPARE(historyCount(lot), 3);
}

void TestCorrectionProcedures::refusedValues_data()
{
    QTest::addColumn<QVariant>("boxes");
    QTest::addColumn<QVariant>("content");
    QTest::addColumn<QVariant>("rest");
    QTest::newRow("negative boxes") << QVariant(-1) << QVariant(250) << QVariant(0);
    QTest::newRow("negative content") << QVariant(10) << QVariant(-250) << QVariant(0);
    QTest::newRow("no content") << QVariant(10) << QVariant(0) << QVariant(0);
    QTest::newRow("negative rest") << QVariant(10) << QVariant(250) << QVariant(-5);
    QTest::newRow("absurd boxes") << QVariant(100000) << QVariant(250) << QVariant(0);
    QTest::newRow("absurd content") << QVariant(10) << QVariant(100000) << QVariant(0);
    QTest::newRow("absurd rest") << QVariant(10) << QVariant(250) << QVariant(100000);
    QTest::newRow("total beyond an integer") << QVariant(99999) << QVariant(99999) << QVariant(0);
    QTest::newRow("boxes missing") << QVariant() << QVariant(250) << QVariant(0);
}

void TestCorrectionProcedures::refusedValues()
{
    QFETCH(QVariant, boxes);
    QFETCH(QVariant, content);
    QFETCH(QVariant, rest);
    const qint64 lot = newLot(1001);
    QVERIFY_THROWS_EXCEPTION(kit::Error, correct(QStringLiteral("1001"), lot, boxes, content, rest));
    QCOMPARE(lotState(lot), QStringLiteral("12/12 x 250 + 30 = 3000"));
    QCOMPARE(historyCount(lot), 1);
}

QTEST_GUILESS_MAIN(TestCorrectionProcedures)
#include "tst_correctionprocedures.moc"
