// The data module against a real kvz-server process on a fresh demo database: settings, the data-set
// catalogue, log-on answer, broadcasts and clocks, and the shared data routines.

#include "../auction/kvzserverprocess.h"
#include "locallog.h"
#include "modalhandler.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "kit/error.h"
#include "platform/apppaths.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUuid>

#include <cmath>
#include <memory>

using kit::ClientDataSet;

namespace {

// Password used by the settings tests. They check that it never reaches the settings file, and
// that a password already stored in an old settings file is not read back.
const QString Saved = QStringLiteral("Geheim!1001");

// Holds what the single OnLoginResult call reported during logOn. The -1 defaults keep "no answer"
// apart from a real result of 0, and answered is what the wait loop in logOn polls.
struct LogonAnswer {
    bool answered = false;
    bool verified = false;
    int userType = -1;
    int result = -1;
    QVariantMap params;
};

// Truncate makes each write replace whatever an earlier row left. If the open fails, QVERIFY2
// records the failure but returns only from this helper, so the calling test goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// Gives an empty array when the file cannot be opened. A byte comparison against the expected
// content then fails instead of crashing.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every line of the local error log, oldest file first.
QStringList loggedLines()
{
    QStringList lines;
    // Lines are trimmed and blank ones dropped, so a log with no entries gives an empty list. Many
    // tests rely on this to assert that nothing was logged.
    for (const QString &line : localLogText().split(QLatin1Char('\n')))
        if (!line.trimmed().isEmpty())
            lines.append(line.trimmed());
    return lines;
}

// A local set of three rows with an integer, a text and a boolean column.
void makeLocalSet(ClientDataSet &ds)
{
    ds.setName(QStringLiteral("local"));
    ds.setFieldDefs({{QStringLiteral("id"), kit::FieldType::Integer},
                     {QStringLiteral("name"), kit::FieldType::String, 40},
                     {QStringLiteral("active"), kit::FieldType::Boolean}});
    // createDataSet has to follow setFieldDefs before any append, because the three columns only
    // exist once the set is created.
    ds.createDataSet();
    const QList<std::tuple<int, QString, bool>> rows = {{1, QStringLiteral("Tulipa Apeldoorn"), true},
                                                        {2, QStringLiteral("Narcis Tete"), false},
                                                        {3, QStringLiteral("Hyacint Blue"), true}};
    for (const auto &[id, name, active] : rows) {
        ds.append();
        ds.fieldByName(QStringLiteral("id")).setValue(id);
        ds.fieldByName(QStringLiteral("name")).setValue(name);
        ds.fieldByName(QStringLiteral("active")).setValue(active);
        ds.post();
    }
    // Merging the change log turns the three appended rows into base data, so no updates are
    // pending. first() leaves the cursor on id 1, which the "absent" and "unknown column" rows of
    // locateValue expect to be unchanged.
    ds.mergeChangeLog();
    ds.first();
}

} // namespace

// One server process and one grower module logged on in initTestCase are shared by every test.
// Tests that need a clean state build their own TdmKVZClient in the per-test folder that init
// sets. Tests that use m_grower see whatever earlier tests left open, filtered or positioned, so
// they reset what they change.
class TestDmKVZClient : public QObject {
    Q_OBJECT

private:
    // Started in initTestCase and stopped in cleanupTestCase, only after the grower module that
    // talks to it has been destroyed.
    KvzServerProcess m_server;
    // Keeps the grower's app folder alive for the whole run. init moves AppPaths elsewhere
    // afterwards, so checks on the grower's own files must use this path.
    std::unique_ptr<QTemporaryDir> m_runDir; // the folder of the module that stays logged on
    std::unique_ptr<QTemporaryDir> m_dir;    // a fresh folder for each test
    std::unique_ptr<TdmKVZClient> m_grower;  // grower 1001, logged on for the whole run
    // Kept so logOnStoresAnswer can inspect the log-on answer long after initTestCase received it.
    LogonAnswer m_growerAnswer;
    // Captured straight after log-on, before any test opens more of the grower's sets.
    QStringList m_openAfterLogon; // the grower's sets that the log-on answer opened

    // Points a module at the local server process through the settings file of the current app
    // folder. extra is appended raw after the port line, so keys without their own section header
    // fall into [SERVER].
    void writeSettings(const QByteArray &extra = {})
    {
        writeFile(AppPaths::settingsFile(), "[SERVER]\nipaddress=127.0.0.1\nport=" +
                                                QByteArray::number(m_server.port()) + "\n" + extra);
    }

    // A module made from the settings in the current folder, logged on the way the log-on dialog does it.
    std::unique_ptr<TdmKVZClient> logOn(const QString &user, const QString &password, LogonAnswer &answer)
    {
        // The subscription is made before the socket opens, so an answer arriving at once is not
        // missed. The lambda captures answer by reference.
        auto dm = std::make_unique<TdmKVZClient>();
        dm->OnLoginResult.subscribe(
            this, [&answer](bool verified, int userType, int result, const QVariantMap &params) {
                answer.answered = true;
                answer.verified = verified;
                answer.userType = userType;
                answer.result = result;
                answer.params = params;
            });
        // Only the address is copied from the settings here. The port is already on the socket
        // from construction, as creationReadsSettings checks.
        dm->AstaClientSocket1.setAddress(dm->ServerAddress);
        dm->AstaClientSocket1.setUserName(user);
        dm->AstaClientSocket1.setPassword(password);
        dm->AstaClientSocket1.open();
        (void)QTest::qWaitFor([&answer] { return answer.answered; }, 60000);
        // Cleared before returning so that later log-on answers on this module never write into a
        // LogonAnswer that may no longer exist.
        dm->OnLoginResult.clear();
        return dm;
    }

    // Opens the grower's supply set once, restricted to producer 1001 by both the parameter and
    // the provider filter. Later calls return the already open set with its current cursor and any
    // pending changes, so tests sharing it must restore it.
    kit::ClientDataSet &growerSupply()
    {
        ClientDataSet &supply = m_grower->tblSupplyFilteredKweker;
        if (!supply.isActive()) {
            supply.params().set(QStringLiteral("producerid"), 1001);
            supply.setProviderFilter(QStringLiteral("splproducerid=1001"));
            supply.open();
        }
        return supply;
    }

private slots:
    void initTestCase()
    {
        // The server must run before any module logs on. errorString explains a failed start.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_runDir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_runDir->isValid());
        // The app folder is set before writeSettings, because AppPaths::settingsFile() follows the
        // current app folder.
        AppPaths::setAppDir(m_runDir->path());
        writeSettings();
        m_grower = logOn(QStringLiteral("1001"), KvzServerProcess::demoPassword(QStringLiteral("1001")),
                         m_growerAnswer);
        QVERIFY2(m_growerAnswer.answered, "no log-on answer for 1001");
        QVERIFY(m_growerAnswer.verified);
        // Records which sets the log-on itself opened, before any test touches the module.
        for (ClientDataSet *ds : m_grower->allDataSets())
            if (ds->isActive())
                m_openAfterLogon.append(ds->objectName());
    }

    void init()
    {
        // A new folder for every test function and every data row. Replacing m_dir destroys the
        // previous QTemporaryDir, which by default removes its files, so settings and log files
        // never leak between rows.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        AppPaths::setAppDir(m_dir->path());
    }

    void cleanupTestCase()
    {
        // The module is destroyed while the server still runs, so its connection closes against a
        // live peer.
        m_grower.reset();
        m_server.stop();
    }

    // --- creation

    void creationReadsSettings_data()
    {
        // An empty value means the row writes no settings file at all. init's fresh folder
        // guarantees none is left from an earlier row.
        QTest::addColumn<QByteArray>("ini"); // empty: no file at all
        QTest::addColumn<bool>("bound");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("port");
        QTest::addColumn<bool>("autoSave");
        QTest::addColumn<QString>("userName");

        QTest::newRow("no file") << QByteArray() << false << QStringLiteral("127.0.0.1") << 9000 << false
                                 << QString();
        QTest::newRow("address and port") << QByteArray("[SERVER]\nipaddress=10.1.2.3\nport=9123\n") << true
                                          << QStringLiteral("10.1.2.3") << 9123 << false << QString();
        QTest::newRow("host name") << QByteArray("[SERVER]\nipaddress=veiling.mirvel.nl\n") << true
                                   << QStringLiteral("veiling.mirvel.nl") << 9000 << false << QString();
        QTest::newRow("file without ipaddress")
            << QByteArray("[USERINFO]\nautosave=0\n") << true << QString() << 9000 << false << QString();
        // A negative, too large or non-numeric port all fall back to 9000, while the address from
        // the same file is still used.
        QTest::newRow("port not set") << QByteArray("[SERVER]\nipaddress=10.0.0.1\nport=-9999\n") << true
                                      << QStringLiteral("10.0.0.1") << 9000 << false << QString();
        QTest::newRow("port out of range") << QByteArray("[SERVER]\nipaddress=10.0.0.1\nport=70000\n") << true
                                           << QStringLiteral("10.0.0.1") << 9000 << false << QString();
        QTest::newRow("port not a number") << QByteArray("[SERVER]\nipaddress=10.0.0.1\nport=negen\n") << true
                                           << QStringLiteral("10.0.0.1") << 9000 << false << QString();
        // autosave=1 brings back the user name, but the password line in the file is ignored. The
        // expected SavedPassword stays empty.
        QTest::newRow("saved user, legacy password ignored")
            << QByteArray("[SERVER]\nipaddress=10.0.0.1\n[USERINFO]\nautosave=1\nusername=1001\npassword=" +
                          Saved.toLatin1() + "\n")
            << true << QStringLiteral("10.0.0.1") << 9000 << true << QStringLiteral("1001");
    }

    void creationReadsSettings()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, bound);
        QFETCH(QString, address);
        QFETCH(int, port);
        QFETCH(bool, autoSave);
        QFETCH(QString, userName);

        if (!ini.isEmpty())
            writeFile(AppPaths::settingsFile(), ini);
        // Constructed after the file is written, because the module reads its settings while being
        // constructed.
        TdmKVZClient dm;
        QCOMPARE(dm.QyxIni.isBound(), bound);
        QCOMPARE(dm.ServerAddress, address);
        QCOMPARE(int(dm.ServerPort), port);
        // The port is checked on the socket as well as on the field, so the value read is the one
        // the connection will use.
        QCOMPARE(int(dm.AstaClientSocket1.port()), port);
        QCOMPARE(dm.AutoSave, autoSave);
        QCOMPARE(dm.SavedUserName, userName);
        // The password comes only from the keyring, which has none here.
        QCOMPARE(dm.SavedPassword, QString());
        // Reading never writes: no file appears when there was none.
        QCOMPARE(QFile::exists(AppPaths::settingsFile()), !ini.isEmpty());
        // A byte-for-byte comparison shows that construction left an existing file exactly as it
        // was.
        if (!ini.isEmpty())
            QCOMPARE(readFile(AppPaths::settingsFile()), ini);
    }

    void creationPreparesConnection()
    {
        TdmKVZClient dm;
        // The name and version sent to the server are fixed at construction. The version has to be
        // four dotted numbers and equal FileVersion().
        QCOMPARE(dm.AstaClientSocket1.appName(), QStringLiteral("GROVIQ"));
        QCOMPARE(TdmKVZClient::FileDescription(), QStringLiteral("GROVIQ"));
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                     .match(dm.AstaClientSocket1.appVersion())
                     .hasMatch(),
                 qPrintable(dm.AstaClientSocket1.appVersion()));
        QCOMPARE(dm.AstaClientSocket1.appVersion(), TdmKVZClient::FileVersion());
        QCOMPARE(dm.AstaClientSocket1.replyTimeout(), 15000);
        QVERIFY(!dm.Connected);
        QVERIFY(!dm.AstaClientSocket1.isActive());
        // All three timers are stopped at construction. The log-on answer starts them, as
        // logOnStoresAnswer and failedLogOn show.
        QVERIFY(!dm.tmrCheckalive.isActive());
        QVERIFY(!dm.tmrTijd.isActive());
        QVERIFY(!dm.tmrTijdVerhandel.isActive());
        QCOMPARE(dm.tmrTijd.interval(), 5000);
        QCOMPARE(dm.tmrTijdVerhandel.interval(), 60000);
        QCOMPARE(dm.tmrCheckalive.interval(), 5000);
        // The users table carries its filter from construction, before it is ever opened.
        QVERIFY(dm.tblUsers.isFiltered());
        QCOMPARE(dm.tblUsers.filter(), QStringLiteral("(usrVervallen = 0) and (usrActive = 1)"));
    }

    // --- the catalogue

    void catalogueNames_data()
    {
        // member is the objectName inside the module. serverName is name(), the name the server
        // knows. The rows pin each pair exactly as it stands, so renaming either side breaks the
        // test.
        QTest::addColumn<QString>("member");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("serverName");

        QTest::newRow("supply") << QStringLiteral("tblSupplyFilteredKweker")
                                << int(ClientDataSet::Kind::Provider)
                                << QStringLiteral("tblSupplyFilteredKweker");
        QTest::newRow("users") << QStringLiteral("tblUsers") << int(ClientDataSet::Kind::Provider)
                               << QStringLiteral("tblUsers");
        QTest::newRow("sold") << QStringLiteral("adsOverviewSupplySold") << int(ClientDataSet::Kind::Provider)
                              << QStringLiteral("adsOverviewSupplySold");
        QTest::newRow("bid percentage")
            << QStringLiteral("adsGetBiedPercentage") << int(ClientDataSet::Kind::StoredProc)
            << QStringLiteral("spGetBiedPercentage");
        QTest::newRow("period price")
            << QStringLiteral("asdGemiddeldePeriodePrijs") << int(ClientDataSet::Kind::StoredProc)
            << QStringLiteral("spAverageSalePriceBlockPeriode");
        QTest::newRow("logbook") << QStringLiteral("spGetLogboek") << int(ClientDataSet::Kind::StoredProc)
                                 << QStringLiteral("spGetLogBoek");
        QTest::newRow("delete supply")
            << QStringLiteral("SpDeleteSupply") << int(ClientDataSet::Kind::StoredProc)
            << QStringLiteral("SpDeleteSuppy");
        QTest::newRow("waybill total")
            << QStringLiteral("spGetVrachtbriefProducerTotal") << int(ClientDataSet::Kind::StoredProc)
            << QStringLiteral("spGetVrachtbriefProducerTotaal");
        QTest::newRow("insert log") << QStringLiteral("spInsertLog") << int(ClientDataSet::Kind::StoredProc)
                                    << QStringLiteral("spInsertLog");
    }

    void catalogueNames()
    {
        QFETCH(QString, member);
        QFETCH(int, kind);
        QFETCH(QString, serverName);

        // No log-on is needed: the catalogue exists once the module is constructed.
        TdmKVZClient dm;
        ClientDataSet *found = nullptr;
        // The loop keeps the last match. catalogueIsComplete separately proves that object names
        // are unique.
        for (ClientDataSet *ds : dm.allDataSets())
            if (ds->objectName() == member)
                found = ds;
        QVERIFY2(found, qPrintable(member));
        QCOMPARE(int(found->kind()), kind);
        QCOMPARE(found->name(), serverName);
    }

    void catalogueIsComplete()
    {
        TdmKVZClient dm;
        const QList<ClientDataSet *> sets = dm.allDataSets();
        // Comparing set and list sizes proves that no data set pointer is listed twice.
        QSet<ClientDataSet *> distinct(sets.cbegin(), sets.cend());
        QCOMPARE(distinct.size(), sets.size());
        // The exact count catches a data set added to or dropped from allDataSets without this
        // test being updated.
        QCOMPARE(sets.size(), 78);
        QSet<QString> names;
        for (ClientDataSet *ds : sets) {
            QVERIFY2(!ds->objectName().isEmpty() && !ds->name().isEmpty(), qPrintable(ds->objectName()));
            names.insert(ds->objectName());
            // Every set must be bound to the module's own socket, or it would open against another
            // connection.
            QCOMPARE(ds->socket(), &dm.AstaClientSocket1);
            if (ds->kind() == ClientDataSet::Kind::StoredProc) {
                QVERIFY2(!ds->params().isEmpty(), qPrintable(ds->objectName()));
                // Each stored procedure's parameter list must begin with @RETURN_VALUE marked as a
                // result. Parameters set by name come after it.
                QCOMPARE(ds->params().first().name, QStringLiteral("@RETURN_VALUE"));
                QCOMPARE(ds->params().first().direction, kit::ParamDirection::Result);
            }
        }
        QCOMPARE(names.size(), sets.size());
        QCOMPARE(dm.tblSupplyFilteredKweker.keyFields(), QStringList{QStringLiteral("splid")});
        QCOMPARE(dm.tblCultivars.keyFields(), QStringList{QStringLiteral("cltid")});
    }

    // The names and parameters the data module declares are those the server registers.
    void catalogueOpensOnServer_data()
    {
        // Parameters are keyed by their server name and set before opening. An empty map opens the
        // set without setting any.
        QTest::addColumn<QString>("member");
        QTest::addColumn<QVariantMap>("params");

        const QVariantMap none;
        QTest::newRow("supply") << QStringLiteral("tblSupplyFilteredKweker")
                                << QVariantMap{{QStringLiteral("producerid"), 1001}};
        QTest::newRow("bids") << QStringLiteral("tblBidsFilteredKweker")
                              << QVariantMap{{QStringLiteral("producerid"), 1001}};
        QTest::newRow("transactions") << QStringLiteral("tblTransactionsFilteredKweker")
                                      << QVariantMap{{QStringLiteral("userid"), 1001}};
        QTest::newRow("fust") << QStringLiteral("tblFustRelationsFiltered")
                              << QVariantMap{{QStringLiteral("producerid"), 1001}};
        QTest::newRow("requests") << QStringLiteral("tblSupplyRequestUser")
                                  << QVariantMap{{QStringLiteral("userid"), 1001}};
        for (const char *name : {"tblUsers", "tblLocations", "tblSaleDates", "tblNewsletter"})
            QTest::newRow(name) << QString::fromLatin1(name) << none;
        QTest::newRow("user details")
            << QStringLiteral("spGetUserDetails") << QVariantMap{{QStringLiteral("@UserID"), 1001}};
        QTest::newRow("sub-users") << QStringLiteral("SpOverviewSubNrsByUserID")
                                   << QVariantMap{{QStringLiteral("@UserID"), 1001}};
        QTest::newRow("qualities") << QStringLiteral("SpOverviewActiveQualities")
                                   << QVariantMap{{QStringLiteral("@UserID"), 1001}};
        QTest::newRow("conditions") << QStringLiteral("SpOverviewActiveConditions") << none;
        QTest::newRow("version") << QStringLiteral("spGetVersionInfo") << none;
        QTest::newRow("hall locations") << QStringLiteral("spGetHallLocations") << none;
        QTest::newRow("download") << QStringLiteral("spGetProducerDownloadLocation") << none;
        QTest::newRow("setting") << QStringLiteral("spGetSysSettingValue")
                                 << QVariantMap{{QStringLiteral("@aName"), QStringLiteral("PhotoLocation")},
                                                {QStringLiteral("@aVisueel"), 0}};
        QTest::newRow("product photo")
            << QStringLiteral("spGetCultivarPhoto") << QVariantMap{{QStringLiteral("@CultivarId"), 1}};
        // The -1 is a marker. catalogueOpensOnServer replaces it with the first cultivar id from
        // the grower's loaded tblCultivars, because ids come from the demo database.
        QTest::newRow("cultivar") << QStringLiteral("spGetCultivar")
                                  << QVariantMap{{QStringLiteral("@CultivarId"), -1}}; // filled in below
        QTest::newRow("logbook") << QStringLiteral("spGetLogboek")
                                 << QVariantMap{{QStringLiteral("@veildatum"), 0}};
    }

    void sysSettingValue_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("value");
        QTest::newRow("telephone") << QStringLiteral("TEL_KVZ") << QStringLiteral("0252-417700");
        QTest::newRow("delivery address") << QStringLiteral("LEVERADRES_KVZ")
                                          << QStringLiteral("Hal 3, dock 7|Bollenlaan 20|2161 AD LISSE");
        // A name the server does not know must give a null QString, not an empty one.
        QTest::newRow("unknown") << QStringLiteral("GEEN_INSTELLING") << QString();
    }
    void sysSettingValue()
    {
        QFETCH(QString, name);
        QFETCH(QString, value);
        const QString found = m_grower->SysSettingValue(name);
        QCOMPARE(found, value);
        // QCOMPARE treats a null and an empty QString as equal, so nullness is compared on its
        // own.
        QCOMPARE(found.isNull(), value.isNull());
    }

    void catalogueOpensOnServer()
    {
        QFETCH(QString, member);
        QFETCH(QVariantMap, params);

        ClientDataSet *ds = nullptr;
        // Looks the set up by objectName in the shared grower module, so it opens over the real
        // logged-on connection.
        for (ClientDataSet *candidate : m_grower->allDataSets())
            if (candidate->objectName() == member)
                ds = candidate;
        QVERIFY(ds);
        if (params.value(QStringLiteral("@CultivarId")) == -1) {
            QVERIFY(m_grower->tblCultivars.isActive() && !m_grower->tblCultivars.isEmpty());
            params[QStringLiteral("@CultivarId")] =
                m_grower->tblCultivars.fieldByName(QStringLiteral("cltid")).asInteger();
        }
        const bool wasActive = ds->isActive();
        // Active sets are closed too, so the new parameters take effect on the reopen.
        ds->close();
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            ds->params().set(it.key(), it.value());
        try {
            // A server refusal arrives as kit::Error. Turning it into QFAIL with the member name
            // shows which declaration does not match the server.
            ds->open();
        } catch (const kit::Error &e) {
            QFAIL(qPrintable(member + QStringLiteral(": ") + e.message()));
        }
        QVERIFY(ds->isActive());
        // At least one field proves the server returned a result schema, not just an
        // acknowledgement.
        QVERIFY(ds->fieldCount() > 0);
        // Only sets that were closed before are closed again. One that was open stays open, now
        // with this row's parameters.
        if (!wasActive)
            ds->close();
    }

    // --- log-on

    void logOnStoresAnswer()
    {
        // Checks the answer that initTestCase stored. The test relies on the grower having logged
        // on in that step.
        const QVariantMap &p = m_growerAnswer.params;
        QCOMPARE(m_growerAnswer.result, 0);
        QCOMPARE(m_growerAnswer.userType, int(utKweker));
        QVERIFY(m_grower->Connected);
        QVERIFY(m_grower->tmrCheckalive.isActive());
        QVERIFY(m_grower->tmrTijd.isActive());
        QCOMPARE(m_grower->tmrTijd.interval(), 5000);
        QVERIFY(m_grower->tmrTijdVerhandel.isActive());

        QCOMPARE(m_grower->TradingPeriodMinutes, p.value(QStringLiteral("VerhandelPeriode")).toInt());
        QVERIFY(m_grower->TradingPeriodMinutes > 0);
        QCOMPARE(m_grower->ServerMode, p.value(QStringLiteral("ServerMode")).toInt());
        QCOMPARE(m_grower->CatalogDate, p.value(QStringLiteral("CatalogDate")).toDate());
        QCOMPARE(m_grower->NextCatalogDate, p.value(QStringLiteral("NextCatalogDate")).toDate());
        QCOMPARE(m_grower->NextMatch, p.value(QStringLiteral("NextMatch")).toDateTime());
        // The local next match is the server's next match shifted by the measured clock offset. It
        // is only compared when the server sent a valid time.
        if (m_grower->NextMatch.isValid())
            QCOMPARE(m_grower->NextMatchLocal, m_grower->NextMatch.addMSecs(m_grower->ClockOffsetMs));
        QCOMPARE(m_grower->HelpdeskNumber, p.value(QStringLiteral("TelNrKVZ")).toString());
        QVERIFY(m_grower->LoginMoment.isValid());

        // The reference tables come fresh from the server; the other sets wait for the first data load.
        for (ClientDataSet *ds :
             {&m_grower->tblCountry, &m_grower->tblCultivars, &m_grower->tblDivision, &m_grower->tblEmballage,
              &m_grower->tblSex, &m_grower->tblSize, &m_grower->tblUnits}) {
            QVERIFY2(ds->isActive() && !ds->isEmpty(), qPrintable(ds->objectName()));
            // Reference tables must come straight from the server with caching off, and the socket
            // cache must stay empty.
            QVERIFY(!ds->useCache());
        }
        QCOMPARE(m_grower->AstaClientSocket1.cacheSize(), 0);
        // Sorted before comparing, because allDataSets gives no promised order. Exactly these
        // seven sets may be open after log-on.
        QStringList open = m_openAfterLogon;
        open.sort();
        QCOMPARE(open, (QStringList{QStringLiteral("tblCountry"), QStringLiteral("tblCultivars"),
                                    QStringLiteral("tblDivision"), QStringLiteral("tblEmballage"),
                                    QStringLiteral("tblSex"), QStringLiteral("tblSize"),
                                    QStringLiteral("tblUnits")}));
        // The edi folder is made in the grower's own folder, which is no longer the current app
        // folder, so the path comes from m_runDir.
        QVERIFY(QDir(m_runDir->filePath(QStringLiteral("edi"))).exists());
        QCOMPARE(TfrmProgress::current(), nullptr);

        // Coded message 3 reached the server and the connection goes on.
        QTRY_VERIFY_WITH_TIMEOUT(m_server.stderrText().contains("(1001): client ready"), 30000);
        QVERIFY(m_grower->AstaClientSocket1.isLoggedOn());
    }

    void failedLogOn()
    {
        // init gave this test a fresh folder without settings, so the file is written again before
        // logging on.
        writeSettings();
        LogonAnswer answer;
        auto dm = logOn(QStringLiteral("1002"), QStringLiteral("wrong"), answer);
        QVERIFY(answer.answered);
        QVERIFY(!answer.verified);
        // A wrong password for an existing user is expected to give result 2 and an unverified
        // answer.
        QCOMPARE(answer.result, 2);
        QVERIFY(!dm->Connected);
        QVERIFY(!dm->tmrCheckalive.isActive());
        QVERIFY(!dm->tblCountry.isActive());
        // The clocks run whether or not the log-on was verified.
        QVERIFY(dm->tmrTijd.isActive());
        QVERIFY(dm->tmrTijdVerhandel.isActive());
        // No edi folder is made when the log-on fails. The check looks in this test's folder, the
        // current app folder.
        QVERIFY(!QDir(m_dir->filePath(QStringLiteral("edi"))).exists());
    }

    void logOnAnswerOrder()
    {
        // Calls HandleLogonParams directly, with no server, to pin the order in which subscribers
        // hear each part of the answer.
        TdmKVZClient dm;
        QStringList events;
        dm.OnLoginResult.subscribe(this, [&](bool verified, int userType, int result, const QVariantMap &) {
            events << QStringLiteral("login %1 %2 %3").arg(verified).arg(userType).arg(result);
        });
        dm.OnServerMode.subscribe(this, [&](int mode) { events << QStringLiteral("mode %1").arg(mode); });
        dm.OnNextMatch.subscribe(
            this, [&](const QDateTime &, const QDateTime &) { events << QStringLiteral("match"); });
        dm.OnHelpdeskNumber.subscribe(
            this, [&](const QString &number) { events << QStringLiteral("helpdesk ") + number; });

        // A server time one hour behind this machine should give ClockOffsetMs near +3,600,000.
        // The 60 s tolerance covers the time between building the map and handling it.
        const QDateTime serverTime = QDateTime::currentDateTime().addSecs(-3600);
        const QDateTime nextMatch(QDate(2026, 3, 12), QTime(11, 0));
        dm.HandleLogonParams(false, {{QStringLiteral("LoginResult"), 3},
                                     {QStringLiteral("UserType"), 1},
                                     {QStringLiteral("VerhandelPeriode"), 20},
                                     {QStringLiteral("NextMatch"), nextMatch},
                                     {QStringLiteral("ServerTime"), serverTime},
                                     {QStringLiteral("CatalogDate"), QDate(2026, 3, 12).startOfDay()},
                                     {QStringLiteral("NextCatalogDate"), QDate(2026, 3, 13).startOfDay()},
                                     {QStringLiteral("ServerMode"), 3},
                                     {QStringLiteral("TelNrKVZ"), QStringLiteral("0228-511911")}});

        // Subscribers are called in this order: login result, server mode, next match, helpdesk
        // number.
        QCOMPARE(events, (QStringList{QStringLiteral("login 0 1 3"), QStringLiteral("mode 3"),
                                      QStringLiteral("match"), QStringLiteral("helpdesk 0228-511911")}));
        // The server's clock runs an hour behind this one.
        QVERIFY2(qAbs(dm.ClockOffsetMs - 3600000) < 60000, qPrintable(QString::number(dm.ClockOffsetMs)));
        QCOMPARE(dm.NextMatch, nextMatch);
        QCOMPARE(dm.NextMatchLocal, nextMatch.addMSecs(dm.ClockOffsetMs));
        QCOMPARE(dm.CatalogDate, QDate(2026, 3, 12));
        QCOMPARE(dm.NextCatalogDate, QDate(2026, 3, 13));
        QCOMPARE(dm.TradingPeriodMinutes, 20);
        // Server mode 3 with a 20 minute period puts TradingEnd 1200 s after TradingStart.
        QCOMPARE(dm.TradingStart.secsTo(dm.TradingEnd), 20 * 60);
        // verified was passed as false, so Connected stays false even though the timers run.
        QVERIFY(!dm.Connected);
        QVERIFY(dm.tmrTijd.isActive());
        QVERIFY(dm.tmrTijdVerhandel.isActive());
        QCOMPARE(dm.tmrTijdVerhandel.interval(), 60000);
    }

    void logOnAnswerWithoutOutcome()
    {
        TdmKVZClient dm;
        int result = -1;
        dm.OnLoginResult.subscribe(this, [&](bool, int, int r, const QVariantMap &) { result = r; });
        // An answer without a LoginResult key is expected to be reported as result 6.
        dm.HandleLogonParams(false, {{QStringLiteral("error"), QStringLiteral("malformed log-on")}});
        QCOMPARE(result, 6);
        QVERIFY(!dm.Connected);
    }

    void connectionLoss()
    {
        writeSettings();
        LogonAnswer answer;
        // A separate module for user 1002, so closing its socket leaves the shared grower
        // connection alone.
        auto dm =
            logOn(QStringLiteral("1002"), KvzServerProcess::demoPassword(QStringLiteral("1002")), answer);
        QVERIFY(answer.verified);
        QVERIFY(dm->Connected);

        // Records Connected as it is during the callback, to pin whether the subscriber runs
        // before or after the flag is cleared.
        QList<QPair<bool, bool>> seen; // the socket's flag, and Connected while the subscriber runs
        dm->OnConnectionStatus.subscribe(this, [&](bool active, const QString &) {
            seen.append({active, dm->Connected});
        });
        dm->AstaClientSocket1.close();
        // The drop is reported asynchronously. The wait allows up to 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 1, 10000);
        // The main window sees the drop while Connected still says the log-on had completed.
        QCOMPARE(seen.first(), qMakePair(false, true));
        QVERIFY(!dm->Connected);
        QVERIFY(!dm->tmrCheckalive.isActive());
    }

    // --- broadcasts and clocks

    void broadcastParser_data()
    {
        // Each row gives the state expected after one broadcast, starting from a fixed state:
        // catalogue day, next catalogue day, mode 1 and next match at 11:00 on the catalogue day.
        // Rows expecting those start values must change nothing.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("catalog");
        QTest::addColumn<QDate>("nextCatalog");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QDateTime>("nextMatch");

        const QDate catalog(2026, 1, 5);
        const QDate nextCatalog(2026, 1, 6);
        const QDateTime match(catalog, QTime(11, 0));
        // Dates are read day first: "12/03" gives day 12 of month 3. Seconds are optional, dashes
        // work as separators, and leading zeros may be dropped.
        QTest::newRow("next match") << QStringLiteral("NEXTMATCH;12/03/2026 14:30:00") << catalog
                                    << nextCatalog << 1 << QDateTime(QDate(2026, 3, 12), QTime(14, 30));
        QTest::newRow("next match without seconds")
            << QStringLiteral("NEXTMATCH;12/03/2026 14:30") << catalog << nextCatalog << 1
            << QDateTime(QDate(2026, 3, 12), QTime(14, 30));
        QTest::newRow("next match with dashes")
            << QStringLiteral("NEXTMATCH;02-04-2026 09:05:30") << catalog << nextCatalog << 1
            << QDateTime(QDate(2026, 4, 2), QTime(9, 5, 30));
        QTest::newRow("catalogue") << QStringLiteral("CATALOG;09/01/2026") << QDate(2026, 1, 9) << nextCatalog
                                   << 1 << match;
        QTest::newRow("catalogue without zeros")
            << QStringLiteral("CATALOG;9/1/2026") << QDate(2026, 1, 9) << nextCatalog << 1 << match;
        QTest::newRow("next catalogue")
            << QStringLiteral("NEXTCATALOG;12/01/2026") << catalog << QDate(2026, 1, 12) << 1 << match;
        QTest::newRow("trading") << QStringLiteral("APPMODE;3") << catalog << nextCatalog << 3 << match;
        QTest::newRow("inactive") << QStringLiteral("APPMODE;0") << catalog << nextCatalog << 0 << match;
        // MATCH, with or without a value, changes none of the fields checked here.
        QTest::newRow("match without value")
            << QStringLiteral("MATCH") << catalog << nextCatalog << 1 << match;
        QTest::newRow("match") << QStringLiteral("MATCH;1") << catalog << nextCatalog << 1 << match;
        // An impossible date or time, an empty value, a non-numeric mode, a lower-case command, an
        // unknown command, empty text and bare separators are all expected to leave the state
        // untouched.
        QTest::newRow("impossible date")
            << QStringLiteral("CATALOG;31/02/2026") << catalog << nextCatalog << 1 << match;
        QTest::newRow("impossible time")
            << QStringLiteral("NEXTMATCH;12/03/2026 25:00:00") << catalog << nextCatalog << 1 << match;
        QTest::newRow("empty value") << QStringLiteral("NEXTMATCH;") << catalog << nextCatalog << 1 << match;
        QTest::newRow("mode not a number")
            << QStringLiteral("APPMODE;drie") << catalog << nextCatalog << 1 << match;
        QTest::newRow("lower-case command")
            << QStringLiteral("catalog;09/01/2026") << catalog << nextCatalog << 1 << match;
        QTest::newRow("unknown command")
            << QStringLiteral("CLOSE;now") << catalog << nextCatalog << 1 << match;
        QTest::newRow("empty") << QString() << catalog << nextCatalog << 1 << match;
        QTest::newRow("separators only") << QStringLiteral(";;;") << catalog << nextCatalog << 1 << match;
    }

    void broadcastParser()
    {
        QFETCH(QString, text);
        QFETCH(QDate, catalog);
        QFETCH(QDate, nextCatalog);
        QFETCH(int, mode);
        QFETCH(QDateTime, nextMatch);

        TdmKVZClient dm;
        // With a 90 s offset, the local next match is always the next match plus 90 s. A mode-3
        // broadcast should give a 30 minute period.
        dm.ClockOffsetMs = 90000;
        dm.TradingPeriodMinutes = 30;
        // The start state is set through the setters before subscribing, so these setup calls are
        // not recorded as events.
        dm.SetCatalogDate(QDate(2026, 1, 5));
        dm.SetNextCatalogDate(QDate(2026, 1, 6));
        dm.SetServerMode(1);
        dm.SetNextMatch(QDateTime(QDate(2026, 1, 5), QTime(11, 0)));
        QVERIFY(!dm.tmrTijdVerhandel.isActive());

        QList<QPair<QDateTime, QDateTime>> matches;
        QList<int> modes;
        dm.OnNextMatch.subscribe(this, [&](const QDateTime &t, const QDateTime &local) {
            matches.append({t, local});
        });
        dm.OnServerMode.subscribe(this, [&](int m) { modes.append(m); });

        // before and after bracket the call. TradingStart, taken from the local clock when mode 3
        // arrives, must fall between them.
        const QDateTime before = QDateTime::currentDateTime();
        dm.HandleServerBroadcast(text);
        const QDateTime after = QDateTime::currentDateTime();

        QCOMPARE(dm.CatalogDate, catalog);
        QCOMPARE(dm.NextCatalogDate, nextCatalog);
        QCOMPARE(dm.ServerMode, mode);
        QCOMPARE(dm.NextMatch, nextMatch);
        QCOMPARE(dm.NextMatchLocal, nextMatch.addSecs(90));
        // OnNextMatch fires only when the value changes. Rows keeping 11:00 expect no call, and a
        // changed match expects exactly one call carrying both times.
        const bool matchChanged = nextMatch != QDateTime(QDate(2026, 1, 5), QTime(11, 0));
        QCOMPARE(matches.size(), matchChanged ? 1 : 0);
        if (matchChanged)
            QCOMPARE(matches.first(), qMakePair(nextMatch, nextMatch.addSecs(90)));
        // OnServerMode fires only for a mode different from the starting mode 1.
        QCOMPARE(modes, mode != 1 ? QList<int>{mode} : QList<int>{});
        if (mode == 3) {
            QVERIFY(dm.TradingStart >= before && dm.TradingStart <= after);
            QCOMPARE(dm.TradingStart.secsTo(dm.TradingEnd), 30 * 60);
            // Each new trading period is reported, also without a new log-on.
            QVERIFY(dm.tmrTijdVerhandel.isActive());
            QCOMPARE(dm.tmrTijdVerhandel.interval(), 60000);
        } else {
            QVERIFY(!dm.TradingStart.isValid());
            QVERIFY(!dm.tmrTijdVerhandel.isActive());
        }
    }

    void tradingTimer_data()
    {
        // With a 100 minute period, 60000 ms is one percent. The percentage rounds half to even:
        // 30000 ms is 0.5 and gives 0, 90000 ms is 1.5 and gives 2, 150000 ms is 2.5 and gives 2.
        QTest::addColumn<qint64>("elapsedMs"); // the period is 100 minutes: one percent is 60000 ms
        QTest::addColumn<int>("percentage");
        QTest::addColumn<bool>("running");
        QTest::addColumn<int>("interval");

        QTest::newRow("start") << qint64(0) << 0 << true << 5000;
        QTest::newRow("half rounds to even 0") << qint64(30000) << 0 << true << 5000;
        QTest::newRow("1.5 rounds to even 2") << qint64(90000) << 2 << true << 5000;
        QTest::newRow("2.5 rounds to even 2") << qint64(150000) << 2 << true << 5000;
        QTest::newRow("2.6") << qint64(156000) << 3 << true << 5000;
        QTest::newRow("24.4") << qint64(1464000) << 24 << true << 5000;
        // The tick interval shortens as trading goes on: 5000 ms below 25 %, 4000 ms from 25 %,
        // 3000 ms from 50 % and 2000 ms from 75 %.
        QTest::newRow("quarter") << qint64(1500000) << 25 << true << 4000;
        QTest::newRow("half") << qint64(3000000) << 50 << true << 3000;
        QTest::newRow("three quarters") << qint64(4500000) << 75 << true << 2000;
        QTest::newRow("99.4") << qint64(5964000) << 99 << true << 2000;
        // 5970000 ms is 99.5 %, which rounds to 100. Reaching 100 stops the timer, so the interval
        // column is not checked there.
        QTest::newRow("99.5 rounds to even 100") << qint64(5970000) << 100 << false << 0;
        QTest::newRow("end") << qint64(6000000) << 100 << false << 0;
        QTest::newRow("after the end") << qint64(7200000) << 100 << false << 0;
        // -30000 ms is -0.5 %, which rounds to 0 and keeps the timer running. -60000 ms is -1 %
        // and stops it.
        QTest::newRow("half a percent early rounds to 0") << qint64(-30000) << 0 << true << 5000;
        QTest::newRow("before the start") << qint64(-60000) << 0 << false << 0;
    }

    void tradingTimer()
    {
        QFETCH(qint64, elapsedMs);
        QFETCH(int, percentage);
        QFETCH(bool, running);
        QFETCH(int, interval);

        TdmKVZClient dm;
        dm.ServerMode = 3;
        dm.TradingStart = QDateTime(QDate(2026, 3, 12), QTime(14, 0));
        dm.TradingEnd = dm.TradingStart.addSecs(100 * 60);
        // Started at 60000 ms, so any interval the tick sets shows up as a change.
        dm.tmrTijdVerhandel.start(60000);
        QList<std::tuple<int, int, QDateTime, QDateTime>> reports;
        dm.OnTradingProgress.subscribe(this,
                                       [&](int p, int total, const QDateTime &end, const QDateTime &now) {
                                           reports.append({p, total, end, now});
                                       });

        const QDateTime now = dm.TradingStart.addMSecs(elapsedMs);
        // The tick takes the current time as an argument, so the test controls time without
        // waiting.
        dm.TradingTimerTick(now);

        QCOMPARE(reports.size(), 1);
        QCOMPARE(std::get<0>(reports.first()), percentage);
        // The total is reported as 100 in every row, together with TradingEnd and the time passed
        // in.
        QCOMPARE(std::get<1>(reports.first()), 100);
        QCOMPARE(std::get<2>(reports.first()), dm.TradingEnd);
        QCOMPARE(std::get<3>(reports.first()), now);
        QCOMPARE(dm.tmrTijdVerhandel.isActive(), running);
        if (running)
            QCOMPARE(dm.tmrTijdVerhandel.interval(), interval);
    }

    void tradingTimerWithoutTrading()
    {
        TdmKVZClient dm;
        dm.TradingStart = QDateTime(QDate(2026, 3, 12), QTime(14, 0));
        dm.TradingEnd = dm.TradingStart.addSecs(6000);
        dm.tmrTijdVerhandel.start(60000);
        int reports = 0;

        // Not trading: the tick does nothing, also with a subscriber.
        dm.ServerMode = 2;
        dm.OnTradingProgress.subscribe(this,
                                       [&](int, int, const QDateTime &, const QDateTime &) { ++reports; });
        dm.TradingTimerTick(dm.TradingEnd);
        QCOMPARE(reports, 0);
        QVERIFY(dm.tmrTijdVerhandel.isActive());
        QCOMPARE(dm.tmrTijdVerhandel.interval(), 60000);

        // Trading, but nobody listens: nothing changes either.
        dm.ServerMode = 3;
        // Without a subscriber, even trading at TradingEnd does not stop the timer or change its
        // interval.
        dm.OnTradingProgress.clear();
        dm.TradingTimerTick(dm.TradingEnd);
        QVERIFY(dm.tmrTijdVerhandel.isActive());
        QCOMPARE(dm.tmrTijdVerhandel.interval(), 60000);
    }

    void clockTick()
    {
        TdmKVZClient dm;
        // Every tick is expected to carry the local next match alongside the current time.
        dm.NextMatchLocal = QDateTime(QDate(2026, 3, 12), QTime(14, 31, 30));
        QList<QPair<QDateTime, QDateTime>> ticks;
        dm.OnClockTick.subscribe(this, [&](const QDateTime &now, const QDateTime &next) {
            ticks.append({now, next});
        });
        // A 10 ms interval in place of the usual 5000 ms lets the first tick arrive quickly.
        dm.tmrTijd.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(!ticks.isEmpty(), 10000);
        QCOMPARE(ticks.first().second, dm.NextMatchLocal);
        QVERIFY(ticks.first().first.isValid());
    }

    // --- sale dates

    void checkSellDate_data()
    {
        // Each kind is turned into a real date at run time, from today's calendar or from the demo
        // sale dates.
        QTest::addColumn<QString>("kind");
        QTest::newRow("saturday") << QStringLiteral("saturday");
        QTest::newRow("sunday") << QStringLiteral("sunday");
        QTest::newRow("weekday missing from the sale dates") << QStringLiteral("missing");
        QTest::newRow("inactive sale date") << QStringLiteral("inactive");
        QTest::newRow("active sale date") << QStringLiteral("active");
    }

    void checkSellDate()
    {
        QFETCH(QString, kind);
        // Uses the grower's shared sale-date table and opens it if an earlier test left it closed.
        ClientDataSet &dates = m_grower->tblSaleDates;
        if (!dates.isActive())
            dates.open();
        QVERIFY(!dates.isEmpty());

        QDate date;
        bool expected = false;
        QString expectedMessage;
        // The next Saturday or Sunday from today. Weekends are refused without a message.
        if (kind == QLatin1String("saturday") || kind == QLatin1String("sunday")) {
            date = QDate::currentDate();
            while (date.dayOfWeek() != (kind == QLatin1String("saturday") ? Qt::Saturday : Qt::Sunday))
                date = date.addDays(1);
        } else if (kind == QLatin1String("missing")) {
            // A weekday three years ahead, which the demo sale dates do not list. Such a day is
            // expected to be allowed.
            date = QDate::currentDate().addYears(3);
            while (date.dayOfWeek() > Qt::Friday)
                date = date.addDays(1);
            expected = true;
        } else {
            const bool wantActive = kind == QLatin1String("active");
            // Takes the first listed day whose active flag matches. An inactive day must carry a
            // message, and that message is what the check should return.
            for (dates.first(); !dates.eof(); dates.next()) {
                if (dates.fieldByName(QStringLiteral("sldactive")).asBoolean() == wantActive) {
                    date = dates.fieldByName(QStringLiteral("slddate")).asDateTime().date();
                    expectedMessage = dates.fieldByName(QStringLiteral("sldmessage")).asString();
                    break;
                }
            }
            QVERIFY2(date.isValid(), "the demo sale dates hold no such day");
            expected = wantActive;
            if (!wantActive)
                QVERIFY(!expectedMessage.isEmpty());
            // Moving the cursor to the last row shows that the lookup does not depend on where the
            // cursor stands.
            dates.last(); // the check finds the day wherever the cursor is
        }

        // A sentinel value, so the comparison proves the message is always overwritten, with an
        // empty text when no listed day applies.
        QString message = QStringLiteral("not touched");
        QCOMPARE(m_grower->CheckSellDate(date, message), expected);
        QCOMPARE(message, expectedMessage);
        QVERIFY(loggedLines().isEmpty());
    }

    void checkSellDateWithoutSaleDates()
    {
        // A module that never logged on, so its sale-date table is closed.
        TdmKVZClient dm;
        QString message;
        QDate saturday = QDate::currentDate();
        while (saturday.dayOfWeek() != Qt::Saturday)
            saturday = saturday.addDays(1);
        // A weekend needs no lookup, so a closed table is no error.
        QVERIFY(!dm.CheckSellDate(saturday, message));
        QVERIFY(loggedLines().isEmpty());

        // Two days after Saturday is a Monday, which needs the table. The closed table gives
        // false, an empty message and exactly one log line tagged CheckSellDate.
        QVERIFY(!dm.CheckSellDate(saturday.addDays(2), message));
        QCOMPARE(message, QString());
        const QStringList lines = loggedLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral(" : CheckSellDate : ")), qPrintable(lines.first()));
    }

    // --- shared data-set routines

    void dataSetActive()
    {
        // A null pointer and a closed set both count as inactive.
        QVERIFY(!TdmKVZClient::DataSetActive(nullptr));
        TdmKVZClient dm;
        QVERIFY(!TdmKVZClient::DataSetActive(&dm.tblUsers));

        ClientDataSet local;
        makeLocalSet(local);
        QVERIFY(TdmKVZClient::DataSetActive(&local));
        QVERIFY(TdmKVZClient::DataSetFilter(&local, QStringLiteral("id > 10"), true, false));
        // An open set whose filter leaves no row also counts as inactive.
        QVERIFY(!TdmKVZClient::DataSetActive(&local)); // open, but no row to show
        QVERIFY(loggedLines().isEmpty());
    }

    void dataSetFilter()
    {
        ClientDataSet ds;
        makeLocalSet(ds);
        // Counts view resets. Each applied filter change should repaint exactly once.
        QSignalSpy resets(&ds, &ClientDataSet::viewReset);
        const QString active = QStringLiteral("active = 1");

        QVERIFY(TdmKVZClient::DataSetFilter(&ds, active, true, false));
        QVERIFY(ds.isFiltered());
        QCOMPARE(ds.filter(), active);
        // "active = 1" keeps rows 1 and 3 of the three.
        QCOMPARE(ds.recordCount(), 2);
        QCOMPARE(resets.size(), 1); // one repaint, whatever changed meanwhile
        QVERIFY(!ds.controlsDisabled());

        resets.clear();
        // The same filter again without the last flag is expected to be a no-op: no reset and
        // unchanged rows.
        QVERIFY(TdmKVZClient::DataSetFilter(&ds, active, true, false));
        QCOMPARE(resets.size(), 0);
        QCOMPARE(ds.recordCount(), 2);

        // With the last flag true, the same filter triggers a reset anyway.
        QVERIFY(TdmKVZClient::DataSetFilter(&ds, active, true, true));
        QCOMPARE(resets.size(), 1);
        QVERIFY(ds.isFiltered());
        QCOMPARE(ds.recordCount(), 2);

        resets.clear();
        QVERIFY(TdmKVZClient::DataSetFilter(&ds, QStringLiteral("active = 0"), true, false));
        QCOMPARE(resets.size(), 1);
        QCOMPARE(ds.recordCount(), 1);

        // Passing false for the filtered flag removes filtering, whatever the expression, and all
        // three rows return.
        QVERIFY(TdmKVZClient::DataSetFilter(&ds, QString(), false, false));
        QVERIFY(!ds.isFiltered());
        QCOMPARE(ds.recordCount(), 3);
        QVERIFY(loggedLines().isEmpty());
    }

    void dataSetFilterBadExpression()
    {
        ClientDataSet ds;
        makeLocalSet(ds);
        const QString bad = QStringLiteral("active = = 1");
        // A malformed expression gives false. The set keeps all three rows, controls are enabled
        // again, and one log line names the exception and the expression.
        QVERIFY(!TdmKVZClient::DataSetFilter(&ds, bad, true, false));
        QVERIFY(!ds.controlsDisabled());
        QCOMPARE(ds.recordCount(), 3);
        const QStringList lines = loggedLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(
            lines.first().contains(QStringLiteral(" : DataSetFilter exception : FILTER = active = = 1 : ")),
            qPrintable(lines.first()));
    }

    void locateValue_data()
    {
        // currentId is the id under the cursor afterwards. logged tells whether the call must
        // write one log line.
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("found");
        QTest::addColumn<int>("currentId");
        QTest::addColumn<bool>("logged");

        QTest::newRow("whole text") << QStringLiteral("name") << QVariant(QStringLiteral("Narcis Tete"))
                                    << true << 2 << false;
        // Text matches at the start of the value and ignores case. Column names ignore case too,
        // and a number given as text matches an integer column.
        QTest::newRow("start of the text, any case")
            << QStringLiteral("name") << QVariant(QStringLiteral("hyac")) << true << 3 << false;
        QTest::newRow("number") << QStringLiteral("id") << QVariant(3) << true << 3 << false;
        QTest::newRow("number as text")
            << QStringLiteral("ID") << QVariant(QStringLiteral("2")) << true << 2 << false;
        QTest::newRow("already there") << QStringLiteral("id") << QVariant(1) << true << 1 << false;
        // A failed search leaves the cursor on id 1, where makeLocalSet put it.
        QTest::newRow("absent") << QStringLiteral("name") << QVariant(QStringLiteral("Lelie")) << false << 1
                                << false;
        // An unknown column gives false and one log line, which carries the RefreshDataSet tag
        // rather than the name of this routine.
        QTest::newRow("unknown column") << QStringLiteral("cltid") << QVariant(1) << false << 1 << true;
    }

    void locateValue()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        QFETCH(bool, found);
        QFETCH(int, currentId);
        QFETCH(bool, logged);

        ClientDataSet ds;
        makeLocalSet(ds);
        QCOMPARE(TdmKVZClient::LocateValue(&ds, column, value), found);
        QCOMPARE(int(ds.fieldByName(QStringLiteral("id")).asInteger()), currentId);
        QVERIFY(!ds.controlsDisabled());
        const QStringList lines = loggedLines();
        QCOMPARE(lines.size(), logged ? 1 : 0);
        if (logged)
            QVERIFY2(lines.first().contains(QStringLiteral(" : RefreshDataSet : ")),
                     qPrintable(lines.first()));
    }

    void locateValueInClosedSet()
    {
        TdmKVZClient dm;
        // A closed set and a null pointer both give false without logging anything.
        QVERIFY(!TdmKVZClient::LocateValue(&dm.tblCultivars, QStringLiteral("cltid"), 1));
        QVERIFY(!TdmKVZClient::LocateValue(nullptr, QStringLiteral("cltid"), 1));
        QVERIFY(loggedLines().isEmpty());
    }

    void refreshDataSet()
    {
        // Uses the grower's live country table, which the log-on opened.
        ClientDataSet &countries = m_grower->tblCountry;
        QVERIFY(countries.isActive() && !countries.isEmpty());
        countries.first();
        const QString code = countries.fieldByName(QStringLiteral("ctyid")).asString();
        const QString description = countries.fieldByName(QStringLiteral("ctydescription")).asString();
        // The local edit is posted but never applied, so the refresh must throw it away.
        countries.edit();
        countries.fieldByName(QStringLiteral("ctydescription")).setValue(QStringLiteral("Niet bewaard"));
        countries.post();
        QVERIFY(countries.updatesPending());

        QSignalSpy resets(&countries, &ClientDataSet::viewReset);
        // The refresh reloads from the server. Pending updates disappear and the original
        // description returns, with one view reset.
        QVERIFY(TdmKVZClient::RefreshDataSet(&countries));
        QCOMPARE(resets.size(), 1);
        QVERIFY(!countries.controlsDisabled());
        QVERIFY(countries.isActive());
        QVERIFY(!countries.updatesPending());
        QVERIFY(countries.locate(QStringLiteral("ctyid"), code));
        QCOMPARE(countries.fieldByName(QStringLiteral("ctydescription")).asString(), description);

        // A closed set is opened.
        ClientDataSet &locations = m_grower->tblLocations;
        // A closed set is opened by the refresh.
        locations.close();
        QVERIFY(TdmKVZClient::RefreshDataSet(&locations));
        QVERIFY(locations.isActive() && !locations.isEmpty());
        QVERIFY(loggedLines().isEmpty());

        // Without a connection: false, logged, controls enabled again.
        TdmKVZClient offline;
        QVERIFY(!TdmKVZClient::RefreshDataSet(&offline.tblCountry));
        QVERIFY(!offline.tblCountry.controlsDisabled());
        const QStringList lines = loggedLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral(" : RefreshDataSet : ")), qPrintable(lines.first()));
        QVERIFY(!TdmKVZClient::RefreshDataSet(nullptr));
    }

    // --- applying changes

    void applyConflictKeepsChanges()
    {
        // The grower's shared supply set. This test restores it at the end.
        ClientDataSet &mine = growerSupply();
        // A lot not yet sent: one the grower and its agent may both still change.
        QVERIFY(mine.locate(QStringLiteral("splsendtokvz"), false));
        const qint64 lot = mine.fieldByName(QStringLiteral("splid")).asInteger();

        writeSettings();
        LogonAnswer answer;
        // Agent 3001 opens the same lot through its own module, filtered to producer 1001.
        auto agent =
            logOn(QStringLiteral("3001"), KvzServerProcess::demoPassword(QStringLiteral("3001")), answer);
        QVERIFY(answer.verified);
        ClientDataSet &theirs = agent->tblSupplyFilteredKweker;
        theirs.params().set(QStringLiteral("producerid"), 1001);
        theirs.setProviderFilter(QStringLiteral("splproducerid=1001"));
        theirs.open();
        QVERIFY(theirs.locate(QStringLiteral("splid"), lot));

        QVERIFY(mine.locate(QStringLiteral("splid"), lot));
        mine.edit();
        mine.fieldByName(QStringLiteral("splremark")).setValue(QStringLiteral("kweker"));
        mine.post();

        theirs.edit();
        theirs.fieldByName(QStringLiteral("splremark")).setValue(QStringLiteral("commissionair"));
        theirs.post();
        // The agent saves first, so the grower's later save of the same row conflicts.
        QVERIFY(agent->ApplyCachedUpdates(&theirs));
        QVERIFY(!theirs.updatesPending());

        // Answers the modal warning the failed save raises and keeps its text for the checks
        // below.
        ModalHandler answerer;
        // The second argument is the caller name that the log line carries. The failed apply must
        // keep the grower's pending change in place.
        QVERIFY(!m_grower->ApplyCachedUpdates(&mine, QStringLiteral("acSaveExecute")));
        QVERIFY(mine.updatesPending());
        QVERIFY(mine.locate(QStringLiteral("splid"), lot));
        QCOMPARE(mine.fieldByName(QStringLiteral("splremark")).asString(), QStringLiteral("kweker"));

        QCOMPARE(answerer.warnings.size(), 1);
        QVERIFY2(answerer.warnings.first().contains(
                     QStringLiteral("DE WIJZIGINGEN KONDEN NIET WORDEN OPGESLAGEN.")),
                 qPrintable(answerer.warnings.first()));
        // The failure writes a log file in the local log folder.
        QVERIFY(QFile::exists(LocalLogFolder() + QStringLiteral("Logging 1.txt")));
        const QStringList lines = loggedLines();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().contains(QStringLiteral(" : acSaveExecute : ")), qPrintable(lines.first()));

        // The server kept the agent's change.
        theirs.close();
        theirs.open();
        QVERIFY(theirs.locate(QStringLiteral("splid"), lot));
        QCOMPARE(theirs.fieldByName(QStringLiteral("splremark")).asString(), QStringLiteral("commissionair"));
        // Cancelling and refreshing return the shared set to the server's state for later tests.
        mine.cancelUpdates();
        QVERIFY(TdmKVZClient::RefreshDataSet(&mine));
    }

    void applyInsertAndDelete()
    {
        ClientDataSet &supply = growerSupply();
        QVERIFY(!supply.isEmpty());
        supply.first();
        QVariantMap codes;
        // Code columns are copied from an existing row, so the new row refers to values the server
        // accepts.
        for (const char *name : {"splcultivar", "splsex", "spldivision", "splsize", "splcondition", "splunit",
                                 "splemballage", "cultivarname"})
            codes.insert(QString::fromLatin1(name), supply.fieldByName(QString::fromLatin1(name)).value());
        const int rows = supply.recordCount();
        // mid(1, 8) skips the opening brace of the uuid text and takes eight hex digits, which
        // makes the remark unique across runs.
        const QString remark = QStringLiteral("nieuw %1").arg(QUuid::createUuid().toString().mid(1, 8));

        supply.append();
        supply.fieldByName(QStringLiteral("splproducerid")).setValue(1001);
        for (auto it = codes.cbegin(); it != codes.cend(); ++it)
            if (it.key() != QLatin1String("cultivarname"))
                supply.fieldByName(it.key()).setValue(it.value());
        supply.fieldByName(QStringLiteral("splboxes")).setValue(3);
        supply.fieldByName(QStringLiteral("splboxesoriginal")).setValue(3);
        supply.fieldByName(QStringLiteral("splboxcontent")).setValue(100);
        supply.fieldByName(QStringLiteral("splremark")).setValue(remark);
        supply.fieldByName(QStringLiteral("splsendtokvz")).setValue(false);
        supply.post();
        // After the apply, the set holds one more row and no pending updates.
        QVERIFY(m_grower->ApplyCachedUpdates(&supply));
        QVERIFY(!supply.updatesPending());
        QVERIFY(!supply.controlsDisabled());
        QCOMPARE(supply.recordCount(), rows + 1);

        QVERIFY(supply.locate(QStringLiteral("splremark"), remark));
        // The server assigns a positive splid and returns joined columns, such as the cultivar
        // name and grower name, filled in.
        QVERIFY(supply.fieldByName(QStringLiteral("splid")).asInteger() > 0);
        // The row as the server's view shows it, names next to the codes.
        QCOMPARE(supply.fieldByName(QStringLiteral("cultivarname")).value(),
                 codes.value(QStringLiteral("cultivarname")));
        QVERIFY(!supply.fieldByName(QStringLiteral("Kweker")).asString().isEmpty());

        supply.deleteRecord();
        // The delete goes through the blob variant of apply and brings the row count back to its
        // starting value.
        QVERIFY(m_grower->ApplyCachedUpdatesWithBlobs(&supply));
        QCOMPARE(supply.recordCount(), rows);
        QVERIFY(!supply.locate(QStringLiteral("splremark"), remark));
        QVERIFY(loggedLines().isEmpty());
    }

    // --- log-on settings

    void saveLoginSettings_data()
    {
        QTest::addColumn<bool>("autoSave");
        // When true, the module starts unbound without a file, and the file is written afterwards.
        // Saving must still update that file.
        QTest::addColumn<bool>("fileAfterCreation"); // the module started without a settings file

        QTest::newRow("ticked") << true << false;
        QTest::newRow("unticked") << false << false;
        QTest::newRow("ticked, file made after start") << true << true;
        QTest::newRow("unticked, file made after start") << false << true;
    }

    void saveLoginSettings()
    {
        QFETCH(bool, autoSave);
        QFETCH(bool, fileAfterCreation);

        const QByteArray before = "[SERVER]\nipaddress=10.0.0.9\n[USERINFO]\nautosave=1\nusername=1002\n"
                                  "password=Oud!1002\n";
        if (!fileAfterCreation)
            writeFile(AppPaths::settingsFile(), before);
        TdmKVZClient dm;
        if (fileAfterCreation) {
            QVERIFY(!dm.QyxIni.isBound());
            writeFile(AppPaths::settingsFile(), before);
        }

        // When ticked, the user name and password are kept in memory. When unticked, both are
        // cleared.
        dm.SaveLoginSettings(autoSave, QStringLiteral("1001"), Saved);

        QCOMPARE(dm.AutoSave, autoSave);
        QCOMPARE(dm.SavedUserName, autoSave ? QStringLiteral("1001") : QString());
        QCOMPARE(dm.SavedPassword, autoSave ? Saved : QString());

        const QByteArray written = readFile(AppPaths::settingsFile());
        // Neither the new password nor the old one may appear anywhere in the file. The password
        // key must be gone, and [SERVER] must be untouched.
        QVERIFY2(!written.contains(Saved.toLatin1()), written.constData());
        QVERIFY2(!written.contains("Oud!1002"), written.constData());
        QSettings ini(AppPaths::settingsFile(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("USERINFO/autosave")).toBool(), autoSave);
        QCOMPARE(ini.value(QStringLiteral("USERINFO/username")).toString(),
                 autoSave ? QStringLiteral("1001") : QString());
        QVERIFY(!ini.contains(QStringLiteral("USERINFO/password")));
        QCOMPARE(ini.value(QStringLiteral("SERVER/ipaddress")).toString(), QStringLiteral("10.0.0.9"));
    }

    void saveLoginSettingsNeverCreatesTheFile()
    {
        // No settings file exists in this folder.
        TdmKVZClient dm;
        dm.SaveLoginSettings(true, QStringLiteral("1001"), Saved);
        QCOMPARE(dm.AutoSave, true);
        QCOMPARE(dm.SavedUserName, QStringLiteral("1001"));
        QVERIFY(!QFile::exists(AppPaths::settingsFile()));
        // Saving still updates the fields, but no file of any kind is created in the folder.
        QVERIFY(QDir(m_dir->path()).entryList(QDir::Files).isEmpty());
    }

    // --- server routines

    void insertLogReachesLogbook()
    {
        ClientDataSet &supply = growerSupply();
        QDate sellDate;
        qint64 lot = 0;
        // Takes the first lot that has a sell date, so the per-day logbook query can find it.
        for (supply.first(); !supply.eof(); supply.next()) {
            if (supply.fieldByName(QStringLiteral("splselldate")).isNull())
                continue;
            lot = supply.fieldByName(QStringLiteral("splid")).asInteger();
            sellDate = supply.fieldByName(QStringLiteral("splselldate")).asDateTime().date();
            break;
        }
        QVERIFY(lot > 0);
        const QString description = QStringLiteral("aanvoer gewijzigd: Nr=%1 %2")
                                        .arg(lot)
                                        .arg(QUuid::createUuid().toString().mid(1, 8));

        // Refused by the server (1001 does not act for 1002): silently, as the lot operation goes on.
        m_grower->InsertLog(1, 2, description + QStringLiteral(" x"), 1001, 1002, int(lot));
        m_grower->InsertLog(1, 2, description, 1001, 1001, int(lot));

        const auto findEntry = [&]() -> bool {
            ClientDataSet &log = m_grower->spGetLogboek;
            if (!log.isActive())
                return false;
            return log.locate(QStringLiteral("logomschrijving"), description);
        };
        // The first argument true with a null date lists entries regardless of day. The progress
        // form must be closed when the call returns.
        m_grower->OpenLogbook(true, QDate());
        QCOMPARE(TfrmProgress::current(), nullptr);
        QVERIFY(findEntry());
        ClientDataSet &log = m_grower->spGetLogboek;
        QCOMPARE(log.fieldByName(QStringLiteral("logpartij")).asInteger(), lot);
        QCOMPARE(log.fieldByName(QStringLiteral("loguserid")).asInteger(), 1001);
        QCOMPARE(log.fieldByName(QStringLiteral("logusermutid")).asInteger(), 1001);
        QCOMPARE(log.fieldByName(QStringLiteral("logactie")).asInteger(), 2);
        QCOMPARE(log.fieldByName(QStringLiteral("logtype")).asInteger(), 1);

        // One sale day: the lot's own day holds the entry, the day before does not.
        m_grower->OpenLogbook(false, sellDate);
        QVERIFY(findEntry());
        m_grower->OpenLogbook(false, sellDate.addDays(-1));
        QVERIFY(m_grower->spGetLogboek.isActive());
        QVERIFY(!findEntry());
        m_grower->OpenLogbook(true, QDate());
        // The refused entry never reached the logbook.
        QVERIFY(!m_grower->spGetLogboek.locate(QStringLiteral("logomschrijving"),
                                               description + QStringLiteral(" x")));
        QVERIFY(loggedLines().isEmpty());
    }

    void updateUserLogin()
    {
        ClientDataSet &users = m_grower->tblUsers;
        if (!users.isActive())
            users.open();
        QVERIFY(TdmKVZClient::LocateValue(&users, QStringLiteral("usrid"), 1001));
        // The server's echo of the updated user row arrives as a broadcast applied to the open
        // user table.
        QSignalSpy applied(&users, &ClientDataSet::broadcastRowApplied);
        // The server notes the log-on time, and the user's row comes back to the open user table.
        m_grower->UpdateUserLogin(1001);
        QTRY_VERIFY_WITH_TIMEOUT(!applied.isEmpty(), 30000);
        // The stored procedure set is left closed after it runs.
        QVERIFY(!m_grower->spUpdateUserLogin.isActive());

        // A refused call for another user leaves no log line and keeps the socket logged on.
        m_grower->UpdateUserLogin(1002); // refused by the server, ignored
        QVERIFY(loggedLines().isEmpty());
        QVERIFY(m_grower->AstaClientSocket1.isLoggedOn());
    }

    void getBidPercentage()
    {
        ClientDataSet &supply = growerSupply();
        bool found = false;
        // Looks for a lot that has bids, has been sent, has a status below 2 and a sell date from
        // today on.
        for (supply.first(); !supply.eof() && !found; supply.next()) {
            found =
                supply.fieldByName(QStringLiteral("TotalBids")).asInteger() > 0 &&
                supply.fieldByName(QStringLiteral("splsendtokvz")).asBoolean() &&
                supply.fieldByName(QStringLiteral("splstatus")).asInteger() < 2 &&
                supply.fieldByName(QStringLiteral("splselldate")).asDateTime().date() >= QDate::currentDate();
            if (found)
                break;
        }
        QVERIFY2(found, "no lot of 1001 on sale with bids in the demo data");
        const auto code = [&](const char *name) {
            return supply.fieldByName(QString::fromLatin1(name)).asString();
        };
        const int boxes = int(supply.fieldByName(QStringLiteral("splboxes")).asInteger());

        TdmKVZClient::BidPercentage out;
        QVERIFY(m_grower->GetBidPercentage(code("splsex"), code("spldivision"), code("splcultivar"),
                                           code("splcondition"), code("splsize"), out));
        QVERIFY(out.totalBoxesSupply >= boxes);
        QVERIFY(out.totalBoxesSupplyOriginal >= out.totalBoxesSupply);
        QVERIFY(out.totalBoxesBids > 0);
        // The percentage must be bid boxes × 100 / supply boxes, rounded by nearbyint, for example
        // 7 of 40 boxes gives 17.5, which rounds to 18.
        QCOMPARE(out.percentage, std::nearbyint(out.totalBoxesBids * 100.0 / out.totalBoxesSupply));
        QVERIFY(out.minBidPrice > 0);
        QVERIFY(out.minBidPrice <= out.blockAvgPrice && out.blockAvgPrice <= out.maxBidPrice);

        // A block nobody offers: nulls read as 0.
        TdmKVZClient::BidPercentage empty;
        // Preset to 12 so the check below proves it is overwritten with 0.
        empty.percentage = 12;
        QVERIFY(m_grower->GetBidPercentage(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"),
                                           QStringLiteral("x"), QStringLiteral("x"), empty));
        // For a block nobody offers, the server's nulls must read as 0 in every field.
        QCOMPARE(empty.totalBoxesSupply, 0);
        QCOMPARE(empty.totalBoxesBids, 0);
        QCOMPARE(empty.percentage, 0.0);
        QCOMPARE(empty.blockAvgPrice, 0.0);
        QCOMPARE(empty.maxBidPrice, 0.0);
        QCOMPARE(empty.minBidPrice, 0.0);
        QVERIFY(loggedLines().isEmpty());

        TdmKVZClient offline;
        // The offline call returns false and writes exactly one log line.
        QVERIFY(!offline.GetBidPercentage(QStringLiteral("x"), QStringLiteral("x"), QStringLiteral("x"),
                                          QStringLiteral("x"), QStringLiteral("x"), empty));
        QCOMPARE(loggedLines().size(), 1);
    }

    void getAveragePeriodPrice()
    {
        const QDate today = QDate::currentDate();
        // Asks for the last 365 days, whose demo sales should all give a positive average.
        QVERIFY(m_grower->GetAveragePeriodPrice(today.addDays(-365), today));
        QCOMPARE(TfrmProgress::current(), nullptr);
        ClientDataSet &prices = m_grower->asdGemiddeldePeriodePrijs;
        QVERIFY(prices.isActive());
        QVERIFY2(!prices.isEmpty(), "the demo's past sale days have sales");
        for (prices.first(); !prices.eof(); prices.next())
            QVERIFY(prices.fieldByName(QStringLiteral("averageprice")).asFloat() > 0);

        // Whole days: a period long before the demo has no sales.
        QVERIFY(m_grower->GetAveragePeriodPrice(QDate(2000, 1, 1), QDate(2000, 1, 31)));
        QVERIFY(prices.isActive());
        QVERIFY(prices.isEmpty());
        QVERIFY(loggedLines().isEmpty());

        TdmKVZClient offline;
        // The offline call fails with one log line, and the progress form is closed on this path
        // too.
        QVERIFY(!offline.GetAveragePeriodPrice(today, today));
        QCOMPARE(TfrmProgress::current(), nullptr);
        QCOMPARE(loggedLines().size(), 1);
    }

    void fetchMemoField()
    {
        ClientDataSet &news = m_grower->tblNewsletter;
        if (!news.isActive())
            news.open();
        QVERIFY(!news.isEmpty());
        news.first();
        // The arguments are the table name, the key field and the memo field. The text is fetched
        // for the row under the cursor.
        const QString text = m_grower->FetchMemoField(&news, QStringLiteral("TBLNEWSLETTER"),
                                                      QStringLiteral("nwlid"), QStringLiteral("nwlmessage"));
        QVERIFY(!text.isEmpty());
        // When the loaded row already holds the memo, the fetched text must equal it.
        if (!news.fieldByName(QStringLiteral("nwlmessage")).isNull())
            QCOMPARE(text, news.fieldByName(QStringLiteral("nwlmessage")).asString());
        QVERIFY(loggedLines().isEmpty());

        TdmKVZClient offline;
        // The offline call gives an empty string and one log line.
        QCOMPARE(offline.FetchMemoField(&offline.tblNewsletter, QStringLiteral("TBLNEWSLETTER"),
                                        QStringLiteral("nwlid"), QStringLiteral("nwlmessage")),
                 QString());
        QCOMPARE(loggedLines().size(), 1);
    }

    // --- helpers without a server

    void maximizeForm()
    {
        QWidget window;
        window.resize(200, 100);
        // The window is shown and maximized. A null widget is accepted without effect.
        TdmKVZClient::MaximizeForm(&window);
        QVERIFY(window.isVisible());
        QVERIFY(window.windowState() & Qt::WindowMaximized);
        TdmKVZClient::MaximizeForm(nullptr);
    }

    void applyWithoutChanges()
    {
        TdmKVZClient dm;
        // A closed set has nothing to send and counts as success. A null set gives false, and
        // neither case logs.
        QVERIFY(dm.ApplyCachedUpdates(&dm.tblSupplyFilteredKweker)); // closed: nothing to send
        QVERIFY(!dm.ApplyCachedUpdates(nullptr));
        QVERIFY(loggedLines().isEmpty());
    }

    void capitalizeFirst_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        // The first character becomes upper case and the rest lower case, accents included. Text
        // starting with a digit simply comes out all lower case.
        QTest::newRow("upper") << QStringLiteral("TULPEN") << QStringLiteral("Tulpen");
        QTest::newRow("mixed") << QStringLiteral("tULP aPELDOORN") << QStringLiteral("Tulp apeldoorn");
        QTest::newRow("one letter") << QStringLiteral("a") << QStringLiteral("A");
        QTest::newRow("accent") << QStringLiteral("ÉCLAT") << QStringLiteral("Éclat");
        QTest::newRow("starts with a digit") << QStringLiteral("12 LELIES") << QStringLiteral("12 lelies");
        QTest::newRow("empty") << QString() << QString();
    }

    void capitalizeFirst()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(TdmKVZClient::CapitalizeFirst(text), expected);
    }

    // The grid takes the focus and, when asked, goes to its first row (moving the data set's cursor there)
    // with that row as the only selection; a hidden grid is left alone.
    void focusQuantumGrid()
    {
        kit::ClientDataSet lots;
        lots.setFieldDefs({kit::FieldDef{QStringLiteral("splid"), kit::FieldType::Integer}});
        lots.createDataSet();
        for (int id : {11, 12, 13}) {
            lots.append();
            lots.fieldByName(QStringLiteral("splid")).setValue(id);
            lots.post();
        }
        TQyxGrid grid;
        grid.setColumns({TQyxGridColumn{QStringLiteral("splid"), QStringLiteral("PARTIJ NR")}});
        grid.setDataSet(&lots);
        grid.setMultiSelect(true);

        lots.last();
        // The cursor was moved to the last row first, so the unchanged id 13 proves a hidden grid
        // is left alone.
        TdmKVZClient::FocusQuantumGrid(&grid, true, true); // hidden: nothing happens
        QCOMPARE(lots.fieldByName(QStringLiteral("splid")).asInteger(), qint64(13));

        grid.show();
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.setFocusedRow(2);
        grid.view()->selectAll();
        // With both flags false, the focused row and the three-row selection stay as they were.
        TdmKVZClient::FocusQuantumGrid(&grid, false, false);
        QCOMPARE(grid.focusedRow(), 2);
        QCOMPARE(grid.selectedRows().size(), 3);
        // With both flags true, the grid moves to row 0, makes it the only selection and moves the
        // data set's cursor to id 11.
        TdmKVZClient::FocusQuantumGrid(&grid, true, true);
        QCOMPARE(grid.focusedRow(), 0);
        QCOMPARE(lots.fieldByName(QStringLiteral("splid")).asInteger(), qint64(11));
        QCOMPARE(grid.selectedRows(), QList<int>{0});
        // Focus arrives through the event loop, hence the retrying check.
        QTRY_VERIFY(grid.view()->hasFocus() || QApplication::focusWidget() == grid.view());
    }

    void userFromLogon_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("expectedType");
        QTest::addColumn<int>("expectedLevel");

        // Levels above 2 are reduced by 2: a grower at level 3 works as 1 and an agent at 4 as 2.
        QTest::newRow("grower level 1") << int(utKweker) << 1 << int(utKweker) << 1;
        QTest::newRow("grower level 3 works as 1") << int(utKweker) << 3 << int(utKweker) << 1;
        QTest::newRow("agent level 4 works as 2") << int(utLogistiek) << 4 << int(utLogistiek) << 2;
        // A buyer at level 3 or 4 becomes a grower at level 1 or 2. A buyer at level 2 stays a
        // buyer.
        QTest::newRow("buyer level 3 becomes grower") << int(utKoper) << 3 << int(utKweker) << 1;
        QTest::newRow("buyer level 4 becomes grower") << int(utKoper) << 4 << int(utKweker) << 2;
        QTest::newRow("buyer level 2 stays buyer") << int(utKoper) << 2 << int(utKoper) << 2;
        QTest::newRow("auctioneer level 0") << int(utVeilmeester) << 0 << int(utVeilmeester) << 0;
    }

    void userFromLogon()
    {
        QFETCH(int, type);
        QFETCH(int, level);
        QFETCH(int, expectedType);
        QFETCH(int, expectedLevel);

        const TUser user = TUser::fromLogon(1001, QStringLiteral("Kwekerij de Bloembol"),
                                            QStringLiteral("j.b."), type, level, true);
        QCOMPARE(user.UserID, 1001);
        QCOMPARE(user.LoginUserID, 1001);
        // The name and initials are stored in upper case. LoginLevel keeps the raw level and the
        // last argument sets Intermediair.
        QCOMPARE(user.Name, QStringLiteral("KWEKERIJ DE BLOEMBOL"));
        QCOMPARE(user.Initials, QStringLiteral("J.B."));
        QCOMPARE(user.UserType, expectedType);
        QCOMPARE(user.Level, expectedLevel);
        QCOMPARE(user.LoginLevel, level);
        QVERIFY(user.Intermediair);
        QVERIFY(!TUser::fromLogon(1, QString(), QString(), type, level, false).Intermediair);
    }
};

// QTEST_MAIN builds a QApplication, which the grid and window tests need.
QTEST_MAIN(TestDmKVZClient)
#include "tst_dmkvzclient.moc"
