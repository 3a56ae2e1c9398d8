/*
 * Draws a caption label over a vertical two-colour gradient and, when dragging is switched on,
 * moves the whole top-level window with the left mouse button. The colour setters only store the
 * two gradient stops and ask for a repaint, which paintEvent then reads. A press records where the
 * cursor and the window stood, each move shifts the window by the cursor's travel since that press
 * and dims it, and a release or double click clears the drag flag and restores full opacity.
 */
#include "toolkit/qyxtitlepanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

namespace {
constexpr double DragOpacity = 150.0 / 255.0;

// The gradient starts from the colour mixed halfway with white.
QColor lighterTint(const QColor &color)
{
    // Integer halving toward 255, so (183,183,255) becomes (219,219,255), since (183+255)/2 = 219
    // and (255+255)/2 = 255.
    return QColor((color.red() + 255) / 2, (color.green() + 255) / 2, (color.blue() + 255) / 2);
}
} // namespace

TQyxTitlePanel::TQyxTitlePanel(const QString &caption, QWidget *parent)
    : QWidget(parent), m_label(new QLabel(caption, this))
{
    setObjectName(QStringLiteral("pnlTitle"));
    m_label->setObjectName(QStringLiteral("lblTitle"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(11);
    font.setBold(true);
    m_label->setFont(font);
    // Clicks on the caption belong to the panel (double click, drag).
    m_label->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 2, 4, 2);
    layout->setSpacing(4);
    // Stretch factor 1 lets the caption take all spare width, which pushes widgets added by
    // addRightWidget to the right end.
    layout->addWidget(m_label, 1);

    setMinimumHeight(24);
    // The default gradient therefore runs from (219,219,255) at the top to (183,183,255) at the
    // bottom.
    setColor(QColor(183, 183, 255));
}

void TQyxTitlePanel::setCaption(const QString &caption)
{
    m_label->setText(caption);
}

QString TQyxTitlePanel::caption() const
{
    return m_label->text();
}

void TQyxTitlePanel::setColor(const QColor &color)
{
    // The given colour becomes the bottom stop, which is what color() returns.
    setGradient(lighterTint(color), color);
}

void TQyxTitlePanel::setGradient(const QColor &top, const QColor &bottom)
{
    m_top = top;
    m_bottom = bottom;
    update();
}

void TQyxTitlePanel::addRightWidget(QWidget *widget)
{
    widget->setParent(this);
    // The cast depends on the constructor having installed a QHBoxLayout; stretch 0 keeps the
    // widget at its natural width to the right of the caption.
    static_cast<QHBoxLayout *>(layout())->addWidget(widget, 0, Qt::AlignVCenter);
}

void TQyxTitlePanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Vertical from y = 0 to the current height, so stop 0 is at the top edge and stop 1 at the
    // bottom.
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, m_top);
    gradient.setColorAt(1, m_bottom);
    painter.fillRect(rect(), gradient);
}

void TQyxTitlePanel::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The press that began this double click may have started a drag, so the drag is ended and any
    // dimming is undone.
    m_dragging = false;
    if (window())
        window()->setWindowOpacity(1.0);
    emit doubleClicked();
    event->accept();
}

void TQyxTitlePanel::mousePressEvent(QMouseEvent *event)
{
    if (m_drag && event->button() == Qt::LeftButton) {
        m_dragging = true;
        m_pressGlobal = event->globalPosition().toPoint();
        m_windowStart = window()->pos();
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TQyxTitlePanel::mouseMoveEvent(QMouseEvent *event)
{
    QWidget *w = window();
    // The window moves only after a drag press, only while the left button is still held, and
    // never while maximized.
    if (!m_dragging || !(event->buttons() & Qt::LeftButton) || w->isMaximized()) {
        QWidget::mouseMoveEvent(event);
        return;
    }
    w->setWindowOpacity(DragOpacity);
    // Example: press at (500,300) with the window at (100,50); the cursor moving to (520,290) puts
    // the window at (120,40).
    w->move(m_windowStart + (event->globalPosition().toPoint() - m_pressGlobal));
    event->accept();
}

void TQyxTitlePanel::mouseReleaseEvent(QMouseEvent *event)
{
    // Only the left button's release ends a drag; any other release goes to QWidget.
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        window()->setWindowOpacity(1.0);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}
