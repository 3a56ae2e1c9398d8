// Account administration and the system switch, for kvzctl: only the auctioneer and administration accounts.

#include "access.h"
#include "database.h"
#include "logon.h"
#include "passwordhash.h"
#include "registration.h"

#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/server.h"
#include "kit/server/session.h"
#include "auction/declare.h"

#include <QPointer>
#include <QRegularExpression>

namespace auction {

namespace {

using namespace auction::declare;

using kit::Error;
using kit::FieldType;
using kit::Param;
using kit::ParamDirection;
using kit::Params;
using kit::server::Context;
using kit::server::Procedure;
using kit::server::ProcResult;

constexpr int MinPasswordLength = 8;


QString requiredText(const Params &params, const char *name)
{
    const Param &param = params.byName(QString::fromLatin1(name));
    if (param.isNull() || param.asString().trimmed().isEmpty())
        throw Error(QStringLiteral("%1 is verplicht").arg(QString::fromLatin1(name)));
    return param.asString();
}

int intIn(const Params &params, const char *name, int low, int high)
{
    const Param &param = params.byName(QString::fromLatin1(name));
    const int value = param.isNull() ? 0 : param.asInteger();
    if (value < low || value > high)
        throw Error(QStringLiteral("%1 moet tussen %2 en %3 liggen")
                        .arg(QString::fromLatin1(name))
                        .arg(low)
                        .arg(high));
    return value;
}

QString checkedPassword(const Params &params)
{
    const QString password = params.byName(QStringLiteral("@Password")).asString();
    if (password.size() < MinPasswordLength)
        throw Error(QStringLiteral("Een wachtwoord heeft minstens %1 tekens").arg(MinPasswordLength));
    return password;
}

// The user number of a log-on name (exact), or an error naming it.
qint64 userIdOf(const Context &context, const QString &loginName)
{
    const auto found = context.query(
        QStringLiteral("SELECT usrid, usrloginname FROM tblUsers WHERE usrloginname = ?"), {loginName});
    if (found.rows.isEmpty() || found.rows.first().value(1).toString() != loginName)
        throw Error(QStringLiteral("Gebruiker %1 bestaat niet").arg(loginName));
    return found.rows.first().value(0).toLongLong();
}

// A numeric log-on name becomes the user number when it is free (growers are known by it); otherwise the next
// free number.
qint64 newUserId(const Context &context, const QString &loginName)
{
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,8}$"));
    if (digits.match(loginName).hasMatch()) {
        const qint64 wanted = loginName.toLongLong();
        if (context.query(QStringLiteral("SELECT 1 FROM tblUsers WHERE usrid = ?"), {wanted}).rows.isEmpty())
            return wanted;
    }
    const auto max = context.query(QStringLiteral("SELECT MAX(usrid) FROM tblUsers"));
    return qMax<qint64>(max.rows.value(0).value(0).toLongLong(), 0) + 1;
}

// Ends the other sessions of a blocked account once the block is committed.
void endSessionsAfterwards(Context &context, qint64 userId)
{
    QPointer<kit::server::Server> server(&context.server());
    QMetaObject::invokeMethod(
        server.data(),
        [server, userId] {
            if (!server)
                return;
            for (kit::server::Session *session : server->sessions())
                if (session->isVerified() && actorOf(*session).userId == userId)
                    server->terminate(*session, QStringLiteral("Gebruiker geblokkeerd."));
        },
        Qt::QueuedConnection);
}

Procedure userAdd(Database &db)
{
    Procedure procedure;
    procedure.name = QStringLiteral("spAdminUserAdd");
    procedure.params = {result(),
                        input("@LoginName", FieldType::String),
                        input("@Password", FieldType::String),
                        input("@Name", FieldType::String),
                        input("@UserType", FieldType::Integer),
                        input("@AccountType", FieldType::Integer),
                        input("@Level", FieldType::Integer)};
    procedure.handler = [&db](Context &context, Params &params) {
        requireAdministrator(context);
        const QString loginName = requiredText(params, "@LoginName");
        static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9._-]{1,32}$"));
        if (!plain.match(loginName).hasMatch())
            throw Error(
                QStringLiteral("Een gebruikerscode heeft 1 tot 32 letters, cijfers, '.', '_' of '-'"));
        const QString password = checkedPassword(params);
        const QString name = params.byName(QStringLiteral("@Name")).asString().left(64);
        const int userType = intIn(params, "@UserType", 0, 6);
        const int accountType = intIn(params, "@AccountType", 0, 7);
        const int level = intIn(params, "@Level", 0, 4);
        if (!context.query(QStringLiteral("SELECT 1 FROM tblUsers WHERE usrloginname = ?"), {loginName})
                 .rows.isEmpty())
            throw Error(QStringLiteral("Gebruiker %1 bestaat al").arg(loginName));
        const qint64 id = newUserId(context, loginName);
        context.query(QStringLiteral(
                          "INSERT INTO tblUsers (usrid, usrloginname, usrPasswordHash, usrname, usrUserType, "
                          "usrNewAcounttype, usrLevel, usractive, usrActiveFrom) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)"),
                      {id, loginName, PasswordHash::create(password), name, userType, accountType, level,
                       db.dateTimeValue(QDateTime::currentDateTime())});
        context.touch(QStringLiteral("tblUsers"), {{QStringLiteral("usrid"), id}});
        params.set(QStringLiteral("@RETURN_VALUE"), id);
        return ProcResult{};
    };
    return procedure;
}

Procedure userPassword()
{
    Procedure procedure;
    procedure.name = QStringLiteral("spAdminUserPassword");
    procedure.params = {result(), input("@LoginName", FieldType::String),
                        input("@Password", FieldType::String)};
    procedure.handler = [](Context &context, Params &params) {
        requireAdministrator(context);
        const qint64 id = userIdOf(context, requiredText(params, "@LoginName"));
        const QString hash = PasswordHash::create(checkedPassword(params));
        context.query(QStringLiteral("UPDATE tblUsers SET usrPasswordHash = ? WHERE usrid = ?"), {hash, id});
        params.set(QStringLiteral("@RETURN_VALUE"), id);
        return ProcResult{};
    };
    return procedure;
}

Procedure userBlock()
{
    Procedure procedure;
    procedure.name = QStringLiteral("spAdminUserBlock");
    procedure.params = {result(), input("@LoginName", FieldType::String),
                        input("@Blocked", FieldType::Boolean)};
    procedure.handler = [](Context &context, Params &params) {
        requireAdministrator(context);
        const qint64 id = userIdOf(context, requiredText(params, "@LoginName"));
        const Param &blockedParam = params.byName(QStringLiteral("@Blocked"));
        if (blockedParam.isNull())
            throw Error(QStringLiteral("@Blocked is verplicht"));
        const bool blocked = blockedParam.asBoolean();
        if (blocked && id == actorOf(context).userId)
            throw Error(QStringLiteral("U kunt uw eigen account niet blokkeren"));
        context.touch(QStringLiteral("tblUsers"), {{QStringLiteral("usrid"), id}});
        context.query(QStringLiteral("UPDATE tblUsers SET usractive = ? WHERE usrid = ?"),
                      {blocked ? 0 : 1, id});
        if (blocked)
            endSessionsAfterwards(context, id);
        params.set(QStringLiteral("@RETURN_VALUE"), id);
        return ProcResult{};
    };
    return procedure;
}

Procedure systemActive()
{
    Procedure procedure;
    procedure.name = QStringLiteral("spAdminSystemActive");
    procedure.params = {result(), input("@Active", FieldType::Boolean)};
    procedure.handler = [](Context &context, Params &params) {
        requireAdministrator(context);
        const Param &activeParam = params.byName(QStringLiteral("@Active"));
        if (activeParam.isNull())
            throw Error(QStringLiteral("@Active is verplicht"));
        const QString value = activeParam.asBoolean() ? QStringLiteral("1") : QStringLiteral("0");
        const auto updated = context.query(
            QStringLiteral("UPDATE tblSysSettings SET sysvalue = ? WHERE sysname = ? AND sysvisueel = 0"),
            {value, systemActiveSetting()});
        if (updated.rowsAffected <= 0)
            context.query(
                QStringLiteral("INSERT INTO tblSysSettings (sysname, sysvalue, sysvisueel) VALUES (?, ?, 0)"),
                {systemActiveSetting(), value});
        params.set(QStringLiteral("@RETURN_VALUE"), activeParam.asBoolean() ? 1 : 0);
        return ProcResult{};
    };
    return procedure;
}

} // namespace

void registerAdminProcedures(kit::server::Server &server, Database &db)
{
    server.addProcedure(userAdd(db));
    server.addProcedure(userPassword());
    server.addProcedure(userBlock());
    server.addProcedure(systemActive());
}

} // namespace auction
