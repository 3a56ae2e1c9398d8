#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QList>

class QAction;
class TShellContext;
class TdmKVZClient;

// "VEILING AANVOER ZONDER HAL LOCATIE": the sent lots that have no hall location yet (SpOverviewNoHall).
// Lots that never arrived are deleted here (F5); the server keeps every lot with bids or sales.
class TfrmSupplyNoHall : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmSupplyNoHall(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmSupplyNoHall() override;

    QAction *acEditHall() const { return m_acEditHall; }
    QAction *acDelete() const { return m_acDelete; }

    // The lot numbers of the selected data rows, in display order.
    QList<qint64> SelectedLots() const;
    // Asks, then deletes the selected lots one by one and fetches the list again; a lot the server keeps
    // is logged. Returns the number deleted (0 when nothing was selected or the question was declined).
    int acDeleteExecute();

    static QList<TQyxGridColumn> Columns();
    static const QString DeleteQuestion;

private:
    TdmKVZClient &m_dm;
    QAction *m_acEditHall;
    QAction *m_acDelete;
};

// Fetches the list behind the progress window and shows it modally on its first row, or says there is
// none; false when it failed (logged) or there was nothing to show.
bool ShowSupplyNoHall(TdmKVZClient &dm, TShellContext &shell);
