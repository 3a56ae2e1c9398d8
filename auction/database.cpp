#include "auction/database.h"

#include "kit/error.h"
#include "kit/server/sqlresult.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlRecord>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>

namespace auction {

namespace {

const char *const kMigrationFolder = ":/auction/migrations";
// Any constant works; it only has to be the same for every server process sharing one PostgreSQL database.
const qint64 kMigrationLockKey = 0x4b565a0001;

struct Migration {
    int version = 0;
    QString name;
    QString sql;
};

QString nextConnectionName()
{
    static std::atomic<int> counter{0};
    return QStringLiteral("auction-db-%1").arg(++counter);
}

// Removes a connection that failed to open; the handle must be gone before removeDatabase.
[[noreturn]] void failOpen(const QString &name, const QString &message)
{
    {
        QSqlDatabase db = QSqlDatabase::database(name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(name);
    throw kit::Error(message);
}

// Files are named NNN_what.sql; versions must run 1, 2, 3, ... without gaps so that a database's version says
// exactly which files it has seen.
const QList<Migration> &migrations()
{
    static const QList<Migration> list = [] {
        QList<Migration> result;
        const QDir dir(QString::fromLatin1(kMigrationFolder));
        const QStringList files = dir.entryList({QStringLiteral("*.sql")}, QDir::Files, QDir::Name);
        static const QRegularExpression pattern(QStringLiteral("^(\\d{3})_([a-z0-9_]+)\\.sql$"));
        for (const QString &file : files) {
            const auto match = pattern.match(file);
            if (!match.hasMatch())
                throw kit::Error(QStringLiteral("migration file %1 is not named NNN_name.sql").arg(file));
            QFile f(dir.filePath(file));
            if (!f.open(QIODevice::ReadOnly))
                throw kit::Error(QStringLiteral("migration %1 cannot be read").arg(file));
            Migration m;
            m.version = match.captured(1).toInt();
            m.name = match.captured(2);
            m.sql = QString::fromUtf8(f.readAll());
            if (m.version != result.size() + 1)
                throw kit::Error(QStringLiteral("migration %1 breaks the numbering (expected %2)")
                                     .arg(file)
                                     .arg(result.size() + 1, 3, 10, QLatin1Char('0')));
            result.append(m);
        }
        if (result.isEmpty())
            throw kit::Error(QStringLiteral("no schema migrations are built into this server"));
        return result;
    }();
    return list;
}

// One statement ends on a line ending with ";"; whole-line "--" comments are dropped. The migrations hold no
// procedural code or literals with semicolons, so nothing smarter is needed.
QStringList splitStatements(const QString &sql)
{
    QStringList statements;
    QString current;
    const QStringList lines = sql.split(QLatin1Char('\n'));
    for (const QString &line : lines) {
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1String("--")))
            continue;
        current += line + QLatin1Char('\n');
        if (trimmed.endsWith(QLatin1Char(';'))) {
            current = current.trimmed();
            current.chop(1);
            statements.append(current);
            current.clear();
        }
    }
    if (!current.trimmed().isEmpty())
        statements.append(current.trimmed());
    return statements;
}

QString shortened(const QString &sql)
{
    QString s = sql.simplified();
    if (s.size() > 160)
        s = s.left(157) + QLatin1String("...");
    return s;
}

} // namespace

Database::Database(const QString &name, Driver driver) : m_name(name), m_driver(driver) {}

Database::Database(Database &&other) noexcept
    : m_name(std::move(other.m_name)), m_driver(other.m_driver), m_statements(std::move(other.m_statements))
{
    other.m_name.clear();
}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        release();
        m_name = std::move(other.m_name);
        m_driver = other.m_driver;
        m_statements = std::move(other.m_statements);
        other.m_name.clear();
    }
    return *this;
}

Database::~Database()
{
    release();
}

void Database::release()
{
    if (m_name.isEmpty())
        return;
    m_statements.reset();
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isValid())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_name.clear();
}

Database Database::open(const QString &url, const Limits &limits)
{
    const QString trimmed = url.trimmed();
    const QString name = nextConnectionName();

    if (trimmed.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive)) {
        QString path = trimmed.mid(7);
        if (path.startsWith(QLatin1String("//")))
            path = path.mid(2); // sqlite:///var/lib/kvz.sqlite
        if (path.isEmpty())
            throw kit::Error(QStringLiteral("database url \"sqlite:\" names no file"));
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            throw kit::Error(QStringLiteral("the Qt SQL driver QSQLITE is not installed (Debian package "
                                            "libqt6sql6-sqlite)"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
            if (!db.open()) {
                const QString why = db.lastError().text();
                db = QSqlDatabase();
                failOpen(name, QStringLiteral("cannot open SQLite database %1: %2").arg(path, why));
            }
        }
        Database result(name, Driver::Sqlite); // from here on its destructor removes the connection
        result.m_statements = std::make_unique<kit::server::StatementCache>(result.connection());
        result.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
        if (path != QLatin1String(":memory:")) {
            const QString mode = result.scalar(QStringLiteral("PRAGMA journal_mode = WAL")).toString();
            if (mode.compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
                throw kit::Error(QStringLiteral("SQLite database %1 refused WAL mode (%2)").arg(path, mode));
        }
        result.exec(QStringLiteral("PRAGMA synchronous = NORMAL"));
        return result;
    }

    if (trimmed.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
        trimmed.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive)) {
        const QUrl parsed(trimmed, QUrl::StrictMode);
        const QString dbName = parsed.path().mid(1);
        if (!parsed.isValid() || parsed.host().isEmpty() || dbName.isEmpty())
            throw kit::Error(
                QStringLiteral("database url must read postgresql://user:password@host:port/database"));
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
            throw kit::Error(
                QStringLiteral("PostgreSQL needs the Qt SQL driver QPSQL, which is not installed "
                               "(Debian package libqt6sql6-psql)"));
        // libpq options from the url's query (sslmode=require, ...); checked because they end up in a
        // connection string.
        QStringList options{QStringLiteral("connect_timeout=10")};
        const auto items = QUrlQuery(parsed).queryItems(QUrl::FullyDecoded);
        for (const auto &item : items) {
            static const QRegularExpression safeKey(QStringLiteral("^[a-z_]+$"));
            static const QRegularExpression safeValue(QStringLiteral("^[A-Za-z0-9_.:/-]*$"));
            if (!safeKey.match(item.first).hasMatch() || !safeValue.match(item.second).hasMatch())
                throw kit::Error(QStringLiteral("database url option %1 is not allowed").arg(item.first));
            options.append(item.first + QLatin1Char('=') + item.second);
        }
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            db.setHostName(parsed.host());
            db.setPort(parsed.port(5432));
            db.setDatabaseName(dbName);
            db.setUserName(parsed.userName());
            db.setPassword(parsed.password());
            db.setConnectOptions(options.join(QLatin1Char(';')));
            if (!db.open()) {
                const QString why = db.lastError().text();
                db = QSqlDatabase();
                failOpen(name, QStringLiteral("cannot connect to PostgreSQL database %1 on %2:%3 as %4: %5")
                                   .arg(dbName, parsed.host())
                                   .arg(parsed.port(5432))
                                   .arg(parsed.userName(), why));
            }
        }
        Database result(name, Driver::Postgres);
        result.m_statements = std::make_unique<kit::server::StatementCache>(result.connection());
        // Notices (IF NOT EXISTS, DROP ... CASCADE) would go to stderr through libpq.
        result.exec(QStringLiteral("SET client_min_messages TO WARNING"));
        result.exec(QStringLiteral("SET lock_timeout = %1").arg(std::max(limits.lockTimeoutMs, 0)));
        result.exec(QStringLiteral("SET statement_timeout = %1").arg(std::max(limits.statementTimeoutMs, 0)));
        return result;
    }

    throw kit::Error(QStringLiteral("database url must start with sqlite: or postgresql://"));
}

QSqlDatabase Database::connection() const
{
    return QSqlDatabase::database(m_name, false);
}

QString Database::adaptSql(const QString &sql) const
{
    return adaptSql(sql, m_driver);
}

QString Database::adaptSql(const QString &sql, Driver driver)
{
    // A statement of one engine only starts with its tag; for the other engine it is no statement at all.
    static const QLatin1String SqliteOnly("@SQLITE@"), PostgresOnly("@POSTGRES@");
    QString out = sql.trimmed();
    if (out.startsWith(SqliteOnly) || out.startsWith(PostgresOnly)) {
        const bool mine = out.startsWith(driver == Driver::Sqlite ? SqliteOnly : PostgresOnly);
        if (!mine)
            return {};
        out = out.mid(out.indexOf(QLatin1Char('@'), 1) + 1).trimmed();
    }
    if (driver == Driver::Sqlite) {
        out.replace(QLatin1String("@AUTOID@"), QLatin1String("INTEGER PRIMARY KEY AUTOINCREMENT"));
        out.replace(QLatin1String("@DATETIME@"), QLatin1String("TEXT"));
        out.replace(QLatin1String("@BLOB@"), QLatin1String("BLOB"));
    } else {
        out.replace(QLatin1String("@AUTOID@"),
                    QLatin1String("INTEGER GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY"));
        out.replace(QLatin1String("@DATETIME@"), QLatin1String("TIMESTAMP(3)"));
        out.replace(QLatin1String("@BLOB@"), QLatin1String("BYTEA"));
    }
    return out;
}

QVariant Database::dateTimeValue(const QDateTime &value) const
{
    // Text in both engines: PostgreSQL parses it into the TIMESTAMP parameter without any time-zone shift,
    // which a bound QDateTime would get from the driver.
    return kit::server::storedValue(value);
}

QDateTime Database::dateTimeFromValue(const QVariant &value)
{
    return kit::coerce(value, kit::FieldType::DateTime).toDateTime();
}

QSqlQuery Database::exec(const QString &sql, const QVariantList &values) const
{
    QSqlDatabase db = connection();
    if (!db.isOpen())
        throw kit::Error(QStringLiteral("the database connection is closed"));
    QSqlQuery query(db);
    bool ok = false;
    // PostgreSQL cannot PREPARE DDL, so statements without values run directly.
    if (values.isEmpty()) {
        ok = query.exec(sql);
    } else {
        ok = query.prepare(sql);
        if (ok) {
            for (const QVariant &v : values)
                query.addBindValue(kit::server::storedValue(v));
            ok = query.exec();
        }
    }
    if (!ok)
        throw kit::Error(QStringLiteral("SQL failed (%1): %2").arg(shortened(sql), query.lastError().text()));
    return query;
}

QVariant Database::scalar(const QString &sql, const QVariantList &values) const
{
    QSqlQuery query = exec(sql, values);
    QVariant result;
    if (query.next())
        result = query.value(0);
    query.finish();
    return result;
}

void Database::syncIdentity(const QString &table, const QString &column) const
{
    if (m_driver != Driver::Postgres)
        return;
    scalar(QStringLiteral(
               "SELECT setval(pg_get_serial_sequence(?, ?), COALESCE((SELECT MAX(%2) FROM %1), 0) + 1, "
               "false)")
               .arg(table, column),
           {table.toLower(), column.toLower()});
}

void Database::begin() const
{
    exec(m_driver == Driver::Sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
}

void Database::commit() const
{
    exec(QStringLiteral("COMMIT"));
}

void Database::rollback() const
{
    exec(QStringLiteral("ROLLBACK"));
}

QStringList Database::tableNames() const
{
    const QSqlDatabase db = connection();
    QStringList names;
    const QStringList all = db.tables(QSql::Tables) + db.tables(QSql::Views);
    for (const QString &t : all) {
        const QString lower = t.toLower();
        if (lower == QLatin1String("schema_version") || lower.startsWith(QLatin1String("sqlite_")))
            continue;
        names.append(lower);
    }
    names.sort();
    return names;
}

int Database::latestVersion()
{
    return migrations().last().version;
}

int Database::schemaVersion() const
{
    const QSqlDatabase db = connection();
    bool exists = false;
    for (const QString &t : db.tables(QSql::Tables))
        exists = exists || t.compare(QLatin1String("schema_version"), Qt::CaseInsensitive) == 0;
    if (!exists)
        return 0;
    return scalar(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM schema_version")).toInt();
}

void Database::lockSchema() const
{
    if (m_driver != Driver::Postgres)
        return;
    exec(QStringLiteral("SET LOCAL lock_timeout = 0"));
    exec(QStringLiteral("SET LOCAL statement_timeout = 0"));
    scalar(QStringLiteral("SELECT pg_advisory_xact_lock(?)"), {kMigrationLockKey});
}

int Database::migrate()
{
    const QList<Migration> &all = migrations();
    {
        // Two servers starting at once on a new database would both create it; PostgreSQL lets one of them
        // fail on the catalogue's unique index.
        Transaction tx(*this);
        lockSchema();
        exec(adaptSql(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER PRIMARY "
                                     "KEY, name VARCHAR(100) NOT NULL, applied_at @DATETIME@ NOT NULL)")));
        tx.commit();
    }
    const int current = schemaVersion();
    if (current > all.last().version)
        throw kit::Error(
            QStringLiteral("the database has schema version %1, newer than this server knows (%2)")
                .arg(current)
                .arg(all.last().version));

    int applied = 0;
    for (const Migration &m : all) {
        if (m.version <= current)
            continue;
        Transaction tx(*this);
        // Another server process may have applied it meanwhile: look again under the write lock.
        lockSchema();
        if (scalar(QStringLiteral("SELECT COUNT(*) FROM schema_version WHERE version = ?"), {m.version})
                .toInt() > 0)
            continue;
        for (const QString &statement : splitStatements(m.sql)) {
            const QString adapted = adaptSql(statement);
            if (adapted.isEmpty())
                continue;
            try {
                exec(adapted);
            } catch (const kit::Error &e) {
                throw kit::Error(QStringLiteral("migration %1_%2: %3")
                                     .arg(m.version, 3, 10, QLatin1Char('0'))
                                     .arg(m.name, e.message()));
            }
        }
        exec(QStringLiteral("INSERT INTO schema_version (version, name, applied_at) VALUES (?, ?, ?)"),
             {m.version, m.name, dateTimeValue(QDateTime::currentDateTime())});
        tx.commit();
        ++applied;
    }
    return applied;
}

Database::Transaction::~Transaction()
{
    if (m_done)
        return;
    try {
        m_db.rollback();
    } catch (const kit::Error &) {
        // The transaction is already gone with the failed statement; nothing left to undo.
    }
}

void Database::Transaction::commit()
{
    m_db.commit();
    m_done = true;
}

} // namespace auction
