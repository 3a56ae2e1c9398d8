#pragma once

#include "kit/types.h"

#include <functional>

namespace kit::server {

class Context;

struct ProcResult {
    FieldDefs fields;
    QList<Row> rows;
};

// A server-side procedure. Request parameters are matched by name to the declared ones and converted to their
// types; output, in-out and result values travel back. Each call runs in one transaction.
struct Procedure {
    QString name;
    Params params; // declared: names, types, directions ("@RETURN_VALUE" as Result), default values
    std::function<ProcResult(Context &, Params &)> handler;
    // Only reads: runs on a reader thread and its read-only connection, as an open does, so a long report
    // holds up no other session. Its handler may then use only its context (queries, the session) and
    // values of its own.
    bool readOnly = false;
};

} // namespace kit::server
