/*
 * Shows the sales of the grower's lots, grouped per lot, for one date and one location, and prints
 * them as the sold-supply report. The date edit, a cancel button and the location lookup are
 * inserted at the front of the standard toolbar, and a filter bar sits above the grid. Every
 * control change goes through LoadSupplySold, which reopens adsOverviewSupplySold with grower,
 * date and location parameters and can also pass the filter bar's text to the server. The
 * m_loading flag makes any load that starts during another load return at once. Printing reloads
 * with the filter, hands the set to the report and then reloads without it.
 */
#include "info/frmsupplysold.h"

#include "common/frmprogress.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "printing/frmsupplysoldnota.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxlookupcombo.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>
#include <stdexcept>

namespace {

using Column = TQyxGridColumn;

// These are the progress texts shown for the two steps of a load.
const QString Fetching = QStringLiteral("Gegevens worden opgehaald...");
const QString Adjusting = QStringLiteral("Lijst wordt aangepast...");

// Creates a bold 10-point Arial label for the toolbar and the filter bar.
QLabel *toolbarLabel(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace

TfrmSupplySold::TfrmSupplySold(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandardOverview(&shell, parent), m_dm(dm), m_shell(shell), m_dtSellDate(new TQyxDateEdit),
      m_btnCancelDate(new QToolButton), m_edLocation(new TQyxLookupCombo), m_edFilter(new QLineEdit)
{
    setObjectName(QStringLiteral("frmSupplySold"));
    setTitle(QStringLiteral("VERKOCHTE AANVOER"));

    // Date and location lead the bar; the standard print and export buttons give way to "AFDRUKKEN", their
    // keys stay.
    auto *bar = qobject_cast<QHBoxLayout *>(toolbar()->layout());
    m_dtSellDate->setObjectName(QStringLiteral("dtSellDate"));
    m_btnCancelDate->setObjectName(QStringLiteral("btnCancelDate"));
    m_btnCancelDate->setText(QStringLiteral("X"));
    m_btnCancelDate->setToolTip(QStringLiteral("Cancel"));
    m_edLocation->setObjectName(QStringLiteral("edLocation"));
    m_edLocation->setMinimumWidth(180);
    // at advances with each insert, so the five widgets keep this order at the start of the bar,
    // ahead of the existing buttons.
    int at = 0;
    for (QWidget *widget : {static_cast<QWidget *>(toolbarLabel(QStringLiteral("LEVERDATUM"))),
                            static_cast<QWidget *>(m_dtSellDate), static_cast<QWidget *>(m_btnCancelDate),
                            static_cast<QWidget *>(toolbarLabel(QStringLiteral("LOCATIE"))),
                            static_cast<QWidget *>(m_edLocation)})
        bar->insertWidget(at++, widget);
    // The buttons are found by their caption. A caption that is not on the toolbar is skipped.
    for (const char *caption : {"F2 : AFDRUKKEN", "F3 : EXPORT EXCEL"})
        if (QToolButton *button = toolbar()->button(QString::fromLatin1(caption)))
            button->hide();
    // The empty key list gives AFDRUKKEN no shortcut, unlike the hidden F2 button.
    m_acPrintSold = addCommand(QStringLiteral("AFDRUKKEN"), {}, [this] { acPrintSoldExecute(); });

    // The filter bar above the grid: the filter language of every list (e.g. CULTIVAR like 'Tulp%').
    auto *filterBar = new QWidget;
    filterBar->setObjectName(QStringLiteral("pnlFilter"));
    auto *filterLayout = new QHBoxLayout(filterBar);
    filterLayout->setContentsMargins(4, 2, 4, 2);
    filterLayout->addWidget(toolbarLabel(QStringLiteral("FILTER")));
    m_edFilter->setObjectName(QStringLiteral("edFilter"));
    filterLayout->addWidget(m_edFilter, 1);
    qobject_cast<QVBoxLayout *>(pnlMain()->layout())->insertWidget(0, filterBar);
    // The filter is applied only when Enter is pressed, and it works on the rows already loaded.
    // The server sees it only when printing.
    connect(m_edFilter, &QLineEdit::returnPressed, this, [this] { ApplyGridFilter(m_edFilter->text()); });

    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    grid->setFitColumnsToWidth(true);
    grid->setGroupsExpanded(true); // a lot's sales under it, as the report prints them
    grid->setDataSet(&m_dm.adsOverviewSupplySold);
    m_edLocation->setListSource(&m_dm.tblLocations, QStringLiteral("locid"),
                                QStringLiteral("locdescription"));

    // Every date change reloads, including the clear done by the cancel button.
    connect(m_dtSellDate, &TQyxDateEdit::dateChanged, this, [this] { LoadSupplySold(false); });
    connect(m_btnCancelDate, &QToolButton::clicked, this, [this] {
        // When the date is already blank, clearing it changes nothing, so this path reloads
        // directly. Otherwise the clear goes through the dateChanged connection.
        if (m_dtSellDate->isBlank())
            LoadSupplySold(false);
        else
            m_dtSellDate->clear(); // the date change reloads
    });
    connect(m_edLocation, &TQyxLookupCombo::keyChanged, this, [this] { LoadSupplySold(false); });
}

TfrmSupplySold::~TfrmSupplySold()
{
    // The set is dm's and outlives the window, so the grid lets go of it first.
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmSupplySold::Columns()
{
    QList<Column> columns{
        GridColumn(QStringLiteral("PARTIJ"), QStringLiteral("PARTIJ"), 70, Column::Kind::Integer, false),
        GridColumn(QStringLiteral("INHOUD"), QStringLiteral("INHOUD"), 110, Column::Kind::Integer),
        GridColumn(QStringLiteral("LEVERDATUM"), QStringLiteral("LEVERDATUM"), 100, Column::Kind::Date),
        GridColumn(QStringLiteral("HALLOCATIE"), QStringLiteral("HALLOCATIE"), 90),
        GridColumn(QStringLiteral("MAAT"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("CULTIVAR"), QStringLiteral("CULTIVAR"), 160),
        GridColumn(QStringLiteral("LEVERANCIER"), QStringLiteral("LEVERANCIER"), 200),
        GridColumn(QStringLiteral("AANTALGEKOCHT"), QStringLiteral("AANTALGEKOCHT"), 130,
                   Column::Kind::Integer),
        GridColumn(QStringLiteral("VERKOOPDATUM"), QStringLiteral("VERKOOPDATUM"), 150,
                   Column::Kind::DateTime),
        GridColumn(QStringLiteral("VRACHTBRIEF"), QStringLiteral("VRACHTBRIEF"), 110, Column::Kind::Integer),
        GridColumn(QStringLiteral("AANTALGELEVERD"), QStringLiteral("AANTALGELEVERD"), 140,
                   Column::Kind::Integer),
        GridColumn(QStringLiteral("Koper"), QStringLiteral("Koper"), 220),
        GridColumn(QStringLiteral("LOCATIE"), QStringLiteral("LOCATIE"), 70, Column::Kind::Integer),
    };
    // The first column, PARTIJ, becomes the group level, sorted ascending, so each lot's sales
    // appear under it.
    columns.first().groupIndex = 0;
    columns.first().sortOrder = Column::SortOrder::Ascending;
    return columns;
}

void TfrmSupplySold::PrepareOpening()
{
    StyleForm(this);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QApplication::restoreOverrideCursor();
    // The locations table is opened only when it is not already active. The lookup then reloads
    // its list from the table.
    if (!TdmKVZClient::DataSetActive(&m_dm.tblLocations))
        m_dm.tblLocations.open();
    m_edLocation->reload();
    m_loading = true; // one load below, not one per control that changes
    // This fires dateChanged, but LoadSupplySold sees m_loading and returns false. The single real
    // load follows on the next lines.
    m_dtSellDate->setDate(QDate::currentDate());
    m_loading = false;
    LoadSupplySold(false);
    TdmKVZClient::MaximizeForm(this);
}

int TfrmSupplySold::GrowerParam(const TUser &user)
{
    // Logistics staff, employees and auction masters logged in as themselves see every grower. For
    // example, staff with UserID 12 and LoginUserID 12 get -1, and staff switched to grower 40
    // (UserID 40, LoginUserID 12) get 40. Every other user type gets its own UserID.
    const bool staff =
        user.UserType == utLogistiek || user.UserType == utMedewerker || user.UserType == utVeilmeester;
    return staff && user.UserID == user.LoginUserID ? EveryGrower : user.UserID;
}

QString TfrmSupplySold::GridFilter() const
{
    const kit::ClientDataSet &set = m_dm.adsOverviewSupplySold;
    // Returns the trimmed filter text only while filtering is on. Otherwise it returns an empty
    // string.
    return set.isFiltered() ? set.filter().trimmed() : QString();
}

bool TfrmSupplySold::ApplyGridFilter(const QString &text)
{
    kit::ClientDataSet &set = m_dm.adsOverviewSupplySold;
    try {
        // The text is set before filtering is turned on. An empty or blank text turns filtering
        // off, and a text the filter refuses throws and is logged.
        set.setFilter(text.trimmed());
        set.setFiltered(!text.trimmed().isEmpty());
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("ApplyGridFilter : ") + ErrorText(error));
        return false;
    }
}

bool TfrmSupplySold::LoadSupplySold(bool includeFilter)
{
    // Returns false without loading while another load, or PrepareOpening's setDate, is running.
    if (m_loading)
        return false;
    m_loading = true;
    kit::ClientDataSet &set = m_dm.adsOverviewSupplySold;
    ShowProgress(2, 0, Fetching);
    bool loaded = false;
    try {
        const TUser *user = m_shell.user();
        // Without a logged-on user, the throw sends the method to the log and it returns false.
        if (!user)
            throw std::runtime_error("no user logged on");
        set.close();
        set.params().set(QStringLiteral("producerid"), GrowerParam(*user));
        const QDate day = m_dtSellDate->date();
        set.params().set(QStringLiteral("selldate"),
                         day.isValid() && !m_dtSellDate->isBlank() ? QVariant(day.startOfDay()) : QVariant());
        const QVariant location = m_edLocation->key();
        // The location is sent only when one is chosen. Otherwise it is sent as null.
        set.params().set(QStringLiteral("location"), m_edLocation->hasChoice() ? location : QVariant());
        // Without includeFilter, the empty provider filter removes any filter from an earlier
        // print, so ordinary loads are not narrowed.
        set.setProviderFilter(includeFilter ? GridFilter() : QString());
        set.open();
        // Orders the rows by lot and then by sale time within each lot.
        set.setIndexFieldNames(QStringLiteral("PARTIJ;VERKOOPDATUM"));
        ShowProgress(2, 1, Adjusting);
        if (!set.isEmpty())
            set.first();
        loaded = true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("LoadSupplySold : ") + ErrorText(error));
    }
    // The progress bar completes and m_loading is cleared on both paths, so a failed load does not
    // block later loads.
    ShowProgress(2, 2, Adjusting);
    m_loading = false;
    return loaded;
}

void TfrmSupplySold::acPrintSoldExecute()
{
    try {
        // When the filtered load fails, no report is shown. The unfiltered reload below still
        // runs.
        if (LoadSupplySold(true)) {
            TfrmSupplySoldNota nota;
            nota.Preview(m_dm.adsOverviewSupplySold, this);
        }
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acPrintSoldExecute : ") + ErrorText(error));
    }
    // Reloads without the provider filter, so the window again lists what its date and location
    // select.
    LoadSupplySold(false);
}

bool TfrmSupplySold::PrintSoldToPdf(const QString &fileName)
{
    bool written = false;
    try {
        if (LoadSupplySold(true)) {
            TfrmSupplySoldNota nota;
            // written is true only when both the filtered load and the report's PDF output
            // succeed.
            written = nota.PrintToPdf(fileName, m_dm.adsOverviewSupplySold);
        }
    } catch (const std::exception &error) {
        LogError(QStringLiteral("PrintSoldToPdf : ") + ErrorText(error));
    }
    // This reload runs even when writing failed, the same as after a preview.
    LoadSupplySold(false);
    return written;
}

bool OpenSupplySold(TdmKVZClient &dm, TShellContext &shell)
{
    TfrmSupplySold *window = nullptr;
    try {
        window = new TfrmSupplySold(dm, shell, QApplication::activeWindow());
        window->setWindowModality(Qt::ApplicationModal);
        // PrepareOpening styles and maximises the window and does the first load before exec shows
        // it.
        window->PrepareOpening();
        window->exec();
        delete window;
        dm.adsOverviewSupplySold.close();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("OpenSupplySold : ") + ErrorText(error));
        delete window;
        dm.adsOverviewSupplySold.close();
        return false;
    }
}
