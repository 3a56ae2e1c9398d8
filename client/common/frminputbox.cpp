/*
 * Asks for one line of text in a frameless 636 × 115 dialog drawn inside a 1 px navy frame. The
 * layout places only the title, body and toolbar; an event filter on the body calls placeField()
 * on every resize to centre the label and field and stretch the field. InputText opens the dialog
 * over the active window, writes the trimmed text back into value and returns whether OK was
 * chosen; an exception is logged and gives false.
 */
#include "common/frminputbox.h"

#include "toolkit/errorlog.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace {
constexpr int Border = 1;
constexpr int LabelLeft = 8;
constexpr int FieldGap = 30;        // between the label and the field
constexpr int FieldRightSpace = 60; // between the field and the dialog's right edge
} // namespace

TfrmInputBox::TfrmInputBox(const QString &title, const QString &label, const QString &value, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmInputBox"));
    setFixedSize(636, 115);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pnlFrame"));
    frame->setStyleSheet(QStringLiteral("QFrame#pnlFrame { border: %1px solid navy; }").arg(Border));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    // The dialog has no frame of its own, so dragging the title panel moves the window.
    m_pnlTitle = new TQyxTitlePanel(title.toUpper());
    m_pnlTitle->setDragMovesWindow(true);

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("pnlInput"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(true);
    m_lblInput = new QLabel(label, m_body);
    m_lblInput->setObjectName(QStringLiteral("lblInput"));
    m_lblInput->setFont(font);
    m_edInput = new QLineEdit(value, m_body);
    m_edInput->setObjectName(QStringLiteral("edInput"));
    m_edInput->setFont(font);
    // The body is at least 12 px taller than the field, which leaves room around the centred
    // field.
    m_body->setMinimumHeight(m_edInput->sizeHint().height() + 12);
    // The filter places the label and field by hand each time the body is resized.
    m_body->installEventFilter(this);

    auto *toolbar = new TQyxToolBar;
    toolbar->addCommand(QStringLiteral("F2 : OK"),
                        {QKeySequence(Qt::Key_F2), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
                        [this] { accept(); });
    toolbar->addCommand(QStringLiteral("F12 : ANNULEER"),
                        {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)}, [this] { reject(); });

    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(Border, Border, Border, Border);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(m_body, 1);
    layout->addWidget(toolbar);

    m_edInput->setFocus();
}

bool TfrmInputBox::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_body && event->type() == QEvent::Resize)
        placeField();
    return QDialog::eventFilter(watched, event);
}

void TfrmInputBox::placeField()
{
    const int fieldHeight = m_edInput->sizeHint().height();
    // Centres the field vertically: a body 50 px high and a field 24 px high give top 13.
    const int top = (m_body->height() - fieldHeight) / 2;
    m_lblInput->adjustSize();
    m_lblInput->move(LabelLeft, top + (fieldHeight - m_lblInput->height()) / 2);
    // geometry().right() is the label's last pixel column, so + 1 is the first free column, and
    // the field starts 30 px after it.
    const int fieldLeft = m_lblInput->geometry().right() + 1 + FieldGap;
    // The field's right edge is 60 px in from the dialog's right edge, mapped into body
    // coordinates. For a 636 px dialog that is x 576 in dialog terms, less the body's offset.
    const int fieldRight = m_body->mapFrom(this, QPoint(width() - FieldRightSpace, 0)).x();
    // The field keeps at least 20 px width even when a long label leaves less.
    m_edInput->setGeometry(fieldLeft, top, qMax(20, fieldRight - fieldLeft), fieldHeight);
}

bool InputText(const QString &title, const QString &label, QString &value)
{
    try {
        const QPointer<QWidget> owner = QApplication::activeWindow();
        // Both pointers are guarded because exec() runs a nested event loop in which the owner or
        // the dialog could be deleted. The check below stops a deleted dialog from being used.
        QPointer<TfrmInputBox> dialog = new TfrmInputBox(title, label, value, owner);
        StyleForm(dialog);
        const int result = dialog->exec();
        // Not every window manager hands the keyboard back to the window that asked.
        if (owner && owner->isVisible())
            owner->activateWindow();
        if (!dialog)
            return false;
        // value receives the trimmed text whether the dialog was accepted or cancelled.
        value = dialog->edInput()->text().trimmed();
        // The dialog was created with new, so it is deleted here instead of living on with its
        // owner.
        delete dialog;
        return result == QDialog::Accepted;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("InputText : ") + QString::fromUtf8(e.what()));
    }
    return false;
}
