#pragma once

#include "data/user.h"
#include "toolkit/qyxframeddialog.h"

#include <memory>

class QLabel;
class QLineEdit;
class TQyxGrid;
class TdmKVZClient;
namespace kit {
class ClientDataSet;
}
class TQyxTitlePanel;
class TQyxToolBar;

// "SELECTEER GEBRUIKER": every user of tblUsers with searches on name and client number, F3 lookup by
// number; F2, Enter in the grid or a double click confirm, F12 and Esc cancel.
class TfrmUserSelect : public TQyxFramedDialog {
    Q_OBJECT
public:
    explicit TfrmUserSelect(TdmKVZClient &dm, QWidget *parent = nullptr);

    QLineEdit *edName() const { return m_edName; }
    QLineEdit *edClientNr() const { return m_edClientNr; }
    QLabel *lblConfirm() const { return m_lblConfirm; }
    TQyxGrid *grid() const { return m_grid; }
    TQyxToolBar *toolbar() const { return m_toolbar; }
    bool confirmed() const { return m_confirmed; }

    // The filter the two fields ask for.
    QString FilterText() const;
    static QString Pattern(const QString &input);
    // Applies FilterText when it differs from the applied filter; F2 follows whether rows remain.
    void ApplyFilter();
    // Enter in a search field.
    void SearchFieldEnter();
    // F3: asks a number and moves to the user with that client number.
    void acSearchNumberExecute();
    void FindClientNumber(const QString &text);
    void acOKExecute();
    void acCancelExecute();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateConfirmLabel();
    kit::ClientDataSet *users() const;

    TdmKVZClient &m_dm;

    TQyxTitlePanel *m_pnlTitle;
    QLineEdit *m_edName;
    QLineEdit *m_edClientNr;
    QLabel *m_lblConfirm;
    TQyxGrid *m_grid;
    TQyxToolBar *m_toolbar;
    bool m_confirmed = false;
    bool m_styled = false;
};

// The general user picker: on a confirmed choice that passes the checks, `user` (created when absent) acts
// for the chosen user and, unless keepValues, takes its values. Afterwards tblUsers is unfiltered.
bool OpenUserSelect(TdmKVZClient &dm, bool checkSupply, bool checkTransaction, std::unique_ptr<TUser> &user,
                    bool keepValues);
