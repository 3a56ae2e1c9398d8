/*
 * A scanning window in which a scanner types a lot number, then a location code, each ending with
 * Enter. SupplyEntered checks the lot with spSearchBySupplyID and, when the lot is found, moves
 * focus to the location and shows the list. LocationEntered matches the code against m_locations,
 * writes it with spUpdateHallLocation, shows the result as the last change, and resets for the
 * next lot. SetLocations must run before scanning, otherwise every location is rejected. Field
 * backgrounds are kept as a dynamic property, so FieldColor can read them back.
 */
#include "logistics/frmhalllocationscan.h"

#include "data/dmkvzclient.h"
#include "data/hallocations.h"
#include "data/shellcontext.h"
#include "kit/clientdataset.h"
#include "logistics/scanbeep.h"
#include "toolkit/errorlog.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <exception>

namespace {

// updateColumns splits the list's width into this many columns.
constexpr int ListColumns = 6;
// A lot that is not found beeps this often; an unknown location beeps once.
constexpr int NotFoundBeeps = 3;
constexpr int BeepPauseMs = 150;
const char *const FieldColorProperty = "scanFieldColor";

QFont bigFont(int pointSize)
{
    QFont font(QStringLiteral("Arial"), pointSize);
    font.setBold(true);
    return font;
}

QLabel *caption(const QString &text, int pointSize)
{
    auto *label = new QLabel(text);
    label->setFont(bigFont(pointSize));
    return label;
}

} // namespace

// setFieldColor adds the focus colour only for white, so a red field stays red while it has focus.
const QColor TfrmHallLocationScan::ErrorColor(255, 0, 0);

TfrmHallLocationScan::TfrmHallLocationScan(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandard(&shell, parent), m_dm(dm), m_edSupply(new QLineEdit), m_edHall(new QLineEdit),
      m_edLocation(new QLineEdit), m_lblChangeCaption(caption(QStringLiteral("LAATSTE WIJZIGING"), 20)),
      m_lblChange(new QLabel),
      m_lblInfo(caption(QStringLiteral("DUBBEL-KLIK VOOR MANUELE LOCATIE SELECTIE"), 14)),
      m_lstLocations(new QListWidget), m_beep(new TScanBeep(this))
{
    setObjectName(QStringLiteral("frmHallLocationScan"));
    setTitle(QStringLiteral("SCAN HAL LOCATIE"));

    m_edSupply->setObjectName(QStringLiteral("edSupply"));
    m_edHall->setObjectName(QStringLiteral("edHall"));
    m_edLocation->setObjectName(QStringLiteral("edLocation"));
    for (QLineEdit *field : {m_edSupply, m_edHall, m_edLocation}) {
        field->setFont(bigFont(36));
        field->setMaxLength(32);
    }
    // The hall is always the one hall; it shows, it is never typed in.
    m_edHall->setText(QStringLiteral("1"));
    m_edHall->setReadOnly(true);
    m_edHall->setFocusPolicy(Qt::NoFocus);
    m_edHall->setMaximumWidth(120);

    m_lblChangeCaption->setObjectName(QStringLiteral("lblChangeCaption"));
    m_lblChange->setObjectName(QStringLiteral("lblChange"));
    m_lblChange->setFont(bigFont(28));
    // Both change labels stay hidden until the first attempt to store a location.
    m_lblChangeCaption->setVisible(false);
    m_lblChange->setVisible(false);
    m_lblInfo->setObjectName(QStringLiteral("lblInfo"));

    m_lstLocations->setObjectName(QStringLiteral("lstLocations"));
    m_lstLocations->setFont(bigFont(16));
    // Items fill one column top to bottom and then wrap into the next; the grid size from
    // updateColumns sets the column width.
    m_lstLocations->setFlow(QListView::TopToBottom);
    m_lstLocations->setWrapping(true);
    m_lstLocations->setResizeMode(QListView::Adjust);
    m_lstLocations->setUniformItemSizes(true);
    m_lstLocations->setFocusPolicy(Qt::NoFocus);
    // The location list stays hidden until a lot has been found.
    showList(false);

    auto *fields = new QGridLayout;
    fields->setHorizontalSpacing(24);
    fields->addWidget(caption(QStringLiteral("PARTIJ"), 36), 0, 0);
    fields->addWidget(m_edSupply, 0, 1, 1, 3);
    fields->addWidget(caption(QStringLiteral("HAL"), 36), 1, 0);
    fields->addWidget(m_edHall, 1, 1);
    fields->addWidget(caption(QStringLiteral("LOCATIE"), 36), 2, 0);
    fields->addWidget(m_edLocation, 2, 1, 1, 3);
    fields->setColumnStretch(3, 1);

    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(24, 16, 24, 16);
    layout->addLayout(fields);
    layout->addSpacing(16);
    layout->addWidget(m_lblChangeCaption);
    layout->addWidget(m_lblChange);
    layout->addSpacing(16);
    layout->addWidget(m_lblInfo);
    layout->addWidget(m_lstLocations, 1);
    layout->addStretch(0);

    setFieldColor(m_edSupply, Qt::white);
    setFieldColor(m_edLocation, Qt::white);
    connect(m_edSupply, &QLineEdit::returnPressed, this, [this] { SupplyEntered(); });
    connect(m_edLocation, &QLineEdit::returnPressed, this, [this] { LocationEntered(); });
    connect(m_lstLocations, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem *item) { PickLocation(m_lstLocations->row(item)); });
    m_edSupply->setFocus();
}

void TfrmHallLocationScan::SetLocations(const QStringList &codes)
{
    m_locations = codes;
    m_lstLocations->clear();
    m_lstLocations->addItems(codes);
    updateColumns();
}

void TfrmHallLocationScan::SupplyEntered()
{
    bool ok = false;
    // The text is trimmed before parsing, so "  1234 " gives 1234. Text that is not a number, such
    // as "12A", becomes lot 0, which is still searched.
    const int lot = m_edSupply->text().trimmed().toInt(&ok);
    m_lot = ok ? lot : 0;
    m_lotFound = false;
    kit::ClientDataSet &search = m_dm.spSearchBySupplyID;
    try {
        search.close();
        search.params().set(QStringLiteral("@PARTIJNR"), m_lot);
        search.open();
        // A lot counts as found when the search returns at least one row. An exception leaves
        // m_lotFound false, so it is handled as not found. The search is closed in either case.
        m_lotFound = !search.isEmpty();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("SupplyEntered : ") + ErrorText(error));
    }
    search.close();
    // Select-all makes the next scan replace the rejected text instead of appending to it.
    if (!m_lotFound) {
        setFieldColor(m_edSupply, ErrorColor);
        showList(false);
        m_edSupply->setFocus();
        m_edSupply->selectAll();
        m_beep->Beep(NotFoundBeeps, BeepPauseMs);
        return;
    }
    setFieldColor(m_edSupply, Qt::white);
    m_edLocation->setFocus();
    showList(true);
}

void TfrmHallLocationScan::LocationEntered()
{
    if (!m_lotFound) {
        // The location field took focus by a click before any lot was found.
        m_edSupply->setFocus();
        m_edSupply->selectAll();
        return;
    }
    const QString location = m_edLocation->text();
    int match = -1;
    // Takes the first case-insensitive match, but the scanned text, not the list's spelling, is
    // written. With list entry "A01", a scan of "a01" selects A01's row and stores "a01".
    for (int row = 0; row < m_locations.size() && match < 0; ++row)
        if (m_locations.at(row).compare(location, Qt::CaseInsensitive) == 0)
            match = row;
    // An unknown code writes nothing and keeps the lot, so only the location has to be scanned
    // again.
    if (match < 0) {
        setFieldColor(m_edLocation, ErrorColor);
        m_edLocation->setFocus();
        m_edLocation->selectAll();
        m_beep->Beep(1, BeepPauseMs);
        return;
    }
    m_lstLocations->setCurrentRow(match);
    setFieldColor(m_edLocation, Qt::white);

    // The text is built before the write, so the same wording appears on success and after the
    // error prefix on failure.
    const QString change = QStringLiteral("PARTIJ %1, LOCATIE %2").arg(m_lot).arg(location);
    kit::ClientDataSet &update = m_dm.spUpdateHallLocation;
    try {
        update.params().set(QStringLiteral("@PARTIJNR"), m_lot);
        update.params().set(QStringLiteral("@HALLOCATIE"), location);
        update.execute();
        m_lblChange->setText(change);
        m_lblChange->setStyleSheet(QStringLiteral("QLabel { color: black; }"));
    } catch (const std::exception &error) {
        LogError(QStringLiteral("LocationEntered : ") + ErrorText(error));
        m_lblChange->setText(QStringLiteral("FOUT BIJ WIJZIGEN : ") + change);
        m_lblChange->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
    }
    // The reset runs after a failed write too, so the lot has to be scanned again from the start.
    m_lblChangeCaption->setVisible(true);
    m_lblChange->setVisible(true);
    showList(false);
    m_edSupply->clear();
    m_edLocation->clear();
    m_lot = 0;
    m_lotFound = false;
    m_edSupply->setFocus();
}

void TfrmHallLocationScan::PickLocation(int row)
{
    // Guards against a row outside the list, such as -1 for an item that is not in it.
    if (row < 0 || row >= m_lstLocations->count())
        return;
    // Goes through LocationEntered, so a picked entry gets the same lot check and write as a
    // scanned one.
    m_edLocation->setText(m_lstLocations->item(row)->text());
    LocationEntered();
}

QColor TfrmHallLocationScan::FieldColor(const QLineEdit *field)
{
    // A null field, or one that was never coloured, gives an invalid QColor.
    return field ? field->property(FieldColorProperty).value<QColor>() : QColor();
}

void TfrmHallLocationScan::setFieldColor(QLineEdit *field, const QColor &color)
{
    field->setProperty(FieldColorProperty, color);
    const QString rgb =
        QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
    // Red stays red while the field has the focus: the scan has to be repeated there.
    QString sheet =
        QStringLiteral("QLineEdit { background-color: %1; border: 1px solid rgb(128, 128, 128); }").arg(rgb);
    // Only a white field gets the focus highlight.
    if (color == QColor(Qt::white))
        sheet += QStringLiteral("\nQLineEdit:focus { background-color: rgb(%1, %2, %3); }")
                     .arg(Colors::Focus.red())
                     .arg(Colors::Focus.green())
                     .arg(Colors::Focus.blue());
    field->setStyleSheet(sheet);
}

void TfrmHallLocationScan::showList(bool on)
{
    m_lblInfo->setVisible(on);
    m_lstLocations->setVisible(on);
    // Column widths are recomputed on showing, because the viewport's width may have changed while
    // the list was hidden.
    if (on)
        updateColumns();
}

void TfrmHallLocationScan::resizeEvent(QResizeEvent *event)
{
    TfrmStandard::resizeEvent(event);
    updateColumns();
}

void TfrmHallLocationScan::updateColumns()
{
    // A 600 px viewport gives 100 px columns; the row height is the font's height plus 6. A zero
    // width, when the viewport is narrower than 6 px, is skipped.
    const int width = m_lstLocations->viewport()->width() / ListColumns;
    const int height = m_lstLocations->fontMetrics().height() + 6;
    if (width > 0)
        m_lstLocations->setGridSize(QSize(width, height));
}

// The locations are set before exec so the first scan can be checked; the window is deleted once
// exec returns, or after an exception.
bool ShowHallLocationScan(TdmKVZClient &dm, TShellContext &shell)
{
    TfrmHallLocationScan *window = nullptr;
    try {
        window = new TfrmHallLocationScan(dm, shell, QApplication::activeWindow());
        StyleForm(window);
        window->SetLocations(dm.HallLocationList());
        window->setWindowModality(Qt::ApplicationModal);
        window->exec();
        delete window;
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("ShowHallLocationScan : ") + ErrorText(error));
        delete window;
        return false;
    }
}
