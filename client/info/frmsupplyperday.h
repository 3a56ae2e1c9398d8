#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QList>

class QToolButton;
class TQyxDateEdit;
class TQyxLookupCombo;
class TShellContext;
class TdmKVZClient;

// "AANVOER AANGELEVERD PER DAG": the grower's lots delivered for one sale date (SpOverviewSupplyPerDay),
// optionally of one location.
class TfrmSupplyPerDay : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmSupplyPerDay(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmSupplyPerDay() override;

    TQyxDateEdit *dtSellDate() const { return m_dtSellDate; }
    TQyxLookupCombo *edLocation() const { return m_edLocation; }
    QToolButton *btnClearLocation() const { return m_btnClearLocation; }

    // The list of the chosen date afresh, filtered on the chosen location; without one, unfiltered.
    // Failures leave the grid as the data set holds it.
    void LoadSupplyPerDay();

    static QList<TQyxGridColumn> Columns();

private:
    TdmKVZClient &m_dm;
    TShellContext &m_shell;
    TQyxDateEdit *m_dtSellDate;
    TQyxLookupCombo *m_edLocation;
    QToolButton *m_btnClearLocation;
};

// Shows the window modally (today's list), frees it and closes the list; false when it failed (logged).
bool OpenSupplyPerDay(TdmKVZClient &dm, TShellContext &shell);
