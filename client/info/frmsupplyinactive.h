#pragma once

#include "common/frmstandard.h"
#include "toolkit/qyxgridtypes.h"

#include <QList>

class QAction;
class TQyxGrid;
class TShellContext;
class TdmKVZClient;

// "INACTIEVE AANVOER": the grower's unsold lots with a quantity left, and what becomes of the selected ones:
// collected (F2), brought in again (F3), on the OVERLIJST list (F4) or dumped (F5). The server changes all
// selected lots or none (spSetSupplyStatus).
class TfrmSupplyInActive : public TfrmStandard {
    Q_OBJECT
public:
    TfrmSupplyInActive(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmSupplyInActive() override;

    // The statuses the commands set.
    enum Choice { Collect = 5, BringInAgain = 6, Overlijst = 7, Dump = 8 };

    TQyxGrid *cxGrid() const { return m_grid; }
    QAction *acCollect() const { return m_acCollect; }
    QAction *acBringInAgain() const { return m_acBringInAgain; }
    QAction *acOverlijst() const { return m_acOverlijst; }
    QAction *acDump() const { return m_acDump; }

    // Asks the command's question, then gives the selected lots the status; true when the server changed
    // them. Refused lots are shown to the user, failures logged; the list is refetched either way.
    bool SelectedSupplyUpdate(int status);
    // The lot numbers of the selected rows, in display order.
    QList<qint64> SelectedLots() const;

    static QList<TQyxGridColumn> Columns();
    static QString Question(int status);
    static const QString InactiveFilter;

private:
    TdmKVZClient &m_dm;
    TQyxGrid *m_grid;
    QAction *m_acCollect;
    QAction *m_acBringInAgain;
    QAction *m_acOverlijst;
    QAction *m_acDump;
};

// Refetches the grower's lots, shows the inactive ones modally and removes the filter again afterwards;
// false when it failed (logged).
bool OpenSupplyInActive(TdmKVZClient &dm, TShellContext &shell);
