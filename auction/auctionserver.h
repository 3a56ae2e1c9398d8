#pragma once

#include "database.h"
#include "saleday.h"

#include "kit/server/serversettings.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QObject>
#include <memory>

namespace kit::server {
class Server;
class Session;
} // namespace kit::server

namespace auction {

class DatabaseBackup;

Q_DECLARE_LOGGING_CATEGORY(lcAuction)

// The KVZ auction server: the database, the kit server with every provider and procedure registered, the
// log-on rules and the sale day. One thread; the database must be migrated.
class AuctionServer : public QObject {
    Q_OBJECT
public:
    // Sessions that send no complete frame for longer than this are dropped; clients send the keep-alive
    // every 5 seconds.
    static constexpr int IdleTimeoutMs = 60 * 1000;
    // The kit's settings with the idle timeout above.
    static kit::server::ServerSettings defaultSettings();

    // Takes the database over. Product photos are read from photoFolder (none when empty). Throws kit::Error
    // when a registration is invalid.
    AuctionServer(Database db, const SaleDaySchedule &schedule,
                  const kit::server::ServerSettings &settings = defaultSettings(),
                  const QString &photoFolder = {}, QObject *parent = nullptr);
    ~AuctionServer() override;

    // Listens and starts the sale day; false with errorString() when the port cannot be taken.
    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const;
    QString errorString() const;

    Database &database() { return m_db; }
    // The database as the server's state shows it: never with a password.
    QString databaseDescription() const;
    kit::server::Server &server() { return *m_server; }
    SaleDay &saleDay() { return *m_saleDay; }

    // Options a running server takes over: the limits for sessions that connect afterwards, the folders for
    // the next call.
    void setSettings(const kit::server::ServerSettings &settings);
    void setPhotoFolder(const QString &folder);
    void setBackupFolder(const QString &folder);

private:
    void onCoded(kit::server::Session &session, int code, const QString &text);

    Database m_db;
    std::unique_ptr<kit::server::Server> m_server;
    std::unique_ptr<SaleDay> m_saleDay;
    std::shared_ptr<QString> m_photoFolder;
    std::unique_ptr<DatabaseBackup> m_backup; // SQLite only
};

} // namespace auction
