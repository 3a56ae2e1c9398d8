#include "sqlresult.h"

#include "kit/error.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

namespace kit::server {

namespace {

QSqlQuery execute(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw Error(QStringLiteral("Database error: %1").arg(query.lastError().text()));
    for (const QVariant &value : bindings)
        query.addBindValue(value);
    if (!query.exec())
        throw Error(QStringLiteral("Database error: %1").arg(query.lastError().text()));
    return query;
}

} // namespace

SqlResult runSql(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings)
{
    QSqlQuery query = execute(db, sql, bindings);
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
    result.lastInsertId = query.lastInsertId();
    return result;
}

QList<Row> selectRows(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings,
                      const FieldDefs &fields)
{
    QSqlQuery query = execute(db, sql, bindings);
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
