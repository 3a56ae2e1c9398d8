// Supply entry's procedures and the server's checks of lot changes, called by real kit clients on a real
// kvz-server with the demo auction.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "auction/database.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QSqlQuery>
#include <QTest>

#include <memory>
#include <optional>

using auction::Database;
using kit::ClientDataSet;

namespace {

using Answer = ProcedureAnswer;

} // namespace

// Every test slot runs against the one server started in initTestCase. Lots are inserted per case
// through newLot, so a case does not depend on rows left by another, but all cases share the
// server's database and client sessions for the whole run.
class TestSupplyProcedures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void checkSupply_data();
    void checkSupply();
    void checkSupplyAccess_data();
    void checkSupplyAccess();
    void minimumPrice();
    void supplyHistory();
    void blind();
    void filteredCultivars_data();
    void filteredCultivars();
    void filteredCultivarsRefused_data();
    void filteredCultivarsRefused();
    void validSizes();
    void baskets();
    void lotChanges_data();
    void lotChanges();

private:
    // m_clients(user) hands back the logged-on socket for that user id, so each call is made under
    // that user's rights on the server.
    kit::ClientSocket &client(const QString &user) { return m_clients(user); }
    // Runs a stored procedure through callProcedure as user. The cases pass open as true where the
    // answer's rows are read and as false where only the procedure's effects on the database are
    // checked.
    Answer call(const QString &user, const QString &procedure, const QVariantMap &params, bool open = true);
    // Reads one value straight from the database beside the server, so what a procedure wrote is
    // checked without going through the server's rights checks.
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        return m_db->scalar(sql, values);
    }
    // A lot written straight into the database, so each case starts from a known row.
    qint64 newLot(qint64 producer, const QString &size, const QString &condition, bool isSelect = false,
                  bool auction = true, bool sent = false);

    // Started in initTestCase and stopped last in cleanupTestCase, after the sockets and the
    // database handle are gone.
    KvzServerProcess m_server;
    // Optional because it can only be opened once the server runs and its database URL is known;
    // it is reset before the server stops.
    std::optional<Database> m_db;
    LoggedOnSockets m_clients{m_server, QStringLiteral("tst_supplyprocedures")};

    // Reference codes picked from the demo data in initTestCase.
    qint64 m_cultivar = 0;
    // Crop code of m_cultivar, read from its cltsexudb; the valid sizes and newLot's splsex depend
    // on it.
    qint64 m_crop = 0;
    // A size valid for m_crop, a size not valid for it, an active class code, and a code with
    // cndConditionActive = 0 that checkSupply puts in the class field as a quality code.
    QString m_validSize, m_otherCropSize, m_class, m_quality;
};

void TestSupplyProcedures::initTestCase()
{
    // No case can run without the server, so a failed start stops the test with the server's own
    // error text.
    QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    m_db.emplace(Database::open(m_server.databaseUrl()));

    // Lowest active, not expired cultivar that has a photo file; the crop and sizes below are
    // derived from it, so each run uses the same reference rows of the demo data.
    m_cultivar =
        scalar(QStringLiteral("SELECT MIN(cltid) FROM tblCultivars WHERE cltActive = 1 AND cltVervallen = 0 "
                              "AND cltPhotoFile IS NOT NULL"))
            .toLongLong();
    QVERIFY(m_cultivar > 0);
    m_crop = scalar(QStringLiteral("SELECT cltsexudb FROM tblCultivars WHERE cltid = ?"), {m_cultivar})
                 .toLongLong();
    m_validSize =
        scalar(QStringLiteral("SELECT MIN(vszsizeid) FROM tblValidSizes WHERE vszsexudb = ?"), {m_crop})
            .toString();
    // Lowest size that is not among m_crop's valid sizes, used to show that spCheckSupply refuses
    // a size of another crop.
    m_otherCropSize = scalar(QStringLiteral("SELECT MIN(szeid) FROM tblSize WHERE szeid NOT IN "
                                            "(SELECT vszsizeid FROM tblValidSizes WHERE vszsexudb = ?)"),
                             {m_crop})
                          .toString();
    m_class = scalar(QStringLiteral("SELECT MIN(cndid) FROM tblConditions WHERE cndConditionActive = 1 AND "
                                    "cndActive = 1 AND cndVervallen = 0"))
                  .toString();
    m_quality = scalar(QStringLiteral("SELECT MIN(cndid) FROM tblConditions WHERE cndConditionActive = 0"))
                    .toString();
    // Every reference code must exist, else the cases below would test empty strings rather than
    // real codes.
    QVERIFY(!m_validSize.isEmpty() && !m_otherCropSize.isEmpty() && !m_class.isEmpty() &&
            !m_quality.isEmpty());
}

void TestSupplyProcedures::cleanupTestCase()
{
    // Clients are dropped before the database handle and the server, so no session is left open on
    // a stopped server.
    m_clients.clear();
    m_db.reset();
    m_server.stop();
}

Answer TestSupplyProcedures::call(const QString &user, const QString &procedure, const QVariantMap &params,
                                  bool open)
{
    return callProcedure(client(user), procedure, params, open);
}

qint64 TestSupplyProcedures::newLot(qint64 producer, const QString &size, const QString &condition,
                                    bool isSelect, bool auction, bool sent)
{
    // Twelve boxes of 250, splRest 30 and a sell date three days ahead at 08:00; isSelect, auction
    // and sent are stored as 1 or 0. RETURNING splid hands back the new key in the single result
    // row.
    QSqlQuery q = m_db->exec(
        QStringLiteral(
            "INSERT INTO tblSupply (splproducerid, splboxes, splboxcontent, spltotalamount, splRest, "
            "splcultivar, splsex, splsize, splcondition, splauction, splIsSelect, splsendtokvz, "
            "splselldate) VALUES (?, 12, 250, 3030, 30, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING splid"),
        {producer, QString::number(m_cultivar), QString::number(m_crop), size, condition, auction ? 1 : 0,
         isSelect ? 1 : 0, sent ? 1 : 0,
         m_db->dateTimeValue(QDateTime(QDate::currentDate().addDays(3), QTime(8, 0)))});
    // Moves onto the one RETURNING row, whose value(0) is the new splid.
    q.next();
    return q.value(0).toLongLong();
}

void TestSupplyProcedures::checkSupply_data()
{
    QTest::addColumn<QString>("size");
    QTest::addColumn<QString>("condition");
    QTest::addColumn<int>("valid");

    // valid is 1 for an accepted lot, -2 for a refused size and -1 for a refused class, as the
    // rows below expect.
    QTest::newRow("valid size and class") << QStringLiteral("valid") << QStringLiteral("class") << 1;
    QTest::newRow("size of another crop") << QStringLiteral("other") << QStringLiteral("class") << -2;
    QTest::newRow("size not a number") << QStringLiteral("x") << QStringLiteral("class") << -2;
    QTest::newRow("no size") << QStringLiteral("") << QStringLiteral("class") << -2;
    QTest::newRow("quality code as class") << QStringLiteral("valid") << QStringLiteral("quality") << -1;
    QTest::newRow("unknown class") << QStringLiteral("valid") << QStringLiteral("999999") << -1;
    // With both size and class bad the answer is -2, which shows the size is checked before the
    // class.
    QTest::newRow("size checked first") << QStringLiteral("other") << QStringLiteral("quality") << -2;
}

void TestSupplyProcedures::checkSupply()
{
    QFETCH(QString, size);
    QFETCH(QString, condition);
    QFETCH(int, valid);
    // Maps the placeholders "valid" and "other" to the codes found in initTestCase; any other
    // text, such as "x" or an empty string, is stored as the size as it stands.
    const QString sizeCode = size == QStringLiteral("valid")   ? m_validSize
                             : size == QStringLiteral("other") ? m_otherCropSize
                                                               : size;
    const QString conditionCode = condition == QStringLiteral("class")     ? m_class
                                  : condition == QStringLiteral("quality") ? m_quality
                                                                           : condition;
    const qint64 lot = newLot(1001, sizeCode, conditionCode);
    const Answer answer =
        call(QStringLiteral("1001"), QStringLiteral("spCheckSupply"), {{QStringLiteral("@ID"), lot}});
    // One integer column named valid and one row, whatever the outcome: a refused lot is reported
    // in the value, not as an error.
    QCOMPARE(answer.fieldSignatures(), QStringList{QStringLiteral("valid integer 0")});
    QCOMPARE(answer.rows.size(), 1);
    QCOMPARE(answer.rows.first().value(QStringLiteral("valid")).toInt(), valid);
}

void TestSupplyProcedures::checkSupplyAccess_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("the grower") << QStringLiteral("1001") << true;
    QTest::newRow("another grower") << QStringLiteral("1002") << false;
    QTest::newRow("a buyer") << QStringLiteral("2001") << false;
    // Only the owning grower and the auctioneer may check the lot; the other users get a
    // kit::Error rather than an empty answer.
    QTest::newRow("the auctioneer") << QStringLiteral("5001") << true;
}

void TestSupplyProcedures::checkSupplyAccess()
{
    QFETCH(QString, user);
    QFETCH(bool, allowed);
    const qint64 lot = newLot(1001, m_validSize, m_class);
    if (allowed) {
        QCOMPARE(call(user, QStringLiteral("spCheckSupply"), {{QStringLiteral("@ID"), lot}}).rows.size(), 1);
    } else {
        QVERIFY_THROWS_EXCEPTION(kit::Error,
                                 call(user, QStringLiteral("spCheckSupply"), {{QStringLiteral("@ID"), lot}}));
    }
}

void TestSupplyProcedures::minimumPrice()
{
    // Takes the highest positive minimum price; only its first row is used, with its crop, size
    // and price.
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT mnpsexid, mnpsizeid, mnpprice FROM tblMinimumPrices "
                                            "WHERE mnpprice > 0 ORDER BY mnpprice DESC"));
    QVERIFY(q.next());
    const Answer answer = call(QStringLiteral("1001"), QStringLiteral("spGetMinimumPrice"),
                               {{QStringLiteral("@sex"), q.value(0)}, {QStringLiteral("@size"), q.value(1)}});
    QCOMPARE(answer.fieldSignatures(), QStringList{QStringLiteral("minprice float 0")});
    QCOMPARE(answer.rows.size(), 1);
    QCOMPARE(answer.rows.first().value(QStringLiteral("minprice")).toDouble(), q.value(2).toDouble());

    // 987654 is used as a crop code with no minimum price; the procedure then answers with no row
    // rather than a zero price.
    const Answer none = call(QStringLiteral("1001"), QStringLiteral("spGetMinimumPrice"),
                             {{QStringLiteral("@sex"), 987654}, {QStringLiteral("@size"), q.value(1)}});
    QVERIFY(none.rows.isEmpty());
}

void TestSupplyProcedures::supplyHistory()
{
    // A lot with isSelect set, not for auction and already sent, which is the kind
    // spInsertSupplyHistory accepts.
    const qint64 select = newLot(1001, m_validSize, m_class, true, false, true);
    call(QStringLiteral("1001"), QStringLiteral("spInsertSupplyHistory"),
         {{QStringLiteral("@SupplyId"), select}}, false);
    // The history row must copy producer, boxes, box content, rest and cultivar as newLot wrote
    // them (1001, 12, 250, 30) and carry a valid history date; exactly one such row is expected.
    QSqlQuery q =
        m_db->exec(QStringLiteral("SELECT ProducerId, Boxes, BoxContent, Rest, CultivarId, HistoryDate "
                                  "FROM tblSupplyHistory WHERE SupplyId = ?"),
                   {select});
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toLongLong(), 1001);
    QCOMPARE(q.value(1).toLongLong(), 12);
    QCOMPARE(q.value(2).toLongLong(), 250);
    QCOMPARE(q.value(3).toLongLong(), 30);
    QCOMPARE(q.value(4).toLongLong(), m_cultivar);
    QVERIFY(Database::dateTimeFromValue(q.value(5)).isValid());
    QVERIFY(!q.next());

    // Another grower's lot and a lot that is no MIRVEL SELECT lot leave no record.
    QVERIFY_THROWS_EXCEPTION(kit::Error, call(QStringLiteral("1002"), QStringLiteral("spInsertSupplyHistory"),
                                              {{QStringLiteral("@SupplyId"), select}}, false));
    // A plain auction lot from newLot's defaults, so its isSelect is 0.
    const qint64 auctionLot = newLot(1001, m_validSize, m_class);
    QVERIFY_THROWS_EXCEPTION(kit::Error, call(QStringLiteral("1001"), QStringLiteral("spInsertSupplyHistory"),
                                              {{QStringLiteral("@SupplyId"), auctionLot}}, false));
    // Only the first call left a record; the two refused calls added nothing for either lot.
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupplyHistory WHERE SupplyId IN (?, ?)"),
                    {select, auctionLot})
                 .toInt(),
             1);
}

void TestSupplyProcedures::blind()
{
    // Grower 1001 sets the flag on its own lot and the auctioneer clears it, each change read back
    // from splBlind.
    const qint64 lot = newLot(1001, m_validSize, m_class);
    const QString sql = QStringLiteral("SELECT splBlind FROM tblSupply WHERE splid = ?");
    call(QStringLiteral("1001"), QStringLiteral("splUpdateBlindVeilen"),
         {{QStringLiteral("@SupplyID"), lot}, {QStringLiteral("@Blind"), true}}, false);
    QCOMPARE(scalar(sql, {lot}).toInt(), 1);
    call(QStringLiteral("5001"), QStringLiteral("splUpdateBlindVeilen"),
         {{QStringLiteral("@SupplyID"), lot}, {QStringLiteral("@Blind"), false}}, false);
    QCOMPARE(scalar(sql, {lot}).toInt(), 0);

    // Another grower is refused, and the flag keeps the 0 left by the auctioneer.
    QVERIFY_THROWS_EXCEPTION(
        kit::Error, call(QStringLiteral("1002"), QStringLiteral("splUpdateBlindVeilen"),
                         {{QStringLiteral("@SupplyID"), lot}, {QStringLiteral("@Blind"), true}}, false));
    QCOMPARE(scalar(sql, {lot}).toInt(), 0);
    // A direct sale shows its price: it is not sold blind.
    const qint64 direct = newLot(1001, m_validSize, m_class, false, false);
    QVERIFY_THROWS_EXCEPTION(
        kit::Error, call(QStringLiteral("1001"), QStringLiteral("splUpdateBlindVeilen"),
                         {{QStringLiteral("@SupplyID"), direct}, {QStringLiteral("@Blind"), true}}, false));
    QCOMPARE(scalar(sql, {direct}).toInt(), 0);
}

void TestSupplyProcedures::filteredCultivars_data()
{
    QTest::addColumn<QString>("idList");
    QTest::addColumn<bool>("all");
    // An empty or blank list means no filter, so the answer must hold every active, not expired
    // cultivar.
    QTest::newRow("empty: every cultivar") << QString() << true;
    QTest::newRow("blank: every cultivar") << QStringLiteral("  ") << true;
    // %1 and %2 are filled in by filteredCultivars with real cultivar ids.
    QTest::newRow("two ids") << QStringLiteral("(%1, %2)") << false;
    QTest::newRow("one id, no spaces") << QStringLiteral("(%1)") << false;
}

void TestSupplyProcedures::filteredCultivars()
{
    QFETCH(QString, idList);
    QFETCH(bool, all);
    // expected starts as every active, not expired cultivar in id order.
    QList<qint64> expected;
    QSqlQuery q =
        m_db->exec(QStringLiteral("SELECT cltid FROM tblCultivars WHERE cltActive = 1 AND cltVervallen = 0 "
                                  "ORDER BY cltid"));
    while (q.next())
        expected.append(q.value(0).toLongLong());
    // At least three are needed because the list cases skip the lowest id and take the next one or
    // two.
    QVERIFY(expected.size() >= 3);
    if (!all) {
        // The count of % signs gives how many ids the list holds, and mid(1, count) takes that
        // many after the lowest: with ids 4, 7, 9 the row "(%1, %2)" becomes "(7, 9)" and expected
        // becomes [7, 9].
        const int count = int(idList.count(QLatin1Char('%')));
        expected = expected.mid(1, count);
        idList = count == 2 ? idList.arg(expected.at(0)).arg(expected.at(1)) : idList.arg(expected.at(0));
    }
    const Answer answer = call(QStringLiteral("1001"), QStringLiteral("spGetFilteredCultivars"),
                               {{QStringLiteral("@IdList"), idList}});
    // Names, types and sizes of the answer's columns, in order, as a client dataset sees them.
    QCOMPARE(
        answer.fieldSignatures(),
        (QStringList{QStringLiteral("cltid integer 0"), QStringLiteral("cltdescription string 50"),
                     QStringLiteral("cltudb integer 0"), QStringLiteral("sexname string 20"),
                     QStringLiteral("sexdescription string 20"), QStringLiteral("divisionname string 20"),
                     QStringLiteral("dvsdescription string 20")}));
    QList<qint64> ids;
    for (const QVariantMap &row : answer.rows) {
        ids.append(row.value(QStringLiteral("cltid")).toLongLong());
        QVERIFY(!row.value(QStringLiteral("cltdescription")).toString().isEmpty());
        QVERIFY(!row.value(QStringLiteral("sexdescription")).toString().isEmpty());
        // sexname and sexdescription must carry the same value in each row.
        QCOMPARE(row.value(QStringLiteral("sexname")), row.value(QStringLiteral("sexdescription")));
    }
    // The procedure's row order is not checked, only the set of ids.
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, expected);
}

void TestSupplyProcedures::filteredCultivarsRefused_data()
{
    QTest::addColumn<QString>("idList");
    // Each row is text that is not a parenthesised list of non-negative numbers, including text
    // that would add SQL to the query if it were pasted in.
    QTest::newRow("statement after the list") << QStringLiteral("(1); DROP TABLE tblCultivars");
    QTest::newRow("condition in the list") << QStringLiteral("(1) OR 1=1");
    QTest::newRow("no parentheses") << QStringLiteral("1, 2");
    QTest::newRow("unclosed") << QStringLiteral("(1, 2");
    QTest::newRow("empty parentheses") << QStringLiteral("()");
    QTest::newRow("a name") << QStringLiteral("(1, cltid)");
    QTest::newRow("negative id") << QStringLiteral("(-1)");
}

void TestSupplyProcedures::filteredCultivarsRefused()
{
    QFETCH(QString, idList);
    // The table's row count before and after shows that nothing in the refused text ran, such as
    // the DROP TABLE row.
    const int cultivars = scalar(QStringLiteral("SELECT COUNT(*) FROM tblCultivars")).toInt();
    try {
        call(QStringLiteral("1001"), QStringLiteral("spGetFilteredCultivars"),
             {{QStringLiteral("@IdList"), idList}});
        QFAIL("the list was accepted");
    } catch (const kit::Error &e) {
        // The refusal must come from the server's check of the list, recognised by its message
        // text, and not be some other error.
        QVERIFY2(e.message().contains(QStringLiteral("lijst van cultivars")), qPrintable(e.message()));
    }
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tblCultivars")).toInt(), cultivars);
}

void TestSupplyProcedures::validSizes()
{
    // The server is asked by cultivar; the expected sizes below are those of the cultivar's crop.
    const Answer answer = call(QStringLiteral("1001"), QStringLiteral("spGetValidSizes"),
                               {{QStringLiteral("@CultivarID"), m_cultivar}});
    QCOMPARE(answer.fieldSignatures(),
             (QStringList{QStringLiteral("szeid integer 0"), QStringLiteral("szedescription string 20"),
                          QStringLiteral("szeudb integer 0")}));
    QStringList sizes;
    for (const QVariantMap &row : answer.rows)
        sizes.append(row.value(QStringLiteral("szeid")).toString());
    QStringList expected;
    // The answer must list the crop's valid sizes exactly as tblValidSizes holds them, in vszorder
    // order.
    QSqlQuery q = m_db->exec(
        QStringLiteral("SELECT vszsizeid FROM tblValidSizes WHERE vszsexudb = ? ORDER BY vszorder"),
        {m_crop});
    while (q.next())
        expected.append(q.value(0).toString());
    QCOMPARE(sizes, expected);
    QVERIFY(sizes.contains(m_validSize));
    QVERIFY(!sizes.contains(m_otherCropSize));

    // 987654 is used as a cultivar id with no valid sizes; the answer is then empty rather than an
    // error.
    QVERIFY(call(QStringLiteral("1001"), QStringLiteral("spGetValidSizes"),
                 {{QStringLiteral("@CultivarID"), 987654}})
                .rows.isEmpty());
}

void TestSupplyProcedures::baskets()
{
    const Answer answer = call(QStringLiteral("1001"), QStringLiteral("spGetAllBaskets"), {});
    QCOMPARE(answer.fieldSignatures(),
             (QStringList{QStringLiteral("mandje string 32"), QStringLiteral("kwaliteit string 70"),
                          QStringLiteral("aktief boolean 0")}));
    // Every basket line of the table comes back, and the grouping check below needs at least two
    // rows.
    QCOMPARE(answer.rows.size(), scalar(QStringLiteral("SELECT COUNT(*) FROM tblBaskets")).toInt());
    QVERIFY(answer.rows.size() >= 2);
    // Each basket's lines come together, so the picker can start a new column at each change of name.
    QStringList seen;
    QString previous;
    for (const QVariantMap &row : answer.rows) {
        const QString name = row.value(QStringLiteral("mandje")).toString();
        // A name met again after a run of other names would mean a basket's lines were split
        // apart.
        if (name != previous) {
            QVERIFY2(!seen.contains(name), qPrintable(name));
            seen.append(name);
            previous = name;
        }
        QVERIFY(!row.value(QStringLiteral("kwaliteit")).toString().isEmpty());
        QVERIFY(row.value(QStringLiteral("aktief")).toBool());
    }
}

void TestSupplyProcedures::lotChanges_data()
{
    // Each row sets value into the named field of the lot, or deletes the lot, and gives the text
    // the refusal must contain.
    QTest::addColumn<QString>("change"); // "delete" or a field name
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("sent");
    QTest::addColumn<QString>("refusal"); // empty: accepted

    // A remark of 50 characters is accepted and one of 51 refused; the hall location allows at
    // most 32.
    QTest::newRow("remark of 50") << QStringLiteral("splremark") << QVariant(QString(50, QLatin1Char('r')))
                                  << false << QString();
    QTest::newRow("remark of 51") << QStringLiteral("splremark") << QVariant(QString(51, QLatin1Char('r')))
                                  << false << QStringLiteral("splremark is langer dan 50 tekens");
    QTest::newRow("hall location of 33")
        << QStringLiteral("splhalllocation") << QVariant(QString(33, QLatin1Char('h'))) << false
        << QStringLiteral("splhalllocation is langer dan 32 tekens");
    // Hall locations are checked against a list: "r07" must be on it in the demo data and "R100"
    // must not.
    QTest::newRow("hall location on the list")
        << QStringLiteral("splhalllocation") << QVariant(QStringLiteral("r07")) << false << QString();
    QTest::newRow("hall location not on the list")
        << QStringLiteral("splhalllocation") << QVariant(QStringLiteral("R100")) << false
        << QStringLiteral("hal locatie R100 bestaat niet");
    // Zero boxes is accepted; only negative box counts, contents and prices are refused.
    QTest::newRow("no boxes") << QStringLiteral("splboxes") << QVariant(0) << false << QString();
    QTest::newRow("negative boxes") << QStringLiteral("splboxes") << QVariant(-1) << false
                                    << QStringLiteral("splboxes mag niet negatief zijn");
    QTest::newRow("negative content") << QStringLiteral("splboxcontent") << QVariant(-250) << false
                                      << QStringLiteral("splboxcontent mag niet negatief zijn");
    QTest::newRow("negative price") << QStringLiteral("splsaleprice") << QVariant(-0.5) << false
                                    << QStringLiteral("splsaleprice mag niet negatief zijn");
    // Next year is the latest harvest year accepted; the year after it and a two-digit year such
    // as 25 are refused.
    QTest::newRow("harvest year next year")
        << QStringLiteral("sploogstjaar") << QVariant(QDate::currentDate().year() + 1) << false << QString();
    QTest::newRow("harvest year after next")
        << QStringLiteral("sploogstjaar") << QVariant(QDate::currentDate().year() + 2) << false
        << QStringLiteral("oogstjaar");
    QTest::newRow("harvest year 25") << QStringLiteral("sploogstjaar") << QVariant(25) << false
                                     << QStringLiteral("oogstjaar");
    QTest::newRow("delete unsent lot") << QStringLiteral("delete") << QVariant() << false << QString();
    // A sent lot cannot be deleted by either user, because lotChanges keeps the refusal for a
    // delete in the staff run.
    QTest::newRow("delete sent lot") << QStringLiteral("delete") << QVariant() << true
                                     << QStringLiteral("al definitief verzonden");
    // A sent lot is the auction's: the grower no longer changes it, staff still do.
    QTest::newRow("sent lot's remark")
        << QStringLiteral("splremark") << QVariant(QStringLiteral("nog 2 fust")) << true
        << QStringLiteral("al definitief verzonden en kan niet meer worden gewijzigd");
}

void TestSupplyProcedures::lotChanges()
{
    QFETCH(QString, change);
    QFETCH(QVariant, value);
    QFETCH(bool, sent);
    QFETCH(QString, refusal);

    // The lot belongs to grower 1001, is for auction and is sent or not as the row says.
    const qint64 lot = newLot(1001, m_validSize, m_class, false, true, sent);
    // The grower tries first and the auctioneer 5001 second; a case ends at its first accepted
    // change.
    for (const QString &user : {QStringLiteral("1001"), QStringLiteral("5001")}) {
        // A field change on a sent lot is refused for the grower but accepted from the auctioneer,
        // so the expected refusal is cleared for the second run; a delete stays refused.
        if (user == QLatin1String("5001") && sent && change != QLatin1String("delete"))
            refusal.clear();
        // Each run opens its own provider dataset on that user's socket, filtered to producer
        // 1001, so the lot is found and changed the way a client changes it.
        ClientDataSet ds;
        ds.setSocket(&client(user));
        ds.setKind(ClientDataSet::Kind::Provider);
        ds.setName(QStringLiteral("tblSupplyFilteredKweker"));
        ds.params().set(QStringLiteral("producerid"), 1001);
        ds.open();
        // The lot must be in the grower's filtered set, else the change could not be made through
        // it.
        QVERIFY(ds.locate(QStringLiteral("splid"), lot));
        if (change == QStringLiteral("delete")) {
            ds.deleteRecord();
        } else {
            ds.edit();
            ds.fieldByName(change).setValue(value);
            ds.post();
        }
        // Nothing reaches the server before applyUpdates; deleteRecord and post only change the
        // dataset's local rows.
        if (refusal.isEmpty()) {
            ds.applyUpdates();
            if (change == QStringLiteral("delete")) {
                // Once the row is deleted the query finds nothing, so the scalar holds no valid
                // value.
                QVERIFY(!scalar(QStringLiteral("SELECT 1 FROM tblSupply WHERE splid = ?"), {lot}).isValid());
            } else {
                // The field is read back by its name and compared as text with the value that was
                // set.
                QCOMPARE(scalar(QStringLiteral("SELECT %1 FROM tblSupply WHERE splid = ?").arg(change), {lot})
                             .toString(),
                         value.toString());
            }
            return; // accepted once; the staff account needs no second run
        }
        // A refused change must throw; reaching QFAIL means the server accepted it for this user.
        try {
            ds.applyUpdates();
            QFAIL(qPrintable(QStringLiteral("accepted for %1").arg(user)));
        } catch (const kit::Error &e) {
            // The message must name the lot as "Partij" followed by its id, besides containing the
            // reason.
            QVERIFY2(e.message().contains(QStringLiteral("Partij %1").arg(lot)), qPrintable(e.message()));
            QVERIFY2(e.message().contains(refusal), qPrintable(e.message()));
        }
        // The stored lot is as it was.
        QCOMPARE(scalar(QStringLiteral("SELECT splboxes FROM tblSupply WHERE splid = ?"), {lot}).toInt(), 12);
        // newLot leaves splremark unset, so it reads back as an empty string; together with the 12
        // boxes this shows that no field was written, whichever one the case changed.
        QCOMPARE(scalar(QStringLiteral("SELECT splremark FROM tblSupply WHERE splid = ?"), {lot}).toString(),
                 QString());
    }
}

QTEST_GUILESS_MAIN(TestSupplyProcedures)
#include "tst_supplyprocedures.moc"
