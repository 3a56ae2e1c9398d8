/*
 * Cultivar-pick dialog over the data module's spGetFilteredCultivars, built once and kept between
 * uses, with an optional restriction to the ids in the user's CultivarFilter.ini. The two boxes
 * exclude each other: "GEBRUIKERS FILTER" re-reads the set with the file's id list, while "FILTER
 * WIJZIGEN" makes a double click add or remove the focused cultivar in the file. While the whole
 * list shows, filter cultivars are painted yellow. Confirming locates the chosen id in
 * tblCultivars; SelectCultivar puts back the previous tblCultivars row on cancel and reports that
 * table's current id.
 */
#include "supply/frmcultivarselection.h"

#include "common/frmhelp.h"
#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "kit/error.h"
#include "platform/apppaths.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxini.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScopeGuard>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The one kept dialog; its destructor clears this, so CultivarSelection never hands out a deleted
// dialog.
TfrmCultivarSelection *instance = nullptr;

const QString InfoSelect = QStringLiteral("DUBBEL-KLIK = CULTIVAR SELECTEREN");
const QString InfoChange = QStringLiteral("DUBBEL-KLIK = CULTIVAR TOEVOEGEN (OF VERWIJDEREN) AAN SELECTIE");
const QColor FilterColor{0xFF, 0xFF, 0x7D};

// -1 when the set is closed or has no current row; filter ids are always above 0, so -1 never
// matches a real cultivar.
int currentId(kit::ClientDataSet *set, const char *field)
{
    if (!TdmKVZClient::DataSetActive(set) || set->currentIndex() < 0)
        return -1;
    return int(set->fieldByName(QString::fromLatin1(field)).asInteger());
}

} // namespace

kit::ClientDataSet *TfrmCultivarSelection::cultivars() const
{
    return &m_dm.spGetFilteredCultivars;
}

const QString TfrmCultivarSelection::FilterFileName = QStringLiteral("CultivarFilter.ini");
const QString TfrmCultivarSelection::FilterSection = QStringLiteral("Filters");

TfrmCultivarSelection::TfrmCultivarSelection(TdmKVZClient &dm, QWidget *parent)
    : TQyxFramedDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_dm(dm)
{
    setObjectName(QStringLiteral("frmCultivarSelection"));
    setWindowTitle(QStringLiteral("SELECTEER CULTIVAR"));
    setModal(true);
    resize(900, 640);

    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("SELECTEER CULTIVAR"), this);
    m_pnlTitle->setObjectName(QStringLiteral("PNLTITLE"));
    connect(m_pnlTitle, &TQyxTitlePanel::doubleClicked, this, &TfrmCultivarSelection::pnlTitleDblClick);

    auto *top = new QWidget(this);
    auto *topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(8, 6, 8, 6);
    QFont bold(QStringLiteral("Arial"));
    bold.setBold(true);
    auto *searchLabel = new QLabel(QStringLiteral("F11 : ZOEK CULTIVAR"), top);
    searchLabel->setFont(bold);
    m_edCultivar = new QLineEdit(top);
    m_edCultivar->setObjectName(QStringLiteral("edCultivar"));
    searchLabel->setBuddy(m_edCultivar);
    m_cbUserFilter = new QCheckBox(QStringLiteral("GEBRUIKERS FILTER"), top);
    m_cbUserFilter->setObjectName(QStringLiteral("cbUserFilter"));
    m_cbChangeFilter = new QCheckBox(QStringLiteral("FILTER WIJZIGEN"), top);
    m_cbChangeFilter->setObjectName(QStringLiteral("cbChangeFilter"));
    for (QCheckBox *box : {m_cbUserFilter, m_cbChangeFilter})
        box->setFont(bold);
    topLayout->addWidget(searchLabel);
    topLayout->addWidget(m_edCultivar, 1);
    topLayout->addWidget(m_cbUserFilter);
    topLayout->addWidget(m_cbChangeFilter);

    m_lblInfo = new QLabel(InfoSelect, this);
    m_lblInfo->setObjectName(QStringLiteral("lblInfo"));
    m_lblInfo->setFont(bold);
    m_lblInfo->setContentsMargins(8, 0, 8, 4);

    m_grid = new TQyxGrid(this);
    m_grid->setObjectName(QStringLiteral("cxGrid"));
    QList<TQyxGridColumn> columns{GridColumn("cltdescription", "CULTIVAR", 300),
                                  GridColumn("sexdescription", "GROEP", 180),
                                  GridColumn("dvsdescription", "INDELING", 180),
                                  GridColumn("cltudb", "CODE", 80, TQyxGridColumn::Kind::Text, false),
                                  GridColumn("sexname", "GEWAS", 120, TQyxGridColumn::Kind::Text, false),
                                  GridColumn("divisionname", "GROEP", 120, TQyxGridColumn::Kind::Text, false),
                                  GridColumn("cltid", "cltid", 60, TQyxGridColumn::Kind::Text, false)};
    // Typing in the cultivar column jumps to a matching row.
    columns.first().incrementalSearch = true;
    m_grid->setColumns(columns);
    m_grid->setGroupByBoxText(QStringLiteral("Sleep de kolommen naar hier om te groeperen"));
    m_grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->view()->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_grid->view()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Rows whose cltid is in m_marked get the filter colour, and a selected marked row keeps black
    // text over it.
    m_grid->setCellStyler(
        [this](const TQyxCellValue &value, const TQyxGridColumn &, bool selected, TQyxCellStyle &style) {
            if (m_marked.contains(value(QStringLiteral("cltid")).toInt())) {
                style.background = FilterColor;
                if (selected)
                    style.text = Qt::black;
            }
        });
    if (cultivars())
        m_grid->setDataSet(cultivars());

    m_acToggleFilter = new QAction(QStringLiteral("TOEVOEGEN/VERWIJDEREN GEBRUIKERS FILTER"), this);
    connect(m_acToggleFilter, &QAction::triggered, this, &TfrmCultivarSelection::ToggleFilterCultivar);
    // The right-click menu on the grid offers the same add/remove as a double click in change
    // mode.
    m_grid->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    m_grid->view()->addAction(m_acToggleFilter);

    m_toolbar = new TQyxToolBar(this);
    m_toolbar->addCommand(
        QStringLiteral("F2 : OK"), {QKeySequence(Qt::Key_F2)}, [this] { acOKExecute(); }, this);
    m_toolbar->addCommand(
        QStringLiteral("F3 : INFO"), {QKeySequence(Qt::Key_F3)}, [this] { acInfoExecute(); }, this);
    m_toolbar->addCommand(
        QStringLiteral("F4 : GEBRUIKERS FILTER VERWIJDEREN"), {QKeySequence(Qt::Key_F4)},
        [this] { acDeleteFilterExecute(); }, this);
    m_toolbar->addCommand(
        QStringLiteral("F12 : ANNULEREN"), {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)},
        [this] { acCancelExecute(); }, this);
    // F11 returns focus to the search field, as the label next to it says.
    auto *focusSearch = new QAction(this);
    focusSearch->setShortcut(QKeySequence(Qt::Key_F11));
    connect(focusSearch, &QAction::triggered, this, [this] { m_edCultivar->setFocus(); });
    addAction(focusSearch);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(top);
    layout->addWidget(m_lblInfo);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_toolbar);

    // Down in the field and Backspace in the grid are handled in eventFilter.
    m_edCultivar->installEventFilter(this);
    m_grid->view()->installEventFilter(this);
    connect(m_edCultivar, &QLineEdit::textChanged, this, &TfrmCultivarSelection::SearchCultivar);
    connect(m_cbUserFilter, &QCheckBox::clicked, this, &TfrmCultivarSelection::cbUserFilterClick);
    connect(m_cbChangeFilter, &QCheckBox::clicked, this, &TfrmCultivarSelection::cbChangeFilterClick);
    // Enter always confirms; a double click depends on the change-filter box (GridDoubleClick).
    connect(m_grid, &TQyxGrid::enterPressed, this, [this](int) { acOKExecute(); });
    connect(m_grid, &TQyxGrid::rowDoubleClicked, this, [this](int) { GridDoubleClick(); });
    // The user-filter box starts unchecked, so the file's cultivars are marked from the start.
    reloadMarks();
    // The kept dialog shows the data module's sets, so it goes with them.
    connect(&dm, &QObject::destroyed, this, [this] { delete this; });
}

// The dialog can be deleted by FreeCultivarSelection or by the data module's destroyed signal;
// both paths clear the kept pointer here.
TfrmCultivarSelection::~TfrmCultivarSelection()
{
    if (instance == this)
        instance = nullptr;
}

QString TfrmCultivarSelection::FilterFilePath()
{
    return AppPaths::filePath(FilterFileName);
}

bool TfrmCultivarSelection::FilterFileExists()
{
    return QFile::exists(FilterFilePath());
}

// Only the keys of the section count, not their values. Keys that are not whole numbers, or are 0
// or below, are skipped, and so are repeats. Example: keys "12", " 40", "x", "12" give [12, 40].
// The list is empty when the file is absent.
QList<int> TfrmCultivarSelection::FilterIds()
{
    QList<int> ids;
    if (!FilterFileExists())
        return ids;
    TQyxIni ini;
    ini.setFileName(FilterFileName);
    ini.setSection(FilterSection);
    for (const QString &key : ini.ReadSection(FilterSection)) {
        bool ok = false;
        const int id = key.trimmed().toInt(&ok);
        if (ok && id > 0 && !ids.contains(id))
            ids.append(id);
    }
    return ids;
}

// Example: ids [12, 40] give "(12, 40)", the form passed as @IdList.
QString TfrmCultivarSelection::FilterIdList(bool useFilter)
{
    if (!useFilter)
        return QString();
    QStringList parts;
    for (int id : FilterIds())
        parts.append(QString::number(id));
    if (parts.isEmpty())
        return QString();
    return QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

bool TfrmCultivarSelection::IsMarked(int cultivarId) const
{
    return m_marked.contains(cultivarId);
}

void TfrmCultivarSelection::reloadMarks()
{
    m_marked.clear();
    // The filter's cultivars stand out only while the whole list is shown.
    if (!m_cbUserFilter->isChecked())
        for (int id : FilterIds())
            m_marked.insert(id);
    // Repaint so the cell styler runs again with the new marks.
    m_grid->view()->viewport()->update();
}

// Close, new @IdList, reopen. The list is filled only while the box is checked and the file
// exists, so a checked box with no file reads the set with an empty list. The progress window
// shows step 1 of 2 during the work and step 2 closes it.
void TfrmCultivarSelection::ApplyFilter()
{
    kit::ClientDataSet *set = cultivars();
    if (!set)
        return;
    ShowProgress(2, 1, QStringLiteral("Cultivar filter wordt toegepast..."));
    try {
        set->close();
        set->params().set(QStringLiteral("@IdList"),
                          FilterIdList(m_cbUserFilter->isChecked() && FilterFileExists()));
        set->open();
    } catch (const std::exception &) {
        // A list that cannot be read leaves the grid empty; the user can still cancel.
    }
    reloadMarks();
    ShowProgress(2, 2, QString());
}

// The early return keeps the click work from running twice, and it stops the two setters from
// calling each other endlessly. Example: checking the user filter calls SetChangeFilter(false);
// its click work sees the user box checked, not a box to turn off, so nothing calls back.
void TfrmCultivarSelection::SetUserFilter(bool checked)
{
    if (m_cbUserFilter->isChecked() == checked)
        return;
    m_cbUserFilter->setChecked(checked);
    cbUserFilterClick();
}

void TfrmCultivarSelection::SetChangeFilter(bool checked)
{
    if (m_cbChangeFilter->isChecked() == checked)
        return;
    m_cbChangeFilter->setChecked(checked);
    cbChangeFilterClick();
}

// Turning the user filter on clears change mode, because toggling cultivars needs the whole list.
// The focus moves only while the dialog is visible, since SelectCultivar sets the box before exec.
void TfrmCultivarSelection::cbUserFilterClick()
{
    if (m_cbUserFilter->isChecked())
        SetChangeFilter(false);
    ApplyFilter();
    if (!isVisible())
        return;
    if (m_cbUserFilter->isChecked())
        TdmKVZClient::FocusQuantumGrid(m_grid, true, true);
    else
        m_edCultivar->setFocus();
}

// Change mode turns the user filter off so every cultivar can be toggled; the info line shows what
// a double click will do.
void TfrmCultivarSelection::cbChangeFilterClick()
{
    if (m_cbChangeFilter->isChecked())
        SetUserFilter(false);
    m_lblInfo->setText(m_cbChangeFilter->isChecked() ? InfoChange : InfoSelect);
}

// Empty or blank text leaves the current row where it is.
void TfrmCultivarSelection::SearchCultivar(const QString &text)
{
    const QString wanted = text.trimmed();
    if (wanted.isEmpty() || !cultivars())
        return;
    TdmKVZClient::LocateValue(cultivars(), QStringLiteral("cltdescription"), wanted);
}

// chop on an empty text leaves it empty. The caret is put at the end so further typing appends.
void TfrmCultivarSelection::GridBackspace()
{
    QString text = m_edCultivar->text();
    text.chop(1);
    m_edCultivar->setText(text); // searches again
    m_edCultivar->setFocus();
    m_edCultivar->setCursorPosition(int(text.size()));
}

void TfrmCultivarSelection::GridDoubleClick()
{
    if (m_cbChangeFilter->isChecked())
        ToggleFilterCultivar();
    else
        acOKExecute();
}

// The cultivar is in the filter when its key reads above 0. Then the key is deleted; otherwise it
// is written with 1. With the user filter on, the set is re-read so a removed cultivar leaves the
// list. Otherwise only the yellow marks are refreshed.
void TfrmCultivarSelection::ToggleFilterCultivar()
{
    Guarded(QStringLiteral("TfrmCultivarSelection.ToggleFilter : "), [&] {
        kit::ClientDataSet *set = cultivars();
        if (!TdmKVZClient::DataSetActive(set))
            return;
        const QString id = QString::number(currentId(set, "cltid"));
        TQyxIni ini;
        ini.setFileName(FilterFileName);
        ini.setSection(FilterSection);
        if (ini.ReadInteger(id) <= 0)
            ini.WriteInteger(id, 1);
        else
            ini.DeleteKey(FilterSection, id);
        if (m_cbUserFilter->isChecked())
            ApplyFilter();
        else
            reloadMarks();
    });
}

// The choice is handed over by moving tblCultivars to the same id; SelectCultivar then reads it
// from that table's current row.
void TfrmCultivarSelection::acOKExecute()
{
    kit::ClientDataSet *set = cultivars();
    if (TdmKVZClient::DataSetActive(set))
        TdmKVZClient::LocateValue(&m_dm.tblCultivars, QStringLiteral("cltID"), currentId(set, "cltid"));
    m_result = true;
    accept();
}

void TfrmCultivarSelection::acCancelExecute()
{
    m_result = false;
    reject();
}

void TfrmCultivarSelection::acInfoExecute()
{
    ShowInfo(QStringLiteral(
        "Wanneer u een eigen cultivar filter wilt aanmaken:\r\n\r\n1. Klik op \"Filter wijzigen\"\r\n2. "
        "Dubbel-Klik op de gewenste cultivar in de lijst, geselecteerde cultivars zijn geel van kleur\r\n3. "
        "Nadat u alle cultivars heeft geselecteerd, kiest u voor \"Gebuikers Filter\"\r\n\r\nStandaard zal "
        "het cultivar selectie scherm vanaf dan worden geopend met de laatst aangemaakte cultivar selectie "
        "als actieve filter.\r\n\r\nWanneer u een keuze wilt maken uit een lijst van alle cultivars kunt u "
        "de filter uitschakelen door \"Gebruikers Filter\" te deactiveren."));
}

// After confirmation the file is removed first, so turning the user filter off (which re-reads the
// set when it was on) and reloadMarks both see no filter.
void TfrmCultivarSelection::acDeleteFilterExecute()
{
    if (!ShowWarning(QStringLiteral("Wenst u de volledige cultivar selectie filter te verwijderen?"), true))
        return;
    if (FilterFileExists()) {
        QFile::remove(FilterFilePath());
        SetUserFilter(false);
        SetChangeFilter(false);
        reloadMarks();
        ShowWarning(QStringLiteral("Selectie filter is verwijderd."));
    } else {
        ShowWarning(QStringLiteral("Geen selectie filter aanwezig"));
    }
}

// The kept dialog is shown many times. Styling runs only on the first show, and the result and
// search field are reset on each show, so closing without a command counts as cancel.
void TfrmCultivarSelection::showEvent(QShowEvent *event)
{
    TQyxFramedDialog::showEvent(event);
    if (changingFrame())
        return;
    if (!m_styled) {
        m_styled = true;
        StyleForm(this);
    }
    m_result = false;
    Guarded(QStringLiteral("TfrmCultivarSelection.FormShow : "), [&] {
        m_edCultivar->clear();
        m_edCultivar->setFocus();
    });
}

// Down in the search field moves into the grid, and Backspace in the grid edits the search text.
// Both keys are consumed so the widgets don't handle them too.
bool TfrmCultivarSelection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (watched == m_edCultivar && key == Qt::Key_Down) {
            TdmKVZClient::FocusQuantumGrid(m_grid, false, false);
            return true;
        }
        if (watched == m_grid->view() && key == Qt::Key_Backspace) {
            GridBackspace();
            return true;
        }
    }
    return TQyxFramedDialog::eventFilter(watched, event);
}

TfrmCultivarSelection *CultivarSelection()
{
    return instance;
}

// A kept dialog built on another data module shows that module's sets, so it is freed and rebuilt
// for this one. The scope guard closes the progress window even when construction throws.
TfrmCultivarSelection *CreateCultivarSelection(TdmKVZClient &dm)
{
    if (instance && &instance->dataModule() != &dm)
        FreeCultivarSelection();
    if (!instance) {
        ShowProgress(2, 1, QStringLiteral("Cultivar selectie wordt aangemaakt."));
        auto close = qScopeGuard([] { ShowProgress(2, 2, QString()); });
        instance = new TfrmCultivarSelection(dm);
    }
    return instance;
}

// Deleting a null pointer does nothing, so this may be called when no dialog exists.
void FreeCultivarSelection()
{
    delete instance;
    instance = nullptr;
}

// The previous tblCultivars id is taken before the dialog can move the table. The user filter is
// applied only when asked for and the file exists. The set is read here only when nothing has
// opened it yet. On an exception the progress is closed, the error is logged and the kept dialog
// is freed, so the next call builds a fresh one.
bool SelectCultivar(TdmKVZClient &dm, int &cultivarId, bool &userFilter)
{
    kit::ClientDataSet &table = dm.tblCultivars;
    try {
        const int previous = currentId(&table, "cltID");
        CreateCultivarSelection(dm);
        instance->SetUserFilter(userFilter && TfrmCultivarSelection::FilterFileExists());
        if (!dm.spGetFilteredCultivars.isActive())
            instance->ApplyFilter();
        instance->exec();
        userFilter = instance->cbUserFilter()->isChecked();
        const bool result = instance->resultFlag();
        // Example: previous row 7, the user cancels after the grid moved the table, and the table
        // goes back to 7; cultivarId becomes 7 and false is returned. With no previous row (-1)
        // nothing is relocated.
        if (!result && previous != -1) {
            ShowProgress(2, 1, QStringLiteral("Cultivar selectie wordt geannuleerd"));
            TdmKVZClient::LocateValue(&table, QStringLiteral("cltID"), previous);
            ShowProgress(2, 2, QString());
        }
        cultivarId = currentId(&table, "cltID");
        return result;
    } catch (const std::exception &e) {
        ShowProgress(2, 2, QString());
        LogError(QStringLiteral("SelectCultivar : ") + ErrorText(e));
        FreeCultivarSelection();
        return false;
    }
}
