#pragma once

#include "kit/wire.h"

namespace kit::server {

struct ServerSettings {
    WireLimits wire; // frames read, and the largest reply sent
    // Deflating costs more than it saves where the peer is on this machine: replies to a loopback address go
    // uncompressed unless this is set.
    bool compressLoopback = false;
    qint64 logonFrameLimit = 16 * 1024;    // before log-on: bytes of a frame, as sent and once inflated, and
                                           // of output left unread
    qint64 outputBound = 16 * 1024 * 1024; // unsent bytes a session may fall behind before it is cut off
    int idleTimeoutMs = 5 * 60 * 1000;     // no complete frame for this long drops a session; 0: never
    int appliedRetentionDays = 30;         // how long committed apply ids are remembered
    // Threads that answer the requests which only read, each on its own connection; 0: the server's thread.
    int readThreads = 2;
    int maxSubscriptions = 256; // data sets a session may hold open for broadcasts
    int logonDeadlineMs = 5000; // a connection that has sent no log-on by then is closed; 0: never
    // Failed log-ons per account name and per peer address: the first ones cost nothing, each further one
    // holds that name or address back for a delay that doubles up to the longest, and they are forgotten
    // after a quiet while (and the name's after a right password).
    int logonFreeFailures = 3;
    int logonDelayMs = 1000;
    int logonMaxDelayMs = 30 * 1000;
    int logonForgetMs = 15 * 60 * 1000;
};

} // namespace kit::server
