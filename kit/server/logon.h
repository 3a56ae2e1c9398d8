#pragma once

#include <QHostAddress>
#include <QString>
#include <QVariantMap>

#include <functional>

namespace kit::server {

class Session;

struct LogonRequest {
    QString user;
    QString password;
    QString app;
    QString version;
    QHostAddress peer;
};

struct LogonAnswer {
    bool verified = false;
    QVariantMap params;  // sent to the client
    QVariantMap account; // kept with the session, never sent
};

// What a log-on handler decides on the server's thread: an answer at once, or a password check that runs on
// a worker thread, after which `then` makes the answer on the server's thread. Only checks count for the
// log-on throttle: one that fails is a failed attempt, one that matches forgets the account's failures.
struct LogonStep {
    LogonStep() = default;
    LogonStep(LogonAnswer immediate)
        : answer(std::move(immediate)) {} // implicit: a handler may return an answer

    LogonAnswer answer; // when there is no check
    // Runs on a worker thread: it may use only what it holds by value.
    std::function<bool()> check;
    // Runs only while the session is still open.
    std::function<LogonAnswer(Session &session, bool matched)> then;
};

using LogonHandler = std::function<LogonStep(Session &, const LogonRequest &)>;

} // namespace kit::server
