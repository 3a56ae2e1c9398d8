#pragma once

#include "kit/wire.h"

namespace kit::server {

struct ServerSettings {
    WireLimits wire;                       // frames read, and the largest reply sent
    qint64 logonFrameLimit = 16 * 1024;    // before log-on: bytes of a frame, as sent and once inflated, and
                                           // of output left unread
    qint64 outputBound = 16 * 1024 * 1024; // unsent bytes a session may fall behind before it is cut off
    int idleTimeoutMs = 5 * 60 * 1000;     // no complete frame for this long drops a session; 0: never
    int appliedRetentionDays = 30;         // how long committed apply ids are remembered
};

} // namespace kit::server
