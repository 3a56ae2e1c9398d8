// Saving one changed lot row: grower 1001's lot data set as the client opens it, one field changed and
// applied, one apply at a time, each waiting for its reply. Beside it, in the same run, a cheap one-row
// procedure of the same grower as the machine's baseline. Once on the demo database and once with the
// grower's lots grown to
// --lots; medians of --runs.
#include "../tests/auction/kvzserverprocess.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/localtime.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <algorithm>
#include <cstdio>

namespace {

// The grower as text: it is the log-on user name, and its toInt() value serves as the producer id
// parameter and as an SQL bind value.
const QString Grower = QStringLiteral("1001");
// The name of the direct SQLite connection. addLots removes it again, so the second measure call
// can add it afresh.
const QString Connection = QStringLiteral("bench-apply");

// Sorts a copy and takes the element at size/2. With an even count this is the upper of the two
// middle values: {1,2,3,4} gives index 2, so 3. An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Binds the values by position, in order. A failed prepare or exec aborts the whole benchmark,
// printing the SQL and the driver's error.
void run(QSqlDatabase &db, const QString &sql, const QVariantList &values = {})
{
    QSqlQuery query(db);
    if (!query.prepare(sql))
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
    for (const QVariant &v : values)
        query.addBindValue(v);
    if (!query.exec())
        qFatal("%s: %s", qPrintable(sql), qPrintable(query.lastError().text()));
}

// Adds `count` unsent lots of the grower (copies of its first lot) plus the lot the benchmark changes, whose
// id it returns. The server must not be running.
int addLots(const QString &path, int count)
{
    int target = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("%s", qPrintable(db.lastError().text()));
        // An explicit transaction around every copy, so the inserts are written together.
        run(db, QStringLiteral("BEGIN"));
        // The temporary table holds one row, the grower's lot with the lowest splid. If the grower
        // has no lot, the table stays empty, no row is inserted, yet the returned id still
        // advances.
        run(db,
            QStringLiteral("CREATE TEMP TABLE lotcopy AS SELECT * FROM tblSupply WHERE splid = "
                           "(SELECT MIN(splid) FROM tblSupply WHERE splproducerid = ?)"),
            {Grower.toInt()});
        // Clears the sent flag, status and remark, so the copies are unsent lots.
        run(db, QStringLiteral("UPDATE lotcopy SET splsendtokvz = 0, splstatus = 0, splremark = ''"));
        QSqlQuery max(db);
        // New ids continue after the highest splid in the whole table, not just the grower's.
        max.exec(QStringLiteral("SELECT MAX(splid) FROM tblSupply"));
        max.next();
        int id = max.value(0).toInt();
        max.finish();
        // Runs count+1 times: count extra lots plus the target. For example, count 0 with a
        // maximum splid of 100050 inserts 100051 and returns it.
        for (int i = 0; i <= count; ++i) {
            // Every copy gets its own splid and a new upper-case UUID in 32-digit form.
            run(db, QStringLiteral("UPDATE lotcopy SET splid = ?, splglobalid = ?"),
                {++id, QUuid::createUuid().toString(QUuid::Id128).toUpper()});
            run(db, QStringLiteral("INSERT INTO tblSupply SELECT * FROM lotcopy"));
        }
        target = id;
        run(db, QStringLiteral("DROP TABLE lotcopy"));
        run(db, QStringLiteral("COMMIT"));
        // The database object goes out of scope at the closing brace, before removeDatabase.
        // Otherwise Qt would report the connection as still in use.
        db.close();
    }
    QSqlDatabase::removeDatabase(Connection);
    return target;
}

// Median applies per second, median procedure calls per second, and the grower's row count after
// the runs.
struct Rates {
    double applies = 0;
    double procedure = 0;
    int rows = 0;
};

Rates measure(int extraLots, int count, int runs, const QStringList &serverArgs)
{
    KvzServerProcess server;
    server.setKeepStderr(false);
    // Starting and stopping once lets the server set up its database file. addLots then changes it
    // while no server runs.
    if (!server.start() || !server.stop())
        qFatal("%s", qPrintable(server.errorString()));
    const int lot = addLots(server.databasePath(), extraLots);
    // Restarts the server with the caller's arguments, now on the grown set.
    if (!server.start(serverArgs))
        qFatal("%s", qPrintable(server.errorString()));

    kit::ClientSocket socket;
    socket.setAppName(QStringLiteral("bench_apply"));
    if (!server.logOn(socket, Grower))
        qFatal("log-on of %s refused", qPrintable(Grower));
    kit::ClientDataSet lots;
    lots.setSocket(&socket);
    lots.setKind(kit::ClientDataSet::Kind::Provider);
    lots.setName(QStringLiteral("tblSupplyFilteredKweker"));
    lots.params().set(QStringLiteral("producerid"), Grower.toInt());
    // locate puts the cursor on the target lot, so every edit below changes that row.
    lots.open();
    if (!lots.locate(QStringLiteral("splid"), lot))
        qFatal("lot %d is not in the grower's set", lot);
    kit::ClientDataSet photos;
    photos.setSocket(&socket);
    photos.setKind(kit::ClientDataSet::Kind::StoredProc);
    photos.setName(QStringLiteral("spGetSupplyImages"));

    QList<double> applyRates, procedureRates;
    // Counts across all runs, so each remark differs from the one before and every post is a real
    // change.
    int changes = 0;
    for (int r = 0; r < runs; ++r) {
        QElapsedTimer timer;
        timer.start();
        for (int i = 0; i < count; ++i) {
            lots.edit();
            lots.fieldByName(QStringLiteral("splremark")).setValue(QStringLiteral("bench %1").arg(++changes));
            lots.post();
            lots.applyUpdates();
        }
        // Rate = count × 1e9 / elapsed ns. For example, 500 applies in 2.5e8 ns give 2000 per
        // second.
        applyRates.append(count * 1e9 / timer.nsecsElapsed());

        timer.restart();
        for (int i = 0; i < count; ++i) {
            photos.params().set(QStringLiteral("@SupplyID"), lot);
            photos.execute();
        }
        procedureRates.append(count * 1e9 / timer.nsecsElapsed());
    }
    // The row under the cursor must hold the last remark written, or the measured applies are not
    // trusted.
    if (lots.fieldByName(QStringLiteral("splremark")).asString() != QStringLiteral("bench %1").arg(changes))
        qFatal("the last change did not come back");
    // recordCount includes the added lots, so the grown figure shows the set's real size.
    return {median(applyRates), median(procedureRates), lots.recordCount()};
}

} // namespace

int main(int argc, char *argv[])
{
    // Called before the application object exists.
    kit::readLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("applies"), QStringLiteral("Applies (and procedure calls) per run."),
                      QStringLiteral("n"), QStringLiteral("500")});
    parser.addOption({QStringLiteral("runs"), QStringLiteral("Runs per figure."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("lots"),
                      QStringLiteral("Lots added to the grower's set for the second "
                                     "figure."),
                      QStringLiteral("n"), QStringLiteral("5000")});
    parser.addOption({QStringLiteral("read-threads"), QStringLiteral("The server's reader threads."),
                      QStringLiteral("n"), QStringLiteral("2")});
    parser.process(app);
    // Only the reader-thread count is passed on to the server.
    const QStringList serverArgs{QStringLiteral("--read-threads"),
                                 parser.value(QStringLiteral("read-threads"))};
    const int count = parser.value(QStringLiteral("applies")).toInt();
    const int runs = parser.value(QStringLiteral("runs")).toInt();
    const int lots = parser.value(QStringLiteral("lots")).toInt();

    std::printf("one lot row changed and applied, %d per run, one at a time; median of %d runs\n", count,
                runs);
    std::printf("%-22s %8s %12s %14s %8s\n", "set", "lots", "applies/s", "procedure/s", "ratio");
    double demoRate = 0, grownRate = 0;
    // Two measurements, each on its own freshly started server: first with no extra lots (demo),
    // then with --lots extras.
    for (const int extra : {0, lots}) {
        const Rates rates = measure(extra, count, runs, serverArgs);
        (extra == 0 ? demoRate : grownRate) = rates.applies;
        std::printf("%-22s %8d %12.0f %14.0f %8.2f\n", extra == 0 ? "demo" : "grown", rates.rows,
                    rates.applies, rates.procedure, rates.applies / rates.procedure);
        std::fflush(stdout);
    }
    std::printf("grown set's apply rate: %.0f%% of the demo's\n",
                demoRate > 0 ? 100 * grownRate / demoRate : 0);
    return 0;
}
