#pragma once

#include "kit/types.h"

namespace kit::server {
class Context;
class Server;
} // namespace kit::server
namespace kit::proto {
struct DeltaRow;
}

namespace auction {

class Database;
class SaleDay;

// Each registers one subsystem's providers and procedures with the kit server; one file each.
void registerProviders(kit::server::Server &server, Database &db);       // providers.cpp
void registerAdminProcedures(kit::server::Server &server, Database &db); // adminprocedures.cpp
void registerShellProcedures(kit::server::Server &server, Database &db); // shellprocedures.cpp
void registerTradingProcedures(kit::server::Server &server, Database &db,
                               SaleDay &saleDay);                         // tradingprocedures.cpp
void registerBuyerProcedures(kit::server::Server &server, Database &db);  // buyerprocedures.cpp
void registerSupplyProcedures(kit::server::Server &server, Database &db); // supplyprocedures.cpp

// Refuses (kit::Error naming the lot) a lot change the server does not accept: deleting a sent lot, a text
// longer than its field, negative quantities or prices, an implausible harvest year. supplyprocedures.cpp
void checkSupplyChange(const kit::server::Context &context, const kit::FieldDefs &fields,
                       const kit::proto::DeltaRow &delta, const kit::Row *before);

} // namespace auction
