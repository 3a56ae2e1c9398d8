#pragma once

#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "toolkit/notification.h"
#include "toolkit/qyxini.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariantMap>

class QWidget;
class TQyxGrid;
class TUser;

// The data module: the one connection to the auction server, every server data set, the clocks, the settings
// object and the data routines that windows share. Windows bind to these sets and never own server sets.
//
// Failures of the routines are logged (LogError) with the routine's prefix and end in a safe value.
class TdmKVZClient : public QObject {
    Q_OBJECT
public:
    // Sets the date format, reads Groviq.ini (when it exists) and leaves the connection "not connected".
    explicit TdmKVZClient(QObject *parent = nullptr);
    ~TdmKVZClient() override;

    // --- connection
    kit::ClientSocket AstaClientSocket1;
    QString ServerAddress = QStringLiteral("127.0.0.1");
    quint16 ServerPort = 9000; // "SERVER"/"port"
    bool Connected = false;
    bool AutoSave = false;
    QString SavedUserName;
    QString SavedPassword; // from the keyring, never from the INI

    // --- provider data sets
    kit::ClientDataSet tblSupplyFilteredKweker;
    kit::ClientDataSet tblBidsFilteredKweker;
    kit::ClientDataSet tblTransactionsFilteredKweker;
    kit::ClientDataSet tblUsers;
    kit::ClientDataSet tblFustRelationsFiltered;
    kit::ClientDataSet tblCultivars;
    kit::ClientDataSet tblSex;
    kit::ClientDataSet tblDivision;
    kit::ClientDataSet tblSize;
    kit::ClientDataSet tblUnits;
    kit::ClientDataSet tblCountry;
    kit::ClientDataSet tblEmballage;
    kit::ClientDataSet tblLocations;
    kit::ClientDataSet tblSaleDates;
    kit::ClientDataSet tblNewsletter;
    kit::ClientDataSet tblSupplyRequestUser;
    // --- SQL data sets
    kit::ClientDataSet adsOverviewSupplySold;
    // --- stored procedures (every one has "@RETURN_VALUE"; parameters as each caller sets them)
    kit::ClientDataSet spInsertLog;
    kit::ClientDataSet spUpdateUserLogin;
    kit::ClientDataSet spGetUserDetails;
    kit::ClientDataSet spGetVersionInfo;
    kit::ClientDataSet spGetProducerDownloadLocation;
    kit::ClientDataSet spSupplyIdNoHall;
    kit::ClientDataSet adsGetBiedPercentage;      // spGetBiedPercentage
    kit::ClientDataSet asdGemiddeldePeriodePrijs; // spAverageSalePriceBlockPeriode
    kit::ClientDataSet spGetLogboek;              // spGetLogBoek
    kit::ClientDataSet SpOverviewSubNrsByUserID;
    kit::ClientDataSet SpOverviewActiveConditions;
    kit::ClientDataSet SpOverviewActiveQualities;
    kit::ClientDataSet spGetSysSettingValue;
    kit::ClientDataSet spGetCultivar;
    kit::ClientDataSet SpOverviewStandardCatalog;
    kit::ClientDataSet spCheckSupply;
    kit::ClientDataSet spGetMinimumPrice;
    kit::ClientDataSet spInsertSupplyHistory;
    kit::ClientDataSet splUpdateBlindVeilen;
    kit::ClientDataSet spLoadImagesFromLocalFolder;
    kit::ClientDataSet spGetSupplyImages;
    kit::ClientDataSet spGetCultivarPhoto;
    kit::ClientDataSet spUpdateSupplyImage;
    kit::ClientDataSet spGetFilteredCultivars;
    kit::ClientDataSet spGetValidSizes;
    kit::ClientDataSet spGetAllBaskets;
    kit::ClientDataSet spGetSupplyHistory;
    kit::ClientDataSet spUpdateSupplyCorrection;
    kit::ClientDataSet spMakeTransaction;
    kit::ClientDataSet spAcceptBids;  // the grower's sale of whole bids: one answer row per bid
    kit::ClientDataSet spActivateBid; // a bid the auctioneer switched off, active again
    kit::ClientDataSet SpOverviewSupplyRequest;
    kit::ClientDataSet spDeleteSupplyRequest;
    kit::ClientDataSet spUpdateSupplierPriceRequest;
    kit::ClientDataSet spGetTransactionListProducer;
    kit::ClientDataSet spGetSupplySoldInfo;
    kit::ClientDataSet SpOverviewSupplyPerDay;
    kit::ClientDataSet spSetSupplyStatus; // the grower's decision for inactive lots: one answer row per lot
    kit::ClientDataSet spGetVrachtbriefProducer;
    kit::ClientDataSet spGetVrachtbriefProducerTotal; // spGetVrachtbriefProducerTotaal
    kit::ClientDataSet spGetVrachtbriefBuyer;
    kit::ClientDataSet spGetVrachtbriefBuyerTotal;
    kit::ClientDataSet spGetVrachtbriefBuyerNrs;
    kit::ClientDataSet spGetVrachtbriefBuyerNrsPerVervoerder;
    kit::ClientDataSet spUpdateTransactionBrief;
    kit::ClientDataSet spGetVrachtbriefDump;
    kit::ClientDataSet spBookTransactionBrief;
    kit::ClientDataSet spGetVrachtbriefMaxNr; // @RETURN_VALUE: the highest waybill number issued
    kit::ClientDataSet SpOverviewTransport;
    kit::ClientDataSet spOverviewVrachtbrieven;
    kit::ClientDataSet SpOverviewNoHall;
    kit::ClientDataSet SpOverviewHall;
    kit::ClientDataSet spSearchBySupplyID;
    kit::ClientDataSet spUpdateHallLocation;
    kit::ClientDataSet SpDeleteSupply; // SpDeleteSuppy
    kit::ClientDataSet spGetHallLocations;
    kit::ClientDataSet SpOverviewSupplyDump;
    kit::ClientDataSet SpOverviewSupplyReturnToProducer;
    kit::ClientDataSet spDumpSupply;
    kit::ClientDataSet spGetKVZPlanning;
    kit::ClientDataSet spGetLastPriceCultivarSize;

    // Every data set above, for tests and for closing all at once.
    QList<kit::ClientDataSet *> allDataSets();

    // --- timers and settings
    QTimer tmrTijd;          // 5000 ms: clock tick
    QTimer tmrTijdVerhandel; // 60000 ms, then 5000..2000 ms while a trading period runs
    QTimer tmrCheckalive;    // 5000 ms: keep-alive while connected
    TQyxIni QyxIni;

    // --- version information of the executable
    static QString FileDescription(); // "GROVIQ"
    static QString FileVersion();     // four numbers, "0.1.0.0"

    // --- values from the log-on answer and the broadcasts
    int TradingPeriodMinutes = 0;
    QDateTime LoginMoment;
    qint64 ClockOffsetMs = 0; // local now - server time
    QDateTime NextMatch;      // server clock
    QDateTime NextMatchLocal; // NextMatch + ClockOffset
    QDate CatalogDate;
    QDate NextCatalogDate;
    int ServerMode = 0;
    QDateTime TradingStart;
    QDateTime TradingEnd;
    QString HelpdeskNumber;

    // --- notifications (one subscriber each)
    Notification<bool, const QString &> OnConnectionStatus;
    // verified, user type, log-on result, the answer's named values
    Notification<bool, int, int, const QVariantMap &> OnLoginResult;
    Notification<const QDateTime &, const QDateTime &> OnClockTick; // now, NextMatchLocal
    Notification<int> OnServerMode;
    Notification<int, int, const QDateTime &, const QDateTime &> OnTradingProgress; // p, 100, TradingEnd, now
    Notification<const QDateTime &, const QDateTime &> OnNextMatch; // NextMatch, NextMatchLocal
    Notification<const QString &> OnHelpdeskNumber;

    // --- connection and log-on
    void SetConnected(bool connected); // also switches the keep-alive timer
    // Handles the log-on answer (the socket's logonParams signal).
    void HandleLogonParams(bool verified, const QVariantMap &params);
    // Keeps autosave and user name in Groviq.ini (only when the file exists) and the password in the keyring.
    void SaveLoginSettings(bool autoSave, const QString &userName, const QString &password);
    void UpdateUserLogin(int userId);
    void SetServerMode(int mode);
    void SetNextMatch(const QDateTime &serverTime);
    void SetCatalogDate(const QDate &date);
    void SetNextCatalogDate(const QDate &date);
    void SetHelpdeskNumber(const QString &number);
    // A server text broadcast ("COMMAND;value").
    void HandleServerBroadcast(const QString &text);
    // Opens the reference tables fresh from the server after log-on; creates `folder`.
    void LoadReferenceTables(const QString &folder);

    // --- lookups in the reference data
    // The photo file of a cultivar behind the "PhotoLocation" setting; empty when it has none or on errors.
    QString GetCultivarPhotoLocation(int cultivarId);
    // The "AutoBlind" setting; empty on errors.
    QString GetAutoBlind();
    // --- lot photos (JPEG bytes, index 1 to 3)
    // Stores the photo, or removes it for empty bytes; false (and logged) when the server refused.
    bool UpdateSupplyImage(int lot, int index, const QByteArray &jpeg);
    // The lot's photo, empty when it has none or on errors (logged). Photo 1 reads the lot's photos afresh;
    // they stay open for 2 and 3 unless asked to close.
    QByteArray LoadSupplyImage(int lot, int index, bool closeAfterwards);
    // The cultivar's product photo as the server keeps it in its photo folder; empty when there is none
    // (errors logged).
    QByteArray GetCultivarPhoto(int cultivarId);
    // The server setting of that name (not a visual one); a null text when it does not exist. Throws on
    // failure.
    QString SysSettingValue(const QString &name);
    // The description of an active quality condition; empty for -1, unknown numbers and errors.
    QString GetQualityDescription(int conditionId);
    // A lot's quality list ("12;20;") as lines, each preceded by CR LF; text after the last ";" is
    // ignored. "?" on errors.
    QString QualityCodesToText(const QString &codes);

    // --- the logged-on user
    // Copies the user table's row of `user->UserID` into the user (FirstLoad also sets LoginAccountType)
    // and BlindVeilen from spGetUserDetails. False, with the user unchanged, when the table is closed or
    // holds no such row.
    bool LoadUserValues(TUser *user, bool firstLoad);

    // --- data routines
    // Sends the set's cached changes. A failure is logged with `routine` as prefix and told to the user; the
    // changes stay pending and the result is false.
    bool ApplyCachedUpdates(kit::ClientDataSet *dataSet,
                            const QString &routine = QStringLiteral("ApplyCachedUpdates"));
    bool ApplyCachedUpdatesWithBlobs(kit::ClientDataSet *dataSet,
                                     const QString &routine = QStringLiteral("ApplyCachedUpdatesWithBlobs"));
    QString FetchMemoField(kit::ClientDataSet *dataSet, const QString &table, const QString &keyColumn,
                           const QString &memoColumn);
    struct BidPercentage {
        int totalBoxesSupply = 0;
        int totalBoxesSupplyOriginal = 0;
        int totalBoxesBids = 0;
        double percentage = 0;
        double blockAvgPrice = 0;
        double blockLastAvgPrice = 0;
        double maxBidPrice = 0;
        double minBidPrice = 0;
    };
    bool GetBidPercentage(const QString &sex, const QString &division, const QString &cultivar,
                          const QString &condition, const QString &size, BidPercentage &out);
    bool GetAveragePeriodPrice(const QDate &start, const QDate &end);
    void OpenLogbook(bool allDates, const QDate &date);
    // The logbook's kinds of line, and what happened to the lot.
    enum LogType : int { ltSupply = 1 };
    enum LogAction : int { laCreated = 1, laChanged = 2, laDeleted = 3 };
    void InsertLog(int logType, int action, const QString &description, int changedBy, int actingUser,
                   int lotNumber);

    static void MaximizeForm(QWidget *window);
    static bool DataSetActive(kit::ClientDataSet *dataSet);
    static bool RefreshDataSet(kit::ClientDataSet *dataSet);
    static bool LocateValue(kit::ClientDataSet *dataSet, const QString &column, const QVariant &value);
    static bool DataSetFilter(kit::ClientDataSet *dataSet, const QString &filter, bool apply, bool force);
    static QString CapitalizeFirst(const QString &text);
    // Focuses the grid when it can take focus; optionally goes to its first row and makes the focused row the
    // only selected one.
    static void FocusQuantumGrid(TQyxGrid *grid, bool goToFirst, bool select);
    // Refreshes the current lot row from the supply view (after an insert the server's view adds the names);
    // failures leave the row as it was.
    void RefetchSupplyRow();
    // The lots that have no hall location yet, one line each ("PARTIJ NR : ..., KWEKER NR : ... , NAAM :
    // ..." and CR LF); empty when there are none. Throws on server errors.
    QString SupplyWithoutHallText();
    // The hall location codes the server accepts, in its order; when it gives none (or cannot be asked) the
    // desktop's own list (HALLOCATIES.TXT or R01 .. R99). Server errors are logged.
    QStringList HallLocationList();
    // Weekends are false without a lookup; a date missing from tblSaleDates is true with an empty message.
    bool CheckSellDate(const QDate &date, QString &message);

    // One tick of tmrTijdVerhandel as if it came at `now`: reports the trading period's progress and sets
    // the timer's next interval (or stops it at either end of the period).
    void TradingTimerTick(const QDateTime &now);
    // The period's progress at `now` in whole percents, halves rounded to even; not clamped.
    int TradingPercentage(const QDateTime &now) const;

private:
    void defineDataSets();
    void readSettings();
    void onCheckAlive();
};
