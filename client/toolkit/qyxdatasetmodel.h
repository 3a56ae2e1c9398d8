#pragma once

#include "toolkit/qyxgridtypes.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QPointer>
#include <vector>

namespace kit {
class ClientDataSet;
}

// One flat table over a data set's view rows (its filtered and locally sorted rows, plus a row being
// inserted), one column per grid column in designed order. Texts are made per cell when asked for, never at
// reset. The data set's signals become resets (structure) and dataChanged (one row).
class TQyxDataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        RawValueRole = Qt::UserRole + 1, // the field's value as the data set holds it
        RowKindRole,                     // TQyxGroupModel::RowKind (always data rows here)
    };

    explicit TQyxDataSetModel(QObject *parent = nullptr);
    ~TQyxDataSetModel() override;

    void setDataSet(kit::ClientDataSet *dataSet);
    kit::ClientDataSet *dataSet() const;
    void setColumns(const QList<TQyxGridColumn> &columns);
    const QList<TQyxGridColumn> &columns() const { return m_columns; }
    void setCellStyler(TQyxCellStyler styler);
    bool hasCellStyler() const { return bool(m_styler); }

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // Direct access by source row and column, for the proxy, the delegates and the snapshot.
    QVariant rawValue(int row, int column) const;
    QString displayText(int row, int column) const;
    QIcon image(int row, int column) const;
    QVariant fieldValue(int row, const QString &fieldName) const;
    TQyxCellStyle cellStyle(int row, int column, bool selected) const;
    // The data set's field behind a column, -1 when it has none.
    int fieldOf(int column) const;
    // Summary of a column over the given rows (all rows when `rows` is null); nulls are left out.
    double summaryValue(int column, TQyxGridColumn::Summary summary, const int *rows, int count) const;
    QString summaryText(int column, TQyxGridColumn::Summary summary, const QString &format, const int *rows,
                        int count) const;
    // The footer under the whole view (cached until the rows change).
    QString footerText(int column) const;

signals:
    // Values changed that summaries depend on (after a reset or a changed row).
    void summariesChanged();

private:
    void onViewReset();
    void onRowChanged(int viewRow);
    void resolveFields();

    QPointer<kit::ClientDataSet> m_dataSet;
    QList<TQyxGridColumn> m_columns;
    TQyxCellStyler m_styler;
    int m_rowCount = 0;
    std::vector<int> m_fieldOf;        // per column
    QHash<QString, int> m_fieldByName; // lower-case name -> field
    mutable QHash<int, QString> m_footerCache;
    QList<QMetaObject::Connection> m_connections;
};
