/*
 * Shows a long plain text, read-only, in a frameless modal window with a title panel and a toolbar
 * for close, cancel and print. setContent fills in the title, the text and the cancel choice. The
 * close and cancel commands store the answer and end the dialog. Print sends the document to the
 * default printer, or through the print dialog when there is none. ShowNewsletter builds the
 * window on the stack, centres it on the primary screen and returns its answer.
 */
#include "common/frmnewsletter.h"

#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QDate>
#include <QGuiApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScreen>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The cancel caption is also the key for finding its toolbar button, so it must stay equal to the
// text given to addCommand.
const QString CloseCaption = QStringLiteral("AFSLUITEN");
const QString CancelCaption = QStringLiteral("F12 : ANNULEER");
const QString PrintCaption = QStringLiteral("&AFDRUKKEN");

} // namespace

TfrmNewsletter::TfrmNewsletter(QWidget *parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("frmNewsletter"));
    setWindowTitle(QStringLiteral("NIEUWSBRIEF"));
    setModal(true);
    resize(760, 540);

    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("NIEUWSBRIEF"), this);
    m_pnlTitle->setObjectName(QStringLiteral("PNLTITLE"));
    m_pnlTitle->setDragMovesWindow(true);

    m_reNewsletter = new QTextEdit(this);
    m_reNewsletter->setObjectName(QStringLiteral("reNewsletter"));
    m_reNewsletter->setReadOnly(true);
    // Only plain text is taken, and setContent fills the field with setPlainText.
    m_reNewsletter->setAcceptRichText(false);
    QPalette white = m_reNewsletter->palette();
    white.setColor(QPalette::Base, Qt::white);
    m_reNewsletter->setPalette(white);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(11);
    m_reNewsletter->setFont(font);

    m_toolbar = new TQyxToolBar(this);
    // Escape is bound to close, not to cancel, so Esc answers true.
    m_acClose = m_toolbar->addCommand(
        CloseCaption,
        {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
        [this] { acCloseExecute(); }, this);
    m_acCancel = m_toolbar->addCommand(
        CancelCaption, {QKeySequence(Qt::Key_F12)}, [this] { acCancelExecute(); }, this);
    m_acPrint = m_toolbar->addCommand(
        PrintCaption, {QKeySequence(Qt::ALT | Qt::Key_A)}, [this] { acPrintExecute(); }, this);
    // Cancel starts hidden, both the action and its button. setContent shows both only when a
    // cancel choice is asked for.
    m_acCancel->setVisible(false);
    if (QToolButton *cancel = m_toolbar->button(CancelCaption))
        cancel->setVisible(false);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(m_reNewsletter, 1);
    layout->addWidget(m_toolbar);
    setStyleSheet(QStringLiteral("TfrmNewsletter { border: 1px solid rgb(128, 128, 128); }"));
}

void TfrmNewsletter::setContent(const QString &text, const QString &title, bool withCancel)
{
    // With an empty title the close caption is left alone, so a cancel choice without a title
    // still has "AFSLUITEN" beside it.
    if (!title.isEmpty()) {
        m_pnlTitle->setCaption(title);
        setWindowTitle(title);
        m_acClose->setText(withCancel ? QStringLiteral("OK") : CloseCaption);
    }
    m_acCancel->setVisible(withCancel);
    if (QToolButton *cancel = m_toolbar->button(CancelCaption))
        cancel->setVisible(withCancel);
    m_reNewsletter->setPlainText(text);
}

void TfrmNewsletter::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A text to read, not a field to fill in: white, also while it has the focus.
    m_reNewsletter->setStyleSheet(QStringLiteral("QTextEdit { background-color: white; border: none; }"));
}

void TfrmNewsletter::acCloseExecute()
{
    m_answer = true;
    accept();
}

void TfrmNewsletter::acCancelExecute()
{
    m_answer = false;
    reject();
}

QString TfrmNewsletter::printTitle()
{
    // The date is written as day-month-year with dashes.
    return QStringLiteral("NIEUWSBRIEF ") + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
}

void TfrmNewsletter::printTo(QPrinter *printer)
{
    // A null printer prints nothing.
    if (!printer)
        return;
    printer->setDocName(printTitle());
    m_reNewsletter->document()->print(printer);
}

void TfrmNewsletter::acPrintExecute()
{
    try {
        // With a default printer the text goes there at once, without a dialog.
        const QPrinterInfo target = QPrinterInfo::defaultPrinter();
        if (!target.isNull()) {
            QPrinter printer(target);
            printTo(&printer);
            return;
        }
        // Most desktops here have no default printer: the print dialog lets the user pick one or save a PDF,
        // where a silent return would look as if the text had been printed.
        QPrinter printer;
        printer.setDocName(printTitle());
        QPrintDialog dialog(&printer, this);
        // Nothing is printed when the dialog is cancelled.
        if (dialog.exec() == QDialog::Accepted)
            printTo(&printer);
    } catch (...) {
        // Printing the text is a convenience; failures are ignored.
    }
}

bool ShowNewsletter(const QString &text, const QString &title, bool withCancel)
{
    // Empty or whitespace-only text returns false before any window is built.
    if (text.trimmed().isEmpty())
        return false;
    try {
        TfrmNewsletter window(QApplication::activeWindow());
        window.setContent(text, title, withCancel);
        StyleForm(&window);
        if (const QScreen *screen = QGuiApplication::primaryScreen()) {
            // frameGeometry includes the window frame, so the whole window is centred on the
            // available area.
            QRect frame = window.frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            window.move(frame.topLeft());
        }
        window.exec();
        return window.answer();
    } catch (...) {
        return false;
    }
}
