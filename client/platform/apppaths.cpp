#include "platform/apppaths.h"

#include <QCoreApplication>
#include <QDir>

namespace AppPaths {

namespace {
QString g_appDir;

QString withSlash(const QString &dir)
{
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}
} // namespace

QString appDir()
{
    if (!g_appDir.isEmpty())
        return g_appDir;
    return withSlash(QCoreApplication::applicationDirPath());
}

void setAppDir(const QString &dir)
{
    // An empty folder goes back to the executable's own.
    g_appDir = dir.isEmpty() ? QString() : withSlash(QDir::fromNativeSeparators(dir));
}

QString filePath(const QString &name)
{
    return appDir() + name;
}

QString settingsFile()
{
    return filePath(QStringLiteral("Groviq.ini"));
}

QString executablePath()
{
    return QCoreApplication::applicationFilePath();
}

} // namespace AppPaths
