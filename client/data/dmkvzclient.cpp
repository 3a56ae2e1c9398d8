/*
 * Data module of the client. It owns one socket to the application server and a catalogue of
 * client data sets: tables fetched through server providers, and stored procedures whose first
 * parameter is the return value. It also holds the settings and the saved log-on, three timers,
 * and the routines the windows call. The socket's log-on answer sets the clock offset, the next
 * match, the catalogue dates, the server mode and the helpdesk number, loads the reference tables
 * and starts the clock and trading timers. Later server broadcasts change the same values through
 * the same setters, and most setters pass the new value on through an On... notification. Most
 * routines close a set, fill its parameters, open or execute it, and log failures.
 */
#include "data/dmkvzclient.h"

#include "toolkit/qyxgrid.h"

#include <QTreeView>

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/hallocations.h"
#include "data/user.h"
#include "kit/error.h"
#include "platform/apppaths.h"
#include "platform/credentialstore.h"
#include "toolkit/errorlog.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <cmath>
#include <exception>
#include <limits>

namespace {

using kit::ClientDataSet;
using kit::FieldType;
using kit::Param;
using kit::ParamDirection;
using kit::Params;

// The name under which each stored procedure's return value is declared; procedure() puts it first
// in every procedure's parameters.
const QString ReturnValue = QStringLiteral("@RETURN_VALUE");
// The query RefetchSupplyRow hands to refreshRecord to re-read the current supply row from the
// server after an insert is refetched.
const QString VwSupplyRefresh = QStringLiteral("SELECT * FROM VWSUPPLY WITH (NOLOCK)");
// The server's procedures count days from here, as the auction's database always has.
const QDate DayZero(1899, 12, 30);

// Coded-message numbers for the server: onCheckAlive sends KeepAliveCode, and a verified log-on
// sends LoggedOnCode once.
constexpr int KeepAliveCode = 100;
constexpr int LoggedOnCode = 3;
// Intervals in milliseconds. The clock ticks every 5 s and the keep-alive every 5 s. The trading
// timer first waits 60 s, and TradingTimerTick then shortens it.
constexpr int ClockInterval = 5000;
constexpr int TradingInterval = 60000;
constexpr int KeepAliveInterval = 5000;
// Used when the settings file holds a port outside 1..65535, for example 0 or 70000.
constexpr quint16 DefaultPort = 9000;
// A log-on answer without an outcome (the server refused the log-on request itself) counts as its failure.
constexpr int GlobalLoginFailure = 6;

// Every parameter made here starts with a null value; the routines fill it before each run.
Param declared(const QString &name, FieldType type, ParamDirection direction = ParamDirection::Input)
{
    return Param{name, type, direction, QVariant(), true};
}

Param input(const char *name, FieldType type)
{
    return declared(QString::fromLatin1(name), type);
}

Param inOut(const char *name, FieldType type)
{
    return declared(QString::fromLatin1(name), type, ParamDirection::InputOutput);
}

// Rounds to the nearest whole number, with exact halves going to the even neighbour: 2.5 gives 2,
// 3.5 gives 4 and -2.5 gives -2.
double roundHalfEven(double value)
{
    const double floor = std::floor(value);
    const double fraction = value - floor;
    if (fraction > 0.5)
        return floor + 1;
    if (fraction < 0.5)
        return floor;
    return std::fmod(floor, 2.0) == 0 ? floor : floor + 1;
}

// Values beyond int are clamped to its limits, for example 3e10 gives 2147483647. Infinities go to
// the limit of their sign, and NaN goes to the lowest.
int toInt(double value)
{
    if (!std::isfinite(value))
        return value > 0 ? std::numeric_limits<int>::max() : std::numeric_limits<int>::min();
    return int(qBound<double>(std::numeric_limits<int>::min(), value, std::numeric_limits<int>::max()));
}

// Days counted from DayZero: the day after it is 1 and the day before it is -1.
qint64 dayNumber(const QDate &date)
{
    return DayZero.daysTo(date);
}

// Broadcast dates come as "dd/mm/yyyy"; the day and month may also come without a leading zero.
QDate broadcastDate(const QString &value)
{
    // Slashes become dashes so that one list of formats covers both; a day or month without a
    // leading zero fails the first format and is read by "d-M-yyyy".
    const QString text = QString(value).replace(QLatin1Char('/'), QLatin1Char('-')).trimmed();
    for (const char *format : {"dd-MM-yyyy", "d-M-yyyy"}) {
        const QDate date = QDate::fromString(text, QLatin1String(format));
        if (date.isValid())
            return date;
    }
    return {};
}

QDateTime broadcastDateTime(const QString &value)
{
    const QString text = QString(value).replace(QLatin1Char('/'), QLatin1Char('-')).trimmed();
    // Forms with seconds are tried before forms without them; a text with no time at all falls
    // back to its date at the start of that day.
    for (const char *format :
         {"dd-MM-yyyy HH:mm:ss", "dd-MM-yyyy HH:mm", "d-M-yyyy H:mm:ss", "d-M-yyyy H:mm"}) {
        const QDateTime when = QDateTime::fromString(text, QLatin1String(format));
        if (when.isValid())
            return when;
    }
    const QDate date = broadcastDate(text);
    return date.isValid() ? date.startOfDay() : QDateTime();
}

// An output parameter read after execute; null gives 0.
double outputFloat(const ClientDataSet &dataSet, const char *name)
{
    // A parameter that is not declared also gives 0.
    const Param *param = dataSet.params().find(QString::fromLatin1(name));
    return param ? param->asFloat() : 0.0;
}

int outputInteger(const ClientDataSet &dataSet, const char *name)
{
    const Param *param = dataSet.params().find(QString::fromLatin1(name));
    return param ? param->asInteger() : 0;
}

} // namespace

TdmKVZClient::TdmKVZClient(QObject *parent) : QObject(parent)
{
    // Dates are written and read with explicit "dd-MM-yyyy" formats throughout; there is no global format.
    defineDataSets();
    // Settings are read before the socket is set up, because setPort below uses the ServerPort
    // they may change.
    readSettings();

    AstaClientSocket1.setAppName(FileDescription());
    AstaClientSocket1.setAppVersion(FileVersion());
    AstaClientSocket1.setReplyTimeout(15000);
    AstaClientSocket1.setPort(ServerPort);

    tmrTijd.setInterval(ClockInterval);
    tmrTijdVerhandel.setInterval(TradingInterval);
    tmrCheckalive.setInterval(KeepAliveInterval);
    // Each clock tick gets the current time and the next match already moved to local time by the
    // clock offset.
    connect(&tmrTijd, &QTimer::timeout, this,
            [this] { OnClockTick(QDateTime::currentDateTime(), NextMatchLocal); });
    connect(&tmrTijdVerhandel, &QTimer::timeout, this,
            [this] { TradingTimerTick(QDateTime::currentDateTime()); });
    connect(&tmrCheckalive, &QTimer::timeout, this, &TdmKVZClient::onCheckAlive);

    // The module starts disconnected, which leaves the keep-alive timer stopped until a verified
    // log-on.
    SetConnected(false);

    connect(&AstaClientSocket1, &kit::ClientSocket::statusChanged, this,
            [this](bool active, const QString &text) {
                OnConnectionStatus(active, text);
                // The status goes to the windows first; any drop of the socket then stops the
                // keep-alive at once.
                if (!active)
                    SetConnected(false);
            });
    connect(&AstaClientSocket1, &kit::ClientSocket::logonParams, this, &TdmKVZClient::HandleLogonParams);
    connect(&AstaClientSocket1, &kit::ClientSocket::serverText, this, &TdmKVZClient::HandleServerBroadcast);
    // Coded messages and the server's terminate message have no effect in this program, and the kit takes
    // no action of its own on them.
}

TdmKVZClient::~TdmKVZClient()
{
    // Closing sets and socket below must not reach windows through the notifications any more.
    QObject::disconnect(&AstaClientSocket1, nullptr, this, nullptr);
    tmrTijd.stop();
    tmrTijdVerhandel.stop();
    tmrCheckalive.stop();
}

QString TdmKVZClient::FileDescription()
{
    return QStringLiteral("GROVIQ");
}

QString TdmKVZClient::FileVersion()
{
    return QStringLiteral(GROVIQ_FILE_VERSION);
}

// --- the catalogue

void TdmKVZClient::defineDataSets()
{
    // Gives a set its member name as objectName (which the load log lines print), the shared
    // socket, its kind, its server name and its parameters, replacing any earlier ones.
    const auto define = [this](ClientDataSet &dataSet, ClientDataSet::Kind kind, const char *member,
                               const QString &serverName, Params params) {
        dataSet.setObjectName(QString::fromLatin1(member));
        dataSet.setSocket(&AstaClientSocket1);
        dataSet.setKind(kind);
        dataSet.setName(serverName);
        dataSet.params() = std::move(params);
    };
    // For a provider the server name is the member name.
    const auto provider = [&define](ClientDataSet &dataSet, const char *name, Params params = {}) {
        define(dataSet, ClientDataSet::Kind::Provider, name, QString::fromLatin1(name), std::move(params));
    };
    // Every procedure answers "@RETURN_VALUE" before its own parameters.
    const auto procedure = [&define](ClientDataSet &dataSet, const char *member, const char *serverName,
                                     Params params = {}) {
        params.prepend(declared(ReturnValue, FieldType::Integer, ParamDirection::Result));
        define(dataSet, ClientDataSet::Kind::StoredProc, member, QString::fromLatin1(serverName),
               std::move(params));
    };
    // Shared parameter lists: "producerid" for the grower tables, "userid" for the user tables and
    // "@UserID" for procedures. Each call takes its own copy, because the lambdas take Params by
    // value.
    const Params producer{input("producerid", FieldType::Integer)};
    const Params user{input("userid", FieldType::Integer)};
    const Params userId{input("@UserID", FieldType::Integer)};

    provider(tblSupplyFilteredKweker, "tblSupplyFilteredKweker", producer);
    // The supply table is keyed on splid; after an insert is refetched, RefetchSupplyRow re-reads
    // that row.
    tblSupplyFilteredKweker.setPrimaryKey(QStringLiteral("splid"));
    connect(&tblSupplyFilteredKweker, &ClientDataSet::afterRefetchOnInsert, this,
            &TdmKVZClient::RefetchSupplyRow);
    provider(tblBidsFilteredKweker, "tblBidsFilteredKweker", producer);
    provider(tblTransactionsFilteredKweker, "tblTransactionsFilteredKweker", user);
    provider(tblUsers, "tblUsers");
    // The user table is opened with this filter on, so it holds only rows that are not lapsed and
    // are active.
    tblUsers.setFilter(QStringLiteral("(usrVervallen = 0) and (usrActive = 1)"));
    tblUsers.setFiltered(true);
    provider(tblFustRelationsFiltered, "tblFustRelationsFiltered", producer);
    provider(tblCultivars, "tblCultivars");
    tblCultivars.setPrimaryKey(QStringLiteral("cltid"));
    provider(tblSex, "tblSex");
    provider(tblDivision, "tblDivision");
    provider(tblSize, "tblSize");
    provider(tblUnits, "tblUnits");
    provider(tblCountry, "tblCountry");
    provider(tblEmballage, "tblEmballage");
    provider(tblLocations, "tblLocations");
    provider(tblSaleDates, "tblSaleDates");
    provider(tblNewsletter, "tblNewsletter");
    provider(tblSupplyRequestUser, "tblSupplyRequestUser", user);

    // The server keeps the query: the window sends the grower, the sale date and the location (both may be
    // null: every day, every location) and its grid filter as provider filter text.
    provider(adsOverviewSupplySold, "adsOverviewSupplySold",
             {input("producerid", FieldType::Integer), input("selldate", FieldType::DateTime),
              input("location", FieldType::Integer)});

    procedure(spInsertLog, "spInsertLog", "spInsertLog",
              {input("@logtype", FieldType::Integer), input("@logactie", FieldType::Integer),
               input("@logpartij", FieldType::Integer), input("@loguserid", FieldType::Integer),
               input("@logusermutid", FieldType::Integer), input("@logomschrijving", FieldType::String)});
    procedure(spUpdateUserLogin, "spUpdateUserLogin", "spUpdateUserLogin", userId);
    procedure(spGetUserDetails, "spGetUserDetails", "spGetUserDetails", userId);
    procedure(spGetVersionInfo, "spGetVersionInfo", "spGetVersionInfo");
    procedure(spGetProducerDownloadLocation, "spGetProducerDownloadLocation",
              "spGetProducerDownloadLocation");
    procedure(spSupplyIdNoHall, "spSupplyIdNoHall", "spSupplyIdNoHall");
    // The member and server names differ here. The output values are InputOutput, and
    // GetBidPercentage sets each to 0 before a run.
    procedure(adsGetBiedPercentage, "adsGetBiedPercentage", "spGetBiedPercentage",
              {input("@sex", FieldType::String), input("@division", FieldType::String),
               input("@cultivar", FieldType::String), input("@condition", FieldType::String),
               input("@size", FieldType::String), inOut("@totalboxessupply", FieldType::Integer),
               inOut("@totalboxesbids", FieldType::Integer), inOut("@percentage", FieldType::Float),
               inOut("@blockavgprice", FieldType::Float), inOut("@blocklastavgprice", FieldType::Float),
               inOut("@maxbidprice", FieldType::Float), inOut("@minbidprice", FieldType::Float),
               inOut("@totalboxessupplyoriginal", FieldType::Integer)});
    // Both dates go to this procedure as Integer day numbers, made by dayNumber.
    procedure(asdGemiddeldePeriodePrijs, "asdGemiddeldePeriodePrijs", "spAverageSalePriceBlockPeriode",
              {input("@startdatum", FieldType::Integer), input("@einddatum", FieldType::Integer),
               input("@mode", FieldType::Integer), input("@sex", FieldType::String),
               input("@condition", FieldType::String), input("@cultivar", FieldType::String),
               input("@division", FieldType::String), input("@size", FieldType::String)});
    // The server's name differs from the member's in case only; calls use the server's.
    procedure(spGetLogboek, "spGetLogboek", "spGetLogBoek", {input("@veildatum", FieldType::Integer)});
    procedure(SpOverviewSubNrsByUserID, "SpOverviewSubNrsByUserID", "SpOverviewSubNrsByUserID", userId);
    procedure(SpOverviewActiveConditions, "SpOverviewActiveConditions", "SpOverviewActiveConditions");
    procedure(SpOverviewActiveQualities, "SpOverviewActiveQualities", "SpOverviewActiveQualities", userId);
    procedure(spGetSysSettingValue, "spGetSysSettingValue", "spGetSysSettingValue",
              {input("@aName", FieldType::String), input("@aVisueel", FieldType::Integer),
               inOut("@aValue", FieldType::String)});
    procedure(spGetCultivar, "spGetCultivar", "spGetCultivar", {input("@CultivarId", FieldType::Integer)});
    procedure(SpOverviewStandardCatalog, "SpOverviewStandardCatalog", "SpOverviewStandardCatalog");
    procedure(spCheckSupply, "spCheckSupply", "spCheckSupply");
    procedure(spGetMinimumPrice, "spGetMinimumPrice", "spGetMinimumPrice");
    procedure(spInsertSupplyHistory, "spInsertSupplyHistory", "spInsertSupplyHistory");
    procedure(splUpdateBlindVeilen, "splUpdateBlindVeilen", "splUpdateBlindVeilen");
    procedure(spLoadImagesFromLocalFolder, "spLoadImagesFromLocalFolder", "spLoadImagesFromLocalFolder");
    procedure(spGetSupplyImages, "spGetSupplyImages", "spGetSupplyImages",
              {input("@SupplyID", FieldType::Integer)});
    procedure(spGetCultivarPhoto, "spGetCultivarPhoto", "spGetCultivarPhoto",
              {input("@CultivarId", FieldType::Integer)});
    procedure(spUpdateSupplyImage, "spUpdateSupplyImage", "spUpdateSupplyImage",
              {input("@Image", FieldType::Blob), input("@ImageIndex", FieldType::Integer),
               input("@SupplyID", FieldType::Integer)});
    procedure(spGetFilteredCultivars, "spGetFilteredCultivars", "spGetFilteredCultivars");
    procedure(spGetValidSizes, "spGetValidSizes", "spGetValidSizes");
    procedure(spGetAllBaskets, "spGetAllBaskets", "spGetAllBaskets");
    procedure(spGetSupplyHistory, "spGetSupplyHistory", "spGetSupplyHistory");
    procedure(spUpdateSupplyCorrection, "spUpdateSupplyCorrection", "spUpdateSupplyCorrection");
    procedure(spMakeTransaction, "spMakeTransaction", "spMakeTransaction");
    procedure(spAcceptBids, "spAcceptBids", "spAcceptBids", {input("@BidIDs", FieldType::String)});
    procedure(spActivateBid, "spActivateBid", "spActivateBid", {input("@BidID", FieldType::Integer)});
    procedure(SpOverviewSupplyRequest, "SpOverviewSupplyRequest", "SpOverviewSupplyRequest");
    procedure(spDeleteSupplyRequest, "spDeleteSupplyRequest", "spDeleteSupplyRequest");
    procedure(spUpdateSupplierPriceRequest, "spUpdateSupplierPriceRequest", "spUpdateSupplierPriceRequest");
    procedure(spGetTransactionListProducer, "spGetTransactionListProducer", "spGetTransactionListProducer",
              {input("@ProducerID", FieldType::Integer), input("@StartDate", FieldType::DateTime),
               input("@EndDate", FieldType::DateTime)});
    procedure(spGetSupplySoldInfo, "spGetSupplySoldInfo", "spGetSupplySoldInfo",
              {input("@SupplyID", FieldType::Integer)});
    procedure(SpOverviewSupplyPerDay, "SpOverviewSupplyPerDay", "SpOverviewSupplyPerDay",
              {input("@datum", FieldType::DateTime), input("@ProducerID", FieldType::Integer)});
    procedure(spSetSupplyStatus, "spSetSupplyStatus", "spSetSupplyStatus",
              {input("@SupplyIDs", FieldType::String), input("@Status", FieldType::Integer)});
    procedure(spGetVrachtbriefProducer, "spGetVrachtbriefProducer", "spGetVrachtbriefProducer");
    // The member and server names differ; the server's name is the one sent.
    procedure(spGetVrachtbriefProducerTotal, "spGetVrachtbriefProducerTotal",
              "spGetVrachtbriefProducerTotaal");
    procedure(spGetVrachtbriefBuyer, "spGetVrachtbriefBuyer", "spGetVrachtbriefBuyer");
    procedure(spGetVrachtbriefBuyerTotal, "spGetVrachtbriefBuyerTotal", "spGetVrachtbriefBuyerTotal");
    procedure(spGetVrachtbriefBuyerNrs, "spGetVrachtbriefBuyerNrs", "spGetVrachtbriefBuyerNrs");
    procedure(spGetVrachtbriefBuyerNrsPerVervoerder, "spGetVrachtbriefBuyerNrsPerVervoerder",
              "spGetVrachtbriefBuyerNrsPerVervoerder");
    procedure(spUpdateTransactionBrief, "spUpdateTransactionBrief", "spUpdateTransactionBrief");
    procedure(spGetVrachtbriefDump, "spGetVrachtbriefDump", "spGetVrachtbriefDump");
    procedure(spBookTransactionBrief, "spBookTransactionBrief", "spBookTransactionBrief");
    procedure(spGetVrachtbriefMaxNr, "spGetVrachtbriefMaxNr", "spGetVrachtbriefMaxNr");
    procedure(SpOverviewTransport, "SpOverviewTransport", "SpOverviewTransport");
    procedure(spOverviewVrachtbrieven, "spOverviewVrachtbrieven", "spOverviewVrachtbrieven");
    procedure(SpOverviewNoHall, "SpOverviewNoHall", "SpOverviewNoHall");
    procedure(SpOverviewHall, "SpOverviewHall", "SpOverviewHall");
    procedure(spSearchBySupplyID, "spSearchBySupplyID", "spSearchBySupplyID",
              {input("@PARTIJNR", FieldType::Integer)});
    procedure(spUpdateHallLocation, "spUpdateHallLocation", "spUpdateHallLocation",
              {input("@PARTIJNR", FieldType::Integer), input("@HALLOCATIE", FieldType::String)});
    // The member and server names differ; the server's name is the one sent, spelled as given
    // here.
    procedure(SpDeleteSupply, "SpDeleteSupply", "SpDeleteSuppy", {input("@id", FieldType::Integer)});
    procedure(spGetHallLocations, "spGetHallLocations", "spGetHallLocations");
    procedure(SpOverviewSupplyDump, "SpOverviewSupplyDump", "SpOverviewSupplyDump");
    procedure(SpOverviewSupplyReturnToProducer, "SpOverviewSupplyReturnToProducer",
              "SpOverviewSupplyReturnToProducer");
    procedure(spDumpSupply, "spDumpSupply", "spDumpSupply");
    procedure(spGetKVZPlanning, "spGetKVZPlanning", "spGetKVZPlanning");
    procedure(spGetLastPriceCultivarSize, "spGetLastPriceCultivarSize", "spGetLastPriceCultivarSize",
              {input("@CultivarID", FieldType::Integer), input("@SizeID", FieldType::Integer)});
}

QList<kit::ClientDataSet *> TdmKVZClient::allDataSets()
{
    // The catalogue's data sets in the order defineDataSets declares them, for code that must
    // treat them alike.
    return {&tblSupplyFilteredKweker,
            &tblBidsFilteredKweker,
            &tblTransactionsFilteredKweker,
            &tblUsers,
            &tblFustRelationsFiltered,
            &tblCultivars,
            &tblSex,
            &tblDivision,
            &tblSize,
            &tblUnits,
            &tblCountry,
            &tblEmballage,
            &tblLocations,
            &tblSaleDates,
            &tblNewsletter,
            &tblSupplyRequestUser,
            &adsOverviewSupplySold,
            &spInsertLog,
            &spUpdateUserLogin,
            &spGetUserDetails,
            &spGetVersionInfo,
            &spGetProducerDownloadLocation,
            &spSupplyIdNoHall,
            &adsGetBiedPercentage,
            &asdGemiddeldePeriodePrijs,
            &spGetLogboek,
            &SpOverviewSubNrsByUserID,
            &SpOverviewActiveConditions,
            &SpOverviewActiveQualities,
            &spGetSysSettingValue,
            &spGetCultivar,
            &SpOverviewStandardCatalog,
            &spCheckSupply,
            &spGetMinimumPrice,
            &spInsertSupplyHistory,
            &splUpdateBlindVeilen,
            &spLoadImagesFromLocalFolder,
            &spGetSupplyImages,
            &spGetCultivarPhoto,
            &spUpdateSupplyImage,
            &spGetFilteredCultivars,
            &spGetValidSizes,
            &spGetAllBaskets,
            &spGetSupplyHistory,
            &spUpdateSupplyCorrection,
            &spMakeTransaction,
            &spAcceptBids,
            &spActivateBid,
            &SpOverviewSupplyRequest,
            &spDeleteSupplyRequest,
            &spUpdateSupplierPriceRequest,
            &spGetTransactionListProducer,
            &spGetSupplySoldInfo,
            &SpOverviewSupplyPerDay,
            &spSetSupplyStatus,
            &spGetVrachtbriefProducer,
            &spGetVrachtbriefProducerTotal,
            &spGetVrachtbriefBuyer,
            &spGetVrachtbriefBuyerTotal,
            &spGetVrachtbriefBuyerNrs,
            &spGetVrachtbriefBuyerNrsPerVervoerder,
            &spUpdateTransactionBrief,
            &spGetVrachtbriefDump,
            &spBookTransactionBrief,
            &spGetVrachtbriefMaxNr,
            &SpOverviewTransport,
            &spOverviewVrachtbrieven,
            &SpOverviewNoHall,
            &SpOverviewHall,
            &spSearchBySupplyID,
            &spUpdateHallLocation,
            &SpDeleteSupply,
            &spGetHallLocations,
            &SpOverviewSupplyDump,
            &SpOverviewSupplyReturnToProducer,
            &spDumpSupply,
            &spGetKVZPlanning,
            &spGetLastPriceCultivarSize};
}

// --- settings

void TdmKVZClient::readSettings()
{
    // Without a settings file the server and log-on values keep their initial values and QyxIni
    // stays unbound.
    const QString file = AppPaths::settingsFile();
    if (!QFileInfo::exists(file))
        return;
    try {
        QyxIni.setFileName(file);
        QyxIni.setSection(QStringLiteral("SERVER"));
        ServerAddress = QyxIni.ReadString(QStringLiteral("ipaddress"));
        const int port = QyxIni.ReadInteger(QStringLiteral("port"));
        // A port of 0 or 70000 gives DefaultPort, 9000.
        ServerPort = port > 0 && port <= 65535 ? quint16(port) : DefaultPort;

        QyxIni.setSection(QStringLiteral("USERINFO"));
        AutoSave = QyxIni.ReadBool(QStringLiteral("autosave"));
        SavedUserName = QyxIni.ReadString(QStringLiteral("username"));
        // The password lives in the keyring; a "password" key left in the file by an older client is ignored.
        if (AutoSave && !SavedUserName.isEmpty())
            SavedPassword = CredentialStore::loadPassword(SavedUserName);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ReadSettings : ") + ErrorText(e));
    }
}

void TdmKVZClient::SaveLoginSettings(bool autoSave, const QString &userName, const QString &password)
{
    // The previous name is kept so its keyring entry can be erased once it is replaced.
    const QString previousName = SavedUserName;
    AutoSave = autoSave;
    // With autosave off, both the name and the password are cleared in memory and in the file.
    SavedUserName = autoSave ? userName : QString();
    SavedPassword = autoSave ? password : QString();
    try {
        const QString file = AppPaths::settingsFile();
        // Only a settings file that is there is kept up to date; this never creates one.
        if (!QFileInfo::exists(file))
            return;
        // QyxIni is bound only if readSettings found the file; binding here covers a file that
        // appeared after start-up.
        if (!QyxIni.isBound())
            QyxIni.setFileName(file);
        QyxIni.setSection(QStringLiteral("USERINFO"));
        QyxIni.WriteBool(QStringLiteral("autosave"), AutoSave);
        QyxIni.WriteString(QStringLiteral("username"), SavedUserName);
        // The password key of the file is removed on every save.
        QyxIni.DeleteKey(QStringLiteral("USERINFO"), QStringLiteral("password"));

        // Changing or clearing the saved name erases the old name's password: switching autosave
        // off after saving user "a" removes "a" from the keyring.
        if (!previousName.isEmpty() && previousName != SavedUserName)
            CredentialStore::erasePassword(previousName);
        if (AutoSave && !SavedUserName.isEmpty() &&
            !CredentialStore::savePassword(SavedUserName, SavedPassword))
            LogError(QStringLiteral("SaveLoginSettings : ") + CredentialStore::lastError());
    } catch (const std::exception &e) {
        LogError(QStringLiteral("SaveLoginSettings : ") + ErrorText(e));
    }
}

// --- connection and log-on

void TdmKVZClient::SetConnected(bool connected)
{
    // Connected also decides whether onCheckAlive restarts its timer.
    Connected = connected;
    if (connected)
        tmrCheckalive.start();
    else
        tmrCheckalive.stop();
}

void TdmKVZClient::onCheckAlive()
{
    // The timer is stopped while sending and restarts only if Connected is still true afterwards,
    // since a status change during the send may have cleared it.
    tmrCheckalive.stop();
    try {
        AstaClientSocket1.sendCodedMessage(KeepAliveCode, QString());
    } catch (const std::exception &) {
        // A lost connection is reported through the socket's status.
    }
    if (Connected)
        tmrCheckalive.start();
}

void TdmKVZClient::HandleLogonParams(bool verified, const QVariantMap &params)
{
    try {
        // A refused log-on also stops the keep-alive, but the values below are still taken from
        // the answer.
        SetConnected(verified);
        if (verified)
            LoadReferenceTables(AppPaths::appDir() + QStringLiteral("edi"));

        const QDateTime now = QDateTime::currentDateTime();
        TradingPeriodMinutes = params.value(QStringLiteral("VerhandelPeriode")).toInt();
        LoginMoment = now;
        const QDateTime nextMatch = params.value(QStringLiteral("NextMatch")).toDateTime();
        const QDateTime serverTime = params.value(QStringLiteral("ServerTime")).toDateTime();
        // The offset is local minus server time: server 10:00:00 and local 10:00:03 give +3000 ms.
        // Without a server time the offset is 0.
        ClockOffsetMs = serverTime.isValid() ? serverTime.msecsTo(now) : 0;

        const int userType = params.value(QStringLiteral("UserType")).toInt();
        // An answer without "LoginResult" counts as GlobalLoginFailure.
        const int loginResult = params.contains(QStringLiteral("LoginResult"))
                                    ? params.value(QStringLiteral("LoginResult")).toInt()
                                    : GlobalLoginFailure;
        // OnLoginResult runs before the catalogue date, mode, next match and helpdesk number are
        // set, so its handlers still see the earlier values.
        OnLoginResult(verified, userType, loginResult, params);

        SetCatalogDate(params.value(QStringLiteral("CatalogDate")).toDate());
        SetServerMode(params.value(QStringLiteral("ServerMode")).toInt());
        // This comes after ClockOffsetMs is set, because SetNextMatch uses the offset.
        SetNextMatch(nextMatch);
        SetNextCatalogDate(params.value(QStringLiteral("NextCatalogDate")).toDate());
        SetHelpdeskNumber(params.value(QStringLiteral("TelNrKVZ")).toString());

        // Both timers start again on every log-on answer, refused ones included; the trading timer
        // acts only in mode 3.
        tmrTijd.start(ClockInterval);
        tmrTijdVerhandel.start(TradingInterval);
        // The logged-on message is the last step, after every value is in place.
        if (verified)
            AstaClientSocket1.sendCodedMessage(LoggedOnCode, QString());
    } catch (const std::exception &) {
        // The dialog learns the outcome from its own notification; nothing more to tell.
    }
}

void TdmKVZClient::UpdateUserLogin(int userId)
{
    try {
        // The set is closed before its parameters are set, as in every procedure routine below.
        spUpdateUserLogin.close();
        spUpdateUserLogin.params().set(QStringLiteral("@UserID"), userId);
        spUpdateUserLogin.execute();
    } catch (const std::exception &) {
        // Bookkeeping of the server only.
    }
}

// --- values, setters and broadcasts

void TdmKVZClient::SetServerMode(int mode)
{
    try {
        ServerMode = mode;
        // Mode 3 opens a trading period from now: 15 minutes puts TradingEnd 900 s after
        // TradingStart.
        if (mode == 3) {
            TradingStart = QDateTime::currentDateTime();
            TradingEnd = TradingStart.addSecs(qint64(TradingPeriodMinutes) * 60);
            // Every trading period is reported, not only the first one after log-on.
            tmrTijdVerhandel.start(TradingInterval);
        }
        OnServerMode(mode);
    } catch (const std::exception &) {
    }
}

void TdmKVZClient::SetNextMatch(const QDateTime &serverTime)
{
    NextMatch = serverTime;
    // NextMatch keeps server time and the local copy adds the offset: server 12:00:00 with +3000
    // ms gives 12:00:03 local.
    NextMatchLocal = serverTime.isValid() ? serverTime.addMSecs(ClockOffsetMs) : QDateTime();
    OnNextMatch(NextMatch, NextMatchLocal);
}

void TdmKVZClient::SetCatalogDate(const QDate &date)
{
    // The catalogue dates are stored without a notification.
    CatalogDate = date;
}

void TdmKVZClient::SetNextCatalogDate(const QDate &date)
{
    NextCatalogDate = date;
}

void TdmKVZClient::SetHelpdeskNumber(const QString &number)
{
    HelpdeskNumber = number;
    OnHelpdeskNumber(number);
}

void TdmKVZClient::HandleServerBroadcast(const QString &text)
{
    try {
        // The text splits at the first ';': "APPMODE;3" gives the command "APPMODE" and the value
        // "3". A text without ';' is all command with an empty value.
        const qsizetype separator = text.indexOf(QLatin1Char(';'));
        const QString command = separator < 0 ? text : text.left(separator);
        const QString value = separator < 0 ? QString() : text.mid(separator + 1);

        if (command == QLatin1String("CATALOG") || command == QLatin1String("NEXTCATALOG")) {
            const QDate date = broadcastDate(value);
            // A date that does not parse is ignored, and the stored date stays.
            if (!date.isValid())
                return;
            if (command == QLatin1String("CATALOG"))
                SetCatalogDate(date);
            else
                SetNextCatalogDate(date);
        } else if (command == QLatin1String("APPMODE")) {
            bool ok = false;
            // A mode that is not a number is ignored.
            const int mode = value.trimmed().toInt(&ok);
            if (ok)
                SetServerMode(mode);
        } else if (command == QLatin1String("NEXTMATCH")) {
            const QDateTime when = broadcastDateTime(value);
            if (when.isValid())
                SetNextMatch(when);
        }
        // MATCH and anything else: no effect here.
    } catch (const std::exception &) {
    }
}

int TdmKVZClient::TradingPercentage(const QDateTime &now) const
{
    const qint64 span = TradingStart.msecsTo(TradingEnd);
    // A period without length is over as soon as it starts.
    if (span <= 0)
        return 100;
    // With a 900 000 ms period and now 450 000 ms after the start, 450 000 * 100 / 900 000 gives
    // 50. A time before the start gives a negative number.
    return toInt(roundHalfEven(double(TradingStart.msecsTo(now)) * 100.0 / double(span)));
}

void TdmKVZClient::TradingTimerTick(const QDateTime &now)
{
    try {
        // Outside mode 3, or with no subscriber, a tick does nothing and the timer keeps running.
        if (ServerMode != 3 || !OnTradingProgress.hasSubscriber())
            return;
        int percentage = TradingPercentage(now);
        if (percentage >= 100) {
            tmrTijdVerhandel.stop();
            percentage = 100;
        } else if (percentage >= 0) {
            // Closer to the end, more often: 5, 4, 3 and in the last quarter 2 seconds.
            tmrTijdVerhandel.setInterval(5000 - (percentage / 25) * 1000);
        } else {
            // A time before the start stops the timer and reports 0.
            tmrTijdVerhandel.stop();
            percentage = 0;
        }
        OnTradingProgress(percentage, 100, TradingEnd, now);
    } catch (const std::exception &) {
    }
}

void TdmKVZClient::RefetchSupplyRow()
{
    if (!tblSupplyFilteredKweker.isActive() || tblSupplyFilteredKweker.isEmpty())
        return;
    // Controls are disabled around the refresh and enabled again after it, also when the refresh
    // throws, because the catch goes on to enableControls.
    tblSupplyFilteredKweker.disableControls();
    try {
        tblSupplyFilteredKweker.refreshRecord(VwSupplyRefresh);
    } catch (const std::exception &) {
        // The row keeps what the apply returned.
    }
    tblSupplyFilteredKweker.enableControls();
}

QString TdmKVZClient::SupplyWithoutHallText()
{
    // No try here: an error while opening reaches the caller. Each lot adds one line ending in
    // "\r\n", and no lots give an empty text.
    kit::ClientDataSet &lots = spSupplyIdNoHall;
    lots.close();
    lots.open();
    QString text;
    for (lots.first(); !lots.eof(); lots.next())
        text += QStringLiteral("PARTIJ NR : ") + lots.fieldByName(QStringLiteral("splID")).asString() +
                QStringLiteral(", KWEKER NR : ") +
                lots.fieldByName(QStringLiteral("usrLoginName")).asString() + QStringLiteral(" , NAAM : ") +
                lots.fieldByName(QStringLiteral("usrName")).asString() + QStringLiteral("\r\n");
    lots.close();
    return text;
}

QStringList TdmKVZClient::HallLocationList()
{
    QStringList codes;
    kit::ClientDataSet &list = spGetHallLocations;
    try {
        list.close();
        list.open();
        for (list.first(); !list.eof(); list.next()) {
            const QString code = list.fieldByName(QStringLiteral("LOCATIE")).asString();
            if (!code.isEmpty())
                codes << code;
        }
        list.close();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("HallLocationList : ") + ErrorText(error));
        list.close();
    }
    // An empty or failed server list falls back to LoadHallLocations.
    return codes.isEmpty() ? LoadHallLocations() : codes;
}

// --- reference data

void TdmKVZClient::LoadReferenceTables(const QString &folder)
{
    // step is the table's position on the progress bar, out of TableSteps.
    struct Table {
        kit::ClientDataSet *dataSet;
        const char *caption;
        int step;
    };
    const Table tables[] = {
        {&tblCountry, "INLADEN EDI BESTANDEN - COUNTRY", 2},
        {&tblCultivars, "INLADEN EDI BESTANDEN - CULTIVAR", 3},
        {&tblDivision, "INLADEN EDI BESTANDEN - DIVISION", 4},
        {&tblEmballage, "INLADEN EDI BESTANDEN - EMBALLAGE", 5},
        {&tblSex, "INLADEN EDI BESTANDEN - GEWAS", 6},
        {&tblSize, "INLADEN EDI BESTANDEN - MAAT", 7},
        {&tblUnits, "INLADEN EDI BESTANDEN - UNIT", 8},
    };
    constexpr int TableSteps = 8;
    try {
        // The opening call shows 0 of 11 with the start-up caption; the table calls then count in
        // 8 steps, from 2 to 8.
        ShowProgress(11, 0, QStringLiteral("APPLICATIE WORDT OPGESTART..."));
        QString dir = folder;
        // The folder gets a trailing '/' and is created with every missing parent.
        if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QDir::separator()))
            dir += QLatin1Char('/');
        QDir().mkpath(dir);

        for (const Table &table : tables) {
            try {
                // Each table has its own try, so a failing table is logged with its objectName and
                // the rest still load.
                ShowProgress(TableSteps, table.step, QString::fromLatin1(table.caption));
                table.dataSet->close();
                // Always fresh from the server after a log-on.
                table.dataSet->setUseCache(false);
                table.dataSet->open();
            } catch (const std::exception &e) {
                LogError(QStringLiteral("LoadReferenceTables : ") + table.dataSet->objectName() +
                         QStringLiteral(" : ") + ErrorText(e));
            }
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("LoadReferenceTables : ") + ErrorText(e));
    }
    // Closed at the last table already; also after an early end.
    ShowProgress(TableSteps, TableSteps, QString());
}

QString TdmKVZClient::GetCultivarPhotoLocation(int cultivarId)
{
    QString result;
    try {
        spGetCultivar.close();
        spGetCultivar.params().set(QStringLiteral("@CultivarId"), cultivarId);
        spGetCultivar.open();
        const kit::Field photo = spGetCultivar.fieldByName(QStringLiteral("cltPhotoFile"));
        // No row or a null photo file gives an empty result, and so does a null PhotoLocation.
        if (!spGetCultivar.isEmpty() && !photo.isNull()) {
            const QString location = SysSettingValue(QStringLiteral("PhotoLocation"));
            // The location and the file name are joined as they are, with no separator added.
            if (!location.isNull())
                result = location + photo.asString();
        }
        spGetCultivar.close();
    } catch (const std::exception &) {
        result.clear();
    }
    return result;
}

// No try here: errors reach the caller. A null "@aValue" gives a null QString, which
// GetCultivarPhotoLocation tests with isNull.
QString TdmKVZClient::SysSettingValue(const QString &name)
{
    spGetSysSettingValue.close();
    spGetSysSettingValue.params().set(QStringLiteral("@aName"), name);
    spGetSysSettingValue.params().set(QStringLiteral("@aVisueel"), 0);
    spGetSysSettingValue.open();
    const Param *value = spGetSysSettingValue.params().find(QStringLiteral("@aValue"));
    const QString result = value && !value->isNull() ? value->asString() : QString();
    spGetSysSettingValue.close();
    return result;
}

QString TdmKVZClient::GetAutoBlind()
{
    try {
        return SysSettingValue(QStringLiteral("AutoBlind"));
    } catch (const std::exception &) {
        return QString();
    }
}

QString TdmKVZClient::GetQualityDescription(int conditionId)
{
    // -1 is what QualityCodesToText passes for a code that does not parse.
    if (conditionId == -1)
        return QString();
    try {
        // Opened with the "@UserID" it already has; the list itself does not depend on it.
        if (!SpOverviewActiveQualities.isActive())
            SpOverviewActiveQualities.open();
        // LocateValue leaves the set on the matching row, which the description is then read from.
        if (LocateValue(&SpOverviewActiveQualities, QStringLiteral("cndID"), conditionId))
            return SpOverviewActiveQualities.fieldByName(QStringLiteral("cndDescription")).asString();
    } catch (const std::exception &) {
    }
    return QString();
}

QString TdmKVZClient::QualityCodesToText(const QString &codes)
{
    try {
        QString result;
        QString number;
        // Only numbers followed by ';' are used: "3;7;" gives two lines and a trailing "9" without
        // ';' is dropped. Each description starts on a new line.
        for (const QChar c : codes) {
            if (c != QLatin1Char(';')) {
                number += c;
                continue;
            }
            bool ok = false;
            const int code = number.trimmed().toInt(&ok);
            const QString description = GetQualityDescription(ok ? code : -1).trimmed();
            if (!description.isEmpty())
                result += QStringLiteral("\r\n") + description;
            number.clear();
        }
        return result;
    } catch (const std::exception &) {
        return QStringLiteral("?");
    }
}

// --- the logged-on user

bool TdmKVZClient::LoadUserValues(TUser *user, bool firstLoad)
{
    try {
        if (!user || !tblUsers.isActive())
            return false;
        // A row that is not there must not fill the user with another user's values.
        if (!LocateValue(&tblUsers, QStringLiteral("usrID"), user->UserID))
            return false;
        const auto text = [this](const char *name) {
            return tblUsers.fieldByName(QString::fromLatin1(name)).asString();
        };
        const auto flag = [this](const char *name) {
            return tblUsers.fieldByName(QString::fromLatin1(name)).asBoolean();
        };
        const auto number = [this](const char *name) {
            return int(tblUsers.fieldByName(QString::fromLatin1(name)).asInteger());
        };
        user->Name = text("usrName");
        user->Initials = text("usrInitials");
        // The address joins street, house number and place as "street number, place".
        user->Address = text("usrAddress") + QLatin1Char(' ') + text("usrhouseNumber") +
                        QStringLiteral(", ") + text("usrlocation");
        user->Email = text("usrEmail");
        user->Location = text("usrlocation");
        user->TelNr = text("usrTelNr");
        user->CanAccept = flag("usrCanAccept");
        user->ShowAverageBidPrice = flag("usrshowaveragebidprice");
        user->DeliveryAddress = text("usrDeliveryAddress");
        user->DeliveryLocation = text("usrDeliveryLocation");
        user->DeliveryPostCode = text("usrDeliveryPostCode");
        user->DeliveryTelNumber = text("usrDeliveryTelNumber");
        user->AccountType = number("usrNewAcounttype");
        user->Level = number("usrLevel");
        // LoginAccountType keeps the type of the first load; later reloads change AccountType
        // only.
        if (firstLoad)
            user->LoginAccountType = user->AccountType;

        try {
            spGetUserDetails.close();
            spGetUserDetails.params().set(QStringLiteral("@UserID"), user->UserID);
            spGetUserDetails.open();
            if (!spGetUserDetails.isEmpty())
                user->BlindVeilen =
                    spGetUserDetails.fieldByName(QStringLiteral("usrBlindVeilen")).asBoolean();
            spGetUserDetails.close();
        } catch (const std::exception &) {
            // The blind-auction flag keeps its value.
        }
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("LoadUserValues : ") + ErrorText(e));
        return false;
    }
}

// --- data routines

bool TdmKVZClient::ApplyCachedUpdates(kit::ClientDataSet *dataSet, const QString &routine)
{
    if (!dataSet)
        return false;
    // A closed set holds no changes: nothing to send.
    if (!dataSet->isActive())
        return true;
    try {
        dataSet->applyUpdates();
        return true;
    } catch (const std::exception &e) {
        // The change log stays as it was: the user can correct the rows and save again.
        const QString message = ErrorText(e);
        LogError(routine + QStringLiteral(" : ") + message);
        // The user sees a fixed text with the error text on the next line.
        ShowWarning(QStringLiteral("De wijzigingen konden niet worden opgeslagen.") + QStringLiteral("\r\n") +
                    message);
        return false;
    }
}

bool TdmKVZClient::ApplyCachedUpdatesWithBlobs(kit::ClientDataSet *dataSet, const QString &routine)
{
    // The kit sends every changed column, blobs included, so both routines apply the same way.
    return ApplyCachedUpdates(dataSet, routine);
}

QString TdmKVZClient::FetchMemoField(kit::ClientDataSet *dataSet, const QString &table,
                                     const QString &keyColumn, const QString &memoColumn)
{
    if (!dataSet)
        return QString();
    try {
        return dataSet->fetchMemo(table, keyColumn, memoColumn);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("FetchMemoField : ") + ErrorText(e));
        return QString();
    }
}

bool TdmKVZClient::GetBidPercentage(const QString &sex, const QString &division, const QString &cultivar,
                                    const QString &condition, const QString &size, BidPercentage &out)
{
    // out is reset first, so a failure leaves every value at zero.
    out = BidPercentage();
    try {
        kit::ClientDataSet &sp = adsGetBiedPercentage;
        sp.close();
        Params &params = sp.params();
        params.set(QStringLiteral("@sex"), sex);
        params.set(QStringLiteral("@division"), division);
        params.set(QStringLiteral("@cultivar"), cultivar);
        params.set(QStringLiteral("@condition"), condition);
        params.set(QStringLiteral("@size"), size);
        for (const char *name :
             {"@totalboxessupply", "@totalboxesbids", "@percentage", "@blockavgprice", "@blocklastavgprice",
              "@maxbidprice", "@minbidprice", "@totalboxessupplyoriginal"})
            params.set(QString::fromLatin1(name), 0);
        sp.execute();

        out.totalBoxesSupply = outputInteger(sp, "@totalboxessupply");
        out.totalBoxesSupplyOriginal = outputInteger(sp, "@totalboxessupplyoriginal");
        out.totalBoxesBids = outputInteger(sp, "@totalboxesbids");
        // The percentage is rounded half to even, so 62.5 gives 62.
        out.percentage = roundHalfEven(outputFloat(sp, "@percentage"));
        out.blockAvgPrice = outputFloat(sp, "@blockavgprice");
        out.blockLastAvgPrice = outputFloat(sp, "@blocklastavgprice");
        out.maxBidPrice = outputFloat(sp, "@maxbidprice");
        out.minBidPrice = outputFloat(sp, "@minbidprice");
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("GetBidPercentage : ") + ErrorText(e));
        return false;
    }
}

bool TdmKVZClient::GetAveragePeriodPrice(const QDate &start, const QDate &end)
{
    const QString caption = QStringLiteral("GEGEVENS WORDEN OPGEVRAAGD");
    bool opened = false;
    try {
        // The progress window opens at 0 of 1 and is freed at 1 of 1, which stands outside the
        // try, so it closes after an error too.
        ShowProgress(1, 0, caption);
        kit::ClientDataSet &sp = asdGemiddeldePeriodePrijs;
        sp.close();
        sp.params().set(QStringLiteral("@mode"), 1);
        sp.params().set(QStringLiteral("@startdatum"), dayNumber(start));
        sp.params().set(QStringLiteral("@einddatum"), dayNumber(end));
        sp.open();
        opened = true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("GetAveragePeriodPrice : ") + ErrorText(e));
    }
    ShowProgress(1, 1, caption);
    return opened;
}

void TdmKVZClient::OpenLogbook(bool allDates, const QDate &date)
{
    const QString caption = QStringLiteral("Ophalen gegevens...");
    try {
        spGetLogboek.close();
        // All dates send 0, which as a day number is DayZero itself.
        spGetLogboek.params().set(QStringLiteral("@veildatum"), allDates ? 0 : dayNumber(date));
        ShowProgress(1, 0, caption);
        spGetLogboek.open();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("OpenLogbook : ") + ErrorText(e));
    }
    ShowProgress(1, 1, caption);
}

bool TdmKVZClient::UpdateSupplyImage(int lot, int index, const QByteArray &jpeg)
{
    try {
        spUpdateSupplyImage.close();
        Params &params = spUpdateSupplyImage.params();
        params.set(QStringLiteral("@SupplyID"), lot);
        params.set(QStringLiteral("@ImageIndex"), index);
        // An empty byte array goes to the server as null.
        params.set(QStringLiteral("@Image"), jpeg.isEmpty() ? QVariant() : QVariant(jpeg));
        spUpdateSupplyImage.execute();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("UpdateSupplyImage : ") + ErrorText(error));
        return false;
    }
}

QByteArray TdmKVZClient::LoadSupplyImage(int lot, int index, bool closeAfterwards)
{
    QByteArray jpeg;
    try {
        // Photo 1 starts a fresh read; 2 and 3 of the same lot come from that read.
        if (index == 1 || !spGetSupplyImages.isActive() ||
            spGetSupplyImages.params().byName(QStringLiteral("@SupplyID")).asInteger() != lot) {
            spGetSupplyImages.close();
            spGetSupplyImages.params().set(QStringLiteral("@SupplyID"), lot);
            spGetSupplyImages.open();
        }
        // An index outside 1..3 returns an empty array; the photos are the columns pftImage1 to
        // pftImage3 of the first row.
        if (index >= 1 && index <= 3 && !spGetSupplyImages.isEmpty()) {
            spGetSupplyImages.first();
            jpeg = spGetSupplyImages.fieldByName(QStringLiteral("pftImage%1").arg(index)).asBlob();
        }
    } catch (const std::exception &error) {
        LogError(QStringLiteral("LoadSupplyImage : ") + ErrorText(error));
        jpeg.clear();
    }
    // closeAfterwards runs after an error too, so the caller can end the lot's read either way.
    if (closeAfterwards)
        spGetSupplyImages.close();
    return jpeg;
}

QByteArray TdmKVZClient::GetCultivarPhoto(int cultivarId)
{
    QByteArray photo;
    try {
        spGetCultivarPhoto.close();
        spGetCultivarPhoto.params().set(QStringLiteral("@CultivarId"), cultivarId);
        spGetCultivarPhoto.open();
        if (!spGetCultivarPhoto.isEmpty())
            photo = spGetCultivarPhoto.fieldByName(QStringLiteral("Photo")).asBlob();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("GetCultivarPhoto : ") + ErrorText(error));
    }
    // The set is closed whether or not the read worked.
    spGetCultivarPhoto.close();
    return photo;
}

void TdmKVZClient::InsertLog(int logType, int action, const QString &description, int changedBy,
                             int actingUser, int lotNumber)
{
    try {
        spInsertLog.close();
        // changedBy goes to "@logusermutid" and actingUser to "@loguserid", in a different order
        // from the arguments.
        Params &params = spInsertLog.params();
        params.set(QStringLiteral("@logtype"), logType);
        params.set(QStringLiteral("@logactie"), action);
        params.set(QStringLiteral("@logpartij"), lotNumber);
        params.set(QStringLiteral("@loguserid"), actingUser);
        params.set(QStringLiteral("@logusermutid"), changedBy);
        params.set(QStringLiteral("@logomschrijving"), description);
        spInsertLog.execute();
    } catch (const std::exception &) {
        // The lot operation that logs goes on.
    }
}

void TdmKVZClient::MaximizeForm(QWidget *window)
{
    if (!window)
        return;
    try {
        // The window's own screen is used when it has one, otherwise the primary screen; the
        // geometry is set before showMaximized.
        QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
        if (screen)
            window->setGeometry(screen->geometry());
        window->showMaximized();
        window->raise();
        window->activateWindow();
    } catch (const std::exception &) {
    }
}

bool TdmKVZClient::DataSetActive(kit::ClientDataSet *dataSet)
{
    try {
        // Active here also means not empty.
        return dataSet && dataSet->isActive() && !dataSet->isEmpty();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("DataSetActive : ") + ErrorText(e));
        return false;
    }
}

bool TdmKVZClient::RefreshDataSet(kit::ClientDataSet *dataSet)
{
    if (!dataSet)
        return false;
    dataSet->disableControls();
    bool refreshed = false;
    try {
        if (dataSet->isActive())
            dataSet->close();
        dataSet->open();
        refreshed = true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("RefreshDataSet : ") + ErrorText(e));
    }
    dataSet->enableControls();
    return refreshed;
}

bool TdmKVZClient::LocateValue(kit::ClientDataSet *dataSet, const QString &column, const QVariant &value)
{
    try {
        if (!DataSetActive(dataSet))
            return false;
        const kit::Field field = dataSet->fieldByName(column);
        // Fast path: when the current row already holds the value, coerced to the field's type, it
        // returns true without a search.
        const QVariant wanted = kit::coerce(value, field.type());
        if (!field.isNull() && wanted.isValid() && field.value() == wanted)
            return true;
        dataSet->disableControls();
        bool found = false;
        try {
            // The search ignores case and accepts partial keys, so "ab" can match a row whose
            // value starts with "Abc".
            found = dataSet->locate(column, value,
                                    kit::ClientDataSet::LocateOption::CaseInsensitive |
                                        kit::ClientDataSet::LocateOption::PartialKey);
        } catch (...) {
            dataSet->enableControls();
            throw;
        }
        dataSet->enableControls();
        return found;
    } catch (const std::exception &e) {
        // The log names the routine as it always has.
        LogError(QStringLiteral("RefreshDataSet : ") + ErrorText(e));
        return false;
    }
}

bool TdmKVZClient::DataSetFilter(kit::ClientDataSet *dataSet, const QString &filter, bool apply, bool force)
{
    if (!dataSet)
        return false;
    // The same filter already on returns true without touching the set, unless force is set.
    if (!force && dataSet->isFiltered() && dataSet->filter() == filter)
        return true;
    dataSet->disableControls();
    bool done = false;
    try {
        // The filter is switched off first; with apply false the set stays unfiltered and the
        // filter text is left as it was.
        dataSet->setFiltered(false);
        if (apply) {
            dataSet->setFilter(filter);
            dataSet->setFiltered(true);
        }
        done = true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("DataSetFilter exception : FILTER = ") + filter + QStringLiteral(" : ") +
                 ErrorText(e));
    }
    dataSet->enableControls();
    return done;
}

void TdmKVZClient::FocusQuantumGrid(TQyxGrid *grid, bool goToFirst, bool select)
{
    try {
        if (!grid || !grid->isVisible() || !grid->isEnabled())
            return;
        grid->view()->setFocus();
        // With goToFirst, the focus moves to row 0 only when the grid has data rows.
        if (goToFirst && grid->dataRowCount() > 0)
            grid->setFocusedRow(0);
        if (select)
            grid->selectOnlyFocused();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("FocusQuantumGrid : ") + ErrorText(e));
    }
}

QString TdmKVZClient::CapitalizeFirst(const QString &text)
{
    // "hELLO wORLD" gives "Hello world"; an empty text stays empty.
    QString result = text.toLower();
    if (!result.isEmpty())
        result[0] = result.at(0).toUpper();
    return result;
}

bool TdmKVZClient::CheckSellDate(const QDate &date, QString &message)
{
    message.clear();
    if (!date.isValid())
        return false;
    try {
        // Saturdays and Sundays are refused without a message.
        if (date.dayOfWeek() == Qt::Saturday || date.dayOfWeek() == Qt::Sunday)
            return false;
        // A weekday missing from tblSaleDates is allowed. A listed one returns its sldactive flag
        // and puts its sldmessage in message.
        if (!tblSaleDates.locate(QStringLiteral("slddate"), QVariant(date.startOfDay())))
            return true;
        message = tblSaleDates.fieldByName(QStringLiteral("sldmessage")).asString();
        return tblSaleDates.fieldByName(QStringLiteral("sldactive")).asBoolean();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("CheckSellDate : ") + ErrorText(e));
        return false;
    }
}
