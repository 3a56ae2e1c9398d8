#pragma once

#include "provider.h"

#include "kit/filter.h"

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
    void setFilter(const QString &text, const BoundFilter &bound);
};

class Subscriptions {
public:
    // Replaces a subscription of the same session and data set.
    Subscription &add(Session *session, qint64 ds, std::shared_ptr<const Provider> provider,
                      const QVariantList &paramValues, const QString &filterText, const BoundFilter &filter);
    Subscription *find(const Session *session, qint64 ds);
    void remove(const Session *session, qint64 ds);
    void removeSession(const Session *session);
    int count(const Session *session) const;
    QList<Subscription *> forProvider(const QString &providerName);
    bool watches(const QString &providerName) const;
    int size() const { return int(m_subscriptions.size()); }

private:
    std::map<std::pair<int, qint64>, Subscription> m_subscriptions; // by session id and data set
};

} // namespace kit::server::internal
