/*
 * Lists the waybill lines of one print date, or of all dates, in a grid bound to the data module's
 * spOverviewVrachtbrieven, and finds a lot in it. Load fills the list from the date field. A date
 * change reaches Load through DateChanged, the reset button loads every date, and F6 asks a lot
 * number for SearchLot. SearchLot reloads every date and focuses the first grid row with that
 * supplyid. m_loading keeps Load's own change of the date field from starting a second load, and
 * m_loadedDate keeps a date picked again from reading the list again.
 */
#include "logistics/frmvrachtbrievenoverzicht.h"

#include "common/frminputbox.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxgridreport.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

using Kind = TQyxGridColumn::Kind;

} // namespace

TfrmVrachtbrievenOverzicht::TfrmVrachtbrievenOverzicht(TdmKVZClient &dm, TWindowContext *context,
                                                       QWidget *parent)
    : TfrmStandardOverview(context, parent), m_dm(dm), m_dtpVrachtbrieven(new TQyxDateEdit),
      m_btnCancel(new QToolButton)
{
    setObjectName(QStringLiteral("frmVrachtbrievenOverzicht"));
    setTitle(QStringLiteral("VRACHTBRIEVEN OVERZICHT"));

    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 2);
    auto *caption = new QLabel(QStringLiteral("DATUM VAN AFDRUKKEN"));
    caption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    row->addWidget(caption);
    m_dtpVrachtbrieven->setObjectName(QStringLiteral("dtpVrachtbrieven"));
    m_dtpVrachtbrieven->setFixedWidth(120);
    row->addWidget(m_dtpVrachtbrieven);
    m_btnCancel->setObjectName(QStringLiteral("btnCancel"));
    m_btnCancel->setIcon(style()->standardIcon(QStyle::SP_DialogResetButton));
    m_btnCancel->setToolTip(QStringLiteral("Alle datums tonen"));
    m_btnCancel->setFocusPolicy(Qt::NoFocus);
    row->addWidget(m_btnCancel);
    row->addStretch(1);
    // The date bar goes above the grid only when the main panel already has a vertical layout;
    // otherwise it is not added.
    if (auto *body = qobject_cast<QVBoxLayout *>(pnlMain()->layout()))
        body->insertWidget(0, bar);

    addCommand(QStringLiteral("F6 : ZOEK PARTIJ"), {QKeySequence(Qt::Key_F6)}, [this] { acSearchExecute(); });

    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    grid->setAlternatingRowColors(true);
    grid->setMultiSelect(true);
    // The grid reads rows straight from the data module's data set, which outlives this window.
    grid->setDataSet(&m_dm.spOverviewVrachtbrieven);
    report().paper = QPageSize::A4;
    report().orientation = QPageLayout::Landscape;
    report().scaling = TQyxGridReport::Scaling::FitToPage;

    connect(m_dtpVrachtbrieven, &TQyxDateEdit::dateChanged, this, [this] { DateChanged(); });
    // The reset button loads every date, clearing the date field first.
    connect(m_btnCancel, &QToolButton::clicked, this, [this] { Load(false); });
}

TfrmVrachtbrievenOverzicht::~TfrmVrachtbrievenOverzicht()
{
    // Detached before the grid is torn down, so it no longer refers to the data set, which stays
    // with the data module.
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmVrachtbrievenOverzicht::Columns()
{
    return {
        GridColumn(QStringLiteral("vrachtbriefdatum"), QStringLiteral("DATUM"), 80, Kind::Date),
        GridColumn(QStringLiteral("vrachtbriefnr"), QStringLiteral("BRIEFNR"), 70, Kind::Integer),
        GridColumn(QStringLiteral("locationname"), QStringLiteral("LOCATIE"), 140),
        GridColumn(QStringLiteral("supplyid"), QStringLiteral("PARTIJ"), 70, Kind::Integer),
        GridColumn(QStringLiteral("amountbought"), QStringLiteral("AANTAL"), 60, Kind::Integer),
        GridColumn(QStringLiteral("transactionprice"), QStringLiteral("PRIJS"), 70, Kind::Currency),
        GridColumn(QStringLiteral("cultivarname"), QStringLiteral("CULTIVAR"), 150),
        GridColumn(QStringLiteral("sexname"), QStringLiteral("GROEP"), 80),
        GridColumn(QStringLiteral("conditionname"), QStringLiteral("KLASSE"), 90),
        GridColumn(QStringLiteral("divisionname"), QStringLiteral("INDELING"), 100),
        GridColumn(QStringLiteral("sizename"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("unitname"), QStringLiteral("EENHEID"), 60, Kind::Text, false),
        GridColumn(QStringLiteral("emballagename"), QStringLiteral("FUST"), 80),
        GridColumn(QStringLiteral("buyerid"), QStringLiteral("KOPER NR"), 70),
        GridColumn(QStringLiteral("buyername"), QStringLiteral("KOPER NAAM"), 160),
        GridColumn(QStringLiteral("sellerid"), QStringLiteral("KWEKER NR"), 70),
        GridColumn(QStringLiteral("sellername"), QStringLiteral("KWEKER NAAM"), 160),
    };
}

void TfrmVrachtbrievenOverzicht::Load(bool withDate)
{
    kit::ClientDataSet &list = m_dm.spOverviewVrachtbrieven;
    // m_loading stays true while the date field is cleared or read, so a dateChanged raised here
    // returns early in DateChanged instead of loading again.
    m_loading = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        if (!withDate)
            m_dtpVrachtbrieven->clear();
        list.close();
        const QDate day = withDate ? m_dtpVrachtbrieven->date() : QDate();
        // DateChanged compares a newly picked date with this one; an invalid date stands for every
        // date.
        m_loadedDate = day;
        // The zero date asks for every date.
        list.params().set(QStringLiteral("@PRINTDATE"),
                          QDateTime(day.isValid() ? day : QDate(1899, 12, 30), QTime(0, 0)));
        list.open();
        // Counted only after open returns; a failed open is logged and not counted.
        ++m_loads;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("Load : ") + ErrorText(error));
    }
    // Cursor and flag are restored after the catch, so a failed load neither leaves the wait
    // cursor nor blocks later date changes.
    QApplication::restoreOverrideCursor();
    m_loading = false;
}

void TfrmVrachtbrievenOverzicht::DateChanged()
{
    if (m_loading)
        return;
    const QDate day = m_dtpVrachtbrieven->date();
    // A cleared field, whose date is invalid, loads every date. Picking the same day that is
    // already loaded reads nothing, and LoadCount stays the same.
    if (day != m_loadedDate)
        Load(day.isValid());
}

void TfrmVrachtbrievenOverzicht::acSearchExecute()
{
    QString input;
    // InputText returns false when the box is closed without a value, and then no search runs.
    if (InputText(QStringLiteral("ZOEK OP PARTIJNUMMER"), QStringLiteral("PARTIJNUMMER"), input))
        SearchLot(input);
}

bool TfrmVrachtbrievenOverzicht::SearchLot(const QString &text)
{
    bool ok = false;
    const int lot = text.toInt(&ok);
    // Zero, negatives and text that toInt cannot read are refused before anything is loaded.
    if (!ok || lot <= 0) {
        ShowWarning(QStringLiteral("ONGELDIGE PARTIJ INGEGEVEN : ") + text);
        return false;
    }
    kit::ClientDataSet &list = m_dm.spOverviewVrachtbrieven;
    bool found = false;
    try {
        TQyxGrid *grid = cxGrid();
        // Painting is off while the list is reloaded and scanned, and is turned back on both in
        // the normal path and in the catch.
        grid->setUpdatesEnabled(false);
        Load(false);
        const int column = list.columnOf(QStringLiteral("supplyid"));
        // Rows are walked in grid order and mapped to data-set rows with sourceRow, so under
        // sorting or filtering the first match as displayed gets focus; the loop stops there.
        for (int row = 0; row < grid->dataRowCount() && !found; ++row) {
            if (list.value(grid->sourceRow(row), column).toInt() == lot) {
                grid->setFocusedRow(row);
                found = true;
            }
        }
        grid->setUpdatesEnabled(true);
        grid->setFocus();
    } catch (const std::exception &error) {
        cxGrid()->setUpdatesEnabled(true);
        LogError(QStringLiteral("acSearchExecute : ") + ErrorText(error));
        return false;
    }
    if (!found)
        ShowWarning(QStringLiteral("PARTIJ ") + text + QStringLiteral(" KON NIET WORDEN GEVONDEN!"));
    return found;
}

bool OpenVrachtbrievenOverzicht(TdmKVZClient &dm, TWindowContext *context)
{
    TfrmVrachtbrievenOverzicht *window = nullptr;
    // The list is closed before the window opens and again after it closes, on either path, so no
    // rows of it stay in the data module between uses.
    dm.spOverviewVrachtbrieven.close();
    try {
        window = new TfrmVrachtbrievenOverzicht(dm, context, QApplication::activeWindow());
        // The window starts on today's date and loads it before it is shown.
        window->dtpVrachtbrieven()->setDate(QDate::currentDate());
        window->Load(true);
        window->setWindowModality(Qt::ApplicationModal);
        StyleForm(window);
        TdmKVZClient::MaximizeForm(window);
        window->exec();
        delete window;
        dm.spOverviewVrachtbrieven.close();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("OpenVrachtbrievenOverzicht : ") + ErrorText(error));
        delete window;
        dm.spOverviewVrachtbrieven.close();
        return false;
    }
}
