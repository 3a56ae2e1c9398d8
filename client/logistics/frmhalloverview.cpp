/*
 * A read-only grid of what stands in the hall, taken from the data module's SpOverviewHall. Rows
 * are sorted by LOCATIE, the box count is summed in the footer, and REST cells above 0 are tinted.
 * ShowHallOverview opens the dataset before the window exists, and a scope guard closes it on
 * every way out.
 */
#include "logistics/frmhalloverview.h"

#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QScopeGuard>
#include <QTreeView>

#include <exception>

namespace {

using Kind = TQyxGridColumn::Kind;

} // namespace

// The same tint the sales statement gives its REST cells.
const QColor TfrmHallOverview::RestColor(183, 183, 255);

TfrmHallOverview::TfrmHallOverview(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandardOverview(&shell, parent)
{
    setObjectName(QStringLiteral("frmHallOverview"));
    setTitle(QStringLiteral("HAL OVERZICHT"));

    TQyxGrid *grid = cxGrid();
    // No edit trigger is set, so cells cannot be edited from the grid.
    grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setColumns(Columns());
    grid->setFooterVisible(true);
    grid->setCellStyler(&TfrmHallOverview::StyleCell);
    grid->setDataSet(&dm.SpOverviewHall);
    // The initial sort uses the grid's index of the LOCATIE field, ascending.
    grid->setColumnSortOrder(grid->columnIndex(QStringLiteral("LOCATIE")),
                             TQyxGridColumn::SortOrder::Ascending);
}

TfrmHallOverview::~TfrmHallOverview()
{
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmHallOverview::Columns()
{
    // The box column is built apart so its footer sum and "0" format can be set before it goes
    // into the list.
    TQyxGridColumn boxes =
        GridColumn(QStringLiteral("RESTFUSTEN"), QStringLiteral("AANTAL FUSTEN"), 90, Kind::Integer);
    boxes.footer = TQyxGridColumn::Summary::Sum;
    boxes.footerFormat = QStringLiteral("0");
    return {
        GridColumn(QStringLiteral("LOGISTIEK"), QStringLiteral("LOGISTIEK"), 110),
        GridColumn(QStringLiteral("DATUM"), QStringLiteral("DATUM"), 90, Kind::Date),
        GridColumn(QStringLiteral("LOCATIE"), QStringLiteral("LOCATIE"), 80),
        GridColumn(QStringLiteral("PARTIJ"), QStringLiteral("PARTIJ"), 70, Kind::Integer),
        GridColumn(QStringLiteral("HAL"), QStringLiteral("HAL LOCATIE"), 60, Kind::Integer, false),
        boxes,
        GridColumn(QStringLiteral("FUST"), QStringLiteral("FUST"), 80),
        GridColumn(QStringLiteral("AANTAL"), QStringLiteral("AANTAL"), 60, Kind::Integer, false),
        GridColumn(QStringLiteral("INHOUD"), QStringLiteral("INHOUD"), 60, Kind::Integer),
        GridColumn(QStringLiteral("REST"), QStringLiteral("REST"), 60, Kind::Integer),
        GridColumn(QStringLiteral("TOTAAL"), QStringLiteral("TOTAAL"), 80, Kind::Integer, false),
        GridColumn(QStringLiteral("CULTIVAR"), QStringLiteral("CULTIVAR"), 160),
        GridColumn(QStringLiteral("GEWAS"), QStringLiteral("GROEP"), 90),
        GridColumn(QStringLiteral("MAAT"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("KWEKER"), QStringLiteral("KWEKER"), 180),
    };
}

void TfrmHallOverview::StyleCell(const TQyxCellValue &value, const TQyxGridColumn &column, bool,
                                 TQyxCellStyle &style)
{
    // The field name is compared case-insensitively; every other column returns without styling.
    if (column.fieldName.compare(QLatin1String("REST"), Qt::CaseInsensitive) != 0)
        return;
    const QVariant rest = value(QStringLiteral("REST"));
    // A null REST is not tinted; REST 2 gets the tint and REST 0 does not.
    if (!rest.isNull() && rest.toInt() > 0)
        style.background = RestColor;
}

bool ShowHallOverview(TdmKVZClient &dm, TShellContext &shell)
{
    kit::ClientDataSet &list = dm.SpOverviewHall;
    // The guard runs when the function returns, so the dataset is closed after the window is
    // deleted, whether or not an exception occurred.
    const auto closeList = qScopeGuard([&list] { list.close(); });
    TfrmHallOverview *window = nullptr;
    try {
        list.close();
        // The dataset is opened before the window exists, so the grid binds to loaded rows; if the
        // open throws, no window is created and the result is false.
        list.open();
        window = new TfrmHallOverview(dm, shell, QApplication::activeWindow());
        StyleForm(window);
        window->setWindowModality(Qt::ApplicationModal);
        TdmKVZClient::MaximizeForm(window);
        window->exec();
        delete window;
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("ShowHallOverview : ") + ErrorText(error));
        delete window;
        return false;
    }
}
