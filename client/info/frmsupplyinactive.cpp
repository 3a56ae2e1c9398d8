/*
 * Lists the lots of the data module's supply data set narrowed by InactiveFilter and lets the user
 * give the selected lots a new status with F2 to F5. Each command asks for confirmation, reads the
 * lot numbers from the grid, sends them comma-separated with the status to a stored procedure,
 * checks the returned count and shows the reasons of the refused rows, then refreshes the data
 * set. OpenSupplyInActive saves the data set's filter, refetches and filters the rows for the
 * window and restores the saved filter on every exit.
 */
#include "info/frmsupplyinactive.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QScopeGuard>
#include <QTreeView>
#include <QVBoxLayout>

#include <exception>

namespace {

using Column = TQyxGridColumn;
using Kind = TQyxGridColumn::Kind;

// Background of rows whose splauction is false; rows where it is null or true keep the default.
const QColor DirectRow(0x75, 0xEA, 0x00);
const QString Fetching = QStringLiteral("Ophalen gegevens...");
const QString NotSaved = QStringLiteral("DE WIJZIGINGEN KONDEN NIET WORDEN OPGESLAGEN.");

} // namespace

// Only lots with a positive total amount and status 2 are listed.
const QString TfrmSupplyInActive::InactiveFilter = QStringLiteral("splTotalAmount > 0 and splStatus = 2");

TfrmSupplyInActive::TfrmSupplyInActive(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandard(&shell, parent), m_dm(dm), m_grid(new TQyxGrid)
{
    setObjectName(QStringLiteral("frmSupplyInActive"));
    setTitle(QStringLiteral("INACTIEVE AANVOER"));
    m_grid->setObjectName(QStringLiteral("cxGrid"));
    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
    m_grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setMultiSelect(true);
    m_grid->setColumns(Columns());
    m_grid->setCellStyler([](const TQyxCellValue &value, const TQyxGridColumn &, bool, TQyxCellStyle &style) {
        const QVariant auction = value(QStringLiteral("splauction"));
        if (!auction.isNull() && !auction.toBool())
            style.background = DirectRow;
    });
    m_grid->setDataSet(&m_dm.tblSupplyFilteredKweker);
    m_grid->setColumnSortOrder(m_grid->columnIndex(QStringLiteral("splid")), Column::SortOrder::Ascending);

    // Each key passes its enum value to SelectedSupplyUpdate, which sends that same number as
    // @Status.
    m_acCollect = addCommand(QStringLiteral("F2 : AANVOER OPHALEN"), {QKeySequence(Qt::Key_F2)},
                             [this] { SelectedSupplyUpdate(Collect); });
    m_acBringInAgain = addCommand(QStringLiteral("F3 : OPNIEUW INBRENGEN"), {QKeySequence(Qt::Key_F3)},
                                  [this] { SelectedSupplyUpdate(BringInAgain); });
    m_acOverlijst = addCommand(QStringLiteral("F4 : OVERLIJST"), {QKeySequence(Qt::Key_F4)},
                               [this] { SelectedSupplyUpdate(Overlijst); });
    m_acDump = addCommand(QStringLiteral("F5 : STORTEN"), {QKeySequence(Qt::Key_F5)},
                          [this] { SelectedSupplyUpdate(Dump); });
}

TfrmSupplyInActive::~TfrmSupplyInActive()
{
    m_grid->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmSupplyInActive::Columns()
{
    return {
        GridColumn(QStringLiteral("splauction"), QStringLiteral("VEILING"), 40, Kind::Boolean, false),
        GridColumn(QStringLiteral("splstatus"), QString(), 40, Kind::Integer, false),
        GridColumn(QStringLiteral("splid"), QStringLiteral("PARTIJ NR"), 80, Kind::Integer),
        GridColumn(QStringLiteral("cultivarname"), QStringLiteral("CULTIVAR"), 150),
        GridColumn(QStringLiteral("sexname"), QStringLiteral("GROEP"), 90),
        GridColumn(QStringLiteral("divisionname"), QStringLiteral("INDELING"), 90),
        GridColumn(QStringLiteral("sizename"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("conditionname"), QStringLiteral("KLASSE"), 100),
        GridColumn(QStringLiteral("splquality"), QStringLiteral("KWALITEIT"), 90),
        GridColumn(QStringLiteral("splboxes"), QStringLiteral("FUSTEN"), 60, Kind::Integer),
        GridColumn(QStringLiteral("splboxcontent"), QStringLiteral("FUST INH"), 60, Kind::Integer),
        GridColumn(QStringLiteral("splsaleprice"), QStringLiteral("VERKOOP PRIJS"), 100, Kind::Currency),
    };
}

// A status without a case gives an empty question.
QString TfrmSupplyInActive::Question(int status)
{
    switch (status) {
    case Collect:
        return QStringLiteral("WENST U DE GESELECTEERDE AANVOER OP TE HALEN?");
    case BringInAgain:
        return QStringLiteral("WENST U DE GESELECTEERDE AANVOER OPNIEUW IN TE BRENGEN?");
    case Overlijst:
        return QStringLiteral("WENST U DE GESELECTEERDE AANVOER IN OVERLIJST TE PLAATSEN?");
    case Dump:
        return QStringLiteral("WENST U DE GESELECTEERDE AANVOER TE STORTEN?");
    default:
        return QString();
    }
}

// Lot numbers come from the display text of the splid column of each selected row. Text that does
// not parse as an integer after trimming is skipped, and without that column the list is empty.
QList<qint64> TfrmSupplyInActive::SelectedLots() const
{
    QList<qint64> lots;
    const int column = m_grid->columnIndex(QStringLiteral("splid"));
    if (column < 0)
        return lots;
    for (int row : m_grid->selectedRows()) {
        bool ok = false;
        const qint64 lot = m_grid->displayText(row, column).trimmed().toLongLong(&ok);
        if (ok)
            lots.append(lot);
    }
    return lots;
}

// Nothing is sent when the user declines or no lot parses. Success needs the returned count to
// equal the lots sent: with 3 lots sent and 2 changed, the result is false and the warning lists
// the reason of each row whose status is not 0. The data set is refreshed after success, after
// failure and after an exception.
bool TfrmSupplyInActive::SelectedSupplyUpdate(int status)
{
    if (!ShowWarning(Question(status), true))
        return false;
    const QList<qint64> lots = SelectedLots();
    if (lots.isEmpty())
        return false;
    bool changed = false;
    try {
        QStringList ids;
        for (qint64 lot : lots)
            ids << QString::number(lot);
        kit::ClientDataSet &proc = m_dm.spSetSupplyStatus;
        proc.close();
        proc.params().set(QStringLiteral("@SupplyIDs"), ids.join(QLatin1Char(',')));
        proc.params().set(QStringLiteral("@Status"), status);
        proc.open();
        changed = proc.params().byName(QStringLiteral("@RETURN_VALUE")).asInteger() == lots.size();
        // Result columns are matched by name ignoring case; -1 means not found.
        const auto column = [&proc](const QString &name) {
            for (int c = 0; c < proc.fieldCount(); ++c)
                if (proc.fields().at(c).name.compare(name, Qt::CaseInsensitive) == 0)
                    return c;
            return -1;
        };
        const int statusColumn = column(QStringLiteral("status"));
        const int reasonColumn = column(QStringLiteral("reason"));
        QStringList refused;
        for (int row = 0; row < proc.recordCount(); ++row)
            if (proc.value(row, statusColumn).toInt() != 0)
                refused << proc.value(row, reasonColumn).toString();
        // The procedure is closed before the warning, so it does not stay open while the message
        // is shown.
        proc.close();
        if (!changed)
            ShowWarning(QStringLiteral("DE AANVOER IS NIET GEWIJZIGD:\r\n") +
                        refused.join(QStringLiteral("\r\n")));
    } catch (const std::exception &error) {
        LogError(QStringLiteral("SelectedSupplyUpdate Exception : ") + ErrorText(error));
        ShowWarning(NotSaved);
    }
    TdmKVZClient::RefreshDataSet(&m_dm.tblSupplyFilteredKweker);
    return changed;
}

// The restore guard is declared first, so the saved filter is put back on every exit, exceptions
// included, after the window is deleted. The window is deleted on both paths.
bool OpenSupplyInActive(TdmKVZClient &dm, TShellContext &shell)
{
    kit::ClientDataSet &lots = dm.tblSupplyFilteredKweker;
    const QString filter = lots.filter();
    const bool filtered = lots.isFiltered();
    // Other windows find the lots as they left them.
    const auto restore = qScopeGuard([&] { TdmKVZClient::DataSetFilter(&lots, filter, filtered, true); });
    TfrmSupplyInActive *window = nullptr;
    try {
        window = new TfrmSupplyInActive(dm, shell, QApplication::activeWindow());
        // Closing and reopening fetches the lots anew before the inactive filter is applied.
        lots.close();
        ShowProgress(1, 0, Fetching);
        // The guard closes the progress when an exception skips the explicit close below; after a
        // normal exec it runs a second time.
        const auto closeProgress = qScopeGuard([] { ShowProgress(1, 1, Fetching); });
        lots.open();
        TdmKVZClient::DataSetFilter(&lots, TfrmSupplyInActive::InactiveFilter, true, true);
        StyleForm(window);
        window->setWindowModality(Qt::ApplicationModal);
        ShowProgress(1, 1, Fetching);
        window->exec();
        delete window;
        return true;
    } catch (const std::exception &error) {
        delete window;
        LogError(QStringLiteral("OpenSupplyInActive Exception : ") + ErrorText(error));
        return false;
    }
}
