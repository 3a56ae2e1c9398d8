/*
 * Implements Qt's event dispatcher on one epoll descriptor plus an eventfd for wake-ups. Socket
 * notifiers are grouped per descriptor, and watch keeps the epoll interest mask in step with which
 * of read, write and exception are set. Timers are not armed in the kernel; they are kept with a
 * due time on the monotonic clock and checked on each round. processEvents sends posted events,
 * waits no longer than the nearest timer, drains the eventfd, activates ready sockets and then
 * sends due timers.
 */
#include "epolldispatcher.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <limits>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kit::server {

namespace {

qint64 nowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Whole milliseconds: 12 s plus 345678901 ns gives 12345 ms.
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// At most this many ready descriptors are taken per wait; epoll reports the rest again on the next
// round.
constexpr int MaxEvents = 256;

} // namespace

EpollDispatcher::EpollDispatcher(QObject *parent) : QAbstractEventDispatcher(parent)
{
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_epoll < 0 || m_wake < 0)
        qFatal("epoll dispatcher: %s", strerror(errno));
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = m_wake;
    // The eventfd stays in the set for the dispatcher's whole life.
    epoll_ctl(m_epoll, EPOLL_CTL_ADD, m_wake, &event);
}

EpollDispatcher::~EpollDispatcher()
{
    ::close(m_wake);
    ::close(m_epoll);
}

// Rebuilds the whole interest mask from the descriptor's entry. MOD is tried first and ADD is used
// only when the kernel does not know the descriptor yet.
void EpollDispatcher::watch(int fd)
{
    const auto it = m_notifiers.constFind(fd);
    quint32 events = 0;
    if (it != m_notifiers.cend()) {
        if (it->read)
            events |= EPOLLIN;
        if (it->write)
            events |= EPOLLOUT;
        if (it->exception)
            events |= EPOLLPRI;
    }
    epoll_event event{};
    event.events = events;
    event.data.fd = fd;
    if (events == 0) {
        m_notifiers.remove(fd);
        // A descriptor already closed has left the set by itself.
        epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &event);
        return;
    }
    if (epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event) != 0 && errno == ENOENT)
        epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event);
}

void EpollDispatcher::registerSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    // operator[] creates an empty entry for a descriptor seen for the first time.
    Notifiers &entry = m_notifiers[fd];
    switch (notifier->type()) {
    case QSocketNotifier::Read:
        entry.read = notifier;
        break;
    case QSocketNotifier::Write:
        entry.write = notifier;
        break;
    case QSocketNotifier::Exception:
        entry.exception = notifier;
        break;
    }
    watch(fd);
}

void EpollDispatcher::unregisterSocketNotifier(QSocketNotifier *notifier)
{
    const int fd = int(notifier->socket());
    const auto it = m_notifiers.find(fd);
    // A notifier whose descriptor has no entry has nothing to undo.
    if (it == m_notifiers.end())
        return;
    if (it->read == notifier)
        it->read = nullptr;
    if (it->write == notifier)
        it->write = nullptr;
    if (it->exception == notifier)
        it->exception = nullptr;
    watch(fd);
}

void EpollDispatcher::registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object)
{
    // First due one interval from now. The timer type is kept only so registeredTimers can report
    // it.
    m_timers.insert(timerId, Timer{interval, timerType, object, nowMs() + interval, false});
}

bool EpollDispatcher::unregisterTimer(int timerId)
{
    return m_timers.remove(timerId);
}

bool EpollDispatcher::unregisterTimers(QObject *object)
{
    return m_timers.removeIf([object](const auto &it) { return it.value().object == object; }) > 0;
}

QList<QAbstractEventDispatcher::TimerInfo> EpollDispatcher::registeredTimers(QObject *object) const
{
    QList<TimerInfo> timers;
    for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it)
        if (it->object == object)
            timers.append(TimerInfo(it.key(), int(it->interval), it->type));
    return timers;
}

int EpollDispatcher::remainingTime(int timerId)
{
    const auto it = m_timers.constFind(timerId);
    if (it == m_timers.cend())
        return -1;
    // An overdue timer reports 0, not a negative value.
    return int(qMax<qint64>(0, it->due - nowMs()));
}

void EpollDispatcher::wakeUp()
{
    const quint64 one = 1;
    // Adds 1 to the eventfd counter, which makes a blocked epoll_wait return. A failed write
    // leaves the counter non-zero, so the descriptor stays readable.
    [[maybe_unused]] const ssize_t written = ::write(m_wake, &one, sizeof one);
}

void EpollDispatcher::interrupt()
{
    // processEvents clears the flag on entry but checks it after sending posted events, so an
    // interrupt raised by one of them still keeps that round from blocking.
    m_interrupted = true;
    wakeUp();
}

int EpollDispatcher::nextTimeout() const
{
    qint64 next = -1;
    const qint64 now = nowMs();
    for (const Timer &timer : m_timers) {
        // A timer whose event is being delivered is skipped, or a nested loop inside its handler
        // would compute a zero timeout and spin.
        if (timer.delivering)
            continue;
        const qint64 wait = qMax<qint64>(0, timer.due - now);
        if (next < 0 || wait < next)
            next = wait;
    }
    // -1, no timers, makes epoll_wait block until a descriptor is ready.
    return int(qMin<qint64>(next, std::numeric_limits<int>::max()));
}

bool EpollDispatcher::sendTimers()
{
    const qint64 now = nowMs();
    QList<int> due;
    // Due ids are collected first because sending an event may add or remove timers and invalidate
    // the iterators.
    for (auto it = m_timers.cbegin(); it != m_timers.cend(); ++it)
        if (!it->delivering && it->due <= now)
            due.append(it.key());
    for (int id : std::as_const(due)) {
        auto it = m_timers.find(id);
        if (it == m_timers.end()) // stopped by an earlier one
            continue;
        // The next due time counts from now, not from the old due time, so a late timer fires once
        // instead of catching up in a burst.
        it->due = now + it->interval;
        it->delivering = true;
        QObject *object = it->object;
        QTimerEvent event(id);
        QCoreApplication::sendEvent(object, &event);
        // Looked up again because the handler may have stopped the timer or rehashed the table.
        it = m_timers.find(id);
        if (it != m_timers.end())
            it->delivering = false;
    }
    return !due.isEmpty();
}

bool EpollDispatcher::activate(int fd, quint32 events)
{
    bool any = false;
    const auto send = [&](QSocketNotifier *Notifiers::*slot, quint32 mask) {
        if (!(events & mask))
            return;
        // An earlier notifier of this round may have closed or disabled this one.
        const auto it = m_notifiers.constFind(fd);
        if (it == m_notifiers.cend() || !((*it).*slot))
            return;
        QEvent event(QEvent::SockAct);
        QCoreApplication::sendEvent((*it).*slot, &event);
        any = true;
    };
    // Errors and hang-ups wake the reader, as poll() would: its read sees the end.
    send(&Notifiers::read, EPOLLIN | EPOLLHUP | EPOLLERR | EPOLLRDHUP);
    send(&Notifiers::write, EPOLLOUT | EPOLLERR | EPOLLHUP);
    send(&Notifiers::exception, EPOLLPRI);
    return any;
}

bool EpollDispatcher::processEvents(QEventLoop::ProcessEventsFlags flags)
{
    m_interrupted = false;
    emit awake();
    QCoreApplication::sendPostedEvents();

    // Without WaitForMoreEvents, or after an interrupt, the wait polls with timeout 0.
    const bool wait = flags.testFlag(QEventLoop::WaitForMoreEvents) && !m_interrupted;
    int timeout = wait ? nextTimeout() : 0;
    if (wait)
        emit aboutToBlock();

    epoll_event events[MaxEvents];
    int ready = epoll_wait(m_epoll, events, MaxEvents, timeout);
    if (ready < 0)
        ready = 0; // EINTR: a signal; the loop comes round again
    if (wait)
        emit awake();

    bool any = false;
    QList<std::pair<int, quint32>> sockets;
    for (int i = 0; i < ready; ++i) {
        const int fd = events[i].data.fd;
        const quint32 mask = events[i].events;
        // Reading resets the eventfd counter to zero, so the next wait can block again; the
        // wake-up counts as activity.
        if (fd == m_wake) {
            quint64 count = 0;
            [[maybe_unused]] const ssize_t read = ::read(m_wake, &count, sizeof count);
            any = true;
        } else {
            sockets.append({fd, mask});
        }
    }
    // Excluded socket events are dropped for this round only, because epoll keeps reporting a
    // descriptor while it stays ready.
    if (!flags.testFlag(QEventLoop::ExcludeSocketNotifiers))
        for (const auto &[fd, mask] : std::as_const(sockets))
            any = activate(fd, mask) || any;
    // Due timers are sent on every call, after sockets, whether or not the call waited.
    any = sendTimers() || any;
    return any;
}

} // namespace kit::server
