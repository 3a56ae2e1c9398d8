/*
 * The main window: a header with application, user and helpdesk labels, a title panel with an
 * update link, and four pages of twelve F-key menu buttons. F1–F12 and Escape run KeyCommand,
 * which finds the active page's entry in m_menuCommands, checks the button's user right where
 * required, and runs it. Windows open by name through m_openers. FormCreate calls Login, which
 * subscribes to data-module events, logs on, loads the grower's data sets, sets button rights,
 * schedules the newsletter and checks for an update. An accepted update is downloaded over HTTPS,
 * matched against its SHA-256 checksum and package fields, and handed to an installer.
 */
#include "shell/frmmain.h"

#include "common/frmnewsletter.h"
#include "common/frmperiodselection.h"
#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/frmaanmelden.h"
#include "data/frmenduser.h"
#include "info/frmcatalogus.h"
#include "info/frmlastprice.h"
#include "info/frmlogboek.h"
#include "info/frmperiodeprijspersoort.h"
#include "info/frmsupplyinactive.h"
#include "info/frmsupplyoverview.h"
#include "info/frmsupplyperday.h"
#include "info/frmsupplysold.h"
#include "info/frmsupplysoldinfo.h"
#include "info/frmtransactionlistproducer.h"
#include "kit/error.h"
#include "logistics/frmhalllocationscan.h"
#include "logistics/frmhalloverview.h"
#include "logistics/frmplanningkvz.h"
#include "logistics/frmsupplydump.h"
#include "logistics/frmsupplynohall.h"
#include "logistics/frmsupplyreturntoproducer.h"
#include "logistics/frmvrachtbrief.h"
#include "logistics/frmvrachtbriefafboeken.h"
#include "logistics/frmvrachtbrievenoverzicht.h"
#include "platform/apppaths.h"
#include "platform/startup.h"
#include "platform/userstore.h"
#include "supply/frmcultivarselection.h"
#include "supply/frminsertsupply.h"
#include "toolkit/errorlog.h"
#include "toolkit/frmlocallog.h"
#include "toolkit/qyxdisplayformat.h"
#include "toolkit/qyxini.h"
#include "toolkit/qyxmenubutton.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/styleform.h"
#include "trading/frmbidoverview.h"
#include "trading/frmsupplyrequest.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

namespace {

const QString CrLf = QStringLiteral("\r\n");
// The server's version number is appended to this text to form the link label.
const QString UpdateLinkText = QStringLiteral("Klik hier voor een update naar versie ");
// Sent as a coded message before every load step in LoadGrowerData.
constexpr int KeepAliveCode = 100;
// The progress total for LoadGrowerData. Its steps go up to 13, and the scope guard there reports
// 14 of 14 to close the progress.
constexpr int GrowerDataSteps = 14;
constexpr int HeaderHeight = 86;
constexpr int MenuButtonWidth = 360;
constexpr int MenuButtonHeight = 48;
// With the 500 ms timer, the link alternates between red and navy for about four seconds and then
// stays navy.
constexpr int UpdateBlinkTicks = 8;
const QColor Navy(0, 0, 128);

QString dateTimeText(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
}

// Header labels are positioned by hand in placeHeader, not by a layout, so each caller sizes and
// moves them later.
QLabel *headerLabel(QWidget *parent, const char *name, int pointSize, bool bold)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(pointSize);
    font.setBold(bold);
    label->setFont(font);
    return label;
}

// A bulb flower in the header; the two pictures differ only in colour.
QPixmap flowerPicture(const QColor &petals, const QColor &heart)
{
    // A 56 by 64 transparent picture: a stem line, one leaf path, a cup of three petal points
    // closed by two curves, and a round heart.
    QPixmap pixmap(56, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(40, 120, 40), 3));
    painter.drawLine(QPointF(28, 30), QPointF(28, 62));
    painter.setBrush(QColor(60, 150, 60));
    painter.setPen(Qt::NoPen);
    QPainterPath leaf;
    leaf.moveTo(28, 60);
    leaf.quadTo(8, 44, 12, 30);
    leaf.quadTo(22, 44, 28, 60);
    painter.drawPath(leaf);
    painter.setBrush(petals);
    QPainterPath cup;
    cup.moveTo(14, 8);
    cup.lineTo(21, 16);
    cup.lineTo(28, 4);
    cup.lineTo(35, 16);
    cup.lineTo(42, 8);
    cup.quadTo(44, 30, 28, 32);
    cup.quadTo(12, 30, 14, 8);
    painter.drawPath(cup);
    painter.setBrush(heart);
    painter.drawEllipse(QPointF(28, 22), 4, 4);
    return pixmap;
}

QIcon trayPicture()
{
    // A 32 by 32 navy disc with a white letter centred on it.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Navy);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(1, 1, 30, 30));
    painter.setPen(Qt::white);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(20);
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("G"));
    return QIcon(pixmap);
}

// Close, set the parameter and the provider filter, open; the set's controls are off meanwhile.
void reopen(kit::ClientDataSet &dataSet, const QString &param, int value, const QString &providerFilter)
{
    // Disabling the controls keeps bound views from updating while the set closes and reopens. The
    // scope guard re-enables them even when open throws, and the exception then reaches the
    // caller.
    dataSet.disableControls();
    auto enable = qScopeGuard([&dataSet] { dataSet.enableControls(); });
    dataSet.close();
    // The parameter and filter are set while the set is closed, so open uses them.
    dataSet.params().set(param, value);
    dataSet.setProviderFilter(providerFilter);
    dataSet.open();
}

// Shared sets are opened once; an open set is not refreshed.
void openWhenClosed(kit::ClientDataSet &dataSet)
{
    // A second LoadGrowerData leaves such a set as it was, so changes on the server only show
    // after a restart.
    if (!dataSet.isActive())
        dataSet.open();
}

} // namespace

// The context holds a reference to the main window, which owns it as m_context. Its getters read
// the window's state at the moment of the call.
TMainContext::TMainContext(TfrmMain &main) : m_main(main) {}

QString TMainContext::applicationText() const
{
    return m_main.lblApplication()->text();
}

QString TMainContext::userText() const
{
    return m_main.lblUser()->text();
}

QString TMainContext::helpdeskNumber() const
{
    return m_main.dataModule().HelpdeskNumber;
}

QString TMainContext::titleText() const
{
    return m_main.titleText();
}

TUser *TMainContext::user() const
{
    return m_main.User.get();
}

// Returns the owning pointer itself, so an opened window can replace or reset the session user.
std::unique_ptr<TUser> &TMainContext::userSlot()
{
    return m_main.User;
}

int TMainContext::fustCount() const
{
    return m_main.FustCount;
}

void TMainContext::LoadGrowerData(TUser *user)
{
    m_main.LoadGrowerData(user);
}

bool TMainContext::OpenWindow(const QString &name)
{
    return m_main.OpenWindow(name);
}

// The active window is passed as the parent of the shown window.
void TMainContext::ShowLastPriceCultivarSize(int cultivarId, int sizeId)
{
    ::ShowLastPriceCultivarSize(m_main.dataModule(), cultivarId, sizeId, QApplication::activeWindow());
}

TfrmMain::TfrmMain(TdmKVZClient &dm, QWidget *parent) : QMainWindow(parent), m_dm(dm), m_context(*this)
{
    // Each entry maps a command name to a function that opens a window and returns whether it did.
    // The names match the open(...) entries of m_menuCommands. Some openers take the context by
    // pointer, others by reference.
    m_openers.insert(QStringLiteral("OpenInsertSupply"),
                     [this] { return OpenInsertSupply(m_dm, m_context); });
    m_openers.insert(QStringLiteral("OpenBidOverview"), [this] { return OpenBidOverview(m_dm, m_context); });
    m_openers.insert(QStringLiteral("OpenSupplyRequest"),
                     [this] { return OpenSupplyRequest(m_dm, m_context); });
    m_openers.insert(QStringLiteral("OpenCatalogus"), [this] { return OpenCatalogus(m_dm, m_context); });
    m_openers.insert(QStringLiteral("OpenSupplyOverview"),
                     [this] { return OpenSupplyOverview(m_dm, m_context); });
    m_openers.insert(QStringLiteral("OpenSupplyInActive"),
                     [this] { return OpenSupplyInActive(m_dm, m_context); });
    m_openers.insert(QStringLiteral("OpenSupplyPerDay"),
                     [this] { return OpenSupplyPerDay(m_dm, m_context); });
    m_openers.insert(QStringLiteral("OpenSupplySold"), [this] { return OpenSupplySold(m_dm, m_context); });
    m_openers.insert(QStringLiteral("OpenSupplySoldInfo"),
                     [this] { return OpenSupplySoldInfo(m_dm, &m_context); });
    m_openers.insert(QStringLiteral("ShowSupplyDump"), [this] { return ShowSupplyDump(m_dm, m_context); });
    m_openers.insert(QStringLiteral("ShowSupplyReturnToProducer"),
                     [this] { return ShowSupplyReturnToProducer(m_dm, m_context); });
    m_openers.insert(QStringLiteral("ShowPlanning"),
                     [this] { return ShowPlanning(m_dm, m_context, QDate::currentDate()); });
    m_openers.insert(QStringLiteral("ShowWaybills"), [this] { return ShowWaybills(m_dm, &m_context); });
    m_openers.insert(QStringLiteral("ShowWaybillBookOff"), [this] { return ShowWaybillBookOff(m_dm); });
    m_openers.insert(QStringLiteral("OpenVrachtbrievenOverzicht"),
                     [this] { return OpenVrachtbrievenOverzicht(m_dm, &m_context); });
    m_openers.insert(QStringLiteral("OpenSupplyNoHall"),
                     [this] { return ShowSupplyNoHall(m_dm, m_context); });
    m_openers.insert(QStringLiteral("OpenHallLocationScan"),
                     [this] { return ShowHallLocationScan(m_dm, m_context); });
    m_openers.insert(QStringLiteral("OpenHallOverview"),
                     [this] { return ShowHallOverview(m_dm, m_context); });
    createMenuCommands();
    setObjectName(QStringLiteral("frmMain"));
    setWindowTitle(QStringLiteral("GROVIQ"));

    // These actions must exist before createPage runs, because addMenuButton links each button to
    // m_keyActions.at(key - 1).
    for (int key = 1; key <= 12; ++key) {
        auto *action = new QAction(QStringLiteral("acF%1").arg(key), this);
        action->setObjectName(QStringLiteral("acF%1").arg(key));
        // The F-key codes are consecutive, so key 12 gives Qt::Key_F12. Escape is added to F12, so
        // it runs the same entry as F12 on each page: close or back.
        QList<QKeySequence> keys{QKeySequence(Qt::Key_F1 + key - 1)};
        if (key == 12)
            keys << QKeySequence(Qt::Key_Escape);
        action->setShortcuts(keys);
        // With a window shortcut, the keys fire while the main window or any of its children has
        // focus.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, key] { KeyCommand(key); });
        addAction(action);
        m_keyActions.append(action);
    }

    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(createHeader());

    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("HOOFDMENU"), central);
    m_pnlTitle->setObjectName(QStringLiteral("PNLTITLE"));
    // The progress bar and the update link sit at the right of the title panel and stay hidden
    // until CheckForUpdate finds a newer version.
    m_pbDownload = new QProgressBar(m_pnlTitle);
    m_pbDownload->setObjectName(QStringLiteral("pbDownload"));
    m_pbDownload->setFixedWidth(200);
    m_pbDownload->setMaximumHeight(16);
    m_pbDownload->setVisible(false);
    m_lblUpdate = new QLabel(m_pnlTitle);
    m_lblUpdate->setObjectName(QStringLiteral("lblUpdate"));
    QFont linkFont(QStringLiteral("Arial"));
    linkFont.setPointSize(10);
    linkFont.setBold(true);
    linkFont.setUnderline(true);
    m_lblUpdate->setFont(linkFont);
    m_lblUpdate->setCursor(Qt::PointingHandCursor);
    m_lblUpdate->setStyleSheet(QStringLiteral("color: navy;"));
    m_lblUpdate->setVisible(false);
    // A left click on the link is caught in eventFilter and leads to lblUpdateClick.
    m_lblUpdate->installEventFilter(this);
    m_pnlTitle->addRightWidget(m_pbDownload);
    m_pnlTitle->addRightWidget(m_lblUpdate);
    layout->addWidget(m_pnlTitle);

    m_pcKweker = new QStackedWidget(central);
    m_pcKweker->setObjectName(QStringLiteral("pcKweker"));
    m_pcKweker->setAutoFillBackground(true);
    QPalette background = m_pcKweker->palette();
    background.setColor(QPalette::Window, Colors::MenuBackground);
    m_pcKweker->setPalette(background);
    m_pcKweker->setMouseTracking(true);
    // Mouse tracking and the filter on the stack and on each page let any mouse movement reset the
    // menu button borders.
    m_pcKweker->installEventFilter(this);
    // Stack index i holds page i+1. The rest of this class numbers pages from 1.
    for (int page = 1; page <= 4; ++page)
        m_pcKweker->addWidget(createPage(page));
    m_pcKweker->setCurrentIndex(0);
    layout->addWidget(m_pcKweker, 1);
    setCentralWidget(central);

    // The blink timer is started by CheckForUpdate and stopped by tmrUpdateTimer.
    m_tmrUpdate.setInterval(500);
    connect(&m_tmrUpdate, &QTimer::timeout, this, &TfrmMain::tmrUpdateTimer);

    // Always there; shown where the desktop has a tray.
    m_trayIcon = new QSystemTrayIcon(trayPicture(), this);
    m_trayIcon->setObjectName(QStringLiteral("TrayIcon"));
    m_trayIcon->setToolTip(QStringLiteral("MIRVEL BLOEMBOLLEN VEILING\rGROVIQ"));
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason) {
        showMaximized();
        raise();
        activateWindow();
    });
    // The icon exists either way. NotifyWhenMinimised only shows balloons when it is visible.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_trayIcon->show();
    // Each row the server broadcasts into the grower's bid set triggers a check for new bids.
    connect(&m_dm.tblBidsFilteredKweker, &kit::ClientDataSet::broadcastRowApplied, this,
            &TfrmMain::NotifyNewBids);

    // User is still null here, so the user label is cleared and the end-user button hidden until
    // Login fills it.
    ShowUserInfo();
    ArrangeMenuButtons();
}

TfrmMain::~TfrmMain()
{
    // Drops every subscription made in SubscribeToDataModule for this window, so the data module
    // does not call into a destroyed window.
    m_dm.OnConnectionStatus.clearIf(this);
    m_dm.OnClockTick.clearIf(this);
    m_dm.OnNextMatch.clearIf(this);
    m_dm.OnServerMode.clearIf(this);
    m_dm.OnTradingProgress.clearIf(this);
    m_dm.OnHelpdeskNumber.clearIf(this);
}

QWidget *TfrmMain::createHeader()
{
    // The fixed-height white header has no layout. Its resize event goes through eventFilter to
    // placeHeader.
    m_header = new QWidget;
    m_header->setObjectName(QStringLiteral("pnlHeader"));
    m_header->setFixedHeight(HeaderHeight);
    m_header->setAutoFillBackground(true);
    QPalette white = m_header->palette();
    white.setColor(QPalette::Window, Qt::white);
    m_header->setPalette(white);
    m_header->installEventFilter(this);

    m_lblApplication = headerLabel(m_header, "lblApplication", 12, true);
    m_lblUser = headerLabel(m_header, "lblUser", 10, true);
    m_lblHelpdesk = headerLabel(m_header, "lblHelpdesk", 10, false);
    // Hidden until ShowUserInfo finds a commissionair.
    m_btnEndUser = new QPushButton(QStringLiteral("- selecteer kweker"), m_header);
    m_btnEndUser->setObjectName(QStringLiteral("btnEndUser"));
    m_btnEndUser->setFocusPolicy(Qt::NoFocus);
    m_btnEndUser->setCursor(Qt::PointingHandCursor);
    m_btnEndUser->setVisible(false);
    connect(m_btnEndUser, &QPushButton::clicked, this, &TfrmMain::btnEndUserClick);

    m_imKVZ = headerLabel(m_header, "imKVZ", 22, true);
    m_imKVZ->setText(QStringLiteral("MIRVEL"));
    m_imKVZ->setStyleSheet(QStringLiteral("QLabel#imKVZ { color: navy; }"));
    m_imKVZ->adjustSize();
    const QPixmap pictures[] = {flowerPicture(QColor(220, 40, 60), QColor(250, 220, 80)),
                                flowerPicture(QColor(250, 210, 40), QColor(240, 130, 20))};
    for (int i = 0; i < 2; ++i) {
        auto *picture = new QLabel(m_header);
        picture->setObjectName(QStringLiteral("imDecoration%1").arg(i + 1));
        picture->setPixmap(pictures[i]);
        picture->adjustSize();
        m_pictures.append(picture);
    }
    return m_header;
}

// The three labels are stacked on the left at y 6, 34 and 60. For example, in a header 1000 wide
// with a logo 120 wide, the logo lands at x 864. The first 56-wide picture then goes to 840-64 =
// 776 and the second to 712, each centred in the 86-pixel height.
void TfrmMain::placeHeader()
{
    m_lblApplication->adjustSize();
    m_lblApplication->move(10, 6);
    m_lblUser->adjustSize();
    m_lblUser->move(10, 34);
    m_lblHelpdesk->adjustSize();
    m_lblHelpdesk->move(10, 60);
    m_btnEndUser->adjustSize();
    // geometry().right() is the label's last pixel, so +1 gives its edge and the button starts 10
    // pixels further.
    m_btnEndUser->move(m_lblUser->geometry().right() + 1 + 10,
                       m_lblUser->geometry().center().y() - m_btnEndUser->height() / 2);

    const int width = m_header->width();
    m_imKVZ->move(width - 16 - m_imKVZ->width(), (HeaderHeight - m_imKVZ->height()) / 2);
    int left = m_imKVZ->x() - 24;
    for (QLabel *picture : std::as_const(m_pictures)) {
        left -= picture->width() + 8;
        picture->move(left, (HeaderHeight - picture->height()) / 2);
    }
}

TQyxMenuButton *TfrmMain::addMenuButton(QWidget *page, int key, const QString &title, bool enabled,
                                        int menuValue)
{
    auto *button = new TQyxMenuButton(page);
    // The object name is the page name plus F and the key, for example tsHoofdmenuF3. Tag holds
    // the key and is what MenuButton and ArrangeMenuButtons look up.
    button->setObjectName(QStringLiteral("%1F%2").arg(page->objectName()).arg(key));
    button->setCaptionShortCut(QStringLiteral("F%1").arg(key));
    button->setCaptionTitle(title);
    button->Tag = key;
    button->MenuValue = menuValue;
    // This is only the initial right. UpdateMenuButtons later changes a few buttons per user, and
    // KeyCommand reads it for entries that check rights.
    button->setEnabledForUser(enabled);
    button->resize(MenuButtonWidth, MenuButtonHeight);
    // A click runs the same command as the key.
    button->setActionMenuButton(m_keyActions.at(key - 1));
    return button;
}

QWidget *TfrmMain::createPage(int page)
{
    // page must be 1 to 4 because it indexes this array; the constructor only passes those values.
    static const char *const names[] = {"tsHoofdmenu", "tsOverzichten", "tsLogistiek", "tsMeerOverzichten"};
    auto *widget = new QWidget;
    widget->setObjectName(QString::fromLatin1(names[page - 1]));
    widget->setMouseTracking(true);
    widget->installEventFilter(this);
    const QString back = QStringLiteral("TERUG NAAR HOOFDMENU");
    // Every page gets twelve buttons with tags 1 to 12. Empty slots get blank captions, mostly
    // disabled, so each key has a button to look up.
    switch (page) {
    case 1:
        addMenuButton(widget, 1, QStringLiteral("AANVOER INGEVEN"), true, 1);
        addMenuButton(widget, 2, QStringLiteral("BIEDINGEN INZIEN"), true);
        addMenuButton(widget, 3, QStringLiteral("OVERZICHTEN"), true);
        addMenuButton(widget, 4, QStringLiteral("NIEUWSBRIEF HEROPENEN"), true);
        addMenuButton(widget, 5, QStringLiteral("GEVRAAGD"), true);
        addMenuButton(widget, 6, QStringLiteral("AANVOER ZONDER HAL"), true);
        addMenuButton(widget, 7, QStringLiteral("GEGEVENS OPNIEUW OPHALEN"), true);
        for (int tag = 8; tag <= 11; ++tag)
            addMenuButton(widget, tag, QString(), false);
        addMenuButton(widget, 12, QStringLiteral("AFSLUITEN"), true);
        break;
    case 2:
        addMenuButton(widget, 1, QStringLiteral("EIGEN AANVOER OVERZICHT"), true, 101);
        // Starts disabled. m_menuCommands also has no entry for page 2 key 2, so F2 there does
        // nothing.
        addMenuButton(widget, 2, QStringLiteral("TRANSACTIE OVERZICHT"), false, 102);
        addMenuButton(widget, 3, QStringLiteral("INACTIEVE AANVOER OVERZICHT"), true);
        addMenuButton(widget, 4, QStringLiteral("LOGISTIEK OVERZICHTEN"), true);
        addMenuButton(widget, 5, QStringLiteral("LOGGING"), true);
        addMenuButton(widget, 6, QStringLiteral("INZIEN CATALOGUS"), true);
        addMenuButton(widget, 7, QStringLiteral("DAGSTAAT VERKOOP"), true);
        addMenuButton(widget, 8, QStringLiteral("OPENSTAANDE VRAAG"), true);
        addMenuButton(widget, 9, QString(), false);
        addMenuButton(widget, 10, QStringLiteral("PERIODEPRIJS PER SOORT"), true);
        addMenuButton(widget, 11, QStringLiteral("LOGBOEK"), true);
        addMenuButton(widget, 12, back, true, 112);
        break;
    case 3:
        addMenuButton(widget, 1, QStringLiteral("AANVOER ZONDER HAL LOCATIE"), true, 201);
        addMenuButton(widget, 2, QStringLiteral("SCAN HAL LOCATIES"), true, 202);
        addMenuButton(widget, 3, QStringLiteral("VRACHTBRIEVEN"), true, 203);
        addMenuButton(widget, 4, QStringLiteral("AFBOEKEN VRACHTBRIEF"), true, 204);
        addMenuButton(widget, 5, QStringLiteral("HAL OVERZICHT"), true);
        addMenuButton(widget, 6, QStringLiteral("AANVOER INGEVEN"), true);
        addMenuButton(widget, 7, QStringLiteral("KOPERS PER PARTIJ"), true);
        addMenuButton(widget, 8, QStringLiteral("AANVOER STORTEN"), true);
        addMenuButton(widget, 9, QStringLiteral("AANVOER OPHALEN"), true);
        addMenuButton(widget, 10, QStringLiteral("PLANNING KVZ"), true);
        addMenuButton(widget, 11, QStringLiteral("MEER OVERZICHTEN"), true);
        addMenuButton(widget, 12, back, true);
        break;
    default:
        addMenuButton(widget, 1, QStringLiteral("VERKOCHT AANVOER"), true);
        addMenuButton(widget, 2, QStringLiteral("AANVOER AANGELEVERD PER DAG"), true);
        addMenuButton(widget, 3, QStringLiteral("VRACHTBRIEVEN OVERZICHT"), true);
        // Only tag 4 is disabled here; tags 5 to 11 are enabled with blank captions.
        for (int tag = 4; tag <= 11; ++tag)
            addMenuButton(widget, tag, QString(), tag != 4);
        addMenuButton(widget, 12, back, true);
        break;
    }
    return widget;
}

// --- start-up

bool TfrmMain::FormCreate(const QStringList &arguments)
{
    StyleForm(this);
    // The executable path is stored under the current user's settings key before anything can
    // fail.
    WriteRegistryString(RegistryRoot::CurrentUser, QStringLiteral("SOFTWARE\\KVZ"), QStringLiteral("GROVIQ"),
                        AppPaths::executablePath());
    // Exceptions from these start-up steps are logged and start-up goes on. Only a refused login
    // makes FormCreate return false.
    try {
        BarcodeFontLoaded = Startup::RegisterBarcodeFont();
        LoggingEnabled = Startup::hasLogSwitch(arguments);
        if (!Login())
            return false;
        // The window takes the primary screen's size, after which the buttons are re-centred.
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            resize(screen->size());
        ArrangeMenuButtons();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("FormCreate : ") + ErrorText(error));
    }
    return true;
}

bool TfrmMain::Login()
{
    try {
        // Subscribing first lets events raised during the log-on already reach this window.
        SubscribeToDataModule();
        if (!LoginUser(m_dm, true, User))
            return false;
        {
            const QString caption = QStringLiteral("OPMAKEN BONNEN LAYOUT");
            // The guard reports 1 of 1 when the block ends, so this progress is shown and closed
            // at once, even on an exception.
            auto closeProgress = qScopeGuard([&caption] { ShowProgress(1, 1, caption); });
            ShowProgress(1, 0, caption);
        }
        MaxPhotoSize = 100000;
        LoadGrowerData(User.get());
        // true marks the log-on load. Switching end users in btnEndUserClick passes false.
        m_dm.LoadUserValues(User.get(), true);
        ShowUserInfo();
        UpdateMenuButtons();
        // The newsletter opens over the main window once that is shown: a modal text never holds up the
        // start-up, and the log-on is stamped at once.
        m_newsletterPending = true;
        // If the window is already visible, no further show event will come, so the newsletter is
        // scheduled directly. Otherwise showEvent does it.
        if (isVisible())
            showNewsletterWhenShown();
        CheckForUpdate();
        // The log-on is recorded under the current UserID.
        if (User)
            m_dm.UpdateUserLogin(User->UserID);
    } catch (const std::exception &error) {
        // Login still returns true, so a failure after LoginUser leaves the window open with
        // whatever was loaded.
        LogError(QStringLiteral("Login Exception : ") + ErrorText(error));
    }
    return true;
}

void TfrmMain::ShowUserInfo()
{
    try {
        m_lblApplication->setText(TdmKVZClient::FileDescription() + QStringLiteral(" v") +
                                  TdmKVZClient::FileVersion());
        if (User) {
            // A label without buddy shows "&" as it is, so names like "BOLLEN & ZN" need no escaping.
            m_lblUser->setText(QStringLiteral("GEBRUIKER : ") +
                               (User->Initials + QLatin1Char(' ') + User->Name).trimmed());
            m_lblUser->setToolTip(AccountTypeText(*User));
            // Only a commissionair can switch to an end user, so only then is the button visible.
            m_btnEndUser->setVisible(IsCommissionair(*User));
        } else {
            m_lblUser->clear();
            m_lblUser->setToolTip(QString());
            m_btnEndUser->setVisible(false);
        }
        // Label widths have changed with their texts, so the header is laid out again.
        placeHeader();
    } catch (const std::exception &) {
    }
}

// --- the menu

int TfrmMain::ActivePage() const
{
    return m_pcKweker->currentIndex() + 1;
}

void TfrmMain::SetActivePage(int page)
{
    // Pages outside 1 to the stack's count are ignored.
    if (page < 1 || page > m_pcKweker->count())
        return;
    m_pcKweker->setCurrentIndex(page - 1);
}

QList<TQyxMenuButton *> TfrmMain::MenuButtons(int page) const
{
    if (page < 1 || page > m_pcKweker->count())
        return {};
    // Direct children only, so only this page's own buttons are returned; an out-of-range page
    // gives an empty list.
    return m_pcKweker->widget(page - 1)->findChildren<TQyxMenuButton *>(Qt::FindDirectChildrenOnly);
}

TQyxMenuButton *TfrmMain::MenuButton(int page, int tag) const
{
    const QList<TQyxMenuButton *> buttons = MenuButtons(page);
    for (TQyxMenuButton *button : buttons)
        if (button->Tag == tag)
            return button;
    // nullptr when no button carries the tag, for example tag 13.
    return nullptr;
}

QAction *TfrmMain::KeyAction(int key) const
{
    // nullptr for keys outside 1 to 12.
    return key >= 1 && key <= m_keyActions.size() ? m_keyActions.at(key - 1) : nullptr;
}

void TfrmMain::KeyCommand(int key)
{
    const MenuCommand *command = nullptr;
    // The first entry for the active page and key wins. A key with no entry, such as F9 on page 2,
    // does nothing.
    for (const MenuCommand &candidate : m_menuCommands) {
        if (candidate.page == ActivePage() && candidate.key == key) {
            command = &candidate;
            break;
        }
    }
    if (!command)
        return;
    // Entries marked false in createMenuCommands (close, back, reload, log, supply without hall)
    // run even when their button is disabled or blank.
    if (command->checkRight) {
        const TQyxMenuButton *button = MenuButton(command->page, command->key);
        if (!button || !button->EnabledForUser())
            return;
    }
    try {
        command->run();
    } catch (const std::exception &error) {
        // The log prefix names the key, for example "acF3Execute : ".
        LogError(QStringLiteral("acF%1Execute : ").arg(key) + ErrorText(error));
    }
}

void TfrmMain::createMenuCommands()
{
    // The names are string literals, so the captured pointers stay valid for every later call.
    const auto open = [this](const char *name) {
        return [this, name] { OpenWindow(QString::fromLatin1(name)); };
    };
    const auto page = [this](int number) { return [this, number] { SetActivePage(number); }; };
    // back switches to page 1, so F12 and Escape on pages 2 to 4 return to the main menu.
    const auto back = page(1);
    // Page, key, whether the user's right on the button counts, and what the key does.
    m_menuCommands = {
        {1, 1, true, open("OpenInsertSupply")},
        {1, 2, true, open("OpenBidOverview")},
        {1, 3, true, page(2)},
        {1, 4, true, [this] { LoadNewsletter(); }},
        {1, 5, true, open("OpenSupplyRequest")},
        {1, 6, false, [this] { CheckSupplyWithoutHall(); }},
        {1, 7, false, [this] { LoadGrowerData(User.get()); }},
        {1, 12, false, [this] { close(); }},
        {2, 1, true, open("OpenSupplyOverview")},
        {2, 3, true, open("OpenSupplyInActive")},
        {2, 4, true, page(3)},
        {2, 5, false, [this] { ShowLocalLog(); }},
        {2, 6, true, open("OpenCatalogus")},
        {2, 7, true, [this] { TransactionList(); }},
        {2, 8, true, open("OpenSupplyRequest")},
        {2, 10, true, [this] { ShowPeriodPrices(m_dm, &m_context, User ? User->Level : 0); }},
        {2, 11, true, [this] { ShowLogboek(m_dm, &m_context); }},
        {2, 12, false, back},
        {3, 3, true, open("ShowWaybills")},
        {3, 4, true, open("ShowWaybillBookOff")},
        {3, 1, true, open("OpenSupplyNoHall")},
        {3, 2, true, open("OpenHallLocationScan")},
        {3, 5, true, open("OpenHallOverview")},
        {3, 7, true, open("OpenSupplySoldInfo")},
        {3, 8, true, open("ShowSupplyDump")},
        {3, 9, true, open("ShowSupplyReturnToProducer")},
        {3, 10, true, open("ShowPlanning")},
        {3, 11, true, page(4)},
        {3, 12, false, back},
        {4, 1, true, open("OpenSupplySold")},
        {4, 2, true, open("OpenSupplyPerDay")},
        {4, 3, true, open("OpenVrachtbrievenOverzicht")},
        {4, 6, true, open("OpenInsertSupply")},
        {4, 12, false, back},
    };
}

void TfrmMain::TransactionList()
{
    try {
        if (!User)
            return;
        // The period defaults to today only, and nothing opens when the selection is cancelled.
        QDate start = QDate::currentDate();
        QDate end = start;
        if (SelectPeriod(start, end, this))
            OpenTransactionListProducer(m_dm, m_context, User->UserID, start, end);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("TransactionList : ") + ErrorText(error));
    }
}

bool TfrmMain::OpenWindow(const QString &name)
{
    const auto opener = m_openers.constFind(name);
    // False for an unknown name as well as when the opener itself reports failure.
    return opener != m_openers.cend() && (*opener)();
}

void TfrmMain::ArrangeMenuButtons()
{
    // Tags 1 to 6 are right-aligned 10 pixels left of the centre and tags 7 to 12 start 10 pixels
    // right of it. Row y is n*(h+20)+20 with n the tag or the tag minus 6. With h 48, tags 1 and 7
    // land at y 88 and tags 6 and 12 at y 428.
    const int half = width() / 2;
    for (int page = 1; page <= m_pcKweker->count(); ++page) {
        const QList<TQyxMenuButton *> buttons = MenuButtons(page);
        for (TQyxMenuButton *button : buttons) {
            const int h = button->height();
            if (button->Tag <= 6)
                button->move(half - 10 - button->width(), button->Tag * (h + 20) + 20);
            else
                button->move(half + 10, (button->Tag - 6) * (h + 20) + 20);
        }
    }
}

void TfrmMain::UpdateMenuButtons()
{
    try {
        if (!User)
            return;
        const int type = User->UserType;
        // This uses LoginLevel, not the mapped Level, so log-on levels 2, 3 and 4 all count.
        // Buttons not set below keep the state createPage gave them.
        const bool levelTwo = User->LoginLevel >= 2;
        const auto typeIn = [type](std::initializer_list<int> types) {
            return std::find(types.begin(), types.end(), type) != types.end();
        };
        const auto set = [this](int page, int tag, bool enabled) {
            if (TQyxMenuButton *button = MenuButton(page, tag))
                button->setEnabledForUser(enabled);
        };
        set(1, 1, levelTwo || typeIn({utKweker, utGroothandel, utLogistiek, utVeilmeester}));
        set(1, 2, levelTwo || typeIn({utKweker, utGroothandel, utVeilmeester}));
        set(1, 3, levelTwo || typeIn({utKweker, utGroothandel, utLogistiek, utVeilmeester}));
        set(2, 4, typeIn({utLogistiek, utVeilmeester}));
        set(2, 11, typeIn({utLogistiek, utVeilmeester}));
        set(1, 6, typeIn({utLogistiek, utVeilmeester}));
    } catch (const std::exception &error) {
        LogError(QStringLiteral("UpdateMenuButtons : ") + ErrorText(error));
    }
}

void TfrmMain::ResetMenuBorders()
{
    // Only the active page's buttons are reset, and only those whose border differs from the
    // deselect colour.
    const QList<TQyxMenuButton *> buttons = MenuButtons(ActivePage());
    for (TQyxMenuButton *button : buttons)
        if (button->borderColor() != button->BorderDeselectColor)
            button->setBorderColor(button->BorderDeselectColor);
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_header && event->type() == QEvent::Resize)
        placeHeader();
    // This matches the stack and its pages, which are its direct children, but not the buttons on
    // them.
    if (event->type() == QEvent::MouseMove && m_pcKweker &&
        (watched == m_pcKweker || (watched->parent() == m_pcKweker && watched->isWidgetType())))
        ResetMenuBorders();
    if (watched == m_lblUpdate && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        lblUpdateClick();
        // Returning true consumes the click so the label does nothing else with it.
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Every show calls this, but the pending flag limits the newsletter to one opening after
    // Login.
    showNewsletterWhenShown();
}

void TfrmMain::showNewsletterWhenShown()
{
    if (!m_newsletterPending)
        return;
    m_newsletterPending = false;
    // The zero timer opens the newsletter from the event loop after the show has finished, so it
    // appears over a visible window.
    QTimer::singleShot(0, this, [this] { LoadNewsletter(); });
}

void TfrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    placeHeader();
    // Both the header and the button columns depend on the width.
    ArrangeMenuButtons();
}

// --- data and commands

void TfrmMain::LoadGrowerData(TUser *user)
{
    // The step list is cleared first, so a null user leaves it empty and loads nothing.
    LoadGrowerDataSteps.clear();
    TdmKVZClient *dm = &m_dm;
    if (!user)
        return;
    const int id = user->UserID;
    const QString idText = QString::number(id);
    // The keep-alive goes out before each step and its failure is ignored. The caption is recorded
    // and shown as step number of 14.
    const auto step = [this, dm](int number, const char *caption) {
        try {
            dm->AstaClientSocket1.sendCodedMessage(KeepAliveCode, QString());
        } catch (const std::exception &) {
            // A lost connection shows in the step itself.
        }
        const QString text = QString::fromLatin1(caption);
        LoadGrowerDataSteps << text;
        ShowProgress(GrowerDataSteps, number, text);
    };
    // The guard closes the progress even when a step throws. Except for steps 8 and 13, exceptions
    // propagate to the caller.
    auto closeProgress = qScopeGuard([] { ShowProgress(GrowerDataSteps, GrowerDataSteps, QString()); });

    step(1, "INLADEN AANVOER");
    // Grower -1 (photo registration by hall staff) stands for the lots of every grower.
    reopen(dm->tblSupplyFilteredKweker, QStringLiteral("producerid"), id,
           id == -1 ? QString() : QStringLiteral("splproducerid=") + idText);
    step(2, "INLADEN FUSTEN");
    reopen(dm->tblFustRelationsFiltered, QStringLiteral("producerid"), id,
           QStringLiteral("fusProducerID=") + idText);
    // Read after the reopen, so it counts the current grower's rows.
    FustCount = dm->tblFustRelationsFiltered.recordCount();
    step(3, "INLADEN LOCATIES");
    openWhenClosed(dm->tblLocations);
    step(4, "INLADEN NIEUWSBRIEF");
    openWhenClosed(dm->tblNewsletter);
    step(5, "INLADEN VERKOOPDAGEN");
    openWhenClosed(dm->tblSaleDates);
    step(6, "INLADEN GEBRUIKERS");
    openWhenClosed(dm->tblUsers);
    step(7, "INLADEN BIEDINGEN");
    reopen(dm->tblBidsFilteredKweker, QStringLiteral("producerid"), id,
           QStringLiteral("bidproducerid=") + idText);
    // Resetting to -1 makes the next NotifyNewBids only record the newest bid of this grower,
    // without notifications for bids already there.
    m_newestBid = -1;
    NotifyNewBids();
    step(8, "INLADEN TRANSACTIES");
    try {
        reopen(dm->tblTransactionsFilteredKweker, QStringLiteral("userid"), id,
               QStringLiteral("producerid=") + idText);
    } catch (const std::exception &) {
        // The grower works on without the transactions.
    }
    step(9, "INLADEN KLASSEN");
    // These two sets are refreshed by closing and reopening; the standard catalogue is only closed
    // here.
    dm->SpOverviewActiveConditions.close();
    dm->SpOverviewActiveConditions.open();
    step(10, "INLADEN CONDITITIES");
    dm->SpOverviewActiveQualities.close();
    dm->SpOverviewActiveQualities.open();
    step(11, "INLADEN CATALOOG");
    dm->SpOverviewStandardCatalog.close();
    step(12, "CULTIVAR SELECTIE VOORBEREIDEN");
    {
        // Created once now, so its grid is filled before the first lot is entered.
        dm->tblCultivars.disableControls();
        auto enable = qScopeGuard([dm] { dm->tblCultivars.enableControls(); });
        CreateCultivarSelection(m_dm);
    }
    // With fromLogon, Level 2 covers log-on levels 2 and 4.
    if (user->Level == 2 || user->Level == 4) {
        step(13, "INLADEN EINDGEBRUIKERS");
        kit::ClientDataSet &subUsers = dm->SpOverviewSubNrsByUserID;
        try {
            subUsers.close();
            // The parameter gets the current UserID, which after an end-user switch is the chosen
            // grower.
            subUsers.params().set(QStringLiteral("@UserID"), id);
            subUsers.disableControls();
            auto enable = qScopeGuard([&subUsers] { subUsers.enableControls(); });
            subUsers.open();
        } catch (const std::exception &error) {
            // Told, not logged: the agent sees at once that the growers are missing.
            ShowWarning(ErrorText(error));
        }
    }
}

void TfrmMain::LoadNewsletter()
{
    try {
        // Nothing happens when the newsletter set is closed or has no row with nwlActive true.
        if (!m_dm.tblNewsletter.isActive())
            return;
        if (!m_dm.tblNewsletter.locate(QStringLiteral("nwlActive"), true))
            return;
        // The memo is fetched for the row that locate moved to, by its nwlid.
        const QString text = m_dm.FetchMemoField(&m_dm.tblNewsletter, QStringLiteral("TBLNEWSLETTER"),
                                                 QStringLiteral("nwlid"), QStringLiteral("nwlmessage"));
        ShowNewsletter(text);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("LoadNewsletter Exception : ") + ErrorText(error));
    }
}

void TfrmMain::CheckSupplyWithoutHall()
{
    // Other user types get nothing, not even a warning, whatever the button state.
    if (!User || (User->UserType != utLogistiek && User->UserType != utVeilmeester))
        return;
    try {
        const QString text = m_dm.SupplyWithoutHallText();
        if (!text.isEmpty())
            ShowNewsletter(text, QStringLiteral("PARTIJEN ZONDER HAL"));
        else
            ShowWarning(QStringLiteral("GEEN AANVOER ZONDER HAL LOCATIE GEVONDEN"), true);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acF6Execute : ") + ErrorText(error));
    }
}

void TfrmMain::ShowLocalLog()
{
    // LoggingEnabled comes from the log switch read in FormCreate, so it cannot change while
    // running.
    if (!LoggingEnabled) {
        ShowWarning(QStringLiteral("De logging is niet actief!") + CrLf + CrLf +
                    QStringLiteral("Om de logging te activeren dient u de parameter \"log\" aan de "
                                   "snelkoppeling van de groviq toe te voegen"));
        return;
    }
    // The viewer is a single instance, destroyed in closeEvent.
    TfrmLocalLog *viewer = TfrmLocalLog::instance();
    StyleForm(viewer);
    viewer->exec();
}

void TfrmMain::btnEndUserClick()
{
    try {
        if (!User)
            return;
        if (!IsCommissionair(*User)) {
            ShowWarning(QStringLiteral("Huidig profiel is niet als commissionair gedefinieerd!"), true);
            return;
        }
        // The list comes from LoginUserID, so it stays the commissionair's own list after earlier
        // switches. A result of 0 or less counts as cancelled.
        const int grower = SelectEndUser(m_dm, User->LoginUserID);
        if (grower <= 0)
            return;
        // Only UserID changes, and the data is reloaded for it. LoadUserValues gets false because
        // this is not a log-on.
        User->UserID = grower;
        LoadGrowerData(User.get());
        m_dm.LoadUserValues(User.get(), false);
        ShowUserInfo();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("btnEndUserClick : ") + ErrorText(error));
    }
}

// --- program update

int TfrmMain::CompareVersions(const QString &a, const QString &b)
{
    // Each dot-separated part compares as a number, and missing or non-numeric parts count as 0.
    // For example, "2.10" against "2.9" gives 1 because 10 > 9, and "2.1" against "2.1.0" gives 0.
    const QStringList left = a.trimmed().split(QLatin1Char('.'));
    const QStringList right = b.trimmed().split(QLatin1Char('.'));
    const qsizetype parts = qMax(left.size(), right.size());
    for (qsizetype i = 0; i < parts; ++i) {
        const qlonglong x = i < left.size() ? left.at(i).trimmed().toLongLong() : 0;
        const qlonglong y = i < right.size() ? right.at(i).trimmed().toLongLong() : 0;
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

bool TfrmMain::UpdateDownloadAcceptable(const QUrl &url, const QByteArray &data,
                                        const QByteArray &checksumFileText)
{
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0)
        return false;
    if (data.isEmpty())
        return false;
    // "sha256sum" writes the digest, blanks and the file name; a bare digest is accepted too.
    const QList<QByteArray> words = checksumFileText.simplified().split(' ');
    // Only the first word counts, lower-cased because toHex produces lower-case digits. Anything
    // but 64 characters is refused before hashing.
    const QByteArray published = words.isEmpty() ? QByteArray() : words.first().toLower();
    if (published.size() != 64)
        return false;
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex() == published;
}

QString TfrmMain::SetupFileName()
{
    // A fixed path, removed before each download and overwritten by InstallPackage.
    return AppPaths::filePath(QStringLiteral("groviq-update.deb"));
}

TfrmMain::UpdateKind TfrmMain::UpdateKindOf(const QString &location, const QString &architecture)
{
    const QString name = QUrl::fromUserInput(location).fileName();
    if (!name.endsWith(QLatin1String(".deb"), Qt::CaseInsensitive) || architecture.isEmpty())
        return UpdateKind::OpenPage;
    // The architecture is the part after the last underscore, before ".deb". For example,
    // "app_1.0_amd64.deb" on amd64 gives Package, while "app.deb" (no underscores) or an empty
    // system architecture gives OpenPage.
    const QString packageArchitecture = name.chopped(4).section(QLatin1Char('_'), -1);
    return name.count(QLatin1Char('_')) >= 2 &&
                   (packageArchitecture == architecture || packageArchitecture == QLatin1String("all"))
               ? UpdateKind::Package
               : UpdateKind::OpenPage;
}

namespace {
// A program's standard output, trimmed; empty when it cannot run or fails.
QString runForOutput(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Waits up to 30 seconds. A timeout, a crash or a non-zero exit code all give an empty string.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}
} // namespace

QString TfrmMain::SystemArchitecture()
{
    // A function-local static, so dpkg runs once per process. When dpkg is missing, the result
    // stays empty and UpdateKindOf always chooses OpenPage.
    static const QString architecture =
        runForOutput(QStringLiteral("dpkg"), {QStringLiteral("--print-architecture")});
    return architecture;
}

bool TfrmMain::PackageForThisSystem(const QString &file, QString *why)
{
    // dpkg-deb prints one "Field: value" line per requested field. An unreadable file gives empty
    // output and fails the package name check below.
    const QStringList fields =
        runForOutput(QStringLiteral("dpkg-deb"), {QStringLiteral("--field"), file, QStringLiteral("Package"),
                                                  QStringLiteral("Architecture")})
            .split(QLatin1Char('\n'));
    QString package;
    QString architecture;
    for (const QString &line : fields) {
        if (line.startsWith(QLatin1String("Package:")))
            package = line.mid(8).trimmed();
        else if (line.startsWith(QLatin1String("Architecture:")))
            architecture = line.mid(13).trimmed();
    }
    if (package != QLatin1String("groviq")) {
        *why = QStringLiteral("not a groviq package: ") + (package.isEmpty() ? file : package);
        return false;
    }
    if (architecture != SystemArchitecture() && architecture != QLatin1String("all")) {
        *why = QStringLiteral("a package for %1, this system is %2").arg(architecture, SystemArchitecture());
        return false;
    }
    return true;
}

bool TfrmMain::HandToInstaller(const QString &file)
{
    TQyxIni ini;
    ini.setFileName(AppPaths::settingsFile());
    ini.setSection(QStringLiteral("UPDATE"));
    // The installer comes from the UPDATE section of the settings file; when that is blank,
    // xdg-open is used.
    QString installer = ini.ReadString(QStringLiteral("installer")).trimmed();
    if (installer.isEmpty())
        installer = QStringLiteral("xdg-open");
    // The result only says whether the installer started, not whether it installed anything.
    return QProcess::startDetached(installer, {file}, AppPaths::appDir());
}

void TfrmMain::CheckForUpdate()
{
    try {
        kit::ClientDataSet &sp = m_dm.spGetVersionInfo;
        sp.close();
        sp.open();
        // An empty result set gives an empty version, which ends the check below.
        const QString version =
            sp.isEmpty() ? QString() : sp.fieldByName(QStringLiteral("vnfSupplier")).asString();
        sp.close();
        // The offer appears only when the server's version is higher than the program's own.
        if (version.trimmed().isEmpty() || CompareVersions(TdmKVZClient::FileVersion(), version) >= 0)
            return;
        m_updateText = UpdateLinkText + version;
        m_lblUpdate->setText(m_updateText);
        m_lblUpdate->setVisible(true);
        // Resetting the ticks restarts the blink from the start.
        m_updateTicks = 0;
        m_tmrUpdate.start();
    } catch (const std::exception &) {
        // No update offer this time.
    }
}

void TfrmMain::tmrUpdateTimer()
{
    ++m_updateTicks;
    if (m_updateTicks >= UpdateBlinkTicks) {
        m_tmrUpdate.stop();
        m_updateTicks = 0;
        m_lblUpdate->setStyleSheet(QStringLiteral("color: navy;"));
        return;
    }
    // Odd ticks are red and even ticks navy; the eighth tick stops the timer on navy.
    m_lblUpdate->setStyleSheet(m_updateTicks % 2 ? QStringLiteral("color: red;")
                                                 : QStringLiteral("color: navy;"));
}

void TfrmMain::lblUpdateClick()
{
    try {
        // Clicks during a running download are ignored.
        if (m_downloading)
            return;
        if (!ShowWarning(
                QStringLiteral("Wenst u de nieuwe groviq nu te installeren?") + CrLf + CrLf +
                    QStringLiteral("U wordt sterk aangeraden deze nieuwe versie te installeren!") + CrLf +
                    QStringLiteral("Nadat de nieuwe versie is geinstalleerd dient u de groviq opnieuw "
                                   "te starten!"),
                true))
            return;
        QString location;
        {
            try {
                kit::ClientDataSet &sp = m_dm.spGetProducerDownloadLocation;
                sp.close();
                sp.open();
                if (!sp.isEmpty())
                    location = sp.fieldByName(QStringLiteral("Url")).asString().trimmed();
                sp.close();
            } catch (const std::exception &) {
                // Any failure to read the location cancels the update silently.
                location.clear();
            }
        }
        if (location.isEmpty())
            return;
        // Only a .deb file for this system's architecture is downloaded here; any other location
        // opens in the desktop's browser.
        if (UpdateKindOf(location, SystemArchitecture()) == UpdateKind::OpenPage) {
            QDesktopServices::openUrl(QUrl::fromUserInput(location));
            return;
        }
        DownloadUpdate(QUrl(location));
    } catch (const std::exception &) {
    }
}

void TfrmMain::RefuseUpdate(const QString &reason)
{
    // Resetting the flag and restoring the link text let the user try again with a new click.
    m_downloading = false;
    m_pbDownload->setVisible(false);
    m_lblUpdate->setText(m_updateText);
    LogError(QStringLiteral("UpdateDownload : ") + reason);
    ShowWarning(QStringLiteral("De update kon niet veilig worden opgehaald en wordt niet gestart."));
}

void TfrmMain::DownloadUpdate(const QUrl &url)
{
    // Only a download over HTTPS can be trusted to come from the auction.
    if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        RefuseUpdate(QStringLiteral("no HTTPS address: ") + url.toString(QUrl::RemoveUserInfo));
        return;
    }
    // An old file from an earlier attempt is removed before the new download starts.
    QFile::remove(SetupFileName());
    m_downloading = true;
    m_lblUpdate->setText(QStringLiteral("Setup wordt opgehaald"));
    // Created on first use and reused by later downloads.
    if (!m_network)
        m_network = new QNetworkAccessManager(this);

    QNetworkReply *reply = m_network->get(QNetworkRequest(url));
    connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        if (total > 0) {
            // Clamped because the progress bar takes int values.
            m_pbDownload->setMaximum(int(qMin<qint64>(total, INT_MAX)));
            m_pbDownload->setValue(int(qMin<qint64>(received, INT_MAX)));
        }
        // Hidden only when received equals total; with an unknown total of -1, it stays visible.
        m_pbDownload->setVisible(received != total);
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, url] {
        // Deleted later rather than now, because its error and data are still read below.
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            RefuseUpdate(reply->errorString());
            return;
        }
        const QByteArray setup = reply->readAll();
        QUrl checksumUrl = url;
        // The checksum is fetched from the same address with ".sha256" added to the path, for
        // example "/app_1.0_amd64.deb.sha256".
        checksumUrl.setPath(url.path() + QStringLiteral(".sha256"));
        QNetworkReply *checksum = m_network->get(QNetworkRequest(checksumUrl));
        // The package data is captured by value, so it stays in memory until the checksum reply
        // arrives.
        connect(checksum, &QNetworkReply::finished, this, [this, checksum, url, setup] {
            checksum->deleteLater();
            if (checksum->error() != QNetworkReply::NoError) {
                RefuseUpdate(QStringLiteral("no checksum: ") + checksum->errorString());
                return;
            }
            if (!UpdateDownloadAcceptable(url, setup, checksum->readAll())) {
                RefuseUpdate(QStringLiteral("the checksum does not match"));
                return;
            }
            InstallPackage(setup);
        });
    });
}

void TfrmMain::InstallPackage(const QByteArray &package)
{
    // Once an installer has been started, a later call does nothing.
    if (m_setupStarted)
        return;
    QFile file(SetupFileName());
    // A short write counts as a failure as well.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(package) != package.size()) {
        RefuseUpdate(QStringLiteral("cannot write ") + file.fileName());
        return;
    }
    file.close();
    QString why;
    if (!PackageForThisSystem(file.fileName(), &why)) {
        // A package that fails the field check is deleted before the refusal.
        file.remove();
        RefuseUpdate(why);
        return;
    }
    m_pbDownload->setVisible(false);
    if (!HandToInstaller(file.fileName())) {
        RefuseUpdate(QStringLiteral("cannot start the package installer for ") + file.fileName());
        return;
    }
    m_setupStarted = true;
    // The installer replaces the program: end without the close question.
    QCoreApplication::exit(0);
}

// --- notifications

bool TfrmMain::ProgramMinimised() const
{
    const QWidgetList windows = QApplication::topLevelWidgets();
    // True when no top-level window is visible and not minimised, ignoring popups and tooltips. A
    // window hidden to the tray also counts as minimised.
    return std::none_of(windows.cbegin(), windows.cend(), [](const QWidget *window) {
        return window->isVisible() && !window->isMinimized() && window->windowType() != Qt::Popup &&
               window->windowType() != Qt::ToolTip;
    });
}

void TfrmMain::NotifyWhenMinimised(const QString &title, const QString &text)
{
    if (!ProgramMinimised())
        return;
    // Notifications are kept only while minimised. The balloon also needs a visible tray icon and
    // shows for 10 seconds.
    Notifications.append(title + QStringLiteral(": ") + text);
    if (m_trayIcon && m_trayIcon->isVisible())
        m_trayIcon->showMessage(title, text, QSystemTrayIcon::Information, 10000);
}

void TfrmMain::NotifyNewBids()
{
    try {
        const kit::ClientDataSet &bids = m_dm.tblBidsFilteredKweker;
        if (!bids.isActive())
            return;
        const auto column = [&bids](const char *name) { return bids.columnOf(QString::fromLatin1(name)); };
        const int id = column("bidid"), lot = column("bidsupplyid"), amount = column("bidamount"),
                  price = column("bidprice"), active = column("bidactive");
        // Bids with IDs up to m_newestBid are skipped. For example, with m_newestBid 120 and rows
        // 118, 121 and 125, bids 121 and 125 are notified when active, and m_newestBid becomes
        // 125.
        qint64 newest = std::max<qint64>(m_newestBid, 0);
        for (int row = 0, rows = bids.recordCount(); row < rows; ++row) {
            const qint64 bid = bids.value(row, id).toLongLong();
            if (bid <= m_newestBid)
                continue;
            newest = std::max(newest, bid);
            // The first look at the set only learns where the bids stand.
            if (m_newestBid >= 0 && bids.value(row, active).toInt() == 1)
                NotifyWhenMinimised(
                    QStringLiteral("NIEUW BOD OP PARTIJ %1").arg(bids.value(row, lot).toLongLong()),
                    QStringLiteral("%1 fusten voor %2")
                        .arg(bids.value(row, amount).toInt())
                        .arg(TQyxDisplayFormat::formatNumber(bids.value(row, price).toDouble(),
                                                             QStringLiteral("€ ,0.00"))));
        }
        m_newestBid = newest;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("NotifyNewBids : ") + ErrorText(e));
    }
}

void TfrmMain::SubscribeToDataModule()
{
    m_dm.OnConnectionStatus.subscribe(
        this, [this](bool active, const QString &text) { ConnectionStatusChanged(active, text); });
    // The interval between the server's time and the next match is added to the local clock, so a
    // clock offset does not shift the title. For example, server time 10:00:00, match 10:05:00 and
    // local time 09:59:50 give 10:04:50.
    m_dm.OnClockTick.subscribe(this, [this](const QDateTime &now, const QDateTime &nextMatchLocal) {
        SetTitle(QStringLiteral("EERST VOLGENDE MATCH : ") +
                 dateTimeText(QDateTime::currentDateTime().addMSecs(now.msecsTo(nextMatchLocal))));
    });
    m_dm.OnNextMatch.subscribe(this, [this](const QDateTime &, const QDateTime &nextMatchLocal) {
        SetTitle(QStringLiteral("EERST VOLGENDE MATCH : ") + dateTimeText(nextMatchLocal));
    });
    m_dm.OnServerMode.subscribe(this, [this](int mode) {
        // Trade state 2 means trading is open. Entering mode 3 notifies only when the state was
        // not already 2, and any other mode notifies and resets to 0 only when it was 2.
        if (mode == 3) {
            if (m_context.TradeState != 2)
                NotifyWhenMinimised(QStringLiteral("VERHANDELPERIODE GESTART"),
                                    QStringLiteral("U kunt nu biedingen accepteren."));
            // The period's end is known from its start; the progress notifications follow it later.
            m_context.TradingEndTime = m_dm.TradingEnd;
            m_context.TradeState = 2;
            m_context.OnTradeStateChange();
        } else if (m_context.TradeState == 2) {
            NotifyWhenMinimised(QStringLiteral("VERHANDELPERIODE BEEINDIGD"),
                                QStringLiteral("Er kunnen geen biedingen meer worden geaccepteerd."));
            m_context.TradeState = 0;
            m_context.OnTradeStateChange();
        }
    });
    m_dm.OnTradingProgress.subscribe(
        this, [this](int, int, const QDateTime &tradingEnd, const QDateTime &now) {
            // The same interval-based conversion as the clock tick is used for the end time.
            m_context.TradingEndTime = QDateTime::currentDateTime().addMSecs(now.msecsTo(tradingEnd));
            m_context.OnTradingEndChange();
        });
    m_dm.OnHelpdeskNumber.subscribe(this, [this](const QString &number) {
        m_lblHelpdesk->setText(QStringLiteral("HELPDESK : ") + number);
        m_lblHelpdesk->adjustSize();
    });
}

void TfrmMain::SetTitle(const QString &title)
{
    setWindowTitle(title);
    // Windows that follow the context get the same title.
    emit m_context.titleChanged(title);
}

void TfrmMain::ConnectionStatusChanged(bool active, const QString &)
{
    const bool wasActive = m_lastActive;
    m_lastActive = active;
    // The warning and restart happen only on a change from active to inactive, and only while the
    // data module still counts itself as connected.
    if (!wasActive || active || !m_dm.Connected)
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
    // After one confirmation, later close events pass without asking again.
    if (!m_closeConfirmed && !ConfirmClose()) {
        event->ignore();
        return;
    }
    m_closeConfirmed = true;
    // The user, the log viewer, the supply-entry and cultivar-selection windows and the tray icon
    // are released before the window closes.
    User.reset();
    TfrmLocalLog::destroyInstance();
    FreeInsertSupply();
    FreeCultivarSelection();
    if (m_trayIcon)
        m_trayIcon->hide();
    event->accept();
}
