#pragma once

#include <QList>
#include <QString>

// The waybill numbers a reprint asks for, read from text such as "12,15-17,9-7".
struct TWaybillNumbers {
    QList<int> Numbers; // in the order asked, ranges ascending
    QString Error;      // why nothing may be printed; empty when the text was understood
};

// At most this many numbers in one reprint.
constexpr int MaxWaybillNumbers = 99999;

// Items are separated by commas; an empty item and "-" are skipped. An item is a number (taken when above 0)
// or a range "start-end" (start and end swapped when the end is smaller; an empty start is 1 and an empty
// end, as in "5-", is the highest number issued). Ranges end at `highest`: no waybill lies beyond it. A
// part that is no number refuses the whole text, as does a text that asks for more than MaxWaybillNumbers.
TWaybillNumbers ParseWaybillNumbers(const QString &text, int highest);
