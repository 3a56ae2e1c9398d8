/*
 * Assembles the auction server. It takes over the database, creates the kit server and the sale
 * day on top of it, installs the log-on and coded-message handlers, and registers every procedure
 * group. The sale day starts only once listen succeeds. Settings and both folders can be changed
 * while the server runs.
 */
#include "auctionserver.h"

#include "access.h"
#include "backup.h"
#include "logon.h"
#include "registration.h"

#include "kit/server/server.h"

namespace auction {

Q_LOGGING_CATEGORY(lcAuction, "kvz.server")

namespace {

constexpr int LoggedOnCode = 3; // sent once by the client after a verified log-on

} // namespace

kit::server::ServerSettings AuctionServer::defaultSettings()
{
    kit::server::ServerSettings settings;
    settings.idleTimeoutMs = IdleTimeoutMs;
    return settings;
}

AuctionServer::AuctionServer(Database db, const SaleDaySchedule &schedule,
                             const kit::server::ServerSettings &settings, const QString &photoFolder,
                             QObject *parent)
    : QObject(parent), m_db(std::move(db)), m_photoFolder(std::make_shared<QString>(photoFolder))
{
    // Only a SQLite database gets a backup helper; otherwise m_backup stays null and the backup
    // procedures refuse.
    if (m_db.driver() == Database::Driver::Sqlite)
        m_backup = std::make_unique<DatabaseBackup>(m_db.connection().databaseName());
    m_server = std::make_unique<kit::server::Server>(m_db.connectionName(), settings);
    // The sale day is built on the server and the database, so m_server must exist first.
    m_saleDay = std::make_unique<SaleDay>(*m_server, m_db, schedule);

    // The handlers capture this, so they rely on this object outliving the kit server it owns.
    m_server->setLogonHandler(
        [this](kit::server::Session &session, const kit::server::LogonRequest &request) {
            return logonStep(m_db, *m_server, m_saleDay.get(), session, request);
        });
    m_server->setCodedHandler([this](kit::server::Session &session, int code, const QString &text) {
        onCoded(session, code, text);
    });

    registerReference(*m_server);
    registerUsers(*m_server, m_db);
    registerSupply(*m_server, m_db);
    registerTrading(*m_server, m_db, *m_saleDay);
    registerSupplyRequests(*m_server, m_db, *m_saleDay);
    registerBuyer(*m_server, m_db);
    registerShell(*m_server, m_db);
    registerPhotos(*m_server, m_photoFolder);
    registerCorrection(*m_server, m_db);
    registerOwnSupply(*m_server, m_db);
    registerSold(*m_server, m_db);
    registerDump(*m_server, m_db);
    registerWaybills(*m_server, m_db);
    registerHall(*m_server, m_db);
    // Admin is registered last. It gets the password-free description and a backup pointer that
    // may be null.
    registerAdmin(*m_server, databaseDescription(), *m_saleDay, m_backup.get());
}

// Defined here, where DatabaseBackup is a complete type, because the unique_ptr's deleter requires
// one.
AuctionServer::~AuctionServer() = default;

QString AuctionServer::databaseDescription() const
{
    const QSqlDatabase db = m_db.connection();
    if (m_db.driver() == Database::Driver::Sqlite)
        return QStringLiteral("sqlite:") + db.databaseName();
    // Built from user, host, port and database name only, so the password never appears.
    return QStringLiteral("postgresql://%1@%2:%3/%4")
        .arg(db.userName(), db.hostName())
        .arg(db.port())
        .arg(db.databaseName());
}

void AuctionServer::setSettings(const kit::server::ServerSettings &settings)
{
    m_server->setSettings(settings);
}

void AuctionServer::setPhotoFolder(const QString &folder)
{
    *m_photoFolder = folder;
}

void AuctionServer::setBackupFolder(const QString &folder)
{
    if (m_backup)
        m_backup->setFolder(folder);
}

bool AuctionServer::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server->listen(address, port))
        return false;
    // The sale day starts only after the port is taken, so a failed listen leaves it idle.
    m_saleDay->start();
    return true;
}

quint16 AuctionServer::port() const
{
    return m_server->serverPort();
}

QString AuctionServer::errorString() const
{
    return m_server->errorString();
}

void AuctionServer::onCoded(kit::server::Session &session, int code, const QString &text)
{
    if (code == LoggedOnCode) {
        qCInfo(lcAuction, "session %d (%s): client ready", session.id(), qPrintable(session.user()));
        return;
    }
    // Nothing else is defined; a newer client's message must not cost it the connection.
    qCInfo(lcAuction, "session %d: coded message %d ignored (%lld characters)", session.id(), code,
           qint64(text.size()));
}

} // namespace auction
