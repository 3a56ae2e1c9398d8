/*
 * Keeps one TCP connection to a server and runs a request/reply protocol over it. open() creates
 * the socket, and onConnected() sends a log-on request. onReadyRead() cuts incoming bytes into
 * frames, decodes them, wakes the exchange() call waiting on a matching reply id, and queues
 * everything else in m_inbox. dispatchInbox() later turns queued messages into signals and
 * data-set broadcasts, so user handlers never run inside the read handler. Callers block in a
 * nested event loop held by a Pending record keyed by request id, and failPending() releases them
 * all when the connection ends.
 */
#include "clientsocket.h"

#include "clientdataset.h"
#include "error.h"
#include "protocol.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <QUuid>

namespace kit {

namespace {
// Marks the end of the connection in the inbox, so statusChanged(false) follows the messages that came before
// it.
const QString LostMarker = QStringLiteral("\x01lost");
} // namespace

// State of one call waiting in exchange(): the nested loop it runs, the reply onReadyRead() stores
// for it, and the lost flag failPending() sets. It lives on the waiter's stack, and m_pending
// holds only its address, so the entry must leave the map before exchange() returns.
struct ClientSocket::Pending {
    QEventLoop loop;
    std::optional<Message> reply;
    bool lost = false;
};

ClientSocket::ClientSocket(QObject *parent) : QObject(parent) {}

ClientSocket::~ClientSocket()
{
    // Waiters are released first so that no nested loop keeps running against a half-destroyed
    // object; their exchange() then sees the guard gone and throws.
    failPending();
    if (m_socket) {
        // Cutting the signals before abort() keeps the abort's disconnected() from reaching
        // onDisconnected() during destruction.
        QObject::disconnect(m_socket, nullptr, this, nullptr);
        m_socket->abort();
    }
}

void ClientSocket::setAddress(const QString &address)
{
    // Host and address exclude each other: open() connects to m_host when it is non-empty, else to
    // m_address, so clearing the other makes the last setter win.
    m_address = address;
    m_host.clear();
}

void ClientSocket::setHost(const QString &host)
{
    m_host = host;
    m_address.clear();
}

void ClientSocket::open()
{
    // What the previous connection left (a server ends a refused log-on's connection) is delivered first, so
    // that its end is never taken for the end of this one.
    QPointer<ClientSocket> guard(this);
    // Delivering the inbox can run user handlers, and one of them may delete this object, hence
    // the guard check right after.
    dispatchInbox();
    if (!guard)
        return;
    // A still-open socket is closed first, which emits statusChanged(false) if it was connected.
    if (m_socket)
        close();
    // A fresh reader drops any partial frame from the previous connection and picks up limits set
    // by setWireLimits().
    m_reader = FrameReader(m_limits);
    // The log-on state is reset so that waitForLogon() waits for this connection's answer instead
    // of returning the previous one.
    m_logonDone = false;
    m_verified = false;
    m_logonParams.clear();
    m_socket = new QTcpSocket(this);
    connect(m_socket, &QTcpSocket::connected, this, &ClientSocket::onConnected);
    connect(m_socket, &QTcpSocket::disconnected, this, &ClientSocket::onDisconnected);
    connect(m_socket, &QTcpSocket::readyRead, this, &ClientSocket::onReadyRead);
    connect(m_socket, &QTcpSocket::errorOccurred, this, &ClientSocket::onError);
    // The connect is asynchronous: success arrives through onConnected(), and failure through
    // onError().
    m_socket->connectToHost(m_host.isEmpty() ? m_address : m_host, m_port);
}

void ClientSocket::close()
{
    if (!m_socket)
        return;
    // m_socket is cleared and the signals are cut before teardown, so the socket's own
    // disconnected() cannot re-enter connectionLost() and queue a second status.
    QTcpSocket *old = m_socket;
    m_socket = nullptr;
    QObject::disconnect(old, nullptr, this, nullptr);
    // A socket that never connected emits no disconnected(), so it is deleted directly; otherwise
    // deletion waits for disconnectFromHost() to finish, which lets already-written data go out.
    if (old->state() == QAbstractSocket::UnconnectedState) {
        old->deleteLater();
    } else {
        connect(old, &QAbstractSocket::disconnected, old, &QObject::deleteLater);
        old->disconnectFromHost();
    }
    const bool wasConnected = m_connected;
    m_connected = false;
    m_logonDone = false;
    // Waiters wake with lost set and throw Disconnected.
    failPending();
    // The status is emitted directly, and only when a connection existed; closing a socket that is
    // still connecting is silent.
    if (wasConnected) {
        m_lastStatus = tr("Disconnected");
        emit statusChanged(false, m_lastStatus);
    }
}

void ClientSocket::onConnected()
{
    // m_connected must be true before the log-on below, because send() refuses to write while it
    // is false.
    m_connected = true;
    m_lastStatus = tr("Connected to %1:%2").arg(m_host.isEmpty() ? m_address : m_host).arg(m_port);
    emit statusChanged(true, m_lastStatus);
    // A statusChanged handler may have called close(), which nulls m_socket, so nothing is sent
    // then.
    if (!m_socket)
        return; // a handler closed it
    // No Pending is registered for the log-on id. onReadyRead() recognises its reply through
    // m_logonId and queues it for dispatch(), which fills the log-on state.
    QCborMap logon = proto::request(proto::type::Logon, m_nextId++);
    m_logonId = logon[proto::key::Id].toInteger();
    logon[proto::key::User] = m_userName;
    logon[proto::key::Password] = m_password;
    logon[proto::key::App] = m_appName;
    logon[proto::key::Version] = m_appVersion;
    send(logon);
}

void ClientSocket::onDisconnected()
{
    // The socket's error text recorded by onError() is preferred over the generic text when one
    // was recorded.
    connectionLost(m_lastError.isEmpty() ? tr("Disconnected from the server") : m_lastError);
}

void ClientSocket::onError()
{
    // Errors from a socket already dropped by close() or connectionLost() are ignored.
    if (!m_socket)
        return;
    m_lastError = m_socket->errorString();
    // A connected socket follows its error with disconnected(); a failed connect does not.
    if (!m_connected && m_socket->state() != QAbstractSocket::ConnectedState) {
        // A connect that failed will never emit disconnected(), so the cleanup connectionLost()
        // would do happens here, and the error text becomes the status at once.
        QTcpSocket *old = m_socket;
        m_socket = nullptr;
        QObject::disconnect(old, nullptr, this, nullptr);
        old->deleteLater();
        failPending();
        m_lastStatus = m_lastError;
        m_lastError.clear();
        emit statusChanged(false, m_lastStatus);
    }
}

void ClientSocket::connectionLost(const QString &text)
{
    if (m_socket) {
        // Signals are cut before abort() so that the abort's disconnected() does not call back
        // into this method; abort() also discards unsent data.
        QTcpSocket *old = m_socket;
        m_socket = nullptr;
        QObject::disconnect(old, nullptr, this, nullptr);
        old->abort();
        old->deleteLater();
    }
    m_lastError.clear();
    const bool wasConnected = m_connected;
    m_connected = false;
    // Waiters are woken before the marker is queued, and their calls throw Disconnected once
    // control returns to them.
    failPending();
    // The end is queued as a LostMarker message rather than emitted, so every message read before
    // the drop is delivered first and statusChanged(false) comes last. If the connection never
    // came up, nothing is queued.
    if (wasConnected) {
        Message marker;
        marker.map[proto::key::Type] = LostMarker;
        marker.map[proto::key::Text] = text;
        m_inbox.append(marker);
        scheduleDispatch();
    }
}

void ClientSocket::failPending()
{
    // Each waiter's loop is quit with lost set. The map is emptied here, so the later
    // m_pending.remove(id) in exchange() finds nothing.
    for (Pending *p : std::as_const(m_pending)) {
        p->lost = true;
        p->loop.quit();
    }
    m_pending.clear();
}

void ClientSocket::onReadyRead()
{
    if (!m_socket)
        return;
    const QByteArray bytes = m_socket->readAll();
    // Raw byte count before the reader, so this counts bytes as they travelled.
    m_bytesReceived += bytes.size();
    m_reader.feed(bytes);
    // Drains every complete frame in the buffer. Bytes of an incomplete frame stay in the reader
    // until the next read.
    while (auto payload = m_reader.nextPayload()) {
        QString error;
        std::optional<Message> decoded = MessageDecoder::decode(*payload, &error);
        // A payload that fails to decode ends the connection. Messages decoded before it stay in
        // the inbox, and connectionLost() schedules their dispatch together with the marker when a
        // connection existed.
        if (!decoded) {
            connectionLost(tr("Protocol error: %1").arg(error));
            return;
        }
        Message &message = *decoded;
        // Replies only wake their waiting call; everything that may run user code is dispatched later,
        // because a handler that makes a call of its own could not receive its reply inside this read
        // handler.
        if (message.map.value(proto::key::Type).toString() == proto::type::Reply) {
            // A waiting call gets its reply directly. take() removes the entry, so a second reply
            // with the same id is not delivered to it again.
            const qint64 id = message.map.value(proto::key::Id).toInteger();
            if (Pending *p = m_pending.take(id)) {
                p->reply = std::move(message);
                p->loop.quit();
                continue;
            }
            // A reply nobody waits for is dropped, unless it answers the log-on, which has no
            // Pending and goes to dispatch().
            if (id != m_logonId)
                continue; // the caller gave up on it
        }
        m_inbox.append(std::move(message));
    }
    // The reader's own failure, a malformed or oversized frame, is checked only after the valid
    // frames before it were queued.
    if (m_reader.failed())
        connectionLost(tr("Protocol error: %1").arg(m_reader.error()));
    scheduleDispatch();
}

void ClientSocket::scheduleDispatch()
{
    // At most one queued dispatchInbox() call is outstanding at a time; the flag is cleared when
    // that call starts.
    if (m_dispatchScheduled || m_inbox.isEmpty())
        return;
    m_dispatchScheduled = true;
    QMetaObject::invokeMethod(this, &ClientSocket::dispatchInbox, Qt::QueuedConnection);
}

void ClientSocket::dispatchInbox()
{
    // The flag is cleared before delivering, so a handler that appends causes a new schedule. That
    // later call then finds an empty inbox and returns.
    m_dispatchScheduled = false;
    QPointer<ClientSocket> guard(this);
    // A handler may delete this object, so the guard is checked before each message.
    while (guard && !m_inbox.isEmpty()) {
        // The message is taken out before dispatch, so a re-entrant dispatchInbox(), reached for
        // example through open() from a handler, cannot deliver it twice.
        Message message = m_inbox.takeFirst();
        dispatch(message);
    }
}

void ClientSocket::dispatch(Message &incoming)
{
    const QCborMap &message = incoming.map;
    const QString type = message.value(proto::key::Type).toString();
    if (type == proto::type::Reply) {
        // Only the first reply to the current log-on id counts, and replies to other ids were
        // already routed or dropped in onReadyRead().
        if (message.value(proto::key::Id).toInteger() != m_logonId || m_logonDone)
            return;
        m_logonDone = true;
        // A reply without Ok counts as success. On a refusal, the server's error text is the only
        // parameter, under the key "error".
        if (message.value(proto::key::Ok).toBool(true)) {
            m_verified = message.value(proto::key::Verified).toBool();
            m_logonParams = proto::decodeValueMap(message.value(proto::key::Params).toMap());
        } else {
            m_verified = false;
            m_logonParams.clear();
            m_logonParams.insert(QStringLiteral("error"), message.value(proto::key::Error).toString());
        }
        emit logonParams(m_verified, m_logonParams);
    } else if (type == proto::type::Rows) {
        // The QPointer is null when the id was never registered, was unregistered, or its data set
        // was destroyed. The rows are moved out of the message, which is why the parameter is not
        // const.
        const QPointer<ClientDataSet> ds = m_dataSets.value(message.value(proto::key::DataSet).toInteger());
        if (ds)
            ds->handleBroadcast(message.value(proto::key::Op).toString(), std::move(incoming.rows));
    } else if (type == proto::type::Text) {
        emit serverText(message.value(proto::key::Text).toString());
    } else if (type == proto::type::Coded) {
        emit codedMessage(int(message.value(proto::key::Code).toInteger()),
                          message.value(proto::key::Text).toString());
    } else if (type == proto::type::Terminate) {
        emit serverTerminate(message.value(proto::key::Text).toString());
    } else if (type == LostMarker) {
        m_lastStatus = message.value(proto::key::Text).toString();
        emit statusChanged(false, m_lastStatus);
    }
}

bool ClientSocket::waitForLogon(int ms)
{
    // An answer that was already dispatched returns at once, without touching the event loop.
    if (m_logonDone)
        return m_verified;
    if (!m_socket)
        throw Error(tr("Not connected to the server: %1").arg(m_lastStatus), Error::Kind::Disconnected);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &ClientSocket::logonParams, &loop, &QEventLoop::quit);
    // Only a drop ends the wait here; the statusChanged(true) emitted by onConnected() does not
    // quit the loop.
    connect(this, &ClientSocket::statusChanged, &loop, [&loop](bool active) {
        if (!active)
            loop.quit();
    });
    timer.start(ms);
    QPointer<ClientSocket> guard(this);
    // The nested loop processes events, so the queued dispatch of the log-on reply runs inside it
    // and raises logonParams.
    loop.exec();
    if (!guard)
        throw Error(QStringLiteral("The connection was destroyed"), Error::Kind::Disconnected);
    // The outcome is read from state rather than from which signal fired. A refused log-on has
    // m_logonDone set and m_verified false, so it returns false rather than throwing.
    if (m_logonDone)
        return m_verified;
    if (!m_socket)
        throw Error(tr("Not connected to the server: %1").arg(m_lastStatus), Error::Kind::Disconnected);
    throw Error(tr("No log-on answer from the server within %1 ms").arg(ms), Error::Kind::Timeout);
}

void ClientSocket::send(const QCborMap &message)
{
    // Before onConnected() has run, m_connected is false even while a socket exists, so sending
    // then throws Disconnected.
    if (!m_socket || !m_connected)
        throw Error(tr("Not connected to the server"), Error::Kind::Disconnected);
    const QByteArray frame = encodeFrame(message, m_limits);
    // The encoded frame less four bytes is compared with maxFrame; an oversized request throws
    // Protocol and nothing is written.
    if (frame.size() - 4 > m_limits.maxFrame)
        throw Error(tr("The request of %1 bytes exceeds the frame limit").arg(frame.size()),
                    Error::Kind::Protocol);
    m_socket->write(frame);
}

QCborMap ClientSocket::call(QCborMap request)
{
    Message reply = exchange(std::move(request));
    // The decoder keeps rows and applied sets in decoded form, outside the map. They are encoded
    // back here so that the caller receives one plain CBOR map.
    if (reply.hasRows)
        reply.map[proto::key::Rows] = proto::encodeRows(reply.rows);
    if (reply.hasSets)
        reply.map[proto::key::Sets] = encodeAppliedSets(reply.sets);
    return reply.map;
}

ClientSocket::Message ClientSocket::exchange(QCborMap request)
{
    // The id comes from the same counter as the log-on. send() may throw before any Pending is
    // registered, leaving nothing to clean up.
    const qint64 id = m_nextId++;
    request[proto::key::Id] = id;
    send(request);

    Pending pending;
    // Registering after send() is enough, because replies are only read by onReadyRead(), which
    // runs from the event loop entered below.
    m_pending.insert(id, &pending);
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &pending.loop, &QEventLoop::quit);
    timer.start(m_replyTimeout);
    QPointer<ClientSocket> guard(this);
    pending.loop.exec();
    // The object was destroyed while the loop ran, so its members must not be touched.
    if (!guard)
        throw Error(QStringLiteral("The connection was destroyed"), Error::Kind::Disconnected);
    // After a reply or a drop the entry is already gone; this removal matters on time-out, so that
    // a late reply is dropped in onReadyRead().
    m_pending.remove(id);

    // A lost connection is checked first, because a drop leaves no reply either and would
    // otherwise be reported as a time-out.
    if (pending.lost)
        throw Error(tr("The connection to the server was lost"), Error::Kind::Disconnected);
    if (!pending.reply)
        throw Error(tr("no answer from the server within %1 ms").arg(m_replyTimeout), Error::Kind::Timeout);
    const QCborMap &reply = pending.reply->map;
    // The server's kind name is mapped back to a kind: for example "conflict" gives
    // Kind::Conflict, and an unknown or missing name gives General.
    if (!reply.value(proto::key::Ok).toBool(true)) {
        QString message = reply.value(proto::key::Error).toString();
        if (message.isEmpty())
            message = tr("The server refused the request");
        throw Error(message, Error::kindFromName(reply.value(proto::key::ErrorKind).toString()));
    }
    return std::move(*pending.reply);
}

void ClientSocket::sendCodedMessage(int code, const QString &text)
{
    QCborMap message;
    // The message has no id and no reply is awaited.
    message[proto::key::Type] = proto::type::Coded;
    message[proto::key::Code] = code;
    message[proto::key::Text] = text;
    send(message);
}

bool ClientSocket::matchesAttempt(const QList<ClientDataSet *> &sets) const
{
    // No apply is waiting to be retried.
    if (m_lastApply.id.isEmpty())
        return false;
    // The distinct sets that still have pending updates must be exactly the recorded ones, each at
    // the same change version. For example, with the record {A at version 3, B at version 5}, an
    // edit that moves A to version 4 makes this false, and the next apply gets a new id.
    QList<ClientDataSet *> withChanges;
    for (ClientDataSet *ds : sets)
        if (ds && ds->updatesPending() && !withChanges.contains(ds))
            withChanges.append(ds);
    if (withChanges.size() != m_lastApply.sets.size())
        return false;
    // A recorded set that has been destroyed also breaks the match.
    for (const auto &[ds, version] : m_lastApply.sets)
        if (!ds || !withChanges.contains(ds.data()) || ds->m_changeVersion != version)
            return false;
    return true;
}

QString ClientSocket::pendingApplyId(const QList<ClientDataSet *> &sets) const
{
    return matchesAttempt(sets) ? m_lastApply.id : QString();
}

void ClientSocket::applyUpdates(const QList<ClientDataSet *> &sets)
{
    QList<ClientDataSet *> unique;
    // Every set is validated before anything changes. Nulls and repeats are skipped, so passing
    // the same set twice applies it once.
    for (ClientDataSet *ds : sets) {
        if (!ds || unique.contains(ds))
            continue;
        ds->requireActive();
        if (ds->m_kind != ClientDataSet::Kind::Provider)
            throw Error(tr("Only provider data sets apply updates ('%1')").arg(ds->m_name));
        if (ds->m_socket != this)
            throw Error(tr("Data set '%1' belongs to another connection").arg(ds->m_name));
        ds->requireNotApplying();
        unique.append(ds);
    }
    // Open edits are posted first, so that they are part of the change logs collected below.
    for (ClientDataSet *ds : std::as_const(unique))
        ds->postIfEditing();

    // Per set sent: its pointer, the data-set id used to find its part of the reply, and the ids
    // collectDelta() fills, which mergeApplied() receives back.
    struct Part {
        QPointer<ClientDataSet> ds;
        qint64 dataSetId;
        QList<int> ids;
    };
    QList<Part> parts;
    QCborArray setsArray;
    for (ClientDataSet *ds : std::as_const(unique)) {
        Part part{ds, ds->m_dataSetId, {}};
        const QList<proto::DeltaRow> rows = ds->collectDelta(&part.ids);
        // A set without changes is left out of the request and of the merge.
        if (rows.isEmpty())
            continue;
        QCborArray rowArray;
        for (const proto::DeltaRow &row : rows)
            rowArray.append(proto::encodeDelta(row));
        QCborMap set;
        set[proto::key::DataSet] = ds->m_dataSetId;
        set[proto::key::Name] = ds->m_name;
        set[proto::key::Rows] = rowArray;
        setsArray.append(set);
        parts.append(part);
    }
    // With nothing to send, no request goes out and any recorded attempt stays as it was.
    if (parts.isEmpty())
        return;

    // Unchanged change logs whose earlier apply had no answer go again under the same id, so the server can
    // answer with that apply's outcome instead of writing twice.
    if (!matchesAttempt(unique)) {
        // A fresh id, written without braces, is recorded together with each sent set's change
        // version, so that pendingApplyId() and a retry can recognise an unchanged resend.
        m_lastApply = {QUuid::createUuid().toString(QUuid::WithoutBraces), {}};
        for (const Part &part : std::as_const(parts))
            m_lastApply.sets.append({part.ds, part.ds->m_changeVersion});
    }
    QCborMap request;
    request[proto::key::Type] = proto::type::Apply;
    request[proto::key::ApplyId] = m_lastApply.id;
    request[proto::key::Sets] = setsArray;

    // While the request is out, the sets are marked as applying; requireNotApplying() in a nested
    // applyUpdates() then refuses them.
    for (const Part &part : std::as_const(parts))
        part.ds->m_applying = true;
    // Sets may be destroyed while the nested loop runs, so the reset skips null pointers.
    auto endApplying = [&parts] {
        for (const Part &part : std::as_const(parts))
            if (part.ds)
                part.ds->m_applying = false;
    };
    Message reply;
    try {
        reply = exchange(request);
    } catch (const Error &e) {
        endApplying();
        // A refused apply wrote nothing; only an unanswered one may have been committed.
        if (e.kind() != Error::Kind::Timeout && e.kind() != Error::Kind::Disconnected)
            m_lastApply = {};
        throw;
    }
    endApplying();
    // An answered apply is finished, so its id must not be reused.
    m_lastApply = {};

    // The reply's sets may arrive decoded or still inside the map; both forms give the same list.
    const QList<AppliedSet> replySets = reply.hasSets
                                            ? std::move(reply.sets)
                                            : decodeAppliedSets(reply.map.value(proto::key::Sets).toArray());
    QList<QList<int>> inserted;
    for (const Part &part : std::as_const(parts)) {
        // A set the reply does not mention merges an empty list of applied rows.
        static const QList<AppliedRow> none;
        const QList<AppliedRow> *rows = &none;
        for (const AppliedSet &set : replySets) {
            if (set.dataSet == part.dataSetId) {
                rows = &set.rows;
                break;
            }
        }
        // Every set merges its applied rows before any finishApply() runs, and each set receives
        // the result of its own merge by position.
        inserted.append(part.ds ? part.ds->mergeApplied(part.ids, *rows) : QList<int>());
    }
    for (int i = 0; i < parts.size(); ++i)
        if (parts.at(i).ds)
            parts.at(i).ds->finishApply(inserted.at(i));
}

bool ClientSocket::applyCommitted(const QString &applyId)
{
    QCborMap request;
    request[proto::key::Type] = proto::type::Applied;
    // Goes through call(), so it throws like any call; a reply without Committed reads as false.
    request[proto::key::ApplyId] = applyId;
    const QCborMap reply = call(request);
    return reply.value(proto::key::Committed).toBool();
}

QString ClientSocket::fetchMemo(const QString &table, const QString &keyColumn, const QVariant &keyValue,
                                const QString &memoColumn)
{
    QCborMap request;
    request[proto::key::Type] = proto::type::Memo;
    request[proto::key::Table] = table;
    request[proto::key::KeyColumn] = keyColumn;
    // The key value is encoded in the protocol's value form. A reply without Text gives an empty
    // string.
    request[proto::key::KeyValue] = proto::encodeValue(keyValue);
    request[proto::key::Column] = memoColumn;
    const QCborMap reply = call(request);
    return reply.value(proto::key::Text).toString();
}

qint64 ClientSocket::registerDataSet(ClientDataSet *dataSet)
{
    // Ids start at 1 and are never reused within this object, so a late broadcast for an
    // unregistered id finds no data set.
    const qint64 id = m_nextDataSetId++;
    m_dataSets.insert(id, dataSet);
    return id;
}

void ClientSocket::unregisterDataSet(qint64 id)
{
    // Broadcasts still queued for this id are then skipped in dispatch().
    m_dataSets.remove(id);
}

std::optional<ClientSocket::Message> ClientSocket::cached(const QString &key) const
{
    // Returns a copy of the stored reply, or nullopt when no result is stored under that key.
    const auto it = m_cache.constFind(key);
    if (it == m_cache.cend())
        return std::nullopt;
    return *it;
}

} // namespace kit
