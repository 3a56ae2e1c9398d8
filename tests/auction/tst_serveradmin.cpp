// The server's administration against a real kvz-server: its options from a configuration file, SIGHUP, and
// kvzctl status and backup (an online copy taken while a buyer keeps bidding).

#include "auction/serveroptions.h"
#include "kit/error.h"
#include "kvzserverprocess.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Result of one kvzctl run. exitCode stays -1 when the process did not finish in time, so a hung
// command fails any later check for exit code 0 or 1.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Truncates and rewrites the whole file. A failed QVERIFY here returns only from this helper,
// which marks the test failed, but the calling test keeps going into its own checks.
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

} // namespace

// One kvz-server is started in initTestCase and shared by the kvzctl tests. reloadOnSighup starts
// its own server with its own file. The option tests only parse files written into m_dir and need
// no server.
class TestServerAdmin : public QObject {
    Q_OBJECT

    KvzServerProcess m_server;
    // Holds the files the option tests write; each of those tests overwrites one fixed name for
    // every data row.
    QTemporaryDir m_dir;

    // Builds the logon part of a kvzctl command line for a demo user: the shared server's port,
    // the user, and the password KvzServerProcess gives for that user.
    QStringList logOnArgs(const QString &user) const
    {
        return {QStringLiteral("--port"),     QString::number(m_server.port()),
                QStringLiteral("--user"),     user,
                QStringLiteral("--password"), KvzServerProcess::demoPassword(user)};
    }
    // Runs kvzctl and waits up to 60 seconds. Output is read only after the process ended, so a
    // timeout leaves the Run empty with exit code -1.
    Run kvzctl(const QStringList &args)
    {
        QProcess process;
        process.start(KvzServerProcess::binDir() + QStringLiteral("/kvzctl"), args);
        Run run;
        if (!process.waitForFinished(60000))
            return run;
        run.exitCode = process.exitCode();
        run.out = QString::fromUtf8(process.readAllStandardOutput());
        run.err = QString::fromUtf8(process.readAllStandardError());
        return run;
    }

private slots:
    // If either check fails here, QTest runs none of the test functions, since all of them need
    // the folder or the shared server.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY2(m_server.start(KvzServerProcess::withoutLogonThrottle()),
                 qPrintable(m_server.errorString()));
    }

    // Each row has a file, extra arguments and either the expected port or a fragment that the
    // error message must contain; an empty fragment means parsing must succeed. For example, "bad
    // value" sets port 70000 in the file, and the message must name --port, so a file value is
    // reported under its command-line option.
    void optionsFromFile_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("error");
        // A '#' line, a blank line, and spaces around '=' or none are all accepted.
        QTest::newRow("file alone") << QByteArray("# the server\ndatabase = sqlite:/x.sqlite\n\nport=9100\n")
                                    << QStringList() << 9100 << QString();
        QTest::newRow("command line wins")
            << QByteArray("database = sqlite:/x.sqlite\nport = 9100\n")
            << QStringList{QStringLiteral("--port"), QStringLiteral("9200")} << 9200 << QString();
        QTest::newRow("unknown option") << QByteArray("database = sqlite:/x.sqlite\ncolour = red\n")
                                        << QStringList() << 0 << QStringLiteral("colour");
        // A line without '=' is reported by its line number.
        QTest::newRow("no value sign")
            << QByteArray("database sqlite:/x.sqlite\n") << QStringList() << 0 << QStringLiteral("line 1");
        QTest::newRow("bad value") << QByteArray("database = sqlite:/x.sqlite\nport = 70000\n")
                                   << QStringList() << 0 << QStringLiteral("--port");
    }
    // parseServerOptions either returns options, which must match the row, or throws kit::Error,
    // which is accepted only when the row expects an error. The configFile comparison checks that
    // the options keep the path given with --config.
    void optionsFromFile()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, commandLine);
        QFETCH(int, port);
        QFETCH(QString, error);
        const QString path = m_dir.filePath(QStringLiteral("options.conf"));
        writeFile(path, file);
        try {
            const auction::ServerOptions options =
                auction::parseServerOptions(QStringList{QStringLiteral("--config"), path} + commandLine);
            // A row that expects an error but parses without one fails here, and the message names
            // the missing error.
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("no error naming ") + error));
            QCOMPARE(int(options.port), port);
            QCOMPARE(options.database, QStringLiteral("sqlite:/x.sqlite"));
            QCOMPARE(options.configFile, path);
        } catch (const kit::Error &e) {
            QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        }
    }

    // Timeouts are written in seconds, possibly fractional, and stored in milliseconds: 2.5
    // becomes 2500 and 0.25 becomes 250. Unset, they default to 5000 and 60000. Zero is accepted.
    // -1, a word and 3601 are refused, each naming its option.
    void databaseLimits_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QStringList>("commandLine");
        QTest::addColumn<int>("lockMs");
        QTest::addColumn<int>("statementMs");
        QTest::addColumn<QString>("error");
        // Every row starts from this database line, so the rows differ only in their timeouts.
        const QByteArray database("database = postgresql://kvz@127.0.0.1:5432/kvz\n");
        QTest::newRow("defaults") << database << QStringList() << 5000 << 60000 << QString();
        QTest::newRow("from the file") << database + "lock-timeout = 2.5\nstatement-timeout = 0\n"
                                       << QStringList() << 2500 << 0 << QString();
        // The 0.25 on the command line replaces the file's 2, and statement-timeout keeps its
        // 60000 default.
        QTest::newRow("command line wins")
            << database + "lock-timeout = 2\n"
            << QStringList{QStringLiteral("--lock-timeout"), QStringLiteral("0.25")} << 250 << 60000
            << QString();
        QTest::newRow("negative") << database + "lock-timeout = -1\n"
                                  << QStringList() << 0 << 0 << QStringLiteral("--lock-timeout");
        QTest::newRow("not a number") << database + "statement-timeout = long\n"
                                      << QStringList() << 0 << 0 << QStringLiteral("--statement-timeout");
        QTest::newRow("too long") << database + "lock-timeout = 3601\n"
                                  << QStringList() << 0 << 0 << QStringLiteral("--lock-timeout");
    }
    // Follows the same success-or-kit::Error pattern as optionsFromFile, checking the two stored
    // millisecond values.
    void databaseLimits()
    {
        QFETCH(QByteArray, file);
        QFETCH(QStringList, commandLine);
        QFETCH(int, lockMs);
        QFETCH(int, statementMs);
        QFETCH(QString, error);
        const QString path = m_dir.filePath(QStringLiteral("limits.conf"));
        writeFile(path, file);
        try {
            const auction::ServerOptions options =
                auction::parseServerOptions(QStringList{QStringLiteral("--config"), path} + commandLine);
            QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("no error naming ") + error));
            QCOMPARE(options.databaseLimits.lockTimeoutMs, lockMs);
            QCOMPARE(options.databaseLimits.statementTimeoutMs, statementMs);
        } catch (const kit::Error &e) {
            QVERIFY2(!error.isEmpty(), qPrintable(e.message()));
            QVERIFY2(e.message().contains(error), qPrintable(e.message()));
        }
    }

    // SIGHUP takes over the limits and folders and names what needs a restart; a broken file changes nothing.
    void reloadOnSighup()
    {
        // A private folder and server, so the file can be rewritten and the process signalled
        // without touching the shared server.
        QTemporaryDir dir;
        const QString conf = dir.filePath(QStringLiteral("kvz-server.conf"));
        const QByteArray base = "database = sqlite:" + dir.filePath(QStringLiteral("kvz.sqlite")).toUtf8() +
                                "\nport = 0\nseed = demo\n";
        writeFile(conf, base);
        KvzServerProcess server;
        QVERIFY2(server.startProgram(QStringLiteral("kvz-server"), {QStringLiteral("--config"), conf}),
                 qPrintable(server.errorString()));
        // Adds two options that the server takes over on reload, and an address that it can only
        // report as needing a restart.
        writeFile(conf, base + "idle-timeout = 30\nbackup-folder = " + dir.path().toUtf8() +
                            "\naddress = 0.0.0.0\n");
        ::kill(pid_t(server.pid()), SIGHUP);
        // Waits for the reload to be logged, because the signal is handled asynchronously.
        QTRY_VERIFY_WITH_TIMEOUT(server.stderrText().contains("SIGHUP: took over"), 20000);
        QVERIFY(server.stderrText().contains("SIGHUP: took over backup-folder, idle-timeout"));
        QVERIFY(server.stderrText().contains("only after a restart: address"));
        // A value that cannot be parsed must leave the whole running configuration as it was, and
        // the log must name the faulty option.
        writeFile(conf, base + "idle-timeout = many\n");
        ::kill(pid_t(server.pid()), SIGHUP);
        QTRY_VERIFY_WITH_TIMEOUT(server.stderrText().contains("SIGHUP: configuration kept"), 20000);
        QVERIFY(server.stderrText().contains("--idle-timeout"));
        // Still serving, on the loopback address it started with.
        kit::ClientSocket socket;
        QVERIFY(server.logOn(socket, QStringLiteral("5001")));
        QVERIFY(server.stop());
    }

    // Only 5001 and 4001 may run status. Growers, agents and buyers get a refusal, and backup is
    // refused for a grower and a buyer.
    void staffOnly_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QStringList>("command");
        QTest::addColumn<bool>("allowed");
        const QStringList status{QStringLiteral("status")};
        const QStringList backup{QStringLiteral("backup"), QStringLiteral("refused.sqlite")};
        QTest::newRow("status auctioneer") << QStringLiteral("5001") << status << true;
        QTest::newRow("status logistics") << QStringLiteral("4001") << status << true;
        QTest::newRow("status grower") << QStringLiteral("1001") << status << false;
        QTest::newRow("status agent") << QStringLiteral("3001") << status << false;
        QTest::newRow("status buyer") << QStringLiteral("2001") << status << false;
        QTest::newRow("backup grower") << QStringLiteral("1001") << backup << false;
        QTest::newRow("backup buyer") << QStringLiteral("2001") << backup << false;
    }
    void staffOnly()
    {
        QFETCH(QString, user);
        QFETCH(QStringList, command);
        QFETCH(bool, allowed);
        const Run run = kvzctl(logOnArgs(user) + command);
        if (allowed) {
            QVERIFY2(run.exitCode == 0, qPrintable(run.err));
            return;
        }
        // A refusal means exit code 1, the message on stderr, nothing on stdout, and no file
        // beside the database. For status rows the file check holds trivially.
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(QStringLiteral("Alleen voor medewerkers")), qPrintable(run.err));
        QVERIFY(run.out.isEmpty());
        QVERIFY(!QFile::exists(QFileInfo(m_server.databasePath()).absolutePath() +
                               QStringLiteral("/refused.sqlite")));
    }

    // Opens a grower and a buyer session, and kvzctl adds a logistics one as 4001. The expected
    // counts are 1 each and 3 in total, which requires that no session from earlier tests is still
    // open.
    void statusShowsTheServer()
    {
        kit::ClientSocket grower;
        QVERIFY(m_server.logOn(grower, QStringLiteral("1002")));
        kit::ClientSocket buyer;
        QVERIFY(m_server.logOn(buyer, QStringLiteral("2002")));
        const Run run = kvzctl(logOnArgs(QStringLiteral("4001")) + QStringList{QStringLiteral("status")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        QVERIFY2(run.out.startsWith(QStringLiteral("version 0.")), qPrintable(run.out));
        // The database line must carry the full path and end at a newline, so a longer path does
        // not match.
        QVERIFY2(run.out.contains(QStringLiteral("\ndatabase sqlite:") + m_server.databasePath() + u'\n'),
                 qPrintable(run.out));
        // The mode line must be followed directly by a nextmatch line that begins with four digits
        // and a dash.
        QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral(
                     "\nmode [0-3] (INACTIEF|BIEDINGEN INGAVE|MATCHING|VERHANDEL)\nnextmatch \\d{4}-"))),
                 qPrintable(run.out));
        for (const char *line : {"\nsessions KWEKER 1\n", "\nsessions KOPER 1\n", "\nsessions LOGISTIEK 1\n",
                                 "\nsessions total 3\n"})
            QVERIFY2(run.out.contains(QLatin1String(line)), qPrintable(run.out + u'|' + QLatin1String(line)));
    }

    // Names with a folder part, a parent reference or a leading dot share one refusal message.
    // kvz.sqlite, which the row name marks as the database file itself, is refused with a
    // different message.
    void backupRefusesPaths_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("error");
        const QString plain = QStringLiteral("gewone bestandsnaam");
        QTest::newRow("parent folder") << QStringLiteral("../escape.sqlite") << plain;
        QTest::newRow("absolute") << QStringLiteral("/tmp/escape.sqlite") << plain;
        QTest::newRow("sub folder") << QStringLiteral("sub/copy.sqlite") << plain;
        QTest::newRow("hidden") << QStringLiteral(".copy") << plain;
        QTest::newRow("the database itself") << QStringLiteral("kvz.sqlite") << QStringLiteral("bestaat al");
    }
    // Runs as 5001, whom staffOnly allows, so the refusal comes from the name alone.
    void backupRefusesPaths()
    {
        QFETCH(QString, name);
        QFETCH(QString, error);
        const Run run =
            kvzctl(logOnArgs(QStringLiteral("5001")) + QStringList{QStringLiteral("backup"), name});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.err.contains(error), qPrintable(run.err));
    }

    // While a buyer bids, the copy is a sound database that holds every bid confirmed before it began.
    void backupDuringBids()
    {
        // Runs a bidding buyer in the background. Its stdout is read in pieces while the backup
        // runs.
        QProcess simulate;
        simulate.start(KvzServerProcess::binDir() + QStringLiteral("/kvzctl"),
                       logOnArgs(QStringLiteral("2001")) +
                           QStringList{QStringLiteral("simulate"), QStringLiteral("--rate"),
                                       QStringLiteral("200"), QStringLiteral("--seed"), QStringLiteral("5")});
        QVERIFY(simulate.waitForStarted(10000));
        // MultilineOption lets ^ match at each line start in the accumulated output.
        const QRegularExpression bidLine(QStringLiteral("^bid (\\d+) "), QRegularExpression::MultilineOption);
        QString out;
        // Appends newly read output and re-parses everything read so far, so the set only grows.
        // The space after the id in the pattern keeps a number cut at the end of a read from
        // counting until its line is complete.
        const auto confirmed = [&] {
            out += QString::fromUtf8(simulate.readAllStandardOutput());
            QSet<qint64> ids;
            for (auto it = bidLine.globalMatch(out); it.hasNext();)
                ids.insert(it.next().captured(1).toLongLong());
            return ids;
        };
        // Stops waiting at 20 confirmed bids, or when simulate has exited; the next check then
        // shows its output and stderr.
        QTRY_VERIFY_WITH_TIMEOUT(confirmed().size() >= 20 || simulate.state() == QProcess::NotRunning, 60000);
        // Snapshot of the bids confirmed before the backup began; only these must be in the copy.
        const QSet<qint64> before = confirmed();
        QVERIFY2(before.size() >= 20, qPrintable(out + QString::fromUtf8(simulate.readAllStandardError())));

        // The copy is written into the database's folder, and kvzctl reports that full path.
        const Run run = kvzctl(logOnArgs(QStringLiteral("5001")) +
                               QStringList{QStringLiteral("backup"), QStringLiteral("during-bids.sqlite")});
        QVERIFY2(run.exitCode == 0, qPrintable(run.err));
        const QString path =
            QFileInfo(m_server.databasePath()).absolutePath() + QStringLiteral("/during-bids.sqlite");
        QVERIFY2(run.out.startsWith(QStringLiteral("backup ") + path + u' '), qPrintable(run.out));
        // The bidding went on: more bids confirmed after the copy than before it.
        QTRY_VERIFY_WITH_TIMEOUT(confirmed().size() > before.size(), 30000);
        // Simulate is stopped before the copy is read.
        simulate.terminate();
        QVERIFY(simulate.waitForFinished(30000));

        // Group and other users must have no read permission on the copy.
        QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
        {
            // Named read-only connection, so checking the copy does not change the file.
            QSqlDatabase copy = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("copy"));
            copy.setDatabaseName(path);
            copy.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
            QVERIFY(copy.open());
            QSqlQuery query(copy);
            // integrity_check returns the single row "ok" for a sound database.
            QVERIFY(query.exec(QStringLiteral("PRAGMA integrity_check")) && query.next());
            QCOMPARE(query.value(0).toString(), QStringLiteral("ok"));
            QVERIFY(query.exec(QStringLiteral("SELECT bidid FROM tblBids")));
            QSet<qint64> copied;
            while (query.next())
                copied.insert(query.value(0).toLongLong());
            // Every bid confirmed earlier must be present. Bids from during or after the copy may
            // be there or not.
            for (qint64 id : before)
                QVERIFY2(copied.contains(id), qPrintable(QStringLiteral("bid %1 is missing").arg(id)));
            // No write-ahead log beside it: the file alone is the copy.
            QVERIFY(query.exec(QStringLiteral("PRAGMA journal_mode")) && query.next());
            // "delete" means the copy is not in WAL mode.
            QCOMPARE(query.value(0).toString(), QStringLiteral("delete"));
        }
        // Runs after the block, once copy and query are destroyed, because Qt warns when a
        // connection still in use is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("copy"));
    }
};

// Runs the tests with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestServerAdmin)
#include "tst_serveradmin.moc"
