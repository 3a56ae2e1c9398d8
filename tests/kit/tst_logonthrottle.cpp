// The log-on throttle's figures on a clock of its own: free failures, the doubling delay and its cap, what a
// right password and a quiet while forget, and which attempts a hold reaches.

#include "kit/server/logonthrottle.h"
#include "kit/server/serversettings.h"

#include <QTest>

using kit::server::internal::LogonThrottle;

// Each row replays its steps into a fresh throttle, then compares heldUntil for one attempt with
// the expected end of the hold; 0 means no hold, and all times are plain integers on the test's
// own clock.
class TestLogonThrottle : public QObject {
    Q_OBJECT

private slots:
    void heldUntil_data()
    {
        // Steps: "fail ACCOUNT ADDRESS AT" or "right ACCOUNT"; then the attempt asked about.
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("account");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("now");
        QTest::addColumn<int>("until");

        // This is the shared base: with two free failures, the third failure at 20 holds until 20
        // + 100 = 120.
        const QStringList three{"fail a x 0", "fail a x 10", "fail a x 20"};
        QTest::newRow("nothing failed") << QStringList() << "a"
                                        << "x" << 0 << 0;
        QTest::newRow("free failures hold nothing") << three.mid(0, 2) << "a"
                                                    << "x" << 10 << 0;
        QTest::newRow("the next one holds for the delay") << three << "a"
                                                          << "x" << 20 << 120;
        QTest::newRow("the hold ends") << three << "a"
                                       << "x" << 120 << 0;
        // The fourth failure at 150 doubles the delay to 200, so the hold lasts until 150 + 200 =
        // 350.
        QTest::newRow("each further one doubles") << three + QStringList{"fail a x 150"} << "a"
                                                  << "x" << 150 << 350;
        // The delays run 200, 400, then 800 capped at 400, so the failure at 700 holds until 700 +
        // 400 = 1100.
        QTest::newRow("up to the longest")
            << three + QStringList{"fail a x 150", "fail a x 400", "fail a x 700"} << "a"
            << "x" << 700 << 1100;
        // This row and the next two show that a hold reaches any attempt sharing either the
        // account or the address, while an attempt new on both counts goes free.
        QTest::newRow("the account from another address") << three << "a"
                                                          << "y" << 20 << 120;
        QTest::newRow("another account from the address") << three << "b"
                                                          << "x" << 20 << 120;
        QTest::newRow("another account from another address") << three << "b"
                                                              << "y" << 20 << 0;
        QTest::newRow("failures spread over addresses add up for the account")
            << QStringList{"fail a x 0", "fail a y 10", "fail a z 20"} << "a"
            << "w" << 20 << 120;
        // After the reset, the failure at 30 is the first for both account a and address y, so
        // nothing is held.
        QTest::newRow("a right password forgets the account's failures")
            << three + QStringList{"right a", "fail a y 30"} << "a"
            << "y" << 30 << 0;
        QTest::newRow("but not the address's") << three + QStringList{"right a"} << "b"
                                               << "x" << 20 << 120;
        // The gap from 20 to 1020 equals logonForgetMs, and the expected 0 shows the earlier
        // failures are dropped, so this failure counts as the first.
        QTest::newRow("a quiet while forgets") << three + QStringList{"fail a x 1020"} << "a"
                                               << "x" << 1020 << 0;
    }

    void heldUntil()
    {
        QFETCH(QStringList, steps);
        QFETCH(QString, account);
        QFETCH(QString, address);
        QFETCH(int, now);
        QFETCH(int, until);

        // Small round figures keep every expected time in the rows easy to work out by hand.
        kit::server::ServerSettings settings;
        settings.logonFreeFailures = 2;
        settings.logonDelayMs = 100;
        settings.logonMaxDelayMs = 400;
        settings.logonForgetMs = 1000;
        LogonThrottle throttle(settings);
        // Steps apply in order; any word other than "fail" is taken as a right password, and only
        // "fail" steps read an address and a time.
        for (const QString &step : std::as_const(steps)) {
            const QStringList words = step.split(u' ');
            if (words.at(0) == QLatin1String("fail"))
                throttle.failed(words.at(1), words.at(2), words.at(3).toInt());
            else
                throttle.succeeded(words.at(1));
        }
        // The cast makes both sides of QCOMPARE the same type.
        QCOMPARE(throttle.heldUntil(account, address, now), qint64(until));
    }
};

QTEST_GUILESS_MAIN(TestLogonThrottle)
#include "tst_logonthrottle.moc"
