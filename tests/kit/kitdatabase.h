#pragma once

// The database of a kit test server: a SQLite file, or a PostgreSQL database named by a url such as
// "postgresql://kvz@127.0.0.1:5432/kvz_1" (the scratch databases of the `postgres` test label).

#include "kit/types.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QUrl>

namespace kittest {

inline bool isPostgresUrl(const QString &where)
{
    return where.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive);
}

inline bool isPostgres(const QSqlDatabase &db)
{
    return db.driverName().startsWith(QLatin1String("QPSQL"));
}

// Adds connection `name` for `where` and opens it; false with `error` when that fails.
inline bool openDatabase(const QString &name, const QString &where, QString *error)
{
    QSqlDatabase db;
    if (isPostgresUrl(where)) {
        const QUrl url(where, QUrl::StrictMode);
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(url.host());
        db.setPort(url.port(5432));
        db.setUserName(url.userName());
        db.setPassword(url.password());
        db.setDatabaseName(url.path().mid(1));
        db.setConnectOptions(QStringLiteral("connect_timeout=10"));
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(where);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    }
    if (db.open())
        return true;
    if (error)
        *error = db.lastError().text();
    return false;
}

// The column type of a field on either engine. PostgreSQL keeps booleans in INTEGER, as the kit binds them
// as 0/1, integers in 64 bits as a kit Integer carries them, and date-times to the millisecond.
inline QString columnType(kit::FieldType type, bool postgres)
{
    switch (type) {
    case kit::FieldType::AutoInc:
        return postgres ? QStringLiteral("SERIAL PRIMARY KEY")
                        : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    case kit::FieldType::Integer:
        return postgres ? QStringLiteral("BIGINT") : QStringLiteral("INTEGER"); // 64 bits, as SQLite's
    case kit::FieldType::Float:
        return postgres ? QStringLiteral("DOUBLE PRECISION") : QStringLiteral("REAL");
    case kit::FieldType::Boolean:
        return postgres ? QStringLiteral("INTEGER") : QStringLiteral("BOOLEAN");
    case kit::FieldType::DateTime:
        return postgres ? QStringLiteral("TIMESTAMP(3)") : QStringLiteral("TIMESTAMP");
    case kit::FieldType::Blob:
        return postgres ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    case kit::FieldType::String:
    case kit::FieldType::Memo:
        return QStringLiteral("TEXT");
    }
    return QStringLiteral("TEXT");
}

// "CREATE TABLE name (...)" for `fields`, every column typed by columnType.
inline QString createTable(const QString &table, const QList<kit::FieldDef> &fields, bool postgres)
{
    QStringList columns;
    for (const kit::FieldDef &field : fields)
        columns.append(field.name + u' ' + columnType(field.type, postgres));
    return QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
        .arg(table, columns.join(QStringLiteral(", ")));
}

} // namespace kittest
