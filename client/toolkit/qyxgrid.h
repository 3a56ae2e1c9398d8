#pragma once

#include "toolkit/qyxgridtypes.h"

#include <QWidget>

namespace kit {
class ClientDataSet;
}
class QAbstractItemModel;
class QTreeView;
class QItemSelectionModel;
class TQyxBalloonHint;
class TQyxDataSetModel;
class TQyxGroupModel;

// The grid every list uses: a read-only view over one kit::ClientDataSet with columns bound to fields by
// name. The focused row is the data set's current row, both ways. Sorting and grouping (by column state)
// happen in the grid, never in the data set, so other users of a shared set keep its order; the data set's
// filter decides which rows exist. Broadcasts, filters, disable/enable controls and reopen keep the focused
// row where it still exists.
class TQyxGrid : public QWidget {
    Q_OBJECT
public:
    explicit TQyxGrid(QWidget *parent = nullptr);
    ~TQyxGrid() override;

    // --- binding and columns
    void setDataSet(kit::ClientDataSet *dataSet); // nullptr unbinds
    kit::ClientDataSet *dataSet() const;
    // Replaces the designed columns (their order is the designed order).
    void setColumns(const QList<TQyxGridColumn> &columns);
    // The columns in view order, with their current width, visibility, grouping and sort state.
    QList<TQyxGridColumn> columns() const;
    int columnCount() const;
    // By field name, -1 when absent (view position).
    int columnIndex(const QString &fieldName) const;
    // Layout changes (also what the user does with the header); each re-applies sorting/grouping.
    void moveColumn(int from, int to);
    void setColumnVisible(int column, bool visible);
    void setColumnWidth(int column, int width);
    void setColumnGroupIndex(int column, int groupIndex);                 // -1 ungroups
    void setColumnSortOrder(int column, TQyxGridColumn::SortOrder order); // adds to the sort keys in order
    void clearSorting();

    // --- look
    void setCellStyler(TQyxCellStyler styler);
    void setAlternatingRowColors(bool on);
    void setEmptyText(const QString &text);
    void setMultiSelect(bool on); // whole-row always; several rows with Ctrl/Shift when on
    // The shown columns share the width in proportion to their widths (no horizontal scrolling).
    void setFitColumnsToWidth(bool on);
    bool fitColumnsToWidth() const;
    void setFooterVisible(bool on);
    void setGroupFootersVisible(bool on);
    void setGroupsExpanded(bool expanded);       // all groups
    void setGroupByBoxText(const QString &text); // "Sleep de kolommen naar hier om te groeperen"
    QString groupByBoxText() const;
    bool footerVisible() const;
    bool groupFootersVisible() const;
    bool groupsExpanded() const;
    QString emptyText() const;
    bool multiSelect() const;

    // --- reading what is shown
    // The displayed text of data row `row` (view order, data rows only, 0-based) in `column`.
    QString displayText(int row, int column) const;
    int dataRowCount() const;             // data rows of the view (the data set's filtered rows)
    QString footerText(int column) const; // "" when the column has no footer
    // Group footer text of the group that contains data row `row`, innermost group.
    QString groupFooterText(int row, int column) const;
    TQyxCellStyle cellStyle(int row, int column) const;
    TQyxGridSnapshot snapshot() const;
    // The data row (view order) of the focused row, -1 for none; focusing moves the data set's cursor.
    int focusedRow() const;
    void setFocusedRow(int row);
    QList<int> selectedRows() const; // data rows, view order
    // The data set's view row shown as data row `row` (the grid sorts and groups on its own); -1 for none.
    int sourceRow(int row) const;
    void selectOnlyFocused();

    // --- incremental search (the column marked incrementalSearch): typed text locates the first row whose
    // displayed text starts with it (ignoring case).
    bool incrementalSearch(const QString &text);

    // --- balloon hint at a viewport position for `ms` milliseconds; a click hides it.
    void showBalloon(const QPoint &viewportPos, const QString &title, const QString &text, int ms);
    bool balloonVisible() const;

    TQyxBalloonHint *balloonHint() const;

    QTreeView *view() const;
    QAbstractItemModel *model() const; // the grouped, ordered tree the view shows
    TQyxGroupModel *groupModel() const;
    TQyxDataSetModel *dataSetModel() const; // the flat table under it

signals:
    void focusedRowChanged(int row);
    void rowDoubleClicked(int row);
    void enterPressed(int row);
    void layoutChanged(); // columns moved, resized, shown/hidden, grouped or sorted

public:
    class Private; // internal; public only so the grid's own helper widgets can name it

private:
    Private *d;
};
