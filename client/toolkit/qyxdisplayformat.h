#pragma once

#include "toolkit/qyxgridtypes.h"

#include <QDateTime>
#include <QString>
#include <QVariant>

// Display formats as the grids, their footers, the export and the report write them, with Dutch separators:
// thousands ".", decimals ",".
namespace TQyxDisplayFormat {

// Number formats: ";"-separated sections (positive;negative;zero) of digit placeholders "0" and "#", a
// decimal point "." and a thousands separator ",", with literal text around them ("€ ,0.00", ",0.00 €",
// "GEMIDDELD = 0.00"); or printf style ("%5.2f", "%d"). A format without any placeholder gets the number
// appended in its plain form ("Aantal = " -> "Aantal = 12").
QString formatNumber(double value, const QString &format);
// Date and time formats with the tokens d dd ddd dddd m mm mmm mmmm yy yyyy h hh n nn s ss zzz ("mm" right
// after an hour means minutes), "/" the date separator "-", text in quotes literal.
QString formatDateTime(const QDateTime &value, const QString &format);

QString defaultFormat(TQyxGridColumn::Kind kind);
// The text a grid cell shows for a raw value: "" for null values and for image columns.
QString displayText(const QVariant &value, TQyxGridColumn::Kind kind, const QString &format);
// A summary value put into the footer format; without a format the column's own format (counts as "0").
QString summaryText(double value, TQyxGridColumn::Summary summary, const QString &footerFormat,
                    TQyxGridColumn::Kind kind, const QString &columnFormat);
// The number that picks a column's image: booleans 0/1, numbers as they are; -1 for null and other values.
int imageKey(const QVariant &value);

} // namespace TQyxDisplayFormat
