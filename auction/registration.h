#pragma once

#include <QString>

namespace kit::server {
class Server;
}

namespace auction {

class Database;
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
void registerPhotos(kit::server::Server &server, const QString &photoFolder); // photos.cpp
void registerCorrection(kit::server::Server &server, Database &db);           // correction.cpp
void registerOwnSupply(kit::server::Server &server, Database &db);            // ownsupply.cpp
void registerSold(kit::server::Server &server, Database &db);                 // sold.cpp
void registerDump(kit::server::Server &server, Database &db);                 // dump.cpp
void registerWaybills(kit::server::Server &server, Database &db);             // waybills.cpp
void registerHall(kit::server::Server &server, Database &db);                 // hall.cpp

} // namespace auction
