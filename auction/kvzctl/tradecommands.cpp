// The buyer's bid and supply request, the grower's acceptance of bids, and the auctioneer's sale-day
// commands.

#include "command.h"
#include "commandargs.h"
#include "connection.h"
#include "errors.h"

#include <limits>

namespace kvzctl {

namespace {

constexpr qint64 kMaxInt = std::numeric_limits<int>::max();

kit::Param input(const QString &name, kit::FieldType type, const QVariant &value)
{
    return kit::Param{name, type, kit::ParamDirection::Input, value, true};
}

QString modeName(int mode)
{
    switch (mode) {
    case 0:
        return QStringLiteral("INACTIEF");
    case 1:
        return QStringLiteral("BIEDINGEN INGAVE");
    case 2:
        return QStringLiteral("MATCHING");
    case 3:
        return QStringLiteral("VERHANDEL");
    }
    return QString();
}

} // namespace

Action parseBid(CommandArgs &args, Io &)
{
    const qint64 lot = CommandArgs::parseInteger(args.takeRequiredOption(QStringLiteral("--lot")),
                                                 QStringLiteral("bid --lot"), 1, kMaxInt);
    const double price = CommandArgs::parseDecimal(args.takeRequiredOption(QStringLiteral("--price")),
                                                   QStringLiteral("bid --price"), 0.0);
    const qint64 amount = CommandArgs::parseInteger(args.takeRequiredOption(QStringLiteral("--amount")),
                                                    QStringLiteral("bid --amount"), 1, kMaxInt);
    const qint64 minAmount = args.takeIntegerOption(QStringLiteral("--min"), 0, kMaxInt).value_or(0);
    args.finish();
    if (price <= 0.0)
        throw UsageError(QStringLiteral("bid: --price must be above 0"));
    if (minAmount > amount)
        throw UsageError(QStringLiteral("bid: --min %1 is more than --amount %2").arg(minAmount).arg(amount));
    return [=](Connection &connection, Io &io) {
        const Reply reply =
            connection.execute(QStringLiteral("spPlaceBid"),
                               {input(QStringLiteral("@SupplyID"), kit::FieldType::Integer, lot),
                                input(QStringLiteral("@Price"), kit::FieldType::Float, price),
                                input(QStringLiteral("@Amount"), kit::FieldType::Integer, amount),
                                input(QStringLiteral("@MinAmount"), kit::FieldType::Integer, minAmount)});
        io.out << "bidid=" << reply.output(QStringLiteral("@RETURN_VALUE")).toLongLong() << '\n';
        return int(ExitOk);
    };
}

Action parseAccept(CommandArgs &args, Io &)
{
    const QStringList words = args.takePositionals();
    args.finish();
    if (words.isEmpty())
        throw UsageError(QStringLiteral("accept: no bid numbers"));
    QStringList ids;
    for (const QString &word : words)
        ids.append(QString::number(CommandArgs::parseInteger(word, QStringLiteral("accept"), 1, kMaxInt)));
    return [=](Connection &connection, Io &io) {
        const Reply reply =
            connection.open(kit::ClientDataSet::Kind::StoredProc, QStringLiteral("spAcceptBids"),
                            {input(QStringLiteral("@BidIDs"), kit::FieldType::String, ids.join(u','))});
        for (const kit::Row &row : reply.rows)
            io.out << "bidid=" << row.value(0).toLongLong() << " status=" << row.value(1).toInt()
                   << " traid=" << row.value(2).toLongLong() << ' ' << row.value(3).toString() << '\n';
        const int accepted = reply.output(QStringLiteral("@RETURN_VALUE")).toInt();
        io.out << "accepted=" << accepted << '\n';
        // Nothing is sold when one bid fails its check: the rows say which.
        return accepted > 0 ? int(ExitOk) : int(ExitRefused);
    };
}

Action parseMode(CommandArgs &args, Io &)
{
    const int mode = int(CommandArgs::parseInteger(args.takePositional(QStringLiteral("the mode (0-3)")),
                                                   QStringLiteral("mode"), 0, 3));
    args.finish();
    return [=](Connection &connection, Io &io) {
        connection.execute(QStringLiteral("spSetServerMode"),
                           {input(QStringLiteral("@Mode"), kit::FieldType::Integer, mode)});
        io.out << "mode " << mode << ' ' << modeName(mode) << '\n';
        return int(ExitOk);
    };
}

Action parseNextMatch(CommandArgs &args, Io &)
{
    const QStringList words = args.takePositionals();
    if (words.isEmpty())
        throw UsageError(QStringLiteral("nextmatch: the date-time is missing"));
    const QDateTime when =
        CommandArgs::parseDateTime(words.join(QLatin1Char(' ')), QStringLiteral("nextmatch"));
    args.finish();
    return [=](Connection &connection, Io &io) {
        connection.execute(QStringLiteral("spSetNextMatch"),
                           {input(QStringLiteral("@NextMatch"), kit::FieldType::DateTime, when)});
        io.out << "nextmatch " << when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) << '\n';
        return int(ExitOk);
    };
}

Action parseBroadcast(CommandArgs &args, Io &)
{
    const QString text = args.takePositionals().join(QLatin1Char(' '));
    args.finish();
    if (text.trimmed().isEmpty())
        throw UsageError(QStringLiteral("broadcast: the text is missing"));
    return [=](Connection &connection, Io &io) {
        connection.execute(QStringLiteral("spBroadcastText"),
                           {input(QStringLiteral("@Text"), kit::FieldType::String, text)});
        io.out << "broadcast sent\n";
        return int(ExitOk);
    };
}

Action parseMatch(CommandArgs &args, Io &)
{
    args.finish();
    return [](Connection &connection, Io &io) {
        connection.execute(QStringLiteral("spMatchNow"), {});
        io.out << "matched\n";
        return int(ExitOk);
    };
}

Action parseRequest(CommandArgs &args, Io &)
{
    kit::Params params;
    const auto text = [&](const char *option, const char *param, bool required = false) {
        const QString name = QString::fromLatin1(option);
        const std::optional<QString> value = required ? args.takeRequiredOption(name) : args.takeOption(name);
        // An empty code, not a null one: the server stores codes left open as empty texts.
        params.append(
            input(QString::fromLatin1(param), kit::FieldType::String, value.value_or(QLatin1String(""))));
    };
    text("--cultivar", "@Cultivar", true);
    text("--size", "@Size");
    text("--condition", "@Condition");
    text("--sex", "@Sex");
    text("--division", "@Division");
    text("--unit", "@Unit");
    text("--emballage", "@Emballage");
    text("--quality", "@Quality");
    text("--location", "@Location");
    const double price = CommandArgs::parseDecimal(args.takeRequiredOption(QStringLiteral("--price")),
                                                   QStringLiteral("request --price"), 0.0);
    if (price <= 0.0)
        throw UsageError(QStringLiteral("request: --price must be above 0"));
    params.append(input(QStringLiteral("@Price"), kit::FieldType::Float, price));
    params.append(input(QStringLiteral("@Fusten"), kit::FieldType::Integer,
                        CommandArgs::parseInteger(args.takeRequiredOption(QStringLiteral("--boxes")),
                                                  QStringLiteral("request --boxes"), 1, kMaxInt)));
    if (const std::optional<qint64> content = args.takeIntegerOption(QStringLiteral("--content"), 0, kMaxInt))
        params.append(input(QStringLiteral("@Inhoud"), kit::FieldType::Integer, *content));
    if (const std::optional<QString> last = args.takeOption(QStringLiteral("--last-delivery")))
        params.append(input(QStringLiteral("@LastDeliveryDate"), kit::FieldType::DateTime,
                            CommandArgs::parseDateTime(*last, QStringLiteral("request --last-delivery"))));
    args.finish();
    return [=](Connection &connection, Io &io) {
        const Reply reply = connection.execute(QStringLiteral("spInsertSupplyRequest"), params);
        io.out << "srqid=" << reply.output(QStringLiteral("@RETURN_VALUE")).toLongLong() << '\n';
        return int(ExitOk);
    };
}

} // namespace kvzctl
