/*
 * Adapts a client data set to a Qt table model. Rows are the data set's view rows, columns come
 * from the grid column list, and each cell is read from the data set only when a view asks.
 * setDataSet and setColumns both rebuild the column-to-field map through resolveFields. The data
 * set's viewReset and rowChanged signals become a model reset or a one-row dataChanged. Footer
 * texts are cached per column; every change drops the cache and emits summariesChanged so
 * listeners query again.
 */
#include "toolkit/qyxdatasetmodel.h"

#include "kit/clientdataset.h"
#include "toolkit/qyxdisplayformat.h"

#include <QFont>

namespace {

bool isNull(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

} // namespace

TQyxDataSetModel::TQyxDataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

TQyxDataSetModel::~TQyxDataSetModel() = default;

void TQyxDataSetModel::setDataSet(kit::ClientDataSet *dataSet)
{
    // Setting the same data set again does nothing, so views see no needless reset.
    if (m_dataSet == dataSet)
        return;
    beginResetModel();
    // Connections to the previous data set are cut first, so its later signals cannot reach this
    // model.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_dataSet = dataSet;
    if (dataSet) {
        m_connections << connect(dataSet, &kit::ClientDataSet::viewReset, this,
                                 &TQyxDataSetModel::onViewReset)
                      << connect(dataSet, &kit::ClientDataSet::rowChanged, this,
                                 &TQyxDataSetModel::onRowChanged)
                      << connect(dataSet, &QObject::destroyed, this, [this] {
                             // Once the data set is gone, the QPointer reads null. Every column is
                             // marked unmapped and no rows remain, so no cell reads from it.
                             beginResetModel();
                             m_rowCount = 0;
                             m_fieldOf.assign(size_t(m_columns.size()), -1);
                             m_fieldByName.clear();
                             m_footerCache.clear();
                             endResetModel();
                             emit summariesChanged();
                         });
    }
    // Fields are resolved inside the reset, so views never see columns mapped to the old data set.
    resolveFields();
    // An inactive data set shows no rows, although the columns stay.
    m_rowCount = (m_dataSet && m_dataSet->isActive()) ? m_dataSet->recordCount() : 0;
    m_footerCache.clear();
    endResetModel();
    emit summariesChanged();
}

kit::ClientDataSet *TQyxDataSetModel::dataSet() const
{
    return m_dataSet;
}

void TQyxDataSetModel::setColumns(const QList<TQyxGridColumn> &columns)
{
    beginResetModel();
    m_columns = columns;
    resolveFields();
    m_footerCache.clear();
    endResetModel();
    emit summariesChanged();
}

void TQyxDataSetModel::setCellStyler(TQyxCellStyler styler)
{
    m_styler = std::move(styler);
    // Only the style roles change, so no reset is needed. With no rows or no columns, there is no
    // valid range to announce.
    if (m_rowCount > 0 && !m_columns.isEmpty())
        emit dataChanged(index(0, 0), index(m_rowCount - 1, int(m_columns.size()) - 1),
                         {Qt::BackgroundRole, Qt::ForegroundRole, Qt::FontRole});
}

void TQyxDataSetModel::resolveFields()
{
    // Every column starts at -1, so the vector holds one entry per column even with no data set or
    // an inactive one.
    m_fieldOf.assign(size_t(m_columns.size()), -1);
    m_fieldByName.clear();
    if (!m_dataSet || !m_dataSet->isActive())
        return;
    const kit::FieldDefs &fields = m_dataSet->fields();
    // Names are keyed in lower case, so column field names match regardless of case. With
    // duplicate names, the later field wins.
    for (int f = 0; f < fields.size(); ++f)
        m_fieldByName.insert(fields.at(f).name.toLower(), f);
    for (int c = 0; c < m_columns.size(); ++c)
        m_fieldOf[size_t(c)] = m_fieldByName.value(m_columns.at(c).fieldName.toLower(), -1);
}

void TQyxDataSetModel::onViewReset()
{
    beginResetModel();
    resolveFields();
    m_rowCount = (m_dataSet && m_dataSet->isActive()) ? m_dataSet->recordCount() : 0;
    m_footerCache.clear();
    endResetModel();
    emit summariesChanged();
}

void TQyxDataSetModel::onRowChanged(int viewRow)
{
    // Rows outside the known count are ignored, because the views do not know them.
    if (viewRow < 0 || viewRow >= m_rowCount || m_columns.isEmpty())
        return;
    // Any changed value can change a footer sum, so the whole cache is dropped, not just one
    // column.
    m_footerCache.clear();
    emit dataChanged(index(viewRow, 0), index(viewRow, int(m_columns.size()) - 1));
    emit summariesChanged();
}

int TQyxDataSetModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : m_rowCount;
}

int TQyxDataSetModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_columns.size());
}

int TQyxDataSetModel::fieldOf(int column) const
{
    return (column >= 0 && size_t(column) < m_fieldOf.size()) ? m_fieldOf[size_t(column)] : -1;
}

QVariant TQyxDataSetModel::rawValue(int row, int column) const
{
    // A column with a lookup computes its value from any fields of the row by name, bypassing its
    // own field mapping.
    if (column >= 0 && column < m_columns.size() && m_columns.at(column).lookup)
        return m_columns.at(column).lookup(
            [this, row](const QString &name) { return fieldValue(row, name); });
    const int field = fieldOf(column);
    if (field < 0 || !m_dataSet || row < 0 || row >= m_rowCount)
        return QVariant();
    return m_dataSet->value(row, field);
}

QString TQyxDataSetModel::displayText(int row, int column) const
{
    if (column < 0 || column >= m_columns.size())
        return QString();
    const TQyxGridColumn &c = m_columns.at(column);
    return TQyxDisplayFormat::displayText(rawValue(row, column), c.kind, c.displayFormat);
}

QIcon TQyxDataSetModel::image(int row, int column) const
{
    if (column < 0 || column >= m_columns.size() || m_columns.at(column).images.isEmpty())
        return QIcon();
    const int key = TQyxDisplayFormat::imageKey(rawValue(row, column));
    // An unknown key, including the -1 that imageKey gives for null or non-numeric values, yields
    // a null icon.
    return m_columns.at(column).images.value(key);
}

QVariant TQyxDataSetModel::fieldValue(int row, const QString &fieldName) const
{
    if (!m_dataSet || row < 0 || row >= m_rowCount)
        return QVariant();
    const int field = m_fieldByName.value(fieldName.toLower(), -1);
    return field < 0 ? QVariant() : m_dataSet->value(row, field);
}

TQyxCellStyle TQyxDataSetModel::cellStyle(int row, int column, bool selected) const
{
    TQyxCellStyle style;
    // Without a styler, or for a cell out of range, the default style comes back, and data() turns
    // that into no value for the role.
    if (!m_styler || column < 0 || column >= m_columns.size() || row < 0 || row >= m_rowCount)
        return style;
    // The styler gets a reader for any field of this row, so one cell's style can depend on other
    // columns.
    const TQyxCellValue value = [this, row](const QString &fieldName) { return fieldValue(row, fieldName); };
    m_styler(value, m_columns.at(column), selected, style);
    return style;
}

QVariant TQyxDataSetModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rowCount || index.column() >= m_columns.size())
        return QVariant();
    const TQyxGridColumn &column = m_columns.at(index.column());
    switch (role) {
    case Qt::DisplayRole:
        return displayText(index.row(), index.column());
    case RawValueRole:
        return rawValue(index.row(), index.column());
    case RowKindRole:
        // Always 0, because this flat model has only data rows.
        return 0;
    case Qt::TextAlignmentRole:
        return int(column.alignment);
    case Qt::DecorationRole:
        if (column.kind == TQyxGridColumn::Kind::Image) {
            const QIcon icon = image(index.row(), index.column());
            if (!icon.isNull())
                return icon;
        }
        return QVariant();
    case Qt::BackgroundRole: {
        // Background, foreground and font each call the styler separately, so painting one cell
        // can run it three times.
        const TQyxCellStyle style = cellStyle(index.row(), index.column(), false);
        return style.background.isValid() ? QVariant(style.background) : QVariant();
    }
    case Qt::ForegroundRole: {
        const TQyxCellStyle style = cellStyle(index.row(), index.column(), false);
        return style.text.isValid() ? QVariant(style.text) : QVariant();
    }
    case Qt::FontRole: {
        if (!m_styler || !cellStyle(index.row(), index.column(), false).bold)
            return QVariant();
        QFont font;
        font.setBold(true);
        return font;
    }
    default:
        return QVariant();
    }
}

QVariant TQyxDataSetModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal) {
        if (section < 0 || section >= m_columns.size())
            return QVariant();
        if (role == Qt::DisplayRole)
            return m_columns.at(section).caption;
        return QVariant();
    }
    // Vertical headers number the rows from 1.
    if (role == Qt::DisplayRole && section >= 0 && section < m_rowCount)
        return section + 1;
    return QVariant();
}

Qt::ItemFlags TQyxDataSetModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

double TQyxDataSetModel::summaryValue(int column, TQyxGridColumn::Summary summary, const int *rows,
                                      int count) const
{
    using Summary = TQyxGridColumn::Summary;
    const int field = fieldOf(column);
    if (summary == Summary::None || field < 0 || !m_dataSet)
        return 0;
    // When rows is null the whole view is used and count is ignored. Otherwise rows holds count
    // view-row indices, and out-of-range ones are skipped.
    const int n = rows ? count : m_rowCount;
    double sum = 0;
    int values = 0;
    for (int i = 0; i < n; ++i) {
        const int row = rows ? rows[i] : i;
        if (row < 0 || row >= m_rowCount)
            continue;
        const QVariant v = m_dataSet->value(row, field);
        // Nulls neither add to the sum nor count as values, so Average divides by non-null values
        // only: 4, null and 6 give 10 / 2 = 5.
        if (isNull(v))
            continue;
        ++values;
        if (summary != Summary::Count)
            sum += v.typeId() == QMetaType::Bool ? (v.toBool() ? 1 : 0) : v.toDouble();
    }
    switch (summary) {
    case Summary::Sum:
        return sum;
    case Summary::Average:
        // No non-null values gives 0 rather than a division by zero.
        return values ? sum / values : 0;
    case Summary::Count:
        return values;
    case Summary::None:
        break;
    }
    return 0;
}

QString TQyxDataSetModel::summaryText(int column, TQyxGridColumn::Summary summary, const QString &format,
                                      const int *rows, int count) const
{
    if (column < 0 || column >= m_columns.size() || summary == TQyxGridColumn::Summary::None)
        return QString();
    const TQyxGridColumn &c = m_columns.at(column);
    return TQyxDisplayFormat::summaryText(summaryValue(column, summary, rows, count), summary, format, c.kind,
                                          c.displayFormat);
}

QString TQyxDataSetModel::footerText(int column) const
{
    if (column < 0 || column >= m_columns.size())
        return QString();
    const TQyxGridColumn &c = m_columns.at(column);
    if (c.footer == TQyxGridColumn::Summary::None)
        return QString();
    // A cached text stays until a reset or row change clears it. The cache is mutable so that this
    // const getter can fill it.
    const auto it = m_footerCache.constFind(column);
    if (it != m_footerCache.cend())
        return *it;
    // The footer always summarizes the whole view, hence the null row list.
    const QString text = summaryText(column, c.footer, c.footerFormat, nullptr, 0);
    m_footerCache.insert(column, text);
    return text;
}
