/*
 * Decides once per process which folder holds the program's files and builds file names inside it.
 * appDir() returns the setAppDir() override when one is set, otherwise the folder
 * chooseProgramFolder() picked on the first call, cached in g_chosen; filePath() and
 * settingsFile() only append a name to that result. The executable's folder is kept when no
 * shipped defaults folder sits beside it and its permission bits allow writing; otherwise the
 * user's data folder is used, seeded from the shipped defaults when it is created.
 */
#include "platform/apppaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace AppPaths {

namespace {
// Override from setAppDir(); when non-empty it wins over the chosen folder.
QString g_appDir;
// Filled on the first appDir() call without an override, so the folder is decided only once.
QString g_chosen;

// Callers join names by plain concatenation, so a '/' is appended unless the text is empty or
// already ends in one.
QString withSlash(const QString &dir)
{
    if (dir.isEmpty() || dir.endsWith(QLatin1Char('/')))
        return dir;
    return dir + QLatin1Char('/');
}

// By the permission bits alone: root passes every access check, yet a folder without write bits for it
// is not the program's to write.
bool writableByBits(const QString &dir)
{
    struct stat info = {};
    if (::stat(QFile::encodeName(dir).constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return false;
    // Only the class that applies to this process counts, checked as owner, then group, then
    // others: an owner without S_IWUSR gets false even when others may write.
    if (info.st_uid == ::geteuid())
        return info.st_mode & S_IWUSR;
    if (info.st_gid == ::getegid() || ::group_member(info.st_gid))
        return info.st_mode & S_IWGRP;
    return info.st_mode & S_IWOTH;
}

// First use of the user's folder: the shipped files as the user's own, writable copies.
void copyDefaults(const QString &from, const QString &to)
{
    const QFileInfoList files = QDir(from).entryInfoList(QDir::Files | QDir::Readable);
    for (const QFileInfo &file : files) {
        const QString target = to + file.fileName();
        // A file already present keeps the user's version; a failed copy is skipped and gets no
        // permission change.
        if (QFile::exists(target) || !QFile::copy(file.absoluteFilePath(), target))
            continue;
        QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser |
                                          QFile::WriteUser | QFile::ReadGroup | QFile::ReadOther);
    }
}
} // namespace

QString shippedDefaultsDir(const QString &executableDir)
{
    // For example, an executable in /opt/x/bin gives /opt/x/share/groviq/.
    return QDir::cleanPath(executableDir + QStringLiteral("/../share/groviq")) + QLatin1Char('/');
}

QString chooseProgramFolder(const QString &executableDir, const QString &dataHome)
{
    const QString defaults = shippedDefaultsDir(executableDir);
    const bool installed = QFileInfo(defaults).isDir();
    if (!installed && writableByBits(executableDir))
        return withSlash(QDir::cleanPath(executableDir));
    const QString folder = withSlash(QDir::cleanPath(dataHome + QStringLiteral("/groviq")));
    // Only a folder this call creates is seeded, so shipped files the user deletes later stay
    // deleted; a failed mkpath leaves it unseeded and the path is still returned.
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
        copyDefaults(defaults, folder);
    return folder;
}

QString appDir()
{
    if (!g_appDir.isEmpty())
        return g_appDir;
    if (g_chosen.isEmpty())
        g_chosen = chooseProgramFolder(QCoreApplication::applicationDirPath(),
                                       QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    return g_chosen;
}

void setAppDir(const QString &dir)
{
    // An empty folder goes back to the program folder.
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
