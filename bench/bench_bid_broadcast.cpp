// 200 kit clients, each holding tblBidsFilteredKweker open for one of 50 growers, while a buyer places bids:
// the time from the buyer's bid (sent, committed) to the broadcast applied in each matching client (p50,
// p99), the bids per second sustained while every broadcast is applied, and the server's memory per session.
//
// With --processes N the clients live in N worker processes (as desktops do, so the server is what is
// measured, not one process juggling every socket); each worker reports the moment a broadcast was applied
// on the machine's monotonic clock. --server-dispatcher picks the server's event dispatcher: its own epoll
// one (the default), or Qt's, on glib or Qt's plain poll() one (unix).
#include "../tests/auction/kvzserverprocess.h"
#include "auction/database.h"
#include "auction/demoseed.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/localtime.h"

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
    const QSqlRecord record = db.connection().record(table);
    for (int i = 0; i < record.count(); ++i)
        if (record.fieldName(i).compare(skip, Qt::CaseInsensitive) != 0)
            columns.append(record.fieldName(i));
    return columns;
}

// The demo database plus growers 1003.. cloned from 1001 (multi-login, same password hash), each with one
// lot.
void prepareDatabase(const QString &path, int growers)
{
    auction::Database db = auction::Database::open(QStringLiteral("sqlite:") + path);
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
std::vector<Grower> watch(quint16 port, int first, int count, int growers,
                          const std::function<void(int client)> &applied)
{
    std::vector<Grower> watchers;
    for (int c = first; c < first + count; ++c) {
        const int grower = FirstGrower + c % growers;
        Grower w;
        w.grower = grower;
        w.socket = logOn(port, QString::number(grower));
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
int runWorker(quint16 port, int first, int count, int growers)
{
    std::vector<Grower> watchers = watch(port, first, count, growers, [](int c) {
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
    parser.addOption({QStringLiteral("worker"), QStringLiteral("Internal: run as a worker on this port."),
                      QStringLiteral("port")});
    parser.addOption({QStringLiteral("first"), QStringLiteral("Internal: a worker's first client."),
                      QStringLiteral("n"), QStringLiteral("0")});
    parser.process(app);
    const int clients = parser.value(QStringLiteral("clients")).toInt();
    const int growers = parser.value(QStringLiteral("growers")).toInt();
    const int bidCount = parser.value(QStringLiteral("bids")).toInt();
    const int processes = parser.value(QStringLiteral("processes")).toInt();
    const QString dispatcher = parser.value(QStringLiteral("server-dispatcher"));
    if (parser.isSet(QStringLiteral("worker")))
        return runWorker(quint16(parser.value(QStringLiteral("worker")).toUInt()),
                         parser.value(QStringLiteral("first")).toInt(), clients, growers);

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("bench.sqlite"));
    prepareDatabase(database, growers);

    KvzServerProcess server;
    server.setKeepStderr(false);
    // The server inherits the choice; this process and the workers keep theirs.
    const QByteArray ownNoGlib = qgetenv("QT_NO_GLIB");
    if (dispatcher == QLatin1String("unix"))
        qputenv("QT_NO_GLIB", "1");
    else if (dispatcher == QLatin1String("glib"))
        qunsetenv("QT_NO_GLIB"); // any value, even "0", turns glib off
    QStringList serverArgs{QStringLiteral("--database"),       QStringLiteral("sqlite:") + database,
                           QStringLiteral("--port"),           QStringLiteral("0"),
                           QStringLiteral("--idle-timeout"),   QStringLiteral("0"),
                           QStringLiteral("--match-interval"), QStringLiteral("86400")};
    if (dispatcher != QLatin1String("epoll"))
        serverArgs << QStringLiteral("--event-dispatcher") << QStringLiteral("qt");
    const bool started = server.startProgram(QStringLiteral("kvz-server"), serverArgs, 120000);
    if (ownNoGlib.isNull())
        qunsetenv("QT_NO_GLIB");
    else
        qputenv("QT_NO_GLIB", ownNoGlib);
    if (!started)
        qFatal("%s", qPrintable(server.errorString()));
    const quint16 port = server.port();
    const qint64 idleKiB = server.statusKiB("VmRSS");

    // Each grower's lot, as the buyer will bid on it.
    QHash<int, int> lotOfGrower;
    {
        auction::Database db = auction::Database::open(QStringLiteral("sqlite:") + database);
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
        watchers = watch(port, 0, clients, growers, [&applied](int c) { applied(c, monotonicNs()); });
    } else {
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
                          {QStringLiteral("--worker"), QString::number(port), QStringLiteral("--first"),
                           QString::number(first), QStringLiteral("--clients"), QString::number(last - first),
                           QStringLiteral("--growers"), QString::number(growers)});
            workers.push_back(std::move(worker));
        }
        QElapsedTimer wait;
        wait.start();
        while (ready < processes && wait.elapsed() < 300000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (ready < processes)
            qFatal("only %d of %d workers logged on their clients", ready, processes);
    }
    const qint64 connectedKiB = server.statusKiB("VmRSS");

    auto buyer = logOn(port, QStringLiteral("2001"));
    kit::ClientDataSet placeBid;
    placeBid.setSocket(buyer.get());
    placeBid.setKind(kit::ClientDataSet::Kind::StoredProc);
    placeBid.setName(QStringLiteral("spPlaceBid"));

    QList<double> latencies, replies;
    int missed = 0;
    QElapsedTimer total;
    total.start();
    const double cpuBefore = cpuMs(server.pid());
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
            else
                latencies.append((appliedAt[c] - sent) / 1e6);
        }
    }
    const double seconds = total.nsecsElapsed() / 1e9;
    const double serverCpu = cpuMs(server.pid()) - cpuBefore;

    for (auto &worker : workers) {
        worker->terminate();
        worker->waitForFinished(10000);
    }
    std::printf("%d grower clients on %d growers in %s, %d bids by one buyer; server dispatcher %s\n",
                clients, growers,
                processes > 0 ? qPrintable(QStringLiteral("%1 worker processes").arg(processes))
                              : "this process",
                bidCount, qPrintable(dispatcher));
    std::printf(
        "bid sent -> broadcast applied in each matching client: p50 %.2f ms, p99 %.2f ms (%lld samples, "
        "%d missed)\n",
        percentile(latencies, 0.5), percentile(latencies, 0.99), qint64(latencies.size()), missed);
    std::printf("bid sent -> buyer's reply (commit):                    p50 %.2f ms, p99 %.2f ms\n",
                percentile(replies, 0.5), percentile(replies, 0.99));
    std::printf("sustained: %.1f bids/s with every broadcast applied before the next bid\n",
                bidCount / seconds);
    std::printf("server CPU: %.3f ms per bid (commit, broadcast and replies)\n", serverCpu / bidCount);
    std::printf("server memory: %lld KiB idle, %lld KiB with %d sessions: %.1f KiB per session\n", idleKiB,
                connectedKiB, clients, double(connectedKiB - idleKiB) / clients);
    return missed == 0 ? 0 : 1;
}
