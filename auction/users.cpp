// Accounts: the tblUsers provider, which reads from VWUSERS (no password hash) and shows an account only the
// users it may act for, and the account administration and system switch of kvzctl, for the auctioneer and
// administration accounts only.

#include "access.h"
#include "database.h"
#include "logon.h"
#include "passwordhash.h"
#include "registration.h"
#include "shared.h"

#include "auction/declare.h"
#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/server.h"
#include "kit/server/session.h"

#include <QPointer>
#include <QRegularExpression>

namespace auction {

namespace {

using namespace auction::declare;

using kit::Error;
using kit::FieldDefs;
using kit::FieldType;
using kit::Param;
using kit::ParamDirection;
using kit::Params;
using kit::Row;
using kit::proto::DeltaRow;
using kit::server::Context;
using kit::server::Procedure;
using kit::server::ProcResult;
using kit::server::Provider;

// Checked in checkedPassword for both spAdminUserAdd and spAdminUserPassword; it is counted in
// QString characters of the untrimmed text, so spaces count, and no upper limit or other rule
// applies.
constexpr int MinPasswordLength = 8;

// The column order and types here have to describe the rows that the provider's select returns,
// that is, VWUSERS plus the added usrpassword. authorizeRow finds usrid by name in this list, so
// the key must keep that name.
const FieldDefs &userFields()
{
    static const FieldDefs fields{
        key("usrid"),
        integer("usrEdi"),
        text("usrloginname", 32),
        computed(text("usrpassword", 8)), // always empty: no password or hash leaves the server
        text("usrname", 32),
        text("usrinitials", 20),
        text("usraddress", 64),
        text("usrhousenumber", 10),
        text("usrlocation", 32),
        text("usrpostcode", 10),
        text("usrcountry", 2),
        text("usrbtw", 32),
        text("usrtelnr", 32),
        text("usrfax", 32),
        text("usremail", 100),
        integer("usrthrustworthid"),
        boolean("usrsaleprice"),
        boolean("usractive"),
        integer("usrdaytotal"),
        integer("usrdaylimit"),
        text("usrdeliveryaddress", 32),
        text("usrdeliverylocation", 32),
        text("usrdeliverypostcode", 10),
        text("usrdeliverytelnumber", 10),
        text("usrdeliverycountry", 2),
        text("usrorganisationaddress", 32),
        text("usrorganisationlocation", 32),
        boolean("usrshowbidpercentage"),
        boolean("usrshowaveragebidprice"),
        boolean("usrbuyernumbervisible"),
        boolean("usrcanaccept"),
        integer("usrstatus"),
        boolean("usrmultilogin"),
        integer("usraccounttype"),
        integer("usrLevel"),
        boolean("usrIncasso"),
        text("usrBankAccountNr", 12),
        text("usrBankUserName", 40),
        text("usrBankCity", 30),
        boolean("usrExportDeclaration"),
        boolean("usrAgriDeclaration"),
        text("usrElecPost", 40),
        integer("usrBackOffice"),
        text("usrBKD", 32),
        text("usrNAKT", 32),
        integer("usrVervoerderID"),
        boolean("usrPayWeekly"),
        text("usrPolisNr", 30),
        integer("usrAbonnement"),
        dateTime("usrActiveFrom"),
        dateTime("usrActiveUntil"),
        text("usrCompanyname", 50),
        text("usrInbetween", 10),
        integer("usrNewAcounttype"),
        boolean("usrOtherDeliveryPlace"),
        boolean("usrOverviewEmail"),
        boolean("usrOverviewFax"),
        boolean("usrKVZBemiddeling"),
        boolean("usrKVZVeiling"),
        boolean("usrMVVeiling"),
        text("usrGSM", 32),
        boolean("usrOvereenkomst"),
        boolean("usrSendCatalogus"),
        boolean("usrVervallen"),
        boolean("usrTransactionNotify"),
    };
    // A function-local static: the list is built once, on the first call, and every later caller
    // shares it.
    return fields;
}

// What an account may change of its own row and of its sub-users' rows.
const QStringList &userContactColumns()
{
    static const QStringList columns{
        QStringLiteral("usrname"),
        QStringLiteral("usrinitials"),
        QStringLiteral("usraddress"),
        QStringLiteral("usrhousenumber"),
        QStringLiteral("usrlocation"),
        QStringLiteral("usrpostcode"),
        QStringLiteral("usrcountry"),
        QStringLiteral("usrtelnr"),
        QStringLiteral("usrfax"),
        QStringLiteral("usremail"),
        QStringLiteral("usrGSM"),
        QStringLiteral("usrdeliveryaddress"),
        QStringLiteral("usrdeliverylocation"),
        QStringLiteral("usrdeliverypostcode"),
        QStringLiteral("usrdeliverytelnumber"),
        QStringLiteral("usrdeliverycountry"),
        QStringLiteral("usrshowbidpercentage"),
        QStringLiteral("usrshowaveragebidprice"),
    };
    // Every name here is writable by any account that may act for the row (requireActFor);
    // authorizeRow asks for nothing more.
    return columns;
}

// The rights of an account: only an administrator changes them.
const QStringList &userRightsColumns()
{
    static const QStringList columns{
        QStringLiteral("usractive"),     QStringLiteral("usrVervallen"),
        QStringLiteral("usrcanaccept"),  QStringLiteral("usrbuyernumbervisible"),
        QStringLiteral("usrLevel"),      QStringLiteral("usrNewAcounttype"),
        QStringLiteral("usrmultilogin"),
    };
    // Any of these names in an update makes authorizeRow demand an administrator, even when the
    // same update also changes contact columns.
    return columns;
}

Provider userProvider()
{
    Provider provider;
    provider.name = QStringLiteral("tblUsers");
    // usrpassword is added as a typed NULL so the result has the usrpassword column that
    // userFields declares; VWUSERS itself supplies nothing for it.
    provider.select = QStringLiteral("SELECT v.*, CAST(NULL AS VARCHAR(8)) AS usrpassword FROM VWUSERS v");
    provider.fields = userFields();
    provider.updateTable = QStringLiteral("tblUsers");
    // Writable columns are the union of both lists; authorizeRow then decides which of them the
    // acting account may really change.
    provider.writableColumns = userContactColumns() + userRightsColumns();
    // Opening is gated only by everyLoggedOn; which rows the account then sees is decided row by
    // row in authorizeRead.
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        everyLoggedOn(context, params);
    };
    // Filters per row: a row is returned only when mayActFor allows the reader to act for that
    // row's usrid, so an account sees its own row and the rows it may act for.
    provider.authorizeRead = [](Context &context, const FieldDefs &fields, const Row &row) {
        return mayActFor(context, row.value(fields.indexOf(QStringLiteral("usrid"))).toLongLong());
    };
    // Inserts and deletes are refused with Denied for every account, administrators included;
    // accounts are created through spAdminUserAdd instead.
    provider.authorizeRow = [](Context &context, const DeltaRow &delta, const Row *before) {
        if (delta.op != DeltaRow::Op::Update)
            throw Error(QStringLiteral("Gebruikers worden door de beheerder aangemaakt en verwijderd"),
                        Error::Kind::Denied);
        // The usrid comes from the row as it stood before the change, not from the changed values.
        requireActFor(context, before->value(indexOf(userFields(), QStringLiteral("usrid"))).toLongLong());
        // Each changed column name is compared case-insensitively with the rights list. For
        // example, an update of usrname alone needs only requireActFor, while usrname together
        // with usrLevel also needs requireAdministrator.
        for (auto it = delta.current.cbegin(); it != delta.current.cend(); ++it)
            if (userRightsColumns().contains(it.key(), Qt::CaseInsensitive))
                requireAdministrator(context);
    };
    return provider;
}

// Refuses a null or whitespace-only value but returns it untrimmed. For example, " jan " comes
// back with its spaces, which spAdminUserAdd's log-on pattern then rejects.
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
    // The query may match under the database's own comparison, so the returned name is compared
    // again exactly in C++. Only the first row is checked, and a mismatch is reported as an
    // unknown user.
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
    // The pattern allows 1 to 9 digits with no leading zero, so "0123" or a ten-digit name never
    // becomes an id, and the value always fits in qint64.
    static const QRegularExpression digits(QStringLiteral("^[1-9][0-9]{0,8}$"));
    if (digits.match(loginName).hasMatch()) {
        const qint64 wanted = loginName.toLongLong();
        // Example: the log-on name "4711" becomes id 4711 when no row has it; when 4711 is taken,
        // the code falls through to MAX(usrid)+1 below.
        if (context.query(QStringLiteral("SELECT 1 FROM tblUsers WHERE usrid = ?"), {wanted}).rows.isEmpty())
            return wanted;
    }
    const auto max = context.query(QStringLiteral("SELECT MAX(usrid) FROM tblUsers"));
    // On an empty table, MAX gives NULL, which reads as 0, so the first id is 1. qMax also lifts a
    // negative maximum to 0, so the result is at least 1.
    return qMax<qint64>(max.rows.value(0).value(0).toLongLong(), 0) + 1;
}

// The same name is used to relay the event in endSessionsAfterwards and to handle it in
// registerUsers; both sides must agree on it.
const QString UserBlockedEvent = QStringLiteral("user-blocked");

// The sessions of a blocked account at this server.
void endSessionsOf(kit::server::Server &server, qint64 userId)
{
    // Only verified sessions are matched, so a session that is still logging on is not terminated
    // here. The caller's own session is never hit, because userBlock refuses to block one's own
    // account.
    for (kit::server::Session *session : server.sessions())
        if (session->isVerified() && actorOf(*session).userId == userId)
            server.terminate(*session, QStringLiteral("Gebruiker geblokkeerd."));
}

// Ends the other sessions of a blocked account once the block is committed, at every server.
void endSessionsAfterwards(Context &context, qint64 userId)
{
    // The QPointer lets the queued lambda notice if the server has been destroyed before it runs.
    // The queued connection delays the terminations to a later event-loop turn, after this handler
    // has returned.
    QPointer<kit::server::Server> server(&context.server());
    QMetaObject::invokeMethod(
        server.data(),
        [server, userId] {
            if (server)
                endSessionsOf(*server, userId);
        },
        Qt::QueuedConnection);
    // The user id is handed to relayEvent with UserBlockedEvent, the event name that registerUsers
    // gives a handler calling endSessionsOf.
    context.server().relayEvent(UserBlockedEvent, userId);
}

// Order of checks: administrator, log-on name pattern, password length, then the three ranges,
// then the uniqueness of the name. Only after all of these pass is an id chosen and the row
// inserted.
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
        // Only PasswordHash::create's result is stored, never the password. The account starts
        // active, with usrActiveFrom set to the current time through db.dateTimeValue.
        context.query(QStringLiteral(
                          "INSERT INTO tblUsers (usrid, usrloginname, usrPasswordHash, usrname, usrUserType, "
                          "usrNewAcounttype, usrLevel, usractive, usrActiveFrom) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?, 1, ?)"),
                      {id, loginName, PasswordHash::create(password), name, userType, accountType, level,
                       db.dateTimeValue(QDateTime::currentDateTime())});
        context.touch(QStringLiteral("tblUsers"), {{QStringLiteral("usrid"), id}});
        // The caller gets the new id back, which can differ from a numeric log-on name when that
        // number was taken.
        params.set(QStringLiteral("@RETURN_VALUE"), id);
        return ProcResult{};
    };
    return procedure;
}

// Replaces the stored hash of an existing account, found by exact log-on name, and returns its id.
// The length rule is the same as when the account was added.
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

// Blocking sets usractive to 0 and unblocking sets it to 1. Sessions are ended only on a block,
// and an administrator may unblock but not block their own account.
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
        // A null @Blocked was refused above, so blocked reflects an explicit value here.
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

// Writes the system switch as the text "1" or "0" into the non-visual setting named by
// systemActiveSetting, and inserts that setting when the update touched no row.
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
        // Returns 1 or 0 to match the value just written.
        params.set(QStringLiteral("@RETURN_VALUE"), activeParam.asBoolean() ? 1 : 0);
        return ProcResult{};
    };
    return procedure;
}

} // namespace

void registerUsers(kit::server::Server &server, Database &db)
{
    // Receives the user-blocked event, with the user id carried as a CBOR integer, and ends that
    // account's verified sessions at this server.
    server.setEventHandler(
        UserBlockedEvent, [&server](const QCborValue &userId) { endSessionsOf(server, userId.toInteger()); });
    server.addProvider(userProvider());
    server.addProcedure(userAdd(db));
    server.addProcedure(userPassword());
    server.addProcedure(userBlock());
    server.addProcedure(systemActive());
}

} // namespace auction
