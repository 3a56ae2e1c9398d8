/*
 * Queues log-on attempts so that at most one password check per account and per peer address runs
 * at a time. add queues an attempt; pump walks the queue in order, drops attempts whose session is
 * gone, and starts each one that nothing earlier blocks. start refuses throttled attempts, runs
 * the handler, and either answers at once or runs the check in a thread pool under a ticket.
 * checked, queued back to this object's thread, updates the throttle, answers and pumps again.
 */
#include "logonqueue.h"

#include "log.h"
#include "session.h"

#include <cmath>

namespace kit::server::internal {

namespace {

// An IPv4 peer that reaches a dual-stack listener counts as the same address as over IPv4.
QString addressKey(const QHostAddress &peer)
{
    bool isIPv4 = false;
    const quint32 ipv4 = peer.toIPv4Address(&isIPv4);
    return isIPv4 ? QHostAddress(ipv4).toString() : peer.toString();
}

} // namespace

LogonQueue::LogonQueue(const ServerSettings &settings, const LogonHandler &handler, Answer answer,
                       Refuse refuse)
    : m_handler(handler), m_answer(std::move(answer)), m_refuse(std::move(refuse)), m_throttle(settings)
{
    m_clock.start();
}

LogonQueue::~LogonQueue()
{
    // clear drops checks that have not started; waitForDone waits for running ones before the
    // members they report to are destroyed.
    m_pool.clear();
    m_pool.waitForDone();
}

void LogonQueue::add(Session &session, qint64 id, const LogonRequest &request)
{
    m_waiting.append(Attempt{&session, id, request, addressKey(request.peer), {}});
    pump();
}

void LogonQueue::pump()
{
    // Names and addresses of attempts that keep waiting: later attempts for them wait behind.
    QSet<QString> waitingAccounts;
    QSet<QString> waitingAddresses;
    for (qsizetype i = 0; i < m_waiting.size();) {
        const Attempt &attempt = m_waiting.at(i);
        if (!attempt.session || !attempt.session->isOpen()) {
            m_waiting.removeAt(i);
            continue;
        }
        const QString &account = attempt.request.user;
        if (m_busyAccounts.contains(account) || m_busyAddresses.contains(attempt.address) ||
            waitingAccounts.contains(account) || waitingAddresses.contains(attempt.address)) {
            // Marking the waiter keeps order: a later attempt for the same account or address
            // waits behind it even when nothing is checking.
            waitingAccounts.insert(account);
            waitingAddresses.insert(attempt.address);
            ++i;
            continue;
        }
        start(m_waiting.takeAt(i));
    }
}

void LogonQueue::start(Attempt attempt)
{
    const qint64 now = m_clock.elapsed();
    if (const qint64 until = m_throttle.heldUntil(attempt.request.user, attempt.address, now)) {
        // Rounded up, so 1500 ms remaining is reported as 2 s.
        const int seconds = int(std::ceil(double(until - now) / 1000.0));
        m_refuse(*attempt.session, attempt.id, attempt.request,
                 Error(QStringLiteral("Too many failed log-ons; try again in %1 s").arg(seconds),
                       Error::Kind::Denied));
        return;
    }
    LogonStep step;
    // An exception from the handler refuses the attempt. Without a handler the step's default
    // answer, unverified, is sent.
    if (!guarded(attempt, [&] {
            if (m_handler)
                step = m_handler(*attempt.session, attempt.request);
        }))
        return;
    if (!step.check) {
        m_answer(*attempt.session, attempt.id, attempt.request, step.answer);
        return;
    }
    attempt.then = std::move(step.then);
    // The ticket identifies the attempt when the result comes back from the worker thread.
    const quint64 ticket = ++m_nextTicket;
    m_busyAccounts.insert(attempt.request.user);
    m_busyAddresses.insert(attempt.address);
    m_checking.insert(ticket, std::move(attempt));
    m_pool.start([this, ticket, check = std::move(step.check)] {
        // Stays empty when the check throws; checked then neither counts a failure nor forgets
        // failures, and refuses the session.
        std::optional<bool> matched;
        try {
            matched = check();
        } catch (const std::exception &error) {
            qCWarning(lcServer, "a password check failed: %s", error.what());
        }
        // Queued to this object's thread, where the queue's state may be touched.
        QMetaObject::invokeMethod(
            this, [this, ticket, matched] { checked(ticket, matched); }, Qt::QueuedConnection);
    });
}

void LogonQueue::checked(quint64 ticket, std::optional<bool> matched)
{
    const Attempt attempt = m_checking.take(ticket);
    m_busyAccounts.remove(attempt.request.user);
    m_busyAddresses.remove(attempt.address);
    // Counted even when the session has gone: closing the connection does not undo a guess.
    if (matched == true)
        m_throttle.succeeded(attempt.request.user);
    else if (matched == false)
        m_throttle.failed(attempt.request.user, attempt.address, m_clock.elapsed());
    if (attempt.session && attempt.session->isOpen()) {
        // An empty result means the check threw, as opposed to a password that did not match.
        if (!matched) {
            m_refuse(*attempt.session, attempt.id, attempt.request,
                     Error(QStringLiteral("The password could not be checked")));
        } else {
            LogonAnswer made;
            if (guarded(attempt, [&] {
                    if (attempt.then)
                        made = attempt.then(*attempt.session, *matched);
                }))
                m_answer(*attempt.session, attempt.id, attempt.request, made);
        }
    }
    pump();
}

bool LogonQueue::guarded(const Attempt &attempt, const std::function<void()> &work)
{
    try {
        work();
        return true;
    } catch (const Error &error) {
        m_refuse(*attempt.session, attempt.id, attempt.request, error);
    } catch (const std::exception &error) {
        m_refuse(*attempt.session, attempt.id, attempt.request, Error(QString::fromLocal8Bit(error.what())));
    }
    return false;
}

} // namespace kit::server::internal
