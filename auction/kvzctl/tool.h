#pragma once

#include "command.h"

#include <QStringList>

namespace kvzctl {

// The whole of kvzctl behind main(): parse, log on, run one command, map failures to exit codes.
class Tool {
public:
    // args without the program name; returns the exit code (ExitCode).
    static int run(const QStringList &args, Io &io);
    static QString helpText();
};

} // namespace kvzctl
