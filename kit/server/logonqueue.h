#pragma once

#include "logon.h"
#include "logonthrottle.h"

#include "kit/error.h"

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QThreadPool>

#include <optional>

namespace kit::server {

class Session;
struct ServerSettings;

namespace internal {

// Log-on attempts in the order they came. At most one password check runs at a time per account name and per
// peer address, so that parallel connections are counted one by one; an attempt whose name or address is
// held back after failures is refused without a check. The handler and the answers run on the server's
// thread, the checks on a pool of workers, so a check never holds up the other sessions.
class LogonQueue : public QObject {
public:
    using Answer = std::function<void(Session &, qint64 id, const LogonRequest &, const LogonAnswer &)>;
    using Refuse = std::function<void(Session &, qint64 id, const LogonRequest &, const Error &)>;

    // The settings and the handler are read when they are needed; both must outlive the queue.
    LogonQueue(const ServerSettings &settings, const LogonHandler &handler, Answer answer, Refuse refuse);
    ~LogonQueue() override;

    void add(Session &session, qint64 id, const LogonRequest &request);

private:
    struct Attempt {
        QPointer<Session> session;
        qint64 id = 0;
        LogonRequest request;
        QString address;
        std::function<LogonAnswer(Session &, bool)> then;
    };

    void pump();
    void start(Attempt attempt);
    void checked(quint64 ticket, std::optional<bool> matched);
    // Runs work for the attempt; refuses it when work throws. Whether work ran through.
    bool guarded(const Attempt &attempt, const std::function<void()> &work);

    const LogonHandler &m_handler;
    Answer m_answer;
    Refuse m_refuse;
    LogonThrottle m_throttle;
    QElapsedTimer m_clock;
    QList<Attempt> m_waiting;
    QHash<quint64, Attempt> m_checking;
    QSet<QString> m_busyAccounts;
    QSet<QString> m_busyAddresses;
    quint64 m_nextTicket = 0;
    QThreadPool m_pool;
};

} // namespace internal
} // namespace kit::server
