/*
 * A modal dialog for a lot's hall number and hall location, with two line edits above a wrapping
 * list of valid location codes. Clicking a list entry, or pressing Enter on it, copies the code
 * into the location field, and a double-click also confirms. acOKExecute allows the base
 * confirmation only when the code is in m_locations, or after a question when the field is empty.
 * EditHallLocation builds the dialog, seeds it with setLocations and then setValues, runs it and
 * reads both values back before deleting it.
 */
#include "supply/frmedithall.h"

#include "common/frmwarningmessage.h"
#include "data/hallocations.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxtoolbar.h"

#include <QAction>
#include <QFormLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The list's viewport width is split into this many grid cells; with top-to-bottom wrapping flow,
// the codes fill it column by column.
constexpr int ListColumns = 8;

} // namespace

TfrmEditHall::TfrmEditHall(QWidget *parent) : TfrmEditStandard(parent)
{
    setObjectName(QStringLiteral("frmEditHall"));
    setTitle(QStringLiteral("HAL & HAL LOKATIE WIJZIGEN"));

    // This dialog words its cancel command differently from the other pick dialogs.
    const QString baseCancel = QStringLiteral("F12 : ANNULEER");
    // The action is looked up by its text, so a toolbar without that text leaves the label as it
    // is instead of failing.
    if (QAction *cancel = toolbar()->command(baseCancel))
        cancel->setText(QStringLiteral("F12 : ANNULEREN"));

    m_edHall = new QLineEdit;
    m_edHall->setObjectName(QStringLiteral("edHall"));
    // Left out of the Tab order: the hall rarely changes.
    m_edHall->setFocusPolicy(Qt::ClickFocus);

    m_edHallLocation = new QLineEdit;
    m_edHallLocation->setObjectName(QStringLiteral("edHallLocation"));

    m_lblError = new QLabel(QStringLiteral("Ongeldige hal lokatie!"));
    m_lblError->setObjectName(QStringLiteral("lblError"));
    m_lblError->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    m_lblError->setVisible(false);

    auto *lblHint =
        new QLabel(QStringLiteral("Dubbel-klik in de lijst om de hal lokatie direct te bevestigen"));
    lblHint->setObjectName(QStringLiteral("lblInfo"));

    m_lstLocations = new QListWidget;
    m_lstLocations->setObjectName(QStringLiteral("lstLocations"));
    m_lstLocations->setFlow(QListView::TopToBottom);
    m_lstLocations->setWrapping(true);
    m_lstLocations->setResizeMode(QListView::Adjust);
    m_lstLocations->setUniformItemSizes(true);
    // The filter lets Enter on the list pick the current row before the dialog's own key handling
    // sees it.
    m_lstLocations->installEventFilter(this);

    auto *fields = new QFormLayout;
    fields->addRow(QStringLiteral("HAL"), m_edHall);
    fields->addRow(QStringLiteral("HAL LOKATIE"), m_edHallLocation);

    auto *layout = new QVBoxLayout(pnlMain());
    layout->addLayout(fields);
    layout->addWidget(m_lblError);
    layout->addWidget(lblHint);
    layout->addWidget(m_lstLocations, 1);

    // A default code list makes the dialog usable on its own; EditHallLocation replaces it through
    // setLocations.
    setLocations(LoadHallLocations());

    connect(m_edHall, &QLineEdit::returnPressed, this, [this] { m_edHallLocation->setFocus(); });
    // Enter in the location field goes through the same check as the OK command.
    connect(m_edHallLocation, &QLineEdit::returnPressed, this, [this] { acOKExecute(); });
    // Any edit hides the error left by a failed confirm.
    connect(m_edHallLocation, &QLineEdit::textChanged, this, [this] { m_lblError->setVisible(false); });
    // A single click only fills the field, so the user can still edit the code before confirming.
    connect(m_lstLocations, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { pickLocation(m_lstLocations->row(item)); });
    connect(m_lstLocations, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        pickLocation(m_lstLocations->row(item));
        acOKExecute();
    });

    m_edHallLocation->setFocus();
}

void TfrmEditHall::setValues(int hall, const QString &location)
{
    // The hall is written as decimal text; hall() parses it back, so a round trip keeps the
    // number.
    m_edHall->setText(QString::number(hall));
    m_edHallLocation->setText(location);
    // Clears an error that may be left from an earlier run of the same dialog.
    m_lblError->setVisible(false);
}

int TfrmEditHall::hall() const
{
    bool ok = false;
    // Whitespace is trimmed before parsing; empty or non-numeric text such as "1a" fails toInt and
    // yields 0, not a partial number.
    const int value = m_edHall->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString TfrmEditHall::location() const
{
    // Returned as typed, while acOKExecute checks the trimmed text.
    return m_edHallLocation->text();
}

void TfrmEditHall::acOKExecute()
{
    const QString code = m_edHallLocation->text().trimmed();
    if (!code.isEmpty()) {
        // A non-empty code must be in the list; otherwise the dialog stays open with the error
        // shown and the focus on the list, so a valid entry can be picked.
        if (IsValidHallLocation(m_locations, code)) {
            TfrmEditStandard::acOKExecute();
            return;
        }
        m_lblError->setVisible(true);
        m_lstLocations->setFocus();
        return;
    }
    // An empty field means the location is to be cleared, so it is confirmed only when ShowWarning
    // returns true.
    if (ShowWarning(QStringLiteral("HAL LOKATIE OPSCHONEN?"), true)) {
        // Clearing turns whitespace-only text into an empty location before the base confirmation.
        m_edHallLocation->clear();
        TfrmEditStandard::acOKExecute();
        return;
    }
    // Declined: the dialog stays open, with the focus on the list.
    m_lstLocations->setFocus();
}

void TfrmEditHall::pickLocation(int row)
{
    // currentRow() and row() give -1 when there is no row, so out-of-range rows are ignored.
    if (row < 0 || row >= m_lstLocations->count())
        return;
    m_lstLocations->setCurrentRow(row);
    m_edHallLocation->setText(m_lstLocations->item(row)->text());
    m_edHallLocation->setFocus();
}

bool TfrmEditHall::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_lstLocations && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter is consumed and only picks the row; a second Enter in the location field confirms.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            pickLocation(m_lstLocations->currentRow());
            return true;
        }
    }
    return TfrmEditStandard::eventFilter(watched, event);
}

void TfrmEditHall::resizeEvent(QResizeEvent *event)
{
    TfrmEditStandard::resizeEvent(event);
    updateColumns();
}

void TfrmEditHall::updateColumns()
{
    // For example, an 800-pixel viewport gives 100-pixel cells, each one text line plus 4 pixels
    // high; this grid size is what lays the codes out in eight columns.
    const int width = m_lstLocations->viewport()->width() / ListColumns;
    const int height = m_lstLocations->fontMetrics().height() + 4;
    // Before layout the width can divide down to 0; the update is then skipped, and the next
    // resize repeats it.
    if (width > 0)
        m_lstLocations->setGridSize(QSize(width, height));
}

void TfrmEditHall::setLocations(const QStringList &locations)
{
    // The copy is what acOKExecute validates against, while the widget only shows it; duplicate
    // codes appear twice.
    m_locations = locations;
    m_lstLocations->clear();
    m_lstLocations->addItems(m_locations);
    updateColumns();
}

bool EditHallLocation(int &hall, QString &location, const QStringList &locations)
{
    try {
        // The QPointer becomes null if the dialog is deleted while exec runs its own event loop,
        // which the check after exec relies on.
        QPointer<TfrmEditHall> dialog = new TfrmEditHall;
        dialog->setLocations(locations);
        dialog->setValues(hall, location);
        dialog->exec();
        if (!dialog)
            return false;
        // All values are read before the dialog is deleted.
        const bool confirmed = dialog->resultFlag();
        const int newHall = dialog->hall();
        const QString newLocation = dialog->location();
        delete dialog;
        // For example, with hall 1 and "R01" and nothing edited, the result is false even when
        // confirmed; changing the hall to 2 and confirming returns true.
        const bool changed = newHall != hall || newLocation != location;
        hall = newHall;
        location = newLocation;
        return confirmed && changed;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("EditHallLocation : ") + QString::fromUtf8(e.what()));
    } catch (...) {
        LogError(QStringLiteral("EditHallLocation : unknown error"));
    }
    return false;
}
