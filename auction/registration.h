#pragma once

namespace kit::server {
class Server;
}

namespace auction {

class Database;
class SaleDay;

// Each registers one subsystem's providers and procedures with the kit server; one file each.
void registerProviders(kit::server::Server &server, Database &db);               // providers.cpp
void registerAdminProcedures(kit::server::Server &server, Database &db);         // adminprocedures.cpp
void registerShellProcedures(kit::server::Server &server, Database &db);         // shellprocedures.cpp
void registerTradingProcedures(kit::server::Server &server, Database &db, SaleDay &saleDay); // tradingprocedures.cpp
void registerBuyerProcedures(kit::server::Server &server, Database &db);         // buyerprocedures.cpp

} // namespace auction
