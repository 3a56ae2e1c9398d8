#pragma once

#include <QString>
#include <QStringList>

class SingleInstance;

// The process's command line and its restart.
namespace Startup {

// The arguments as given (without the program), kept by main for the restart and the log-on.
void setArguments(const QStringList &arguments);
QStringList arguments();

// True when one argument equals "log", ignoring case.
bool hasLogSwitch(const QStringList &arguments);
// The text after the first "=" of the first argument containing `word` (ignoring case); false when none.
bool findValue(const QStringList &arguments, const QString &word, QString &value);

// Registers "FRE3OF9X.TTF" from the program's folder with the application's fonts; false when absent.
bool RegisterBarcodeFont();

// Releases the single-instance guard, starts the program again with the same arguments and "-RESTART"
// appended, in the program's folder, and asks the application to quit. The arguments travel as a list, so
// one holding a blank is not split.
void RestartApplication();

// The guard that main() holds; RestartApplication releases it.
void setInstanceGuard(SingleInstance *guard);

} // namespace Startup
