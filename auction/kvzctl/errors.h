#pragma once

#include <QString>
#include <stdexcept>

namespace kvzctl {

// A command line that cannot be run as given (exit code 2).
class UsageError : public std::runtime_error {
public:
    explicit UsageError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    QString message() const { return m_message; }

private:
    QString m_message;
};

// The server refused the log-on (exit code 3); result is its "LoginResult", -1 when it sent none.
class LogonRefused : public std::runtime_error {
public:
    LogonRefused(int result, const QString &text)
        : std::runtime_error(text.toStdString()), m_result(result), m_text(text)
    {
    }
    int result() const { return m_result; }
    QString text() const { return m_text; }

private:
    int m_result;
    QString m_text;
};

// Exit codes, as --help lists them.
enum ExitCode { ExitOk = 0, ExitRefused = 1, ExitUsage = 2, ExitLogon = 3 };

} // namespace kvzctl
