#pragma once

#include "messagedecoder.h"
#include "wire.h"

#include <QCborMap>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariantMap>

class QTcpSocket;

namespace kit {

class ClientDataSet;

// The client's one connection to a server: log-on, request/reply with a reply limit, broadcasts to signals
// and to the open data sets, and the apply of change logs.
class ClientSocket : public QObject {
    Q_OBJECT
public:
    explicit ClientSocket(QObject *parent = nullptr);
    ~ClientSocket() override;

    // Where to connect: a dotted address or a host name, whichever was set last.
    void setAddress(const QString &address);
    QString address() const { return m_address; }
    void setHost(const QString &host);
    QString host() const { return m_host; }
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    void setUserName(const QString &userName) { m_userName = userName; }
    QString userName() const { return m_userName; }
    void setPassword(const QString &password) { m_password = password; }
    void setAppName(const QString &appName) { m_appName = appName; }
    QString appName() const { return m_appName; }
    void setAppVersion(const QString &appVersion) { m_appVersion = appVersion; }
    QString appVersion() const { return m_appVersion; }
    void setReplyTimeout(int ms) { m_replyTimeout = ms; }
    int replyTimeout() const { return m_replyTimeout; }
    // Takes effect for frames sent from now on and for the next connection's reader.
    void setWireLimits(const WireLimits &limits) { m_limits = limits; }
    WireLimits wireLimits() const { return m_limits; }

    // Connects asynchronously and logs on once connected; the answer raises logonParams().
    void open();
    void close();
    bool isActive() const { return m_connected; }
    bool isLoggedOn() const { return m_logonDone && m_verified; }
    QVariantMap logonParameters() const { return m_logonParams; }
    // Waits (processing events) for the log-on answer and returns whether the server verified the user;
    // throws kit::Error on time-out or when the connection fails.
    bool waitForLogon(int ms);

    // Sends a request and waits in a nested event loop for its reply, at most replyTimeout() ms. Returns the
    // reply; throws kit::Error with the server's message and kind, Timeout, or Disconnected.
    QCborMap call(QCborMap request);
    // Sends a message that has no reply.
    void send(const QCborMap &message);
    void sendCodedMessage(int code, const QString &text);

    // Every change log of these data sets in one server transaction; see ClientDataSet::applyUpdates().
    void applyUpdates(const QList<ClientDataSet *> &sets);
    // Whether the server committed the apply with that id (after a time-out, for example).
    bool applyCommitted(const QString &applyId);
    // The id an apply of exactly these sets would reuse: set when an apply of unchanged change logs timed out
    // or lost its connection; empty otherwise.
    QString pendingApplyId(const QList<ClientDataSet *> &sets) const;

    QString fetchMemo(const QString &table, const QString &keyColumn, const QVariant &keyValue,
                      const QString &memoColumn);

    // Results of data sets opened with the cache enabled, kept until cleared.
    void clearCache() { m_cache.clear(); }
    int cacheSize() const { return int(m_cache.size()); }

    // Bytes read from the server since this object was made, as they travelled (compressed or not).
    qint64 bytesReceived() const { return m_bytesReceived; }

signals:
    void statusChanged(bool active, const QString &text);
    void logonParams(bool verified, const QVariantMap &params);
    void serverText(const QString &text);
    void codedMessage(int code, const QString &text);
    void serverTerminate(const QString &text);

private:
    friend class ClientDataSet;
    using Message = DecodedMessage;
    struct Pending;
    struct ApplyAttempt {
        QString id;
        QList<QPair<QPointer<ClientDataSet>, quint64>> sets; // each set with its change-log version
    };

    void onConnected();
    void onDisconnected();
    void onReadyRead();
    void onError();
    void connectionLost(const QString &text);
    void scheduleDispatch();
    void dispatchInbox();
    void dispatch(Message &message);
    Message exchange(QCborMap request);
    void failPending();
    bool matchesAttempt(const QList<ClientDataSet *> &sets) const;

    qint64 registerDataSet(ClientDataSet *dataSet);
    void unregisterDataSet(qint64 id);
    std::optional<Message> cached(const QString &key) const;
    void store(const QString &key, const Message &reply) { m_cache.insert(key, reply); }

    QString m_address = QStringLiteral("127.0.0.1");
    QString m_host;
    quint16 m_port = 9000;
    QString m_userName;
    QString m_password;
    QString m_appName;
    QString m_appVersion;
    int m_replyTimeout = 15000;
    WireLimits m_limits;

    QTcpSocket *m_socket = nullptr;
    FrameReader m_reader;
    bool m_connected = false;
    QString m_lastStatus;
    QString m_lastError;
    qint64 m_nextId = 1;
    qint64 m_bytesReceived = 0;
    qint64 m_logonId = 0;
    bool m_logonDone = false;
    bool m_verified = false;
    QVariantMap m_logonParams;

    QHash<qint64, Pending *> m_pending;
    QList<Message>
        m_inbox; // messages for signals and data sets, dispatched outside the socket's read handler
    bool m_dispatchScheduled = false;

    QHash<qint64, QPointer<ClientDataSet>> m_dataSets;
    qint64 m_nextDataSetId = 1;
    QHash<QString, Message> m_cache;
    ApplyAttempt m_lastApply;
};

} // namespace kit
