// Log-ons against a real kvz-server process that a client must not be able to abuse: password checks that
// leave the other sessions alone, one attempt per connection, the log-on deadline, the throttle of failures
// per account and per address, and log lines that a user name cannot forge. Every connection here speaks raw
// frames, so that it can do what the desktop client never does.

#include "../kit/rawpeer.h"
#include "kvzserverprocess.h"

#include "kit/protocol.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <vector>

using namespace kit::proto;

namespace {

// Looks like a whole log line; if a client's text could start a line with it, it would pass for a
// line the server wrote.
const QString Forged = QStringLiteral("2026-01-01 00:00:00.000 kit.server: forged");

// Gives -1 when the reply carries no LoginResult, as a held-back refusal does.
int loginResult(const QCborMap &reply)
{
    return decodeValueMap(reply[key::Params].toMap()).value(QStringLiteral("LoginResult"), -1).toInt();
}

// Refused without a check because the account or the address is held back.
bool isHeldBack(const QCborMap &reply)
{
    // A held-back reply is a plain refusal, Ok false, whose error text contains "try again",
    // instead of a log-on answer.
    return reply.contains(key::Ok) && !reply[key::Ok].toBool() &&
           reply[key::Error].toString().contains(QLatin1String("try again"));
}

} // namespace

class TestLogonHardening : public QObject {
    Q_OBJECT

    KvzServerProcess m_server;

    // The same database each time; only the first start seeds it.
    void restart(const QStringList &options)
    {
        // The same database each time; only the first start seeds it.
        QVERIFY2(m_server.start(options), qPrintable(m_server.errorString()));
    }

    std::unique_ptr<RawPeer> connectFrom(const QString &address = QStringLiteral("127.0.0.1"))
    {
        return std::make_unique<RawPeer>(m_server.port(), kit::WireLimits(), QHostAddress(address));
    }

    // The peer is gone once its reply is returned, so each call is one attempt on a connection of
    // its own.
    QCborMap logOn(const QString &user, const QString &password,
                   const QString &from = QStringLiteral("127.0.0.1"))
    {
        return connectFrom(from)->logon(user, password);
    }

private slots:
    // Stops the server after the last test function.
    void cleanupTestCase() { QVERIFY(m_server.stop()); }

    // Checks run beside the server's work: every attempt's next request is answered before the attempt, and
    // a logged-on session is served while the attempts wait for their turn.
    void passwordChecksLeaveTheServerFree()
    {
        // No throttle, so all eight wrong guesses are checked instead of being held back.
        restart(KvzServerProcess::withoutLogonThrottle());
        RawPeer session(m_server.port());
        QVERIFY(session
                    .logon(QStringLiteral("1002"),
                           KvzServerProcess::demoPassword(QStringLiteral("1002")))[key::Verified]
                    .toBool());

        // One guessing connection with the message ids of its log-on and of the sync sent straight
        // after it.
        struct Guess {
            std::unique_ptr<RawPeer> peer;
            qint64 logon;
            qint64 next;
        };
        std::vector<Guess> guesses;
        for (int i = 0; i < 8; ++i) {
            auto peer = connectFrom();
            // post only sends; the reply is collected later by its id.
            const qint64 logon =
                peer->post(RawPeer::logonMessage(QStringLiteral("1001"), QStringLiteral("fout")));
            const qint64 next = peer->post(RawPeer::syncMessage());
            guesses.push_back({std::move(peer), logon, next});
        }
        // Every sync is answered, while its log-on is not yet known to be.
        for (Guess &guess : guesses)
            QVERIFY(!guess.peer->waitForReply(guess.next).isEmpty());

        // The logged-on session asks for 1002's lots while the guesses are still pending.
        const qint64 open = session.post(
            RawPeer::openMessage(QStringLiteral("tblSupplyFilteredKweker"),
                                 {kit::Param{QStringLiteral("producerid"), kit::FieldType::Integer,
                                             kit::ParamDirection::Input, 1002, true}}));
        const QCborMap lots = session.waitForReply(open);
        QVERIFY2(lots[key::Ok].toBool(), qPrintable(lots[key::Error].toString()));
        qint64 lastAnswer = 0;
        for (Guess &guess : guesses) {
            QCOMPARE(loginResult(guess.peer->waitForReply(guess.logon)), 2);
            // On each connection the sync's answer arrives before the log-on's, so the check runs
            // beside the connection's work.
            QVERIFY(guess.peer->arrival(guess.next) < guess.peer->arrival(guess.logon));
            lastAnswer = std::max(lastAnswer, guess.peer->arrival(guess.logon));
        }
        // The session is served before the last guess is answered.
        QVERIFY(session.arrival(open) < lastAnswer);
    }

    void secondLogonClosesTheConnection_data()
    {
        QTest::addColumn<QString>("firstPassword");
        QTest::addColumn<bool>("waitForTheAnswer");
        const QString right = KvzServerProcess::demoPassword(QStringLiteral("1001"));
        // A first attempt that is refused, one that is accepted, and one not yet answered when the
        // second is sent.
        QTest::newRow("after a refusal") << QStringLiteral("fout") << true;
        QTest::newRow("after an acceptance") << right << true;
        QTest::newRow("while the first is being checked") << right << false;
    }

    // The desktop client connects anew for every attempt; a connection that tries again is ended.
    void secondLogonClosesTheConnection()
    {
        QFETCH(QString, firstPassword);
        QFETCH(bool, waitForTheAnswer);
        // Started with the default options.
        restart({});
        const QString right = KvzServerProcess::demoPassword(QStringLiteral("1001"));
        auto peer = connectFrom();
        const qint64 first = peer->post(RawPeer::logonMessage(QStringLiteral("1001"), firstPassword));
        if (waitForTheAnswer)
            QVERIFY(!peer->waitForReply(first).isEmpty());
        const qint64 second = peer->post(RawPeer::logonMessage(QStringLiteral("1001"), right));
        // The second log-on ends the connection and is never answered.
        QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 20000);
        QVERIFY(!peer->hasReply(second));
        // The ended session holds no log-on of the account.
        QCOMPARE(loginResult(logOn(QStringLiteral("1001"), right)), 0);
    }

    void connectionWithoutLogonIsClosed_data()
    {
        QTest::addColumn<bool>("keepAlives");
        QTest::newRow("silent") << false;
        QTest::newRow("keep-alives only") << true;
    }

    void connectionWithoutLogonIsClosed()
    {
        QFETCH(bool, keepAlives);
        // The log-on deadline is set to 1; the logged-on session must outlive it.
        restart({QStringLiteral("--logon-deadline"), QStringLiteral("1")});
        RawPeer loggedOn(m_server.port());
        QVERIFY(loggedOn
                    .logon(QStringLiteral("1002"),
                           KvzServerProcess::demoPassword(QStringLiteral("1002")))[key::Verified]
                    .toBool());
        auto peer = connectFrom();
        QTimer keepAlive;
        // Sends a coded frame every 100 ms in the keep-alives row; these frames do not count as a
        // log-on, and the deadline still ends the connection.
        QObject::connect(&keepAlive, &QTimer::timeout, peer.get(), [&peer] {
            QCborMap coded;
            coded[key::Type] = type::Coded;
            coded[key::Code] = 100;
            peer->send(coded);
        });
        if (keepAlives)
            keepAlive.start(100);
        QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 20000);
        // The session that logged on in time stays connected and still answers a sync.
        QVERIFY(loggedOn.isConnected());
        QVERIFY(loggedOn.sync());
    }

    void failuresHoldBackTheAccountAndTheAddress_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("from");
        QTest::addColumn<bool>("heldBack");
        QTest::newRow("the account from the address") << "1001"
                                                      << "127.0.0.1" << true;
        QTest::newRow("the account from another address") << "1001"
                                                          << "127.0.0.2" << true;
        QTest::newRow("another account from the address") << "1002"
                                                          << "127.0.0.1" << true;
        QTest::newRow("another account from another address") << "1002"
                                                              << "127.0.0.2" << false;
    }

    // After the free failures the next one holds the account and the address back: even the right password
    // is refused, without a check, and the connection ends; others log on as before.
    void failuresHoldBackTheAccountAndTheAddress()
    {
        QFETCH(QString, user);
        QFETCH(QString, from);
        QFETCH(bool, heldBack);
        // Two free failures and a delay of 600, so the hold lasts well beyond the test.
        restart({QStringLiteral("--logon-free-failures"), QStringLiteral("2"),
                 QStringLiteral("--logon-delay"), QStringLiteral("600"), QStringLiteral("--logon-max-delay"),
                 QStringLiteral("600")});
        // All three wrong attempts are checked and answered with 2: two free failures and a third
        // that starts the hold.
        for (int i = 0; i < 3; ++i)
            QCOMPARE(loginResult(logOn(QStringLiteral("1001"), QStringLiteral("fout"))), 2);

        auto peer = connectFrom(from);
        const QCborMap reply = peer->logon(user, KvzServerProcess::demoPassword(user));
        if (heldBack) {
            QVERIFY2(isHeldBack(reply), qPrintable(reply[key::Error].toString()));
            QTRY_VERIFY_WITH_TIMEOUT(!peer->isConnected(), 20000);
        } else {
            QCOMPARE(loginResult(reply), 0);
        }
    }

    void parallelAttemptsAreCountedOneByOne_data()
    {
        QTest::addColumn<QStringList>("users");
        QTest::addColumn<QStringList>("addresses");
        // Six attempts per row: one account from one address, six accounts from one address, or
        // one account from six addresses.
        const QStringList one(6, QStringLiteral("1001"));
        const QStringList here(6, QStringLiteral("127.0.0.1"));
        QTest::newRow("one account from one address") << one << here;
        QTest::newRow("accounts from one address")
            << QStringList{"1001", "1002", "2001", "2002", "3001", "4001"} << here;
        QTest::newRow("one account from addresses")
            << one
            << QStringList{"127.0.0.1", "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"};
    }

    // Wrong passwords sent at once on connections of their own: no more are checked than one at a time would
    // allow; the rest is held back.
    void parallelAttemptsAreCountedOneByOne()
    {
        QFETCH(QStringList, users);
        QFETCH(QStringList, addresses);
        // The same throttle as the sequential test: two free failures and a long hold.
        restart({QStringLiteral("--logon-free-failures"), QStringLiteral("2"),
                 QStringLiteral("--logon-delay"), QStringLiteral("600"), QStringLiteral("--logon-max-delay"),
                 QStringLiteral("600")});
        std::vector<std::unique_ptr<RawPeer>> peers;
        QList<qint64> ids;
        // All six log-ons are posted before any reply is read.
        for (qsizetype i = 0; i < users.size(); ++i) {
            peers.push_back(connectFrom(addresses.at(i)));
            ids.append(peers.back()->post(RawPeer::logonMessage(users.at(i), QStringLiteral("fout"))));
        }
        int checked = 0;
        int heldBack = 0;
        for (size_t i = 0; i < peers.size(); ++i) {
            const QCborMap reply = peers[i]->waitForReply(ids.at(qsizetype(i)));
            if (isHeldBack(reply))
                ++heldBack;
            else if (loginResult(reply) == 2)
                ++checked;
        }
        // As one at a time: the two free failures and the one that starts the hold are checked;
        // the other three are held back, by the account, the address or both.
        QCOMPARE(checked, 3);
        QCOMPARE(heldBack, 3);
    }

    // The hold refuses the right password too, until it has passed.
    void rightPasswordWorksOnceTheHoldHasPassed()
    {
        // No free failures and a delay of 2, so the first failure starts a short hold at once.
        restart({QStringLiteral("--logon-free-failures"), QStringLiteral("0"),
                 QStringLiteral("--logon-delay"), QStringLiteral("2"), QStringLiteral("--logon-max-delay"),
                 QStringLiteral("2")});
        const QString right = KvzServerProcess::demoPassword(QStringLiteral("1001"));
        QCOMPARE(loginResult(logOn(QStringLiteral("1001"), QStringLiteral("fout"))), 2);
        // The hold is on the account: its right password from another address is held back as
        // well.
        QVERIFY(isHeldBack(logOn(QStringLiteral("1001"), right, QStringLiteral("127.0.0.2"))));

        QCborMap reply;
        QDeadlineTimer deadline(20000);
        // Retries every 200 ms for up to 20 seconds, until a reply is no longer held back.
        while (!deadline.hasExpired()) {
            reply = logOn(QStringLiteral("1001"), right, QStringLiteral("127.0.0.2"));
            if (!isHeldBack(reply))
                break;
            QTest::qWait(200);
        }
        // If the deadline passed, reply is still held back and its LoginResult is -1.
        QCOMPARE(loginResult(reply), 0);
    }

    void controlCharactersCannotForgeLogLines_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QString>("escaped");
        QTest::newRow("line feed in the name") << "user"
                                               << "\n"
                                               << "\\n";
        QTest::newRow("carriage return in the name") << "user"
                                                     << "\r"
                                                     << "\\r";
        QTest::newRow("CR LF in the application name") << "app"
                                                       << "\r\n"
                                                       << "\\r\\n";
        QTest::newRow("terminal escape in the version") << "version"
                                                        << "\x1b[2K\r"
                                                        << "\\x1b[2K\\r";
        QTest::newRow("DEL") << "user"
                             << "\x7f"
                             << "\\x7f";
        QTest::newRow("next line (C1)") << "user" << QString(QChar(0x85)) << "\\x85";
        QTest::newRow("line separator") << "user" << QString(QChar(0x2028)) << "\\u2028";
    }

    // Whatever a client sends is written on the line of the message that quotes it.
    void controlCharactersCannotForgeLogLines()
    {
        QFETCH(QString, field);
        QFETCH(QString, separator);
        QFETCH(QString, escaped);
        restart(KvzServerProcess::withoutLogonThrottle());
        // Only the stderr text written after this offset belongs to this attempt.
        const qsizetype before = m_server.stderrText().size();
        QCborMap logon = RawPeer::logonMessage(QStringLiteral("1001"), QStringLiteral("fout"));
        // "x", the separator, then Forged: written raw, Forged would begin a line of its own.
        const QString text = QStringLiteral("x") + separator + Forged;
        // Replaces the chosen field of an otherwise ordinary wrong log-on.
        logon[field] = text;
        auto peer = connectFrom();
        // request waits for the reply to the refused log-on.
        QVERIFY(!peer->request(logon).isEmpty());

        // The kit's line about the refusal is the last one the attempt writes.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.stderrText().mid(before).contains(" refused"), 20000);
        const QByteArray written = m_server.stderrText().mid(before);
        const QByteArray escapedText = (QStringLiteral("x") + escaped + Forged).toUtf8();
        const QByteArray raw = separator.toUtf8();
        int quoted = 0;
        // Every line quoting the text must carry its escaped form, not the raw separator, and must
        // not begin with Forged; at least one such line must exist.
        for (const QByteArray &line : written.split('\n')) {
            if (!line.contains("forged"))
                continue;
            ++quoted;
            QVERIFY2(!line.startsWith(Forged.toUtf8()), line.constData());
            QVERIFY2(!line.contains(raw), line.constData());
            QVERIFY2(line.contains(escapedText), line.constData());
        }
        QVERIFY(quoted > 0);
    }
};

// No GUI is needed: the test runs on a core application.
QTEST_GUILESS_MAIN(TestLogonHardening)
#include "tst_logonhardening.moc"
