#include "sqlresult.h"

#include "kit/error.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kit::server {

struct StatementCache::Entry {
    QSqlQuery query;
    int bindingCount = 0;
    bool busy = false;
    quint64 lastUse = 0;
};

namespace {

// One connection is used on one thread; so is its cache.
QHash<QString, StatementCache *> &caches()
{
    thread_local QHash<QString, StatementCache *> byConnection;
    return byConnection;
}

[[noreturn]] void fail(const QSqlQuery &query)
{
    throw Error(QStringLiteral("Database error: %1").arg(query.lastError().text()));
}

void bind(QSqlQuery &query, const QVariantList &bindings)
{
    for (int i = 0; i < bindings.size(); ++i)
        query.bindValue(i, storedValue(bindings.at(i)));
}

// A statement for one use: the connection's prepared one when it has a cache, else one prepared here. Either
// way finished when done, so SQLite holds no read lock between uses.
class Statement {
public:
    Statement(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings)
    {
        if (!bindings.isEmpty()) {
            m_cache = StatementCache::of(db);
            if (m_cache)
                m_entry = m_cache->acquire(db, sql, int(bindings.size()));
        }
        if (!m_entry) {
            m_own.emplace(db);
            m_own->setForwardOnly(true);
            if (bindings.isEmpty()) {
                // Nothing to bind: the text runs as it is, since PostgreSQL cannot prepare every statement
                // (CREATE TABLE, for one).
                if (!m_own->exec(sql))
                    throw Error(QStringLiteral("Database error: %1").arg(m_own->lastError().text()));
                return;
            }
            if (!m_own->prepare(sql))
                fail(*m_own);
        }
        QSqlQuery &q = query();
        bind(q, bindings);
        if (!q.exec()) {
            const Error error(QStringLiteral("Database error: %1").arg(q.lastError().text()));
            giveBack(true);
            throw error;
        }
    }
    ~Statement() { giveBack(false); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    QSqlQuery &query() { return m_entry ? StatementCache::queryOf(m_entry) : *m_own; }

private:
    void giveBack(bool failed)
    {
        if (m_entry) {
            m_cache->release(m_entry, failed);
            m_entry = nullptr;
        } else if (m_own) {
            m_own->finish();
        }
    }

    StatementCache *m_cache = nullptr;
    StatementCache::Entry *m_entry = nullptr;
    std::optional<QSqlQuery> m_own;
};

bool isSqliteInsert(const QSqlDatabase &db, const QString &sql)
{
    return db.driverName() == QLatin1String("QSQLITE") &&
           QStringView(sql).trimmed().startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive);
}

} // namespace

QVariant storedValue(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.isNull() ? QVariant(QMetaType(QMetaType::Int)) : QVariant(value.toBool() ? 1 : 0);
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        if (value.isNull() || !when.isValid())
            return QVariant(QMetaType(QMetaType::QString));
        return when.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    }
    default:
        return value;
    }
}

StatementCache::StatementCache(const QSqlDatabase &db, int capacity)
    : m_connection(db.connectionName()), m_driver(db.driver()), m_capacity(qMax(1, capacity))
{
    StatementCache *&slot = caches()[m_connection];
    if (slot)
        throw Error(QStringLiteral("Connection %1 has a statement cache already").arg(m_connection));
    slot = this;
}

StatementCache::~StatementCache()
{
    m_failed.clear();
    m_entries.clear();
    caches().remove(m_connection);
}

StatementCache *StatementCache::of(const QSqlDatabase &db)
{
    StatementCache *cache = caches().value(db.connectionName());
    if (!cache || cache->m_driver != db.driver() || !db.isOpen())
        return nullptr;
    return cache;
}

void StatementCache::clear()
{
    m_failed.clear();
    std::erase_if(m_entries, [](const auto &item) { return !item.second->busy; });
}

StatementCache::Entry *StatementCache::acquire(const QSqlDatabase &db, const QString &sql, int bindingCount)
{
    m_failed.clear();
    auto found = m_entries.find(sql);
    if (found != m_entries.end()) {
        Entry *entry = found->second.get();
        // Busy: a query of this text is still running; a different count would leave old values bound.
        if (entry->busy || entry->bindingCount != bindingCount)
            return nullptr;
        entry->busy = true;
        entry->lastUse = ++m_clock;
        return entry;
    }
    auto entry = std::make_unique<Entry>(Entry{QSqlQuery(db), bindingCount, true, ++m_clock});
    entry->query.setForwardOnly(true);
    if (!entry->query.prepare(sql))
        return nullptr; // prepared again outside the cache, which reports the error
    if (int(m_entries.size()) >= m_capacity)
        evictOne();
    Entry *raw = entry.get();
    m_entries.emplace(sql, std::move(entry));
    return raw;
}

void StatementCache::release(Entry *entry, bool failed)
{
    entry->query.finish();
    entry->busy = false;
    if (!failed)
        return;
    // After an error the statement may be in any state: the next use prepares it afresh.
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->second.get() == entry) {
            m_failed.push_back(std::move(it->second));
            m_entries.erase(it);
            break;
        }
    }
}

QSqlQuery &StatementCache::queryOf(Entry *entry)
{
    return entry->query;
}

void StatementCache::evictOne()
{
    auto oldest = m_entries.end();
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it)
        if (!it->second->busy && (oldest == m_entries.end() || it->second->lastUse < oldest->second->lastUse))
            oldest = it;
    if (oldest != m_entries.end())
        m_entries.erase(oldest);
}

SqlResult runSql(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings)
{
    Statement statement(db, sql, bindings);
    QSqlQuery &query = statement.query();
    SqlResult result;
    if (query.isSelect()) {
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            result.fields.append(FieldDef{record.fieldName(i), fieldTypeOf(record.field(i).metaType())});
        while (query.next()) {
            Row row;
            row.reserve(record.count());
            for (int i = 0; i < record.count(); ++i) {
                const QVariant v = query.value(i);
                row.append(v.isNull() ? QVariant() : v);
            }
            result.rows.append(std::move(row));
        }
    }
    result.rowsAffected = query.numRowsAffected();
    // Only SQLite answers this cheaply; PostgreSQL's driver would run lastval(), which fails (and aborts the
    // transaction) until a sequence was used.
    if (isSqliteInsert(db, sql))
        result.lastInsertId = query.lastInsertId();
    return result;
}

void createOnce(const QSqlDatabase &db, const QStringList &statements)
{
    constexpr qint64 SchemaLockKey = 0x4b4954a001; // "KIT" and a number of its own
    if (!db.driverName().startsWith(QLatin1String("QPSQL"))) {
        for (const QString &statement : statements)
            runSql(db, statement);
        return;
    }
    QSqlDatabase connection = db;
    if (!connection.transaction())
        throw Error(QStringLiteral("Database error: no transaction: %1").arg(connection.lastError().text()));
    try {
        // As long as another server's creation takes, whatever the connection's limits.
        runSql(connection, QStringLiteral("SET LOCAL lock_timeout = 0"));
        runSql(connection, QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(SchemaLockKey));
        for (const QString &statement : statements)
            runSql(connection, statement);
    } catch (...) {
        connection.rollback();
        throw;
    }
    if (!connection.commit())
        throw Error(QStringLiteral("Database error: commit failed: %1").arg(connection.lastError().text()));
}

QList<Row> selectRows(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings,
                      const FieldDefs &fields)
{
    Statement statement(db, sql, bindings);
    QSqlQuery &query = statement.query();
    const QSqlRecord record = query.record();
    QList<int> columns;
    columns.reserve(fields.size());
    for (const FieldDef &field : fields) {
        const int column = record.indexOf(field.name);
        if (column < 0)
            throw Error(QStringLiteral("Database error: column %1 missing from the result").arg(field.name));
        columns.append(column);
    }
    QList<Row> rows;
    while (query.next()) {
        Row row;
        row.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            row.append(coerce(query.value(columns.at(i)), fields.at(i).type));
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace kit::server
