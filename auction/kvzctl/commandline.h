#pragma once

#include <QString>
#include <QStringList>

namespace kvzctl {

// The options before the command word: where to connect and as whom.
struct GlobalOptions {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 9000;
    QString user;
    QString passwordFile;
    QString password; // from --password; prefer --password-file
    bool passwordGiven = false;
    int timeoutMs = 15000;
};

// kvzctl [global options] COMMAND [command arguments]. Global options go before the command word; everything
// after it belongs to the command (which may have options of the same name, such as "user add
// --password-file").
class CommandLine {
public:
    // args without the program name. Throws UsageError.
    static CommandLine parse(const QStringList &args);

    // The arguments of argv as text, with the value of every "--password" blanked in argv itself so that the
    // process's command line (ps, /proc) no longer shows it.
    static QStringList takeArguments(int argc, char **argv);

    // The first line of a file, without its line end; throws UsageError naming the file, never its content.
    static QString readFirstLine(const QString &path, const QString &what);

    GlobalOptions options;
    QString command;
    QStringList commandArgs;
    bool help = false;
    bool version = false;

    // The log-on password from --password-file or --password; throws UsageError when there is none.
    QString password() const;
};

} // namespace kvzctl
