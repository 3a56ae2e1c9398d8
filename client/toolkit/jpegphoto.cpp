/*
 * Turns uploaded image bytes into stored lot photos. Decode reads any format Qt can read, under a
 * memory cap and with the orientation stored in the file applied. ResizeJpeg decodes through it,
 * narrows wide images and re-encodes the result as JPEG into a byte array.
 */
#include "toolkit/jpegphoto.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include <cmath>

namespace JpegPhoto {

namespace {

// A 12000 x 8000 camera picture in 32 bits takes about 370 MB; photos of lots are far smaller.
constexpr int AllocationLimitMb = 400;

} // namespace

QImage Decode(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The limit is in megabytes. An image that needs more makes read() fail, so a null image comes
    // back.
    reader.setAllocationLimit(AllocationLimitMb);
    reader.setAutoTransform(true);
    return reader.read();
}

QByteArray ResizeJpeg(int quality, const QByteArray &source)
{
    QImage image = Decode(source);
    if (image.isNull())
        return {};
    if (image.width() > MaxWidth) {
        // Rounded up so the height never shrinks to less than the true ratio: 1400 x 933 gives
        // ceil(933 * 700 / 1400) = ceil(466.5) = 467.
        const int height = int(std::ceil(double(image.height()) * MaxWidth / image.width()));
        image = image.scaled(MaxWidth, qMax(1, height), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(qBound(1, quality, 100));
    writer.setOptimizedWrite(true);
    // RGB32 has no alpha channel for JPEG to reject. A failed write returns empty, just like a
    // failed decode.
    if (!writer.write(image.convertToFormat(QImage::Format_RGB32)))
        return {};
    return jpeg;
}

} // namespace JpegPhoto
