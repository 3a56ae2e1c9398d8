/*
 * Starts a fixed number of reader threads. Each opens its own read-only clone of the server's
 * connection and takes jobs from one queue guarded by a mutex and a condition variable. The
 * constructor waits for each thread to report its connection before it starts the next. When one
 * fails, it stops the threads already running and rethrows. A job's done callback is queued back
 * to its owner's thread; without threads, run calls job and done directly on the server's
 * connection.
 */
#include "readpool.h"

#include "log.h"
#include "sqlresult.h"

#include "kit/error.h"

#include <QObject>
#include <QSqlError>
#include <optional>

namespace kit::server::internal {

ReadPool::ReadPool(const QSqlDatabase &db, const ProviderReader &serverReader, int threads)
    : m_connection(db.connectionName()), m_serverReader(serverReader)
{
    // On a SQLite database in memory the pool stays without threads, so every job takes the inline
    // path in run.
    if (threads <= 0 || isSqliteInMemory(db))
        return;
    if (isPostgres(db)) {
        // The server's own limits, so a reader waits no longer than a writer would.
        const SqlResult current = runSql(
            db, QStringLiteral("SELECT current_setting('statement_timeout'), "
                               "current_setting('lock_timeout'), current_setting('client_min_messages')"));
        const QStringList names{QStringLiteral("statement_timeout"), QStringLiteral("lock_timeout"),
                                QStringLiteral("client_min_messages")};
        // rows.value(0).value(i) yields an empty string instead of failing when the query returned
        // no row.
        for (int i = 0; i < names.size(); ++i)
            m_settings.append({names.at(i), current.rows.value(0).value(i).toString()});
    }

    // Waiting on each future right after starting its thread means the connections open one after
    // another. A worker uses its promise only before it has set it, so `ready` is not touched
    // after the constructor leaves.
    std::vector<std::promise<void>> ready(threads);
    try {
        for (int i = 0; i < threads; ++i) {
            m_threads.emplace_back([this, i, &ready] { work(i, ready[i]); });
            ready[i].get_future().get();
        }
    } catch (...) {
        {
            std::lock_guard lock(m_mutex);
            // Threads already started wait on m_wake; setting the flag under the mutex and waking
            // them lets each break out of its loop, so join returns.
            m_stopping = true;
        }
        m_wake.notify_all();
        for (std::thread &thread : m_threads)
            thread.join();
        throw;
    }
}

ReadPool::~ReadPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        // Queued tasks are dropped here, so their done callbacks never run.
        m_queue.clear();
    }
    m_wake.notify_all();
    for (std::thread &thread : m_threads)
        thread.join();
}

void ReadPool::run(QObject *owner, Job job, std::function<void()> done)
{
    if (m_threads.empty()) {
        // The `false` returns the server's connection by name without opening it again.
        job(ReadConnection{QSqlDatabase::database(m_connection, false), m_serverReader});
        done();
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        // The owner is kept as a plain pointer and receives done later, so it has to outlive the
        // task.
        m_queue.push_back(Task{std::move(job), owner, std::move(done)});
    }
    m_wake.notify_one();
}

void ReadPool::work(int index, std::promise<void> &ready)
{
    // A name from the server connection's name and the index, such as "main-read-0", keeps the
    // clones apart.
    const QString name = m_connection + QStringLiteral("-read-%1").arg(index);
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(m_connection, name);
        std::optional<StatementCache> statements;
        try {
            if (!db.open())
                throw Error(QStringLiteral("Database error: no connection for a reader: %1")
                                .arg(db.lastError().text()));
            if (isPostgres(db)) {
                for (const auto &[setting, value] : std::as_const(m_settings))
                    runSql(db, QStringLiteral("SELECT set_config(?, ?, false)"), {setting, value});
                runSql(db, QStringLiteral("SET default_transaction_read_only = on"));
            } else {
                // Filters compare text by case, as on the server's own connection.
                runSql(db, QStringLiteral("PRAGMA case_sensitive_like = ON"));
                runSql(db, QStringLiteral("PRAGMA query_only = ON"));
            }
            statements.emplace(db);
        } catch (...) {
            statements.reset();
            // The handle and the statement cache go before removeDatabase, so no copy of the
            // connection is left when it is removed.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
            // The exception reaches the constructor through the future it waits on.
            ready.set_exception(std::current_exception());
            return;
        }
        ready.set_value();

        const ProviderReader rows(db);
        const ReadConnection reader{db, rows};
        for (;;) {
            Task task;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                // A stop wins over queued work, even when tasks are still waiting.
                if (m_stopping)
                    break;
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            try {
                task.job(reader);
            } catch (const std::exception &error) {
                qCWarning(lcServer, "a read failed: %s", error.what()); // jobs report their own errors
            }
            // done is queued even after a job threw a std::exception, so the owner hears back once
            // for each task taken from the queue.
            QMetaObject::invokeMethod(task.owner, std::move(task.done), Qt::QueuedConnection);
        }
        statements.reset();
        db.close();
    }
    // The inner scope has ended db, so removeDatabase finds no handle still open.
    QSqlDatabase::removeDatabase(name);
}

} // namespace kit::server::internal
