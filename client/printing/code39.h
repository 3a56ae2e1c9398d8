#pragma once

#include <QList>
#include <QRectF>
#include <QString>

class QPainter;

// Code 39 bars drawn from libzint's encoding, so a barcode prints wherever the program runs, without a
// barcode font. Full ASCII (extended Code 39); digits and capitals encode as plain Code 39.

// The bars of `data` (without the "*" start and stop characters, which the encoding adds) as rectangles in
// modules: x and width in narrow-bar units, every bar of height 1. Empty when the data cannot be encoded.
QList<QRectF> Code39Bars(const QString &data, double *modules = nullptr);

// The same for standard Code 39 only (digits, capitals, space and - . $ / + %), as a printer's own Code 39
// takes it: empty for any other character.
QList<QRectF> StandardCode39Bars(const QString &data, double *modules = nullptr);

// Paints the bars into `target`: full height, a narrow bar at most maxModule device units wide and the
// whole symbol no wider than the target, left-aligned. False when the data cannot be encoded.
bool PaintCode39(QPainter &painter, const QRectF &target, const QString &data, double maxModule);
