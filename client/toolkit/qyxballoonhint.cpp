/*
 * Places and draws a filled, rounded popup with an optional bold title over word-wrapped text.
 * showBalloon stores the texts, sizes the widget from sizeHint and clamps it onto the screen under
 * the point. It then shows the popup, installs an application-wide event filter and starts the
 * timer. A click anywhere, the timer or hideBalloon hides the popup. hideEvent also stops the
 * timer and the filter, so a hide from any cause leaves no filter installed.
 */
#include "toolkit/qyxballoonhint.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace {

constexpr int Padding = 8;
constexpr int TitleGap = 4;
constexpr int MaxTextWidth = 420;
const QColor Background(0xFF, 0xFF, 0xE1);
const QColor Border(0x76, 0x76, 0x76);

QFont titleFont(const QFont &base)
{
    QFont font = base;
    font.setBold(true);
    return font;
}

} // namespace

TQyxBalloonHint::TQyxBalloonHint(QWidget *parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // Showing the popup must not take activation from the window the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    // With a translucent background, the corners outside the rounded path stay see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TQyxBalloonHint::hideBalloon);
}

TQyxBalloonHint::~TQyxBalloonHint()
{
    // The application filter is removed so that events are not delivered to a destroyed object.
    setWatching(false);
}

void TQyxBalloonHint::setWatching(bool on)
{
    // The flag keeps install and remove paired, so repeated calls neither stack filters nor remove
    // one twice. Without an application object there is nothing to filter.
    if (on == m_watching || !qApp)
        return;
    m_watching = on;
    if (on)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

void TQyxBalloonHint::showBalloon(const QPoint &globalPos, const QString &title, const QString &text, int ms)
{
    m_title = title;
    m_text = text;
    const QSize size = sizeHint();
    resize(size);
    QPoint pos = globalPos;
    if (const QScreen *screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        // The inner max keeps the clamp range valid when the balloon is wider than the area,
        // pinning it to the left edge. With an area from 0 to 1919 and a 300-wide balloon, x =
        // 1800 becomes 1619.
        pos.setX(std::clamp(pos.x(), area.left(), std::max(area.left(), area.right() - size.width())));
        pos.setY(std::clamp(pos.y(), area.top(), std::max(area.top(), area.bottom() - size.height())));
    }
    move(pos);
    update();
    show();
    raise();
    setWatching(true);
    // A zero or negative time also stops a timer left running from a previous show.
    if (ms > 0)
        m_timer.start(ms);
    else
        m_timer.stop();
}

void TQyxBalloonHint::hideBalloon()
{
    m_timer.stop();
    setWatching(false);
    hide();
}

QSize TQyxBalloonHint::sizeHint() const
{
    const QFontMetrics titleMetrics(titleFont(font()));
    const QFontMetrics textMetrics(font());
    // Text wraps at MaxTextWidth, and the tall rectangle lets the height grow with the number of
    // lines.
    const QRect textRect =
        textMetrics.boundingRect(QRect(0, 0, MaxTextWidth, 10000), Qt::TextWordWrap, m_text);
    const int titleWidth = m_title.isEmpty() ? 0 : titleMetrics.horizontalAdvance(m_title);
    const int titleHeight = m_title.isEmpty() ? 0 : titleMetrics.height() + TitleGap;
    const int width = std::max(titleWidth, textRect.width()) + 2 * Padding;
    const int height = titleHeight + textRect.height() + 2 * Padding;
    // The minimum keeps an empty balloon visible as a small frame.
    return QSize(std::max(width, 40), std::max(height, 24));
}

bool TQyxBalloonHint::eventFilter(QObject *, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::MouseButtonDblClick:
        hideBalloon();
        break;
    default:
        break;
    }
    // Returning false lets the click reach its target; the balloon only hides itself.
    return false;
}

void TQyxBalloonHint::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the one-pixel border on pixel centres, so antialiasing does not
    // cut it off at the widget edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, Background);
    painter.setPen(Border);
    painter.drawPath(path);

    painter.setPen(Qt::black);
    int y = Padding;
    if (!m_title.isEmpty()) {
        painter.setFont(titleFont(font()));
        const QFontMetrics metrics(painter.font());
        painter.drawText(QRect(Padding, y, width() - 2 * Padding, metrics.height()), Qt::AlignLeft, m_title);
        y += metrics.height() + TitleGap;
    }
    painter.setFont(font());
    painter.drawText(QRect(Padding, y, width() - 2 * Padding, height() - y - Padding),
                     Qt::AlignLeft | Qt::TextWordWrap, m_text);
}

void TQyxBalloonHint::hideEvent(QHideEvent *event)
{
    m_timer.stop();
    setWatching(false);
    QWidget::hideEvent(event);
}
