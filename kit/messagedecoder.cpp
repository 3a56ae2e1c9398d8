/*
 * Decodes a CBOR message into a DecodedMessage: its top-level map, the optional "rows" as Row
 * lists and the optional "sets" of applied rows. MessageDecoder::decode first runs FastDecoder, a
 * hand-written reader for definite-length input that shares repeated texts and date-times per
 * column. Any failure there resets the message and runs slowDecode on QCborStreamReader, which
 * accepts any well-formed CBOR and reports errors. The general path leaves "sets" in the map as a
 * plain value. decodeAppliedSets and encodeAppliedSets convert between AppliedSet lists and
 * QCborArray.
 */
#include "messagedecoder.h"

#include "localtime.h"
#include "protocol.h"
#include "repeatedvalues.h"

#include <QCborStreamReader>
#include <QDateTime>
#include <cstring>
#include <limits>

namespace kit {

namespace {

// Strings can come in several chunks, which are appended in order. The result is true only when
// the string ended cleanly, and false when a chunk reported an error.
bool readText(QCborStreamReader &reader, QString &out)
{
    out.clear();
    auto chunk = reader.readString();
    while (chunk.status == QCborStreamReader::Ok) {
        out += chunk.data;
        chunk = reader.readString();
    }
    return chunk.status == QCborStreamReader::EndOfString;
}

bool readBytes(QCborStreamReader &reader, QByteArray &out)
{
    out.clear();
    auto chunk = reader.readByteArray();
    while (chunk.status == QCborStreamReader::Ok) {
        out += chunk.data;
        chunk = reader.readByteArray();
    }
    return chunk.status == QCborStreamReader::EndOfString;
}

// One value as proto::decodeValue would give it.
QVariant readValue(QCborStreamReader &reader)
{
    // Each scalar case reads its value and then calls next(), so the reader always ends on the
    // following item.
    switch (reader.type()) {
    case QCborStreamReader::UnsignedInteger: {
        const quint64 v = reader.toUnsignedInteger();
        reader.next();
        // An unsigned value above qint64's range becomes a double, so 2^63 is returned as
        // 9.223372036854775808e18 rather than wrapping negative.
        if (v > quint64(std::numeric_limits<qint64>::max()))
            return QVariant(double(v)); // as QCborValue holds it
        return QVariant(qint64(v));
    }
    case QCborStreamReader::NegativeInteger: {
        const qint64 v = reader.toInteger();
        reader.next();
        return QVariant(v);
    }
    case QCborStreamReader::Float16: {
        const double v = double(reader.toFloat16());
        reader.next();
        return QVariant(v);
    }
    case QCborStreamReader::Float: {
        const double v = double(reader.toFloat());
        reader.next();
        return QVariant(v);
    }
    case QCborStreamReader::Double: {
        const double v = reader.toDouble();
        reader.next();
        return QVariant(v);
    }
    case QCborStreamReader::SimpleType: {
        const QCborSimpleType t = reader.toSimpleType();
        reader.next();
        // Null, undefined and every other simple value become a null QVariant.
        if (t == QCborSimpleType::True || t == QCborSimpleType::False)
            return QVariant(t == QCborSimpleType::True);
        return QVariant();
    }
    case QCborStreamReader::String: {
        QString text;
        if (!readText(reader, text))
            return QVariant();
        // An empty CBOR string leaves the QString null, which would read as an SQL null, so it is
        // replaced with a non-null empty string.
        return QVariant(text.isNull() ? QStringLiteral("") : text); // empty text is not null
    }
    case QCborStreamReader::ByteArray: {
        QByteArray bytes;
        return readBytes(reader, bytes) ? QVariant(bytes) : QVariant();
    }
    case QCborStreamReader::Tag: {
        const QCborTag tag = reader.toTag();
        reader.next();
        // A tag-0 date-time goes through parseDateTime, so it gives the same local QDateTime the
        // fast path gives. Unparsable text becomes null.
        if (tag == QCborTag(QCborKnownTags::DateTimeString) && reader.isString()) {
            QString text;
            if (!readText(reader, text))
                return QVariant();
            const QDateTime dt = parseDateTime(text);
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        // Other tags are read whole and handed, tag included, to proto::decodeValue.
        const QCborValue inner = QCborValue::fromCbor(reader);
        if (reader.lastError() != QCborError::NoError)
            return QVariant();
        return proto::decodeValue(QCborValue(tag, inner));
    }
    default: {
        // Arrays, maps and other types are read whole and decoded by proto::decodeValue.
        const QCborValue value = QCborValue::fromCbor(reader);
        if (reader.lastError() != QCborError::NoError)
            return QVariant();
        return proto::decodeValue(value);
    }
    }
}

void readRows(QCborStreamReader &reader, QList<Row> &rows)
{
    if (reader.isLengthKnown())
        rows.reserve(qsizetype(qMin<quint64>(reader.length(), 1 << 20)));
    reader.enterContainer();
    while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
        Row row;
        if (reader.isArray()) {
            if (reader.isLengthKnown())
                row.reserve(qsizetype(qMin<quint64>(reader.length(), 4096)));
            reader.enterContainer();
            while (reader.lastError() == QCborError::NoError && reader.hasNext())
                row.append(readValue(reader));
            if (reader.lastError() == QCborError::NoError)
                reader.leaveContainer();
        } else {
            // A non-array entry still appends an empty row, so later rows keep their positions.
            QCborValue::fromCbor(reader); // not a row: skipped, leaving an empty one
        }
        rows.append(std::move(row));
    }
    // The reader is left only when there was no error; the caller inspects lastError afterwards.
    if (reader.lastError() == QCborError::NoError)
        reader.leaveContainer();
}

// Keys that are not text are stored as CBOR keys. "rows" holding an array is streamed into rows,
// and every other value is stored in map. The loop stops at the first error, which is reported
// through error; hasRows is set only for an array.
bool slowDecode(const QByteArray &payload, QCborMap &map, QList<Row> &rows, bool &hasRows, QString &error)
{
    QCborStreamReader reader(payload);
    if (!reader.isMap()) {
        error = QStringLiteral("payload is not a map");
        return false;
    }
    reader.enterContainer();
    while (reader.lastError() == QCborError::NoError && reader.hasNext()) {
        if (!reader.isString()) {
            const QCborValue key = QCborValue::fromCbor(reader);
            if (reader.lastError() != QCborError::NoError)
                break;
            const QCborValue value = QCborValue::fromCbor(reader);
            if (reader.lastError() != QCborError::NoError)
                break;
            map[key] = value;
            continue;
        }
        QString key;
        if (!readText(reader, key))
            break;
        if (key == proto::key::Rows && reader.isArray()) {
            readRows(reader, rows);
            hasRows = true;
        } else {
            // A value read up to an error can be unusable: look at the error before touching it.
            const QCborValue value = QCborValue::fromCbor(reader);
            if (reader.lastError() != QCborError::NoError)
                break;
            map[key] = value;
        }
    }
    if (reader.lastError() == QCborError::NoError)
        reader.leaveContainer();
    // Checked again after leaving the container, since leaveContainer can itself raise an error.
    if (reader.lastError() != QCborError::NoError) {
        error = QStringLiteral("malformed payload: %1").arg(reader.lastError().toString());
        return false;
    }
    return true;
}

// The fast path reads what the kit's own encoder writes: a map of definite length whose "rows" are arrays of
// definite length holding integers, floats, booleans, null, text, byte strings and tag-0 date-times. Anything
// else (and any malformed input) sends the whole payload to the general path above, which decides.
class FastDecoder {
public:
    // Holds raw pointers into payload, which must outlive the decoder; decode() uses it only as a
    // temporary.
    explicit FastDecoder(const QByteArray &payload)
        : m_p(reinterpret_cast<const uchar *>(payload.constData())), m_end(m_p + payload.size())
    {
    }

    bool decode(QCborMap &map, QList<Row> &rows, bool &hasRows, QList<AppliedSet> &sets, bool &hasSets)
    {
        int major = 0;
        quint64 count = 0;
        // head() refuses indefinite lengths, so such a map goes straight to the general path.
        if (!head(major, count) || major != MajorMap)
            return false;
        for (quint64 i = 0; i < count; ++i) {
            QString key;
            if (!peekMajor(MajorText) || !text(key))
                return false;
            if (key == proto::key::Rows && peekMajor(MajorArray)) {
                // A failure here returns false with rows partly filled; MessageDecoder::decode
                // discards the partial message before the general path runs.
                if (!readRows(rows))
                    return false;
                hasRows = true;
                continue;
            }
            if (key == proto::key::Sets && peekMajor(MajorArray)) {
                const uchar *start = m_p;
                if (readSets(sets)) {
                    hasSets = true;
                    continue;
                }
                m_p = start; // of another shape: Qt's reader below decides
                sets.clear();
            }
            // Small values elsewhere in the message go through Qt's reader, one value at a time.
            QCborStreamReader sub(reinterpret_cast<const char *>(m_p), qsizetype(m_end - m_p));
            const QCborValue value = QCborValue::fromCbor(sub);
            // The offset must be positive so m_p always advances; a value that fails to read sends
            // the whole payload to the general path.
            if (sub.lastError() != QCborError::NoError || sub.currentOffset() <= 0)
                return false;
            m_p += sub.currentOffset();
            map[key] = value;
        }
        return true;
    }

private:
    // CBOR major types, taken from the top three bits of an initial byte.
    enum {
        MajorUnsigned = 0,
        MajorNegative,
        MajorBytes,
        MajorText,
        MajorArray,
        MajorMap,
        MajorTag,
        MajorSimple
    };

    // Text and date-time text apart: the same bytes make a different value.
    struct Column {
        RepeatedValues texts;
        RepeatedValues dateTimes;
    };

    qsizetype left() const { return qsizetype(m_end - m_p); }

    // Looks at the next initial byte without consuming it.
    bool peekMajor(int major) const { return m_p < m_end && (*m_p >> 5) == major; }

    // The initial byte and its argument; false at the end of data and for indefinite lengths.
    bool head(int &major, quint64 &arg)
    {
        if (m_p >= m_end)
            return false;
        const uchar b = *m_p++;
        major = b >> 5;
        const int info = b & 0x1f;
        if (info < 24) {
            arg = quint64(info);
            return true;
        }
        // Info values 24 to 27 are followed by 1, 2, 4 or 8 big-endian argument bytes, so 0x19
        // 0x01 0x00 gives major 0 and arg 256. Info 28 to 31 gives n 0 and fails. For major 7 the
        // argument holds a float's raw bits.
        const int n = info == 24 ? 1 : info == 25 ? 2 : info == 26 ? 4 : info == 27 ? 8 : 0;
        if (n == 0 || left() < n)
            return false;
        arg = 0;
        for (int i = 0; i < n; ++i)
            arg = (arg << 8) | *m_p++;
        return true;
    }

    bool text(QString &out)
    {
        int major = 0;
        quint64 size = 0;
        if (!head(major, size) || major != MajorText || size > quint64(left()))
            return false;
        // The size is checked against the remaining bytes first, so fromUtf8 never reads past the
        // payload.
        out = QString::fromUtf8(reinterpret_cast<const char *>(m_p), qsizetype(size));
        m_p += size;
        return true;
    }

    bool readRows(QList<Row> &rows)
    {
        int major = 0;
        quint64 count = 0;
        // The caller has already checked that an array follows. Capping count by the bytes left
        // bounds reserve(), since every row takes at least one byte.
        if (!head(major, count) || count > quint64(left()))
            return false; // every row takes at least a byte
        rows.reserve(qsizetype(count));
        std::vector<Column> columns;
        for (quint64 r = 0; r < count; ++r) {
            quint64 width = 0;
            if (!head(major, width) || major != MajorArray || width > quint64(left()))
                return false;
            // Column caches grow to the widest row seen; cell c of every row shares columns[c].
            if (columns.size() < width)
                columns.resize(size_t(width));
            // Sized once and filled in place: appending moved each value through QList's generic insert.
            Row row(static_cast<qsizetype>(width));
            QVariant *cells = row.data();
            for (quint64 c = 0; c < width; ++c)
                if (!item(cells[c], &columns[size_t(c)]))
                    return false;
            rows.append(std::move(row));
        }
        return true;
    }

    bool integer(qint64 &value)
    {
        int major = 0;
        quint64 arg = 0;
        if (!head(major, arg) || arg > quint64(std::numeric_limits<qint64>::max()))
            return false;
        if (major == MajorUnsigned)
            value = qint64(arg);
        else if (major == MajorNegative)
            value = -1 - qint64(arg);
        else
            return false;
        return true;
    }

    // An apply reply's sets: maps of "ds", "name" and "rows", each row a map of "index" and "values" (an
    // array). False for anything else.
    bool readSets(QList<AppliedSet> &sets)
    {
        // Any unexpected shape or key returns false; decode() then rewinds and stores "sets"
        // through Qt's reader. A missing "ds" leaves dataSet unset.
        int major = 0;
        quint64 count = 0;
        if (!head(major, count) || major != MajorArray || count > quint64(left()))
            return false;
        for (quint64 s = 0; s < count; ++s) {
            quint64 keys = 0;
            if (!head(major, keys) || major != MajorMap)
                return false;
            AppliedSet set;
            for (quint64 k = 0; k < keys; ++k) {
                QString key;
                if (!peekMajor(MajorText) || !text(key))
                    return false;
                if (key == proto::key::DataSet) {
                    qint64 ds = 0;
                    if (!integer(ds))
                        return false;
                    set.dataSet = ds;
                } else if (key == proto::key::Name) {
                    if (!text(set.name))
                        return false;
                } else if (key != proto::key::Rows || !readAppliedRows(set.rows)) {
                    return false;
                }
            }
            sets.append(std::move(set));
        }
        return true;
    }

    // A save answers with a row or a few: nothing repeats enough to share.
    bool readAppliedRows(QList<AppliedRow> &rows)
    {
        // Only the array form of "values" is accepted; any other form fails, so the whole "sets"
        // goes to the general path. Cells are read without a column cache.
        int major = 0;
        quint64 count = 0;
        if (!head(major, count) || major != MajorArray || count > quint64(left()))
            return false;
        rows.reserve(qsizetype(count));
        for (quint64 r = 0; r < count; ++r) {
            quint64 keys = 0;
            if (!head(major, keys) || major != MajorMap)
                return false;
            AppliedRow row;
            for (quint64 k = 0; k < keys; ++k) {
                QString key;
                if (!peekMajor(MajorText) || !text(key))
                    return false;
                if (key == proto::key::Index) {
                    if (!integer(row.index))
                        return false;
                    continue;
                }
                quint64 width = 0;
                if (key != proto::key::Values || !head(major, width) || major != MajorArray ||
                    width > quint64(left()))
                    return false;
                row.values.resize(qsizetype(width));
                QVariant *cells = row.values.data();
                for (quint64 c = 0; c < width; ++c)
                    if (!item(cells[c], nullptr))
                        return false;
            }
            rows.append(std::move(row));
        }
        return true;
    }

    // Repeated texts and date-times are shared through `column` when there is one.
    bool item(QVariant &value, Column *column)
    {
        int major = 0;
        quint64 arg = 0;
        // The initial byte is kept before head() consumes it, because for major 7 its low five
        // bits tell false, true and the float widths apart while arg holds other data.
        const uchar initial = m_p < m_end ? *m_p : 0;
        if (!head(major, arg))
            return false;
        switch (major) {
        case MajorUnsigned:
            // Unsigned values beyond qint64 fail here, so the general path decodes them as
            // doubles, matching readValue.
            if (arg > quint64(std::numeric_limits<qint64>::max()))
                return false;
            value = QVariant(qint64(arg));
            return true;
        case MajorNegative:
            if (arg > quint64(std::numeric_limits<qint64>::max()))
                return false;
            value = QVariant(qint64(-1 - qint64(arg)));
            return true;
        case MajorBytes:
            if (arg > quint64(left()))
                return false;
            value = QVariant(QByteArray(reinterpret_cast<const char *>(m_p), qsizetype(arg)));
            m_p += arg;
            return true;
        case MajorText: {
            if (arg > quint64(left()))
                return false;
            const char *text = reinterpret_cast<const char *>(m_p);
            const qsizetype size = qsizetype(arg);
            m_p += size;
            if (size == 0) {
                value = QVariant(QStringLiteral("")); // empty text is not null
            } else if (!column) {
                value = QVariant(QString::fromUtf8(text, size));
            } else if (const QVariant *known = column->texts.find(text, size)) {
                value = *known;
            } else {
                value = QVariant(QString::fromUtf8(text, size));
                column->texts.add(text, size, value);
            }
            return true;
        }
        case MajorTag: {
            quint64 size = 0;
            // Only tag 0 followed by text is handled here; any other tag sends the payload to the
            // general path.
            if (arg != 0 || !head(major, size) || major != MajorText || size > quint64(left()))
                return false;
            const char *text = reinterpret_cast<const char *>(m_p);
            m_p += size;
            // Building a local QDateTime is the costly part; sale days and the like repeat.
            if (const QVariant *known = column ? column->dateTimes.find(text, qsizetype(size)) : nullptr) {
                value = *known;
                return true;
            }
            const QDateTime dt = parseDateTime(text, qsizetype(size));
            // An unparsable date-time becomes null and is cached as well, so its repeats are also
            // null without being parsed again.
            value = dt.isValid() ? QVariant(dt) : QVariant();
            if (column)
                column->dateTimes.add(text, qsizetype(size), value);
            return true;
        }
        case MajorSimple:
            // Low bits 20 and 21 are false and true, and 25, 26 and 27 are half, single and double
            // floats. For the floats the argument's raw bits are copied into the float type.
            switch (initial & 0x1f) {
            case 20:
                value = QVariant(false);
                return true;
            case 21:
                value = QVariant(true);
                return true;
            case 25: {
                const quint16 bits = quint16(arg);
                qfloat16 h;
                std::memcpy(static_cast<void *>(&h), &bits, sizeof bits);
                value = QVariant(double(h));
                return true;
            }
            case 26: {
                const quint32 bits = quint32(arg);
                float f;
                std::memcpy(&f, &bits, sizeof f);
                value = QVariant(double(f));
                return true;
            }
            case 27: {
                double d;
                std::memcpy(&d, &arg, sizeof d);
                value = QVariant(d);
                return true;
            }
            default:
                value = QVariant();
                return true; // null, undefined, other simple values
            }
        default:
            // Arrays, maps and tags that are not tag 0 inside a cell fail here, so the general
            // path decodes the payload.
            return false; // nested containers
        }
    }

    // Current read position; it only moves forward, except for the rewind in decode() when "sets"
    // has another shape.
    const uchar *m_p;
    const uchar *m_end;
};

} // namespace

// Lenient: a missing "ds" leaves dataSet unset, and a missing index gives -1. An array of values
// gives positional cells, and anything else is read as a map with byName set.
QList<AppliedSet> decodeAppliedSets(const QCborArray &sets)
{
    QList<AppliedSet> decoded;
    for (const QCborValue &value : sets) {
        const QCborMap map = value.toMap();
        AppliedSet set;
        if (map.contains(proto::key::DataSet))
            set.dataSet = map.value(proto::key::DataSet).toInteger();
        set.name = map.value(proto::key::Name).toString();
        for (const QCborValue &entry : map.value(proto::key::Rows).toArray()) {
            AppliedRow row;
            row.index = entry.toMap().value(proto::key::Index).toInteger(-1);
            const QCborValue values = entry.toMap().value(proto::key::Values);
            if (values.isArray()) {
                for (const QCborValue &v : values.toArray())
                    row.values.append(proto::decodeValue(v));
            } else {
                row.named = proto::decodeValueMap(values.toMap());
                row.byName = true;
            }
            set.rows.append(std::move(row));
        }
        decoded.append(std::move(set));
    }
    return decoded;
}

QCborArray encodeAppliedSets(const QList<AppliedSet> &sets)
{
    QCborArray encoded;
    for (const AppliedSet &set : sets) {
        QCborMap map;
        // dataSet is written only when present, so decodeAppliedSets leaves it unset again.
        if (set.dataSet)
            map[proto::key::DataSet] = *set.dataSet;
        map[proto::key::Name] = set.name;
        QCborArray rows;
        for (const AppliedRow &row : set.rows) {
            QCborMap entry;
            entry[proto::key::Index] = row.index;
            // Named rows are written as a value map and positional rows as an array, matching the
            // two branches of decodeAppliedSets.
            entry[proto::key::Values] = row.byName ? QCborValue(proto::encodeValueMap(row.named))
                                                   : QCborValue(proto::encodeRow(row.values));
            rows.append(entry);
        }
        map[proto::key::Rows] = rows;
        encoded.append(map);
    }
    return encoded;
}

std::optional<DecodedMessage> MessageDecoder::decode(const QByteArray &payload, QString *error)
{
    DecodedMessage message;
    if (FastDecoder(payload).decode(message.map, message.rows, message.hasRows, message.sets,
                                    message.hasSets))
        return message;
    // The fast path may have filled some fields before failing, so the message starts over. Its
    // failure is silent, and only an error from the general path reaches *error.
    message = DecodedMessage();
    QString why;
    if (!slowDecode(payload, message.map, message.rows, message.hasRows, why)) {
        if (error)
            *error = why;
        return std::nullopt;
    }
    return message;
}

} // namespace kit
