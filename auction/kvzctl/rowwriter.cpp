/*
 * Turns QVariant values, rows and procedure parameters into CSV or JSON text. text() gives one
 * value's plain form and json() its JSON form, often by quoting text(). csvField() and
 * jsonString() do the quoting and escaping, and jsonObject() pairs names with values. rows() and
 * params() build whole outputs from these, and result() combines the two for exec. The chosen
 * format and blob mode are fixed at construction and read by every method.
 */
#include "rowwriter.h"

#include <QDateTime>
#include <QLocale>

#include <cmath>

namespace kvzctl {

namespace {

// Invalid and null values count alike: text() turns both into an empty string and json() turns
// both into null.
bool isNull(const QVariant &value)
{
    return !value.isValid() || value.isNull();
}

QString isoDateTime(const QDateTime &dt)
{
    // With milliseconds, 14:30:00.250 gives "…T14:30:00.250"; with zero milliseconds it gives
    // "…T14:30:00". No zone offset is appended.
    return dt.toString(dt.time().msec() != 0 ? QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")
                                             : QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
}

QString number(double value)
{
    // The shortest form that reads back as the same double, so 0.1 prints "0.1". The 'g' style may
    // switch to an exponent for very large or very small values.
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

} // namespace

QString RowWriter::text(const QVariant &value) const
{
    if (isNull(value))
        return QString();
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        return number(value.toDouble());
    case QMetaType::QDateTime:
        return isoDateTime(value.toDateTime());
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        // For a three-byte blob, Size mode prints "3" and Base64 mode prints its base64 text.
        return m_blobs == Blobs::Size ? QString::number(bytes.size()) : QString::fromLatin1(bytes.toBase64());
    }
    default:
        // Integers, strings and every other type use QVariant's own string conversion.
        return value.toString();
    }
}

QString RowWriter::json(const QVariant &value) const
{
    if (isNull(value))
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        // Integer types are printed bare, as JSON numbers.
        return value.toString();
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // NaN and the infinities have no JSON number form, so they become null.
        return std::isfinite(d) ? number(d) : QStringLiteral("null");
    }
    case QMetaType::QByteArray:
        // In Size mode the blob's length is a bare number; in base64 mode the text goes through
        // text() and is quoted.
        if (m_blobs == Blobs::Size)
            return QString::number(value.toByteArray().size());
        return jsonString(text(value));
    default:
        return jsonString(text(value));
    }
}

QString RowWriter::csvField(const QString &text)
{
    // A field is quoted only when it holds a comma, a double quote, CR or LF. For example, a"b,c
    // becomes "a""b,c".
    static const QString special = QStringLiteral(",\"\r\n");
    bool quote = false;
    for (const QChar c : text) {
        if (special.contains(c)) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString RowWriter::jsonString(const QString &text)
{
    QString out;
    // Reserves room for the common case where nothing needs escaping: the text plus two quotes.
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"':
            out += QLatin1String("\\\"");
            break;
        case '\\':
            out += QLatin1String("\\\\");
            break;
        case '\b':
            out += QLatin1String("\\b");
            break;
        case '\f':
            out += QLatin1String("\\f");
            break;
        case '\n':
            out += QLatin1String("\\n");
            break;
        case '\r':
            out += QLatin1String("\\r");
            break;
        case '\t':
            out += QLatin1String("\\t");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QString RowWriter::jsonObject(const QStringList &names, const QList<QVariant> &values) const
{
    QString out = QStringLiteral("{");
    for (int i = 0; i < names.size(); ++i) {
        if (i > 0)
            out += QLatin1Char(',');
        // values.value(i) yields an invalid QVariant when there are fewer values than names, so
        // missing cells print as null.
        out += jsonString(names.at(i)) + QLatin1Char(':') + json(values.value(i));
    }
    out += QLatin1Char('}');
    return out;
}

QString RowWriter::rows(const kit::FieldDefs &fields, const QList<kit::Row> &rows) const
{
    QStringList names;
    for (const kit::FieldDef &field : fields)
        names.append(field.name);
    QString out;
    if (m_format == Format::Json) {
        // An empty result prints "[]" on one line rather than "[" and "]" on two.
        if (rows.isEmpty())
            return QStringLiteral("[]\n");
        out = QStringLiteral("[\n");
        for (int r = 0; r < rows.size(); ++r) {
            out += jsonObject(names, rows.at(r));
            // Every object except the last is followed by a comma.
            out += r + 1 < rows.size() ? QStringLiteral(",\n") : QStringLiteral("\n");
        }
        out += QStringLiteral("]\n");
        return out;
    }
    QStringList cells;
    // The CSV header is always written, even when there are no rows.
    for (const QString &name : std::as_const(names))
        cells.append(csvField(name));
    out = cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    for (const kit::Row &row : rows) {
        cells.clear();
        for (int c = 0; c < names.size(); ++c)
            cells.append(csvField(text(row.value(c))));
        out += cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    return out;
}

QString RowWriter::params(const kit::Params &params) const
{
    if (m_format == Format::Json) {
        QStringList names;
        QList<QVariant> values;
        for (const kit::Param &p : params) {
            names.append(p.name);
            values.append(p.value);
        }
        // In JSON the parameters form one object on one line; with no parameters it is "{}".
        return jsonObject(names, values) + QLatin1Char('\n');
    }
    QString out;
    for (const kit::Param &p : params)
        out += p.name + QLatin1Char('=') + text(p.value) + QLatin1Char('\n');
    return out;
}

QString RowWriter::result(const kit::Params &params, const kit::FieldDefs &fields,
                          const QList<kit::Row> &rows) const
{
    if (m_format == Format::Json) {
        QString rowsText = this->rows(fields, rows);
        // The rows text ends in a newline, and the params object is trimmed, so both fit inside
        // one object. For example: {"params":{"@x":1},"rows":[ … ]} followed by a single newline.
        rowsText.chop(1);
        return QStringLiteral("{\"params\":") + this->params(params).trimmed() +
               QStringLiteral(",\"rows\":") + rowsText + QStringLiteral("}\n");
    }
    QString out = this->params(params);
    // With no fields only the "name=value" lines are printed; the blank separator line appears
    // only when both parameters and fields are present.
    if (!fields.isEmpty()) {
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += this->rows(fields, rows);
    }
    return out;
}

} // namespace kvzctl
