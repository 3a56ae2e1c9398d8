#include "platform/userstore.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

namespace {

// The same file that QSettings(NativeFormat, UserScope, "KVZ", "GROVIQ") uses on Linux, but located on each
// call so that a changed XDG_CONFIG_HOME is honoured.
QString storeFile(RegistryRoot)
{
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        return {};
    return config + QStringLiteral("/KVZ/GROVIQ.conf");
}

// "SOFTWARE\KVZ" becomes the group SOFTWARE/KVZ; empty parts are dropped.
QString groupOf(const QString &keyPath)
{
    QString path = keyPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path.split(QLatin1Char('/'), Qt::SkipEmptyParts).join(QLatin1Char('/'));
}

QString keyOf(const QString &keyPath, const QString &name)
{
    const QString group = groupOf(keyPath);
    // A value name is one element: separators in it must not open further groups.
    QString value = name;
    value.replace(QLatin1Char('\\'), QLatin1Char('_')).replace(QLatin1Char('/'), QLatin1Char('_'));
    return group.isEmpty() ? value : group + QLatin1Char('/') + value;
}

} // namespace

bool WriteRegistryString(RegistryRoot root, const QString &keyPath, const QString &name, const QString &value)
{
    const QString file = storeFile(root);
    if (file.isEmpty() || name.isEmpty())
        return false;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return false;
    QSettings settings(file, QSettings::IniFormat);
    if (settings.status() != QSettings::NoError || !settings.isWritable())
        return false;
    settings.setValue(keyOf(keyPath, name), value);
    settings.sync();
    return settings.status() == QSettings::NoError;
}

QString ReadRegistryString(RegistryRoot root, const QString &keyPath, const QString &name)
{
    const QString file = storeFile(root);
    if (file.isEmpty() || name.isEmpty() || !QFileInfo::exists(file))
        return {};
    QSettings settings(file, QSettings::IniFormat);
    return settings.value(keyOf(keyPath, name)).toString();
}
