#pragma once

#include "common/frmstandard.h"
#include "supply/lotchecks.h"
#include "toolkit/qyxini.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QPushButton;
class QRadioButton;
class QToolButton;
namespace kit {
class ClientDataSet;
}
class TQyxDateEdit;
class TQyxGrid;
class TQyxLegend;
class TQyxBonnenPrinter;
class TfrmLabelReport;
class TfrmSupplyPhotoOverview;
class TfrmFotoPreview;
class TQyxLookupCombo;
class TQyxToolBar;
class TShellContext;
class TUser;
class TdmKVZClient;

// "AANVOER INGEVEN": the grower's lots in the grid above, the entry of one lot below. A new lot is saved
// with F3, the selected one changed with F2, and F4 sends the unsent lots definitively. The window is made
// once and kept; every opening starts with fresh fields.
//
// The window works for the shell's acting user (`user()`); its lots are the rows of the data module's
// tblSupplyFilteredKweker. Every routine catches its own failures and logs them with its prefix.
class TfrmInsertSupply : public TfrmStandard {
    Q_OBJECT
public:
    TfrmInsertSupply(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmInsertSupply() override;

    // --- state
    enum AuctionTypeCode : int {
        atVeiling = LotEntry::Veiling,
        atMdd = LotEntry::Mdd,
        atSelect = LotEntry::Select
    };
    int AuctionType = atVeiling;
    int CultivarId = 0;
    QString CultivarDescription;
    int DivisionId = 0;
    bool CultivarChanged = false;
    bool ConditionsAccepted = false;
    bool SkipInputCheck = false; // command-line NOINPUTCHECK
    bool AutoBlind = false;      // system setting AutoBlind is "T"
    int BlindResetForGrower = -1;
    bool SuppressQualityQuestion = false;
    bool PhotoRegistrationMode = false;
    QString RegistrationDigits; // typed in the grid while photo registration mode is on
    bool CultivarDialogUserFilter = true;
    int LastLotId = -1;
    // What the window is busy with; the status panel names it, and handlers of field changes and the grid's
    // colours wait for ssReady.
    enum ScreenStateCode : int {
        ssReady = 0,
        ssReloading = 1, // the lots are read again from the server
        ssOpening = 3,
        ssCreating = 4,
        ssSaving = 5,
        ssSending = 6,
        ssActivating = 7,
        ssSelectingGrower = 8,
        ssClosing = 9,
        ssReadingLot = 10, // the selected lot fills the entry
        ssFilteringSaleDate = 11,
    };
    ScreenStateCode ScreenState() const { return m_screenState; }

    TdmKVZClient &dataModule() const { return m_dm; }
    TShellContext &shell() const { return m_shell; }

    // The acting user (the shell's), and the grower whose lots are shown.
    TUser *user() const;
    int GrowerId() const;
    // Logistics (user type 3) or auctioneer (6): hall fields, grower switch, lots without hall.
    bool UserIsStaff() const;
    bool UserIsLogistics() const;
    // An account that works for sub-growers (level 2 or 4). After a switch the acting user carries the
    // grower's level, so the level of the log-on counts as well.
    bool UserActsForSubGrowers() const;
    // The grower's lots (the data module's), nullptr without a data module.
    kit::ClientDataSet *SupplySet() const;

    // BLOKINFO.INI in the program folder.
    TQyxIni BlokInfo;
    static const QString BlokInfoFileName; // "BLOKINFO.INI"

    // --- opening (frminsertsupply.cpp)
    // The opening's steps up to showing: sale date, state, user type, grower, hall list, AutoBlind.
    void PrepareOpening();
    // The show step (also run by showEvent): conditions, fields, date filter, buttons by user type.
    void FormShow();
    void UpdateScreenByUsertype();
    void RefreshSupplier();
    void SetScreenState(ScreenStateCode state);
    QString StatusText() const; // the text of pnlStatus
    void FillPrinterList();
    void cboPrintersChange();
    // "PRINT AANLEVERBONNEN": the grower's delivery notes of the toolbar's sale date, raw on the matrix
    // printer when that is the printer chosen, else as the supply note.
    void btnAanleverClick();

    // --- the entry (insertsupplyentry.cpp)
    void InitiateFields(bool clearCertificate);
    void LoadLastBlok();
    void SaveLastBlok();
    void SaveBlokValues();
    void LoadBlokPrice();
    // The price button: caption = text, visible only when the trimmed text is not empty.
    void SalePriceButton(const QString &text);
    void btnSalePriceClick();
    void btnCultivarSelectionClick();
    void LoadSexAndDivisionByCultivar();
    void btnSizeSelectionClick();
    void acQualityExecute();
    void UpdateQualityHint();
    void btnCountryClick();
    void btnNLClick();
    // Selects the sale mode's button; SetAuctionType runs when the selection changes.
    void SelectAuctionType(int type);
    void SetAuctionType(int type);
    // Applies the current mode again as a change would (used after closing FUST, F3, switching grower).
    void ReapplyAuctionType();
    void GetAuctionLocation();
    void GetTradeLocation();
    void UpdateFustFields();
    void cbBoxCloseUp();
    void LocationScrolled();
    void UpdatePriceIndication();
    QString PriceIndicationText() const; // "" while the panel is hidden
    void ReloadMinPrice();
    void acNewExecute();
    void acFocusPriceExecute();
    void cbBlindClick();
    // The sale date of the entry changed (not while a lot is being read).
    void edSellDateChange();
    // `sexudb` of the current tblSex row when GROEP is not blank, else 0.
    int SelectedSexUdb() const;

    // --- grid and lot commands (insertsupplygrid.cpp)
    void SetupGrid();
    void SupplySelectionChanged();
    void UpdateSaleDateSelection();
    QString SaleDateFilter() const; // the filter the toolbar date asks for
    void btnNoSellDateClick();
    void btnFilterByDateClick();
    void UpdateFilterByDateButton();
    void ReloadSupply();
    void RefetchSupply();
    void acDeleteExecute();
    bool BlindToggleEnabled() const;
    void acBlindExecute();
    bool HallEditEnabled() const;
    // F2: only for the lot the fields were read from, while it is under the cursor and the user may change
    // it (unsent, or logistics).
    bool EditEnabled() const;
    void UpdateHall();
    void GridDoubleClick();
    // The quality balloon for the cell under a viewport position of the grid.
    void GridMouseMove(const QPoint &viewportPos);
    void acSelectSupplierExecute();
    void acSelectEndUserExecute();
    void tmrBlinkTimer();
    void acSendMailExecute();
    // The mail client: a new message with recipient, subject, empty body and the attachment; false on
    // failure.
    bool SendEmail(const QString &recipient, const QString &subject, const QString &attachment);
    void btnPriceOverviewClick();
    void LoadInstellingen();
    void SaveInstellingen();
    bool ConfirmSupplyWithoutHall();
    // F12: closes when allowed (photo registration, all sent, or the user agrees; and the hall question).
    void acCloseExecute() override;

    // --- checking, saving, sending (insertsupplysave.cpp)
    struct CheckResult {
        bool ok = false;
        bool messageShown = false;
    };
    CheckResult CheckAllInputFields();
    // The entry panel as a lot entry, and back (the sale mode first, as a change of mode resets fields).
    LotEntry readEntry() const;
    void showEntry(const LotEntry &entry);
    // What the checks consult: the data module's catalogue and sale dates, and the window's hall fields.
    LotCheckContext lotCheckContext() const;
    void acSaveExecute();
    void acEditExecute();
    void SaveSupply(bool newRow);
    void ReadSupply();
    // The lot description of the current row ("Nr=... Kvz=True").
    QString SupplyDescription() const;
    // A supply line (TdmKVZClient::ltSupply) in the logbook for the current lot; `action` is a LogAction.
    void WriteSupplyLog(int action, const QString &text);
    void acSendExecute();
    void UpdateKvzStatus();
    bool CheckSupplyValid(int lotId);
    void InsertSupplyHistory(int lotId);
    bool AllSupplySent();
    // Applies the lots' cached changes with blobs; false on failure.
    bool SendAllSupplyToKVZ();
    // A price text as a number with the comma as decimal separator ("." is read as ","); ok false when it
    // is not one.
    static double ParsePrice(const QString &text, bool *ok);
    // A price as it is typed: decimal comma, no trailing zeros ("12,5").
    static QString PriceText(double price);

    // --- photos (insertsupplyphotos.cpp)
    // The lot's photo overview, modal, with changes allowed; true when a photo was changed.
    bool ShowSupplyPhotos(int lot);
    void LoadPhotos(TfrmSupplyPhotoOverview &overview, bool showProgress);
    // After F3: the cultivar's product photo, reduced, as photo 3 of the new lot; what stops it is logged.
    void AttachProductPhoto(int lot, int cultivarId);
    void acShowPictureExecute();  // F9, "FOTOS TONEN", "FOTOS TOEVOEGEN/AANPASSEN"
    void acRemovePhotosExecute(); // "FOTOS VERWIJDEREN"
    QAction *acRemovePhotos() const { return m_acRemovePhotos; }
    // Alt+F: photo registration mode on (all lots of the sale day, the camera window) or off again.
    void acFotoRegExecute();
    void EndPhotoRegistration();
    // Enter in the grid while the mode is on: the typed lot number (-1 for none) into the camera window,
    // which stores its frame.
    void RegistrationEnter();
    // A camera frame as photo `index` of the lot, reduced as a file photo is; false when refused.
    bool StoreCameraPhoto(int lot, int index, const QByteArray &jpeg);
    TfrmFotoPreview *FotoPreview() const;

    // --- tickets (insertsupplytickets.cpp)
    // The values of one ticket, in the order PrintTicket takes them.
    struct TicketValues {
        QString Partij, CertificaatNr, Cultivar, Maat, KwekerNr, Naam, Adres, FustInhoud, Gewas, BKDNr;
        bool operator==(const TicketValues &other) const = default;
    };
    // The selected lot's ticket as read from the lot and the grower; FustInhoud is the box content.
    TicketValues LotTicketValues() const;
    // The tickets PrintTickets sends to the ticket printer for a lot, in order: the rest ticket ("REST :
    // INHOUD = " + rest) when asked for, then the box tickets, n in all (n - 1 after a rest ticket; none
    // for n <= 0, the rest ticket still printed). A blind lot shows "----" as name and address.
    static QList<TicketValues> TicketsOfLot(const TicketValues &lot, const QString &rest, bool blind, int n,
                                            bool withRest);
    // The number typed in the question, `invalid` when it is not one.
    static int TicketCount(const QString &text, int invalid);
    // Above 99 tickets the user confirms first; false on Cancel.
    static bool ConfirmTicketCount(int n);
    // n tickets of the selected lot (or one ticket with the free text) on the ticket printer, with the
    // progress in lblLabelOk. A refused box ticket is logged and ends the printing.
    void PrintTickets(int n, bool withRest, const QString &freeText);
    // n labels of the selected lot on A4 sheets of eight for the standard printer (the first one the rest
    // ticket when asked for); a sheet prints when it is full or the last label is on it. A blind lot shows
    // the grower's name and address. A sheet that cannot be printed is logged and ends the printing.
    void PrintTicketsOnWindowsPrinter(int n, bool withRest);
    TfrmLabelReport &LabelSheet();
    void acPrintTicketExecute(); // F10
    void acPrintManualExecute(); // Alt+P
    TQyxBonnenPrinter *TicketPrinter() const { return m_ticketPrinter; }
    // The selected lot's first box ticket as TicketPrinter builds it (a blind lot's too) and its picture;
    // both empty when there is no lot.
    struct TicketPreview {
        QByteArray Command;
        QImage Image;
    };
    TicketPreview TicketPreviewOfLot() const;
    void acTicketPreviewExecute(); // grid menu "VOORBEELD LABEL"
    // --- the MIRVEL SELECT correction (insertsupplygrid.cpp)
    // The correction dialog for a lot, with the window's user line and the lot's current content and rest;
    // true when the correction was saved.
    bool ShowSupplyCorrection(int lotId);
    // Alt+S: corrects the selected lot, then reloads the lots and offers new tickets.
    void acCorrectionExecute();

    // --- controls
    TQyxGrid *cxGridSupply() const { return m_grid; }
    TQyxToolBar *tbCommands() const { return m_tbRow1; }
    TQyxToolBar *tbCommands2() const { return m_tbRow2; }
    TQyxDateEdit *dtSellDate() const { return m_dtSellDate; }
    QToolButton *btnNoSellDate() const { return m_btnNoSellDate; }
    QToolButton *btnFilterByDate() const { return m_btnFilterByDate; }
    QMenu *mnuSettings() const { return m_mnuSettings; }
    QMenu *mnuGrid() const { return m_mnuGrid; }
    QMenu *mnuPhoto() const { return m_mnuPhoto; }
    QLabel *lblSelectEndUser() const { return m_lblSelectEndUser; }
    QLabel *lblLabelOk() const { return m_lblLabelOk; }
    QLabel *lblClock() const { return m_lblClock; }

    QLineEdit *edCultivar() const { return m_edCultivar; }
    QToolButton *btnCultivarSelection() const { return m_btnCultivarSelection; }
    QLineEdit *edSexDescription() const { return m_edSexDescription; }
    QLineEdit *edDivisionDescription() const { return m_edDivisionDescription; }
    QLineEdit *edSize() const { return m_edSize; }
    QToolButton *btnSizeSelection() const { return m_btnSizeSelection; }
    TQyxLookupCombo *cbCondition() const { return m_cbCondition; }
    QLineEdit *edCertificate() const { return m_edCertificate; }
    QLineEdit *edQuality() const { return m_edQuality; }
    QToolButton *btnQualtitySelection() const { return m_btnQualtitySelection; }
    QLineEdit *edRemark() const { return m_edRemark; }
    QPushButton *btnPriceOverview() const { return m_btnPriceOverview; }
    TQyxLookupCombo *cbBox() const { return m_cbBox; }
    QLineEdit *edBoxes() const { return m_edBoxes; }
    QLineEdit *edBoxSize() const { return m_edBoxSize; }
    QLineEdit *edRest() const { return m_edRest; }
    QLineEdit *edMinAmount() const { return m_edMinAmount; }
    QLineEdit *edSalePrice() const { return m_edSalePrice; }
    QToolButton *btnSalePrice() const { return m_btnSalePrice; }
    QLineEdit *edMinPrice() const { return m_edMinPrice; }
    TQyxDateEdit *edSellDate() const { return m_edSellDate; }
    TQyxDateEdit *edDeliveryDate() const { return m_edDeliveryDate; }
    TQyxLookupCombo *edLocation() const { return m_edLocation; }
    QLineEdit *edYear() const { return m_edYear; }
    QLineEdit *edCountry() const { return m_edCountry; }
    QToolButton *btnCountry() const { return m_btnCountry; }
    QToolButton *btnNL() const { return m_btnNL; }
    QLineEdit *edHal() const { return m_edHal; }
    QLineEdit *edHalLocation() const { return m_edHalLocation; }
    QListWidget *lbHallLocations() const { return m_lbHallLocations; }
    QCheckBox *cbBlind() const { return m_cbBlind; }
    QCheckBox *cbExpect() const { return m_cbExpect; }
    QRadioButton *rbAuction() const { return m_rbAuction; }
    QRadioButton *rbTrade() const { return m_rbTrade; }
    QRadioButton *rbSelect() const { return m_rbSelect; }
    QLabel *lblBoxes() const { return m_lblBoxes; }         // "AANTAL FUSTEN" / "AANTAL BOLLEN"
    QLabel *lblMinAmount() const { return m_lblMinAmount; } // "MIN FUST AFNAME" / "MIN AANTAL"
    QLabel *lblSellDate() const { return m_lblSellDate; }   // "VEILDATUM" / "VERKOOPDATUM"
    QLabel *pnlBodGevraagd() const { return m_pnlBodGevraagd; }
    QLabel *pnlStatus() const { return m_pnlStatus; }
    QLabel *lblBlind() const { return m_lblBlind; }
    QComboBox *cboPrinters() const { return m_cboPrinters; }
    QPushButton *btnAanlever() const { return m_btnAanlever; }
    TQyxLegend *legend() const { return m_legend; }
    QWidget *pnlUserSelection() const { return m_pnlUserSelection; }
    QLabel *lblUserName() const { return m_lblUserName; }
    QLabel *lblUserAddress() const { return m_lblUserAddress; }
    QLabel *lblUserTelNr() const { return m_lblUserTelNr; }
    QLabel *lblUserEmail() const { return m_lblUserEmail; }
    QPushButton *btnSendMail() const { return m_btnSendMail; }
    QTimer *tmrBlink() { return &m_tmrBlink; }
    int BlinkTicks = 0;

    // Commands (window-wide shortcuts; buttons and menu entries trigger the same actions).
    QAction *acEdit() const { return m_acEdit; }                     // F2
    QAction *acSave() const { return m_acSave; }                     // F3
    QAction *acSend() const { return m_acSend; }                     // F4
    QAction *acSelectSupplier() const { return m_acSelectSupplier; } // F5
    QAction *acNew() const { return m_acNew; }                       // F7
    QAction *acDelete() const { return m_acDelete; }                 // F8
    QAction *acShowPicture() const { return m_acShowPicture; }       // F9 "F9 : TOON FOTO"
    QAction *acPrintTicket() const { return m_acPrintTicket; }       // F10
    QAction *acPhotos() const { return m_acPhotos; }                 // "FOTOS TOEVOEGEN/AANPASSEN", Alt+F
    QAction *acPhotoRegistration() const { return m_acPhotoRegistration; }
    QAction *acAddPhotos() const { return m_acAddPhotos; }         // "FOTOS TOEVOEGEN"
    QAction *acCorrection() const { return m_acCorrection; }       // "MIRVEL &SELECT CORRECTIE", Alt+S
    QAction *acSelectEndUser() const { return m_acSelectEndUser; } // Alt+K
    QAction *acPrintManual() const { return m_acPrintManual; }     // Alt+P
    QAction *acFocusPrice() const { return m_acFocusPrice; }       // Alt+M
    QAction *acQuality() const { return m_acQuality; }
    QAction *acAuction() const { return m_acAuction; }
    QAction *acTrade() const { return m_acTrade; }
    QAction *acSelect() const { return m_acSelect; }
    QAction *acHall() const { return m_acHall; }       // menu "HAL LOKATIE"
    QAction *acBlind() const { return m_acBlind; }     // menu "BLIND (J/N)"
    QAction *acRefresh() const { return m_acRefresh; } // menu "VERNIEUWEN"
    // Settings menu items (checkable).
    QAction *miHint() const { return m_miHint; }
    QAction *miAutoTicket() const { return m_miAutoTicket; }
    QAction *miPrinterWindows() const { return m_miPrinterWindows; }
    QAction *miPrintRestWithoutConfirm() const { return m_miPrintRestWithoutConfirm; }
    QAction *miLinkProductPhoto() const { return m_miLinkProductPhoto; }
    QAction *miFilterOnSellDate() const { return m_miFilterOnSellDate; }

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TdmKVZClient &m_dm;
    TShellContext &m_shell;

    void createLayout();
    void createCommands();
    void connectEvents();
    QWidget *createEntryPanel();
    QWidget *createInfoPanel();
    QWidget *createCommandPanel();
    // One-time set-up of each part of the window, called by the constructor after the layout.
    void initEntry();
    void initGrid();
    void initSave();

    ScreenStateCode m_screenState = ssReady;
    TQyxGrid *m_grid = nullptr;
    TQyxToolBar *m_tbRow1 = nullptr;
    TQyxToolBar *m_tbRow2 = nullptr;
    TQyxDateEdit *m_dtSellDate = nullptr;
    QToolButton *m_btnNoSellDate = nullptr;
    QToolButton *m_btnFilterByDate = nullptr;
    QMenu *m_mnuSettings = nullptr;
    QMenu *m_mnuGrid = nullptr;
    QMenu *m_mnuPhoto = nullptr;
    QLabel *m_lblSelectEndUser = nullptr;
    QLabel *m_lblLabelOk = nullptr;
    QLabel *m_lblClock = nullptr;

    QLineEdit *m_edCultivar = nullptr;
    QToolButton *m_btnCultivarSelection = nullptr;
    QLineEdit *m_edSexDescription = nullptr;
    QLineEdit *m_edDivisionDescription = nullptr;
    QLineEdit *m_edSize = nullptr;
    QToolButton *m_btnSizeSelection = nullptr;
    TQyxLookupCombo *m_cbCondition = nullptr;
    QLineEdit *m_edCertificate = nullptr;
    QLineEdit *m_edQuality = nullptr;
    QToolButton *m_btnQualtitySelection = nullptr;
    QLineEdit *m_edRemark = nullptr;
    QPushButton *m_btnPriceOverview = nullptr;
    TQyxLookupCombo *m_cbBox = nullptr;
    QLineEdit *m_edBoxes = nullptr;
    QLineEdit *m_edBoxSize = nullptr;
    QLineEdit *m_edRest = nullptr;
    QLineEdit *m_edMinAmount = nullptr;
    QLineEdit *m_edSalePrice = nullptr;
    QToolButton *m_btnSalePrice = nullptr;
    QLineEdit *m_edMinPrice = nullptr;
    TQyxDateEdit *m_edSellDate = nullptr;
    TQyxDateEdit *m_edDeliveryDate = nullptr;
    TQyxLookupCombo *m_edLocation = nullptr;
    QLineEdit *m_edYear = nullptr;
    QLineEdit *m_edCountry = nullptr;
    QToolButton *m_btnCountry = nullptr;
    QToolButton *m_btnNL = nullptr;
    QLabel *m_lblHal = nullptr;
    QLabel *m_lblHalLocation = nullptr;
    QLineEdit *m_edHal = nullptr;
    QLineEdit *m_edHalLocation = nullptr;
    QListWidget *m_lbHallLocations = nullptr;
    QCheckBox *m_cbBlind = nullptr;
    QCheckBox *m_cbExpect = nullptr;
    QRadioButton *m_rbAuction = nullptr;
    QRadioButton *m_rbTrade = nullptr;
    QRadioButton *m_rbSelect = nullptr;
    QLabel *m_lblBoxes = nullptr;
    QLabel *m_lblMinAmount = nullptr;
    QLabel *m_lblSellDate = nullptr;
    QLabel *m_pnlBodGevraagd = nullptr;
    QLabel *m_pnlStatus = nullptr;
    QLabel *m_lblBlind = nullptr;
    QComboBox *m_cboPrinters = nullptr;
    QPushButton *m_btnAanlever = nullptr;
    TQyxLegend *m_legend = nullptr;
    QWidget *m_pnlUserSelection = nullptr;
    QWidget *m_pnlEntry = nullptr; // the three panels below the grid
    QPointer<TfrmFotoPreview> m_fotoPreview;
    int m_userBeforeRegistration = 0;
    QLabel *m_lblUserName = nullptr;
    QLabel *m_lblUserAddress = nullptr;
    QLabel *m_lblUserTelNr = nullptr;
    QLabel *m_lblUserEmail = nullptr;
    QPushButton *m_btnSendMail = nullptr;
    QTimer m_tmrBlink;

    QAction *m_acEdit = nullptr;
    QAction *m_acSave = nullptr;
    QAction *m_acSend = nullptr;
    QAction *m_acSelectSupplier = nullptr;
    QAction *m_acNew = nullptr;
    QAction *m_acDelete = nullptr;
    QAction *m_acShowPicture = nullptr;
    QAction *m_acPrintTicket = nullptr;
    QAction *m_acPhotos = nullptr;
    QAction *m_acPhotoRegistration = nullptr;
    QAction *m_acAddPhotos = nullptr;
    QAction *m_acRemovePhotos = nullptr;
    QAction *m_acCorrection = nullptr;
    QAction *m_acSelectEndUser = nullptr;
    QAction *m_acPrintManual = nullptr;
    QAction *m_acFocusPrice = nullptr;
    QAction *m_acQuality = nullptr;
    QAction *m_acAuction = nullptr;
    QAction *m_acTrade = nullptr;
    QAction *m_acSelect = nullptr;
    QAction *m_acHall = nullptr;
    QAction *m_acBlind = nullptr;
    QAction *m_acRefresh = nullptr;
    QAction *m_miHint = nullptr;
    QAction *m_miAutoTicket = nullptr;
    QAction *m_miPrinterWindows = nullptr;
    QAction *m_miPrintRestWithoutConfirm = nullptr;
    QAction *m_miLinkProductPhoto = nullptr;
    QAction *m_miFilterOnSellDate = nullptr;

    int m_balloonRecord = -1;                      // grid row of the last quality balloon
    TQyxBonnenPrinter *m_ticketPrinter = nullptr;  // child of the window
    std::unique_ptr<TfrmLabelReport> m_labelSheet; // made on first use

    // --- private state of the entry (insertsupplyentry.cpp)
    // BLOKINFO.INI's section of the chosen cultivar and size.
    QString blokSection() const;
    // Remembered condition codes: taken over at once into an empty field, else after the question. While
    // the window is being shown the question waits until it is on screen.
    void offerRememberedQuality(const QString &codes);
    void askRememberedQuality(const QString &codes);
    bool m_showing = false;
    // --- private state of the grid and lot commands (insertsupplygrid.cpp)
    // Enables F2, "BLIND (J/N)" and "HAL LOKATIE" for the lot under the cursor.
    void updateLotCommands();
    // After a command on a lot the fields read the lot under the cursor again, by the selection rules.
    void followLot();
    // The lot the fields were read from; -1 while they hold a fresh entry.
    int m_readLotId = -1;
    // --- private state of checking, saving and sending (insertsupplysave.cpp)
    bool m_saveFailed = false; // the last SaveSupply ended in an error
    // The widget that takes the focus for a field the checks point at.
    QWidget *fieldWidget(LotField field) const;
};

// The kept window (nullptr before the first opening) and its release when the main window closes.
TfrmInsertSupply *InsertSupplyWindow();
void FreeInsertSupply();
// Opens supply entry modally; false after an error (logged, the window is discarded).
bool OpenInsertSupply(TdmKVZClient &dm, TShellContext &shell);
