/*
 * Shows the buffered lines of the local error log in one read-only editor window. The window is
 * created hidden on first request and freed by destroyInstance. The error log adds, reads and
 * empties lines through appendLine, lines and clearLines. The toolbar commands save the buffer to
 * a chosen text file or print it, and report their own failures through LogError into this same
 * buffer. Minimizing the window minimizes the whole application.
 */
#include "toolkit/frmlocallog.h"

#include "toolkit/errorlog.h"
#include "toolkit/qyxframeddialog.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>
#include <QSaveFile>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The one window. It has no parent, so nothing frees it except destroyInstance.
TfrmLocalLog *g_instance = nullptr;
} // namespace

TfrmLocalLog *TfrmLocalLog::instance()
{
    if (!g_instance)
        g_instance = new TfrmLocalLog;
    return g_instance;
}

bool TfrmLocalLog::exists()
{
    return g_instance != nullptr;
}

void TfrmLocalLog::destroyInstance()
{
    // Clearing the pointer makes exists() false, and the next instance() call builds a fresh,
    // empty window.
    delete g_instance;
    g_instance = nullptr;
}

TfrmLocalLog::TfrmLocalLog(QWidget *parent)
    : QDialog(parent), m_reLogging(new QPlainTextEdit(this)), m_toolBar(new TQyxToolBar(this))
{
    setObjectName(QStringLiteral("frmLocalLog"));
    setWindowTitle(QStringLiteral("LOGGING"));
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    resize(863, 563);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *title = new TQyxTitlePanel(QStringLiteral("LOGGING"), this);
    title->setObjectName(QStringLiteral("pnlTitle"));
    layout->addWidget(title);

    m_reLogging->setObjectName(QStringLiteral("reLogging"));
    m_reLogging->setReadOnly(true);
    // Without wrapping, each logged line stays one visual line, matching how lines() splits the
    // text on '\n'.
    m_reLogging->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(m_reLogging, 1);

    m_toolBar->addCommand(QStringLiteral("OPSLAAN"), {QKeySequence(Qt::ALT | Qt::Key_S)},
                          [this] { acSaveExecute(); });
    m_toolBar->addCommand(QStringLiteral("AFDRUKKEN"), {QKeySequence(Qt::ALT | Qt::Key_P)},
                          [this] { acPrintExecute(); });
    m_toolBar->addCommand(QStringLiteral("AFSLUITEN"), {QKeySequence(Qt::Key_Escape)}, [this] { close(); });
    layout->addWidget(m_toolBar);

    // Placed after the resize, so rect() already has the final size and the window lands centred
    // on the primary screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    StyleForm(this);
}

QStringList TfrmLocalLog::lines() const
{
    const QString text = m_reLogging->toPlainText();
    // An empty editor gives no lines rather than one empty line, so the error log writes no file
    // while nothing is buffered.
    if (text.isEmpty())
        return {};
    return text.split(QLatin1Char('\n'));
}

void TfrmLocalLog::appendLine(const QString &line)
{
    m_reLogging->appendPlainText(line);
}

void TfrmLocalLog::clearLines()
{
    m_reLogging->clear();
}

bool TfrmLocalLog::saveToFile(const QString &fileName)
{
    if (fileName.isEmpty())
        return false;
    QString text;
    // Each line gets its own trailing newline, so the file ends with one.
    for (const QString &line : lines())
        text += line + QLatin1Char('\n');
    QSaveFile file(fileName);
    // QSaveFile writes to a temporary file and replaces the target on commit. When no temporary
    // file can be created beside the target, it writes to the target directly instead.
    file.setDirectWriteFallback(true);
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0 && file.commit();
}

void TfrmLocalLog::acSaveExecute()
{
    try {
        QFileDialog dialog(this, QStringLiteral("OPSLAAN"), QDir::homePath(),
                           QStringLiteral("Text bestanden (*.txt)"));
        dialog.setObjectName(QStringLiteral("dlgSave"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QStringLiteral("txt"));
        // A cancelled dialog or a dialog with no selection leaves without any message.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        const QString fileName = dialog.selectedFiles().constFirst();
        // The failure becomes a line in this same buffer, so it is shown and saved with the rest.
        if (!saveToFile(fileName))
            LogError(QStringLiteral("acSaveExecute : cannot write ") + fileName);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("acSaveExecute : ") + QString::fromUtf8(e.what()));
    }
}

void TfrmLocalLog::printTo(QPrinter *printer)
{
    // Stamping the document name with the current date and time tells printouts apart.
    printer->setDocName(QStringLiteral("LOGGING ") +
                        QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy HH:mm:ss")));
    m_reLogging->print(printer);
}

void TfrmLocalLog::acPrintExecute()
{
    try {
        QPrinter printer;
        QPrintDialog dialog(&printer, this);
        dialog.setObjectName(QStringLiteral("dlgPrint"));
        if (dialog.exec() == QDialog::Accepted)
            printTo(&printer);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("acPrintExecute : ") + QString::fromUtf8(e.what()));
    }
}

void TfrmLocalLog::changeEvent(QEvent *event)
{
    // The base class handles the event first, so the window state is already updated when
    // isMinimized() is checked.
    QDialog::changeEvent(event);
    // The log window stands for the whole program: minimizing it takes every other window along.
    if (event->type() == QEvent::WindowStateChange && isMinimized())
        MinimizeApplication(this);
}
