#pragma once

#include <QTextStream>
#include <functional>

namespace kvzctl {

class CommandArgs;
class Connection;

struct Io {
    QTextStream &out;
    QTextStream &err;
    QTextStream &in;
};

// A command, parsed and checked: what to run once logged on; returns the exit code.
using Action = std::function<int(Connection &, Io &)>;

// Each parses its arguments completely before anything connects, so a usage error never reaches the server.
Action parseOpen(CommandArgs &args, Io &io);      // datacommands.cpp
Action parseExec(CommandArgs &args, Io &io);      // datacommands.cpp
Action parseBid(CommandArgs &args, Io &io);       // tradecommands.cpp
Action parseRequest(CommandArgs &args, Io &io);   // tradecommands.cpp
Action parseAccept(CommandArgs &args, Io &io);    // tradecommands.cpp
Action parseMode(CommandArgs &args, Io &io);      // tradecommands.cpp
Action parseNextMatch(CommandArgs &args, Io &io); // tradecommands.cpp
Action parseBroadcast(CommandArgs &args, Io &io); // tradecommands.cpp
Action parseMatch(CommandArgs &args, Io &io);     // tradecommands.cpp
Action parseUser(CommandArgs &args, Io &io);      // admincommands.cpp
Action parseSystem(CommandArgs &args, Io &io);    // admincommands.cpp
Action parseStatus(CommandArgs &args, Io &io);    // admincommands.cpp
Action parseBackup(CommandArgs &args, Io &io);    // admincommands.cpp
Action parseSimulate(CommandArgs &args, Io &io);  // simulator.cpp

} // namespace kvzctl
