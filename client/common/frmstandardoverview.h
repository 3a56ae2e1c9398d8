#pragma once

#include "common/frmstandard.h"
#include "toolkit/qyxgridreport.h"

class TQyxGrid;

// The base of the read-only list windows: a standard window whose body is one grid, with "F2 : AFDRUKKEN"
// (print preview of the grid), "F3 : EXPORT EXCEL" and the inherited "F12 : AFSLUITEN". A derived window
// binds the grid to its data set, sets its columns and report, and adds its own commands.
class TfrmStandardOverview : public TfrmStandard {
    Q_OBJECT
public:
    explicit TfrmStandardOverview(TWindowContext *context = nullptr, QWidget *parent = nullptr);

    TQyxGrid *cxGrid() const { return m_grid; }
    TQyxGridReport &report() { return m_report; }

    virtual void acPrintExecute(); // F2: modal preview; errors ignored
    void acExportExecute();        // F3: save dialog, overwrite question, export; errors ignored
    // The export without the dialog (tests and fixed-name callers); true when written.
    bool exportTo(const QString &fileName, bool askOverwrite);

private:
    TQyxGrid *m_grid;
    TQyxGridReport m_report;
};
