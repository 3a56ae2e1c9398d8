#pragma once

#include "kit/wire.h"

#include <QHostAddress>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

class QTcpSocket;

namespace kit::server {

// One client connection: decodes its frames, sends ours, and cuts it off on bad input, a backlog of unsent
// output beyond the bound, or no complete frame within the idle time. Until log-on only small frames are
// read and little output may wait unread. Owned by the Server.
class Session : public QObject {
    Q_OBJECT

public:
    struct Limits {
        WireLimits wire;
        qint64 logonFrameLimit = 16 * 1024;
        qint64 outputBound = 16 * 1024 * 1024;
        int idleTimeoutMs = 5 * 60 * 1000;
    };

    Session(int id, QTcpSocket *socket, const Limits &limits, QObject *parent = nullptr);
    ~Session() override;

    int id() const { return m_id; }
    bool isVerified() const { return m_verified; }
    QString user() const { return m_user; }
    QString app() const { return m_app; }
    QString version() const { return m_version; }
    QVariantMap account() const { return m_account; }
    QHostAddress peerAddress() const;
    // The limits of this connection's frames, and when its replies are deflated.
    const WireLimits &wire() const { return m_limits.wire; }
    // False once the session is being cut off or closed; sends are then dropped.
    bool isOpen() const { return !m_closing; }

    void setAccount(const QVariantMap &account) { m_account = account; }
    void send(const QCborMap &message);
    void sendFrame(const QByteArray &frame);
    // Sends what is pending, then closes.
    void close();

    // While a reply is being prepared elsewhere, what is sent meanwhile waits behind it: hold() keeps the
    // frames, release() sends the reply and then them.
    void hold();
    void release(const QByteArray &reply);
    // Closes at once, logging why.
    void abort(const QString &why);

signals:
    void messageReceived(const QCborMap &message);
    void disconnected();

private:
    friend class Server;
    void setLoggedOn(const QString &user, const QString &app, const QString &version);
    void onReadyRead();
    void sendHeld();

    int m_id;
    QTcpSocket *m_socket;
    Limits m_limits;
    FrameReader m_reader;
    QTimer m_idle;
    bool m_closing = false;
    bool m_verified = false;
    bool m_triedLogon = false; // one log-on per connection
    bool m_holding = false;
    QList<QByteArray> m_held;
    qint64 m_heldBytes = 0;
    // A read runs for this session; its later messages wait their turn. A session that ends meanwhile is
    // deleted once the read is done (the read uses it).
    bool m_reading = false;
    QList<QCborMap> m_waiting;
    bool m_gone = false;
    QString m_user;
    QString m_app;
    QString m_version;
    QVariantMap m_account;
};

} // namespace kit::server
