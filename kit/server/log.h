#pragma once

#include <QLoggingCategory>

namespace kit::server {
Q_DECLARE_LOGGING_CATEGORY(lcServer)
}
