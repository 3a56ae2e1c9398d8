#pragma once

#include <QCborMap>
#include <QObject>
#include <QSqlDatabase>
#include <QTimer>

namespace kit::server::internal {

// Servers on one PostgreSQL database tell each other what they committed and announced, so that each can
// pass it on to its own sessions: NOTIFY on the channel kit_relay, in the writer's transaction, so that a
// message goes out with the commit (in commit order) or not at all. A message larger than NOTIFY takes waits
// in the table kit_relay and the notification names its row. Notifications arrive on a connection of their
// own, which also holds an advisory lock for as long as this server runs: the others tell the live instances
// by it. A lost listening connection is found by its lock and opened again.
class Relay : public QObject {
    Q_OBJECT
public:
    // `db` is the server's connection, open on PostgreSQL; throws kit::Error when the listening connection
    // or the tables cannot be made.
    explicit Relay(const QSqlDatabase &db, int checkIntervalMs = 5000, QObject *parent = nullptr);
    ~Relay() override;

    // Sends `message` to the other instances through `db` (the server's connection, maybe inside a
    // transaction); throws kit::Error.
    void publish(const QSqlDatabase &db, const QCborMap &message);

    // Whether another instance runs on the database now. Throws kit::Error.
    bool othersRunning() const;
    // The logged-on sessions of this instance (table kit_sessions), for the others' log-on check; a failure
    // is logged and costs only that check.
    void recordSession(int session, const QString &account);
    void forgetSession(int session);
    void forgetSessions();
    // Whether a session of `account` is recorded at another running instance. Throws kit::Error.
    bool loggedOnElsewhere(const QString &account) const;

signals:
    // A message of another instance.
    void received(const QCborMap &message);

private:
    void listen(); // throws kit::Error
    void checkListener();
    void onNotification(const QString &channel, const QVariant &payload);

    QSqlDatabase m_db;
    QString m_listenerName;
    qint32 m_instance = 0;
    bool m_subscribed = false;
    QTimer m_check;
};

} // namespace kit::server::internal
