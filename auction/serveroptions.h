#pragma once

#include "database.h"
#include "saleday.h"

#include "kit/server/serversettings.h"

#include <QHostAddress>
#include <QMap>
#include <QString>
#include <QStringList>

class QCommandLineParser;

namespace auction {

// kvz-server's options, from its configuration file (--config FILE) and its command line; an option given on
// the command line wins over the file's.
struct ServerOptions {
    static constexpr int DefaultLockTimeoutMs = 5000;
    static constexpr int DefaultStatementTimeoutMs = 60000;

    QString configFile;
    QString database;
    Database::Limits databaseLimits{DefaultLockTimeoutMs, DefaultStatementTimeoutMs};
    QHostAddress address;
    quint16 port = 9000;
    kit::server::ServerSettings settings;
    QString seed;
    QString photoFolder;  // absolute; empty: no product photos
    QString backupFolder; // absolute; empty: next to the SQLite database
    SaleDaySchedule schedule;
    QMap<QString, QString> given; // every option that was set, by name, as written

    // The options a running server takes over on SIGHUP; every other one needs a restart.
    static const QStringList &reloadable();
};

// Declares every option (with --config) on parser.
void addServerOptions(QCommandLineParser &parser);

// The "name = value" lines of a configuration file as "--name value" arguments; blank lines and lines
// starting with '#' are skipped. Throws kit::Error naming the file and line.
QStringList readConfigFile(const QString &path);

// Parses the command line (without the program's name) behind the options of its --config file; throws
// kit::Error for an unknown option or a bad value.
ServerOptions parseServerOptions(const QStringList &commandLine);

// The names of the options whose value differs between before and after, sorted.
QStringList changedOptions(const ServerOptions &before, const ServerOptions &after);

} // namespace auction
