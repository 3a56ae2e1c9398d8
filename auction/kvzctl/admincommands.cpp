// Accounts and the system switch, for the auction's administrators.

#include "command.h"
#include "commandargs.h"
#include "commandline.h"
#include "connection.h"
#include "errors.h"
#include "kit/error.h"

#include <QEventLoop>
#include <QTimer>

#include <limits>

#include <termios.h>
#include <unistd.h>

namespace kvzctl {

namespace {

// Builds one input parameter with the given name, type and value, always with the final flag set
// to true. Every stored-procedure call in this file builds its inputs through it.
kit::Param input(const QString &name, kit::FieldType type, const QVariant &value)
{
    return kit::Param{name, type, kit::ParamDirection::Input, value, true};
}

// One entry of the name-to-code table that parseUserType searches.
struct UserType {
    const char *name;
    int code;
};

// Six names mapped to codes 1 to 6. The numeric check in parseUserType accepts the same 1-6 range.
const UserType kUserTypes[] = {{"KWEKER", 1}, {"GROOTHANDEL", 2}, {"LOGISTIEK", 3},
                               {"KOPER", 4},  {"MEDEWERKER", 5},  {"VEILMEESTER", 6}};

// A table name matched without regard to case is tried first; otherwise a whole number from 1 to 6
// is taken as it is. Example: "koper" gives 4, "3" gives 3, and "7" or "x" throws a UsageError
// quoting the text.
int parseUserType(const QString &text)
{
    for (const UserType &t : kUserTypes)
        if (text.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return t.code;
    bool ok = false;
    const int code = text.toInt(&ok);
    if (ok && code >= 1 && code <= 6)
        return code;
    throw UsageError(QStringLiteral("user add: --type is 1-6 or KWEKER, GROOTHANDEL, LOGISTIEK, KOPER, "
                                    "MEDEWERKER, VEILMEESTER; not '%1'")
                         .arg(text));
}

// The new password from --password-file, else the first line of standard input (not echoed on a terminal).
QString readNewPassword(const std::optional<QString> &file, Io &io, const QString &command)
{
    if (file)
        return CommandLine::readFirstLine(*file, QStringLiteral("new password"));
    // Only on a terminal is echo turned off and a prompt shown. Piped input is read with no
    // prompt, so a script can feed the password on standard input.
    const bool terminal = ::isatty(STDIN_FILENO);
    termios saved{};
    // If the terminal settings cannot be read, echo stays on and no prompt is written, but the
    // line is still read.
    if (terminal && ::tcgetattr(STDIN_FILENO, &saved) == 0) {
        termios quiet = saved;
        // Clears only the ECHO bit, on a copy, so the saved settings stay intact for the restore.
        // TCSAFLUSH discards any pending input before the change takes effect.
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        // The prompt goes to the error stream, so standard output carries only the command's
        // result.
        io.err << "New password: " << Qt::flush;
    }
    // Reads at most 64 KiB. readLine drops the line end, and the loop below strips carriage
    // returns left by CRLF input.
    QString line = io.in.readLine(64 * 1024);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        // With echo off the user's Enter did not show, so this newline keeps later output off the
        // prompt line.
        io.err << '\n' << Qt::flush;
    }
    while (line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    // An empty line, which includes end of input, is a usage error rather than an empty password
    // sent to the server.
    if (line.isEmpty())
        throw UsageError(
            QStringLiteral("%1: no new password (give --password-file or a line on standard input)")
                .arg(command));
    return line;
}

// All arguments are taken and the password is read before the action is returned, so the action
// only talks to the server. --account-type (0-7) and --level (0-4) are added to the call only when
// given.
Action parseUserAdd(CommandArgs &args, Io &prompt)
{
    const QString login = args.takePositional(QStringLiteral("the log-on name"));
    const QString name = args.takeRequiredOption(QStringLiteral("--name"));
    const int type = parseUserType(args.takeRequiredOption(QStringLiteral("--type")));
    const std::optional<qint64> accountType = args.takeIntegerOption(QStringLiteral("--account-type"), 0, 7);
    const std::optional<qint64> level = args.takeIntegerOption(QStringLiteral("--level"), 0, 4);
    const std::optional<QString> passwordFile = args.takeOption(QStringLiteral("--password-file"));
    // finish() runs before the password is read, so a mistyped option fails without a prompt.
    args.finish();
    const QString password = readNewPassword(passwordFile, prompt, QStringLiteral("user add"));
    kit::Params params{input(QStringLiteral("@LoginName"), kit::FieldType::String, login),
                       input(QStringLiteral("@Password"), kit::FieldType::String, password),
                       input(QStringLiteral("@Name"), kit::FieldType::String, name),
                       input(QStringLiteral("@UserType"), kit::FieldType::Integer, type)};
    if (accountType)
        params.append(input(QStringLiteral("@AccountType"), kit::FieldType::Integer, *accountType));
    if (level)
        params.append(input(QStringLiteral("@Level"), kit::FieldType::Integer, *level));
    // Captures copies of login and params by value, because the action runs later, after logon,
    // when this function has returned.
    return [=](Connection &connection, Io &io) {
        const Reply reply = connection.execute(QStringLiteral("spAdminUserAdd"), params);
        io.out << "user " << login << " added";
        const QVariant id = reply.output(QStringLiteral("@RETURN_VALUE"));
        // The id is printed only when the return value is present, not null and positive;
        // otherwise only "user X added" appears.
        if (id.isValid() && !id.isNull() && id.toLongLong() > 0)
            io.out << ": usrid " << id.toLongLong();
        io.out << '\n';
        return int(ExitOk);
    };
}

Action parseUserPassword(CommandArgs &args, Io &prompt)
{
    const QString login = args.takePositional(QStringLiteral("the log-on name"));
    const std::optional<QString> passwordFile = args.takeOption(QStringLiteral("--password-file"));
    args.finish();
    // As in user add, the password is read during parsing, so the connection is used only once all
    // input is in hand.
    const QString password = readNewPassword(passwordFile, prompt, QStringLiteral("user password"));
    return [=](Connection &connection, Io &io) {
        connection.execute(QStringLiteral("spAdminUserPassword"),
                           {input(QStringLiteral("@LoginName"), kit::FieldType::String, login),
                            input(QStringLiteral("@Password"), kit::FieldType::String, password)});
        io.out << "user " << login << ": password changed\n";
        return int(ExitOk);
    };
}

// Shared by block and unblock: blocked decides both the @Blocked value sent and the word printed.
Action parseUserBlock(CommandArgs &args, bool blocked)
{
    const QString login = args.takePositional(QStringLiteral("the log-on name"));
    args.finish();
    return [=](Connection &connection, Io &io) {
        connection.execute(QStringLiteral("spAdminUserBlock"),
                           {input(QStringLiteral("@LoginName"), kit::FieldType::String, login),
                            input(QStringLiteral("@Blocked"), kit::FieldType::Boolean, blocked)});
        io.out << "user " << login << (blocked ? ": blocked\n" : ": unblocked\n");
        return int(ExitOk);
    };
}

} // namespace

// Dispatches on the first positional word. Each branch consumes the remaining arguments itself,
// including its own finish() call.
Action parseUser(CommandArgs &args, Io &io)
{
    const QString verb = args.takePositional(QStringLiteral("add, password, block or unblock"));
    if (verb == QLatin1String("add"))
        return parseUserAdd(args, io);
    if (verb == QLatin1String("password"))
        return parseUserPassword(args, io);
    if (verb == QLatin1String("block"))
        return parseUserBlock(args, true);
    if (verb == QLatin1String("unblock"))
        return parseUserBlock(args, false);
    throw UsageError(QStringLiteral("user: '%1' is not add, password, block or unblock").arg(verb));
}

// Only the exact words "active" and "inactive" are accepted, and the given word is echoed after
// the call.
Action parseSystem(CommandArgs &args, Io &)
{
    const QString state = args.takePositional(QStringLiteral("active or inactive"));
    args.finish();
    bool active = false;
    if (state == QLatin1String("active"))
        active = true;
    else if (state != QLatin1String("inactive"))
        throw UsageError(QStringLiteral("system: '%1' is not active or inactive").arg(state));
    return [=](Connection &connection, Io &io) {
        connection.execute(QStringLiteral("spAdminSystemActive"),
                           {input(QStringLiteral("@Active"), kit::FieldType::Boolean, active)});
        io.out << "system " << state << '\n';
        return int(ExitOk);
    };
}

// Takes no arguments. The action opens spAdminStatus as a stored procedure with no parameters and
// reads both its output parameters and its rows.
Action parseStatus(CommandArgs &args, Io &)
{
    args.finish();
    return [](Connection &connection, Io &io) {
        const Reply reply =
            connection.open(kit::ClientDataSet::Kind::StoredProc, QStringLiteral("spAdminStatus"), {});
        // A missing or invalid @NextMatch prints "nextmatch" with an empty value rather than
        // failing.
        const QDateTime nextMatch = reply.output(QStringLiteral("@NextMatch")).toDateTime();
        io.out << "version " << reply.output(QStringLiteral("@Version")).toString() << '\n'
               << "database " << reply.output(QStringLiteral("@Database")).toString() << '\n'
               << "mode " << reply.output(QStringLiteral("@ServerMode")).toInt() << ' '
               << reply.output(QStringLiteral("@ModeName")).toString() << '\n'
               << "nextmatch "
               << (nextMatch.isValid() ? nextMatch.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
                                       : QString())
               << '\n';
        int total = 0;
        // Rows are read by position: column 1 is printed as a label, and column 2 is printed as a
        // count and added to the total. Example: counts 3 and 5 print two lines, then "sessions
        // total 8".
        for (const kit::Row &row : reply.rows) {
            io.out << "sessions " << row.value(1).toString() << ' ' << row.value(2).toInt() << '\n';
            total += row.value(2).toInt();
        }
        io.out << "sessions total " << total << '\n';
        return int(ExitOk);
    };
}

Action parseBackup(CommandArgs &args, Io &)
{
    const QString name = args.takePositional(QStringLiteral("the backup's file name"));
    args.finish();
    return [=](Connection &connection, Io &io) {
        const Reply started =
            connection.execute(QStringLiteral("spAdminBackup"),
                               {input(QStringLiteral("@FileName"), kit::FieldType::String, name)});
        // The return value of spAdminBackup is the id passed to each state query.
        const qint64 id = started.output(QStringLiteral("@RETURN_VALUE")).toLongLong();
        // The copy runs on the server's side; ask after it until it is written or failed.
        for (;;) {
            const Reply state =
                connection.execute(QStringLiteral("spAdminBackupState"),
                                   {input(QStringLiteral("@BackupId"), kit::FieldType::Integer, id)});
            // State 1 ends with success, 0 means wait and ask again, and any other value throws
            // with the server's @Message.
            const int code = state.output(QStringLiteral("@RETURN_VALUE")).toInt();
            if (code == 1) {
                io.out << "backup " << state.output(QStringLiteral("@Path")).toString() << ' '
                       << state.output(QStringLiteral("@Size")).toLongLong() << " bytes\n";
                return int(ExitOk);
            }
            if (code != 0)
                throw kit::Error(QStringLiteral("backup failed: ") +
                                 state.output(QStringLiteral("@Message")).toString());
            // Waits 100 ms in a local event loop instead of blocking, so Qt events are still
            // processed between polls.
            QEventLoop wait;
            QTimer::singleShot(100, &wait, &QEventLoop::quit);
            wait.exec();
        }
    };
}

} // namespace kvzctl
