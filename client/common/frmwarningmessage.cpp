/*
 * Builds the frameless, fixed-size message dialog and runs it modally for ShowWarning and
 * ShowHelpText. Both go through showMessage, which parents the dialog to the active window, styles
 * it, runs exec, hands activation back to the owner and deletes the dialog. It turns Accepted into
 * true and any exception into a log line and false. The kind decides the title, which of the two
 * title icons is visible, and whether the cancel button shows. OK and cancel only call accept and
 * reject.
 */
#include "common/frmwarningmessage.h"

#include "toolkit/errorlog.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The pixmap comes from the given widget's style at 20x20, so it follows the style in use rather
// than an image file.
QLabel *iconLabel(QStyle::StandardPixmap kind, const QString &name, QWidget *style)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setPixmap(style->style()->standardIcon(kind).pixmap(20, 20));
    return label;
}

bool showMessage(const QString &message, TfrmWarningMessage::Kind kind, const QString &routine)
{
    try {
        // Both are QPointer so that they read null if the owner or the dialog is destroyed while
        // exec runs its own event loop.
        const QPointer<QWidget> owner = QApplication::activeWindow();
        QPointer<TfrmWarningMessage> dialog = new TfrmWarningMessage(message, kind, owner);
        StyleForm(dialog);
        const int result = dialog->exec();
        // Not every window manager hands the keyboard back to the window that asked.
        if (owner && owner->isVisible())
            owner->activateWindow();
        delete dialog; // null when the parent took it along
        return result == QDialog::Accepted;
    } catch (const std::exception &e) {
        LogError(routine + QStringLiteral(" : ") + QString::fromUtf8(e.what()));
    } catch (...) {
        LogError(routine + QStringLiteral(" : unknown error"));
    }
    return false;
}

} // namespace

TfrmWarningMessage::TfrmWarningMessage(const QString &message, Kind kind, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_text(QStringLiteral("\r\n") + message.toUpper())
{
    setObjectName(QStringLiteral("frmWarningMessage"));
    setFixedSize(667, 264);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pnlFrame"));
    frame->setStyleSheet(QStringLiteral("QFrame#pnlFrame { border: 2px solid navy; }"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // Warning and Confirmation both get "LET OP!"; only Help gets "HELP".
    m_pnlTitle = new TQyxTitlePanel(kind == Kind::Help ? QStringLiteral("HELP") : QStringLiteral("LET OP!"));
    // Frameless, but the task bar and the desktop's window list still name it.
    setWindowTitle(m_pnlTitle->caption());
    m_pnlTitle->setDragMovesWindow(true);
    m_imgWarning = iconLabel(QStyle::SP_MessageBoxWarning, QStringLiteral("imgWarning"), this);
    m_imgHelp = iconLabel(QStyle::SP_MessageBoxQuestion, QStringLiteral("imgHelp"), this);
    m_pnlTitle->addRightWidget(m_imgWarning);
    m_pnlTitle->addRightWidget(m_imgHelp);
    // Warning shows the warning icon, Confirmation the question icon, and Help neither.
    m_imgWarning->setVisible(kind == Kind::Warning);
    m_imgHelp->setVisible(kind == Kind::Confirmation);

    m_memWarning = new QPlainTextEdit;
    m_memWarning->setObjectName(QStringLiteral("memWarning"));
    m_memWarning->setReadOnly(true);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(12);
    font.setBold(true);
    m_memWarning->setFont(font);
    m_memWarning->setPlainText(m_text);

    m_toolbar = new TQyxToolBar;
    m_toolbar->addCommand(
        QStringLiteral("F2 : OK"),
        {QKeySequence(Qt::Key_F2), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
        [this] { acOKExecute(); });
    m_toolbar->addCommand(QStringLiteral("F12 : ANNULEER"),
                          {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)},
                          [this] { acCancelExecute(); });
    // Only a confirmation shows the cancel button; warnings and help show OK alone.
    m_toolbar->button(QStringLiteral("F12 : ANNULEER"))->setVisible(kind == Kind::Confirmation);

    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(m_memWarning, 1);
    layout->addWidget(m_toolbar);

    // Focus starts on the read-only memo, not on a button.
    m_memWarning->setFocus();
}

bool TfrmWarningMessage::cancelVisible() const
{
    // isHidden reports the button's own hidden flag, so this answers correctly even before the
    // dialog is shown.
    return !m_toolbar->button(QStringLiteral("F12 : ANNULEER"))->isHidden();
}

QString TfrmWarningMessage::text() const
{
    return m_text;
}

void TfrmWarningMessage::acOKExecute()
{
    accept();
}

void TfrmWarningMessage::acCancelExecute()
{
    reject();
}

bool ShowWarning(const QString &message, bool confirmation)
{
    return showMessage(
        message, confirmation ? TfrmWarningMessage::Kind::Confirmation : TfrmWarningMessage::Kind::Warning,
        QStringLiteral("ShowWarning"));
}

bool ShowHelpText(const QString &text)
{
    return showMessage(text, TfrmWarningMessage::Kind::Help, QStringLiteral("ShowHelpText"));
}
