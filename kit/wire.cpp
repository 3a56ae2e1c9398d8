#include "wire.h"

#include <QCborValue>
#include <QtEndian>
#include <zlib.h>

namespace kit {

namespace {
constexpr char FlagDeflated = 0x01;
constexpr int HeaderSize = 5;
} // namespace

QByteArray deflate(const QByteArray &data)
{
    z_stream zs{};
    if (deflateInit(&zs, Z_BEST_SPEED) != Z_OK)
        return {};
    QByteArray out;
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
        if (out.size() + produced > limit) {
            rc = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, qsizetype(produced));
        if (rc == Z_OK && produced == 0 && zs.avail_in == 0)
            break; // truncated stream
    }
    inflateEnd(&zs);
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
    if (failed() || m_buffer.size() < 4)
        return std::nullopt;
    const quint32 length = qFromBigEndian<quint32>(m_buffer.constData());
    if (length < 1)
        return failPayload(QStringLiteral("empty frame"));
    if (qint64(length) > m_limits.maxFrame)
        return failPayload(QStringLiteral("frame of %1 bytes exceeds the limit").arg(length));
    if (m_buffer.size() < qsizetype(4 + length))
        return std::nullopt;
    const char flag = m_buffer.at(4);
    QByteArray payload = m_buffer.mid(HeaderSize, qsizetype(length - 1));
    m_buffer.remove(0, qsizetype(4 + length));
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
    QCborParserError parseError;
    const QCborValue value = QCborValue::fromCbor(*payload, &parseError);
    if (parseError.error != QCborError::NoError)
        return fail(QStringLiteral("malformed payload: %1").arg(parseError.errorString()));
    if (!value.isMap())
        return fail(QStringLiteral("payload is not a map"));
    return value.toMap();
}

} // namespace kit
