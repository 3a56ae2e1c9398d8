/*
 * Supplies the list of valid hall location codes and checks codes against it. The list is read
 * from HALLOCATIES.TXT in the application's file path and split on commas, whitespace and control
 * characters, where double quotes keep such characters inside a code. When the file is missing or
 * cannot be opened, the defaults R01 to R99 are used instead. A code is valid when it appears in
 * the list, ignoring case.
 */
#include "data/hallocations.h"

#include "platform/apppaths.h"

#include <QFile>

namespace {

const QString LocationFile = QStringLiteral("HALLOCATIES.TXT");

bool isSeparator(QChar c)
{
    // Control characters below 0x20 separate codes too, so tabs and line ends work like commas.
    return c == QLatin1Char(',') || c.isSpace() || c.unicode() < 0x20;
}

} // namespace

QStringList DefaultHallLocations()
{
    QStringList codes;
    codes.reserve(99);
    for (int i = 1; i <= 99; ++i)
        codes.append(QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')));
    return codes;
}

QStringList ParseHallLocations(const QString &text)
{
    QStringList codes;
    QString code;
    bool quoted = false;
    const qsizetype length = text.size();
    for (qsizetype i = 0; i < length; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Inside quotes a doubled quote stands for one quote: "A""B" gives A"B, while "R
                // 1" gives the single code R 1.
                if (i + 1 < length && text.at(i + 1) == QLatin1Char('"')) {
                    code.append(c);
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                code.append(c);
            }
        } else if (c == QLatin1Char('"')) {
            quoted = true;
        } else if (isSeparator(c)) {
            // A run of separators adds no empty codes, and an empty quoted "" adds nothing either.
            if (!code.isEmpty())
                codes.append(code);
            code.clear();
        } else {
            code.append(c);
        }
    }
    if (!code.isEmpty())
        codes.append(code);
    return codes;
}

QStringList LoadHallLocations()
{
    QFile file(AppPaths::filePath(LocationFile));
    if (!file.exists())
        return DefaultHallLocations();
    // A file that is there but cannot be read leaves the staff with the codes they know.
    if (!file.open(QIODevice::ReadOnly))
        return DefaultHallLocations();
    QString text = QString::fromUtf8(file.readAll());
    // A leading byte order mark is removed so it does not become part of the first code.
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // A file that exists but holds no codes gives an empty list, so no code is valid.
    return ParseHallLocations(text);
}

bool IsValidHallLocation(const QStringList &list, const QString &code)
{
    return list.contains(code, Qt::CaseInsensitive);
}
