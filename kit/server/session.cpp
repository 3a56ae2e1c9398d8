#include "session.h"

#include "log.h"

#include <QTcpSocket>

namespace kit::server {

namespace {

// A log-on message fits in a few KiB; anything larger before log-on is refused as soon as its length is read.
WireLimits beforeLogon(const Session::Limits &limits)
{
    WireLimits wire = limits.wire;
    wire.maxFrame = qMin(wire.maxFrame, limits.logonFrameLimit);
    wire.maxInflated = qMin(wire.maxInflated, limits.logonFrameLimit);
    return wire;
}

} // namespace

Session::Session(int id, QTcpSocket *socket, const Limits &limits, QObject *parent)
    : QObject(parent), m_id(id), m_socket(socket), m_limits(limits), m_reader(beforeLogon(limits))
{
    m_socket->setParent(this);
    connect(m_socket, &QTcpSocket::readyRead, this, &Session::onReadyRead);
    connect(m_socket, &QTcpSocket::disconnected, this, [this] {
        m_closing = true;
        emit disconnected();
    });
    m_idle.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] {
        abort(QStringLiteral("no complete frame for more than %1 ms").arg(m_limits.idleTimeoutMs));
    });
    if (m_limits.idleTimeoutMs > 0)
        m_idle.start(m_limits.idleTimeoutMs);
}

Session::~Session() = default;

QHostAddress Session::peerAddress() const
{
    return m_socket->peerAddress();
}

void Session::setLoggedOn(const QString &user, const QString &app, const QString &version)
{
    m_verified = true;
    m_reader.setLimits(m_limits.wire);
    m_user = user;
    m_app = app;
    m_version = version;
}

void Session::send(const QCborMap &message)
{
    if (!m_closing)
        sendFrame(encodeFrame(message, m_limits.wire));
}

void Session::sendFrame(const QByteArray &frame)
{
    if (m_closing)
        return;
    if (m_holding) {
        m_held.append(frame);
        m_heldBytes += frame.size();
        if (m_heldBytes > m_limits.outputBound)
            abort(QStringLiteral("more than %1 bytes of output waiting").arg(m_limits.outputBound));
        return;
    }
    m_socket->write(frame);
    // A reader that falls this far behind is cut off so it never holds the others up; one large reply on its
    // own does not count as falling behind. Before log-on only short answers are due, so little may wait.
    const qint64 bound = m_verified ? m_limits.outputBound : m_limits.logonFrameLimit;
    const qint64 pending = m_socket->bytesToWrite();
    if (pending > bound && pending > frame.size())
        abort(QStringLiteral("more than %1 bytes of output unread").arg(bound));
}

void Session::hold()
{
    m_holding = true;
}

void Session::release(const QByteArray &reply)
{
    m_holding = false;
    sendFrame(reply);
    sendHeld();
}

void Session::sendHeld()
{
    m_holding = false;
    m_heldBytes = 0;
    for (const QByteArray &frame : std::exchange(m_held, {}))
        sendFrame(frame);
}

void Session::close()
{
    if (m_closing)
        return;
    sendHeld();       // what was sent before the close still goes out
    m_closing = true; // the idle timer keeps running: a peer that never reads what is left is cut off
    m_socket->disconnectFromHost();
}

void Session::abort(const QString &why)
{
    if (m_closing && m_socket->state() == QAbstractSocket::UnconnectedState)
        return;
    qCWarning(lcServer, "session %d (%s): %s; closing", m_id, qPrintable(m_socket->peerAddress().toString()),
              qPrintable(why));
    m_closing = true;
    m_holding = false;
    m_held.clear();
    m_idle.stop();
    m_socket->abort();
}

void Session::onReadyRead()
{
    if (m_closing)
        return;
    m_reader.feed(m_socket->readAll());
    while (!m_closing) {
        std::optional<QCborMap> message = m_reader.next();
        if (!message)
            break;
        // Only a complete frame counts as a sign of life: a trickle of bytes does not hold a session open.
        if (m_limits.idleTimeoutMs > 0)
            m_idle.start(m_limits.idleTimeoutMs);
        emit messageReceived(*message);
    }
    if (m_reader.failed())
        abort(m_reader.error());
}

} // namespace kit::server
