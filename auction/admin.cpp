// The server's state and an online copy of its database, for the auction's staff (`kvzctl status`, `backup`).

#include "access.h"
#include "backup.h"
#include "declare.h"
#include "registration.h"
#include "saleday.h"

#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/server.h"
#include "kit/server/session.h"

#include <QMap>

#ifndef KVZ_SERVER_VERSION
// spAdminStatus reports this as @Version when the build defines no version.
#define KVZ_SERVER_VERSION "0"
#endif

namespace auction {

namespace {

using namespace declare;
using kit::FieldType;
using kit::Params;
using kit::Row;
using kit::server::Context;
using kit::server::Procedure;
using kit::server::ProcResult;

// Builds an output parameter with no value yet; the handler fills it with params.set.
kit::Param output(const QString &name, FieldType type)
{
    return kit::Param{name, type, kit::ParamDirection::Output, QVariant(), true};
}

QString modeName(int mode)
{
    // Any mode other than these three, including an unknown number, is reported as INACTIEF.
    switch (mode) {
    case SaleDay::BiedingenIngave:
        return QStringLiteral("BIEDINGEN INGAVE");
    case SaleDay::Matching:
        return QStringLiteral("MATCHING");
    case SaleDay::Verhandel:
        return QStringLiteral("VERHANDEL");
    }
    return QStringLiteral("INACTIEF");
}

QString userTypeName(int type)
{
    static const char *const names[] = {"ONBEKEND", "KWEKER",     "GROOTHANDEL", "LOGISTIEK",
                                        "KOPER",    "MEDEWERKER", "VEILMEESTER"};
    // The names are indexed by user type, so the array must follow the enum order. A type outside
    // 0..Veilmeester comes back as its number.
    return type >= 0 && type <= Veilmeester ? QString::fromLatin1(names[type]) : QString::number(type);
}

Procedure status(const QString &database, SaleDay &saleDay)
{
    Procedure procedure;
    procedure.name = QStringLiteral("spAdminStatus");
    procedure.params = {result(),
                        output(QStringLiteral("@Version"), FieldType::String),
                        output(QStringLiteral("@Database"), FieldType::String),
                        output(QStringLiteral("@ServerMode"), FieldType::Integer),
                        output(QStringLiteral("@ModeName"), FieldType::String),
                        output(QStringLiteral("@NextMatch"), FieldType::DateTime)};
    // The sale day is captured by reference, so it must live as long as the server that holds this
    // procedure.
    procedure.handler = [database, &saleDay](Context &context, Params &params) {
        requireStaff(context);
        params.set(QStringLiteral("@Version"), QStringLiteral(KVZ_SERVER_VERSION));
        params.set(QStringLiteral("@Database"), database);
        params.set(QStringLiteral("@ServerMode"), saleDay.mode());
        params.set(QStringLiteral("@ModeName"), modeName(saleDay.mode()));
        params.set(QStringLiteral("@NextMatch"), saleDay.nextMatch());
        // Counts verified sessions per user type. The QMap keeps the rows in ascending type order:
        // two growers and one buyer give the rows (1, KWEKER, 2) and (4, KOPER, 1).
        QMap<int, int> sessions;
        for (const kit::server::Session *session : context.server().sessions())
            if (session->isVerified())
                ++sessions[actorOf(*session).userType];
        ProcResult rows;
        rows.fields = {integer(QStringLiteral("usrtype")), text(QStringLiteral("usertypename"), 16),
                       integer(QStringLiteral("sessions"))};
        for (auto it = sessions.cbegin(); it != sessions.cend(); ++it)
            rows.rows.append(Row{it.key(), userTypeName(it.key()), it.value()});
        // The return value counts every open session, verified or not, so it can exceed the sum of
        // the rows.
        params.set(ReturnValue, int(context.server().sessions().size()));
        return rows;
    };
    return procedure;
}

DatabaseBackup &requireBackup(DatabaseBackup *backup)
{
    // The server passes a null backup when its database is not SQLite.
    if (!backup)
        throw kit::Error(QStringLiteral("Een backup kan alleen van een SQLite-database; gebruik pg_dump voor "
                                        "PostgreSQL"));
    return *backup;
}

Procedure startBackup(DatabaseBackup *backup)
{
    Procedure procedure;
    procedure.name = QStringLiteral("spAdminBackup");
    procedure.params = {result(), input(QStringLiteral("@FileName"), FieldType::String),
                        output(QStringLiteral("@Path"), FieldType::String)};
    procedure.handler = [backup](Context &context, Params &params) {
        requireStaff(context);
        DatabaseBackup &copies = requireBackup(backup);
        // start throws for a bad name, an existing file or a copy that is already running. On
        // success the job is already recorded, so status(id) gives its target path at once.
        const int id = copies.start(params.byName(QStringLiteral("@FileName")).asString());
        params.set(QStringLiteral("@Path"), copies.status(id).path);
        // This id is what spAdminBackupState expects as @BackupId.
        params.set(ReturnValue, id);
        return ProcResult{};
    };
    return procedure;
}

Procedure backupState(DatabaseBackup *backup)
{
    Procedure procedure;
    procedure.name = QStringLiteral("spAdminBackupState");
    procedure.params = {result(), input(QStringLiteral("@BackupId"), FieldType::Integer),
                        output(QStringLiteral("@Path"), FieldType::String),
                        output(QStringLiteral("@Size"), FieldType::Integer),
                        output(QStringLiteral("@Message"), FieldType::String)};
    procedure.handler = [backup](Context &context, Params &params) {
        requireStaff(context);
        const DatabaseBackup::Status status =
            requireBackup(backup).status(int(params.byName(QStringLiteral("@BackupId")).asInteger()));
        params.set(QStringLiteral("@Path"), status.path);
        params.set(QStringLiteral("@Size"), status.size);
        params.set(QStringLiteral("@Message"), status.message);
        // 0 running, 1 done, 2 failed
        params.set(ReturnValue, int(status.state));
        return ProcResult{};
    };
    return procedure;
}

} // namespace

void registerAdmin(kit::server::Server &server, const QString &database, SaleDay &saleDay,
                   DatabaseBackup *backup)
{
    // Each handler checks for staff itself, so the order of registration carries no rule.
    server.addProcedure(status(database, saleDay));
    server.addProcedure(startBackup(backup));
    server.addProcedure(backupState(backup));
}

} // namespace auction
