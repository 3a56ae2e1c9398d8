#include "tool.h"

#include "commandline.h"

#include "kit/localtime.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

int main(int argc, char **argv)
{
    // Before anything else, so the password leaves the process's command line as early as possible.
    const QStringList args = kvzctl::CommandLine::takeArguments(argc, argv);
    kit::readLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvzctl"));
    QTextStream out(stdout);
    QTextStream err(stderr);
    QTextStream in(stdin);
    kvzctl::Io io{out, err, in};
    return kvzctl::Tool::run(args, io);
}
