/*
 * Turns text into Code 39 bar rectangles through libzint and draws them with a QPainter. barsOf
 * does the encoding for the two public variants, which differ only in the symbology they pass, and
 * PaintCode39 scales its unit rectangles to a target rectangle.
 */
#include "printing/code39.h"

#include <QPainter>

#include <zint.h>

#include <memory>

namespace {

QList<QRectF> barsOf(const QString &data, int symbology, double *modules)
{
    QList<QRectF> bars;
    const QByteArray ascii = data.toLatin1();
    if (ascii.isEmpty())
        return bars;
    // The deleter frees the zint symbol on every return path, including the early failure returns.
    const std::unique_ptr<zint_symbol, void (*)(zint_symbol *)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol)
        return bars;
    symbol->symbology = symbology;
    symbol->show_hrt = 0;
    // zint reports warnings below ZINT_ERROR, so only real errors give an empty list; a successful
    // encode without vector output also gives one.
    if (ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char *>(ascii.constData()),
                        int(ascii.size())) >= ZINT_ERROR ||
        ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector)
        return bars;
    // The vector is at scale 1: one unit per module; heights are scaled to 1 here.
    const double height = symbol->vector->height > 0 ? symbol->vector->height : 1;
    for (const zint_vector_rect *rect = symbol->vector->rectangles; rect; rect = rect->next)
        bars << QRectF(rect->x, rect->y / height, rect->width, rect->height / height);
    // At scale 1 the vector's width is the symbol's total width in modules, which PaintCode39
    // divides into the target width.
    if (modules)
        *modules = symbol->vector->width;
    return bars;
}

} // namespace

QList<QRectF> Code39Bars(const QString &data, double *modules)
{
    return barsOf(data, BARCODE_EXCODE39, modules);
}

QList<QRectF> StandardCode39Bars(const QString &data, double *modules)
{
    return barsOf(data, BARCODE_CODE39, modules);
}

bool PaintCode39(QPainter &painter, const QRectF &target, const QString &data, double maxModule)
{
    double modules = 0;
    const QList<QRectF> bars = Code39Bars(data, &modules);
    if (bars.isEmpty() || modules <= 0)
        return false;
    // The narrow-bar width is the smaller of the cap and the fitting width: with 100 modules, a
    // 200-unit target and maxModule 1.5, the module is min(1.5, 2) = 1.5, giving a 150-unit symbol
    // from the left edge.
    const double module = qMin(maxModule, target.width() / modules);
    painter.save();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    for (const QRectF &bar : bars)
        painter.drawRect(QRectF(target.left() + bar.x() * module, target.top() + bar.y() * target.height(),
                                bar.width() * module, bar.height() * target.height()));
    painter.restore();
    return true;
}
