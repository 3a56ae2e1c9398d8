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
void registerAdminProcedures(kit::server::Server &server, Database &db); // users.cpp
void registerShellProcedures(kit::server::Server &server, Database &db); // shell.cpp
void registerTradingProcedures(kit::server::Server &server, Database &db,
                               SaleDay &saleDay);                         // trading.cpp
void registerBuyerProcedures(kit::server::Server &server, Database &db);  // buyer.cpp
void registerSupplyProcedures(kit::server::Server &server, Database &db); // supply.cpp

// Refuses (kit::Error naming the lot) a lot change the server does not accept: deleting a sent lot, a text
// longer than its field, negative quantities or prices, an implausible harvest year. supply.cpp
void checkSupplyChange(const kit::server::Context &context, const kit::FieldDefs &fields,
                       const kit::proto::DeltaRow &delta, const kit::Row *before);
// Refuses what a grower (or an agent for it) may not do to a lot: write another column than the entry fields,
// the auction's own columns, or anything of a sent lot but the choice for an unsold one; and sending other
// than definitive with status 1 together. supply.cpp
void checkGrowerLotChange(const kit::server::Context &context, const kit::FieldDefs &fields,
                          const kit::proto::DeltaRow &delta, const kit::Row *before);
// Refuses sending a lot (the change sets splsendtokvz) that spCheckSupply would not pass; `after` is the lot
// as the change left it. supply.cpp
void checkLotToSend(const kit::server::Context &context, const kit::FieldDefs &fields,
                    const kit::proto::DeltaRow &delta, const kit::Row &after);

} // namespace auction
