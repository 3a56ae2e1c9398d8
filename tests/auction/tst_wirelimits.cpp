// What a real kvz-server takes from a peer: frames that would cost far more memory than their bytes, large
// frames or unread answers before log-on and unfinished frames close that connection and nothing else; real
// applies of many rows and photos still pass; only complete frames keep a session from its idle timeout; and
// it listens on the loopback address unless told otherwise.

#include "../kit/rawpeer.h"
#include "kvzserverprocess.h"

#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/protocol.h"
#include "kit/wire.h"

#include <QCborArray>
#include <QFile>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTest>
#include <QtEndian>

#include <memory>

using kit::ClientDataSet;
using kit::ClientSocket;
using kit::proto::DeltaRow;
namespace key = kit::proto::key;
namespace type = kit::proto::type;

namespace {

constexpr int KiB = 1024;
constexpr int MiB = 1024 * KiB;
const QString Lots = QStringLiteral("tblSupplyFilteredKweker");

QByteArray noise(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

// A message {t: messageType, code: 1, x: raw CBOR}.
QByteArray messageWith(const QString &messageType, const QByteArray &x)
{
    return QByteArray("\xa3", 1) + QCborValue(key::Type).toCbor() + QCborValue(messageType).toCbor() +
           QCborValue(key::Code).toCbor() + QCborValue(1).toCbor() +
           QCborValue(QStringLiteral("x")).toCbor() + x;
}

QByteArray lengthOnly(quint32 length)
{
    QByteArray head(4, Qt::Uninitialized);
    qToBigEndian<quint32>(length, head.data());
    return head;
}

// The address the listening socket on this port is bound to, as the kernel lists it in /proc/net/tcp.
QString listeningAddress(quint16 port)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return QStringLiteral("(no /proc/net/tcp)");
    table.readLine(); // column names
    while (!table.atEnd()) {
        const QList<QByteArray> columns = table.readLine().simplified().split(' ');
        if (columns.size() < 4 || columns.at(3) != "0A") // LISTEN
            continue;
        const QList<QByteArray> local = columns.at(1).split(':');
        if (local.size() != 2 || local.at(1).toUInt(nullptr, 16) != port)
            continue;
        // The address in network order, printed as a number of this machine's byte order.
        const quint32 printed = local.at(0).toUInt(nullptr, 16);
        return QHostAddress(qFromBigEndian<quint32>(&printed)).toString();
    }
    return QStringLiteral("(not listening)");
}

} // namespace

class TestWireLimits : public QObject {
    Q_OBJECT

private:
    KvzServerProcess m_server;
    QStringList m_args;
    std::unique_ptr<ClientSocket> m_grower; // 1001, logged on while the hostile peers come and go

    // Restarts the server on the same database when it runs with other options.
    bool runWith(const QStringList &args)
    {
        if (m_server.isRunning() && args == m_args)
            return true;
        m_args = args;
        return m_server.start(args);
    }

    // The lots of 1001 as a fresh client of the grower reads them.
    int lotCount(ClientSocket &socket)
    {
        ClientDataSet lots;
        lots.setSocket(&socket);
        lots.setName(Lots);
        lots.params().set(QStringLiteral("producerid"), 1001);
        lots.setProviderFilter(QStringLiteral("splproducerid=1001"));
        lots.open();
        return lots.recordCount();
    }

    // A fresh client logs on after the hostile peer is gone and reads a table: the server lives on. The users
    // take turns, so none logs on again while the server may still hold its previous session.
    void serverStillWorks()
    {
        static const QStringList users{QStringLiteral("2001"), QStringLiteral("2002"), QStringLiteral("3001"),
                                       QStringLiteral("4001"), QStringLiteral("5001")};
        static int turn = 0;
        ClientSocket socket;
        socket.setAppName(QStringLiteral("tst_wirelimits"));
        QVERIFY(m_server.logOn(socket, users.at(turn++ % users.size())));
        ClientDataSet packaging;
        packaging.setSocket(&socket);
        packaging.setName(QStringLiteral("tblEmballage"));
        packaging.open();
        QVERIFY(packaging.recordCount() > 0);
    }

    // What the server logged since `from` (a size of its stderr) mentions `text`.
    bool loggedSince(qsizetype from, const QString &text) const
    {
        return QString::fromUtf8(m_server.stderrText().mid(from)).contains(text);
    }

    static QCborMap codedMessage(int code, const QString &text)
    {
        QCborMap coded;
        coded[key::Type] = type::Coded;
        coded[key::Code] = code;
        coded[key::Text] = text;
        return coded;
    }

    // A raw connection to the server, logged on as grower 1002 when asked; null when either fails.
    std::unique_ptr<RawPeer> rawPeer(bool loggedOn)
    {
        auto peer = std::make_unique<RawPeer>(m_server.port());
        const QString user = QStringLiteral("1002");
        if (!peer->isConnected() ||
            (loggedOn && !peer->logon(user, KvzServerProcess::demoPassword(user))[key::Verified].toBool()))
            return nullptr;
        return peer;
    }

private slots:
    void initTestCase()
    {
        // No idle timeout: here only the limits close a connection.
        QVERIFY2(runWith({QStringLiteral("--idle-timeout"), QStringLiteral("0")}),
                 qPrintable(m_server.errorString()));
        m_grower = std::make_unique<ClientSocket>();
        m_grower->setAppName(QStringLiteral("tst_wirelimits"));
        QVERIFY(m_server.logOn(*m_grower, QStringLiteral("1001")));
    }

    void hostileFrameClosesOnlyThatConnection_data()
    {
        QTest::addColumn<bool>("loggedOn");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("reason"); // as the server logs it

        // 13 KB sent; inflated, 3 MB of [[]] that would take 180 MB as QCborValues.
        QTest::newRow("before log-on: deflated nested arrays")
            << false << kit::encodeFramePayload(messageWith(type::Logon, arrayOf(1500000, "\x81\x80")))
            << QStringLiteral("oversized compressed payload");
        QTest::newRow("before log-on: an unfinished frame of 60 MiB")
            << false << lengthOnly(60 * MiB) + QByteArray(1, 0) + noise(MiB, 1)
            << QStringLiteral("exceeds the limit");
        QCborMap logon;
        logon[key::Type] = type::Logon;
        logon[key::Id] = 1;
        logon[key::User] = QStringLiteral("1001");
        logon[key::Password] = QString::fromLatin1(noise(17 * KiB, 2).toHex());
        QTest::newRow("before log-on: a log-on of 34 KiB, not deflated")
            << false << rawFrame(logon.toCborValue().toCbor(), 0) << QStringLiteral("exceeds the limit");
        QCborMap open;
        open[key::Type] = type::Open;
        open[key::Id] = 2;
        QTest::newRow("before log-on: 200000 requests, no refusal read")
            << false << kit::encodeFrame(open).repeated(200000) << QStringLiteral("output unread");
        QTest::newRow("before log-on: arrays nested 40 deep")
            << false << rawFrame(messageWith(type::Logon, QByteArray(39, '\x81') + '\x80'), 0)
            << QStringLiteral("nested deeper than");

        // 17 KB sent; 320 MB as QCborValues.
        QTest::newRow("after log-on: 4 million empty arrays, deflated")
            << true << kit::encodeFramePayload(messageWith(type::Coded, arrayOf(4000000, "\x80")))
            << QStringLiteral("arrays, maps and tags");
        QTest::newRow("after log-on: tags nested 40 deep")
            << true << rawFrame(messageWith(type::Coded, QByteArray(40, '\xc6') + '\x01'), 0)
            << QStringLiteral("nested deeper than");
        QTest::newRow("after log-on: 2 million values, deflated")
            << true << kit::encodeFramePayload(messageWith(type::Coded, arrayOf(2000000, "\x01")))
            << QStringLiteral("more than %1 values").arg(kit::WireLimits().maxElements);
    }

    void hostileFrameClosesOnlyThatConnection()
    {
        QFETCH(bool, loggedOn);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, reason);
        const std::unique_ptr<RawPeer> connection = rawPeer(loggedOn);
        QVERIFY(connection);
        RawPeer &peer = *connection;
        const qsizetype logFrom = m_server.stderrText().size();
        peer.stopReading(); // nothing the server says is read
        peer.socket.write(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(loggedSince(logFrom, reason), 20000);
        peer.socket.setReadBufferSize(0); // reading again, the peer sees that the server has closed it
        QTRY_VERIFY_WITH_TIMEOUT(!peer.isConnected(), 10000);

        QVERIFY(m_grower->isActive());
        QVERIFY(lotCount(*m_grower) > 0);
        serverStillWorks();
    }

    void realMessagesPass_data()
    {
        QTest::addColumn<int>("lots");
        QTest::addColumn<int>("photoBytes"); // of each lot; 0: none
        QTest::newRow("2000 new lots with dates in one apply") << 2000 << 0;
        QTest::newRow("20 new lots with a 100 KB photo each") << 20 << 100 * KiB;
    }

    void realMessagesPass()
    {
        QFETCH(int, lots);
        QFETCH(int, photoBytes);
        const int before = lotCount(*m_grower);

        const QDateTime delivery(QDate(2026, 11, 2), QTime(7, 30));
        QCborArray rows;
        for (int i = 0; i < lots; ++i) {
            DeltaRow lot;
            lot.op = DeltaRow::Op::Insert;
            lot.current = {{QStringLiteral("splproducerid"), 1001},
                           {QStringLiteral("splboxes"), 1 + i % 40},
                           {QStringLiteral("splboxcontent"), 100},
                           {QStringLiteral("spldeliverdate"), delivery.addDays(i % 5)},
                           {QStringLiteral("splselldate"), delivery.addDays(1 + i % 5)},
                           {QStringLiteral("splremark"), QStringLiteral("partij %1 – één kuil").arg(i)}};
            if (photoBytes > 0)
                lot.current.insert(QStringLiteral("splPhoto"),
                                   QByteArray("\xff\xd8\xff\xe0", 4) + noise(photoBytes, quint32(i)));
            rows.append(kit::proto::encodeDelta(lot));
        }
        QCborMap apply;
        apply[key::Type] = type::Apply;
        apply[key::ApplyId] = QStringLiteral("tst_wirelimits-%1").arg(QTest::currentDataTag());
        apply[key::Sets] = QCborArray{QCborMap{{key::Name, Lots}, {key::Rows, rows}}};
        m_grower->call(apply);
        QVERIFY(m_grower->isActive());
        QCOMPARE(lotCount(*m_grower), before + lots);
    }

    void onlyCompleteFramesKeepASessionAlive_data()
    {
        QTest::addColumn<bool>("loggedOn");
        QTest::newRow("before log-on") << false;
        QTest::newRow("after log-on") << true;
    }

    void onlyCompleteFramesKeepASessionAlive()
    {
        QFETCH(bool, loggedOn);
        QVERIFY2(runWith({QStringLiteral("--idle-timeout"), QStringLiteral("2")}),
                 qPrintable(m_server.errorString()));
        const std::unique_ptr<RawPeer> connection = rawPeer(loggedOn);
        QVERIFY(connection);
        RawPeer &peer = *connection;
        const qsizetype logFrom = m_server.stderrText().size();
        const QByteArray frame =
            kit::encodeFrame(codedMessage(100, QStringLiteral("a keep-alive sent one byte at a time")));
        // Many bytes within the idle time, but never a whole frame.
        qsizetype sent = 0;
        while (sent < frame.size() && peer.isConnected()) {
            peer.socket.write(frame.mid(sent++, 1));
            QTest::qWait(250);
        }
        QVERIFY2(!peer.isConnected(), "the trickle kept the session open until the frame was complete");
        QTRY_VERIFY_WITH_TIMEOUT(loggedSince(logFrom, QStringLiteral("no complete frame")), 10000);
        serverStillWorks();
    }

    void maxFrameOption()
    {
        QVERIFY2(runWith({QStringLiteral("--idle-timeout"), QStringLiteral("0"),
                          QStringLiteral("--max-frame"), QStringLiteral("1")}),
                 qPrintable(m_server.errorString()));
        const std::unique_ptr<RawPeer> connection = rawPeer(true);
        QVERIFY(connection);
        RawPeer &peer = *connection;
        const qsizetype logFrom = m_server.stderrText().size();
        peer.send(codedMessage(1, QString::fromLatin1(noise(MiB, 3).toBase64()))); // 1.3 MiB as sent
        QTRY_VERIFY_WITH_TIMEOUT(loggedSince(logFrom, QStringLiteral("exceeds the limit")), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!peer.isConnected(), 10000);
        serverStillWorks();
    }

    void listensOnLoopbackUnlessTold_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("address");
        QTest::newRow("by default") << QStringList() << QStringLiteral("127.0.0.1");
        QTest::newRow("--address 0.0.0.0")
            << QStringList{QStringLiteral("--address"), QStringLiteral("0.0.0.0")}
            << QStringLiteral("0.0.0.0");
    }

    void listensOnLoopbackUnlessTold()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, address);
        QVERIFY2(runWith(args), qPrintable(m_server.errorString()));
        QCOMPARE(listeningAddress(m_server.port()), address);
        serverStillWorks();
    }
};

QTEST_GUILESS_MAIN(TestWireLimits)
#include "tst_wirelimits.moc"
