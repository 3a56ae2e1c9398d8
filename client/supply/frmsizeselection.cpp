/*
 * Shows the sizes in a grid bound to one of two shared data sets and narrows them with a filter
 * built from the search text. Prepare must run before the dialog is shown: it picks tblSize or
 * spGetValidSizes, reopens it and binds the grid, and until then typing changes nothing. Each text
 * change turns the search into a filter on the bound set, and the destructor removes that filter
 * again. SelectSize runs the dialog, reads szeID from the current row and then positions tblSize
 * on that id.
 */
#include "supply/frmsizeselection.h"

#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <memory>

namespace {

// One "contains" clause on szedescription; single quotes are doubled so the text stays inside the
// literal, e.g. O'Hara gives (szedescription like '%O''Hara%').
QString likeTerm(const QString &text)
{
    return QStringLiteral("(szedescription like '%") +
           QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) + QStringLiteral("%')");
}

} // namespace

// Puts the search row above the grid. F11 focuses and selects the search text, Down in the search
// field moves focus to the grid, and Enter or a double click in the grid confirms.
TfrmSizeSelection::TfrmSizeSelection(TdmKVZClient &dm, QWidget *parent) : TfrmEditStandard(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmSizeSelection"));
    setTitle(QStringLiteral("MAAT SELECTIE"));

    auto *search = new QWidget(pnlMain());
    auto *searchLayout = new QHBoxLayout(search);
    searchLayout->setContentsMargins(8, 6, 8, 6);
    auto *label = new QLabel(QStringLiteral("F11 : ZOEK"), search);
    QFont bold(QStringLiteral("Arial"));
    bold.setBold(true);
    label->setFont(bold);
    m_edZoek = new QLineEdit(search);
    m_edZoek->setObjectName(QStringLiteral("edZoek"));
    label->setBuddy(m_edZoek);
    m_btnClear = new QToolButton(search);
    m_btnClear->setObjectName(QStringLiteral("btnClear"));
    m_btnClear->setText(QStringLiteral("X"));
    searchLayout->addWidget(label);
    searchLayout->addWidget(m_edZoek, 1);
    searchLayout->addWidget(m_btnClear);

    m_grid = new TQyxGrid(pnlMain());
    m_grid->setObjectName(QStringLiteral("cxGrid"));
    m_grid->setColumns({GridColumn("szedescription", "OMSCHRIJVING", 400),
                        GridColumn("szeudb", "EDI", 60, TQyxGridColumn::Kind::Text, false)});
    m_grid->view()->setHeaderHidden(true);
    m_grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);

    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(search);
    layout->addWidget(m_grid, 1);

    // The action belongs to the dialog, so F11 works whichever child has focus.
    auto *focusSearch = new QAction(this);
    focusSearch->setShortcut(QKeySequence(Qt::Key_F11));
    connect(focusSearch, &QAction::triggered, this, [this] {
        m_edZoek->setFocus();
        m_edZoek->selectAll();
    });
    addAction(focusSearch);

    m_edZoek->installEventFilter(this);
    connect(m_edZoek, &QLineEdit::textChanged, this, &TfrmSizeSelection::SearchChanged);
    connect(m_btnClear, &QToolButton::clicked, this, &TfrmSizeSelection::ClearSearch);
    // The row number is ignored; confirming acts on the data set's current record.
    connect(m_grid, &TQyxGrid::enterPressed, this, [this](int) { acOKExecute(); });
    connect(m_grid, &TQyxGrid::rowDoubleClicked, this, [this](int) { acOKExecute(); });
}

// The filter lives on the data set, not on the dialog, so it has to be removed here. Exceptions
// are swallowed because a destructor must not throw.
TfrmSizeSelection::~TfrmSizeSelection()
{
    // tblSize is shared: it never keeps this dialog's search.
    if (m_dataSet) {
        try {
            TdmKVZClient::DataSetFilter(m_dataSet, QString(), false, false);
        } catch (const std::exception &) {
        }
    }
}

void TfrmSizeSelection::Prepare(int cultivarId)
{
    // Any id of 0 or less means "no cultivar". Closing before opening reloads the rows, and the
    // stored procedure's parameter is set while the set is closed.
    if (cultivarId < 1) {
        m_dataSet = &m_dm.tblSize;
        m_dataSet->close();
        m_dataSet->open();
    } else {
        m_dataSet = &m_dm.spGetValidSizes;
        m_dataSet->close();
        m_dataSet->params().set(QStringLiteral("@CultivarID"), cultivarId);
        m_dataSet->open();
    }
    m_grid->setDataSet(m_dataSet);
}

QString TfrmSizeSelection::SearchFilter(const QString &text)
{
    if (text.isEmpty())
        return QString();
    // Four clauses joined by "or": the text as typed, upper case, lower case and CapitalizeFirst's
    // form. For example "mIx" yields '%mIx%', '%MIX%', '%mix%' and the capitalized variant.
    return likeTerm(text) + QStringLiteral(" or ") + likeTerm(text.toUpper()) + QStringLiteral(" or ") +
           likeTerm(text.toLower()) + QStringLiteral(" or ") + likeTerm(TdmKVZClient::CapitalizeFirst(text));
}

void TfrmSizeSelection::SearchChanged(const QString &text)
{
    if (!m_dataSet)
        return;
    const QString filter = SearchFilter(text);
    // An empty text gives an empty filter, and filtering is then switched off instead of being
    // applied.
    TdmKVZClient::DataSetFilter(m_dataSet, filter, !filter.isEmpty(), false);
}

void TfrmSizeSelection::ClearSearch()
{
    m_edZoek->clear();
    m_edZoek->setFocus();
}

void TfrmSizeSelection::showEvent(QShowEvent *event)
{
    TfrmEditStandard::showEvent(event);
    // Focus starts in the search field, so the user can type straight away.
    m_edZoek->setFocus();
}

bool TfrmSizeSelection::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true consumes the Down key, so the line edit never handles it.
    if (watched == m_edZoek && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Down) {
        TdmKVZClient::FocusQuantumGrid(m_grid, false, false);
        return true;
    }
    return TfrmEditStandard::eventFilter(watched, event);
}

// szeID is read while the dialog is alive, because its set may be spGetValidSizes. Resetting the
// dialog runs its destructor, which removes any search filter before tblSize is searched, so a
// filtered-out row can still be located. Any std::exception is logged and counts as no choice.
bool SelectSize(TdmKVZClient &dm, int cultivarId)
{
    try {
        auto dialog = std::make_unique<TfrmSizeSelection>(dm);
        dialog->Prepare(cultivarId);
        dialog->exec();
        if (!dialog->resultFlag())
            return false;
        const QVariant sizeId = TdmKVZClient::DataSetActive(dialog->dataSet())
                                    ? dialog->dataSet()->fieldByName(QStringLiteral("szeID")).value()
                                    : QVariant();
        dialog.reset();
        kit::ClientDataSet &sizes = dm.tblSize;
        // tblSize is opened only if it is not already active, for example after the dialog used
        // the other set.
        if (!sizes.isActive())
            sizes.open();
        TdmKVZClient::LocateValue(&sizes, QStringLiteral("szeID"), sizeId);
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("OpenSizeSelection Exception : ") + ErrorText(e));
        return false;
    }
}
