// Log-on against a real kvz-server process on a fresh demo database: the outcomes 0 to 6 and the answer's
// values, and the log-on rules called directly.

#include "kvzserverprocess.h"

#include "auction/database.h"
#include "auction/demoseed.h"
#include "auction/logon.h"
#include "auction/passwordhash.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kit::ClientDataSet;
using kit::ClientSocket;

namespace {

// Accounts the test makes through the administration procedures.
const QString MixedCase = QStringLiteral("Bakker");
// Password of the MixedCase account; blockingEndsTheSession also gives it to "Tijdelijk" as the
// new password, and administrationIsRefused logs MixedCase on with it to show the account was left
// unchanged.
const QString MixedCasePassword = QStringLiteral("Geheim!Bakker1");
// Added and then blocked in initTestCase, so its right password gives outcome 3 while a wrong one
// still gives 2.
const QString Blocked = QStringLiteral("Geblokt");
// Buyer account whose usrmultilogin flag initTestCase sets in tblUsers, so a second session of it
// is accepted while a first one is held.
const QString MultiLogin = QStringLiteral("Meervoud");
// Expected to log on with outcome 0 even while the system is switched off.
const QString Administration = QStringLiteral("Beheer"); // account type 7
// Shared password of every account added here except MixedCase, and of the "Nieuw" account that
// administrationIsRefused must never see created.
const QString OtherPassword = QStringLiteral("Wachtwoord!123");

// What outcome() does before its attempt: nothing, keep a session of the same account open in
// m_held, or switch the system off through spAdminSystemActive.
enum class Setup { None, HoldSession, SystemOff };

} // namespace

// Registers Setup so QTest columns and QFETCH can carry it.
Q_DECLARE_METATYPE(Setup)

class TestLogon : public QObject {
    Q_OBJECT

private:
    // One server for the whole test: accounts, blocks and passwords set by one test function stay
    // in place for the later ones.
    KvzServerProcess m_server;
    std::unique_ptr<ClientSocket> m_admin; // the auctioneer, logged on for the whole test
    // Sessions kept open for the HoldSession rows; cleanup() drops them after each row so the next
    // row does not find its account still logged on.
    std::vector<std::unique_ptr<ClientSocket>> m_held;

    // Every attempt gets a fresh socket. The socket is returned even when the log-on is refused,
    // so the caller can still read its logonParameters; verified receives what m_server.logOn
    // reports.
    std::unique_ptr<ClientSocket> logOn(const QString &user, const QString &password, bool *verified)
    {
        auto socket = std::make_unique<ClientSocket>();
        socket->setAppName(QStringLiteral("tst_logon"));
        *verified = m_server.logOn(*socket, user, password);
        return socket;
    }

    // Runs a stored procedure on the given session, copying each map entry into a parameter of the
    // same name; a refusal surfaces as the kit::Error that administrationIsRefused catches.
    void exec(ClientSocket &socket, const QString &procedure, const QVariantMap &params)
    {
        ClientDataSet ds;
        ds.setSocket(&socket);
        ds.setKind(ClientDataSet::Kind::StoredProc);
        ds.setName(procedure);
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            ds.params().set(it.key(), it.value());
        ds.execute();
    }

    // Adds an account through the auctioneer's session; the display name is the login name
    // upper-cased (Bakker gives BAKKER) and the level is always 1.
    void addUser(const QString &login, const QString &password, int userType, int accountType)
    {
        exec(*m_admin, QStringLiteral("spAdminUserAdd"),
             {{QStringLiteral("@LoginName"), login},
              {QStringLiteral("@Password"), password},
              {QStringLiteral("@Name"), login.toUpper()},
              {QStringLiteral("@UserType"), userType},
              {QStringLiteral("@AccountType"), accountType},
              {QStringLiteral("@Level"), 1}});
    }

private slots:
    // The log-on throttle is off, so the many wrong passwords in outcome() are all checked instead
    // of holding accounts back. The auctioneer must be logged on before any addUser or exec call,
    // since those all run on m_admin.
    void initTestCase()
    {
        QVERIFY2(m_server.start(KvzServerProcess::withoutLogonThrottle()),
                 qPrintable(m_server.errorString()));
        m_admin = std::make_unique<ClientSocket>();
        QVERIFY(m_server.logOn(*m_admin, QStringLiteral("5001")));
        addUser(MixedCase, MixedCasePassword, auction::Kweker, 4);
        addUser(Blocked, OtherPassword, auction::Kweker, 4);
        addUser(MultiLogin, OtherPassword, auction::Koper, 0);
        addUser(Administration, OtherPassword, auction::Medewerker, 7);
        // Blocking happens after the account is added, through the same administrative session.
        exec(*m_admin, QStringLiteral("spAdminUserBlock"),
             {{QStringLiteral("@LoginName"), Blocked}, {QStringLiteral("@Blocked"), true}});

        // Multi-login is an account right: the auctioneer sets it in the user table.
        ClientDataSet users;
        // The edit goes through the auctioneer's session, so the server applies it with the
        // auctioneer's rights.
        users.setSocket(m_admin.get());
        users.setName(QStringLiteral("tblUsers"));
        users.open();
        // Moves to the account's row; fails the setup if the row is not found.
        QVERIFY(users.locate(QStringLiteral("usrloginname"), MultiLogin));
        users.edit();
        users.fieldByName(QStringLiteral("usrmultilogin")).setValue(true);
        users.post();
        // Sends the edited row to the server; the check after it confirms that nothing was left
        // unapplied.
        users.applyUpdates();
        QVERIFY(!users.updatesPending());
    }

    // Runs after every row, also after a failed one, so a SystemOff row never leaves the system
    // switched off for the rows that follow.
    void cleanup()
    {
        m_held.clear();
        exec(*m_admin, QStringLiteral("spAdminSystemActive"), {{QStringLiteral("@Active"), true}});
    }

    // The auctioneer's socket is released before the server process is stopped.
    void cleanupTestCase()
    {
        m_admin.reset();
        QVERIFY(m_server.stop());
    }

    // The result column is the LoginResult: 0 ok, 1 unknown user, 2 wrong password, 3 blocked, 4
    // already logged on, 5 system inactive. A wrong password gives 2 even when the account is
    // blocked, held or the system is off, so a refusal never reveals those states without the
    // right password.
    void outcome_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<Setup>("setup");
        QTest::addColumn<int>("result");

        // A demo grower account; its password comes from the demo seed.
        const QString grower = QStringLiteral("1001");
        const QString growerPassword = KvzServerProcess::demoPassword(grower);
        QTest::newRow("right") << grower << growerPassword << Setup::None << 0;
        QTest::newRow("unknown user") << QStringLiteral("9999") << growerPassword << Setup::None << 1;
        QTest::newRow("empty user") << QString() << growerPassword << Setup::None << 1;
        // 1001's password given for 1002: the account exists, so the outcome is 2, not 1.
        QTest::newRow("wrong password") << QStringLiteral("1002") << growerPassword << Setup::None << 2;
        QTest::newRow("empty password") << QStringLiteral("1002") << QStringLiteral("") << Setup::None << 2;
        QTest::newRow("right, letters in the name") << MixedCase << MixedCasePassword << Setup::None << 0;
        // Login names are compared case-sensitively: "bakker" and "BAKKER" are both unknown.
        QTest::newRow("wrong case of the name")
            << MixedCase.toLower() << MixedCasePassword << Setup::None << 1;
        QTest::newRow("wrong case of the name, upper")
            << MixedCase.toUpper() << MixedCasePassword << Setup::None << 1;
        // Passwords are compared exactly: lower-casing the password or appending a space gives 2.
        QTest::newRow("wrong case of the password")
            << QStringLiteral("1002") << KvzServerProcess::demoPassword(QStringLiteral("1002")).toLower()
            << Setup::None << 2;
        QTest::newRow("password with a space added")
            << QStringLiteral("1002") << KvzServerProcess::demoPassword(QStringLiteral("1002")) + u' '
            << Setup::None << 2;
        QTest::newRow("blocked") << Blocked << OtherPassword << Setup::None << 3;
        QTest::newRow("blocked, wrong password") << Blocked << growerPassword << Setup::None << 2;
        // 2001 is logged on already in m_held, so a second log-on with the right password gives 4.
        QTest::newRow("already logged on")
            << QStringLiteral("2001") << KvzServerProcess::demoPassword(QStringLiteral("2001"))
            << Setup::HoldSession << 4;
        // The held session uses 2002's right password; the attempt uses 1001's, which gives 2.
        QTest::newRow("already logged on, wrong password")
            << QStringLiteral("2002") << growerPassword << Setup::HoldSession << 2;
        // With usrmultilogin set, a second session of the same account is accepted.
        QTest::newRow("multi-login allowed") << MultiLogin << OtherPassword << Setup::HoldSession << 0;
        QTest::newRow("system inactive")
            << QStringLiteral("1002") << KvzServerProcess::demoPassword(QStringLiteral("1002"))
            << Setup::SystemOff << 5;
        QTest::newRow("system inactive, wrong password")
            << QStringLiteral("1002") << growerPassword << Setup::SystemOff << 2;
        // The account with account type 7 is not kept out by the inactive system.
        QTest::newRow("system inactive, administration account")
            << Administration << OtherPassword << Setup::SystemOff << 0;
    }

    // Checks the outcome, that verified and isLoggedOn agree with it, and what a refused session
    // can still see and do.
    void outcome()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(Setup, setup);
        QFETCH(int, result);

        if (setup == Setup::HoldSession) {
            // The account is logged on already (with its right password).
            bool held = false;
            // MultiLogin is not a demo account, so its right password is OtherPassword; every
            // other held account uses its demo password.
            const QString right = user == MultiLogin ? OtherPassword : KvzServerProcess::demoPassword(user);
            m_held.push_back(logOn(user, right, &held));
            // The held session itself must be accepted, or the row would not test a second log-on.
            QVERIFY(held);
        } else if (setup == Setup::SystemOff) {
            exec(*m_admin, QStringLiteral("spAdminSystemActive"), {{QStringLiteral("@Active"), false}});
        }

        // Starts true so that a refusal has to set it false.
        bool verified = true;
        std::unique_ptr<ClientSocket> socket = logOn(user, password, &verified);
        const QVariantMap answer = socket->logonParameters();
        QCOMPARE(answer.value(QStringLiteral("LoginResult")).toInt(), result);
        QCOMPARE(verified, result == 0);
        QCOMPARE(socket->isLoggedOn(), result == 0);
        if (result != 0) {
            // A refused log-on tells nothing about the account, and the session can do nothing.
            QCOMPARE(answer.value(QStringLiteral("UserID")).toLongLong(), qint64(0));
            QCOMPARE(answer.value(QStringLiteral("UserName")).toString(), QString());
            // Opening a producer's lots on the refused session must throw.
            ClientDataSet lots;
            lots.setSocket(socket.get());
            lots.setName(QStringLiteral("tblSupplyFilteredKweker"));
            lots.params().set(QStringLiteral("producerid"), 1001);
            QVERIFY_THROWS_EXCEPTION(kit::Error, lots.open());
        }
        // Clock values come with every answer: the client starts its timers with them.
        QVERIFY(answer.value(QStringLiteral("ServerTime")).toDateTime().isValid());
        // ServerMode is present in every answer, refused or not.
        QVERIFY(answer.contains(QStringLiteral("ServerMode")));
    }

    // Expected values for three demo accounts, as the demo seed sets them.
    void answerOfAGoodLogOn_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("userType");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::newRow("grower") << QStringLiteral("1002") << 1 << 1 << QStringLiteral("GEBR. KOOPMAN")
                                << QStringLiteral("P.");
        QTest::newRow("agent") << QStringLiteral("3001") << 4 << 2
                               << QStringLiteral("COMMISSIEHANDEL DUIN EN BOLLEN") << QStringLiteral("M.");
        QTest::newRow("logistics") << QStringLiteral("4001") << 3 << 1 << QStringLiteral("MIRVEL LOGISTIEK")
                                   << QStringLiteral("LOG");
    }

    // Checks that every answer key is present and has the right type, then the account's values.
    void answerOfAGoodLogOn()
    {
        QFETCH(QString, user);
        QFETCH(int, userType);
        QFETCH(int, level);
        QFETCH(QString, name);
        QFETCH(QString, initials);

        bool verified = false;
        // Uses the account's demo password, so the log-on must be accepted.
        std::unique_ptr<ClientSocket> socket = logOn(user, KvzServerProcess::demoPassword(user), &verified);
        QVERIFY(verified);
        const QVariantMap answer = socket->logonParameters();
        const QStringList names{QStringLiteral("LoginResult"),      QStringLiteral("UserType"),
                                QStringLiteral("UserID"),           QStringLiteral("UserName"),
                                QStringLiteral("UserInitials"),     QStringLiteral("UserLevel"),
                                QStringLiteral("VerhandelPeriode"), QStringLiteral("NextMatch"),
                                QStringLiteral("ServerTime"),       QStringLiteral("CatalogDate"),
                                QStringLiteral("NextCatalogDate"),  QStringLiteral("ServerMode"),
                                QStringLiteral("TelNrKVZ")};
        // The key name is printed when one is missing.
        for (const QString &key : names)
            QVERIFY2(answer.contains(key), qPrintable(key));

        // An integer value may arrive as Int or as LongLong; both are accepted.
        const auto isInteger = [&](const QString &key) {
            const int type = answer.value(key).typeId();
            return type == QMetaType::LongLong || type == QMetaType::Int;
        };
        for (const char *key :
             {"LoginResult", "UserType", "UserID", "UserLevel", "VerhandelPeriode", "ServerMode"})
            QVERIFY2(isInteger(QString::fromLatin1(key)), key);
        // Each date key must be a valid QDateTime, not just a value convertible to one.
        for (const char *key : {"NextMatch", "ServerTime", "CatalogDate", "NextCatalogDate"}) {
            QCOMPARE(answer.value(QString::fromLatin1(key)).typeId(), QMetaType::QDateTime);
            QVERIFY2(answer.value(QString::fromLatin1(key)).toDateTime().isValid(), key);
        }
        for (const char *key : {"UserName", "UserInitials", "TelNrKVZ"})
            QCOMPARE(answer.value(QString::fromLatin1(key)).typeId(), QMetaType::QString);

        QCOMPARE(answer.value(QStringLiteral("LoginResult")).toInt(), 0);
        // For the demo accounts the user id is the numeric login name: "3001" gives 3001.
        QCOMPARE(answer.value(QStringLiteral("UserID")).toLongLong(), user.toLongLong());
        QCOMPARE(answer.value(QStringLiteral("UserType")).toInt(), userType);
        QCOMPARE(answer.value(QStringLiteral("UserLevel")).toInt(), level);
        QCOMPARE(answer.value(QStringLiteral("UserName")).toString(), name);
        QCOMPARE(answer.value(QStringLiteral("UserInitials")).toString(), initials);
        // The phone number is the same for every account.
        QCOMPARE(answer.value(QStringLiteral("TelNrKVZ")).toString(), QStringLiteral("0252-417700"));
        const int mode = answer.value(QStringLiteral("ServerMode")).toInt();
        // ServerMode lies in the range 0 to 3.
        QVERIFY(mode >= 0 && mode <= 3);
        QVERIFY(answer.value(QStringLiteral("VerhandelPeriode")).toInt() > 0);
        const QDate catalog = answer.value(QStringLiteral("CatalogDate")).toDate();
        // The next catalog date comes after the current one.
        QVERIFY(answer.value(QStringLiteral("NextCatalogDate")).toDate() > catalog);
        // The server runs on the same machine, so its clock may differ from the local one by less
        // than 600 seconds.
        QVERIFY(qAbs(answer.value(QStringLiteral("ServerTime"))
                         .toDateTime()
                         .secsTo(QDateTime::currentDateTime())) < 600);
    }

    // The session of a blocked account ends; its next log-on gets outcome 3.
    void blockingEndsTheSession()
    {
        // A fresh buyer account, so blocking it leaves the accounts of the other test functions
        // alone.
        addUser(QStringLiteral("Tijdelijk"), OtherPassword, auction::Koper, 0);
        bool verified = false;
        // Tijdelijk must be logged on before it is blocked.
        std::unique_ptr<ClientSocket> socket = logOn(QStringLiteral("Tijdelijk"), OtherPassword, &verified);
        QVERIFY(verified);
        exec(*m_admin, QStringLiteral("spAdminUserBlock"),
             {{QStringLiteral("@LoginName"), QStringLiteral("Tijdelijk")},
              {QStringLiteral("@Blocked"), true}});
        // Blocking ends the live session; this waits up to 20 seconds for the socket to go down.
        QTRY_VERIFY_WITH_TIMEOUT(!socket->isActive(), 20000);
        // The next log-on with the still-right password gets outcome 3.
        socket = logOn(QStringLiteral("Tijdelijk"), OtherPassword, &verified);
        QVERIFY(!verified);
        QCOMPARE(socket->logonParameters().value(QStringLiteral("LoginResult")).toInt(), 3);

        // Unblocking and then changing the password: the old password now gives 2 and the new one
        // is accepted, so both changes take effect at once.
        exec(*m_admin, QStringLiteral("spAdminUserBlock"),
             {{QStringLiteral("@LoginName"), QStringLiteral("Tijdelijk")},
              {QStringLiteral("@Blocked"), false}});
        exec(*m_admin, QStringLiteral("spAdminUserPassword"),
             {{QStringLiteral("@LoginName"), QStringLiteral("Tijdelijk")},
              {QStringLiteral("@Password"), MixedCasePassword}});
        socket = logOn(QStringLiteral("Tijdelijk"), OtherPassword, &verified);
        QCOMPARE(socket->logonParameters().value(QStringLiteral("LoginResult")).toInt(), 2);
        socket = logOn(QStringLiteral("Tijdelijk"), MixedCasePassword, &verified);
        QVERIFY(verified);
    }

    // An empty user means the call runs on the auctioneer's session; any other user logs on with
    // its demo password and must be denied. The auctioneer's rows carry invalid values: a short
    // password, an existing login name, user type 9, and "bakker", which is unknown because names
    // are case-sensitive.
    void administrationIsRefused_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QVariantMap>("params");
        // One set of parameters used by two rows; it would add "Nieuw", which the check at the end
        // of the test must never find.
        const QVariantMap add{{QStringLiteral("@LoginName"), QStringLiteral("Nieuw")},
                              {QStringLiteral("@Password"), OtherPassword},
                              {QStringLiteral("@Name"), QStringLiteral("NIEUW")},
                              {QStringLiteral("@UserType"), 1},
                              {QStringLiteral("@AccountType"), 4},
                              {QStringLiteral("@Level"), 1}};
        QTest::newRow("grower adds a user")
            << QStringLiteral("1001") << QStringLiteral("spAdminUserAdd") << add;
        QTest::newRow("logistics adds a user")
            << QStringLiteral("4001") << QStringLiteral("spAdminUserAdd") << add;
        QTest::newRow("agent sets a password")
            << QStringLiteral("3001") << QStringLiteral("spAdminUserPassword")
            << QVariantMap{{QStringLiteral("@LoginName"), MixedCase},
                           {QStringLiteral("@Password"), OtherPassword}};
        QTest::newRow("buyer blocks a grower")
            << QStringLiteral("2002") << QStringLiteral("spAdminUserBlock")
            << QVariantMap{{QStringLiteral("@LoginName"), MixedCase}, {QStringLiteral("@Blocked"), true}};
        QTest::newRow("grower stops the system")
            << QStringLiteral("1002") << QStringLiteral("spAdminSystemActive")
            << QVariantMap{{QStringLiteral("@Active"), false}};
        QTest::newRow("short password") << QString() << QStringLiteral("spAdminUserPassword")
                                        << QVariantMap{{QStringLiteral("@LoginName"), MixedCase},
                                                       {QStringLiteral("@Password"), QStringLiteral("kort")}};
        // 1001 already exists, so adding it again is refused.
        QTest::newRow("existing name") << QString() << QStringLiteral("spAdminUserAdd")
                                       << QVariantMap{{QStringLiteral("@LoginName"), QStringLiteral("1001")},
                                                      {QStringLiteral("@Password"), OtherPassword},
                                                      {QStringLiteral("@UserType"), 1},
                                                      {QStringLiteral("@AccountType"), 4},
                                                      {QStringLiteral("@Level"), 1}};
        QTest::newRow("unknown user type")
            << QString() << QStringLiteral("spAdminUserAdd")
            << QVariantMap{{QStringLiteral("@LoginName"), QStringLiteral("Nieuw")},
                           {QStringLiteral("@Password"), OtherPassword},
                           {QStringLiteral("@UserType"), 9},
                           {QStringLiteral("@AccountType"), 4},
                           {QStringLiteral("@Level"), 1}};
        QTest::newRow("unknown user") << QString() << QStringLiteral("spAdminUserBlock")
                                      << QVariantMap{{QStringLiteral("@LoginName"), MixedCase.toLower()},
                                                     {QStringLiteral("@Blocked"), true}};
    }

    // Only administrators manage accounts, and they too only with valid values; nothing changes otherwise.
    void administrationIsRefused()
    {
        QFETCH(QString, user);
        QFETCH(QString, procedure);
        QFETCH(QVariantMap, params);
        // own keeps the non-administrator's socket alive for the call; without a user, socket
        // stays the auctioneer's.
        std::unique_ptr<ClientSocket> own;
        ClientSocket *socket = m_admin.get();
        if (!user.isEmpty()) {
            bool verified = false;
            own = logOn(user, KvzServerProcess::demoPassword(user), &verified);
            QVERIFY(verified);
            socket = own.get();
        }
        try {
            exec(*socket, procedure, params);
            // Reached only if exec returned normally.
            QFAIL("the call was accepted");
        } catch (const kit::Error &error) {
            QVERIFY(!error.message().isEmpty());
            // Only a non-administrator's refusal must be of kind Denied; for the auctioneer's
            // invalid values any error with a message will do.
            if (!user.isEmpty())
                QCOMPARE(error.kind(), kit::Error::Kind::Denied);
        }
        // Nobody was added, blocked or given a new password, and the system still runs.
        bool verified = false;
        // "Nieuw" is still unknown (outcome 1) and MixedCase still logs on with its own password,
        // so no row added, blocked or changed an account.
        std::unique_ptr<ClientSocket> check = logOn(QStringLiteral("Nieuw"), OtherPassword, &verified);
        QCOMPARE(check->logonParameters().value(QStringLiteral("LoginResult")).toInt(), 1);
        check = logOn(MixedCase, MixedCasePassword, &verified);
        QVERIFY2(verified, "the account's log-on changed");
    }

    // The desktop client keeps its socket and connects anew for every attempt; the server ends a refused
    // connection once the answer is out, so the refusal reaches the client before the end does.
    void wrongThenRightOnOneSocket()
    {
        // One socket for both attempts, as the desktop client keeps it.
        ClientSocket socket;
        socket.setAppName(QStringLiteral("tst_logon"));
        QStringList events;
        // Records the socket's ups and downs and each log-on answer in the order they arrive.
        connect(&socket, &ClientSocket::statusChanged, this,
                [&](bool active) { events << (active ? QStringLiteral("up") : QStringLiteral("down")); });
        connect(&socket, &ClientSocket::logonParams, this, [&](bool, const QVariantMap &params) {
            events
                << QStringLiteral("LoginResult %1").arg(params.value(QStringLiteral("LoginResult")).toInt());
        });
        // "fout" is not 1002's password, so this attempt is refused.
        QVERIFY(!m_server.logOn(socket, QStringLiteral("1002"), QStringLiteral("fout")));
        // Waits until the server has ended the refused connection before the next attempt.
        QTRY_VERIFY_WITH_TIMEOUT(!socket.isActive(), 20000);
        // Without a password argument the demo password is used; the same socket connects anew.
        QVERIFY(m_server.logOn(socket, QStringLiteral("1002")));
        // The refusal arrives between the first up and the down, and the second connection is
        // accepted.
        QCOMPARE(events, QStringList({"up", "LoginResult 2", "down", "up", "LoginResult 0"}));
    }

    // The rules as functions, on a database of its own.
    void rulesWithoutAServer()
    {
        // The database lives in a temporary directory that goes away when the test function ends.
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The scratch database is created first, then opened by its URL and filled with the demo
        // seed.
        ScratchDatabase database;
        QVERIFY2(database.create(dir.filePath(QStringLiteral("r.db"))), qPrintable(database.errorString()));
        auction::Database db = auction::Database::open(database.url());
        auction::seedDemo(db);
        const QString password = KvzServerProcess::demoPassword(QStringLiteral("3001"));
        // Tells decideLogon whether the user id is logged on elsewhere; here it never is.
        const auto nobodyElse = [](qint64) { return false; };
        // As a log-on does it: the account, its password check, the rules.
        const auto check = [&db](const QString &user, const QString &given,
                                 const std::function<bool(qint64)> &elsewhere) {
            // The look-up runs first; its result, possibly empty, goes both to the password check
            // and to the rules.
            const std::optional<auction::LogonAccount> account = auction::findLogonAccount(db, user);
            return auction::decideLogon(db, account, auction::passwordMatches(account, given), elsewhere);
        };

        // 3001's demo password with nobody else logged on gives Ok and the account's values.
        auction::LogonCheck result = check(QStringLiteral("3001"), password, nobodyElse);
        QCOMPARE(result.result, auction::LoginResult::Ok);
        QCOMPARE(result.actor.userId, qint64(3001));
        QCOMPARE(result.actor.userType, int(auction::Koper));
        QCOMPARE(result.actor.accountType, 1);
        QCOMPARE(result.actor.level, 2);
        QCOMPARE(result.actor.loginName, QStringLiteral("3001"));
        // A lower-cased password is wrong and an unknown name is UnknownUser, as on the server.
        QCOMPARE(check(QStringLiteral("3001"), password.toLower(), nobodyElse).result,
                 auction::LoginResult::WrongPassword);
        QCOMPARE(check(QStringLiteral("3001x"), password, nobodyElse).result,
                 auction::LoginResult::UnknownUser);

        // The callback receives the user id being checked; asked records it to show 3001 was asked
        // about.
        qint64 asked = 0;
        result = check(QStringLiteral("3001"), password, [&](qint64 id) {
            asked = id;
            return true;
        });
        QCOMPARE(result.result, auction::LoginResult::AlreadyLoggedOn);
        QCOMPARE(asked, qint64(3001));
        QCOMPARE(result.actor.userId, qint64(0)); // no account for a refused log-on

        // A setting value of '0' switches the system off, as isSystemActive confirms.
        db.exec(
            QStringLiteral("INSERT INTO tblSysSettings (sysname, sysvalue, sysvisueel) VALUES (?, '0', 0)"),
            {auction::systemActiveSetting()});
        QVERIFY(!auction::isSystemActive(db));
        QCOMPARE(check(QStringLiteral("3001"), password, nobodyElse).result,
                 auction::LoginResult::SystemInactive);
        // The auctioneer 5001 is still accepted while the system is inactive.
        QCOMPARE(
            check(QStringLiteral("5001"), KvzServerProcess::demoPassword(QStringLiteral("5001")), nobodyElse)
                .result,
            auction::LoginResult::Ok);
        // With usrVervallen set the outcome is Blocked, although the system is still inactive:
        // blocking is decided before the inactive system.
        db.exec(QStringLiteral("UPDATE tblUsers SET usrVervallen = 1 WHERE usrid = 3001"));
        QCOMPARE(check(QStringLiteral("3001"), password, nobodyElse).result, auction::LoginResult::Blocked);
        // A stored hash that cannot match gives WrongPassword, not Failure; the account is still
        // blocked, and the wrong password is decided first.
        db.exec(QStringLiteral("UPDATE tblUsers SET usrPasswordHash = 'kapot' WHERE usrid = 3001"));
        QCOMPARE(check(QStringLiteral("3001"), password, nobodyElse).result,
                 auction::LoginResult::WrongPassword);

        // A database that fails: the look-up throws, the rules answer Failure.
        const std::optional<auction::LogonAccount> account =
            auction::findLogonAccount(db, QStringLiteral("1001"));
        QVERIFY(account);
        // Closing the connection makes every later query fail.
        db.connection().close();
        QVERIFY_THROWS_EXCEPTION(kit::Error, auction::findLogonAccount(db, QStringLiteral("1001")));
        // With the database closed the rules answer Failure instead of throwing, even for a
        // password that matches.
        QCOMPARE(auction::decideLogon(db, account, true, nobodyElse).result, auction::LoginResult::Failure);
    }
};

// No GUI is needed: the test runs on a core application.
QTEST_GUILESS_MAIN(TestLogon)
#include "tst_logon.moc"
