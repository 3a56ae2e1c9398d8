#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QList>

class QAction;
class TdmKVZClient;
class TWindowContext;

// "KOPERS PER PARTIJ": the buyers of one lot the user names ("F4 : PARTIJ NUMMER"), with their boxes and
// waybill numbers. The server answers only for lots of growers the session may act for.
class TfrmSupplySoldInfo : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmSupplySoldInfo(TdmKVZClient &dm, TWindowContext *context, QWidget *parent = nullptr);
    ~TfrmSupplySoldInfo() override;

    QAction *acLotNumber() const { return m_acLotNumber; }

    void PrepareOpening();
    // Asks for lot numbers until one has buyers or the user cancels.
    void AskLotNumber();
    // F2: only with buyers shown; the window title and the time of printing head the report.
    void acPrintInfoExecute();
    QString ReportTitle() const;

    static QList<TQyxGridColumn> Columns();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    TdmKVZClient &m_dm;
    QAction *m_acLotNumber;
    bool m_shown = false;
};

// Opens the window modally and frees it; false when it failed (logged).
bool OpenSupplySoldInfo(TdmKVZClient &dm, TWindowContext *context);
