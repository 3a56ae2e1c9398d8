#pragma once

#include "kit/types.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <optional>

namespace kvzctl {

// Turns "name=value" and "name:type=value" from the command line into typed parameters.
//
// Without a type the value is guessed: whole numbers without a leading zero are integers, numbers with one
// "." or "," are floats, "yyyy-mm-dd[Thh:mm[:ss[.zzz]]]" and "dd-mm-yyyy[ hh:mm[:ss]]" are date-times,
// anything else is text; an empty value is null. The server converts every value to the type it declared, so
// the guess only decides what travels; ":type" fixes it ("producerid:int=7", "code:text=007",
// "photo:blob=<base64>").
class ValueParser {
public:
    // Throws UsageError for a missing "=", an empty name, an unknown type or a value that is not of the type.
    static kit::Param parseAssignment(const QString &text);
    static QVariant guess(const QString &text);
    // Throws UsageError when the text is not a value of that type; "" is null.
    static QVariant convert(const QString &text, kit::FieldType type);
    static std::optional<kit::FieldType> typeFromName(const QString &name);
    // Invalid when the text is not one of the accepted date-time forms.
    static QDateTime parseDateTime(const QString &text);
};

} // namespace kvzctl
