/*
 * Builds the common working window: a white header row of labels, the title panel, an empty main
 * panel that derived windows fill, and a toolbar whose close command is kept last. The window
 * context is held through a QPointer, so a destroyed context reads as null. It fills the
 * application and user labels at construction and feeds the next-match label on each titleChanged
 * and on each show. showEvent styles the window once and then sizes it to the primary screen while
 * FullScreen is set. changeEvent passes a minimize on to MinimizeApplication.
 */
#include "common/frmstandard.h"

#include "common/windowcontext.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Draws the clock at run time on a 24x24 transparent pixmap: a navy ring with a white face and two
// hands from the centre (12,12), one up to (12,6) and one to (16,14).
QPixmap clockPixmap()
{
    QPixmap pixmap(24, 24);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0, 0, 128), 2));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(2, 2, 20, 20));
    painter.drawLine(QPointF(12, 12), QPointF(12, 6));
    painter.drawLine(QPointF(12, 12), QPointF(16, 14));
    return pixmap;
}

// Every header label gets the same Arial font; only the point size and the weight differ per call.
QLabel *headerLabel(const QString &name, int pointSize, bool bold)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

} // namespace

TfrmStandard::TfrmStandard(TWindowContext *context, QWidget *parent)
    : TQyxFramedDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_context(context)
{
    setObjectName(QStringLiteral("frmStandard"));
    // This size only lasts while FullScreen is false, because showEvent replaces the geometry
    // otherwise.
    resize(1008, 698);

    auto *header = new QWidget;
    header->setObjectName(QStringLiteral("pnlHeader"));
    // Without autoFillBackground the palette's white Window colour is not painted, and the header
    // would show the parent's background.
    header->setAutoFillBackground(true);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, Qt::white);
    header->setPalette(palette);

    m_lblApplication = headerLabel(QStringLiteral("lblApplication"), 12, true);
    m_lblUser = headerLabel(QStringLiteral("lblUser"), 10, false);
    m_lblHelpdesk = headerLabel(QStringLiteral("lblHelpdesk"), 10, false);
    // This label only carries the clock pixmap; its font has no text to apply to.
    m_imStandardMatchTime = headerLabel(QStringLiteral("imStandardMatchTime"), 10, false);
    m_imStandardMatchTime->setPixmap(clockPixmap());
    m_lblStandardNextMatchInfo = headerLabel(QStringLiteral("lblStandardNextMatchInfo"), 11, true);
    m_imKVZ = headerLabel(QStringLiteral("imKVZ"), 20, true);
    m_imKVZ->setText(QStringLiteral("MIRVEL"));
    m_imKVZ->setStyleSheet(QStringLiteral("QLabel#imKVZ { color: navy; }"));

    auto *lines = new QVBoxLayout;
    lines->setSpacing(0);
    lines->addWidget(m_lblApplication);
    lines->addWidget(m_lblUser);
    lines->addWidget(m_lblHelpdesk);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(8, 4, 8, 4);
    headerLayout->addLayout(lines);
    // The two stretches of equal factor hold the clock and the next-match text in the middle,
    // between the text lines on the left and the logo on the right.
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_imStandardMatchTime);
    headerLayout->addWidget(m_lblStandardNextMatchInfo);
    headerLayout->addStretch(1);
    headerLayout->addWidget(m_imKVZ);

    m_pnlTitle = new TQyxTitlePanel;
    m_pnlTitle->setObjectName(QStringLiteral("PNLTITLE"));
    connect(m_pnlTitle, &TQyxTitlePanel::doubleClicked, this, &TfrmStandard::pnlTitleDblClick);

    m_pnlMain = new QWidget;
    m_pnlMain->setObjectName(QStringLiteral("pnlMain"));

    m_toolbar = new TQyxToolBar;
    // F12 and Escape both run acCloseExecute, which is virtual, so a derived window can change
    // what closing does. The caption is also the key that addCommand uses to find this button
    // again.
    m_toolbar->addCommand(QStringLiteral("F12 : AFSLUITEN"),
                          {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)},
                          [this] { acCloseExecute(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(header);
    layout->addWidget(m_pnlTitle);
    // Only the main panel has a stretch factor, so it takes all the height that the header, the
    // title and the toolbar leave.
    layout->addWidget(m_pnlMain, 1);
    layout->addWidget(m_toolbar);

    // Without a context the application and user labels stay empty and no title updates arrive.
    if (m_context) {
        m_lblApplication->setText(m_context->applicationText());
        m_lblUser->setText(m_context->userText());
        // The next-match label follows every title change, as the main window's title does.
        connect(m_context, &TWindowContext::titleChanged, this, &TfrmStandard::UpdateNextMatchInfo);
    }
    // The helpdesk label always gets its prefix; without a context the number after it is empty.
    m_lblHelpdesk->setText(QStringLiteral("HELPDESK : ") +
                           (m_context ? m_context->helpdeskNumber() : QString()));
}

TfrmStandard::~TfrmStandard() = default;

void TfrmStandard::setTitle(const QString &title)
{
    m_pnlTitle->setCaption(title);
    setWindowTitle(title);
}

QAction *TfrmStandard::addCommand(const QString &caption, const QList<QKeySequence> &keys,
                                  std::function<void()> handler)
{
    QAction *action = m_toolbar->addCommand(caption, keys, std::move(handler));
    // The close command stays the last button; the bar's stretch stays behind it.
    auto *layout = qobject_cast<QBoxLayout *>(m_toolbar->layout());
    QToolButton *close = m_toolbar->button(QStringLiteral("F12 : AFSLUITEN"));
    // If the toolbar's layout is not a box layout, or no button carries the close caption, the new
    // command stays where the toolbar put it.
    if (layout && close) {
        layout->removeWidget(close);
        // removeWidget has already lowered the count by one, so count() - 1 is the slot just
        // before the final layout item.
        layout->insertWidget(layout->count() - 1, close);
    }
    return action;
}

void TfrmStandard::UpdateNextMatchInfo(const QString &text)
{
    m_lblStandardNextMatchInfo->setText(text);
}

void TfrmStandard::acCloseExecute()
{
    close();
}

void TfrmStandard::showEvent(QShowEvent *event)
{
    // A show caused by switching the frame (changingFrame) returns here, so the sizeable or
    // maximized state chosen by the double click is not replaced by the screen geometry.
    QDialog::showEvent(event);
    if (changingFrame())
        return;
    // m_styled limits StyleForm to the first show; later shows of the same window skip it.
    if (!m_styled) {
        m_styled = true;
        StyleForm(this);
    }
    if (FullScreen) {
        if (QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->geometry());
        else
            setGeometry(0, 0, 1024, 768);
    }
    // The constructor leaves the next-match label empty; it gets its first text here and
    // afterwards follows titleChanged.
    if (m_context)
        m_lblStandardNextMatchInfo->setText(m_context->titleText());
}

void TfrmStandard::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // WindowStateChange arrives for every state change; only a change that leaves this window
    // minimized is passed to MinimizeApplication.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        MinimizeApplication(this);
}
