#pragma once

#include <QString>
#include <QVariantMap>

namespace kit::server {
class Context;
class Session;
} // namespace kit::server

namespace auction {

// User types as the accounts carry them.
enum UserType {
    Onbekend = 0,
    Kweker = 1,
    Groothandel = 2,
    Logistiek = 3,
    Koper = 4,
    Medewerker = 5,
    Veilmeester = 6
};

// The logged-on account of a session, as the log-on stored it.
struct Actor {
    qint64 userId = 0;
    int userType = Onbekend;
    int level = 0;
    int accountType = 0;
    QString loginName;

    // Staff (logistics, employees, auctioneers) may act for every grower.
    bool isStaff() const
    {
        return userType == Logistiek || userType == Medewerker || userType == Veilmeester;
    }
    QVariantMap toAccount() const;
    static Actor fromAccount(const QVariantMap &account);
};

Actor actorOf(const kit::server::Session &session);
// Throws kit::Error(Denied) for a call that has no logged-on session.
Actor actorOf(const kit::server::Context &context);

// An account acts for itself, for its active sub-users, or, as staff, for every grower.
bool mayActFor(const kit::server::Context &context, qint64 userId);
// Throws kit::Error(Denied) naming the user when mayActFor is false.
void requireActFor(const kit::server::Context &context, qint64 userId);
// Throws kit::Error(Denied) unless the account is staff.
void requireStaff(const kit::server::Context &context);
// Throws kit::Error(Denied) unless the account has one of these user types.
void requireUserType(const kit::server::Context &context, std::initializer_list<int> types);
// A buyer (KOPER or wholesaler), or an account that buys as well as grows; kit::Error(Denied) otherwise.
void requireBuyer(const kit::server::Context &context);

} // namespace auction
