#pragma once

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <memory>

namespace kit::server {
class StatementCache;
}

namespace auction {

// The auction server's database: one Qt Sql connection to SQLite or PostgreSQL and the numbered schema
// migrations.
//
// Storage choices, the same for both engines: booleans are INTEGER 0/1, money and other floats DOUBLE
// PRECISION (REAL in SQLite), blobs BLOB/BYTEA, and date-times are local times stored as TEXT
// 'yyyy-MM-ddTHH:mm:ss.zzz' in SQLite (sorts and compares as text) and as TIMESTAMP(3) in PostgreSQL; bind
// them through dateTimeValue().
//
// A Database owns its connection (unique name) and the connection's prepared statements (which the kit's
// runSql and selectRows reuse), and must be used on the thread that opened it.
class Database {
public:
    enum class Driver { Sqlite, Postgres };

    // How long one statement of a PostgreSQL connection may wait for a lock, and may take in all, in ms; 0:
    // no limit. One past them fails as any other statement does.
    struct Limits {
        int lockTimeoutMs = 0;
        int statementTimeoutMs = 0;
    };

    // "sqlite:PATH" (the file is created when missing; WAL, foreign keys, busy timeout) or
    // "postgresql://user:pass@host:port/db" with the limits. Throws kit::Error with a message that never
    // holds the password.
    static Database open(const QString &url, const Limits &limits);
    static Database open(const QString &url) { return open(url, Limits()); }

    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database();

    // Applies every migration newer than the recorded version, each in its own transaction, and records it in
    // schema_version. Returns how many were applied (0 when the schema is current).
    int migrate();
    // Inside a transaction: waits until no other server process is changing the schema or seeding, until the
    // transaction ends (PostgreSQL; SQLite's write lock does it there). That transaction runs without the
    // connection's limits: a server starting beside another one waits for its migrations as long as they
    // take.
    void lockSchema() const;
    int schemaVersion() const;
    static int latestVersion();

    QSqlDatabase connection() const;
    QString connectionName() const { return m_name; }
    Driver driver() const { return m_driver; }

    // Replaces the portable placeholders @AUTOID@, @DATETIME@ and @BLOB@ by this driver's column types. A
    // statement tagged @SQLITE@ or @POSTGRES@ at its start is for that engine only: empty for the other.
    QString adaptSql(const QString &sql) const;
    static QString adaptSql(const QString &sql, Driver driver);

    // A date-time as this driver stores it (ISO text in SQLite); a null date-time stays null.
    QVariant dateTimeValue(const QDateTime &value) const;
    static QDateTime dateTimeFromValue(const QVariant &value);

    // Prepares and runs one statement with positional values; throws kit::Error naming the statement (never
    // the values). New ids: "INSERT ... RETURNING id" (QSqlQuery::lastInsertId asks PostgreSQL for lastval(),
    // which aborts the transaction when no sequence was used yet).
    QSqlQuery exec(const QString &sql, const QVariantList &values = {}) const;
    // The single value of a one-row, one-column query (an invalid QVariant when there is no row).
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const;

    // After rows were inserted with explicit ids into an auto-id column: moves PostgreSQL's identity past
    // them (SQLite does this by itself). Table and column are the server's own names, never outside input.
    void syncIdentity(const QString &table, const QString &column) const;

    // Write transaction (SQLite: BEGIN IMMEDIATE, so concurrent writers queue on the busy timeout).
    void begin() const;
    void commit() const;
    void rollback() const;

    // Every user table and view of the schema (without schema_version), lower-cased.
    QStringList tableNames() const;

    // Rolls back on scope exit unless committed; keeps a failed seed or migration from leaving half its rows.
    class Transaction {
    public:
        explicit Transaction(const Database &db) : m_db(db) { m_db.begin(); }
        ~Transaction();
        Transaction(const Transaction &) = delete;
        Transaction &operator=(const Transaction &) = delete;
        void commit();

    private:
        const Database &m_db;
        bool m_done = false;
    };

private:
    Database(const QString &name, Driver driver);
    void release();

    QString m_name;
    Driver m_driver = Driver::Sqlite;
    std::unique_ptr<kit::server::StatementCache> m_statements; // gone before the connection closes
};

} // namespace auction
