#pragma once

#include "common/frmstandard.h"

class QLineEdit;
class TUser;
class TdmKVZClient;
class TQyxGrid;
class TQyxToolBar;

// "SELECTEER GEBRUIKER": the sub-users of the logged-on account (SpOverviewSubNrsByUserID) with a name
// search; F2, Enter or a double click choose the current row, F12 closes without a choice.
class TfrmEndUser : public TfrmStandard {
    Q_OBJECT
public:
    explicit TfrmEndUser(TdmKVZClient &dm, QWidget *parent = nullptr);

    QLineEdit *edZoek() const { return m_edZoek; }
    TQyxGrid *grid() const { return m_grid; }
    TQyxToolBar *commands() const { return toolbar(); }
    bool chosen() const { return m_chosen; }

    // The name search: "Upper(usrName) like '%TEXT%'", none for an empty text.
    void edZoekChange();
    static QString NameFilter(const QString &text);
    void acOKExecute();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TdmKVZClient &m_dm;
    QLineEdit *m_edZoek;
    TQyxGrid *m_grid;
    bool m_chosen = false;
};

// The sub-user picker for `accountUserId`: the chosen grower's number, or -1 (none chosen, no sub-users -
// then "Geen sub-gebruikers gevonden!" - or an error). The sub-user list is closed afterwards.
int SelectEndUser(TdmKVZClient &dm, int accountUserId);

// The sub-user picker of supply entry for `acting` (the grower acted for): the list of the logged-on account
// (LoginUserID) is opened when it is not open, and its row starts on the acting grower. True when a row was
// chosen: it stays current for the caller. Cancel puts the row back on the acting grower. Failures: false.
bool OpenEindGebruikers(TdmKVZClient &dm, const TUser &acting);
