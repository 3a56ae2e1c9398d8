/*
 * Stores, reads and removes passwords in the desktop keyring through QtKeychain, one blocking call
 * at a time. Each public call clears g_lastError, checks the key, builds a job for the one service
 * name and hands it to run(), which waits in a local event loop for at most KeyringWaitMs and maps
 * the result to Done, NotFound or Failed. Camera passwords go through the same three calls under a
 * key with a fixed prefix.
 */
#include "platform/credentialstore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <qt6keychain/keychain.h>

namespace CredentialStore {

namespace {

// All entries live under this service; the key within it is the user name.
const QString Service = QStringLiteral("GROVIQ");
// A keyring that has not answered by then is treated as absent.
constexpr int KeyringWaitMs = 10000;

// Each public call clears it first, so it only ever describes the most recent call.
QString g_lastError;

// NotFound is kept apart from Failed so erasing an absent entry counts as success and loading one
// gives an empty password without an error text.
enum class Outcome { Done, NotFound, Failed };

// Runs one job to its end in a local loop; the job object stays ours (no auto-delete) so that a job that
// outlives the guard is still freed when it finishes. `done` reads a successful job before it is freed.
Outcome run(QKeychain::Job *job, const std::function<void(QKeychain::Job *)> &done = {})
{
    // Without an application object no event loop can drive the job; it is freed here because
    // run() owns it.
    if (!QCoreApplication::instance()) {
        g_lastError = QStringLiteral("no application object for the keyring");
        delete job;
        return Outcome::Failed;
    }
    job->setAutoDelete(false);
    QEventLoop loop;
    bool finished = false;
    QObject::connect(job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(KeyringWaitMs);
    job->start();
    // A job that finishes inside start() has already set finished, so the loop is skipped; exec()
    // would otherwise wait the full timeout for a quit that already happened.
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!finished) {
        g_lastError = QStringLiteral("the keyring did not answer");
        // The timed-out job is still running and cannot be deleted here, so it deletes itself once
        // it finishes; its connection to the loop ends when the loop is destroyed.
        QObject::connect(job, &QKeychain::Job::finished, job, &QObject::deleteLater);
        return Outcome::Failed;
    }
    Outcome outcome = Outcome::Done;
    if (job->error() == QKeychain::EntryNotFound) {
        outcome = Outcome::NotFound;
    } else if (job->error() != QKeychain::NoError) {
        // Falls back to the numeric error code when the library gives no text.
        g_lastError = job->errorString().isEmpty() ? QStringLiteral("keyring error %1").arg(int(job->error()))
                                                   : job->errorString();
        outcome = Outcome::Failed;
    }
    if (outcome == Outcome::Done && done)
        done(job);
    delete job;
    return outcome;
}

} // namespace

bool savePassword(const QString &userName, const QString &password)
{
    g_lastError.clear();
    if (userName.isEmpty()) {
        g_lastError = QStringLiteral("no user name");
        return false;
    }
    auto *job = new QKeychain::WritePasswordJob(Service);
    job->setKey(userName);
    job->setTextData(password);
    return run(job) == Outcome::Done;
}

QString loadPassword(const QString &userName)
{
    g_lastError.clear();
    // An empty user name has no entry: empty result without touching the keyring or setting an
    // error.
    if (userName.isEmpty())
        return {};
    auto *job = new QKeychain::ReadPasswordJob(Service);
    job->setKey(userName);
    QString password;
    // The callback copies the text out before run() deletes the job; it runs only on Done, so
    // NotFound and Failed leave the password empty.
    run(job, [&password](QKeychain::Job *finished) {
        password = static_cast<QKeychain::ReadPasswordJob *>(finished)->textData();
    });
    return password;
}

bool erasePassword(const QString &userName)
{
    g_lastError.clear();
    // Nothing to erase counts as success, matching how a NotFound result is treated below.
    if (userName.isEmpty())
        return true;
    auto *job = new QKeychain::DeletePasswordJob(Service);
    job->setKey(userName);
    return run(job) != Outcome::Failed;
}

namespace {

QString cameraKey(const QString &cameraUser)
{
    return QStringLiteral("CAMERA:") + cameraUser;
}

} // namespace

bool saveCameraPassword(const QString &cameraUser, const QString &password)
{
    return savePassword(cameraKey(cameraUser), password);
}

QString loadCameraPassword(const QString &cameraUser)
{
    return loadPassword(cameraKey(cameraUser));
}

bool eraseCameraPassword(const QString &cameraUser)
{
    return erasePassword(cameraKey(cameraUser));
}

QString lastError()
{
    return g_lastError;
}

} // namespace CredentialStore
