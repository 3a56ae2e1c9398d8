#pragma once

#include "toolkit/qyxgridtypes.h"

#include <QAbstractItemModel>
#include <QHash>
#include <vector>

class TQyxDataSetModel;

// The grid's order over a TQyxDataSetModel without touching the data set's own order: rows ordered by the
// group columns, then the sort columns, then the data set's order; with group columns a tree of group rows
// ("CAPTION : value (count)") over the data rows, each group optionally closed by a group-footer row with the
// per-group summaries. Keys are computed once per rebuild (text as case-folded ranks), so sorting compares
// numbers only.
class TQyxGroupModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum class RowKind { Data = 0, Group = 1, GroupFooter = 2 };
    enum Role {
        RowKindRole = Qt::UserRole + 2, // int(RowKind), same number as TQyxDataSetModel::RowKindRole
        LevelRole,                      // group depth of group and group-footer rows
        PositionRole,                   // data rows: the position in view order
    };
    struct Key {
        int column = -1; // source column
        bool descending = false;
    };

    explicit TQyxGroupModel(TQyxDataSetModel *source, QObject *parent = nullptr);
    TQyxDataSetModel *sourceModel() const { return m_source; }

    // Group columns outermost first, then the sort keys; a column in both orders by its group key.
    void setOrdering(const QList<Key> &groups, const QList<Key> &sort);
    QList<Key> groupKeys() const { return m_groups; }
    QList<Key> sortKeys() const { return m_sort; }
    bool isGrouped() const { return !m_groups.isEmpty(); }
    void setGroupFootersVisible(bool on);
    bool groupFootersVisible() const { return m_groupFooters; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // --- data rows by position in view order (collapsed groups included)
    int dataRowCount() const { return int(m_order.size()); }
    int sourceRow(int position) const;
    int positionOf(int sourceRow) const; // -1 when absent
    QModelIndex indexOfPosition(int position, int column = 0) const;
    RowKind rowKind(const QModelIndex &index) const;
    int positionOf(const QModelIndex &index) const; // -1 for group and footer rows

    // --- groups
    int groupCount() const { return int(m_groupNodes.size()); }
    int groupOf(const QModelIndex &index) const; // group and group-footer rows; -1 otherwise
    int leafGroupOf(int position) const;         // innermost group of a data row; -1 when not grouped
    int parentGroup(int group) const;
    int groupLevel(int group) const;
    int groupRowCount(int group) const; // data rows in the group
    QModelIndex indexOfGroup(int group, int column = 0) const;
    QString groupText(int group) const;
    // The group's values from the outermost group down, as one text (identifies it across rebuilds).
    QString groupPath(int group) const;
    QString groupFooterText(int group, int column) const;

private:
    struct KeyColumn {
        int column = -1;
        bool descending = false;
        bool real = false;
        bool text = false;
        std::vector<qint64> ints; // per source row; text: rank of the case-folded value
        std::vector<double> reals;
        std::vector<quint8> nulls;
        QStringList rankText; // text: the case-folded value per rank
        int compare(int a, int b) const;
        bool sameAsStored(int row, const QVariant &value) const;
    };
    struct GroupNode {
        int parent = -1;
        int level = 0;
        int row = 0; // row under its parent (or the root)
        int begin = 0;
        int end = 0;
        int column = -1;
        std::vector<int> children; // subgroups (not for the innermost level)
    };

    void rebuild();
    void buildKeys();
    KeyColumn makeKey(const Key &key) const;
    void onSourceAboutToBeReset();
    void onSourceReset();
    void onSourceDataChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight,
                             const QList<int> &roles);
    int childRowsOfGroup(int group) const;

    TQyxDataSetModel *m_source;
    QList<Key> m_groups;
    QList<Key> m_sort;
    bool m_groupFooters = false;
    bool m_resetting = false;

    std::vector<KeyColumn> m_keys; // group keys first
    std::vector<int> m_order;      // position -> source row
    std::vector<int> m_position;   // source row -> position
    std::vector<int> m_leafOf;     // position -> innermost group
    std::vector<GroupNode> m_groupNodes;
    std::vector<int> m_topGroups;
    mutable QHash<qint64, QString> m_footerCache;
};
