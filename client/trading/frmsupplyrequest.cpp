/*
 * Lists the buyers' open requests from the data module's SpOverviewSupplyRequest set in a grid and
 * lets the logged-on user answer them. OpenSupplyRequest builds the window, runs PrepareOpening
 * and exec; the first real showing loads the rows and any saved grid layout. F4 and F5 both
 * refresh first, read the focused row's two prices, ask for confirmation or a new price, and store
 * it through UpdateSupplierPrice. A busy flag shared by every command keeps a refresh from
 * starting while another step holds the set.
 */
#include "trading/frmsupplyrequest.h"

#include "common/frminputboxfloat.h"
#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "platform/apppaths.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxquantumgridlayout.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QMenu>
#include <QScopeGuard>
#include <QShowEvent>
#include <QTreeView>

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace {

using Column = TQyxGridColumn;

const QString LayoutFile = QStringLiteral("LAYOUT_VRAAG.INI");
const QString ProgressCaption = QStringLiteral("gegevens worden opgehaald");
const QString NotSaved = QStringLiteral("DE WIJZIGINGEN KONDEN NIET WORDEN OPGESLAGEN.");

// Who asked and who answered: the server sends them to staff only, and the window hides them from all.
const QStringList PartyFields{QStringLiteral("KOPERNR"), QStringLiteral("KOPERNAAM"),
                              QStringLiteral("KWEKERNR"), QStringLiteral("KWEKERNAAM")};

// Whole hundredths, so two prices compare equal despite float noise: 12.499999 and 12.5 both give
// 1250.
qint64 cents(double price)
{
    return std::llround(price * 100);
}

} // namespace

TfrmSupplyRequest::TfrmSupplyRequest(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandardOverview(&shell, parent), m_dm(dm), m_shell(shell), m_pmGrid(new QMenu(this)),
      m_layout(new TQyxQuantumgridLayout(this))
{
    setObjectName(QStringLiteral("frmSupplyRequest"));
    setTitle(QStringLiteral("OPENSTAANDE VRAAG VAN KOPERS"));

    // Each command gets its caption, its function key and the handler it runs.
    m_acAccept = addCommand(QStringLiteral("F4 : ACCEPTEER BIEDPRIJS"), {QKeySequence(Qt::Key_F4)},
                            [this] { acAcceptExecute(); });
    m_acCounterOffer = addCommand(QStringLiteral("F5 : PLAATS TEGENBOD"), {QKeySequence(Qt::Key_F5)},
                                  [this] { acCounterOfferExecute(); });
    m_acRefresh = addCommand(QStringLiteral("F6 : VERVERSEN"), {QKeySequence(Qt::Key_F6)},
                             [this] { acRefreshExecute(); });
    // Requests are withdrawn by the buyers, never from here.
    m_acDelete = addCommand(QStringLiteral("F7 : VERWIJDEREN"), {QKeySequence(Qt::Key_F7)}, [] {});
    // Its handler does nothing, and PrepareOpening keeps it disabled.
    m_acDelete->setEnabled(false);
    m_acSaveLayout = addCommand(QStringLiteral("F8 : LAY-OUT"), {QKeySequence(Qt::Key_F8)},
                                [this] { acSaveLayoutExecute(); });

    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    grid->setFooterVisible(true);
    grid->setDataSet(&m_dm.SpOverviewSupplyRequest);
    // The row index is ignored: the counter offer always works on the focused row, and it checks
    // its own command's enabled state.
    connect(grid, &TQyxGrid::rowDoubleClicked, this, [this](int) { acCounterOfferExecute(); });

    // The grid's menu runs the same commands under their own captions and follows their state.
    const auto menuEntry = [this](const QString &caption, QAction *command) {
        // The entry only forwards to the command, so the command's handler and its enabled check
        // stay the single path.
        QAction *entry = m_pmGrid->addAction(caption);
        connect(entry, &QAction::triggered, command, &QAction::trigger);
        connect(command, &QAction::changed, entry,
                [entry, command] { entry->setEnabled(command->isEnabled()); });
        // QAction::changed fires only on later changes, so the current state is copied once here.
        entry->setEnabled(command->isEnabled());
    };
    menuEntry(QStringLiteral("ACCEPTEER BIEDPRIJS"), m_acAccept);
    menuEntry(QStringLiteral("PLAATS TEGENBOD"), m_acCounterOffer);
    // For a scroll area the requested position is in viewport coordinates, hence the mapping from
    // the viewport to screen coordinates.
    grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid->view(), &QWidget::customContextMenuRequested, this,
            [this, grid](const QPoint &pos) { m_pmGrid->popup(grid->view()->viewport()->mapToGlobal(pos)); });

    // Saving and loading the layout act on this grid.
    m_layout->setTableView(grid);
}

TfrmSupplyRequest::~TfrmSupplyRequest()
{
    // The data set belongs to the data module and is not destroyed with the window, so the grid's
    // link to it is cut first.
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmSupplyRequest::Columns()
{
    QList<Column> columns{
        GridColumn(QStringLiteral("KOPERNR"), QStringLiteral("KOPER NR"), 70, Column::Kind::Text, false),
        GridColumn(QStringLiteral("KOPERNAAM"), QStringLiteral("KOPER NAAM"), 160, Column::Kind::Text, false),
        GridColumn(QStringLiteral("srqLocation"), QStringLiteral("AFLEVER LOCATIE"), 280),
        GridColumn(QStringLiteral("cltdescription"), QStringLiteral("CULTIVAR"), 160),
        GridColumn(QStringLiteral("sexdescription"), QStringLiteral("GROEP"), 90),
        GridColumn(QStringLiteral("szedescription"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("cndDescription"), QStringLiteral("KLASSE"), 110),
        GridColumn(QStringLiteral("srqquality"), QStringLiteral("KWALITEIT"), 90),
        GridColumn(QStringLiteral("srqFusten"), QStringLiteral("FUSTEN"), 60, Column::Kind::Integer),
        GridColumn(QStringLiteral("srqInhoud"), QStringLiteral("INHOUD"), 60, Column::Kind::Integer),
        GridColumn(QStringLiteral("srqPrice"), QStringLiteral("PRIJS"), 150, Column::Kind::Currency),
        GridColumn(QStringLiteral("KWEKERNR"), QStringLiteral("KWEKER NR"), 70, Column::Kind::Text, false),
        GridColumn(QStringLiteral("KWEKERNAAM"), QStringLiteral("KWEKER NAAM"), 160, Column::Kind::Text,
                   false),
        GridColumn(QStringLiteral("srqPriceSupplier"), QStringLiteral("PRIJS KWEKER"), 100,
                   Column::Kind::Currency),
    };
    // The footer shows the total number of boxes and the average asked price.
    for (Column &column : columns) {
        if (column.fieldName == QLatin1String("srqFusten")) {
            column.footer = Column::Summary::Sum;
            column.footerFormat = QStringLiteral("0");
        } else if (column.fieldName == QLatin1String("srqPrice")) {
            column.footer = Column::Summary::Average;
            column.footerFormat = QStringLiteral("GEMIDDELD = 0.00");
        }
    }
    return columns;
}

QString TfrmSupplyRequest::LayoutFileName()
{
    return AppPaths::filePath(LayoutFile);
}

QString TfrmSupplyRequest::PriceText(double price)
{
    // Shortest form in the system locale: 12.50 is shown as "12.5" (or "12,5" with a decimal
    // comma), without trailing zeros.
    return QLocale::system().toString(price, 'f', QLocale::FloatingPointShortest);
}

void TfrmSupplyRequest::PrepareOpening()
{
    StyleForm(this);
    // Accept and counter offer are switched on for every opening; delete stays off.
    m_acAccept->setEnabled(true);
    m_acCounterOffer->setEnabled(true);
    m_acDelete->setEnabled(false);
    TQyxGrid *grid = cxGrid();
    // columnIndex gives -1 for a field the grid lacks, and such a field is skipped.
    for (const QString &field : PartyFields)
        if (const int column = grid->columnIndex(field); column >= 0)
            grid->setColumnVisible(column, false);
    // This shows the window, which is why OpenSupplyRequest sets modality before this call.
    TdmKVZClient::MaximizeForm(this);
}

void TfrmSupplyRequest::showEvent(QShowEvent *event)
{
    TfrmStandardOverview::showEvent(event);
    // The rows load only once: not on a frame change, not on a show sent by the window system, and
    // not on any later showing.
    if (changingFrame() || event->spontaneous() || m_shown)
        return;
    m_shown = true;
    RefreshSupplyRequests();
    // A saved arrangement goes over the designed one, after the first load.
    if (QFile::exists(LayoutFileName()))
        m_layout->LoadLayout(LayoutFileName());
}

void TfrmSupplyRequest::setBusy(bool busy)
{
    // While busy, RefreshSupplyRequests returns at once and F6 is greyed out.
    m_busy = busy;
    m_acRefresh->setEnabled(!busy);
}

int TfrmSupplyRequest::CurrentRequestId() const
{
    kit::ClientDataSet &set = m_dm.SpOverviewSupplyRequest;
    // 0 stands for no row; callers treat it as nothing to relocate.
    if (!TdmKVZClient::DataSetActive(&set) || set.isEmpty())
        return 0;
    return set.fieldByName(QStringLiteral("srqid")).asInteger();
}

// On false, price and supplierPrice are left as the caller set them.
bool TfrmSupplyRequest::currentPrices(double &price, double &supplierPrice) const
{
    kit::ClientDataSet &set = m_dm.SpOverviewSupplyRequest;
    if (!TdmKVZClient::DataSetActive(&set) || set.isEmpty())
        return false;
    price = set.fieldByName(QStringLiteral("srqPrice")).asFloat();
    supplierPrice = set.fieldByName(QStringLiteral("srqPriceSupplier")).asFloat();
    return true;
}

void TfrmSupplyRequest::RefreshSupplyRequests()
{
    // A refresh asked for while another step is busy is dropped, not queued.
    if (m_busy)
        return;
    kit::ClientDataSet &set = m_dm.SpOverviewSupplyRequest;
    ShowProgress(1, 0, ProgressCaption);
    setBusy(true);
    // Tracks whether disableControls still needs its matching enableControls if an error is
    // thrown.
    bool controlsOff = false;
    try {
        // The focused request is read before the set is closed, so its row can be found again
        // after reopening.
        const int current = CurrentRequestId();
        set.disableControls();
        controlsOff = true;
        set.close();
        set.open();
        if (current > 0)
            TdmKVZClient::LocateValue(&set, QStringLiteral("srqid"), current);
        controlsOff = false;
        set.enableControls();
    } catch (const std::exception &error) {
        if (controlsOff)
            set.enableControls();
        // The error is logged only; busy is still cleared and the progress window closed below.
        LogError(QStringLiteral("RefreshSupplyRequests : ") + ErrorText(error));
    }
    setBusy(false);
    ShowProgress(1, 1, ProgressCaption);
}

// A missing user or a failing server call is logged and the user warned; the caller gets false.
bool TfrmSupplyRequest::UpdateSupplierPrice(double price)
{
    try {
        const TUser *user = m_shell.user();
        if (!user)
            throw std::runtime_error("no user logged on");
        kit::ClientDataSet &proc = m_dm.spUpdateSupplierPriceRequest;
        // The id comes from the focused row, so the set must still be on the row whose price was
        // read.
        proc.params().set(QStringLiteral("@ID"), CurrentRequestId());
        proc.params().set(QStringLiteral("@Price"), price);
        proc.params().set(QStringLiteral("@SupplierID"), user->UserID);
        proc.execute();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("UpdateSupplierPrice : ") + ErrorText(error));
        ShowWarning(NotSaved);
        return false;
    }
}

void TfrmSupplyRequest::acAcceptExecute()
{
    try {
        // The prices are read from freshly fetched rows, not from what the grid showed before.
        RefreshSupplyRequests();
        setBusy(true);
        // Whatever happens below, the list is shown afresh afterwards.
        auto reload = qScopeGuard([this] {
            // Busy must be cleared before the reload, or RefreshSupplyRequests would return
            // without fetching.
            setBusy(false);
            RefreshSupplyRequests();
        });
        double price = 0;
        double supplierPrice = 0;
        if (!currentPrices(price, supplierPrice))
            return;
        if (!ShowWarning(
                QStringLiteral("Door uw vraagprijs gelijk te stellen aan de geboden prijs zal er direct een "
                               "nieuwe partij en een transactie worden aangemaakt!\r\n\r\nBent u zeker dat "
                               "u akkoord gaat met de prijs van ") +
                    PriceText(price),
                true)) {
            // After a refusal nothing changed on the server, so no reload is done.
            reload.dismiss();
            setBusy(false);
            return;
        }
        // The result is not checked; the guard reloads the list whether the save worked or not.
        UpdateSupplierPrice(price);
    } catch (const std::exception &error) {
        // If the guard was created, it has already cleared busy and reloaded while the stack
        // unwound.
        setBusy(false);
        LogError(QStringLiteral("acAcceptExecute : ") + ErrorText(error));
    }
}

void TfrmSupplyRequest::acCounterOfferExecute()
{
    if (!m_acCounterOffer->isEnabled())
        return;
    try {
        RefreshSupplyRequests();
        setBusy(true);
        auto idle = qScopeGuard([this] { setBusy(false); });
        double price = 0;
        double supplierPrice = 0;
        if (!currentPrices(price, supplierPrice))
            return;
        // The input starts at the higher of the two prices: asked 10.00 and supplier 12.00 offers
        // 12.00.
        double value = std::max(price, supplierPrice);
        if (!InputFloat(QStringLiteral("GEEF NIEUWE PRIJS"), QStringLiteral("PRIJS"), false, value, 0, 0,
                        false))
            return;
        // Only a new price equal to the asked one in whole cents needs confirmation: 10.004
        // against 10.00 gives 1000 both times.
        if (cents(value) == cents(price) &&
            !ShowWarning(
                QStringLiteral("Door uw vraagprijs gelijk te stellen aan de geboden prijs zal er direct een "
                               "transactie worden gemaakt.\r\n\r\nBent u zeker dat u akkoord gaat met de "
                               "prijs van ") +
                    PriceText(value),
                true))
            return;
        UpdateSupplierPrice(value);
        // The guard is dismissed so busy is cleared once, before the explicit reload; cancelled
        // paths only clear busy without reloading.
        idle.dismiss();
        setBusy(false);
        RefreshSupplyRequests();
    } catch (const std::exception &error) {
        setBusy(false);
        LogError(QStringLiteral("acCounterOfferExecute : ") + ErrorText(error));
    }
}

void TfrmSupplyRequest::acRefreshExecute()
{
    RefreshSupplyRequests();
}

void TfrmSupplyRequest::acSaveLayoutExecute()
{
    const QString file = LayoutFileName();
    QString failure;
    // The lambda holds a reference to the local string, so the connection has to be removed before
    // this function returns.
    const auto connection = connect(m_layout, &TQyxQuantumgridLayout::errorMessage, this,
                                    [&failure](const QString &text) { failure = text; });
    m_layout->SaveLayout(file);
    disconnect(connection);
    // An old file may still be there when this save failed: the failure counts.
    if (failure.isEmpty() && QFile::exists(file)) {
        ShowWarning(QStringLiteral("Lay-out is opgeslagen"));
        return;
    }
    if (!failure.isEmpty())
        LogError(QStringLiteral("acSaveLayoutExecute : ") + failure);
    ShowWarning(QStringLiteral("Lay-out kon niet worden opgeslagen!"));
}

bool OpenSupplyRequest(TdmKVZClient &dm, TShellContext &shell)
{
    TfrmSupplyRequest *window = nullptr;
    try {
        // The active window becomes the parent, so the dialog centres over it and closes with it.
        window = new TfrmSupplyRequest(dm, shell, QApplication::activeWindow());
        // Maximizing shows the window before exec() does; it must be modal from that first showing on.
        window->setWindowModality(Qt::ApplicationModal);
        window->PrepareOpening();
        window->exec();
        delete window;
        // The window is deleted first, so its destructor detaches the grid before the shared set
        // is closed.
        dm.SpOverviewSupplyRequest.close();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("OpenSupplyRequest : ") + ErrorText(error));
        // window is still null when the constructor itself threw, and deleting null does nothing.
        delete window;
        dm.SpOverviewSupplyRequest.close();
        return false;
    }
}
