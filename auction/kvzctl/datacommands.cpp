// open and exec: any data set or procedure the server offers this account, printed as CSV or JSON.

#include "command.h"
#include "commandargs.h"
#include "connection.h"
#include "errors.h"
#include "kit/error.h"
#include "kit/filter.h"
#include "rowwriter.h"
#include "valueparser.h"

namespace kvzctl {

namespace {

using Kind = kit::ClientDataSet::Kind;

// Reads the --format and --blobs options, defaulting to CSV and base64 when either is absent; any
// other value is a usage error that names the current command and the rejected word.
RowWriter takeWriter(CommandArgs &args)
{
    RowWriter::Format format = RowWriter::Format::Csv;
    if (const std::optional<QString> f = args.takeOption(QStringLiteral("--format"))) {
        if (*f == QLatin1String("json"))
            format = RowWriter::Format::Json;
        else if (*f != QLatin1String("csv"))
            throw UsageError(QStringLiteral("%1: --format is csv or json, not '%2'").arg(args.command(), *f));
    }
    RowWriter::Blobs blobs = RowWriter::Blobs::Base64;
    if (const std::optional<QString> b = args.takeOption(QStringLiteral("--blobs"))) {
        if (*b == QLatin1String("size"))
            blobs = RowWriter::Blobs::Size;
        else if (*b != QLatin1String("base64"))
            throw UsageError(
                QStringLiteral("%1: --blobs is base64 or size, not '%2'").arg(args.command(), *b));
    }
    return RowWriter(format, blobs);
}

// The test is case-sensitive and covers only these two spellings, so "spGetUserDetails" opens as a
// procedure without --proc while "SPGETUSERDETAILS" opens as a provider.
bool isProcedureName(const QString &name)
{
    return name.startsWith(QLatin1String("sp")) || name.startsWith(QLatin1String("Sp"));
}

// Procedure parameters carry a leading "@"; it may be left out on the command line.
kit::Params takeParams(CommandArgs &args, bool procedure)
{
    kit::Params params;
    // Each remaining positional is one assignment. The duplicate check runs after the "@" is
    // added, so for a procedure "Amount=1 @Amount=2" is rejected as the same parameter given
    // twice.
    for (const QString &text : args.takePositionals()) {
        kit::Param p = ValueParser::parseAssignment(text);
        if (procedure && !p.name.startsWith(QLatin1Char('@')))
            p.name.prepend(QLatin1Char('@'));
        if (params.find(p.name))
            throw UsageError(QStringLiteral("%1: parameter %2 given twice").arg(args.command(), p.name));
        params.append(p);
    }
    return params;
}

} // namespace

Action parseOpen(CommandArgs &args, Io &)
{
    const QString name = args.takePositional(QStringLiteral("the data set name"));
    const bool proc = args.takeFlag(QStringLiteral("--proc"));
    const bool sql = args.takeFlag(QStringLiteral("--sql"));
    if (proc && sql)
        throw UsageError(QStringLiteral("open: --proc and --sql exclude each other"));
    // --sql decides first; otherwise --proc or an "sp"/"Sp" name makes it a procedure, and
    // anything else is a provider. Both flags together were already rejected above.
    const Kind kind = sql ? Kind::Sql : (proc || isProcedureName(name)) ? Kind::StoredProc : Kind::Provider;
    const QString filter = args.takeOption(QStringLiteral("--filter")).value_or(QString());
    if (!filter.isEmpty()) {
        try {
            // The filter is parsed here only to check it, so a bad expression fails as a usage
            // error before any connection is made; the parsed result is discarded and the text
            // itself is passed on.
            kit::Filter::parse(filter);
        } catch (const kit::Error &e) {
            throw UsageError(QStringLiteral("open: --filter: %1").arg(e.message()));
        }
    }
    const RowWriter writer = takeWriter(args);
    const kit::Params params = takeParams(args, kind == Kind::StoredProc);
    // A SQL data set accepts no parameters at all, so any positional assignment is refused for it.
    if (kind == Kind::Sql && !params.isEmpty())
        throw UsageError(QStringLiteral("open: a SQL data set takes no parameters"));
    args.finish();
    // Everything is captured by value, so parsing never touches the server; the returned action
    // runs later with a logged-on connection.
    return [=](Connection &connection, Io &io) {
        const Reply reply = connection.open(kind, name, params, filter);
        io.out << writer.rows(reply.fields, reply.rows);
        return int(ExitOk);
    };
}

Action parseExec(CommandArgs &args, Io &)
{
    const QString name = args.takePositional(QStringLiteral("the procedure name"));
    const RowWriter writer = takeWriter(args);
    const kit::Params params = takeParams(args, true);
    args.finish();
    return [=](Connection &connection, Io &io) {
        // exec also opens the procedure rather than executing it, so the rows come back together
        // with the output parameters for result() to print.
        const Reply reply = connection.open(Kind::StoredProc, name, params);
        io.out << writer.result(reply.outputs, reply.fields, reply.rows);
        return int(ExitOk);
    };
}

} // namespace kvzctl
