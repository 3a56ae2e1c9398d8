#include "log.h"

namespace kit::server {
Q_LOGGING_CATEGORY(lcServer, "kit.server")
}
