#include "localtime.h"

#include <QByteArray>
#include <QtGlobal>
#include <ctime>

namespace kit {

void readLocalTimeZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ")) {
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
        tzset();
    }
}

} // namespace kit
