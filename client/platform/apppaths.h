#pragma once

#include <QString>

// The folder the program keeps its files in: settings, layouts, "LOGGING", "edi". It is the executable's
// folder; tests point it at a temporary folder so that parallel runs never share files.
namespace AppPaths {

// The executable's folder with a trailing '/', or the folder set by setAppDir().
QString appDir();
void setAppDir(const QString &dir);
// appDir() + name; names are case-sensitive ("Groviq.ini", "BLOKINFO.INI").
QString filePath(const QString &name);
// The program's settings file: appDir() + "Groviq.ini".
QString settingsFile();
// The executable that a restart starts again (the running program's own file).
QString executablePath();

} // namespace AppPaths
