#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QList>

class QAction;
class QMenu;
class TQyxQuantumgridLayout;
class TShellContext;
class TdmKVZClient;

// "OPENSTAANDE VRAAG VAN KOPERS": the buyers' open supply requests (SpOverviewSupplyRequest). The grower
// takes a request at the buyer's price ("F4 : ACCEPTEER BIEDPRIJS", which makes the server sell a new lot at
// once) or answers with an own price ("F5 : PLAATS TEGENBOD", also a double click); "F6 : VERVERSEN" reloads,
// "F8 : LAY-OUT" saves the column layout to LAYOUT_VRAAG.INI in the program folder.
class TfrmSupplyRequest : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmSupplyRequest(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmSupplyRequest() override;

    QAction *acAccept() const { return m_acAccept; }
    QAction *acCounterOffer() const { return m_acCounterOffer; }
    QAction *acRefresh() const { return m_acRefresh; }
    QAction *acDelete() const { return m_acDelete; }
    QAction *acSaveLayout() const { return m_acSaveLayout; }
    QMenu *pmGrid() const { return m_pmGrid; }
    TQyxQuantumgridLayout *QyxQuantumgridLayout1() const { return m_layout; }

    // Set while the list is reloaded or a command runs: F6 is off and reloads are skipped.
    bool Busy() const { return m_busy; }

    // Styles the window, switches F4/F5 on and F7 off, hides who asked and who answered, maximizes it.
    void PrepareOpening();
    // The list afresh from the server, on the request it stood on when that is still there.
    void RefreshSupplyRequests();
    // Sends the grower's price for the current request; false (logged, told) when the server refused.
    bool UpdateSupplierPrice(double price);
    void acAcceptExecute();       // F4
    void acCounterOfferExecute(); // F5
    void acRefreshExecute();      // F6
    void acSaveLayoutExecute();   // F8

    // The current request's number, 0 when there is none.
    int CurrentRequestId() const;
    static QList<TQyxGridColumn> Columns();
    static QString LayoutFileName();
    // A price as the questions show it: the system's number format.
    static QString PriceText(double price);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void setBusy(bool busy);
    // The current request's price and counter price; false when the list is closed or empty.
    bool currentPrices(double &price, double &supplierPrice) const;

    TdmKVZClient &m_dm;
    TShellContext &m_shell;
    QAction *m_acAccept;
    QAction *m_acCounterOffer;
    QAction *m_acRefresh;
    QAction *m_acDelete;
    QAction *m_acSaveLayout;
    QMenu *m_pmGrid;
    TQyxQuantumgridLayout *m_layout;
    bool m_busy = false;
    bool m_shown = false;
};

// Opens the window modally on the open requests and frees it afterwards; false when it failed (logged).
bool OpenSupplyRequest(TdmKVZClient &dm, TShellContext &shell);
