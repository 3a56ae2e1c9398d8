// Log-on to the main window: the real groviq on a private X screen against a kvz-server, from the start of
// the program until its newsletter shows (the last step of loading the main window), for the demo's grower
// 1001 and for the same grower grown to thousands of lots with four bids each. Medians of --runs, one table.
//
//   bench_logon [--runs N] [--lots N]      (defaults 5 and 5000)
#include "../tests/auction/kvzserverprocess.h"
#include "../tests/e2e/xvfbdisplay.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>

namespace {

// Takes the element at index size / 2 after sorting. For an even count that is the upper middle.
// An empty list gives 0.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// On failure, writes the first 80 characters of the statement and the driver's error to stderr.
bool exec(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (query.exec(sql))
        return true;
    std::fprintf(stderr, "%s: %s\n", qPrintable(sql.left(80)), qPrintable(query.lastError().text()));
    return false;
}

// Returns the first column of the first row, or -1 when the query fails or returns no row.
qint64 scalar(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    return query.exec(sql) && query.next() ? query.value(0).toLongLong() : -1;
}

// Grower 1001's lots copied until it has `lots` of them, each with four active bids of buyer 2001; without
// `codeIndexes` the reference tables lose the indexes the lot views join on, as databases had them before.
bool growGrower(const QString &path, int lots, bool codeIndexes, qint64 *lotCount, qint64 *bidCount)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("grow"));
        db.setDatabaseName(path);
        ok = db.open();
        QSqlQuery columns(db);
        QStringList names;
        // Collects every column of tblSupply except splid, so the copies below do not repeat their
        // sources' splid values.
        if (ok && columns.exec(QStringLiteral("PRAGMA table_info(tblSupply)")))
            while (columns.next())
                if (columns.value(1).toString().compare(QLatin1String("splid"), Qt::CaseInsensitive) != 0)
                    names.append(columns.value(1).toString());
        const QString list = names.join(QStringLiteral(", "));
        // Each insert copies the grower's lots, limited to what is still missing, so the count can
        // double per round. For example, 10 lots with a target of 25: LIMIT 15 copies 10 lots,
        // making 20, then LIMIT 5 copies 5, making 25.
        while (ok &&
               scalar(db, QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splproducerid = 1001")) < lots)
            ok = exec(db, QStringLiteral("INSERT INTO tblSupply (%1) SELECT %1 FROM tblSupply WHERE "
                                         "splproducerid = 1001 LIMIT %2")
                              .arg(list)
                              .arg(lots - scalar(db, QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE "
                                                                    "splproducerid = 1001"))));
        // The baseline with 0 lots adds no bids. Otherwise the cross join with k from 1 to 4 gives
        // every lot of grower 1001, including the originals, four bids priced 0.1 to 0.4.
        ok = ok && (lots == 0 ||
                    exec(db, QStringLiteral(
                                 "INSERT INTO tblBids (bidsupplyid, bidproducerid, biduserid, bidamount, "
                                 "bidprice, bidactive, bidDateTime) SELECT s.splid, 1001, 2001, 1, "
                                 "0.1 * n.k, 1, s.splselldate FROM tblSupply s, (SELECT 1 AS k UNION "
                                 "SELECT 2 UNION SELECT 3 UNION SELECT 4) n WHERE s.splproducerid = 1001")));
        // Drops each index only when codeIndexes is false. Once ok is false, the remaining drops
        // are skipped.
        for (const char *index : {"ixConditionsCode", "ixCultivarsCode", "ixSexCode", "ixDivisionCode",
                                  "ixSizeCode", "ixUnitsCode", "ixEmballageCode"})
            ok = ok && (codeIndexes || exec(db, QStringLiteral("DROP INDEX %1").arg(QLatin1String(index))));
        *lotCount = scalar(db, QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splproducerid = 1001"));
        *bidCount = scalar(db, QStringLiteral("SELECT COUNT(*) FROM tblBids WHERE bidproducerid = 1001"));
    }
    // Removes the connection after the block has released every handle to it.
    QSqlDatabase::removeDatabase(QStringLiteral("grow"));
    return ok;
}

// One log-on in ms, -1 when the newsletter did not show within a minute.
double logOn(const XvfbDisplay &x, const QString &executable, const QProcessEnvironment &env)
{
    QProcess groviq;
    groviq.setProcessEnvironment(env);
    // groviq's stderr is passed through to this process's stderr, so its errors appear with the
    // bench output.
    groviq.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer timer;
    timer.start();
    // The timer starts before the process is launched, so the time includes starting the program.
    groviq.start(executable, {QStringLiteral("user=1001"), QStringLiteral("pass=Demo!1001")});
    double ms = -1;
    while (timer.elapsed() < 60000) {
        // A non-empty result means a visible window with that title exists. The 5000 passed with
        // the arguments bounds this single look.
        if (!x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                        QStringLiteral("NIEUWSBRIEF")},
                       5000)
                 .isEmpty()) {
            ms = timer.nsecsElapsed() / 1e6;
            break;
        }
        // Each look is a process of its own: looking too often would take the CPU from what is measured.
        QThread::msleep(25);
    }
    // When nothing showed within the minute, lists every visible window title to help diagnose the
    // failure.
    if (ms < 0)
        std::fprintf(stderr, "windows shown: %s\n",
                     qPrintable(x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), QStringLiteral(".")})));
    // The program is killed after each run, so the next run starts a fresh process.
    groviq.kill();
    groviq.waitForFinished(10000);
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOption(
        {QStringLiteral("runs"), QStringLiteral("Runs per case."), QStringLiteral("n"), QStringLiteral("5")});
    parser.addOption({QStringLiteral("lots"), QStringLiteral("Lots of the big grower."), QStringLiteral("n"),
                      QStringLiteral("5000")});
    parser.process(app);
    // max(1, …) turns 0, negative or non-numeric values into 1.
    const int runs = std::max(1, parser.value(QStringLiteral("runs")).toInt());
    const int lots = std::max(1, parser.value(QStringLiteral("lots")).toInt());

    XvfbDisplay x;
    if (!x.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(x.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    // The copy sits in the same temporary directory as the Groviq.ini written for each case.
    const QString executable = dir.filePath(QStringLiteral("groviq"));
    QFile::copy(KvzServerProcess::binDir() + QStringLiteral("/groviq"), executable);
    QDir(dir.path()).mkpath(QStringLiteral("runtime"));
    // The runtime directory gets owner-only access, the mode expected of XDG_RUNTIME_DIR.
    QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), x.display());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.filePath(QStringLiteral("runtime")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
    // Disables the session bus for the child process.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));

    std::printf("%-34s %8s %8s %10s\n", "log-on of grower 1001", "lots", "bids", "median ms");
    struct Case {
        const char *name;
        int lots;
        bool codeIndexes;
    };
    // The baseline keeps the demo data (0 lots added). The two grown cases differ only in whether
    // the code indexes remain.
    for (const Case &c : {Case{"demo grower (baseline)", 0, true}, Case{"grown grower", lots, true},
                          Case{"grown grower, no code indexes", lots, false}}) {
        KvzServerProcess server;
        server.setKeepStderr(false);
        // The server is started once and stopped again before growGrower opens the database at
        // databasePath, so it is not running while that database is changed. Failing to start or
        // to stop ends the bench.
        if (!server.start() || !server.stop()) {
            std::fprintf(stderr, "%s\n", qPrintable(server.errorString()));
            return 1;
        }
        qint64 lotCount = 0;
        qint64 bidCount = 0;
        // The server restarts only after the database has been grown.
        if (!growGrower(server.databasePath(), c.lots, c.codeIndexes, &lotCount, &bidCount) ||
            !server.start()) {
            std::fprintf(stderr, "could not prepare the database: %s\n", qPrintable(server.errorString()));
            return 1;
        }
        QFile ini(dir.filePath(QStringLiteral("Groviq.ini")));
        // Rewrites the ini for each case with the current server's port.
        ini.open(QIODevice::WriteOnly | QIODevice::Truncate);
        ini.write(QStringLiteral("[SERVER]\nipaddress=127.0.0.1\nport=%1\n").arg(server.port()).toUtf8());
        ini.close();
        QList<double> times;
        for (int run = 0; run < runs; ++run) {
            const double ms = logOn(x, executable, env);
            // A single failed run ends the whole bench with exit code 1.
            if (ms < 0) {
                std::fprintf(stderr, "the main window did not show within a minute\n");
                return 1;
            }
            times.append(ms);
        }
        // The lot and bid counts printed are the ones read back from the database, not the ones
        // requested.
        std::printf("%-34s %8lld %8lld %10.0f\n", c.name, lotCount, bidCount, median(times));
        std::fflush(stdout);
    }
    return 0;
}
