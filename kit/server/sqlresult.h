#pragma once

#include "kit/types.h"

#include <QSqlDatabase>
#include <QVariantList>

namespace kit::server {

struct SqlResult {
    FieldDefs fields; // of a SELECT, typed from the driver's column types
    QList<Row> rows;
    int rowsAffected = -1;
    QVariant lastInsertId;
};

// Runs one statement with bound values; throws kit::Error on failure.
SqlResult runSql(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings = {});

// Runs a SELECT and returns its rows in the order of `fields`, matched by name and converted to their types;
// throws when a field is missing from the result.
QList<Row> selectRows(const QSqlDatabase &db, const QString &sql, const QVariantList &bindings,
                      const FieldDefs &fields);

} // namespace kit::server
