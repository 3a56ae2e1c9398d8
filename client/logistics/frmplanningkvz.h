#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QDate>
#include <QList>

class QToolButton;
class TQyxDateEdit;
class TQyxLookupCombo;
class TShellContext;
class TdmKVZClient;

// "PLANNING KVZ": for one day and one auction location, the boxes each buyer receives per packaging and
// delivery address (spGetKVZPlanning), with the total number of boxes in the footer.
class TfrmPlanningKVZ : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmPlanningKVZ(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmPlanningKVZ() override;

    TQyxDateEdit *deDate() const { return m_deDate; }
    TQyxLookupCombo *edLocation() const { return m_edLocation; }
    QToolButton *btnReload() const { return m_btnReload; }

    // The date field's day fetched anew, then filtered on the chosen location on the client; without a
    // location every row shows. A failed call leaves the list closed (logged).
    void Load();
    // The footer's total boxes as shown.
    QString FooterTotal() const;

    static QList<TQyxGridColumn> Columns();

protected:
    void showEvent(QShowEvent *event) override;

private:
    TdmKVZClient &m_dm;
    TQyxDateEdit *m_deDate;
    TQyxLookupCombo *m_edLocation;
    QToolButton *m_btnReload;
    bool m_shown = false;
};

// Shows the planning of `date` for location 1 modally, then frees it and closes the planning; false when it
// failed (logged).
bool ShowPlanning(TdmKVZClient &dm, TShellContext &shell, const QDate &date);
