// The shell's procedures, called by real kit clients over loopback on an in-process server with a seeded
// demo database.

#include "auction/access.h"
#include "auction/database.h"
#include "auction/demoseed.h"
#include "auction/registration.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"
#include "kit/protocol.h"
#include "kit/server/server.h"
#include "procedurecall.h"
#include "scratchdatabase.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using auction::Database;
using kit::ClientDataSet;
using kit::FieldDef;
using kit::FieldDefs;
using kit::FieldType;

namespace {

// Origin of the day numbers that the procedures take as dates: it is day 0, so 31 December 1899 is
// day 1 and earlier dates are negative. In these cases 0 also stands for an open bound: the period
// and logbook cases send 0 to mean no limit.
const QDate DayZero(1899, 12, 30);

// Demo lots (numbered from 100001 in seed order) the cases lean on; initTestCase checks what each is.
constexpr qint64 StrongGold = 100001; // 1001, auction, next sale, hall R12, three active bids
constexpr qint64 Apeldoorn =
    100002; // 1001, auction, next sale, hall R12, one active and one switched-off bid
constexpr qint64 DelftBlue = 100004;      // 1001, auction, not sent yet
constexpr qint64 RedImpression = 100013;  // 1001, auction, last sale day, sold out in two transactions
constexpr qint64 PinkPearl = 100014;      // 1001, auction, the sale day before, one transaction
constexpr qint64 LeenVanDerMark = 100015; // 1002, auction, next sale, hall R21

// Counts the days from DayZero to the date, as sent in @veildatum, @startdatum and @einddatum. For
// example, DayZero.addDays(1) gives 1 and a date before DayZero gives a negative number, like the
// -3 that the refused cases send.
int dayNumber(const QDate &date)
{
    return int(DayZero.daysTo(date));
}

// Renders a field as "name type size" in lower case, with the size left out when it is 0. For
// example, a 64-character string field usrname gives "usrname string 64" and an integer usrid
// gives "usrid integer". The result is compared against answerShape's expected entries, which are
// lower-cased too, so letter case in names never decides a match.
QString describe(const FieldDef &field)
{
    QString text = field.name + QLatin1Char(' ') + kit::fieldTypeName(field.type);
    if (field.size > 0)
        text += QLatin1Char(' ') + QString::number(field.size);
    return text.toLower();
}

using Answer = ProcedureAnswer;

} // namespace

// Every case runs against one SQLite demo database and one in-process server, both created once in
// initTestCase and never reset between cases. Cases that change rows therefore put them back with
// scope guards, so that later cases and data rows still see the seeded demo. Logged-on client
// sockets are cached per user name and reused across cases.
class TestShellProcedures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void answerShape_data();
    void answerShape();
    void refused_data();
    void refused();
    void insertLog_data();
    void insertLog();
    void updateUserLogin_data();
    void updateUserLogin();
    void userDetails_data();
    void userDetails();
    void subUsers_data();
    void subUsers();
    void versionAndDownload();
    void supplyWithoutHall_data();
    void supplyWithoutHall();
    void bidPercentage_data();
    void bidPercentage();
    void periodPrices_data();
    void periodPrices();
    void lastPrices();
    void logbook_data();
    void logbook();
    void conditionsAndQualities_data();
    void conditionsAndQualities();
    void sysSetting_data();
    void sysSetting();
    void cultivar_data();
    void cultivar();

private:
    // Returns the logged-on socket for a user, creating and logging it on only on first use; it
    // throws kit::Error when the log-on does not complete.
    kit::ClientSocket &client(const QString &user);
    // Calls a procedure as the given user. `open` is true for procedures whose answer is a row set
    // and false for those that only return parameters, as each data table chooses it.
    Answer call(const QString &user, const QString &procedure, const QVariantMap &params, bool open = true);
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        return m_db->scalar(sql, values);
    }
    // Gives only the date part of the lot's splselldate, the value that logselldate and the
    // sale-day checks are compared against.
    QDate sellDateOf(qint64 lot) const
    {
        return Database::dateTimeFromValue(
                   scalar(QStringLiteral("SELECT splselldate FROM tblSupply WHERE splid = ?"), {lot}))
            .date();
    }
    // A fingerprint of every row of a table, to show a call left it alone.
    QByteArray fingerprint(const QString &table) const;
    // A data set on one of the test's own providers, held open by the watching staff account.
    std::unique_ptr<ClientDataSet> watch(const QString &provider);

    // Declared before the database and server members, so it is destroyed after them; the SQLite
    // file it holds outlives every connection and socket that uses it.
    QTemporaryDir m_dir;
    ScratchDatabase m_database;
    // Held in an optional so that cleanupTestCase can close the connection after the server and
    // before the directory goes away.
    std::optional<Database> m_db;
    std::unique_ptr<kit::server::Server> m_server;
    // Raw pointers owned by this map; cleanupTestCase deletes them before the server is reset.
    QHash<QString, kit::ClientSocket *> m_clients;
};

// Builds the shared fixture: creates the scratch database and seeds the demo. It then checks that
// each named lot constant still matches the seed, so a changed seed fails here rather than deep
// inside a case. Finally it starts the server with a log-on handler, the shell procedures and
// three watch providers.
void TestShellProcedures::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_database.create(m_dir.filePath(QStringLiteral("kvz.sqlite"))),
             qPrintable(m_database.errorString()));
    m_db.emplace(Database::open(m_database.url()));
    auction::seedDemo(*m_db);

    // Each tuple gives lot id, expected cultivar description, producer, auction flag and sent
    // flag, in the order the loop unpacks them.
    const QList<std::tuple<qint64, QString, int, int, int>> lots = {
        {StrongGold, QStringLiteral("Strong Gold"), 1001, 1, 1},
        {Apeldoorn, QStringLiteral("Apeldoorn"), 1001, 1, 1},
        {DelftBlue, QStringLiteral("Delft Blue"), 1001, 1, 0},
        {RedImpression, QStringLiteral("Red Impression"), 1001, 1, 1},
        {PinkPearl, QStringLiteral("Pink Pearl"), 1001, 1, 1},
        {LeenVanDerMark, QStringLiteral("Leen van der Mark"), 1002, 1, 1},
    };
    for (const auto &[lot, name, producer, isAuction, sent] : lots) {
        // splcultivar holds the cultivar id as text, so the join casts cltid to VARCHAR before
        // comparing; an integer-to-string mismatch would find no row.
        QSqlQuery q =
            m_db->exec(QStringLiteral("SELECT c.cltdescription, s.splproducerid, s.splauction, "
                                      "s.splsendtokvz FROM tblSupply s JOIN tblCultivars c ON "
                                      "CAST(c.cltid AS VARCHAR(32)) = s.splcultivar WHERE s.splid = ?"),
                       {lot});
        // A missing lot fails with the cultivar name as message, and the checks below then compare
        // each column with the tuple.
        QVERIFY2(q.next(), qPrintable(name));
        QCOMPARE(q.value(0).toString(), name);
        QCOMPARE(q.value(1).toInt(), producer);
        QCOMPARE(q.value(2).toInt(), isAuction);
        QCOMPARE(q.value(3).toInt(), sent);
    }

    // The server works through the test's own database connection, so rows the test writes
    // directly are seen by the procedures at once.
    m_server = std::make_unique<kit::server::Server>(m_db->connectionName());
    // Accepts only the password "Demo!" followed by the user name, which is exactly what client()
    // sets. Any other password, or a name without a tblUsers row, returns a default answer, which
    // leaves the log-on unverified.
    m_server->setLogonHandler([this](kit::server::Session &, const kit::server::LogonRequest &request) {
        kit::server::LogonAnswer answer;
        if (request.password != QStringLiteral("Demo!") + request.user)
            return answer;
        QSqlQuery q = m_db->exec(QStringLiteral("SELECT usrid, usrUserType, usrLevel, usrNewAcounttype FROM "
                                                "tblUsers WHERE usrloginname = ?"),
                                 {request.user});
        if (!q.next())
            return answer;
        // The account is built from the user's id, type, level and account type, which the
        // registered shell procedures then get as the caller of each call.
        auction::Actor actor;
        actor.userId = q.value(0).toLongLong();
        actor.userType = q.value(1).toInt();
        actor.level = q.value(2).toInt();
        actor.accountType = q.value(3).toInt();
        actor.loginName = request.user;
        answer.verified = true;
        answer.account = actor.toAccount();
        // LoginResult 0 is sent back with every verified log-on.
        answer.params = {{QStringLiteral("LoginResult"), 0}};
        return answer;
    });
    auction::registerShell(*m_server, *m_db);

    // Read-only views of the tables a procedure may change, so its touched rows show up as broadcasts.
    const QList<std::tuple<QString, QString, FieldDefs>> views = {
        {QStringLiteral("testLogboek"),
         QStringLiteral("tblLogboek"),
         {{QStringLiteral("logid"), FieldType::AutoInc, 0, true},
          {QStringLiteral("loguserid"), FieldType::Integer},
          {QStringLiteral("logusermutid"), FieldType::Integer}}},
        {QStringLiteral("testSupply"),
         QStringLiteral("tblSupply"),
         {{QStringLiteral("splid"), FieldType::Integer, 0, true},
          {QStringLiteral("splboxes"), FieldType::Integer}}},
        {QStringLiteral("testUsers"),
         QStringLiteral("tblUsers"),
         {{QStringLiteral("usrid"), FieldType::Integer, 0, true},
          {QStringLiteral("usrLastLogin"), FieldType::DateTime}}},
    };
    // Builds one read-only provider per view; its SELECT lists only the given columns. For
    // example, testSupply becomes "SELECT splid, splboxes FROM tblSupply". Its tables list names
    // the one table the view reads.
    for (const auto &[name, table, fields] : views) {
        kit::server::Provider provider;
        provider.name = name;
        QStringList columns;
        for (const FieldDef &f : fields)
            columns.append(f.name);
        provider.select = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), table);
        provider.fields = fields;
        provider.tables = QStringList{table};
        m_server->addProvider(provider);
    }
    // Port 0 lets the system pick a free port; client() reads it back through serverPort().
    QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
}

// Tears down in dependency order: sockets first, then the server they talk to, then the database
// connection the server uses.
void TestShellProcedures::cleanupTestCase()
{
    qDeleteAll(m_clients);
    m_clients.clear();
    m_server.reset();
    m_db.reset();
}

// Lazily creates and caches one socket per user name, so each user logs on once for the whole run
// and later cases reuse that session.
kit::ClientSocket &TestShellProcedures::client(const QString &user)
{
    if (kit::ClientSocket *socket = m_clients.value(user))
        return *socket;
    auto *socket = new kit::ClientSocket;
    socket->setAddress(QStringLiteral("127.0.0.1"));
    socket->setPort(m_server->serverPort());
    socket->setUserName(user);
    socket->setPassword(QStringLiteral("Demo!") + user);
    socket->setAppName(QStringLiteral("tst_shellprocedures"));
    // The socket is stored in the cache right after open, before the wait, so cleanupTestCase
    // deletes it even when the log-on times out and the throw below leaves this method.
    socket->open();
    m_clients.insert(user, socket);
    // The wait is bounded at 10 seconds. A refused or silent log-on surfaces as a kit::Error,
    // which fails the calling case through the exception rather than through a null socket.
    if (!socket->waitForLogon(10000))
        throw kit::Error(QStringLiteral("log-on of %1 refused").arg(user));
    return *socket;
}

// Forwards to callProcedure on the caller's cached socket, so all calls of one user share one
// session.
Answer TestShellProcedures::call(const QString &user, const QString &procedure, const QVariantMap &params,
                                 bool open)
{
    return callProcedure(client(user), procedure, params, open);
}

// Hashes the whole table with SHA-256. Rows are ordered by the first column, so equal contents
// give equal hashes, and each value is written as UTF-8 text followed by the 0x1f unit separator,
// so that ("ab","c") and ("a","bc") hash differently.
QByteArray TestShellProcedures::fingerprint(const QString &table) const
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QSqlQuery q = m_db->exec(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
    while (q.next())
        for (int i = 0; i < q.record().count(); ++i)
            hash.addData(q.value(i).toString().toUtf8() + '\x1f');
    return hash.result();
}

// Opens a provider data set through the 5001 session, so broadcasts reach a session that belongs
// to another user than most callers. The caller owns the returned data set, while the socket stays
// in the client cache.
std::unique_ptr<ClientDataSet> TestShellProcedures::watch(const QString &provider)
{
    auto ds = std::make_unique<ClientDataSet>();
    ds->setSocket(&client(QStringLiteral("5001")));
    ds->setKind(ClientDataSet::Kind::Provider);
    ds->setName(provider);
    ds->open();
    return ds;
}

// --- what every procedure answers

void TestShellProcedures::answerShape_data()
{
    // Each row calls one procedure as one user and lists the fields its answer must carry, as
    // "name type [size]", plus the field names it must not carry.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<QStringList>("absent");

    // The parameter map for @UserID 1001, reused by the user-details and log-on rows.
    const auto tblUser = QVariantMap{{QStringLiteral("@UserID"), 1001}};
    // The grower's own details: every listed column with its type and size, and no password column
    // at all.
    QTest::newRow("spGetUserDetails") << "1001"
                                      << "spGetUserDetails" << tblUser << true
                                      << QStringList{"usrid integer",
                                                     "usrloginname string 32",
                                                     "usrname string 64",
                                                     "usrinitials string 20",
                                                     "usraddress string 64",
                                                     "usrhousenumber string 10",
                                                     "usrlocation string 32",
                                                     "usrtelnr string 32",
                                                     "usremail string 100",
                                                     "usractive boolean",
                                                     "usrdeliveryaddress string 32",
                                                     "usrdeliverylocation string 32",
                                                     "usrdeliverypostcode string 10",
                                                     "usrdeliverytelnumber string 10",
                                                     "usrshowaveragebidprice boolean",
                                                     "usrcanaccept boolean",
                                                     "usrlevel integer",
                                                     "usractivefrom datetime",
                                                     "usrnewacounttype integer",
                                                     "usrvervallen boolean",
                                                     "usrblindveilen boolean",
                                                     "usrintermediair boolean"}
                                      << QStringList{"usrpassword", "usrpasswordhash"};
    // open is false here and for the other rows with no expected fields: these procedures answer
    // only with parameters.
    QTest::newRow("spUpdateUserLogin")
        << "1001"
        << "spUpdateUserLogin" << tblUser << false << QStringList{} << QStringList{};
    // A log entry for the grower's own lot StrongGold; the case only checks that the answer is
    // well formed.
    QTest::newRow("spInsertLog") << "1001"
                                 << "spInsertLog"
                                 << QVariantMap{{"@logtype", 1},
                                                {"@logactie", 2},
                                                {"@logpartij", StrongGold},
                                                {"@loguserid", 1001},
                                                {"@logusermutid", 1001},
                                                {"@logomschrijving", "aanvoer gewijzigd: Nr=100001"}}
                                 << false << QStringList{} << QStringList{};
    QTest::newRow("spGetVersionInfo")
        << "1001"
        << "spGetVersionInfo" << QVariantMap{} << true
        << QStringList{"vnfBuyer string 16", "vnfSupplier string 16"} << QStringList{};
    QTest::newRow("spGetProducerDownloadLocation") << "1001"
                                                   << "spGetProducerDownloadLocation" << QVariantMap{} << true
                                                   << QStringList{"Url string 150"} << QStringList{};
    // Asked as 4001, because the refused cases deny this list to the grower, the buyer and the
    // agent.
    QTest::newRow("spSupplyIdNoHall")
        << "4001"
        << "spSupplyIdNoHall" << QVariantMap{} << true
        << QStringList{"splID integer", "usrName string 64", "usrLoginName string 32"} << QStringList{};
    QTest::newRow("spGetBiedPercentage") << "1001"
                                         << "spGetBiedPercentage"
                                         << QVariantMap{{"@sex", "1"},
                                                        {"@division", "1"},
                                                        {"@cultivar", "1"},
                                                        {"@condition", "1"},
                                                        {"@size", "1"}}
                                         << false << QStringList{} << QStringList{};
    // Start and end day 0 leave the period open on both sides; mode 1 is the only mode the refused
    // cases accept.
    QTest::newRow("spAverageSalePriceBlockPeriode")
        << "1001"
        << "spAverageSalePriceBlockPeriode"
        << QVariantMap{{"@startdatum", 0}, {"@einddatum", 0}, {"@mode", 1}} << true
        << QStringList{"sexdescription string 20", "dvsdescription string 20", "cltdescription string 50",
                       "cnddescription string 70", "szedescription string 20", "averageprice float",
                       "sphsex string 32",         "sphdivision string 32",    "sphcultivar string 32",
                       "sphcondition string 32",   "sphsize string 32"}
        << QStringList{};
    // Day number 0 asks for the logbook of every sale day.
    QTest::newRow("spGetLogBoek") << "1001"
                                  << "spGetLogBoek" << QVariantMap{{"@veildatum", 0}} << true
                                  << QStringList{"logid autoinc",
                                                 "logtype integer",
                                                 "logactie integer",
                                                 "logpartij integer",
                                                 "loguserid integer",
                                                 "logusermutid integer",
                                                 "logomschrijving string 250",
                                                 "logdatum datetime",
                                                 "logselldate datetime",
                                                 "Gebruiker1 string 64",
                                                 "Gebruiker2 string 64"}
                                  << QStringList{};
    // The agent 3001 asks for its own sub-users.
    QTest::newRow("SpOverviewSubNrsByUserID")
        << "3001"
        << "SpOverviewSubNrsByUserID" << QVariantMap{{"@UserID", 3001}} << true
        << QStringList{"snrid autoinc",
                       "snruserid integer",
                       "snrsubid integer",
                       "usrname string 32",
                       "usrinitials string 20",
                       "usraddress string 32",
                       "usrhousenumber string 10",
                       "usrlocation string 32",
                       "usrpostcode string 10",
                       "usrtelnr string 32",
                       "usractive boolean",
                       "snractive integer",
                       "usrdeliveryaddress string 32",
                       "usrdeliverylocation string 32",
                       "usrdeliverypostcode string 10",
                       "usrdeliverytelnumber string 10",
                       "usrdeliverycountry string 2",
                       "snrenduserid integer"}
        << QStringList{};
    // The class list must not carry UserCondition, while the quality list below must have it as an
    // integer.
    QTest::newRow("SpOverviewActiveConditions")
        << "1001"
        << "SpOverviewActiveConditions" << QVariantMap{} << true
        << QStringList{"cndid integer", "cndAdditionalDescription string 70"} << QStringList{"UserCondition"};
    QTest::newRow("SpOverviewActiveQualities")
        << "1001"
        << "SpOverviewActiveQualities" << QVariantMap{{"@UserID", 1001}} << true
        << QStringList{"cndid integer",
                       "cnddescription string 70",
                       "cndudb integer",
                       "cndBackOffice integer",
                       "cndConditionActive boolean",
                       "cndQualityActive boolean",
                       "cndActive boolean",
                       "cndAdditionalDescription string 70",
                       "cndVervallen boolean",
                       "UserCondition integer"}
        << QStringList{};
    // @aValue goes in as an empty string; the server fills it in on the way back.
    QTest::newRow("spGetSysSettingValue")
        << "1001"
        << "spGetSysSettingValue"
        << QVariantMap{{"@aName", "PhotoLocation"}, {"@aVisueel", 0}, {"@aValue", ""}} << true
        << QStringList{"SETTINGVALUE string 150"} << QStringList{};
    QTest::newRow("spGetCultivar") << "1001"
                                   << "spGetCultivar" << QVariantMap{{"@CultivarId", 1}} << true
                                   << QStringList{"cltid integer",
                                                  "cltdescription string 50",
                                                  "cltudb integer",
                                                  "cltudboriginal integer",
                                                  "cltsexudb integer",
                                                  "cltdivisionudb integer",
                                                  "cltBackOffice integer",
                                                  "cltActive boolean",
                                                  "cltVervallen boolean",
                                                  "cltTransactionKind integer",
                                                  "cltKwekersRechtHouderID integer",
                                                  "cltPhotoFile string 100"}
                                   << QStringList{};
}

// Checks three things for each procedure: the return value is 0, the raw reply lists
// "@RETURN_VALUE" first as an integer result, and every expected field has the exact type and
// size.
void TestShellProcedures::answerShape()
{
    QFETCH(QString, user);
    QFETCH(QString, procedure);
    QFETCH(QVariantMap, params);
    QFETCH(bool, open);
    QFETCH(QStringList, fields);
    QFETCH(QStringList, absent);

    // The call goes through the usual helper first; this is the Answer the field checks below
    // read.
    const Answer answer = call(user, procedure, params, open);
    QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), 0);

    // "@RETURN_VALUE" comes first of what the server sends back, in the server's own order.
    kit::Params sent;
    // The same call is sent again as a raw Exec request. The decoded reply parameters then keep
    // the server's own order, which the Answer cannot show.
    for (auto it = params.cbegin(); it != params.cend(); ++it)
        sent.set(it.key(), it.value());
    QCborMap request;
    request[kit::proto::key::Type] = kit::proto::type::Exec;
    request[kit::proto::key::Kind] = kit::proto::kindName(kit::proto::Kind::StoredProc);
    request[kit::proto::key::Name] = procedure;
    request[kit::proto::key::Params] = kit::proto::encodeParams(sent);
    // client(user) is the cached session of the first call, so both calls run as the same
    // logged-on account.
    const kit::Params returned =
        kit::proto::decodeParams(client(user).call(request).value(kit::proto::key::Params).toArray());
    QVERIFY(!returned.isEmpty());
    QCOMPARE(returned.first().name, QStringLiteral("@RETURN_VALUE"));
    QCOMPARE(returned.first().direction, kit::ParamDirection::Result);
    QCOMPARE(returned.first().type, FieldType::Integer);
    QCOMPARE(returned.first().value.toInt(), 0);

    // Each expected entry is looked up by its first word. For example, "usrid integer" searches
    // for "usrid", and then the whole description must match, so a wrong type or size fails with
    // the entry as message.
    for (const QString &expected : fields) {
        const int i = answer.fields.indexOf(expected.section(QLatin1Char(' '), 0, 0));
        QVERIFY2(i >= 0, qPrintable(expected));
        QCOMPARE(describe(answer.fields.at(i)), expected.toLower());
    }
    // A forbidden field must be absent by exact name; for the user details this keeps both
    // password columns out of the answer.
    for (const QString &name : absent)
        QVERIFY2(!answer.fields.contains(name), qPrintable(name));
    // Every list except spSupplyIdNoHall must have at least one row in the seeded demo, so an
    // empty answer cannot pass the field checks by accident.
    if (open && procedure != QLatin1String("spSupplyIdNoHall"))
        QVERIFY2(!answer.rows.isEmpty(), "the demo has rows for every list");
}

// --- refusals: the call fails and writes nothing

void TestShellProcedures::refused_data()
{
    // Each row names the caller, the procedure and its parameters, the kit::Error kind the refusal
    // must carry, and a part of its message.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QVariantMap>("params");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    const int denied = int(kit::Error::Kind::Denied);
    const int syntax = int(kit::Error::Kind::Syntax);
    const int general = int(kit::Error::Kind::General);
    // Builds spInsertLog parameters with the same user as @loguserid and @logusermutid, so each
    // refusal comes from the user or lot given here and not from a changer mismatch.
    const auto log = [](qint64 user, qint64 lot) {
        return QVariantMap{{"@logtype", 1},      {"@logactie", 2},        {"@logpartij", lot},
                           {"@loguserid", user}, {"@logusermutid", user}, {"@logomschrijving", "x"}};
    };

    // A grower asking for another grower's details is denied, with the other user's id in the
    // message.
    QTest::newRow("details of another grower") << "1001"
                                               << "spGetUserDetails" << QVariantMap{{"@UserID", 1002}}
                                               << denied << "Geen toegang tot de gegevens van gebruiker 1002";
    QTest::newRow("buyer asks a grower's details")
        << "2001"
        << "spGetUserDetails" << QVariantMap{{"@UserID", 1001}} << denied << "Geen toegang";
    // A missing required parameter gives a Syntax error, not Denied.
    QTest::newRow("details without user")
        << "1001"
        << "spGetUserDetails" << QVariantMap{} << syntax << "Parameter @UserID is niet opgegeven";
    QTest::newRow("log-on of another grower")
        << "1002"
        << "spUpdateUserLogin" << QVariantMap{{"@UserID", 1001}} << denied << "Geen toegang";
    // Staff may touch any user, so an unknown id is refused as General with the id in the message
    // instead of as Denied.
    QTest::newRow("log-on of unknown user") << "5001"
                                            << "spUpdateUserLogin" << QVariantMap{{"@UserID", 999999}}
                                            << general << "Gebruiker 999999 bestaat niet";
    QTest::newRow("sub-users of the agent, asked by a grower")
        << "1001"
        << "SpOverviewSubNrsByUserID" << QVariantMap{{"@UserID", 3001}} << denied << "Geen toegang";
    QTest::newRow("qualities of another grower")
        << "1001"
        << "SpOverviewActiveQualities" << QVariantMap{{"@UserID", 1002}} << denied << "Geen toegang";
    QTest::newRow("log for another grower") << "1001"
                                            << "spInsertLog" << log(1002, LeenVanDerMark) << denied
                                            << "Geen toegang tot de gegevens van gebruiker 1002";
    // Lot 100015 belongs to 1002, so grower 1001 may not name it even in its own log entry.
    QTest::newRow("log naming another grower's lot") << "1001"
                                                     << "spInsertLog" << log(1001, LeenVanDerMark) << denied
                                                     << "Partij 100015 hoort niet bij gebruiker 1001";
    // The agent may act for 1002, but StrongGold belongs to 1001, so the pairing of lot and user
    // is refused.
    QTest::newRow("agent logs a lot under the wrong grower")
        << "3001"
        << "spInsertLog" << log(1002, StrongGold) << denied << "Partij 100001 hoort niet bij gebruiker 1002";
    // Lot 0 with an unknown user: the unknown user is what the message must name.
    QTest::newRow("log for unknown user")
        << "5001"
        << "spInsertLog" << log(999999, 0) << general << "Gebruiker 999999 bestaat niet";
    QTest::newRow("log without user") << "1001"
                                      << "spInsertLog" << QVariantMap{{"@logpartij", StrongGold}} << syntax
                                      << "Parameter @loguserid is niet opgegeven";
    // The hall list is denied to the grower, buyer and agent accounts; only the staff rows of
    // supplyWithoutHall_data call it successfully.
    QTest::newRow("hall list for a grower")
        << "1001"
        << "spSupplyIdNoHall" << QVariantMap{} << denied << "niet beschikbaar voor dit account";
    QTest::newRow("hall list for a buyer")
        << "2001"
        << "spSupplyIdNoHall" << QVariantMap{} << denied << "niet beschikbaar";
    QTest::newRow("hall list for the agent")
        << "3001"
        << "spSupplyIdNoHall" << QVariantMap{} << denied << "niet beschikbaar";
    // Day -3 lies before DayZero and is refused as a Syntax error that quotes the day number.
    QTest::newRow("logbook before 1899")
        << "1001"
        << "spGetLogBoek" << QVariantMap{{"@veildatum", -3}} << syntax << "Ongeldige datum (dagnummer -3)";
    // 9999999 days after DayZero is about year 29278, past the largest date accepted, so it is
    // refused as a Syntax error.
    QTest::newRow("period past year 9999")
        << "1001"
        << "spAverageSalePriceBlockPeriode"
        << QVariantMap{{"@startdatum", 0}, {"@einddatum", 9999999}, {"@mode", 1}} << syntax
        << "Ongeldige datum";
    QTest::newRow("period price mode 2") << "1001"
                                         << "spAverageSalePriceBlockPeriode"
                                         << QVariantMap{{"@startdatum", 0}, {"@einddatum", 0}, {"@mode", 2}}
                                         << syntax << "Modus 2 wordt niet ondersteund";
    QTest::newRow("cultivar without id")
        << "1001"
        << "spGetCultivar" << QVariantMap{} << syntax << "Parameter @CultivarId is niet opgegeven";
}

// Runs each refused call and requires a kit::Error with the expected kind and message. It then
// requires tblLogboek and tblUsers to be byte-for-byte unchanged, the two tables the write
// procedures change.
void TestShellProcedures::refused()
{
    QFETCH(QString, user);
    QFETCH(QString, procedure);
    QFETCH(QVariantMap, params);
    QFETCH(int, kind);
    QFETCH(QString, message);

    // The fingerprints are taken before the call; comparing them afterwards shows that the refusal
    // wrote nothing.
    const QByteArray logbook = fingerprint(QStringLiteral("tblLogboek"));
    const QByteArray users = fingerprint(QStringLiteral("tblUsers"));
    try {
        // spInsert… and spUpdate… procedures answer without a row set, so they are called with
        // open false; all others are opened.
        call(user, procedure, params,
             !procedure.startsWith(QLatin1String("spInsert")) &&
                 !procedure.startsWith(QLatin1String("spUpdate")));
        // Reached only if the call returned normally.
        QFAIL("the call was not refused");
    } catch (const kit::Error &error) {
        QVERIFY2(error.message().contains(message), qPrintable(error.message()));
        QCOMPARE(int(error.kind()), kind);
    }
    QCOMPARE(fingerprint(QStringLiteral("tblLogboek")), logbook);
    QCOMPARE(fingerprint(QStringLiteral("tblUsers")), users);
}

// --- writes

void TestShellProcedures::insertLog_data()
{
    // user is the caller; logUser is sent as @loguserid; sentChanger is sent as @logusermutid and
    // may be invalid; changer is the @logusermutid the stored row must end up with.
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("logUser");
    QTest::addColumn<qint64>("lot");
    QTest::addColumn<int>("action");
    QTest::addColumn<QVariant>("sentChanger");
    QTest::addColumn<QString>("description");
    QTest::addColumn<qint64>("changer");

    // Stands for a real client's description; only its storage, cut at 250 characters, is checked.
    const QString changed = QStringLiteral("aanvoer gewijzigd: Nr=100001 Aantal=24 Inhoud=1000");
    QTest::newRow("grower logs own lot")
        << "1001" << qint64(1001) << StrongGold << 2 << QVariant(1001) << changed << qint64(1001);
    // A changer other than the caller is not stored: 2001 is sent, and 1001, the caller, is
    // written.
    QTest::newRow("forged changer is replaced")
        << "1001" << qint64(1001) << StrongGold << 2 << QVariant(2001) << changed << qint64(1001);
    // A null @logusermutid is filled with the caller's id.
    QTest::newRow("missing changer is filled in")
        << "1001" << qint64(1001) << Apeldoorn << 1 << QVariant() << changed << qint64(1001);
    // When the agent logs for sub-user 1002, the entry keeps 1002 as user and the agent 3001 as
    // changer.
    QTest::newRow("agent logs for sub-user")
        << "3001" << qint64(1002) << LeenVanDerMark << 2 << QVariant(3001) << "aanvoer definitief: Nr=100015"
        << qint64(3001);
    // Lot 999999 has no tblSupply row, yet the entry is still written, with a null logselldate.
    QTest::newRow("deleted lot has no sale date")
        << "1001" << qint64(1001) << qint64(999999) << 3 << QVariant(1001) << "aanvoer verwijderd: Nr=999999"
        << qint64(1001);
    QTest::newRow("hall staff logs for a grower")
        << "4001" << qint64(1002) << LeenVanDerMark << 2 << QVariant(4001) << "hal gewijzigd" << qint64(4001);
    // 300 characters are sent and the first 250 are stored.
    QTest::newRow("long description is cut at 250")
        << "1001" << qint64(1001) << StrongGold << 2 << QVariant(1001) << QString(300, QLatin1Char('x'))
        << qint64(1001);
}

// Checks that one spInsertLog call writes exactly one row with the expected values and broadcasts
// it to the open logbook view. It also checks that the call touches no other table and sends no
// broadcast to the supply or users views.
void TestShellProcedures::insertLog()
{
    QFETCH(QString, user);
    QFETCH(qint64, logUser);
    QFETCH(qint64, lot);
    QFETCH(int, action);
    QFETCH(QVariant, sentChanger);
    QFETCH(QString, description);
    QFETCH(qint64, changer);

    // All three views are opened before the call, so any broadcast it causes has an open data set
    // to arrive at.
    const auto logbook = watch(QStringLiteral("testLogboek"));
    const auto supply = watch(QStringLiteral("testSupply"));
    const auto users = watch(QStringLiteral("testUsers"));
    QSignalSpy supplySpy(supply.get(), &ClientDataSet::broadcastRowApplied);
    QSignalSpy usersSpy(users.get(), &ClientDataSet::broadcastRowApplied);
    const int before = logbook->recordCount();
    // The tables a log entry must leave alone; tblLogboek is left out because it is the one that
    // changes.
    QStringList others{QStringLiteral("tblSupply"), QStringLiteral("tblUsers"), QStringLiteral("tblBids"),
                       QStringLiteral("tblTransactions"), QStringLiteral("tblSubNrs")};
    QList<QByteArray> untouched;
    for (const QString &table : others)
        untouched.append(fingerprint(table));
    // Every row written by this call has a larger logid. COALESCE gives 0 on an empty logbook, so
    // the query below still finds the new row.
    const qint64 lastId =
        scalar(QStringLiteral("SELECT COALESCE(MAX(logid), 0) FROM tblLogboek")).toLongLong();
    // The stored logdatum must fall between one second before the call and one second after the
    // check.
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);

    const Answer answer = call(user, QStringLiteral("spInsertLog"),
                               {{"@logtype", 1},
                                {"@logactie", action},
                                {"@logpartij", lot},
                                {"@loguserid", logUser},
                                {"@logusermutid", sentChanger},
                                {"@logomschrijving", description}},
                               false);
    QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), 0);

    QSqlQuery q =
        m_db->exec(QStringLiteral("SELECT logid, logtype, logactie, logpartij, loguserid, logusermutid, "
                                  "logomschrijving, logdatum, logselldate FROM tblLogboek WHERE logid > ?"),
                   {lastId});
    // One row must have been written by this call.
    QVERIFY(q.next());
    QCOMPARE(q.value(1).toInt(), 1);
    QCOMPARE(q.value(2).toInt(), action);
    QCOMPARE(q.value(3).toLongLong(), lot);
    QCOMPARE(q.value(4).toLongLong(), logUser);
    // The stored changer follows the rules of the data row: a forged or missing one is replaced,
    // and an agent or staff caller keeps its own id.
    QCOMPARE(q.value(5).toLongLong(), changer);
    QCOMPARE(q.value(6).toString(), description.left(250));
    const QDateTime when = Database::dateTimeFromValue(q.value(7));
    QVERIFY(when >= start && when <= QDateTime::currentDateTime().addSecs(1));
    // Only the missing lot leaves logselldate null; for a real lot it is that lot's sale date.
    if (lot == 999999)
        QVERIFY(q.value(8).isNull());
    else
        QCOMPARE(Database::dateTimeFromValue(q.value(8)).date(), sellDateOf(lot));
    const qint64 newId = q.value(0).toLongLong();
    // Exactly one row per call.
    QVERIFY2(!q.next(), "one row per call");

    // The new row reaches the open logbook view; nothing else was touched.
    QTRY_COMPARE_WITH_TIMEOUT(logbook->recordCount(), before + 1, 10000);
    QVERIFY(logbook->locate(QStringLiteral("logid"), newId));
    QCOMPARE(logbook->fieldByName(QStringLiteral("logusermutid")).asInteger(), changer);
    // A reply on the 5001 session comes after any broadcast the server already sent it. After that
    // round trip and one event pass, zero spy counts mean that no supply or user broadcast came.
    call(QStringLiteral("5001"), QStringLiteral("spGetVersionInfo"), {}); // a round trip behind any broadcast
    QCoreApplication::processEvents();
    QCOMPARE(supplySpy.count(), 0);
    QCOMPARE(usersSpy.count(), 0);
    // Each other table must hash as before, and a failure names the table.
    for (int i = 0; i < others.size(); ++i)
        QVERIFY2(fingerprint(others.at(i)) == untouched.at(i), qPrintable(others.at(i)));
}

void TestShellProcedures::updateUserLogin_data()
{
    // Each row logs on one account and updates the last-log-on time of userId, which is the caller
    // itself except when the agent updates its sub-user.
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("userId");

    QTest::newRow("grower") << "1001" << qint64(1001);
    QTest::newRow("buyer") << "2001" << qint64(2001);
    QTest::newRow("agent for sub-user") << "3001" << qint64(1002);
    QTest::newRow("auctioneer") << "5001" << qint64(5001);
}

// Clears usrLastLogin, calls spUpdateUserLogin, and checks that a fresh time is stored and that
// the broadcast row in the users view carries that same time.
void TestShellProcedures::updateUserLogin()
{
    QFETCH(QString, user);
    QFETCH(qint64, userId);

    const auto users = watch(QStringLiteral("testUsers"));
    QSignalSpy spy(users.get(), &ClientDataSet::broadcastRowApplied);
    // Cleared first, so the stored time can only come from this call and the update always changes
    // the row.
    m_db->exec(QStringLiteral("UPDATE tblUsers SET usrLastLogin = NULL WHERE usrid = ?"), {userId});
    const QDateTime start = QDateTime::currentDateTime().addSecs(-1);

    const Answer answer = call(user, QStringLiteral("spUpdateUserLogin"), {{"@UserID", userId}}, false);
    QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), 0);

    const QDateTime stored = Database::dateTimeFromValue(
        scalar(QStringLiteral("SELECT usrLastLogin FROM tblUsers WHERE usrid = ?"), {userId}));
    // The stored time must fall between one second before the call and one second after it.
    QVERIFY(stored >= start && stored <= QDateTime::currentDateTime().addSecs(1));
    // The users view must receive at least one broadcast row within 10 seconds.
    QTRY_VERIFY_WITH_TIMEOUT(spy.count() > 0, 10000);
    QVERIFY(users->locate(QStringLiteral("usrid"), userId));
    QVERIFY(!users->fieldByName(QStringLiteral("usrLastLogin")).isNull());
    // The broadcast carries the stored time itself and not just some non-null value.
    QCOMPARE(users->fieldByName(QStringLiteral("usrLastLogin")).asDateTime(), stored);
}

// --- users

void TestShellProcedures::userDetails_data()
{
    // rows is the expected row count (0 or 1); blind, intermediair and accountType are the flags
    // of the returned user.
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("userId");
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("blind");
    QTest::addColumn<bool>("intermediair");
    QTest::addColumn<int>("accountType");

    QTest::newRow("grower itself") << "1001" << qint64(1001) << 1 << false << false << 4;
    QTest::newRow("grower with blind auctioning") << "1002" << qint64(1002) << 1 << true << false << 4;
    QTest::newRow("agent itself is intermediary") << "3001" << qint64(3001) << 1 << false << true << 1;
    QTest::newRow("agent for its sub-user") << "3001" << qint64(1002) << 1 << true << false << 4;
    QTest::newRow("auctioneer for a grower") << "5001" << qint64(1001) << 1 << false << false << 4;
    QTest::newRow("logistics for a buyer") << "4001" << qint64(2001) << 1 << false << false << 0;
    // Staff asking for an unknown user get an empty list, not an error, unlike spUpdateUserLogin,
    // which refuses an unknown id.
    QTest::newRow("staff asks an unknown user") << "5001" << qint64(999999) << 0 << false << false << 0;
}

void TestShellProcedures::userDetails()
{
    QFETCH(QString, user);
    QFETCH(qint64, userId);
    QFETCH(int, rows);
    QFETCH(bool, blind);
    QFETCH(bool, intermediair);
    QFETCH(int, accountType);

    // Asks for the details and then checks the one row against tblUsers and the expected flags.
    const Answer answer = call(user, QStringLiteral("spGetUserDetails"), {{"@UserID", userId}});
    QCOMPARE(int(answer.rows.size()), rows);
    if (rows == 0)
        return;
    const QVariantMap row = answer.rows.first();
    QCOMPARE(row.value("usrid").toLongLong(), userId);
    // In the demo every login name is the user id written as text.
    QCOMPARE(row.value("usrloginname").toString(), QString::number(userId));
    QCOMPARE(row.value("usrname").toString(),
             scalar(QStringLiteral("SELECT usrname FROM tblUsers WHERE usrid = ?"), {userId}).toString());
    // The flag must arrive as a real boolean, not as 0 or 1.
    QCOMPARE(row.value("usrblindveilen").typeId(), QMetaType::Bool);
    QCOMPARE(row.value("usrblindveilen").toBool(), blind);
    QCOMPARE(row.value("usrintermediair").toBool(), intermediair);
    QCOMPARE(row.value("usrnewacounttype").toInt(), accountType);
    QVERIFY(row.value("usractive").toBool());
    // A column the demo leaves empty arrives as null, not as a zero date.
    QVERIFY(!row.value("usractiveuntil").isValid());
    // No value may be an Argon2-encoded string, so no stored password hash reaches the client
    // under any column name.
    for (const QVariant &value : row)
        QVERIFY(!value.toString().startsWith(QLatin1String("$argon2")));
}

void TestShellProcedures::subUsers_data()
{
    // account is whose sub-users are asked; switchedOff is a grower whose link is made inactive
    // first, 0 for none; growers is the expected list of end users, in answer order.
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("account");
    QTest::addColumn<qint64>("switchedOff");
    QTest::addColumn<QList<qint64>>("growers");

    // The agent sees both its sub-users, in the order 1001, 1002.
    QTest::newRow("agent") << "3001" << qint64(3001) << qint64(0) << QList<qint64>{1001, 1002};
    QTest::newRow("auctioneer looks at the agent")
        << "5001" << qint64(3001) << qint64(0) << QList<qint64>{1001, 1002};
    QTest::newRow("grower without sub-users") << "1001" << qint64(1001) << qint64(0) << QList<qint64>{};
    // With the 1001 link inactive, only 1002 is listed.
    QTest::newRow("inactive link left out") << "3001" << qint64(3001) << qint64(1001) << QList<qint64>{1002};
}

void TestShellProcedures::subUsers()
{
    QFETCH(QString, user);
    QFETCH(qint64, account);
    QFETCH(qint64, switchedOff);
    QFETCH(QList<qint64>, growers);

    // Marks the links to switchedOff inactive; with 0 no link is switched off in these rows.
    m_db->exec(QStringLiteral("UPDATE tblSubNrs SET snractive = 0 WHERE snrenduserid = ?"), {switchedOff});
    // On leaving the case, even after a failed check, every link of the table is set back to
    // active.
    auto restore = qScopeGuard([&] { m_db->exec(QStringLiteral("UPDATE tblSubNrs SET snractive = 1")); });

    const Answer answer = call(user, QStringLiteral("SpOverviewSubNrsByUserID"), {{"@UserID", account}});
    QList<qint64> found;
    for (const QVariantMap &row : answer.rows) {
        found.append(row.value("snrenduserid").toLongLong());
        // Each row belongs to the asked account, is active, and names its end user as tblUsers
        // does.
        QCOMPARE(row.value("snruserid").toLongLong(), account);
        QCOMPARE(row.value("snractive").toInt(), 1);
        QCOMPARE(row.value("usrname").toString(),
                 scalar(QStringLiteral("SELECT usrname FROM tblUsers WHERE usrid = ?"), {found.last()})
                     .toString());
    }
    // The order is compared as well, not just the set.
    QCOMPARE(found, growers);
    // Switching the link off also takes away the agent's right to read that grower's details, so
    // the call must throw.
    if (switchedOff) {
        // The agent can no longer act for the grower it no longer lists.
        QVERIFY_THROWS_EXCEPTION(kit::Error,
                                 call(user, QStringLiteral("spGetUserDetails"), {{"@UserID", switchedOff}}));
    }
}

// --- versions and hall staff

void TestShellProcedures::versionAndDownload()
{
    // The seeded version row gives the supplier and buyer versions checked below.
    const Answer version = call(QStringLiteral("1001"), QStringLiteral("spGetVersionInfo"), {});
    QCOMPARE(int(version.rows.size()), 1);
    QCOMPARE(version.rows.first().value("vnfsupplier").toString(), QStringLiteral("0.1.0"));
    QCOMPARE(version.rows.first().value("vnfbuyer").toString(), QStringLiteral("1.0.0"));

    // The download location is also given to a buyer account.
    const Answer location = call(QStringLiteral("2001"), QStringLiteral("spGetProducerDownloadLocation"), {});
    QCOMPARE(int(location.rows.size()), 1);
    QCOMPARE(location.rows.first().value("url").toString(),
             QStringLiteral("https://download.mirvel.example/groviq/"));

    // A newer release row is the one that counts.
    m_db->exec(
        QStringLiteral("INSERT INTO tblVersionInfo (vnfBuyer, vnfSupplier, vnfBuyerUrl, vnfSupplierUrl) "
                       "VALUES ('1.1.0', '0.2.0', 'b', 'https://download.mirvel.example/GroviqSetup.exe')"));
    // Removes the added row by its supplier version on leaving, so the seeded version row is the
    // only one again for later cases.
    auto restore = qScopeGuard(
        [&] { m_db->exec(QStringLiteral("DELETE FROM tblVersionInfo WHERE vnfSupplier = '0.2.0'")); });
    // After the insert, spGetVersionInfo answers from the added row.
    QCOMPARE(call(QStringLiteral("1001"), QStringLiteral("spGetVersionInfo"), {})
                 .rows.first()
                 .value("vnfsupplier"),
             QVariant(QStringLiteral("0.2.0")));
    // The location now comes from the added row's vnfSupplierUrl; its vnfBuyerUrl 'b' is not used.
    QCOMPARE(call(QStringLiteral("1001"), QStringLiteral("spGetProducerDownloadLocation"), {})
                 .rows.first()
                 .value("url"),
             QVariant(QStringLiteral("https://download.mirvel.example/GroviqSetup.exe")));
}

void TestShellProcedures::supplyWithoutHall_data()
{
    // cleared lists the lots whose hall location is blanked before the call, where a negative id
    // means blanks instead of an empty string; listed is the expected answer in order.
    QTest::addColumn<QString>("user");
    QTest::addColumn<QList<qint64>>("cleared");
    QTest::addColumn<QList<qint64>>("listed");

    QTest::newRow("every lot has its place") << "4001" << QList<qint64>{} << QList<qint64>{};
    QTest::newRow("sent lot of the coming sale")
        << "4001" << QList<qint64>{Apeldoorn} << QList<qint64>{Apeldoorn};
    // The lots are cleared in the order 100015, 100001, but answered as 100001, 100015: the list
    // follows splid and not the order of clearing.
    QTest::newRow("lots of two growers, auctioneer")
        << "5001" << QList<qint64>{LeenVanDerMark, StrongGold} << QList<qint64>{StrongGold, LeenVanDerMark};
    // A location of three spaces counts the same as an empty one.
    QTest::newRow("blank location counts as none")
        << "4001" << QList<qint64>{-Apeldoorn} << QList<qint64>{Apeldoorn};
    // An unsent lot is not listed even without a location.
    QTest::newRow("unsent lot is not in the hall yet")
        << "4001" << QList<qint64>{DelftBlue} << QList<qint64>{};
    QTest::newRow("lots of past sales are out")
        << "4001" << QList<qint64>{RedImpression, PinkPearl} << QList<qint64>{};
}

// Blanks the hall location of the given lots, adds the hall demo's own waiting arrivals to the
// expectation, and then compares the staff list, with each row's producer name and login, against
// it.
void TestShellProcedures::supplyWithoutHall()
{
    QFETCH(QString, user);
    QFETCH(QList<qint64>, cleared);
    QFETCH(QList<qint64>, listed);

    // The original locations are kept per lot, so the guard can restore exactly what was there.
    QHash<qint64, QString> halls;
    for (qint64 lot : cleared) {
        // A negative number: the location becomes blanks instead of empty.
        const qint64 id = qAbs(lot);
        // Read before the UPDATE below overwrites it.
        halls.insert(
            id,
            scalar(QStringLiteral("SELECT splhalllocation FROM tblSupply WHERE splid = ?"), {id}).toString());
        m_db->exec(QStringLiteral("UPDATE tblSupply SET splhalllocation = ? WHERE splid = ?"),
                   {lot < 0 ? QStringLiteral("   ") : QStringLiteral(""), id});
    }
    // Writes every saved location back when the case ends, also after a failed check.
    auto restore = qScopeGuard([&] {
        for (auto it = halls.cbegin(); it != halls.cend(); ++it)
            m_db->exec(QStringLiteral("UPDATE tblSupply SET splhalllocation = ? WHERE splid = ?"),
                       {it.value(), it.key()});
    });

    // The hall demo's own arrivals (310001 on) wait for their location too.
    QSqlQuery waiting = m_db->exec(QStringLiteral(
        "SELECT splid FROM tblSupply WHERE splid BETWEEN 310001 AND 310099 AND TRIM(splhalllocation) = '' "
        "AND splsendtokvz = 1 ORDER BY splid"));
    // These ids are larger than the demo lots above, so appending them keeps the expected list in
    // ascending splid order.
    while (waiting.next())
        listed.append(waiting.value(0).toLongLong());
    // Even the first row expects some waiting arrivals, so an empty hall demo fails here.
    QVERIFY(!listed.isEmpty());

    const Answer answer = call(user, QStringLiteral("spSupplyIdNoHall"), {});
    QList<qint64> found;
    for (const QVariantMap &row : answer.rows) {
        found.append(row.value("splid").toLongLong());
        const qint64 producer =
            scalar(QStringLiteral("SELECT splproducerid FROM tblSupply WHERE splid = ?"), {found.last()})
                .toLongLong();
        // The login name shown is the producer id as text, and the name comes from tblUsers.
        QCOMPARE(row.value("usrloginname").toString(), QString::number(producer));
        QCOMPARE(
            row.value("usrname").toString(),
            scalar(QStringLiteral("SELECT usrname FROM tblUsers WHERE usrid = ?"), {producer}).toString());
    }
    QCOMPARE(found, listed);
}

// --- block figures

void TestShellProcedures::bidPercentage_data()
{
    QTest::addColumn<qint64>("lot"); // whose codes name the block; 0: codes no lot has
    // Boxes still offered in the block, boxes originally offered, and boxes bid; the QVariant
    // columns hold expected figures, where an invalid QVariant means the figure must come back
    // null.
    QTest::addColumn<qint64>("supply");
    QTest::addColumn<qint64>("original");
    QTest::addColumn<qint64>("bids");
    QTest::addColumn<QVariant>("percentage");
    QTest::addColumn<QVariant>("average");
    QTest::addColumn<QVariant>("highest");
    QTest::addColumn<QVariant>("lowest");
    QTest::addColumn<QVariant>("lastAverage");

    const QVariant null;
    // The block was sold on earlier sale days too (the demo's sales history): its last price is that of the
    // newest of them, computed in the test from the stored sales.
    const QVariant fromHistory(QStringLiteral("history"));
    // Bids 8 x 95.00, 10 x 92.50 and 6 x 97.00 on 24 boxes.
    QTest::newRow("fully bid block") << StrongGold << qint64(24) << qint64(24) << qint64(24)
                                     << QVariant(100.0) << QVariant((95.0 + 92.5 + 97.0) / 3)
                                     << QVariant(97.0) << QVariant(92.5) << fromHistory;
    // 12 x 70.00 active; 6 x 52.00 switched off by the auctioneer is no demand.
    QTest::newRow("switched-off bid left out")
        << Apeldoorn << qint64(18) << qint64(18) << qint64(12) << QVariant(12 * 100.0 / 18) << QVariant(70.0)
        << QVariant(70.0) << QVariant(70.0) << fromHistory;
    // Sold out on the last sale day: 8 x 102.00 and 12 x 101.50, 1000 bulbs a box.
    QTest::newRow("past block has only a last price")
        << RedImpression << qint64(0) << qint64(0) << qint64(0) << null << null << null << null
        << QVariant((8 * 102.0 + 12 * 101.5) / 20);
    // Lot 0 makes bidPercentage send "x" codes that no lot has: every count is 0 and every price
    // is null.
    QTest::newRow("block nobody supplies")
        << qint64(0) << qint64(0) << qint64(0) << qint64(0) << null << null << null << null << null;
}

// Sends the five block codes of a lot together with zeroed outputs as a client does, then checks
// the box totals and that each price figure is either null or a float within 1e-9 of the expected
// value.
void TestShellProcedures::bidPercentage()
{
    QFETCH(qint64, lot);
    QFETCH(qint64, supply);
    QFETCH(qint64, original);
    QFETCH(qint64, bids);
    QFETCH(QVariant, percentage);
    QFETCH(QVariant, average);
    QFETCH(QVariant, highest);
    QFETCH(QVariant, lowest);
    QFETCH(QVariant, lastAverage);
    // The "history" marker is the only string value in this column; a real or null figure is used
    // as it stands.
    if (lastAverage.typeId() == QMetaType::QString) {
        // Lots l and s are in the same block when all five codes match.
        const QString block = QStringLiteral(
            "s.splsex = l.splsex AND s.spldivision = l.spldivision AND s.splcultivar = l.splcultivar AND "
            "s.splcondition = l.splcondition AND s.splsize = l.splsize");
        // The newest sale date before today on which a lot of the block was sold.
        const QString day = QStringLiteral("(SELECT MAX(s.splselldate) FROM tblTransactions t JOIN tblSupply "
                                           "s ON s.splid = t.trasupplyid, "
                                           "tblSupply l WHERE l.splid = ? AND %1 AND s.splselldate < ?)")
                                .arg(block);
        // The bulb-weighted average price of the block's sales on that day: the sum of price ×
        // boxes × box content over the sum of boxes × box content.
        lastAverage =
            scalar(QStringLiteral("SELECT SUM(t.traprice * t.traamount * s.splboxcontent) / "
                                  "SUM(t.traamount * s.splboxcontent) FROM tblTransactions t JOIN tblSupply "
                                  "s ON s.splid = t.trasupplyid, tblSupply l WHERE l.splid = ? AND %1 AND "
                                  "s.splselldate = %2")
                       .arg(block, day),
                   {lot, lot, m_db->dateTimeValue(QDate::currentDate().startOfDay())});
        // The block must have sold before, or the expected figure would be null and the case could
        // not tell.
        QVERIFY2(lastAverage.isValid() && !lastAverage.isNull(), "the block has a sales history");
    }

    QVariantMap params;
    QSqlQuery q =
        m_db->exec(QStringLiteral("SELECT splsex, spldivision, splcultivar, splcondition, splsize FROM "
                                  "tblSupply WHERE splid = ?"),
                   {lot});
    // False only for lot 0, which then sends "x" for every code.
    const bool known = q.next();
    const QStringList codes{"@sex", "@division", "@cultivar", "@condition", "@size"};
    for (int i = 0; i < codes.size(); ++i)
        params.insert(codes.at(i), known ? q.value(i).toString() : QStringLiteral("x"));
    // The client sends every figure as 0; what the server leaves empty must come back null.
    for (const char *out : {"@totalboxessupply", "@totalboxesbids", "@totalboxessupplyoriginal"})
        params.insert(QString::fromLatin1(out), 0);
    for (const char *out :
         {"@percentage", "@blockavgprice", "@blocklastavgprice", "@maxbidprice", "@minbidprice"})
        params.insert(QString::fromLatin1(out), 0.0);

    // Asked as grower 1002 about lots of 1001, so the figures do not depend on the caller owning
    // the block.
    const Answer answer = call(QStringLiteral("1002"), QStringLiteral("spGetBiedPercentage"), params, false);
    QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), 0);
    QCOMPARE(answer.out(QStringLiteral("@totalboxessupply")).toLongLong(), supply);
    QCOMPARE(answer.out(QStringLiteral("@totalboxessupplyoriginal")).toLongLong(), original);
    QCOMPARE(answer.out(QStringLiteral("@totalboxesbids")).toLongLong(), bids);
    const QList<QPair<QString, QVariant>> figures = {{QStringLiteral("@percentage"), percentage},
                                                     {QStringLiteral("@blockavgprice"), average},
                                                     {QStringLiteral("@maxbidprice"), highest},
                                                     {QStringLiteral("@minbidprice"), lowest},
                                                     {QStringLiteral("@blocklastavgprice"), lastAverage}};
    // An expected null requires a null output; any other value requires a non-null float output
    // matching within 1e-9.
    for (const auto &[name, expected] : figures) {
        if (!expected.isValid()) {
            QVERIFY2(answer.outIsNull(name), qPrintable(name));
            continue;
        }
        QVERIFY2(!answer.outIsNull(name), qPrintable(name));
        QCOMPARE(answer.params.find(name)->type, FieldType::Float);
        QVERIFY2(qAbs(answer.out(name).toDouble() - expected.toDouble()) < 1e-9, qPrintable(name));
    }
}

void TestShellProcedures::periodPrices_data()
{
    // start and end are day numbers, with 0 as an open bound; cultivar is an optional filter; rows
    // are the expected rows, as formatted in periodPrices.
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::addColumn<QVariant>("cultivar");
    QTest::addColumn<QStringList>("rows");

    // The sale days of the two sold demo blocks: Red Impression on the last sale day and Pink
    // Pearl on the day before it.
    const int lastSale = dayNumber(sellDateOf(RedImpression));
    const int saleBefore = dayNumber(sellDateOf(PinkPearl));
    const QString cultivar =
        scalar(QStringLiteral("SELECT splcultivar FROM tblSupply WHERE splid = ?"), {RedImpression})
            .toString();
    // Format: sex, cultivar, size, condition, then the average to two decimals; 101.70 is the
    // bulb-weighted mean worked out in the bid-percentage rows.
    const QString pink = QStringLiteral("Hyacint Pink Pearl 16/17 KLASSE I 210.00");
    const QString red = QStringLiteral("Tulp Red Impression 12/+ KLASSE I 101.70");
    const int today = dayNumber(QDate::currentDate());

    QTest::newRow("all dates") << 0 << 0 << QVariant() << QStringList{pink, red};
    // An end of tomorrow includes both past sales, just as an open end does.
    QTest::newRow("from day 0 to tomorrow") << 0 << today + 1 << QVariant() << QStringList{pink, red};
    QTest::newRow("the last sale day alone") << lastSale << lastSale << QVariant() << QStringList{red};
    // Ending the day before the last sale keeps only Pink Pearl.
    QTest::newRow("up to the day before") << 0 << lastSale - 1 << QVariant() << QStringList{pink};
    // With start at Pink Pearl's day and an open end, both sales are in.
    QTest::newRow("from the earlier sale on") << saleBefore << 0 << QVariant() << QStringList{pink, red};
    QTest::newRow("coming week") << today + 1 << today + 7 << QVariant() << QStringList{};
    // A start after the end gives no rows rather than an error.
    QTest::newRow("end before start") << lastSale << saleBefore << QVariant() << QStringList{};
    QTest::newRow("one cultivar") << 0 << 0 << QVariant(cultivar) << QStringList{red};
    // An empty string is sent, which filters nothing.
    QTest::newRow("empty cultivar is no filter") << 0 << 0 << QVariant(QString()) << QStringList{pink, red};
}

// Asks for the average sale prices of the period and keeps only the two demo kinds this case
// knows. It checks their formatted rows in order and that the hidden codes of each row name
// existing lots.
void TestShellProcedures::periodPrices()
{
    QFETCH(int, start);
    QFETCH(int, end);
    QFETCH(QVariant, cultivar);
    QFETCH(QStringList, rows);

    QVariantMap params{{"@startdatum", start}, {"@einddatum", end}, {"@mode", 1}};
    // Only a valid cultivar is sent, so "all dates" sends no @cultivar at all while the
    // empty-string row sends one.
    if (cultivar.isValid())
        params.insert(QStringLiteral("@cultivar"), cultivar);
    const Answer answer =
        call(QStringLiteral("1002"), QStringLiteral("spAverageSalePriceBlockPeriode"), params);
    // The demo's sales history adds kinds of its own; these cases follow the two the demo sold last.
    const QStringList known{QStringLiteral("Pink Pearl"), QStringLiteral("Red Impression")};
    QStringList found;
    for (const QVariantMap &row : answer.rows) {
        // Rows for kinds from the sales history are skipped, so only these two blocks are
        // compared.
        if (!known.contains(row.value("cltdescription").toString()))
            continue;
        // The four strings fill %1 to %4 and the average fills %5 with two decimals. For example,
        // 101.7 gives "101.70".
        found.append(QStringLiteral("%1 %2 %3 %4 %5")
                         .arg(row.value("sexdescription").toString(), row.value("cltdescription").toString(),
                              row.value("szedescription").toString(), row.value("cnddescription").toString())
                         .arg(row.value("averageprice").toDouble(), 0, 'f', 2));
        // The hidden codes name the block the row stands for.
        const qint64 lots =
            scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splsex = ? AND spldivision = ? "
                                  "AND splcultivar = ? AND splcondition = ? AND splsize = ?"),
                   {row.value("sphsex"), row.value("sphdivision"), row.value("sphcultivar"),
                    row.value("sphcondition"), row.value("sphsize")})
                .toLongLong();
        QVERIFY(lots > 0);
    }
    // The order counts: Pink Pearl comes before Red Impression.
    QCOMPARE(found, rows);
}

// The last prices of a cultivar and size: per sale day and class, newest first, each the bulb-weighted
// average of that day's sales as computed here from the same transactions; nothing for a size never sold.
void TestShellProcedures::lastPrices()
{
    // Reads Red Impression's cultivar and size codes once, as stored text.
    const QVariantMap lot = [&] {
        QVariantMap values;
        values.insert(
            QStringLiteral("cultivar"),
            scalar(QStringLiteral("SELECT splcultivar FROM tblSupply WHERE splid = ?"), {RedImpression}));
        values.insert(
            QStringLiteral("size"),
            scalar(QStringLiteral("SELECT splsize FROM tblSupply WHERE splid = ?"), {RedImpression}));
        return values;
    }();
    // The procedure takes the ids as integers, so the text codes are converted.
    const QVariantMap params{{"@CultivarID", lot.value("cultivar").toInt()},
                             {"@SizeID", lot.value("size").toInt()}};
    const Answer answer = call(QStringLiteral("1002"), QStringLiteral("spGetLastPriceCultivarSize"), params);
    QVERIFY(!answer.rows.isEmpty());
    QDate previous;
    for (const QVariantMap &row : answer.rows) {
        // The sale day arrives in a column named column1.
        const QDate day = Database::dateTimeFromValue(row.value("column1")).date();
        // Days must not increase from row to row: newest first.
        QVERIFY(!previous.isValid() || day <= previous);
        previous = day;
        QCOMPARE(row.value("splcultivar").toString(), lot.value("cultivar").toString());
        QCOMPARE(row.value("splsize").toString(), lot.value("size").toString());
        // The same bulb-weighted average, recomputed for the row's day and class from
        // tblTransactions, using the half-open range from that day's start to the next day's
        // start.
        const double expected =
            scalar(QStringLiteral(
                       "SELECT SUM(t.traprice * t.traamount * s.splboxcontent) / "
                       "SUM(t.traamount * s.splboxcontent) FROM tblTransactions t JOIN tblSupply s ON "
                       "s.splid = t.trasupplyid WHERE s.splcultivar = ? AND s.splsize = ? AND "
                       "s.splcondition = ? AND s.splselldate >= ? AND s.splselldate < ?"),
                   {lot.value("cultivar"), lot.value("size"), row.value("splcondition"),
                    m_db->dateTimeValue(day.startOfDay()), m_db->dateTimeValue(day.addDays(1).startOfDay())})
                .toDouble();
        // QCOMPARE on doubles compares fuzzily, so a tiny rounding difference between the server
        // and this query still passes.
        QCOMPARE(row.value("avgprice").toDouble(), expected);
    }
    // The newest row is Red Impression's own last sale day.
    QCOMPARE(Database::dateTimeFromValue(answer.rows.first().value("column1")).date(),
             sellDateOf(RedImpression));

    // A size no lot has gives an empty list, not an error.
    const Answer none = call(QStringLiteral("1002"), QStringLiteral("spGetLastPriceCultivarSize"),
                             {{"@CultivarID", lot.value("cultivar").toInt()}, {"@SizeID", 999999}});
    QVERIFY(none.rows.isEmpty());
}

// --- logbook

void TestShellProcedures::logbook_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("day");           // "all", "sale" (the coming sale of lot 100001) or "empty"
    QTest::addColumn<QList<qint64>>("growers"); // empty: every grower

    // Each row asks as one user and lists whose entries (loguserid) may come back; the expected
    // count comes from tblLogboek with the same filter.
    QTest::newRow("grower, all dates") << "1001"
                                       << "all" << QList<qint64>{1001};
    QTest::newRow("grower, one sale day") << "1001"
                                          << "sale" << QList<qint64>{1001};
    QTest::newRow("other grower, one sale day") << "1002"
                                                << "sale" << QList<qint64>{1002};
    QTest::newRow("agent sees its sub-users") << "3001"
                                              << "all" << QList<qint64>{1001, 1002};
    QTest::newRow("auctioneer sees everything") << "5001"
                                                << "all" << QList<qint64>{};
    QTest::newRow("logistics, one sale day") << "4001"
                                             << "sale" << QList<qint64>{};
    // A buyer may only see entries filed under its own id.
    QTest::newRow("buyer sees no grower's lots") << "2001"
                                                 << "all" << QList<qint64>{2001};
    QTest::newRow("day without entries") << "1001"
                                         << "empty" << QList<qint64>{1001};
}

// Counts the matching tblLogboek entries directly, then requires spGetLogBoek to return that many
// rows, in ascending logid, with both user names filled in from tblUsers.
void TestShellProcedures::logbook()
{
    QFETCH(QString, user);
    QFETCH(QString, day);
    QFETCH(QList<qint64>, growers);

    // Starting from "WHERE 1 = 1" lets every condition below be appended with AND, whichever of
    // them apply.
    QString where = QStringLiteral(" WHERE 1 = 1");
    QVariantList values;
    // 0 asks for all days, and is what "all" sends.
    int veildatum = 0;
    if (day != QLatin1String("all")) {
        // "sale" uses StrongGold's sale day; "empty" uses DayZero plus one, day number 1, on which
        // no entry can fall.
        const QDate date = day == QLatin1String("sale") ? sellDateOf(StrongGold) : DayZero.addDays(1);
        veildatum = dayNumber(date);
        where += QStringLiteral(" AND logselldate >= ? AND logselldate < ?");
        // The half-open range from that day's start to the next day's start catches every time of
        // the day.
        values << m_db->dateTimeValue(date.startOfDay()) << m_db->dateTimeValue(date.addDays(1).startOfDay());
    }
    // The grower ids are numbers written into the IN list; an empty list means no grower filter.
    if (!growers.isEmpty()) {
        QStringList ids;
        for (qint64 g : growers)
            ids.append(QString::number(g));
        where += QStringLiteral(" AND loguserid IN (%1)").arg(ids.join(QLatin1Char(',')));
    }
    const qint64 expected =
        scalar(QStringLiteral("SELECT COUNT(*) FROM tblLogboek") + where, values).toLongLong();
    // The sale-day rows would prove nothing against an empty logbook, so the seed must have
    // entries that day.
    if (day == QLatin1String("sale"))
        QVERIFY2(expected > 0, "the coming sale has log entries");

    const Answer answer = call(user, QStringLiteral("spGetLogBoek"), {{"@veildatum", veildatum}});
    QCOMPARE(qint64(answer.rows.size()), expected);
    qint64 previous = 0;
    for (const QVariantMap &row : answer.rows) {
        const qint64 grower = row.value("loguserid").toLongLong();
        QVERIFY(growers.isEmpty() || growers.contains(grower));
        // logids must increase strictly; previous starts at 0 below any real id.
        QVERIFY(row.value("logid").toLongLong() > previous);
        previous = row.value("logid").toLongLong();
        // gebruiker1 is the name of loguserid and gebruiker2 the name of logusermutid.
        QCOMPARE(row.value("gebruiker1").toString(),
                 scalar(QStringLiteral("SELECT usrname FROM tblUsers WHERE usrid = ?"), {grower}).toString());
        QCOMPARE(row.value("gebruiker2").toString(),
                 scalar(QStringLiteral("SELECT usrname FROM tblUsers WHERE usrid = ?"),
                        {row.value("logusermutid")})
                     .toString());
        // logdatum must arrive as a real date-time value.
        QCOMPARE(row.value("logdatum").typeId(), QMetaType::QDateTime);
        if (day == QLatin1String("sale"))
            QCOMPARE(row.value("logselldate").toDateTime().date(), sellDateOf(StrongGold));
    }
}

// --- reference data and settings

void TestShellProcedures::conditionsAndQualities_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QVariant>("userId");
    QTest::addColumn<QList<int>>("used");

    // used lists the quality ids marked with UserCondition 1 for the given user, in answer order.
    QTest::newRow("grower's own") << "1001" << QVariant(1001) << QList<int>{10, 12, 15, 21, 26, 34};
    QTest::newRow("agent for sub-user") << "3001" << QVariant(1002) << QList<int>{11, 13, 17, 22};
    // A null @UserID, as on a first load, marks no quality.
    QTest::newRow("first load without grower") << "1001" << QVariant() << QList<int>{};
    QTest::newRow("buyer itself") << "2001" << QVariant(2001) << QList<int>{};
}

void TestShellProcedures::conditionsAndQualities()
{
    QFETCH(QString, user);
    QFETCH(QVariant, userId);
    QFETCH(QList<int>, used);

    // An expired class and an inactive quality stay out of the lists.
    m_db->exec(QStringLiteral("UPDATE tblConditions SET cndVervallen = 1 WHERE cndid = 6"));
    m_db->exec(QStringLiteral("UPDATE tblConditions SET cndActive = 0 WHERE cndid = 42"));
    // Resets both flags on every row when the case ends.
    auto restore = qScopeGuard(
        [&] { m_db->exec(QStringLiteral("UPDATE tblConditions SET cndVervallen = 0, cndActive = 1")); });

    const Answer classes = call(user, QStringLiteral("SpOverviewActiveConditions"), {});
    QList<int> classIds;
    for (const QVariantMap &row : classes.rows) {
        classIds.append(row.value("cndid").toInt());
        QVERIFY(row.value("cndconditionactive").toBool());
    }
    // Only classes 1 to 5 come back, once class 6 is expired.
    QCOMPARE(classIds, (QList<int>{1, 2, 3, 4, 5}));
    QCOMPARE(classes.rows.first().value("cndadditionaldescription").toString(),
             QStringLiteral("I - EERSTE KLASSE"));

    const Answer qualities = call(user, QStringLiteral("SpOverviewActiveQualities"), {{"@UserID", userId}});
    QList<int> ids;
    QList<int> marked;
    for (const QVariantMap &row : qualities.rows) {
        ids.append(row.value("cndid").toInt());
        QVERIFY(row.value("cndqualityactive").toBool());
        // UserCondition is 0 or 1; any other value fails.
        if (row.value("usercondition").toInt() == 1)
            marked.append(row.value("cndid").toInt());
        else
            QCOMPARE(row.value("usercondition").toInt(), 0);
    }
    // 32 active qualities starting at id 10, without the inactive 42.
    QCOMPARE(int(ids.size()), 32);
    QCOMPARE(ids.first(), 10);
    QVERIFY(!ids.contains(42));
    QCOMPARE(marked, used);
}

void TestShellProcedures::sysSetting_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("visual");
    QTest::addColumn<QVariant>("value");

    // Each row asks for a setting by name and visibility; an invalid value means the answer must
    // be null with no rows.
    QTest::newRow("photo location") << "PhotoLocation" << 0 << QVariant(QStringLiteral("productfotos/"));
    QTest::newRow("auto blind") << "AutoBlind" << 0 << QVariant(QStringLiteral("T"));
    // Names match exactly: the lower-case spelling finds nothing.
    QTest::newRow("names are exact") << "photolocation" << 0 << QVariant();
    QTest::newRow("unknown setting is null") << "GeenInstelling" << 0 << QVariant();
    // The same name with visibility 1 finds nothing.
    QTest::newRow("other visibility") << "PhotoLocation" << 1 << QVariant();
}

void TestShellProcedures::sysSetting()
{
    QFETCH(QString, name);
    QFETCH(int, visual);
    QFETCH(QVariant, value);

    // The client leaves the previous answer in @aValue; the server replaces it, also by null.
    const Answer answer =
        call(QStringLiteral("1001"), QStringLiteral("spGetSysSettingValue"),
             {{"@aName", name}, {"@aVisueel", visual}, {"@aValue", QStringLiteral("vorige")}});
    // An unknown setting replaces the leftover "vorige" with null and returns no row.
    if (!value.isValid()) {
        QVERIFY(answer.outIsNull(QStringLiteral("@aValue")));
        QVERIFY(answer.rows.isEmpty());
        return;
    }
    // A known setting comes back both in @aValue and as the single row.
    QCOMPARE(answer.out(QStringLiteral("@aValue")).toString(), value.toString());
    QCOMPARE(int(answer.rows.size()), 1);
    QCOMPARE(answer.rows.first().value("settingvalue").toString(), value.toString());
}

void TestShellProcedures::cultivar_data()
{
    // cultivar runs three rows: a cultivar with a photo file, one without, and an id no cultivar
    // has.
    QTest::addColumn<QString>("name"); // empty: an id no cultivar has
    QTest::addColumn<bool>("photo");

    QTest::newRow("with photo file") << "Strong Gold" << true;
    QTest::newRow("without photo file") << "Red Impression" << false;
    QTest::newRow("unknown cultivar") << "" << false;
}

// Looks the cultivar up by id and checks its row; a missing photo file or rights holder must come
// back null.
void TestShellProcedures::cultivar()
{
    QFETCH(QString, name);
    QFETCH(bool, photo);

    // An empty name uses 999999, an id no cultivar has; otherwise the id is read from tblCultivars
    // by description.
    const qint64 id =
        name.isEmpty()
            ? 999999
            : scalar(QStringLiteral("SELECT cltid FROM tblCultivars WHERE cltdescription = ?"), {name})
                  .toLongLong();
    const Answer answer =
        call(QStringLiteral("1001"), QStringLiteral("spGetCultivar"), {{"@CultivarId", id}});
    // An unknown id gives no row rather than an error.
    if (name.isEmpty()) {
        QVERIFY(answer.rows.isEmpty());
        return;
    }
    QCOMPARE(int(answer.rows.size()), 1);
    const QVariantMap row = answer.rows.first();
    QCOMPARE(row.value("cltid").toLongLong(), id);
    QCOMPARE(row.value("cltdescription").toString(), name);
    // cltactive must arrive as a real boolean.
    QCOMPARE(row.value("cltactive").typeId(), QMetaType::Bool);
    QVERIFY(row.value("cltactive").toBool());
    QVERIFY(!row.value("cltvervallen").toBool());
    // The demo leaves this column empty, and it must arrive as null.
    QVERIFY(!row.value("cltkwekersrechthouderid").isValid());
    // With a photo, the file name equals the stored one; without one, the field is null.
    if (photo)
        QCOMPARE(
            row.value("cltphotofile").toString(),
            scalar(QStringLiteral("SELECT cltPhotoFile FROM tblCultivars WHERE cltid = ?"), {id}).toString());
    else
        QVERIFY(!row.value("cltphotofile").isValid());
}

// Runs the cases with a core application and no GUI, whose event loop delivers the socket replies
// and broadcasts that the waits and spies rely on.
QTEST_GUILESS_MAIN(TestShellProcedures)
#include "tst_shellprocedures.moc"
