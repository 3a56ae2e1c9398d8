/*
 * Encodes and decodes length-prefixed frames that each carry one CBOR map. Encoding serializes the
 * map, deflates it when it is longer than compressAbove and the packed form is smaller, then
 * prepends a 4-byte big-endian length and a flag byte. FrameReader collects fed bytes:
 * nextPayload() splits off one complete frame and holds it to maxFrame and maxInflated, and next()
 * then runs ShapeCheck before QCborValue parses the payload. A refusal stores the error and clears
 * the buffer, so every later call returns nothing.
 */
#include "wire.h"

#include <QCborStreamReader>
#include <QCborValue>
#include <QtEndian>
#include <zlib.h>

namespace kit {

namespace {
constexpr char FlagDeflated = 0x01;
constexpr int HeaderSize = 5;
constexpr qint64 ContainerAllowance = 64; // containers any message may hold, however short

// A cheap pass over one payload that refuses, before QCborValue builds anything, what would cost far more
// heap than its bytes, or nest deeper than the limit; it also finds malformed CBOR.
class ShapeCheck {
public:
    // The container budget grows with payload size; for example a 400-byte payload with
    // bytesPerContainer 4 allows 64 + 400 / 4 = 164 containers. qMax keeps a zero or negative
    // setting from dividing by zero.
    ShapeCheck(const QByteArray &payload, const WireLimits &limits)
        : m_reader(payload), m_limits(limits), m_bytes(payload.size()),
          m_maxContainers(ContainerAllowance + m_bytes / qMax(1, limits.bytesPerContainer))
    {
    }

    // Empty when the payload is within the limits.
    QString run()
    {
        // A false result with no error of our own means the reader hit bad CBOR, so its error
        // becomes the message.
        if (!item(1) && m_error.isEmpty())
            m_error = QStringLiteral("malformed payload: %1").arg(m_reader.lastError().toString());
        return m_error;
    }

private:
    bool refuse(const QString &why)
    {
        m_error = why;
        return false;
    }

    bool container(int depth)
    {
        // The whole message is depth 1, so with maxDepth 32 a container at the 33rd level is
        // refused.
        if (depth > m_limits.maxDepth)
            return refuse(QStringLiteral("payload nested deeper than %1").arg(m_limits.maxDepth));
        if (++m_containers > m_maxContainers)
            return refuse(QStringLiteral("payload holds more than %1 arrays, maps and tags in %2 bytes")
                              .arg(m_maxContainers)
                              .arg(m_bytes));
        return true;
    }

    // Reads one item with everything inside it; depth is its level as a container, 1 for the whole message.
    bool item(int depth)
    {
        // Map keys and values are visited as separate items, so both count toward maxElements.
        if (++m_elements > m_limits.maxElements)
            return refuse(QStringLiteral("payload holds more than %1 values").arg(m_limits.maxElements));
        if (m_reader.isTag()) {
            // QCborValue keeps a tagged value in a container of its own.
            return container(depth) && m_reader.next() && item(depth + 1);
        }
        // A scalar, string included, is skipped whole by next() without building anything.
        if (!m_reader.isArray() && !m_reader.isMap())
            return m_reader.next();
        if (!container(depth) || !m_reader.enterContainer())
            return false;
        // Items are read until the container is exhausted or the reader errs; leaveContainer()
        // only succeeds once every item inside has been consumed.
        while (m_reader.lastError() == QCborError::NoError && m_reader.hasNext())
            if (!item(depth + 1))
                return false;
        return m_reader.lastError() == QCborError::NoError && m_reader.leaveContainer();
    }

    QCborStreamReader m_reader;
    const WireLimits &m_limits;
    qint64 m_bytes;
    qint64 m_maxContainers;
    qint64 m_elements = 0;
    qint64 m_containers = 0;
    QString m_error;
};
} // namespace

QByteArray deflate(const QByteArray &data)
{
    // Zero-initialising leaves zalloc, zfree and opaque null, which makes zlib use its default
    // allocator.
    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_SPEED) != Z_OK)
        return {};
    QByteArray out;
    // deflateBound gives the worst-case output size, so one Z_FINISH call can finish. Any other
    // result returns an empty array, which encodeFramePayload takes as a reason to send the
    // payload uncompressed.
    out.resize(qsizetype(deflateBound(&zs, uLong(data.size()))));
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    zs.next_out = reinterpret_cast<Bytef *>(out.data());
    zs.avail_out = uInt(out.size());
    const int rc = ::deflate(&zs, Z_FINISH);
    out.resize(qsizetype(zs.total_out));
    deflateEnd(&zs);
    return rc == Z_STREAM_END ? out : QByteArray();
}

std::optional<QByteArray> inflate(const QByteArray &data, qint64 limit)
{
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK)
        return std::nullopt;
    QByteArray out;
    zs.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    zs.avail_in = uInt(data.size());
    char chunk[64 * 1024];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef *>(chunk);
        zs.avail_out = sizeof chunk;
        rc = ::inflate(&zs, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        const qint64 produced = qint64(sizeof chunk - zs.avail_out);
        // The limit is checked before appending, so the output never grows past it.
        if (out.size() + produced > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, qsizetype(produced));
        // No output and no input left without reaching Z_STREAM_END means the stream was cut
        // short; without this break the loop would spin forever.
        if (rc == Z_OK && produced == 0 && zs.avail_in == 0)
            break; // truncated stream
    }
    inflateEnd(&zs);
    // Bytes left over after the end of the deflate stream also make the payload invalid.
    if (rc != Z_STREAM_END || zs.avail_in != 0)
        return std::nullopt;
    return out;
}

QByteArray encodeFrame(const QCborMap &message, const WireLimits &limits)
{
    return encodeFramePayload(message.toCborValue().toCbor(), limits);
}

QByteArray encodeFramePayload(QByteArray payload, const WireLimits &limits)
{
    char flag = 0;
    if (payload.size() > limits.compressAbove) {
        QByteArray packed = deflate(payload);
        if (!packed.isEmpty() && packed.size() < payload.size()) {
            payload = std::move(packed);
            flag = FlagDeflated;
        }
    }
    QByteArray frame(HeaderSize, Qt::Uninitialized);
    // The length covers the flag byte plus the payload, so it is never 0; a 100-byte payload is
    // sent with length 101.
    qToBigEndian<quint32>(quint32(payload.size() + 1), frame.data());
    frame[4] = flag;
    frame.append(payload);
    return frame;
}

std::optional<QCborMap> FrameReader::fail(const QString &why)
{
    m_error = why;
    m_buffer.clear();
    return std::nullopt;
}

std::optional<QByteArray> FrameReader::failPayload(const QString &why)
{
    m_error = why;
    m_buffer.clear();
    return std::nullopt;
}

std::optional<QByteArray> FrameReader::nextPayload()
{
    // With fewer than 4 bytes buffered, the caller must feed more bytes; no error is set.
    if (failed() || m_buffer.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    // A length of 0 would leave no room for the flag byte.
    if (length < 1)
        return failPayload(QStringLiteral("empty frame"));
    // This is checked as soon as the length word arrives, so an oversized frame is refused before
    // its bytes are buffered.
    if (qint64(length) > m_limits.maxFrame)
        return failPayload(QStringLiteral("frame of %1 bytes exceeds the limit").arg(length));
    if (m_buffer.size() < qsizetype(4 + length))
        return std::nullopt;
    const char flag = m_buffer.at(4);
    QByteArray payload = m_buffer.mid(HeaderSize, qsizetype(length - 1));
    m_buffer.remove(0, qsizetype(4 + length));
    // Only bit 0 is defined; any other set bit ends the stream.
    if (flag & ~FlagDeflated)
        return failPayload(QStringLiteral("unknown frame flags"));
    if (flag & FlagDeflated) {
        auto inflated = inflate(payload, m_limits.maxInflated);
        if (!inflated)
            return failPayload(QStringLiteral("corrupt or oversized compressed payload"));
        payload = std::move(*inflated);
    } else if (qint64(payload.size()) > m_limits.maxInflated) {
        return failPayload(QStringLiteral("payload exceeds the limit"));
    }
    return payload;
}

std::optional<QCborMap> FrameReader::next()
{
    std::optional<QByteArray> payload = nextPayload();
    if (!payload)
        return std::nullopt;
    // The shape is checked first, so fromCbor never builds a value that breaks the depth, element
    // or container limits.
    if (const QString refused = ShapeCheck(*payload, m_limits).run(); !refused.isEmpty())
        return fail(refused);
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(*payload, &parseError);
    if (parseError.error != QCborError::NoError)
        return fail(QStringLiteral("malformed payload: %1").arg(parseError.errorString()));
    if (!value.isMap())
        return fail(QStringLiteral("payload is not a map"));
    return value.toMap();
}

} // namespace kit
