// Connections that never log on, each sending the worst that kvz-server still reads before log-on: frames
// that inflate to the 16 KiB limit and decode to the most heap the shape limits allow, a stream of small
// requests whose refusals it never reads, and last an unfinished frame of 16 KiB that it holds. Prints the
// server's resident memory after each step and its peak, beside the idle server's as the baseline.
#include "../tests/auction/kvzserverprocess.h"
#include "kit/clientsocket.h"
#include "kit/protocol.h"
#include "kit/server/serversettings.h"
#include "kit/wire.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

const qint64 LogonFrame = kit::server::ServerSettings().logonFrameLimit;

// A request the server refuses before log-on, with an entry "x": [[1, 1, 1], ...] that fills the payload to
// the limit with as many arrays as the shape check lets through: the dearest message to decode before log-on.
QByteArray dearestFrame()
{
    const QByteArray head = QByteArray("\xa3", 1) + QCborValue(kit::proto::key::Type).toCbor() +
                            QCborValue(kit::proto::type::Open).toCbor() +
                            QCborValue(kit::proto::key::Id).toCbor() + QCborValue(1).toCbor() +
                            QCborValue(QStringLiteral("x")).toCbor();
    const quint16 items = quint16((LogonFrame - head.size() - 3) / 4);
    QByteArray count(2, Qt::Uninitialized);
    qToBigEndian<quint16>(items, count.data());
    const QByteArray payload = head + '\x99' + count + QByteArray("\x83\x01\x01\x01").repeated(items);
    const QByteArray frame = kit::encodeFramePayload(payload);

    kit::WireLimits beforeLogon;
    beforeLogon.maxFrame = beforeLogon.maxInflated = LogonFrame;
    kit::FrameReader reader(beforeLogon);
    reader.feed(frame);
    if (!reader.next())
        qFatal("the frame is not within the limits: %s", qPrintable(reader.error()));
    return frame;
}

QByteArray unfinishedFrame()
{
    QByteArray frame(5, '\0');
    qToBigEndian<quint32>(quint32(LogonFrame), frame.data());
    return frame + QByteArray(LogonFrame - 2, 'x');
}

qint64 cpuTicks(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong(); // utime + stime
}

// Sends what the sockets hold, then waits until the server has used no CPU for a second: it has read and
// answered everything.
void settle(const std::vector<std::unique_ptr<QTcpSocket>> &peers, qint64 pid)
{
    QElapsedTimer waited;
    waited.start();
    qint64 last = -1;
    int quiet = 0;
    while (quiet < 4 && waited.elapsed() < 300000) {
        QEventLoop loop;
        QTimer::singleShot(250, &loop, &QEventLoop::quit);
        loop.exec();
        const qint64 now = cpuTicks(pid);
        const bool sending = std::any_of(peers.begin(), peers.end(), [](const auto &peer) {
            return peer->state() == QAbstractSocket::ConnectedState && peer->bytesToWrite() > 0;
        });
        quiet = now == last && !sending ? quiet + 1 : 0;
        last = now;
    }
}

// Lets the peers read what the server sent them, so each sees whether the server has closed it; the number
// still connected.
int stillOpen(const std::vector<std::unique_ptr<QTcpSocket>> &peers)
{
    for (const auto &peer : peers)
        peer->setReadBufferSize(0);
    QEventLoop loop;
    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
    loop.exec();
    return int(std::count_if(peers.begin(), peers.end(), [](const auto &peer) {
        return peer->state() == QAbstractSocket::ConnectedState;
    }));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("connections"), QStringLiteral("Hostile connections."),
                      QStringLiteral("n"), QStringLiteral("50")});
    parser.addOption({QStringLiteral("frames"), QStringLiteral("Dearest frames each connection sends."),
                      QStringLiteral("n"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("requests"),
                      QStringLiteral("Small requests each connection sends without reading the refusals."),
                      QStringLiteral("n"), QStringLiteral("100000")});
    parser.process(app);
    const int connections = parser.value(QStringLiteral("connections")).toInt();
    const int frames = parser.value(QStringLiteral("frames")).toInt();
    const int requests = parser.value(QStringLiteral("requests")).toInt();

    // A fresh server per attack: connections that never log on each send `bytes` and read nothing. Prints the
    // server's memory before, once it has dealt with everything while they stay connected, and its peak.
    auto attack = [&](const QString &what, const QByteArray &bytes) {
        KvzServerProcess server;
        server.setKeepStderr(false);
        if (!server.start({QStringLiteral("--idle-timeout"), QStringLiteral("0")}, 120000))
            qFatal("%s", qPrintable(server.errorString()));
        settle({}, server.pid());
        const qint64 idle = server.statusKiB("VmRSS");
        server.resetPeak(); // the demo seed's password hashing is no part of it
        std::vector<std::unique_ptr<QTcpSocket>> peers;
        for (int c = 0; c < connections; ++c) {
            auto peer = std::make_unique<QTcpSocket>();
            peer->setReadBufferSize(1024); // it never reads what the server answers
            peer->connectToHost(QHostAddress::LocalHost, server.port());
            if (!peer->waitForConnected(10000))
                qFatal("connection %d failed", c);
            peer->write(bytes);
            peers.push_back(std::move(peer));
        }
        settle(peers, server.pid());
        const qint64 held = server.statusKiB("VmRSS");
        const qint64 peak = server.statusKiB("VmHWM");
        const int open = stillOpen(peers);
        peers.clear();
        kit::ClientSocket client;
        client.setPort(server.port());
        client.setUserName(QStringLiteral("1001"));
        client.setPassword(QStringLiteral("Demo!1001"));
        client.setAppName(QStringLiteral("bench_wirelimits"));
        client.open();
        const bool works = client.waitForLogon(20000);
        std::printf("%-66s %7lld %7lld (+%5lld, %3lld each) %7lld (+%5lld) %4d/%-4d %s\n", qPrintable(what),
                    idle, held, held - idle, (held - idle) / connections, peak, peak - idle, open,
                    connections, works ? "yes" : "NO");
    };

    std::printf("%-66s %7s %26s %16s %9s  %s\n", "each of the connections, never logged on:", "idle",
                "while connected", "peak", "open", "log-on after");
    attack(QStringLiteral("sends nothing"), {});
    const QByteArray dearest = dearestFrame();
    attack(QStringLiteral("sends %1 frames of %2 B, each %3 B inflated, dearest to decode")
               .arg(frames)
               .arg(dearest.size())
               .arg(LogonFrame),
           dearest.repeated(frames));
    const QByteArray unfinished = unfinishedFrame();
    attack(
        QStringLiteral("holds an unfinished frame of %1 of %2 B").arg(unfinished.size() - 4).arg(LogonFrame),
        unfinished);
    attack(QStringLiteral("sends both, then holds the unfinished frame"),
           dearest.repeated(frames) + unfinished);
    QCborMap refused;
    refused[kit::proto::key::Type] = kit::proto::type::Open;
    refused[kit::proto::key::Id] = 1;
    const QByteArray small = kit::encodeFrame(refused);
    attack(QStringLiteral("sends %1 requests of %2 B, reads no refusal").arg(requests).arg(small.size()),
           small.repeated(requests));
    std::printf(
        "KiB of VmRSS. Bound: per connection the unfinished frame (%lld KiB), unread output (%lld KiB), Qt's "
        "socket buffers and the session; one frame decoded at a time, at most ~48 x %lld KiB of heap.\n",
        LogonFrame / 1024, LogonFrame / 1024, LogonFrame / 1024);
    return 0;
}
