/*
 * Runs one SQL statement and walks its rows through either of two paths. On a QSQLITE connection
 * whose driver exposes its sqlite3 handle, it uses SQLite's C API on a prepared statement it owns.
 * On any other connection it uses a forward-only QSqlQuery, prepared up front or, in Mode::Direct,
 * run from its stored text. Every member branches on whether m_statement is set. On the SQLite
 * path, exec() binds the values and takes the first step, and m_step records whether that step
 * left a row for next() to hand out. Calls go in this order: exec(), then next() until it returns
 * false, then value() or text() for each row; finish() resets the cursor so it can be run again.
 */
#include "sqlcursor.h"

#include "kit/error.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <sqlite3.h>

namespace kit::server {

namespace {

// The message is read from the connection's last error, so this must be called before any other
// call on that connection replaces it.
[[noreturn]] void failSqlite(sqlite3 *db, const char *what)
{
    throw Error(QStringLiteral("Database error: %1 %2")
                    .arg(QString::fromUtf8(sqlite3_errmsg(db)), QLatin1String(what)));
}

[[noreturn]] void failQuery(const QSqlQuery &query)
{
    throw Error(QStringLiteral("Database error: %1").arg(query.lastError().text()));
}

// Qt's driver binds these as NULL, not only a null QVariant.
bool isNullValue(const QVariant &value)
{
    // QVariant::isNull is true only for an empty variant, so a variant holding a null string, byte
    // array, UUID or date, or an invalid date-time or time, is checked here by its contained type.
    // Both paths then bind the same values as NULL.
    if (value.isNull())
        return true;
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(value.constData())->isNull();
    case QMetaType::QDateTime:
        return !static_cast<const QDateTime *>(value.constData())->isValid();
    case QMetaType::QDate:
        return static_cast<const QDate *>(value.constData())->isNull();
    case QMetaType::QTime:
        return !static_cast<const QTime *>(value.constData())->isValid();
    case QMetaType::QUuid:
        return static_cast<const QUuid *>(value.constData())->isNull();
    default:
        return false;
    }
}

int bindText(sqlite3_stmt *statement, int index, const QString &text)
{
    // The length is in bytes of UTF-16, for example 6 for "abc". SQLITE_TRANSIENT makes SQLite
    // copy the text, so a temporary string passed in may be destroyed once this returns.
    return sqlite3_bind_text16(statement, index, text.utf16(), int(text.size() * sizeof(char16_t)),
                               SQLITE_TRANSIENT);
}

int bindValue(sqlite3_stmt *statement, int index, const QVariant &value)
{
    if (isNullValue(value))
        return sqlite3_bind_null(statement, index);
    // Bool and Int fit sqlite3_bind_int; UInt goes through int64 because values above INT_MAX do
    // not fit 32 bits. Any type not listed is bound as the text of QVariant::toString.
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray *bytes = static_cast<const QByteArray *>(value.constData());
        return sqlite3_bind_blob(statement, index, bytes->constData(), int(bytes->size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
        return sqlite3_bind_int(statement, index, value.toInt());
    case QMetaType::Double:
        return sqlite3_bind_double(statement, index, value.toDouble());
    case QMetaType::UInt:
    case QMetaType::LongLong:
        return sqlite3_bind_int64(statement, index, value.toLongLong());
    case QMetaType::QDateTime:
        return bindText(statement, index, value.toDateTime().toString(Qt::ISODateWithMs));
    case QMetaType::QTime:
        return bindText(statement, index, value.toTime().toString(QStringLiteral("hh:mm:ss.zzz")));
    case QMetaType::QString:
        return bindText(statement, index, *static_cast<const QString *>(value.constData()));
    default:
        return bindText(statement, index, value.toString());
    }
}

// The driver's mapping of a declared column type.
QMetaType declaredType(const char *declared)
{
    // The match is on the lower-cased whole name, except that any type starting with "numeric"
    // (for example "numeric(10,2)") maps to Double. Any other name, such as "text" or
    // "varchar(20)", maps to QString.
    const QByteArray name = QByteArray(declared).toLower();
    if (name == "integer" || name == "int")
        return QMetaType(QMetaType::Int);
    if (name == "double" || name == "float" || name == "real" || name.startsWith("numeric"))
        return QMetaType(QMetaType::Double);
    if (name == "blob")
        return QMetaType(QMetaType::QByteArray);
    if (name == "boolean" || name == "bool")
        return QMetaType(QMetaType::Bool);
    return QMetaType(QMetaType::QString);
}

} // namespace

// Returns null unless the connection uses the QSQLITE driver and its handle reports the type name
// "sqlite3*". The caller then takes the QSqlQuery path.
sqlite3 *SqlCursor::sqliteHandle(const QSqlDatabase &db)
{
    if (db.driverName() != QLatin1String("QSQLITE") || !db.driver())
        return nullptr;
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

SqlCursor::SqlCursor(const QSqlDatabase &db, const QString &sql, Mode mode) : m_mode(mode)
{
    m_sqlite = sqliteHandle(db);
    if (m_sqlite) {
        const void *tail = nullptr;
        // The length is given in UTF-16 bytes. On success, tail points just past the first
        // statement in the text.
        if (sqlite3_prepare16_v2(m_sqlite, sql.utf16(), int(sql.size() * sizeof(char16_t)), &m_statement,
                                 &tail) != SQLITE_OK) {
            sqlite3_finalize(m_statement);
            failSqlite(m_sqlite, "Unable to execute statement");
        }
        // used counts the UTF-16 units that the first statement took. Any non-blank rest means a
        // second statement, which is refused: "SELECT 1; " passes, but "SELECT 1; SELECT 2"
        // throws.
        const qsizetype used = static_cast<const ushort *>(tail) - sql.utf16();
        if (!QStringView(sql).mid(used).trimmed().isEmpty()) {
            sqlite3_finalize(m_statement);
            throw Error(QStringLiteral("Database error: Unable to execute multiple statements at a time"));
        }
        return;
    }
    m_query = std::make_unique<QSqlQuery>(db);
    // With forward-only set, rows can only be read in order with next(), which is all this class
    // offers.
    m_query->setForwardOnly(true);
    // Direct mode keeps the text and runs it unprepared in exec(), where any bindings are ignored.
    if (mode == Mode::Direct)
        m_sql = sql;
    else if (!m_query->prepare(sql))
        failQuery(*m_query);
}

SqlCursor::~SqlCursor()
{
    sqlite3_finalize(m_statement); // a no-op on null
}

void SqlCursor::exec(const QVariantList &bindings)
{
    if (!m_statement) {
        if (m_mode == Mode::Direct) {
            if (!m_query->exec(m_sql))
                failQuery(*m_query);
            return;
        }
        for (int i = 0; i < bindings.size(); ++i)
            m_query->bindValue(i, bindings.at(i));
        if (!m_query->exec())
            failQuery(*m_query);
        return;
    }
    // Reset and cleared bindings let the same prepared statement run again with new values, with
    // no row pending.
    sqlite3_reset(m_statement);
    sqlite3_clear_bindings(m_statement);
    m_step = Step::None;
    // The counts must match exactly: two placeholders with three values throw before anything is
    // bound.
    if (sqlite3_bind_parameter_count(m_statement) != bindings.size())
        throw Error(QStringLiteral("Database error: Parameter count mismatch"));
    // SQLite numbers parameters from 1, so list index i binds parameter i + 1.
    for (int i = 0; i < bindings.size(); ++i)
        if (bindValue(m_statement, i + 1, bindings.at(i)) != SQLITE_OK)
            failSqlite(m_sqlite, "Unable to bind parameters");
    // The first step runs the statement, so that its errors are the run's.
    switch (sqlite3_step(m_statement)) {
    case SQLITE_ROW:
        m_step = Step::RowPending;
        break;
    case SQLITE_DONE:
        m_step = Step::Done;
        break;
    default: {
        // The message is built before the reset so that it holds the step's error; the reset then
        // leaves the statement ready to be run again.
        const Error error(QStringLiteral("Database error: %1 Unable to fetch row")
                              .arg(QString::fromUtf8(sqlite3_errmsg(m_sqlite))));
        sqlite3_reset(m_statement);
        throw error;
    }
    }
}

bool SqlCursor::next()
{
    if (!m_statement)
        return m_query->next();
    switch (m_step) {
    // The row that exec() already stepped onto is handed out first, without a second step.
    case Step::RowPending:
        m_step = Step::OnRow;
        return true;
    case Step::OnRow:
        break;
    case Step::None:
    case Step::Done:
        return false;
    }
    // From OnRow, each call steps once, and the state stays OnRow while rows keep coming.
    switch (sqlite3_step(m_statement)) {
    case SQLITE_ROW:
        return true;
    case SQLITE_DONE:
        m_step = Step::Done;
        return false;
    default:
        // After a failed step the state becomes Done, so later calls return false instead of
        // stepping again.
        m_step = Step::Done;
        failSqlite(m_sqlite, "Unable to fetch row");
    }
}

QVariant SqlCursor::value(int column) const
{
    if (!m_statement) {
        const QVariant v = m_query->value(column);
        // Null values become an invalid QVariant here, the same as SQLite's NULL on the other
        // path.
        return v.isNull() ? QVariant() : v;
    }
    // The type comes from the value stored in this row, not from the declared type. Every integer
    // comes back as qint64.
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_NULL:
        return QVariant();
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(m_statement, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_statement, column));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(m_statement, column)),
                                   sqlite3_column_bytes(m_statement, column)));
    default: {
        const char *text = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
        return QVariant(QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column)));
    }
    }
}

// Returns a pointer into SQLite's own UTF-8 buffer, so no copy is made. It stays valid only until
// the cursor steps, resets or finalizes. Returns false on the Qt path or for a value that is not
// text, so the caller falls back to value().
bool SqlCursor::text(int column, const char **data, qsizetype *size) const
{
    if (!m_statement || sqlite3_column_type(m_statement, column) != SQLITE_TEXT)
        return false;
    *data = reinterpret_cast<const char *>(sqlite3_column_text(m_statement, column));
    *size = sqlite3_column_bytes(m_statement, column);
    return *data != nullptr;
}

bool SqlCursor::isSelect() const
{
    return m_statement ? sqlite3_column_count(m_statement) > 0 : m_query->isSelect();
}

int SqlCursor::columnCount() const
{
    return m_statement ? sqlite3_column_count(m_statement) : m_query->record().count();
}

QString SqlCursor::columnName(int column) const
{
    if (!m_statement)
        return m_query->record().fieldName(column);
    // Double quotes are stripped, so a column named "Name" (with quotes) comes back as Name.
    return QString::fromUtf8(sqlite3_column_name(m_statement, column)).remove(QLatin1Char('"'));
}

// Used only on the SQLite path. A name that is pure ASCII without quotes is compared in place,
// with no string built; anything else is compared through columnName().
bool SqlCursor::nameMatches(int column, const QString &name) const
{
    const char *raw = sqlite3_column_name(m_statement, column);
    for (const char *c = raw; *c; ++c)
        if (uchar(*c) >= 0x80 || *c == '"')
            return columnName(column).compare(name, Qt::CaseInsensitive) == 0;
    return name.compare(QLatin1StringView(raw), Qt::CaseInsensitive) == 0;
}

// Searches from the hint to the end, then wraps to the columns before it. With 5 columns and hint
// 3, it checks 3, 4, 0, 1, 2. A correct hint matches on the first try. The Qt path ignores the
// hint.
int SqlCursor::columnIndex(const QString &name, int hint) const
{
    if (!m_statement)
        return m_query->record().indexOf(name);
    const int count = sqlite3_column_count(m_statement);
    for (int i = qBound(0, hint, count); i < count; ++i)
        if (nameMatches(i, name))
            return i;
    for (int i = 0; i < qMin(hint, count); ++i)
        if (nameMatches(i, name))
            return i;
    return -1;
}

QMetaType SqlCursor::columnType(int column) const
{
    if (!m_statement)
        return m_query->record().field(column).metaType();
    if (const char *declared = sqlite3_column_decltype(m_statement, column); declared && *declared)
        return declaredType(declared);
    // An expression: the type of its value in the first row, unknown without one.
    if (m_step != Step::RowPending && m_step != Step::OnRow)
        return QMetaType();
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return QMetaType(QMetaType::Int);
    case SQLITE_FLOAT:
        return QMetaType(QMetaType::Double);
    case SQLITE_BLOB:
        return QMetaType(QMetaType::QByteArray);
    case SQLITE_TEXT:
        return QMetaType(QMetaType::QString);
    default:
        return QMetaType();
    }
}

int SqlCursor::rowsAffected() const
{
    // On SQLite this is the connection's count of rows changed by its most recent INSERT, UPDATE
    // or DELETE.
    return m_statement ? sqlite3_changes(m_sqlite) : m_query->numRowsAffected();
}

QVariant SqlCursor::lastInsertId() const
{
    if (!m_statement)
        return m_query->lastInsertId();
    const qint64 id = sqlite3_last_insert_rowid(m_sqlite);
    // A rowid of 0 is reported as no id, an invalid QVariant.
    return id ? QVariant(id) : QVariant();
}

void SqlCursor::finish()
{
    // Resetting returns the statement to its state before exec(), so next() returns false until
    // exec() runs it again.
    if (m_statement) {
        sqlite3_reset(m_statement);
        m_step = Step::None;
    } else {
        m_query->finish();
    }
}

} // namespace kit::server
