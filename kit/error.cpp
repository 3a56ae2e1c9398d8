/*
 * Gives every kit failure one exception type: a std::runtime_error whose what() holds the message
 * as a std::string, with the QString message and a Kind kept next to it. kindName() and
 * kindFromName() turn kinds into lowercase names and back, the form in which ClientSocket reads a
 * server's error kind.
 */
#include "error.h"

namespace kit {

Error::Error(const QString &message, Kind kind)
    : std::runtime_error(message.toStdString()), m_message(message), m_kind(kind)
{
}

QString Error::kindName(Kind kind)
{
    switch (kind) {
    case Kind::General:
        return QStringLiteral("general");
    case Kind::Timeout:
        return QStringLiteral("timeout");
    case Kind::Disconnected:
        return QStringLiteral("disconnected");
    case Kind::Conflict:
        return QStringLiteral("conflict");
    case Kind::Denied:
        return QStringLiteral("denied");
    case Kind::Syntax:
        return QStringLiteral("syntax");
    case Kind::Protocol:
        return QStringLiteral("protocol");
    }
    // Reached only for a value outside the enumerators.
    return QStringLiteral("general");
}

Error::Kind Error::kindFromName(const QString &name)
{
    // General is left out because it is the fallback. The comparison is case-sensitive, so
    // "denied" gives Denied, while "Denied", an empty name or an unknown name gives General.
    for (Kind k :
         {Kind::Timeout, Kind::Disconnected, Kind::Conflict, Kind::Denied, Kind::Syntax, Kind::Protocol})
        if (kindName(k) == name)
            return k;
    return Kind::General;
}

} // namespace kit
