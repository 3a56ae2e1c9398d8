#include "toolkit/qyxquantumgridlayout.h"

#include "kit/error.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxini.h"

#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <vector>

namespace {

constexpr int NoInteger = -9999;

const QString KeyIndex = QStringLiteral("INDEX");
const QString KeyVisible = QStringLiteral("VISIBLE");
const QString KeyGroup = QStringLiteral("GROUP");
const QString KeySortOrder = QStringLiteral("SORTORDER");
const QString KeyWidth = QStringLiteral("WIDTH");

// One column's saved state; a key that is missing or unreadable leaves that part of the column alone.
struct Saved {
    QString fieldName;
    int position = -1; // the column's place when loading started
    bool hasSection = false;
    int index = NoInteger;
    bool hasVisible = false;
    bool visible = true;
    int group = NoInteger;
    int sortOrder = NoInteger;
    int width = NoInteger;
};

Saved readColumn(TQyxIni &ini, const QStringList &sections, const QString &fieldName, int position)
{
    Saved saved;
    saved.fieldName = fieldName;
    saved.position = position;
    saved.hasSection = !fieldName.isEmpty() && sections.contains(fieldName, Qt::CaseInsensitive);
    if (!saved.hasSection)
        return saved;
    ini.setSection(fieldName);
    saved.index = ini.ReadInteger(KeyIndex);
    saved.hasVisible = ini.ValueExists(KeyVisible);
    saved.visible = saved.hasVisible ? ini.ReadBool(KeyVisible) : true;
    saved.group = ini.ReadInteger(KeyGroup);
    saved.sortOrder = ini.ReadInteger(KeySortOrder);
    saved.width = ini.ReadInteger(KeyWidth);
    return saved;
}

QString errorText(const std::exception &error)
{
    if (const auto *kitError = dynamic_cast<const kit::Error *>(&error))
        return kitError->message();
    return QString::fromLocal8Bit(error.what());
}

} // namespace

TQyxQuantumgridLayout::TQyxQuantumgridLayout(QObject *parent) : QObject(parent) {}

void TQyxQuantumgridLayout::SaveLayout(const QString &fileName)
{
    if (!m_grid)
        return;
    try {
        TQyxIni ini;
        ini.setFileName(fileName);
        if (!ini.isBound())
            throw kit::Error(QStringLiteral("no file name"));
        const QList<TQyxGridColumn> columns = m_grid->columns();
        for (int i = 0; i < columns.size(); ++i) {
            const TQyxGridColumn &column = columns.at(i);
            // A column without a field has no section to live in.
            if (column.fieldName.trimmed().isEmpty())
                continue;
            ini.setSection(column.fieldName);
            ini.WriteInteger(KeyIndex, i);
            ini.WriteBool(KeyVisible, column.visible);
            ini.WriteInteger(KeyGroup, column.groupIndex < 0 ? -1 : column.groupIndex);
            ini.WriteInteger(KeySortOrder, int(column.sortOrder));
            ini.WriteInteger(KeyWidth, column.width);
        }
        const int count = int(columns.size());
        emit process(count, count - 1);
        emit process(0, 0);
    } catch (const std::exception &error) {
        emit errorMessage(QStringLiteral("SaveLayout : ") + errorText(error));
    }
}

void TQyxQuantumgridLayout::LoadLayout(const QString &fileName)
{
    if (!m_grid)
        return;
    try {
        TQyxIni ini;
        ini.setFileName(fileName);
        if (!ini.isBound())
            throw kit::Error(QStringLiteral("no file name"));
        // A missing file is nothing to load; one that is there but cannot be read is a failure.
        const QFileInfo info(ini.filePath());
        if (info.exists() && (!info.isFile() || !info.isReadable()))
            throw kit::Error(QStringLiteral("Cannot read %1").arg(ini.filePath()));
        const QStringList sections = ini.ReadSections();

        // The columns are taken once, so every column is restored exactly once whatever the moves do.
        const QList<TQyxGridColumn> columns = m_grid->columns();
        const int count = int(columns.size());
        QList<Saved> saved;
        saved.reserve(count);
        for (int i = 0; i < count; ++i)
            saved.append(readColumn(ini, sections, columns.at(i).fieldName, i));
        auto positionOf = [this](const Saved &column) { return m_grid->columnIndex(column.fieldName); };

        // Positions. A column without a saved INDEX keeps its place; the others fill the remaining places in
        // ascending saved INDEX. Moving in ascending target order never disturbs a column already placed.
        QList<int> placed; // entries of `saved` with an INDEX, in ascending INDEX (ties: current order)
        std::vector<char> slotTaken(size_t(count), 0);
        for (int i = 0; i < count; ++i) {
            if (saved.at(i).index == NoInteger)
                slotTaken[size_t(i)] = 1;
            else
                placed.append(i);
        }
        std::stable_sort(placed.begin(), placed.end(),
                         [&saved](int a, int b) { return saved.at(a).index < saved.at(b).index; });
        std::vector<int> target(size_t(count), -1);
        for (int i = 0; i < count; ++i)
            if (slotTaken[size_t(i)])
                target[size_t(i)] = i;
        int slot = 0;
        for (int entry : std::as_const(placed)) {
            while (slotTaken[size_t(slot)])
                ++slot;
            target[size_t(entry)] = slot;
            slotTaken[size_t(slot)] = 1;
        }
        std::vector<int> byTarget(size_t(count), 0);
        for (int i = 0; i < count; ++i)
            byTarget[size_t(target[size_t(i)])] = i;
        for (int position = 0; position < count; ++position) {
            const int from = positionOf(saved.at(byTarget[size_t(position)]));
            if (from >= 0 && from != position)
                m_grid->moveColumn(from, position);
        }

        // Grouping: first ungroup what the file says is not grouped, then group in ascending group position
        // so each column lands at its saved place among the grouped ones.
        QList<int> grouped;
        for (int i = 0; i < count; ++i) {
            const Saved &column = saved.at(i);
            if (column.group == NoInteger)
                continue;
            if (column.group < 0) {
                const int at = positionOf(column);
                if (at >= 0 && m_grid->columns().at(at).groupIndex >= 0)
                    m_grid->setColumnGroupIndex(at, -1);
            } else {
                grouped.append(i);
            }
        }
        std::stable_sort(grouped.begin(), grouped.end(),
                         [&saved](int a, int b) { return saved.at(a).group < saved.at(b).group; });
        for (int entry : std::as_const(grouped)) {
            const int at = positionOf(saved.at(entry));
            if (at >= 0 && m_grid->columns().at(at).groupIndex != saved.at(entry).group)
                m_grid->setColumnGroupIndex(at, saved.at(entry).group);
        }

        // Sorting: the file keeps no sort priority, so the columns that change are added in view order; those
        // that already sort as saved keep their place among the sort keys.
        QList<int> sorted;
        for (int i = 0; i < count; ++i) {
            const int order = saved.at(i).sortOrder;
            if (order == NoInteger || order < 0 || order > 2)
                continue;
            if (order == 0) {
                const int at = positionOf(saved.at(i));
                if (at >= 0 && m_grid->columns().at(at).sortOrder != TQyxGridColumn::SortOrder::None)
                    m_grid->setColumnSortOrder(at, TQyxGridColumn::SortOrder::None);
            } else {
                sorted.append(i);
            }
        }
        std::sort(sorted.begin(), sorted.end(),
                  [&target](int a, int b) { return target[size_t(a)] < target[size_t(b)]; });
        for (int entry : std::as_const(sorted)) {
            const int at = positionOf(saved.at(entry));
            const auto order = TQyxGridColumn::SortOrder(saved.at(entry).sortOrder);
            if (at >= 0 && m_grid->columns().at(at).sortOrder != order)
                m_grid->setColumnSortOrder(at, order);
        }

        // Visibility and width, with a progress report per column.
        for (int i = 0; i < count; ++i) {
            const Saved &column = saved.at(i);
            const int at = positionOf(column);
            if (at >= 0 && column.hasSection) {
                if (column.hasVisible)
                    m_grid->setColumnVisible(at, column.visible);
                if (column.width != NoInteger && column.width > 0)
                    m_grid->setColumnWidth(at, column.width);
            }
            emit process(i, count - 1);
        }
        emit process(0, 0);
    } catch (const std::exception &error) {
        emit errorMessage(QStringLiteral("LoadLayout : ") + errorText(error));
    }
}
