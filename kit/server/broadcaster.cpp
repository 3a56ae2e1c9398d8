#include "broadcaster.h"

#include "changeset.h"
#include "context.h"
#include "log.h"
#include "providerreader.h"
#include "server.h"
#include "session.h"
#include "subscriptions.h"

#include "kit/error.h"
#include "kit/protocol.h"

#include <QHash>

namespace kit::server::internal {

namespace {

struct Outgoing {
    QCborArray upserts;
    QCborArray deletes;
};

// What one group of equal subscriptions is sent for one touched row.
struct Decision {
    QList<int> upserts; // indexes into the rows after
    QList<int> deletes; // indexes into the rows before
};

QVariantList keyOf(const Provider &provider, const Row &row)
{
    QVariantList key;
    for (int index : provider.fields.keyIndexes())
        key.append(row.value(index));
    return key;
}

// readable: the subscribing session may see the row (always, without a read hook).
Decision decide(const Subscription &subscription, const QList<Row> &before, const QList<Row> &after,
                const std::function<bool(const Row &)> &readable)
{
    Decision decision;
    QList<QVariantList> keptKeys;
    for (int i = 0; i < after.size(); ++i) {
        if (subscription.matches(after.at(i)) && readable(after.at(i))) {
            decision.upserts.append(i);
            keptKeys.append(keyOf(*subscription.provider, after.at(i)));
        }
    }
    for (int i = 0; i < before.size(); ++i) {
        if (subscription.matches(before.at(i)) &&
            !keptKeys.contains(keyOf(*subscription.provider, before.at(i))) && readable(before.at(i)))
            decision.deletes.append(i);
    }
    return decision;
}

void sendRows(Session *session, qint64 ds, const QString &op, const QCborArray &rows)
{
    QCborMap message;
    message[proto::key::Type] = proto::type::Rows;
    message[proto::key::DataSet] = ds;
    message[proto::key::Op] = op;
    message[proto::key::Rows] = rows;
    session->send(message);
}

} // namespace

void Broadcaster::publish(const ChangeSet &changes)
{
    QHash<Subscription *, Outgoing> outgoing;
    QList<Subscription *> order;

    for (const ChangeSet::Touched &touched : changes.touched()) {
        for (const ChangeSet::Snapshot &snapshot : touched.snapshots) {
            const QList<Subscription *> subscriptions = m_subscriptions.forProvider(snapshot.provider->name);
            if (subscriptions.isEmpty())
                continue;
            QList<Row> after;
            try {
                after = m_reader.byKey(*snapshot.provider, touched.key).value_or(QList<Row>());
            } catch (const Error &error) {
                // Committed already; a failed re-read only costs the broadcast.
                qCWarning(lcServer, "re-reading %s for a broadcast failed: %s",
                          qPrintable(snapshot.provider->name), qPrintable(error.message()));
                continue;
            }
            QCborArray afterRows;
            for (const Row &row : std::as_const(after))
                afterRows.append(proto::encodeRow(row));
            QCborArray beforeRows;
            for (const Row &row : snapshot.before)
                beforeRows.append(proto::encodeRow(row));

            QHash<QByteArray, Decision> decisions;
            const auto everyRow = [](const Row &) { return true; };
            for (Subscription *subscription : subscriptions) {
                if (!subscription->session->isOpen() ||
                    touched.origins.contains(Origin{subscription->session->id(), subscription->ds}))
                    continue;
                const Provider &provider = *subscription->provider;
                Decision own;
                const Decision *decision = &own;
                if (provider.authorizeRead) {
                    // Equal subscriptions of different sessions may see different rows: decide for this one.
                    Context context(m_server, m_server.database(), subscription->session);
                    const auto readable = [&](const Row &row) {
                        try {
                            return provider.authorizeRead(context, provider.fields, row);
                        } catch (const Error &error) {
                            qCWarning(lcServer, "read check of %s failed: %s", qPrintable(provider.name),
                                      qPrintable(error.message()));
                            return false;
                        }
                    };
                    own = decide(*subscription, snapshot.before, after, readable);
                } else {
                    auto found = decisions.constFind(subscription->group);
                    if (found == decisions.constEnd())
                        found = decisions.insert(subscription->group,
                                                 decide(*subscription, snapshot.before, after, everyRow));
                    decision = &found.value();
                }
                if (decision->upserts.isEmpty() && decision->deletes.isEmpty())
                    continue;
                auto slot = outgoing.find(subscription);
                if (slot == outgoing.end()) {
                    slot = outgoing.insert(subscription, Outgoing());
                    order.append(subscription);
                }
                for (int i : decision->upserts)
                    slot->upserts.append(afterRows.at(i));
                for (int i : decision->deletes)
                    slot->deletes.append(beforeRows.at(i));
            }
        }
    }

    for (Subscription *subscription : std::as_const(order)) {
        const Outgoing &out = outgoing[subscription];
        if (!out.upserts.isEmpty())
            sendRows(subscription->session, subscription->ds, proto::Upsert, out.upserts);
        if (!out.deletes.isEmpty())
            sendRows(subscription->session, subscription->ds, proto::Delete, out.deletes);
    }
}

} // namespace kit::server::internal
