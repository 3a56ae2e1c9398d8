/*
 * Turns raw field values into the grid's texts, using comma decimals, dot thousands, dash date
 * separators and Dutch day and month names. formatNumber handles either a single printf-style
 * directive or a pattern of up to three ';'-separated sections, for positive, negative and zero
 * values. formatDateTime reads a format made of letter runs and quoted literals. displayText
 * chooses between them by column kind, falling back to defaultFormat. summaryText does the same
 * for footer values, and imageKey reduces a value to the integer that picks an image.
 */
#include "toolkit/qyxdisplayformat.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>

namespace TQyxDisplayFormat {

namespace {

const QChar DecimalSeparator = QLatin1Char(',');
const QChar ThousandSeparator = QLatin1Char('.');
const QChar DateSeparator = QLatin1Char('-');

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// The number without a format: whole numbers as they are, others with up to 15 significant digits.
QString plainNumber(double value)
{
    if (!std::isfinite(value))
        return QString::number(value);
    // Whole values below 1e15 print as integers, and the bound keeps the qint64 conversion in
    // range, so 42.0 gives "42".
    if (std::fabs(value) < 1e15 && value == std::trunc(value))
        return QString::number(qint64(value));
    // Fractions keep up to 15 significant digits, so 2.5 gives "2,5"; very large or very small
    // values can come out in exponent form.
    QString text = QString::number(value, 'g', 15);
    text.replace(QLatin1Char('.'), DecimalSeparator);
    return text;
}

// Sections split at ";" outside quotes.
QStringList splitSections(const QString &format)
{
    QStringList sections;
    QString current;
    // A null QChar means outside quotes, and only the character that opened a quoted run closes
    // it, so a ';' inside quotes does not split.
    QChar quote;
    for (const QChar c : format) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            sections.append(current);
            current.clear();
            continue;
        }
        // Quote characters stay in the section text; unquote removes them when prefix and suffix
        // are taken.
        current.append(c);
    }
    sections.append(current);
    return sections;
}

QString unquote(const QString &text)
{
    QString out;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                out.append(c);
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else {
            out.append(c);
        }
    }
    return out;
}

// One parsed section: the literal text before and after the digit pattern; whether ',' appears in
// the integer part; the count of '0's before the point, which is the minimum number of integer
// digits; and the counts of '0's and of '0's plus '#'s after it, which are the minimum and maximum
// decimals.
struct NumberSection {
    QString prefix;
    QString suffix;
    bool hasPattern = false;
    bool thousands = false;
    int minInt = 0;
    int minFrac = 0;
    int maxFrac = 0;
};

bool isPatternChar(QChar c)
{
    return c == QLatin1Char('0') || c == QLatin1Char('#') || c == QLatin1Char('.') || c == QLatin1Char(',');
}

NumberSection parseSection(const QString &section)
{
    NumberSection s;
    // The pattern starts at the first digit placeholder outside quotes (with separators just before it).
    int first = -1;
    {
        QChar quote;
        for (int i = 0; i < section.size(); ++i) {
            const QChar c = section.at(i);
            if (!quote.isNull()) {
                if (c == quote)
                    quote = QChar();
            } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
                quote = c;
            } else if (c == QLatin1Char('0') || c == QLatin1Char('#')) {
                first = i;
                break;
            }
        }
    }
    if (first < 0) {
        // A section with no digit placeholder is all literal text, and hasPattern stays false.
        s.prefix = unquote(section);
        return s;
    }
    int begin = first;
    // Separators directly before the first placeholder belong to the pattern, so ",0.00" keeps its
    // grouping comma.
    while (begin > 0 &&
           (section.at(begin - 1) == QLatin1Char(',') || section.at(begin - 1) == QLatin1Char('.')))
        --begin;
    int end = first;
    // The pattern runs over 0, #, '.' and ',' without gaps; the first other character starts the
    // suffix.
    while (end < section.size() && isPatternChar(section.at(end)))
        ++end;
    s.hasPattern = true;
    s.prefix = unquote(section.left(begin));
    s.suffix = unquote(section.mid(end));
    const QString pattern = section.mid(begin, end - begin);
    const int point = int(pattern.indexOf(QLatin1Char('.')));
    const QString intPart = point < 0 ? pattern : pattern.left(point);
    const QString fracPart = point < 0 ? QString() : pattern.mid(point + 1);
    // For ",0.00 €" this gives an empty prefix, the pattern ",0.00" and the suffix " €", with
    // thousands on, minInt 1, minFrac 2 and maxFrac 2.
    s.thousands = intPart.contains(QLatin1Char(','));
    s.minInt = int(intPart.count(QLatin1Char('0')));
    s.minFrac = int(fracPart.count(QLatin1Char('0')));
    s.maxFrac = s.minFrac + int(fracPart.count(QLatin1Char('#')));
    return s;
}

// The absolute value laid out by the section's pattern.
QString layOut(double absValue, const NumberSection &s)
{
    // QString::number rounds once to maxFrac decimals; trailing zeros beyond minFrac are chopped
    // afterwards.
    const QString fixed = QString::number(absValue, 'f', s.maxFrac);
    const qsizetype point = fixed.indexOf(QLatin1Char('.'));
    QString intDigits = point < 0 ? fixed : fixed.left(point);
    QString fracDigits = point < 0 ? QString() : fixed.mid(point + 1);
    while (fracDigits.size() > s.minFrac && fracDigits.endsWith(QLatin1Char('0')))
        fracDigits.chop(1);
    // With no '0' before the point, the lone leading zero is dropped: "#.00" turns 0.5 into ",50".
    if (intDigits == QLatin1String("0") && s.minInt == 0)
        intDigits.clear();
    while (intDigits.size() < s.minInt)
        intDigits.prepend(QLatin1Char('0'));
    if (s.thousands && intDigits.size() > 3) {
        QString grouped;
        const qsizetype n = intDigits.size();
        for (qsizetype i = 0; i < n; ++i) {
            // A separator goes before each digit that has a multiple of three digits after it, so
            // 1234567 becomes 1.234.567.
            if (i > 0 && (n - i) % 3 == 0)
                grouped.append(ThousandSeparator);
            grouped.append(intDigits.at(i));
        }
        intDigits = grouped;
    }
    QString text = intDigits;
    if (!fracDigits.isEmpty())
        text += DecimalSeparator + fracDigits;
    return text;
}

bool roundsToZero(double absValue, int decimals)
{
    // True when the value prints as all zeros at that many decimals: 0.004 at 2 decimals gives
    // round(0.4) = 0.
    return std::round(absValue * std::pow(10.0, decimals)) == 0;
}

QString printfStyle(double value, const QString &format, const QRegularExpressionMatch &m)
{
    const QString flags = m.captured(1);
    const QString width = m.captured(2);
    const QString precision = m.captured(3);
    const QChar conversion = m.captured(4).at(0);
    // The directive is rebuilt from the captured parts, so only the first directive is formatted
    // and the rest of the format stays literal.
    QString directive = QLatin1Char('%') + flags + width;
    if (!precision.isEmpty())
        directive += QLatin1Char('.') + precision;
    QString number;
    if (conversion == QLatin1Char('d') || conversion == QLatin1Char('u')) {
        // Both %d and %u print the value rounded to the nearest integer as a signed long long, so
        // 2.5 gives 3.
        directive += QStringLiteral("lld");
        number = QString::asprintf(directive.toLatin1().constData(), qlonglong(std::llround(value)));
    } else {
        directive += conversion;
        number = QString::asprintf(directive.toLatin1().constData(), value);
        // Only the decimal point is replaced, so printf-style output never has thousands grouping.
        number.replace(QLatin1Char('.'), DecimalSeparator);
    }
    QString text = format;
    // Just the matched directive is replaced, so any text before and after it stays as written.
    text.replace(m.capturedStart(0), m.capturedLength(0), number);
    return text;
}

} // namespace

QString formatNumber(double value, const QString &format)
{
    if (format.isEmpty())
        return plainNumber(value);
    // A '%' directive anywhere in the format takes priority over pattern sections.
    static const QRegularExpression printf(QStringLiteral("%([-+ 0#]*)(\\d*)(?:\\.(\\d+))?([dufeEgG])"));
    const QRegularExpressionMatch m = printf.match(format);
    if (m.hasMatch())
        return printfStyle(value, format, m);

    const QStringList sections = splitSections(format);
    const NumberSection positive = parseSection(sections.at(0));
    // A single section with no placeholders acts as a prefix before the plain number.
    if (!positive.hasPattern && sections.size() == 1)
        return positive.prefix + plainNumber(value);
    const double absValue = std::fabs(value);
    // Zero also covers values that the positive pattern rounds to zero. So -0.001 with "0.00"
    // takes the zero section if there is one, or prints "0,00" without a minus.
    const bool zero = value == 0 || (positive.hasPattern && roundsToZero(absValue, positive.maxFrac));
    if (zero && sections.size() >= 3 && !sections.at(2).isEmpty()) {
        const NumberSection s = parseSection(sections.at(2));
        // A zero section without placeholders prints only its literal text.
        return s.hasPattern ? s.prefix + layOut(0, s) + s.suffix : s.prefix;
    }
    if (value < 0 && !zero) {
        if (sections.size() >= 2 && !sections.at(1).isEmpty()) {
            const NumberSection s = parseSection(sections.at(1));
            // The negative section gets the absolute value, so any minus must be written in its
            // own text, as the currency default does.
            return s.hasPattern ? s.prefix + layOut(absValue, s) + s.suffix
                                : s.prefix + plainNumber(absValue);
        }
        // Without a negative section, the minus goes in front of the positive prefix.
        return QLatin1Char('-') + positive.prefix + layOut(absValue, positive) + positive.suffix;
    }
    // A text-only positive section in a multi-section format still prints the plain number after
    // its text.
    if (!positive.hasPattern)
        return positive.prefix + plainNumber(absValue);
    return positive.prefix + layOut(absValue, positive) + positive.suffix;
}

QString formatDateTime(const QDateTime &value, const QString &format)
{
    if (!value.isValid())
        return QString();
    // Day and month names always come out in Dutch, whatever the system locale.
    static const QLocale dutch(QLocale::Dutch, QLocale::Netherlands);
    const QDate date = value.date();
    const QTime time = value.time();
    QString out;
    bool afterHour = false;
    const int n = int(format.size());
    int i = 0;
    while (i < n) {
        const QChar c = format.at(i);
        if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            const int close = int(format.indexOf(c, i + 1));
            const int stop = close < 0 ? n : close;
            // Quoted text is copied without its quotes; an unclosed quote copies everything to the
            // end.
            out += format.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const QChar lower = c.toLower();
        // Letters are matched case-insensitively and in runs, so "DD" and "dd" both mean a
        // two-digit day.
        int run = 1;
        while (i + run < n && format.at(i + run).toLower() == lower)
            ++run;
        bool token = true;
        bool hour = false;
        switch (lower.unicode()) {
        // Runs of d: one or two give the day number, three or four the short or long weekday name,
        // five the short date, and six or more the long date with weekday, built by calling this
        // function again.
        case 'd':
            if (run == 1)
                out += QString::number(date.day());
            else if (run == 2)
                out += QStringLiteral("%1").arg(date.day(), 2, 10, QLatin1Char('0'));
            else if (run == 3)
                out += dutch.dayName(date.dayOfWeek(), QLocale::ShortFormat);
            else if (run == 4)
                out += dutch.dayName(date.dayOfWeek(), QLocale::LongFormat);
            else if (run == 5)
                out += formatDateTime(value, QStringLiteral("dd-mm-yyyy"));
            else
                out += formatDateTime(value, QStringLiteral("dddd d mmmm yyyy"));
            break;
        case 'm':
            // An "m" or "mm" right after an hour token means minutes, otherwise the month; runs of
            // three or more are always month names.
            if (afterHour && run <= 2)
                out += run == 1 ? QString::number(time.minute())
                                : QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0'));
            else if (run == 1)
                out += QString::number(date.month());
            else if (run == 2)
                out += QStringLiteral("%1").arg(date.month(), 2, 10, QLatin1Char('0'));
            else if (run == 3)
                out += dutch.monthName(date.month(), QLocale::ShortFormat);
            else
                out += dutch.monthName(date.month(), QLocale::LongFormat);
            break;
        case 'y':
            // One or two y's give two digits, and three or more give four.
            if (run <= 2)
                out += QStringLiteral("%1").arg(date.year() % 100, 2, 10, QLatin1Char('0'));
            else
                out += QStringLiteral("%1").arg(date.year(), 4, 10, QLatin1Char('0'));
            break;
        case 'h':
            out += run == 1 ? QString::number(time.hour())
                            : QStringLiteral("%1").arg(time.hour(), 2, 10, QLatin1Char('0'));
            hour = true;
            break;
        case 'n':
            out += run == 1 ? QString::number(time.minute())
                            : QStringLiteral("%1").arg(time.minute(), 2, 10, QLatin1Char('0'));
            break;
        case 's':
            out += run == 1 ? QString::number(time.second())
                            : QStringLiteral("%1").arg(time.second(), 2, 10, QLatin1Char('0'));
            break;
        case 'z':
            // One or two z's print the milliseconds unpadded; three or more pad them to three
            // digits.
            out += run < 3 ? QString::number(time.msec())
                           : QStringLiteral("%1").arg(time.msec(), 3, 10, QLatin1Char('0'));
            break;
        default:
            token = false;
            break;
        }
        if (token) {
            // A separator between the hour and "mm" keeps them together ("hh:mm").
            afterHour = hour;
            i += run;
            continue;
        }
        if (c == QLatin1Char('/'))
            out += DateSeparator;
        else
            out += c;
        // Only ':' and ' ' keep the hour context, so "hh:mm" and "hh mm" read minutes but "hh-mm"
        // reads the month.
        if (c != QLatin1Char(':') && c != QLatin1Char(' '))
            afterHour = false;
        ++i;
    }
    return out;
}

QString defaultFormat(TQyxGridColumn::Kind kind)
{
    using Kind = TQyxGridColumn::Kind;
    switch (kind) {
    case Kind::Currency:
        // Currency defaults to two decimals with thousand dots and a euro sign, the minus written
        // in the negative section.
        return QStringLiteral(",0.00 €;-,0.00 €");
    case Kind::Date:
        return QStringLiteral("dd-mm-yyyy");
    case Kind::DateTime:
        return QStringLiteral("dd-mm-yyyy hh:nn");
    case Kind::Boolean:
        return QStringLiteral("Ja;Nee");
    default:
        return QString();
    }
}

QString displayText(const QVariant &value, TQyxGridColumn::Kind kind, const QString &format)
{
    using Kind = TQyxGridColumn::Kind;
    if (isNull(value) || kind == Kind::Image)
        return QString();
    const QString fmt = format.isEmpty() ? defaultFormat(kind) : format;
    switch (kind) {
    case Kind::Text:
        // Text columns still give date-times and doubles the local layout instead of Qt's default
        // strings.
        if (value.typeId() == QMetaType::QDateTime)
            return formatDateTime(value.toDateTime(), QStringLiteral("dd-mm-yyyy hh:nn:ss"));
        if (value.typeId() == QMetaType::Double)
            return plainNumber(value.toDouble());
        return value.toString();
    case Kind::Integer:
        // Without a format, integer columns show whole numbers, and doubles go through the "0"
        // pattern, so 2.6 shows "3".
        if (fmt.isEmpty())
            return value.typeId() == QMetaType::Double ? formatNumber(value.toDouble(), QStringLiteral("0"))
                                                       : QString::number(value.toLongLong());
        return formatNumber(value.toDouble(), fmt);
    case Kind::Float:
    case Kind::Currency:
        return formatNumber(value.toDouble(), fmt);
    case Kind::Date:
    case Kind::DateTime: {
        // A plain date is taken at the start of its day, so date and date-time formats share one
        // formatter.
        const QDateTime dt =
            value.typeId() == QMetaType::QDate ? value.toDate().startOfDay() : value.toDateTime();
        return formatDateTime(dt, fmt);
    }
    case Kind::Boolean: {
        const QStringList texts = fmt.split(QLatin1Char(';'));
        // The format holds the true and false texts split at ';', so a format without ';' shows
        // nothing for false.
        return value.toBool() ? texts.value(0) : texts.value(1);
    }
    case Kind::Image:
        break;
    }
    return QString();
}

QString summaryText(double value, TQyxGridColumn::Summary summary, const QString &footerFormat,
                    TQyxGridColumn::Kind kind, const QString &columnFormat)
{
    using Kind = TQyxGridColumn::Kind;
    using Summary = TQyxGridColumn::Summary;
    if (summary == Summary::None)
        return QString();
    // A footer's own format wins over everything else, even for counts.
    if (!footerFormat.isEmpty())
        return formatNumber(value, footerFormat);
    // Counts are whole numbers whatever the column's kind.
    if (summary == Summary::Count)
        return formatNumber(value, QStringLiteral("0"));
    switch (kind) {
    case Kind::Currency:
        return formatNumber(value, columnFormat.isEmpty() ? defaultFormat(kind) : columnFormat);
    case Kind::Float:
    case Kind::Integer:
        if (!columnFormat.isEmpty())
            return formatNumber(value, columnFormat);
        // "0.##" shows at most two decimals and drops trailing zeros: 2.5 gives "2,5" and 3 gives
        // "3".
        return formatNumber(value, QStringLiteral("0.##"));
    default:
        return formatNumber(value, QStringLiteral("0.##"));
    }
}

int imageKey(const QVariant &value)
{
    if (isNull(value))
        return -1;
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? 1 : 0;
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
        return int(value.toLongLong());
    default: {
        bool ok = false;
        // Any other type is read as trimmed text; text that is not an integer gives -1, the same
        // as null.
        const int key = value.toString().trimmed().toInt(&ok);
        return ok ? key : -1;
    }
    }
}

} // namespace TQyxDisplayFormat
