// The client as its package installs it: extracted into a folder nobody may write, started from there with a
// fresh user folder on a private X screen against a real kvz-server. Its files land in the user's folder,
// never beside the program.
#include "../auction/kvzserverprocess.h"
#include "../e2e/xvfbdisplay.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

class TestInstalledClient : public QObject {
    Q_OBJECT

    KvzServerProcess m_server;
    XvfbDisplay m_x;
    QTemporaryDir m_dir;
    QString m_root;
    QProcessEnvironment m_env;

    QString userFolder() const { return m_dir.filePath(QStringLiteral("data/groviq")); }
    QString executable() const { return m_root + QStringLiteral("/usr/bin/groviq"); }

    // The installed client started as the user would, in the user's home; killed when the pointer goes while
    // it still runs. Null when it does not start.
    std::unique_ptr<QProcess, void (*)(QProcess *)> startClient(const QStringList &args) const
    {
        std::unique_ptr<QProcess, void (*)(QProcess *)> groviq(new QProcess, [](QProcess *process) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(10000);
            }
            delete process;
        });
        groviq->setProcessEnvironment(m_env);
        groviq->setWorkingDirectory(m_dir.filePath(QStringLiteral("home")));
        groviq->setProcessChannelMode(QProcess::ForwardedChannels);
        groviq->start(executable(), args);
        if (!groviq->waitForStarted(10000))
            groviq.reset();
        return groviq;
    }
    // Every path under the installed root with its size: what the program must leave as it is.
    QStringList rootListing() const
    {
        QStringList listing;
        QDirIterator it(m_root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            listing << it.filePath() + u' ' + QString::number(it.fileInfo().size());
        }
        listing.sort();
        return listing;
    }
    static bool run(const QString &program, const QStringList &arguments)
    {
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, arguments);
        return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
               process.exitCode() == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QDir packages(qEnvironmentVariable("GROVIQ_PACKAGE_DIR"));
        const QStringList debs = packages.entryList({QStringLiteral("groviq_*.deb")}, QDir::Files);
        QVERIFY2(debs.size() == 1, qPrintable(packages.path() + QStringLiteral(": ") + debs.join(u' ')));
        m_root = m_dir.filePath(QStringLiteral("root"));
        QVERIFY(
            run(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), packages.filePath(debs.first()), m_root}));
        QVERIFY(run(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("a-w"), m_root}));
        QVERIFY(QFile::exists(executable()));

        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        QVERIFY2(m_x.start(), qPrintable(m_x.errorString()));
        for (const char *folder : {"home", "config", "runtime"})
            QVERIFY(QDir(m_dir.path()).mkpath(QLatin1String(folder)));
        QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert(QStringLiteral("HOME"), m_dir.filePath(QStringLiteral("home")));
        m_env.insert(QStringLiteral("XDG_DATA_HOME"), m_dir.filePath(QStringLiteral("data")));
        m_env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("config")));
        m_env.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_dir.filePath(QStringLiteral("runtime")));
        m_env.insert(QStringLiteral("DISPLAY"), m_x.display());
        m_env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        m_env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
        // Started from elsewhere, as the desktop's menu starts it.
        m_env.remove(QStringLiteral("PWD"));
    }
    void cleanupTestCase()
    {
        QProcess::execute(QStringLiteral("chmod"), {QStringLiteral("-R"), QStringLiteral("u+w"), m_root});
    }

    // The first start makes the user's folder with the shipped defaults and logs that the shipped server
    // address answers nothing; the user (or an administrator) points the settings at the auction's server;
    // the next start logs on and opens the main window.
    void firstStartsFromTheMenu()
    {
        const QStringList installed = rootListing();
        QVERIFY(!QFile::exists(userFolder()));
        const QStringList logOn{QStringLiteral("user=1001"),
                                QStringLiteral("pass=") +
                                    KvzServerProcess::demoPassword(QStringLiteral("1001"))};
        const QDir logging(userFolder() + QStringLiteral("/LOGGING"));
        {
            QTcpSocket probe;
            probe.connectToHost(QStringLiteral("127.0.0.1"), 9000);
            if (probe.waitForConnected(2000))
                QSKIP("a server listens on the shipped port 9000 of this machine");
        }
        {
            const auto first = startClient(logOn);
            QVERIFY(first);
            QTRY_VERIFY_WITH_TIMEOUT(!logging.entryList({QStringLiteral("Logging *.txt")}).isEmpty(), 60000);
        }
        QFile ini(userFolder() + QStringLiteral("/Groviq.ini"));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QByteArray settings = ini.readAll();
        ini.close();
        QVERIFY2(settings.contains("port=9000"), settings.constData());
        QVERIFY(QFile::exists(userFolder() + QStringLiteral("/HALLOCATIES.TXT")));
        settings.replace("port=9000", "port=" + QByteArray::number(m_server.port()));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(settings);
        ini.close();

        const auto second = startClient(logOn);
        QVERIFY(second);
        QProcess &groviq = *second;
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.windows(QStringLiteral("NIEUWSBRIEF")).isEmpty(), 60000);
        m_x.key(m_x.windows(QStringLiteral("NIEUWSBRIEF")).first(), QStringLiteral("Escape"));
        const QString title = QStringLiteral("EERST VOLGENDE MATCH");
        QTRY_COMPARE_WITH_TIMEOUT(m_x.windows(title).size(), 1, 30000);

        // Written under the user's folder: the log-on settings and the reference tables.
        QVERIFY(ini.open(QIODevice::ReadOnly));
        settings = ini.readAll();
        ini.close();
        QVERIFY2(settings.contains("[USERINFO]") && settings.contains("autosave=0"), settings.constData());
        QVERIFY(QFileInfo(userFolder() + QStringLiteral("/edi")).isDir());

        m_x.key(m_x.windows(title).first(), QStringLiteral("F12"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_x.windows(QStringLiteral("LET OP!")).isEmpty(), 20000);
        m_x.key(m_x.windows(QStringLiteral("LET OP!")).last(), QStringLiteral("F2"));
        QVERIFY(groviq.waitForFinished(30000));
        QCOMPARE(groviq.exitCode(), 0);
        // Nothing beside the program, even for a user (root) whom the missing write bits do not stop.
        QCOMPARE(rootListing(), installed);
    }
};

QTEST_GUILESS_MAIN(TestInstalledClient)
#include "tst_installed_client.moc"
