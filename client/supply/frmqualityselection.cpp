/*
 * Shows a modal, full-screen dialog for picking quality conditions. The user ticks them one by one
 * in a four-column checkable list, or clicks a basket, which replaces all ticks with that basket's
 * conditions. The constructor builds the baskets from the active basket rows, one side-by-side
 * panel per run of rows with the same basket name; each panel's read-only text holds its
 * conditions, one per line. SelectQuality fills the list from the grower's active qualities, runs
 * the dialog and rewrites the semicolon-delimited code string from the ticked items. Show, resize
 * and splitter moves all rerun ResizeBaskets, and one event filter handles clicks on the baskets
 * and the list's grid size.
 */
#include "supply/frmqualityselection.h"

#include "common/frmprogress.h"
#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QGuiApplication>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

namespace {

const QString TitleStyle = QStringLiteral("background-color: #FFFF80; font-weight: bold;");
// Shown on a clicked basket title for FlashMs, after which BasketClick's timer puts TitleStyle
// back.
const QString TitleFlashStyle = QStringLiteral("background-color: lime; font-weight: bold;");
constexpr int FlashMs = 250;

} // namespace

TfrmQualitySelection::TfrmQualitySelection(TdmKVZClient &dm, QWidget *parent)
    : TQyxFramedDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_dm(dm)
{
    setObjectName(QStringLiteral("frmQualitySelection"));
    setWindowTitle(QStringLiteral("CONDITIE SELECTIE"));
    setModal(true);

    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("CONDITIE SELECTIE"), this);
    m_pnlTitle->setObjectName(QStringLiteral("PNLTITLE"));

    auto *hint = new QLabel(
        QStringLiteral("CLICK OP DE GROEP OF GROEP-TITEL OM DE BIJBEHORENDE CONDITIES TE SELECTEREN"), this);
    hint->setObjectName(QStringLiteral("lblHint"));
    QFont bold(QStringLiteral("Arial"));
    bold.setBold(true);
    hint->setFont(bold);
    hint->setContentsMargins(8, 4, 8, 4);

    m_sbBaskets = new QScrollArea;
    m_sbBaskets->setObjectName(QStringLiteral("sbBaskets"));
    m_sbBaskets->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Panels sit side by side and ResizeBaskets fits their height to the viewport, so only a
    // horizontal scroll bar is ever needed.
    m_sbBaskets->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The host's width is set explicitly to basket count times BasketWidth, so the area scrolls
    // over it instead of squeezing it.
    m_sbBaskets->setWidgetResizable(false);
    m_basketHost = new QWidget;
    m_sbBaskets->setWidget(m_basketHost);

    m_clQuality = new QListWidget;
    m_clQuality->setObjectName(QStringLiteral("clQuality"));
    // Items show in description order, not query order, and CheckedConditions returns them in that
    // same order.
    m_clQuality->setSortingEnabled(true);
    // Four columns: a row of four items, then the next row. Flowing down a column would fill only the first
    // one while the list is shorter than the view.
    m_clQuality->setFlow(QListView::LeftToRight);
    m_clQuality->setWrapping(true);
    m_clQuality->setResizeMode(QListView::Adjust);
    m_clQuality->setUniformItemSizes(true);
    // The viewport's resize events drive the grid size in eventFilter.
    m_clQuality->viewport()->installEventFilter(this);

    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->addWidget(m_sbBaskets);
    m_splitter->addWidget(m_clQuality);
    m_splitter->setStretchFactor(1, 1);
    m_splitter->setSizes({220, 400});
    // Moving the splitter changes the scroll area's height, so the panels must be refitted.
    connect(m_splitter, &QSplitter::splitterMoved, this, [this] { ResizeBaskets(); });

    m_toolbar = new TQyxToolBar(this);
    m_toolbar->addCommand(
        QStringLiteral("F2: OK"),
        {QKeySequence(Qt::Key_F2), QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)},
        [this] { acOKExecute(); }, this);
    m_toolbar->addCommand(
        QStringLiteral("F3 : ALLE SELECTIES VERWIJDEREN"), {QKeySequence(Qt::Key_F3)},
        [this] { UncheckAll(); }, this);
    m_toolbar->addCommand(
        QStringLiteral("F12 : ANNULEREN"), {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)},
        [this] { acCancelExecute(); }, this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(hint);
    layout->addWidget(m_splitter, 1);
    layout->addWidget(m_toolbar);

    BuildBaskets();
}

// The new panel goes right of the existing ones at x = count × BasketWidth before it is appended,
// so the third basket starts at 2 × BasketWidth. Its height of 100 holds only until ResizeBaskets
// runs. Its widgets belong to m_basketHost through their parents.
TfrmQualitySelection::Basket TfrmQualitySelection::addBasket(const QString &name)
{
    Basket basket;
    basket.panel = new QWidget(m_basketHost);
    basket.panel->setGeometry(int(m_baskets.size()) * BasketWidth, 0, BasketWidth, 100);
    basket.title = new QLabel(name, basket.panel);
    basket.title->setObjectName(QStringLiteral("lblBasketTitle"));
    basket.title->setStyleSheet(TitleStyle);
    basket.title->setFixedHeight(BasketTitleHeight);
    basket.memo = new QPlainTextEdit(basket.panel);
    basket.memo->setReadOnly(true);
    basket.memo->setFont(QFont(QStringLiteral("Arial"), 8));
    basket.memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    basket.memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    basket.memo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *layout = new QVBoxLayout(basket.panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(basket.title);
    layout->addWidget(basket.memo, 1);
    // These filters let eventFilter map a press on a title or memo back to this basket's index.
    basket.title->installEventFilter(this);
    basket.memo->viewport()->installEventFilter(this);
    m_baskets.append(basket);
    // Widening the host to cover every panel lets the scroll bar reach the last one.
    m_basketHost->resize(int(m_baskets.size()) * BasketWidth, m_basketHost->height());
    return basket;
}

void TfrmQualitySelection::BuildBaskets()
{
    kit::ClientDataSet &set = m_dm.spGetAllBaskets;
    set.close();
    set.open();
    QString previous;
    bool any = false;
    for (set.first(); !set.eof(); set.next()) {
        // A skipped inactive row leaves previous unchanged, so it does not split a run of equal
        // names.
        if (!set.fieldByName(QStringLiteral("AKTIEF")).asBoolean())
            continue;
        const QString name = set.fieldByName(QStringLiteral("MANDJE")).asString().trimmed();
        // Consecutive rows with the same trimmed name share a basket, while a name that reappears
        // after another one opens a new basket. any forces the first active row to open one, so
        // m_baskets.last() below always exists.
        if (!any || name != previous)
            addBasket(name);
        any = true;
        previous = name;
        m_baskets.last().memo->appendPlainText(set.fieldByName(QStringLiteral("KWALITEIT")).asString());
    }
    ResizeBaskets();
}

void TfrmQualitySelection::ResizeBaskets()
{
    // Panels fill the scroll area's height minus 20, but never go below the title height; a height
    // of 220 gives 200.
    const int height = qMax(BasketTitleHeight, m_sbBaskets->height() - 20);
    m_basketHost->resize(int(m_baskets.size()) * BasketWidth, height);
    for (int i = 0; i < m_baskets.size(); ++i)
        m_baskets.at(i).panel->setGeometry(i * BasketWidth, 0, BasketWidth, height);
}

void TfrmQualitySelection::AddCondition(const QString &description, bool checked)
{
    auto *item = new QListWidgetItem(description);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    m_clQuality->addItem(item);
}

// Returns the texts of the checked items in the list's sorted order; the result is empty when
// nothing is checked.
QStringList TfrmQualitySelection::CheckedConditions() const
{
    QStringList checked;
    for (int i = 0; i < m_clQuality->count(); ++i)
        if (m_clQuality->item(i)->checkState() == Qt::Checked)
            checked.append(m_clQuality->item(i)->text());
    return checked;
}

void TfrmQualitySelection::UncheckAll()
{
    for (int i = 0; i < m_clQuality->count(); ++i)
        m_clQuality->item(i)->setCheckState(Qt::Unchecked);
}

void TfrmQualitySelection::BasketClick(int index, bool onTitle)
{
    // An index outside the baskets does nothing, not even clear the ticks.
    if (index < 0 || index >= m_baskets.size())
        return;
    UncheckAll();
    QStringList lines;
    // An item is ticked only when its text equals a trimmed memo line exactly, so a line " B "
    // ticks "B" but not "B ".
    for (const QString &line : m_baskets.at(index).memo->toPlainText().split(QLatin1Char('\n')))
        lines.append(line.trimmed());
    for (int i = 0; i < m_clQuality->count(); ++i)
        if (lines.contains(m_clQuality->item(i)->text()))
            m_clQuality->item(i)->setCheckState(Qt::Checked);
    if (onTitle) {
        // The QPointer makes the delayed restore do nothing if the label is gone before FlashMs
        // elapses.
        QPointer<QLabel> title = m_baskets.at(index).title;
        title->setStyleSheet(TitleFlashStyle);
        QTimer::singleShot(FlashMs, this, [title] {
            if (title)
                title->setStyleSheet(TitleStyle);
        });
    }
}

void TfrmQualitySelection::acOKExecute()
{
    // SelectQuality reads this flag through resultFlag rather than exec's return value.
    m_result = true;
    accept();
}

void TfrmQualitySelection::acCancelExecute()
{
    m_result = false;
    reject();
}

void TfrmQualitySelection::showEvent(QShowEvent *event)
{
    TQyxFramedDialog::showEvent(event);
    if (changingFrame())
        return;
    // StyleForm is applied only on the first show.
    if (!m_styled) {
        m_styled = true;
        StyleForm(this);
    }
    // Each show covers the whole primary screen.
    if (QScreen *screen = QGuiApplication::primaryScreen())
        setGeometry(screen->geometry());
    ResizeBaskets();
    // Space toggles a condition at once: the list has the focus and a current row.
    if (m_clQuality->count() > 0 && !m_clQuality->currentItem())
        m_clQuality->setCurrentRow(0);
    m_clQuality->setFocus();
}

void TfrmQualitySelection::resizeEvent(QResizeEvent *event)
{
    TQyxFramedDialog::resizeEvent(event);
    ResizeBaskets();
}

bool TfrmQualitySelection::eventFilter(QObject *watched, QEvent *event)
{
    // The column width follows the list's own width, which the layout sets after the dialog's. The list
    // keeps room for a vertical scroll bar when it wraps, so four columns share what is left.
    if (watched == m_clQuality->viewport() && event->type() == QEvent::Resize) {
        const int scrollBar = m_clQuality->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr,
                                                                m_clQuality->verticalScrollBar());
        // Each cell is a quarter of the width left after the scroll bar, minus 1, and at least 80.
        // A 1000-pixel viewport with a 16-pixel bar gives 984 / 4 − 1 = 245. Returning false lets
        // the viewport still handle its own resize.
        m_clQuality->setGridSize(QSize(qMax(80, (m_clQuality->viewport()->width() - scrollBar) / 4 - 1),
                                       m_clQuality->fontMetrics().height() + 6));
        return false;
    }
    // A press on a title is consumed, while a press on a memo is passed on, so the memo still
    // handles the click.
    if (event->type() == QEvent::MouseButtonPress) {
        for (int i = 0; i < m_baskets.size(); ++i) {
            if (watched == m_baskets.at(i).title) {
                BasketClick(i, true);
                return true;
            }
            if (watched == m_baskets.at(i).memo->viewport()) {
                BasketClick(i, false);
                return false;
            }
        }
    }
    return TQyxFramedDialog::eventFilter(watched, event);
}

// codes uses the form ";id;id;". An ID is pre-ticked only when it appears wrapped in semicolons,
// so ";3;12;" ticks 3 and 12 but not 1 or 2. On cancel or an exception codes is left unchanged.
bool SelectQuality(TdmKVZClient &dm, QString &codes, int growerNr)
{
    std::unique_ptr<TfrmQualitySelection> dialog;
    try {
        ShowProgress(2, 1, QStringLiteral("INLADEN CONDITIES"));
        dialog = std::make_unique<TfrmQualitySelection>(dm);
        // Clears the list before filling it.
        dialog->clQuality()->clear();
        kit::ClientDataSet &set = dm.SpOverviewActiveQualities;
        set.close();
        set.params().set(QStringLiteral("@UserID"), growerNr);
        set.open();
        for (set.first(); !set.eof(); set.next()) {
            const QString id = set.fieldByName(QStringLiteral("cndID")).asString();
            dialog->AddCondition(set.fieldByName(QStringLiteral("cndDescription")).asString(),
                                 !codes.isEmpty() &&
                                     codes.contains(QLatin1Char(';') + id + QLatin1Char(';')));
        }
        // This call also runs in the catch, so both the normal path and the failure path end with
        // it.
        ShowProgress(2, 2, QString());
        dialog->exec();
        if (!dialog->resultFlag())
            return false;
        // The leading ";" puts every ID between semicolons, the same form the pre-ticking reads.
        // With nothing ticked, codes becomes ";".
        QString result = QStringLiteral(";");
        for (const QString &description : dialog->CheckedConditions())
            if (set.locate(QStringLiteral("cndDescription"), description))
                result += set.fieldByName(QStringLiteral("cndID")).asString() + QLatin1Char(';');
        codes = result;
        return true;
    } catch (const std::exception &e) {
        ShowProgress(2, 2, QString());
        LogError(QStringLiteral("SelectQuality : ") + ErrorText(e));
        return false;
    }
}
