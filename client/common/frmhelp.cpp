/*
 * Shows a read-only plain text in a modal "INFO" dialog with a title panel and one F12/Esc command
 * that accepts it. ShowInfo builds that dialog on the stack, styles it and runs it until it is
 * closed.
 */
#include "common/frmhelp.h"

#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QTextEdit>
#include <QVBoxLayout>

TfrmHelp::TfrmHelp(const QString &text, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmHelp"));
    setWindowTitle(QStringLiteral("INFO"));
    setModal(true);
    resize(560, 380);
    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("INFO"));
    m_reInfo = new QTextEdit;
    m_reInfo->setObjectName(QStringLiteral("reInfo"));
    m_reInfo->setReadOnly(true);
    // Plain text: nothing in it is loaded or followed.
    m_reInfo->setAcceptRichText(false);
    m_reInfo->setPlainText(text);
    auto *toolbar = new TQyxToolBar;
    toolbar->addCommand(
        QStringLiteral("F12 : AFSLUITEN"), {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)},
        [this] { accept(); }, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(m_reInfo, 1);
    layout->addWidget(toolbar);
}

void ShowInfo(const QString &text, QWidget *parent)
{
    // Without a parent, the active window becomes the owner. The dialog lives on the stack and is
    // destroyed when exec() returns.
    TfrmHelp window(text, parent ? parent : QApplication::activeWindow());
    StyleForm(&window);
    window.exec();
}
