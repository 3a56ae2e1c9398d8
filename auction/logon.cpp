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

constexpr int AdministrationAccount = 7;

QString settingValue(const Database &db, const QString &name)
{
    const QVariant value = db.scalar(
        QStringLiteral("SELECT sysvalue FROM tblSysSettings WHERE sysname = ? AND sysvisueel = 0"), {name});
    return value.isNull() ? QString() : value.toString();
}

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
    const QString value = settingValue(db, systemActiveSetting()).trimmed().toLower();
    static const QStringList off{QStringLiteral("0"), QStringLiteral("f"), QStringLiteral("false"),
                                 QStringLiteral("n"), QStringLiteral("nee")};
    return !off.contains(value);
}

LogonCheck checkLogon(const Database &db, const QString &user, const QString &password,
                      const std::function<bool(qint64)> &loggedOnElsewhere)
{
    LogonCheck check;
    try {
        // '=' compares text by case in both engines: "1001" and a differently cased name are different users.
        QSqlQuery q =
            db.exec(QStringLiteral("SELECT usrid, usrPasswordHash, usractive, usrVervallen, usrUserType, "
                                   "usrLevel, usrNewAcounttype, usrmultilogin, usrname, usrinitials, "
                                   "usrloginname FROM tblUsers WHERE usrloginname = ?"),
                    {user});
        if (user.isEmpty() || !q.next()) {
            check.result = LoginResult::UnknownUser;
            return check;
        }
        // Exact match only, whatever collation a database was created with.
        if (q.value(10).toString() != user) {
            check.result = LoginResult::UnknownUser;
            return check;
        }
        if (!PasswordHash::verify(q.value(1).toString(), password)) {
            check.result = LoginResult::WrongPassword;
            return check;
        }
        if (q.value(2).toInt() == 0 || q.value(3).toInt() != 0) {
            check.result = LoginResult::Blocked;
            return check;
        }
        Actor actor;
        actor.userId = q.value(0).toLongLong();
        actor.userType = q.value(4).toInt();
        actor.level = q.value(5).toInt();
        actor.accountType = q.value(6).toInt();
        actor.loginName = user;
        const bool multiLogin = q.value(7).toInt() != 0;
        if (!isAdministrator(actor) && !isSystemActive(db)) {
            check.result = LoginResult::SystemInactive;
            return check;
        }
        if (!multiLogin && loggedOnElsewhere && loggedOnElsewhere(actor.userId)) {
            check.result = LoginResult::AlreadyLoggedOn;
            return check;
        }
        check.result = LoginResult::Ok;
        check.actor = actor;
        check.userName = q.value(8).toString();
        check.initials = q.value(9).toString();
    } catch (const kit::Error &error) {
        qCWarning(lcAuction, "log-on check failed: %s", qPrintable(error.message()));
        check = LogonCheck();
    } catch (const std::exception &error) {
        qCWarning(lcAuction, "log-on check failed: %s", error.what());
        check = LogonCheck();
    }
    return check;
}

kit::server::LogonAnswer answerLogon(const Database &db, const kit::server::Server &server,
                                     const SaleDay *saleDay, const kit::server::Session &session,
                                     const kit::server::LogonRequest &request)
{
    const auto elsewhere = [&](qint64 userId) {
        for (const kit::server::Session *other : server.sessions()) {
            if (other == &session || !other->isVerified() || !other->isOpen())
                continue;
            if (actorOf(*other).userId == userId)
                return true;
        }
        return false;
    };
    const LogonCheck check = checkLogon(db, request.user, request.password, elsewhere);

    kit::server::LogonAnswer answer;
    QVariantMap &params = answer.params;
    params.insert(QStringLiteral("LoginResult"), int(check.result));
    const bool ok = check.result == LoginResult::Ok;
    params.insert(QStringLiteral("UserType"), ok ? check.actor.userType : 0);
    params.insert(QStringLiteral("UserID"), ok ? check.actor.userId : qint64(0));
    params.insert(QStringLiteral("UserName"), ok ? check.userName : QString());
    params.insert(QStringLiteral("UserInitials"), ok ? check.initials : QString());
    params.insert(QStringLiteral("UserLevel"), ok ? check.actor.level : 0);

    if (saleDay) {
        const QVariantMap values = saleDay->logonValues();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            params.insert(it.key(), it.value());
    } else {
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
    params.insert(QStringLiteral("TelNrKVZ"), helpdesk);

    answer.verified = ok;
    if (ok)
        answer.account = check.actor.toAccount();
    qCInfo(lcAuction, "session %d: log-on of '%s' (%s, %s): %d %s", session.id(), qPrintable(request.user),
           qPrintable(request.app), qPrintable(request.version), int(check.result),
           outcomeName(check.result));
    return answer;
}

} // namespace auction
