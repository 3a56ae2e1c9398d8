/*
 * Shows the grower's lots that still have boxes, filtered by sale date, and for the focused lot
 * the bids the matching would grant now, a bid ladder and block figures fetched from the server. A
 * change of lot focus leads to SetSelectedRecord: RenewBids rebuilds the local set m_asdBids from
 * PreviewBids, and then UpdateBiedPercentage asks the server for the figures. m_shownLot and
 * m_shownFor record which lot the list was built for. Row broadcasts on the shared bid and lot
 * sets rebuild the list through two single-shot timers. PrepareOpening must run before exec: it
 * saves the lot filter that the destructor restores, subscribes to the trading state and fills the
 * window.
 */
#include "trading/frmbidoverview.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "data/user.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxdisplayformat.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxlegend.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/salechannelcolors.h"
#include "toolkit/styleform.h"
#include "trading/acceptbids.h"
#include "trading/bidladder.h"
#include "trading/frmbidaccept.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScopeGuard>
#include <QSplitter>
#include <QTimer>
#include <QToolButton>

#include <cmath>

using kit::FieldType;
using Kind = TQyxGridColumn::Kind;
using Summary = TQyxGridColumn::Summary;

namespace {

const QString Title = QStringLiteral("BIEDINGEN OVERZICHT");
const QString TradingTitle = QStringLiteral("VERHANDELEN");
// Lots with no total amount left are filtered out; ApplyDateFilter extends this text with the sale
// date.
const QString LotsWithBoxes = QStringLiteral("splTotalAmount > 0");
// Backgrounds for the block figures: Good when the percentage is at most 100, or when the own
// average is not below the block's.
const QColor Good(0xC1, 0xFF, 0xC1);
const QColor Bad(0xFF, 0xC6, 0xC6);
const QColor FocusedLot(0x88, 0xC4, 0xFF);
const QColor StatusGranted(0x00, 0x80, 0x00);
const QColor StatusNotGranted(0x80, 0x00, 0x00);
// Values of bidactive that the ACTIEF column draws: 1 as a green dot, 6 as a red crossed dot.
// BidFocusChanged enables F3 only for 6.
constexpr int BidActive = 1;
constexpr int BidSwitchedOff = 6;

// Fixed two decimals, padded to five characters: 3.5 gives "€  3.50", and -0.2 gives "€ -0.20".
QString euro(double value)
{
    return QStringLiteral("€ ") + QString::asprintf("%5.2f", value);
}

void setBackground(QLineEdit *edit, const QColor &color)
{
    edit->setStyleSheet(QStringLiteral("QLineEdit { background: %1; }").arg(color.name()));
}

// A 12-pixel filled circle on a transparent 16-pixel square, with a white cross on it when crossed
// is set.
QIcon dotIcon(const QColor &color, bool crossed)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    painter.drawEllipse(QRectF(2, 2, 12, 12));
    if (crossed) {
        painter.setPen(QPen(Qt::white, 2));
        painter.drawLine(QPointF(5, 5), QPointF(11, 11));
        painter.drawLine(QPointF(11, 5), QPointF(5, 11));
    }
    painter.end();
    return QIcon(pixmap);
}

// A read-only, unfocusable, right-aligned field that holds one overview figure.
QLineEdit *figure(const QString &name)
{
    auto *edit = new QLineEdit;
    edit->setObjectName(name);
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    edit->setAlignment(Qt::AlignRight);
    edit->setFixedWidth(110);
    return edit;
}

// Reads the value from the data set's current row, so the result follows the lot cursor.
QVariant lotValue(const kit::ClientDataSet &lots, const char *field)
{
    return lots.fieldByName(QString::fromLatin1(field)).value();
}

} // namespace

TfrmBidOverview::TfrmBidOverview(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandard(&shell, parent), m_dm(dm), m_shell(shell)
{
    setObjectName(QStringLiteral("frmBidOverview"));
    setTitle(Title);
    setWindowTitle(m_shell.titleText());

    m_asdBids.setObjectName(QStringLiteral("asdBids"));
    // A local set holds the rows the bid grid shows. RenewBids refills it from PreviewBids and
    // never from the server directly.
    m_asdBids.setKind(kit::ClientDataSet::Kind::Local);
    m_asdBids.setFieldDefs({{QStringLiteral("bidid"), FieldType::Integer},
                            {QStringLiteral("bidamount"), FieldType::Integer},
                            {QStringLiteral("bidminamount"), FieldType::Integer},
                            {QStringLiteral("bidassignedamount"), FieldType::Integer},
                            {QStringLiteral("bidprice"), FieldType::Float},
                            {QStringLiteral("bidstatus"), FieldType::Integer},
                            {QStringLiteral("bidifif"), FieldType::Boolean},
                            {QStringLiteral("bidactive"), FieldType::Integer}});
    m_asdBids.createDataSet();

    // Only builds and wires the window; PrepareOpening loads the data.
    buildWidgets();
    connectToEvents();
}

TfrmBidOverview::~TfrmBidOverview()
{
    // Unsubscribes this window from the shell's notifications so they no longer reach a destroyed
    // object.
    m_shell.OnTradeStateChange.clearIf(this);
    m_shell.OnTradingEndChange.clearIf(this);
    // Both grids let go of their data sets first. The lot set belongs to the data module and lives
    // on after this window.
    m_grdSupply->setDataSet(nullptr);
    m_grdBids->setDataSet(nullptr);
    // The lots are shared: the next window finds them as they were before this one.
    TdmKVZClient::DataSetFilter(&m_dm.tblSupplyFilteredKweker, m_previousLotFilter, m_previousLotFiltered,
                                true);
}

void TfrmBidOverview::buildWidgets()
{
    // --- toolbar: the sale date
    auto *dateBar = new QWidget;
    auto *dateRow = new QHBoxLayout(dateBar);
    dateRow->setContentsMargins(6, 4, 6, 4);
    auto *dateCaption = new QLabel(QStringLiteral("VERKOOPDATUM"));
    dateCaption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    dateRow->addWidget(dateCaption);
    m_dtSellDate = new TQyxDateEdit;
    m_dtSellDate->setObjectName(QStringLiteral("dtSellDate"));
    m_dtSellDate->setFixedWidth(120);
    dateRow->addWidget(m_dtSellDate);
    m_btnNoSellDate = new QToolButton;
    m_btnNoSellDate->setObjectName(QStringLiteral("btnNoSellDate"));
    m_btnNoSellDate->setText(QStringLiteral("X"));
    m_btnNoSellDate->setToolTip(QStringLiteral("Alle verkoopdatums tonen"));
    m_btnNoSellDate->setFocusPolicy(Qt::NoFocus);
    dateRow->addWidget(m_btnNoSellDate);
    dateRow->addStretch(1);

    // --- legend
    auto *legendBar = new QWidget;
    auto *legendRow = new QHBoxLayout(legendBar);
    legendRow->setContentsMargins(6, 0, 6, 2);
    auto *note = new QLabel(QStringLiteral("Partijen welke volledig zijn verkocht, worden niet in de lijst "
                                           "weergegeven"));
    note->setStyleSheet(QStringLiteral("color: grey;"));
    legendRow->addWidget(note);
    legendRow->addStretch(1);
    m_legend = new TQyxLegend;
    m_legend->addItem(QStringLiteral("VEILING"), SaleChannelColors::Auction);
    m_legend->addItem(QStringLiteral("VEILING + PRIJS"), SaleChannelColors::AuctionPrice);
    m_legend->addItem(QStringLiteral("BOD GEVRAAGD"), SaleChannelColors::BidAsked);
    m_legend->addItem(QStringLiteral("MIRVEL DIRECT"), SaleChannelColors::DirectHighlighted);
    m_legend->addItem(QStringLiteral("MIRVEL SELECT"), SaleChannelColors::Select);
    legendRow->addWidget(m_legend);

    // --- lots
    m_grdSupply = new TQyxGrid;
    m_grdSupply->setObjectName(QStringLiteral("cxGridSupply"));
    QList<TQyxGridColumn> lotColumns{
        GridColumn(QStringLiteral("splauction"), QString(), 40, Kind::Boolean, false),
        GridColumn(QStringLiteral("splselldate"), QStringLiteral("DATUM"), 80, Kind::Date),
        GridColumn(QStringLiteral("splid"), QStringLiteral("PARTIJ"), 60, Kind::Integer),
        GridColumn(QStringLiteral("cultivarname"), QStringLiteral("CULTIVAR"), 170),
        GridColumn(QStringLiteral("sexname"), QStringLiteral("GROEP"), 90),
        GridColumn(QStringLiteral("conditionname"), QStringLiteral("KLASSE"), 70),
        GridColumn(QStringLiteral("sizename"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("emballagename"), QStringLiteral("FUST"), 90),
        GridColumn(QStringLiteral("splboxesoriginal"), QStringLiteral("INITIEEL"), 60, Kind::Integer),
        GridColumn(QStringLiteral("splboxes"), QStringLiteral("ONVERKOCHT"), 70, Kind::Integer),
        GridColumn(QStringLiteral("splboxcontent"), QStringLiteral("INH FUST"), 60, Kind::Integer),
        GridColumn(QStringLiteral("splRest"), QStringLiteral("RESTKRAT"), 60, Kind::Integer),
        GridColumn(QStringLiteral("spltotalamount"), QStringLiteral("TOTAAL"), 70, Kind::Integer),
        GridColumn(QStringLiteral("splsaleprice"), QStringLiteral("PRIJS"), 70, Kind::Currency),
        GridColumn(QStringLiteral("splIsSelect"), QString(), 40, Kind::Boolean, false),
    };
    // The footers sum the initial and unsold boxes over the lots shown.
    for (TQyxGridColumn &column : lotColumns)
        if (column.fieldName == QLatin1String("splboxesoriginal") ||
            column.fieldName == QLatin1String("splboxes"))
            column.footer = Summary::Sum;
    m_grdSupply->setColumns(lotColumns);
    m_grdSupply->setFooterVisible(true);
    m_grdSupply->setFitColumnsToWidth(true);
    const TQyxCellStyler channel = SaleChannelStyler();
    // The sale-channel styler runs first; everything after it only changes selected cells.
    m_grdSupply->setCellStyler([channel](const TQyxCellValue &value, const TQyxGridColumn &column,
                                         bool selected, TQyxCellStyle &style) {
        channel(value, column, selected, style);
        if (!selected)
            return;
        style.bold = true;
        // A selected auction lot shows the selection colour; the channels keep their highlighted colours.
        if (value(QStringLiteral("splauction")).toBool() && !style.background.isValid())
            style.background = FocusedLot;
        if (!style.text.isValid())
            style.text = Qt::black;
    });

    // --- bids
    m_grdBids = new TQyxGrid;
    m_grdBids->setObjectName(QStringLiteral("cxGridBids"));
    TQyxGridColumn active =
        GridColumn(QStringLiteral("bidactive"), QStringLiteral("ACTIEF"), 50, Kind::Image);
    // Maps the bidactive values 1 and 6 to their dots.
    active.images = {{BidActive, dotIcon(StatusGranted, false)}, {BidSwitchedOff, dotIcon(Qt::red, true)}};
    TQyxGridColumn asked =
        GridColumn(QStringLiteral("bidamount"), QStringLiteral("GEVRAAGD"), 70, Kind::Integer);
    asked.footer = Summary::Sum;
    TQyxGridColumn granted =
        GridColumn(QStringLiteral("bidassignedamount"), QStringLiteral("GEGUND"), 70, Kind::Integer);
    granted.footer = Summary::Sum;
    TQyxGridColumn price =
        GridColumn(QStringLiteral("bidprice"), QStringLiteral("PRIJS"), 80, Kind::Currency);
    price.footer = Summary::Average;
    price.footerFormat = QStringLiteral("€ ,0.00;-€ ,0.00");
    // The status cell has no field of its own: it is painted from bidstatus.
    TQyxGridColumn status = GridColumn(QStringLiteral("bidstatus"), QString(), 24, Kind::Image);
    m_grdBids->setColumns(
        {active, GridColumn(QStringLiteral("bidid"), QStringLiteral("NR"), 50, Kind::Integer, false), asked,
         GridColumn(QStringLiteral("bidminamount"), QStringLiteral("MINIMUM AANTAL"), 100, Kind::Integer),
         granted, price, status});
    m_grdBids->setFooterVisible(true);
    m_grdBids->setFitColumnsToWidth(true);
    // Colours only the status cell. It is green when bidstatus is 1, which RenewBids sets when the
    // matching grants the bid some boxes, and dark red otherwise.
    m_grdBids->setCellStyler(
        [](const TQyxCellValue &value, const TQyxGridColumn &column, bool, TQyxCellStyle &style) {
            if (column.fieldName == QLatin1String("bidstatus"))
                style.background =
                    value(QStringLiteral("bidstatus")).toInt() == 1 ? StatusGranted : StatusNotGranted;
        });
    // The bid grid always shows the same local set; RenewBids keeps the set and rewrites its rows.
    m_grdBids->setDataSet(&m_asdBids);
    m_ladder = new TBidLadder;
    m_ladder->setMinimumWidth(260);

    m_pnlBids = new QGroupBox(QStringLiteral("BIEDINGEN"));
    m_pnlBids->setObjectName(QStringLiteral("pnlBids"));
    auto *bidsRow = new QHBoxLayout(m_pnlBids);
    bidsRow->setContentsMargins(4, 4, 4, 4);
    bidsRow->addWidget(m_grdBids, 3);
    bidsRow->addWidget(m_ladder, 2);

    // --- commands
    m_acAcceptBid = addCommand(QStringLiteral("F2 : BIEDINGEN ACCEPTEREN"), {QKeySequence(Qt::Key_F2)},
                               [this] { acAcceptBidExecute(); });
    m_acActivateBid = addCommand(QStringLiteral("F3 : BOD ACTIVEREN"), {QKeySequence(Qt::Key_F3)},
                                 [this] { ActivateSelectedBid(); });
    m_acAcceptCurrentBid = addCommand(QStringLiteral("F4: BIEDING ACCEPTEREN"), {QKeySequence(Qt::Key_F4)},
                                      [this] { acAcceptCurrentBidExecute(); });
    // F3 and F4 stay off until BidFocusChanged judges the focused bid.
    m_acActivateBid->setEnabled(false);
    m_acAcceptCurrentBid->setEnabled(false);
    // The buttons carry the actions themselves, so they follow each action's enabled state and run
    // the same command as the key.
    const auto commandButton = [](const QString &caption, QAction *action) {
        auto *button = new QToolButton;
        button->setDefaultAction(action);
        button->setText(caption);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(30);
        return button;
    };

    // --- OVERZICHT
    auto *overview = new QGroupBox(QStringLiteral("OVERZICHT"));
    overview->setObjectName(QStringLiteral("pnlOverzicht"));
    auto *overviewColumn = new QVBoxLayout(overview);
    auto *figuresPanel = new QWidget;
    auto *figures = new QGridLayout(figuresPanel);
    figures->setContentsMargins(0, 0, 0, 0);
    m_edPercentage = figure(QStringLiteral("edPercentage"));
    m_edAvgPriceSelf = figure(QStringLiteral("edAvgPriceSelf"));
    m_edAvgPriceTotal = figure(QStringLiteral("edAvgPriceTotal"));
    m_edDifference = figure(QStringLiteral("edDifference"));
    const QList<QPair<QString, QLineEdit *>> rows{
        {QStringLiteral("TOTAAL BIEDPERCENTAGE OP BLOK "), m_edPercentage},
        {QStringLiteral("GEMIDDELDE BIEDPRIJS EIGEN AANVOER"), m_edAvgPriceSelf},
        {QStringLiteral("GEMIDDELDE BIEDPRIJS TOTAAL"), m_edAvgPriceTotal},
        {QStringLiteral("VERSCHIL BIEDPRIJS "), m_edDifference}};
    for (int row = 0; row < rows.size(); ++row) {
        figures->addWidget(new QLabel(rows.at(row).first), row, 0);
        figures->addWidget(rows.at(row).second, row, 1);
    }
    // Lots sold directly have no block: a panel covers the figures and offers F4.
    m_pnlHide = new QWidget;
    m_pnlHide->setObjectName(QStringLiteral("pnlHide"));
    auto *hideColumn = new QVBoxLayout(m_pnlHide);
    hideColumn->setContentsMargins(0, 0, 0, 0);
    auto *hideText =
        new QLabel(QStringLiteral("BIEDPERCENTAGES ZIJN NIET BESCHIKBAAR VOOR KVZ DIRECT PARTIJEN"));
    hideText->setWordWrap(true);
    hideText->setStyleSheet(QStringLiteral("color: grey; font-weight: bold;"));
    hideColumn->addWidget(hideText);
    hideColumn->addWidget(commandButton(QStringLiteral("F4: BIEDING ACCEPTEREN"), m_acAcceptCurrentBid));
    hideColumn->addStretch(1);
    // Hidden until RenewBids finds a current lot that is not an auction lot.
    m_pnlHide->hide();
    auto *figuresStack = new QWidget;
    auto *stack = new QVBoxLayout(figuresStack);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->addWidget(figuresPanel);
    stack->addWidget(m_pnlHide);
    overviewColumn->addWidget(figuresStack);

    m_pnlTradeActive = new QWidget;
    m_pnlTradeActive->setObjectName(QStringLiteral("pnlTradeActive"));
    auto *tradeColumn = new QVBoxLayout(m_pnlTradeActive);
    tradeColumn->setContentsMargins(0, 6, 0, 6);
    m_lblTradeActive = new QLabel;
    m_lblTradeActive->setObjectName(QStringLiteral("lblTradeActive"));
    m_lblTradeActive->setWordWrap(true);
    m_lblTradeActive->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    tradeColumn->addWidget(m_lblTradeActive);
    tradeColumn->addWidget(
        commandButton(QStringLiteral("F2 : BIEDINGEN ACCEPTEREN (VERHANDELEN)"), m_acAcceptBid));
    // KVZServerStateChanged shows this panel only in trading state 2.
    m_pnlTradeActive->hide();
    overviewColumn->addWidget(m_pnlTradeActive);
    overviewColumn->addWidget(commandButton(QStringLiteral("F3 : BOD ACTIVEREN"), m_acActivateBid));
    overviewColumn->addStretch(1);
    overview->setMinimumWidth(330);
    overview->setMaximumWidth(420);

    auto *lower = new QWidget;
    auto *lowerRow = new QHBoxLayout(lower);
    lowerRow->setContentsMargins(0, 0, 0, 0);
    lowerRow->addWidget(m_pnlBids, 1);
    lowerRow->addWidget(overview);

    auto *splitter = new QSplitter(Qt::Vertical);
    splitter->addWidget(m_grdSupply);
    splitter->addWidget(lower);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(dateBar);
    layout->addWidget(legendBar);
    layout->addWidget(splitter, 1);
}

void TfrmBidOverview::connectToEvents()
{
    // Every date change filters the lots again and rebuilds the list.
    connect(m_dtSellDate, &TQyxDateEdit::dateChanged, this, [this] { ApplyDateFilter(); });
    // Clears the date; ApplyDateFilter treats an invalid date as no date condition at all.
    connect(m_btnNoSellDate, &QToolButton::clicked, this, [this] { m_dtSellDate->clear(); });
    // A row change that leaves the same lot current, as when refetchLots relocates it, does not
    // rebuild the list.
    connect(m_grdSupply, &TQyxGrid::focusedRowChanged, this, [this] {
        try {
            if (!m_dm.tblSupplyFilteredKweker.isActive())
                return;
            const QVariant lot = lotValue(m_dm.tblSupplyFilteredKweker, "splid");
            if (lot.isValid() && lot.toLongLong() == m_shownLot)
                return;
            SetSelectedRecord();
        } catch (const std::exception &e) {
            LogError(QStringLiteral("cxGridSupplyDBTableView1FocusedRecordChanged : ") + ErrorText(e));
        }
    });
    connect(m_grdBids, &TQyxGrid::focusedRowChanged, this, [this] { BidFocusChanged(); });
    // Every bid a buyer places or the auctioneer switches reaches the list at once. The broadcasts of one
    // change (the bid, its lot) rebuild the list once; the block figures, a server call, follow at most four
    // times a second however fast the bids come.
    m_renewTimer.setSingleShot(true);
    m_renewTimer.setInterval(0);
    connect(&m_renewTimer, &QTimer::timeout, this, [this] { RenewBids(true); });
    m_figuresTimer.setSingleShot(true);
    m_figuresTimer.setInterval(250);
    connect(&m_figuresTimer, &QTimer::timeout, this, [this] { UpdateBiedPercentage(); });
    connect(&m_dm.tblBidsFilteredKweker, &kit::ClientDataSet::broadcastRowApplied, this, [this] {
        m_renewTimer.start();
        if (!m_figuresTimer.isActive())
            m_figuresTimer.start();
    });
    // A lot's row changes with every bid on it; the list only when what the grants rest on changed.
    connect(&m_dm.tblSupplyFilteredKweker, &kit::ClientDataSet::broadcastRowApplied, this, [this] {
        // m_shownFor holds the lot values the list was built with. The list is rebuilt when the
        // current lot differs, or when its boxes, minimum quantity or minimum price changed. While
        // no lot is shown (-1), nothing is rebuilt here.
        if (m_shownLot >= 0 && m_shownFor != previewLot())
            m_renewTimer.start();
    });
}

TPreviewLot TfrmBidOverview::previewLot() const
{
    // lot = -1 means there is no current lot; callers test for lot >= 0.
    TPreviewLot lot;
    const kit::ClientDataSet &lots = m_dm.tblSupplyFilteredKweker;
    if (!lots.isActive() || lots.isEmpty() || lots.currentIndex() < 0 || !lotValue(lots, "splid").isValid()) {
        lot.lot = -1;
        return lot;
    }
    lot.lot = lotValue(lots, "splid").toLongLong();
    lot.boxes = lotValue(lots, "splboxes").toInt();
    lot.minimumQuantity = lotValue(lots, "splminamount").toInt();
    lot.minimumPrice = lotValue(lots, "spltransactionprice").toDouble();
    return lot;
}

void TfrmBidOverview::PrepareOpening()
{
    // The shell notifications are subscribed per window and cleared again in the destructor.
    m_shell.OnTradingEndChange.subscribe(this, [this] { UpdateTradePeriodText(); });
    m_shell.OnTradeStateChange.subscribe(this, [this] { KVZServerStateChanged(); });
    connect(&m_shell, &TWindowContext::titleChanged, this,
            [this](const QString &) { UpdateTradePeriodText(); });
    // Sets the trading text and state once now. The window is not yet visible, so
    // KVZServerStateChanged does not refetch.
    UpdateTradePeriodText();
    KVZServerStateChanged();

    // Saved before this window changes the shared lot set's filter; the destructor puts it back.
    m_previousLotFilter = m_dm.tblSupplyFilteredKweker.filter();
    m_previousLotFiltered = m_dm.tblSupplyFilteredKweker.isFiltered();
    m_grdSupply->setDataSet(&m_dm.tblSupplyFilteredKweker);
    {
        // One filter and one bid list for the date, not one per signal.
        const QSignalBlocker quiet(m_dtSellDate);
        m_dtSellDate->setDate(m_dm.CatalogDate);
    }
    ApplyDateFilter();
    // Fetches fresh lot rows from the server. m_shownLot = -1 marks that nothing is shown, and
    // SetSelectedRecord then builds the list and figures for whichever lot is current.
    TdmKVZClient::RefreshDataSet(&m_dm.tblSupplyFilteredKweker);
    m_shownLot = -1;
    SetSelectedRecord();
}

// State 2 is the one that KVZServerStateChanged treats as the trading period.
bool TfrmBidOverview::trading() const
{
    return m_shell.TradeState == 2;
}

void TfrmBidOverview::ApplyDateFilter()
{
    try {
        const QDate date = m_dtSellDate->date();
        // A valid date appends a condition on splSellDate, quoted in dd-MM-yyyy form. An invalid
        // date leaves only the boxes condition.
        const QString filter = date.isValid()
                                   ? LotsWithBoxes + QStringLiteral(" and splSellDate = '") +
                                         date.toString(QStringLiteral("dd-MM-yyyy")) + QLatin1Char('\'')
                                   : LotsWithBoxes;
        TdmKVZClient::DataSetFilter(&m_dm.tblSupplyFilteredKweker, filter, true, false);
        // The new filter may change the current lot, so the list and the figures are rebuilt.
        RenewBids(false);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("dtSellDateChange : ") + ErrorText(e));
    }
}

void TfrmBidOverview::SetSelectedRecord()
{
    try {
        // RenewBids skips the figures here and they are asked for afterwards, so the difference
        // uses the own average just computed. An exception in either call is logged here.
        RenewBids(true);
        UpdateBiedPercentage();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("SetSelectedRecord : ") + ErrorText(e));
    }
}

void TfrmBidOverview::RenewBids(bool skipFigures)
{
    kit::ClientDataSet &lots = m_dm.tblSupplyFilteredKweker;
    kit::ClientDataSet &bids = m_dm.tblBidsFilteredKweker;
    double sum = 0;
    int count = 0;
    double minimumPrice = 0;
    int lotBoxes = 0;
    // Controls are detached while the rows are rewritten; the guard below attaches them again.
    m_asdBids.disableControls();
    // Runs on every exit, including the early return and a caught exception, so the ladder,
    // average, title and command state always match what the list holds. Example: bids of 2.00,
    // 3.00 and 4.00 give an own average of 3.00; no bids give 0 and a cleared field.
    auto finish = qScopeGuard([&] {
        m_asdBids.enableControls();
        m_ladder->setBids(m_preview, lotBoxes);
        SetBiedPrijsEigenAanvoer(count > 0 ? sum / count : 0);
        if (!skipFigures)
            UpdateBiedPercentage();
        // The title shows the lot's spltransactionprice only when it is above 0.
        m_pnlBids->setTitle(
            minimumPrice > 0 ? QStringLiteral("BIEDINGEN (MINIMUM PRIJS = ") +
                                   TQyxDisplayFormat::formatNumber(minimumPrice, QStringLiteral("€ 0.00")) +
                                   QLatin1Char(')')
                             : QStringLiteral("BIEDINGEN"));
        BidFocusChanged();
        emit bidsRenewed();
    });
    try {
        const TPreviewLot lot = previewLot();
        const bool hasLot = lot.lot >= 0;
        // The figures are covered when the current lot is not an auction lot.
        m_pnlHide->setVisible(hasLot && !lotValue(lots, "splauction").toBool());
        m_edAvgPriceSelf->clear();
        m_asdBids.first();
        // Empties the local list one record at a time, starting from the first.
        while (!m_asdBids.isEmpty())
            m_asdBids.deleteRecord();
        m_asdBids.mergeChangeLog();
        m_preview.clear();
        // Recorded before the early return, so lot broadcasts compare against what is actually
        // shown, even when the list is empty.
        m_shownLot = lot.lot;
        m_shownFor = lot;
        // No lot, or an inactive bid set, leaves an empty list, no boxes on the ladder and the
        // plain title.
        if (!hasLot || !TdmKVZClient::DataSetActive(&bids))
            return;
        minimumPrice = lot.minimumPrice;
        lotBoxes = lot.boxes;
        // The grower's bid set is read without moving its cursor and whatever its filter: the acceptance
        // window may be showing it.
        m_preview = PreviewBids(bids, lot);
        for (const TPreviewBid &bid : std::as_const(m_preview)) {
            ++count;
            sum += bid.price;
            m_asdBids.append();
            m_asdBids.fieldByName(QStringLiteral("bidid")).setValue(bid.bidId);
            m_asdBids.fieldByName(QStringLiteral("bidamount")).setValue(bid.amount);
            m_asdBids.fieldByName(QStringLiteral("bidminamount")).setValue(bid.minimumAmount);
            m_asdBids.fieldByName(QStringLiteral("bidprice")).setValue(bid.price);
            m_asdBids.fieldByName(QStringLiteral("bidifif")).setValue(bid.ifIf);
            m_asdBids.fieldByName(QStringLiteral("bidactive")).setValue(bid.active);
            // bidstatus is 1 exactly when the matching grants some boxes.
            m_asdBids.fieldByName(QStringLiteral("bidstatus")).setValue(bid.granted > 0 ? 1 : 0);
            m_asdBids.fieldByName(QStringLiteral("bidassignedamount")).setValue(bid.granted);
            m_asdBids.post();
        }
        m_asdBids.mergeChangeLog();
        // Putting the cursor on the first bid lets BidFocusChanged judge that bid inside the
        // guard.
        m_asdBids.first();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("RenewBids : ") + ErrorText(e));
    }
}

void TfrmBidOverview::SetBiedPrijsEigenAanvoer(double price)
{
    // Kept for the difference in UpdateBiedPercentage. A value of 0 means no bids: it clears this
    // field and, later, the difference as well.
    m_ownAverage = price;
    if (price != 0)
        m_edAvgPriceSelf->setText(euro(price));
    else
        m_edAvgPriceSelf->clear();
}

void TfrmBidOverview::UpdateBiedPercentage()
{
    try {
        kit::ClientDataSet &lots = m_dm.tblSupplyFilteredKweker;
        // Without a current lot nothing is asked and the figures keep their last values; the same
        // happens when the server call returns false.
        if (!TdmKVZClient::DataSetActive(&lots) || lots.isEmpty() || lots.currentIndex() < 0)
            return;
        const auto code = [&lots](const char *field) { return lotValue(lots, field).toString(); };
        TdmKVZClient::BidPercentage block;
        // The block figures come from the server for the lot's sex, division, cultivar, condition
        // and size codes.
        if (!m_dm.GetBidPercentage(code("splsex"), code("spldivision"), code("splcultivar"),
                                   code("splcondition"), code("splsize"), block))
            return;
        m_edAvgPriceTotal->setText(euro(block.blockAvgPrice));
        // Rounded to the nearest whole number, with halves rounded away from zero: 100.4 shows 100
        // % on Good, and 100.5 shows 101 % on Bad.
        const int percentage = int(std::lround(block.percentage));
        m_edPercentage->setText(QString::number(percentage) + QStringLiteral(" %"));
        setBackground(m_edPercentage, percentage <= 100 ? Good : Bad);
        if (m_ownAverage != 0) {
            // Own average minus block average: 3.00 against 3.20 gives "€ -0.20" on Bad. Equal
            // averages count as Good.
            const double difference = m_ownAverage - block.blockAvgPrice;
            m_edDifference->setText(euro(difference));
            setBackground(m_edDifference, difference >= 0 ? Good : Bad);
        } else {
            m_edDifference->clear();
            setBackground(m_edDifference, Qt::white);
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("UpdateBiedPercentage : ") + ErrorText(e));
    }
}

void TfrmBidOverview::BidFocusChanged()
{
    try {
        // With no bids, or no current bid, neither F3 nor F4 can act.
        if (m_asdBids.isEmpty() || m_asdBids.currentIndex() < 0) {
            m_acActivateBid->setEnabled(false);
            m_acAcceptCurrentBid->setEnabled(false);
            return;
        }
        // F3 is enabled only for a bid the auctioneer switched off.
        m_acActivateBid->setEnabled(m_asdBids.fieldByName(QStringLiteral("bidactive")).asInteger() ==
                                    BidSwitchedOff);
        const double price = m_asdBids.fieldByName(QStringLiteral("bidprice")).asFloat();
        const kit::ClientDataSet &lots = m_dm.tblSupplyFilteredKweker;
        // F4 needs a positive bid price and a lot whose sale price is either 0 or above the bid.
        // Example: a sale price of 5.00 allows a bid of 4.50 but not one of 5.00.
        const double salePrice = lotValue(lots, "splsaleprice").toDouble();
        // A lot with a negative price never qualifies.
        m_acAcceptCurrentBid->setEnabled(price > 0 && (salePrice == 0 || salePrice > price));
    } catch (const std::exception &e) {
        // An error turns F3 off and leaves F4 as it was.
        m_acActivateBid->setEnabled(false);
        LogError(QStringLiteral("cxGridDBTableView1FocusedRecordChanged : ") + ErrorText(e));
    }
}

void TfrmBidOverview::refetchLotsAndBids()
{
    // Reads the bids first, then the lots.
    TdmKVZClient::RefreshDataSet(&m_dm.tblBidsFilteredKweker);
    refetchLots();
}

void TfrmBidOverview::refetchLots()
{
    // Reading the lots afresh puts the cursor on the first; the grower stays on the lot in view.
    const qint64 lot = m_shownLot;
    TdmKVZClient::RefreshDataSet(&m_dm.tblSupplyFilteredKweker);
    // The relocate leaves m_shownLot current, so the focus handler does not rebuild the list;
    // callers call RenewBids themselves.
    if (lot >= 0)
        TdmKVZClient::LocateValue(&m_dm.tblSupplyFilteredKweker, QStringLiteral("splid"), lot);
}

void TfrmBidOverview::acAcceptBidExecute()
{
    try {
        TUser *user = m_shell.user();
        // Accepting needs a signed-in user with CanAccept.
        if (!user || !user->CanAccept) {
            ShowWarning(QStringLiteral("U kunt geen biedingen accepteren.\r\nContacteer de veilmeester van "
                                       "Mirvel voor meer informatie."));
            return;
        }
        // Only the focused lot's list is checked, even though the acceptance window shows the
        // active bids of all the grower's lots.
        if (m_asdBids.isEmpty()) {
            ShowWarning(QStringLiteral("Voor de geselecteerde partij zijn geen biedingen gemaakt."));
            return;
        }
        // Only a sale refetches bids and lots and rebuilds the list, figures included.
        if (OpenBidAccept(m_dm, m_shell, this)) {
            refetchLotsAndBids();
            RenewBids(false);
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("acAcceptBidExecute : ") + ErrorText(e));
    }
}

void TfrmBidOverview::ActivateSelectedBid()
{
    try {
        // Also guards the F3 key, whose action stays disabled unless the focused bid is switched
        // off.
        if (!m_acActivateBid->isEnabled() || m_asdBids.isEmpty())
            return;
        const qint64 bidId = m_asdBids.fieldByName(QStringLiteral("bidid")).asInteger();
        kit::ClientDataSet &bids = m_dm.tblBidsFilteredKweker;
        QString reason;
        const int idColumn = bids.fields().indexOf(QStringLiteral("bidid"));
        const int reasonColumn = bids.fields().indexOf(QStringLiteral("bidreason"));
        // The reason comes from the grower's full bid set, not from the local list. If several
        // rows share the id, the last one wins; an empty or blank reason leads to the first,
        // reasonless question.
        for (const kit::Row &row : bids.allRows())
            if (row.value(idColumn).toLongLong() == bidId)
                reason = row.value(reasonColumn).toString().trimmed();
        const QString question =
            reason.isEmpty()
                ? QStringLiteral(
                      "Het geselecteerde bod is door de veilmeester uitgeschakeld!\r\nDe veilmeester "
                      "heeft hiervoor geen reden opgegeven.\r\nWenst u het bod desondanks toch "
                      "opnieuw te activeren?")
                : QStringLiteral("Dit bod is door de veilmeester uitgeschakeld!\r\n\r\nDe veilmeester had "
                                 "hiervoor de volgende reden : \r\n") +
                      reason +
                      QStringLiteral("\r\n\r\nWenst u het bod desondanks toch opnieuw te activeren?");
        if (!ShowWarning(question, true))
            return;
        // The server allows only this change, on the grower's own lots; its row broadcast updates the set.
        kit::ClientDataSet &sp = m_dm.spActivateBid;
        sp.close();
        sp.params().set(QStringLiteral("@BidID"), bidId);
        // A failed execution is logged and shown; the bid set is refreshed and the list rebuilt
        // either way.
        try {
            sp.execute();
        } catch (const std::exception &e) {
            LogError(QStringLiteral("ActivateSelectedBid : ") + ErrorText(e));
            ShowWarning(QStringLiteral("HET BOD KON NIET WORDEN GEACTIVEERD.\r\n") + ErrorText(e));
        }
        TdmKVZClient::RefreshDataSet(&bids);
        RenewBids(false);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ActivateSelectedBid : ") + ErrorText(e));
    }
}

void TfrmBidOverview::acAcceptCurrentBidExecute()
{
    try {
        if (m_asdBids.isEmpty() || m_asdBids.currentIndex() < 0)
            return;
        // A switched-off bid gets its own message before the F4 check, since an enabled F3 means
        // exactly that the bid is switched off.
        if (m_acActivateBid->isEnabled()) {
            ShowWarning(QStringLiteral("Dit bod is door de veilmeester uitgeschakeld!\r\n\r\nU dient dit bod "
                                       "eerst opnieuw te activeren."));
            return;
        }
        if (!m_acAcceptCurrentBid->isEnabled())
            return;
        // A single bid goes through the same path as several.
        acceptBids({m_asdBids.fieldByName(QStringLiteral("bidid")).asInteger()});
    } catch (const std::exception &e) {
        LogError(QStringLiteral("acAcceptCurrentBidExecute : ") + ErrorText(e));
    }
}

void TfrmBidOverview::acceptBids(const QList<qint64> &bids)
{
    // F4 is off while the server works, so it cannot be pressed twice. The guard closes the
    // progress window and judges F4 again, even when an exception passes on to the caller.
    m_acAcceptCurrentBid->setEnabled(false);
    ShowProgress(3, 1, QStringLiteral("Bod wordt verwerkt..."));
    auto done = qScopeGuard([this] {
        ShowProgress(3, 3, QString());
        BidFocusChanged();
    });
    // The answer's message is shown after the refresh, whether or not the bid was accepted.
    const TAcceptAnswer answer = AcceptBids(m_dm, bids, QStringLiteral("acAcceptCurrentBidExecute"));
    ShowProgress(3, 2, QStringLiteral("Bod wordt verwerkt..."));
    // Bids, transactions and lots are read again with the lot in view kept current, and the list
    // is rebuilt without the server figures.
    TdmKVZClient::RefreshDataSet(&m_dm.tblBidsFilteredKweker);
    TdmKVZClient::RefreshDataSet(&m_dm.tblTransactionsFilteredKweker);
    refetchLots();
    RenewBids(true);
    ShowProgress(3, 3, QString());
    if (!answer.message.isEmpty())
        ShowWarning(answer.message);
}

void TfrmBidOverview::KVZServerStateChanged()
{
    try {
        // State 0 ends trading: the list is refetched if the window is shown, and an open
        // acceptance window is closed through TradePeriodEnded. State 2 starts trading and shows
        // the trading title and end time. Any other state only restores the normal title.
        switch (m_shell.TradeState) {
        case 0:
            if (isVisible()) {
                refetchLotsAndBids();
                RenewBids(false);
            }
            m_pnlTradeActive->hide();
            restoreTitle();
            if (TfrmBidAccept *accept = OpenedBidAccept())
                accept->TradePeriodEnded();
            break;
        case 2:
            if (isVisible()) {
                refetchLotsAndBids();
                RenewBids(false);
            }
            setTitle(TradingTitle);
            setWindowTitle(TradingTitle);
            m_lblTradeActive->setText(QStringLiteral("VERHANDEL PERIODE IS ACTIEF TOT ") +
                                      m_shell.TradingEndTime.toString(QStringLiteral("HH:mm:ss")));
            m_pnlTradeActive->show();
            break;
        default:
            m_pnlTradeActive->hide();
            restoreTitle();
            break;
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("KVZServerStateChanged : ") + ErrorText(e));
    }
}

void TfrmBidOverview::restoreTitle()
{
    setTitle(Title);
    setWindowTitle(m_shell.titleText());
}

void TfrmBidOverview::UpdateTradePeriodText()
{
    try {
        m_lblTradeActive->setText(QStringLiteral("VERHANDEL PERIODE IS ACTIEF TOT : ") +
                                  m_shell.TradingEndTime.toString(QStringLiteral("HH:mm:ss")));
        // isVisibleTo(this) reads the panel's own shown state, so the title is right even before
        // the window is shown.
        if (m_pnlTradeActive->isVisibleTo(this)) {
            setTitle(TradingTitle);
            setWindowTitle(TradingTitle);
        } else {
            restoreTitle();
        }
    } catch (...) {
        // The title follows at the next notification.
    }
}

bool OpenBidOverview(TdmKVZClient &dm, TShellContext &shell)
{
    TfrmBidOverview *window = nullptr;
    try {
        // The parent is taken before the progress window shows: it could be the active window then, and it
        // takes its children along when it closes.
        QWidget *parent = QApplication::activeWindow();
        ShowProgress(2, 1, QStringLiteral("OPHALEN GEGEVENS..."));
        window = new TfrmBidOverview(dm, shell, parent);
        window->PrepareOpening();
        StyleForm(window);
        ShowProgress(2, 2, QString());
        // Modal; the window is deleted when exec returns.
        window->exec();
        delete window;
        // Returns true whenever the window opened and closed, whatever the grower did in it.
        return true;
    } catch (const std::exception &e) {
        ShowProgress(2, 2, QString());
        LogError(QStringLiteral("OpenBidOverview Exception : ") + ErrorText(e));
        // window is still nullptr if construction threw, and deleting a null pointer does nothing.
        delete window;
        return false;
    }
}
