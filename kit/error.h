#pragma once

#include <QString>
#include <stdexcept>

namespace kit {

// Every failure of the kit reaches its caller as this exception, carrying the server's message where there is
// one.
class Error : public std::runtime_error {
public:
    enum class Kind {
        General,      // anything the server or the kit refused
        Timeout,      // no reply within the reply limit
        Disconnected, // no connection, or it dropped while waiting
        Conflict,     // optimistic concurrency: a row changed on the server since it was read
        Denied,       // authorization refused the call
        Syntax,       // a filter expression or parameter could not be understood
        Protocol,     // a malformed or oversized frame
    };

    explicit Error(const QString &message, Kind kind = Kind::General);

    QString message() const { return m_message; }
    Kind kind() const { return m_kind; }

    static QString kindName(Kind kind);
    static Kind kindFromName(const QString &name);

private:
    QString m_message;
    Kind m_kind;
};

} // namespace kit
