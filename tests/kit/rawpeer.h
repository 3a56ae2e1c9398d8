#pragma once

// A raw protocol peer for tests of a server: frames over a QTcpSocket, replies by id, everything else queued;
// and rawFrame() and arrayOf() for frames and CBOR the kit's encoder would never write.

#include "kit/protocol.h"
#include "kit/wire.h"

#include <QCoreApplication>
#include <QHash>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

// A frame around the payload as it is, with the flag byte given.
inline QByteArray rawFrame(const QByteArray &payload, char flag)
{
    QByteArray frame(5, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(payload.size() + 1), frame.data());
    frame[4] = flag;
    return frame + payload;
}

// Raw CBOR: an array of n copies of an item, its length in the 4-byte form.
inline QByteArray arrayOf(quint32 n, const QByteArray &item)
{
    QByteArray head(5, Qt::Uninitialized);
    head[0] = char(0x9a);
    qToBigEndian<quint32>(n, head.data() + 1);
    return head + item.repeated(n);
}

class RawPeer : public QObject {
public:
    explicit RawPeer(quint16 port, const kit::WireLimits &limits = {}) : m_reader(limits)
    {
        connect(&socket, &QTcpSocket::readyRead, this, &RawPeer::onReadyRead);
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(10000);
    }

    QTcpSocket socket;
    QList<QCborMap> pushed;

    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QCborMap &message) { socket.write(kit::encodeFrame(message)); }
    void stopReading()
    {
        disconnect(&socket, &QTcpSocket::readyRead, this, &RawPeer::onReadyRead);
        socket.setReadBufferSize(1024);
    }

    // The reply, or an empty map when none came before the connection closed or the time ran out.
    QCborMap request(QCborMap message)
    {
        const qint64 id = ++m_lastId;
        message[kit::proto::key::Id] = id;
        send(message);
        if (!QTest::qWaitFor([&] { return m_replies.contains(id) || !isConnected(); }, 20000))
            qWarning("no reply to request %lld", id);
        return m_replies.take(id);
    }

    QCborMap logon(const QString &user, const QString &password)
    {
        QCborMap m;
        m[kit::proto::key::Type] = kit::proto::type::Logon;
        m[kit::proto::key::User] = user;
        m[kit::proto::key::Password] = password;
        m[kit::proto::key::App] = QCoreApplication::applicationName();
        m[kit::proto::key::Version] = QStringLiteral("1.0");
        return request(m);
    }

private:
    void onReadyRead()
    {
        m_reader.feed(socket.readAll());
        while (std::optional<QCborMap> message = m_reader.next()) {
            if ((*message)[kit::proto::key::Type].toString() == kit::proto::type::Reply)
                m_replies.insert((*message)[kit::proto::key::Id].toInteger(), *message);
            else
                pushed.append(*message);
        }
        if (m_reader.failed())
            qWarning("peer: %s", qPrintable(m_reader.error()));
    }

    kit::FrameReader m_reader;
    QHash<qint64, QCborMap> m_replies;
    qint64 m_lastId = 0;
};
