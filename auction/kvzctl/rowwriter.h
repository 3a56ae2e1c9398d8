#pragma once

#include "kit/types.h"

#include <QString>

namespace kvzctl {

// Prints rows and parameters for people and scripts.
//
// CSV: a header line of field names, then one line per row; fields holding a comma, a double quote or a line
// break are quoted with the quote doubled (RFC 4180); lines end in LF. JSON: an array with one object per
// row, keys in field order. Either way: null is an empty field (JSON null), date-times are ISO 8601 local
// times
// ("2024-03-18T14:30:00", milliseconds only when not zero), booleans true/false, floats in their shortest
// exact form, and blobs base64 (Blobs::Size: their size in bytes instead).
class RowWriter {
public:
    enum class Format { Csv, Json };
    enum class Blobs { Base64, Size };

    explicit RowWriter(Format format = Format::Csv, Blobs blobs = Blobs::Base64)
        : m_format(format), m_blobs(blobs)
    {
    }

    QString rows(const kit::FieldDefs &fields, const QList<kit::Row> &rows) const;
    // Output parameters as "name=value" lines (CSV format) or one JSON object.
    QString params(const kit::Params &params) const;
    // What "exec" prints: the parameters, then (CSV: after an empty line) the rows when there are fields.
    // JSON: {"params": {...}, "rows": [...]}.
    QString result(const kit::Params &params, const kit::FieldDefs &fields,
                   const QList<kit::Row> &rows) const;

    // One value as plain text (the CSV field before quoting).
    QString text(const QVariant &value) const;
    QString json(const QVariant &value) const;

    static QString csvField(const QString &text);
    static QString jsonString(const QString &text);

private:
    QString jsonObject(const QStringList &names, const QList<QVariant> &values) const;

    Format m_format;
    Blobs m_blobs;
};

} // namespace kvzctl
