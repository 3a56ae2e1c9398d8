#include "toolkit/qyxlegend.h"

#include <QPainter>

namespace {

constexpr int BoxPadding = 10;
constexpr int BoxGap = 6;
constexpr int Margin = 2;

} // namespace

TQyxLegend::TQyxLegend(QWidget *parent) : QWidget(parent)
{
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
    return m_items.value(index).caption;
}

QColor TQyxLegend::color(int index) const
{
    return m_items.value(index).color;
}

QSize TQyxLegend::sizeHint() const
{
    const QFontMetrics metrics(font());
    int width = Margin;
    for (const Item &item : m_items)
        width += metrics.horizontalAdvance(item.caption) + 2 * BoxPadding + BoxGap;
    return QSize(width + Margin, metrics.height() + 2 * (Margin + 3));
}

void TQyxLegend::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int boxHeight = height() - 2 * Margin;
    int x = Margin;
    for (const Item &item : std::as_const(m_items)) {
        const QRect box(x, Margin, metrics.horizontalAdvance(item.caption) + 2 * BoxPadding, boxHeight);
        painter.fillRect(box, item.color);
        painter.setPen(QColor(0x80, 0x80, 0x80));
        painter.drawRect(box.adjusted(0, 0, -1, -1));
        painter.setPen(item.textColor);
        painter.drawText(box, Qt::AlignCenter, item.caption);
        x = box.right() + 1 + BoxGap;
    }
}
