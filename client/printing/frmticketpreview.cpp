#include "frmticketpreview.h"

#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QVBoxLayout>

TfrmTicketPreview::TfrmTicketPreview(const QImage &ticket, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmTicketPreview"));

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pnlFrame"));
    frame->setStyleSheet(QStringLiteral("QFrame#pnlFrame { border: 2px solid navy; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize); // as large as the ticket
    outer->addWidget(frame);

    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("VOORBEELD LABEL"));
    // Frameless, but the task bar and the desktop's window list still name it.
    setWindowTitle(m_pnlTitle->caption());
    m_pnlTitle->setDragMovesWindow(true);

    // Grey around the ticket shows where the white ticket ends.
    auto *body = new QWidget;
    body->setObjectName(QStringLiteral("pnlTicket"));
    body->setStyleSheet(QStringLiteral("QWidget#pnlTicket { background: #a0a0a0; }"));
    m_imgTicket = new QLabel;
    m_imgTicket->setObjectName(QStringLiteral("imgTicket"));
    m_imgTicket->setPixmap(QPixmap::fromImage(ticket));
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(16, 16, 16, 16);
    bodyLayout->addWidget(m_imgTicket, 0, Qt::AlignCenter);

    m_toolbar = new TQyxToolBar;
    m_toolbar->addCommand(QStringLiteral("F12 : SLUITEN"),
                          {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)}, [this] { accept(); });

    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(body, 1);
    layout->addWidget(m_toolbar);
}

void ShowTicketPreview(const QImage &ticket)
{
    const QPointer<QWidget> owner = QApplication::activeWindow();
    QPointer<TfrmTicketPreview> dialog = new TfrmTicketPreview(ticket, owner);
    StyleForm(dialog);
    dialog->exec();
    // Not every window manager hands the keyboard back to the window that asked.
    if (owner && owner->isVisible())
        owner->activateWindow();
    delete dialog; // null when the parent took it along
}
