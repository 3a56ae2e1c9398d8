/*
 * The supply entry window: a lot grid above an entry panel, an info panel and a command panel,
 * driven by F-key actions. The constructor builds the commands and the layout, then reads the
 * settings and wires the data sets and signals. Each opening runs PrepareOpening and then exec,
 * and exec's non-spontaneous show runs FormShow. OpenInsertSupply keeps one instance in g_window
 * and reuses it while the same data module and shell are passed; it is freed together with the
 * data module. eventFilter turns Enter into Tab, handles picks from the hall location list and
 * grid mouse tracking, and in photo registration mode takes lot numbers typed into the grid.
 */
#include "supply/frminsertsupply.h"

#include "data/dmkvzclient.h"
#include "data/hallocations.h"
#include "data/shellcontext.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "logistics/frmvrachtbrief.h"
#include "platform/startup.h"
#include "printing/frmlabelreport.h"
#include "printing/qyxbonnenprinter.h"
#include "supply/frmcultivarselection.h"
#include "supply/frmfotopreview.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxlegend.h"
#include "toolkit/qyxlookupcombo.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/salechannelcolors.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPrinterInfo>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeView>

// A relative file name, set on BlokInfo in the constructor.
const QString TfrmInsertSupply::BlokInfoFileName = QStringLiteral("BLOKINFO.INI");

namespace {

// The one kept window; the destructor and FreeInsertSupply reset it.
TfrmInsertSupply *g_window = nullptr;

// A maxLength of 0 leaves Qt's default limit; read-only fields get a grey background.
QLineEdit *lineEdit(int maxLength = 0, bool readOnly = false)
{
    auto *edit = new QLineEdit;
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    edit->setReadOnly(readOnly);
    if (readOnly)
        edit->setStyleSheet(QStringLiteral("QLineEdit { background: #F0F0F0; }"));
    return edit;
}

// StrongFocus makes the button reachable with Tab and with Enter-as-Tab.
QToolButton *dotsButton(const QString &caption = QStringLiteral("..."))
{
    auto *button = new QToolButton;
    button->setText(caption);
    button->setFocusPolicy(Qt::StrongFocus);
    return button;
}

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    QFont font = label->font();
    font.setBold(true);
    label->setFont(font);
    return label;
}

// A panel that comes and goes keeps its place, so the fields and buttons around it do not move.
void keepPlaceWhenHidden(QWidget *widget)
{
    QSizePolicy policy = widget->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    widget->setSizePolicy(policy);
}

// A push button that runs an action and follows its enabled state and visibility.
QPushButton *actionButton(QAction *action)
{
    auto *button = new QPushButton(action->text());
    // The button takes the action's state at creation; later enabled and text changes reach it
    // through the changed signal.
    button->setEnabled(action->isEnabled());
    // Clicking it does not take focus away from the field being edited.
    button->setFocusPolicy(Qt::NoFocus);
    QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, button, [button, action] {
        button->setEnabled(action->isEnabled());
        button->setText(action->text());
    });
    return button;
}

} // namespace

// Both references are kept, so the window must not outlive them; OpenInsertSupply frees it when
// the data module is destroyed.
TfrmInsertSupply::TfrmInsertSupply(TdmKVZClient &dm, TShellContext &shell, QWidget *parent)
    : TfrmStandard(&shell, parent), m_dm(dm), m_shell(shell)
{
    setObjectName(QStringLiteral("frmInsertSupply"));
    setTitle(QStringLiteral("AANVOER INGEVEN"));
    // m_pnlStatus and m_grid do not exist yet; the null checks in SetScreenState are what make
    // this early call work.
    SetScreenState(ssCreating);
    m_ticketPrinter = new TQyxBonnenPrinter(this);
    SetSupplyEntryTicketLayout(*m_ticketPrinter);
    // The actions must exist before createLayout, which puts them into menus, buttons and toolbar
    // rows.
    createCommands();
    createLayout();
    Guarded(QStringLiteral("TfrmInsertSupply.FormCreate Exception : "), [&] {
        BlokInfo.setFileName(BlokInfoFileName);
        LoadInstellingen();
        setWindowTitle(m_shell.titleText());
        SetupGrid();
        // Wiring follows SetupGrid and the layout, since it connects to m_grid and the panel
        // widgets.
        connectEvents();
        initEntry();
        initGrid();
        initSave();
        FillPrinterList();
        SkipInputCheck = false;
        // Any argument equal to NOINPUTCHECK, ignoring case, turns the input check off.
        for (const QString &argument : Startup::arguments()) {
            if (argument.toUpper() == QStringLiteral("NOINPUTCHECK"))
                SkipInputCheck = true;
        }
    });
}

TfrmInsertSupply::~TfrmInsertSupply()
{
    // The pointer is cleared only when it refers to this window.
    if (g_window == this)
        g_window = nullptr;
    if (PhotoRegistrationMode) {
        // The camera window goes first, while this window is whole; the grower comes back.
        PhotoRegistrationMode = false;
        delete m_fotoPreview;
        // Restores the user ID saved as m_userBeforeRegistration.
        if (TUser *acting = user())
            acting->UserID = m_userBeforeRegistration;
    }
}

TUser *TfrmInsertSupply::user() const
{
    return m_shell.user();
}

int TfrmInsertSupply::GrowerId() const
{
    const TUser *acting = user();
    // 0 when there is no acting user.
    return acting ? acting->UserID : 0;
}

bool TfrmInsertSupply::UserIsStaff() const
{
    const TUser *acting = user();
    // Staff means the logistics or the veilmeester user type; without a user the answer is false.
    return acting && (acting->UserType == utLogistiek || acting->UserType == utVeilmeester);
}

bool TfrmInsertSupply::UserIsLogistics() const
{
    const TUser *acting = user();
    return acting && acting->UserType == utLogistiek;
}

bool TfrmInsertSupply::UserActsForSubGrowers() const
{
    const TUser *acting = user();
    // Levels 2 and 4 count on either field; for example, Level 1 with LoginLevel 4 gives true.
    const auto agentLevel = [](int level) { return level == 2 || level == 4; };
    return acting && (agentLevel(acting->Level) || agentLevel(acting->LoginLevel));
}

kit::ClientDataSet *TfrmInsertSupply::SupplySet() const
{
    // Every supply operation works on the data module's filtered grower set, not on a copy.
    return &m_dm.tblSupplyFilteredKweker;
}

// --- layout

void TfrmInsertSupply::createCommands()
{
    // A window-wide action with its shortcuts; the handler is called without the checked argument.
    const auto command = [this](const QString &text, const QList<QKeySequence> &keys,
                                std::function<void()> handler) {
        auto *action = new QAction(text, this);
        action->setShortcuts(keys);
        // WindowShortcut lets the F-keys work whichever child of the window has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        connect(action, &QAction::triggered, this, [handler] { handler(); });
        return action;
    };
    m_acEdit = command(QStringLiteral("F2 : AANPASSINGEN OPSLAAN"), {QKeySequence(Qt::Key_F2)},
                       [this] { acEditExecute(); });
    // Starts disabled.
    m_acEdit->setEnabled(false);
    m_acSave = command(QStringLiteral("F3 : NIEUW TOEVOEGEN"), {QKeySequence(Qt::Key_F3)},
                       [this] { acSaveExecute(); });
    m_acSend = command(QStringLiteral("F4 : DEFINITIEF VERSTUREN"), {QKeySequence(Qt::Key_F4)},
                       [this] { acSendExecute(); });
    m_acSelectSupplier = command(QStringLiteral("F5 : SELECTEER KWEKER"), {QKeySequence(Qt::Key_F5)},
                                 [this] { acSelectSupplierExecute(); });
    m_acNew = command(QStringLiteral("F7 : HERSTEL"), {QKeySequence(Qt::Key_F7)}, [this] { acNewExecute(); });
    m_acDelete =
        command(QStringLiteral("F8 : VERWIJDER"), {QKeySequence(Qt::Key_F8)}, [this] { acDeleteExecute(); });
    // F9, FOTOS TOEVOEGEN/AANPASSEN and FOTOS TOEVOEGEN all run this same handler.
    const auto showPhotos = [this] { acShowPictureExecute(); };
    m_acShowPicture = command(QStringLiteral("F9 : TOON FOTO"), {QKeySequence(Qt::Key_F9)}, showPhotos);
    m_acShowPicture->setEnabled(false);
    m_acPrintTicket = command(QStringLiteral("F10 : PRINT LABEL"), {QKeySequence(Qt::Key_F10)},
                              [this] { acPrintTicketExecute(); });
    m_acPhotos = command(QStringLiteral("FOTOS TOEVOEGEN/AANPASSEN"), {}, showPhotos);
    m_acPhotoRegistration = command(QStringLiteral("FOTO REGISTRATIE"), {QKeySequence(Qt::ALT | Qt::Key_F)},
                                    [this] { acFotoRegExecute(); });
    m_acAddPhotos = command(QStringLiteral("FOTOS TOEVOEGEN"), {}, showPhotos);
    m_acRemovePhotos = command(QStringLiteral("FOTOS VERWIJDEREN"), {}, [this] { acRemovePhotosExecute(); });
    m_acCorrection = command(QStringLiteral("MIRVEL SELECT CORRECTIE"), {QKeySequence(Qt::ALT | Qt::Key_S)},
                             [this] { acCorrectionExecute(); });
    m_acCorrection->setEnabled(false);
    m_acSelectEndUser = command(QStringLiteral("ALT+K : SELECTEER KWEKER"),
                                {QKeySequence(Qt::ALT | Qt::Key_K)}, [this] { acSelectEndUserExecute(); });
    m_acPrintManual = command(QStringLiteral("PRINT HANDMATIG"), {QKeySequence(Qt::ALT | Qt::Key_P)},
                              [this] { acPrintManualExecute(); });
    m_acFocusPrice = command(QStringLiteral("PRIJS"), {QKeySequence(Qt::ALT | Qt::Key_M)},
                             [this] { acFocusPriceExecute(); });
    m_acQuality = command(QStringLiteral("..."), {}, [this] { acQualityExecute(); });
    m_acQuality->setIconText(QStringLiteral("...")); // a button would strip a trailing "..." from the text
    m_acAuction = command(QStringLiteral("&VEILING"), {}, [this] { SelectAuctionType(atVeiling); });
    m_acTrade = command(QStringLiteral("MDD"), {}, [this] { SelectAuctionType(atMdd); });
    m_acSelect = command(QStringLiteral("MIRVEL SELECT"), {}, [this] { SelectAuctionType(atSelect); });
    m_acHall = command(QStringLiteral("HAL LOKATIE"), {}, [this] { UpdateHall(); });
    m_acBlind = command(QStringLiteral("BLIND (J/N)"), {}, [this] { acBlindExecute(); });
    m_acRefresh = command(QStringLiteral("VERNIEUWEN"), {}, [this] { RefetchSupply(); });

    // Each setting is a checkable menu item, and any toggle writes all settings through
    // SaveInstellingen.
    const auto setting = [this](const QString &text) {
        auto *action = new QAction(text, this);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this] { SaveInstellingen(); });
        return action;
    };
    m_miHint = setting(QStringLiteral("KWALITEIT HINT"));
    m_miAutoTicket = setting(QStringLiteral("PRINT LABELS DIRECT NA OPSLAAN PARTIJ"));
    m_miPrinterWindows = setting(QStringLiteral("PRINT LABELS OP STANDAARD PRINTER"));
    m_miPrintRestWithoutConfirm = setting(QStringLiteral("PRINT BON RESTKRAT ZONDER BEVESTIGING"));
    // Hidden from the menu, yet it is still saved with the other settings.
    m_miPrintRestWithoutConfirm->setVisible(false);
    m_miLinkProductPhoto = setting(QStringLiteral("KOPPEL PRODUCT FOTO NA OPSLAAN PARTIJ"));
    m_miFilterOnSellDate = setting(QStringLiteral("FILTER AUTOMATISCH OP GEKOZEN VERKOOPDATUM"));

    m_mnuSettings = new QMenu(this);
    m_mnuSettings->addActions({m_miHint, m_miAutoTicket, m_miPrinterWindows, m_miPrintRestWithoutConfirm,
                               m_miLinkProductPhoto, m_miFilterOnSellDate});
    m_mnuPhoto = new QMenu(this);
    m_mnuPhoto->addAction(m_acPhotos);
    m_mnuPhoto->addAction(m_acShowPicture);
    m_mnuPhoto->addAction(m_acRemovePhotos);
    m_mnuGrid = new QMenu(this);
    // The same action object sits in both menus, so its enabled state and text are shared.
    m_mnuGrid->addAction(m_acPhotos);
    // A separate item that runs the same photo handler as F9.
    QAction *showPhotosItem = m_mnuGrid->addAction(QStringLiteral("FOTOS TONEN"));
    connect(showPhotosItem, &QAction::triggered, this, showPhotos);
    QAction *printLabels = m_mnuGrid->addAction(QStringLiteral("PRINT LABELS"));
    connect(printLabels, &QAction::triggered, m_acPrintTicket, &QAction::trigger);
    QAction *previewLabel = m_mnuGrid->addAction(QStringLiteral("VOORBEELD LABEL"));
    connect(previewLabel, &QAction::triggered, this, [this] { acTicketPreviewExecute(); });
    m_mnuGrid->addSeparator();
    m_mnuGrid->addAction(m_acHall);
    m_mnuGrid->addSeparator();
    QAction *remove = m_mnuGrid->addAction(QStringLiteral("VERWIJDER"));
    connect(remove, &QAction::triggered, m_acDelete, &QAction::trigger);
    m_mnuGrid->addSeparator();
    m_mnuGrid->addAction(m_acBlind);
    m_mnuGrid->addSeparator();
    m_mnuGrid->addAction(m_acRefresh);
}

void TfrmInsertSupply::createLayout()
{
    // Header: the sub-grower link left of the logo; title: the clock left, the printing label right.
    m_lblSelectEndUser = new QLabel(QStringLiteral("ALT+K : SELECTEER KWEKER"));
    m_lblSelectEndUser->setCursor(Qt::PointingHandCursor);
    m_lblSelectEndUser->installEventFilter(this);
    m_lblSelectEndUser->hide();
    // The link is placed directly before the logo, and only when the header is laid out by a box
    // layout.
    if (auto *header = qobject_cast<QBoxLayout *>(imKVZ()->parentWidget()->layout()))
        header->insertWidget(header->indexOf(imKVZ()), m_lblSelectEndUser);
    m_lblClock = new QLabel;
    m_lblClock->setStyleSheet(QStringLiteral("font-weight: bold;"));
    // The clock label stays empty until the first tick, one second after creation.
    auto *clock = new QTimer(this);
    connect(clock, &QTimer::timeout, this,
            [this] { m_lblClock->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))); });
    clock->start(1000);
    if (auto *title = qobject_cast<QBoxLayout *>(pnlTitle()->layout()))
        title->insertWidget(0, m_lblClock);
    m_lblLabelOk = new QLabel(QStringLiteral("LABELS WORDEN AFGEDRUKT"));
    m_lblLabelOk->setStyleSheet(QStringLiteral("background: #00C000; color: white; font-weight: bold; "
                                               "padding: 1px 6px;"));
    m_lblLabelOk->hide();
    pnlTitle()->addRightWidget(m_lblLabelOk);

    // Toolbar, two rows at the top; the standard bar at the bottom only lends its F12.
    m_tbRow1 = new TQyxToolBar;
    auto *row1 = qobject_cast<QBoxLayout *>(m_tbRow1->layout());
    auto *settings = new QToolButton;
    settings->setText(QStringLiteral("INSTELLINGEN"));
    settings->setMenu(m_mnuSettings);
    settings->setPopupMode(QToolButton::InstantPopup);
    settings->setFocusPolicy(Qt::NoFocus);
    row1->addWidget(settings);
    row1->addWidget(caption(QStringLiteral("VERKOOPDATUM")));
    m_dtSellDate = new TQyxDateEdit;
    m_dtSellDate->setFixedWidth(120);
    row1->addWidget(m_dtSellDate);
    m_btnNoSellDate = new QToolButton;
    m_btnNoSellDate->setText(QStringLiteral("X"));
    m_btnNoSellDate->setToolTip(QStringLiteral("Alle verkoopdatums tonen"));
    m_btnNoSellDate->setFocusPolicy(Qt::NoFocus);
    row1->addWidget(m_btnNoSellDate);
    const auto toolButton = [](QAction *action) {
        auto *button = new QToolButton;
        button->setDefaultAction(action);
        button->setFocusPolicy(Qt::NoFocus);
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
        return button;
    };
    row1->addWidget(toolButton(m_acNew));
    row1->addWidget(toolButton(m_acDelete));
    auto *photo = new QToolButton;
    photo->setText(QStringLiteral("FOTO"));
    photo->setMenu(m_mnuPhoto);
    photo->setPopupMode(QToolButton::InstantPopup);
    photo->setFocusPolicy(Qt::NoFocus);
    row1->addWidget(photo);
    row1->addWidget(toolButton(m_acPrintTicket));
    row1->addWidget(toolButton(m_acPhotoRegistration));
    row1->addWidget(toolButton(m_acAddPhotos));
    row1->addWidget(toolButton(m_acShowPicture));
    row1->addStretch(1);

    m_tbRow2 = new TQyxToolBar;
    auto *row2 = qobject_cast<QBoxLayout *>(m_tbRow2->layout());
    row2->addWidget(toolButton(m_acCorrection));
    row2->addStretch(1);
    // The close action is found by its text on the standard bar and shown in row 2, so the hidden
    // bar still supplies F12.
    if (QAction *close = toolbar()->command(QStringLiteral("F12 : AFSLUITEN")))
        row2->addWidget(toolButton(close));
    toolbar()->hide();

    m_grid = new TQyxGrid;
    m_grid->setFixedHeight(259);
    // Mouse press, move and leave reach eventFilter from the viewport, and keys from the view;
    // mouse tracking delivers moves without a pressed button.
    m_grid->view()->viewport()->installEventFilter(this);
    m_grid->view()->viewport()->setMouseTracking(true);
    m_grid->view()->installEventFilter(this);
    // The menu is positioned by mapping the viewport-relative point to screen coordinates.
    m_grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_grid->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { m_mnuGrid->popup(m_grid->view()->viewport()->mapToGlobal(pos)); });

    m_pnlEntry = new QWidget;
    auto *entry = new QHBoxLayout(m_pnlEntry);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->setSpacing(6);
    // The three panels share the width in the ratio 4:4:3.
    entry->addWidget(createEntryPanel(), 4);
    entry->addWidget(createInfoPanel(), 4);
    entry->addWidget(createCommandPanel(), 3);

    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(m_tbRow1);
    layout->addWidget(m_tbRow2);
    layout->addWidget(m_grid);
    layout->addWidget(m_pnlEntry, 1);

    // Enter moves to the next field, as the tab key does.
    for (QLineEdit *edit : pnlMain()->findChildren<QLineEdit *>()) {
        // The date edit's own line edit keeps its own Enter handling.
        if (edit != m_dtSellDate->lineEdit())
            edit->installEventFilter(this);
    }
    for (TQyxLookupCombo *combo : {m_cbCondition, m_cbBox, m_edLocation})
        combo->installEventFilter(this);
}

QWidget *TfrmInsertSupply::createEntryPanel()
{
    auto *box = new QGroupBox(QStringLiteral("BLOK SELECTIE"));
    auto *grid = new QGridLayout(box);
    grid->setVerticalSpacing(3);
    int row = 0;
    // Adds a caption, a field and an optional button as one row, and advances the row counter.
    const auto add = [&](const QString &text, QWidget *field, QWidget *button = nullptr) {
        grid->addWidget(caption(text), row, 0);
        grid->addWidget(field, row, 1);
        if (button)
            grid->addWidget(button, row, 2);
        ++row;
    };
    // Read-only; it is filled through the "..." button beside it.
    m_edCultivar = lineEdit(0, true);
    m_btnCultivarSelection = dotsButton();
    add(QStringLiteral("CULTIVAR"), m_edCultivar, m_btnCultivarSelection);
    m_edSexDescription = lineEdit(0, true);
    // NoFocus takes these description fields out of both Tab and Enter navigation.
    m_edSexDescription->setFocusPolicy(Qt::NoFocus);
    add(QStringLiteral("GROEP"), m_edSexDescription);
    m_edDivisionDescription = lineEdit(0, true);
    m_edDivisionDescription->setFocusPolicy(Qt::NoFocus);
    add(QStringLiteral("INDELING"), m_edDivisionDescription);
    m_edSize = lineEdit(0, true);
    m_btnSizeSelection = dotsButton();
    add(QStringLiteral("MAAT"), m_edSize, m_btnSizeSelection);
    m_cbCondition = new TQyxLookupCombo;
    add(QStringLiteral("KLASSE"), m_cbCondition);
    m_edCertificate = lineEdit(32);
    add(QStringLiteral("CERTIFICAAT NR"), m_edCertificate);
    m_edQuality = lineEdit(0, true);
    m_btnQualtitySelection = new QToolButton;
    m_btnQualtitySelection->setDefaultAction(m_acQuality);
    add(QStringLiteral("CONDITIES"), m_edQuality, m_btnQualtitySelection);
    // The record holds 50 characters; a longer remark would be cut without notice.
    m_edRemark = lineEdit(50);
    add(QStringLiteral("OPMERKING"), m_edRemark);
    m_btnPriceOverview = new QPushButton(QStringLiteral("OPVRAGEN PRIJSVORMING"));
    m_btnPriceOverview->setFocusPolicy(Qt::NoFocus);
    grid->addWidget(m_btnPriceOverview, row++, 1);
    // The stretch row below the last field keeps the fields together at the top.
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    return box;
}

QWidget *TfrmInsertSupply::createInfoPanel()
{
    auto *box = new QGroupBox(QStringLiteral("AANVULLENDE INFORMATIE"));
    auto *outer = new QVBoxLayout(box);
    m_pnlBodGevraagd = new QLabel;
    m_pnlBodGevraagd->setAlignment(Qt::AlignCenter);
    m_pnlBodGevraagd->setMinimumHeight(22);
    // The panel keeps its space while hidden, so the fields below it stay in place.
    keepPlaceWhenHidden(m_pnlBodGevraagd);
    m_pnlBodGevraagd->hide();
    outer->addWidget(m_pnlBodGevraagd);
    auto *grid = new QGridLayout;
    grid->setVerticalSpacing(3);
    outer->addLayout(grid);
    int row = 0;
    const auto add = [&](QLabel *label, QWidget *field, QWidget *extra = nullptr) {
        grid->addWidget(label, row, 0);
        grid->addWidget(field, row, 1);
        if (extra)
            grid->addWidget(extra, row, 2);
        ++row;
    };
    m_cbBox = new TQyxLookupCombo;
    add(caption(QStringLiteral("FUST")), m_cbBox);
    m_lblBoxes = caption(QStringLiteral("AANTAL FUSTEN"));
    m_edBoxes = lineEdit(8);
    add(m_lblBoxes, m_edBoxes);
    m_edBoxSize = lineEdit(9);
    add(caption(QStringLiteral("INH/FUST")), m_edBoxSize);
    m_edRest = lineEdit(9);
    add(caption(QStringLiteral("REST")), m_edRest);
    m_lblMinAmount = caption(QStringLiteral("MIN FUST AFNAME"));
    m_edMinAmount = lineEdit(9);
    add(m_lblMinAmount, m_edMinAmount);
    m_edSalePrice = lineEdit(12);
    m_btnSalePrice = new QToolButton;
    m_btnSalePrice->setText(QStringLiteral("-"));
    m_btnSalePrice->setToolTip(QStringLiteral("Laatst gekozen verkoopprijs toepassen"));
    m_btnSalePrice->setFocusPolicy(Qt::NoFocus);
    m_btnSalePrice->hide();
    auto *priceRow = new QHBoxLayout;
    priceRow->setContentsMargins(0, 0, 0, 0);
    priceRow->addWidget(m_edSalePrice, 1);
    priceRow->addWidget(new QLabel(QStringLiteral("per 1000")));
    priceRow->addWidget(m_btnSalePrice);
    auto *priceHost = new QWidget;
    priceHost->setLayout(priceRow);
    add(caption(QStringLiteral("MINIMUM PRIJS")), priceHost);
    m_edMinPrice = lineEdit(12);
    m_edMinPrice->hide(); // "MIN PRIJS": written, never shown
    m_lblSellDate = caption(QStringLiteral("VEILDATUM"));
    m_edSellDate = new TQyxDateEdit;
    add(m_lblSellDate, m_edSellDate);
    m_edDeliveryDate = new TQyxDateEdit;
    auto *deliveryCaption = new QLabel(QStringLiteral("<b>LEVERINGSDATUM</b> (Voor of op)"));
    add(deliveryCaption, m_edDeliveryDate);
    m_edLocation = new TQyxLookupCombo;
    add(caption(QStringLiteral("LOKATIE")), m_edLocation);
    m_edYear = lineEdit(4);
    add(caption(QStringLiteral("OOGSTJAAR")), m_edYear);
    m_edCountry = lineEdit(2, true);
    m_btnCountry = dotsButton();
    m_btnNL = dotsButton(QStringLiteral("NL"));
    auto *countryRow = new QHBoxLayout;
    countryRow->setContentsMargins(0, 0, 0, 0);
    countryRow->addWidget(m_edCountry, 1);
    countryRow->addWidget(m_btnCountry);
    countryRow->addWidget(m_btnNL);
    auto *countryHost = new QWidget;
    countryHost->setLayout(countryRow);
    add(caption(QStringLiteral("LAND")), countryHost);
    m_lblHal = caption(QStringLiteral("HAL"));
    m_edHal = lineEdit(4);
    // A new lot starts in hall 1.
    m_edHal->setText(QStringLiteral("1"));
    add(m_lblHal, m_edHal);
    m_lblHalLocation = caption(QStringLiteral("HAL LOKATIE"));
    m_edHalLocation = lineEdit(32);
    add(m_lblHalLocation, m_edHalLocation);
    // The hall location list drops below its field when a typed code is unknown.
    m_lbHallLocations = new QListWidget(box);
    m_lbHallLocations->hide();
    // These defaults last only until PrepareOpening loads the server's list.
    m_lbHallLocations->addItems(DefaultHallLocations());
    m_lbHallLocations->installEventFilter(this);
    // A double-click copies the code, hides the list and returns the focus to the field.
    connect(m_lbHallLocations, &QListWidget::itemDoubleClicked, this, [this](QListWidgetItem *item) {
        m_edHalLocation->setText(item->text());
        m_lbHallLocations->hide();
        m_edHalLocation->setFocus();
    });
    m_cbBlind = new QCheckBox(QStringLiteral("BLIND"));
    m_cbBlind->setChecked(true);
    // Owned by the box but placed in no layout, so it stays hidden.
    m_cbExpect = new QCheckBox(QStringLiteral("OPSLAAN ALS AANVOERVERWACHTING"), box);
    m_cbExpect->hide();
    add(new QLabel, m_cbBlind);
    m_rbAuction = new QRadioButton(QStringLiteral("&VEILING"));
    m_rbTrade = new QRadioButton(QStringLiteral("MDD"));
    m_rbSelect = new QRadioButton(QStringLiteral("MIRVEL SELECT"));
    auto *modes = new QButtonGroup(this);
    // The button ids are the auction type codes that SetAuctionType receives; as a QButtonGroup is
    // exclusive by default, at most one mode is checked.
    modes->addButton(m_rbAuction, atVeiling);
    modes->addButton(m_rbTrade, atMdd);
    modes->addButton(m_rbSelect, atSelect);
    // No mode is chosen until the window shows, so the first choice of VEILING applies its defaults.
    auto *modeRow = new QHBoxLayout;
    modeRow->addWidget(m_rbAuction);
    modeRow->addWidget(m_rbTrade);
    modeRow->addWidget(m_rbSelect);
    modeRow->addStretch(1);
    grid->addLayout(modeRow, row++, 0, 1, 3);
    grid->setRowStretch(row, 1);
    grid->setColumnStretch(1, 1);
    // SetAuctionType runs for every change of the chosen mode, by a click or by the program.
    connect(modes, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (checked)
            SetAuctionType(id);
    });
    return box;
}

QWidget *TfrmInsertSupply::createCommandPanel()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    m_pnlStatus = new QLabel;
    m_pnlStatus->setAlignment(Qt::AlignCenter);
    m_pnlStatus->setMinimumHeight(24);
    m_pnlStatus->setFrameShape(QFrame::Panel);
    m_pnlStatus->setFrameShadow(QFrame::Sunken);
    QFont bold = m_pnlStatus->font();
    bold.setBold(true);
    m_pnlStatus->setFont(bold);
    layout->addWidget(m_pnlStatus);
    m_lblBlind = new QLabel(QStringLiteral("LET OP : BLIND VEILEN IS ACTIEF!"));
    m_lblBlind->setStyleSheet(QStringLiteral("color: #800000; font-weight: bold;"));
    m_lblBlind->setAlignment(Qt::AlignCenter);
    keepPlaceWhenHidden(m_lblBlind);
    m_lblBlind->hide();
    layout->addWidget(m_lblBlind);
    // F2, F3 and F4 also get large buttons, which follow their actions' enabled state.
    for (QAction *action : {m_acEdit, m_acSave, m_acSend}) {
        QPushButton *button = actionButton(action);
        button->setMinimumHeight(30);
        layout->addWidget(button);
    }
    m_btnAanlever = new QPushButton(QStringLiteral("PRINT AANLEVERBONNEN"));
    m_btnAanlever->setFocusPolicy(Qt::NoFocus);
    m_cboPrinters = new QComboBox;
    auto *printRow = new QHBoxLayout;
    printRow->addWidget(m_btnAanlever);
    printRow->addWidget(new QLabel(QStringLiteral("Afdrukken op")));
    printRow->addWidget(m_cboPrinters, 1);
    layout->addLayout(printRow);
    // The legend explains the grid's row colours with the same SaleChannelColors values.
    m_legend = new TQyxLegend;
    m_legend->setColumns(1);
    m_legend->addItem(QStringLiteral("VEILING (MATCH)"), SaleChannelColors::Auction);
    m_legend->addItem(QStringLiteral("VEILING + VERKOOPPRIJS"), SaleChannelColors::AuctionPrice);
    m_legend->addItem(QStringLiteral("MDD"), SaleChannelColors::DirectHighlighted);
    m_legend->addItem(QStringLiteral("BOD GEVRAAGD "), SaleChannelColors::BidAsked);
    m_legend->addItem(QStringLiteral("MIRVEL SELECT"), SaleChannelColors::Select);
    layout->addWidget(m_legend);

    m_pnlUserSelection = new QGroupBox;
    auto *grower = new QGridLayout(m_pnlUserSelection);
    grower->setVerticalSpacing(2);
    m_lblUserName = new QLabel;
    m_lblUserAddress = new QLabel;
    m_lblUserTelNr = new QLabel;
    m_lblUserEmail = new QLabel;
    const QList<QPair<QString, QLabel *>> rows{{QStringLiteral("Kweker"), m_lblUserName},
                                               {QStringLiteral("Adres"), m_lblUserAddress},
                                               {QStringLiteral("Tel Nr"), m_lblUserTelNr},
                                               {QStringLiteral("E-Mail"), m_lblUserEmail}};
    int row = 0;
    for (const auto &[text, label] : rows) {
        grower->addWidget(caption(text), row, 0);
        grower->addWidget(label, row++, 1);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(actionButton(m_acSelectSupplier));
    m_btnSendMail = new QPushButton(QStringLiteral("MAIL"));
    m_btnSendMail->setToolTip(QStringLiteral("Verstuur aanvoer overzicht per mail"));
    m_btnSendMail->setFocusPolicy(Qt::NoFocus);
    buttons->addWidget(m_btnSendMail);
    grower->addLayout(buttons, row, 0, 1, 2);
    m_pnlUserSelection->hide();
    layout->addWidget(m_pnlUserSelection);
    layout->addStretch(1);

    // Inserted at index 1, between the status panel and the blind warning, keeping its place while
    // hidden.
    m_btnFilterByDate = new QToolButton(panel);
    m_btnFilterByDate->setText(QStringLiteral("FILTER"));
    m_btnFilterByDate->setToolTip(QStringLiteral("Filter aanvoeroverzicht op gekozen datum"));
    m_btnFilterByDate->setFocusPolicy(Qt::NoFocus);
    keepPlaceWhenHidden(m_btnFilterByDate);
    m_btnFilterByDate->hide();
    layout->insertWidget(1, m_btnFilterByDate);
    return panel;
}

void TfrmInsertSupply::connectEvents()
{
    // All signal wiring runs inside one Guarded block labelled ConnectToEvents.
    Guarded(QStringLiteral("ConnectToEvents :"), [&] {
        connect(m_btnCultivarSelection, &QToolButton::clicked, this,
                &TfrmInsertSupply::btnCultivarSelectionClick);
        connect(m_btnSizeSelection, &QToolButton::clicked, this, &TfrmInsertSupply::btnSizeSelectionClick);
        connect(m_btnCountry, &QToolButton::clicked, this, &TfrmInsertSupply::btnCountryClick);
        connect(m_btnNL, &QToolButton::clicked, this, &TfrmInsertSupply::btnNLClick);
        connect(m_btnSalePrice, &QToolButton::clicked, this, &TfrmInsertSupply::btnSalePriceClick);
        connect(m_btnPriceOverview, &QPushButton::clicked, this, &TfrmInsertSupply::btnPriceOverviewClick);
        connect(m_btnSendMail, &QPushButton::clicked, this, &TfrmInsertSupply::acSendMailExecute);
        connect(m_btnNoSellDate, &QToolButton::clicked, this, &TfrmInsertSupply::btnNoSellDateClick);
        connect(m_btnFilterByDate, &QToolButton::clicked, this, &TfrmInsertSupply::btnFilterByDateClick);
        // The warning shows exactly while BLIND is checked, whoever checks it (a click, a mode, a lot read).
        connect(m_cbBlind, &QCheckBox::toggled, this, &TfrmInsertSupply::cbBlindClick);
        connect(m_edQuality, &QLineEdit::textChanged, this, &TfrmInsertSupply::UpdateQualityHint);
        connect(m_edCertificate, &QLineEdit::textChanged, this, &TfrmInsertSupply::UpdateQualityHint);
        connect(m_edSalePrice, &QLineEdit::textChanged, this, &TfrmInsertSupply::UpdatePriceIndication);
        // NL is disabled once the country already reads NL in any case or spacing.
        connect(m_edCountry, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_btnNL->setEnabled(text.trimmed().toUpper() != QStringLiteral("NL"));
        });
        connect(m_dtSellDate, &TQyxDateEdit::dateChanged, this, &TfrmInsertSupply::UpdateSaleDateSelection);
        // Both slots run on one date change, in the order they were connected.
        connect(m_edSellDate, &TQyxDateEdit::dateChanged, this, &TfrmInsertSupply::edSellDateChange);
        connect(m_edSellDate, &TQyxDateEdit::dateChanged, this, &TfrmInsertSupply::UpdateFilterByDateButton);
        // activated fires only on a choice made by the user, not on programmatic index changes.
        connect(m_cbBox, QOverload<int>::of(&QComboBox::activated), this, &TfrmInsertSupply::cbBoxCloseUp);
        connect(m_cboPrinters, QOverload<int>::of(&QComboBox::activated), this,
                &TfrmInsertSupply::cboPrintersChange);
        connect(m_btnAanlever, &QPushButton::clicked, this, &TfrmInsertSupply::btnAanleverClick);
        connect(m_grid, &TQyxGrid::rowDoubleClicked, this, &TfrmInsertSupply::GridDoubleClick);
        connect(m_grid, &TQyxGrid::enterPressed, this, &TfrmInsertSupply::UpdateHall);
        connect(&m_tmrBlink, &QTimer::timeout, this, &TfrmInsertSupply::tmrBlinkTimer);
        m_tmrBlink.setInterval(500);
        // Each lookup is bound to a data module set by its key field and its display field.
        m_cbCondition->setListSource(&m_dm.SpOverviewActiveConditions, QStringLiteral("cndid"),
                                     QStringLiteral("cndAdditionalDescription"));
        m_cbBox->setListSource(&m_dm.tblFustRelationsFiltered, QStringLiteral("usffustid"),
                               QStringLiteral("fustname"));
        m_edLocation->setListSource(&m_dm.tblLocations, QStringLiteral("locid"),
                                    QStringLiteral("locdescription"));
        // Scrolling the locations set, from the combo or from code, reaches LocationScrolled.
        connect(&m_dm.tblLocations, &kit::ClientDataSet::afterScroll, this,
                &TfrmInsertSupply::LocationScrolled);
        // The window title follows later title changes of the shell.
        connect(&m_shell, &TWindowContext::titleChanged, this, &QWidget::setWindowTitle);
    });
}

// --- opening

void TfrmInsertSupply::PrepareOpening()
{
    // Every opening resets the auction date to the next catalogue date.
    m_edSellDate->setDate(m_dm.NextCatalogDate);
    SetScreenState(ssOpening);
    CultivarDialogUserFilter = true;
    UpdateScreenByUsertype();
    RefreshSupplier();
    // The server's codes; the desktop's list when it gives none.
    const QStringList locations = m_dm.HallLocationList();
    // The list is cleared first, so repeated openings do not add the codes twice.
    m_lbHallLocations->clear();
    m_lbHallLocations->addItems(locations);
    // Only the exact text "T" turns automatic blind on.
    AutoBlind = m_dm.GetAutoBlind() == QStringLiteral("T");
    ConditionsAccepted = false;
    StyleForm(this);
    TdmKVZClient::MaximizeForm(this);
}

void TfrmInsertSupply::showEvent(QShowEvent *event)
{
    TfrmStandard::showEvent(event);
    // Spontaneous shows, such as a restore from minimised, and frame changes are skipped, so
    // FormShow runs once per programmatic show.
    if (changingFrame() || event->spontaneous())
        return;
    // m_showing is true only while FormShow runs.
    m_showing = true;
    FormShow();
    m_showing = false;
}

void TfrmInsertSupply::FormShow()
{
    Guarded(QStringLiteral("TfrmInsertSupply.FormShow Exception : "), [&] {
        lblUser()->setText(m_shell.userText());
        m_dm.SpOverviewActiveConditions.close();
        m_dm.SpOverviewActiveConditions.open();
        // The first VEILING choice comes before InitiateFields resets the fields.
        SelectAuctionType(atVeiling);
        InitiateFields(true);
        RefreshSupplier();
        UpdateSaleDateSelection();
        UpdateFustFields();
        // Runs again once the supplier, date and fust fields are up to date.
        SelectAuctionType(atVeiling);
        const bool logistics = UserIsLogistics();
        // Logistics users get photo registration, and all other users get FOTOS TOEVOEGEN.
        m_acPhotoRegistration->setVisible(logistics);
        m_acAddPhotos->setVisible(!logistics);
        // The sub-grower link and ALT+K are shown and enabled together.
        const bool subGrowers = UserActsForSubGrowers();
        m_lblSelectEndUser->setVisible(subGrowers);
        m_acSelectEndUser->setEnabled(subGrowers);
        m_acSelectEndUser->setVisible(subGrowers);
        TdmKVZClient::FocusQuantumGrid(m_grid, false, false);
    });
}

void TfrmInsertSupply::UpdateScreenByUsertype()
{
    Guarded(QStringLiteral("UpdateScreenByUsertype :"), [&] {
        const bool staff = UserIsStaff();
        m_pnlUserSelection->setVisible(staff);
        m_lblHal->setVisible(staff);
        m_edHal->setVisible(staff);
        m_lblHalLocation->setVisible(staff);
        m_edHalLocation->setVisible(staff);
        // The column is found by its field name; -1 means the grid has no such column, and it is
        // then left alone.
        const int hallColumn = m_grid->columnIndex(QStringLiteral("splhalllocation"));
        if (hallColumn >= 0)
            m_grid->setColumnVisible(hallColumn, staff);
    });
}

void TfrmInsertSupply::RefreshSupplier()
{
    Guarded(QStringLiteral("RefreshSupplier :"), [&] {
        const TUser *acting = user();
        // Without a user, the grower labels keep their old text.
        if (!acting)
            return;
        m_lblUserName->setText(acting->Name.trimmed().toUpper());
        m_lblUserAddress->setText(acting->Address.toUpper());
        m_lblUserTelNr->setText(acting->TelNr.toUpper());
        m_lblUserEmail->setText(acting->Email.toUpper());
    });
}

void TfrmInsertSupply::SetScreenState(ScreenStateCode state)
{
    m_screenState = state;
    // Built once and shared by all calls; a state missing from the table leaves the status text
    // unchanged.
    static const QHash<ScreenStateCode, QString> texts{
        {ssReady, QString()},
        {ssOpening, QStringLiteral("OPSTARTEN")},
        {ssCreating, QStringLiteral("INITIATE")},
        {ssSaving, QStringLiteral("AANVOER WORDT OPGESLAGEN")},
        {ssSending, QStringLiteral("AANVOER WORDT VERSTUURD")},
        {ssActivating, QStringLiteral("AANVOER WORDT GEACTIVEERD")},
        {ssSelectingGrower, QStringLiteral("KWEKER SELECTIE")},
        {ssClosing, QStringLiteral("MODULE WORDT GESLOTEN")},
        {ssReadingLot, QStringLiteral("AANVOER WORDT INGELEZEN")},
        {ssFilteringSaleDate, QStringLiteral("VERKOOPDATUM WIJZIGING")},
    };
    const auto text = texts.constFind(state);
    // Until createLayout has run, only the state is recorded.
    if (m_pnlStatus && text != texts.constEnd())
        m_pnlStatus->setText(*text);
    // The grid paints its colours only while the window is ready.
    if (m_grid)
        m_grid->view()->viewport()->update();
}

QString TfrmInsertSupply::StatusText() const
{
    return m_pnlStatus->text();
}

void TfrmInsertSupply::FillPrinterList()
{
    m_cboPrinters->clear();
    // Entry 0 is always the matrix printer; btnAanleverClick passes "index is 0" as the matrix
    // choice.
    m_cboPrinters->addItem(QStringLiteral("Matrix printer"));
    m_cboPrinters->addItems(QPrinterInfo::availablePrinterNames());
    int index = 0;
    m_dm.QyxIni.setSection(QStringLiteral("PRINTERS"));
    // The saved index under PRINTERS/Afleverbon selects the printer.
    index = m_dm.QyxIni.ReadInteger(QStringLiteral("Afleverbon"));
    // The printer count can differ from the last run; for example, a saved 3 with only two system
    // printers (count 3) falls back to 0.
    m_cboPrinters->setCurrentIndex(index >= 0 && index < m_cboPrinters->count() ? index : 0);
}

void TfrmInsertSupply::btnAanleverClick()
{
    const TUser *acting = user();
    // Does nothing without a selected printer or a user.
    if (m_cboPrinters->currentIndex() < 0 || !acting)
        return;
    // The selected auction date is passed at midnight.
    PrintDeliveryNotes(m_dm, &m_shell, acting->UserID, m_cboPrinters->currentIndex() == 0,
                       QDateTime(m_dtSellDate->date(), QTime(0, 0)));
}

void TfrmInsertSupply::cboPrintersChange()
{
    Guarded(QStringLiteral("cboPrintersChange : "), [&] {
        m_dm.QyxIni.setSection(QStringLiteral("PRINTERS"));
        // Every choice is written to the ini at once.
        m_dm.QyxIni.WriteInteger(QStringLiteral("Afleverbon"), m_cboPrinters->currentIndex());
    });
}

bool TfrmInsertSupply::eventFilter(QObject *watched, QEvent *event)
{
    // In photo registration mode the grid takes lot numbers: digits collect, Enter stores the camera's frame.
    if (PhotoRegistrationMode && m_grid && watched == m_grid->view() && event->type() == QEvent::KeyPress) {
        // Other keys fall through to the normal handling below.
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            RegistrationEnter();
            return true;
        }
        if (key->text().size() == 1 && key->text().at(0).isDigit()) {
            // Digits are appended without a length limit; RegistrationEnter reads them.
            RegistrationDigits += key->text();
            return true;
        }
    }
    // The label works as a link: the release is consumed even while the action is disabled.
    if (watched == m_lblSelectEndUser && event->type() == QEvent::MouseButtonRelease) {
        if (m_acSelectEndUser->isEnabled())
            m_acSelectEndUser->trigger();
        // The event is consumed here, so the label never gets its own release handling.
        return true;
    }
    // Enter on the list copies the current code into the field and closes the list; without a
    // current item, Enter goes on to the general handling below.
    if (watched == m_lbHallLocations && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            m_lbHallLocations->currentItem()) {
            m_edHalLocation->setText(m_lbHallLocations->currentItem()->text());
            m_lbHallLocations->hide();
            m_edHalLocation->setFocus();
            return true;
        }
    }
    if (m_grid && watched == m_grid->view()->viewport()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            // Queued, so the view has moved its current row before SupplySelectionChanged reads
            // it.
            QMetaObject::invokeMethod(this, &TfrmInsertSupply::SupplySelectionChanged, Qt::QueuedConnection);
            break;
        case QEvent::MouseMove:
            GridMouseMove(static_cast<QMouseEvent *>(event)->position().toPoint());
            break;
        case QEvent::Leave:
            // (-1, -1) tells GridMouseMove that the pointer has left the grid.
            GridMouseMove(QPoint(-1, -1));
            break;
        default:
            break;
        }
    }
    // The selection is read again after each key in the grid, once navigation has moved the row.
    if (m_grid && watched == m_grid->view() && event->type() == QEvent::KeyRelease)
        SupplySelectionChanged();
    // For every other filtered widget, plain Enter moves the focus as Tab does; with Shift or
    // another modifier the key passes through.
    if (event->type() == QEvent::KeyPress && watched != m_grid->view()) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget != m_lbHallLocations && key->modifiers() == Qt::NoModifier &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            focusNextChild();
            return true;
        }
    }
    // Typing in the fust combo updates the dependent fust fields on each key release.
    if (watched == m_cbBox && event->type() == QEvent::KeyRelease)
        UpdateFustFields();
    // Events not consumed above go on to the base filter.
    return TfrmStandard::eventFilter(watched, event);
}

// --- the kept window

TfrmInsertSupply *InsertSupplyWindow()
{
    return g_window;
}

void FreeInsertSupply()
{
    // Safe when no window is kept, since deleting a null pointer does nothing.
    delete g_window;
    g_window = nullptr;
}

bool OpenInsertSupply(TdmKVZClient &dm, TShellContext &shell)
{
    try {
        // The cultivar selection is created first, on every opening.
        CreateCultivarSelection(dm);
        // A kept window made for another data module or shell is discarded and rebuilt.
        if (g_window && (&g_window->dataModule() != &dm || &g_window->shell() != &shell))
            FreeInsertSupply();
        if (!g_window) {
            // The parent is whichever window is active at the first opening.
            g_window = new TfrmInsertSupply(dm, shell, QApplication::activeWindow());
            // The kept window works on the data module's sets, so it goes with them.
            QObject::connect(&dm, &QObject::destroyed, g_window, [] { FreeInsertSupply(); });
        }
        // Every opening refreshes the date, the user, the hall locations and the auto-blind
        // setting before the modal run.
        g_window->PrepareOpening();
        g_window->exec();
        // true means the window ran, not that anything was saved.
        return true;
    } catch (const std::exception &error) {
        // After an exception the kept window is freed, so the next opening builds a new one.
        LogError(QStringLiteral("OpenInsertSupply Exception : ") + ErrorText(error));
        FreeInsertSupply();
        return false;
    }
}
