/*
 * Parses the global options that come before the command word, keeps the command and its own
 * arguments separate, and reads passwords from files. takeArguments turns argv into the string
 * list that parse reads, blanking password values in argv itself along the way. parse stops at the
 * first argument that is not a "--" option and then checks which options are required. password()
 * later picks the logon password from whichever source was given.
 */
#include "commandline.h"

#include "errors.h"

#include <QFile>

#include <cstring>

namespace kvzctl {

namespace {

// Shared by parse and takeArguments, so both recognise the same option name.
const QString kPassword = QStringLiteral("--password");

// "--name=value" or "--name value"; advances i past the value.
QString optionValue(const QStringList &args, int &i, const QString &name, const QString &inlineValue,
                    bool hasInline)
{
    if (hasInline)
        return inlineValue;
    // The separate form takes the next argument whatever it is, even one that starts with "--".
    if (i + 1 >= args.size())
        throw UsageError(QStringLiteral("option %1 needs a value").arg(name));
    return args.at(++i);
}

} // namespace

CommandLine CommandLine::parse(const QStringList &args)
{
    CommandLine line;
    int i = 0;
    // i is declared outside the loop so the command word's position is still known after it.
    for (; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (arg == QLatin1String("-h") || arg == QLatin1String("--help")) {
            line.help = true;
            continue;
        }
        if (arg == QLatin1String("--version")) {
            line.version = true;
            continue;
        }
        // The first argument that is not "--something" ends the global options. That includes a
        // bare "--", which is skipped just below.
        if (!arg.startsWith(QLatin1String("--")) || arg.size() == 2)
            break;
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        const QString name = eq < 0 ? arg : arg.left(eq);
        const QString inlineValue = eq < 0 ? QString() : arg.mid(eq + 1);
        const bool hasInline = eq >= 0;
        if (name == QLatin1String("--host")) {
            line.options.host = optionValue(args, i, name, inlineValue, hasInline);
            if (line.options.host.isEmpty())
                throw UsageError(QStringLiteral("--host needs a host name or address"));
        } else if (name == QLatin1String("--port")) {
            const QString text = optionValue(args, i, name, inlineValue, hasInline);
            bool ok = false;
            const uint port = text.toUInt(&ok);
            // toUInt refuses signs and other non-digits. Zero and anything above 65535 are refused
            // before the narrowing cast to quint16.
            if (!ok || port == 0 || port > 65535)
                throw UsageError(QStringLiteral("--port wants a number from 1 to 65535, not '%1'").arg(text));
            line.options.port = quint16(port);
        } else if (name == QLatin1String("--user")) {
            line.options.user = optionValue(args, i, name, inlineValue, hasInline);
        } else if (name == QLatin1String("--password-file")) {
            line.options.passwordFile = optionValue(args, i, name, inlineValue, hasInline);
        } else if (name == kPassword) {
            line.options.password = optionValue(args, i, name, inlineValue, hasInline);
            // A separate flag records that --password was used, because an empty value given with
            // it still counts as a password given.
            line.options.passwordGiven = true;
        } else if (name == QLatin1String("--timeout")) {
            const QString text = optionValue(args, i, name, inlineValue, hasInline);
            bool ok = false;
            const int ms = text.toInt(&ok);
            // Example: "50" is refused and "100" is accepted.
            if (!ok || ms < 100)
                throw UsageError(
                    QStringLiteral("--timeout wants milliseconds (100 or more), not '%1'").arg(text));
            line.options.timeoutMs = ms;
        } else {
            throw UsageError(QStringLiteral("unknown option %1").arg(name));
        }
    }
    // Only one "--" is dropped here; the next argument becomes the command word even if it starts
    // with "--".
    if (i < args.size() && args.at(i) == QLatin1String("--"))
        ++i;
    if (i < args.size()) {
        line.command = args.at(i);
        line.commandArgs = args.mid(i + 1);
        // "kvzctl bid --help" asks for the help as well.
        if (line.commandArgs.contains(QLatin1String("--help")))
            line.help = true;
    }
    // Help and version return before the checks below, so "--help" works without --user or a
    // password.
    if (line.help || line.version)
        return line;
    if (line.command.isEmpty())
        throw UsageError(QStringLiteral("no command given"));
    if (line.options.user.isEmpty())
        throw UsageError(QStringLiteral("--user is required"));
    // Exactly one password source is required: these two checks refuse both and neither.
    if (line.options.passwordGiven && !line.options.passwordFile.isEmpty())
        throw UsageError(QStringLiteral("give either --password-file or --password, not both"));
    if (!line.options.passwordGiven && line.options.passwordFile.isEmpty())
        throw UsageError(QStringLiteral("--password-file (or --password) is required"));
    return line;
}

QStringList CommandLine::takeArguments(int argc, char **argv)
{
    QStringList args;
    const QByteArray option = kPassword.toLatin1();
    const QByteArray prefix = option + '=';
    for (int i = 1; i < argc; ++i) {
        char *arg = argv[i];
        args.append(QString::fromLocal8Bit(arg));
        // Separate form: the value is appended to the result first, then its argv entry is zeroed.
        // This happens only when a value follows.
        if (std::strcmp(arg, option.constData()) == 0 && i + 1 < argc) {
            args.append(QString::fromLocal8Bit(argv[i + 1]));
            ++i;
            // Zeroing strlen bytes leaves the terminator in place, so the entry becomes an empty
            // string in the same buffer.
            std::memset(argv[i], 0, std::strlen(argv[i]));
        } else if (std::strncmp(arg, prefix.constData(), size_t(prefix.size())) == 0) {
            char *value = arg + prefix.size();
            std::memset(value, 0, std::strlen(value));
        }
    }
    return args;
}

QString CommandLine::readFirstLine(const QString &path, const QString &what)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw UsageError(
            QStringLiteral("cannot read the %1 file %2: %3").arg(what, path, file.errorString()));
    // Reads at most 64 KiB of the first line, strips the line-end bytes, then decodes the bytes as
    // UTF-8.
    QByteArray line = file.readLine(64 * 1024);
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    // A missing first line, an empty one, or one holding only line-end bytes is refused.
    if (line.isEmpty())
        throw UsageError(QStringLiteral("the %1 file %2 has an empty first line").arg(what, path));
    return QString::fromUtf8(line);
}

QString CommandLine::password() const
{
    // --password takes precedence when given; parse has already refused the case of both sources.
    if (options.passwordGiven)
        return options.password;
    return readFirstLine(options.passwordFile, QStringLiteral("password"));
}

} // namespace kvzctl
