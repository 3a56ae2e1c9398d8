/*
 * Lets the user pick a carrier from the SpOverviewTransport data set in a small, fixed-size modal
 * picker built on the standard overview window. SelectCarrier reopens the data set, shows the
 * window centred on the primary screen and reads the chosen trpID from the focused grid row only
 * when acOKExecute confirmed it. The data set is closed again once the window returns or fails.
 * The constructor moves the inherited print command from F2 to F4, so that F2, Enter and a double
 * click can all confirm the choice.
 */
#include "logistics/frmtransportselect.h"

#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <exception>

namespace {

using Kind = TQyxGridColumn::Kind;

} // namespace

TfrmTransportSelect::TfrmTransportSelect(TdmKVZClient &dm, QWidget *parent)
    : TfrmStandardOverview(nullptr, parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmTransportSelect"));
    setTitle(QStringLiteral("SELECTEER VERVOERDER"));
    FullScreen = false;
    setFixedSize(634, 700);
    // A small picker: no window header above the title.
    QWidget *header = lblApplication();
    // Walks up from the application label to the ancestor that is a direct child of this window,
    // so the whole header strip is hidden and not just the label; without such an ancestor nothing
    // is hidden.
    while (header && header->parentWidget() != this)
        header = header->parentWidget();
    if (header)
        header->hide();

    // F2 chooses here; printing moves to F4.
    if (QAction *print = toolbar()->command(QStringLiteral("F2 : AFDRUKKEN"))) {
        print->setText(QStringLiteral("F4 : AFDRUKKEN"));
        print->setShortcut(QKeySequence(Qt::Key_F4));
    }
    addCommand(QStringLiteral("F2 : OK"), {QKeySequence(Qt::Key_F2)}, [this] { acOKExecute(); });

    TQyxGrid *grid = cxGrid();
    TQyxGridColumn name = GridColumn(QStringLiteral("trpName"), QStringLiteral("NAAM"), 320);
    name.sortOrder = TQyxGridColumn::SortOrder::Ascending;
    grid->setColumns(
        {GridColumn(QStringLiteral("trpID"), QStringLiteral("NR"), 60, Kind::Integer), name,
         GridColumn(QStringLiteral("trpPriority"), QStringLiteral("PRIORITEIT"), 100, Kind::Integer)});
    grid->setDataSet(&m_dm.SpOverviewTransport);
    // Focusing row 0 gives CurrentCarrier a row at once, so F2 right after opening picks the first
    // carrier in name order.
    grid->setFocusedRow(0);
    connect(grid, &TQyxGrid::rowDoubleClicked, this, [this](int) { acOKExecute(); });
    connect(grid, &TQyxGrid::enterPressed, this, [this](int) { acOKExecute(); });
}

TfrmTransportSelect::~TfrmTransportSelect()
{
    // The data set belongs to the data module and outlives the window, so the grid lets go of it
    // before SelectCarrier closes it.
    cxGrid()->setDataSet(nullptr);
}

int TfrmTransportSelect::CurrentCarrier() const
{
    const TQyxGrid *grid = cxGrid();
    const int row = grid->focusedRow();
    const kit::ClientDataSet &carriers = m_dm.SpOverviewTransport;
    if (row < 0 || !carriers.isActive())
        return -1;
    // Maps the grid's sorted row to the data set's row: focused row 0 may be source row 5 once the
    // names are sorted.
    const int source = grid->sourceRow(row);
    if (source < 0)
        return -1;
    return carriers.value(source, carriers.columnOf(QStringLiteral("trpID"))).toInt();
}

void TfrmTransportSelect::acOKExecute()
{
    // With an empty list F2 does nothing and the window stays open.
    if (CurrentCarrier() < 0)
        return;
    m_confirmed = true;
    accept();
}

int SelectCarrier(TdmKVZClient &dm, QWidget *parent)
{
    kit::ClientDataSet &carriers = dm.SpOverviewTransport;
    int carrier = -1;
    try {
        // Closing before opening reruns the query, so the list is current on every call.
        carriers.close();
        carriers.open();
        TfrmTransportSelect window(dm, parent);
        StyleForm(&window);
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            window.move(screen->availableGeometry().center() - window.rect().center());
        window.exec();
        // F12 or closing the window leaves confirmed false, so the result stays -1.
        if (window.confirmed())
            carrier = window.CurrentCarrier();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("SelectCarrier : ") + ErrorText(error));
        carrier = -1;
    }
    carriers.close();
    return carrier;
}
