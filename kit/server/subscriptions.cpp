/*
 * Keeps each session's open provider data sets in an ordered map keyed by session id and data set,
 * and indexes them by lower-cased provider name and group key, so that a changed row is decided
 * once per group. The group key is built from the provider name, the encoded parameter values and
 * the simplified filter text. Whenever the group can change, the subscription is taken out of the
 * index under its old key before the change and put back under the new key afterwards. The index
 * holds pointers into the map's nodes, which stay put while other entries are inserted or erased.
 */
#include "subscriptions.h"

#include "session.h"

#include "kit/protocol.h"

namespace kit::server::internal {

namespace {

// An invalid value and a null value count alike, so two nulls match and a null never matches a
// non-null value.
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
        // A parameter with a scope that yields a result for its value lets that scope decide for
        // the row; with no matches function the row is rejected. A scope that yields nothing falls
        // back to plain equality with the parameter's column.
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
    // The rows must still pass the bound filter after every parameter has matched.
    return filter.matches(row);
}

void Subscriptions::setFilter(Subscription &subscription, const QString &text, const BoundFilter &bound)
{
    unindex(subscription);
    subscription.filterText = text;
    subscription.filter = bound;
    // Two subscriptions with equal parameter values, the same provider name in any case and filter
    // texts that differ only in white space get the same group bytes.
    QCborArray values;
    for (const QVariant &value : std::as_const(subscription.paramValues))
        values.append(proto::encodeValue(value));
    subscription.group =
        QCborArray{subscription.provider->name.toLower(), values, text.simplified()}.toCborValue().toCbor();
    index(subscription);
}

void Subscriptions::index(Subscription &subscription)
{
    m_byProvider[subscription.provider->name.toLower()][subscription.group].append(&subscription);
}

void Subscriptions::unindex(Subscription &subscription)
{
    const QString name = subscription.provider->name.toLower();
    // Leaving the index without an empty list or an empty provider entry keeps forProvider
    // returning null once nothing watches that provider.
    auto groups = m_byProvider.find(name);
    if (groups == m_byProvider.end())
        return;
    auto members = groups->find(subscription.group);
    if (members == groups->end())
        return;
    members->removeOne(&subscription);
    if (members->isEmpty())
        groups->erase(members);
    if (groups->isEmpty())
        m_byProvider.erase(groups);
}

Subscription &Subscriptions::add(Session *session, qint64 ds, std::shared_ptr<const Provider> provider,
                                 const QVariantList &paramValues, const QString &filterText,
                                 const BoundFilter &filter)
{
    Subscription subscription;
    subscription.session = session;
    subscription.ds = ds;
    subscription.provider = std::move(provider);
    // Each parameter value is coerced to its column's field type, so a string "5" sent for an
    // integer column is stored as 5 and later compares equal to the row's value.
    for (int i = 0; i < subscription.provider->params.size(); ++i) {
        const int column = subscription.provider->fields.indexOf(subscription.provider->params.at(i).column);
        subscription.paramColumns.append(column);
        subscription.paramValues.append(
            coerce(paramValues.value(i), subscription.provider->fields.at(column).type));
    }
    // operator[] makes an empty entry when none exists; a non-null provider means an earlier
    // subscription sits here and must leave the index under its old group first.
    Subscription &stored = m_subscriptions[{session->id(), ds}];
    if (stored.provider)
        unindex(stored); // replaced
    stored = std::move(subscription);
    setFilter(stored, filterText, filter);
    return stored;
}

Subscription *Subscriptions::find(const Session *session, qint64 ds)
{
    auto it = m_subscriptions.find({session->id(), ds});
    return it == m_subscriptions.end() ? nullptr : &it->second;
}

void Subscriptions::remove(const Session *session, qint64 ds)
{
    const auto it = m_subscriptions.find({session->id(), ds});
    if (it == m_subscriptions.end())
        return;
    unindex(it->second);
    m_subscriptions.erase(it);
}

void Subscriptions::removeSession(const Session *session)
{
    const int id = session->id();
    // Keys sort by session id and then by data set, so the lowest data set value gives the
    // session's first entry, and the loop stops at the first key of another session.
    auto it = m_subscriptions.lower_bound({id, std::numeric_limits<qint64>::min()});
    while (it != m_subscriptions.end() && it->first.first == id) {
        unindex(it->second);
        it = m_subscriptions.erase(it);
    }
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

const Subscriptions::Groups *Subscriptions::forProvider(const QString &providerName) const
{
    const auto found = m_byProvider.constFind(providerName.toLower());
    return found == m_byProvider.constEnd() ? nullptr : &found.value();
}

} // namespace kit::server::internal
