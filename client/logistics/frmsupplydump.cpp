/*
 * Lists the hall lots still to be dumped, or those dumped before, and lets F4 dump the focused
 * lot. The hall namespace holds the parts the return window also uses: the column list, the radio
 * bar, window-wide keys, reading a lot number from a grid row, and the server call that takes lots
 * out of the hall. The window binds its grid to SpOverviewSupplyDump. Reload reopens it with
 * @Dumped taken from the radio buttons and enables F4 only on the to-dump list. acDumpExecute
 * checks, asks and hands over to DumpSupply, which calls TakeOutOfHall and reloads whatever the
 * outcome. ShowSupplyDump loads before the modal show and closes the data set after freeing the
 * window.
 */
#include "logistics/frmsupplydump.h"

#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QRadioButton>
#include <QVBoxLayout>

#include <exception>

namespace hall {

QList<TQyxGridColumn> ListColumns()
{
    using Kind = TQyxGridColumn::Kind;
    // The LOCATIE field appears under the caption HAL and is the only column sorted, ascending;
    // the locdescription field takes the LOCATIE caption instead.
    TQyxGridColumn hallLocation = GridColumn(QStringLiteral("LOCATIE"), QStringLiteral("HAL"), 70);
    hallLocation.sortOrder = TQyxGridColumn::SortOrder::Ascending;
    return {
        GridColumn(QStringLiteral("DATUM"), QStringLiteral("DATUM"), 120, Kind::DateTime),
        GridColumn(QStringLiteral("locdescription"), QStringLiteral("LOCATIE"), 110),
        GridColumn(QStringLiteral("PARTIJ"), QStringLiteral("PARTIJ"), 70, Kind::Integer),
        hallLocation,
        GridColumn(QStringLiteral("AANTAL"), QStringLiteral("AANTAL"), 60, Kind::Integer),
        GridColumn(QStringLiteral("FUST"), QStringLiteral("FUST"), 80),
        GridColumn(QStringLiteral("INHOUD"), QStringLiteral("INHOUD"), 60, Kind::Integer),
        GridColumn(QStringLiteral("TOTAAL"), QStringLiteral("TOTAAL"), 70, Kind::Integer),
        GridColumn(QStringLiteral("CULTIVAR"), QStringLiteral("CULTIVAR"), 150),
        GridColumn(QStringLiteral("GEWAS"), QStringLiteral("GROEP"), 90),
        GridColumn(QStringLiteral("MAAT"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("NAAM"), QStringLiteral("NAAM"), 180),
        GridColumn(QStringLiteral("TELNR"), QStringLiteral("TELNR"), 100),
    };
}

void InsertRadioBar(QWidget *pnlMain, const QList<QRadioButton *> &buttons)
{
    // The buttons get no focus, so keyboard focus stays on the grid. Each button is followed by a
    // 24 px gap, and the final stretch keeps the row packed to the left. The row is inserted only
    // when the panel has a vertical box layout.
    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 2);
    for (QRadioButton *button : buttons) {
        button->setStyleSheet(QStringLiteral("font-weight: bold;"));
        button->setFocusPolicy(Qt::NoFocus);
        row->addWidget(button);
        row->addSpacing(24);
    }
    row->addStretch(1);
    if (auto *body = qobject_cast<QVBoxLayout *>(pnlMain->layout()))
        body->insertWidget(0, bar);
}

QAction *AddKeyAction(QWidget *window, Qt::Key key, std::function<void()> handler)
{
    auto *action = new QAction(window);
    action->setShortcut(QKeySequence(key));
    // With WindowShortcut the key fires wherever focus is inside the window, and not only on one
    // widget. The action is parented to the window and added to it, which is what makes the
    // shortcut live.
    action->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(action, &QAction::triggered, window, [handler = std::move(handler)] { handler(); });
    window->addAction(action);
    return action;
}

// The lot comes from the grid's displayed text, not from the data set, so row numbers follow the
// grid's own order. A negative row (nothing focused), a missing PARTIJ column, text that is not a
// number, or a lot of 0 or below all give 0. For example, " 1234 " gives 1234 and an empty cell
// gives 0.
qint64 LotOfRow(const TQyxGrid *grid, int row)
{
    const int column = grid->columnIndex(QStringLiteral("PARTIJ"));
    if (row < 0 || column < 0)
        return 0;
    bool ok = false;
    const qint64 lot = grid->displayText(row, column).trimmed().toLongLong(&ok);
    return ok && lot > 0 ? lot : 0;
}

// Lots {12, 34} are sent as "12,34". @Retour is 1 for lots collected by the grower and 0 for
// dumped ones. Exceptions from open reach the caller.
bool TakeOutOfHall(TdmKVZClient &dm, const QList<qint64> &lots, bool retour, QString &refused)
{
    QStringList ids;
    for (qint64 lot : lots)
        ids << QString::number(lot);
    kit::ClientDataSet &proc = dm.spDumpSupply;
    proc.close();
    proc.params().set(QStringLiteral("@SupplyIDs"), ids.join(QLatin1Char(',')));
    proc.params().set(QStringLiteral("@Retour"), retour ? 1 : 0);
    proc.open();
    // Success means the procedure's return value equals the number of lots sent. If 2 lots are
    // sent and it returns 1, the result is false.
    const bool removed = proc.params().byName(QStringLiteral("@RETURN_VALUE")).asInteger() == lots.size();
    const int statusColumn = proc.columnOf(QStringLiteral("status"));
    const int reasonColumn = proc.columnOf(QStringLiteral("reason"));
    QStringList reasons;
    // Each result row with a non-zero status adds its reason, and the reasons are joined with CRLF
    // into refused.
    for (int row = 0; row < proc.recordCount(); ++row)
        if (proc.value(row, statusColumn).toInt() != 0)
            reasons << proc.value(row, reasonColumn).toString();
    proc.close();
    refused = reasons.join(QStringLiteral("\r\n"));
    return removed;
}

} // namespace hall

TfrmSupplyDump::TfrmSupplyDump(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandardOverview(&shell, parent), m_dm(dm),
      m_rbTeStorten(new QRadioButton(QStringLiteral("F5 : TOON TE STORTEN AANVOER"))),
      m_rbReedsGestort(new QRadioButton(QStringLiteral("F6 : TOON EERDER GESTORTE AANVOER")))
{
    setObjectName(QStringLiteral("frmSupplyDump"));
    setTitle(QStringLiteral("AANVOER UIT HAL WELKE GESTORT MOET WORDEN"));

    m_rbTeStorten->setObjectName(QStringLiteral("rbTeStorten"));
    m_rbReedsGestort->setObjectName(QStringLiteral("rbReedsGestort"));
    // The list of lots still to dump is the default.
    m_rbTeStorten->setChecked(true);
    hall::InsertRadioBar(pnlMain(), {m_rbTeStorten, m_rbReedsGestort});

    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    grid->setAlternatingRowColors(true);
    grid->setDataSet(&m_dm.SpOverviewSupplyDump);
    report().paper = QPageSize::A4;
    report().scaling = TQyxGridReport::Scaling::FitToPage;

    m_acDump = addCommand(QStringLiteral("F4 : PARTIJ STORTEN"), {QKeySequence(Qt::Key_F4)},
                          [this] { acDumpExecute(); });
    // The radio buttons carry the captions of F5 and F6.
    m_acF5 = hall::AddKeyAction(this, Qt::Key_F5, [this] {
        m_rbTeStorten->setChecked(true);
        Reload();
    });
    m_acF6 = hall::AddKeyAction(this, Qt::Key_F6, [this] {
        m_rbReedsGestort->setChecked(true);
        Reload();
    });
    // A mouse click on either radio button reloads the list.
    connect(m_rbTeStorten, &QRadioButton::clicked, this, [this] { Reload(); });
    connect(m_rbReedsGestort, &QRadioButton::clicked, this, [this] { Reload(); });
}

TfrmSupplyDump::~TfrmSupplyDump()
{
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmSupplyDump::Columns()
{
    QList<TQyxGridColumn> columns = hall::ListColumns();
    columns << GridColumn(QStringLiteral("splStatus"), QStringLiteral("splStatus"), 40,
                          TQyxGridColumn::Kind::Integer, false);
    return columns;
}

QString TfrmSupplyDump::DumpQuestion(qint64 lot)
{
    // For lot 12 the question reads "Bent u zeker dat u partij 12 is vernietigd?", then CRLF and
    // the warning line.
    return QStringLiteral("Bent u zeker dat u partij ") + QString::number(lot) +
           QStringLiteral(" is vernietigd?") + QStringLiteral("\r\n") +
           QStringLiteral("De partij zal (volledig) uit het hal overzicht worden verwijderd!");
}

void TfrmSupplyDump::Reload()
{
    // @Dumped is 0 for the to-dump list and 1 for the dumped list. F4 follows that choice, and
    // acDumpExecute checks it again, so on the dumped list F4 does nothing.
    const bool toDump = m_rbTeStorten->isChecked();
    m_acDump->setEnabled(toDump);
    kit::ClientDataSet &set = m_dm.SpOverviewSupplyDump;
    try {
        set.close();
        set.params().set(QStringLiteral("@Dumped"), toDump ? 0 : 1);
        set.open();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("Reload : ") + ErrorText(error));
    }
}

qint64 TfrmSupplyDump::CurrentLot() const
{
    return hall::LotOfRow(cxGrid(), cxGrid()->focusedRow());
}

bool TfrmSupplyDump::acDumpExecute()
{
    // The checks go in order: enabled, a lot in the focused row, and the user's yes. Each one that
    // fails returns false before any server call.
    if (!m_acDump->isEnabled())
        return false;
    const qint64 lot = CurrentLot();
    if (lot <= 0)
        return false;
    if (!ShowWarning(DumpQuestion(lot), true))
        return false;
    return DumpSupply(lot);
}

bool TfrmSupplyDump::DumpSupply(qint64 lot)
{
    bool removed = false;
    try {
        QString refused;
        // A single lot with retour false is dumped.
        removed = hall::TakeOutOfHall(m_dm, {lot}, false, refused);
        if (!removed)
            ShowWarning(QStringLiteral("DE PARTIJ IS NIET GESTORT:\r\n") + refused);
    } catch (const std::exception &error) {
        // A thrown call is only logged; removed stays false and no warning is shown.
        LogError(QStringLiteral("acDumpExecute : ") + ErrorText(error));
    }
    // The list is reloaded after success and after failure, so it shows what the server now holds.
    Reload();
    return removed;
}

QString TfrmSupplyDump::PrintTitle(const QDateTime &now) const
{
    const QLocale locale = QLocale::system();
    // The title is the system locale's short date and long time, followed by the list the radio
    // buttons chose.
    return locale.toString(now.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale.toString(now.time(), QLocale::LongFormat) +
           (m_rbReedsGestort->isChecked() ? QStringLiteral(" - PARTIJEN REEDS GESTORT")
                                          : QStringLiteral(" - PARTIJEN NOG TE STORTEN"));
}

void TfrmSupplyDump::acPrintExecute()
{
    // The title is set before the base print runs, so the preview uses it, left-aligned.
    report().title = PrintTitle(QDateTime::currentDateTime());
    report().titleAlignment = Qt::AlignLeft;
    TfrmStandardOverview::acPrintExecute();
}

bool ShowSupplyDump(TdmKVZClient &dm, TShellContext &shell)
{
    TfrmSupplyDump *window = nullptr;
    try {
        window = new TfrmSupplyDump(dm, shell, QApplication::activeWindow());
        window->setWindowModality(Qt::ApplicationModal);
        StyleForm(window);
        // The constructor loads nothing, so Reload is called here to show the lots still to dump.
        window->Reload();
        window->exec();
        delete window;
        // The window's destructor unbinds the grid before the data set is closed.
        dm.SpOverviewSupplyDump.close();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("ShowSupplyDump : ") + ErrorText(error));
        delete window;
        dm.SpOverviewSupplyDump.close();
        return false;
    }
}
