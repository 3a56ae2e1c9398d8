#pragma once

// A raw protocol peer for tests of a server: frames over a QTcpSocket, replies kept by id with the moment
// they arrived (a count over every peer of the test), everything else queued in `pushed`; and rawFrame() and
// arrayOf() for frames and CBOR the kit's encoder would never write.
//
//   RawPeer peer(port);
//   QVERIFY(peer.logon(QStringLiteral("u1"), QStringLiteral("pw"))[kit::proto::key::Verified].toBool());

#include "kit/protocol.h"
#include "kit/types.h"
#include "kit/wire.h"

#include <QCborArray>
#include <QCborMap>
#include <QCoreApplication>
#include <QHash>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <optional>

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
    // Connects to the port on the loopback address, from the address `from` when one is given (every
    // 127.x.y.z address is a loopback address of its own).
    explicit RawPeer(quint16 port, const kit::WireLimits &limits = {}, const QHostAddress &from = {})
        : m_reader(limits)
    {
        connect(&socket, &QTcpSocket::readyRead, this, &RawPeer::onReadyRead);
        if (!from.isNull() && !socket.bind(from))
            qWarning("peer: cannot bind %s: %s", qPrintable(from.toString()),
                     qPrintable(socket.errorString()));
        socket.connectToHost(QHostAddress::LocalHost, port);
        socket.waitForConnected(10000);
    }

    QTcpSocket socket;
    QList<QCborMap> pushed;
    QList<QCborMap> received; // replies and pushed messages, in the order they came
    qint64 bytesReceived = 0; // as they came over the connection

    bool isConnected() const { return socket.state() == QAbstractSocket::ConnectedState; }
    void send(const QCborMap &message) { socket.write(kit::encodeFrame(message)); }
    void stopReading()
    {
        disconnect(&socket, &QTcpSocket::readyRead, this, &RawPeer::onReadyRead);
        socket.setReadBufferSize(1024);
    }

    // Sends the message under the next id and returns that id.
    qint64 post(QCborMap message)
    {
        const qint64 id = ++m_lastId;
        message[kit::proto::key::Id] = id;
        send(message);
        return id;
    }
    bool hasReply(qint64 id) const { return m_replies.contains(id); }
    // When the reply came, counted over every peer: a later reply has a larger number; 0 before it came.
    qint64 arrival(qint64 id) const { return m_replies.value(id).arrival; }
    // Waits for the reply or the end of the connection (20 s at most); the reply, or an empty map.
    QCborMap waitForReply(qint64 id)
    {
        if (!QTest::qWaitFor([&] { return hasReply(id) || !isConnected(); }, 20000))
            qWarning("no reply to request %lld", id);
        return m_replies.value(id).message;
    }
    QCborMap request(const QCborMap &message) { return waitForReply(post(message)); }

    static QCborMap logonMessage(const QString &user, const QString &password)
    {
        QCborMap m;
        m[kit::proto::key::Type] = kit::proto::type::Logon;
        m[kit::proto::key::User] = user;
        m[kit::proto::key::Password] = password;
        m[kit::proto::key::App] = QCoreApplication::applicationName();
        m[kit::proto::key::Version] = QStringLiteral("1.0");
        return m;
    }
    QCborMap logon(const QString &user, const QString &password)
    {
        return request(logonMessage(user, password));
    }

    QCborMap open(const QString &provider, const kit::Params &params, std::optional<qint64> ds = std::nullopt,
                  const QString &filter = {})
    {
        return request(openMessage(provider, params, ds, filter));
    }
    static QCborMap openMessage(const QString &provider, const kit::Params &params,
                                std::optional<qint64> ds = std::nullopt, const QString &filter = {})
    {
        QCborMap m;
        m[kit::proto::key::Type] = kit::proto::type::Open;
        m[kit::proto::key::Kind] = kit::proto::kindName(kit::proto::Kind::Provider);
        m[kit::proto::key::Name] = provider;
        m[kit::proto::key::Params] = kit::proto::encodeParams(params);
        if (ds)
            m[kit::proto::key::DataSet] = *ds;
        if (!filter.isEmpty())
            m[kit::proto::key::Filter] = filter;
        return m;
    }

    QCborMap apply(const QString &applyId, const QCborArray &sets)
    {
        QCborMap m;
        m[kit::proto::key::Type] = kit::proto::type::Apply;
        m[kit::proto::key::ApplyId] = applyId;
        m[kit::proto::key::Sets] = sets;
        return request(m);
    }

    QCborMap exec(const QString &procedure, const kit::Params &params,
                  kit::proto::Kind kind = kit::proto::Kind::StoredProc,
                  const QString &type = kit::proto::type::Exec)
    {
        QCborMap m;
        m[kit::proto::key::Type] = type;
        m[kit::proto::key::Kind] = kit::proto::kindName(kind);
        m[kit::proto::key::Name] = procedure;
        m[kit::proto::key::Params] = kit::proto::encodeParams(params);
        return request(m);
    }

    // A request that every session gets a reply to, logged on or not.
    static QCborMap syncMessage()
    {
        QCborMap m;
        m[kit::proto::key::Type] = kit::proto::type::Applied;
        m[kit::proto::key::ApplyId] = QStringLiteral("sync");
        return m;
    }
    // A round trip: whatever the server pushed before answering it has arrived by now.
    bool sync() { return request(syncMessage())[kit::proto::key::Ok].toBool(); }

    // Waits until that many messages of the type have been pushed.
    bool waitFor(const QString &type, int count = 1)
    {
        return QTest::qWaitFor([&] { return countOf(type) >= count; }, 10000);
    }

    int countOf(const QString &type) const
    {
        return int(std::count_if(pushed.cbegin(), pushed.cend(), [&](const QCborMap &m) {
            return m[kit::proto::key::Type].toString() == type;
        }));
    }

    QList<QCborMap> take(const QString &type)
    {
        QList<QCborMap> found;
        for (auto it = pushed.begin(); it != pushed.end();) {
            if ((*it)[kit::proto::key::Type].toString() == type) {
                found.append(*it);
                it = pushed.erase(it);
            } else {
                ++it;
            }
        }
        return found;
    }

private:
    struct Reply {
        QCborMap message;
        qint64 arrival = 0;
    };

    static qint64 nextArrival()
    {
        static qint64 count = 0;
        return ++count;
    }

    void onReadyRead()
    {
        const QByteArray bytes = socket.readAll();
        bytesReceived += bytes.size();
        m_reader.feed(bytes);
        while (std::optional<QCborMap> message = m_reader.next()) {
            received.append(*message);
            if ((*message)[kit::proto::key::Type].toString() == kit::proto::type::Reply)
                m_replies.insert((*message)[kit::proto::key::Id].toInteger(), {*message, nextArrival()});
            else
                pushed.append(*message);
        }
        if (m_reader.failed())
            qWarning("peer: %s", qPrintable(m_reader.error()));
    }

    kit::FrameReader m_reader;
    QHash<qint64, Reply> m_replies;
    qint64 m_lastId = 0;
};
