/*
 * Maps the logged-on account kept in a session to an Actor and back, and builds the access checks
 * on that Actor. Every check goes through actorOf(Context), so a call without a verified session
 * is denied before any other rule is looked at. Each check either returns a verdict or throws
 * kit::Error of kind Denied.
 */
#include "access.h"

#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/session.h"

namespace auction {

namespace {
// toAccount writes the actor under these keys and fromAccount reads it back from them, so both
// must use the same set.
const QString UserIdKey = QStringLiteral("UserID");
const QString UserTypeKey = QStringLiteral("UserType");
const QString LevelKey = QStringLiteral("Level");
const QString AccountTypeKey = QStringLiteral("AccountType");
const QString LoginNameKey = QStringLiteral("LoginName");
} // namespace

QVariantMap Actor::toAccount() const
{
    return {{UserIdKey, userId},
            {UserTypeKey, userType},
            {LevelKey, level},
            {AccountTypeKey, accountType},
            {LoginNameKey, loginName}};
}

Actor Actor::fromAccount(const QVariantMap &account)
{
    Actor actor;
    // A missing key yields 0 or an empty name, so an account without a UserType entry comes back
    // as Onbekend.
    actor.userId = account.value(UserIdKey).toLongLong();
    actor.userType = account.value(UserTypeKey).toInt();
    actor.level = account.value(LevelKey).toInt();
    actor.accountType = account.value(AccountTypeKey).toInt();
    actor.loginName = account.value(LoginNameKey).toString();
    return actor;
}

Actor actorOf(const kit::server::Session &session)
{
    return Actor::fromAccount(session.account());
}

Actor actorOf(const kit::server::Context &context)
{
    if (!context.hasSession() || !context.session().isVerified())
        throw kit::Error(QStringLiteral("Niet aangemeld"), kit::Error::Kind::Denied);
    return actorOf(context.session());
}

bool mayActFor(const kit::server::Context &context, qint64 userId)
{
    const Actor actor = actorOf(context);
    // The actor's own data and staff are allowed without a database query; staff pass for any user
    // id here, not only growers.
    if (actor.userId == userId || actor.isStaff())
        return true;
    // Otherwise the target must be an active sub-user of the actor, meaning a row with the actor
    // as snruserid and the target as snrenduserid.
    const auto sub = context.query(
        QStringLiteral("SELECT 1 FROM tblSubNrs WHERE snruserid = ? AND snrenduserid = ? AND snractive = 1"),
        {actor.userId, userId});
    return !sub.rows.isEmpty();
}

void requireActFor(const kit::server::Context &context, qint64 userId)
{
    if (!mayActFor(context, userId))
        throw kit::Error(QStringLiteral("Geen toegang tot de gegevens van gebruiker %1").arg(userId),
                         kit::Error::Kind::Denied);
}

void requireStaff(const kit::server::Context &context)
{
    if (!actorOf(context).isStaff())
        throw kit::Error(QStringLiteral("Alleen voor medewerkers van de veiling"), kit::Error::Kind::Denied);
}

void requireUserType(const kit::server::Context &context, std::initializer_list<int> types)
{
    const int type = actorOf(context).userType;
    // An empty list matches nothing, so it always throws.
    for (int t : types)
        if (t == type)
            return;
    throw kit::Error(QStringLiteral("Deze functie is niet beschikbaar voor dit account"),
                     kit::Error::Kind::Denied);
}

void requireBuyer(const kit::server::Context &context)
{
    const Actor actor = actorOf(context);
    // Account types 2 and 3 pass whatever their user type is.
    if (actor.accountType == 2 || actor.accountType == 3)
        return;
    requireUserType(context, {Koper, Groothandel});
}

} // namespace auction
