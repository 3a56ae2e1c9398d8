// Opening a 50,000-row, 40-column provider over loopback, against reading the same rows straight from SQLite
// in one process; and the bytes on the wire with and without compression. Prints a small table; medians of
// --runs.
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
#include <algorithm>
#include <cstdio>

namespace {

const QString Producer = QStringLiteral("1001");

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

double readDirect(const QString &path, int *rowCount)
{
    QElapsedTimer timer;
    timer.start();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery query(db);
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
    return timer.nsecsElapsed() / 1e6;
}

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
    const qint64 before = socket.bytesReceived();
    QElapsedTimer timer;
    timer.start();
    lots.open();
    const double ms = timer.nsecsElapsed() / 1e6;
    return {ms, socket.bytesReceived() - before, lots.recordCount()};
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
    parser.process(app);
    const QString compression = parser.value(QStringLiteral("compression"));
    if (compression != QLatin1String("both") && compression != QLatin1String("on") &&
        compression != QLatin1String("off"))
        qFatal("--compression takes both, on or off");
    const int rows = parser.value(QStringLiteral("rows")).toInt();
    const int runs = parser.value(QStringLiteral("runs")).toInt();

    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("bench.sqlite"));
    std::printf("provider open, %d rows x 40 columns, median of %d runs\n", rows, runs);

    for (const qint64 compressAbove : {qint64(1024), qint64(-1)}) {
        if (compression != QLatin1String("both") &&
            (compressAbove < 0) != (compression == QLatin1String("off")))
            continue;
        KvzServerProcess server;
        server.setKeepStderr(false);
        if (!server.startProgram(QStringLiteral("kit-testserver"),
                                 {QStringLiteral("--database"), database, QStringLiteral("--rows"),
                                  QString::number(rows), QStringLiteral("--producers"), QStringLiteral("1"),
                                  QStringLiteral("--compress-above"), QString::number(compressAbove)},
                                 120000))
            qFatal("%s", qPrintable(server.errorString()));
        kit::ClientSocket socket;
        socket.setPort(server.port());
        socket.setUserName(QStringLiteral("u") + Producer);
        socket.setPassword(QStringLiteral("pw"));
        socket.setReplyTimeout(120000);
        socket.open();
        if (!socket.waitForLogon(30000))
            qFatal("log-on refused");

        QList<double> direct, kit;
        qint64 bytes = 0;
        int directRows = 0, kitRows = 0;
        for (int run = 0; run < runs; ++run) {
            direct.append(readDirect(database, &directRows));
            const KitRun k = openOverKit(socket);
            kit.append(k.ms);
            bytes = k.bytes;
            kitRows = k.rows;
        }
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
