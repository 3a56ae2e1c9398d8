#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QStringView>

namespace kit {

// With TZ unset, glibc checks /etc/localtime again on every local-time conversion, which makes taking in or
// sending many date-times several times slower. Pointing TZ at that file once makes it read once. Call at the
// top of main(), before any thread starts; a TZ the user set is kept.
void readLocalTimeZoneOnce();

// A date-time as RFC 3339 text with its offset from UTC, "2026-12-14T00:00:00.000+01:00", the content of
// CBOR's date/time tag. Where the local offset is no whole number of minutes (local mean time before 1937),
// the same instant in UTC with "Z". Formatted by hand: Qt's formatter costs six times as much.
QByteArray formatDateTime(const QDateTime &dateTime);
// The same text into a buffer, without allocating; its length, or 0 when the date-time is invalid or has no
// RFC 3339 form (then formatDateTime gives Qt's ISO text).
inline constexpr qsizetype DateTimeTextMax = 32;
qsizetype formatDateTime(const QDateTime &dateTime, char (&buffer)[DateTimeTextMax]);

// RFC 3339 ("T" or "t", any fraction of a second, "Z" or an offset) as a local date-time of the same instant.
// Text without an offset - what SQLite stores ("2026-12-14T00:00:00.000", "2026-12-14 00:00:00") or a date
// alone - is read as local time. Invalid for anything else.
QDateTime parseDateTime(QStringView text);
QDateTime parseDateTime(const char *text, qsizetype size);

} // namespace kit
