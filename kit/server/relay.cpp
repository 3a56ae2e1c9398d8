/*
 * Links servers that share one PostgreSQL database. Each takes an instance number held as an
 * advisory lock on its own listening connection, publishes messages with pg_notify on one channel
 * and receives the others' through the driver's notification signal. A message too large for a
 * notification is stored in kit_relay, and the notification then carries only its row id.
 * kit_sessions records which account is logged on at which instance; only instances whose lock is
 * granted count as live. A timer checks the lock and listens again once the listening connection
 * has been lost.
 */
#include "relay.h"

#include "log.h"
#include "sqlresult.h"

#include "kit/error.h"

#include <QCborValue>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>

namespace kit::server::internal {

namespace {

const QString Channel = QStringLiteral("kit_relay");
constexpr qint32 InstanceLockClass = 0x4b495452; // "KITR": the first key of every instance's advisory lock
// Advisory locks are the cluster's: servers of other databases on it hold theirs too.
const QString ThisDatabase =
    QStringLiteral("database = (SELECT oid FROM pg_database WHERE datname = current_database())");
constexpr qsizetype MaxNotifyPayload = 7900; // PostgreSQL takes less than 8000 bytes
// Rows of kit_relay are read as soon as their notification arrives; an hour covers any pause.
const QString PruneOld =
    QStringLiteral("DELETE FROM kit_relay WHERE created < CURRENT_TIMESTAMP - INTERVAL '1 hour'");

// SQL that selects the instance numbers of the running servers, this one included.
QString liveInstances()
{
    // With the two-integer lock form, pg_locks shows the first key as classid, the second as objid
    // and objsubid as 2. Only granted locks count, and ThisDatabase leaves out servers of other
    // databases on the cluster.
    return QStringLiteral(
               "SELECT objid::BIGINT AS objid FROM pg_locks WHERE locktype = 'advisory' AND classid = %1 "
               "AND objsubid = 2 AND granted AND %2")
        .arg(InstanceLockClass)
        .arg(ThisDatabase);
}

} // namespace

Relay::Relay(const QSqlDatabase &db, int checkIntervalMs, QObject *parent) : QObject(parent), m_db(db)
{
    createOnce(m_db, {QStringLiteral("CREATE TABLE IF NOT EXISTS kit_relay (id BIGSERIAL PRIMARY KEY, "
                                     "created TIMESTAMP NOT NULL, payload BYTEA NOT NULL)"),
                      QStringLiteral("CREATE TABLE IF NOT EXISTS kit_sessions (instance INTEGER NOT NULL, "
                                     "session INTEGER NOT NULL, account VARCHAR(200) NOT NULL, "
                                     "PRIMARY KEY (instance, session))")});
    m_listenerName = m_db.connectionName() + QStringLiteral("-relay");
    // The clone gives the lock and the notifications a session apart from the statements on m_db.
    QSqlDatabase::cloneDatabase(m_db, m_listenerName);
    listen();
    runSql(m_db, PruneOld);
    // Session rows of instances whose lock is gone, left by servers that ended without removing
    // them, are dropped at start.
    runSql(m_db, QStringLiteral("DELETE FROM kit_sessions WHERE instance NOT IN (%1)").arg(liveInstances()));
    qCInfo(lcServer, "relay: instance %d listens on %s", m_instance, qPrintable(Channel));
    m_check.setInterval(checkIntervalMs);
    connect(&m_check, &QTimer::timeout, this, &Relay::checkListener);
    m_check.start();
}

void Relay::listen()
{
    QSqlDatabase listener = QSqlDatabase::database(m_listenerName, false);
    // Closing first makes a second listen start from a fresh session; PostgreSQL releases a
    // session's advisory locks when the session ends.
    listener.close();
    if (!listener.open())
        throw Error(QStringLiteral("Database error: no connection for notifications: %1")
                        .arg(listener.lastError().text()));
    // A number no live instance holds (the one this server had, when it listens again): the lock stays with
    // this connection until the server ends.
    const qint32 before = m_instance;
    qint32 taken = 0;
    for (int attempt = 0; attempt < 100 && taken == 0; ++attempt) {
        const qint32 candidate =
            attempt == 0 && before != 0
                ? before
                : qint32(QRandomGenerator::system()->bounded(1, std::numeric_limits<qint32>::max()));
        const SqlResult result = runSql(
            listener,
            QStringLiteral("SELECT pg_try_advisory_lock(%1, %2)").arg(InstanceLockClass).arg(candidate));
        // pg_try_advisory_lock returns false at once when another session holds the number, so the
        // loop moves on to a new candidate.
        if (result.rows.value(0).value(0).toBool())
            taken = candidate;
    }
    if (taken == 0)
        throw Error(QStringLiteral("No instance number could be taken"));
    if (before != 0 && taken != before)
        runSql(m_db, QStringLiteral("UPDATE kit_sessions SET instance = ? WHERE instance = ?"),
               {taken, before});
    m_instance = taken;
    // The signal is connected only on the first listen, so a second listen adds no second handler.
    if (!m_subscribed) {
        connect(listener.driver(), &QSqlDriver::notification, this,
                [this](const QString &channel, QSqlDriver::NotificationSource, const QVariant &payload) {
                    onNotification(channel, payload);
                });
        m_subscribed = true;
    }
    // A new session has no LISTEN of its own, so it is issued on every listen.
    if (!listener.driver()->subscribeToNotification(Channel))
        throw Error(QStringLiteral("Database error: LISTEN failed: %1").arg(listener.lastError().text()));
}

void Relay::checkListener()
{
    // The listening connection holds this instance's lock; asked through the server's connection, so that no
    // statement on the listening one can take a notification in unseen.
    try {
        const SqlResult held =
            runSql(m_db, QStringLiteral("SELECT 1 FROM (%1) live WHERE objid = ?").arg(liveInstances()),
                   {qint64(m_instance)});
        // A row means the lock with this number is still granted, so the listening session is
        // alive.
        if (!held.rows.isEmpty())
            return;
        qCWarning(lcServer, "relay: the connection for notifications was lost; the other servers' changes "
                            "since are missed. Listening again");
        listen();
        qCInfo(lcServer, "relay: instance %d listens again", m_instance);
    } catch (const Error &error) {
        // Errors are only logged; the next timer tick tries again.
        qCWarning(lcServer, "relay: %s", qPrintable(error.message()));
    }
}

Relay::~Relay()
{
    {
        QSqlDatabase listener = QSqlDatabase::database(m_listenerName, false);
        // Closing ends the listening session and so releases the instance lock; the scope ends the
        // handle before removeDatabase.
        listener.close();
    }
    QSqlDatabase::removeDatabase(m_listenerName);
}

bool Relay::othersRunning() const
{
    const SqlResult others =
        runSql(m_db, QStringLiteral("SELECT COUNT(*) FROM (%1) live WHERE objid <> ?").arg(liveInstances()),
               {m_instance});
    // Counts the granted instance locks in this database other than this server's own.
    return others.rows.value(0).value(0).toLongLong() > 0;
}

void Relay::recordSession(int session, const QString &account)
{
    try {
        runSql(m_db, QStringLiteral("INSERT INTO kit_sessions (instance, session, account) VALUES (?, ?, ?)"),
               {m_instance, session, account});
    } catch (const Error &error) {
        // A failure is only logged, and the session goes on without the other instances knowing of
        // it.
        qCWarning(lcServer, "session %d: not recorded for the other instances: %s", session,
                  qPrintable(error.message()));
    }
}

void Relay::forgetSession(int session)
{
    try {
        runSql(m_db, QStringLiteral("DELETE FROM kit_sessions WHERE instance = ? AND session = ?"),
               {m_instance, session});
    } catch (const Error &error) {
        qCWarning(lcServer, "session %d: %s", session, qPrintable(error.message()));
    }
}

void Relay::forgetSessions()
{
    try {
        // Removes every row this instance recorded.
        runSql(m_db, QStringLiteral("DELETE FROM kit_sessions WHERE instance = ?"), {m_instance});
    } catch (const Error &error) {
        qCWarning(lcServer, "%s", qPrintable(error.message()));
    }
}

bool Relay::loggedOnElsewhere(const QString &account) const
{
    // Only other live instances count, so rows left by a dead server are ignored.
    const SqlResult found =
        runSql(m_db,
               QStringLiteral("SELECT 1 FROM kit_sessions WHERE account = ? AND instance <> ? "
                              "AND instance IN (%1) LIMIT 1")
                   .arg(liveInstances()),
               {account, m_instance});
    return !found.rows.isEmpty();
}

void Relay::publish(const QSqlDatabase &db, const QCborMap &message)
{
    const QByteArray cbor = message.toCborValue().toCbor();
    QString payload = QString::number(m_instance) + u':';
    // Base64 makes 4 characters of each 3 bytes, rounded up. 5000 bytes of CBOR give 6668
    // characters and fit with the prefix; 6000 bytes give 8000 and go to kit_relay.
    if ((cbor.size() + 2) / 3 * 4 + payload.size() <= MaxNotifyPayload) {
        payload += QString::fromLatin1(cbor.toBase64());
    } else {
        // Pruning before each insert keeps kit_relay from growing.
        runSql(db, PruneOld);
        const SqlResult row =
            runSql(db,
                   QStringLiteral(
                       "INSERT INTO kit_relay (created, payload) VALUES (CURRENT_TIMESTAMP, ?) RETURNING id"),
                   {cbor});
        // Base64 text never holds '#', so the mark tells a row reference from an inline message.
        payload += u'#' + QString::number(row.rows.value(0).value(0).toLongLong());
    }
    // The channel is a constant written into the SQL; the payload is bound.
    runSql(db, QStringLiteral("SELECT pg_notify('%1', ?)").arg(Channel), {payload});
}

void Relay::onNotification(const QString &channel, const QVariant &payload)
{
    if (channel != Channel)
        return;
    const QString text = payload.toString();
    const qsizetype colon = text.indexOf(u':');
    // A payload without a prefix before its colon is ignored. So is one carrying this server's own
    // instance number, since the listening session receives its own server's notifications too.
    if (colon <= 0 || QStringView(text).left(colon).toInt() == m_instance)
        return;
    QByteArray cbor;
    const QStringView body = QStringView(text).mid(colon + 1);
    try {
        if (body.startsWith(u'#')) {
            // The stored row is read through m_db; the listening connection runs no statements
            // here.
            const SqlResult row = runSql(m_db, QStringLiteral("SELECT payload FROM kit_relay WHERE id = ?"),
                                         {body.mid(1).toLongLong()});
            // A row that is already gone yields an empty array, which ends up reported as
            // unreadable below.
            cbor = row.rows.value(0).value(0).toByteArray();
        } else {
            cbor = QByteArray::fromBase64(body.toLatin1());
        }
    } catch (const Error &error) {
        qCWarning(lcServer, "relay: a message of instance %s is lost: %s", qPrintable(text.left(colon)),
                  qPrintable(error.message()));
        return;
    }
    // CBOR that is broken or is not a map gives an empty map.
    const QCborMap message = QCborValue::fromCbor(cbor).toMap();
    if (message.isEmpty()) {
        qCWarning(lcServer, "relay: an unreadable message of instance %s", qPrintable(text.left(colon)));
        return;
    }
    emit received(message);
}

} // namespace kit::server::internal
