// Opening a 50,000-row, 40-column provider over loopback, against reading the same rows straight from SQLite
// in one process; and the bytes on the wire with and without compression. Prints a small table; medians of
// --runs.
//
// --beside: what the opens cost another session. While one client opens the rows --runs times, a second
// one (on a thread of its own) asks the server a small question every 2 ms and times each answer; once
// with the server's reads on its own thread (--read-threads 0), once on reader threads.
#include "../tests/auction/kvzserverprocess.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/localtime.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <cstdio>

namespace {

// Read as text it forms the user name "u" + Producer; read as a number it is the filter for both
// the direct query and the provider's params, so both paths read the same producer's rows.
const QString Producer = QStringLiteral("1001");

// Takes a copy, sorts it and returns the element at size / 2. For an even count this is the upper
// middle value: [1, 2, 3, 4] gives index 2, so 3. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// The figure covers opening the connection, querying and copying every value into kit::Row lists,
// which is the same work the client does when it fills its rows. The count goes out through
// rowCount.
double readDirect(const QString &path, int *rowCount)
{
    QElapsedTimer timer;
    timer.start();
    {
        // The inner scope destroys db and query before removeDatabase, so the connection is no
        // longer in use when it is removed, and the next run can add "direct" again.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
        // Forward only lets SQLite step through the rows without keeping them for scrolling back.
        query.setForwardOnly(true);
        query.prepare(QStringLiteral("SELECT * FROM lots WHERE splproducerid = ?"));
        query.addBindValue(Producer.toInt());
        query.exec();
        const int columns = query.record().count();
        QList<kit::Row> rows;
        while (query.next()) {
            kit::Row row;
            row.reserve(columns);
            for (int c = 0; c < columns; ++c)
                row.append(query.value(c));
            rows.append(std::move(row));
        }
        *rowCount = int(rows.size());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("direct"));
    // The nanoseconds divided by 1e6 give fractional milliseconds, and the time includes removing
    // the connection.
    return timer.nsecsElapsed() / 1e6;
}

// One open over the kit: milliseconds, bytes the socket received during it, and the records it
// holds afterwards.
struct KitRun {
    double ms;
    qint64 bytes;
    int rows;
};

KitRun openOverKit(kit::ClientSocket &socket)
{
    kit::ClientDataSet lots;
    lots.setSocket(&socket);
    lots.setKind(kit::ClientDataSet::Kind::Provider);
    lots.setName(QStringLiteral("tblLots"));
    lots.params().set(QStringLiteral("producerid"), Producer.toInt());
    // The bytes are the difference in the socket's received-byte counter before and after the
    // open, so they count only this open's reply.
    const qint64 before = socket.bytesReceived();
    QElapsedTimer timer;
    timer.start();
    // The time counts everything open() does before it returns.
    lots.open();
    const double ms = timer.nsecsElapsed() / 1e6;
    return {ms, socket.bytesReceived() - before, lots.recordCount()};
}

double percentile(QList<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(qMin(values.size() - 1, qsizetype(values.size() * p)));
}

// The reply timeout of 120 s leaves room for large opens. Log-on gets up to 30 s, and false means
// it did not complete in that time.
bool logOn(kit::ClientSocket &socket, quint16 port)
{
    socket.setPort(port);
    socket.setUserName(QStringLiteral("u") + Producer);
    socket.setPassword(QStringLiteral("pw"));
    socket.setReplyTimeout(120000);
    socket.open();
    return socket.waitForLogon(30000);
}

// A kit-testserver with the rows of one producer (made on the first start), and the socket logged on to it.
void startAndLogOn(KvzServerProcess &server, kit::ClientSocket &socket, const QString &database, int rows,
                   const QStringList &extraArgs)
{
    server.setKeepStderr(false);
    // Starts the test server with one producer and --rows rows, plus the caller's extra arguments,
    // with a start timeout of 120 s. Any failure ends the benchmark.
    if (!server.startProgram(QStringLiteral("kit-testserver"),
                             QStringList{QStringLiteral("--database"), database, QStringLiteral("--rows"),
                                         QString::number(rows), QStringLiteral("--producers"),
                                         QStringLiteral("1")} +
                                 extraArgs,
                             120000))
        qFatal("%s", qPrintable(server.errorString()));
    if (!logOn(socket, server.port()))
        qFatal("log-on refused");
}

// The second session: asks whether an apply id is known (a small read on the server's own thread) every 2 ms
// until told to stop, timing each answer.
class Prober : public QThread {
public:
    explicit Prober(quint16 port) : m_port(port) {}
    // The main thread sets stop and the prober thread reads it in its loop, so it is atomic. ready
    // lets beside() wait until this session has logged on, so the probes cover every open.
    std::atomic<bool> stop{false};
    std::atomic<bool> ready{false};
    QList<double> answers; // ms, read after the thread ends

protected:
    void run() override
    {
        // The socket is created inside run(), so it belongs to the prober thread and not to the
        // thread that made the Prober.
        kit::ClientSocket socket;
        if (!logOn(socket, m_port))
            qFatal("log-on of the second session refused");
        ready = true;
        QElapsedTimer timer;
        while (!stop) {
            timer.start();
            // Each answer is timed from just before the request until the call returns.
            socket.applyCommitted(QStringLiteral("probe"));
            answers.append(timer.nsecsElapsed() / 1e6);
            QThread::msleep(2); // a desktop's pace, not a flood that competes for the cores
        }
    }

private:
    quint16 m_port;
};

void beside(const QString &database, int rows, int runs)
{
    std::printf("another session's answers while one opens %d rows %d times\n", rows, runs);
    // Each pass starts a fresh server: first with reads on the server thread (0), then with 2
    // reader threads.
    for (const int readThreads : {0, 2}) {
        KvzServerProcess server;
        kit::ClientSocket socket;
        startAndLogOn(server, socket, database, rows,
                      {QStringLiteral("--read-threads"), QString::number(readThreads)});
        Prober prober(server.port());
        prober.start();
        // Without this wait, the first opens could run before the second session competes with
        // them.
        while (!prober.ready)
            QThread::msleep(1);
        QList<double> opens;
        for (int run = 0; run < runs; ++run)
            opens.append(openOverKit(socket).ms);
        // Stop, then wait for the thread to end. Only after that does the main thread read
        // answers, so the two threads never touch the list at once.
        prober.stop = true;
        prober.wait();
        std::printf("%-22s open %8.1f ms | other session: %6lld answers, p50 %7.2f ms, p99 %7.2f ms, "
                    "max %7.2f ms\n",
                    readThreads == 0 ? "reads on server thread" : "reads on 2 readers", median(opens),
                    qint64(prober.answers.size()), percentile(prober.answers, 0.5),
                    percentile(prober.answers, 0.99), percentile(prober.answers, 1.0));
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    kit::readLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Rows in the provider."), QStringLiteral("n"),
                      QStringLiteral("50000")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs per figure."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("compression"),
                      QStringLiteral("Which replies: both, on (deflated) or off (as to a loopback peer)."),
                      QStringLiteral("which"), QStringLiteral("both")});
    parser.addOption(
        {QStringLiteral("beside"),
         QStringLiteral("Time another session's answers during the opens, with and without reader "
                        "threads.")});
    // process() exits the program for --help and for unknown options.
    parser.process(app);
    const QString compression = parser.value(QStringLiteral("compression"));
    if (compression != QLatin1String("both") && compression != QLatin1String("on") &&
        compression != QLatin1String("off"))
        qFatal("--compression takes both, on or off");
    // Text that is not a number becomes 0.
    const int rows = parser.value(QStringLiteral("rows")).toInt();
    const int runs = parser.value(QStringLiteral("runs")).toInt();

    // The temporary folder and the database in it are removed when dir goes out of scope at the
    // end of main. The server writes that file, and readDirect reads the same file.
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("bench.sqlite"));
    if (parser.isSet(QStringLiteral("beside"))) {
        beside(database, rows, runs);
        return 0;
    }
    std::printf("provider open, %d rows x 40 columns, median of %d runs\n", rows, runs);

    // Two passes: --compress-above 1024, then −1, which is the pass labelled uncompressed.
    for (const qint64 compressAbove : {qint64(1024), qint64(-1)}) {
        // Skips the pass that does not match the choice. With "on", the −1 pass is skipped because
        // true differs from false; with "off", the 1024 pass is skipped.
        if (compression != QLatin1String("both") &&
            (compressAbove < 0) != (compression == QLatin1String("off")))
            continue;
        KvzServerProcess server;
        kit::ClientSocket socket;
        startAndLogOn(server, socket, database, rows,
                      {QStringLiteral("--compress-above"), QString::number(compressAbove)});

        QList<double> direct, kit;
        qint64 bytes = 0;
        int directRows = 0, kitRows = 0;
        // The direct read and the kit open alternate within each run. bytes and kitRows keep the
        // last run's values.
        for (int run = 0; run < runs; ++run) {
            direct.append(readDirect(database, &directRows));
            const KitRun k = openOverKit(socket);
            kit.append(k.ms);
            bytes = k.bytes;
            kitRows = k.rows;
        }
        // Both paths must produce the same number of rows before the timings are compared.
        if (directRows != kitRows)
            qFatal("row counts differ: %d direct, %d over the kit", directRows, kitRows);
        const double d = median(direct), k = median(kit);
        std::printf(
            "%-12s direct SQLite %8.1f ms | kit over loopback %8.1f ms | ratio %5.2f | wire %9.2f MiB\n",
            compressAbove < 0 ? "uncompressed" : "compressed", d, k, k / d, bytes / 1048576.0);
        std::fflush(stdout);
    }
    return 0;
}
