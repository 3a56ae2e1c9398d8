/*
 * Shows a modal window over the grower's active bids, lets the grower pick several, and sells them
 * through AcceptBids in one call. OpenBidAccept narrows the shared bid set to active bids, runs
 * the window with exec, and puts the set's filter back after the window is destroyed. Before
 * anything is sent, AcAcceptExecute checks the selected boxes against each lot's unsold boxes, so
 * an impossible selection never reaches the server. g_open lets the overview reach the open window
 * to close it when trading ends. The lot names come from a snapshot of the grower's lots taken in
 * the constructor.
 */
#include "trading/frmbidaccept.h"

#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"
#include "trading/acceptbids.h"

#include <QHash>
#include <QPointer>
#include <QScopeGuard>
#include <QVBoxLayout>

using Kind = TQyxGridColumn::Kind;

namespace {

// Points at the window that OpenBidAccept runs. QPointer turns null when that stack object is
// destroyed, so OpenedBidAccept gives nullptr once exec has returned.
QPointer<TfrmBidAccept> g_open;

const QString ActiveBids = QStringLiteral("bidActive = 1");

// Index of a field in the set, looked up by its Latin-1 name.
int column(const kit::ClientDataSet &set, const char *name)
{
    return set.columnOf(QString::fromLatin1(name));
}

} // namespace

const QString TfrmBidAccept::HelpText = QStringLiteral(
    "U accepteert een bod, door deze uit de lijst te selecteren, en voor \"Accepteer biedingen\" (F2) te "
    "kiezen.\r\n\r\nU kunt meerdere boden tegelijk selecteren door de control-toets ingedrukt te houden.");

TfrmBidAccept::TfrmBidAccept(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TQyxFramedDialog(parent, Qt::Window | Qt::FramelessWindowHint), m_dm(dm), m_shell(shell)
{
    setObjectName(QStringLiteral("frmBidAccept"));
    setWindowTitle(QStringLiteral("BIEDINGEN ACCEPTEREN"));
    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("BIEDINGEN ACCEPTEREN"));
    connect(m_pnlTitle, &TQyxTitlePanel::doubleClicked, this, &TfrmBidAccept::pnlTitleDblClick);
    m_toolbar = new TQyxToolBar;
    m_toolbar->addCommand(
        QStringLiteral("F2 : ACCEPTEER BIEDING(EN)"), {QKeySequence(Qt::Key_F2)},
        [this] { AcAcceptExecute(); }, this);
    m_toolbar->addCommand(
        QStringLiteral("F12 : ANNULEREN"), {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)},
        [this] { acCancelExecute(); }, this);
    m_toolbar->addCommand(
        QStringLiteral("F1 : HELP"), {QKeySequence(Qt::Key_F1)}, [this] { acHelpExecute(); }, this);

    // A bid carries its lot's number only: the names are the lot's, from the grower's lots.
    const kit::ClientDataSet &lots = m_dm.tblSupplyFilteredKweker;
    // Each lot id maps to its three names in the order of names, so indexes 0, 1 and 2 in the
    // lookup below mean cultivar, crop and group. The map is filled once here: a bid whose lot is
    // not in it shows empty name cells.
    const int lotId = column(lots, "splid");
    const QList<int> names{column(lots, "cultivarname"), column(lots, "sexname"),
                           column(lots, "divisionname")};
    for (const kit::Row &row : lots.allRows()) {
        QStringList texts;
        for (int name : names)
            texts.append(row.value(name).toString());
        m_lotNames.insert(row.value(lotId).toLongLong(), texts);
    }
    // Builds a display column whose text is looked up by the bid's bidsupplyid. Any field name
    // other than cultivarname or sexname reads index 2.
    const auto lotName = [this](const QString &fieldName, const QString &caption, int width) {
        TQyxGridColumn name = GridColumn(fieldName, caption, width);
        const int index = fieldName == QLatin1String("cultivarname") ? 0
                          : fieldName == QLatin1String("sexname")    ? 1
                                                                     : 2;
        name.lookup = [this, index](const TQyxCellValue &value) -> QVariant {
            return m_lotNames.value(value(QStringLiteral("bidsupplyid")).toLongLong()).value(index);
        };
        return name;
    };

    m_grid = new TQyxGrid;
    m_grid->setObjectName(QStringLiteral("cxGridBidAccept"));
    TQyxGridColumn amount =
        GridColumn(QStringLiteral("bidamount"), QStringLiteral("AANTAL FUSTEN"), 110, Kind::Integer);
    TQyxGridColumn price =
        GridColumn(QStringLiteral("bidprice"), QStringLiteral("PRIJS"), 100, Kind::Currency);
    m_grid->setColumns(
        {GridColumn(QStringLiteral("bidid"), QStringLiteral("NR"), 60, Kind::Integer, false),
         GridColumn(QStringLiteral("bidsupplyid"), QStringLiteral("PARTIJNUMMER"), 110, Kind::Integer),
         lotName(QStringLiteral("cultivarname"), QStringLiteral("CULTIVAR"), 220),
         lotName(QStringLiteral("sexname"), QStringLiteral("GEWAS"), 140),
         lotName(QStringLiteral("divisionname"), QStringLiteral("GROEP"), 140), amount, price,
         GridColumn(QStringLiteral("bidactive"), QString(), 40, Kind::Integer, false)});
    m_grid->setMultiSelect(true);
    m_grid->setFitColumnsToWidth(true);
    // Both price and amount are set to sort descending, so the highest price comes first.
    m_grid->setColumnSortOrder(m_grid->columnIndex(QStringLiteral("bidprice")),
                               TQyxGridColumn::SortOrder::Descending);
    m_grid->setColumnSortOrder(m_grid->columnIndex(QStringLiteral("bidamount")),
                               TQyxGridColumn::SortOrder::Descending);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_grid, 1);
    resize(900, 600);
}

TfrmBidAccept::~TfrmBidAccept()
{
    // The bid set belongs to the data module and outlives this window, so the grid lets go of it
    // first.
    m_grid->setDataSet(nullptr);
}

QList<qint64> TfrmBidAccept::SelectedBids() const
{
    QList<qint64> bids;
    kit::ClientDataSet *set = m_grid->dataSet();
    // No set, or an inactive one, gives an empty list, which AcAcceptExecute treats as nothing
    // chosen.
    if (!set || !set->isActive())
        return bids;
    const int id = column(*set, "bidid");
    for (int row : m_grid->selectedRows()) {
        bool ok = false;
        // sourceRow maps the grid's sorted row back to the data set's row. Ids that are not
        // numbers, or are not positive, are skipped.
        const qint64 bid = set->value(m_grid->sourceRow(row), id).toLongLong(&ok);
        if (ok && bid > 0)
            bids.append(bid);
    }
    return bids;
}

void TfrmBidAccept::AcAcceptExecute()
{
    try {
        if (!ShowWarning(
                QStringLiteral("Wenst u alle geselecteerde biedingen te accepteren?\r\nEr zullen direct "
                               "transacties worden aangemaakt!"),
                true))
            return;
        const QList<qint64> bids = SelectedBids();
        // Confirmed with nothing selected: the window closes as accepted, but BidsAccepted stays
        // false, so OpenBidAccept returns false.
        if (bids.isEmpty()) {
            m_bidsAccepted = false;
            accept();
            return;
        }
        // Each lot's boxes against the bids selected on it, before anything is sent.
        const kit::ClientDataSet &bidSet = *m_grid->dataSet();
        const int bidId = column(bidSet, "bidid");
        const int bidLot = column(bidSet, "bidsupplyid");
        const int bidAmount = column(bidSet, "bidamount");
        QHash<qint64, QPair<qint64, int>> selected; // bid -> (lot, boxes)
        // Scans every row by index without moving the cursor, and records each selected bid's lot
        // and asked boxes.
        for (int row = 0, rows = bidSet.recordCount(); row < rows; ++row) {
            const qint64 bid = bidSet.value(row, bidId).toLongLong();
            if (bids.contains(bid))
                selected.insert(
                    bid, {bidSet.value(row, bidLot).toLongLong(), bidSet.value(row, bidAmount).toInt()});
        }
        const kit::ClientDataSet &lots = m_dm.tblSupplyFilteredKweker;
        const int lotId = column(lots, "splid");
        const int lotBoxes = column(lots, "splboxes");
        QHash<qint64, int> left;
        for (const kit::Row &row : lots.allRows())
            left.insert(row.value(lotId).toLongLong(), row.value(lotBoxes).toInt());
        // Walks the bids in selection order and subtracts each from its lot's unsold boxes.
        // Example: a lot with 10 boxes and selected bids of 6 and 5 has 4 left after the first
        // bid; 5 > 4 stops with the warning and nothing is sent. Bids whose lot is not among the
        // grower's lots are not checked.
        for (qint64 bid : bids) {
            const auto found = selected.constFind(bid);
            if (found == selected.cend())
                continue;
            const auto lot = left.find(found->first);
            if (lot == left.end())
                continue;
            if (found->second > *lot) {
                ShowWarning(
                    QStringLiteral("BOD KON NIET WORDEN GEACCEPTEERD, NIET VOLDOENDE FUSTEN BESCHIKBAAR"));
                return;
            }
            *lot -= found->second;
        }

        // One server call covers all selected bids. A refusal refreshes the bid set so the grid
        // shows what the server now holds, and the window stays open.
        const TAcceptAnswer answer = AcceptBids(m_dm, bids, QStringLiteral("AcAcceptExecute Exception"));
        if (!answer.accepted) {
            TdmKVZClient::RefreshDataSet(&m_dm.tblBidsFilteredKweker);
            ShowWarning(answer.message);
            return;
        }
        m_bidsAccepted = true;
        accept();
    } catch (const std::exception &e) {
        // An exception is only logged: the window stays open and BidsAccepted keeps its value.
        LogError(QStringLiteral("AcAcceptExecute Exception : ") + ErrorText(e));
    }
}

void TfrmBidAccept::acCancelExecute()
{
    m_bidsAccepted = false;
    reject();
}

void TfrmBidAccept::acHelpExecute()
{
    ShowHelpText(HelpText);
}

void TfrmBidAccept::TradePeriodEnded()
{
    // Acts only when the trading state is 0 and the window is showing; the overview calls this
    // when the state changes.
    if (!isVisible() || m_shell.TradeState != 0)
        return;
    ShowWarning(
        QStringLiteral("De verhandelperiode is verlopen!\r\nU kunt geen biedingen meer accepteren\r\nHet "
                       "scherm wordt nu gesloten"));
    reject();
}

TfrmBidAccept *OpenedBidAccept()
{
    return g_open.data();
}

bool OpenBidAccept(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
{
    // The bid set is shared with the overview. Its filter text and on/off state are saved here and
    // put back by the guard. The guard runs after the window inside the try has been destroyed, on
    // every exit, including a caught exception.
    kit::ClientDataSet &bids = dm.tblBidsFilteredKweker;
    const QString filter = bids.filter();
    const bool filtered = bids.isFiltered();
    auto restore = qScopeGuard([&] {
        try {
            // Filtering is switched off before the old text is set back, and then returned to its
            // former state.
            bids.setFiltered(false);
            bids.setFilter(filter);
            bids.setFiltered(filtered);
        } catch (const std::exception &e) {
            LogError(QStringLiteral("OpenBidAccept Exception : ") + ErrorText(e));
        }
    });
    try {
        TdmKVZClient::DataSetFilter(&bids, ActiveBids, true, true);
        TfrmBidAccept window(dm, shell, parent);
        window.grid()->setDataSet(&bids);
        StyleForm(&window);
        window.setWindowState(window.windowState() | Qt::WindowMaximized);
        // Set only while exec runs. The window lives on the stack, so g_open clears when the
        // window is destroyed at the end of the try.
        g_open = &window;
        window.exec();
        return window.BidsAccepted();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("OpenBidAccept Exception : ") + ErrorText(e));
        return false;
    }
}
