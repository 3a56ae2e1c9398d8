#pragma once

#include "data/user.h"

#include <QDialog>
#include <QVariantMap>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class TQyxTitlePanel;
class TQyxToolBar;
class TdmKVZClient;

// The log-on dialog: user and password, "AUTOMATISCH OPSLAAN GEBRUIKER EN WACHTWOORD", F2 log on, F12/Esc
// end. It stays open until the server answers outcome 0.
class TfrmAanmelden : public QDialog {
    Q_OBJECT
public:
    explicit TfrmAanmelden(TdmKVZClient &dm, QWidget *parent = nullptr);
    ~TfrmAanmelden() override;

    QLineEdit *edUser() const { return m_edUser; }
    QLineEdit *edPassword() const { return m_edPassword; }
    QCheckBox *cbAutoSave() const { return m_cbAutoSave; }
    QLabel *lblApplication() const { return m_lblApplication; }
    QLabel *lblConnect() const { return m_lblConnect; }
    QLabel *lblError() const { return m_lblError; }
    TQyxToolBar *toolbar() const { return m_toolbar; }

    // Set by LoginUser when "user=" and "pass=" came on the command line: showing the dialog runs F2.
    void setAutoLogon(bool on) { m_autoLogon = on; }
    bool result() const { return m_result; }
    // The user of the completed log-on (once).
    std::unique_ptr<TUser> takeUser() { return std::move(m_user); }

    void acOKExecute();
    void acAnnulerenExecute();
    // The data module's log-on notification.
    void HandleAstaLoginResult(bool verified, int userType, int loginResult, const QVariantMap &params);

protected:
    void showEvent(QShowEvent *event) override;

private:
    TdmKVZClient &m_dm;
    std::unique_ptr<TUser> m_user;
    QLineEdit *m_edUser;
    QLineEdit *m_edPassword;
    QCheckBox *m_cbAutoSave;
    QLabel *m_lblApplication;
    QLabel *m_lblConnect;
    QLabel *m_lblError;
    TQyxTitlePanel *m_pnlTitle;
    TQyxToolBar *m_toolbar;
    bool m_autoLogon = false;
    bool m_result = false;
};

// Shows the log-on dialog; true when the log-on completed, with `user` holding the logged-on user.
bool LoginUser(TdmKVZClient &dm, bool allowAutoSave, std::unique_ptr<TUser> &user);
// Configures the socket and connects; true when that raised nothing. The server's answer arrives by signal.
bool ConnectAstaClient(TdmKVZClient &dm, const QString &address, const QString &userName,
                       const QString &password);
// A dotted IPv4 address by the log-on's rules; any other text is used as a host name.
bool IsIPv4Address(const QString &text);
