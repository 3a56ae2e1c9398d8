#include "auction/database.h"
#include "auction/demoseed.h"
#include "kit/error.h"
#include "kit/server/sqlresult.h"
#include "kvzserverprocess.h"
#include "scratchdatabase.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

#include <memory>
#include <optional>
#include <time.h>

using auction::Database;

namespace {

QStringList fieldNames(const QSqlRecord &record)
{
    QStringList names;
    for (int i = 0; i < record.count(); ++i)
        names.append(record.fieldName(i).toLower());
    return names;
}

QStringList lower(QStringList list)
{
    for (QString &s : list)
        s = s.toLower();
    return list;
}

// All rows of a query as maps keyed by lower-case column name.
QList<QVariantMap> rows(const Database &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery q = db.exec(sql, values);
    QList<QVariantMap> result;
    while (q.next()) {
        QVariantMap row;
        const QSqlRecord rec = q.record();
        for (int i = 0; i < rec.count(); ++i)
            row.insert(rec.fieldName(i).toLower(), q.value(i));
        result.append(row);
    }
    return result;
}

QMap<QString, qint64> rowCounts(const Database &db)
{
    QMap<QString, qint64> counts;
    for (const QString &t : db.connection().tables(QSql::Tables))
        counts.insert(t, db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(t)).toLongLong());
    return counts;
}

// The view against the base tables of a demo database: grower 1001's lots with names and active-bid counts.
void checkSupplyView(const Database &db)
{

    // Names and active-bid counts worked out here from the base tables.
    QHash<QString, QString> cultivarNames;
    for (const auto &r : rows(db, QStringLiteral("SELECT cltid, cltdescription FROM tblCultivars")))
        cultivarNames.insert(r.value(QStringLiteral("cltid")).toString(),
                             r.value(QStringLiteral("cltdescription")).toString());
    QHash<QString, QString> cropNames;
    for (const auto &r : rows(db, QStringLiteral("SELECT sexudb, sexdescription FROM tblSex")))
        cropNames.insert(r.value(QStringLiteral("sexudb")).toString(),
                         r.value(QStringLiteral("sexdescription")).toString());
    QHash<qint64, int> activeBids;
    int allBidsOn1001 = 0;
    int activeBidsOn1001 = 0;
    for (const auto &r :
         rows(db, QStringLiteral("SELECT bidsupplyid, bidactive, bidproducerid FROM tblBids"))) {
        const bool active = r.value(QStringLiteral("bidactive")).toInt() == 1;
        const bool of1001 = r.value(QStringLiteral("bidproducerid")).toInt() == 1001;
        if (active)
            ++activeBids[r.value(QStringLiteral("bidsupplyid")).toLongLong()];
        allBidsOn1001 += of1001 ? 1 : 0;
        activeBidsOn1001 += of1001 && active ? 1 : 0;
    }
    // Otherwise counting all bids would pass too.
    QVERIFY(allBidsOn1001 > activeBidsOn1001);
    QSet<qint64> withPhoto;
    for (const auto &r : rows(db, QStringLiteral("SELECT pftSupplyID FROM tblSupplyPhotos")))
        withPhoto.insert(r.value(QStringLiteral("pftsupplyid")).toLongLong());

    const int lotsOf1001 =
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splproducerid = ?"), {1001}).toInt();
    const auto view =
        rows(db, QStringLiteral("SELECT * FROM VWSUPPLY WHERE splproducerid = ? ORDER BY splid"), {1001});
    QVERIFY(lotsOf1001 >= 8);
    QCOMPARE(view.size(), lotsOf1001);

    QSet<QString> modes;
    int bidsInView = 0;
    for (const auto &lot : view) {
        const qint64 id = lot.value(QStringLiteral("splid")).toLongLong();
        const QString what = QStringLiteral("lot %1").arg(id);
        QCOMPARE(lot.value(QStringLiteral("splproducerid")).toInt(), 1001);
        const QString cultivar = lot.value(QStringLiteral("cultivarname")).toString();
        QVERIFY2(!cultivar.isEmpty(), qPrintable(what));
        QCOMPARE(cultivar, cultivarNames.value(lot.value(QStringLiteral("splcultivar")).toString()));
        const QString crop = lot.value(QStringLiteral("sexname")).toString();
        QVERIFY2(!crop.isEmpty(), qPrintable(what));
        QCOMPARE(crop, cropNames.value(lot.value(QStringLiteral("splsex")).toString()));
        for (const char *name : {"conditionname", "divisionname", "sizename", "emballagename", "locationname",
                                 "unitname", "kweker"})
            QVERIFY2(!lot.value(QLatin1String(name)).toString().isEmpty(),
                     qPrintable(what + QLatin1Char(' ') + name));
        QCOMPARE(lot.value(QStringLiteral("totalbids")).toInt(), activeBids.value(id));
        bidsInView += lot.value(QStringLiteral("totalbids")).toInt();
        QCOMPARE(lot.value(QStringLiteral("fotogrootte")).toInt(), withPhoto.contains(id) ? 1 : 0);

        const bool auction = lot.value(QStringLiteral("splauction")).toInt() == 1;
        const bool select = lot.value(QStringLiteral("splisselect")).toInt() == 1;
        const double price = lot.value(QStringLiteral("splsaleprice")).toDouble();
        modes.insert(auction     ? QStringLiteral("VEILING")
                     : select    ? QStringLiteral("MIRVEL SELECT")
                     : price > 0 ? QStringLiteral("MIRVEL DIRECT")
                                 : QStringLiteral("BOD GEVRAAGD"));
    }
    QCOMPARE(bidsInView, activeBidsOn1001);
    QCOMPARE(modes, (QSet<QString>{"VEILING", "MIRVEL DIRECT", "BOD GEVRAAGD", "MIRVEL SELECT"}));
    QVERIFY(!withPhoto.isEmpty());

    // Sold lots of 1001 have their transactions, seen through the grower's view.
    QVERIFY(db.scalar(QStringLiteral("SELECT COUNT(*) FROM VWTRANSACTIONS WHERE producerid = ?"), {1001})
                .toInt() > 0);
}

} // namespace

class TestDatabase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openRejectsBadUrls_data();
    void openRejectsBadUrls();
    void openSetsUpSqlite();
    void migrateCreatesEveryTableAndView();
    void schemaHasTheSystemsFieldNames_data();
    void schemaHasTheSystemsFieldNames();
    void migrateTwiceAppliesNothingAndKeepsData();
    void seedLoadsDemoData();
    void seedRefusesNonEmptyDatabase_data();
    void seedRefusesNonEmptyDatabase();
    void supplyViewShowsGrowerLots();
    void amountsCannotGoBelowZero_data();
    void amountsCannotGoBelowZero();
    void postgresMigrateSeedAndView();
    void postgresTwoServersStartAtOnce();
    void postgresFreesFailedStatements();
    void postgresConnectionLimits();
    void dateTimesKeepTheirLocalTime_data();
    void dateTimesKeepTheirLocalTime();
    void demoPasswordsVerify_data();
    void demoPasswordsVerify();
    void usersHoldNoPlainPassword();

private:
    Database &seeded() { return *m_seeded; }
    // A fresh, empty database of the test function.
    QString caseUrl() const { return m_caseDatabase->url(); }

    QTemporaryDir m_dir;
    ScratchDatabase m_seedDatabase;
    std::optional<Database> m_seeded; // one demo database, read by the tests after seeding
    QDate m_seedDay;
    std::unique_ptr<QTemporaryDir> m_caseDir; // a fresh folder per test function
    std::unique_ptr<ScratchDatabase> m_caseDatabase;
};

void TestDatabase::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY(sodium_init() >= 0);
    // The auction's zone whatever the machine's: a shift by its offset shows only outside UTC.
    qputenv("TZ", "Europe/Amsterdam");
    tzset();
    m_seedDay = QDate::currentDate();
    QVERIFY2(m_seedDatabase.create(m_dir.filePath(QStringLiteral("demo.sqlite"))),
             qPrintable(m_seedDatabase.errorString()));
    m_seeded.emplace(Database::open(m_seedDatabase.url()));
    auction::seedDemo(seeded(), m_seedDay);
}

void TestDatabase::init()
{
    m_caseDir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_caseDir->isValid());
    m_caseDatabase = std::make_unique<ScratchDatabase>();
    QVERIFY2(m_caseDatabase->create(m_caseDir->filePath(QStringLiteral("kvz.sqlite"))),
             qPrintable(m_caseDatabase->errorString()));
}

void TestDatabase::cleanup()
{
    m_caseDatabase.reset();
    m_caseDir.reset();
}

void TestDatabase::openRejectsBadUrls_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("expected"); // part of the message

    QTest::newRow("empty") << QString() << "sqlite: or postgresql://";
    QTest::newRow("unknown engine") << "mysql://kvz:geheim@localhost/kvz"
                                    << "sqlite: or postgresql://";
    QTest::newRow("sqlite without file") << "sqlite:"
                                         << "names no file";
    QTest::newRow("sqlite folder missing") << "sqlite:/nonexistent-groviq-folder/sub/kvz.sqlite"
                                           << "cannot open SQLite database";
    QTest::newRow("postgres without database") << "postgresql://kvz:geheim@127.0.0.1:5432"
                                               << "postgresql://user:password@host:port/database";
    // Either the driver is missing or nothing listens on port 1: both must be a clear error.
    QTest::newRow("postgres unreachable") << "postgresql://kvz:geheim@127.0.0.1:1/kvz"
                                          << "PostgreSQL";
}

void TestDatabase::openRejectsBadUrls()
{
    QFETCH(QString, url);
    QFETCH(QString, expected);
    const int connectionsBefore = QSqlDatabase::connectionNames().size();
    try {
        Database db = Database::open(url);
        QFAIL("open accepted a bad url");
    } catch (const kit::Error &e) {
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
        QVERIFY2(!e.message().contains(QLatin1String("geheim")), "the password leaked into the message");
    }
    QCOMPARE(QSqlDatabase::connectionNames().size(), connectionsBefore);
}

void TestDatabase::openSetsUpSqlite()
{
    if (ScratchDatabase::onPostgres())
        QSKIP("checks SQLite's own settings (PRAGMA)");
    const QString url = caseUrl();
    Database first = Database::open(url);
    Database second = Database::open(url);
    QVERIFY(first.connectionName() != second.connectionName());
    QCOMPARE(first.scalar(QStringLiteral("PRAGMA journal_mode")).toString().toLower(), QStringLiteral("wal"));
    QCOMPARE(first.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    QVERIFY(first.scalar(QStringLiteral("PRAGMA busy_timeout")).toInt() >= 1000);

    first.migrate();
    // A bid on a lot that does not exist is refused by the database itself.
    QVERIFY_THROWS_EXCEPTION(
        kit::Error, second.exec(QStringLiteral("INSERT INTO tblBids (bidsupplyid, bidproducerid, biduserid) "
                                               "VALUES (?, ?, ?)"),
                                {424242, 1, 1}));

    // Moving keeps the one connection alive; the moved-from object owns nothing.
    const QString name = first.connectionName();
    Database moved = std::move(first);
    QCOMPARE(moved.connectionName(), name);
    QVERIFY(moved.connection().isOpen());
}

void TestDatabase::migrateCreatesEveryTableAndView()
{
    Database db = Database::open(caseUrl());
    QCOMPARE(db.schemaVersion(), 0);
    QCOMPARE(db.migrate(), Database::latestVersion());
    QCOMPARE(db.schemaVersion(), Database::latestVersion());

    const QStringList expected = lower({
        "tblBaskets",
        "tblBids",
        "tblConditions",
        "tblCountry",
        "tblCultivars",
        "tblDivision",
        "tblEmballage",
        "tblLocations",
        "tblLogboek",
        "tblMinimumPrices",
        "tblNewsletter",
        "tblSaleDates",
        "tblSex",
        "tblSize",
        "tblSubNrs",
        "tblSupply",
        "tblSupplyHistory",
        "tblSupplyPhotos",
        "tblSupplyRequest",
        "tblSysSettings",
        "tblTransactions",
        "tblTransport",
        "tblUnits",
        "tblUserConditions",
        "tblUserFustRelations",
        "tblUsers",
        "tblValidSizes",
        "tblVersionInfo",
        "tblVrachtbrieven",
        "VWSUPPLY",
        "VWTRANSACTIONS",
        "VWUSERS",
        "tblHallLocations",
        "tblSaleDayState",
        "tblMatchRuns",
    });
    QStringList sorted = expected;
    sorted.sort();
    QCOMPARE(db.tableNames(), sorted);
    QVERIFY(lower(db.connection().tables(QSql::Views)).contains(QStringLiteral("vwsupply")));

    const auto versions =
        rows(db, QStringLiteral("SELECT version, name FROM schema_version ORDER BY version"));
    QCOMPARE(versions.size(), Database::latestVersion());
    for (int i = 0; i < versions.size(); ++i)
        QCOMPARE(versions.at(i).value(QStringLiteral("version")).toInt(), i + 1);
}

void TestDatabase::schemaHasTheSystemsFieldNames_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<bool>("exactOrder"); // the view's columns are a contract in order and number

    QTest::newRow("VWSUPPLY") << "VWSUPPLY"
                              << QStringList{"splglobalid",
                                             "splid",
                                             "splproducerid",
                                             "splboxes",
                                             "splboxcontent",
                                             "spltotalamount",
                                             "splboxesoriginal",
                                             "splcondition",
                                             "splcultivar",
                                             "splunit",
                                             "splemballage",
                                             "splsex",
                                             "spldivision",
                                             "splsize",
                                             "splquality",
                                             "splstatus",
                                             "spltransactionprice",
                                             "spllocationid",
                                             "splselldate",
                                             "spldeliverdate",
                                             "spldatelogistics",
                                             "splhall",
                                             "splhalllocation",
                                             "splcatalognumber",
                                             "splauction",
                                             "splremark",
                                             "splsaleprice",
                                             "splsendtokvz",
                                             "splstartdate",
                                             "splminamount",
                                             "splexpect",
                                             "splBackOffice",
                                             "splOriginCountry",
                                             "splcertificaatnr",
                                             "sploogstjaar",
                                             "splLogistiekAantal",
                                             "splPhoto",
                                             "FotoGrootte",
                                             "Kweker",
                                             "Betrouwbaarheid",
                                             "conditionname",
                                             "cultivarname",
                                             "sexname",
                                             "locationname",
                                             "divisionname",
                                             "sizename",
                                             "unitname",
                                             "emballagename",
                                             "splRest",
                                             "splbookedby",
                                             "splchangedby",
                                             "Kweker2",
                                             "TotalBids",
                                             "splBlind",
                                             "splIsSelect",
                                             "splIsConfirmed"}
                              << true;
    QTest::newRow("tblBids") << "tblBids"
                             << QStringList{"bidid",
                                            "bidsupplyid",
                                            "bidproducerid",
                                            "biduserid",
                                            "bidamount",
                                            "bidprice",
                                            "bidifif",
                                            "bidminamount",
                                            "bidactive",
                                            "biddeliveryaddress",
                                            "biddeliverypostcode",
                                            "biddeliverycity",
                                            "biddeliverytelnumber",
                                            "bidprefered",
                                            "bidsendtokvz",
                                            "bidreason",
                                            "bidcommissionair",
                                            "bidififGroup",
                                            "bidNotify",
                                            "bidDateTime",
                                            "bidRest"}
                             << true;
    QTest::newRow("VWTRANSACTIONS")
        << "VWTRANSACTIONS"
        << QStringList{"traid",      "trasupplyid",     "trabidid",         "trabuyerid",    "traamount",
                       "traprice",   "trafromhome",     "trastatus",        "traBackOffice", "traDate",
                       "traPrintID", "traCorrectionVG", "traPrintDateTime", "traFax",        "producerid",
                       "LOCATION"}
        << false;
    QTest::newRow("tblUsers") << "tblUsers"
                              << QStringList{"usrid",
                                             "usrEdi",
                                             "usrloginname",
                                             "usrname",
                                             "usrinitials",
                                             "usraddress",
                                             "usrhousenumber",
                                             "usrlocation",
                                             "usrpostcode",
                                             "usrcountry",
                                             "usrbtw",
                                             "usrtelnr",
                                             "usrfax",
                                             "usremail",
                                             "usrthrustworthid",
                                             "usrsaleprice",
                                             "usractive",
                                             "usrdaytotal",
                                             "usrdaylimit",
                                             "usrdeliveryaddress",
                                             "usrdeliverylocation",
                                             "usrdeliverypostcode",
                                             "usrdeliverytelnumber",
                                             "usrdeliverycountry",
                                             "usrorganisationaddress",
                                             "usrorganisationlocation",
                                             "usrshowbidpercentage",
                                             "usrshowaveragebidprice",
                                             "usrbuyernumbervisible",
                                             "usrcanaccept",
                                             "usrstatus",
                                             "usrmultilogin",
                                             "usraccounttype",
                                             "usrLevel",
                                             "usrIncasso",
                                             "usrBankAccountNr",
                                             "usrBankUserName",
                                             "usrBankCity",
                                             "usrExportDeclaration",
                                             "usrAgriDeclaration",
                                             "usrElecPost",
                                             "usrBackOffice",
                                             "usrBKD",
                                             "usrNAKT",
                                             "usrVervoerderID",
                                             "usrPayWeekly",
                                             "usrPolisNr",
                                             "usrAbonnement",
                                             "usrActiveFrom",
                                             "usrActiveUntil",
                                             "usrCompanyname",
                                             "usrInbetween",
                                             "usrNewAcounttype",
                                             "usrOtherDeliveryPlace",
                                             "usrOverviewEmail",
                                             "usrOverviewFax",
                                             "usrKVZBemiddeling",
                                             "usrKVZVeiling",
                                             "usrMVVeiling",
                                             "usrGSM",
                                             "usrOvereenkomst",
                                             "usrSendCatalogus",
                                             "usrVervallen",
                                             "usrTransactionNotify",
                                             "usrBlindVeilen",
                                             "usrIntermediair",
                                             "usrPasswordHash"}
                              << false;
    QTest::newRow("tblCultivars") << "tblCultivars"
                                  << QStringList{"cltid",
                                                 "cltdescription",
                                                 "cltudb",
                                                 "cltudboriginal",
                                                 "cltsexudb",
                                                 "cltdivisionudb",
                                                 "cltBackOffice",
                                                 "cltActive",
                                                 "cltVervallen",
                                                 "cltTransactionKind",
                                                 "cltKwekersRechtHouderID",
                                                 "cltPhotoFile"}
                                  << true;
    QTest::newRow("tblLocations") << "tblLocations"
                                  << QStringList{"locid",
                                                 "locdescription",
                                                 "locaddress",
                                                 "loclocation",
                                                 "loctelnumber",
                                                 "locemail",
                                                 "locproducerid",
                                                 "locminamount",
                                                 "locbackoffice",
                                                 "locstandaardveiling",
                                                 "locstandaardgroothandel"}
                                  << true;
    QTest::newRow("tblSaleDates") << "tblSaleDates"
                                  << QStringList{"sldid", "slddate", "sldmessage", "sldactive"} << true;
    QTest::newRow("tblConditions")
        << "tblConditions" << QStringList{"cndid",         "cnddescription",           "cndudb",
                                          "cndBackOffice", "cndConditionActive",       "cndQualityActive",
                                          "cndActive",     "cndAdditionalDescription", "cndVervallen"}
        << true;
    QTest::newRow("tblSupplyPhotos") << "tblSupplyPhotos"
                                     << QStringList{"pftID", "pftSupplyID", "pftImage1", "pftImage2",
                                                    "pftImage3"}
                                     << true;
    QTest::newRow("tblSubNrs") << "tblSubNrs"
                               << QStringList{"snrid", "snruserid", "snrsubid", "snrenduserid", "snractive"}
                               << true;
}

void TestDatabase::schemaHasTheSystemsFieldNames()
{
    QFETCH(QString, table);
    QFETCH(QStringList, fields);
    QFETCH(bool, exactOrder);
    // PostgreSQL keeps unquoted names in lower case, and its driver looks them up as given.
    const QStringList actual = fieldNames(seeded().connection().record(table.toLower()));
    QVERIFY2(!actual.isEmpty(), qPrintable(table));
    if (exactOrder) {
        QCOMPARE(actual, lower(fields));
        return;
    }
    for (const QString &f : lower(fields))
        QVERIFY2(actual.contains(f), qPrintable(table + QLatin1Char('.') + f));
}

void TestDatabase::migrateTwiceAppliesNothingAndKeepsData()
{
    const QString url = caseUrl();
    {
        Database db = Database::open(url);
        QCOMPARE(db.migrate(), Database::latestVersion());
        db.exec(QStringLiteral("INSERT INTO tblCountry (ctyid, ctydescription, ctyudb) VALUES (?, ?, ?)"),
                {QStringLiteral("NL"), QStringLiteral("Nederland"), QStringLiteral("NL")});
        QCOMPARE(db.migrate(), 0);
    }
    // Also from a new connection, as a restarted server would.
    Database db = Database::open(url);
    QCOMPARE(db.migrate(), 0);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM schema_version")).toInt(),
             Database::latestVersion());
    QCOMPARE(db.scalar(QStringLiteral("SELECT ctydescription FROM tblCountry WHERE ctyid = ?"),
                       {QStringLiteral("NL")})
                 .toString(),
             QStringLiteral("Nederland"));
}

void TestDatabase::seedLoadsDemoData()
{
    const Database &db = seeded();

    QStringList crops;
    for (const auto &r : rows(db, QStringLiteral("SELECT sexdescription FROM tblSex")))
        crops.append(r.value(QStringLiteral("sexdescription")).toString());
    for (const char *crop : {"Tulp", "Narcis", "Hyacint", "Krokus", "Lelie", "Allium", "Iris"})
        QVERIFY2(crops.contains(QLatin1String(crop)), crop);
    QVERIFY(crops.size() > 7);

    QVERIFY(db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblCultivars")).toInt() >= 200);
    // Every crop has cultivars and groups of its own.
    QCOMPARE(db.scalar(QStringLiteral(
                           "SELECT COUNT(*) FROM tblSex x WHERE NOT EXISTS (SELECT 1 FROM tblCultivars c "
                           "WHERE c.cltsexudb = x.sexudb) OR NOT EXISTS (SELECT 1 FROM tblDivision d "
                           "WHERE d.dvsSexUdb = x.sexudb)"))
                 .toInt(),
             0);
    const QList<QPair<QString, QString>> known = {{"Tulp", "Apeldoorn"},
                                                  {"Tulp", "Queen of Night"},
                                                  {"Narcis", QString::fromUtf8("Tête-à-Tête")},
                                                  {"Lelie", "Stargazer"},
                                                  {"Hyacint", "Delft Blue"}};
    for (const auto &k : known)
        QVERIFY2(db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblCultivars c JOIN tblSex x ON x.sexudb = "
                                          "c.cltsexudb WHERE x.sexdescription = ? AND c.cltdescription = ?"),
                           {k.first, k.second})
                         .toInt() == 1,
                 qPrintable(k.second));

    QCOMPARE(
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblConditions WHERE cndQualityActive = 1")).toInt(),
        33);
    QVERIFY(
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblConditions WHERE cndConditionActive = 1")).toInt() >
        0);
    QVERIFY(db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblEmballage WHERE embid >= 9995")).toInt() > 0);
    QVERIFY(db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblEmballage WHERE embid < 9995")).toInt() > 0);
    QCOMPARE(
        db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblLocations WHERE locstandaardveiling = 1")).toInt(),
        1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblLocations WHERE locstandaardgroothandel = 1"))
                 .toInt(),
             1);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblLocations WHERE locid = 8")).toInt(), 1);
    for (const char *name : {"PhotoLocation", "AutoBlind"})
        QVERIFY2(!db.scalar(QStringLiteral("SELECT sysvalue FROM tblSysSettings WHERE sysname = ?"),
                            {QLatin1String(name)})
                      .toString()
                      .isEmpty(),
                 name);
    QVERIFY(!db.scalar(QStringLiteral("SELECT vnfSupplier FROM tblVersionInfo")).toString().isEmpty());
    QVERIFY(db.scalar(QStringLiteral("SELECT nwlmessage FROM tblNewsletter WHERE nwlactive = 1"))
                .toString()
                .size() > 100);
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblTransport")).toInt() > 0, true);

    // Sale dates: weekdays from the seed day on, stored in the documented text form; the closed ones say why.
    static const QRegularExpression isoText(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}$"));
    int inactive = 0;
    const auto dates = rows(db, QStringLiteral("SELECT slddate, sldmessage, sldactive FROM tblSaleDates"));
    QVERIFY(dates.size() >= 25);
    for (const auto &r : dates) {
        const QString raw = r.value(QStringLiteral("slddate")).toString();
        QVERIFY2(isoText.match(raw).hasMatch(), qPrintable(raw));
        const QDate day = Database::dateTimeFromValue(raw).date();
        QVERIFY2(day >= m_seedDay && day.dayOfWeek() <= Qt::Friday, qPrintable(raw));
        const bool active = r.value(QStringLiteral("sldactive")).toInt() == 1;
        QCOMPARE(r.value(QStringLiteral("sldmessage")).toString().isEmpty(), active);
        inactive += active ? 0 : 1;
    }
    QVERIFY(inactive >= 1);

    // The commission agent acts for both growers.
    QList<int> subs;
    for (const auto &r :
         rows(db,
              QStringLiteral("SELECT snrenduserid FROM tblSubNrs WHERE snruserid = ? ORDER BY "
                             "snrenduserid"),
              {3001}))
        subs.append(r.value(QStringLiteral("snrenduserid")).toInt());
    QCOMPARE(subs, (QList<int>{1001, 1002}));
}

void TestDatabase::seedRefusesNonEmptyDatabase_data()
{
    QTest::addColumn<bool>("useSeeded");
    QTest::newRow("already seeded") << true;
    QTest::newRow("one country row") << false;
}

void TestDatabase::seedRefusesNonEmptyDatabase()
{
    QFETCH(bool, useSeeded);
    std::optional<Database> fresh;
    if (!useSeeded) {
        fresh.emplace(Database::open(caseUrl()));
        fresh->migrate();
        fresh->exec(
            QStringLiteral("INSERT INTO tblCountry (ctyid, ctydescription, ctyudb) VALUES ('BE', 'België', "
                           "'BE')"));
    }
    Database &db = useSeeded ? seeded() : *fresh;
    const auto before = rowCounts(db);
    try {
        auction::seedDemo(db, m_seedDay);
        QFAIL("seedDemo filled a database that holds data");
    } catch (const kit::Error &e) {
        QVERIFY2(e.message().contains(QLatin1String("empty database")), qPrintable(e.message()));
    }
    QCOMPARE(rowCounts(db), before);
}

void TestDatabase::supplyViewShowsGrowerLots()
{
    checkSupplyView(seeded());
    if (QTest::currentTestFailed())
        return;
    if (ScratchDatabase::onPostgres())
        QSKIP("the plan check reads SQLite's EXPLAIN QUERY PLAN");

    // A grower's lots look their names up by index: no reference table is read in full per lot, so the list
    // grows with the grower's lots and not with lots times cultivars.
    QSqlQuery plan = seeded().exec(
        QStringLiteral("EXPLAIN QUERY PLAN SELECT * FROM VWSUPPLY WHERE splproducerid = ?"), {1001});
    QStringList steps;
    while (plan.next())
        steps.append(plan.value(3).toString());
    const QString text = steps.join(QLatin1Char('\n'));
    QVERIFY2(!text.contains(QLatin1String("SCAN")), qPrintable(text));
    for (const char *alias : {"cnd", "clt", "sx", "dvs", "sze", "unt", "emb"})
        QVERIFY2(text.contains(QStringLiteral("SEARCH %1 USING").arg(QLatin1String(alias))),
                 qPrintable(text));
}

void TestDatabase::amountsCannotGoBelowZero_data()
{
    QTest::addColumn<QString>("sql");
    QTest::newRow("boxes of a lot") << "UPDATE tblSupply SET splboxes = splboxes - 1000 WHERE splid = "
                                       "(SELECT MIN(splid) FROM tblSupply)";
    QTest::newRow("rest of a lot") << "UPDATE tblSupply SET splRest = -1";
    QTest::newRow("new lot") << "INSERT INTO tblSupply (splproducerid, splboxes) VALUES (1001, -5)";
    QTest::newRow("bid amount") << "UPDATE tblBids SET bidamount = -1";
    QTest::newRow("sale") << "UPDATE tblTransactions SET traamount = -10";
}

// Whatever statement tries, the database keeps quantities at zero or above.
void TestDatabase::amountsCannotGoBelowZero()
{
    QFETCH(QString, sql);
    const Database &db = seeded();
    // Everything here is undone at the end, so the seeded database stays as it was.
    const Database::Transaction tx(db);
    const auto before = rowCounts(db);
    const qint64 boxes = db.scalar(QStringLiteral("SELECT SUM(splboxes) FROM tblSupply")).toLongLong();
    // PostgreSQL refuses every further statement of a transaction after a failed one, until this rollback.
    db.exec(QStringLiteral("SAVEPOINT refused"));
    QVERIFY_THROWS_EXCEPTION(kit::Error, db.exec(sql));
    db.exec(QStringLiteral("ROLLBACK TO SAVEPOINT refused"));
    QCOMPARE(rowCounts(db), before);
    QCOMPARE(db.scalar(QStringLiteral("SELECT SUM(splboxes) FROM tblSupply")).toLongLong(), boxes);
    db.exec(QStringLiteral("UPDATE tblSupply SET splboxes = 0")); // zero is a quantity too
}

// Two servers started together on one new database: both come up, the schema is made once and the demo seeded
// once (before, one of them died on the catalogue's unique index or on the second seed's duplicate keys).
void TestDatabase::postgresTwoServersStartAtOnce()
{
    if (!ScratchDatabase::onPostgres())
        QSKIP("runs under the postgres test label, on the tests' private PostgreSQL");
    const QString binary = KvzServerProcess::binDir() + QStringLiteral("/kvz-server");
    for (int round = 0; round < 3; ++round) {
        ScratchDatabase fresh;
        QVERIFY2(fresh.create(m_caseDir->filePath(QStringLiteral("twice%1.sqlite").arg(round))),
                 qPrintable(fresh.errorString()));
        std::vector<std::unique_ptr<QProcess>> servers;
        for (int i = 0; i < 2; ++i) {
            auto server = std::make_unique<QProcess>();
            server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            server->start(binary, {QStringLiteral("--database"), fresh.url(), QStringLiteral("--port"),
                                   QStringLiteral("0"), QStringLiteral("--seed"), QStringLiteral("demo")});
            servers.push_back(std::move(server));
        }
        for (auto &server : servers) {
            QByteArray line;
            while (!line.contains('\n') && server->waitForReadyRead(60000))
                line += server->readAllStandardOutput();
            QVERIFY2(line.startsWith("listening "), line.constData());
        }
        for (auto &server : servers) {
            server->terminate();
            QVERIFY(server->waitForFinished(30000));
        }
        Database db = Database::open(fresh.url());
        QCOMPARE(db.schemaVersion(), Database::latestVersion());
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblUsers")).toInt(),
                 int(auction::demoAccounts().size()));
    }
}

void TestDatabase::postgresMigrateSeedAndView()
{
    if (!ScratchDatabase::onPostgres())
        QSKIP("runs under the postgres test label, on the tests' private PostgreSQL");
    Database db = Database::open(caseUrl());
    QCOMPARE(db.driver(), Database::Driver::Postgres);
    QCOMPARE(db.migrate(), Database::latestVersion());
    QCOMPARE(db.migrate(), 0);
    auction::seedDemo(db, m_seedDay);
    QVERIFY_THROWS_EXCEPTION(kit::Error, auction::seedDemo(db, m_seedDay));

    QCOMPARE(fieldNames(db.connection().record(QStringLiteral("vwsupply"))),
             fieldNames(seeded().connection().record(QStringLiteral("vwsupply"))));
    checkSupplyView(db);
    if (QTest::currentTestFailed())
        return;
    // Date-times come back as the days they were written, without a time-zone shift.
    const QDateTime first =
        Database::dateTimeFromValue(db.scalar(QStringLiteral("SELECT MIN(slddate) FROM tblSaleDates")));
    QCOMPARE(first.time(), QTime(0, 0));
    QVERIFY(first.date() >= m_seedDay && first.date() <= m_seedDay.addDays(3));
    // New rows after the seeded ones with explicit ids get fresh numbers: every identity of the schema
    // hands out a number above its column's highest.
    QSqlQuery identities = db.exec(
        QStringLiteral("SELECT table_name, column_name, pg_get_serial_sequence(table_name, column_name) FROM "
                       "information_schema.columns WHERE table_schema = 'public' AND is_identity = 'YES'"));
    int identityCount = 0;
    while (identities.next()) {
        const QString table = identities.value(0).toString(), column = identities.value(1).toString();
        QSqlQuery sequence = db.exec(
            QStringLiteral("SELECT CASE WHEN is_called THEN last_value + 1 ELSE last_value END FROM %1")
                .arg(identities.value(2).toString()));
        QVERIFY(sequence.next());
        const qint64 highest =
            db.scalar(QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM %2").arg(column, table)).toLongLong();
        QVERIFY2(sequence.value(0).toLongLong() > highest, qPrintable(table + u'.' + column));
        ++identityCount;
    }
    QVERIFY(identityCount > 5);
    db.exec(QStringLiteral("INSERT INTO tblLocations (locdescription) VALUES (?)"),
            {QStringLiteral("DEPOT TEST")});
    QVERIFY(db.scalar(QStringLiteral("SELECT MAX(locid) FROM tblLocations")).toInt() > 9);
    const QByteArray hash =
        db.scalar(QStringLiteral("SELECT usrPasswordHash FROM tblUsers WHERE usrid = ?"), {1001})
            .toString()
            .toLatin1();
    QCOMPARE(crypto_pwhash_str_verify(hash.constData(), "Demo!1001", 9), 0);
}

// A statement that failed inside a transaction is not left prepared in the session once the cache is used
// again (PostgreSQL cannot free it while the transaction is aborted).
void TestDatabase::postgresFreesFailedStatements()
{
    if (!ScratchDatabase::onPostgres())
        QSKIP("runs under the postgres test label: PostgreSQL's prepared statements");
    Database db = Database::open(caseUrl());
    db.migrate();
    for (int i = 0; i < 3; ++i) {
        db.begin();
        QVERIFY_THROWS_EXCEPTION(
            kit::Error, kit::server::runSql(db.connection(),
                                            QStringLiteral("INSERT INTO tblBids (bidsupplyid, bidproducerid, "
                                                           "biduserid) VALUES (?, ?, ?)"),
                                            {424242, 1, 1}));
        db.rollback();
    }
    kit::server::runSql(db.connection(), QStringLiteral("SELECT COUNT(*) FROM tblBids WHERE bidid = ?"), {1});
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM pg_prepared_statements")).toInt(), 1);
}

// The connection bounds every statement's waits; the schema lock's transaction goes without, so a server that
// starts beside a migrating one waits for it.
void TestDatabase::postgresConnectionLimits()
{
    if (!ScratchDatabase::onPostgres())
        QSKIP("runs under the postgres test label: PostgreSQL's settings");
    const Database db = Database::open(caseUrl(), {1500, 30000});
    const auto setting = [&db](const char *name) {
        return db.scalar(QStringLiteral("SELECT current_setting('%1')").arg(QLatin1String(name))).toString();
    };
    QCOMPARE(setting("lock_timeout"), QStringLiteral("1500ms"));
    QCOMPARE(setting("statement_timeout"), QStringLiteral("30s"));
    db.begin();
    db.lockSchema();
    QCOMPARE(setting("lock_timeout"), QStringLiteral("0"));
    QCOMPARE(setting("statement_timeout"), QStringLiteral("0"));
    db.rollback();
    QCOMPARE(setting("lock_timeout"), QStringLiteral("1500ms"));
    QCOMPARE(
        Database::open(caseUrl()).scalar(QStringLiteral("SELECT current_setting('lock_timeout')")).toString(),
        QStringLiteral("0"));
}

void TestDatabase::dateTimesKeepTheirLocalTime_data()
{
    QTest::addColumn<QDateTime>("bound");
    const QDateTime summer(QDate(2026, 7, 1), QTime(14, 30, 15, 250));
    QTest::newRow("local summer") << summer;
    QTest::newRow("local winter") << QDateTime(QDate(2026, 12, 14), QTime(0, 0));
    QTest::newRow("the same instant in UTC") << summer.toUTC();
}

// A date-time bound as it is comes back as the same instant, stored as its local time.
void TestDatabase::dateTimesKeepTheirLocalTime()
{
    QFETCH(QDateTime, bound);
    const Database &db = seeded();
    const Database::Transaction tx(db);
    const qint64 id = db.scalar(QStringLiteral("SELECT MIN(sldid) FROM tblSaleDates")).toLongLong();
    kit::server::runSql(db.connection(),
                        QStringLiteral("UPDATE tblSaleDates SET slddate = ? WHERE sldid = ?"), {bound, id});
    const QVariant stored =
        kit::server::runSql(db.connection(),
                            QStringLiteral("SELECT slddate FROM tblSaleDates WHERE sldid = ?"), {id})
            .rows.value(0)
            .value(0);
    const QDateTime read = Database::dateTimeFromValue(stored);
    QCOMPARE(read, bound);
    QCOMPARE(read.toLocalTime().time(), bound.toLocalTime().time());
}

void TestDatabase::demoPasswordsVerify_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<int>("userType");
    QTest::addColumn<int>("accountType");

    QTest::newRow("grower 1001") << "1001" << 1 << 4;
    QTest::newRow("grower 1002") << "1002" << 1 << 4;
    QTest::newRow("buyer 2001") << "2001" << 4 << 0;
    QTest::newRow("buyer 2002") << "2002" << 4 << 0;
    QTest::newRow("agent 3001") << "3001" << 4 << 1;
    QTest::newRow("logistics 4001") << "4001" << 3 << 5;
    QTest::newRow("auctioneer 5001") << "5001" << 6 << 6;
}

void TestDatabase::demoPasswordsVerify()
{
    QFETCH(QString, login);
    QFETCH(int, userType);
    QFETCH(int, accountType);
    const auto users =
        rows(seeded(), QStringLiteral("SELECT * FROM tblUsers WHERE usrloginname = ?"), {login});
    QCOMPARE(users.size(), 1);
    const QVariantMap &user = users.first();
    QCOMPARE(user.value(QStringLiteral("usrusertype")).toInt(), userType);
    QCOMPARE(user.value(QStringLiteral("usrnewacounttype")).toInt(), accountType);

    const QByteArray hash = user.value(QStringLiteral("usrpasswordhash")).toString().toLatin1();
    QVERIFY(hash.startsWith("$argon2id$"));
    const QByteArray right = ("Demo!" + login).toUtf8();
    const QByteArray wrongCase = ("demo!" + login).toUtf8();
    QCOMPARE(crypto_pwhash_str_verify(hash.constData(), right.constData(), right.size()), 0);
    QVERIFY(crypto_pwhash_str_verify(hash.constData(), wrongCase.constData(), wrongCase.size()) != 0);
}

void TestDatabase::usersHoldNoPlainPassword()
{
    const Database &db = seeded();
    const QStringList columns = fieldNames(db.connection().record(QStringLiteral("tblUsers")));
    for (const QString &c : columns)
        QVERIFY2(!c.contains(QLatin1String("password")) || c == QLatin1String("usrpasswordhash"),
                 qPrintable(c));
    QVERIFY(!fieldNames(db.connection().record(QStringLiteral("VWUSERS")))
                 .contains(QStringLiteral("usrpasswordhash")));

    // No column of any account holds its password, in any form the demo could have written it.
    for (const auto &user : rows(db, QStringLiteral("SELECT * FROM tblUsers"))) {
        const QString password =
            QStringLiteral("Demo!") + user.value(QStringLiteral("usrloginname")).toString();
        for (auto it = user.cbegin(); it != user.cend(); ++it)
            QVERIFY2(!it.value().toString().contains(password, Qt::CaseInsensitive), qPrintable(it.key()));
    }
}

QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
