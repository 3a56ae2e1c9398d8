#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QDate>
#include <QList>
#include <QMap>

class QAction;
class QChartView;
class TShellContext;
class TdmKVZClient;

// "DAGSTAAT VERKOOP": the grower's sales over a period with their amounts, the revenue per day as bars above
// the grid, printable (and as PDF) as the sales statement.
class TfrmTransactionListProducer : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmTransactionListProducer(TdmKVZClient &dm, TShellContext &shell, int growerId,
                                QWidget *parent = nullptr);
    ~TfrmTransactionListProducer() override;

    int GrowerID() const { return m_growerId; }
    QDate StartDate() const { return m_start; }
    QDate EndDate() const { return m_end; }
    QAction *acSelectPeriod() const { return m_acSelectPeriod; }
    QChartView *chtRevenue() const { return m_chart; }

    void PrepareOpening();
    // Reloads the grower's sales of the period; false when it failed (logged).
    bool RefreshDataSet(const QDate &start, const QDate &end);
    // "F4 : SELECTEER PERIODE": a new period from the period dialog, then reloads.
    void acSelectPeriodExecute();
    // F2: the statement's heading, then the grid's preview.
    void acPrintStatementExecute();
    // The statement as F2 prints it, written as PDF.
    bool PrintStatementToPdf(const QString &fileName);
    QString StatementTitle() const;
    // The amounts summed per sale day, as the bars show them.
    QMap<QDate, double> RevenuePerDay() const;

    static QList<TQyxGridColumn> Columns();

private:
    void updateChart();

    TdmKVZClient &m_dm;
    TShellContext &m_shell;
    int m_growerId;
    QDate m_start;
    QDate m_end;
    QAction *m_acSelectPeriod;
    QChartView *m_chart;
};

// Opens the window modally for the grower and period and frees it; false when it failed (logged).
bool OpenTransactionListProducer(TdmKVZClient &dm, TShellContext &shell, int growerId, const QDate &start,
                                 const QDate &end);
