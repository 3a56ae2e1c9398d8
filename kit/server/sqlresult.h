#pragma once

#include "kit/types.h"

#include <QSqlDatabase>
#include <QVariantList>
#include <memory>
#include <unordered_map>
#include <vector>

class QSqlDriver;

namespace kit::server {

class SqlCursor;

struct SqlResult {
    FieldDefs fields; // of a SELECT, typed from the driver's column types
    QList<Row> rows;
    int rowsAffected = -1;
    QVariant lastInsertId; // SQLite INSERTs only; PostgreSQL callers use RETURNING
};

// Whether the connection is PostgreSQL's (several servers may share it; some SQL differs).
bool isPostgres(const QSqlDatabase &db);
// Whether the connection is to a SQLite database in memory only: a second connection would see another one.
bool isSqliteInMemory(const QSqlDatabase &db);

// A bound value as the schema stores it on either engine: a boolean as INTEGER 0/1 (PostgreSQL refuses a
// boolean for an integer column) and a date-time as its local time in ISO text (PostgreSQL would otherwise
// get it with an offset and shift it into the TIMESTAMP). Other values stay as they are.
QVariant storedValue(const QVariant &value);

// Runs one statement with bound values; throws kit::Error on failure.
SqlResult runSql(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings = {});

// Runs DDL that makes tables when missing. On PostgreSQL it runs in one transaction under an advisory lock:
// servers starting together would all create a table and all but one fail on the catalogue's unique index.
// Throws kit::Error.
void createOnce(const QSqlDatabase &db, const QStringList &statements);

// Runs a SELECT and returns its rows in the order of `fields`, matched by name and converted to their types;
// throws when a field is missing from the result.
QList<Row> selectRows(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings,
                      const FieldDefs &fields);

// The prepared statements of one connection, which runSql and selectRows reuse by SQL text for statements
// with bound values. Its owner creates it once the connection is open and destroys it before closing the
// connection: a QSqlQuery must not outlive its connection. Without one every statement is prepared anew.
// One thread, like the connection.
class StatementCache {
public:
    static constexpr int DefaultCapacity = 256; // filters make SQL texts a client chooses: keep it bounded

    explicit StatementCache(const QSqlDatabase &db, int capacity = DefaultCapacity);
    ~StatementCache();
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    int size() const { return int(m_entries.size()); }
    void clear(); // drops every statement not running now

    struct Entry;
    // The cache of this connection, or null when it has none (or a different connection took its name).
    static StatementCache *of(const QSqlDatabase &db);
    // A prepared statement for `sql`, marked busy; null when it runs right now (re-entrant use) or cannot be
    // prepared. The caller gives it back with release().
    Entry *acquire(const QSqlDatabase &db, const QString &sql, int bindingCount);
    void release(Entry *entry, bool failed);
    static SqlCursor &cursorOf(Entry *entry);

private:
    void evictOne();

    QString m_connection;
    const QSqlDriver *m_driver;
    int m_capacity;
    quint64 m_clock = 0;
    std::unordered_map<QString, std::unique_ptr<Entry>> m_entries;
    // Failed statements wait here for the next use of the cache: PostgreSQL refuses to free them inside the
    // aborted transaction, and they would stay prepared in the session.
    std::vector<std::unique_ptr<Entry>> m_failed;
};

} // namespace kit::server
