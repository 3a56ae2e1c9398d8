#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QDate>
#include <QList>

class QToolButton;
class TQyxDateEdit;
class TdmKVZClient;

// "VRACHTBRIEVEN OVERZICHT": the lines printed on waybills (spOverviewVrachtbrieven), of one print date or of
// all, with a search by lot number.
class TfrmVrachtbrievenOverzicht : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmVrachtbrievenOverzicht(TdmKVZClient &dm, TWindowContext *context, QWidget *parent = nullptr);
    ~TfrmVrachtbrievenOverzicht() override;

    TQyxDateEdit *dtpVrachtbrieven() const { return m_dtpVrachtbrieven; }
    QToolButton *btnCancel() const { return m_btnCancel; }

    // The list of the date field's date, or of every date (the date field cleared first).
    void Load(bool withDate);
    // How many times the list was read, for the check that a date picked again does not read it again.
    int LoadCount() const { return m_loads; }
    // F6: asks a lot number and searches it.
    void acSearchExecute();
    // The lot in the list of every date; false (with the message) when the text is no lot or not found.
    bool SearchLot(const QString &text);

    static QList<TQyxGridColumn> Columns();

private:
    void DateChanged();

    TdmKVZClient &m_dm;
    TQyxDateEdit *m_dtpVrachtbrieven;
    QToolButton *m_btnCancel;
    QDate m_loadedDate; // @PRINTDATE of the last load; invalid for every date
    bool m_loading = false;
    int m_loads = 0;
};

// Shows the window maximised and modal for today and frees it; false when it failed (logged).
bool OpenVrachtbrievenOverzicht(TdmKVZClient &dm, TWindowContext *context);
