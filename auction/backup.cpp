/*
 * Makes online copies of a SQLite database on a background thread. start checks the name, records
 * a Running job and launches the worker. The worker copies into a hidden part file, restricts its
 * permissions, renames it into place and records Done or Failed; status reads that record. One
 * mutex in Private guards the folder, the job table, the id counter and the running flag, and only
 * one copy runs at a time.
 */
#include "backup.h"

#include "kit/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace auction {

namespace {

// Copies source into target with the backup API; an empty text on success, else SQLite's message.
QString copyDatabase(const QString &source, const QString &target)
{
    sqlite3 *from = nullptr;
    sqlite3 *to = nullptr;
    QString error;
    const auto fail = [&error](sqlite3 *db, const char *what) {
        error = QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db)));
    };
    // sqlite3_close accepts the null or half-opened handles that a failed open leaves, so both
    // handles are closed on every path below.
    if (sqlite3_open_v2(source.toUtf8().constData(), &from, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        fail(from, "database");
    } else if (sqlite3_open_v2(target.toUtf8().constData(), &to, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                               nullptr) != SQLITE_OK) {
        fail(to, "copy");
    } else {
        // Waits up to 10 seconds for a lock held by another connection instead of failing at once.
        sqlite3_busy_timeout(from, 10000);
        sqlite3_backup *backup = sqlite3_backup_init(to, "main", from, "main");
        if (!backup) {
            fail(to, "backup");
        } else {
            // All pages in one step: one read transaction, so the copy is one committed state.
            const int stepped = sqlite3_backup_step(backup, -1);
            // Finished before the result is checked, so the backup object is released on failure
            // too.
            sqlite3_backup_finish(backup);
            if (stepped != SQLITE_DONE)
                fail(to, "backup");
            // The copy is one self-contained file, not a database waiting for its write-ahead log.
            else if (sqlite3_exec(to, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr) != SQLITE_OK)
                fail(to, "copy");
        }
    }
    sqlite3_close(to);
    sqlite3_close(from);
    return error;
}

} // namespace

struct DatabaseBackup::Private {
    QString databasePath;
    QString folder;
    // Mutable so that the const folder() and status() can lock it.
    mutable std::mutex mutex;
    QHash<int, Status> jobs;
    int lastId = 0;
    std::thread worker;
    bool running = false;
};

DatabaseBackup::DatabaseBackup(const QString &databasePath) : d(std::make_unique<Private>())
{
    d->databasePath = QFileInfo(databasePath).absoluteFilePath();
}

DatabaseBackup::~DatabaseBackup()
{
    if (d->worker.joinable())
        d->worker.join();
}

void DatabaseBackup::setFolder(const QString &folder)
{
    std::lock_guard lock(d->mutex);
    d->folder = folder;
}

QString DatabaseBackup::folder() const
{
    std::lock_guard lock(d->mutex);
    return d->folder.isEmpty() ? QFileInfo(d->databasePath).absolutePath() : d->folder;
}

bool DatabaseBackup::isPlainName(const QString &name)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-][A-Za-z0-9._-]{0,127}$"));
    return plain.match(name).hasMatch();
}

int DatabaseBackup::start(const QString &name)
{
    if (!isPlainName(name))
        throw kit::Error(
            QStringLiteral("Een backup heeft een gewone bestandsnaam: letters, cijfers, '.', '_' "
                           "of '-', zonder map"),
            kit::Error::Kind::Syntax);
    // folder() takes the same mutex, so it is called before the lock below; std::mutex is not
    // recursive.
    const QString target = QDir(folder()).filePath(name);
    std::lock_guard lock(d->mutex);
    if (d->running)
        throw kit::Error(QStringLiteral("Er loopt al een backup"));
    if (QFileInfo::exists(target))
        throw kit::Error(QStringLiteral("Backup %1 bestaat al").arg(target));
    // An earlier worker that has finished is joined before the member is reassigned, since
    // assigning over a joinable std::thread terminates the program.
    if (d->worker.joinable())
        d->worker.join();
    // Ids start at 1 and are never reused. Finished jobs stay in the table, so status still
    // answers for them later.
    const int id = ++d->lastId;
    d->jobs.insert(id, Status{State::Running, target, 0, {}});
    d->running = true;
    d->worker = std::thread([this, id, target] {
        // A hidden part file first, so no half copy ever carries the name.
        const QString part = QFileInfo(target).absolutePath() + QStringLiteral("/.") +
                             QFileInfo(target).fileName() + QStringLiteral(".part");
        QFile::remove(part);
        QString error = copyDatabase(d->databasePath, part);
        if (error.isEmpty() && !QFile::setPermissions(part, QFile::ReadOwner | QFile::WriteOwner))
            error = QStringLiteral("cannot restrict the copy to the server's user");
        if (error.isEmpty() && !QFile::rename(part, target))
            error = QStringLiteral("cannot rename the copy to %1").arg(target);
        if (!error.isEmpty())
            QFile::remove(part);
        std::lock_guard done(d->mutex);
        Status &status = d->jobs[id];
        status.state = error.isEmpty() ? State::Done : State::Failed;
        status.message = error;
        // The size is read after the rename, from the final name.
        status.size = error.isEmpty() ? QFileInfo(target).size() : 0;
        d->running = false;
    });
    return id;
}

DatabaseBackup::Status DatabaseBackup::status(int id) const
{
    std::lock_guard lock(d->mutex);
    const auto it = d->jobs.constFind(id);
    if (it == d->jobs.cend())
        throw kit::Error(QStringLiteral("Backup %1 bestaat niet").arg(id));
    return *it;
}

} // namespace auction
