#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QDateTime>
#include <QList>

#include <functional>

class QAction;
class QRadioButton;
class TQyxGrid;
class TShellContext;
class TdmKVZClient;

// What the dump window shares with the return window, whose list has the same fields.
namespace hall {
// DATUM, LOCATIE, PARTIJ, HAL (sorted ascending), AANTAL, FUST, INHOUD, TOTAAL, CULTIVAR, GROEP, MAAT, NAAM,
// TELNR.
QList<TQyxGridColumn> ListColumns();
// The radio buttons in a row above the window's grid.
void InsertRadioBar(QWidget *pnlMain, const QList<QRadioButton *> &buttons);
// A window-wide key without a button of its own.
QAction *AddKeyAction(QWidget *window, Qt::Key key, std::function<void()> handler);
// PARTIJ of the grid's data row, 0 when it has none.
qint64 LotOfRow(const TQyxGrid *grid, int row);
// Takes the lots out of the hall in one server call, all or none: dumped (retour false) or collected by the
// grower (true). False with the server's reasons in refused when it refused them; throws on a failed call.
bool TakeOutOfHall(TdmKVZClient &dm, const QList<qint64> &lots, bool retour, QString &refused);
} // namespace hall

// "AANVOER UIT HAL WELKE GESTORT MOET WORDEN": the lots in the hall their growers chose to have dumped, or
// those dumped before; F4 takes the current lot out of the hall (spDumpSupply).
class TfrmSupplyDump : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmSupplyDump(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmSupplyDump() override;

    QRadioButton *rbTeStorten() const { return m_rbTeStorten; }
    QRadioButton *rbReedsGestort() const { return m_rbReedsGestort; }
    QAction *acDump() const { return m_acDump; }
    QAction *acF5() const { return m_acF5; }
    QAction *acF6() const { return m_acF6; }

    // Opens the list the radio buttons choose and enables F4 for the lots still to dump. Failures are
    // logged and leave the list closed.
    void Reload();
    // F4: asks, then dumps the current lot and reloads; true when the server took it out of the hall.
    bool acDumpExecute();
    // The lot out of the hall without a question (the server refuses a lot not due); true when it left.
    bool DumpSupply(qint64 lot);
    // The lot of the focused row, 0 for none.
    qint64 CurrentLot() const;

    // The print preview's title at `now`, after the list shown.
    QString PrintTitle(const QDateTime &now) const;
    void acPrintExecute() override;

    static QList<TQyxGridColumn> Columns();
    static QString DumpQuestion(qint64 lot);

private:
    TdmKVZClient &m_dm;
    QRadioButton *m_rbTeStorten;
    QRadioButton *m_rbReedsGestort;
    QAction *m_acDump;
    QAction *m_acF5;
    QAction *m_acF6;
};

// Shows the window modally with the lots still to dump, then frees it and closes the list; false when it
// failed (logged).
bool ShowSupplyDump(TdmKVZClient &dm, TShellContext &shell);
