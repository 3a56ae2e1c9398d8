/*
 * Fills the standard window's main panel with one grid, edge to edge, and adds the print and
 * export commands through addCommand, which keeps them in front of the close button. Each command
 * runs inside a try block that writes a std::exception to the error log with the routine's name
 * and shows the user nothing. exportTo also turns such an exception into false.
 */
#include "common/frmstandardoverview.h"

#include "common/qyxgridexport.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"

#include <QTreeView>
#include <QVBoxLayout>
#include <exception>

namespace {

} // namespace

TfrmStandardOverview::TfrmStandardOverview(TWindowContext *context, QWidget *parent)
    : TfrmStandard(context, parent), m_grid(new TQyxGrid)
{
    setObjectName(QStringLiteral("frmStandardOverview"));
    m_grid->setObjectName(QStringLiteral("cxGrid"));
    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The grid gets the whole main panel, since the layout has no margins and no spacing.
    layout->addWidget(m_grid);
    // A list window only reads: whole rows are selected and nothing is edited in place.
    m_grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);

    addCommand(QStringLiteral("F2 : AFDRUKKEN"), {QKeySequence(Qt::Key_F2)}, [this] { acPrintExecute(); });
    addCommand(QStringLiteral("F3 : EXPORT EXCEL"), {QKeySequence(Qt::Key_F3)},
               [this] { acExportExecute(); });
}

void TfrmStandardOverview::acPrintExecute()
{
    try {
        m_report.preview(m_grid, this);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acPrintExecute : ") + ErrorText(error));
    }
}

void TfrmStandardOverview::acExportExecute()
{
    try {
        // askOverwrite is always true here, so an existing file is only replaced after the user
        // confirms.
        ExportGridWithDialog(m_grid, this, true);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acExportExecute : ") + ErrorText(error));
    }
}

bool TfrmStandardOverview::exportTo(const QString &fileName, bool askOverwrite)
{
    try {
        return ExportGridToFile(m_grid, fileName, askOverwrite);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("exportTo : ") + ErrorText(error));
        return false;
    }
}
