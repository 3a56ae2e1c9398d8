/*
 * Applies a client's inserts, updates and deletes to a provider's update table and reports the
 * rows as they stand afterwards. apply first rewrites each delta under the provider's field names
 * through canonical, then dispatches on its operation. Update and delete lock and read the stored
 * row through storedRows and authorize against it. Their statement's WHERE clause then carries the
 * key and the client's original values, so a row that was changed meanwhile matches nothing and
 * becomes a conflict. Each write hands the change set the row before it through touch and the row
 * after it through after.
 */
#include "deltaapplier.h"

#include "context.h"
#include "providerreader.h"

#include "kit/error.h"

#include <QCborMap>
#include <QSqlDriver>

namespace kit::server::internal {

namespace {

// An invalid QVariant, such as a lookup of a missing map entry, counts the same as an explicit
// null, so an absent value and a null one are both "no value".
bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

const FieldDef &fieldFor(const Provider &provider, const QString &name)
{
    // The returned FieldDef carries the provider's own name, and only that name, never the
    // client's spelling, is spliced into the SQL text below.
    const int index = provider.fields.indexOf(name);
    if (index < 0)
        throw Error(QStringLiteral("%1 has no field %2").arg(provider.name, name), Error::Kind::Denied);
    return provider.fields.at(index);
}

// The values under the provider's own spelling of each field. A field named twice (in any case) or unknown
// refuses the change, so the checks and the statement always read the same value; so does a computed field
// among the originals, which no statement could compare.
QVariantMap canonical(const Provider &provider, const QVariantMap &values, bool originals)
{
    QVariantMap out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const FieldDef &field = fieldFor(provider, it.key());
        // Two client keys that resolve to the same FieldDef land on one provider name, so the
        // second is caught here instead of silently overwriting the first.
        if (out.contains(field.name))
            throw Error(QStringLiteral("%1: a change names field %2 twice").arg(provider.name, field.name),
                        Error::Kind::Denied);
        if (originals && field.readOnly)
            throw Error(QStringLiteral("%1: field %2 is computed and has no stored original")
                            .arg(provider.name, field.name),
                        Error::Kind::Denied);
        out.insert(field.name, it.value());
    }
    return out;
}

proto::DeltaRow canonical(const Provider &provider, const proto::DeltaRow &delta)
{
    // Current values may still name computed fields (insert and update decide what to do with
    // those); originals may not, because each original becomes a WHERE comparison.
    return {delta.op, canonical(provider, delta.current, false), canonical(provider, delta.original, true)};
}

// The key fields' values as the client read them.
QVariantMap keyOf(const Provider &provider, const QVariantMap &values)
{
    QVariantMap key;
    // Each key field must have a non-null original. The value is coerced to the field's type so
    // that the bindings, byKey and the later newKey != key comparison all work on the same typed
    // value.
    for (int index : provider.fields.keyIndexes()) {
        const FieldDef &field = provider.fields.at(index);
        const QVariant value = values.value(field.name);
        if (isNull(value))
            throw Error(QStringLiteral("%1: a change names no value for key field %2")
                            .arg(provider.name, field.name));
        key.insert(field.name, coerce(value, field.type));
    }
    return key;
}

// Renders the key in the map's key order, e.g. {code: "A", id: 7} gives "code=A, id=7", for the
// conflict message.
QString describe(const QVariantMap &key)
{
    QStringList parts;
    for (auto it = key.cbegin(); it != key.cend(); ++it)
        parts.append(QStringLiteral("%1=%2").arg(it.key(), it.value().toString()));
    return parts.join(QStringLiteral(", "));
}

[[noreturn]] void conflict(const Provider &provider, const QVariantMap &key)
{
    throw Error(QStringLiteral("%1: the row %2 was changed or deleted by another user since it was read")
                    .arg(provider.name, describe(key)),
                Error::Kind::Conflict);
}

void requireWritable(const Provider &provider)
{
    // apply calls this once before touching any delta, so a read-only provider refuses the whole
    // batch without reading a row.
    if (provider.isReadOnly())
        throw Error(QStringLiteral("%1 is read-only").arg(provider.name), Error::Kind::Denied);
}

bool mayWrite(const Provider &provider, const FieldDef &field)
{
    // Both the field's own readOnly flag and the provider's per-field permission must allow the
    // write.
    return !field.readOnly && provider.isWritable(field.name);
}

void addKeyConditions(QStringList &conditions, QVariantList &bindings, const QVariantMap &key)
{
    for (auto it = key.cbegin(); it != key.cend(); ++it) {
        // Column names come from the provider's definitions; only values go through ?
        // placeholders, appended in the same order as the conditions.
        conditions.append(it.key() + QStringLiteral(" = ?"));
        bindings.append(it.value());
    }
}

// The row still holds the value the client read: optimistic concurrency, one column at a time.
void addOriginalCondition(QStringList &conditions, QVariantList &bindings, const FieldDef &field,
                          const QVariant &original)
{
    const QVariant was = coerce(original, field.type);
    // "column = NULL" never matches in SQL, so a null original is compared with IS NULL and adds
    // no binding.
    if (isNull(was)) {
        conditions.append(field.name + QStringLiteral(" IS NULL"));
    } else {
        conditions.append(field.name + QStringLiteral(" = ?"));
        bindings.append(was);
    }
}

} // namespace

QCborArray DeltaApplier::apply(const Provider &provider, const QList<proto::DeltaRow> &deltas,
                               std::optional<Origin> origin)
{
    requireWritable(provider);
    QCborArray results;
    for (int i = 0; i < deltas.size(); ++i) {
        // Every delta is canonicalized before dispatch, so insert, update and remove see only
        // provider spellings and duplicates have already been refused.
        const proto::DeltaRow delta = canonical(provider, deltas.at(i));
        std::optional<Row> row;
        switch (delta.op) {
        case proto::DeltaRow::Op::Insert:
            row = insert(provider, delta, origin);
            break;
        case proto::DeltaRow::Op::Update:
            row = update(provider, delta, origin);
            break;
        case proto::DeltaRow::Op::Delete:
            remove(provider, delta, origin);
            break;
        }
        // Deletes produce no row, so checkStored sees only inserts and updates, with the row as
        // read back after the write.
        if (row && provider.checkStored)
            provider.checkStored(m_context, delta, *row);
        if (row) {
            QCborMap result;
            // Index is the delta's position in the request, which lets the client match replies
            // across gaps: deltas [insert, delete, update] give entries with indexes 0 and 2.
            result[proto::key::Index] = i;
            result[proto::key::Values] = proto::encodeRow(*row);
            results.append(result);
        }
    }
    return results;
}

QList<Row> DeltaApplier::storedRows(const Provider &provider, const QVariantMap &key, bool deleting) const
{
    // Another server on the same database could change the row between the checks and the statement; the
    // lock makes them wait. An update takes the weaker lock, which still lets rows that refer to this one be
    // added meanwhile. SQLite lets one writer in at a time.
    if (isPostgres(m_context.database())) {
        QStringList conditions;
        QVariantList bindings;
        addKeyConditions(conditions, bindings, key);
        // The selected value is discarded; the statement runs only for its row lock, which
        // PostgreSQL holds until the transaction ends.
        m_context.query(
            QStringLiteral("SELECT 1 FROM %1 WHERE %2 %3")
                .arg(provider.updateTable, conditions.join(QStringLiteral(" AND ")),
                     deleting ? QStringLiteral("FOR UPDATE") : QStringLiteral("FOR NO KEY UPDATE")),
            bindings);
    }
    // A missing result and an empty one both mean the row the client read is gone, which is
    // reported as a conflict rather than as a plain error.
    QList<Row> rows = m_reader.byKey(provider, key).value_or(QList<Row>());
    if (rows.isEmpty())
        conflict(provider, key);
    return rows;
}

// The row as the change left it (the view may compute columns), for the reply and the broadcast alike.
std::optional<Row> DeltaApplier::rowAfter(const Provider &provider, const QVariantMap &key)
{
    // Reads through the provider, which may be a view, and passes the rows to the change set even
    // when empty, so a row the view no longer shows is recorded that way too.
    const QList<Row> rows = m_reader.byKey(provider, key).value_or(QList<Row>());
    m_changes.after(provider.updateTable, key, provider, rows);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

std::optional<Row> DeltaApplier::insert(const Provider &provider, const proto::DeltaRow &delta,
                                        std::optional<Origin> origin)
{
    // There is no stored row before an insert, so authorization gets a null "before".
    if (provider.authorizeRow)
        provider.authorizeRow(m_context, delta, nullptr);

    QStringList columns;
    QVariantList values;
    for (auto it = delta.current.cbegin(); it != delta.current.cend(); ++it) {
        const FieldDef &field = fieldFor(provider, it.key());
        if (!mayWrite(provider, field)) {
            // The database assigns these; a client's placeholder value does not count as a change.
            if (isNull(it.value()) || field.type == FieldType::AutoInc)
                continue;
            throw Error(QStringLiteral("%1: field %2 may not be set").arg(provider.name, field.name),
                        Error::Kind::Denied);
        }
        columns.append(field.name);
        values.append(coerce(it.value(), field.type));
    }

    QString autoKey;
    QVariantMap key;
    // Each key field either takes its value from the insert, or is left for the database to
    // assign. At most one field may be left: for key (id) with no id, autoKey is "id"; for key (a,
    // b) with neither given, a becomes autoKey and b throws.
    for (int index : provider.fields.keyIndexes()) {
        const FieldDef &field = provider.fields.at(index);
        const int column = columns.indexOf(field.name);
        if (column >= 0 && !isNull(values.at(column)))
            key.insert(field.name, values.at(column));
        else if (autoKey.isEmpty())
            autoKey = field.name;
        else
            throw Error(QStringLiteral("%1: an insert names no value for key field %2")
                            .arg(provider.name, field.name));
    }

    const bool postgres = isPostgres(m_context.database());
    // DEFAULT VALUES covers an insert where no column survived, e.g. one that named only an
    // auto-increment id holding a placeholder.
    QString sql = columns.isEmpty()
                      ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(provider.updateTable)
                      : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                            .arg(provider.updateTable, columns.join(QStringLiteral(", ")),
                                 QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    if (postgres && !autoKey.isEmpty())
        sql += QStringLiteral(" RETURNING ") + autoKey; // PostgreSQL's lastInsertId is an OID, not the key
    const SqlResult result = m_context.query(sql, values);
    if (!autoKey.isEmpty()) {
        // On PostgreSQL the key comes from the first column of the RETURNING row; elsewhere it
        // comes from the driver's lastInsertId.
        const QVariant id = postgres ? result.rows.value(0).value(0) : result.lastInsertId;
        if (isNull(id))
            throw Error(QStringLiteral("%1: the database assigned no key to the new row").arg(provider.name));
        // The id is coerced to the key field's type so byKey and the change set get the same typed
        // key as an update would.
        key.insert(autoKey, coerce(id, provider.fields.at(provider.fields.indexOf(autoKey)).type));
    }

    // Reading back through the provider picks up computed columns. touch and after both get this
    // same read.
    const QList<Row> rows = m_reader.byKey(provider, key).value_or(QList<Row>());
    m_changes.touch(provider.updateTable, key, origin, {&provider, rows});
    m_changes.after(provider.updateTable, key, provider, rows);
    // Empty when the provider does not show the new row; apply then adds no result entry for it.
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

std::optional<Row> DeltaApplier::update(const Provider &provider, const proto::DeltaRow &delta,
                                        std::optional<Origin> origin)
{
    // The key comes from the originals, the row as the client read it, so a change of key is still
    // found under its old key.
    const QVariantMap key = keyOf(provider, delta.original);
    const QList<Row> stored = storedRows(provider, key, false);
    // storedRows never returns an empty list (it throws a conflict instead), so first() always
    // exists.
    const Row &before = stored.first();
    if (provider.authorizeRow)
        provider.authorizeRow(m_context, delta, &before);

    QStringList assignments;
    QVariantList bindings;
    QStringList checks;
    QVariantList checkBindings;
    QVariantMap newKey = key;
    for (auto it = delta.current.cbegin(); it != delta.current.cend(); ++it) {
        const FieldDef &field = fieldFor(provider, it.key());
        if (!mayWrite(provider, field))
            throw Error(QStringLiteral("%1: field %2 may not be changed").arg(provider.name, field.name),
                        Error::Kind::Denied);
        const auto original = delta.original.constFind(field.name);
        // Each changed field needs its original value, because that value becomes a WHERE check
        // against the stored row.
        if (original == delta.original.cend())
            throw Error(QStringLiteral("%1: the change of %2 carries no original value")
                            .arg(provider.name, field.name));
        const QVariant value = coerce(it.value(), field.type);
        assignments.append(field.name + QStringLiteral(" = ?"));
        bindings.append(value);
        addOriginalCondition(checks, checkBindings, field, *original);
        // newKey follows key changes so the row is read back where it now lives: changing id 5 to
        // 9 leaves key {id: 5} and newKey {id: 9}.
        if (field.key)
            newKey.insert(field.name, value);
    }
    // Nothing to assign means no statement and no touch; the stored row is returned as the result.
    if (assignments.isEmpty())
        return before;

    // touch gets the rows as stored before the statement runs.
    m_changes.touch(provider.updateTable, key, origin, {&provider, stored});
    QStringList conditions;
    // Bindings are appended in placeholder order: the SET values first, then the key, then the
    // original checks.
    addKeyConditions(conditions, bindings, key);
    conditions.append(checks);
    bindings.append(checkBindings);
    const SqlResult result =
        m_context.query(QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(provider.updateTable, assignments.join(QStringLiteral(", ")),
                                 conditions.join(QStringLiteral(" AND "))),
                        bindings);
    // The row matched the key in storedRows, so no affected row means a stored value differs from
    // the client's original.
    if (result.rowsAffected == 0)
        conflict(provider, key);
    // When the key changed, the new key is registered as well, so both the old and the new row
    // identity appear in the change set.
    if (newKey != key)
        m_changes.touch(provider.updateTable, newKey, origin);
    return rowAfter(provider, newKey);
}

void DeltaApplier::remove(const Provider &provider, const proto::DeltaRow &delta,
                          std::optional<Origin> origin)
{
    const QVariantMap key = keyOf(provider, delta.original);
    // deleting is true here, so PostgreSQL takes the stronger FOR UPDATE lock.
    const QList<Row> stored = storedRows(provider, key, true);
    if (provider.authorizeRow)
        provider.authorizeRow(m_context, delta, &stored.first());

    m_changes.touch(provider.updateTable, key, origin, {&provider, stored});
    QStringList conditions;
    QVariantList bindings;
    addKeyConditions(conditions, bindings, key);
    // Every other value the client read must still be there, or its delete would undo a change it never saw.
    for (auto it = delta.original.cbegin(); it != delta.original.cend(); ++it) {
        const FieldDef &field = fieldFor(provider, it.key());
        // Key fields are skipped because addKeyConditions has already bound them from the coerced
        // key.
        if (!field.key)
            addOriginalCondition(conditions, bindings, field, it.value());
    }
    const SqlResult result =
        m_context.query(QStringLiteral("DELETE FROM %1 WHERE %2")
                            .arg(provider.updateTable, conditions.join(QStringLiteral(" AND "))),
                        bindings);
    if (result.rowsAffected == 0)
        conflict(provider, key);
    // The empty list records that no row remains under the key.
    m_changes.after(provider.updateTable, key, provider, {});
}

} // namespace kit::server::internal
