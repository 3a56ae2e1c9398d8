#pragma once

#include "provider.h"

#include <QCborArray>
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

// Rows of one provider for one key, read by the writer inside the transaction.
struct KnownRows {
    const Provider *provider = nullptr;
    QList<Row> rows;
};

// The rows one transaction touches, each with the rows every provider showed for it before the change (only
// providers someone has open: nobody else is told).
class ChangeSet {
public:
    struct Snapshot {
        std::shared_ptr<const Provider> provider;
        QList<Row> before;
        // The rows as the transaction left them, when its writer read them already; the broadcast re-reads
        // otherwise.
        std::optional<QList<Row>> after;
    };
    struct Touched {
        QString table;
        QVariantMap key;
        QList<Origin> origins;
        QList<Snapshot> snapshots;
    };

    // With `everyProvider` the snapshots cover every provider that shows a touched table, also those no
    // local session has open: other instances need them (see encode()).
    ChangeSet(const Registry &registry, const Subscriptions &subscriptions, const ProviderReader &reader,
              bool everyProvider = false)
        : m_registry(registry), m_subscriptions(subscriptions), m_reader(reader),
          m_everyProvider(everyProvider)
    {
    }

    // Call before changing the row (or right after inserting it), inside the transaction. `known` are the
    // rows as `known.provider` shows them now, taken as that provider's snapshot instead of reading them
    // again. Any touch makes the rows after (see after()) of every provider showing `table` stale.
    void touch(const QString &table, const QVariantMap &key, std::optional<Origin> origin = std::nullopt,
               const KnownRows &known = {});
    // The rows `provider` shows for a touched key after the change, read by the caller once its statement
    // ran; the broadcast sends them unless a later touch makes them stale.
    void after(const QString &table, const QVariantMap &key, const Provider &provider,
               const QList<Row> &rows);
    const QList<Touched> &touched() const { return m_touched; }

    // The touched rows with their snapshots before the change, for another instance, which reads the rows
    // after the change itself.
    QCborArray encode() const;
    // What another instance encoded, with snapshots only for the providers here that `subscriptions` watch;
    // unknown providers and malformed entries are left out.
    static QList<Touched> decode(const QCborArray &encoded, const Registry &registry,
                                 const Subscriptions &subscriptions);

private:
    const Registry &m_registry;
    const Subscriptions &m_subscriptions;
    const ProviderReader &m_reader;
    bool m_everyProvider;
    QList<Touched> m_touched;
};

} // namespace kit::server::internal
