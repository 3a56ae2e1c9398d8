/*
 * Decides a log-on and builds the answer sent to the client. logonStep reads the account at once.
 * It hands the kit two closures: a password check that holds only copies of the account and
 * password, and a decision that receives the match result. The decision runs decideLogon with a
 * probe over the server's other sessions and other instances. answerOf then packs the outcome, the
 * sale day's clock values and the helpdesk number into the answer. Settings are read only from
 * tblSysSettings rows whose sysvisueel is 0.
 */
#include "logon.h"

#include "auctionserver.h"
#include "database.h"
#include "passwordhash.h"
#include "saleday.h"

#include "kit/error.h"
#include "kit/server/server.h"
#include "kit/server/session.h"

#include <QDateTime>
#include <QSqlQuery>

namespace auction {

namespace {

// Compared with Actor::accountType, which findLogonAccount reads from usrNewAcounttype.
constexpr int AdministrationAccount = 7;

QString settingValue(const Database &db, const QString &name)
{
    // A missing row and a NULL sysvalue both give a null QString. Query errors pass through to the
    // caller: answerOf swallows them, and decideLogon turns them into Failure.
    const QVariant value = db.scalar(
        QStringLiteral("SELECT sysvalue FROM tblSysSettings WHERE sysname = ? AND sysvisueel = 0"), {name});
    return value.isNull() ? QString() : value.toString();
}

// Used only for the log line; Failure and any value outside the enum both read "failure".
const char *outcomeName(LoginResult result)
{
    switch (result) {
    case LoginResult::Ok:
        return "ok";
    case LoginResult::UnknownUser:
        return "unknown user";
    case LoginResult::WrongPassword:
        return "wrong password";
    case LoginResult::Blocked:
        return "blocked";
    case LoginResult::AlreadyLoggedOn:
        return "already logged on";
    case LoginResult::SystemInactive:
        return "system inactive";
    case LoginResult::Failure:
        break;
    }
    return "failure";
}

// Every answer carries the same user keys. For any result but Ok they hold 0 or empty text, so a
// refused client sees no account values.
kit::server::LogonAnswer answerOf(const Database &db, const SaleDay *saleDay,
                                  const kit::server::Session &session,
                                  const kit::server::LogonRequest &request, const LogonCheck &check)
{
    kit::server::LogonAnswer answer;
    QVariantMap &params = answer.params;
    params.insert(QStringLiteral("LoginResult"), int(check.result));
    const bool ok = check.result == LoginResult::Ok;
    params.insert(QStringLiteral("UserType"), ok ? check.actor.userType : 0);
    params.insert(QStringLiteral("UserID"), ok ? check.actor.userId : qint64(0));
    params.insert(QStringLiteral("UserName"), ok ? check.userName : QString());
    params.insert(QStringLiteral("UserInitials"), ok ? check.initials : QString());
    params.insert(QStringLiteral("UserLevel"), ok ? check.actor.level : 0);

    // Inserted after the user keys, so a sale-day value with the same name would replace one of
    // them.
    if (saleDay) {
        const QVariantMap values = saleDay->logonValues();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            params.insert(it.key(), it.value());
    } else {
        // With no sale day, the period and mode are 0, the dates are invalid QDateTimes and
        // ServerTime is this server's current clock.
        params.insert(QStringLiteral("VerhandelPeriode"), 0);
        params.insert(QStringLiteral("NextMatch"), QDateTime());
        params.insert(QStringLiteral("ServerTime"), QDateTime::currentDateTime());
        params.insert(QStringLiteral("CatalogDate"), QDateTime());
        params.insert(QStringLiteral("NextCatalogDate"), QDateTime());
        params.insert(QStringLiteral("ServerMode"), 0);
    }
    QString helpdesk;
    try {
        helpdesk = settingValue(db, QStringLiteral("TelNrKVZ"));
    } catch (const kit::Error &) {
        // The answer goes out without it.
    }
    // Inserted even when the lookup failed, so the key is present in every answer, empty or not.
    params.insert(QStringLiteral("TelNrKVZ"), helpdesk);

    // Only an Ok check marks the session verified and gives it an account.
    answer.verified = ok;
    if (ok)
        answer.account = check.actor.toAccount();
    // Logs every outcome, with both its number and its name.
    qCInfo(lcAuction, "session %d: log-on of '%s' (%s, %s): %d %s", session.id(), qPrintable(request.user),
           qPrintable(request.app), qPrintable(request.version), int(check.result),
           outcomeName(check.result));
    return answer;
}

} // namespace

bool isAdministrator(const Actor &actor)
{
    return actor.userType == Veilmeester || actor.accountType == AdministrationAccount;
}

void requireAdministrator(const kit::server::Context &context)
{
    if (!isAdministrator(actorOf(context)))
        throw kit::Error(QStringLiteral("Alleen voor de beheerder van de veiling"), kit::Error::Kind::Denied);
}

QString systemActiveSetting()
{
    return QStringLiteral("SystemActive");
}

bool isSystemActive(const Database &db)
{
    // Trimmed and lowercased before the comparison, so " False " counts as off. Any other text
    // means active, including "2" and the empty value of a missing setting.
    const QString value = settingValue(db, systemActiveSetting()).trimmed().toLower();
    static const QStringList off{QStringLiteral("0"), QStringLiteral("f"), QStringLiteral("false"),
                                 QStringLiteral("n"), QStringLiteral("nee")};
    return !off.contains(value);
}

std::optional<LogonAccount> findLogonAccount(const Database &db, const QString &user)
{
    // No query runs for an empty name.
    if (user.isEmpty())
        return std::nullopt;
    // '=' compares text by case in both engines: "1001" and a differently cased name are different users.
    QSqlQuery q =
        db.exec(QStringLiteral("SELECT usrid, usrPasswordHash, usractive, usrVervallen, usrUserType, "
                               "usrLevel, usrNewAcounttype, usrmultilogin, usrname, usrinitials, "
                               "usrloginname FROM tblUsers WHERE usrloginname = ?"),
                {user});
    // Exact match only, whatever collation a database was created with.
    if (!q.next() || q.value(10).toString() != user)
        return std::nullopt;
    // Column indices follow the SELECT list. For example, usractive 1 with usrVervallen 1 still
    // gives blocked, and so does usractive 0 on its own.
    LogonAccount account;
    account.passwordHash = q.value(1).toString();
    account.blocked = q.value(2).toInt() == 0 || q.value(3).toInt() != 0;
    account.multiLogin = q.value(7).toInt() != 0;
    account.actor.userId = q.value(0).toLongLong();
    account.actor.userType = q.value(4).toInt();
    account.actor.level = q.value(5).toInt();
    account.actor.accountType = q.value(6).toInt();
    account.actor.loginName = user;
    account.userName = q.value(8).toString();
    account.initials = q.value(9).toString();
    return account;
}

bool passwordMatches(const std::optional<LogonAccount> &account, const QString &password)
{
    // Without an account, the hash function is never called.
    return account && PasswordHash::verify(account->passwordHash, password);
}

LogonCheck decideLogon(const Database &db, const std::optional<LogonAccount> &account, bool passwordMatched,
                       const std::function<bool(qint64)> &loggedOnElsewhere)
{
    LogonCheck check;
    try {
        // The order fixes which result wins: a wrong password on a blocked account gives
        // WrongPassword. isSystemActive queries the database only for non-administrators. An empty
        // loggedOnElsewhere skips the duplicate check.
        if (!account)
            check.result = LoginResult::UnknownUser;
        else if (!passwordMatched)
            check.result = LoginResult::WrongPassword;
        else if (account->blocked)
            check.result = LoginResult::Blocked;
        else if (!isAdministrator(account->actor) && !isSystemActive(db))
            check.result = LoginResult::SystemInactive;
        else if (!account->multiLogin && loggedOnElsewhere && loggedOnElsewhere(account->actor.userId))
            check.result = LoginResult::AlreadyLoggedOn;
        else
            check.result = LoginResult::Ok;
    } catch (const kit::Error &error) {
        qCWarning(lcAuction, "log-on check failed: %s", qPrintable(error.message()));
        check.result = LoginResult::Failure;
    } catch (const std::exception &error) {
        qCWarning(lcAuction, "log-on check failed: %s", error.what());
        check.result = LoginResult::Failure;
    }
    // After a Failure or any other refusal, actor, userName and initials keep their defaults.
    if (check.result == LoginResult::Ok) {
        check.actor = account->actor;
        check.userName = account->userName;
        check.initials = account->initials;
    }
    return check;
}

kit::server::LogonStep logonStep(const Database &db, const kit::server::Server &server,
                                 const SaleDay *saleDay, const kit::server::Session &session,
                                 const kit::server::LogonRequest &request)
{
    std::optional<LogonAccount> account;
    try {
        // Any std::exception here answers at once with a default LogonCheck, whose result is
        // Failure, and no password check runs.
        account = findLogonAccount(db, request.user);
    } catch (const std::exception &error) {
        qCWarning(lcAuction, "log-on check failed: %s", error.what());
        return answerOf(db, saleDay, session, request, LogonCheck());
    }
    kit::server::LogonStep step;
    step.check = [account, password = request.password] { return passwordMatches(account, password); };
    // db and server are captured by reference, so both must outlive the step. The account and
    // request are copies.
    step.then = [&db, &server, saleDay, account, request](kit::server::Session &current, bool matched) {
        // Skips the current session and any session that is unverified or closed. It matches other
        // local sessions by userId, then asks the server about other instances by login name.
        const auto elsewhere = [&](qint64 userId) {
            for (const kit::server::Session *other : server.sessions()) {
                if (other == &current || !other->isVerified() || !other->isOpen())
                    continue;
                if (actorOf(*other).userId == userId)
                    return true;
            }
            return server.loggedOnAtOtherInstance(request.user);
        };
        return answerOf(db, saleDay, current, request, decideLogon(db, account, matched, elsewhere));
    };
    return step;
}

} // namespace auction
