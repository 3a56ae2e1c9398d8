/*
 * Turns the rows that committed transactions touched into row messages for subscribed data sets.
 * publish() walks each touched key and each provider snapshot of it, and takes the rows after the
 * change from the writer or from a fresh read. decide() then picks the upserts and deletes for
 * each group of equal subscriptions, and ReadRule caches a provider's read hook per session and
 * row. Rows are collected per subscription across all changes, then sent as at most one upsert and
 * one delete message each, ordered by session.
 */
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

#include <algorithm>
#include <optional>
#include <tuple>

namespace kit::server::internal {

namespace {

// The rows collected for one subscription over one publish() call, already encoded. Each list that
// is not empty becomes one message.
struct Outgoing {
    QCborArray upserts;
    QCborArray deletes;
};

// What one group of equal subscriptions is sent for one touched row.
struct Decision {
    QList<int> upserts; // indexes into the rows after
    QList<int> deletes; // indexes into the rows before
};

// The row's key column values in the order of the provider's key indexes, so rows can be compared
// by key alone.
QVariantList keyOf(const Provider &provider, const Row &row)
{
    QVariantList key;
    for (int index : provider.fields.keyIndexes())
        key.append(row.value(index));
    return key;
}

// Whether the subscribing session may see a row: after (true) or before the change, by index.
using Readable = std::function<bool(bool after, int index)>;

// Upserts each matching, readable row after the change. A matching row before is deleted only when
// no upserted row has its key, so a row that still matches is replaced, not removed. Example: key
// 7 matched before but not after, so upserts stays empty and deletes holds its index. Had it still
// matched, key 7 would be in keptKeys and only the upsert would go out. By short-circuit the hook
// is asked last.
Decision decide(const Subscription &subscription, const QList<Row> &before, const QList<Row> &after,
                const Readable &readable)
{
    Decision decision;
    QList<QVariantList> keptKeys;
    for (int i = 0; i < after.size(); ++i) {
        if (subscription.matches(after.at(i)) && readable(true, i)) {
            decision.upserts.append(i);
            keptKeys.append(keyOf(*subscription.provider, after.at(i)));
        }
    }
    for (int i = 0; i < before.size(); ++i) {
        if (subscription.matches(before.at(i)) &&
            !keptKeys.contains(keyOf(*subscription.provider, before.at(i))) && readable(false, i))
            decision.deletes.append(i);
    }
    return decision;
}

// A provider's read rule, asked at most once per session and row however many data sets the session has
// open on it.
class ReadRule {
public:
    ReadRule(Server &server, const Provider &provider, const QList<Row> &before, const QList<Row> &after)
        : m_server(server), m_provider(provider), m_before(before), m_after(after)
    {
    }

    // Each list is sized to its rows and filled with -1 on first use. Each hook result is stored
    // as 1 or 0.
    bool readable(Session *session, bool after, int index)
    {
        Answers &answers = m_answers[session->id()];
        QList<qint8> &known = after ? answers.after : answers.before;
        if (known.isEmpty())
            known.fill(-1, after ? m_after.size() : m_before.size());
        if (known.at(index) < 0)
            known[index] = ask(session, after ? m_after.at(index) : m_before.at(index)) ? 1 : 0;
        return known.at(index) == 1;
    }

private:
    struct Answers {
        QList<qint8> before, after; // -1 not asked yet
    };

    // A throwing hook counts as no: for that session the row is neither upserted nor deleted, and
    // the broadcast goes on.
    bool ask(Session *session, const Row &row) const
    {
        Context context(m_server, m_server.database(), session);
        try {
            return m_provider.authorizeRead(context, m_provider.fields, row);
        } catch (const Error &error) {
            qCWarning(lcServer, "read check of %s failed: %s", qPrintable(m_provider.name),
                      qPrintable(error.message()));
            return false;
        }
    }

    Server &m_server;
    const Provider &m_provider;
    const QList<Row> &m_before;
    const QList<Row> &m_after;
    // The rule is keyed by session id. m_before and m_after are references, so the rule must not
    // outlive the snapshot and the local rows publish() hands it.
    QHash<int, Answers> m_answers;
};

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

void Broadcaster::publish(const QList<ChangeSet::Touched> &changes)
{
    struct Pending {
        Subscription *subscription;
        int first; // the snapshot that first reached it
        Outgoing out;
    };
    QHash<Subscription *, int> places; // into pending
    QList<Pending> pending;
    // Counted for every snapshot, before the groups check, so Pending::first is a position in the
    // walk over all changes.
    int snapshots = 0;

    for (const ChangeSet::Touched &touched : changes) {
        for (const ChangeSet::Snapshot &snapshot : touched.snapshots) {
            ++snapshots;
            const Subscriptions::Groups *groups = m_subscriptions.forProvider(snapshot.provider->name);
            if (!groups)
                continue;
            QList<Row> after;
            try {
                // The writer's rows take precedence. Otherwise the row is read again by key, and
                // an empty result leaves `after` empty, so each matching row before becomes a
                // delete.
                after = snapshot.after
                            ? *snapshot.after
                            : m_reader.byKey(*snapshot.provider, touched.key).value_or(QList<Row>());
            } catch (const Error &error) {
                // Committed already; a failed re-read only costs the broadcast.
                qCWarning(lcServer, "re-reading %s for a broadcast failed: %s",
                          qPrintable(snapshot.provider->name), qPrintable(error.message()));
                continue;
            }
            // Encoded when a subscription first needs them: most often only the writer's own data set
            // shows the row, and it has the reply.
            std::optional<QCborArray> afterRows, beforeRows;
            // Each side is encoded at most once per snapshot and shared by all subscriptions. A
            // Decision's indexes point into the same order.
            const auto encoded = [](std::optional<QCborArray> &slot,
                                    const QList<Row> &rows) -> const QCborArray & {
                if (!slot) {
                    slot.emplace();
                    for (const Row &row : rows)
                        slot->append(proto::encodeRow(row));
                }
                return *slot;
            };
            const auto send = [&](Subscription *subscription, const Decision &decision) {
                // On a subscription's first rows it gets a Pending entry stamped with the current
                // snapshot count. The stored index stays valid because pending is only appended to
                // until the sort.
                auto slot = places.constFind(subscription);
                if (slot == places.constEnd()) {
                    slot = places.insert(subscription, int(pending.size()));
                    pending.append(Pending{subscription, snapshots, {}});
                }
                Outgoing &out = pending[*slot].out;
                for (int i : decision.upserts)
                    out.upserts.append(encoded(afterRows, after).at(i));
                for (int i : decision.deletes)
                    out.deletes.append(encoded(beforeRows, snapshot.before).at(i));
            };
            // A closed session gets nothing. Neither does a data set listed as an origin, since
            // its apply reply already carries the change.
            const auto reaches = [&touched](const Subscription *subscription) {
                return subscription->session->isOpen() &&
                       !touched.origins.contains(Origin{subscription->session->id(), subscription->ds});
            };

            // Equal subscriptions share one decision; under a read rule only those of the same session do.
            const Provider &provider = *snapshot.provider;
            ReadRule readRule(m_server, provider, snapshot.before, after);
            for (const QList<Subscription *> &members : *groups) {
                // There is no read hook here, so one decision from the first member serves the
                // whole group.
                if (!provider.authorizeRead) {
                    const Decision decision =
                        decide(*members.first(), snapshot.before, after, [](bool, int) { return true; });
                    if (decision.upserts.isEmpty() && decision.deletes.isEmpty())
                        continue;
                    for (Subscription *subscription : members)
                        if (reaches(subscription))
                            send(subscription, decision);
                    continue;
                }
                // Readability depends on the session, so a decision is shared only by the group's
                // data sets within one session.
                QHash<int, Decision> bySession;
                for (Subscription *subscription : members) {
                    if (!reaches(subscription))
                        continue;
                    Session *session = subscription->session;
                    auto found = bySession.constFind(session->id());
                    if (found == bySession.constEnd())
                        found = bySession.insert(
                            session->id(), decide(*subscription, snapshot.before, after,
                                                  [&readRule, session](bool afterRow, int index) {
                                                      return readRule.readable(session, afterRow, index);
                                                  }));
                    // An empty decision is cached too, so the session's other members skip
                    // decide() as well as the send.
                    if (!found->upserts.isEmpty() || !found->deletes.isEmpty())
                        send(subscription, *found);
                }
            }
        }
    }

    // A session gets its data sets' messages in the order of the rows that reached them first.
    std::sort(pending.begin(), pending.end(), [](const Pending &a, const Pending &b) {
        // Example: session 3 reached ds 2 at snapshot 1 and ds 5 at snapshot 4, so ds 2's messages
        // go first. Ties on `first` fall back to the data set id.
        return std::tuple(a.subscription->session->id(), a.first, a.subscription->ds) <
               std::tuple(b.subscription->session->id(), b.first, b.subscription->ds);
    });
    for (const Pending &item : std::as_const(pending)) {
        if (!item.out.upserts.isEmpty())
            sendRows(item.subscription->session, item.subscription->ds, proto::RowsUpsert, item.out.upserts);
        if (!item.out.deletes.isEmpty())
            sendRows(item.subscription->session, item.subscription->ds, proto::RowsDelete, item.out.deletes);
    }
}

} // namespace kit::server::internal
