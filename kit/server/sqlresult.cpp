#include "sqlresult.h"

#include "sqlcursor.h"

#include "kit/error.h"
#include "kit/localtime.h"
#include "kit/repeatedvalues.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>

#include <optional>

namespace kit::server {

struct StatementCache::Entry {
    std::unique_ptr<SqlCursor> cursor;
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

QVariantList storedValues(const QVariantList &bindings)
{
    QVariantList stored;
    stored.reserve(bindings.size());
    for (const QVariant &value : bindings)
        stored.append(storedValue(value));
    return stored;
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
            // Nothing to bind: the text runs as it is, since PostgreSQL cannot prepare every statement
            // (CREATE TABLE, for one).
            m_own.emplace(db, sql, bindings.isEmpty() ? SqlCursor::Mode::Direct : SqlCursor::Mode::Prepared);
        }
        try {
            cursor().exec(storedValues(bindings));
        } catch (const Error &) {
            giveBack(true);
            throw;
        }
    }
    ~Statement() { giveBack(false); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    SqlCursor &cursor() { return m_entry ? StatementCache::cursorOf(m_entry) : *m_own; }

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
    std::optional<SqlCursor> m_own;
};

bool isText(FieldType type)
{
    return type == FieldType::String || type == FieldType::Memo || type == FieldType::DateTime;
}

// Text from SQLite as coerce() would make it of a text or date-time field, without a QString in between for
// date-times in the stored form.
QVariant textValue(const char *text, qsizetype size, FieldType type)
{
    if (type == FieldType::DateTime) {
        if (const QDateTime dt = parseDateTime(text, size); dt.isValid())
            return QVariant(dt);
        return coerce(QVariant(QString::fromUtf8(text, size)), type);
    }
    return QVariant(QString::fromUtf8(text, size));
}

// A value already of the type coerce() would give it (or null) needs no conversion.
bool fits(const QVariant &value, FieldType type)
{
    if (!value.isValid())
        return true;
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc:
        return value.typeId() == QMetaType::LongLong;
    case FieldType::Float:
        return value.typeId() == QMetaType::Double;
    case FieldType::Blob:
        return value.typeId() == QMetaType::QByteArray;
    default:
        return false;
    }
}

bool isSqliteInsert(const QSqlDatabase &db, const QString &sql)
{
    return db.driverName() == QLatin1String("QSQLITE") &&
           QStringView(sql).trimmed().startsWith(QLatin1String("INSERT"), Qt::CaseInsensitive);
}

} // namespace

bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName().startsWith(QLatin1String("QPSQL"));
}

bool isSqliteInMemory(const QSqlDatabase &db)
{
    const QString name = db.databaseName();
    return db.driverName() == QLatin1String("QSQLITE") &&
           (name.isEmpty() || name == QLatin1String(":memory:") ||
            name.startsWith(QLatin1String("file::memory:")));
}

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
    auto entry = std::make_unique<Entry>(Entry{nullptr, bindingCount, true, ++m_clock});
    try {
        entry->cursor = std::make_unique<SqlCursor>(db, sql);
    } catch (const Error &) {
        return nullptr; // prepared again outside the cache, which reports the error
    }
    if (int(m_entries.size()) >= m_capacity)
        evictOne();
    Entry *raw = entry.get();
    m_entries.emplace(sql, std::move(entry));
    return raw;
}

void StatementCache::release(Entry *entry, bool failed)
{
    entry->cursor->finish();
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

SqlCursor &StatementCache::cursorOf(Entry *entry)
{
    return *entry->cursor;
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
    SqlCursor &cursor = statement.cursor();
    SqlResult result;
    if (cursor.isSelect()) {
        const int count = cursor.columnCount();
        for (int i = 0; i < count; ++i)
            result.fields.append(FieldDef{cursor.columnName(i), fieldTypeOf(cursor.columnType(i))});
        while (cursor.next()) {
            Row row;
            row.reserve(count);
            for (int i = 0; i < count; ++i)
                row.append(cursor.value(i));
            result.rows.append(std::move(row));
        }
    }
    result.rowsAffected = cursor.rowsAffected();
    // Only SQLite answers this cheaply; PostgreSQL's driver would run lastval(), which fails (and aborts the
    // transaction) until a sequence was used.
    if (isSqliteInsert(db, sql))
        result.lastInsertId = cursor.lastInsertId();
    return result;
}

void createOnce(const QSqlDatabase &db, const QStringList &statements)
{
    constexpr qint64 SchemaLockKey = 0x4b4954a001; // "KIT" and a number of its own
    if (!isPostgres(db)) {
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
    SqlCursor &cursor = statement.cursor();
    QList<int> columns;
    columns.reserve(fields.size());
    int next = 0;
    for (int i = 0; i < fields.size(); ++i) {
        // Most queries list the fields in their order, often among other columns.
        const int column = cursor.columnIndex(fields.at(i).name, next);
        if (column < 0)
            throw Error(
                QStringLiteral("Database error: column %1 missing from the result").arg(fields.at(i).name));
        columns.append(column);
        next = column + 1;
    }
    const qsizetype width = fields.size();
    // Shared from the second row on: most reads of a write fetch one row, which has nothing to share.
    std::vector<RepeatedValues> repeated;
    QList<Row> rows;
    while (cursor.next()) {
        if (rows.size() == 1)
            repeated.resize(static_cast<size_t>(width));
        const bool share = !rows.isEmpty();
        Row row(width);
        QVariant *cells = row.data();
        for (qsizetype i = 0; i < width; ++i) {
            const FieldType type = fields.at(i).type;
            const int column = columns.at(i);
            const char *text = nullptr;
            qsizetype size = 0;
            if (isText(type) && cursor.text(column, &text, &size)) {
                if (!share) {
                    cells[i] = textValue(text, size, type);
                } else if (const QVariant *known = repeated[size_t(i)].find(text, size)) {
                    cells[i] = *known;
                } else {
                    cells[i] = textValue(text, size, type);
                    repeated[size_t(i)].add(text, size, cells[i]);
                }
                continue;
            }
            QVariant value = cursor.value(column);
            cells[i] = fits(value, type) ? std::move(value) : coerce(value, type);
        }
        rows.append(std::move(row));
    }
    return rows;
}

} // namespace kit::server
