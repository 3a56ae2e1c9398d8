/*
 * Shows the server logbook in a modal, maximised overview whose bar picks one sale date or all
 * dates and narrows the rows to one lot. Reload drops the lot filter and reopens spGetLogboek
 * through the data module. FilterOnLot and CancelLotFilter only set or clear a client-side filter
 * on the rows already loaded. The TYPE and ACTIE columns turn numbers into words through TypeText
 * and ActionText. A double click shows a line's full description, and the context menu filters on
 * the current line's lot.
 */
#include "info/frmlogboek.h"

#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QTreeView>

using Kind = TQyxGridColumn::Kind;

namespace {

// Maps a 1-based number to its text, after trimming blanks around it. With the three type texts,
// "2" gives "bieding", while "0", "4", a blank or a non-number give "onbekend".
QString textOf(const QVariant &value, const QStringList &texts)
{
    bool ok = false;
    const int number = value.toString().trimmed().toInt(&ok);
    return ok && number >= 1 && number <= texts.size() ? texts.at(number - 1) : QStringLiteral("onbekend");
}

// A column showing the text for its field's number.
TQyxGridColumn textColumn(const QString &field, const QString &caption, QString (*text)(const QVariant &))
{
    TQyxGridColumn column = GridColumn(field, caption, 90);
    // The lookup reads the row's own field value and hands it to the text function, so the cell
    // shows the word instead of the number.
    column.lookup = [field, text](const TQyxCellValue &value) -> QVariant { return text(value(field)); };
    return column;
}

} // namespace

QString TfrmLogboek::TypeText(const QVariant &type)
{
    return textOf(type, {QStringLiteral("aanvoer"), QStringLiteral("bieding"), QStringLiteral("transactie")});
}

QString TfrmLogboek::ActionText(const QVariant &action)
{
    return textOf(action,
                  {QStringLiteral("toevoegen"), QStringLiteral("wijzigen"), QStringLiteral("verwijderen")});
}

TfrmLogboek::TfrmLogboek(TdmKVZClient &dm, TWindowContext *context, QWidget *parent)
    : TfrmStandardOverview(context, parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmLogboek"));
    setTitle(QStringLiteral("LOGBOEK"));

    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(6, 4, 6, 4);
    auto *dateCaption = new QLabel(QStringLiteral("VERKOOPDATUM"));
    dateCaption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_dtSellDate = new TQyxDateEdit;
    m_dtSellDate->setObjectName(QStringLiteral("dtSellDate"));
    m_dtSellDate->setFixedWidth(120);
    m_btnChangeSellDate = new QToolButton;
    m_btnChangeSellDate->setObjectName(QStringLiteral("btnChangeSellDate"));
    m_btnChangeSellDate->setText(QStringLiteral("OPHALEN"));
    m_cbAllDates = new QCheckBox(QStringLiteral("ALLE DATUMS"));
    m_cbAllDates->setObjectName(QStringLiteral("cbAllDates"));
    auto *lotCaption = new QLabel(QStringLiteral("PARTIJNUMMER"));
    lotCaption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    m_edPartij = new QLineEdit;
    m_edPartij->setObjectName(QStringLiteral("edPartij"));
    m_edPartij->setFixedWidth(100);
    auto *filter = new QToolButton;
    filter->setObjectName(QStringLiteral("btnFilterPartij"));
    filter->setText(QStringLiteral("FILTER"));
    auto *cancel = new QToolButton;
    cancel->setObjectName(QStringLiteral("btnCancelPartijFilter"));
    cancel->setText(QStringLiteral("Cancel"));
    for (QWidget *w : std::initializer_list<QWidget *>{dateCaption, m_dtSellDate, m_btnChangeSellDate,
                                                       m_cbAllDates, lotCaption, m_edPartij, filter, cancel})
        row->addWidget(w);
    row->addStretch(1);
    // OPHALEN reloads for the date in the field; changing the date alone reloads nothing until it
    // is pressed.
    connect(m_btnChangeSellDate, &QToolButton::clicked, this, [this] { Reload(); });
    connect(m_cbAllDates, &QCheckBox::clicked, this, [this] { AllDatesClicked(); });
    connect(filter, &QToolButton::clicked, this, [this] { FilterOnLot(); });
    // Enter in the lot field filters just as the FILTER button does.
    connect(m_edPartij, &QLineEdit::returnPressed, this, [this] { FilterOnLot(); });
    connect(cancel, &QToolButton::clicked, this, [this] { CancelLotFilter(); });
    if (auto *layout = qobject_cast<QBoxLayout *>(pnlMain()->layout()))
        layout->insertWidget(0, bar);

    TQyxGrid *grid = cxGrid();
    grid->setColumns(
        {GridColumn(QStringLiteral("logid"), QStringLiteral("ID"), 60, Kind::Integer),
         textColumn(QStringLiteral("logtype"), QStringLiteral("TYPE"), &TfrmLogboek::TypeText),
         GridColumn(QStringLiteral("Gebruiker1"), QStringLiteral("GEBRUIKER"), 160),
         textColumn(QStringLiteral("logactie"), QStringLiteral("ACTIE"), &TfrmLogboek::ActionText),
         GridColumn(QStringLiteral("logpartij"), QStringLiteral("PARTIJ"), 70, Kind::Integer),
         GridColumn(QStringLiteral("loguserid"), QStringLiteral("USER"), 60, Kind::Integer, false),
         GridColumn(QStringLiteral("Gebruiker2"), QStringLiteral("GEWIJZIGD DOOR"), 120, Kind::Text, false),
         GridColumn(QStringLiteral("logusermutid"), QStringLiteral("GEWIJZIGD DOOR"), 60, Kind::Integer,
                    false),
         GridColumn(QStringLiteral("logomschrijving"), QStringLiteral("OMSCHRIJVING"), 420),
         GridColumn(QStringLiteral("logdatum"), QStringLiteral("TIJDSTIP"), 130, Kind::DateTime),
         GridColumn(QStringLiteral("logselldate"), QStringLiteral("VERKOOPDATUM"), 90, Kind::Date, false)});
    grid->setAlternatingRowColors(true);
    grid->setDataSet(&m_dm.spGetLogboek);
    connect(grid, &TQyxGrid::rowDoubleClicked, this, [this] { ShowDescription(); });
    m_contextMenu = new QMenu(this);
    m_contextMenu->addAction(QStringLiteral("FILTER OP PARTIJ"), this, [this] { FilterOnCurrentLot(); });
    grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The request's position is in viewport coordinates, so it is mapped from the viewport to
    // place the menu.
    connect(grid->view(), &QWidget::customContextMenuRequested, this, [this, grid](const QPoint &at) {
        m_contextMenu->popup(grid->view()->viewport()->mapToGlobal(at));
    });
}

TfrmLogboek::~TfrmLogboek()
{
    cxGrid()->setDataSet(nullptr);
}

void TfrmLogboek::Reload()
{
    try {
        // Any lot filter is dropped before reopening, so the fresh rows come unfiltered while the
        // lot field keeps its text.
        TdmKVZClient::DataSetFilter(&m_dm.spGetLogboek, QString(), false, true);
        m_dm.OpenLogbook(m_cbAllDates->isChecked(), m_dtSellDate->date());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Logboek : ") + ErrorText(e));
    }
}

void TfrmLogboek::AllDatesClicked()
{
    const bool all = m_cbAllDates->isChecked();
    // The date field and OPHALEN are usable only while a single date is chosen.
    m_dtSellDate->setEnabled(!all);
    m_btnChangeSellDate->setEnabled(!all);
    Reload();
}

void TfrmLogboek::FilterOnLot()
{
    bool ok = false;
    // "  42 " gives lot 42 and the filter "logpartij=42"; "0", "-3" or letters are rejected with
    // the warning.
    const qint64 lot = m_edPartij->text().trimmed().toLongLong(&ok);
    if (!ok || lot <= 0) {
        // Focus returns to the field only when it can take it.
        if (m_edPartij->isVisible() && m_edPartij->isEnabled())
            m_edPartij->setFocus();
        ShowWarning(QStringLiteral("Geen geldig partijnummer ingegeven!"));
        return;
    }
    // With no loaded rows, the number is accepted but nothing is filtered and no message shows.
    if (TdmKVZClient::DataSetActive(&m_dm.spGetLogboek) && !m_dm.spGetLogboek.allRows().isEmpty())
        TdmKVZClient::DataSetFilter(&m_dm.spGetLogboek, QStringLiteral("logpartij=%1").arg(lot), true, true);
}

void TfrmLogboek::CancelLotFilter()
{
    // The field is emptied even when the data set is closed.
    m_edPartij->clear();
    if (TdmKVZClient::DataSetActive(&m_dm.spGetLogboek))
        TdmKVZClient::DataSetFilter(&m_dm.spGetLogboek, QString(), false, true);
}

void TfrmLogboek::FilterOnCurrentLot()
{
    try {
        kit::ClientDataSet &log = m_dm.spGetLogboek;
        // Does nothing without a current line. The lot goes through FilterOnLot, so a line with
        // lot 0 brings the warning.
        if (!TdmKVZClient::DataSetActive(&log) || log.isEmpty() || log.currentIndex() < 0)
            return;
        m_edPartij->setText(QString::number(log.fieldByName(QStringLiteral("logpartij")).asInteger()));
        FilterOnLot();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("FilterOnCurrentLot : ") + ErrorText(e));
    }
}

void TfrmLogboek::ShowDescription()
{
    try {
        kit::ClientDataSet &log = m_dm.spGetLogboek;
        // The description is shown in the warning dialog, so a long text can be read whole.
        if (TdmKVZClient::DataSetActive(&log) && log.currentIndex() >= 0)
            ShowWarning(log.fieldByName(QStringLiteral("logomschrijving")).asString());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ShowDescription : ") + ErrorText(e));
    }
}

void ShowLogboek(TdmKVZClient &dm, TWindowContext *context)
{
    try {
        // The window lives on the stack and is freed when exec returns or when an exception leaves
        // the block.
        TfrmLogboek window(dm, context, QApplication::activeWindow());
        // Starts on the catalogue date and loads its lines before the window shows.
        window.dtSellDate()->setDate(dm.CatalogDate);
        window.Reload();
        StyleForm(&window);
        // Modal before it is shown maximised: exec() on a shown window would leave it modeless.
        window.setWindowModality(Qt::ApplicationModal);
        TdmKVZClient::MaximizeForm(&window);
        window.exec();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("Logboek Exception : ") + ErrorText(e));
    }
}
