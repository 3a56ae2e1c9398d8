// What the local error log saved, read back for the tests: every "Logging N.txt", in number order.
#pragma once

#include "toolkit/errorlog.h"

#include <QDir>
#include <QFile>
#include <QStringList>

#include <algorithm>

inline QString localLogText()
{
    const QDir folder(LocalLogFolder());
    QStringList files = folder.entryList({QStringLiteral("Logging *.txt")}, QDir::Files);
    std::sort(files.begin(), files.end(), [](const QString &a, const QString &b) {
        return a.mid(8).chopped(4).toInt() < b.mid(8).chopped(4).toInt();
    });
    QString text;
    for (const QString &name : std::as_const(files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromLocal8Bit(file.readAll());
    }
    return text;
}
