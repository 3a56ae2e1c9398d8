#pragma once

#include "kit/types.h"

#include <functional>

namespace kit::server {

class Context;

// A whitelisted query. The client sends `text` only as a name (compared without regard to case or runs of
// white space); the server runs `sql`.
struct SqlDataSet {
    QString text;
    QString sql;
    FieldDefs fields; // optional; otherwise taken from the result
    // Optional: false hides the row from this session. Runs on a reader thread, as Provider::authorizeRead.
    std::function<bool(Context &, const FieldDefs &, const Row &)> authorizeRead;
};

} // namespace kit::server
