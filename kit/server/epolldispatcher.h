#pragma once

#include <QAbstractEventDispatcher>
#include <QHash>
#include <atomic>

namespace kit::server {

// An event dispatcher on Linux's epoll for a server's thread. Qt's own dispatchers hand every socket to
// poll() on each wake-up, so with a thousand sessions most of a broadcast's time went to the kernel walking
// sockets that had nothing to say; epoll reports only the ready ones. Install it before the application
// object: QCoreApplication::setEventDispatcher(new EpollDispatcher).
class EpollDispatcher : public QAbstractEventDispatcher {
public:
    explicit EpollDispatcher(QObject *parent = nullptr);
    ~EpollDispatcher() override;

    bool processEvents(QEventLoop::ProcessEventsFlags flags) override;

    void registerSocketNotifier(QSocketNotifier *notifier) override;
    void unregisterSocketNotifier(QSocketNotifier *notifier) override;

    void registerTimer(int timerId, qint64 interval, Qt::TimerType timerType, QObject *object) override;
    bool unregisterTimer(int timerId) override;
    bool unregisterTimers(QObject *object) override;
    QList<TimerInfo> registeredTimers(QObject *object) const override;
    int remainingTime(int timerId) override;

    void wakeUp() override;
    void interrupt() override;

private:
    struct Notifiers {
        QSocketNotifier *read = nullptr;
        QSocketNotifier *write = nullptr;
        QSocketNotifier *exception = nullptr;
    };
    struct Timer {
        qint64 interval = 0;
        Qt::TimerType type = Qt::CoarseTimer;
        QObject *object = nullptr;
        qint64 due = 0;          // on the monotonic clock, ms
        bool delivering = false; // its event is being sent: a nested loop must not send it again
    };

    void watch(int fd);
    // Milliseconds until the next timer is due, -1 when there is none.
    int nextTimeout() const;
    bool sendTimers();
    bool activate(int fd, quint32 events);

    int m_epoll = -1;
    int m_wake = -1; // an eventfd: other threads and posted events end the wait through it
    std::atomic<bool> m_interrupted{false};
    QHash<int, Notifiers> m_notifiers;
    QHash<int, Timer> m_timers;
};

} // namespace kit::server
