/*
 * Turns the kit's values, field lists, rows, parameters and change-log rows into CBOR and back,
 * plus the names of data-set kinds. Each value passes through one mapping from Qt type to wire
 * form, wireFormOf, which encodeValue and the hand-written CborOut writer both use, so the
 * QCborValue path and the fast path agree on what each type becomes. Decoders accept what peers
 * send and fall back instead of failing: unknown field types become String, unknown directions
 * become Input, and missing row cells become invalid values. encodeMessage builds a whole message
 * with its "rows" in one buffer.
 */
#include "protocol.h"

#include "localtime.h"

#include <QDateTime>
#include <QtEndian>
#include <cstring>

namespace kit::proto {

namespace {
const QString FieldName = QStringLiteral("n");
const QString FieldType_ = QStringLiteral("ty");
const QString FieldSize = QStringLiteral("sz");
const QString FieldKey = QStringLiteral("k");
const QString FieldReadOnly = QStringLiteral("ro");
const QString ParamDir = QStringLiteral("d");
const QString ParamValue = QStringLiteral("v");

// Any number outside the String..Memo range, including a missing entry read as 0 when String is
// not 0, falls back to String rather than producing an out-of-range enum.
FieldType typeFromInt(qint64 v)
{
    if (v < int(FieldType::String) || v > int(FieldType::Memo))
        return FieldType::String;
    return FieldType(v);
}
} // namespace

QString kindName(Kind kind)
{
    switch (kind) {
    case Kind::Provider:
        return QStringLiteral("provider");
    case Kind::Sql:
        return QStringLiteral("sql");
    case Kind::StoredProc:
        return QStringLiteral("proc");
    }
    // Reached only for a value outside the enum; an empty name never matches in kindFromName.
    return {};
}

// Reverses kindName by trying each kind in turn, so the two stay consistent; an unknown name gives
// nothing.
std::optional<Kind> kindFromName(const QString &name)
{
    for (Kind k : {Kind::Provider, Kind::Sql, Kind::StoredProc})
        if (kindName(k) == name)
            return k;
    return std::nullopt;
}

namespace {

// How the wire carries a value of a type; any other type goes as its text.
enum class WireForm { Bool, Integer, Double, Bytes, DateTime, Text };

WireForm wireFormOf(int typeId)
{
    switch (typeId) {
    case QMetaType::Bool:
        return WireForm::Bool;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return WireForm::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return WireForm::Double;
    case QMetaType::QByteArray:
        return WireForm::Bytes;
    case QMetaType::QDate:
    case QMetaType::QDateTime:
        return WireForm::DateTime;
    default:
        return WireForm::Text;
    }
}

} // namespace

QCborValue encodeValue(const QVariant &value)
{
    // Missing and null values both go as CBOR null.
    if (!value.isValid() || value.isNull())
        return QCborValue(nullptr);
    switch (wireFormOf(value.typeId())) {
    case WireForm::Bool:
        return QCborValue(value.toBool());
    case WireForm::Integer:
        // Every integer width, unsigned ones included, travels as a 64-bit signed integer.
        return QCborValue(value.toLongLong());
    case WireForm::Double:
        return QCborValue(value.toDouble());
    case WireForm::Bytes:
        return QCborValue(value.toByteArray());
    case WireForm::DateTime: {
        const QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return QCborValue(nullptr);
        // A tag-0 text makes QCborValue parse it and format it again; a date-time at a fixed offset is
        // formatted once, into the same text. Whole minutes and four-digit years only: formatDateTime's
        // rules.
        const int offset = dt.offsetFromUtc();
        if (offset % 60 == 0 && dt.date().year() >= 0 && dt.date().year() <= 9999)
            return QCborValue(dt.toOffsetFromUtc(offset));
        return QCborValue(QCborKnownTags::DateTimeString, QString::fromLatin1(formatDateTime(dt)));
    }
    case WireForm::Text:
        break;
    }
    return QCborValue(value.toString());
}

QVariant decodeValue(const QCborValue &value)
{
    switch (value.type()) {
    case QCborValue::Integer:
        return QVariant(value.toInteger());
    case QCborValue::Double:
        return QVariant(value.toDouble());
    case QCborValue::True:
        return QVariant(true);
    case QCborValue::False:
        return QVariant(false);
    case QCborValue::String: {
        // An empty text stays a text: a null QString would reach SQL as NULL.
        const QString text = value.toString();
        return QVariant(text.isNull() ? QStringLiteral("") : text);
    }
    case QCborValue::ByteArray:
        return QVariant(value.toByteArray());
    case QCborValue::DateTime: {
        // Qt has read the date/time tag (0) or the epoch tag (1) already, and holds RFC 3339 text, which
        // the kit's parser reads faster than Qt's; the kit's values are local time.
        QDateTime dt = parseDateTime(value.taggedValue().toString());
        // Text the kit's parser rejects is left to Qt's own conversion, then moved to local time.
        if (!dt.isValid())
            dt = value.toDateTime().toLocalTime();
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    case QCborValue::Tag: {
        // A date-time Qt did not convert itself: text the kit's parser decides on, or epoch seconds.
        const QCborValue inner = value.taggedValue();
        QDateTime dt;
        if (value.tag() == QCborTag(QCborKnownTags::DateTimeString) && inner.isString())
            dt = parseDateTime(inner.toString());
        else if (value.tag() == QCborTag(QCborKnownTags::UnixTime_t) &&
                 (inner.isInteger() || inner.isDouble()))
            dt = QDateTime::fromMSecsSinceEpoch(qRound64(inner.toDouble() * 1000));
        return dt.isValid() ? QVariant(dt) : QVariant();
    }
    default:
        // Null, undefined, arrays, maps and other simple values all decode to an invalid QVariant.
        return QVariant();
    }
}

QCborArray encodeFields(const FieldDefs &fields)
{
    QCborArray array;
    for (const FieldDef &f : fields) {
        QCborMap m;
        m[FieldName] = f.name;
        m[FieldType_] = int(f.type);
        // A zero size and false flags are left out; decodeFields reads a missing entry as 0 or
        // false, so they come back unchanged.
        if (f.size)
            m[FieldSize] = f.size;
        if (f.key)
            m[FieldKey] = true;
        if (f.readOnly)
            m[FieldReadOnly] = true;
        array.append(m);
    }
    return array;
}

FieldDefs decodeFields(const QCborArray &array)
{
    FieldDefs fields;
    for (const QCborValue &v : array) {
        const QCborMap m = v.toMap();
        fields.append(FieldDef{m[FieldName].toString(), typeFromInt(m[FieldType_].toInteger()),
                               int(m[FieldSize].toInteger()), m[FieldKey].toBool(),
                               m[FieldReadOnly].toBool()});
    }
    return fields;
}

QCborArray encodeRow(const Row &row)
{
    QCborArray array;
    for (const QVariant &v : row)
        array.append(encodeValue(v));
    return array;
}

Row decodeRow(const QCborArray &array, const FieldDefs &fields)
{
    Row row;
    row.reserve(fields.size());
    // The row always has one cell per field: with three fields, [1, "a"] becomes [1, "a",
    // invalid], and extra cells are dropped.
    for (int i = 0; i < fields.size(); ++i)
        row.append(i < array.size() ? coerce(decodeValue(array.at(i)), fields.at(i).type) : QVariant());
    return row;
}

QCborArray encodeRows(const QList<Row> &rows)
{
    QCborArray array;
    for (const Row &row : rows)
        array.append(encodeRow(row));
    return array;
}

QList<Row> decodeRows(const QCborArray &array, const FieldDefs &fields)
{
    QList<Row> rows;
    rows.reserve(array.size());
    // An entry that is not an array decodes as a row of invalid values.
    for (const QCborValue &v : array)
        rows.append(decodeRow(v.toArray(), fields));
    return rows;
}

namespace {

// CBOR written by hand into one growing buffer: QCborStreamWriter goes through a QBuffer for every item and
// converts every text to a UTF-8 QByteArray first. The bytes are those QCborValue writes.
class CborOut {
public:
    // Starts with at least 256 bytes; m_used marks how much of the buffer is written, the rest is
    // spare room.
    explicit CborOut(qsizetype reserve) { m_buffer.resize(qMax<qsizetype>(reserve, 256)); }

    // Writes a CBOR item head: the major type in the top three bits and the argument in the
    // shortest form. head(4, 3) gives 0x83; head(3, 300) gives 0x79 0x01 0x2C.
    void head(uchar major, quint64 arg)
    {
        char *p = room(9);
        const uchar m = uchar(major << 5);
        if (arg < 24) {
            *p = char(m | arg);
            m_used += 1;
        } else if (arg <= 0xff) {
            p[0] = char(m | 24);
            p[1] = char(arg);
            m_used += 2;
        } else if (arg <= 0xffff) {
            p[0] = char(m | 25);
            qToBigEndian(quint16(arg), p + 1);
            m_used += 3;
        } else if (arg <= 0xffffffffu) {
            p[0] = char(m | 26);
            qToBigEndian(quint32(arg), p + 1);
            m_used += 5;
        } else {
            p[0] = char(m | 27);
            qToBigEndian(arg, p + 1);
            m_used += 9;
        }
    }

    void raw(const char *data, qsizetype size)
    {
        if (size > 0)
            std::memcpy(room(size), data, size_t(size));
        m_used += size;
    }

    // CBOR stores a negative n as major type 1 with -1 - n, so -5 is written as head(1, 4), the
    // byte 0x24.
    void integer(qint64 v) { v < 0 ? head(1, quint64(-1 - v)) : head(0, quint64(v)); }

    // Always the nine-byte double form (0xFB, then the bits big-endian), never a shorter float.
    void number(double d)
    {
        char *p = room(9);
        p[0] = char(0xfb);
        quint64 bits;
        std::memcpy(&bits, &d, sizeof bits);
        qToBigEndian(bits, p + 1);
        m_used += 9;
    }

    // Simple values 20, 21 and 22 are false, true and null.
    void simple(uchar value) { *room(1) = char(0xe0 | value), ++m_used; }

    void text(const QString &s)
    {
        // Mostly ASCII: narrowed straight into the buffer; anything else through Qt's converter.
        const char16_t *u = reinterpret_cast<const char16_t *>(s.utf16());
        const qsizetype n = s.size();
        qsizetype i = 0;
        // Finds the first non-ASCII unit; when there is none, each UTF-16 unit is already its
        // UTF-8 byte and the length in characters is the length in bytes.
        while (i < n && u[i] < 0x80)
            ++i;
        if (i < n) {
            const QByteArray utf8 = s.toUtf8();
            head(3, quint64(utf8.size()));
            raw(utf8.constData(), utf8.size());
            return;
        }
        head(3, quint64(n));
        char *p = room(n);
        for (i = 0; i < n; ++i)
            p[i] = char(u[i]);
        m_used += n;
    }

    void dateTime(const QDateTime &dt)
    {
        char text[DateTimeTextMax];
        qsizetype size = formatDateTime(dt, text);
        // A size of 0 means the stack buffer could not take the text; the QByteArray form is tried
        // next, and empty text from it means the date-time cannot be sent.
        if (size == 0) {
            const QByteArray other = formatDateTime(dt);
            if (other.isEmpty()) {
                simple(22); // an invalid date-time, as encodeValue sends it
                return;
            }
            head(6, quint64(QCborKnownTags::DateTimeString));
            head(3, quint64(other.size()));
            raw(other.constData(), other.size());
            return;
        }
        head(6, quint64(QCborKnownTags::DateTimeString));
        head(3, quint64(size));
        raw(text, size);
    }

    // As encodeValue(value).toCbor() would write it; text and date-times as they are.
    void value(const QVariant &value)
    {
        const int type = value.typeId();
        // Text and date-times are checked first, so they are written by this class's own text and
        // dateTime writers.
        if (type == QMetaType::QString)
            return text(*static_cast<const QString *>(value.constData()));
        if (type == QMetaType::QDateTime)
            return dateTime(*static_cast<const QDateTime *>(value.constData()));
        if (!value.isValid() || value.isNull())
            return simple(22);
        switch (wireFormOf(type)) {
        case WireForm::Bool:
            return simple(value.toBool() ? 21 : 20);
        case WireForm::Integer:
            return integer(value.toLongLong());
        case WireForm::Double:
            return number(value.toDouble());
        case WireForm::Bytes: {
            const QByteArray &bytes = *static_cast<const QByteArray *>(value.constData());
            head(2, quint64(bytes.size()));
            return raw(bytes.constData(), bytes.size());
        }
        case WireForm::DateTime:
        // QDate and every type sent as text go the slow way, through encodeValue, so they come out
        // as encodeValue makes them.
        case WireForm::Text: {
            const QByteArray bytes = encodeValue(value).toCbor();
            raw(bytes.constData(), bytes.size());
        }
        }
    }

    qsizetype size() const { return m_used; }

    void reserve(qsizetype total)
    {
        // Only grows; it never shrinks below what is already held.
        if (total > m_buffer.size())
            m_buffer.resize(total);
    }

    QByteArray take()
    {
        // Cuts off the unused spare room; the writer is empty afterwards and must not be written
        // to again.
        m_buffer.truncate(m_used);
        return std::move(m_buffer);
    }

private:
    char *room(qsizetype n)
    {
        // Grows to double the size, or to exactly what is needed if that is more, so appending
        // costs amortised constant time.
        if (m_buffer.size() - m_used < n)
            m_buffer.resize(qMax(m_buffer.size() * 2, m_used + n));
        return m_buffer.data() + m_used;
    }

    QByteArray m_buffer;
    qsizetype m_used = 0;
};

} // namespace

QByteArray encodeMessage(const QCborMap &message, const QList<Row> &rows)
{
    CborOut out(4096);
    // The map count includes "rows" once: when the message already has that key it is skipped in
    // the loop below and written here instead, and otherwise one extra entry is added.
    out.head(5, quint64(message.size() + (message.contains(key::Rows) ? 0 : 1)));
    for (auto it = message.cbegin(); it != message.cend(); ++it) {
        if (it.key().toString() == key::Rows)
            continue;
        // Keys and values other than "rows" are written as QCborValue writes them.
        const QByteArray key = it.key().toCbor();
        const QByteArray value = it.value().toCbor();
        out.raw(key.constData(), key.size());
        out.raw(value.constData(), value.size());
    }
    out.text(key::Rows);
    out.head(4, quint64(rows.size()));
    const qsizetype before = out.size();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const Row &row = rows.at(r);
        out.head(4, quint64(row.size()));
        for (const QVariant &value : row)
            out.value(value);
        if (r == 0) // the first row's size for the rest, so the buffer grows about once
            out.reserve(before + (out.size() - before) * rows.size() * 9 / 8);
    }
    return out.take();
}

QCborArray encodeParams(const Params &params)
{
    QCborArray array;
    for (const Param &p : params) {
        QCborMap m;
        m[FieldName] = p.name;
        m[FieldType_] = int(p.type);
        m[ParamDir] = int(p.direction);
        m[ParamValue] = encodeValue(p.value);
        array.append(m);
    }
    return array;
}

Params decodeParams(const QCborArray &array)
{
    Params params;
    for (const QCborValue &v : array) {
        const QCborMap m = v.toMap();
        Param p;
        p.name = m[FieldName].toString();
        p.type = typeFromInt(m[FieldType_].toInteger());
        // Received parameters carry a type that is already fixed.
        p.typeFixed = true;
        // A missing direction means Input, and so does any number outside Input..Result.
        const qint64 dir = m[ParamDir].toInteger(int(ParamDirection::Input));
        p.direction = (dir >= int(ParamDirection::Input) && dir <= int(ParamDirection::Result))
                          ? ParamDirection(dir)
                          : ParamDirection::Input;
        // The value is coerced to the declared type, as decodeRow does for cells.
        p.value = coerce(decodeValue(m[ParamValue]), p.type);
        params.append(p);
    }
    return params;
}

QCborMap encodeValueMap(const QVariantMap &values)
{
    QCborMap map;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        map[it.key()] = encodeValue(it.value());
    return map;
}

QVariantMap decodeValueMap(const QCborMap &map)
{
    QVariantMap values;
    // Keys are read as text; keys that turn out equal collapse into one entry, which decodeDelta
    // detects by the size.
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        values.insert(it.key().toString(), decodeValue(it.value()));
    return values;
}

QCborMap encodeDelta(const DeltaRow &delta)
{
    QCborMap m;
    // Any operation other than Insert or Delete, Update included, is sent as "u".
    m[key::Op] = delta.op == DeltaRow::Op::Insert   ? QStringLiteral("i")
                 : delta.op == DeltaRow::Op::Delete ? QStringLiteral("d")
                                                    : QStringLiteral("u");
    // Empty maps are left out; decodeDelta reads a missing map as empty.
    if (!delta.current.isEmpty())
        m[key::Current] = encodeValueMap(delta.current);
    if (!delta.original.isEmpty())
        m[key::Original] = encodeValueMap(delta.original);
    return m;
}

std::optional<DeltaRow> decodeDelta(const QCborMap &map)
{
    DeltaRow delta;
    const QString op = map[key::Op].toString();
    if (op == QLatin1String("i"))
        delta.op = DeltaRow::Op::Insert;
    else if (op == QLatin1String("u"))
        delta.op = DeltaRow::Op::Update;
    else if (op == QLatin1String("d"))
        delta.op = DeltaRow::Op::Delete;
    else
        return std::nullopt;
    // A missing or non-map entry reads as an empty map.
    const QCborMap current = map[key::Current].toMap();
    const QCborMap original = map[key::Original].toMap();
    delta.current = decodeValueMap(current);
    delta.original = decodeValueMap(original);
    // A key sent twice would leave the checks reading one value and the database another.
    if (delta.current.size() != current.size() || delta.original.size() != original.size())
        return std::nullopt;
    return delta;
}

// The start of every request; callers add the message's own keys to it.
QCborMap request(const QString &type, qint64 id)
{
    QCborMap m;
    m[key::Type] = type;
    m[key::Id] = id;
    return m;
}

QCborMap errorReply(qint64 id, const QString &message, const QString &kind)
{
    QCborMap m;
    m[key::Type] = type::Reply;
    m[key::Id] = id;
    // An error reply always has "ok" false, and carries the message and its kind beside the
    // request's id.
    m[key::Ok] = false;
    m[key::Error] = message;
    m[key::ErrorKind] = kind;
    return m;
}

} // namespace kit::proto
