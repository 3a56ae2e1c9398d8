#pragma once

#include "access.h"

#include "kit/server/logon.h"

#include <QString>
#include <functional>

namespace kit::server {
class Context;
class Server;
class Session;
} // namespace kit::server

namespace auction {

class Database;
class SaleDay;

// "LoginResult" of the log-on answer.
enum class LoginResult : int {
    Ok = 0,
    UnknownUser = 1,
    WrongPassword = 2,
    Blocked = 3,
    AlreadyLoggedOn = 4,
    SystemInactive = 5,
    Failure = 6,
};

// What the log-on rules decided for one name and password.
struct LogonCheck {
    LoginResult result = LoginResult::Failure;
    Actor actor; // filled when the result is Ok
    QString userName;
    QString initials;
};

// The rules, in this order: the log-on name must exist exactly as typed (1), the password must match its
// argon2id hash (2), the account must be active and not expired (3), the system must be active unless the
// account is the auctioneer's or an administration account, so that they can switch it on again (5), and
// the account must not be logged on in another session unless it allows multiple log-ons (4).
// loggedOnElsewhere(userId) tells whether another verified session of that account exists. Never throws: a
// failure gives Failure (6).
LogonCheck checkLogon(const Database &db, const QString &user, const QString &password,
                      const std::function<bool(qint64 userId)> &loggedOnElsewhere);

// Administrators: the auctioneer (user type 6) and administration accounts (account type 7). They may log on
// while the system is inactive, manage accounts and change account rights.
bool isAdministrator(const Actor &actor);
// Throws kit::Error(Denied) unless the session's account is an administrator.
void requireAdministrator(const kit::server::Context &context);

// Whether the system setting "SystemActive" allows log-ons; a missing setting means active.
bool isSystemActive(const Database &db);
// The name of that setting in tblSysSettings.
QString systemActiveSetting();

// The whole answer: every named value of the log-on answer (user values only for outcome 0), the sale day's
// clock values from saleDay (the server's clock and mode 0 without one), verified exactly when LoginResult is
// 0, and the Actor kept as the session's account.
kit::server::LogonAnswer answerLogon(const Database &db, const kit::server::Server &server,
                                     const SaleDay *saleDay, const kit::server::Session &session,
                                     const kit::server::LogonRequest &request);

} // namespace auction
