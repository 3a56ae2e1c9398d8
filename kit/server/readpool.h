#pragma once

#include "providerreader.h"

#include <QSqlDatabase>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

class QObject;

namespace kit::server::internal {

// Reader threads, each on a connection of its own to the server's database, for the requests that only read
// (opening data, a refresh, a memo): a long read then holds up neither the other sessions nor the writes.
// SQLite in WAL mode and PostgreSQL both give a reader the state of the last commit, and the writes stay on
// the server's thread, so the broadcasts keep the order of the commits.
//
// The connections read only (SQLite's query_only, PostgreSQL's read-only transactions). Without threads,
// or on a SQLite database in memory (a second connection would see another database), a job runs at once
// on the server's own connection.
// A reader's connection, and its provider reads.
struct ReadConnection {
    QSqlDatabase db;
    const ProviderReader &rows;
};

class ReadPool {
public:
    using Job = std::function<void(const ReadConnection &reader)>;

    // Opens the connections (cloned from `db`, with its PostgreSQL timeouts) before it returns; throws
    // kit::Error when one cannot be opened.
    ReadPool(const QSqlDatabase &db, const ProviderReader &serverReader, int threads);
    // Waits for the jobs that run; queued ones are dropped.
    ~ReadPool();
    ReadPool(const ReadPool &) = delete;
    ReadPool &operator=(const ReadPool &) = delete;

    int threads() const { return int(m_threads.size()); }
    // Runs `job` on a free reader (jobs start in the order given), then `done` on `owner`'s thread. Without
    // threads both run before this returns.
    void run(QObject *owner, Job job, std::function<void()> done);

private:
    struct Task {
        Job job;
        QObject *owner;
        std::function<void()> done;
    };
    void work(int index, std::promise<void> &ready);

    QString m_connection;
    const ProviderReader &m_serverReader;
    QList<std::pair<QString, QString>> m_settings; // the server's session settings a reader's connection gets
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Task> m_queue;
    bool m_stopping = false;
};

} // namespace kit::server::internal
