#pragma once

#include <QString>

#include <memory>

namespace kit::server {
class Server;
}

namespace auction {

class Database;
class DatabaseBackup;
class SaleDay;

// Each registers one subsystem's providers and procedures with the kit server; one file each.
void registerReference(kit::server::Server &server);                               // reference.cpp
void registerUsers(kit::server::Server &server, Database &db);                     // users.cpp
void registerSupply(kit::server::Server &server, Database &db);                    // supply.cpp
void registerTrading(kit::server::Server &server, Database &db, SaleDay &saleDay); // trading.cpp
void registerSupplyRequests(kit::server::Server &server, Database &db,
                            SaleDay &saleDay);                 // supplyrequests.cpp
void registerBuyer(kit::server::Server &server, Database &db); // buyer.cpp
void registerShell(kit::server::Server &server, Database &db); // shell.cpp
// Product photos are read from photoFolder; an empty one has none.
// The folder is read at every call, so a reloaded configuration takes effect at once.
void registerPhotos(kit::server::Server &server,
                    const std::shared_ptr<const QString> &photoFolder); // photos.cpp
void registerCorrection(kit::server::Server &server, Database &db);     // correction.cpp
void registerOwnSupply(kit::server::Server &server, Database &db);      // ownsupply.cpp
void registerSold(kit::server::Server &server, Database &db);           // sold.cpp
void registerDump(kit::server::Server &server, Database &db);           // dump.cpp
void registerWaybills(kit::server::Server &server, Database &db);       // waybills.cpp
void registerHall(kit::server::Server &server, Database &db);           // hall.cpp
// The server's state and the online copy; backup is null for a database that cannot be copied so.
void registerAdmin(kit::server::Server &server, const QString &database, SaleDay &saleDay,
                   DatabaseBackup *backup); // admin.cpp

} // namespace auction
