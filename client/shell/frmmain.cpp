#include "shell/frmmain.h"

#include "platform/apppaths.h"
#include "platform/userstore.h"
#include "server/dmkvzclient.h"
#include "server/frmaanmelden.h"
#include "shell/errorlog.h"
#include "shell/frmlocallog.h"
#include "shell/frmwarningmessage.h"
#include "shell/startup.h"
#include "shell/styleform.h"
#include "toolkit/qyxtitlepanel.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

TfrmMain *frmMain = nullptr;

namespace {

const QString CrLf = QStringLiteral("\r\n");

QString dateTimeText(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
}

} // namespace

TfrmMain::TfrmMain(QWidget *parent) : QMainWindow(parent)
{
    if (!frmMain)
        frmMain = this;
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("GROVIQ"));

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(central);
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    header->setPalette(white);
    auto *headerLayout = new QGridLayout(header);
    headerLayout->setContentsMargins(10, 8, 10, 8);
    m_lblApplication = new QLabel(header);
    m_lblApplication->setObjectName(QStringLiteral("lblApplication"));
    QFont bold = m_lblApplication->font();
    bold.setBold(true);
    m_lblApplication->setFont(bold);
    m_lblUser = new QLabel(header);
    m_lblUser->setObjectName(QStringLiteral("lblUser"));
    m_lblHelpdesk = new QLabel(header);
    m_lblHelpdesk->setObjectName(QStringLiteral("lblHelpdesk"));
    auto *imKVZ = new QLabel(QStringLiteral("MIRVEL"), header);
    imKVZ->setObjectName(QStringLiteral("imKVZ"));
    imKVZ->setStyleSheet(QStringLiteral("color: navy; font-weight: bold; font-size: 20pt;"));
    headerLayout->addWidget(m_lblApplication, 0, 0);
    headerLayout->addWidget(m_lblUser, 1, 0);
    headerLayout->addWidget(m_lblHelpdesk, 2, 0);
    headerLayout->setColumnStretch(1, 1);
    headerLayout->addWidget(imKVZ, 0, 2, 3, 1, Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(header);

    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("HOOFDMENU"), central);
    m_pnlTitle->setObjectName(QStringLiteral("PNLTITLE"));
    layout->addWidget(m_pnlTitle);

    auto *pages = new QWidget(central);
    pages->setObjectName(QStringLiteral("pcKweker"));
    pages->setAutoFillBackground(true);
    QPalette background = pages->palette();
    background.setColor(QPalette::Window, Colors::MenuBackground);
    pages->setPalette(background);
    layout->addWidget(pages, 1);
    setCentralWidget(central);
    ShowUserInfo();
}

TfrmMain::~TfrmMain()
{
    if (dmKVZClient) {
        dmKVZClient->OnConnectionStatus.clearIf(this);
        dmKVZClient->OnClockTick.clearIf(this);
        dmKVZClient->OnNextMatch.clearIf(this);
        dmKVZClient->OnServerMode.clearIf(this);
        dmKVZClient->OnTradingProgress.clearIf(this);
        dmKVZClient->OnHelpdeskNumber.clearIf(this);
    }
    if (frmMain == this)
        frmMain = nullptr;
}

bool TfrmMain::FormCreate(const QStringList &arguments)
{
    StyleForm(this);
    WriteRegistryString(RegistryRoot::CurrentUser, QStringLiteral("SOFTWARE\\KVZ"), QStringLiteral("GROVIQ"),
                        AppPaths::executablePath());
    try {
        BarcodeFontLoaded = Startup::RegisterBarcodeFont();
        LoggingEnabled = Startup::hasLogSwitch(arguments);
        SubscribeToDataModule();
        if (!Login())
            return false;
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            resize(screen->size());
    } catch (const std::exception &error) {
        LogError(QStringLiteral("FormCreate : ") + QString::fromUtf8(error.what()));
    }
    return true;
}

bool TfrmMain::Login()
{
    try {
        if (!LoginUser(true))
            return false;
        MaxPhotoSize = 100000;
        ShowUserInfo();
        dmKVZClient->UpdateUserLogin(User->UserID);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("Login Exception : ") + QString::fromUtf8(error.what()));
    }
    return true;
}

void TfrmMain::ShowUserInfo()
{
    m_lblApplication->setText(TdmKVZClient::FileDescription() + QStringLiteral(" v") +
                              TdmKVZClient::FileVersion());
    if (User) {
        QString text = (User->Initials + QLatin1Char(' ') + User->Name).trimmed();
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        m_lblUser->setText(QStringLiteral("GEBRUIKER : ") + text);
    } else {
        m_lblUser->clear();
    }
}

void TfrmMain::SubscribeToDataModule()
{
    TdmKVZClient *dm = dmKVZClient;
    if (!dm)
        return;
    dm->OnConnectionStatus.subscribe(
        this, [this](bool active, const QString &text) { ConnectionStatusChanged(active, text); });
    dm->OnClockTick.subscribe(this, [this](const QDateTime &now, const QDateTime &nextMatchLocal) {
        SetTitle(QStringLiteral("EERST VOLGENDE MATCH : ") +
                 dateTimeText(QDateTime::currentDateTime().addMSecs(now.msecsTo(nextMatchLocal))));
    });
    dm->OnNextMatch.subscribe(this, [this](const QDateTime &, const QDateTime &nextMatchLocal) {
        SetTitle(QStringLiteral("EERST VOLGENDE MATCH : ") + dateTimeText(nextMatchLocal));
    });
    dm->OnServerMode.subscribe(this, [this](int mode) {
        if (mode == 3) {
            TradeState = 2;
            OnTradeStateChange();
        } else if (TradeState == 2) {
            TradeState = 0;
            OnTradeStateChange();
        }
    });
    dm->OnTradingProgress.subscribe(
        this, [this](int, int, const QDateTime &tradingEnd, const QDateTime &now) {
            TradingEndTime = QDateTime::currentDateTime().addMSecs(now.msecsTo(tradingEnd));
            OnTradingEndChange();
        });
    dm->OnHelpdeskNumber.subscribe(this, [this](const QString &number) {
        m_lblHelpdesk->setText(QStringLiteral("HELPDESK : ") + number);
    });
}

void TfrmMain::SetTitle(const QString &title)
{
    setWindowTitle(title);
    OnNextMatchText(title);
}

void TfrmMain::ConnectionStatusChanged(bool active, const QString &)
{
    const bool wasActive = m_lastActive;
    m_lastActive = active;
    if (!wasActive || active || !dmKVZClient || !dmKVZClient->Connected)
        return;
    ShowWarning(QStringLiteral("LET OP : DE CONNECTIE MET MIRVEL IS VERBROKEN.") + CrLf +
                QStringLiteral("MOGELIJK IS UW INTERNET VERBINDING VERBROKEN.") + CrLf +
                QStringLiteral("U WORDT VERZOCHT DE MODULE TE HERSTARTEN."));
    Startup::RestartApplication();
}

bool TfrmMain::ConfirmClose()
{
    return ShowWarning(QStringLiteral("BENT U ZEKER DAT U DE GROVIQ WILT AFSLUITEN?"), true);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (!m_closeConfirmed && !ConfirmClose()) {
        event->ignore();
        return;
    }
    m_closeConfirmed = true;
    User.reset();
    TfrmLocalLog::destroyInstance();
    event->accept();
}
