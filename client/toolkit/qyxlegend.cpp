/*
 * Draws a row or a grid of coloured boxes with captions, one box per added item, and reports a
 * size to match. addItem and setColumns each ask for a new layout and a repaint. sizeHint and
 * paintEvent use the same font metrics and spacing constants, so the hint fits what is painted.
 */
#include "toolkit/qyxlegend.h"

#include <QPainter>

namespace {

constexpr int BoxPadding = 10;
constexpr int BoxGap = 6;
constexpr int Margin = 2;

} // namespace

TQyxLegend::TQyxLegend(QWidget *parent) : QWidget(parent)
{
    // With a fixed vertical policy the legend keeps its hinted height and only stretches sideways.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TQyxLegend::addItem(const QString &caption, const QColor &color, const QColor &textColor)
{
    m_items.append({caption, color, textColor});
    updateGeometry();
    update();
}

int TQyxLegend::itemCount() const
{
    return int(m_items.size());
}

QString TQyxLegend::caption(int index) const
{
    // QList::value returns a default item for an index out of range, so a bad index gives an empty
    // caption or an invalid colour.
    return m_items.value(index).caption;
}

QColor TQyxLegend::color(int index) const
{
    return m_items.value(index).color;
}

void TQyxLegend::setColumns(int columns)
{
    m_columns = qMax(0, columns);
    updateGeometry();
    update();
}

QSize TQyxLegend::sizeHint() const
{
    const QFontMetrics metrics(font());
    const int rowHeight = metrics.height() + 6;
    if (m_columns > 0) {
        int widest = 0;
        for (const Item &item : m_items)
            widest = qMax(widest, metrics.horizontalAdvance(item.caption) + 2 * BoxPadding);
        // Rows round up, so 5 items in 2 columns give 3 rows.
        const int rows = (int(m_items.size()) + m_columns - 1) / m_columns;
        // Gaps fall only between boxes and rows, so one trailing BoxGap and one trailing Margin
        // are taken off.
        return QSize(2 * Margin + m_columns * (widest + BoxGap) - BoxGap,
                     2 * Margin + rows * (rowHeight + Margin) - Margin);
    }
    int width = Margin;
    for (const Item &item : m_items)
        width += metrics.horizontalAdvance(item.caption) + 2 * BoxPadding + BoxGap;
    return QSize(width + Margin, metrics.height() + 2 * (Margin + 3));
}

void TQyxLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const auto drawBox = [&painter](const QRect &box, const Item &item) {
        painter.fillRect(box, item.color);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setPen(item.textColor);
        painter.drawText(box, Qt::AlignCenter, item.caption);
    };
    if (m_columns > 0) {
        const int rowHeight = metrics.height() + 6;
        // Grid boxes share the widget's actual width rather than the widest caption used in
        // sizeHint, so they can be narrower than a caption.
        const int boxWidth = (width() - 2 * Margin - (m_columns - 1) * BoxGap) / m_columns;
        for (int i = 0; i < m_items.size(); ++i) {
            const int column = i % m_columns;
            const int row = i / m_columns;
            drawBox(QRect(Margin + column * (boxWidth + BoxGap), Margin + row * (rowHeight + Margin),
                          boxWidth, rowHeight),
                    m_items.at(i));
        }
        return;
    }
    const int boxHeight = height() - 2 * Margin;
    int x = Margin;
    for (const Item &item : std::as_const(m_items)) {
        const QRect box(x, Margin, metrics.horizontalAdvance(item.caption) + 2 * BoxPadding, boxHeight);
        drawBox(box, item);
        // box.right() is x + width - 1, so the next box starts BoxGap pixels after this one.
        x = box.right() + 1 + BoxGap;
    }
}
