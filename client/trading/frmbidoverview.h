#pragma once

#include "common/frmstandard.h"
#include "kit/clientdataset.h"
#include "trading/bidpreview.h"

#include <QList>
#include <QTimer>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TBidLadder;
class TQyxDateEdit;
class TQyxGrid;
class TQyxLegend;
class TShellContext;
class TdmKVZClient;

// "BIEDINGEN OVERZICHT": the grower's lots with boxes left; for the focused lot the bids with the boxes the
// matching would grant now (and the ladder of them), and the lot's bid prices beside the block of like
// lots. It follows the sale day live: bid broadcasts rebuild the list at once, and in a trading period the
// window becomes "VERHANDELEN" with the acceptance command.
class TfrmBidOverview : public TfrmStandard {
    Q_OBJECT
public:
    TfrmBidOverview(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmBidOverview() override;

    // Subscriptions, the current trading state, the grids bound, the sale date and its filter, the lots
    // refetched: everything before the window is shown.
    void PrepareOpening();

    TQyxDateEdit *dtSellDate() const { return m_dtSellDate; }
    QToolButton *btnNoSellDate() const { return m_btnNoSellDate; }
    TQyxLegend *legend() const { return m_legend; }
    TQyxGrid *grdSupply() const { return m_grdSupply; }
    TQyxGrid *grdBids() const { return m_grdBids; }
    TBidLadder *ladder() const { return m_ladder; }
    QGroupBox *pnlBids() const { return m_pnlBids; }
    QLineEdit *edPercentage() const { return m_edPercentage; }
    QLineEdit *edAvgPriceSelf() const { return m_edAvgPriceSelf; }
    QLineEdit *edAvgPriceTotal() const { return m_edAvgPriceTotal; }
    QLineEdit *edDifference() const { return m_edDifference; }
    QWidget *pnlTradeActive() const { return m_pnlTradeActive; }
    QLabel *lblTradeActive() const { return m_lblTradeActive; }
    QWidget *pnlHide() const { return m_pnlHide; }
    QAction *acAcceptBid() const { return m_acAcceptBid; }
    QAction *acActivateBid() const { return m_acActivateBid; }
    QAction *acAcceptCurrentBid() const { return m_acAcceptCurrentBid; }
    kit::ClientDataSet &asdBids() { return m_asdBids; }
    double OwnAveragePrice() const { return m_ownAverage; }

    // The lots filter from the sale date ("splTotalAmount > 0" and the date when one is chosen), then the
    // bids with the figures.
    void ApplyDateFilter();
    // Focus moved to another lot.
    void SetSelectedRecord();
    // Rebuilds the bid list (and the ladder) of the focused lot; the block figures too unless skipped.
    void RenewBids(bool skipFigures);
    void SetBiedPrijsEigenAanvoer(double price);
    // The block figures of the focused lot from the server; a failure keeps the previous ones.
    void UpdateBiedPercentage();
    // F3 and F4 follow the focused bid.
    void BidFocusChanged();

    // F2: the acceptance window for the grower's active bids.
    void acAcceptBidExecute();
    // F3: a bid the auctioneer switched off, active again after the grower confirms.
    void ActivateSelectedBid();
    // F4: the focused bid of a lot sold directly, sold at once.
    void acAcceptCurrentBidExecute();
    // The trading state of the shell changed (0 none, 2 a trading period runs).
    void KVZServerStateChanged();
    void UpdateTradePeriodText();

signals:
    // The bid list and the ladder were rebuilt.
    void bidsRenewed();

private:
    // The focused lot's values the grants rest on; lot -1 when there is none.
    TPreviewLot previewLot() const;
    void buildWidgets();
    void connectToEvents();
    void refetchLotsAndBids();
    void refetchLots();
    void acceptBids(const QList<qint64> &bids);
    void restoreTitle();
    bool trading() const;

    TdmKVZClient &m_dm;
    TShellContext &m_shell;
    kit::ClientDataSet m_asdBids;
    QList<TPreviewBid> m_preview;
    double m_ownAverage = 0;
    qint64 m_shownLot = -1;
    TPreviewLot m_shownFor; // the lot as the list was last built for it
    QTimer m_renewTimer;
    QTimer m_figuresTimer;
    QString m_previousLotFilter;
    bool m_previousLotFiltered = false;

    TQyxDateEdit *m_dtSellDate = nullptr;
    QToolButton *m_btnNoSellDate = nullptr;
    TQyxLegend *m_legend = nullptr;
    TQyxGrid *m_grdSupply = nullptr;
    TQyxGrid *m_grdBids = nullptr;
    TBidLadder *m_ladder = nullptr;
    QGroupBox *m_pnlBids = nullptr;
    QLineEdit *m_edPercentage = nullptr;
    QLineEdit *m_edAvgPriceSelf = nullptr;
    QLineEdit *m_edAvgPriceTotal = nullptr;
    QLineEdit *m_edDifference = nullptr;
    QWidget *m_pnlTradeActive = nullptr;
    QLabel *m_lblTradeActive = nullptr;
    QWidget *m_pnlHide = nullptr;
    QAction *m_acAcceptBid = nullptr;
    QAction *m_acActivateBid = nullptr;
    QAction *m_acAcceptCurrentBid = nullptr;
};

// Opens the overview modally behind the progress window; false after a failure (logged).
bool OpenBidOverview(TdmKVZClient &dm, TShellContext &shell);
