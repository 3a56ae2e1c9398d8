/*
 * Builds the fixed base of the edit dialogs: a title panel, a main panel for subclasses to fill,
 * and a toolbar whose F2 and F12/Esc commands call the virtual OK and cancel handlers. Those
 * handlers set the result flag before accepting or rejecting, so resultFlag() reads true only
 * after OK. The form style is applied once, on the first show that is not part of a frame change.
 */
#include "common/frmeditstandard.h"

#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QVBoxLayout>

namespace {

constexpr int FixedWidth = 643;
constexpr int FixedHeight = 504;
// A single border with only the system menu.
constexpr Qt::WindowFlags FixedHints =
    Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;

} // namespace

// The size is fixed at 643 × 504 with a single border and only the system menu.
TfrmEditStandard::TfrmEditStandard(QWidget *parent) : TQyxFramedDialog(parent, Qt::Dialog | FixedHints)
{
    setObjectName(QStringLiteral("frmEditStandard"));
    setFixedSize(FixedWidth, FixedHeight);

    m_pnlTitle = new TQyxTitlePanel;
    m_pnlTitle->setObjectName(QStringLiteral("PNLTITLE"));
    connect(m_pnlTitle, &TQyxTitlePanel::doubleClicked, this, &TfrmEditStandard::pnlTitleDblClick);

    m_pnlMain = new QWidget;
    m_pnlMain->setObjectName(QStringLiteral("pnlMain"));

    m_toolbar = new TQyxToolBar;
    // The lambdas call the virtual handlers, so a subclass's override of OK or cancel is what
    // runs.
    m_toolbar->addCommand(QStringLiteral("F2 : OK"), {QKeySequence(Qt::Key_F2)}, [this] { acOKExecute(); });
    m_toolbar->addCommand(QStringLiteral("F12 : ANNULEER"),
                          {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)},
                          [this] { acCancelExecute(); });

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    // Stretch 1 gives the main panel all the spare height between the title and the toolbar.
    layout->addWidget(m_pnlMain, 1);
    layout->addWidget(m_toolbar);
}

void TfrmEditStandard::acOKExecute()
{
    m_result = true;
    accept();
}

void TfrmEditStandard::acCancelExecute()
{
    m_result = false;
    reject();
}

void TfrmEditStandard::setTitle(const QString &title)
{
    m_pnlTitle->setCaption(title);
    setWindowTitle(title);
}

void TfrmEditStandard::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Styling is skipped while changingFrame() reports true. m_styled keeps later shows from
    // styling the form again.
    if (!m_styled && !changingFrame()) {
        m_styled = true;
        StyleForm(this);
    }
}
