#pragma once

#include <QByteArray>
#include <QImage>

// Lot photos as the server keeps them: JPEG, at most 700 pixels wide and MaxPhotoSize bytes.
namespace JpegPhoto {

constexpr int MaxWidth = 700;
constexpr qsizetype MaxPhotoSize = 100000;

// Decodes image bytes with a cap on the memory the decoder may take, so a crafted file cannot ask for
// gigabytes; a null image when they do not decode.
QImage Decode(const QByteArray &bytes);

// The photo reduced for storing: wider than 700 pixels scaled to 700 wide (height rounded up), then
// written as JPEG at the quality (clamped to 1..100). Empty when the bytes do not decode.
QByteArray ResizeJpeg(int quality, const QByteArray &source);

} // namespace JpegPhoto
