/*
 * Holds the providers, SQL data sets, procedures and memo sources a server registers. Each is
 * checked when added and stored as a shared const object under a lower-cased or normalized key. A
 * name that reaches SQL text must match the plain identifier pattern, otherwise registration
 * throws kit::Error. Lookups shape their argument the same way and return an empty pointer for an
 * unknown name. A second registration under the same key replaces the first.
 */
#include "registry.h"

#include "kit/error.h"

#include <QRegularExpression>

namespace kit::server::internal {

namespace {

void requireIdentifier(const QString &name, const QString &what)
{
    if (!Registry::isIdentifier(name))
        throw Error(QStringLiteral("%1 '%2' is not a plain SQL name").arg(what, name));
}

QString memoKey(const QString &table, const QString &keyColumn, const QString &memoColumn)
{
    // Identifiers cannot hold a dot, so the joined key is unambiguous; "Orders", "Id", "Notes"
    // gives "orders.id.notes".
    return table.toLower() + u'.' + keyColumn.toLower() + u'.' + memoColumn.toLower();
}

} // namespace

bool Registry::isIdentifier(const QString &name)
{
    // A letter or underscore first, then letters, digits or underscores only: order_lines passes,
    // while "order lines", dbo.orders or a quoted name fail.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return plain.match(name).hasMatch();
}

QString Registry::normalizedText(const QString &text)
{
    // simplified trims both ends and collapses inner white space to one space, so "SELECT  *\nFROM
    // t" and "select * from t" share a key.
    return text.simplified().toLower();
}

void Registry::addProvider(Provider provider)
{
    const QString what = QStringLiteral("Provider %1:").arg(provider.name);
    if (provider.name.isEmpty() || provider.select.isEmpty() || provider.fields.isEmpty())
        throw Error(QStringLiteral("%1 a provider needs a name, a select and fields").arg(what));
    for (const FieldDef &field : provider.fields)
        requireIdentifier(field.name, what + QStringLiteral(" field"));
    for (const ProviderParam &param : provider.params) {
        // Every parameter column must be a field, which lets ProviderReader::open take the field
        // by index without a check.
        if (!provider.fields.contains(param.column))
            throw Error(QStringLiteral("%1 parameter %2 names unknown column %3")
                            .arg(what, param.name, param.column));
    }
    if (!provider.isReadOnly()) {
        requireIdentifier(provider.updateTable, what + QStringLiteral(" table"));
        // Deltas and reads by key identify a row by its key fields, so an updatable provider
        // without them is refused.
        if (provider.fields.keyIndexes().isEmpty())
            throw Error(QStringLiteral("%1 an updatable provider needs key fields").arg(what));
        for (const QString &column : std::as_const(provider.writableColumns)) {
            const int index = provider.fields.indexOf(column);
            // A writable column must be a field that is not marked read-only, so writableColumns
            // can never open a read-only field to a delta.
            if (index < 0 || provider.fields.at(index).readOnly)
                throw Error(
                    QStringLiteral("%1 writable column %2 is not a writable field").arg(what, column));
        }
        // Filling the list here lets shows() find updateTable. A read-only provider given no
        // tables keeps an empty list and shows no table.
        if (provider.tables.isEmpty())
            provider.tables = QStringList{provider.updateTable};
    }
    const QString key = provider.name.toLower();
    // Lookups hand out shared pointers, so a caller keeps its provider alive even when a later
    // registration replaces it.
    m_providers.insert(key, std::make_shared<const Provider>(std::move(provider)));
}

void Registry::addSqlDataSet(SqlDataSet dataSet)
{
    // A text of white space only would normalize to an empty key, so it is refused.
    if (dataSet.text.trimmed().isEmpty() || dataSet.sql.isEmpty())
        throw Error(QStringLiteral("A SQL data set needs a text and a query"));
    for (const FieldDef &field : dataSet.fields)
        requireIdentifier(field.name, QStringLiteral("SQL data set field"));
    const QString key = normalizedText(dataSet.text);
    m_sqlDataSets.insert(key, std::make_shared<const SqlDataSet>(std::move(dataSet)));
}

void Registry::addProcedure(Procedure procedure)
{
    if (procedure.name.isEmpty() || !procedure.handler)
        throw Error(QStringLiteral("A procedure needs a name and a handler"));
    // Every declared parameter is marked typeFixed before the procedure is stored.
    for (Param &param : procedure.params)
        param.typeFixed = true;
    const QString key = procedure.name.toLower();
    m_procedures.insert(key, std::make_shared<const Procedure>(std::move(procedure)));
}

void Registry::addMemoSource(MemoSource source)
{
    requireIdentifier(source.table, QStringLiteral("Memo table"));
    requireIdentifier(source.keyColumn, QStringLiteral("Memo key column"));
    requireIdentifier(source.memoColumn, QStringLiteral("Memo column"));
    const QString key = memoKey(source.table, source.keyColumn, source.memoColumn);
    m_memoSources.insert(key, std::make_shared<const MemoSource>(std::move(source)));
}

std::shared_ptr<const Provider> Registry::provider(const QString &name) const
{
    return m_providers.value(name.toLower());
}

QList<std::shared_ptr<const Provider>> Registry::providersShowing(const QString &table) const
{
    QList<std::shared_ptr<const Provider>> providers;
    // Scans every provider; the result follows the hash's order, not the order of registration.
    for (const auto &provider : m_providers)
        if (provider->shows(table))
            providers.append(provider);
    return providers;
}

std::shared_ptr<const SqlDataSet> Registry::sqlDataSet(const QString &text) const
{
    return m_sqlDataSets.value(normalizedText(text));
}

std::shared_ptr<const Procedure> Registry::procedure(const QString &name) const
{
    return m_procedures.value(name.toLower());
}

std::shared_ptr<const MemoSource> Registry::memoSource(const QString &table, const QString &keyColumn,
                                                       const QString &memoColumn) const
{
    return m_memoSources.value(memoKey(table, keyColumn, memoColumn));
}

} // namespace kit::server::internal
