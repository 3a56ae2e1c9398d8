#pragma once

#include "changeset.h"
#include "provider.h"

#include <QCborArray>

namespace kit::server {
class Context;
}

namespace kit::server::internal {

class ProviderReader;

// Writes one set of deltas through a provider, inside the caller's transaction: only writable columns,
// optimistic concurrency on the changed columns, authorization against the row as stored. Each row is read
// once before its change and once after it; the change set and its broadcast get the same rows.
class DeltaApplier {
public:
    DeltaApplier(Context &context, ChangeSet &changes, const ProviderReader &reader)
        : m_context(context), m_changes(changes), m_reader(reader)
    {
    }

    // Returns [{index, values}] with the provider row after the change, for every insert and update.
    QCborArray apply(const Provider &provider, const QList<proto::DeltaRow> &deltas,
                     std::optional<Origin> origin);

private:
    std::optional<Row> insert(const Provider &provider, const proto::DeltaRow &delta,
                              std::optional<Origin> origin);
    std::optional<Row> update(const Provider &provider, const proto::DeltaRow &delta,
                              std::optional<Origin> origin);
    void remove(const Provider &provider, const proto::DeltaRow &delta, std::optional<Origin> origin);
    // The rows stored under the key (the first is the one changed); a conflict when there are none. On
    // PostgreSQL the table's row is locked first, so the checks see the row that the change will meet.
    QList<Row> storedRows(const Provider &provider, const QVariantMap &key, bool deleting) const;
    std::optional<Row> rowAfter(const Provider &provider, const QVariantMap &key);

    Context &m_context;
    ChangeSet &m_changes;
    const ProviderReader &m_reader;
};

} // namespace kit::server::internal
