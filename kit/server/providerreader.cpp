/*
 * Builds the SELECT a provider is read with: its own query wrapped as the subquery `p`, conditions
 * for the parameters, the client's filter and, for open, an ordering by the key fields. Every
 * value goes in as a binding. Column names come from the provider's registered fields, never from
 * the request. Both open and byKey hand the statement, the bindings and the fields to selectRows.
 */
#include "providerreader.h"

#include "sqlresult.h"

namespace kit::server::internal {

namespace {

// `= NULL` never holds, so a null value asks for IS NULL; plain `=` keeps indexes usable on every database.
void addCondition(QStringList &conditions, QVariantList &bindings, const QString &column,
                  const QVariant &value)
{
    // An invalid QVariant counts as null too; paramValues.value(i) gives one when fewer values
    // than parameters were sent.
    if (!value.isValid() || value.isNull()) {
        conditions.append(QStringLiteral("p.%1 IS NULL").arg(column));
    } else {
        conditions.append(QStringLiteral("p.%1 = ?").arg(column));
        bindings.append(value);
    }
}

QString selectWhere(const Provider &provider, const QStringList &conditions)
{
    // The provider's select stays untouched, so the conditions name its result columns through `p`
    // whatever joins or aliases it uses.
    QString sql = QStringLiteral("SELECT * FROM (%1) p").arg(provider.select);
    if (!conditions.isEmpty())
        sql += QStringLiteral(" WHERE ") + conditions.join(QStringLiteral(" AND "));
    return sql;
}

// Without it the order is the engine's: PostgreSQL hands out rows in another order than SQLite.
QString orderByKey(const Provider &provider)
{
    QStringList keys;
    for (const FieldDef &field : provider.fields)
        if (field.key)
            keys.append(QStringLiteral("p.") + field.name);
    return keys.isEmpty() ? QString() : QStringLiteral(" ORDER BY ") + keys.join(QStringLiteral(", "));
}

} // namespace

QList<Row> ProviderReader::open(const Provider &provider, const QVariantList &paramValues,
                                const Filter &filter) const
{
    QStringList conditions;
    QVariantList bindings;
    for (int i = 0; i < provider.params.size(); ++i) {
        const ProviderParam &param = provider.params.at(i);
        if (param.scope) {
            // A scope that returns nothing falls through to the plain comparison for that value. A
            // returned scope replaces the comparison, and its bindings are appended in the order
            // of its `?` marks.
            if (const std::optional<ParamScope> scope = param.scope(paramValues.value(i))) {
                conditions.append(QStringLiteral("(%1)").arg(scope->where));
                bindings.append(scope->bindings);
                continue;
            }
        }
        // Registry::addProvider rejects a parameter whose column is not a field, so indexOf finds
        // one here.
        const FieldDef &field = provider.fields.at(provider.fields.indexOf(param.column));
        addCondition(conditions, bindings, field.name, paramValues.value(i));
    }
    if (!filter.isEmpty()) {
        // A column the filter names is looked up among the provider's fields; one that is not a
        // field maps to nothing.
        const Filter::Sql sql = filter.toSql([&provider](const QString &column) -> std::optional<QString> {
            const int index = provider.fields.indexOf(column);
            if (index < 0)
                return std::nullopt;
            return QStringLiteral("p.") + provider.fields.at(index).name;
        });
        if (!sql.where.isEmpty()) {
            conditions.append(QStringLiteral("(%1)").arg(sql.where));
            bindings.append(sql.bindings);
        }
    }
    // Bindings were collected in the same order as the conditions, so they line up with the `?`
    // marks of the joined WHERE.
    return selectRows(m_db, selectWhere(provider, conditions) + orderByKey(provider), bindings,
                      provider.fields);
}

std::optional<QList<Row>> ProviderReader::byKey(const Provider &provider, const QVariantMap &key) const
{
    // An empty key would select every row, so it yields nothing instead.
    if (key.isEmpty())
        return std::nullopt;
    QStringList conditions;
    QVariantList bindings;
    for (auto it = key.cbegin(); it != key.cend(); ++it) {
        const int index = provider.fields.indexOf(it.key());
        if (index < 0)
            return std::nullopt;
        const FieldDef &field = provider.fields.at(index);
        // Each key value goes through coerce with the field's type before it is compared.
        addCondition(conditions, bindings, field.name, coerce(it.value(), field.type));
    }
    return selectRows(m_db, selectWhere(provider, conditions), bindings, provider.fields);
}

} // namespace kit::server::internal
