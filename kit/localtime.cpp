/*
 * Converts QDateTime values to and from RFC 3339 text by hand, and makes the C library read the
 * local time zone file only once. Formatting writes fixed-width digit fields into a caller's
 * buffer through put(). Parsing is one template that reads either UTF-16 code units or bytes at
 * fixed positions. Its at() yields 0 past the end, so a short input fails a character test instead
 * of reading beyond it. A string with an offset is turned into an instant, and the result is
 * always given back as local time.
 */
#include "localtime.h"

#include <QtGlobal>
#include <ctime>
#include <type_traits>

namespace kit {

void readLocalTimeZoneOnce()
{
    if (!qEnvironmentVariableIsSet("TZ")) {
        // The leading ':' makes TZ name a zone file instead of a POSIX rule string; tzset() then
        // applies it at once rather than at the next conversion.
        qputenv("TZ", QByteArrayLiteral(":/etc/localtime"));
        tzset();
    }
}

namespace {

constexpr qint64 MsPerDay = 86400000;
constexpr qint64 JulianDayOfEpoch = 2440588; // 1970-01-01

// Writes value right-aligned in exactly width digits, so put(out, 7, 3) gives "007". Digits beyond
// width are dropped, which is why formatDateTime only lets years 0 to 9999 through.
char *put(char *out, int value, int width)
{
    for (int i = width - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
    return out + width;
}

// The longest output, "yyyy-MM-ddTHH:mm:ss.zzz+hh:mm", is 29 characters, within DateTimeTextMax.
// The offset is written as hours and minutes of its absolute value, and any seconds part is lost.
// For example, -12600 s gives 210 minutes, written "-03:30".
qsizetype format(char *buffer, const QDate &date, const QTime &time, int offsetSeconds, bool utc)
{
    char *p = put(buffer, date.year(), 4);
    *p++ = '-';
    p = put(p, date.month(), 2);
    *p++ = '-';
    p = put(p, date.day(), 2);
    *p++ = 'T';
    p = put(p, time.hour(), 2);
    *p++ = ':';
    p = put(p, time.minute(), 2);
    *p++ = ':';
    p = put(p, time.second(), 2);
    *p++ = '.';
    p = put(p, time.msec(), 3);
    if (utc) {
        *p++ = 'Z';
    } else {
        *p++ = offsetSeconds < 0 ? '-' : '+';
        const int minutes = qAbs(offsetSeconds) / 60;
        p = put(p, minutes / 60, 2);
        *p++ = ':';
        p = put(p, minutes % 60, 2);
    }
    return p - buffer;
}

// number() returns -1 on any non-digit, and QDate and QTime reject that as invalid. Ten characters
// mean a date alone, read as local midnight.
template <typename Char> QDateTime parse(const Char *text, qsizetype size)
{
    using Unsigned = std::make_unsigned_t<Char>;
    const auto at = [&](qsizetype i) -> char32_t { return i < size ? char32_t(Unsigned(text[i])) : 0; };
    const auto number = [&](qsizetype i, int width) {
        int value = 0;
        for (int k = 0; k < width; ++k) {
            const char32_t c = at(i + k);
            if (c < '0' || c > '9')
                return -1;
            value = value * 10 + int(c - '0');
        }
        return value;
    };

    if (size < 10 || at(4) != '-' || at(7) != '-')
        return {};
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    if (!date.isValid())
        return {};
    if (size == 10)
        return QDateTime(date, QTime(0, 0));
    const char32_t separator = at(10);
    if ((separator != 'T' && separator != 't' && separator != ' ') || at(13) != ':' || at(16) != ':')
        return {};
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (!QTime::isValid(hour, minute, second))
        return {};
    qsizetype i = 19;
    int ms = 0;
    // Only the first three fraction digits count, and shorter fractions are scaled up: ".5" gives
    // 500 ms and ".1234" gives 123 ms. A dot with no digits is invalid.
    if (at(i) == '.') {
        ++i;
        const qsizetype first = i;
        for (; at(i) >= '0' && at(i) <= '9'; ++i)
            if (i - first < 3)
                ms = ms * 10 + int(at(i) - '0');
        if (i == first)
            return {};
        for (qsizetype d = i - first; d < 3; ++d)
            ms *= 10;
    }
    const QTime time(hour, minute, second, ms);
    // No zone suffix: the fields are taken as local time, as SQLite text is stored.
    if (i == size)
        return QDateTime(date, time);

    int offset = 0;
    const char32_t zone = at(i);
    if (zone == 'Z' || zone == 'z') {
        if (i + 1 != size)
            return {};
    } else if (zone == '+' || zone == '-') {
        const int hours = number(i + 1, 2), minutes = number(i + 4, 2);
        // Exactly "+hh:mm" must end the text; a missing colon or any trailing character makes the
        // value invalid.
        if (i + 6 != size || at(i + 3) != ':' || hours < 0 || hours > 23 || minutes < 0 || minutes > 59)
            return {};
        offset = (hours * 60 + minutes) * 60 * (zone == '-' ? -1 : 1);
    } else {
        return {};
    }
    // The instant is computed from the fields minus the offset, so no QDateTime with a fixed
    // offset is built. For "2026-12-14T00:00:00+01:00" the offset is 3600 s, which gives 23:00 UTC
    // on the 13th, shown in local time.
    const qint64 utc = (date.toJulianDay() - JulianDayOfEpoch) * MsPerDay + time.msecsSinceStartOfDay() -
                       qint64(offset) * 1000;
    return QDateTime::fromMSecsSinceEpoch(utc);
}

} // namespace

qsizetype formatDateTime(const QDateTime &dateTime, char (&buffer)[DateTimeTextMax])
{
    if (!dateTime.isValid())
        return 0;
    const int offset = dateTime.offsetFromUtc();
    const QDate date = dateTime.date();
    // An offset that is not a whole number of minutes cannot be written as ±hh:mm, so the same
    // instant goes out in UTC with "Z". Either way a year outside 0 to 9999 yields 0.
    if (offset % 60 != 0) {
        const QDateTime utc = dateTime.toUTC();
        if (utc.date().year() >= 0 && utc.date().year() <= 9999)
            return format(buffer, utc.date(), utc.time(), 0, true);
    } else if (date.year() >= 0 && date.year() <= 9999) {
        return format(buffer, date, dateTime.time(), offset, false);
    }
    return 0;
}

QByteArray formatDateTime(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    char buffer[DateTimeTextMax];
    if (const qsizetype size = formatDateTime(dateTime, buffer))
        return QByteArray(buffer, size);
    // No four-digit year: no RFC 3339 text exists; Qt's ISO text at least keeps the value readable.
    return dateTime.toString(Qt::ISODateWithMs).toLatin1();
}

QDateTime parseDateTime(QStringView text)
{
    // Both overloads share the template, which makes each code unit unsigned so bytes above 0x7F
    // never compare as negative.
    return parse(text.utf16(), text.size());
}

QDateTime parseDateTime(const char *text, qsizetype size)
{
    return parse(text, size);
}

} // namespace kit
