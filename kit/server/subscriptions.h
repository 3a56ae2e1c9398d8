#pragma once

#include "provider.h"

#include "kit/filter.h"

#include <QHash>
#include <map>
#include <memory>

namespace kit::server {
class Session;
}

namespace kit::server::internal {

// An open provider data set of one session: it is sent the provider's changed rows that match its parameters
// and its provider filter.
struct Subscription {
    Session *session = nullptr;
    qint64 ds = 0;
    std::shared_ptr<const Provider> provider;
    QVariantList paramValues; // in the provider's parameter order, converted to their columns' types
    QList<int> paramColumns;  // field index of each parameter's column
    QString filterText;
    BoundFilter filter;
    QByteArray group; // subscriptions of one group see exactly the same rows

    bool matches(const Row &row) const;
};

class Subscriptions {
public:
    // Replaces a subscription of the same session and data set.
    Subscription &add(Session *session, qint64 ds, std::shared_ptr<const Provider> provider,
                      const QVariantList &paramValues, const QString &filterText, const BoundFilter &filter);
    Subscription *find(const Session *session, qint64 ds);
    void setFilter(Subscription &subscription, const QString &text, const BoundFilter &bound);
    void remove(const Session *session, qint64 ds);
    void removeSession(const Session *session);
    int count(const Session *session) const;
    // The subscriptions to a provider by group: a change is decided once per group, however many
    // desktops watch the same rows. Null when there are none.
    using Groups = QHash<QByteArray, QList<Subscription *>>;
    const Groups *forProvider(const QString &providerName) const;
    bool watches(const QString &providerName) const { return forProvider(providerName) != nullptr; }
    int size() const { return int(m_subscriptions.size()); }

private:
    void index(Subscription &subscription);
    void unindex(Subscription &subscription);

    std::map<std::pair<int, qint64>, Subscription> m_subscriptions; // by session id and data set
    QHash<QString, Groups> m_byProvider;                            // by lower-cased provider name
};

} // namespace kit::server::internal
