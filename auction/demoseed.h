#pragma once

#include <QDate>
#include <QList>
#include <QString>

namespace auction {

class Database;

struct DemoAccount {
    QString loginName;
    QString password;
    int userType = 0; // 1 KWEKER, 3 LOGISTIEK, 4 KOPER, 6 VEILMEESTER
    QString role;     // what the account is for, as the demo prints it
};

// The demo's accounts; each password is "Demo!" followed by the log-on name.
QList<DemoAccount> demoAccounts();

// Fills an empty, migrated (or new) database with a working auction: reference tables with real cultivar
// names, sale dates from seedDay on, the demo accounts, and lots, bids and transactions of growers 1001 and
// 1002. Runs in one transaction; throws kit::Error and changes nothing when any table already holds rows.
void seedDemo(Database &db);
void seedDemo(Database &db, const QDate &seedDay);
// The same for a server's start: a database with accounts is left as it is and false returned, also when
// another server process seeded it a moment ago.
bool seedDemoUnlessAccounts(Database &db);

} // namespace auction
