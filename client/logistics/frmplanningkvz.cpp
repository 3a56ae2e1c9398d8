/*
 * Shows one day's planning for a chosen auction location in a modal overview window. The
 * constructor puts a date field, a location lookup fed from tblLocations and a reload button in a
 * bar above the grid, and binds the grid to spGetKVZPlanning without opening it. The first show
 * picks location FirstLocation and loads, and the reload button loads again. Load reruns the
 * procedure for the date field's day and then filters the rows on the client by location.
 * ShowPlanning refreshes the locations and sets the date before showing the window, and closes the
 * data set once the window is freed.
 */
#include "logistics/frmplanningkvz.h"

#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxlookupcombo.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// The location the window opens on, whatever was chosen last time.
constexpr int FirstLocation = 1;

} // namespace

TfrmPlanningKVZ::TfrmPlanningKVZ(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandardOverview(&shell, parent), m_dm(dm), m_deDate(new TQyxDateEdit),
      m_edLocation(new TQyxLookupCombo), m_btnReload(new QToolButton)
{
    setObjectName(QStringLiteral("frmPlanningKVZ"));
    setTitle(QStringLiteral("PLANNING KVZ"));

    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 2);
    m_deDate->setObjectName(QStringLiteral("deDate"));
    m_deDate->setFixedWidth(120);
    row->addWidget(m_deDate);
    row->addSpacing(12);
    auto *caption = new QLabel(QStringLiteral("LOCATIE"));
    caption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    row->addWidget(caption);
    m_edLocation->setObjectName(QStringLiteral("edLocation"));
    m_edLocation->setMinimumWidth(200);
    m_edLocation->setListSource(&m_dm.tblLocations, QStringLiteral("locid"),
                                QStringLiteral("locdescription"));
    row->addWidget(m_edLocation);
    m_btnReload->setObjectName(QStringLiteral("PostClick"));
    m_btnReload->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    m_btnReload->setToolTip(QStringLiteral("Opnieuw ophalen"));
    row->addWidget(m_btnReload);
    row->addStretch(1);
    // The bar is inserted at index 0, above the grid, only when the main panel's layout is a
    // vertical box layout.
    if (auto *body = qobject_cast<QVBoxLayout *>(pnlMain()->layout()))
        body->insertWidget(0, bar);

    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    grid->setAlternatingRowColors(true);
    grid->setFooterVisible(true);
    // The grid only gets bound here; the data set is opened later, by Load.
    grid->setDataSet(&m_dm.spGetKVZPlanning);
    report().paper = QPageSize::A4;
    report().showFooter = true;

    connect(m_btnReload, &QToolButton::clicked, this, [this] { Load(); });
    // Enter in the location moves on to the next field.
    connect(m_edLocation, &TQyxLookupCombo::activated, this, [this] { focusNextChild(); });
}

TfrmPlanningKVZ::~TfrmPlanningKVZ()
{
    // The data set belongs to dm and outlives this window, so the grid is unbound from it before
    // the window goes.
    cxGrid()->setDataSet(nullptr);
}

// AANTAL is the only column with a footer sum, formatted "0" as a whole number; spllocationid is
// the field Load's location filter tests.
QList<TQyxGridColumn> TfrmPlanningKVZ::Columns()
{
    using Kind = TQyxGridColumn::Kind;
    TQyxGridColumn boxes = GridColumn(QStringLiteral("AANTAL"), QStringLiteral("AANTAL"), 70, Kind::Integer);
    boxes.footer = TQyxGridColumn::Summary::Sum;
    boxes.footerFormat = QStringLiteral("0");
    return {
        GridColumn(QStringLiteral("NAAM"), QStringLiteral("NAAM"), 200),
        GridColumn(QStringLiteral("AFLEVERADRES"), QStringLiteral("AFLEVERADRES"), 200),
        GridColumn(QStringLiteral("POSTCODE"), QStringLiteral("POSTCODE"), 80),
        GridColumn(QStringLiteral("AFLEVERLOCATIE"), QStringLiteral("AFLEVERLOCATIE"), 150),
        boxes,
        GridColumn(QStringLiteral("FUST"), QStringLiteral("FUST"), 100),
        GridColumn(QStringLiteral("LOCATIE"), QStringLiteral("LOCATIE"), 100, Kind::Text, false),
        GridColumn(QStringLiteral("spllocationid"), QStringLiteral("spllocationid"), 40, Kind::Integer,
                   false),
    };
}

void TfrmPlanningKVZ::showEvent(QShowEvent *event)
{
    // The base handler runs first. m_shown makes sure only the first show sets the location and
    // loads, so a later show keeps what the user chose.
    TfrmStandardOverview::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    // The location is set before Load so the first filter already uses it. ShowPlanning sets the
    // date before exec, so this first Load reads the caller's date.
    m_edLocation->setKey(FirstLocation);
    Load();
}

void TfrmPlanningKVZ::Load()
{
    kit::ClientDataSet &set = m_dm.spGetKVZPlanning;
    try {
        // The set is closed before its parameters change, so that open runs the procedure again
        // with the new values.
        set.close();
        const QDate day = m_deDate->date();
        // The day is passed as its midnight for both start and end. An invalid date passes a null
        // variant for both.
        const QVariant at = day.isValid() ? QVariant(QDateTime(day, QTime(0, 0))) : QVariant();
        set.params().set(QStringLiteral("@StartDate"), at);
        set.params().set(QStringLiteral("@EndDate"), at);
        set.open();
        // The empty filter clears the location filter of any earlier load, so with no location
        // chosen every fetched row shows.
        TdmKVZClient::DataSetFilter(&set, QString(), false, true);
        if (m_edLocation->hasChoice())
            TdmKVZClient::DataSetFilter(
                &set, QStringLiteral("spllocationid=") + m_edLocation->key().toString(), true, true);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("Load : ") + ErrorText(error));
        // After a failure the set is closed, so the grid shows no rows from an earlier load.
        set.close();
    }
}

QString TfrmPlanningKVZ::FooterTotal() const
{
    // Reads the AANTAL footer as the grid displays it, so the total comes back as formatted text.
    return cxGrid()->footerText(cxGrid()->columnIndex(QStringLiteral("AANTAL")));
}

bool ShowPlanning(TdmKVZClient &dm, TShellContext &shell, const QDate &date)
{
    TfrmPlanningKVZ *window = nullptr;
    try {
        // The locations are refreshed before the window is built, so its lookup lists the current
        // ones.
        TdmKVZClient::RefreshDataSet(&dm.tblLocations);
        dm.tblLocations.first();
        window = new TfrmPlanningKVZ(dm, shell, QApplication::activeWindow());
        window->deDate()->setDate(date);
        window->setWindowModality(Qt::ApplicationModal);
        StyleForm(window);
        TdmKVZClient::MaximizeForm(window);
        window->exec();
        // The window is deleted first, and its destructor unbinds the grid; only then is the
        // procedure closed.
        delete window;
        dm.spGetKVZPlanning.close();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("ShowPlanning : ") + ErrorText(error));
        // The window is still null when the refresh or the constructor threw, and deleting null
        // does nothing.
        delete window;
        dm.spGetKVZPlanning.close();
        return false;
    }
}
