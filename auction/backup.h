#pragma once

#include <QString>

#include <memory>

namespace auction {

// Online copies of the SQLite database, for `kvzctl backup`. Each copy runs on a thread of its own through
// SQLite's backup API, from a connection of its own, in one step: that step is one read transaction, so the
// copy holds exactly what was committed when it began, and in WAL mode the server's writes go on meanwhile.
// The copy lands in the backup folder under a plain file name only (no folders, never over an existing file),
// readable by the server's own user alone, since it holds the accounts' password hashes.
class DatabaseBackup {
public:
    enum class State { Running, Done, Failed };
    struct Status {
        State state = State::Failed;
        QString path;
        qint64 size = 0;
        QString message; // why it failed
    };

    explicit DatabaseBackup(const QString &databasePath);
    ~DatabaseBackup(); // waits for a copy that is still running
    DatabaseBackup(const DatabaseBackup &) = delete;
    DatabaseBackup &operator=(const DatabaseBackup &) = delete;

    void setFolder(const QString &folder); // empty: the database's own folder
    QString folder() const;

    // Starts a copy into folder()/name and returns its number. Throws kit::Error for a name that is not a
    // plain file name, a file that exists, or while another copy runs.
    int start(const QString &name);
    // The state of copy `id`; throws kit::Error for an unknown number.
    Status status(int id) const;

    // Letters, digits, '.', '_' and '-', not starting with '.', at most 128 characters.
    static bool isPlainName(const QString &name);

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace auction
