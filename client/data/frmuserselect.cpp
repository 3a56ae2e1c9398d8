/*
 * A modal user picker over the data module's tblUsers. Two search fields build one LIKE filter on
 * name and login name; typing only shows a red "press Enter" hint, and the filter is applied on
 * Enter or when focus leaves both fields, where a single remaining match is confirmed at once. F3
 * locates a client number, and confirming sets m_confirmed and accepts. OpenUserSelect then reads
 * the current tblUsers row, refuses blocked users and those the supply or transaction checks
 * exclude, fills the TUser, and on every path leaves tblUsers unfiltered.
 */
#include "data/frmuserselect.h"

#include "common/frminputbox.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// The OK command is found again by this caption to enable or disable it, so adding it and looking
// it up must use the same string.
const QString OkCaption = QStringLiteral("F2 : OK");

// Single-quotes the text and doubles quotes inside it, so a search for O'Neil gives the literal
// 'O''Neil'.
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

} // namespace

kit::ClientDataSet *TfrmUserSelect::users() const
{
    return &m_dm.tblUsers;
}

TfrmUserSelect::TfrmUserSelect(TdmKVZClient &dm, QWidget *parent)
    : TQyxFramedDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint),
      m_dm(dm)
{
    setObjectName(QStringLiteral("frmUserSelect"));
    setWindowTitle(QStringLiteral("SELECTEER GEBRUIKER"));
    setModal(true);
    resize(1014, 704);

    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("SELECTEER GEBRUIKER"), this);
    m_pnlTitle->setObjectName(QStringLiteral("PNLTITLE"));
    connect(m_pnlTitle, &TQyxTitlePanel::doubleClicked, this, &TfrmUserSelect::pnlTitleDblClick);

    auto *search = new QWidget(this);
    auto *searchLayout = new QGridLayout(search);
    searchLayout->setContentsMargins(8, 6, 8, 6);
    QFont bold(QStringLiteral("Arial"));
    bold.setBold(true);
    // The & marks give Alt+N and Alt+C mnemonics, and setBuddy below sends their focus to the
    // matching field.
    auto *nameLabel = new QLabel(QStringLiteral("ZOEK OP &NAAM"), search);
    auto *numberLabel = new QLabel(QStringLiteral("ZOEK OP &CLIENT NR"), search);
    m_edName = new QLineEdit(search);
    m_edName->setObjectName(QStringLiteral("edName"));
    m_edClientNr = new QLineEdit(search);
    m_edClientNr->setObjectName(QStringLiteral("edClientNr"));
    nameLabel->setBuddy(m_edName);
    numberLabel->setBuddy(m_edClientNr);
    m_lblConfirm = new QLabel(QStringLiteral("DRUK OP <ENTER> OM TE BEVESTIGEN"), search);
    m_lblConfirm->setObjectName(QStringLiteral("lblConfirm"));
    m_lblConfirm->setStyleSheet(QStringLiteral("color: red;"));
    // Shown only while the fields ask for another filter than the one applied
    // (updateConfirmLabel).
    m_lblConfirm->setVisible(false);
    for (QLabel *label : {nameLabel, numberLabel, m_lblConfirm})
        label->setFont(bold);
    searchLayout->addWidget(nameLabel, 0, 0);
    searchLayout->addWidget(m_edName, 0, 1);
    searchLayout->addWidget(numberLabel, 1, 0);
    searchLayout->addWidget(m_edClientNr, 1, 1);
    searchLayout->addWidget(m_lblConfirm, 0, 2, 2, 1);
    searchLayout->setColumnStretch(1, 1);
    searchLayout->setColumnStretch(2, 1);

    m_grid = new TQyxGrid(this);
    m_grid->setObjectName(QStringLiteral("cxGrid"));
    QList<TQyxGridColumn> columns{
        GridColumn("usrloginname", "CLIENT NR", 80),
        GridColumn("usrname", "NAAM", 220),
        GridColumn("usrinitials", "INITIALEN", 70),
        GridColumn("usraddress", "ADRES", 180),
        GridColumn("usrlocation", "LOKATIE", 120),
        GridColumn("usrpostcode", "POSTCODE", 70),
        GridColumn("usrcountry", "LAND", 45),
        GridColumn("usrtelnr", "TELNR", 100),
        GridColumn("usrfax", "FAX", 100),
        GridColumn("usremail", "E-MAIL", 180),
        GridColumn("usrid", "NR", 60, TQyxGridColumn::Kind::Text, false),
        GridColumn("usrhousenumber", "HUISNR", 60, TQyxGridColumn::Kind::Text, false)};
    // Incremental search is switched on for the first column only, CLIENT NR.
    columns.first().incrementalSearch = true;
    m_grid->setColumns(columns);
    m_grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    if (users())
        m_grid->setDataSet(users());

    m_toolbar = new TQyxToolBar(this);
    m_toolbar->addCommand(
        OkCaption, {QKeySequence(Qt::Key_F2)}, [this] { acOKExecute(); }, this);
    m_toolbar->addCommand(
        QStringLiteral("F3 : ZOEK OP GEBRUIKERNUMMER"), {QKeySequence(Qt::Key_F3)},
        [this] { acSearchNumberExecute(); }, this);
    m_toolbar->addCommand(
        QStringLiteral("F12 : ANNULEREN"), {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)},
        [this] { acCancelExecute(); }, this);

    // Alt+N and Alt+C focus their field with its text selected.
    auto *focusName = new QAction(this);
    focusName->setShortcut(QKeySequence(Qt::ALT | Qt::Key_N));
    connect(focusName, &QAction::triggered, this, [this] {
        m_edName->setFocus();
        m_edName->selectAll();
    });
    auto *focusNumber = new QAction(this);
    focusNumber->setShortcut(QKeySequence(Qt::ALT | Qt::Key_C));
    connect(focusNumber, &QAction::triggered, this, [this] {
        m_edClientNr->setFocus();
        m_edClientNr->selectAll();
    });
    addActions({focusName, focusNumber});

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(search);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_toolbar);

    for (QLineEdit *field : {m_edName, m_edClientNr}) {
        field->installEventFilter(this);
        connect(field, &QLineEdit::textChanged, this, &TfrmUserSelect::updateConfirmLabel);
        connect(field, &QLineEdit::editingFinished, this, [this] {
            // Enter is handled by the event filter; this is the field being left.
            if (!m_edName->hasFocus() && !m_edClientNr->hasFocus())
                ApplyFilter();
        });
    }
    connect(m_grid, &TQyxGrid::rowDoubleClicked, this, [this](int) { acOKExecute(); });
    connect(m_grid, &TQyxGrid::enterPressed, this, [this](int) { acOKExecute(); });
    // F2 starts enabled only when the user table is active.
    if (QAction *ok = m_toolbar->command(OkCaption))
        ok->setEnabled(users() && TdmKVZClient::DataSetActive(users()));
}

QString TfrmUserSelect::Pattern(const QString &input)
{
    // "  jan " gives '%JAN%'; an empty field gives '%%', which matches any text, so an empty field
    // does not narrow its column.
    return quoted(QLatin1Char('%') + input.trimmed().toUpper() + QLatin1Char('%'));
}

QString TfrmUserSelect::FilterText() const
{
    // Both conditions are always present and joined by and: name "jan" and number "12" give
    // (Upper(usrName) like '%JAN%')  and (Upper(usrLoginName) like '%12%') . The exact text
    // matters because updateConfirmLabel and ApplyFilter compare it with the filter already
    // applied.
    return QStringLiteral("(Upper(usrName) like ") + Pattern(m_edName->text()) + QStringLiteral(") ") +
           QStringLiteral(" and ") + QStringLiteral("(Upper(usrLoginName) like ") +
           Pattern(m_edClientNr->text()) + QStringLiteral(") ");
}

void TfrmUserSelect::updateConfirmLabel()
{
    kit::ClientDataSet *set = users();
    // An unfiltered table counts as having no filter, so the hint shows after any edit, even one
    // back to empty fields, until a filter is applied.
    const QString applied = set && set->isFiltered() ? set->filter() : QString();
    m_lblConfirm->setVisible(FilterText() != applied);
}

void TfrmUserSelect::ApplyFilter()
{
    kit::ClientDataSet *set = users();
    if (!set)
        return;
    const QString filter = FilterText();
    // Re-applying the same filter text is skipped, so leaving the fields without changes does not
    // filter again.
    if (!(set->isFiltered() && set->filter() == filter))
        TdmKVZClient::DataSetFilter(set, filter, true, false);
    if (QAction *ok = m_toolbar->command(OkCaption))
        ok->setEnabled(TdmKVZClient::DataSetActive(set));
    updateConfirmLabel();
}

void TfrmUserSelect::SearchFieldEnter()
{
    kit::ClientDataSet *set = users();
    if (!set)
        return;
    // One user left, also by this search: that is the choice.
    ApplyFilter();
    // A single match is confirmed straight away; with more rows the first is made current and the
    // grid takes focus, so the next Enter goes to the grid's enterPressed.
    if (set->isActive() && set->recordCount() == 1) {
        set->first();
        acOKExecute();
        return;
    }
    if (set->isActive() && !set->isEmpty()) {
        set->first();
        m_grid->setFocusedRow(0);
    }
    m_grid->view()->setFocus();
}

void TfrmUserSelect::acSearchNumberExecute()
{
    QString number;
    if (!InputText(QStringLiteral("GEEF KWEKER NUMMER"), QStringLiteral("KWEKER NR : "), number))
        return;
    FindClientNumber(number);
}

void TfrmUserSelect::FindClientNumber(const QString &text)
{
    bool ok = false;
    // Only a non-negative whole number passes: "12a" or "-3" give the warning. The lookup then
    // uses the trimmed text, not the parsed number, so "007" is searched as "007".
    const qlonglong number = text.trimmed().toLongLong(&ok);
    if (!ok || number < 0) {
        ShowWarning(QStringLiteral("Geen geldig koper nr ingegeven!"));
        return;
    }
    kit::ClientDataSet *set = users();
    bool found = false;
    try {
        // Locate runs only on an active table; an exception is logged and reported like a number
        // that is not found.
        found = set && set->isActive() && set->locate(QStringLiteral("usrLoginName"), text.trimmed());
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acSearchNumberExecute : ") + ErrorText(error));
    }
    if (!found)
        ShowWarning(QStringLiteral("Gebruiker ") + text.trimmed() +
                    QStringLiteral(" kon niet worden gevonden!"));
    m_grid->view()->setFocus();
}

void TfrmUserSelect::acOKExecute()
{
    QAction *ok = m_toolbar->command(OkCaption);
    // Also refused while F2 is disabled, so Enter and a double click in the grid follow the same
    // rule as F2.
    if (!users() || !TdmKVZClient::DataSetActive(users()) || (ok && !ok->isEnabled()))
        return;
    m_confirmed = true;
    accept();
}

void TfrmUserSelect::acCancelExecute()
{
    m_confirmed = false;
    reject();
}

void TfrmUserSelect::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Styling, resizing and centring run once per dialog, on the first show that is not during
    // changingFrame().
    if (changingFrame() || m_styled)
        return;
    m_styled = true;
    StyleForm(this);
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Fills the primary screen's available area less 100 pixels in width and height, centred
        // on it.
        resize(area.width() - 100, area.height() - 100);
        move(area.center() - rect().center());
    }
    m_edName->setFocus();
}

bool TfrmUserSelect::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == m_edName || watched == m_edClientNr) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Consuming Enter keeps the line edit from handling it, so each Enter runs the search once
        // through SearchFieldEnter.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SearchFieldEnter();
            return true;
        }
    }
    return TQyxFramedDialog::eventFilter(watched, event);
}

bool OpenUserSelect(TdmKVZClient &dm, bool checkSupply, bool checkTransaction, std::unique_ptr<TUser> &user,
                    bool keepValues)
{
    kit::ClientDataSet &table = dm.tblUsers;
    bool result = false;
    try {
        // The TUser is created when the caller passes none.
        if (!user)
            user = std::make_unique<TUser>();
        // The dialog starts on the first row when there are rows.
        if (table.isActive() && !table.isEmpty())
            table.first();
        bool confirmed = false;
        {
            TfrmUserSelect window(dm, QApplication::activeWindow());
            window.exec();
            confirmed = window.confirmed();
        }
        if (confirmed) {
            int level = 0;
            int accountType = 0;
            bool active = false;
            // If any of the three reads fails, level and type become 0 and active stays false, so
            // the user is reported as blocked.
            try {
                level = int(table.fieldByName(QStringLiteral("usrLevel")).asInteger());
                accountType = int(table.fieldByName(QStringLiteral("usrNewAcounttype")).asInteger());
                active = table.fieldByName(QStringLiteral("usrActive")).asBoolean();
            } catch (const std::exception &) {
                level = 0;
                accountType = 0;
            }
            if (!active) {
                ShowWarning(QStringLiteral("DE GEKOZEN GEBRUIKER IS GEBLOKKEERD!"));
            } else if (checkSupply && ((accountType == 0 && level < 2) || accountType == 7)) {
                ShowWarning(QStringLiteral("VOOR DE GEKOZEN GEBRUIKER KAN GEEN AANVOER WORDEN INGEGEVEN!"));
            } else if (checkTransaction &&
                       (level == 0 ||
                        (level == 1 && (accountType == 4 || accountType == 5 || accountType == 7)))) {
                ShowWarning(
                    QStringLiteral("VOOR DE GEKOZEN GEBRUIKER KAN GEEN TRANSACTIE WORDEN AANGEMAAKT!"));
            } else {
                // Only UserID is set here; LoadUserValues fills the rest of the user unless
                // keepValues is set.
                user->UserID = int(table.fieldByName(QStringLiteral("usrID")).asInteger());
                result = true;
                if (!keepValues)
                    dm.LoadUserValues(user.get(), true);
            }
        }
    } catch (const std::exception &error) {
        LogError(QStringLiteral("OpenUserSelect Exception : ") + ErrorText(error));
        result = false;
    }
    // From here on the user table shows every user, also the blocked and expired ones.
    TdmKVZClient::DataSetFilter(&table, QString(), false, true);
    try {
        // The filter text is cleared separately, and an exception from that is ignored so the
        // result still comes back.
        table.setFilter(QString());
    } catch (const std::exception &) {
    }
    return result;
}
