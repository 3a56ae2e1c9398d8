#pragma once

#include "access.h"

#include "kit/server/logon.h"

#include <QString>
#include <functional>
#include <optional>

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

// An account as a log-on reads it.
struct LogonAccount {
    QString passwordHash;
    bool blocked = false; // inactive or expired
    bool multiLogin = false;
    Actor actor;
    QString userName;
    QString initials;
};

// The account whose log-on name is exactly `user`, whatever the database's collation; none for an empty or
// unknown name. Throws kit::Error when the database fails.
std::optional<LogonAccount> findLogonAccount(const Database &db, const QString &user);

// Whether the password matches the account's argon2id hash; false without an account. It reads only its
// arguments, so it can run on a worker thread.
bool passwordMatches(const std::optional<LogonAccount> &account, const QString &password);

// The rules, in this order: the log-on name must exist exactly as typed (1), the password must match its
// hash (2), the account must be active and not expired (3), the system must be active unless the account is
// the auctioneer's or an administration account, so that they can switch it on again (5), and the account
// must not be logged on in another session unless it allows multiple log-ons (4). loggedOnElsewhere(userId)
// tells whether another verified session of that account exists. Never throws: a failure gives Failure (6).
LogonCheck decideLogon(const Database &db, const std::optional<LogonAccount> &account, bool passwordMatched,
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

// The log-on as a step of the kit: the account is read at once, its password is checked on a worker thread,
// then the rules decide on the server's thread. The answer holds every named value of the log-on answer (user
// values only for outcome 0) and the sale day's clock values from saleDay (the server's clock and mode 0
// without one); it is verified exactly when LoginResult is 0 and keeps the Actor as the session's account.
kit::server::LogonStep logonStep(const Database &db, const kit::server::Server &server,
                                 const SaleDay *saleDay, const kit::server::Session &session,
                                 const kit::server::LogonRequest &request);

} // namespace auction
