/*
 * Tests the platform layer: where the program keeps its data, which folder an installed or
 * read-only copy moves to, the single-instance guard within one process and across processes, the
 * registry-style string store, and the credential store with no keyring. The test binary also runs
 * as its own child process, and main sends the two child modes to childMain before any test
 * starts. initTestCase points XDG_RUNTIME_DIR and XDG_CONFIG_HOME into a temporary folder that
 * children inherit, and cleanupTestCase restores them. Tests that change the environment restore
 * it before their checks, because a failed QVERIFY returns at once.
 */
#include "platform/apppaths.h"
#include "platform/credentialstore.h"
#include "platform/singleinstance.h"
#include "platform/userstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <cstdlib>
#include <cstring>
#include <memory>

// The test binary doubles as the second process of the single-instance tests:
//   --try-guard NAME      exits 0 when it got the guard, 1 when another process holds it
//   --lock-and-die NAME   takes the guard and ends without giving it back, as a crashed copy would
static int childMain(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // argv[2] is the guard name the parent passed; names from uniqueName are plain ASCII, so
    // decoding them is lossless.
    SingleInstance guard(QString::fromLocal8Bit(argv[2]));
    // Exit code 1 tells runChild that another process holds the guard.
    if (!guard.tryLock())
        return 1;
    // std::_Exit ends the process without running destructors, so the guard is never released and
    // its lock file stays behind for guardTakesOverFromDeadProcess to find.
    if (std::strcmp(argv[1], "--lock-and-die") == 0)
        std::_Exit(0);
    // A normal return runs the guard's destructor, which gives the guard back;
    // guardAcrossProcesses relies on this.
    return 0;
}

class TstPlatform : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void appPaths();
    void programFolder_data();
    void programFolder();
    void guardInProcess();
    void guardAcrossProcesses();
    void guardTakesOverFromDeadProcess();
    void guardWithoutRuntimeFolder();
    void registryValueRoundTrip();
    void registryValueUnwritable();
    void credentialsWithoutKeyring();

private:
    // Returns the child's exit code, or -1 if it failed to start, ran longer than the wait allows
    // or crashed.
    int runChild(const QString &mode, const QString &name);
    QString uniqueName() const
    {
        // Id128 gives 32 hex digits with no braces or dashes, so each call yields a fresh name
        // that is usable in a file name and cannot meet a lock file from an earlier run.
        return QStringLiteral("GroviqTest-") + QUuid::createUuid().toString(QUuid::Id128);
    }

    // Holds the runtime and config folders for the whole run; it must outlive every test.
    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_oldRuntime;
    QByteArray m_oldConfig;
};

void TstPlatform::initTestCase()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Saved before the overrides below so cleanupTestCase can put them back.
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    m_oldConfig = qgetenv("XDG_CONFIG_HOME");
    // Children inherit these: lock files and settings stay in the test's own folder.
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("runtime"))));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir->filePath(QStringLiteral("runtime"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir->filePath(QStringLiteral("config"))));
}

void TstPlatform::cleanupTestCase()
{
    qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

int TstPlatform::runChild(const QString &mode, const QString &name)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    // Restarts this same binary; main sees exactly two arguments with a known mode and goes to
    // childMain.
    child.start(QCoreApplication::applicationFilePath(), {mode, name});
    if (!child.waitForStarted(60000) || !child.waitForFinished(60000))
        return -1;
    // A crash gives no meaningful exit code, so it maps to -1, distinct from the child's 0 and 1.
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}

void TstPlatform::appPaths()
{
    const QString programDir = QCoreApplication::applicationDirPath() + QLatin1Char('/');
    QCOMPARE(AppPaths::appDir(), programDir);
    QCOMPARE(AppPaths::settingsFile(), programDir + QStringLiteral("Groviq.ini"));

    AppPaths::setAppDir(m_dir->path());
    QCOMPARE(AppPaths::appDir(), m_dir->path() + QLatin1Char('/'));
    QCOMPARE(AppPaths::settingsFile(), m_dir->path() + QStringLiteral("/Groviq.ini"));
    QCOMPARE(AppPaths::filePath(QStringLiteral("BLOKINFO.INI")),
             m_dir->path() + QStringLiteral("/BLOKINFO.INI"));
    // The program's own file does not move with the data folder.
    QCOMPARE(AppPaths::executablePath(), QCoreApplication::applicationFilePath());

    // An empty path drops the override and appDir falls back to the program's folder.
    AppPaths::setAppDir(QString());
    QCOMPARE(AppPaths::appDir(), programDir);
}

namespace {
void writeFile(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}
} // namespace

void TstPlatform::programFolder_data()
{
    QTest::addColumn<bool>("readOnly");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("userFolderExists");
    QTest::addColumn<bool>("expectUserFolder");
    QTest::addColumn<QByteArray>("expectedIni"); // the user's Groviq.ini afterwards; empty: none
    // Each row traces one case: for example a writable, non-installed bin folder is kept as it is
    // and no user folder is made.
    QTest::newRow("portable copy") << false << false << false << false << QByteArray();
    QTest::newRow("read-only folder") << true << false << false << true << QByteArray();
    QTest::newRow("installed, first start") << true << true << false << true << QByteArray("shipped");
    // Even where the folder could be written (root in /usr/bin), an installation never writes beside itself.
    QTest::newRow("installed, writable") << false << true << false << true << QByteArray("shipped");
    QTest::newRow("installed, later start") << true << true << true << true << QByteArray("the user's");
}

void TstPlatform::programFolder()
{
    QFETCH(bool, readOnly);
    QFETCH(bool, installed);
    QFETCH(bool, userFolderExists);
    QFETCH(bool, expectUserFolder);
    QFETCH(QByteArray, expectedIni);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    const QString bin = root.filePath(QStringLiteral("usr/bin"));
    const QString dataHome = root.filePath(QStringLiteral("home/.local/share"));
    QVERIFY(QDir().mkpath(bin));
    if (installed) {
        const QString share = root.filePath(QStringLiteral("usr/share/groviq"));
        QVERIFY(QDir().mkpath(share));
        writeFile(share + QStringLiteral("/Groviq.ini"), "shipped");
        writeFile(share + QStringLiteral("/HALLOCATIES.TXT"), "R01");
        // The shipped file is read-only; the check at the ReadWrite open below shows the user's
        // copy can still be written.
        QFile::setPermissions(share + QStringLiteral("/Groviq.ini"), QFile::ReadOwner | QFile::ReadOther);
    }
    if (userFolderExists) {
        QVERIFY(QDir().mkpath(dataHome + QStringLiteral("/groviq")));
        writeFile(dataHome + QStringLiteral("/groviq/Groviq.ini"), "the user's");
    }
    // Removing the owner's write bit makes bin a folder the program cannot write into.
    if (readOnly)
        QVERIFY(QFile::setPermissions(bin, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther |
                                               QFile::ExeOther));

    const QString chosen = AppPaths::chooseProgramFolder(bin, dataHome);
    // Owner write is restored before any check so QTemporaryDir can delete the tree even if a
    // comparison returns early.
    QFile::setPermissions(bin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QString userFolder = dataHome + QStringLiteral("/groviq/");
    // Either way the chosen folder ends in a slash.
    QCOMPARE(chosen, expectUserFolder ? userFolder : bin + QLatin1Char('/'));
    QCOMPARE(QFileInfo::exists(userFolder), expectUserFolder);
    if (!expectUserFolder)
        return;
    QFile ini(userFolder + QStringLiteral("Groviq.ini"));
    QCOMPARE(ini.exists(), !expectedIni.isEmpty());
    if (ini.exists()) {
        QVERIFY(ini.open(QIODevice::ReadWrite));
        QCOMPARE(ini.readAll(), expectedIni);
    }
    // Only a first start copies the defaults: a later one leaves the user's folder as the user keeps it.
    QCOMPARE(QFileInfo::exists(userFolder + QStringLiteral("HALLOCATIES.TXT")),
             installed && !userFolderExists);
}

void TstPlatform::guardInProcess()
{
    const QString name = uniqueName();
    SingleInstance first(name);
    SingleInstance second(name);
    // Two guards with one name share one lock file under the test's runtime folder, named after
    // the guard.
    QCOMPARE(first.lockFilePath(), second.lockFilePath());
    QCOMPARE(QFileInfo(first.lockFilePath()).absolutePath(), m_dir->filePath(QStringLiteral("runtime")));
    QVERIFY(QFileInfo(first.lockFilePath()).fileName().startsWith(name + QLatin1Char('-')));

    QVERIFY(first.tryLock());
    QVERIFY(first.isLocked());
    QVERIFY(!second.tryLock());
    QVERIFY(!second.isLocked());
    first.release();
    QVERIFY(!first.isLocked());
    QVERIFY(second.tryLock());
    // Once the second guard holds it, the first is refused like any other.
    QVERIFY(!first.tryLock());

    // Another name is another guard.
    SingleInstance other(uniqueName());
    QVERIFY(other.tryLock());
}

void TstPlatform::guardAcrossProcesses()
{
    const QString name = uniqueName();
    {
        SingleInstance guard(name);
        QVERIFY(guard.tryLock());
        QCOMPARE(runChild(QStringLiteral("--try-guard"), name), 1);
        guard.release();
        QCOMPARE(runChild(QStringLiteral("--try-guard"), name), 0);
        // The child gave the guard back when it ended.
        QVERIFY(guard.tryLock());
    }
    // The guard held the lock when it left scope, and its destructor removed the lock file.
    QVERIFY(!QFile::exists(SingleInstance(name).lockFilePath()));
}

void TstPlatform::guardTakesOverFromDeadProcess()
{
    const QString name = uniqueName();
    // Exit code 0 means the child took the guard before dying.
    QCOMPARE(runChild(QStringLiteral("--lock-and-die"), name), 0);
    SingleInstance guard(name);
    QVERIFY2(QFile::exists(guard.lockFilePath()), "the dead process left its lock file behind");
    // The leftover file alone does not block the guard; it can still take over.
    QVERIFY(guard.tryLock());
    // Now the live holder here shuts the child out.
    QCOMPARE(runChild(QStringLiteral("--try-guard"), name), 1);
}

void TstPlatform::guardWithoutRuntimeFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    const QString name = uniqueName();
    SingleInstance guard(name);
    // The folder is chosen when the guard is built, so the variable can be restored at once.
    qputenv("XDG_RUNTIME_DIR", runtime);
    QCOMPARE(QFileInfo(guard.lockFilePath()).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    QVERIFY(guard.tryLock());
    guard.release();
    // Releasing removes the lock file.
    QVERIFY(!QFile::exists(guard.lockFilePath()));
}

void TstPlatform::registryValueRoundTrip()
{
    const QString key = QStringLiteral("SOFTWARE\\KVZ");
    // Starts empty because initTestCase gave the run a fresh config folder.
    QCOMPARE(ReadRegistryString(RegistryRoot::CurrentUser, key, QStringLiteral("GROVIQ")), QString());
    QVERIFY(WriteRegistryString(RegistryRoot::CurrentUser, key, QStringLiteral("GROVIQ"),
                                QStringLiteral("/opt/groviq/groviq")));
    QCOMPARE(ReadRegistryString(RegistryRoot::CurrentUser, key, QStringLiteral("GROVIQ")),
             QStringLiteral("/opt/groviq/groviq"));
    // Every start writes the path again.
    QVERIFY(WriteRegistryString(RegistryRoot::CurrentUser, key, QStringLiteral("GROVIQ"),
                                QCoreApplication::applicationFilePath()));
    QCOMPARE(ReadRegistryString(RegistryRoot::CurrentUser, key, QStringLiteral("GROVIQ")),
             QCoreApplication::applicationFilePath());
    // A different key returns an empty string, not the GROVIQ value of KVZ.
    QCOMPARE(ReadRegistryString(RegistryRoot::CurrentUser, QStringLiteral("SOFTWARE\\OTHER"),
                                QStringLiteral("GROVIQ")),
             QString());
    // The store is the user's own configuration folder, nowhere else.
    QVERIFY(QFile::exists(m_dir->filePath(QStringLiteral("config/KVZ/GROVIQ.conf"))));
}

void TstPlatform::registryValueUnwritable()
{
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // A plain file set as the config home leaves no folder for the store to create, so the write
    // must fail.
    QFile blocker(m_dir->filePath(QStringLiteral("not-a-folder")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(blocker.fileName()));
    const bool written = WriteRegistryString(RegistryRoot::CurrentUser, QStringLiteral("SOFTWARE\\KVZ"),
                                             QStringLiteral("GROVIQ"), QStringLiteral("/x"));
    const QString read = ReadRegistryString(RegistryRoot::CurrentUser, QStringLiteral("SOFTWARE\\KVZ"),
                                            QStringLiteral("GROVIQ"));
    // Restored before the checks so the later tests see the real config home.
    qputenv("XDG_CONFIG_HOME", config);
    QVERIFY(!written);
    QCOMPARE(read, QString());
}

void TstPlatform::credentialsWithoutKeyring()
{
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    const QByteArray display = qgetenv("DISPLAY");
    // With no session bus and no display the keyring cannot be reached.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    qunsetenv("DISPLAY");
    // XDG_RUNTIME_DIR points at the test's folder, which holds no bus socket either.
    const QString password = QStringLiteral("Demo!Grower1001");
    const bool saved = CredentialStore::savePassword(QStringLiteral("1001"), password);
    const QString error = CredentialStore::lastError();
    const QString loaded = CredentialStore::loadPassword(QStringLiteral("1001"));
    // Only values that were set are put back.
    if (!bus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
    if (!display.isEmpty())
        qputenv("DISPLAY", display);

    QVERIFY(!saved);
    QVERIFY(!error.isEmpty());
    // The error text must never echo the password.
    QVERIFY(!error.contains(password));
    QCOMPARE(loaded, QString());
}

int main(int argc, char **argv)
{
    // Child modes are handled before a QCoreApplication exists here, since childMain builds its
    // own.
    if (argc == 3 &&
        (std::strcmp(argv[1], "--try-guard") == 0 || std::strcmp(argv[1], "--lock-and-die") == 0))
        return childMain(argc, argv);
    QCoreApplication app(argc, argv);
    TstPlatform test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_platform.moc"
