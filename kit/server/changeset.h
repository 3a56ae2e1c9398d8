#pragma once

#include "provider.h"

#include <QVariantMap>
#include <memory>
#include <optional>

namespace kit::server::internal {

class ProviderReader;
class Registry;
class Subscriptions;

// The data set (session id, ds) whose own apply changed a row; it already has the result.
struct Origin {
    int session = 0;
    qint64 ds = 0;
    bool operator==(const Origin &) const = default;
};

// The rows one transaction touches, each with the rows every provider showed for it before the change (only
// providers someone has open: nobody else is told).
class ChangeSet {
public:
    struct Snapshot {
        std::shared_ptr<const Provider> provider;
        QList<Row> before;
    };
    struct Touched {
        QString table;
        QVariantMap key;
        QList<Origin> origins;
        QList<Snapshot> snapshots;
    };

    ChangeSet(const Registry &registry, const Subscriptions &subscriptions, const ProviderReader &reader)
        : m_registry(registry), m_subscriptions(subscriptions), m_reader(reader)
    {
    }

    // Call before changing the row (or right after inserting it), inside the transaction.
    void touch(const QString &table, const QVariantMap &key, std::optional<Origin> origin = std::nullopt);
    const QList<Touched> &touched() const { return m_touched; }

private:
    const Registry &m_registry;
    const Subscriptions &m_subscriptions;
    const ProviderReader &m_reader;
    QList<Touched> m_touched;
};

} // namespace kit::server::internal
