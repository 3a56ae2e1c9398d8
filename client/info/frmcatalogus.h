#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QList>

class QToolButton;
class TQyxDateEdit;
class TQyxLegend;
class TShellContext;
class TdmKVZClient;

// "CATALOGUS": every lot on offer of all growers (SpOverviewStandardCatalog), filtered on one sale date,
// coloured by sale channel; pointing at a lot's quality codes shows their descriptions in a balloon.
class TfrmCatalogus : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmCatalogus(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmCatalogus() override;

    TQyxDateEdit *dtCatalogDate() const { return m_dtCatalogDate; }
    QToolButton *btnClearDate() const { return m_btnClearDate; }
    TQyxLegend *legend() const { return m_legend; }

    // Set: only the lots of the date in the field remain; clear: the field is emptied and every date shows.
    void FilterDate(bool set);
    // The balloon of the KWL cell under the pointer (viewport position; outside the cells hides it).
    void GridMouseMove(const QPoint &viewportPos);
    // The grid row whose balloon shows, -1 for none.
    int BalloonRecord() const { return m_balloonRecord; }

    static QList<TQyxGridColumn> Columns();
    // The client-side filter for a sale date.
    static QString DateFilter(const QDate &date);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TdmKVZClient &m_dm;
    TQyxDateEdit *m_dtCatalogDate;
    QToolButton *m_btnClearDate;
    TQyxLegend *m_legend;
    int m_balloonRecord = -1;
    bool m_shown = false;
};

// Loads the catalogue and shows the window modally, then frees it; false when it failed (logged).
bool OpenCatalogus(TdmKVZClient &dm, TShellContext &shell);
