#pragma once

#include "toolkit/qyxframeddialog.h"

#include <QHash>
#include <QList>
#include <QStringList>

class QAction;
class TQyxGrid;
class TQyxTitlePanel;
class TQyxToolBar;
class TShellContext;
class TdmKVZClient;

// "BIEDINGEN ACCEPTEREN": the active bids on all the grower's lots, highest price first; the grower selects
// one or more (Ctrl, Shift) and F2 sells them at once through the server, every one or none.
class TfrmBidAccept : public TQyxFramedDialog {
    Q_OBJECT
public:
    static const QString HelpText;

    TfrmBidAccept(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmBidAccept() override;

    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }
    TQyxToolBar *toolbar() const { return m_toolbar; }
    TQyxGrid *grid() const { return m_grid; }
    bool BidsAccepted() const { return m_bidsAccepted; }

    // The selected bids' numbers in the grid's order.
    QList<qint64> SelectedBids() const;
    // F2: asks, checks the boxes of each lot, sells through the server and closes; a refusal leaves the
    // window open with what the server answered.
    void AcAcceptExecute();
    // F12.
    void acCancelExecute();
    // F1.
    void acHelpExecute();
    // The shell's trading state went to 0 while the window shows: the grower is told and it closes.
    void TradePeriodEnded();

private:
    TdmKVZClient &m_dm;
    TShellContext &m_shell;
    bool m_bidsAccepted = false;
    QHash<qint64, QStringList> m_lotNames; // lot -> cultivar, crop, group
    TQyxTitlePanel *m_pnlTitle;
    TQyxToolBar *m_toolbar;
    TQyxGrid *m_grid;
};

// Shows the acceptance window modally over the grower's active bids (the bid set's filter is restored
// afterwards); true when bids were sold. Failures are logged and give false.
bool OpenBidAccept(TdmKVZClient &dm, TShellContext &shell, QWidget *parent);
// The acceptance window while it is open, else nullptr.
TfrmBidAccept *OpenedBidAccept();
