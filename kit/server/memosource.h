#pragma once

#include <QString>
#include <QVariant>
#include <functional>

namespace kit::server {

class Context;

// One memo column a client may fetch by key.
struct MemoSource {
    QString table;
    QString keyColumn;
    QString memoColumn;
    // Throw kit::Error(Kind::Denied) to refuse. Runs on a reader thread, as Provider::authorizeRead.
    std::function<void(Context &, const QVariant &key)> authorize;
};

} // namespace kit::server
