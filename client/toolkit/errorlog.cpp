#include "toolkit/errorlog.h"

#include "kit/error.h"
#include "platform/apppaths.h"
#include "toolkit/frmlocallog.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRecursiveMutex>
#include <QThread>

#include <limits>
#include <utility>

namespace {

QRecursiveMutex g_mutex;
// Lines that cannot go to the viewer yet: logged off the GUI thread, without widgets, or while the viewer is
// being created. The next save on the GUI thread moves them into the viewer.
QStringList g_pending;
thread_local bool t_inLog = false;

bool viewerAvailable()
{
    const auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return app && QThread::currentThread() == app->thread();
}

// Creates "Logging N.txt" with the smallest free N; false when no file could be written.
bool writeNumberedFile(const QString &folder, const QStringList &lines)
{
    QByteArray bytes;
    for (const QString &line : lines)
        bytes += line.toUtf8() + '\n';
    for (qint64 number = 1; number < std::numeric_limits<int>::max(); ++number) {
        QFile file(folder + QStringLiteral("Logging %1.txt").arg(number));
        if (file.exists())
            continue;
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            // Taken between the check and the creation: try the next number.
            if (file.exists())
                continue;
            return false;
        }
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            file.close();
            file.remove();
            return false;
        }
        file.close();
        return file.error() == QFileDevice::NoError;
    }
    return false;
}

// Set while this thread logs or saves: a line logged meanwhile (say, while the viewer is being created)
// waits in the pending list for the outer save.
struct InLog {
    InLog() { t_inLog = true; }
    ~InLog() { t_inLog = false; }
};

} // namespace

QString LocalLogFolder()
{
    return AppPaths::appDir() + QStringLiteral("LOGGING/");
}

void SaveLocalLog()
{
    if (t_inLog)
        return;
    try {
        QMutexLocker locker(&g_mutex);
        InLog busy;
        const QString folder = LocalLogFolder();
        if (viewerAvailable()) {
            if (!TfrmLocalLog::exists() && g_pending.isEmpty())
                return;
            TfrmLocalLog *viewer = TfrmLocalLog::instance();
            for (const QString &line : std::exchange(g_pending, {}))
                viewer->appendLine(line);
            const QStringList lines = viewer->lines();
            if (!lines.isEmpty() && QDir().mkpath(folder) && writeNumberedFile(folder, lines))
                viewer->clearLines();
        } else if (!g_pending.isEmpty() && QDir().mkpath(folder) && writeNumberedFile(folder, g_pending)) {
            g_pending.clear();
        }
    } catch (...) {
        // The lines stay in the buffer for the next save.
    }
}

void LogError(const QString &message)
{
    const QString line = QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy HH:mm:ss")) +
                         QStringLiteral(" : ") + message;
    try {
        QMutexLocker locker(&g_mutex);
        if (t_inLog) {
            g_pending << line;
            return;
        }
        {
            InLog busy;
            if (viewerAvailable())
                TfrmLocalLog::instance()->appendLine(line);
            else
                g_pending << line;
        }
        SaveLocalLog();
    } catch (...) {
        try {
            QMutexLocker locker(&g_mutex);
            g_pending.clear();
            if (viewerAvailable() && TfrmLocalLog::exists())
                TfrmLocalLog::instance()->clearLines();
        } catch (...) {
        }
    }
}

QString ErrorText(const std::exception &error)
{
    if (const auto *kitError = dynamic_cast<const kit::Error *>(&error))
        return kitError->message();
    return QString::fromLocal8Bit(error.what());
}

bool Guarded(const QString &prefix, const std::function<void()> &body)
{
    try {
        body();
        return true;
    } catch (const std::exception &error) {
        LogError(prefix + ErrorText(error));
        return false;
    }
}
