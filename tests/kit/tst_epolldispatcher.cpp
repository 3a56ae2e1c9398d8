// The server's epoll event dispatcher under the things a server's loop does: timers, sockets that become
// ready together, notifiers removed while a round is being delivered, posts from other threads and nested
// loops.

#include "kit/server/epolldispatcher.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTest>
#include <QTimer>
#include <memory>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

struct SocketPair {
    int fd[2] = {-1, -1};
    SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM, 0, fd); }
    ~SocketPair()
    {
        ::close(fd[0]);
        ::close(fd[1]);
    }
    void send() const { [[maybe_unused]] const ssize_t n = ::write(fd[1], "x", 1); }
    void drain() const
    {
        char buffer[64];
        [[maybe_unused]] const ssize_t n = ::read(fd[0], buffer, sizeof buffer);
    }
};

} // namespace

class TestEpollDispatcher : public QObject {
    Q_OBJECT

private slots:
    void isInstalled()
    {
        QVERIFY(dynamic_cast<kit::server::EpollDispatcher *>(QAbstractEventDispatcher::instance()));
    }

    void timersFireAndStop()
    {
        int ticks = 0;
        QTimer repeating;
        repeating.setInterval(5);
        connect(&repeating, &QTimer::timeout, this, [&] {
            if (++ticks == 3)
                repeating.stop();
        });
        repeating.start();
        bool single = false;
        QTimer::singleShot(30, this, [&] { single = true; });
        QTRY_VERIFY(single);
        QTest::qWait(30);
        QCOMPARE(ticks, 3);
        QVERIFY(!repeating.isActive());
    }

    // Two sockets ready in one round; the first one's handler deletes the other's notifier, which must then
    // not be delivered. Disabling a notifier stops its deliveries.
    void notifierRemovedInTheSameRound()
    {
        SocketPair a, b;
        auto first = std::make_unique<QSocketNotifier>(a.fd[0], QSocketNotifier::Read);
        auto second = std::make_unique<QSocketNotifier>(b.fd[0], QSocketNotifier::Read);
        int firstCount = 0, secondCount = 0;
        connect(first.get(), &QSocketNotifier::activated, this, [&] {
            ++firstCount;
            a.drain();
            second.reset();
        });
        connect(second.get(), &QSocketNotifier::activated, this, [&] {
            ++secondCount;
            b.drain();
            first.reset();
        });
        a.send();
        b.send();
        QTRY_COMPARE(firstCount + secondCount, 1);
        QTest::qWait(20);
        QCOMPARE(firstCount + secondCount, 1);

        SocketPair c;
        QSocketNotifier reader(c.fd[0], QSocketNotifier::Read);
        int reads = 0;
        connect(&reader, &QSocketNotifier::activated, this, [&] {
            ++reads;
            c.drain();
        });
        c.send();
        QTRY_COMPARE(reads, 1);
        reader.setEnabled(false);
        c.send();
        QTest::qWait(20);
        QCOMPARE(reads, 1);
        reader.setEnabled(true);
        QTRY_COMPARE(reads, 2);
    }

    // A closed peer wakes the reader (its read then sees the end), as poll() does.
    void hangUpWakesTheReader()
    {
        int fd[2];
        QCOMPARE(::socketpair(AF_UNIX, SOCK_STREAM, 0, fd), 0);
        QSocketNotifier reader(fd[0], QSocketNotifier::Read);
        bool woke = false;
        connect(&reader, &QSocketNotifier::activated, this, [&] {
            woke = true;
            reader.setEnabled(false);
        });
        ::close(fd[1]);
        QTRY_VERIFY(woke);
        ::close(fd[0]);
    }

    // A post from another thread ends a wait that has no timer to end it.
    void postFromAnotherThreadWakesTheLoop()
    {
        QEventLoop loop;
        bool delivered = false;
        std::thread poster([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            QMetaObject::invokeMethod(
                &loop,
                [&] {
                    delivered = true;
                    loop.quit();
                },
                Qt::QueuedConnection);
        });
        QTimer guard;
        guard.setSingleShot(true);
        connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(5000);
        loop.exec();
        poster.join();
        QVERIFY(delivered);
        QVERIFY(guard.isActive());
    }

    // A timer whose handler runs a nested loop is not delivered again inside it.
    void nestedLoopDoesNotReenterATimer()
    {
        int depth = 0, maxDepth = 0, ticks = 0;
        QTimer repeating;
        repeating.setInterval(1);
        connect(&repeating, &QTimer::timeout, this, [&] {
            ++ticks;
            maxDepth = qMax(maxDepth, ++depth);
            if (ticks == 1) {
                QEventLoop inner;
                QTimer::singleShot(30, &inner, &QEventLoop::quit);
                inner.exec();
            }
            --depth;
        });
        repeating.start();
        QTRY_VERIFY(ticks >= 3);
        repeating.stop();
        QCOMPARE(maxDepth, 1);
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication::setEventDispatcher(new kit::server::EpollDispatcher);
    QCoreApplication app(argc, argv);
    TestEpollDispatcher test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_epolldispatcher.moc"
