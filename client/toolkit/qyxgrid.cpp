/*
 * Shows a client data set as a sortable, groupable grid. TQyxDataSetModel turns the records into
 * cells, TQyxGroupModel wraps it and orders them into group, data and group-footer rows, and a
 * QTreeView with its own header, delegates and footer bar draws the result. Private keeps the
 * column list in designed order, so a logical header index is a designed index, while the header
 * holds the view order; applyOrdering and applyHeaderState push grouping, sorting, widths and
 * visibility into the models and the header. The data set cursor and the view's current row follow
 * each other through afterScroll and currentChanged, and the syncing counter keeps each side from
 * echoing the other. Group expansion and the focused record's key are kept across model resets, so
 * regrouping or reopening the data set puts the view back where it was.
 */
#include "toolkit/qyxgrid.h"

#include "kit/clientdataset.h"
#include "kit/error.h"
#include "toolkit/qyxballoonhint.h"
#include "toolkit/qyxdatasetmodel.h"
#include "toolkit/qyxgroupmodel.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

using RowKind = TQyxGroupModel::RowKind;

// Fixed colours for the bands painted by hand; the alternate row colour goes into the view's
// palette in build.
const QColor GroupRowColor(0xE8, 0xE8, 0xE8);
const QColor GroupFooterColor(0xF0, 0xF0, 0xF0);
const QColor FooterColor(0xF0, 0xF0, 0xF0);
const QColor FrameColor(0xB4, 0xB4, 0xB4);
const QColor AlternateRowColor(0xE6, 0xE6, 0xE6);
const QColor EmptyTextColor(0x80, 0x80, 0x80);

// The view and the delegates use this to choose how a row is painted; the group model reports the
// kind through RowKindRole.
RowKind kindOf(const QModelIndex &index)
{
    return RowKind(index.data(TQyxGroupModel::RowKindRole).toInt());
}

} // namespace

// --- internal widgets

class TQyxGrid::Private {
public:
    explicit Private(TQyxGrid *grid) : q(grid) {}

    void build();
    void bindDataSet(kit::ClientDataSet *dataSet);

    // columns and ordering
    int logicalOf(int viewColumn) const;
    void fitSectionsToWidth();
    void applyHeaderState();
    void applyOrdering();
    void updateTreePosition();
    void updateGroupBox();
    void onSectionClicked(int logical);

    // focus and cursor
    void afterReset();
    void applyExpansion();
    void syncFocusFromCursor(bool expand);
    void onCurrentChanged(const QModelIndex &current);
    void storeFocusKey();
    void relocateFocusKey();
    QModelIndex visibleTarget(const QModelIndex &index) const;

    // keys
    bool handleKey(QKeyEvent *event);

    // The owning grid; internal widgets reach it through d->q to emit its signals.
    TQyxGrid *q;
    // A QPointer, so a data set destroyed elsewhere reads as null here rather than dangling.
    QPointer<kit::ClientDataSet> dataSet;
    // Connections to the bound data set; they are cut on rebinding and in the destructor so no
    // later signal reaches this grid.
    QList<QMetaObject::Connection> dataSetConnections;
    TQyxDataSetModel *source = nullptr;
    TQyxGroupModel *groups = nullptr;
    QTreeView *view = nullptr;
    QHeaderView *header = nullptr;
    QLabel *groupBox = nullptr;
    QWidget *footer = nullptr;
    TQyxBalloonHint *balloon = nullptr;
    QStyledItemDelegate *textDelegate = nullptr;
    QStyledItemDelegate *imageDelegate = nullptr;

    QList<TQyxGridColumn> columns; // designed order; width and visibility as set
    QList<int> groupColumns;       // designed indexes, outermost first
    QList<int> sortColumns;        // designed indexes in the order they were added

    // The state every group takes by default. Groups that differ are listed by path in
    // expansionExceptions, so the choice outlives rebuilds in which group numbers change.
    bool groupsExpanded = false;
    QSet<QString> expansionExceptions; // group paths whose state differs from groupsExpanded
    // Raised while applyExpansion expands or collapses, so the expanded and collapsed handlers do
    // not record these as the user's exceptions.
    bool applyingExpansion = false;
    bool footerVisible = false;
    bool groupFootersVisible = false;
    bool multiSelect = false;
    QString emptyText;
    QString groupByBoxText;

    // A counter rather than a flag so that nested sections unwind correctly. While it is nonzero a
    // current-row change comes from the grid itself and does not move the data set cursor, and a
    // cursor move does not move the view.
    int syncing = 0;
    // True while incrementalSearch moves the focus, so onCurrentChanged keeps the text typed so
    // far.
    bool searching = false;
    QString searchText;
    // Key field values of the record focused last, used to find that record again after the data
    // set is closed and reopened.
    QVariantList focusKey;
    // Set when a reset finds the data set closed; the next reset that finds it open moves the
    // cursor back to focusKey.
    bool sawInactive = false;
    // The header section under the mouse press and its view position at that moment, kept for a
    // release that may drop the section on the group-by box.
    int pressedSection = -1;
    int pressedVisual = -1;
    // Modifiers at the last header mouse release. QHeaderView emits sectionClicked on the release,
    // after this filter has run, so onSectionClicked reads Shift from here.
    Qt::KeyboardModifiers clickModifiers;
    // Set from that release until the queued grouping runs, so the sectionClicked the same release
    // emits does not also sort.
    bool droppedOnGroupBox = false;
    // When set, the shown sections are stretched across the viewport on every header update and
    // viewport resize, while the stored column widths keep their values.
    bool fitToWidth = false;
    int fitting = 0; // sections being sized to the width: not the user's widths
};

namespace {

// Draws each column's sort arrow from the grid's own column list rather than Qt's sort indicator,
// so every sorted column gets an arrow, not just one.
class GridHeader : public QHeaderView {
public:
    GridHeader(TQyxGrid::Private *owner, QWidget *parent) : QHeaderView(Qt::Horizontal, parent), d(owner) {}

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override
    {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        if (logicalIndex < 0 || logicalIndex >= d->columns.size())
            return;
        const TQyxGridColumn::SortOrder order = d->columns.at(logicalIndex).sortOrder;
        if (order == TQyxGridColumn::SortOrder::None)
            return;
        QStyleOption option;
        option.initFrom(this);
        // The arrow is at most 8 pixels and smaller in a low header: a section 10 pixels high
        // gives 6.
        const int size = std::min(8, rect.height() - 4);
        // Right-aligned with a 4-pixel margin and centred vertically.
        option.rect = QRect(rect.right() - size - 4, rect.center().y() - size / 2, size, size);
        style()->drawPrimitive(order == TQyxGridColumn::SortOrder::Ascending ? QStyle::PE_IndicatorArrowUp
                                                                             : QStyle::PE_IndicatorArrowDown,
                               &option, painter, this);
    }

private:
    TQyxGrid::Private *d;
};

class GridView : public QTreeView {
public:
    GridView(TQyxGrid::Private *owner, QWidget *parent) : QTreeView(parent), d(owner) {}

    void keyboardSearch(const QString &) override {} // typing searches the marked column instead

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // The grid's keys (Enter and search typing) come first; keys it does not handle keep the
        // tree view's navigation.
        if (!d->handleKey(event))
            QTreeView::keyPressEvent(event);
    }

    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override
    {
        if (kindOf(index) != RowKind::Group) {
            QTreeView::drawRow(painter, option, index);
            return;
        }
        // A group row is one band across the view: expand button, then "CAPTION : value (count)".
        const QRect row(0, option.rect.y(), viewport()->width(), option.rect.height());
        const bool selected = selectionModel() && selectionModel()->isSelected(index);
        const bool current = currentIndex() == index;
        painter->fillRect(row, selected ? palette().color(QPalette::Highlight) : GroupRowColor);
        const int level = index.data(TQyxGroupModel::LevelRole).toInt();
        // Branch and text start at the tree column; when no tree position is set they start at the
        // first visual column.
        const int treeColumn = treePosition() >= 0 ? treePosition() : header()->logicalIndex(0);
        const int x = header()->sectionViewportPosition(treeColumn);
        // One indentation step per level plus one for the branch itself: level 0 gets one step,
        // level 1 gets two.
        const int indent = indentation() * (level + 1);
        drawBranches(painter, QRect(x, option.rect.y(), indent, option.rect.height()), index);
        painter->save();
        QFont font = option.font;
        font.setBold(true);
        painter->setFont(font);
        painter->setPen(selected ? palette().color(QPalette::HighlightedText)
                                 : palette().color(QPalette::Text));
        painter->drawText(QRect(x + indent + 2, row.y(), row.width() - x - indent - 4, row.height()),
                          Qt::AlignLeft | Qt::AlignVCenter, index.data(Qt::DisplayRole).toString());
        painter->restore();
        // Drawn here because this path never calls QTreeView::drawRow, which paints the focus
        // frame for other rows.
        if (current && hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = row.adjusted(0, 0, -1, -1);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, this);
        }
    }

    void paintEvent(QPaintEvent *event) override
    {
        QTreeView::paintEvent(event);
        // The hint shows only when the model has no rows at all and a text is set.
        if (!model() || model()->rowCount() > 0 || d->emptyText.isEmpty())
            return;
        QPainter painter(viewport());
        painter.setPen(EmptyTextColor);
        const QRect area = viewport()->rect().adjusted(4, 8, -4, -4);
        painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, d->emptyText);
    }

private:
    TQyxGrid::Private *d;
};

// Data cells with the cell styler's colours; group-footer cells on their own band.
class GridDelegate : public QStyledItemDelegate {
public:
    // m_image picks the image painting path; build makes one delegate of each kind.
    GridDelegate(TQyxGrid::Private *owner, bool image, QObject *parent)
        : QStyledItemDelegate(parent), d(owner), m_image(image)
    {
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const RowKind kind = kindOf(index);
        // Group-footer cells get a band with a line along the top and the model's text, with no
        // styler and no selection.
        if (kind == RowKind::GroupFooter) {
            painter->fillRect(option.rect, GroupFooterColor);
            painter->setPen(FrameColor);
            painter->drawLine(option.rect.topLeft(), option.rect.topRight());
            painter->setPen(option.palette.color(QPalette::Text));
            // The model's own alignment, with vertical centring always added.
            const Qt::Alignment alignment(index.data(Qt::TextAlignmentRole).toInt());
            painter->drawText(option.rect.adjusted(3, 0, -3, 0), int(alignment) | Qt::AlignVCenter,
                              index.data(Qt::DisplayRole).toString());
            return;
        }
        // Group rows are painted whole by GridView::drawRow, and any other row kind draws nothing
        // here.
        if (kind != RowKind::Data)
            return;
        // The option is filled here rather than by initStyleOption, which would ask the model for the style
        // roles and so run the styler once more without the selection.
        QStyleOptionViewItem opt = option;
        opt.index = index;
        opt.text = index.data(Qt::DisplayRole).toString();
        // Without HasDisplay the style draws no text, so it is set only when there is text.
        if (!opt.text.isEmpty())
            opt.features |= QStyleOptionViewItem::HasDisplay;
        const QVariant alignment = index.data(Qt::TextAlignmentRole);
        if (alignment.isValid())
            opt.displayAlignment = Qt::Alignment(alignment.toInt());
        const bool selected = option.state & QStyle::State_Selected;
        // The view position goes through the group model to the data set row, which is what the
        // styler works on.
        const int row = d->groups->sourceRow(index.data(TQyxGroupModel::PositionRole).toInt());
        const TQyxCellStyle style = d->source->cellStyle(row, index.column(), selected);
        // The styler decides the whole look of a row it colours, also when that row is selected.
        if (style.background.isValid()) {
            opt.state &= ~QStyle::State_Selected;
            opt.backgroundBrush = style.background;
        } else if (!selected) {
            // An unselected row with no styler background drops any brush copied from the incoming
            // option.
            opt.backgroundBrush = QBrush();
        }
        if (style.text.isValid()) {
            opt.palette.setColor(QPalette::Text, style.text);
            // Also set for HighlightedText, so a selected row keeps the styler's text colour.
            opt.palette.setColor(QPalette::HighlightedText, style.text);
        }
        if (style.bold)
            opt.font.setBold(true);
        // Image cells draw the background and selection with no text or icon, then paint the icon
        // centred in the cell at the decoration size, or 16 by 16 when there is none.
        if (m_image) {
            const QIcon icon = qvariant_cast<QIcon>(index.data(Qt::DecorationRole));
            opt.icon = QIcon();
            opt.text.clear();
            opt.features &= ~QStyleOptionViewItem::HasDecoration;
            const QWidget *widget = option.widget;
            QStyle *s = widget ? widget->style() : QApplication::style();
            s->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
            if (!icon.isNull()) {
                const QSize size = opt.decorationSize.isValid() ? opt.decorationSize : QSize(16, 16);
                const QRect target = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, option.rect);
                icon.paint(painter, target);
            }
            return;
        }
        // Text cells: the style draws the whole item from the option filled above.
        const QWidget *widget = option.widget;
        QStyle *s = widget ? widget->style() : QApplication::style();
        s->drawControl(QStyle::CE_ItemViewItem, &opt, painter, widget);
    }

private:
    TQyxGrid::Private *d;
    bool m_image;
};

// The footer under the view, one cell under each shown column.
class FooterBar : public QWidget {
public:
    FooterBar(TQyxGrid::Private *owner, QWidget *parent) : QWidget(parent), d(owner)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    // One line of text plus 8 pixels high; the width is left to the layout.
    QSize sizeHint() const override { return QSize(100, fontMetrics().height() + 8); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), FooterColor);
        // Header sections are placed in viewport coordinates with the scroll included, so this
        // offset of the view's viewport from the bar lines the footer cells up with them.
        const int origin = d->view->viewport()->mapTo(d->q, QPoint(0, 0)).x() - x();
        for (int visual = 0; visual < d->header->count(); ++visual) {
            const int logical = d->header->logicalIndex(visual);
            if (d->header->isSectionHidden(logical))
                continue;
            const QRect cell(origin + d->header->sectionViewportPosition(logical), 1,
                             d->header->sectionSize(logical), height() - 2);
            // Cells scrolled fully out of the bar are skipped.
            if (cell.right() < 0 || cell.left() > width())
                continue;
            const QString text = d->source->footerText(logical);
            // Columns without a summary get no frame either.
            if (text.isEmpty())
                continue;
            painter.setPen(FrameColor);
            painter.drawRect(cell.adjusted(1, 1, -2, -2));
            painter.setPen(palette().color(QPalette::Text));
            painter.drawText(
                cell.adjusted(4, 0, -4, 0),
                int(d->columns.value(logical).alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter, text);
        }
    }

private:
    TQyxGrid::Private *d;
};

// Filters events for the view's viewport, the group-by box and the header's viewport: it refits on
// resize, clears the grouping on a double click of the box, and turns a header section released
// over the box into grouping by that column.
class HeaderWatcher : public QObject {
public:
    HeaderWatcher(TQyxGrid::Private *owner, QObject *parent) : QObject(parent), d(owner) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == d->view->viewport()) {
            // Only in fit mode do the sections need new sizes when the viewport changes width.
            if (event->type() == QEvent::Resize && d->fitToWidth)
                d->applyHeaderState();
            return false;
        }
        if (watched == d->groupBox) {
            // A double click on the box takes the grouping away again.
            if (event->type() == QEvent::MouseButtonDblClick && !d->groupColumns.isEmpty()) {
                d->groupColumns.clear();
                d->applyOrdering();
                emit d->q->layoutChanged();
                return true;
            }
            return false;
        }
        if (event->type() == QEvent::MouseButtonPress) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            // The press position picks the section that may be dragged onto the box.
            d->pressedSection = d->header->logicalIndexAt(mouse->position().toPoint());
            d->pressedVisual = d->pressedSection < 0 ? -1 : d->header->visualIndex(d->pressedSection);
        } else if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            d->clickModifiers = mouse->modifiers();
            const int section = d->pressedSection;
            const int visual = d->pressedVisual;
            // Cleared on every release, so a later release without a press on a section does
            // nothing.
            d->pressedSection = -1;
            if (section >= 0 && d->groupBox->isVisible() &&
                d->groupBox->rect().contains(d->groupBox->mapFromGlobal(mouse->globalPosition().toPoint()))) {
                // Dropped on the group-by box: group by it, and undo the move or click the header makes.
                d->droppedOnGroupBox = true;
                TQyxGrid::Private *p = d;
                // Queued so it runs after QHeaderView has finished this release, since the filter
                // returns false and the header then moves the section or emits sectionClicked.
                QMetaObject::invokeMethod(
                    d->q,
                    [p, section, visual] {
                        p->droppedOnGroupBox = false;
                        const int now = p->header->visualIndex(section);
                        // Puts the section back where the press found it, undoing the header's
                        // drag move.
                        if (now >= 0 && visual >= 0 && now != visual)
                            p->header->moveSection(now, visual);
                        // Appends the column as the innermost group. setColumnGroupIndex takes a
                        // view position, hence the visualIndex lookup, and a group index equal to
                        // the list size means last.
                        p->q->setColumnGroupIndex(p->header->visualIndex(section),
                                                  int(p->groupColumns.size()));
                    },
                    Qt::QueuedConnection);
            }
        }
        return false;
    }

private:
    TQyxGrid::Private *d;
};

} // namespace

// --- construction

void TQyxGrid::Private::build()
{
    // The data set model first, then the group model wrapping it; the view only ever sees the
    // group model.
    source = new TQyxDataSetModel(q);
    groups = new TQyxGroupModel(source, q);

    auto *layout = new QVBoxLayout(q);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    groupBox = new QLabel(q);
    groupBox->setObjectName(QStringLiteral("groupByBox"));
    groupBox->setMargin(6);
    groupBox->setStyleSheet(QStringLiteral("QLabel { background: #808080; color: white; }"));
    groupBox->hide();
    layout->addWidget(groupBox);

    auto *gridView = new GridView(this, q);
    view = gridView;
    // The custom header has to be set before the header settings below, which apply to it.
    header = new GridHeader(this, view);
    view->setHeader(header);
    header->setSectionsMovable(true);
    header->setFirstSectionMovable(true);
    header->setSectionsClickable(true);
    header->setStretchLastSection(false);
    header->setHighlightSections(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // One watcher serves the header's viewport, the box and the view's viewport; it tells them
    // apart by the watched object.
    auto *watcher = new HeaderWatcher(this, q);
    header->viewport()->installEventFilter(watcher);
    groupBox->installEventFilter(watcher);
    view->viewport()->installEventFilter(watcher);

    view->setModel(groups);
    view->setUniformRowHeights(true);
    // Off until applyOrdering finds group keys.
    view->setRootIsDecorated(false);
    view->setItemsExpandable(true);
    view->setExpandsOnDoubleClick(true);
    view->setAllColumnsShowFocus(true);
    // Whole rows are selected and focused, as the grid reports rows, never cells.
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSortingEnabled(false);
    header->setSectionsClickable(true); // after setSortingEnabled(false), which turns clicks off
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    QPalette palette = view->palette();
    palette.setColor(QPalette::AlternateBase, AlternateRowColor);
    view->setPalette(palette);
    // The text delegate serves every column by default; applyHeaderState puts the image delegate
    // on image columns.
    textDelegate = new GridDelegate(this, false, q);
    imageDelegate = new GridDelegate(this, true, q);
    view->setItemDelegate(textDelegate);
    layout->addWidget(view, 1);

    footer = new FooterBar(this, q);
    footer->hide();
    layout->addWidget(footer);

    balloon = new TQyxBalloonHint(q);

    // After each rebuild of the group model, expansion, relocation and focus are restored.
    QObject::connect(groups, &QAbstractItemModel::modelReset, q, [this] { afterReset(); });
    QObject::connect(view->selectionModel(), &QItemSelectionModel::currentChanged, q,
                     [this](const QModelIndex &current) { onCurrentChanged(current); });
    QObject::connect(view, &QTreeView::doubleClicked, q, [this](const QModelIndex &index) {
        // positionOf gives -1 for group and footer rows, so only data rows report a double click;
        // on a group row the view's own double click expands it.
        const int position = groups->positionOf(index);
        if (position >= 0)
            emit q->rowDoubleClicked(position);
    });
    // Records a user's expand or collapse by group path, only as a difference from groupsExpanded:
    // collapsing a group while groups are expanded adds its path, and expanding it again removes
    // it.
    auto remember = [this](const QModelIndex &index, bool expanded) {
        if (applyingExpansion)
            return;
        const QString path = groups->groupPath(groups->groupOf(index));
        if (expanded == groupsExpanded)
            expansionExceptions.remove(path);
        else
            expansionExceptions.insert(path);
    };
    QObject::connect(view, &QTreeView::expanded, q, [remember](const QModelIndex &i) { remember(i, true); });
    QObject::connect(view, &QTreeView::collapsed, q,
                     [remember](const QModelIndex &i) { remember(i, false); });
    QObject::connect(header, &QHeaderView::sectionClicked, q,
                     [this](int logical) { onSectionClicked(logical); });
    // A moved section may change the first shown column, which carries the tree branches.
    QObject::connect(header, &QHeaderView::sectionMoved, q, [this] {
        updateTreePosition();
        footer->update();
        emit q->layoutChanged();
    });
    QObject::connect(header, &QHeaderView::sectionResized, q, [this](int logical, int, int size) {
        // Only user resizes update the stored width: not while fitting, not for hidden sections,
        // and never to a size of 0.
        if (fitting == 0 && logical >= 0 && logical < columns.size() && size > 0 &&
            !header->isSectionHidden(logical) && columns[logical].width != size) {
            columns[logical].width = size;
            emit q->layoutChanged();
        }
        footer->update();
    });
    // The footer repaints whenever section geometry, horizontal scroll or summaries change, as its
    // cells follow all three.
    QObject::connect(header, &QHeaderView::geometriesChanged, footer, qOverload<>(&QWidget::update));
    QObject::connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, footer,
                     qOverload<>(&QWidget::update));
    QObject::connect(source, &TQyxDataSetModel::summariesChanged, footer, qOverload<>(&QWidget::update));
}

TQyxGrid::TQyxGrid(QWidget *parent) : QWidget(parent), d(new Private(this))
{
    d->build();
}

TQyxGrid::~TQyxGrid()
{
    // The data set connections go first, so afterScroll can no longer call into d.
    for (const QMetaObject::Connection &c : std::as_const(d->dataSetConnections))
        disconnect(c);
    d->source->setDataSet(nullptr);
    // Nothing may reach the private part once it is gone.
    d->groups->disconnect(this);
    d->source->disconnect(this);
    d->header->disconnect(this);
    d->view->selectionModel()->disconnect(this);
    d->view->disconnect(this);
    // The view and header hold raw d pointers, so the view is deleted before d is freed.
    delete d->view;
    delete d;
    d = nullptr;
}

// --- binding

void TQyxGrid::Private::bindDataSet(kit::ClientDataSet *ds)
{
    // Drops the old data set's connections and its per-record state, the remembered key and the
    // search text, before the model switches.
    for (const QMetaObject::Connection &c : std::as_const(dataSetConnections))
        QObject::disconnect(c);
    dataSetConnections.clear();
    dataSet = ds;
    focusKey.clear();
    sawInactive = false;
    searchText.clear();
    if (ds) {
        // Cursor moves made elsewhere move the view's focus; moves the grid makes itself run with
        // syncing raised and are skipped.
        dataSetConnections << QObject::connect(ds, &kit::ClientDataSet::afterScroll, q, [this] {
            if (!syncing)
                syncFocusFromCursor(false);
        });
    }
    source->setDataSet(ds);
}

void TQyxGrid::setDataSet(kit::ClientDataSet *dataSet)
{
    // Both the grid's pointer and the model's binding must match for the call to do nothing;
    // otherwise it binds again.
    if (d->dataSet == dataSet && d->source->dataSet() == dataSet)
        return;
    d->bindDataSet(dataSet);
}

kit::ClientDataSet *TQyxGrid::dataSet() const
{
    return d->dataSet;
}

// --- columns

int TQyxGrid::Private::logicalOf(int viewColumn) const
{
    // Maps a view position to a designed index, or -1 when out of range; the public column numbers
    // are view positions throughout.
    if (viewColumn < 0 || viewColumn >= header->count())
        return -1;
    return header->logicalIndex(viewColumn);
}

void TQyxGrid::Private::applyHeaderState()
{
    // Walks the designed columns that have a header section.
    for (int c = 0; c < columns.size() && c < header->count(); ++c) {
        // A grouped column shows in its group rows instead of as a column.
        const bool hidden = !columns.at(c).visible || groupColumns.contains(c);
        // Checked before and after changing the hidden state, since showing a section brings back
        // the size it had when hidden, which may differ from the stored width.
        if (!hidden && header->sectionSize(c) != columns.at(c).width)
            header->resizeSection(c, columns.at(c).width);
        header->setSectionHidden(c, hidden);
        if (!hidden && header->sectionSize(c) != columns.at(c).width)
            header->resizeSection(c, columns.at(c).width);
        // Image columns get the image delegate; nullptr falls back to the view-wide text delegate.
        view->setItemDelegateForColumn(c, columns.at(c).kind == TQyxGridColumn::Kind::Image ? imageDelegate
                                                                                            : nullptr);
    }
    // Fitting runs after visibility is settled, since it shares the width among the shown sections
    // only.
    if (fitToWidth)
        fitSectionsToWidth();
    updateTreePosition();
    footer->update();
    header->viewport()->update();
}

// The shown columns share the viewport's width in proportion to their widths; the widths themselves (what
// a layout saves) stay as designed or set.
void TQyxGrid::Private::fitSectionsToWidth()
{
    QList<int> shown;
    int total = 0;
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (logical < columns.size() && !header->isSectionHidden(logical)) {
            shown << logical;
            total += columns.at(logical).width;
        }
    }
    const int available = view->viewport()->width();
    // Nothing shown, zero total width or a viewport not yet sized leaves the sections as they are.
    if (shown.isEmpty() || total <= 0 || available <= 0)
        return;
    // Raised so the sectionResized handler leaves the stored widths alone.
    ++fitting;
    int used = 0;
    for (int i = 0; i < shown.size(); ++i) {
        const int logical = shown.at(i);
        // Each section gets its share rounded down and at least the header's minimum, and the last
        // takes what is left so the sum fills the viewport. Widths 100, 100 and 200 in 500 pixels
        // give 125, 125 and 250; in 100 pixels with a minimum of 30 they give 30, 30 and 40.
        const int size = i + 1 == shown.size() ? available - used
                                               : qMax(header->minimumSectionSize(),
                                                      columns.at(logical).width * available / total);
        header->resizeSection(logical, qMax(header->minimumSectionSize(), size));
        used += size;
    }
    --fitting;
}

void TQyxGrid::Private::updateTreePosition()
{
    // The tree column, which carries branches and indentation, moves to the first shown column in
    // view order, so hiding or grouping that column does not take the expand buttons with it. With
    // no column shown it stays as it is.
    for (int visual = 0; visual < header->count(); ++visual) {
        const int logical = header->logicalIndex(visual);
        if (!header->isSectionHidden(logical)) {
            if (view->treePosition() != logical)
                view->setTreePosition(logical);
            return;
        }
    }
}

void TQyxGrid::Private::updateGroupBox()
{
    // Without grouping the box shows its prompt text; with grouping it shows the grouped captions
    // outermost first, as "A  >  B".
    if (groupColumns.isEmpty()) {
        groupBox->setText(groupByBoxText);
    } else {
        QStringList captions;
        for (int c : std::as_const(groupColumns))
            captions.append(columns.at(c).caption);
        groupBox->setText(captions.join(QStringLiteral("  >  ")));
    }
    // The box exists only while a prompt text is set, even when grouped.
    groupBox->setVisible(!groupByBoxText.isEmpty());
}

void TQyxGrid::Private::applyOrdering()
{
    // Every group key sorts by its column's own order, descending only for Descending, so a
    // grouped column with no sort order groups ascending.
    QList<TQyxGroupModel::Key> groupKeys;
    for (int c : std::as_const(groupColumns))
        groupKeys.append({c, columns.at(c).sortOrder == TQyxGridColumn::SortOrder::Descending});
    QList<TQyxGroupModel::Key> sortKeys;
    for (int c : std::as_const(sortColumns))
        sortKeys.append({c, columns.at(c).sortOrder == TQyxGridColumn::SortOrder::Descending});
    view->setRootIsDecorated(!groupKeys.isEmpty());
    groups->setOrdering(groupKeys, sortKeys);
    // Header state follows because grouped columns are hidden as columns.
    applyHeaderState();
    updateGroupBox();
}

void TQyxGrid::setColumns(const QList<TQyxGridColumn> &columns)
{
    // Replaces the design: the grouping and sort lists are rebuilt from each column's groupIndex
    // and sortOrder, and the user's expansion exceptions are dropped.
    d->columns = columns;
    d->groupColumns.clear();
    d->sortColumns.clear();
    QList<QPair<int, int>> grouped;
    for (int c = 0; c < columns.size(); ++c) {
        if (columns.at(c).groupIndex >= 0)
            grouped.append({columns.at(c).groupIndex, c});
        if (columns.at(c).sortOrder != TQyxGridColumn::SortOrder::None)
            d->sortColumns.append(c);
    }
    // A stable sort by groupIndex keeps designed order between equal indexes: groupIndex 1 on
    // column 3 and 0 on column 5 gives groupColumns [5, 3].
    std::stable_sort(grouped.begin(), grouped.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    for (const auto &g : std::as_const(grouped))
        d->groupColumns.append(g.second);
    d->expansionExceptions.clear();
    d->source->setColumns(columns);
    // The designed order is the view order.
    for (int logical = 0; logical < d->header->count(); ++logical) {
        const int visual = d->header->visualIndex(logical);
        if (visual != logical)
            d->header->moveSection(visual, logical);
    }
    d->applyOrdering();
    emit layoutChanged();
}

QList<TQyxGridColumn> TQyxGrid::columns() const
{
    // Returned in view order, each with its current group position (-1 when not grouped) and with
    // widths as stored, not as fitted.
    QList<TQyxGridColumn> result;
    for (int visual = 0; visual < d->header->count(); ++visual) {
        const int logical = d->header->logicalIndex(visual);
        if (logical < 0 || logical >= d->columns.size())
            continue;
        TQyxGridColumn column = d->columns.at(logical);
        column.groupIndex = int(d->groupColumns.indexOf(logical));
        result.append(column);
    }
    return result;
}

int TQyxGrid::columnCount() const
{
    return int(d->columns.size());
}

int TQyxGrid::columnIndex(const QString &fieldName) const
{
    for (int c = 0; c < d->columns.size(); ++c)
        if (d->columns.at(c).fieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return d->header->visualIndex(c);
    return -1;
}

void TQyxGrid::moveColumn(int from, int to)
{
    const int count = d->header->count();
    // Takes view positions; the header's sectionMoved handler then updates the tree column and
    // emits layoutChanged.
    if (from < 0 || from >= count || to < 0 || to >= count || from == to)
        return;
    d->header->moveSection(from, to);
}

void TQyxGrid::setColumnVisible(int column, bool visible)
{
    const int logical = d->logicalOf(column);
    // An unchanged visibility emits nothing.
    if (logical < 0 || d->columns.at(logical).visible == visible)
        return;
    d->columns[logical].visible = visible;
    d->applyHeaderState();
    emit layoutChanged();
}

void TQyxGrid::setColumnWidth(int column, int width)
{
    const int logical = d->logicalOf(column);
    if (logical < 0 || width <= 0)
        return;
    d->columns[logical].width = width;
    // A hidden section keeps the new width in the list, and applyHeaderState applies it when the
    // section shows again.
    if (!d->header->isSectionHidden(logical))
        d->header->resizeSection(logical, width);
    emit layoutChanged();
}

void TQyxGrid::setColumnGroupIndex(int column, int groupIndex)
{
    const int logical = d->logicalOf(column);
    if (logical < 0)
        return;
    const qsizetype current = d->groupColumns.indexOf(logical);
    // Nothing to do when ungrouping an ungrouped column or regrouping one at its clamped place: a
    // column at index 1 of 2 asked for 5 stays at 1.
    if ((groupIndex < 0 && current < 0) ||
        (current >= 0 && std::min<qsizetype>(groupIndex, d->groupColumns.size() - 1) == current))
        return; // nothing changes: no rebuild
    d->groupColumns.removeAll(logical);
    if (groupIndex >= 0)
        d->groupColumns.insert(std::min<qsizetype>(groupIndex, d->groupColumns.size()), logical);
    d->applyOrdering();
    emit layoutChanged();
}

void TQyxGrid::setColumnSortOrder(int column, TQyxGridColumn::SortOrder order)
{
    const int logical = d->logicalOf(column);
    if (logical < 0 || d->columns.at(logical).sortOrder == order)
        return; // nothing changes: no rebuild
    d->columns[logical].sortOrder = order;
    d->sortColumns.removeAll(logical);
    if (order != TQyxGridColumn::SortOrder::None)
        d->sortColumns.append(logical);
    d->applyOrdering();
    emit layoutChanged();
}

void TQyxGrid::clearSorting()
{
    // Grouped columns keep their sortOrder, which sets their group direction; they only leave the
    // sort list.
    for (int c : std::as_const(d->sortColumns))
        if (!d->groupColumns.contains(c))
            d->columns[c].sortOrder = TQyxGridColumn::SortOrder::None;
    d->sortColumns.clear();
    d->applyOrdering();
    emit layoutChanged();
}

void TQyxGrid::Private::onSectionClicked(int logical)
{
    // Ignored while a header release is being turned into grouping.
    if (logical < 0 || logical >= columns.size() || droppedOnGroupBox)
        return;
    using Order = TQyxGridColumn::SortOrder;
    // A column that is not ascending, None included, becomes ascending; an ascending one becomes
    // descending.
    const Order next =
        columns.at(logical).sortOrder == Order::Ascending ? Order::Descending : Order::Ascending;
    if (!(clickModifiers & Qt::ShiftModifier)) {
        // A plain click sorts on this column only.
        for (int c : std::as_const(sortColumns))
            if (c != logical && !groupColumns.contains(c))
                columns[c].sortOrder = Order::None;
        sortColumns.clear();
    }
    columns[logical].sortOrder = next;
    // With Shift held, an already sorted column changes direction in place rather than moving to
    // the end.
    if (!sortColumns.contains(logical))
        sortColumns.append(logical);
    applyOrdering();
    emit q->layoutChanged();
}

// --- look

void TQyxGrid::setCellStyler(TQyxCellStyler styler)
{
    // Colours come from the styler at paint time, so a repaint is enough.
    d->source->setCellStyler(std::move(styler));
    d->view->viewport()->update();
}

void TQyxGrid::setAlternatingRowColors(bool on)
{
    d->view->setAlternatingRowColors(on);
}

void TQyxGrid::setEmptyText(const QString &text)
{
    d->emptyText = text;
    d->view->viewport()->update();
}

QString TQyxGrid::emptyText() const
{
    return d->emptyText;
}

void TQyxGrid::setFitColumnsToWidth(bool on)
{
    d->fitToWidth = on;
    // No horizontal scroll bar while fitting, as the sections always fill the width.
    d->view->setHorizontalScrollBarPolicy(on ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    d->applyHeaderState();
}

bool TQyxGrid::fitColumnsToWidth() const
{
    return d->fitToWidth;
}

void TQyxGrid::setMultiSelect(bool on)
{
    d->multiSelect = on;
    d->view->setSelectionMode(on ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    // Going back to single selection leaves only the focused row selected.
    if (!on)
        selectOnlyFocused();
}

bool TQyxGrid::multiSelect() const
{
    return d->multiSelect;
}

void TQyxGrid::setFooterVisible(bool on)
{
    d->footerVisible = on;
    // The flag is kept apart from the bar's visibility because snapshot reads it, and the bar is
    // hidden while the grid is hidden.
    d->footer->setVisible(on);
}

bool TQyxGrid::footerVisible() const
{
    return d->footerVisible;
}

void TQyxGrid::setGroupFootersVisible(bool on)
{
    d->groupFootersVisible = on;
    d->groups->setGroupFootersVisible(on);
}

bool TQyxGrid::groupFootersVisible() const
{
    return d->groupFootersVisible;
}

void TQyxGrid::setGroupsExpanded(bool expanded)
{
    d->groupsExpanded = expanded;
    // Every group takes the new state and the user's exceptions are dropped; then the focused
    // record's row, or the collapsed group holding it, becomes current.
    d->expansionExceptions.clear();
    d->applyExpansion();
    d->syncFocusFromCursor(false);
}

bool TQyxGrid::groupsExpanded() const
{
    return d->groupsExpanded;
}

void TQyxGrid::setGroupByBoxText(const QString &text)
{
    d->groupByBoxText = text;
    d->updateGroupBox();
}

QString TQyxGrid::groupByBoxText() const
{
    return d->groupByBoxText;
}

// --- focus and cursor

void TQyxGrid::Private::applyExpansion()
{
    // A flat list has nothing to expand.
    if (!groups->isGrouped())
        return;
    applyingExpansion = true;
    // All groups take the default first, then each listed path is set to the other state.
    if (groupsExpanded)
        view->expandAll();
    else
        view->collapseAll();
    if (!expansionExceptions.isEmpty()) {
        for (int g = 0; g < groups->groupCount(); ++g) {
            if (!expansionExceptions.contains(groups->groupPath(g)))
                continue;
            const QModelIndex index = groups->indexOfGroup(g);
            if (groupsExpanded)
                view->collapse(index);
            else
                view->expand(index);
        }
    }
    applyingExpansion = false;
}

void TQyxGrid::Private::afterReset()
{
    // Syncing stays raised while expansion and relocation run, so neither pushes the view's
    // current row into the data set nor answers the cursor move.
    ++syncing;
    applyExpansion();
    // A closed data set is noted; the first reset after it opens again moves the cursor back to
    // the last focused key.
    if (dataSet && !dataSet->isActive()) {
        sawInactive = true;
    } else if (dataSet && sawInactive) {
        // Reopened: back to the row that had the focus, when it is still there.
        sawInactive = false;
        relocateFocusKey();
    }
    --syncing;
    // Then the view follows the cursor, wherever relocation left it.
    syncFocusFromCursor(false);
    footer->update();
}

void TQyxGrid::Private::relocateFocusKey()
{
    if (!dataSet || focusKey.isEmpty())
        return;
    const QStringList keys = dataSet->keyFields();
    // Needs as many key fields as values stored; a key of a different length skips relocation.
    if (keys.isEmpty() || keys.size() != focusKey.size())
        return;
    try {
        // Field names joined by ';' with the values in the same order.
        dataSet->locate(keys.join(QLatin1Char(';')), focusKey);
    } catch (const kit::Error &) {
        // A key that no longer exists leaves the cursor where the data set put it.
    }
}

void TQyxGrid::Private::storeFocusKey()
{
    // Only a real current record is stored; when a field read fails the previous key stays.
    if (!dataSet || !dataSet->isActive() || dataSet->currentIndex() < 0)
        return;
    const QStringList keys = dataSet->keyFields();
    if (keys.isEmpty())
        return;
    QVariantList values;
    try {
        for (const QString &key : keys)
            values.append(dataSet->fieldByName(key).value());
    } catch (const kit::Error &) {
        return;
    }
    focusKey = values;
}

QModelIndex TQyxGrid::Private::visibleTarget(const QModelIndex &index) const
{
    // Inside a collapsed group the outermost collapsed group row stands for the row.
    QModelIndex target = index;
    // Walks up from the row, and each collapsed ancestor replaces the target, so the last one
    // found, the outermost, wins. With inner group B and outer group A both collapsed the target
    // is A; with only B collapsed it is B.
    for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
        if (!view->isExpanded(parent))
            target = parent;
    return target;
}

void TQyxGrid::Private::syncFocusFromCursor(bool expand)
{
    if (!dataSet || !dataSet->isActive())
        return;
    // Maps the data set's current record to its data-row position; -1 when that record has no row
    // in the view.
    const int position = groups->positionOf(dataSet->currentIndex());
    if (position < 0)
        return;
    const QModelIndex index = groups->indexOfPosition(position);
    // Only callers that must show the row itself open its groups; otherwise a collapsed group
    // stands in for it.
    if (expand) {
        for (QModelIndex parent = index.parent(); parent.isValid(); parent = parent.parent())
            if (!view->isExpanded(parent))
                view->expand(parent);
    }
    const QModelIndex target = visibleTarget(index);
    ++syncing;
    if (view->currentIndex() != target || !view->selectionModel()->isSelected(target)) {
        // With multi-select, a current index already on this record keeps the selection of several
        // rows rather than clearing it down to one.
        const bool keepSelection = multiSelect && groups->positionOf(view->currentIndex()) == position;
        if (!keepSelection)
            view->selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect |
                                                                QItemSelectionModel::Rows);
    }
    view->scrollTo(target);
    --syncing;
    // Stored after each sync, so the key always names the record the view points at.
    storeFocusKey();
}

void TQyxGrid::Private::onCurrentChanged(const QModelIndex &current)
{
    // Any focus change not made by the search ends the typed search.
    if (!searching)
        searchText.clear();
    const int position = groups->positionOf(current);
    // Only a user's move (syncing zero) onto a data row moves the data set.
    if (!syncing && position >= 0 && dataSet && dataSet->isActive()) {
        const int row = groups->sourceRow(position);
        if (dataSet->currentIndex() != row && row < dataSet->recordCount()) {
            ++syncing;
            try {
                if (dataSet->state() == kit::ClientDataSet::State::Browse) {
                    // setRecNo counts from 1, source rows from 0.
                    dataSet->setRecNo(row + 1);
                } else {
                    // Moving posts the edit, which rebuilds the view: not inside the view's own signal. The
                    // row is found again by its key, as posting may move it.
                    QPointer<kit::ClientDataSet> ds = dataSet;
                    const QStringList keys = ds->keyFields();
                    QVariantList key;
                    for (const QString &name : keys)
                        key.append(ds->value(row, ds->fields().indexOf(name)));
                    QMetaObject::invokeMethod(
                        q,
                        [ds, row, keys, key] {
                            if (!ds || !ds->isActive())
                                return;
                            try {
                                // Without key fields it falls back to the row number.
                                if (keys.isEmpty())
                                    ds->setRecNo(row + 1);
                                else
                                    ds->locate(keys.join(QLatin1Char(';')), key);
                            } catch (const kit::Error &) {
                            }
                        },
                        Qt::QueuedConnection);
                }
            } catch (const kit::Error &) {
            }
            --syncing;
        }
        storeFocusKey();
    }
    // Emitted for every current change: -1 for group and footer rows.
    emit q->focusedRowChanged(position);
}

int TQyxGrid::focusedRow() const
{
    // -1 when the current row is a group or footer row.
    return d->groups->positionOf(d->view->currentIndex());
}

void TQyxGrid::setFocusedRow(int row)
{
    // row is a data-row position in view order.
    if (row < 0 || row >= d->groups->dataRowCount())
        return;
    const int sourceRow = d->groups->sourceRow(row);
    // With an active data set the cursor moves first and the view follows it, opening collapsed
    // groups so the row itself becomes current.
    if (d->dataSet && d->dataSet->isActive() && d->dataSet->currentIndex() != sourceRow) {
        ++d->syncing;
        try {
            d->dataSet->setRecNo(sourceRow + 1);
        } catch (const kit::Error &) {
        }
        --d->syncing;
    }
    if (d->dataSet && d->dataSet->isActive()) {
        d->syncFocusFromCursor(true);
        return;
    }
    // Without an active data set only the view's current row changes.
    const QModelIndex index = d->groups->indexOfPosition(row);
    ++d->syncing;
    d->view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                          QItemSelectionModel::Rows);
    --d->syncing;
}

QList<int> TQyxGrid::selectedRows() const
{
    QList<int> rows;
    // Group and footer rows in the selection are left out, and positions are returned ascending.
    const QModelIndexList selected = d->view->selectionModel()->selectedRows();
    for (const QModelIndex &index : selected) {
        const int position = d->groups->positionOf(index);
        if (position >= 0)
            rows.append(position);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int TQyxGrid::sourceRow(int row) const
{
    if (row < 0 || row >= d->groups->dataRowCount())
        return -1;
    return d->groups->sourceRow(row);
}

void TQyxGrid::selectOnlyFocused()
{
    const QModelIndex current = d->view->currentIndex();
    ++d->syncing;
    if (current.isValid())
        d->view->selectionModel()->select(current,
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    else
        d->view->selectionModel()->clearSelection();
    --d->syncing;
}

// --- keys and search

bool TQyxGrid::Private::handleKey(QKeyEvent *event)
{
    const int key = event->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        const QModelIndex current = view->currentIndex();
        // Enter on a group row opens or closes it; on a data row it reports the row, and on a
        // footer row it does nothing.
        if (groups->rowKind(current) == RowKind::Group && current.isValid()) {
            view->setExpanded(current, !view->isExpanded(current));
        } else {
            const int position = groups->positionOf(current);
            if (position >= 0)
                emit q->enterPressed(position);
        }
        searchText.clear();
        return true;
    }
    // Search keys only work when some column is marked for incremental search.
    const bool searchable = std::any_of(columns.cbegin(), columns.cend(),
                                        [](const TQyxGridColumn &c) { return c.incrementalSearch; });
    // Backspace shortens the search and searches again; once the text is empty the focus stays
    // where it is.
    if (searchable && key == Qt::Key_Backspace && !searchText.isEmpty()) {
        searchText.chop(1);
        if (!searchText.isEmpty()) {
            const QString text = searchText;
            q->incrementalSearch(text);
            // Kept as the shortened text whether or not that search found a row.
            searchText = text;
        }
        return true;
    }
    const QString text = event->text();
    // Printable text without Ctrl, Alt or Meta counts as typing; Shift is allowed, for capitals.
    const bool typing = !text.isEmpty() && text.at(0).isPrint() &&
                        !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (searchable && typing) {
        const QString wanted = searchText + text;
        // A character that finds no match is dropped: when "ab" matches and "abx" does not, "ab"
        // and the focus stay.
        if (q->incrementalSearch(wanted))
            searchText = wanted;
        // The key is used up even without a match, so the tree view does not act on the letter.
        return true;
    }
    // Any other key ends the search and goes on to the tree view.
    searchText.clear();
    return false;
}

bool TQyxGrid::incrementalSearch(const QString &text)
{
    if (text.isEmpty())
        return false;
    // Searches only the first column marked for incremental search, by designed index, whether or
    // not it is shown.
    int column = -1;
    for (int c = 0; c < d->columns.size(); ++c) {
        if (d->columns.at(c).incrementalSearch) {
            column = c;
            break;
        }
    }
    if (column < 0)
        return false;
    const int rows = d->groups->dataRowCount();
    // Rows are tried in view order, and the first case-insensitive prefix match on the shown text
    // wins.
    for (int position = 0; position < rows; ++position) {
        if (!d->source->displayText(d->groups->sourceRow(position), column)
                 .startsWith(text, Qt::CaseInsensitive))
            continue;
        // Keeps onCurrentChanged from clearing the search text while the focus moves.
        d->searching = true;
        setFocusedRow(position);
        d->searching = false;
        d->searchText = text;
        return true;
    }
    return false;
}

// --- reading what is shown

QString TQyxGrid::displayText(int row, int column) const
{
    // row is a view data-row position and column a view position; both are mapped before reading
    // the text.
    return d->source->displayText(d->groups->sourceRow(row), d->logicalOf(column));
}

int TQyxGrid::dataRowCount() const
{
    return d->groups->dataRowCount();
}

QString TQyxGrid::footerText(int column) const
{
    return d->source->footerText(d->logicalOf(column));
}

QString TQyxGrid::groupFooterText(int row, int column) const
{
    // The footer of the innermost group holding the row.
    return d->groups->groupFooterText(d->groups->leafGroupOf(row), d->logicalOf(column));
}

TQyxCellStyle TQyxGrid::cellStyle(int row, int column) const
{
    const QModelIndex index = d->groups->indexOfPosition(row);
    // The selection is taken from the view, as the delegate does when painting.
    const bool selected = index.isValid() && d->view->selectionModel()->isSelected(index);
    return d->source->cellStyle(d->groups->sourceRow(row), d->logicalOf(column), selected);
}

TQyxGridSnapshot TQyxGrid::snapshot() const
{
    TQyxGridSnapshot snapshot;
    snapshot.emptyText = d->emptyText;
    QList<int> shown;
    // Only shown columns, in view order, with their current section widths, fitted widths
    // included.
    for (int visual = 0; visual < d->header->count(); ++visual) {
        const int logical = d->header->logicalIndex(visual);
        if (logical < 0 || logical >= d->columns.size() || d->header->isSectionHidden(logical))
            continue;
        shown.append(logical);
        const TQyxGridColumn &column = d->columns.at(logical);
        snapshot.columns.append(
            {column.fieldName, column.caption, d->header->sectionSize(logical), column.alignment});
    }
    // One empty cell per shown column, for group lines.
    const QStringList blank(shown.size());

    // Depth first in view order; a collapsed group contributes its group row only.
    struct Frame {
        QModelIndex parent;
        int row;
    };
    // An explicit stack of frames, each a parent and the next row to visit, walks the tree without
    // recursion.
    QList<Frame> stack{{QModelIndex(), 0}};
    while (!stack.isEmpty()) {
        Frame &frame = stack.last();
        if (frame.row >= d->groups->rowCount(frame.parent)) {
            stack.removeLast();
            continue;
        }
        // frame.row advances before any children are pushed, so the parent resumes at its next
        // row.
        const QModelIndex index = d->groups->index(frame.row++, 0, frame.parent);
        TQyxGridSnapshot::Line line;
        switch (d->groups->rowKind(index)) {
        case RowKind::Data: {
            const int row = d->groups->sourceRow(d->groups->positionOf(index));
            line.kind = TQyxGridSnapshot::LineKind::Data;
            // Data lines sit at the depth of the grouping: two group columns give level 2.
            line.level = int(d->groups->groupKeys().size());
            for (int logical : std::as_const(shown)) {
                line.cells.append(d->source->displayText(row, logical));
                line.styles.append(d->source->cellStyle(row, logical, false));
            }
            snapshot.lines.append(line);
            break;
        }
        case RowKind::Group: {
            const int group = d->groups->groupOf(index);
            line.kind = TQyxGridSnapshot::LineKind::Group;
            line.level = d->groups->groupLevel(group);
            line.groupText = d->groups->groupText(group);
            line.cells = blank;
            snapshot.lines.append(line);
            // Children are visited only for expanded groups.
            if (d->view->isExpanded(index))
                stack.append({index, 0});
            break;
        }
        case RowKind::GroupFooter: {
            const int group = d->groups->groupOf(index);
            line.kind = TQyxGridSnapshot::LineKind::GroupFooter;
            line.level = d->groups->groupLevel(group);
            for (int logical : std::as_const(shown))
                line.cells.append(d->groups->groupFooterText(group, logical));
            snapshot.lines.append(line);
            break;
        }
        }
    }
    // The grand footer comes last, only when the footer is set visible.
    if (d->footerVisible) {
        TQyxGridSnapshot::Line line;
        line.kind = TQyxGridSnapshot::LineKind::Footer;
        for (int logical : std::as_const(shown))
            line.cells.append(d->source->footerText(logical));
        snapshot.lines.append(line);
    }
    return snapshot;
}

// --- balloon

void TQyxGrid::showBalloon(const QPoint &viewportPos, const QString &title, const QString &text, int ms)
{
    // The position is given in viewport coordinates and mapped to global, as the balloon expects.
    d->balloon->showBalloon(d->view->viewport()->mapToGlobal(viewportPos), title, text, ms);
}

bool TQyxGrid::balloonVisible() const
{
    return d->balloon->isVisible();
}

TQyxBalloonHint *TQyxGrid::balloonHint() const
{
    return d->balloon;
}

// --- parts

QTreeView *TQyxGrid::view() const
{
    return d->view;
}

QAbstractItemModel *TQyxGrid::model() const
{
    // The group model is the one the view shows, so positions read from it match the screen.
    return d->groups;
}

TQyxGroupModel *TQyxGrid::groupModel() const
{
    return d->groups;
}

TQyxDataSetModel *TQyxGrid::dataSetModel() const
{
    return d->source;
}
