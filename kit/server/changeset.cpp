#include "changeset.h"

#include "providerreader.h"
#include "registry.h"
#include "subscriptions.h"

namespace kit::server::internal {

namespace {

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
    for (Touched &touched : m_touched)
        for (Snapshot &snapshot : touched.snapshots)
            if (snapshot.provider->shows(table))
                snapshot.after.reset();
    for (Touched &touched : m_touched) {
        if (touched.table.compare(table, Qt::CaseInsensitive) == 0 && touched.key == normalized) {
            if (origin && !touched.origins.contains(*origin))
                touched.origins.append(*origin);
            return; // the first snapshot is the state before the transaction
        }
    }
    Touched touched{table, normalized, {}, {}};
    if (origin)
        touched.origins.append(*origin);
    for (const auto &provider : m_registry.providersShowing(table)) {
        if (!m_subscriptions.watches(provider->name))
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
    for (Touched &touched : m_touched) {
        if (touched.table.compare(table, Qt::CaseInsensitive) != 0 || touched.key != normalized)
            continue;
        for (Snapshot &snapshot : touched.snapshots)
            if (snapshot.provider.get() == &provider)
                snapshot.after = rows;
        return;
    }
}

} // namespace kit::server::internal
