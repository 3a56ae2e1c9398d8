/*
 * Turns a reprint's text into a list of waybill numbers, or into an error that clears the list.
 * The text is split on commas. Single numbers are kept when above 0, and ranges are filled in,
 * with a running count checked against MaxWaybillNumbers.
 */
#include "logistics/waybillnumbers.h"

#include <QStringList>

namespace {

bool readNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

TWaybillNumbers ParseWaybillNumbers(const QString &text, int highest)
{
    TWaybillNumbers result;
    // refuse clears what was gathered so far, so an error never comes with a partial list.
    const auto refuse = [&result](const QString &item) {
        result.Numbers.clear();
        result.Error = QStringLiteral("ONGELDIG VRACHTBRIEFNUMMER : ") + item.trimmed();
        return result;
    };
    qint64 count = 0;
    for (const QString &raw : text.split(u',')) {
        const QString item = raw.trimmed();
        if (item.isEmpty() || item == QLatin1String("-"))
            continue;
        const qsizetype dash = item.indexOf(u'-');
        if (dash < 0) {
            int number = 0;
            if (!readNumber(item, number))
                return refuse(item);
            if (number > 0) {
                result.Numbers.append(number);
                ++count;
            }
        } else {
            const QString startText = item.left(dash).trimmed();
            const QString endText = item.mid(dash + 1).trimmed();
            // Defaults for empty sides: "-5" is a range because its dash sits at position 0, and
            // gives 1 to 5; "5-" with highest 20 gives 5 to 20; "9-7" is swapped to 7, 8, 9.
            int start = 1;
            int end = highest;
            if (!startText.isEmpty() && !readNumber(startText, start))
                return refuse(item);
            if (!endText.isEmpty() && !readNumber(endText, end))
                return refuse(item);
            if (end < start)
                std::swap(start, end);
            // Clamped after the swap: "0-3" gives 1 to 3, while 30-40 with highest 20 ends with
            // end below start and adds nothing.
            start = std::max(start, 1);
            end = std::min(end, highest);
            if (end >= start)
                count += qint64(end) - start + 1;
            if (count > MaxWaybillNumbers) {
                result.Numbers.clear();
                result.Error =
                    QStringLiteral("TE VEEL VRACHTBRIEVEN TEGELIJK : HOOGSTENS %1").arg(MaxWaybillNumbers);
                return result;
            }
            for (int number = start; number <= end; ++number)
                result.Numbers.append(number);
        }
        if (count > MaxWaybillNumbers) {
            result.Numbers.clear();
            result.Error =
                QStringLiteral("TE VEEL VRACHTBRIEVEN TEGELIJK : HOOGSTENS %1").arg(MaxWaybillNumbers);
            return result;
        }
    }
    return result;
}
