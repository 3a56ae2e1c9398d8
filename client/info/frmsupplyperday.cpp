/*
 * Lists the lots delivered for one sale date, optionally limited to one location, in a grid bound
 * to dm's SpOverviewSupplyPerDay set. A bar above the grid holds a date edit, a location lookup
 * over tblLocations and a button that clears the location. Changing the date or the location
 * reruns LoadSupplyPerDay. That method reopens the procedure with the date and the logged-on user,
 * then filters the result on location on the client side. The opener runs the window modally, then
 * closes the set on both the success and the failure path.
 */
#include "info/frmsupplyperday.h"

#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxlookupcombo.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

using Column = TQyxGridColumn;
using Kind = TQyxGridColumn::Kind;

// Creates a bold caption label. The layout it is added to reparents it, so the caller keeps no
// ownership.
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

} // namespace

TfrmSupplyPerDay::TfrmSupplyPerDay(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandardOverview(&shell, parent), m_dm(dm), m_shell(shell), m_dtSellDate(new TQyxDateEdit),
      m_edLocation(new TQyxLookupCombo), m_btnClearLocation(new QToolButton)
{
    setObjectName(QStringLiteral("frmSupplyPerDay"));
    setTitle(QStringLiteral("AANVOER AANGELEVERD PER DAG"));

    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 2);
    row->addWidget(caption(QStringLiteral("VERKOOPDATUM")));
    m_dtSellDate->setObjectName(QStringLiteral("dtSellDate"));
    m_dtSellDate->setFixedWidth(120);
    row->addWidget(m_dtSellDate);
    row->addSpacing(12);
    row->addWidget(caption(QStringLiteral("LOCATIE")));
    m_edLocation->setObjectName(QStringLiteral("edLocation"));
    m_edLocation->setMinimumWidth(200);
    m_edLocation->setListSource(&m_dm.tblLocations, QStringLiteral("locid"),
                                QStringLiteral("locdescription"));
    // Key -1 means no location is chosen, so the first load shows every location. The clear button
    // sets this same value again.
    m_edLocation->setKey(-1);
    row->addWidget(m_edLocation);
    m_btnClearLocation->setObjectName(QStringLiteral("btnClearLocation"));
    m_btnClearLocation->setText(QStringLiteral("X"));
    m_btnClearLocation->setToolTip(QStringLiteral("Alle locaties tonen"));
    m_btnClearLocation->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_btnClearLocation);
    row->addStretch(1);
    // If the main panel's layout is not a QVBoxLayout, the bar is never added.
    if (auto *body = qobject_cast<QVBoxLayout *>(pnlMain()->layout()))
        body->insertWidget(0, bar);

    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    grid->setAlternatingRowColors(true);
    grid->setDataSet(&m_dm.SpOverviewSupplyPerDay);

    // The date is set and the list loaded before the signals are connected, so this setDate does
    // not trigger a second load.
    m_dtSellDate->setDate(QDate::currentDate());
    LoadSupplyPerDay();
    connect(m_dtSellDate, &TQyxDateEdit::dateChanged, this, [this] { LoadSupplyPerDay(); });
    connect(m_edLocation, &TQyxLookupCombo::keyChanged, this, [this] { LoadSupplyPerDay(); });
    connect(m_btnClearLocation, &QToolButton::clicked, this, [this] { m_edLocation->setKey(-1); });
}

TfrmSupplyPerDay::~TfrmSupplyPerDay()
{
    // The set is dm's and outlives the window, so the grid lets go of it first.
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmSupplyPerDay::Columns()
{
    // The field names are the procedure's result columns. GEWAS is shown under the caption GROEP.
    return {
        GridColumn(QStringLiteral("PARTIJ"), QStringLiteral("PARTIJ"), 70, Kind::Integer),
        GridColumn(QStringLiteral("AANTAL"), QStringLiteral("AANTAL"), 60, Kind::Integer),
        GridColumn(QStringLiteral("FUST"), QStringLiteral("FUST"), 80),
        GridColumn(QStringLiteral("INHOUD"), QStringLiteral("INHOUD"), 60, Kind::Integer),
        GridColumn(QStringLiteral("TOTAAL"), QStringLiteral("TOTAAL"), 80, Kind::Integer),
        GridColumn(QStringLiteral("CULTIVAR"), QStringLiteral("CULTIVAR"), 160),
        GridColumn(QStringLiteral("GEWAS"), QStringLiteral("GROEP"), 90),
        GridColumn(QStringLiteral("MAAT"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("KWEKER"), QStringLiteral("KWEKER"), 160),
    };
}

void TfrmSupplyPerDay::LoadSupplyPerDay()
{
    kit::ClientDataSet &set = m_dm.SpOverviewSupplyPerDay;
    try {
        // The set is closed first so that the new parameters take effect when it is opened again.
        if (set.isActive())
            set.close();
        const QDate day = m_dtSellDate->date();
        // A valid date is sent as that day at 00:00. A blank or invalid date is sent as a null
        // parameter.
        set.params().set(QStringLiteral("@datum"),
                         day.isValid() ? QVariant(QDateTime(day, QTime(0, 0))) : QVariant());
        const TUser *user = m_shell.user();
        // Without a logged-on user, ProducerID goes to the server as null.
        set.params().set(QStringLiteral("@ProducerID"), user ? QVariant(user->UserID) : QVariant());
        set.open();
        // Without a location every lot of the day shows.
        const bool byLocation = m_edLocation->hasChoice();
        // The filter is applied on the client after the open. For example, location key 3 gives
        // the filter "splLocationid = 3". Without a choice, the filter is empty and filtering is
        // off.
        TdmKVZClient::DataSetFilter(
            &set,
            byLocation ? QStringLiteral("splLocationid = ") + m_edLocation->key().toString() : QString(),
            byLocation, false);
        // Moves to the first row, so the grid starts at the top of the new result.
        set.first();
    } catch (const std::exception &) {
        // The grid shows whatever the data set holds.
    }
}

bool OpenSupplyPerDay(TdmKVZClient &dm, TShellContext &shell)
{
    // The pointer starts as null, so deleting it in the catch does nothing if the constructor
    // throws.
    TfrmSupplyPerDay *window = nullptr;
    try {
        window = new TfrmSupplyPerDay(dm, shell, QApplication::activeWindow());
        window->setWindowModality(Qt::ApplicationModal);
        StyleForm(window);
        TdmKVZClient::MaximizeForm(window);
        window->exec();
        delete window;
        // The set is closed after the window is deleted. By then the destructor has already
        // detached the grid.
        dm.SpOverviewSupplyPerDay.close();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("OpenSupplyPerDay : ") + ErrorText(error));
        delete window;
        dm.SpOverviewSupplyPerDay.close();
        return false;
    }
}
