/*
 * Reads and writes one INI file as a list of text lines. Each public call loads the whole file
 * with load, walks the lines with sectionHeader and keyLine, and a write changes or inserts a
 * single line before save rewrites the file. Names and values go through the clean and encode
 * helpers first, so none of them can add a line to the file. TQyxIni keeps only the bound path and
 * the current section, and no file content is held between calls. Reading takes the first match, a
 * write replaces the first match in the section's first block, and DeleteKey removes every match.
 */
#include "toolkit/qyxini.h"

#include "kit/error.h"
#include "platform/apppaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

namespace {

// ReadInteger returns this when the key is missing or its text is not an integer, so a stored
// -9999 looks the same as no value.
constexpr int NoInteger = -9999;

// The file as lines without their line ends; crlf records whether any CRLF pair was seen, and save
// then ends every line that way.
struct IniText {
    QStringList lines;
    bool crlf = false;
};

// A missing file is an empty one; false only when an existing file cannot be read.
bool load(const QString &path, IniText &text)
{
    // Reset first, so a missing or unreadable file leaves no lines from an earlier load and crlf
    // stays false.
    text = {};
    QFile file(path);
    if (!file.exists())
        return true;
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    // A read error after a successful open counts as unreadable, so a write never saves a partial
    // text over the file.
    if (file.error() != QFileDevice::NoError)
        return false;
    // Strict UTF-8 first; any invalid sequence sets hasError, and then the whole file is read as
    // Latin-1, one character per byte.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString all = utf8.decode(bytes);
    // Files from older installations are in a single-byte code page.
    if (utf8.hasError())
        all = QString::fromLatin1(bytes);
    // A leading byte order mark is dropped so that a first line such as "[Main]" still starts with
    // '['. save writes no mark back.
    if (all.startsWith(QChar(0xFEFF)))
        all.remove(0, 1);
    // One CRLF anywhere makes the whole file CRLF on save. Removing every CR afterwards also
    // removes a lone CR inside a line.
    text.crlf = all.contains(QLatin1String("\r\n"));
    all.remove(QLatin1Char('\r'));
    text.lines = all.split(QLatin1Char('\n'));
    // A file that ends in a newline splits into a trailing empty string. Dropping it keeps each
    // save from adding a blank line: "[a]\nk=1\n" gives the lines "[a]" and "k=1".
    if (!text.lines.isEmpty() && text.lines.constLast().isEmpty())
        text.lines.removeLast();
    return true;
}

bool isReadOnly(const QFileInfo &info)
{
    // No write bit at all is the file's read-only flag; it holds for every user, as it would on any desktop.
    // (WriteUser is the running user's access, not a bit of the file.)
    constexpr auto WriteBits = QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return !info.isWritable() || !(info.permissions() & WriteBits);
}

void save(const QString &path, const IniText &text)
{
    const QFileInfo info(path);
    // An existing folder or read-only file is refused before anything is written, with the path in
    // the message.
    if (info.exists() && (info.isDir() || isReadOnly(info)))
        throw kit::Error(QStringLiteral("Cannot write %1: the file is read-only").arg(path));
    // mkpath also succeeds when the folder already exists, so this throws only when the folder
    // cannot be created.
    if (!QDir().mkpath(info.absolutePath()))
        throw kit::Error(QStringLiteral("Cannot write %1: no folder %2").arg(path, info.absolutePath()));
    // Every line gets the file's ending, the last one included, so a saved file always ends with a
    // line break.
    const QString eol = text.crlf ? QStringLiteral("\r\n") : QStringLiteral("\n");
    QString all;
    for (const QString &line : text.lines)
        all += line + eol;
    QSaveFile file(path);
    // A writable file in a folder we may not create files in is written in place.
    file.setDirectWriteFallback(true);
    // The text is always written as UTF-8, even when it was read as Latin-1. A failure to open,
    // write or commit throws with QSaveFile's error text.
    if (!file.open(QIODevice::WriteOnly) || file.write(all.toUtf8()) < 0 || !file.commit())
        throw kit::Error(QStringLiteral("Cannot write %1: %2").arg(path, file.errorString()));
}

// A line is a header when its trimmed text starts with '['. The name runs to the last ']', or to
// the end when there is none: "[ Main ] ;x" and "[Main" both give "Main", and "[]" gives an empty
// name.
bool sectionHeader(const QString &line, QString &name)
{
    const QString trimmed = line.trimmed();
    if (!trimmed.startsWith(QLatin1Char('[')))
        return false;
    const qsizetype close = trimmed.lastIndexOf(QLatin1Char(']'));
    name = (close > 0 ? trimmed.mid(1, close - 1) : trimmed.mid(1)).trimmed();
    return true;
}

// Blank lines, ';' comments and lines with no key before the first '=' are not key lines. The
// value is everything after the first '=', so "a = b=c" gives key "a" and value "b=c".
bool keyLine(const QString &line, QString &key, QString &value)
{
    const QString trimmed = line.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char(';')))
        return false;
    const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
    if (equals <= 0)
        return false;
    key = trimmed.left(equals).trimmed();
    value = trimmed.mid(equals + 1).trimmed();
    // One pair of enclosing quotes keeps leading and trailing blanks.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    return !key.isEmpty();
}

// Used for every section and key comparison, so [Main] and [MAIN] are the same section.
bool same(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A line break in a name or value would start a new line of the file, so it never reaches it.
QString oneLine(QString text)
{
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return text;
}

QString cleanSection(const QString &section)
{
    return oneLine(section).trimmed();
}

// keyLine splits at the first '=', so '=' in a key becomes a blank: key "a=b" is stored as "a b".
QString cleanKey(const QString &key)
{
    QString clean = oneLine(key);
    clean.replace(QLatin1Char('='), QLatin1Char(' '));
    return clean.trimmed();
}

// Wraps the value in double quotes exactly where keyLine would change it: outer blanks would be
// trimmed and an outer pair of matching quotes stripped. " x" and 'a' are both written in double
// quotes, and keyLine strips them again on reading.
QString encodeValue(const QString &value)
{
    const QString clean = oneLine(value);
    const bool blanksAtEnds = !clean.isEmpty() && (clean.front().isSpace() || clean.back().isSpace());
    const bool looksQuoted = clean.size() >= 2 &&
                             (clean.front() == QLatin1Char('"') || clean.front() == QLatin1Char('\'')) &&
                             clean.back() == clean.front();
    if (blanksAtEnds || looksQuoted)
        return QLatin1Char('"') + clean + QLatin1Char('"');
    return clean;
}

// Accepts decimal, '$' hex and 0x hex, so "$1F" and "0x1f" both give 31. toInt fails on trailing
// text or overflow, so "1,5" is not an integer.
bool parseInteger(const QString &text, int &result)
{
    const QString value = text.trimmed();
    bool ok = false;
    if (value.startsWith(QLatin1Char('$')))
        result = value.mid(1).toInt(&ok, 16);
    else if (value.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        result = value.mid(2).toInt(&ok, 16);
    else
        result = value.toInt(&ok, 10);
    return ok;
}

} // namespace

TQyxIni::TQyxIni(QObject *parent) : QObject(parent) {}

TQyxIni::~TQyxIni() = default;

// A relative name is resolved through AppPaths::filePath. m_path is what isBound tests and what
// every load and save uses.
void TQyxIni::setFileName(const QString &fileName)
{
    m_fileName = fileName;
    if (fileName.isEmpty()) {
        m_path.clear();
        return;
    }
    const QString name = QDir::fromNativeSeparators(fileName);
    m_path = QDir::isAbsolutePath(name) ? QDir::cleanPath(name) : QDir::cleanPath(AppPaths::filePath(name));
}

// Loads the file anew on each call. An unreadable file, an empty current section or an empty key
// all read as absent.
bool TQyxIni::read(const QString &key, QString &value) const
{
    const QString section = cleanSection(m_section);
    const QString wanted = cleanKey(key);
    if (!isBound() || section.isEmpty() || wanted.isEmpty())
        return false;
    IniText text;
    if (!load(m_path, text))
        return false;
    bool inSection = false;
    for (const QString &line : std::as_const(text.lines)) {
        QString name;
        if (sectionHeader(line, name)) {
            // Every header decides inSection again, so a section split into two blocks is searched
            // in both.
            inSection = same(name, section);
            continue;
        }
        QString lineKey;
        if (inSection && keyLine(line, lineKey, value) && same(lineKey, wanted))
            return true;
    }
    // keyLine fills value even for lines whose key does not match, so it is cleared when nothing
    // matched.
    value.clear();
    return false;
}

QString TQyxIni::ReadString(const QString &key) const
{
    QString value;
    return read(key, value) ? value : QString();
}

// "true" in any case, or any non-zero integer including hex such as "$FF", is true. Other text
// such as "yes" is false.
bool TQyxIni::ReadBool(const QString &key) const
{
    QString value;
    if (!read(key, value))
        return false;
    if (same(value.trimmed(), QStringLiteral("true")))
        return true;
    int number = 0;
    return parseInteger(value, number) && number != 0;
}

int TQyxIni::ReadInteger(const QString &key) const
{
    QString value;
    int number = 0;
    if (!read(key, value) || !parseInteger(value, number))
        return NoInteger;
    return number;
}

bool TQyxIni::ValueExists(const QString &key) const
{
    QString value;
    return read(key, value);
}

// Each name keeps the spelling of its first header; later headers that differ only in case are
// dropped, as are empty names.
QStringList TQyxIni::ReadSections() const
{
    QStringList sections;
    IniText text;
    if (!isBound() || !load(m_path, text))
        return sections;
    for (const QString &line : std::as_const(text.lines)) {
        QString name;
        if (sectionHeader(line, name) && !name.isEmpty() && !sections.contains(name, Qt::CaseInsensitive))
            sections << name;
    }
    return sections;
}

// Lists the keys of the named section, not the current one, from all its blocks, without
// duplicates that differ only in case.
QStringList TQyxIni::ReadSection(const QString &section) const
{
    QStringList keys;
    const QString wanted = cleanSection(section);
    IniText text;
    if (!isBound() || wanted.isEmpty() || !load(m_path, text))
        return keys;
    bool inSection = false;
    for (const QString &line : std::as_const(text.lines)) {
        QString name, key, value;
        if (sectionHeader(line, name))
            inSection = same(name, wanted);
        else if (inSection && keyLine(line, key, value) && !keys.contains(key, Qt::CaseInsensitive))
            keys << key;
    }
    return keys;
}

// Without a bound file the write does nothing. A missing section or key throws, and so does a file
// that exists but cannot be read.
void TQyxIni::write(const QString &key, const QString &value)
{
    if (!isBound())
        return;
    const QString section = cleanSection(m_section);
    const QString wanted = cleanKey(key);
    if (section.isEmpty())
        throw kit::Error(QStringLiteral("Cannot write %1 to %2: no section").arg(wanted, m_path));
    if (wanted.isEmpty())
        throw kit::Error(QStringLiteral("Cannot write to %1: no key").arg(m_path));
    IniText text;
    if (!load(m_path, text))
        throw kit::Error(QStringLiteral("Cannot read %1").arg(m_path));

    const QString encoded = encodeValue(value);
    // header marks the section's start. insertAt follows the last non-blank line of its first
    // block, so a new key goes after the existing keys and before any blank lines that separate it
    // from the next section.
    qsizetype header = -1;
    qsizetype insertAt = -1;
    bool inSection = false;
    for (qsizetype i = 0; i < text.lines.size(); ++i) {
        QString name, lineKey, lineValue;
        if (sectionHeader(text.lines.at(i), name)) {
            // The next header ends the search, so only the section's first block is searched and
            // extended.
            if (inSection)
                break;
            inSection = same(name, section);
            if (inSection) {
                header = i;
                insertAt = i + 1;
            }
            continue;
        }
        if (!inSection)
            continue;
        if (keyLine(text.lines.at(i), lineKey, lineValue) && same(lineKey, wanted)) {
            // The line keeps the key's spelling from the file, and only the value is replaced;
            // spacing around '=' is not kept.
            text.lines[i] = lineKey + QLatin1Char('=') + encoded;
            save(m_path, text);
            return;
        }
        if (!text.lines.at(i).trimmed().isEmpty())
            insertAt = i + 1;
    }
    // A new section goes at the end, after trailing blank lines are dropped and exactly one blank
    // line is added, unless the file is empty.
    if (header < 0) {
        while (!text.lines.isEmpty() && text.lines.constLast().trimmed().isEmpty())
            text.lines.removeLast();
        if (!text.lines.isEmpty())
            text.lines << QString();
        text.lines << QLatin1Char('[') + section + QLatin1Char(']');
        insertAt = text.lines.size();
    }
    // For "[a]", "x=1", "", "[b]", writing y to section a puts "y=…" at insertAt 2, between "x=1"
    // and the blank line.
    text.lines.insert(insertAt, wanted + QLatin1Char('=') + encoded);
    save(m_path, text);
}

void TQyxIni::WriteString(const QString &key, const QString &value)
{
    write(key, value);
}

void TQyxIni::WriteInteger(const QString &key, int value)
{
    write(key, QString::number(value));
}

void TQyxIni::WriteBool(const QString &key, bool value)
{
    // Written as 1 or 0; ReadBool reads either of these and also "true".
    write(key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

// Uses the given section, not the current one. Nothing is saved when no line matched.
void TQyxIni::DeleteKey(const QString &section, const QString &key)
{
    const QString wantedSection = cleanSection(section);
    const QString wantedKey = cleanKey(key);
    IniText text;
    if (!isBound() || wantedSection.isEmpty() || wantedKey.isEmpty() || !load(m_path, text))
        return;
    bool inSection = false;
    bool changed = false;
    // After a removal i stays where it is, because the next line has moved into that index.
    for (qsizetype i = 0; i < text.lines.size();) {
        QString name, lineKey, lineValue;
        if (sectionHeader(text.lines.at(i), name)) {
            inSection = same(name, wantedSection);
        } else if (inSection && keyLine(text.lines.at(i), lineKey, lineValue) && same(lineKey, wantedKey)) {
            text.lines.removeAt(i);
            changed = true;
            continue;
        }
        ++i;
    }
    if (!changed)
        return;
    try {
        save(m_path, text);
    } catch (const kit::Error &) {
        // Deleting is best effort: the key simply stays.
    }
}
