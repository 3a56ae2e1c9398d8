#pragma once

#include <QHostAddress>
#include <QString>
#include <QVariantMap>

namespace kit::server {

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

} // namespace kit::server
