/*
 * Serves the client protocol over TCP, one Session per connection, and dispatches each decoded
 * message by its type. Log-ons go through a LogonQueue, which calls back into answerLogon or
 * refuseLogon. Reads (provider and SQL opens, refreshes, memos, read-only procedures) run on the
 * ReadPool. While a read runs, the session's later messages wait in m_waiting and are handled in
 * order once it completes. Writes (applies, other procedures, write()) run in one transaction on
 * the server's connection in runWrite, and their touched rows reach subscribers through the
 * Broadcaster only after the commit. On PostgreSQL a Relay carries changes, texts and events to
 * and from the other instances.
 */
#include "server.h"

#include "appliedlog.h"
#include "broadcaster.h"
#include "changeset.h"
#include "checkpointer.h"
#include "deltaapplier.h"
#include "log.h"
#include "logonqueue.h"
#include "providerreader.h"
#include "readpool.h"
#include "registry.h"
#include "relay.h"
#include "sqlcursor.h"
#include "sqlresult.h"
#include "subscriptions.h"

#include "kit/error.h"
#include "kit/filter.h"
#include "kit/protocol.h"

#include <QSqlError>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace kit::server {

using namespace proto;

namespace {

// A coded message with this code only keeps the session alive: coded() returns on it before any
// handler is called.
constexpr int KeepAliveCode = 100;

// What instances relay to each other (see onRelayed).
namespace relayed {
// Kind holds Rows, Text or Event and picks the branch in onRelayed; Touched, Name and Data carry
// the content of each kind.
const QString Kind = QStringLiteral("k");
const QString Rows = QStringLiteral("rows");
const QString Text = QStringLiteral("text");
const QString Event = QStringLiteral("event");
const QString Touched = QStringLiteral("t");
const QString Name = QStringLiteral("n");
const QString Data = QStringLiteral("d");
} // namespace relayed
// An apply id that is empty or longer than this is refused as a syntax error before any
// transaction starts; for example, 201 characters is refused and 200 passes.
constexpr int MaxApplyIdLength = 200;
// Requests a session may send ahead while a read of its own runs; the desktop client waits for its replies.
constexpr int MaxWaiting = 1000;

// An invalid QVariant and a null one count alike. Refresh uses this to choose IS NULL over a
// binding, and memo uses it to send a CBOR null.
bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

// Rows come by value so they can be filtered in place. Without an authorizeRead every row passes;
// with one, each row it returns false for is dropped.
QList<Row> visibleRows(Context &context, const SqlDataSet &dataSet, const FieldDefs &fields, QList<Row> rows)
{
    if (dataSet.authorizeRead)
        rows.removeIf([&](const Row &row) { return !dataSet.authorizeRead(context, fields, row); });
    return rows;
}

// The frame of a reply; an error reply when it is past the limits (the client enforces the same, and such a
// reply would only cost it the connection). Any thread.
QByteArray replyFrame(int sessionId, qint64 id, const QByteArray &payload, const WireLimits &sessionWire,
                      const WireLimits &limits)
{
    // The frame stays empty when the payload exceeds maxInflated. An empty result of
    // encodeFramePayload is handled the same way, by the error reply below.
    QByteArray frame;
    if (payload.size() <= limits.maxInflated)
        frame = encodeFramePayload(payload, sessionWire);
    // The first 4 bytes of the frame are not counted against maxFrame. With maxFrame 1000, a
    // 1005-byte frame gives 1001 > 1000, so it is replaced by an error reply, which is encoded
    // with the server's limits, not the session's.
    if (frame.isEmpty() || frame.size() - 4 > limits.maxFrame) {
        qCWarning(lcServer, "session %d: a reply of %lld bytes exceeds the limits", sessionId,
                  qint64(payload.size()));
        frame =
            encodeFrame(errorReply(id, QStringLiteral("The result is too large to send; ask for fewer rows"),
                                   Error::kindName(Error::Kind::General)),
                        limits);
    }
    return frame;
}

// Marks the body as a successful reply to `id`. With rows, encodeMessage packs them with the body;
// otherwise the body alone is encoded as CBOR.
QByteArray replyPayload(qint64 id, QCborMap body, const QList<Row> *rows = nullptr)
{
    body[key::Type] = type::Reply;
    body[key::Id] = id;
    body[key::Ok] = true;
    return rows ? encodeMessage(body, *rows) : body.toCborValue().toCbor();
}

// Keeps every parameter whose direction is not Input, so the client only gets back values the
// procedure could have set.
QCborArray outputParams(const Params &params)
{
    Params out;
    for (const Param &param : params)
        if (param.direction != ParamDirection::Input)
            out.append(param);
    return encodeParams(out);
}

// A procedure's reply: its output parameters, and with `withRows` its result set (an open).
QByteArray procedureReply(qint64 id, const ProcResult &result, Params &params, bool withRows)
{
    // Each value is coerced to its declared type first, so the client receives the declared types
    // even when the handler stored something else.
    for (Param &param : params)
        param.value = coerce(param.value, param.type);
    QCborMap body;
    body[key::Params] = outputParams(params);
    if (!withRows)
        return replyPayload(id, body);
    body[key::Fields] = encodeFields(result.fields);
    return replyPayload(id, body, &result.rows);
}

} // namespace

// The database connection must already be open. The parts are built in this order because later
// ones take earlier ones: the ReadPool and Broadcaster use the ProviderReader, and the Broadcaster
// also uses the Subscriptions. A Relay exists only on PostgreSQL; elsewhere m_relay stays null and
// every relay step below is skipped or answers false.
Server::Server(const QString &connectionName, const Settings &settings, QObject *parent)
    : QObject(parent), m_connectionName(connectionName), m_settings(settings), m_tcp(new QTcpServer(this)),
      m_registry(std::make_unique<internal::Registry>()),
      m_subscriptions(std::make_unique<internal::Subscriptions>())
{
    const QSqlDatabase db = database();
    if (!db.isOpen())
        throw Error(QStringLiteral("The server's database connection '%1' is not open").arg(connectionName));
    if (db.driverName() == QLatin1String("QSQLITE"))
        runSql(db,
               QStringLiteral("PRAGMA case_sensitive_like = ON")); // filters compare text by case everywhere
    m_reader = std::make_unique<internal::ProviderReader>(db);
    m_reads = std::make_unique<internal::ReadPool>(db, *m_reader, m_settings.readThreads);
    m_checkpoints = std::make_unique<internal::Checkpointer>(db);
    m_broadcaster = std::make_unique<internal::Broadcaster>(*this, *m_subscriptions, *m_reader);
    m_appliedLog = std::make_unique<internal::AppliedLog>(db);
    if (isPostgres(db)) {
        m_relay = std::make_unique<internal::Relay>(db);
        connect(m_relay.get(), &internal::Relay::received, this, &Server::onRelayed);
    }
    // With 30 days, applied entries from before the moment 30 days ago are pruned; zero or a
    // negative value keeps them all.
    if (m_settings.appliedRetentionDays > 0)
        m_appliedLog->prune(QDateTime::currentDateTime().addDays(-m_settings.appliedRetentionDays));
    // The queue reports each decision back through these two callbacks: an answer goes to
    // answerLogon, and an error goes to refuseLogon.
    m_logons = std::make_unique<internal::LogonQueue>(
        m_settings, m_logonHandler,
        [this](Session &session, qint64 id, const LogonRequest &logon, const LogonAnswer &answer) {
            answerLogon(session, id, logon, answer);
        },
        [this](Session &session, qint64 id, const LogonRequest &logon, const Error &error) {
            refuseLogon(session, id, logon, error);
        });
    // Connected last, so no connection can be accepted before every part exists.
    connect(m_tcp, &QTcpServer::newConnection, this, &Server::onNewConnection);
}

Server::~Server()
{
    m_reads.reset(); // a read may use a session
    m_tcp->close();
    // Removes this instance's rows from kit_sessions, so the others' log-on check stops counting
    // them.
    if (m_relay)
        m_relay->forgetSessions();
    // Each session's connections to this server are cut before it is deleted, so no signal of it
    // reaches onSessionGone while the server is being torn down.
    for (Session *session : std::as_const(m_sessions)) {
        disconnect(session, nullptr, this, nullptr);
        delete session;
    }
}

void Server::setSettings(const Settings &settings)
{
    m_settings = settings;
}

bool Server::listen(const QHostAddress &address, quint16 port)
{
    return m_tcp->listen(address, port);
}

quint16 Server::serverPort() const
{
    return m_tcp->serverPort();
}

QString Server::errorString() const
{
    return m_tcp->errorString();
}

void Server::addProvider(Provider provider)
{
    m_registry->addProvider(std::move(provider));
}
void Server::addSqlDataSet(SqlDataSet dataSet)
{
    m_registry->addSqlDataSet(std::move(dataSet));
}
void Server::addProcedure(Procedure procedure)
{
    m_registry->addProcedure(std::move(procedure));
}
void Server::addMemoSource(MemoSource source)
{
    m_registry->addMemoSource(std::move(source));
}

// Runs `job` in a write transaction without a session. Its touched rows are broadcast and relayed
// as runWrite does for client writes.
void Server::write(const std::function<void(Context &)> &job)
{
    runWrite(nullptr, [&job](Context &context, internal::ChangeSet &) { job(context); });
}

// Local sessions get the text first. The relayed copy goes through the server's connection, so if
// a write transaction is open on it, the copy leaves with that commit.
void Server::broadcastText(const QString &text)
{
    broadcastTextHere(text);
    if (m_relay)
        m_relay->publish(database(), {{relayed::Kind, relayed::Text}, {relayed::Data, text}});
}

// The frame is encoded once and the same bytes go to every verified session; sessions not yet
// logged on get nothing.
void Server::broadcastTextHere(const QString &text)
{
    QCborMap message;
    message[key::Type] = type::Text;
    message[key::Text] = text;
    const QByteArray frame = encodeFrame(message, m_settings.wire);
    for (Session *session : std::as_const(m_sessions))
        if (session->isVerified())
            session->sendFrame(frame);
}

// Without a relay there is no way to see other instances, so this answers false.
bool Server::otherInstancesRunning() const
{
    return m_relay && m_relay->othersRunning();
}

bool Server::loggedOnAtOtherInstance(const QString &user) const
{
    return m_relay && m_relay->loggedOnElsewhere(user);
}

// Only the other instances receive the event; this instance's own handlers are not called. Without
// a relay nothing happens.
void Server::relayEvent(const QString &name, const QCborValue &data)
{
    if (m_relay)
        m_relay->publish(database(),
                         {{relayed::Kind, relayed::Event}, {relayed::Name, name}, {relayed::Data, data}});
}

// A message of an unknown kind is ignored. Rows are decoded into a ChangeSet against this
// instance's registry and subscriptions, then published to the local subscribers.
void Server::onRelayed(const QCborMap &message)
{
    const QString kind = message[relayed::Kind].toString();
    if (kind == relayed::Rows) {
        m_broadcaster->publish(
            internal::ChangeSet::decode(message[relayed::Touched].toArray(), *m_registry, *m_subscriptions));
    } else if (kind == relayed::Text) {
        broadcastTextHere(message[relayed::Data].toString());
    } else if (kind == relayed::Event) {
        const QString name = message[relayed::Name].toString();
        const auto handler = m_eventHandlers.constFind(name);
        // An event no handler is registered for is dropped.
        if (handler == m_eventHandlers.constEnd())
            return;
        // A failing handler is only logged, so the exception does not escape the relay's signal.
        try {
            (*handler)(message[relayed::Data]);
        } catch (const std::exception &error) {
            qCWarning(lcServer, "relayed event %s failed: %s", qPrintable(name), error.what());
        }
    }
}

void Server::sendCoded(Session &session, int code, const QString &text)
{
    QCborMap message;
    message[key::Type] = type::Coded;
    message[key::Code] = code;
    message[key::Text] = text;
    session.send(message);
}

// The terminate message is sent before the close, so the client gets the text.
void Server::terminate(Session &session, const QString &text)
{
    QCborMap message;
    message[key::Type] = type::Terminate;
    message[key::Text] = text;
    session.send(message);
    session.close();
}

void Server::onNewConnection()
{
    // Drains every pending connection in one call. Session ids come from a counter that only
    // increases, so an id is not handed out twice during the server's life.
    while (QTcpSocket *socket = m_tcp->nextPendingConnection()) {
        const int id = ++m_nextSessionId;
        Session::Limits limits{m_settings.wire, m_settings.logonFrameLimit, m_settings.outputBound,
                               m_settings.idleTimeoutMs};
        // Setting compressAbove to the largest qint64 means no frame is large enough to be
        // compressed on loopback connections.
        if (!m_settings.compressLoopback && socket->peerAddress().isLoopback())
            limits.wire.compressAbove = std::numeric_limits<qint64>::max();
        auto *session = new Session(id, socket, limits, this);
        m_sessions.insert(id, session);
        connect(session, &Session::messageReceived, this,
                [this, session](const QCborMap &message) { onMessage(*session, message); });
        // Queued: a session cut off in the middle of a broadcast stays in place until that broadcast is done.
        connect(
            session, &Session::disconnected, this, [this, id] { onSessionGone(id); }, Qt::QueuedConnection);
        // A socket that is already disconnected may have signalled before the connect above. Its
        // removal is queued, and onSessionGone ignores a second call for the same id.
        if (socket->state() != QAbstractSocket::ConnectedState)
            QMetaObject::invokeMethod(
                this, [this, id] { onSessionGone(id); }, Qt::QueuedConnection);
        // The timer is parented to the session, so it dies with it. It aborts only when no log-on
        // was even attempted, and a slow answer from the queue does not count against the
        // deadline.
        if (const int deadline = m_settings.logonDeadlineMs; deadline > 0)
            QTimer::singleShot(deadline, session, [session, deadline] {
                if (!session->m_triedLogon)
                    session->abort(QStringLiteral("no log-on within %1 ms").arg(deadline));
            });
    }
}

void Server::onSessionGone(int id)
{
    // take() returns null when the id is already removed, which makes a repeated call harmless.
    Session *session = m_sessions.take(id);
    if (!session)
        return;
    m_subscriptions->removeSession(session);
    // Only verified sessions were recorded at the relay, so only they are forgotten.
    if (m_relay && session->isVerified())
        m_relay->forgetSession(id);
    emit sessionClosed(session);
    // A session with a read in flight is marked gone and is deleted by that read's completion in
    // read(), which still holds a pointer to it.
    session->m_gone = true;
    if (!session->m_reading)
        session->deleteLater();
}

void Server::reply(Session &session, qint64 id, QCborMap body)
{
    sendReply(session, id, replyPayload(id, std::move(body)));
}

void Server::sendReply(Session &session, qint64 id, const QByteArray &payload)
{
    session.sendFrame(replyFrame(session.id(), id, payload, session.wire(), m_settings.wire));
}

void Server::onMessage(Session &session, const QCborMap &message)
{
    // With MaxWaiting 1000, the 1001st waiting request aborts the session instead of growing the
    // queue.
    if (session.m_reading) {
        // Answered in turn, after the read before it.
        if (session.m_waiting.size() >= MaxWaiting) {
            session.abort(QStringLiteral("more than %1 requests waiting").arg(MaxWaiting));
            return;
        }
        session.m_waiting.append(message);
        return;
    }
    handle(session, message);
}

void Server::handle(Session &session, const QCborMap &message)
{
    const QString type = message[key::Type].toString();
    // The id defaults to 0 when absent, so hasId, not the id value, decides whether an error gets
    // a reply.
    const bool hasId = message.contains(key::Id);
    const qint64 id = message[key::Id].toInteger();
    try {
        // Before log-on, only Logon and Coded messages are accepted; anything else is refused as
        // Denied.
        if (!session.isVerified() && type != type::Logon && type != type::Coded)
            throw Error(QStringLiteral("Log on first"), Error::Kind::Denied);
        // Close and Filter send no reply; Apply and Applied reply at once, and the read paths
        // reply when their read completes.
        if (type == type::Logon)
            logon(session, id, message);
        else if (type == type::Open)
            open(session, id, message);
        else if (type == type::Exec)
            exec(session, id, message);
        else if (type == type::Apply)
            reply(session, id, apply(session, message));
        else if (type == type::Applied)
            reply(session, id, applied(session, message));
        else if (type == type::Refresh)
            refresh(session, id, message);
        else if (type == type::Memo)
            memo(session, id, message);
        else if (type == type::Close)
            m_subscriptions->remove(&session, message[key::DataSet].toInteger());
        else if (type == type::Filter)
            setFilter(session, message);
        else if (type == type::Coded)
            coded(session, message);
        else
            throw Error(QStringLiteral("Unknown message type '%1'").arg(type), Error::Kind::Protocol);
    } catch (const Error &error) {
        // An error in a message without an id has nobody to answer, so it is only logged.
        if (hasId)
            session.send(errorReply(id, error.message(), Error::kindName(error.kind())));
        else
            qCWarning(lcServer, "session %d: %s", session.id(), qPrintable(error.message()));
    } catch (const std::exception &error) {
        if (hasId)
            session.send(
                errorReply(id, QString::fromLocal8Bit(error.what()), Error::kindName(Error::Kind::General)));
        else
            qCWarning(lcServer, "session %d: %s", session.id(), error.what());
    }
}

void Server::read(Session &session, qint64 id, ReadWork work, std::function<void()> failed)
{
    // Shared by the worker and the completion, which may run on different threads; the worker
    // fills it and the completion reads it.
    struct Outcome {
        QByteArray frame;
        bool failed = false;
    };
    auto outcome = std::make_shared<Outcome>();
    // Only copies of the session's id and wire limits go to the worker, because the session may be
    // gone by the time it runs.
    const int sessionId = session.id();
    const WireLimits sessionWire = session.wire();
    const WireLimits limits = m_settings.wire;
    // The flag sends later messages to m_waiting. hold() and release() bracket the read, so a
    // commit broadcast while it runs reaches the session after the reply.
    session.m_reading = true;
    session.hold();
    m_reads->run(
        this,
        [outcome, work = std::move(work), sessionId, id, sessionWire,
         limits](const internal::ReadConnection &reader) {
            try {
                // A successful result still passes through replyFrame, which can turn it into an
                // error reply; that case does not set `failed`.
                outcome->frame = replyFrame(sessionId, id, work(reader), sessionWire, limits);
                return;
            } catch (const Error &error) {
                outcome->frame =
                    encodeFrame(errorReply(id, error.message(), Error::kindName(error.kind())), sessionWire);
            } catch (const std::exception &error) {
                outcome->frame = encodeFrame(errorReply(id, QString::fromLocal8Bit(error.what()),
                                                        Error::kindName(Error::Kind::General)),
                                             sessionWire);
            }
            // Reached only through a catch, so `failed` marks a refused read and its callback can
            // undo what was set up for it, such as a subscription.
            outcome->failed = true;
        },
        [this, reading = &session, outcome, failed = std::move(failed)] {
            reading->m_reading = false;
            // The session closed during the read: the completion owns its deletion, so no reply is
            // sent and the waiting requests are dropped.
            if (reading->m_gone) {
                reading->deleteLater();
                return;
            }
            if (outcome->failed && failed)
                failed();
            reading->release(outcome->frame);
            // A handled request may start a new read. That sets m_reading again and stops the
            // loop, and the new read's completion goes on with the rest of the queue.
            while (!reading->m_reading && !reading->m_waiting.isEmpty())
                handle(*reading, reading->m_waiting.takeFirst());
        });
}

void Server::logon(Session &session, qint64 id, const QCborMap &request)
{
    // The desktop client connects anew for every attempt; more attempts on one connection can only be
    // guesses.
    if (session.m_triedLogon) {
        session.abort(QStringLiteral("a second log-on on one connection"));
        return;
    }
    // Set before queueing, so the log-on deadline timer sees an attempt even while the queue is
    // still deciding.
    session.m_triedLogon = true;
    m_logons->add(session, id,
                  LogonRequest{request[key::User].toString(), request[key::Password].toString(),
                               request[key::App].toString(), request[key::Version].toString(),
                               session.peerAddress()});
}

void Server::answerLogon(Session &session, qint64 id, const LogonRequest &logon, const LogonAnswer &answer)
{
    qCInfo(lcServer, "session %d (%s): log-on of %s %s", session.id(), qPrintable(logon.peer.toString()),
           qPrintable(logon.user), answer.verified ? "accepted" : "refused");
    QCborMap body;
    body[key::Verified] = answer.verified;
    body[key::Params] = encodeValueMap(answer.params);
    if (answer.verified) {
        // The session is recorded at the relay before the reply goes out, so other instances can
        // see it by the time the client knows it is logged on.
        session.setLoggedOn(logon.user, logon.app, logon.version);
        session.setAccount(answer.account);
        if (m_relay)
            m_relay->recordSession(session.id(), logon.user);
    }
    reply(session, id, body);
    // sessionLoggedOn is emitted only after the reply, so anything it sends follows the log-on
    // answer.
    if (answer.verified)
        emit sessionLoggedOn(&session);
    else
        session.close(); // after the answer has gone out
}

void Server::refuseLogon(Session &session, qint64 id, const LogonRequest &logon, const Error &error)
{
    qCInfo(lcServer, "session %d (%s): log-on of %s refused: %s", session.id(),
           qPrintable(logon.peer.toString()), qPrintable(logon.user), qPrintable(error.message()));
    session.send(errorReply(id, error.message(), Error::kindName(error.kind())));
    session.close();
}

void Server::open(Session &session, qint64 id, const QCborMap &request)
{
    const std::optional<Kind> kind = kindFromName(request[key::Kind].toString());
    if (!kind)
        throw Error(QStringLiteral("Unknown data set kind '%1'").arg(request[key::Kind].toString()),
                    Error::Kind::Syntax);
    // A stored procedure opened as a data set is called with its result set in the reply.
    switch (*kind) {
    case Kind::Provider:
        openProvider(session, id, request);
        return;
    case Kind::Sql:
        openSql(session, id, request);
        return;
    case Kind::StoredProc:
        call(session, id, request, true);
        return;
    }
}

void Server::openProvider(Session &session, qint64 id, const QCborMap &request)
{
    const QString name = request[key::Name].toString();
    const std::shared_ptr<const Provider> provider = m_registry->provider(name);
    if (!provider)
        throw Error(QStringLiteral("Unknown provider '%1'").arg(name));

    // Parameters start as the provider declares them, with null values; a given parameter the
    // provider does not declare is a syntax error.
    Params params;
    for (const ProviderParam &declared : provider->params)
        params.append(Param{declared.name, declared.type, ParamDirection::Input, QVariant(), true});
    for (const Param &given : decodeParams(request[key::Params].toArray())) {
        Param *param = params.find(given.name);
        if (!param)
            throw Error(QStringLiteral("%1 has no parameter '%2'").arg(provider->name, given.name),
                        Error::Kind::Syntax);
        param->value = coerce(given.value, param->type);
    }
    Context context(*this, database(), &session);
    // authorizeOpen may throw to refuse the open before any subscription or read exists.
    if (provider->authorizeOpen)
        provider->authorizeOpen(context, params);

    const QString filterText = request[key::Filter].toString();
    const Filter filter = Filter::parse(filterText);
    const BoundFilter bound = filter.bind(provider->fields);
    QVariantList values;
    for (const Param &param : std::as_const(params))
        values.append(param.value);

    // Subscribed before the read: a commit from now on reaches the session after the reply, and one before
    // is in what the read sees.
    std::function<void()> unsubscribe;
    if (request.contains(key::DataSet)) {
        const qint64 ds = request[key::DataSet].toInteger();
        // Reopening a data set id that is already open does not count against the cap. With a cap
        // of 50 and 50 open, a new id is refused, but one of those 50 can be reopened.
        if (!m_subscriptions->find(&session, ds) &&
            m_subscriptions->count(&session) >= m_settings.maxSubscriptions)
            throw Error(QStringLiteral("No more than %1 data sets may be open at once; close some first")
                            .arg(m_settings.maxSubscriptions),
                        Error::Kind::Denied);
        m_subscriptions->add(&session, ds, provider, values, filterText, bound);
        // Passed to read() as its failure callback, so a refused read leaves no subscription
        // behind.
        unsubscribe = [this, reading = &session, ds] { m_subscriptions->remove(reading, ds); };
    }

    read(
        session, id,
        [this, reading = &session, provider, values, filter, params,
         id](const internal::ReadConnection &reader) {
            // Runs on a pool thread with its own Context on the reader's connection; the provider
            // and parameters were captured by value.
            QList<Row> rows = reader.rows.open(*provider, values, filter);
            if (provider->authorizeRead) {
                Context readContext(*this, reader.db, reading);
                rows.removeIf([&](const Row &row) {
                    return !provider->authorizeRead(readContext, provider->fields, row);
                });
            }
            QCborMap body;
            body[key::Fields] = encodeFields(provider->fields);
            body[key::Params] = encodeParams(params);
            return replyPayload(id, body, &rows);
        },
        unsubscribe);
}

void Server::openSql(Session &session, qint64 id, const QCborMap &request)
{
    const std::shared_ptr<const SqlDataSet> dataSet = m_registry->sqlDataSet(request[key::Name].toString());
    if (!dataSet)
        throw Error(QStringLiteral("The server runs only registered queries; this one is not"),
                    Error::Kind::Denied);
    // Runs the registered SQL text without bindings, with its declared fields.
    read(session, id, [this, reading = &session, dataSet, id](const internal::ReadConnection &reader) {
        return sqlDataSetReply(reader, reading, id, *dataSet, dataSet->sql, {}, dataSet->fields);
    });
}

QByteArray Server::sqlDataSetReply(const internal::ReadConnection &reader, Session *session, qint64 id,
                                   const SqlDataSet &dataSet, const QString &sql,
                                   const QVariantList &bindings, FieldDefs fields)
{
    QList<Row> rows;
    // With no declared fields, the column list comes from the result itself; otherwise selectRows
    // reads the declared fields.
    if (fields.isEmpty()) {
        SqlResult result = runSql(reader.db, sql, bindings);
        fields = result.fields;
        rows = std::move(result.rows);
    } else {
        rows = selectRows(reader.db, sql, bindings, fields);
    }
    Context context(*this, reader.db, session);
    rows = visibleRows(context, dataSet, fields, std::move(rows));
    QCborMap body;
    body[key::Fields] = encodeFields(fields);
    return replyPayload(id, body, &rows);
}

void Server::exec(Session &session, qint64 id, const QCborMap &request)
{
    // Both a missing and an unknown kind are refused here, since neither equals StoredProc.
    if (kindFromName(request[key::Kind].toString()) != Kind::StoredProc)
        throw Error(QStringLiteral("Only procedures can be executed"), Error::Kind::Denied);
    call(session, id, request, false);
}

void Server::call(Session &session, qint64 id, const QCborMap &request, bool withRows)
{
    const QString name = request[key::Name].toString();
    const std::shared_ptr<const Procedure> procedure = m_registry->procedure(name);
    if (!procedure)
        throw Error(QStringLiteral("Unknown procedure '%1'").arg(name));
    // Parameters are copied from the declaration. A given value only replaces an Input or
    // InputOutput parameter; a value given for an output one is ignored, though its name must
    // still exist.
    Params params = procedure->params;
    for (const Param &given : decodeParams(request[key::Params].toArray())) {
        Param *param = params.find(given.name);
        if (!param)
            throw Error(QStringLiteral("%1 has no parameter '%2'").arg(procedure->name, given.name),
                        Error::Kind::Syntax);
        if (param->direction == ParamDirection::Input || param->direction == ParamDirection::InputOutput)
            param->value = coerce(given.value, param->type);
    }
    // A read-only procedure runs on a pool thread with its own copy of the parameters, which are
    // passed on as `values`.
    if (procedure->readOnly) {
        read(session, id,
             [this, reading = &session, procedure, params, id,
              withRows](const internal::ReadConnection &reader) {
                 Context context(*this, reader.db, reading);
                 Params values = params;
                 const ProcResult result = procedure->handler(context, values);
                 return procedureReply(id, result, values, withRows);
             });
        return;
    }
    ProcResult result;
    // The reply is built only after runWrite has committed; if it throws, handle() sends the error
    // instead, and the client never sees output of a rolled-back call.
    runWrite(&session,
             [&](Context &context, internal::ChangeSet &) { result = procedure->handler(context, params); });
    sendReply(session, id, procedureReply(id, result, params, withRows));
}

namespace {

// BEGIN, COMMIT and ROLLBACK of a write. Qt's driver prepares each anew on every call (a QSqlQuery and its
// record); on SQLite they run from the connection's statement cache. False, with the database's message,
// when the statement failed.
bool runTransactionStatement(QSqlDatabase &db, const QString &sql, QString *error)
{
    // When the cache yields no entry, the driver's transaction calls are used instead, and their
    // error text comes from lastError().
    StatementCache *cache = isPostgres(db) ? nullptr : StatementCache::of(db);
    StatementCache::Entry *entry = cache ? cache->acquire(db, sql, 0) : nullptr;
    if (!entry) {
        const bool ok = sql == QLatin1String("BEGIN")    ? db.transaction()
                        : sql == QLatin1String("COMMIT") ? db.commit()
                                                         : db.rollback();
        if (!ok && error)
            *error = db.lastError().text();
        return ok;
    }
    try {
        StatementCache::cursorOf(entry).exec();
    } catch (const Error &e) {
        // The entry is released with true after a failed statement and with false after a
        // successful one.
        cache->release(entry, true);
        if (error)
            *error = e.message();
        return false;
    }
    cache->release(entry, false);
    return true;
}

} // namespace

void Server::runWrite(Session *session, const std::function<void(Context &, internal::ChangeSet &)> &work)
{
    // One write at a time on the one connection: a write started from inside another write's work
    // is refused before BEGIN.
    if (m_writing)
        throw Error(QStringLiteral("A write path cannot start another one"));
    QSqlDatabase db = database();
    QString error;
    if (!runTransactionStatement(db, QStringLiteral("BEGIN"), &error))
        throw Error(QStringLiteral("Database error: no transaction: %1").arg(error));
    m_writing = true;
    // The ChangeSet is told whether a relay exists, since only then are its changes encoded for
    // other instances.
    internal::ChangeSet changes(*m_registry, *m_subscriptions, *m_reader, m_relay != nullptr);
    try {
        Context context(*this, db, session, &changes);
        work(context, changes);
        // The relay message is sent inside the transaction, so it leaves with the commit or not at
        // all. A write that touched nothing sends none.
        if (m_relay && !changes.touched().isEmpty())
            m_relay->publish(db, {{relayed::Kind, relayed::Rows}, {relayed::Touched, changes.encode()}});
        if (!runTransactionStatement(db, QStringLiteral("COMMIT"), &error))
            throw Error(QStringLiteral("Database error: commit failed: %1").arg(error));
    } catch (...) {
        runTransactionStatement(db, QStringLiteral("ROLLBACK"), nullptr);
        m_writing = false;
        throw;
    }
    m_writing = false;
    // Local subscribers are told only after a successful commit, never about a rolled-back write.
    m_broadcaster->publish(changes.touched());
}

QCborMap Server::apply(Session &session, const QCborMap &request)
{
    const QString applyId = request[key::ApplyId].toString();
    if (applyId.isEmpty() || applyId.size() > MaxApplyIdLength)
        throw Error(QStringLiteral("An apply needs an id of at most %1 characters").arg(MaxApplyIdLength),
                    Error::Kind::Syntax);
    const QString account = session.user();

    // One changed data set: its provider, the client's data set id when it names an open one, and
    // its decoded changes.
    struct Set {
        std::shared_ptr<const Provider> provider;
        std::optional<qint64> ds;
        QList<DeltaRow> deltas;
    };
    // A set names an open data set id, a provider name, or both. With both, the name must match
    // the subscription's provider regardless of case; an id that is not open falls back to the
    // name, and without a name it is an error.
    auto readSets = [&] {
        QList<Set> sets;
        for (const QCborValue &value : request[key::Sets].toArray()) {
            const QCborMap map = value.toMap();
            Set set;
            const QString name = map[key::Name].toString();
            if (map.contains(key::DataSet)) {
                set.ds = map[key::DataSet].toInteger();
                if (const internal::Subscription *subscription = m_subscriptions->find(&session, *set.ds))
                    set.provider = subscription->provider;
            }
            if (set.provider && !name.isEmpty() && set.provider->name.compare(name, Qt::CaseInsensitive) != 0)
                throw Error(QStringLiteral("Data set %1 is open on %2, not on %3")
                                .arg(*set.ds)
                                .arg(set.provider->name, name));
            if (!set.provider && !name.isEmpty())
                set.provider = m_registry->provider(name);
            if (!set.provider)
                throw Error(name.isEmpty() ? QStringLiteral("Data set %1 is not open").arg(set.ds.value_or(0))
                                           : QStringLiteral("Unknown provider '%1'").arg(name));
            for (const QCborValue &row : map[key::Rows].toArray()) {
                std::optional<DeltaRow> delta = decodeDelta(row.toMap());
                if (!delta)
                    throw Error(QStringLiteral("A change to %1 is malformed").arg(set.provider->name),
                                Error::Kind::Syntax);
                set.deltas.append(std::move(*delta));
            }
            sets.append(std::move(set));
        }
        return sets;
    };

    QCborMap body;
    // Errors in reading the sets are not recorded as failures, so a later Applied query answers
    // that the apply is unknown.
    bool malformed = false; // a request refused as it stands leaves no failure to ask about
    try {
        runWrite(&session, [&](Context &context, internal::ChangeSet &changes) {
            // A repeat is answered with the first reply. The look-up shares the write's transaction: one
            // transaction per apply instead of a read of its own before it. The same apply may reach another
            // server at the same time (a client that reconnected): the first to claim the id applies it,
            // the other then finds its reply here and changes nothing.
            if (m_relay)
                m_appliedLog->claim(account, applyId);
            // A repeat returns the first reply before the sets are read, so it succeeds even if
            // the request would not parse now.
            if (std::optional<QCborMap> first = m_appliedLog->committedReply(account, applyId)) {
                body = *first;
                return;
            }
            QList<Set> sets;
            try {
                sets = readSets();
            } catch (...) {
                malformed = true;
                throw;
            }
            internal::DeltaApplier applier(context, changes, *m_reader);
            QCborArray replySets;
            for (const Set &set : sets) {
                std::optional<internal::Origin> origin;
                // Changes from an open data set carry the session and data set id as their origin;
                // changes named only by provider carry none.
                if (set.ds)
                    origin = internal::Origin{session.id(), *set.ds};
                QCborMap replySet;
                if (set.ds)
                    replySet[key::DataSet] = *set.ds;
                replySet[key::Name] = set.provider->name;
                replySet[key::Rows] = applier.apply(*set.provider, set.deltas, origin);
                replySets.append(replySet);
            }
            body[key::Sets] = replySets;
            // The reply is logged in the same transaction, so it exists exactly when the changes
            // were committed.
            m_appliedLog->recordCommitted(account, applyId, body);
        });
    } catch (const Error &error) {
        // The failure is recorded after runWrite has rolled back, so the record itself is not
        // undone, and the error is rethrown to reach the client.
        if (!malformed)
            m_appliedLog->recordFailure(account, applyId, {error.message(), Error::kindName(error.kind())});
        throw;
    } catch (const std::exception &error) {
        if (!malformed)
            m_appliedLog->recordFailure(
                account, applyId,
                {QString::fromLocal8Bit(error.what()), Error::kindName(Error::Kind::General)});
        throw;
    }
    return body;
}

QCborMap Server::applied(Session &session, const QCborMap &request)
{
    const QString account = session.user();
    const QString applyId = request[key::ApplyId].toString();
    QCborMap body;
    // Three outcomes: committed, failed with the recorded message, or unknown to this log (never
    // seen, or refused as malformed).
    if (m_appliedLog->committedReply(account, applyId)) {
        body[key::Known] = true;
        body[key::Committed] = true;
    } else if (std::optional<internal::AppliedLog::Failure> failure =
                   m_appliedLog->failure(account, applyId)) {
        body[key::Known] = true;
        body[key::Committed] = false;
        body[key::Error] = failure->message;
    } else {
        body[key::Known] = false;
        body[key::Committed] = false;
    }
    return body;
}

void Server::refresh(Session &session, qint64 id, const QCborMap &request)
{
    const std::shared_ptr<const SqlDataSet> dataSet = m_registry->sqlDataSet(request[key::Name].toString());
    if (!dataSet)
        throw Error(QStringLiteral("The server runs only registered queries; this one is not"),
                    Error::Kind::Denied);
    const QVariantMap keys = decodeValueMap(request[key::Keys].toMap());
    // An empty key map would give no WHERE condition, so it is refused.
    if (keys.isEmpty())
        throw Error(QStringLiteral("A refresh needs key values"), Error::Kind::Syntax);
    read(session, id, [this, reading = &session, dataSet, keys, id](const internal::ReadConnection &reader) {
        FieldDefs fields = dataSet->fields;
        // Without declared fields, a query that returns no rows supplies the column list.
        if (fields.isEmpty())
            fields = runSql(reader.db, QStringLiteral("SELECT * FROM (%1) q WHERE 1 = 0").arg(dataSet->sql))
                         .fields;

        QStringList conditions;
        QVariantList bindings;
        for (auto it = keys.cbegin(); it != keys.cend(); ++it) {
            const int index = fields.indexOf(it.key());
            // Only names that are fields of the query and identifiers are put into the SQL text;
            // the values go in as bindings.
            if (index < 0 || !internal::Registry::isIdentifier(fields.at(index).name))
                throw Error(QStringLiteral("'%1' is not a field of this query").arg(it.key()),
                            Error::Kind::Denied);
            const FieldDef &field = fields.at(index);
            const QVariant value = coerce(it.value(), field.type);
            // Equality with NULL never matches in SQL, so a null key uses IS NULL. Keys {id: 5,
            // parent: null} give "q.id = ? AND q.parent IS NULL" with the binding [5].
            if (isNull(value)) {
                conditions.append(QStringLiteral("q.%1 IS NULL").arg(field.name));
            } else {
                conditions.append(QStringLiteral("q.%1 = ?").arg(field.name));
                bindings.append(value);
            }
        }
        const QString sql = QStringLiteral("SELECT * FROM (%1) q WHERE %2")
                                .arg(dataSet->sql, conditions.join(QStringLiteral(" AND ")));
        // The declared fields are passed, not the ones looked up above, so an undeclared query
        // takes its fields from the result.
        return sqlDataSetReply(reader, reading, id, *dataSet, sql, bindings, dataSet->fields);
    });
}

void Server::memo(Session &session, qint64 id, const QCborMap &request)
{
    const QString table = request[key::Table].toString();
    const QString keyColumn = request[key::KeyColumn].toString();
    const QString memoColumn = request[key::Column].toString();
    const std::shared_ptr<const MemoSource> source = m_registry->memoSource(table, keyColumn, memoColumn);
    // Only a registered table, key column and memo column triple is read, and the SQL uses the
    // source's names, not the request's.
    if (!source)
        throw Error(QStringLiteral("No memo %1.%2 by %3").arg(table, memoColumn, keyColumn),
                    Error::Kind::Denied);
    const QVariant keyValue = decodeValue(request[key::KeyValue]);
    read(session, id,
         [this, reading = &session, source, keyValue, id](const internal::ReadConnection &reader) {
             Context context(*this, reader.db, reading);
             // authorize may throw to refuse, before the query runs.
             if (source->authorize)
                 source->authorize(context, keyValue);
             const SqlResult result = runSql(reader.db,
                                             QStringLiteral("SELECT %1 FROM %2 WHERE %3 = ?")
                                                 .arg(source->memoColumn, source->table, source->keyColumn),
                                             {keyValue});
             QCborMap body;
             // value() falls back to an invalid QVariant when there is no row, so a missing row is
             // answered as null text.
             const QVariant text = result.rows.value(0).value(0);
             body[key::Text] = isNull(text) ? QCborValue(nullptr) : QCborValue(text.toString());
             return replyPayload(id, body);
         });
}

void Server::setFilter(Session &session, const QCborMap &request)
{
    // Replaces the filter of an open subscription; no reply is sent, so a failure is only logged.
    internal::Subscription *subscription = m_subscriptions->find(&session, request[key::DataSet].toInteger());
    if (!subscription)
        throw Error(QStringLiteral("filter for data set %1, which is not open")
                        .arg(request[key::DataSet].toInteger()));
    const QString text = request[key::Filter].toString();
    const BoundFilter bound = Filter::parse(text).bind(subscription->provider->fields);
    m_subscriptions->setFilter(*subscription, text, bound);
}

void Server::coded(Session &session, const QCborMap &request)
{
    const int code = int(request[key::Code].toInteger());
    // Without a handler, a coded message is read and dropped.
    if (code == KeepAliveCode || !m_codedHandler)
        return; // reading it already restarted the idle timer
    m_codedHandler(session, code, request[key::Text].toString());
}

} // namespace kit::server
