/*
 * Shows the standard catalogue data set in a modal, maximised overview with a sale-date bar above
 * the grid. OpenCatalogus reopens the data set with its controls disabled, builds the window on it
 * and runs it. The first real showing sets today's date and filters on it; after that, the date
 * field and the clear button call FilterDate. Mouse moves over the grid viewport reach
 * GridMouseMove through the event filter, which remembers the row in m_balloonRecord so a quality
 * balloon is shown once per row.
 */
#include "info/frmcatalogus.h"

#include "common/frmprogress.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxballoonhint.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxgroupmodel.h"
#include "toolkit/qyxlegend.h"
#include "toolkit/salechannelcolors.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>

namespace {

using Column = TQyxGridColumn;
using Kind = TQyxGridColumn::Kind;

const QString Loading = QStringLiteral("CATALOGUS WORDT INGELADEN");

} // namespace

TfrmCatalogus::TfrmCatalogus(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandardOverview(&shell, parent), m_dm(dm), m_dtCatalogDate(new TQyxDateEdit),
      m_btnClearDate(new QToolButton), m_legend(new TQyxLegend)
{
    setObjectName(QStringLiteral("frmCatalogus"));
    setTitle(QStringLiteral("CATALOGUS"));

    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 2);
    auto *caption = new QLabel(QStringLiteral("VERKOOP DATUM"));
    caption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    row->addWidget(caption);
    m_dtCatalogDate->setObjectName(QStringLiteral("dtCatalogDate"));
    m_dtCatalogDate->setFixedWidth(120);
    row->addWidget(m_dtCatalogDate);
    m_btnClearDate->setObjectName(QStringLiteral("btnClearDate"));
    m_btnClearDate->setText(QStringLiteral("X"));
    m_btnClearDate->setToolTip(QStringLiteral("Alle verkoopdatums tonen"));
    m_btnClearDate->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_btnClearDate);
    row->addStretch(1);
    AddSaleChannelLegend(m_legend);
    row->addWidget(m_legend);
    // The bar goes above the grid only when the base panel's layout is a vertical box.
    if (auto *body = qobject_cast<QVBoxLayout *>(pnlMain()->layout()))
        body->insertWidget(0, bar);

    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    // Every column in view at once: the list is read across, not scrolled.
    grid->setFitColumnsToWidth(true);
    grid->setFooterVisible(true);
    grid->setGroupFootersVisible(true);
    // Names the data set fields that the sale-channel cell styler reads; each of them is also a
    // column of Columns.
    TSaleChannelFields fields;
    fields.auction = QStringLiteral("SPLAUCTION");
    fields.select = QStringLiteral("splIsSelect");
    fields.salePrice = QStringLiteral("SPLSALEPRICE");
    fields.priceOrCultivarColumns = {QStringLiteral("PRIJS"), QStringLiteral("CULTIVAR")};
    fields.remainderCrates = QStringLiteral("RESTKRAT");
    grid->setCellStyler(SaleChannelStyler(fields));
    grid->setDataSet(&m_dm.SpOverviewStandardCatalog);
    grid->setColumnSortOrder(grid->columnIndex(QStringLiteral("PARTIJ")), Column::SortOrder::Ascending);
    // Without mouse tracking the viewport reports moves only while a button is held. With tracking
    // on and this filter installed, every move reaches GridMouseMove.
    grid->view()->viewport()->setMouseTracking(true);
    grid->view()->viewport()->installEventFilter(this);

    // Every date change refilters at once; a half-typed or invalid date is ignored in FilterDate
    // and leaves the last filter in place.
    connect(m_dtCatalogDate, &TQyxDateEdit::dateChanged, this, [this] { FilterDate(true); });
    connect(m_btnClearDate, &QToolButton::clicked, this, [this] { FilterDate(false); });
}

TfrmCatalogus::~TfrmCatalogus()
{
    // Unbinds the grid from the data module's data set, which outlives this window.
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmCatalogus::Columns()
{
    QList<Column> columns{
        GridColumn(QStringLiteral("SPLAUCTION"), QString(), 40, Kind::Boolean, false),
        GridColumn(QStringLiteral("LOCATIE"), QStringLiteral("LOCATIE"), 130),
        GridColumn(QStringLiteral("PARTIJ"), QStringLiteral("PARTIJ"), 60, Kind::Integer),
        GridColumn(QStringLiteral("GEWAS"), QStringLiteral("GROEP"), 80),
        GridColumn(QStringLiteral("GROEP"), QStringLiteral("INDELING"), 80),
        GridColumn(QStringLiteral("CULTIVAR"), QStringLiteral("CULTIVAR"), 140),
        GridColumn(QStringLiteral("MAAT"), QStringLiteral("MAAT"), 50),
        GridColumn(QStringLiteral("AANTAL"), QStringLiteral("AANTAL"), 55, Kind::Integer),
        GridColumn(QStringLiteral("INH"), QStringLiteral("INH"), 50, Kind::Integer),
        GridColumn(QStringLiteral("RESTKRAT"), QStringLiteral("RESTKRAT"), 65, Kind::Integer),
        GridColumn(QStringLiteral("TOTAAL"), QStringLiteral("TOT"), 70, Kind::Integer),
        GridColumn(QStringLiteral("KLASSE"), QStringLiteral("KLASSE"), 100),
        GridColumn(QStringLiteral("KWALITEIT"), QStringLiteral("KWL"), 70),
        GridColumn(QStringLiteral("OPMERKING"), QStringLiteral("OPMERKING"), 120),
        GridColumn(QStringLiteral("FUST"), QStringLiteral("FUST"), 70),
        GridColumn(QStringLiteral("PRIJS"), QStringLiteral("PRIJS"), 80, Kind::Currency),
        GridColumn(QStringLiteral("KWEKER"), QStringLiteral("KWEKER"), 140),
        GridColumn(QStringLiteral("SPLSALEPRICE"), QString(), 60, Kind::Currency, false),
        GridColumn(QStringLiteral("splIsSelect"), QString(), 40, Kind::Boolean, false),
    };
    // PARTIJ counts the lots, and AANTAL and RESTKRAT are summed. TOTAAL is summed both under the
    // grid and under each group. All footers show whole numbers.
    for (Column &column : columns) {
        if (column.fieldName == QLatin1String("PARTIJ")) {
            column.footer = Column::Summary::Count;
            column.footerFormat = QStringLiteral("0");
        } else if (column.fieldName == QLatin1String("AANTAL") ||
                   column.fieldName == QLatin1String("RESTKRAT")) {
            column.footer = Column::Summary::Sum;
            column.footerFormat = QStringLiteral("0");
        } else if (column.fieldName == QLatin1String("TOTAAL")) {
            column.footer = Column::Summary::Sum;
            column.footerFormat = QStringLiteral("0");
            column.groupFooter = Column::Summary::Sum;
            column.groupFooterFormat = QStringLiteral("0");
        }
    }
    return columns;
}

// The leading blank and the field name form one comparison. dd-MM-yyyy pads day and month, so day
// 5 of month 3 reads 05-03 followed by the four-digit year.
QString TfrmCatalogus::DateFilter(const QDate &date)
{
    // The filter language reads a bare dd-mm-yyyy against a date-time field as that whole day.
    return QStringLiteral(" VERKOOPDATUM = ") + date.toString(QStringLiteral("dd-MM-yyyy"));
}

void TfrmCatalogus::FilterDate(bool set)
{
    try {
        kit::ClientDataSet *set_ = &m_dm.SpOverviewStandardCatalog;
        if (set) {
            // An empty or invalid field returns without touching the data set, so the last applied
            // filter stays.
            if (m_dtCatalogDate->text().trimmed().isEmpty() || !m_dtCatalogDate->date().isValid())
                return;
            TdmKVZClient::DataSetFilter(set_, DateFilter(m_dtCatalogDate->date()), true, false);
            return;
        }
        // Blocks the date field's signals while it is emptied; otherwise its dateChanged would run
        // FilterDate(true) in the middle of the clearing.
        const QSignalBlocker quiet(m_dtCatalogDate);
        m_dtCatalogDate->clear();
        TdmKVZClient::DataSetFilter(set_, QString(), false, false);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("FilterDate : ") + ErrorText(error));
    }
}

void TfrmCatalogus::GridMouseMove(const QPoint &viewportPos)
{
    TQyxGrid *grid = cxGrid();
    try {
        const QModelIndex index = grid->view()->indexAt(viewportPos);
        // Turns the cell under the pointer into the grid's row position through the group model.
        // An invalid index, such as the one for (-1, -1) sent on Leave, gives -1.
        const int position = index.isValid() ? grid->groupModel()->positionOf(index) : -1;
        const int qualityColumn = grid->columnIndex(QStringLiteral("KWALITEIT"));
        const int qualityLogical =
            qualityColumn >= 0 ? grid->view()->header()->logicalIndex(qualityColumn) : -1;
        // Outside a row or away from the KWALITEIT column, the balloon is hidden and the
        // remembered row is reset, so coming back to the same row shows it again.
        if (position < 0 || qualityLogical < 0 || index.column() != qualityLogical) {
            m_balloonRecord = -1;
            grid->balloonHint()->hideBalloon();
            return;
        }
        // The pointer is still on the row whose balloon shows, so moving within the cell neither
        // redraws nor restarts the balloon.
        if (position == m_balloonRecord)
            return;
        // Decodes the cell's quality codes into their descriptions; when none come back, no
        // balloon is shown.
        const QString text = m_dm.QualityCodesToText(grid->displayText(position, qualityColumn)).trimmed();
        if (text.isEmpty()) {
            m_balloonRecord = -1;
            grid->balloonHint()->hideBalloon();
            return;
        }
        // The balloon opens 150 pixels below the pointer with a timeout of 5000, and the row is
        // remembered only after it is shown.
        grid->showBalloon(viewportPos + QPoint(0, 150), QStringLiteral("KWALITEIT"), text, 5000);
        m_balloonRecord = position;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("cxGridSupplyDBTableView1MouseMove : ") + ErrorText(error));
        grid->balloonHint()->hideBalloon();
    }
}

bool TfrmCatalogus::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == cxGrid()->view()->viewport()) {
        // Mouse moves and leaving the viewport both feed GridMouseMove. The event is then passed
        // on unchanged, so the grid still handles it.
        if (event->type() == QEvent::MouseMove)
            GridMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
        else if (event->type() == QEvent::Leave)
            GridMouseMove(QPoint(-1, -1));
    }
    return TfrmStandardOverview::eventFilter(watched, event);
}

void TfrmCatalogus::showEvent(QShowEvent *event)
{
    TfrmStandardOverview::showEvent(event);
    // Only the first showing that is neither spontaneous nor part of a frame change sets today's
    // date; later showings keep whatever date the user chose.
    if (changingFrame() || event->spontaneous() || m_shown)
        return;
    m_shown = true;
    m_dtCatalogDate->setDate(QDate::currentDate());
    // Called directly so the filter applies whether or not setDate signals a change.
    FilterDate(true);
}

bool OpenCatalogus(TdmKVZClient &dm, TShellContext &shell)
{
    TfrmCatalogus *window = nullptr;
    kit::ClientDataSet &set = dm.SpOverviewStandardCatalog;
    // Taken before the progress window shows: that one is freed when it closes.
    QWidget *parent = QApplication::activeWindow();
    try {
        ShowProgress(1, 0, Loading);
        // The data set is reopened with its controls disabled. When open fails they are enabled
        // again before the error reaches the outer handler, which closes the progress window and
        // logs.
        set.close();
        set.disableControls();
        try {
            set.open();
        } catch (...) {
            set.enableControls();
            throw;
        }
        // The window binds its grid while the controls are still disabled; they are enabled only
        // once the window exists.
        window = new TfrmCatalogus(dm, shell, parent);
        set.enableControls();
        ShowProgress(1, 1, Loading);
        // Maximizing shows the window before exec() does; it must be modal from that first showing on.
        window->setWindowModality(Qt::ApplicationModal);
        StyleForm(window);
        TdmKVZClient::MaximizeForm(window);
        window->exec();
        // The window is freed after exec on success and in the handler on failure. Before
        // construction it is still null, so that delete does nothing.
        delete window;
        return true;
    } catch (const std::exception &error) {
        delete window;
        ShowProgress(1, 1, Loading);
        LogError(QStringLiteral("OpenCatalogus : ") + ErrorText(error));
        return false;
    }
}
