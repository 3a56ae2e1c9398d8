#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QList>

class TQyxLegend;
class TShellContext;
class TdmKVZClient;

// "AANVOER OVERZICHT": all the grower's lots (tblSupplyFilteredKweker) with their sale channel and price
// state in the lot lists' colours.
class TfrmSupplyOverview : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmSupplyOverview(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmSupplyOverview() override;

    TQyxLegend *legend() const { return m_legend; }
    static QList<TQyxGridColumn> Columns();

private:
    TQyxLegend *m_legend;
};

// Shows the grower's lots unfiltered and refetched, modally; the lot set's filter is put back afterwards.
// False when it failed (logged).
bool OpenSupplyOverview(TdmKVZClient &dm, TShellContext &shell);
