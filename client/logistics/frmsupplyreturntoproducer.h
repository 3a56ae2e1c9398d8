#pragma once

#include "common/frmstandardoverview.h"
#include "printing/waybilltext.h"
#include "toolkit/qyxgridtypes.h"

#include <QList>

class QAction;
class QRadioButton;
class TShellContext;
class TdmKVZClient;

// "AANVOER WELKE UIT HAL OPGEHAALD MOET WORDEN": the lots in the hall their growers collect, or those
// collected before. F4 takes the selected lots out of the hall, F5 does so after printing their return
// waybill; the server takes all selected lots or none.
class TfrmSupplyReturnToProducer : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmSupplyReturnToProducer(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmSupplyReturnToProducer() override;

    QRadioButton *rbOpteHalen() const { return m_rbOpteHalen; }
    QRadioButton *rbOpgehaald() const { return m_rbOpgehaald; }
    QAction *acReturnToProducer() const { return m_acReturnToProducer; }
    QAction *acReturnToProducerPrint() const { return m_acReturnToProducerPrint; }
    QAction *acF6() const { return m_acF6; }
    QAction *acF7() const { return m_acF7; }
    // The matrix printer's state for the return waybill (queue "kvz").
    TWaybillPrinter &Printer() { return m_printer; }

    // Opens the list the radio buttons choose and enables F4 and F5 for the lots still to collect.
    void Reload();
    // F4: after two questions the selected lots leave the hall without a waybill; true when they left.
    bool acReturnToProducerExecute();
    // F5: after the question the return waybill of the selected lots is printed on the queue, then the lots
    // leave the hall; true when they left. Without the queue nothing is printed or removed.
    bool acReturnToProducerPrintExecute();
    // PARTIJ of the selected rows above 0, in the selection's order.
    QList<qint64> SelectedLots() const;

    static QList<TQyxGridColumn> Columns();

private:
    bool TakeOut(const QList<qint64> &lots);

    TdmKVZClient &m_dm;
    TWaybillPrinter m_printer;
    QRadioButton *m_rbOpteHalen;
    QRadioButton *m_rbOpgehaald;
    QAction *m_acReturnToProducer;
    QAction *m_acReturnToProducerPrint;
    QAction *m_acF6;
    QAction *m_acF7;
};

// Shows the window modally with the lots still to collect, then frees it and closes the list; false when
// it failed (logged).
bool ShowSupplyReturnToProducer(TdmKVZClient &dm, TShellContext &shell);
