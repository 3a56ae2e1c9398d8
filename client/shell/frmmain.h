#pragma once

#include "data/shellcontext.h"
#include "data/user.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QMainWindow>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QSystemTrayIcon;
class TQyxMenuButton;
class TQyxTitlePanel;
class TdmKVZClient;
class TfrmMain;

// The main window as the subsystems' windows see it.
class TMainContext : public TShellContext {
    Q_OBJECT
public:
    explicit TMainContext(TfrmMain &main);

    QString applicationText() const override;
    QString userText() const override;
    QString helpdeskNumber() const override;
    QString titleText() const override;
    TUser *user() const override;
    std::unique_ptr<TUser> &userSlot() override;
    int fustCount() const override;
    void LoadGrowerData(TUser *user) override;
    bool OpenWindow(const QString &name) override;
    void ShowLastPriceCultivarSize(int cultivarId, int sizeId) override;

private:
    TfrmMain &m_main;
};

// The program's hub: header with application, user and helpdesk lines, the title panel and the four menu
// pages driven by F1-F12 (Esc is a second F12). Its creation runs the log-on and the first data load
// (Login); it holds the logged-on user. The windows it opens see it through its context.
class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TdmKVZClient &dm, QWidget *parent = nullptr);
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
    // Log-on dialog, the grower's data, the user's values and rights, the newsletter (shown once the event
    // loop runs), the version check and the log-on stamp; false when the log-on was cancelled.
    bool Login();

    // --- header texts that other windows copy
    QLabel *lblApplication() const { return m_lblApplication; }
    QLabel *lblUser() const { return m_lblUser; }
    QLabel *lblHelpdesk() const { return m_lblHelpdesk; }
    QPushButton *btnEndUser() const { return m_btnEndUser; }
    QLabel *lblUpdate() const { return m_lblUpdate; }
    QProgressBar *pbDownload() const { return m_pbDownload; }
    QSystemTrayIcon *trayIcon() const { return m_trayIcon; }
    QString titleText() const { return windowTitle(); }
    void ShowUserInfo();

    // --- the menu
    QStackedWidget *pcKweker() const { return m_pcKweker; }
    // 1 to 4.
    int ActivePage() const;
    void SetActivePage(int page);
    // The button of `page` (1-4) with that Tag (1-12); nullptr when there is none.
    TQyxMenuButton *MenuButton(int page, int tag) const;
    QList<TQyxMenuButton *> MenuButtons(int page) const;
    // The window-wide command of F1..F12 (Esc is a second key of F12).
    QAction *KeyAction(int key) const;
    // What function key `key` (1-12) does on the page shown.
    void KeyCommand(int key);
    // Left column for tags 1-6, right column for 7-12, around the centre of the window.
    void ArrangeMenuButtons();
    // Rights of the logged-on user on the menu buttons.
    void UpdateMenuButtons();

    // --- data and commands
    // Reopens the grower-filtered sets for `user`'s acting grower and opens the shared sets that are not
    // open yet, behind the progress window. Throws on a failure of a step that is not ignored.
    void LoadGrowerData(TUser *user);
    // Progress captions of the last LoadGrowerData, in order.
    QStringList LoadGrowerDataSteps;
    void LoadNewsletter();
    void CheckForUpdate();
    void CheckSupplyWithoutHall();
    // "DAGSTAAT VERKOOP": a period, then the acting grower's sales statement for it.
    void TransactionList();
    // "- selecteer kweker": switches the acting grower to a sub-user of the account.
    void btnEndUserClick();
    // The update link: confirmation, then the download location is opened or downloaded and started.
    void lblUpdateClick();
    // One tick of the update link's blinking.
    void tmrUpdateTimer();
    QTimer *tmrUpdate() { return &m_tmrUpdate; }

    // Versions as dotted numbers compared part by part (missing parts count as 0): <0, 0 or >0.
    static int CompareVersions(const QString &a, const QString &b);
    // A downloaded installer may run only when it came over HTTPS and its SHA-256 equals the first word of
    // the checksum file published beside it.
    static bool UpdateDownloadAcceptable(const QUrl &url, const QByteArray &data,
                                         const QByteArray &checksumFileText);
    // The downloaded package's file in the program's folder.
    static QString SetupFileName();

    // What the update link does with the published location: a Debian package named for this system's
    // architecture ("groviq_0.2.0_amd64.deb", or "_all") is downloaded and handed to the package installer;
    // anything else (a page, another system's installer) is opened by the desktop.
    enum class UpdateKind { OpenPage, Package };
    static UpdateKind UpdateKindOf(const QString &location, const QString &architecture);
    // This system's Debian architecture ("amd64"), from dpkg; empty without dpkg.
    static QString SystemArchitecture();
    // After the checksum: whether the file is a groviq package for this system, by its own control fields
    // (dpkg-deb); the reason when not.
    static bool PackageForThisSystem(const QString &file, QString *why);
    // Starts the desktop's package installer on the file: [UPDATE] "installer" of Groviq.ini (a program,
    // given the file as its one argument), else xdg-open. No shell sees the file name.
    static bool HandToInstaller(const QString &file);

    // --- what the windows it opens see of it
    TMainContext &context() { return m_context; }
    TdmKVZClient &dataModule() const { return m_dm; }
    // Opens the window that the menu knows under `name`; false when there is none or it failed.
    bool OpenWindow(const QString &name);

    // Subscribes to the data module's clock, next-match, server-mode, trading-progress and helpdesk
    // notifications.
    void SubscribeToDataModule();
    // The data module's connection-status notification: a drop after log-on tells the user and restarts.
    void ConnectionStatusChanged(bool active, const QString &text);
    // No window of the program is on screen.
    bool ProgramMinimised() const;
    // A desktop notification through the tray icon, only while the program is minimised (on screen the
    // windows show the change themselves); every one shown is kept in Notifications.
    void NotifyWhenMinimised(const QString &title, const QString &text);
    QStringList Notifications;
    // A bid broadcast: a new active bid on one of the grower's lots is notified.
    void NotifyNewBids();
    // Asks "BENT U ZEKER DAT U DE GROVIQ WILT AFSLUITEN?"; true when the window may close.
    bool ConfirmClose();

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TdmKVZClient &m_dm;
    TMainContext m_context;
    // The windows the menu opens, by name.
    QHash<QString, std::function<bool()>> m_openers;
    // What F1-F12 do on each menu page.
    struct MenuCommand {
        int page;
        int key;
        bool checkRight;
        std::function<void()> run;
    };
    QList<MenuCommand> m_menuCommands;
    void createMenuCommands();

    void SetTitle(const QString &title);
    QWidget *createHeader();
    QWidget *createPage(int page);
    TQyxMenuButton *addMenuButton(QWidget *page, int key, const QString &title, bool enabled,
                                  int menuValue = 0);
    void placeHeader();
    void ResetMenuBorders();
    void ShowLocalLog();
    void showNewsletterWhenShown();
    void DownloadUpdate(const QUrl &url);
    void RefuseUpdate(const QString &reason);
    void InstallPackage(const QByteArray &package);

    QLabel *m_lblApplication = nullptr;
    QLabel *m_lblUser = nullptr;
    QLabel *m_lblHelpdesk = nullptr;
    QPushButton *m_btnEndUser = nullptr;
    QLabel *m_imKVZ = nullptr;
    QList<QLabel *> m_pictures;
    QWidget *m_header = nullptr;
    TQyxTitlePanel *m_pnlTitle = nullptr;
    QLabel *m_lblUpdate = nullptr;
    QProgressBar *m_pbDownload = nullptr;
    QStackedWidget *m_pcKweker = nullptr;
    QList<QAction *> m_keyActions;
    QSystemTrayIcon *m_trayIcon = nullptr;
    QTimer m_tmrUpdate;
    int m_updateTicks = 0;
    QString m_updateText;
    QNetworkAccessManager *m_network = nullptr;
    bool m_downloading = false;
    bool m_setupStarted = false;
    bool m_newsletterPending = false;
    bool m_lastActive = false;
    bool m_closeConfirmed = false;
    qint64 m_newestBid = -1; // the highest bid number seen in the grower's bid set; -1 before the first look
};
