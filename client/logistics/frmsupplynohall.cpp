/*
 * Lists the sent lots that have no hall location and deletes the selected ones. The grid is
 * read-only and multi-select, is bound to SpOverviewNoHall and is sorted on PARTIJ. F4 is
 * registered but disabled and its button hidden; F5 runs acDeleteExecute. That method reads the
 * lot numbers of the selected rows, asks, calls SpDeleteSupply once per lot, fetches the list
 * again and reports the lots that failed. ShowSupplyNoHall opens the list behind a progress window
 * and shows the window only when there are rows.
 */
#include "logistics/frmsupplynohall.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QScopeGuard>
#include <QToolButton>
#include <QTreeView>

#include <exception>

namespace {

using Kind = TQyxGridColumn::Kind;

const QString Fetching = QStringLiteral("Gegevens worden opgehaald...");
const QString NoneFound = QStringLiteral("Geen aanvoer zonder hal lokatie gevonden!");

} // namespace

const QString TfrmSupplyNoHall::DeleteQuestion =
    QStringLiteral("BENT U ZEKER DAT U DE GESELECTERDE PARTIJEN WILT VERWIJDEREN?");

TfrmSupplyNoHall::TfrmSupplyNoHall(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandardOverview(&shell, parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmSupplyNoHall"));
    setTitle(QStringLiteral("VEILING AANVOER ZONDER HAL LOCATIE"));

    TQyxGrid *grid = cxGrid();
    // With no edit triggers, cells cannot be edited in place.
    grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setMultiSelect(true);
    grid->setColumns(Columns());
    grid->setDataSet(&m_dm.SpOverviewNoHall);
    grid->setColumnSortOrder(grid->columnIndex(QStringLiteral("PARTIJ")),
                             TQyxGridColumn::SortOrder::Ascending);

    const QString editCaption = QStringLiteral("F4 : HAL WIJZIGEN");
    // F4 gets an empty handler, is disabled and has its button hidden, so neither the key nor the
    // button does anything. The button is found by caption, so editCaption is used for both calls.
    m_acEditHall = addCommand(editCaption, {QKeySequence(Qt::Key_F4)}, [] {});
    m_acEditHall->setEnabled(false);
    if (QToolButton *button = toolbar()->button(editCaption))
        button->setVisible(false);
    m_acDelete = addCommand(QStringLiteral("F5 : VERWIJDEREN"), {QKeySequence(Qt::Key_F5)},
                            [this] { acDeleteExecute(); });
}

TfrmSupplyNoHall::~TfrmSupplyNoHall()
{
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmSupplyNoHall::Columns()
{
    return {
        GridColumn(QStringLiteral("DATUM"), QStringLiteral("DATUM"), 90, Kind::Date),
        GridColumn(QStringLiteral("PARTIJ"), QStringLiteral("PARTIJ"), 70, Kind::Integer),
        GridColumn(QStringLiteral("AANTAL"), QStringLiteral("AANTAL"), 60, Kind::Integer),
        GridColumn(QStringLiteral("FUST"), QStringLiteral("FUST"), 80),
        GridColumn(QStringLiteral("INHOUD"), QStringLiteral("INHOUD"), 60, Kind::Integer),
        GridColumn(QStringLiteral("TOTAAL"), QStringLiteral("TOTAAL"), 80, Kind::Integer),
        GridColumn(QStringLiteral("CULTIVAR"), QStringLiteral("CULTIVAR"), 160),
        GridColumn(QStringLiteral("GEWAS"), QStringLiteral("GROEP"), 90),
        GridColumn(QStringLiteral("MAAT"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("KWEKER"), QStringLiteral("KWEKER"), 180),
    };
}

// Rows whose PARTIJ text does not parse as a number are skipped. Unlike hall::LotOfRow, zero and
// negative numbers are kept. A missing PARTIJ column gives an empty list.
QList<qint64> TfrmSupplyNoHall::SelectedLots() const
{
    QList<qint64> lots;
    const TQyxGrid *grid = cxGrid();
    const int column = grid->columnIndex(QStringLiteral("PARTIJ"));
    if (column < 0)
        return lots;
    for (int row : grid->selectedRows()) {
        bool ok = false;
        const qint64 lot = grid->displayText(row, column).trimmed().toLongLong(&ok);
        if (ok)
            lots.append(lot);
    }
    return lots;
}

int TfrmSupplyNoHall::acDeleteExecute()
{
    const QList<qint64> lots = SelectedLots();
    // With nothing selected, no question is asked and 0 is returned.
    if (lots.isEmpty() || !ShowWarning(DeleteQuestion, true))
        return 0;
    int deleted = 0;
    kit::ClientDataSet &list = m_dm.SpOverviewNoHall;
    // The wait cursor and the disabled controls last for the whole loop and refetch. The scope
    // guard restores both on every way out of this method, including an exception.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    list.disableControls();
    const auto resume = qScopeGuard([&list] {
        list.enableControls();
        QApplication::restoreOverrideCursor();
    });
    kit::ClientDataSet &remove = m_dm.SpDeleteSupply;
    QStringList kept;
    // Each lot has its own try, so one failure does not stop the rest. With 3 lots where the
    // second throws, 2 are deleted and kept holds one line, "PARTIJ <lot> : <error>".
    for (qint64 lot : lots) {
        try {
            remove.params().set(QStringLiteral("@id"), lot);
            remove.execute();
            ++deleted;
        } catch (const std::exception &error) {
            LogError(QStringLiteral("acDeleteExecute : ") + ErrorText(error));
            kept.append(QStringLiteral("PARTIJ %1 : %2").arg(lot).arg(ErrorText(error)));
        }
    }
    // The list is fetched again after the loop so the deleted lots disappear. A failed refetch is
    // only logged and does not change the count returned.
    try {
        list.close();
        list.open();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acDeleteExecute : ") + ErrorText(error));
    }
    // A lot with bids or sales stays; without a word the user would take it for a failed click.
    if (!kept.isEmpty())
        ShowWarning(QStringLiteral("NIET VERWIJDERD :\r\n") + kept.join(QStringLiteral("\r\n")));
    return deleted;
}

bool ShowSupplyNoHall(TdmKVZClient &dm, TShellContext &shell)
{
    kit::ClientDataSet &list = dm.SpOverviewNoHall;
    TfrmSupplyNoHall *window = nullptr;
    try {
        // Made before the progress window, which frees the windows it parents.
        window = new TfrmSupplyNoHall(dm, shell, QApplication::activeWindow());
        // The progress window opens here. The guard calls ShowProgress(1, 1) on every exit,
        // including a throw.
        ShowProgress(1, 0, Fetching);
        const auto closeProgress = qScopeGuard([] { ShowProgress(1, 1, Fetching); });
        list.close();
        list.open();
        // The progress is closed here as well, before the possible warning, so the warning does
        // not show behind it.
        ShowProgress(1, 1, Fetching);
        // If the list is inactive or empty, the window is freed, the list closed and NoneFound
        // shown, and the result is false.
        if (!list.isActive() || list.isEmpty()) {
            delete window;
            list.close();
            ShowWarning(NoneFound);
            return false;
        }
        StyleForm(window);
        window->setWindowModality(Qt::ApplicationModal);
        TdmKVZClient::MaximizeForm(window);
        TdmKVZClient::FocusQuantumGrid(window->cxGrid(), true, true);
        window->exec();
        // The window is deleted before the list is closed, and its destructor unbinds the grid
        // first.
        delete window;
        list.close();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("OpenSupplyNoHall : ") + ErrorText(error));
        delete window;
        list.close();
        return false;
    }
}
