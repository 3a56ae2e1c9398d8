#include "platform/singleinstance.h"

#include <QDir>
#include <QLockFile>

#include <pwd.h>
#include <unistd.h>

namespace {

QString userName()
{
    if (const passwd *entry = getpwuid(getuid()); entry && entry->pw_name && *entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return QString::number(getuid());
}

QString lockFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(runtime).exists())
        return runtime;
    return QDir::tempPath();
}

// The name becomes part of a file name: keep it to one plain path element.
QString cleanName(QString name)
{
    for (QChar &c : name) {
        if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_') ||
              c == QLatin1Char('.')))
            c = QLatin1Char('_');
    }
    if (name.startsWith(QLatin1Char('.')))
        name[0] = QLatin1Char('_');
    return name;
}

} // namespace

SingleInstance::SingleInstance(const QString &name)
    : m_path(lockFolder() + QLatin1Char('/') + cleanName(name) + QLatin1Char('-') + cleanName(userName()) +
             QStringLiteral(".lock"))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::tryLock()
{
    if (isLocked())
        return true;
    auto lock = std::make_unique<QLockFile>(m_path);
    // Only a dead owner makes the lock stale; a copy that runs for days keeps it.
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    m_lock = std::move(lock);
    return true;
}

void SingleInstance::release()
{
    if (m_lock)
        m_lock->unlock();
    m_lock.reset();
}

bool SingleInstance::isLocked() const
{
    return m_lock && m_lock->isLocked();
}

QString SingleInstance::lockFilePath() const
{
    return m_path;
}
