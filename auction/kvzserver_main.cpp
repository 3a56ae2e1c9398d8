// kvz-server: the KVZ auction server.
//
//   kvz-server --database sqlite:PATH|postgresql://USER:PASS@HOST:PORT/DB [--address 127.0.0.1] [--port 9000]
//              [--idle-timeout SECONDS] [--max-frame MIB] [log-on options] [--seed demo] [sale-day options]
//              [--photo-folder FOLDER]
//
// Brings the schema up to date on start, optionally seeds an empty database with the demo auction, prints
// "listening <port>" on stdout once clients can connect, logs to stderr and ends cleanly on SIGTERM or
// SIGINT. Listens on the loopback address unless --address names another.

#include "auction/auctionserver.h"
#include "auction/database.h"
#include "auction/demoseed.h"
#include "auction/saleday.h"

#include "kit/error.h"
#include "kit/localtime.h"
#include "kit/server/log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using auction::AuctionServer;
using auction::Database;

namespace {

constexpr qint64 MiB = 1024 * 1024;

int signalFd[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(signalFd[0], &byte, 1);
}

int fail(const QString &message, int code = 1)
{
    std::fprintf(stderr, "kvz-server: %s\n", qPrintable(message));
    return code;
}

// A demo seed goes only into a database without accounts; one that has them is left as it is.
void seed(Database &db, const QString &what)
{
    if (what != QLatin1String("demo"))
        throw kit::Error(QStringLiteral("--seed knows only 'demo', not '%1'").arg(what));
    const qint64 users = db.scalar(QStringLiteral("SELECT COUNT(*) FROM tblUsers")).toLongLong();
    if (users > 0) {
        qCInfo(auction::lcAuction, "the database holds %lld accounts already; demo seed skipped", users);
        return;
    }
    qCInfo(auction::lcAuction, "seeding the demo auction");
    auction::seedDemo(db);
}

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

// Reads the log-on options into settings; an error message for a value out of range.
QString readLogonOptions(const QCommandLineParser &parser, kit::server::ServerSettings &settings)
{
    for (const LogonOption &option : logonOptions) {
        const QString name = QString::fromLatin1(option.name);
        bool ok = false;
        const double value = parser.value(name).toDouble(&ok);
        if (!ok || value < 0 || value > option.max)
            return QStringLiteral("--%1 needs a number from 0 to %2").arg(name).arg(option.max);
        settings.*option.field = int(option.seconds ? std::lround(value * 1000) : std::lround(value));
    }
    return {};
}

} // namespace

int main(int argc, char *argv[])
{
    kit::readLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvz-server"));
    qSetMessagePattern(QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} %{if-warning}WARNING %{endif}"
                                      "%{if-critical}ERROR %{endif}%{category}: %{message}"));
    kit::server::installEscapingMessageHandler();

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The KVZ auction server"));
    parser.addHelpOption();
    parser.addOption({QStringLiteral("database"),
                      QStringLiteral("sqlite:PATH or postgresql://user:pass@host:port/db"),
                      QStringLiteral("url")});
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
    kit::server::ServerSettings settings = AuctionServer::defaultSettings();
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
    parser.addOption(
        {QStringLiteral("seed"), QStringLiteral("Seed an empty database: 'demo'."), QStringLiteral("what")});
    parser.addOption({QStringLiteral("photo-folder"),
                      QStringLiteral("Folder of the cultivars' product photos (tblCultivars.cltPhotoFile); "
                                     "without it the server serves none."),
                      QStringLiteral("folder")});
    auction::SaleDaySchedule::addOptions(parser);
    parser.process(app);

    if (!parser.isSet(QStringLiteral("database")))
        return fail(QStringLiteral("--database is required"), 2);
    bool portOk = false;
    const uint port = parser.value(QStringLiteral("port")).toUInt(&portOk);
    if (!portOk || port > 65535)
        return fail(QStringLiteral("--port needs a number from 0 to 65535"), 2);
    bool idleOk = false;
    const int idleSeconds = parser.value(QStringLiteral("idle-timeout")).toInt(&idleOk);
    if (!idleOk || idleSeconds < 0 || idleSeconds > 24 * 3600)
        return fail(QStringLiteral("--idle-timeout needs a number of seconds from 0 to 86400"), 2);
    bool frameOk = false;
    const qint64 maxFrameMiB = parser.value(QStringLiteral("max-frame")).toLongLong(&frameOk);
    if (!frameOk || maxFrameMiB < 1 || maxFrameMiB > AuctionServer::defaultSettings().wire.maxFrame / MiB)
        return fail(QStringLiteral("--max-frame needs a number of MiB from 1 to %1")
                        .arg(AuctionServer::defaultSettings().wire.maxFrame / MiB),
                    2);
    const QHostAddress address(parser.value(QStringLiteral("address")));
    if (address.isNull())
        return fail(QStringLiteral("--address needs an IP address"), 2);
    settings.idleTimeoutMs = idleSeconds * 1000;
    settings.wire.maxFrame = maxFrameMiB * MiB;
    settings.wire.maxInflated = 4 * settings.wire.maxFrame;
    if (const QString error = readLogonOptions(parser, settings); !error.isEmpty())
        return fail(error, 2);

    QString photoFolder;
    if (parser.isSet(QStringLiteral("photo-folder"))) {
        const QFileInfo folder(parser.value(QStringLiteral("photo-folder")));
        if (!folder.isDir())
            return fail(QStringLiteral("--photo-folder needs an existing folder, not '%1'")
                            .arg(parser.value(QStringLiteral("photo-folder"))),
                        2);
        photoFolder = folder.absoluteFilePath();
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFd) != 0)
        return fail(QStringLiteral("no socket pair for signals"));
    QSocketNotifier notifier(signalFd[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&notifier] {
        notifier.setEnabled(false);
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalFd[1], &byte, 1);
        qCInfo(auction::lcAuction, "stopping");
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    std::unique_ptr<AuctionServer> server;
    try {
        Database db = Database::open(parser.value(QStringLiteral("database")));
        const int applied = db.migrate();
        qCInfo(auction::lcAuction, "schema at version %d (%d migrations applied)", db.schemaVersion(),
               applied);
        if (parser.isSet(QStringLiteral("seed")))
            seed(db, parser.value(QStringLiteral("seed")));
        const auction::SaleDaySchedule schedule = auction::SaleDaySchedule::fromOptions(parser);
        server = std::make_unique<AuctionServer>(std::move(db), schedule, settings, photoFolder);
        if (!server->listen(address, quint16(port)))
            return fail(QStringLiteral("cannot listen on %1 port %2: %3")
                            .arg(address.toString())
                            .arg(port)
                            .arg(server->errorString()));
    } catch (const kit::Error &error) {
        return fail(error.message());
    } catch (const std::exception &error) {
        return fail(QString::fromLocal8Bit(error.what()));
    }

    std::printf("listening %u\n", unsigned(server->port()));
    std::fflush(stdout);
    qCInfo(auction::lcAuction, "listening on %s port %u", qPrintable(address.toString()),
           unsigned(server->port()));

    const int result = QCoreApplication::exec();
    server.reset();
    qCInfo(auction::lcAuction, "stopped");
    return result;
}
