/*
 * Presents the rows of a TQyxDataSetModel sorted and, when group columns are set, as a tree of
 * group rows, data rows and optional group footers. The ordering is held as a permutation: m_order
 * maps a view position to a source row and m_position maps back, and each group node covers one
 * contiguous range of positions. Rebuilding derives per-row comparison keys from the data set
 * (makeKey, buildKeys), sorts the permutation, then cuts it into nested groups. Index ids carry a
 * two-bit tag for data, group or footer rows, with a position or a group node number above it.
 * Source resets and data changes that touch a key rebuild everything; other changes only refresh
 * the affected rows, their groups and footer texts.
 */
#include "toolkit/qyxgroupmodel.h"

#include "kit/clientdataset.h"
#include "toolkit/qyxdatasetmodel.h"
#include "toolkit/qyxdisplayformat.h"

#include <algorithm>
#include <numeric>

namespace {

// Index ids: the low two bits say what a row is, the rest which one.
constexpr quintptr TagData = 0;
// Data ids hold a view position, group ids a group node number, and footer ids the number of the
// group that owns the footer.
constexpr quintptr TagGroup = 1;
constexpr quintptr TagFooter = 2;

// Example: group node 5 becomes (5 << 2) | 1 = 21, and valueOf gives 21 >> 2 = 5 back.
quintptr makeId(int value, quintptr tag)
{
    return (quintptr(value) << 2) | tag;
}

quintptr tagOf(const QModelIndex &index)
{
    return index.internalId() & 3;
}

int valueOf(const QModelIndex &index)
{
    return int(index.internalId() >> 2);
}

// A QVariant counts as null when it holds no value at all or a null value of some type.
bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// Uses only operator<, so the same helper serves qint64 and double keys.
template <typename T> int threeWay(const T &a, const T &b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Local times without zone order by their clock reading, which needs no time-zone lookup.
qint64 wallClock(const QVariant &v)
{
    // A QDate counts as midnight of its day, so a date and a date-time on that day at 00:00 get
    // the same key. Example: Julian day D at 00:00:01.500 gives D * 86400000 + 1500.
    const QDateTime dt = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
    return dt.date().toJulianDay() * 86400000 + dt.time().msecsSinceStartOfDay();
}

} // namespace

// Nulls sort before every value in ascending order. Example: a null and 7 give -1, two nulls give
// 0. Descending keys flip the whole result in rebuild, nulls included.
int TQyxGroupModel::KeyColumn::compare(int a, int b) const
{
    const bool an = nulls[size_t(a)];
    const bool bn = nulls[size_t(b)];
    if (an || bn)
        return an == bn ? 0 : (an ? -1 : 1);
    return real ? threeWay(reals[size_t(a)], reals[size_t(b)]) : threeWay(ints[size_t(a)], ints[size_t(b)]);
}

// Reports whether a row's current value still equals the key stored at the last rebuild. A row
// outside the stored range returns false, so the caller rebuilds.
bool TQyxGroupModel::KeyColumn::sameAsStored(int row, const QVariant &value) const
{
    if (row < 0 || size_t(row) >= nulls.size())
        return false;
    const bool null = isNull(value);
    // One side null: equal only when both are.
    if (null || nulls[size_t(row)])
        return null && nulls[size_t(row)];
    // Text keys store a rank, so the new value is folded and compared with the folded text that
    // rank stands for.
    if (text)
        return value.toString().toCaseFolded() == rankText.value(ints[size_t(row)]);
    if (real)
        return reals[size_t(row)] == value.toDouble();
    // Mirrors how makeKey stored the value: dates as wall-clock milliseconds, booleans as 0/1,
    // everything else as a 64-bit integer.
    switch (value.typeId()) {
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return ints[size_t(row)] == wallClock(value);
    case QMetaType::Bool:
        return ints[size_t(row)] == (value.toBool() ? 1 : 0);
    default:
        return ints[size_t(row)] == value.toLongLong();
    }
}

// headerDataChanged is forwarded unchanged because headerData passes horizontal sections straight
// through to the source. The first rebuild runs before any view is attached, so it needs no reset
// signals.
TQyxGroupModel::TQyxGroupModel(TQyxDataSetModel *source, QObject *parent)
    : QAbstractItemModel(parent), m_source(source)
{
    connect(source, &QAbstractItemModel::modelAboutToBeReset, this, &TQyxGroupModel::onSourceAboutToBeReset);
    connect(source, &QAbstractItemModel::modelReset, this, &TQyxGroupModel::onSourceReset);
    connect(source, &QAbstractItemModel::dataChanged, this, &TQyxGroupModel::onSourceDataChanged);
    connect(source, &QAbstractItemModel::headerDataChanged, this, &QAbstractItemModel::headerDataChanged);
    rebuild();
}

void TQyxGroupModel::setOrdering(const QList<Key> &groups, const QList<Key> &sort)
{
    beginResetModel();
    m_groups = groups;
    m_sort = sort;
    rebuild();
    endResetModel();
}

// Footer texts are worked out lazily, so no rebuild is needed. Only the row counts change, and the
// reset tells views so.
void TQyxGroupModel::setGroupFootersVisible(bool on)
{
    if (on == m_groupFooters)
        return;
    beginResetModel();
    m_groupFooters = on;
    endResetModel();
}

// m_resetting stops onSourceDataChanged from reading the old m_position while the source is
// between its two reset signals.
void TQyxGroupModel::onSourceAboutToBeReset()
{
    m_resetting = true;
    beginResetModel();
}

void TQyxGroupModel::onSourceReset()
{
    rebuild();
    m_resetting = false;
    endResetModel();
}

// Works out one comparable value per source row for a key column, so sorting never has to touch
// QVariants.
TQyxGroupModel::KeyColumn TQyxGroupModel::makeKey(const Key &key) const
{
    KeyColumn k;
    k.column = key.column;
    k.descending = key.descending;
    const int n = m_source->rowCount();
    k.nulls.assign(size_t(n), 0);
    const kit::ClientDataSet *ds = m_source->dataSet();
    const int field = m_source->fieldOf(key.column);
    // Without a data set or a matching field, every row is null, so this key ties everywhere and
    // the later keys or the source row order decide.
    if (!ds || field < 0 || field >= ds->fieldCount()) {
        k.nulls.assign(size_t(n), 1);
        k.ints.assign(size_t(n), 0);
        return k;
    }
    const kit::FieldType type = ds->fields().at(field).type;
    switch (type) {
    case kit::FieldType::String:
    case kit::FieldType::Memo:
    case kit::FieldType::Blob: {
        // Each distinct value is folded once; rows get the rank of their folded value.
        k.text = true;
        k.ints.assign(size_t(n), 0);
        QHash<QString, int> distinct;
        QStringList folded;
        for (int r = 0; r < n; ++r) {
            const QVariant v = ds->value(r, field);
            if (isNull(v)) {
                k.nulls[size_t(r)] = 1;
                continue;
            }
            const QString text = v.toString();
            auto it = distinct.constFind(text);
            if (it == distinct.cend()) {
                it = distinct.insert(text, int(folded.size()));
                folded.append(text.toCaseFolded());
            }
            k.ints[size_t(r)] = *it;
        }
        QList<int> order(folded.size());
        std::iota(order.begin(), order.end(), 0);
        // Folded texts are ordered with QString's operator<, which compares UTF-16 code units, not
        // the locale.
        std::sort(order.begin(), order.end(),
                  [&folded](int a, int b) { return folded.at(a) < folded.at(b); });
        std::vector<qint64> rank(size_t(folded.size()));
        for (qsizetype i = 0; i < order.size(); ++i) {
            // Equal folded texts share a rank, and rankText keeps one entry per rank.
            if (i == 0 || folded.at(order.at(i - 1)) != folded.at(order.at(i)))
                k.rankText.append(folded.at(order.at(i)));
            rank[size_t(order.at(i))] = k.rankText.size() - 1;
        }
        // Swaps each row's index into the distinct list for the rank of its folded text.
        for (int r = 0; r < n; ++r)
            if (!k.nulls[size_t(r)])
                k.ints[size_t(r)] = rank[size_t(k.ints[size_t(r)])];
        break;
    }
    case kit::FieldType::Float:
        k.real = true;
        k.reals.assign(size_t(n), 0.0);
        for (int r = 0; r < n; ++r) {
            const QVariant v = ds->value(r, field);
            if (isNull(v))
                k.nulls[size_t(r)] = 1;
            else
                k.reals[size_t(r)] = v.toDouble();
        }
        break;
    default:
        k.ints.assign(size_t(n), 0);
        for (int r = 0; r < n; ++r) {
            const QVariant v = ds->value(r, field);
            if (isNull(v))
                k.nulls[size_t(r)] = 1;
            else if (v.typeId() == QMetaType::QDateTime || v.typeId() == QMetaType::QDate)
                k.ints[size_t(r)] = wallClock(v);
            else if (v.typeId() == QMetaType::Bool)
                k.ints[size_t(r)] = v.toBool() ? 1 : 0;
            else
                k.ints[size_t(r)] = v.toLongLong();
        }
        break;
    }
    return k;
}

// Group keys come first, in group order, so m_keys[l] is the key of group level l for every l
// below the number of groups; rebuild relies on this.
void TQyxGroupModel::buildKeys()
{
    m_keys.clear();
    for (const Key &key : std::as_const(m_groups))
        m_keys.push_back(makeKey(key));
    for (const Key &key : std::as_const(m_sort)) {
        // A sort key on a column that is already grouped is dropped; the group key's direction
        // decides.
        const bool grouped = std::any_of(m_groups.cbegin(), m_groups.cend(),
                                         [&key](const Key &g) { return g.column == key.column; });
        if (!grouped)
            m_keys.push_back(makeKey(key));
    }
}

void TQyxGroupModel::rebuild()
{
    // Every derived structure is cleared, so group ids and cached footers from a previous build
    // never carry over.
    m_footerCache.clear();
    m_groupNodes.clear();
    m_topGroups.clear();
    m_leafOf.clear();
    const int n = m_source->rowCount();
    m_order.resize(size_t(n));
    std::iota(m_order.begin(), m_order.end(), 0);
    buildKeys();
    if (!m_keys.empty()) {
        const std::vector<KeyColumn> &keys = m_keys;
        // Ties on every key fall back to the source row number, which keeps equal rows in data-set
        // order and makes the result the same on each rebuild.
        std::sort(m_order.begin(), m_order.end(), [&keys](int a, int b) {
            for (const KeyColumn &k : keys) {
                const int c = k.compare(a, b);
                if (c != 0)
                    return k.descending ? c > 0 : c < 0;
            }
            return a < b;
        });
    }
    m_position.assign(size_t(n), -1);
    for (int p = 0; p < n; ++p)
        m_position[size_t(m_order[size_t(p)])] = p;
    // Without groups the model is a flat list and m_leafOf stays empty, so leafGroupOf returns -1
    // for every position.
    if (m_groups.isEmpty())
        return;

    const int levels = int(m_groups.size());
    std::vector<int> open(size_t(levels), -1);
    m_leafOf.assign(size_t(n), -1);
    // Walks the sorted rows once. At the first level where a row's key differs from the previous
    // row, the open groups from that level down are closed at p and new ones are opened; the first
    // row opens every level.
    for (int p = 0; p < n; ++p) {
        const int row = m_order[size_t(p)];
        int first = 0;
        if (p > 0) {
            const int prev = m_order[size_t(p - 1)];
            first = levels;
            for (int l = 0; l < levels; ++l) {
                if (m_keys[size_t(l)].compare(prev, row) != 0) {
                    first = l;
                    break;
                }
            }
        }
        // Example with two levels and sorted keys (A,x), (A,y), (B,y): p0 opens A and Ax; p1
        // closes Ax and opens Ay under A; p2 closes A and Ay and opens B and By.
        for (int l = first; l < levels; ++l) {
            if (open[size_t(l)] >= 0)
                m_groupNodes[size_t(open[size_t(l)])].end = p;
            GroupNode node;
            node.level = l;
            // Levels are handled from the top down, so open[l - 1] already holds this row's parent
            // group.
            node.parent = l > 0 ? open[size_t(l - 1)] : -1;
            node.begin = p;
            node.column = m_groups.at(l).column;
            const int id = int(m_groupNodes.size());
            if (node.parent < 0) {
                node.row = int(m_topGroups.size());
                m_topGroups.push_back(id);
            } else {
                GroupNode &parentNode = m_groupNodes[size_t(node.parent)];
                node.row = int(parentNode.children.size());
                parentNode.children.push_back(id);
            }
            m_groupNodes.push_back(std::move(node));
            open[size_t(l)] = id;
        }
        // Each position records its deepest group, which is the parent of its data row.
        m_leafOf[size_t(p)] = open[size_t(levels - 1)];
    }
    // Groups still open after the last row end at n.
    for (int l = 0; l < levels; ++l)
        if (open[size_t(l)] >= 0)
            m_groupNodes[size_t(open[size_t(l)])].end = n;
}

void TQyxGroupModel::onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                                         const QList<int> &roles)
{
    if (m_resetting || !topLeft.isValid() || !bottomRight.isValid())
        return;
    const int first = topLeft.row();
    // Rows past the stored positions are ignored.
    const int last = std::min(bottomRight.row(), int(m_position.size()) - 1);
    // A changed order or grouping value moves the row: rebuild.
    for (int r = first; r <= last; ++r) {
        for (const KeyColumn &k : m_keys) {
            // Any row whose sort or group value has changed may need to move, so the whole model
            // is rebuilt and reset.
            if (!k.sameAsStored(r, m_source->rawValue(r, k.column))) {
                beginResetModel();
                rebuild();
                endResetModel();
                return;
            }
        }
    }
    // Footers depend on the values, so every cached footer text is dropped even when the order
    // stays the same.
    m_footerCache.clear();
    const int lastColumn = columnCount() - 1;
    if (lastColumn < 0)
        return;
    for (int r = first; r <= last; ++r) {
        const int p = m_position[size_t(r)];
        if (p < 0)
            continue;
        emit dataChanged(indexOfPosition(p, topLeft.column()), indexOfPosition(p, bottomRight.column()),
                         roles);
        // Group rows and their footers are refreshed in all columns and all roles, up to the
        // top-level group.
        for (int g = leafGroupOf(p); g >= 0; g = m_groupNodes[size_t(g)].parent) {
            emit dataChanged(indexOfGroup(g, 0), indexOfGroup(g, lastColumn));
            if (m_groupFooters) {
                const QModelIndex parent = indexOfGroup(g);
                // The footer is always the last child row of its group.
                const int footerRow = childRowsOfGroup(g) - 1;
                emit dataChanged(index(footerRow, 0, parent), index(footerRow, lastColumn, parent));
            }
        }
    }
}

// --- tree

int TQyxGroupModel::childRowsOfGroup(int group) const
{
    // A leaf group's children are its data rows, while a higher group's children are its
    // subgroups. With footers on, one more row follows them.
    const GroupNode &node = m_groupNodes[size_t(group)];
    const bool leaf = node.level == m_groups.size() - 1;
    const int rows = leaf ? node.end - node.begin : int(node.children.size());
    return rows + (m_groupFooters ? 1 : 0);
}

QModelIndex TQyxGroupModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column >= columnCount())
        return QModelIndex();
    // The top level holds the positions themselves when nothing is grouped, and the top-level
    // groups otherwise.
    if (!parent.isValid()) {
        if (m_groups.isEmpty())
            return row < int(m_order.size()) ? createIndex(row, column, makeId(row, TagData)) : QModelIndex();
        return row < int(m_topGroups.size())
                   ? createIndex(row, column, makeId(m_topGroups[size_t(row)], TagGroup))
                   : QModelIndex();
    }
    // Only column 0 of a group row has children, the usual rule for tree views.
    if (parent.model() != this || parent.column() != 0 || tagOf(parent) != TagGroup)
        return QModelIndex();
    const int g = valueOf(parent);
    if (g < 0 || g >= int(m_groupNodes.size()))
        return QModelIndex();
    const GroupNode &node = m_groupNodes[size_t(g)];
    const bool leaf = node.level == m_groups.size() - 1;
    const int rows = leaf ? node.end - node.begin : int(node.children.size());
    // A data child's id holds its view position, begin + row, not its row within the group.
    if (row < rows)
        return leaf ? createIndex(row, column, makeId(node.begin + row, TagData))
                    : createIndex(row, column, makeId(node.children[size_t(row)], TagGroup));
    if (m_groupFooters && row == rows)
        return createIndex(row, column, makeId(g, TagFooter));
    return QModelIndex();
}

QModelIndex TQyxGroupModel::parent(const QModelIndex &child) const
{
    // In a flat list every row is top-level.
    if (!child.isValid() || child.model() != this || m_groups.isEmpty())
        return QModelIndex();
    int g = -1;
    switch (tagOf(child)) {
    case TagData:
        g = leafGroupOf(valueOf(child));
        break;
    case TagGroup:
        g = parentGroup(valueOf(child));
        break;
    // A footer's parent is the group it sums.
    case TagFooter:
        g = valueOf(child);
        break;
    default:
        break;
    }
    return g < 0 ? QModelIndex() : indexOfGroup(g);
}

int TQyxGroupModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return m_groups.isEmpty() ? int(m_order.size()) : int(m_topGroups.size());
    if (parent.model() != this || parent.column() != 0 || tagOf(parent) != TagGroup)
        return 0;
    const int g = valueOf(parent);
    return (g >= 0 && g < int(m_groupNodes.size())) ? childRowsOfGroup(g) : 0;
}

int TQyxGroupModel::columnCount(const QModelIndex &) const
{
    return m_source->columnCount();
}

bool TQyxGroupModel::hasChildren(const QModelIndex &parent) const
{
    return rowCount(parent) > 0;
}

QVariant TQyxGroupModel::data(const QModelIndex &index, int role) const
{
    // Data ids map through m_order to the source row. Group and footer rows answer only display,
    // kind and level roles, plus alignment for footers.
    if (!index.isValid() || index.model() != this)
        return QVariant();
    const int value = valueOf(index);
    switch (tagOf(index)) {
    case TagData: {
        if (value < 0 || value >= int(m_order.size()))
            return QVariant();
        if (role == RowKindRole)
            return int(RowKind::Data);
        if (role == PositionRole)
            return value;
        // Data rows sit one level below the deepest group level, whose level is the number of
        // groups minus one.
        if (role == LevelRole)
            return m_groups.isEmpty() ? 0 : int(m_groups.size());
        return m_source->data(m_source->index(m_order[size_t(value)], index.column()), role);
    }
    case TagGroup:
        if (value < 0 || value >= int(m_groupNodes.size()))
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
            // The group text shows only in column 0, and the other cells stay empty.
            return index.column() == 0 ? groupText(value) : QString();
        case RowKindRole:
            return int(RowKind::Group);
        case LevelRole:
            return m_groupNodes[size_t(value)].level;
        default:
            return QVariant();
        }
    case TagFooter:
        if (value < 0 || value >= int(m_groupNodes.size()))
            return QVariant();
        switch (role) {
        case Qt::DisplayRole:
            return groupFooterText(value, index.column());
        case Qt::TextAlignmentRole:
            // Footer cells take the alignment of their column, so sums line up with the values
            // above them.
            return int(m_source->columns().value(index.column()).alignment);
        case RowKindRole:
            return int(RowKind::GroupFooter);
        case LevelRole:
            return m_groupNodes[size_t(value)].level;
        default:
            return QVariant();
        }
    default:
        return QVariant();
    }
}

QVariant TQyxGroupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal)
        return m_source->headerData(section, orientation, role);
    return QVariant();
}

Qt::ItemFlags TQyxGroupModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Footers are enabled but not selectable, and group rows are selectable but may have children.
    switch (tagOf(index)) {
    case TagData:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    case TagGroup:
        return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    default:
        return Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
    }
}

// --- positions and groups

int TQyxGroupModel::sourceRow(int position) const
{
    return (position >= 0 && position < int(m_order.size())) ? m_order[size_t(position)] : -1;
}

int TQyxGroupModel::positionOf(int sourceRow) const
{
    return (sourceRow >= 0 && sourceRow < int(m_position.size())) ? m_position[size_t(sourceRow)] : -1;
}

QModelIndex TQyxGroupModel::indexOfPosition(int position, int column) const
{
    if (position < 0 || position >= int(m_order.size()) || column < 0 || column >= columnCount())
        return QModelIndex();
    if (m_groups.isEmpty())
        return createIndex(position, column, makeId(position, TagData));
    const int g = m_leafOf[size_t(position)];
    // The row is the position's offset within its leaf group.
    return createIndex(position - m_groupNodes[size_t(g)].begin, column, makeId(position, TagData));
}

TQyxGroupModel::RowKind TQyxGroupModel::rowKind(const QModelIndex &index) const
{
    switch (tagOf(index)) {
    case TagGroup:
        return RowKind::Group;
    case TagFooter:
        return RowKind::GroupFooter;
    default:
        return RowKind::Data;
    }
}

int TQyxGroupModel::positionOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || tagOf(index) != TagData)
        return -1;
    return valueOf(index);
}

int TQyxGroupModel::groupOf(const QModelIndex &index) const
{
    // Footer ids carry their group number too, so a footer index also returns its group.
    if (!index.isValid() || index.model() != this || tagOf(index) == TagData)
        return -1;
    return valueOf(index);
}

int TQyxGroupModel::leafGroupOf(int position) const
{
    return (position >= 0 && size_t(position) < m_leafOf.size()) ? m_leafOf[size_t(position)] : -1;
}

int TQyxGroupModel::parentGroup(int group) const
{
    return (group >= 0 && group < int(m_groupNodes.size())) ? m_groupNodes[size_t(group)].parent : -1;
}

int TQyxGroupModel::groupLevel(int group) const
{
    // Out-of-range groups give level 0, not -1.
    return (group >= 0 && group < int(m_groupNodes.size())) ? m_groupNodes[size_t(group)].level : 0;
}

// Counts the data rows under every subgroup, because the node covers the whole range of positions.
int TQyxGroupModel::groupRowCount(int group) const
{
    if (group < 0 || group >= int(m_groupNodes.size()))
        return 0;
    return m_groupNodes[size_t(group)].end - m_groupNodes[size_t(group)].begin;
}

QModelIndex TQyxGroupModel::indexOfGroup(int group, int column) const
{
    if (group < 0 || group >= int(m_groupNodes.size()) || column < 0 || column >= columnCount())
        return QModelIndex();
    return createIndex(m_groupNodes[size_t(group)].row, column, makeId(group, TagGroup));
}

// Uses the group's first row, since all of its rows share the group value. Example: caption
// "Status", value "Open", 14 rows gives "Status : Open (14)".
QString TQyxGroupModel::groupText(int group) const
{
    if (group < 0 || group >= int(m_groupNodes.size()))
        return QString();
    const GroupNode &node = m_groupNodes[size_t(group)];
    const int row = m_order[size_t(node.begin)];
    const TQyxGridColumn column = m_source->columns().value(node.column);
    QString value = m_source->displayText(row, node.column);
    // Image columns show the number that TQyxDisplayFormat::imageKey gives for the raw value, or
    // nothing for null.
    if (column.kind == TQyxGridColumn::Kind::Image) {
        const QVariant raw = m_source->rawValue(row, node.column);
        value = isNull(raw) ? QString() : QString::number(TQyxDisplayFormat::imageKey(raw));
    }
    return QStringLiteral("%1 : %2 (%3)").arg(column.caption, value).arg(node.end - node.begin);
}

// Folded raw values of the group and its ancestors, outermost first, joined by the U+001F control
// character. The text depends only on the values, not on node numbers, which change with each
// rebuild.
QString TQyxGroupModel::groupPath(int group) const
{
    QStringList values;
    for (int g = group; g >= 0 && g < int(m_groupNodes.size()); g = m_groupNodes[size_t(g)].parent) {
        const GroupNode &node = m_groupNodes[size_t(g)];
        values.prepend(
            m_source->rawValue(m_order[size_t(node.begin)], node.column).toString().toCaseFolded());
    }
    return values.join(QChar(0x1f));
}

QString TQyxGroupModel::groupFooterText(int group, int column) const
{
    if (group < 0 || group >= int(m_groupNodes.size()) || column < 0 || column >= columnCount())
        return QString();
    const TQyxGridColumn &c = m_source->columns().at(column);
    if (c.groupFooter == TQyxGridColumn::Summary::None)
        return QString();
    // Cache key: the group number above bit 16 and the column number below it.
    const qint64 key = (qint64(group) << 16) | column;
    const auto it = m_footerCache.constFind(key);
    if (it != m_footerCache.cend())
        return *it;
    const GroupNode &node = m_groupNodes[size_t(group)];
    // The group's source rows are one contiguous run of m_order, so a pointer and a count describe
    // them without copying.
    const QString text = m_source->summaryText(column, c.groupFooter, c.groupFooterFormat,
                                               m_order.data() + node.begin, node.end - node.begin);
    m_footerCache.insert(key, text);
    return text;
}
