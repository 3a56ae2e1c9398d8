/*
 * Builds the country-pick dialog over the data module's tblCountry and runs it modally. The grid
 * is bound straight to the table, so the table's current row after the dialog closes is the
 * selection. SelectCountry opens the table when needed, reads ctyudb only after a confirmed close,
 * and logs any exception and returns false.
 */
#include "supply/frmcountryselect.h"

#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"

#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

namespace {

} // namespace

TfrmCountrySelect::TfrmCountrySelect(TdmKVZClient &dm, QWidget *parent) : TfrmEditStandard(parent)
{
    setObjectName(QStringLiteral("frmCountrySelect"));
    setTitle(QStringLiteral("LAND SELECTIE"));
    m_grid = new TQyxGrid(pnlMain());
    m_grid->setObjectName(QStringLiteral("cxGrid"));
    m_grid->setColumns({GridColumn("ctydescription", "LAND", 400), GridColumn("ctyudb", "AFKORTING", 100)});
    m_grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setDataSet(&dm.tblCountry);
    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    // A double click runs the same confirmation as the dialog's OK command.
    connect(m_grid, &TQyxGrid::rowDoubleClicked, this, [this](int) { acOKExecute(); });
}

bool SelectCountry(TdmKVZClient &dm, QString &code)
{
    try {
        kit::ClientDataSet &countries = dm.tblCountry;
        // The grid only shows what the set holds, so a closed table is opened before the dialog is
        // built.
        if (!countries.isActive())
            countries.open();
        auto dialog = std::make_unique<TfrmCountrySelect>(dm);
        dialog->exec();
        if (!dialog->resultFlag())
            return false;
        // Read from the table's current row, which is where the grid bound to it was left.
        code = countries.fieldByName(QStringLiteral("ctyudb")).asString();
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("OpenCountrySelect : ") + ErrorText(e));
        return false;
    }
}
