#include "serveroptions.h"

#include "auctionserver.h"

#include "kit/error.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>

namespace auction {

namespace {

constexpr qint64 MiB = 1024 * 1024;

// The log-on figures of the kit, each an option with the kit's default.
struct LogonOption {
    const char *name;
    const char *description;
    int kit::server::ServerSettings::*field;
    bool seconds; // else a count
    int max;      // in seconds or as a count
};

const LogonOption logonOptions[] = {
    {"logon-deadline", "Seconds a new connection has to send its log-on; 0: no limit",
     &kit::server::ServerSettings::logonDeadlineMs, true, 3600},
    {"logon-free-failures", "Failed log-ons per account and per address before they are held back",
     &kit::server::ServerSettings::logonFreeFailures, false, 1000},
    {"logon-delay", "Seconds the next failure holds them back; each further one doubles it",
     &kit::server::ServerSettings::logonDelayMs, true, 3600},
    {"logon-max-delay", "The longest it is held back, in seconds",
     &kit::server::ServerSettings::logonMaxDelayMs, true, 24 * 3600},
    {"logon-forget", "Seconds without failures after which they are forgotten",
     &kit::server::ServerSettings::logonForgetMs, true, 7 * 24 * 3600},
};

kit::Error usage(const QString &message)
{
    return kit::Error(message);
}

QString absoluteFolder(const QCommandLineParser &parser, const QString &name, bool mustExist)
{
    if (!parser.isSet(name))
        return {};
    const QFileInfo folder(parser.value(name));
    if (mustExist && !folder.isDir())
        throw usage(QStringLiteral("--%1 needs an existing folder, not '%2'").arg(name, parser.value(name)));
    return folder.absoluteFilePath();
}

} // namespace

const QStringList &ServerOptions::reloadable()
{
    // Sessions that connect afterwards get the new limits; the photo folder is read at every call.
    static const QStringList names{QStringLiteral("idle-timeout"), QStringLiteral("max-frame"),
                                   QStringLiteral("logon-deadline"), QStringLiteral("photo-folder"),
                                   QStringLiteral("backup-folder")};
    return names;
}

void addServerOptions(QCommandLineParser &parser)
{
    const kit::server::ServerSettings settings = AuctionServer::defaultSettings();
    parser.addOption({QStringLiteral("config"),
                      QStringLiteral("Read options from FILE, one \"name = value\" per line (# starts a "
                                     "comment); options on the command line win. SIGHUP reads it again."),
                      QStringLiteral("FILE")});
    parser.addOption({QStringLiteral("database"),
                      QStringLiteral("sqlite:PATH or postgresql://user:pass@host:port/db"),
                      QStringLiteral("url")});
    parser.addOption(
        {QStringLiteral("lock-timeout"),
         QStringLiteral("PostgreSQL: seconds a statement waits for a row or lock that another server or "
                        "session holds before it fails; 0: no limit (default %1).")
             .arg(ServerOptions::DefaultLockTimeoutMs / 1000.0),
         QStringLiteral("seconds"), QString::number(ServerOptions::DefaultLockTimeoutMs / 1000.0)});
    parser.addOption(
        {QStringLiteral("statement-timeout"),
         QStringLiteral("PostgreSQL: seconds one statement may take in all before it fails; 0: no limit "
                        "(default %1).")
             .arg(ServerOptions::DefaultStatementTimeoutMs / 1000.0),
         QStringLiteral("seconds"), QString::number(ServerOptions::DefaultStatementTimeoutMs / 1000.0)});
    parser.addOption(
        {QStringLiteral("address"),
         QStringLiteral("Address to listen on (default 127.0.0.1: this machine only; 0.0.0.0: every "
                        "IPv4 address)."),
         QStringLiteral("address"), QStringLiteral("127.0.0.1")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port; 0 picks a free one (default 9000)."),
                      QStringLiteral("port"), QStringLiteral("9000")});
    parser.addOption(
        {QStringLiteral("idle-timeout"),
         QStringLiteral("Seconds without a complete frame after which a session is dropped; 0: never "
                        "(default 60)."),
         QStringLiteral("seconds"), QString::number(AuctionServer::IdleTimeoutMs / 1000)});
    parser.addOption(
        {QStringLiteral("max-frame"),
         QStringLiteral("Largest frame in MiB that a logged-on client may send and that a reply may "
                        "take, as sent; inflated up to four times that (default and most %1).")
             .arg(settings.wire.maxFrame / MiB),
         QStringLiteral("MiB"), QString::number(settings.wire.maxFrame / MiB)});
    for (const LogonOption &option : logonOptions) {
        const int value = settings.*option.field;
        parser.addOption({QString::fromLatin1(option.name),
                          QStringLiteral("%1 (default %2).")
                              .arg(QString::fromLatin1(option.description))
                              .arg(option.seconds ? value / 1000.0 : value),
                          QLatin1String(option.seconds ? "seconds" : "count"),
                          QString::number(option.seconds ? value / 1000.0 : value)});
    }
    parser.addOption({QStringLiteral("read-threads"),
                      QStringLiteral("Threads that answer the requests which only read (opening data), each "
                                     "on a database connection of its own; 0: the server's own thread "
                                     "(default %1).")
                          .arg(settings.readThreads),
                      QStringLiteral("count"), QString::number(settings.readThreads)});
    parser.addOption({QStringLiteral("seed"),
                      QStringLiteral("Seed an empty database: 'demo'. A database with accounts is left as it "
                                     "is."),
                      QStringLiteral("what")});
    parser.addOption({QStringLiteral("photo-folder"),
                      QStringLiteral("Folder of the cultivars' product photos (tblCultivars.cltPhotoFile); "
                                     "without it the server serves none."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("backup-folder"),
                      QStringLiteral("Folder that `kvzctl backup` writes its copies into (default: the "
                                     "SQLite database's folder)."),
                      QStringLiteral("folder")});
    parser.addOption({QStringLiteral("event-dispatcher"),
                      QStringLiteral("'epoll' (default: scales to thousands of sessions) or 'qt' (Qt's own); "
                                     "read from the command line only."),
                      QStringLiteral("name"), QStringLiteral("epoll")});
    SaleDaySchedule::addOptions(parser);
}

QStringList readConfigFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw kit::Error(QStringLiteral("cannot read %1: %2").arg(path, file.errorString()));
    QStringList arguments;
    int number = 0;
    while (!file.atEnd()) {
        ++number;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QString name = line.left(equals).trimmed();
        if (equals < 1 || name.isEmpty() || name.startsWith(QLatin1Char('-')) ||
            name == QLatin1String("config"))
            throw kit::Error(QStringLiteral("%1 line %2: expected \"name = value\"").arg(path).arg(number));
        arguments << QStringLiteral("--") + name << line.mid(equals + 1).trimmed();
    }
    return arguments;
}

ServerOptions parseServerOptions(const QStringList &commandLine)
{
    ServerOptions options;
    QStringList arguments{QStringLiteral("kvz-server")};
    {
        QCommandLineParser first;
        first.addHelpOption();
        addServerOptions(first);
        if (!first.parse(arguments + commandLine))
            throw usage(first.errorText());
        if (first.isSet(QStringLiteral("config"))) {
            options.configFile = QFileInfo(first.value(QStringLiteral("config"))).absoluteFilePath();
            arguments += readConfigFile(options.configFile);
        }
    }
    // The file's options first: for an option given twice the parser keeps the last value.
    arguments += commandLine;
    QCommandLineParser parser;
    parser.addHelpOption();
    addServerOptions(parser);
    if (!parser.parse(arguments))
        throw usage(
            options.configFile.isEmpty()
                ? parser.errorText()
                : QStringLiteral("%1 (command line or %2)").arg(parser.errorText(), options.configFile));
    for (const QString &name : parser.optionNames())
        if (name != QLatin1String("config"))
            options.given.insert(name, parser.value(name));

    if (!parser.isSet(QStringLiteral("database")))
        throw usage(QStringLiteral("--database is required"));
    options.database = parser.value(QStringLiteral("database"));
    const auto milliseconds = [&parser](const QString &name, int maxSeconds) {
        bool ok = false;
        const double seconds = parser.value(name).toDouble(&ok);
        if (!ok || seconds < 0 || seconds > maxSeconds)
            throw usage(
                QStringLiteral("--%1 needs a number of seconds from 0 to %2").arg(name).arg(maxSeconds));
        return int(std::lround(seconds * 1000));
    };
    options.databaseLimits.lockTimeoutMs = milliseconds(QStringLiteral("lock-timeout"), 3600);
    options.databaseLimits.statementTimeoutMs = milliseconds(QStringLiteral("statement-timeout"), 24 * 3600);
    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    if (!portOk || port > 65535)
        throw usage(QStringLiteral("--port needs a number from 0 to 65535"));
    options.port = quint16(port);
    options.address = QHostAddress(parser.value(QStringLiteral("address")));
    if (options.address.isNull())
        throw usage(QStringLiteral("--address needs an IP address"));

    kit::server::ServerSettings settings = AuctionServer::defaultSettings();
    bool idleOk = false;
    const int idleSeconds = parser.value(QStringLiteral("idle-timeout")).toInt(&idleOk);
    if (!idleOk || idleSeconds < 0 || idleSeconds > 24 * 3600)
        throw usage(QStringLiteral("--idle-timeout needs a number of seconds from 0 to 86400"));
    const qint64 largest = settings.wire.maxFrame / MiB;
    bool frameOk = false;
    const qint64 maxFrameMiB = parser.value(QStringLiteral("max-frame")).toLongLong(&frameOk);
    if (!frameOk || maxFrameMiB < 1 || maxFrameMiB > largest)
        throw usage(QStringLiteral("--max-frame needs a number of MiB from 1 to %1").arg(largest));
    settings.idleTimeoutMs = idleSeconds * 1000;
    settings.wire.maxFrame = maxFrameMiB * MiB;
    settings.wire.maxInflated = 4 * settings.wire.maxFrame;
    for (const LogonOption &option : logonOptions) {
        const QString name = QString::fromLatin1(option.name);
        bool ok = false;
        const double value = parser.value(name).toDouble(&ok);
        if (!ok || value < 0 || value > option.max)
            throw usage(QStringLiteral("--%1 needs a number from 0 to %2").arg(name).arg(option.max));
        settings.*option.field = int(option.seconds ? std::lround(value * 1000) : std::lround(value));
    }
    bool readersOk = false;
    settings.readThreads = parser.value(QStringLiteral("read-threads")).toInt(&readersOk);
    if (!readersOk || settings.readThreads < 0 || settings.readThreads > 64)
        throw usage(QStringLiteral("--read-threads needs a number from 0 to 64"));
    options.settings = settings;

    options.seed = parser.value(QStringLiteral("seed"));
    if (parser.isSet(QStringLiteral("seed")) && options.seed != QLatin1String("demo"))
        throw usage(QStringLiteral("--seed knows only 'demo', not '%1'").arg(options.seed));
    options.photoFolder = absoluteFolder(parser, QStringLiteral("photo-folder"), true);
    options.backupFolder = absoluteFolder(parser, QStringLiteral("backup-folder"), true);
    options.schedule = SaleDaySchedule::fromOptions(parser);
    return options;
}

QStringList changedOptions(const ServerOptions &before, const ServerOptions &after)
{
    QStringList names = before.given.keys();
    for (const QString &name : after.given.keys())
        if (!names.contains(name))
            names << name;
    QStringList changed;
    for (const QString &name : std::as_const(names))
        if (before.given.value(name) != after.given.value(name) ||
            before.given.contains(name) != after.given.contains(name))
            changed << name;
    changed.sort();
    return changed;
}

} // namespace auction
