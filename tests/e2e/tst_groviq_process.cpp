// The real groviq program on a private X screen against a real kvz-server: one copy per login, log-on from
// the command line, supply entry opened and used with its keys, and the restart after the connection to the
// server is lost.
#include "../auction/kvzserverprocess.h"
#include "xvfbdisplay.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

namespace {

// Processes running `executable`, with their arguments.
QMap<qint64, QStringList> processesOf(const QString &executable)
{
    QMap<qint64, QStringList> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(entry));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> parts = cmdline.readAll().split('\0');
        if (parts.isEmpty() || QString::fromLocal8Bit(parts.first()) != executable)
            continue;
        QStringList arguments;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            if (i == parts.size() - 1 && parts.at(i).isEmpty())
                break;
            arguments << QString::fromLocal8Bit(parts.at(i));
        }
        found.insert(pid, arguments);
    }
    return found;
}

} // namespace

class TestGroviqProcess : public QObject {
    Q_OBJECT

    KvzServerProcess m_server;
    XvfbDisplay m_x;
    QTemporaryDir m_dir;
    QString m_executable;
    QProcessEnvironment m_env;

    void killLeftovers()
    {
        const auto left = processesOf(m_executable);
        for (auto it = left.begin(); it != left.end(); ++it)
            ::kill(pid_t(it.key()), SIGKILL);
    }
    QVariant lastLogin(int userId)
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("server"));
        QSqlQuery query(db);
        query.prepare(QStringLiteral("SELECT usrLastLogin FROM tblUsers WHERE usrid = ?"));
        query.addBindValue(userId);
        if (!query.exec() || !query.next())
            return {};
        return query.value(0);
    }
    static QDate nextCatalogDate() { return QDate::currentDate().addDays(10); }
    // Sale date (as stored) per unsent lot of the grower that supply entry shows (boxes or MIRVEL SELECT).
    QMap<int, QString> unsentLots(int producer)
    {
        QSqlQuery query(QSqlDatabase::database(QStringLiteral("server")));
        query.prepare(QStringLiteral("SELECT splid, splselldate FROM tblSupply WHERE splproducerid = ? AND "
                                     "splsendtokvz = 0 AND (spltotalamount > 0 OR splIsSelect = 1)"));
        query.addBindValue(producer);
        QMap<int, QString> lots;
        if (query.exec())
            while (query.next())
                lots.insert(query.value(0).toInt(), query.value(1).toString());
        return lots;
    }

private slots:
    void initTestCase()
    {
        // A fixed next catalogue date: the day supply entry opens on.
        QVERIFY2(
            m_server.start({QStringLiteral("--next-catalog-date"), nextCatalogDate().toString(Qt::ISODate)}),
            qPrintable(m_server.errorString()));
        QVERIFY2(m_x.start(), qPrintable(m_x.errorString()));
        QVERIFY(m_dir.isValid());
        // The program next to its own settings file, as an installation has it.
        m_executable = m_dir.filePath(QStringLiteral("groviq"));
        QVERIFY(QFile::copy(KvzServerProcess::binDir() + QStringLiteral("/groviq"), m_executable));
        QFile ini(m_dir.filePath(QStringLiteral("Groviq.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[SERVER]\nipaddress=127.0.0.1\nport=%1\n").arg(m_server.port()).toUtf8());
        ini.close();
        QVERIFY(QDir(m_dir.path()).mkpath(QStringLiteral("runtime")));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("DISPLAY"), m_x.display());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));

        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("server"));
        db.setDatabaseName(m_server.databasePath());
        QVERIFY(db.open());
    }
    void cleanupTestCase() { killLeftovers(); }

    // F1 opens supply entry over the main window; F4 there sends the shown day's unsent lots; F12 closes it
    // (nothing shown is left unsent, so without a question); F12 and F2 end the program normally.
    void supplyEntryByKeys()
    {
        const QStringList arguments{QStringLiteral("user=1002"),
                                    QStringLiteral("pass=") +
                                        KvzServerProcess::demoPassword(QStringLiteral("1002"))};
        // The grower's three lots unsent, two of them on the day supply entry shows.
        QSqlQuery update(QSqlDatabase::database(QStringLiteral("server")));
        // The grower's lots on offer (its sold-out history stays as it is).
        QVERIFY(update.exec(QStringLiteral("UPDATE tblSupply SET splsendtokvz = 0, splstatus = 0 "
                                           "WHERE splproducerid = 1002 AND spltotalamount > 0")));
        const auto stamp = [](const QDate &day) {
            return day.toString(Qt::ISODate) + QStringLiteral("T00:00:00.000");
        };
        update.prepare(
            QStringLiteral("UPDATE tblSupply SET splselldate = CASE WHEN splid = (SELECT MAX(splid) FROM "
                           "tblSupply WHERE splproducerid = 1002 AND spltotalamount > 0) THEN ? ELSE ? END "
                           "WHERE splproducerid = 1002 AND spltotalamount > 0"));
        update.addBindValue(stamp(nextCatalogDate().addDays(1)));
        update.addBindValue(stamp(nextCatalogDate()));
        QVERIFY(update.exec());
        const QMap<int, QString> before = unsentLots(1002);
        QCOMPARE(before.size(), 3);
        QProcess groviq;
        groviq.setProcessEnvironment(m_env);
        groviq.setProcessChannelMode(QProcess::ForwardedChannels);
        groviq.start(m_executable, arguments);
        QVERIFY(groviq.waitForStarted(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.windows(QStringLiteral("NIEUWSBRIEF")).isEmpty(), 60000);
        m_x.key(m_x.windows(QStringLiteral("NIEUWSBRIEF")).first(), QStringLiteral("Escape"));
        QTRY_VERIFY_WITH_TIMEOUT(m_x.windows(QStringLiteral("NIEUWSBRIEF")).isEmpty(), 20000);

        // The main window and supply entry carry the same title (the next match).
        const QString title = QStringLiteral("EERST VOLGENDE MATCH");
        QTRY_COMPARE_WITH_TIMEOUT(m_x.windows(title).size(), 1, 20000);
        const QString main = m_x.windows(title).first();
        m_x.key(main, QStringLiteral("F1"));
        QTRY_COMPARE_WITH_TIMEOUT(m_x.windows(title).size(), 2, 30000);
        const QString supply = m_x.windows(title).last();
        QVERIFY(supply != main);

        m_x.key(supply, QStringLiteral("F4"));
        QMap<int, QString> after;
        // Only the shown day's lots go; the next day's stays unsent.
        QTRY_COMPARE_WITH_TIMEOUT((after = unsentLots(1002)).size(), 1, 30000);
        QCOMPARE(after.first(), stamp(nextCatalogDate().addDays(1)));

        m_x.key(supply, QStringLiteral("F12"));
        QTRY_COMPARE_WITH_TIMEOUT(m_x.windows(title).size(), 1, 20000);
        m_x.key(main, QStringLiteral("F12"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.windows(QStringLiteral("LET OP!")).isEmpty(), 20000);
        m_x.key(m_x.windows(QStringLiteral("LET OP!")).last(), QStringLiteral("F2"));
        QVERIFY(groviq.waitForFinished(30000));
        QCOMPARE(groviq.exitStatus(), QProcess::NormalExit);
        QCOMPARE(groviq.exitCode(), 0);
    }

    void oneCopyAndRestartAfterConnectionLoss()
    {
        const QStringList arguments{QStringLiteral("user=1001"),
                                    QStringLiteral("pass=") +
                                        KvzServerProcess::demoPassword(QStringLiteral("1001"))};
        QVERIFY(!lastLogin(1001).isValid() || lastLogin(1001).isNull());
        QProcess first;
        first.setProcessEnvironment(m_env);
        first.setProcessChannelMode(QProcess::ForwardedChannels);
        first.start(m_executable, arguments);
        QVERIFY(first.waitForStarted(10000));
        // Logged on without a key press: the last step of the log-on stamps the account.
        QTRY_VERIFY_WITH_TIMEOUT(!lastLogin(1001).isNull() && lastLogin(1001).isValid(), 60000);

        // A second copy ends at once, whatever the first is doing.
        QProcess second;
        second.setProcessEnvironment(m_env);
        second.start(m_executable, arguments);
        QVERIFY(second.waitForFinished(20000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);

        // The server goes away: the user is told, and answering starts a new copy with "-RESTART".
        QVERIFY(m_server.stop());
        QString warning;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(warning = m_x.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                     QStringLiteral("--name"), QStringLiteral("LET OP!")}))
                 .isEmpty(),
            30000);
        const QString window = warning.split(QLatin1Char('\n')).last();
        m_x.xdotool({QStringLiteral("windowfocus"), window});
        m_x.xdotool({QStringLiteral("key"), QStringLiteral("F2")});
        QVERIFY(first.waitForFinished(30000));
        QCOMPARE(first.exitCode(), 0);

        QMap<qint64, QStringList> restarted;
        QTRY_VERIFY_WITH_TIMEOUT(!(restarted = processesOf(m_executable)).isEmpty(), 20000);
        QCOMPARE(restarted.size(), 1);
        QCOMPARE(restarted.first(), arguments + QStringList{QStringLiteral("-RESTART")});
        killLeftovers();
    }
};

QTEST_GUILESS_MAIN(TestGroviqProcess)
#include "tst_groviq_process.moc"
