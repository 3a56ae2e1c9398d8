#include "subscriptions.h"

#include "session.h"

#include "kit/protocol.h"

namespace kit::server::internal {

namespace {

bool sameValue(const QVariant &a, const QVariant &b)
{
    const bool aNull = !a.isValid() || a.isNull();
    const bool bNull = !b.isValid() || b.isNull();
    if (aNull || bNull)
        return aNull == bNull;
    return a == b;
}

} // namespace

bool Subscription::matches(const Row &row) const
{
    for (int i = 0; i < paramColumns.size(); ++i) {
        const ProviderParam &param = provider->params.at(i);
        if (param.scope) {
            if (const std::optional<ParamScope> scope = param.scope(paramValues.value(i))) {
                if (!scope->matches || !scope->matches(provider->fields, row))
                    return false;
                continue;
            }
        }
        if (!sameValue(row.value(paramColumns.at(i)), paramValues.value(i)))
            return false;
    }
    return filter.matches(row);
}

void Subscription::setFilter(const QString &text, const BoundFilter &bound)
{
    filterText = text;
    filter = bound;
    QCborArray values;
    for (const QVariant &value : std::as_const(paramValues))
        values.append(proto::encodeValue(value));
    group = QCborArray{provider->name.toLower(), values, filterText.simplified()}.toCborValue().toCbor();
}

Subscription &Subscriptions::add(Session *session, qint64 ds, std::shared_ptr<const Provider> provider,
                                 const QVariantList &paramValues, const QString &filterText,
                                 const BoundFilter &filter)
{
    Subscription subscription;
    subscription.session = session;
    subscription.ds = ds;
    subscription.provider = std::move(provider);
    for (int i = 0; i < subscription.provider->params.size(); ++i) {
        const int column = subscription.provider->fields.indexOf(subscription.provider->params.at(i).column);
        subscription.paramColumns.append(column);
        subscription.paramValues.append(
            coerce(paramValues.value(i), subscription.provider->fields.at(column).type));
    }
    subscription.setFilter(filterText, filter);
    Subscription &stored = m_subscriptions[{session->id(), ds}];
    stored = std::move(subscription);
    return stored;
}

Subscription *Subscriptions::find(const Session *session, qint64 ds)
{
    auto it = m_subscriptions.find({session->id(), ds});
    return it == m_subscriptions.end() ? nullptr : &it->second;
}

void Subscriptions::remove(const Session *session, qint64 ds)
{
    m_subscriptions.erase({session->id(), ds});
}

void Subscriptions::removeSession(const Session *session)
{
    const int id = session->id();
    auto it = m_subscriptions.lower_bound({id, std::numeric_limits<qint64>::min()});
    while (it != m_subscriptions.end() && it->first.first == id)
        it = m_subscriptions.erase(it);
}

int Subscriptions::count(const Session *session) const
{
    const int id = session->id();
    int n = 0;
    for (auto it = m_subscriptions.lower_bound({id, std::numeric_limits<qint64>::min()});
         it != m_subscriptions.end() && it->first.first == id; ++it)
        ++n;
    return n;
}

QList<Subscription *> Subscriptions::forProvider(const QString &providerName)
{
    QList<Subscription *> found;
    for (auto &[key, subscription] : m_subscriptions)
        if (subscription.provider->name.compare(providerName, Qt::CaseInsensitive) == 0)
            found.append(&subscription);
    return found;
}

bool Subscriptions::watches(const QString &providerName) const
{
    for (const auto &[key, subscription] : m_subscriptions)
        if (subscription.provider->name.compare(providerName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace kit::server::internal
