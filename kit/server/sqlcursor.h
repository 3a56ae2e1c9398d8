#pragma once

#include <QMetaType>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>

struct sqlite3;
struct sqlite3_stmt;
class QSqlQuery;

namespace kit::server {

// One prepared statement of a connection, run again and again with new values. On SQLite it runs straight on
// the library under Qt's connection: Qt's driver rebuilds every result column's QSqlField on each run, which
// cost more than the statement itself. Values and column types come out as Qt's driver gives them. On
// PostgreSQL it is a QSqlQuery. One thread, like the connection; must be gone before the connection closes.
class SqlCursor {
public:
    enum class Mode { Prepared, Direct }; // Direct: run the text as it is (PostgreSQL cannot prepare DDL)

    // Throws kit::Error with the database's message.
    SqlCursor(const QSqlDatabase &db, const QString &sql, Mode mode = Mode::Prepared);
    ~SqlCursor();
    SqlCursor(const SqlCursor &) = delete;
    SqlCursor &operator=(const SqlCursor &) = delete;

    // Binds the values as they are (one per placeholder) and runs the statement; throws kit::Error.
    void exec(const QVariantList &bindings = {});
    // The next row of the result (the first after exec); throws when reading fails half-way.
    bool next();
    // A column of the current row; null as an invalid QVariant.
    QVariant value(int column) const;
    // The UTF-8 bytes of a text value on SQLite, valid while the cursor stays on this row; false for any
    // other value and on PostgreSQL.
    bool text(int column, const char **data, qsizetype *size) const;

    bool isSelect() const;
    int columnCount() const;
    QString columnName(int column) const;
    // The column of that name (case-insensitive), looked for from `hint` on first; -1 when there is none.
    int columnIndex(const QString &name, int hint = 0) const;
    // The column's type as Qt's driver reports it.
    QMetaType columnType(int column) const;
    int rowsAffected() const;
    QVariant lastInsertId() const;
    // Ends the current run, so that the statement holds no read lock until its next exec.
    void finish();

    // The SQLite library handle under a Qt connection; null for any other driver.
    static sqlite3 *sqliteHandle(const QSqlDatabase &db);

private:
    bool nameMatches(int column, const QString &name) const;

    sqlite3 *m_sqlite = nullptr;
    sqlite3_stmt *m_statement = nullptr;
    enum class Step { None, RowPending, OnRow, Done } m_step = Step::None;
    std::unique_ptr<QSqlQuery> m_query; // PostgreSQL
    QString m_sql;                      // Direct mode on PostgreSQL
    Mode m_mode = Mode::Prepared;
};

} // namespace kit::server
