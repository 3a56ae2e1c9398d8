/*
 * Draws a large flat menu button from two labels placed side by side inside a painted frame, and
 * turns mouse events on those labels into its click and hover behaviour. The event filter forwards
 * presses and moves on either label to PanelMouseDown and PanelMouseMove, and leaving the widget
 * resets the border colour. setEnabledForUser and setHighLighted both end in restyle. Its margins
 * must match the frame that paintEvent draws, so the labels sit just inside it.
 */
#include "toolkit/qyxmenubutton.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

namespace {

// Fixed pixel width of the function-key panel; the title panel has stretch 1 and takes the rest of
// the row.
constexpr int ShortcutWidth = 37;
const QColor Highlight(245, 213, 99);
const QColor RestyleBorder(247, 246, 245);
const QColor SelectColor(147, 147, 255);
const QColor DeselectColor(250, 250, 248);
const QColor Flat(83, 83, 83);

// Turns a colour into the rgb() text that the label style sheets below expect.
QString rgb(const QColor &color)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

} // namespace

TQyxMenuButton::TQyxMenuButton(QWidget *parent)
    : QWidget(parent), m_shortcut(new QLabel(this)), m_title(new QLabel(this)), m_action(new QAction(this))
{
    setObjectName(QStringLiteral("QyxMenuButton"));
    // The values of a new panel; the restyle below replaces them, as loading the property does.
    m_borderWidth = 1;
    m_outerBorder = true;
    m_borderColor = DeselectColor;
    m_flatColor = QColor(128, 128, 128);
    BorderSelectionColor = Qt::red;
    BorderDeselectColor = DeselectColor;

    m_shortcut->setObjectName(QStringLiteral("pnlShortCut"));
    m_shortcut->setAlignment(Qt::AlignCenter);
    m_shortcut->setFixedWidth(ShortcutWidth);
    m_title->setObjectName(QStringLiteral("pnlTitle"));
    m_title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Mouse tracking lets moves reach the filter without a button held down. The filter is also
    // how presses on either panel reach this widget.
    for (QLabel *panel : {m_shortcut, m_title}) {
        panel->setMouseTracking(true);
        panel->installEventFilter(this);
    }
    auto *layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    layout->addWidget(m_shortcut);
    layout->addWidget(m_title, 1);
    resize(360, 52);

    setEnabledForUser(true);
}

void TQyxMenuButton::setCaptionTitle(const QString &caption)
{
    m_captionTitle = caption;
    m_title->setText(caption);
}

void TQyxMenuButton::setCaptionShortCut(const QString &caption)
{
    m_captionShortCut = caption;
    m_shortcut->setText(caption);
}

// Each call also resets the border width, outer border and colours, so values set before it are
// replaced. The constructor relies on this to give every new button the same look.
void TQyxMenuButton::setEnabledForUser(bool enabled)
{
    m_enabledForUser = enabled;
    m_borderWidth = 2;
    m_outerBorder = false;
    m_borderColor = RestyleBorder;
    BorderSelectionColor = SelectColor;
    BorderDeselectColor = DeselectColor;
    m_flatColor = Flat;
    restyle();
}

void TQyxMenuButton::setHighLighted(bool highLighted)
{
    m_highLighted = highLighted;
    restyle();
}

void TQyxMenuButton::setBorderColor(const QColor &color)
{
    // Mouse moves call this many times, so it repaints only when the colour really changes.
    if (m_borderColor == color)
        return;
    m_borderColor = color;
    update();
}

void TQyxMenuButton::restyle()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(true);
    m_shortcut->setFont(font);
    m_title->setFont(font);

    const QString text = m_enabledForUser ? QStringLiteral("black") : QStringLiteral("grey");
    const QColor titleBack = m_highLighted ? Highlight : QApplication::palette().color(QPalette::Button);
    m_shortcut->setStyleSheet(QStringLiteral("QLabel { background-color: white; color: %1; "
                                             "border: none; border-right: 1px solid %2; }")
                                  .arg(text, rgb(m_flatColor)));
    m_title->setStyleSheet(QStringLiteral("QLabel { background-color: %1; color: %2; border: none; "
                                          "padding-left: 8px; }")
                               .arg(rgb(titleBack), text));
    // Border, then the one-pixel inner flat border; the outer flat border only when it is on.
    const int inset = m_borderWidth + 1 + (m_outerBorder ? 1 : 0);
    // Example: with the style from setEnabledForUser, width 2 and no outer border, the inset is 2
    // + 1 + 0 = 3 pixels.
    layout()->setContentsMargins(inset, inset, inset, inset);
    update();
}

void TQyxMenuButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QRect area = rect();
    // Drawn from the outside in: an optional one-pixel flat line, the border colour fill, then a
    // one-pixel flat line inside it. The panels cover everything else.
    if (m_outerBorder) {
        painter.setPen(m_flatColor);
        painter.drawRect(area.adjusted(0, 0, -1, -1));
        area.adjust(1, 1, -1, -1);
    }
    painter.fillRect(area, m_borderColor);
    area.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    painter.setPen(m_flatColor);
    painter.drawRect(area.adjusted(0, 0, -1, -1));
}

bool TQyxMenuButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_shortcut || watched == m_title) {
        if (event->type() == QEvent::MouseButtonPress) {
            PanelMouseDown(static_cast<QMouseEvent *>(event)->button());
            // Returning true consumes the press, so the label itself never handles it.
            return true;
        }
        if (event->type() == QEvent::MouseMove)
            PanelMouseMove();
    }
    return QWidget::eventFilter(watched, event);
}

void TQyxMenuButton::leaveEvent(QEvent *event)
{
    MouseLeft();
    QWidget::leaveEvent(event);
}

void TQyxMenuButton::PanelMouseDown(Qt::MouseButton button)
{
    if (!m_enabledForUser)
        return;
    try {
        if (OnMenubuttonClick)
            OnMenubuttonClick(this, MenuValue, button == Qt::RightButton);
        if (button == Qt::LeftButton && m_action)
            m_action->trigger();
    } catch (...) {
        // A menu click never takes the window down.
    }
}

void TQyxMenuButton::PanelMouseMove()
{
    // A disabled button, or one without a title, shows red on hover instead of the selection
    // colour.
    setBorderColor(m_enabledForUser && !m_captionTitle.isEmpty() ? BorderSelectionColor : QColor(Qt::red));
}

void TQyxMenuButton::MouseLeft()
{
    setBorderColor(BorderDeselectColor);
}
