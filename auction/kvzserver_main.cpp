// kvz-server: the KVZ auction server.
//
//   kvz-server [--config FILE] --database sqlite:PATH|postgresql://USER:PASS@HOST:PORT/DB [--address
//   127.0.0.1]
//              [--port 9000] [--idle-timeout SECONDS] [--max-frame MIB] [log-on options] [--seed demo]
//              [sale-day options] [--photo-folder FOLDER] [--backup-folder FOLDER]
//              [--lock-timeout SECONDS] [--statement-timeout SECONDS] [--read-threads N]
//
// Brings the schema up to date on start, optionally seeds an empty database with the demo auction, prints
// "listening <port>" on stdout once clients can connect, logs to stderr and ends cleanly on SIGTERM or
// SIGINT. Listens on the loopback address unless --address names another. SIGHUP reads the configuration
// file again and takes over the options that can change while sessions run; it names the others.

#include "auction/auctionserver.h"
#include "auction/database.h"
#include "auction/demoseed.h"
#include "auction/saleday.h"
#include "auction/serveroptions.h"

#include "kit/error.h"
#include "kit/localtime.h"
#include "kit/server/epolldispatcher.h"
#include "kit/server/log.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using auction::AuctionServer;
using auction::Database;
using auction::ServerOptions;

namespace {

int signalFd[2] = {-1, -1};

void onSignal(int signal)
{
    const char byte = signal == SIGHUP ? 'h' : 't';
    [[maybe_unused]] const ssize_t written = ::write(signalFd[0], &byte, 1);
}

int fail(const QString &message, int code = 1)
{
    std::fprintf(stderr, "kvz-server: %s\n", qPrintable(message));
    return code;
}

// A demo seed goes only into a database without accounts; one that has them is left as it is.
void seed(Database &db)
{
    if (auction::seedDemoUnlessAccounts(db))
        qCInfo(auction::lcAuction, "seeded the demo auction");
    else
        qCInfo(auction::lcAuction, "the database holds accounts already; demo seed skipped");
}

// Reads the configuration again; what can change while sessions run changes, the rest waits for a restart.
void reload(AuctionServer &server, ServerOptions &current, const QStringList &commandLine)
{
    if (current.configFile.isEmpty()) {
        qCInfo(auction::lcAuction, "SIGHUP: no configuration file to read (--config)");
        return;
    }
    ServerOptions next;
    try {
        next = auction::parseServerOptions(commandLine);
    } catch (const kit::Error &error) {
        qCWarning(auction::lcAuction, "SIGHUP: configuration kept, %s", qPrintable(error.message()));
        return;
    }
    const QStringList changed = auction::changedOptions(current, next);
    QStringList applied;
    QStringList restart;
    for (const QString &name : changed)
        (ServerOptions::reloadable().contains(name) ? applied : restart) << name;
    if (!applied.isEmpty()) {
        kit::server::ServerSettings settings = current.settings;
        settings.idleTimeoutMs = next.settings.idleTimeoutMs;
        settings.wire = next.settings.wire;
        settings.logonDeadlineMs = next.settings.logonDeadlineMs;
        server.setSettings(settings);
        server.setPhotoFolder(next.photoFolder);
        server.setBackupFolder(next.backupFolder);
        current.settings = settings;
        current.photoFolder = next.photoFolder;
        current.backupFolder = next.backupFolder;
        for (const QString &name : std::as_const(applied))
            current.given[name] = next.given.value(name);
        qCInfo(auction::lcAuction, "SIGHUP: took over %s", qPrintable(applied.join(QStringLiteral(", "))));
    }
    if (!restart.isEmpty())
        qCWarning(auction::lcAuction, "SIGHUP: changed, but take effect only after a restart: %s",
                  qPrintable(restart.join(QStringLiteral(", "))));
    if (changed.isEmpty())
        qCInfo(auction::lcAuction, "SIGHUP: configuration unchanged");
}

// The dispatcher is chosen before the application object exists, so from the command line alone.
bool wantsQtDispatcher(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "--event-dispatcher=qt" ||
            (arg == "--event-dispatcher" && i + 1 < argc && QByteArray(argv[i + 1]) == "qt"))
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char *argv[])
{
    kit::readLocalTimeZoneOnce();
    if (!wantsQtDispatcher(argc, argv))
        QCoreApplication::setEventDispatcher(new kit::server::EpollDispatcher);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvz-server"));
    // Under systemd the journal stamps each line itself.
    const QString stamp = qEnvironmentVariableIsSet("JOURNAL_STREAM")
                              ? QString()
                              : QStringLiteral("%{time yyyy-MM-dd hh:mm:ss.zzz} ");
    qSetMessagePattern(stamp + QStringLiteral("%{if-warning}WARNING %{endif}%{if-critical}ERROR %{endif}"
                                              "%{category}: %{message}"));
    kit::server::installEscapingMessageHandler();

    QStringList commandLine = QCoreApplication::arguments();
    commandLine.removeFirst();
    {
        QCommandLineParser help;
        help.setApplicationDescription(QStringLiteral("The KVZ auction server"));
        const QCommandLineOption helpOption = help.addHelpOption();
        auction::addServerOptions(help);
        if (help.parse(QCoreApplication::arguments()) && help.isSet(helpOption))
            help.showHelp(0);
    }
    ServerOptions options;
    try {
        options = auction::parseServerOptions(commandLine);
    } catch (const kit::Error &error) {
        return fail(error.message(), 2);
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalFd) != 0)
        return fail(QStringLiteral("no socket pair for signals"));
    std::unique_ptr<AuctionServer> server;
    QSocketNotifier notifier(signalFd[1], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t read = ::read(signalFd[1], &byte, 1);
        if (byte == 'h') {
            if (server)
                reload(*server, options, commandLine);
            return;
        }
        notifier.setEnabled(false);
        qCInfo(auction::lcAuction, "stopping");
        QCoreApplication::quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    try {
        Database db = Database::open(options.database, options.databaseLimits);
        const int applied = db.migrate();
        qCInfo(auction::lcAuction, "schema at version %d (%d migrations applied)", db.schemaVersion(),
               applied);
        if (!options.seed.isEmpty())
            seed(db);
        server = std::make_unique<AuctionServer>(std::move(db), options.schedule, options.settings,
                                                 options.photoFolder);
        server->setBackupFolder(options.backupFolder);
        if (!server->listen(options.address, options.port))
            return fail(QStringLiteral("cannot listen on %1 port %2: %3")
                            .arg(options.address.toString())
                            .arg(options.port)
                            .arg(server->errorString()));
    } catch (const kit::Error &error) {
        return fail(error.message());
    } catch (const std::exception &error) {
        return fail(QString::fromLocal8Bit(error.what()));
    }

    std::printf("listening %u\n", unsigned(server->port()));
    std::fflush(stdout);
    qCInfo(auction::lcAuction, "listening on %s port %u", qPrintable(options.address.toString()),
           unsigned(server->port()));
    if (!options.configFile.isEmpty())
        qCInfo(auction::lcAuction, "options from %s", qPrintable(options.configFile));

    const int result = QCoreApplication::exec();
    server.reset();
    qCInfo(auction::lcAuction, "stopped");
    return result;
}
