/*
 * Holds the process's arguments and instance guard as globals, scans arguments for switches and
 * values, registers the barcode font from the program folder, and restarts the program.
 * setArguments() and setInstanceGuard() must run before RestartApplication(), so the new copy gets
 * the same arguments and the lock is free for it.
 */
#include "platform/startup.h"

#include "platform/apppaths.h"
#include "platform/singleinstance.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QFontDatabase>
#include <QProcess>

namespace Startup {

namespace {
QStringList g_arguments;
SingleInstance *g_guard = nullptr;
} // namespace

void setArguments(const QStringList &arguments)
{
    g_arguments = arguments;
}

QStringList arguments()
{
    return g_arguments;
}

void setInstanceGuard(SingleInstance *guard)
{
    g_guard = guard;
}

bool hasLogSwitch(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.compare(QLatin1String("log"), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

bool findValue(const QStringList &arguments, const QString &word, QString &value)
{
    for (const QString &argument : arguments) {
        // Matches the word anywhere in an argument, case-insensitively, and only the first match
        // counts; the value is what follows its first '=', so port=8080 searched with PORT gives
        // 8080, and an argument without '=' still returns true with an empty value.
        if (!argument.contains(word, Qt::CaseInsensitive))
            continue;
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        value = equals < 0 ? QString() : argument.mid(equals + 1);
        return true;
    }
    return false;
}

bool RegisterBarcodeFont()
{
    const QString path = AppPaths::filePath(QStringLiteral("FRE3OF9X.TTF"));
    if (!QFileInfo::exists(path))
        return false;
    // addApplicationFont() returns -1 on failure, so any id from zero up is success.
    return QFontDatabase::addApplicationFont(path) >= 0;
}

void RestartApplication()
{
    // Released before the new copy starts, or its own tryLock() would find this process still
    // holding the lock.
    if (g_guard)
        g_guard->release();
    QStringList arguments = g_arguments;
    arguments << QStringLiteral("-RESTART");
    QProcess::startDetached(AppPaths::executablePath(), arguments,
                            QFileInfo(AppPaths::executablePath()).absolutePath());
    // exit(), not quit(): quit() would first ask the main window whether it may close.
    QCoreApplication::exit(0);
}

} // namespace Startup
