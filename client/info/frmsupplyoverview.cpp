/*
 * Builds and opens the grower's lot overview. The window puts a sale-channel legend above a
 * standard overview grid bound to the shared tblSupplyFilteredKweker set. The opener saves that
 * set's filter and clears it, creates the window, refetches the set and runs the window modally. A
 * scope guard puts the saved filter back on every exit, both when exec returns and when an
 * exception is caught and logged. The destructor unbinds the grid from the set, which belongs to
 * dm and outlives the window.
 */
#include "info/frmsupplyoverview.h"

#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxlegend.h"
#include "toolkit/salechannelcolors.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QScopeGuard>
#include <QVBoxLayout>

#include <exception>

namespace {

using Column = TQyxGridColumn;
using Kind = TQyxGridColumn::Kind;

} // namespace

TfrmSupplyOverview::TfrmSupplyOverview(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandardOverview(&shell, parent), m_legend(new TQyxLegend)
{
    setObjectName(QStringLiteral("frmSupplyOverview"));
    setTitle(QStringLiteral("AANVOER OVERZICHT"));

    // The legend gets its own bar. The stretch pushes it to the right, and inserting at index 0
    // places the bar above the grid. If the main panel's layout is not a QVBoxLayout, the bar is
    // never added.
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 2);
    row->addStretch(1);
    AddSaleChannelLegend(m_legend);
    row->addWidget(m_legend);
    if (auto *body = qobject_cast<QVBoxLayout *>(pnlMain()->layout()))
        body->insertWidget(0, bar);

    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    grid->setFooterVisible(true);
    // The legend and this styler both come from the sale-channel colour helpers, so the cell
    // colours line up with the legend's entries.
    grid->setCellStyler(SaleChannelStyler());
    grid->setDataSet(&dm.tblSupplyFilteredKweker);
    // The grid opens sorted by lot number, ascending. The column is looked up by its field name,
    // so reordering Columns() does not break this.
    grid->setColumnSortOrder(grid->columnIndex(QStringLiteral("splid")), Column::SortOrder::Ascending);
}

TfrmSupplyOverview::~TfrmSupplyOverview()
{
    // The set is dm's and stays alive after the window. Detaching it here leaves no binding to a
    // grid that is about to be destroyed.
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmSupplyOverview::Columns()
{
    // The footer setup below matches these columns by field name, not by position.
    QList<Column> columns{
        GridColumn(QStringLiteral("splauction"), QString(), 40, Kind::Boolean, false),
        GridColumn(QStringLiteral("splid"), QStringLiteral("PARTIJNR"), 80, Kind::Integer),
        GridColumn(QStringLiteral("splhalllocation"), QStringLiteral("HAL"), 60, Kind::Text, false),
        GridColumn(QStringLiteral("cultivarname"), QStringLiteral("CULTIVAR"), 150),
        GridColumn(QStringLiteral("sexname"), QStringLiteral("GROEP"), 90),
        GridColumn(QStringLiteral("divisionname"), QStringLiteral("INDELING"), 90),
        GridColumn(QStringLiteral("sizename"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("conditionname"), QStringLiteral("KLASSE"), 100),
        GridColumn(QStringLiteral("emballagename"), QStringLiteral("FUST"), 80),
        GridColumn(QStringLiteral("splboxesoriginal"), QStringLiteral("AANTAL"), 60, Kind::Integer),
        GridColumn(QStringLiteral("splboxes"), QStringLiteral("RESTANT"), 60, Kind::Integer),
        GridColumn(QStringLiteral("splboxcontent"), QStringLiteral("INHOUD"), 60, Kind::Integer),
        GridColumn(QStringLiteral("splRest"), QStringLiteral("RESTKRAT"), 65, Kind::Integer),
        GridColumn(QStringLiteral("spltotalamount"), QStringLiteral("TOTAAL"), 80, Kind::Integer),
        GridColumn(QStringLiteral("splsaleprice"), QStringLiteral("PRIJS"), 90, Kind::Currency),
        GridColumn(QStringLiteral("splIsSelect"), QString(), 40, Kind::Boolean, false),
    };
    for (Column &column : columns) {
        // PARTIJNR's footer counts the lots and carries the "Aantal = " format text. AANTAL and
        // RESTANT total their box counts, and RESTANT uses the format "0".
        if (column.fieldName == QLatin1String("splid")) {
            column.footer = Column::Summary::Count;
            column.footerFormat = QStringLiteral("Aantal = ");
        } else if (column.fieldName == QLatin1String("splboxesoriginal")) {
            column.footer = Column::Summary::Sum;
        } else if (column.fieldName == QLatin1String("splboxes")) {
            column.footer = Column::Summary::Sum;
            column.footerFormat = QStringLiteral("0");
        }
    }
    return columns;
}

bool OpenSupplyOverview(TdmKVZClient &dm, TShellContext &shell)
{
    // This is a reference to dm's set, so the filter changes made here reach every other window
    // that uses it.
    kit::ClientDataSet &lots = dm.tblSupplyFilteredKweker;
    const QString filter = lots.filter();
    const bool filtered = lots.isFiltered();
    // Supply entry and the bid overview find their lots as they left them.
    const auto restore = qScopeGuard([&] { TdmKVZClient::DataSetFilter(&lots, filter, filtered, true); });
    // The pointer starts as null, so the delete in the catch does nothing if the constructor
    // throws.
    TfrmSupplyOverview *window = nullptr;
    try {
        // The filter comes off before the window exists and before the refetch, so the grid shows
        // every lot of the grower.
        TdmKVZClient::DataSetFilter(&lots, QString(), false, false);
        window = new TfrmSupplyOverview(dm, shell, QApplication::activeWindow());
        // The refresh runs after the constructor has bound the grid, so the grid receives the
        // refetched rows.
        TdmKVZClient::RefreshDataSet(&lots);
        window->setWindowModality(Qt::ApplicationModal);
        StyleForm(window);
        TdmKVZClient::MaximizeForm(window);
        // exec blocks until the user closes the window. The window is deleted on both the normal
        // and the error path.
        window->exec();
        delete window;
        return true;
    } catch (const std::exception &error) {
        delete window;
        // The error is logged under the function's name. The scope guard restores the filter after
        // this return, just as it does on success.
        LogError(QStringLiteral("OpenSupplyOverview : ") + ErrorText(error));
        return false;
    }
}
