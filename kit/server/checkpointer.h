#pragma once

#include <QSqlDatabase>
#include <condition_variable>
#include <mutex>
#include <thread>

struct sqlite3;

namespace kit::server::internal {

// Copies SQLite's write-ahead log back into the database file on a thread of its own, with a connection of
// its own. SQLite does it after the commit that fills the log past 1,000 pages, in the committing thread:
// the server's thread, where it held up every session for a few milliseconds. Nothing to do on PostgreSQL
// or for a database in memory.
class Checkpointer {
public:
    static constexpr int Pages = 1000; // SQLite's own threshold

    explicit Checkpointer(const QSqlDatabase &db);
    // Gives the connection its own checkpoints back.
    ~Checkpointer();
    Checkpointer(const Checkpointer &) = delete;
    Checkpointer &operator=(const Checkpointer &) = delete;

    bool isActive() const { return m_writer != nullptr; }

private:
    static int onCommit(void *self, sqlite3 *db, const char *name, int pages);
    void work();

    QString m_connection;
    sqlite3 *m_writer = nullptr;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stopping = false;
};

} // namespace kit::server::internal
