#pragma once

#include "server/notification.h"
#include "server/user.h"

#include <QDateTime>
#include <QMainWindow>
#include <memory>

class QLabel;
class TQyxTitlePanel;

// The program's hub: header with application, user and helpdesk lines, the title panel and the menu pages.
// Its creation runs the log-on and the first data load (Login); it holds the logged-on user.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // --- start-up state
    bool LoggingEnabled = false;
    bool BarcodeFontLoaded = false;
    int MaxPhotoSize = 0;
    int FustCount = 0;
    std::unique_ptr<TUser> User;

    // The creation steps (style, user store, barcode font, "log" switch, subscriptions, Login, layout);
    // main() calls it once after construction. False when the user did not log on.
    bool FormCreate(const QStringList &arguments);
    // Log-on dialog, then the grower's data; false when the log-on was cancelled.
    bool Login();

    // --- header texts that other windows copy
    QLabel *lblApplication() const { return m_lblApplication; }
    QLabel *lblUser() const { return m_lblUser; }
    QLabel *lblHelpdesk() const { return m_lblHelpdesk; }
    QString titleText() const { return windowTitle(); }
    void ShowUserInfo();

    // --- values and notifications for the windows that listen
    int TradeState = 0;
    QDateTime TradingEndTime;
    Notification<const QString &> OnNextMatchText;
    Notification<> OnTradeStateChange;
    Notification<> OnTradingEndChange;

    // Subscribes to the data module's clock, next-match, server-mode, trading-progress and helpdesk
    // notifications.
    void SubscribeToDataModule();
    // The data module's connection-status notification: a drop after log-on tells the user and restarts.
    void ConnectionStatusChanged(bool active, const QString &text);
    // Asks "BENT U ZEKER DAT U DE GROVIQ WILT AFSLUITEN?"; true when the window may close.
    bool ConfirmClose();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void SetTitle(const QString &title);

    QLabel *m_lblApplication;
    QLabel *m_lblUser;
    QLabel *m_lblHelpdesk;
    TQyxTitlePanel *m_pnlTitle;
    bool m_lastActive = false;
    bool m_closeConfirmed = false;
};

// The process's main window (created by main, or by a test).
extern TfrmMain *frmMain;
