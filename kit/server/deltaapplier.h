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
// optimistic concurrency on the changed columns, authorization against the row as stored.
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
    Row storedRow(const Provider &provider, const QVariantMap &key) const;

    Context &m_context;
    ChangeSet &m_changes;
    const ProviderReader &m_reader;
};

} // namespace kit::server::internal
