#include "checkpointer.h"

#include "log.h"
#include "sqlcursor.h"
#include "sqlresult.h"

#include <QSqlError>
#include <sqlite3.h>

namespace kit::server::internal {

Checkpointer::Checkpointer(const QSqlDatabase &db) : m_connection(db.connectionName())
{
    if (isSqliteInMemory(db))
        return;
    m_writer = SqlCursor::sqliteHandle(db);
    if (!m_writer)
        return;
    m_thread = std::thread([this] { work(); });
    // Replaces SQLite's own hook, and with it its checkpoints in the committing thread.
    sqlite3_wal_hook(m_writer, &Checkpointer::onCommit, this);
}

Checkpointer::~Checkpointer()
{
    if (!m_writer)
        return;
    sqlite3_wal_autocheckpoint(m_writer, Pages);
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

int Checkpointer::onCommit(void *self, sqlite3 *, const char *, int pages)
{
    if (pages >= Pages) {
        auto *checkpointer = static_cast<Checkpointer *>(self);
        {
            std::lock_guard lock(checkpointer->m_mutex);
            checkpointer->m_due = true;
        }
        checkpointer->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void Checkpointer::work()
{
    const QString name = m_connection + QStringLiteral("-checkpoint");
    {
        QSqlDatabase db = QSqlDatabase::cloneDatabase(m_connection, name);
        if (!db.open()) {
            qCWarning(lcServer,
                      "no connection for checkpoints (%s): SQLite's log grows until the server ends",
                      qPrintable(db.lastError().text()));
        }
        sqlite3 *own = db.isOpen() ? SqlCursor::sqliteHandle(db) : nullptr;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || m_due; });
                if (m_stopping)
                    break;
                m_due = false;
            }
            if (!own)
                continue;
            // A read first: a connection that has read nothing since it opened may not know the log is
            // there yet, and its checkpoint would do nothing.
            // As SQLite's own: what no reader still needs, without waiting for readers or the writer.
            if (sqlite3_exec(own, "PRAGMA schema_version", nullptr, nullptr, nullptr) != SQLITE_OK ||
                sqlite3_wal_checkpoint_v2(own, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr) !=
                    SQLITE_OK)
                qCWarning(lcServer, "checkpoint: %s", sqlite3_errmsg(own));
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace kit::server::internal
