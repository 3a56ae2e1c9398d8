#pragma once

#include <QByteArray>
#include <QCborMap>
#include <QString>
#include <optional>

namespace kit {

// Frame: 4-byte big-endian length of what follows, one flag byte (bit 0: payload deflated), then the payload,
// one CBOR map. A peer that breaks the limits is cut off; nothing it sends can make us allocate beyond them.
struct WireLimits {
    qint64 maxFrame = 64 * 1024 * 1024;     // bytes after the length word, as sent
    qint64 maxInflated = 256 * 1024 * 1024; // bytes of a payload once inflated
    qint64 compressAbove = 1024;            // payloads longer than this are deflated
    // What FrameReader::next() decodes. As a QCborValue a value costs about 32 bytes of heap and an array,
    // map or tag about 80, so these keep a message's heap within a small multiple of its bytes.
    int maxDepth = 32;                // arrays, maps and tags nested in one another
    qint64 maxElements = 1024 * 1024; // values in one message, counting map keys, containers and tags
    int bytesPerContainer = 4;        // at most one array, map or tag per this many payload bytes, beyond 64
};

QByteArray encodeFrame(const QCborMap &message, const WireLimits &limits = {});
// The same for a payload already encoded as one CBOR map.
QByteArray encodeFramePayload(QByteArray payload, const WireLimits &limits = {});

// Incremental decoder for one connection's byte stream.
class FrameReader {
public:
    explicit FrameReader(const WireLimits &limits = {}) : m_limits(limits) {}

    // For the frames not yet read.
    void setLimits(const WireLimits &limits) { m_limits = limits; }

    void feed(const QByteArray &bytes) { m_buffer.append(bytes); }
    // The next complete message, or nothing when more bytes are needed or the stream has failed. Its shape is
    // checked against the limits before it is decoded.
    std::optional<QCborMap> next();
    // The next frame's payload, inflated and within the size limits but neither checked nor parsed; for
    // readers with their own decoder.
    std::optional<QByteArray> nextPayload();
    bool failed() const { return !m_error.isEmpty(); }
    QString error() const { return m_error; }
    qint64 buffered() const { return m_buffer.size(); }

private:
    std::optional<QCborMap> fail(const QString &why);
    std::optional<QByteArray> failPayload(const QString &why);

    WireLimits m_limits;
    QByteArray m_buffer;
    QString m_error;
};

// zlib deflate and a bounded inflate; inflate returns nothing on corrupt data or when the limit would be
// passed.
QByteArray deflate(const QByteArray &data);
std::optional<QByteArray> inflate(const QByteArray &data, qint64 limit);

} // namespace kit
