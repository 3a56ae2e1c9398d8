#pragma once

#include <QString>

// The program folder: where the program keeps its files (settings, layouts, "LOGGING", "edi", downloads).
// It is the executable's folder when that may be written and is not an installation (a portable copy, the
// demo, the build tree); otherwise the user's own folder ($XDG_DATA_HOME/groviq), created on first use with
// the files the installation ships copied in. Tests point it at a temporary folder so that parallel runs
// never share files.
namespace AppPaths {

// The program folder with a trailing '/', or the folder set by setAppDir(). Decided once per process.
QString appDir();
void setAppDir(const QString &dir);
// appDir() + name; names are case-sensitive ("Groviq.ini", "BLOKINFO.INI").
QString filePath(const QString &name);
// The program's settings file: appDir() + "Groviq.ini".
QString settingsFile();
// The executable that a restart starts again (the running program's own file).
QString executablePath();

// The folder an installation ships its default files in: <prefix>/share/groviq beside <prefix>/bin.
QString shippedDefaultsDir(const QString &executableDir);
// The decision itself, with a trailing '/': executableDir when it is writable by its permissions (root
// included, so an administrator's start never writes into /usr/bin) and holds no installation, else
// dataHome/groviq, which is created and filled with the shipped defaults when it does not exist yet.
QString chooseProgramFolder(const QString &executableDir, const QString &dataHome);

} // namespace AppPaths
