/*
 * Records the rows a transaction touches, with what each watched provider showed for them before
 * the change, and any rows the writer read afterwards. touch() takes the snapshot before the
 * change only on the first touch of a key. after() attaches rows read after a statement, and any
 * later touch of a table those providers show drops them again. encode() and decode() carry table,
 * key and before rows to other instances, but not origins or after rows.
 */
#include "changeset.h"

#include "providerreader.h"
#include "registry.h"
#include "subscriptions.h"

#include "kit/protocol.h"

#include <QCborMap>

namespace kit::server::internal {

namespace {

// Column names compare without case, so `ID` and `id` become one key. When two names differ only
// in case, the later one in the map's order wins.
QVariantMap lowerCaseKeys(const QVariantMap &key)
{
    QVariantMap lower;
    for (auto it = key.cbegin(); it != key.cend(); ++it)
        lower.insert(it.key().toLower(), it.value());
    return lower;
}

} // namespace

void ChangeSet::touch(const QString &table, const QVariantMap &key, std::optional<Origin> origin,
                      const KnownRows &known)
{
    const QVariantMap normalized = lowerCaseKeys(key);
    // A provider showing this table may now show something different, so rows read after an
    // earlier statement are no longer final and the broadcast will read them again.
    for (Touched &touched : m_touched)
        for (Snapshot &snapshot : touched.snapshots)
            if (snapshot.provider->shows(table))
                snapshot.after.reset();
    for (Touched &touched : m_touched) {
        if (touched.table.compare(table, Qt::CaseInsensitive) == 0 && touched.key == normalized) {
            // A repeat touch adds its origin only once.
            if (origin && !touched.origins.contains(*origin))
                touched.origins.append(*origin);
            return; // the first snapshot is the state before the transaction
        }
    }
    Touched touched{table, normalized, {}, {}};
    if (origin)
        touched.origins.append(*origin);
    // A provider for which byKey() returns nothing gets no snapshot; the entry is kept even with
    // none.
    for (const auto &provider : m_registry.providersShowing(table)) {
        if (!m_everyProvider && !m_subscriptions.watches(provider->name))
            continue;
        if (provider.get() == known.provider)
            touched.snapshots.append(Snapshot{provider, known.rows, std::nullopt});
        else if (std::optional<QList<Row>> rows = m_reader.byKey(*provider, normalized))
            touched.snapshots.append(Snapshot{provider, *rows, std::nullopt});
    }
    m_touched.append(std::move(touched));
}

void ChangeSet::after(const QString &table, const QVariantMap &key, const Provider &provider,
                      const QList<Row> &rows)
{
    const QVariantMap normalized = lowerCaseKeys(key);
    // Rows for a key that was never touched are dropped silently.
    for (Touched &touched : m_touched) {
        if (touched.table.compare(table, Qt::CaseInsensitive) != 0 || touched.key != normalized)
            continue;
        for (Snapshot &snapshot : touched.snapshots)
            if (snapshot.provider.get() == &provider)
                snapshot.after = rows;
        return;
    }
}

QCborArray ChangeSet::encode() const
{
    QCborArray encoded;
    for (const Touched &touched : m_touched) {
        QCborArray snapshots;
        for (const Snapshot &snapshot : touched.snapshots)
            snapshots.append(QCborArray{snapshot.provider->name, proto::encodeRows(snapshot.before)});
        encoded.append(QCborArray{touched.table, proto::encodeValueMap(touched.key), snapshots});
    }
    return encoded;
}

QList<ChangeSet::Touched> ChangeSet::decode(const QCborArray &encoded, const Registry &registry,
                                            const Subscriptions &subscriptions)
{
    QList<Touched> result;
    // Entries of the wrong shape are skipped instead of failing the whole set. Decoded entries
    // have no origins, so every local subscriber counts as reached.
    for (const QCborValue &entry : encoded) {
        const QCborArray parts = entry.toArray();
        if (parts.size() != 3 || !parts.at(0).isString() || !parts.at(1).isMap())
            continue;
        Touched touched{parts.at(0).toString(), proto::decodeValueMap(parts.at(1).toMap()), {}, {}};
        for (const QCborValue &value : parts.at(2).toArray()) {
            const QCborArray snapshot = value.toArray();
            const QString name = snapshot.at(0).toString();
            if (!subscriptions.watches(name))
                continue;
            std::shared_ptr<const Provider> provider = registry.provider(name);
            if (provider && provider->shows(touched.table))
                touched.snapshots.append(Snapshot{
                    provider, proto::decodeRows(snapshot.at(1).toArray(), provider->fields), std::nullopt});
        }
        if (!touched.snapshots.isEmpty())
            result.append(std::move(touched));
    }
    return result;
}

} // namespace kit::server::internal
