// 200 kit clients, each holding tblBidsFilteredKweker open for one of 50 growers, while a buyer places bids:
// the time from the buyer's bid (sent, committed) to the broadcast applied in each matching client (p50,
// p99), the bids per second sustained while every broadcast is applied, and the server's memory per session.
//
// With --processes N the clients live in N worker processes (as desktops do, so the server is what is
// measured, not one process juggling every socket); each worker reports the moment a broadcast was applied
// on the machine's monotonic clock. --server-dispatcher picks the server's event dispatcher: its own epoll
// one (the default), or Qt's, on glib or Qt's plain poll() one (unix).
//
// --postgres STATE puts the database on the PostgreSQL that tests/auction/postgresfixture.sh started (its
// state file); --instances N then starts N servers on it, the clients spread over them and the buyer on the
// first, and the latency is also given apart for the clients of the buyer's server and of the others.
#include "../tests/auction/kvzserverprocess.h"
#include "../tests/auction/scratchdatabase.h"
#include "auction/database.h"
#include "auction/demoseed.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/localtime.h"
#include "kit/server/epolldispatcher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <sodium.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int FirstGrower = 1001;
constexpr int TemplateLot = 100001; // a demo lot of 1001 that is sent and open for bids

double percentile(QList<double> values, double p)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    return values.at(qMin(values.size() - 1, qsizetype(p * values.size())));
}

QStringList columnsExcept(const auction::Database &db, const QString &table, const QString &skip)
{
    QStringList columns;
    const QSqlRecord record = db.connection().record(table.toLower()); // PostgreSQL folds names to lower case
    for (int i = 0; i < record.count(); ++i)
        if (record.fieldName(i).compare(skip, Qt::CaseInsensitive) != 0)
            columns.append(record.fieldName(i));
    return columns;
}

// The demo database plus growers 1003.. cloned from 1001 (multi-login, same password), each with one lot.
// The clones' password hash has libsodium's least limits (the hash string carries its own): the benchmark
// measures broadcasts, and thousands of sessions would otherwise wait minutes for their password checks.
void prepareDatabase(const QString &url, int growers)
{
    auction::Database db = auction::Database::open(url);
    auction::seedDemo(db);
    const QStringList userColumns = columnsExcept(db, QStringLiteral("tblUsers"), QStringLiteral("usrid"));
    const QStringList lotColumns = columnsExcept(db, QStringLiteral("tblSupply"), QStringLiteral("splid"));
    QStringList userSelect = userColumns, lotSelect = lotColumns;
    userSelect.replaceInStrings(
        QRegularExpression(QStringLiteral("^usrloginname$"), QRegularExpression::CaseInsensitiveOption),
        QStringLiteral("CAST(? AS TEXT)"));
    lotSelect.replaceInStrings(
        QRegularExpression(QStringLiteral("^splproducerid$"), QRegularExpression::CaseInsensitiveOption),
        QStringLiteral("?"));
    auction::Database::Transaction transaction(db);
    db.exec(QStringLiteral("UPDATE tblUsers SET usrmultilogin = 1 WHERE usrid IN (1001, 1002)"));
    for (int g = FirstGrower + 2; g < FirstGrower + growers; ++g) {
        db.exec(
            QStringLiteral("INSERT INTO tblUsers (usrid, %1) SELECT ?, %2 FROM tblUsers WHERE usrid = 1001")
                .arg(userColumns.join(u','), userSelect.join(u',')),
            {g, QString::number(g)});
        db.exec(QStringLiteral("INSERT INTO tblSupply (%1) SELECT %2 FROM tblSupply WHERE splid = ?")
                    .arg(lotColumns.join(u','), lotSelect.join(u',')),
                {g, TemplateLot});
    }
    db.syncIdentity(QStringLiteral("tblUsers"), QStringLiteral("usrid"));
    if (sodium_init() < 0)
        qFatal("libsodium does not start");
    const QByteArray password = QByteArrayLiteral("Demo!1001");
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.constData(), quint64(password.size()), crypto_pwhash_OPSLIMIT_MIN,
                          crypto_pwhash_MEMLIMIT_MIN) != 0)
        qFatal("no password hash");
    db.exec(QStringLiteral("UPDATE tblUsers SET usrPasswordHash = ? WHERE usrid >= ? AND usrid < 2000"),
            {QString::fromLatin1(hash), FirstGrower + 2});
    transaction.commit();
}

// User and system CPU time a process has used, in milliseconds.
double cpuMs(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray text = stat.readAll();
    // Fields after the command's closing parenthesis; utime and stime are the 12th and 13th of them.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) * 1000.0 / sysconf(_SC_CLK_TCK);
}

// Nanoseconds on the monotonic clock, the same in every process of the machine.
qint64 monotonicNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Grower {
    std::unique_ptr<kit::ClientSocket> socket;
    std::unique_ptr<kit::ClientDataSet> bids;
    int grower = 0;
};

std::unique_ptr<kit::ClientSocket> logOn(quint16 port, const QString &user)
{
    auto socket = std::make_unique<kit::ClientSocket>();
    socket->setPort(port);
    socket->setUserName(user);
    // The cloned growers share 1001's password; the demo accounts have their own.
    socket->setPassword(QStringLiteral("Demo!") + (user.toInt() > FirstGrower + 1 && user.toInt() < 2000
                                                       ? QString::number(FirstGrower)
                                                       : user));
    socket->setAppName(QStringLiteral("bench_bid_broadcast"));
    socket->setReplyTimeout(60000);
    socket->open();
    if (!socket->waitForLogon(60000))
        qFatal("log-on of %s refused", qPrintable(user));
    return socket;
}

} // namespace

// Clients first..first+count-1 on their growers, each data set reporting its first applied broadcast.
// Client c talks to the server ports[c % ports.size()].
std::vector<Grower> watch(const QList<quint16> &ports, int first, int count, int growers,
                          const std::function<void(int client)> &applied)
{
    std::vector<Grower> watchers;
    for (int c = first; c < first + count; ++c) {
        const int grower = FirstGrower + c % growers;
        Grower w;
        w.grower = grower;
        w.socket = logOn(ports.at(c % ports.size()), QString::number(grower));
        w.bids = std::make_unique<kit::ClientDataSet>();
        w.bids->setSocket(w.socket.get());
        w.bids->setKind(kit::ClientDataSet::Kind::Provider);
        w.bids->setName(QStringLiteral("tblBidsFilteredKweker"));
        w.bids->params().set(QStringLiteral("producerid"), grower);
        w.bids->setProviderFilter(QStringLiteral("bidproducerid=%1").arg(grower));
        w.bids->open();
        QObject::connect(w.bids.get(), &kit::ClientDataSet::broadcastRowApplied,
                         [applied, c] { applied(c); });
        watchers.push_back(std::move(w));
    }
    return watchers;
}

// A worker process: its clients, and one line "<client> <ns>" per applied broadcast on stdout.
int runWorker(const QList<quint16> &ports, int first, int count, int growers)
{
    std::vector<Grower> watchers = watch(ports, first, count, growers, [](int c) {
        std::printf("%d %lld\n", c, monotonicNs());
        std::fflush(stdout);
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return QCoreApplication::exec();
}

int main(int argc, char *argv[])
{
    kit::readLocalTimeZoneOnce();
    // A worker holds hundreds of sockets where a desktop holds one: on glib's dispatcher it spends most of
    // its time in poll() over all of them, which the figure would count as broadcast latency.
    const auto argument = [argc, argv](const char *name) {
        return std::find_if(argv, argv + argc, [name](const char *a) { return qstrcmp(a, name) == 0; });
    };
    const bool isWorker = argument("--worker") != argv + argc;
    const char *const *workerDispatcher = argument("--worker-dispatcher");
    if (isWorker && (workerDispatcher == argv + argc || workerDispatcher + 1 == argv + argc ||
                     qstrcmp(workerDispatcher[1], "glib") != 0))
        QCoreApplication::setEventDispatcher(new kit::server::EpollDispatcher);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("clients"), QStringLiteral("Grower clients."), QStringLiteral("n"),
                      QStringLiteral("200")});
    parser.addOption({QStringLiteral("growers"), QStringLiteral("Growers they watch."), QStringLiteral("n"),
                      QStringLiteral("50")});
    parser.addOption(
        {QStringLiteral("bids"), QStringLiteral("Bids placed."), QStringLiteral("n"), QStringLiteral("300")});
    parser.addOption({QStringLiteral("processes"),
                      QStringLiteral("Worker processes holding the clients (0: all in this one)."),
                      QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("server-dispatcher"),
                      QStringLiteral("The server's event dispatcher: epoll, glib or unix."),
                      QStringLiteral("name"), QStringLiteral("epoll")});
    parser.addOption({QStringLiteral("worker-dispatcher"),
                      QStringLiteral("The worker processes' event dispatcher: epoll or glib."),
                      QStringLiteral("name"), QStringLiteral("epoll")});
    parser.addOption({QStringLiteral("postgres"),
                      QStringLiteral("The database on this PostgreSQL (state file of postgresfixture.sh)."),
                      QStringLiteral("state")});
    parser.addOption({QStringLiteral("instances"), QStringLiteral("Servers on the database (PostgreSQL)."),
                      QStringLiteral("n"), QStringLiteral("1")});
    parser.addOption({QStringLiteral("worker"),
                      QStringLiteral("Internal: run as a worker on these ports (comma-separated)."),
                      QStringLiteral("ports")});
    parser.addOption({QStringLiteral("first"), QStringLiteral("Internal: a worker's first client."),
                      QStringLiteral("n"), QStringLiteral("0")});
    parser.process(app);
    const int clients = parser.value(QStringLiteral("clients")).toInt();
    const int growers = parser.value(QStringLiteral("growers")).toInt();
    const int bidCount = parser.value(QStringLiteral("bids")).toInt();
    const int processes = parser.value(QStringLiteral("processes")).toInt();
    const QString dispatcher = parser.value(QStringLiteral("server-dispatcher"));
    const QString workerDispatcherName = parser.value(QStringLiteral("worker-dispatcher"));
    const int instances = std::max(1, parser.value(QStringLiteral("instances")).toInt());
    if (parser.isSet(QStringLiteral("worker"))) {
        QList<quint16> ports;
        for (const QString &port : parser.value(QStringLiteral("worker")).split(u','))
            ports.append(quint16(port.toUInt()));
        return runWorker(ports, parser.value(QStringLiteral("first")).toInt(), clients, growers);
    }
    if (parser.isSet(QStringLiteral("postgres")))
        qputenv("GROVIQ_TEST_POSTGRES", parser.value(QStringLiteral("postgres")).toLocal8Bit());
    else if (instances > 1)
        qFatal("--instances needs --postgres: servers share a database on PostgreSQL only");

    QTemporaryDir dir;
    ScratchDatabase scratch;
    if (!scratch.create(dir.filePath(QStringLiteral("bench.sqlite"))))
        qFatal("%s", qPrintable(scratch.errorString()));
    const QString database = scratch.url();
    prepareDatabase(database, growers);

    std::vector<std::unique_ptr<KvzServerProcess>> servers;
    for (int i = 0; i < instances; ++i) {
        servers.push_back(std::make_unique<KvzServerProcess>());
        servers.back()->setKeepStderr(false);
    }
    KvzServerProcess &server = *servers.front();
    // The server inherits the choice; this process and the workers keep theirs.
    const QByteArray ownNoGlib = qgetenv("QT_NO_GLIB");
    if (dispatcher == QLatin1String("unix"))
        qputenv("QT_NO_GLIB", "1");
    else if (dispatcher == QLatin1String("glib"))
        qunsetenv("QT_NO_GLIB"); // any value, even "0", turns glib off
    QStringList serverArgs{QStringLiteral("--database"),       database,
                           QStringLiteral("--port"),           QStringLiteral("0"),
                           QStringLiteral("--idle-timeout"),   QStringLiteral("0"),
                           QStringLiteral("--match-interval"), QStringLiteral("86400")};
    if (dispatcher != QLatin1String("epoll"))
        serverArgs << QStringLiteral("--event-dispatcher") << QStringLiteral("qt");
    QList<quint16> ports;
    for (auto &instance : servers) {
        if (!instance->startProgram(QStringLiteral("kvz-server"), serverArgs, 120000))
            qFatal("%s", qPrintable(instance->errorString()));
        ports.append(instance->port());
    }
    if (ownNoGlib.isNull())
        qunsetenv("QT_NO_GLIB");
    else
        qputenv("QT_NO_GLIB", ownNoGlib);
    const quint16 port = server.port();
    const auto memoryKiB = [&servers] {
        qint64 sum = 0;
        for (const auto &instance : servers)
            sum += instance->statusKiB("VmRSS");
        return sum;
    };
    const qint64 idleKiB = memoryKiB();

    // Each grower's lot, as the buyer will bid on it.
    QHash<int, int> lotOfGrower;
    {
        auction::Database db = auction::Database::open(database);
        QSqlQuery q(db.connection());
        q.exec(QStringLiteral("SELECT splproducerid, MAX(splid) FROM tblSupply WHERE splsendtokvz <> 0 AND "
                              "splstatus IN (0, 1) AND splboxes > 0 GROUP BY splproducerid"));
        while (q.next())
            lotOfGrower.insert(q.value(0).toInt(), q.value(1).toInt());
    }

    QHash<int, QList<int>> watchersOfGrower;
    for (int c = 0; c < clients; ++c)
        watchersOfGrower[FirstGrower + c % growers].append(c);
    QList<qint64> appliedAt(clients, -1);
    const auto applied = [&appliedAt](int c, qint64 ns) {
        if (c >= 0 && c < appliedAt.size() && appliedAt[c] < 0)
            appliedAt[c] = ns;
    };
    std::vector<Grower> watchers;
    std::vector<std::unique_ptr<QProcess>> workers;
    if (processes <= 0) {
        watchers = watch(ports, 0, clients, growers, [&applied](int c) { applied(c, monotonicNs()); });
    } else {
        QStringList portTexts;
        for (quint16 p : std::as_const(ports))
            portTexts.append(QString::number(p));
        const QString portList = portTexts.join(u',');
        int ready = 0;
        for (int w = 0; w < processes; ++w) {
            const int first = clients * w / processes, last = clients * (w + 1) / processes;
            auto worker = std::make_unique<QProcess>();
            worker->setProcessChannelMode(QProcess::ForwardedErrorChannel);
            QProcess *process = worker.get();
            QObject::connect(process, &QProcess::readyReadStandardOutput, [process, &applied, &ready] {
                while (process->canReadLine()) {
                    const QByteArray line = process->readLine().trimmed();
                    if (line == "ready") {
                        ++ready;
                        continue;
                    }
                    const QList<QByteArray> parts = line.split(' ');
                    if (parts.size() == 2)
                        applied(parts.at(0).toInt(), parts.at(1).toLongLong());
                }
            });
            worker->start(QCoreApplication::applicationFilePath(),
                          {QStringLiteral("--worker"), portList, QStringLiteral("--first"),
                           QString::number(first), QStringLiteral("--clients"), QString::number(last - first),
                           QStringLiteral("--growers"), QString::number(growers),
                           QStringLiteral("--worker-dispatcher"), workerDispatcherName});
            workers.push_back(std::move(worker));
        }
        QElapsedTimer wait;
        wait.start();
        while (ready < processes && wait.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (ready < processes)
            qFatal("only %d of %d workers logged on their clients", ready, processes);
    }
    const qint64 connectedKiB = memoryKiB();

    auto buyer = logOn(port, QStringLiteral("2001"));
    kit::ClientDataSet placeBid;
    placeBid.setSocket(buyer.get());
    placeBid.setKind(kit::ClientDataSet::Kind::StoredProc);
    placeBid.setName(QStringLiteral("spPlaceBid"));

    QList<double> latencies, replies, sameLatencies, otherLatencies;
    int missed = 0;
    QElapsedTimer total;
    total.start();
    const auto serversCpuMs = [&servers] {
        double sum = 0;
        for (const auto &instance : servers)
            sum += cpuMs(instance->pid());
        return sum;
    };
    const double cpuBefore = serversCpuMs();
    for (int b = 0; b < bidCount; ++b) {
        const int grower = FirstGrower + b % growers;
        const QList<int> &mine = watchersOfGrower[grower];
        for (int c : mine)
            appliedAt[c] = -1;
        placeBid.params().set(QStringLiteral("@SupplyID"), lotOfGrower.value(grower));
        placeBid.params().set(QStringLiteral("@Price"), 10.0 + b % 7);
        placeBid.params().set(QStringLiteral("@Amount"), 1);
        placeBid.params().set(QStringLiteral("@MinAmount"), 0);
        const qint64 sent = monotonicNs();
        placeBid.execute();
        replies.append((monotonicNs() - sent) / 1e6);
        QElapsedTimer wait;
        wait.start();
        auto allApplied = [&] {
            return std::all_of(mine.begin(), mine.end(), [&](int c) { return appliedAt[c] >= 0; });
        };
        while (!allApplied() && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        for (int c : mine) {
            if (appliedAt[c] < 0)
                ++missed;
            else {
                const double ms = (appliedAt[c] - sent) / 1e6;
                latencies.append(ms);
                (c % instances == 0 ? sameLatencies : otherLatencies).append(ms);
            }
        }
    }
    const double seconds = total.nsecsElapsed() / 1e9;
    const double serverCpu = serversCpuMs() - cpuBefore;

    for (auto &worker : workers) {
        worker->terminate();
        worker->waitForFinished(10000);
    }
    std::printf(
        "%d grower clients on %d growers in %s, %d bids by one buyer; server dispatcher %s; %d "
        "server(s) on %s\n",
        clients, growers,
        processes > 0
            ? qPrintable(
                  QStringLiteral("%1 worker processes (on %2)").arg(processes).arg(workerDispatcherName))
            : "this process",
        bidCount, qPrintable(dispatcher), instances, ScratchDatabase::onPostgres() ? "PostgreSQL" : "SQLite");
    std::printf(
        "bid sent -> broadcast applied in each matching client: p50 %.2f ms, p99 %.2f ms (%lld samples, "
        "%d missed)\n",
        percentile(latencies, 0.5), percentile(latencies, 0.99), qint64(latencies.size()), missed);
    if (instances > 1) {
        std::printf("  clients of the buyer's server:                      p50 %.2f ms, p99 %.2f ms\n",
                    percentile(sameLatencies, 0.5), percentile(sameLatencies, 0.99));
        std::printf("  clients of the other %d server(s):                   p50 %.2f ms, p99 %.2f ms\n",
                    instances - 1, percentile(otherLatencies, 0.5), percentile(otherLatencies, 0.99));
    }
    std::printf("bid sent -> buyer's reply (commit):                    p50 %.2f ms, p99 %.2f ms\n",
                percentile(replies, 0.5), percentile(replies, 0.99));
    std::printf("sustained: %.1f bids/s with every broadcast applied before the next bid\n",
                bidCount / seconds);
    std::printf("server CPU (all servers): %.3f ms per bid (commit, broadcast and replies)\n",
                serverCpu / bidCount);
    std::printf(
        "server memory (all servers): %lld KiB idle, %lld KiB with %d sessions: %.1f KiB per session\n",
        idleKiB, connectedKiB, clients, double(connectedKiB - idleKiB) / clients);
    return missed == 0 ? 0 : 1;
}
