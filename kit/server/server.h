#pragma once

#include "context.h"
#include "logon.h"
#include "memosource.h"
#include "procedure.h"
#include "provider.h"
#include "serversettings.h"
#include "session.h"
#include "sqldataset.h"

#include <QCborMap>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSqlDatabase>
#include <functional>
#include <memory>

class QTcpServer;

namespace kit {
class Error;
}

namespace kit::server {

namespace internal {
class AppliedLog;
class Broadcaster;
class ChangeSet;
class Checkpointer;
class LogonQueue;
class ProviderReader;
class ReadPool;
struct ReadConnection;
class Registry;
class Relay;
class Subscriptions;
} // namespace internal

// The server end of the kit's protocol: sessions, log-on, providers, SQL data sets, procedures, memo fields,
// delta applies and the broadcasts that follow every commit. The network, the writes and the broadcasts run
// on the server's thread; the reads that answer a request run on reader threads (Settings::readThreads) and
// the password checks of log-ons on workers. Each session's requests are answered in the order sent. It
// never runs SQL text a client sent. One log-on per connection: a refused one ends the connection, and so
// does a second log-on or none within the deadline.
//
// On PostgreSQL several servers share one database and act as one: each passes what the others committed
// and broadcast on to its own sessions (see internal::Relay), and knows who is logged on at the others.
class Server : public QObject {
    Q_OBJECT

public:
    using Settings = ServerSettings;
    using LogonHandler = kit::server::LogonHandler;
    using CodedHandler = std::function<void(Session &, int code, const QString &text)>;
    using EventHandler = std::function<void(const QCborValue &data)>;

    // The connection must be open; throws kit::Error when the kit's own table cannot be created.
    explicit Server(const QString &connectionName, const Settings &settings = {}, QObject *parent = nullptr);
    ~Server() override;

    const Settings &settings() const { return m_settings; }
    void setSettings(const Settings &settings); // sessions that connect afterwards get them

    bool listen(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 serverPort() const;
    QString errorString() const;

    // Without a log-on handler every log-on is refused.
    void setLogonHandler(LogonHandler handler) { m_logonHandler = std::move(handler); }
    // Coded messages from clients; code 100 is the keep-alive and is not passed on.
    void setCodedHandler(CodedHandler handler) { m_codedHandler = std::move(handler); }

    // Registrations replace one of the same name; an invalid one throws kit::Error.
    void addProvider(Provider provider);
    void addSqlDataSet(SqlDataSet dataSet);
    void addProcedure(Procedure procedure);
    void addMemoSource(MemoSource source);

    // Runs a server-side job in one transaction, then broadcasts the rows it touched. Rolls back and
    // rethrows.
    void write(const std::function<void(Context &)> &job);

    void broadcastText(const QString &text);     // to every logged-on session, at every instance
    void broadcastTextHere(const QString &text); // to the logged-on sessions of this instance only
    void sendCoded(Session &session, int code, const QString &text);
    void terminate(Session &session, const QString &text); // tells the client, then closes the session

    QList<Session *> sessions() const { return m_sessions.values(); }
    Session *session(int id) const { return m_sessions.value(id); }
    QSqlDatabase database() const { return QSqlDatabase::database(m_connectionName, false); }

    // Whether other instances may share the database (PostgreSQL).
    bool isShared() const { return m_relay != nullptr; }
    // Whether another instance runs on the database now. Throws kit::Error.
    bool otherInstancesRunning() const;
    // Whether a session logged on as `user` is open at another running instance. Throws kit::Error.
    bool loggedOnAtOtherInstance(const QString &user) const;
    // Runs the handler registered for `name` at every other instance; inside a write path only once it
    // commits. Throws kit::Error.
    void relayEvent(const QString &name, const QCborValue &data);
    void setEventHandler(const QString &name, EventHandler handler)
    {
        m_eventHandlers.insert(name, std::move(handler));
    }

signals:
    void sessionLoggedOn(kit::server::Session *session);
    void sessionClosed(kit::server::Session *session); // the session is deleted afterwards

private:
    void onNewConnection();
    void onSessionGone(int id);
    void onMessage(Session &session, const QCborMap &message);
    void handle(Session &session, const QCborMap &message);
    void reply(Session &session, qint64 id, QCborMap body);
    void sendReply(Session &session, qint64 id, const QByteArray &payload);

    void logon(Session &session, qint64 id, const QCborMap &request);
    void answerLogon(Session &session, qint64 id, const LogonRequest &logon, const LogonAnswer &answer);
    void refuseLogon(Session &session, qint64 id, const LogonRequest &logon, const Error &error);
    // The reply's payload, made on a reader's connection (see internal::ReadPool).
    using ReadWork = std::function<QByteArray(const internal::ReadConnection &)>;
    void open(Session &session, qint64 id, const QCborMap &request);
    void openProvider(Session &session, qint64 id, const QCborMap &request);
    void openSql(Session &session, qint64 id, const QCborMap &request);
    void exec(Session &session, qint64 id, const QCborMap &request);
    QCborMap apply(Session &session, const QCborMap &request);
    QCborMap applied(Session &session, const QCborMap &request);
    void refresh(Session &session, qint64 id, const QCborMap &request);
    // The rows of a SQL data set's `sql` (fields from the result when `fields` is empty) that the session
    // may read, as a reply.
    QByteArray sqlDataSetReply(const internal::ReadConnection &reader, Session *session, qint64 id,
                               const SqlDataSet &dataSet, const QString &sql, const QVariantList &bindings,
                               FieldDefs fields);
    void memo(Session &session, qint64 id, const QCborMap &request);
    // Runs `work` on a reader and sends its reply (an error reply when it throws, after `failed`). The
    // session's later messages wait for it, and what is sent to it meanwhile follows the reply.
    void read(Session &session, qint64 id, ReadWork work, std::function<void()> failed = {});
    void setFilter(Session &session, const QCborMap &request);
    void coded(Session &session, const QCborMap &request);

    // Runs a procedure: a read-only one on a reader, any other in a write path. `withRows` for an open.
    void call(Session &session, qint64 id, const QCborMap &request, bool withRows);
    void runWrite(Session *session, const std::function<void(Context &, internal::ChangeSet &)> &work);
    void onRelayed(const QCborMap &message);

    QString m_connectionName;
    Settings m_settings;
    QTcpServer *m_tcp;
    QHash<int, Session *> m_sessions;
    int m_nextSessionId = 0;
    bool m_writing = false;
    LogonHandler m_logonHandler;
    CodedHandler m_codedHandler;
    QHash<QString, EventHandler> m_eventHandlers;
    std::unique_ptr<internal::Registry> m_registry;
    std::unique_ptr<internal::Subscriptions> m_subscriptions;
    std::unique_ptr<internal::ProviderReader> m_reader;
    std::unique_ptr<internal::ReadPool> m_reads;
    std::unique_ptr<internal::Checkpointer> m_checkpoints; // SQLite
    std::unique_ptr<internal::Broadcaster> m_broadcaster;
    std::unique_ptr<internal::AppliedLog> m_appliedLog;
    std::unique_ptr<internal::Relay> m_relay;       // on PostgreSQL
    std::unique_ptr<internal::LogonQueue> m_logons; // last: it waits for running checks when it ends
};

} // namespace kit::server
