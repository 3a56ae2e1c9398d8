#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QList>

class QAction;
class QLineEdit;
class QToolButton;
class TQyxDateEdit;
class TQyxLookupCombo;
class TShellContext;
class TUser;
class TdmKVZClient;

// "VERKOCHTE AANVOER": the grower's sales per lot for a sale date and a location, with the sold-supply
// report ("AFDRUKKEN"). The server holds the query; the window sends the grower, the date, the location and
// the text of its filter bar, which the server parses and binds like any provider filter.
class TfrmSupplySold : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmSupplySold(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmSupplySold() override;

    TQyxDateEdit *dtSellDate() const { return m_dtSellDate; }
    QToolButton *btnCancelDate() const { return m_btnCancelDate; }
    TQyxLookupCombo *edLocation() const { return m_edLocation; }
    QLineEdit *edFilter() const { return m_edFilter; }
    QAction *acPrintSold() const { return m_acPrintSold; }

    // Styles the window, sets today's date and loads the list without the grid filter.
    void PrepareOpening();
    // Reloads from the server; with includeFilter the filter bar's text narrows the server's answer too.
    // False when it failed (logged).
    bool LoadSupplySold(bool includeFilter);
    // The filter bar's text as the grid's filter; a text the filter language refuses is logged and leaves
    // the rows as they were. True when applied.
    bool ApplyGridFilter(const QString &text);
    // The grid's current filter, "" without one.
    QString GridFilter() const;
    // "AFDRUKKEN": reload with the filter, the report's preview, reload without it.
    void acPrintSoldExecute();
    // The report as acPrintSoldExecute shows it, written as PDF instead of previewed.
    bool PrintSoldToPdf(const QString &fileName);

    static QList<TQyxGridColumn> Columns();
    // The auction's staff follow every grower's sales (-1) until they switch to one grower.
    static constexpr int EveryGrower = -1;
    static int GrowerParam(const TUser &user);

private:
    TdmKVZClient &m_dm;
    TShellContext &m_shell;
    TQyxDateEdit *m_dtSellDate;
    QToolButton *m_btnCancelDate;
    TQyxLookupCombo *m_edLocation;
    QLineEdit *m_edFilter;
    QAction *m_acPrintSold;
    bool m_loading = false;
};

// Opens the window modally and frees it; false when it failed (logged).
bool OpenSupplySold(TdmKVZClient &dm, TShellContext &shell);
