#include "tool.h"

#include "commandargs.h"
#include "commandline.h"
#include "connection.h"
#include "errors.h"
#include "kit/error.h"

#ifndef KVZCTL_VERSION
#define KVZCTL_VERSION "0"
#endif

namespace kvzctl {

namespace {

QString logonResultName(int result)
{
    switch (result) {
    case 1:
        return QStringLiteral("GEBRUIKER ONBEKEND");
    case 2:
        return QStringLiteral("VERKEERD WACHTWOORD");
    case 3:
        return QStringLiteral("GEBRUIKER GEBLOKKEERD");
    case 4:
        return QStringLiteral("GEBRUIKER AL INGELOGD");
    case 5:
        return QStringLiteral("SYSTEEM INACTIEF");
    case 6:
        return QStringLiteral("GLOBALE FOUT");
    }
    return QString();
}

Action parseCommand(CommandArgs &args, Io &io)
{
    using Parser = Action (*)(CommandArgs &, Io &);
    static const QList<QPair<QString, Parser>> commands{
        {QStringLiteral("open"), parseOpen},
        {QStringLiteral("exec"), parseExec},
        {QStringLiteral("bid"), parseBid},
        {QStringLiteral("request"), parseRequest},
        {QStringLiteral("accept"), parseAccept},
        {QStringLiteral("mode"), parseMode},
        {QStringLiteral("nextmatch"), parseNextMatch},
        {QStringLiteral("broadcast"), parseBroadcast},
        {QStringLiteral("match"), parseMatch},
        {QStringLiteral("user"), parseUser},
        {QStringLiteral("system"), parseSystem},
        {QStringLiteral("status"), parseStatus},
        {QStringLiteral("backup"), parseBackup},
        {QStringLiteral("simulate"), parseSimulate},
    };
    for (const auto &[name, parser] : commands)
        if (name == args.command())
            return parser(args, io);
    throw UsageError(QStringLiteral("unknown command '%1'").arg(args.command()));
}

} // namespace

int Tool::run(const QStringList &args, Io &io)
{
    try {
        const CommandLine line = CommandLine::parse(args);
        if (line.help) {
            io.out << helpText() << Qt::flush;
            return ExitOk;
        }
        if (line.version) {
            io.out << "kvzctl " << KVZCTL_VERSION << '\n' << Qt::flush;
            return ExitOk;
        }
        CommandArgs commandArgs(line.command, line.commandArgs);
        const Action action = parseCommand(commandArgs, io);
        Connection connection(line.options, line.password());
        connection.logOn();
        const int code = action(connection, io);
        io.out.flush();
        return code;
    } catch (const UsageError &e) {
        io.out.flush();
        io.err << "kvzctl: " << e.message() << "\nTry 'kvzctl --help'.\n" << Qt::flush;
        return ExitUsage;
    } catch (const LogonRefused &e) {
        io.out.flush();
        if (e.result() >= 0)
            io.err << "LoginResult " << e.result() << ' ' << logonResultName(e.result()) << '\n';
        else
            io.err << "kvzctl: log-on refused: " << e.text() << '\n';
        io.err.flush();
        return ExitLogon;
    } catch (const kit::Error &e) {
        io.out.flush();
        io.err << "kvzctl: " << e.message() << '\n' << Qt::flush;
        return ExitRefused;
    }
}

QString Tool::helpText()
{
    return QStringLiteral(R"(Usage: kvzctl [--host H] [--port P] --user U (--password-file F | --password P)
              [--timeout MS] COMMAND [ARGUMENTS]

The command-line tool of the KVZ auction server: logs on as U (like any client) and runs one command.
Global options go before the command word.

  --host H             server name or address (default 127.0.0.1)
  --port P             server port (default 9000)
  --user U             log-on name (case-sensitive)
  --password-file F    the password is the first line of F (preferred)
  --password P         the password itself; others may see it while kvzctl starts, so prefer a file
  --timeout MS         reply limit per call in milliseconds (default 15000)
  --help, --version

Commands:
  open NAME [param=value ...] [--filter EXPR] [--format csv|json] [--blobs base64|size] [--proc | --sql]
      Prints the rows of a data set. NAME is a provider (tblSupplyFilteredKweker producerid=1001), a stored
      procedure when it starts with "sp"/"Sp" or with --proc (parameters "@UserID=7" or "UserID=7"), or with
      --sql the text of one of the server's registered queries. --filter is a client-side filter expression
      ("splboxes > 10 and cultivarname like 'Ad%'").
  exec NAME [@param=value ...] [--format csv|json] [--blobs base64|size]
      Runs a stored procedure; prints its output parameters as name=value lines, then (after an empty line)
      its rows as CSV; with --format json one object {"params": {...}, "rows": [...]}.
  bid --lot N --price P --amount A [--min M]
      Places a buyer's bid on lot N (spPlaceBid); prints bidid=ID.
  request --cultivar C --boxes N --price P [--size S] [--condition K] [--emballage E] [--quality Q]
          [--sex X] [--division D] [--unit U] [--content N] [--location TEXT] [--last-delivery DATE]
      Posts a buyer's supply request (spInsertSupplyRequest) for N boxes at price P; the codes are those of
      the reference tables (cultivar cltid, size szeid, class cndid, packaging embid; quality ";10;21;").
      Prints srqid=ID.
  accept BIDID...
      As a grower (or for one): sells the bids whole (spAcceptBids), all of them or none; one line per bid
      "bidid=N status=S traid=T reason" (S: 0 accepted, 1 not enough boxes left, 2 bid no longer active,
      3 lot not on sale), then accepted=N. Exit code 1 when nothing was sold.
  mode N                  sets the server mode: 0 INACTIEF, 1 BIEDINGEN INGAVE, 2 MATCHING, 3 VERHANDEL
  nextmatch DATETIME      sets the next matching moment ("2024-03-18T14:30" or "18-03-2024 14:30")
  broadcast TEXT          sends TEXT to every logged-on client
  match                   runs the matching now
  user add LOGIN --name NAME --type T [--account-type A] [--level L] [--password-file F]
      T: KWEKER, GROOTHANDEL, LOGISTIEK, KOPER, MEDEWERKER, VEILMEESTER or 1-6.
  user password LOGIN [--password-file F]
      The new password is the first line of F, or of standard input (not echoed on a terminal).
  user block LOGIN | user unblock LOGIN
  system active | system inactive
      While inactive, log-ons are refused with LoginResult 5.
  status
      Staff: the server's version, database, mode and next matching moment, and its sessions per user kind.
  backup NAME
      Staff: the server copies its SQLite database, while it serves, into its backup folder (--backup-folder,
      by default beside the database) as NAME, a plain file name that does not exist yet; prints its path
      and size.
  simulate [--rate R] [--count N] [--seed S]
      As a buyer: places realistic bids on the open lots (SpOverviewOpenSupplyBuyer), R per second on
      average (default 0.5), and now and then a supply request, until SIGINT/SIGTERM (or N bids); one line
      per bid and per request on standard output, a count of each at the end.

Values: "name=value" is sent as an integer (digits without a leading zero), a float ("1.25" or "1,25"), a
date-time ("2024-03-18", "2024-03-18T14:30:00", "18-03-2024", "18-03-2024 14:30") or else text; "name=" is
null. The server converts each value to the type it declared. "name:type=value" fixes the type: int, float,
bool, datetime, text, blob (base64).

Output: CSV has a header line of field names, RFC 4180 quoting, LF line ends; JSON is an array of objects
with keys in field order. Null is an empty field (JSON null), date-times are ISO 8601 local times, booleans
true/false, blobs base64 (--blobs size: their size in bytes).

Exit codes: 0 success; 1 the server refused the call or could not be reached (its message on stderr);
2 usage error; 3 log-on refused ("LoginResult N" on stderr).
)");
}

} // namespace kvzctl
