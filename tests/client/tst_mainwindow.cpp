// The main window against a real kvz-server, logged on through the real log-on dialog: the menu pages and
// their keys, the rights per demo account, the grower's data load and its reload, the grower switch of a
// commission agent, broadcasts sent with kvzctl, the lookups in the reference data, the newsletter, the
// update offer and the menu button itself.
#include "../auction/kvzserverprocess.h"
#include "modalhandler.h"
#include "pdfreadback.h"

#include "common/frmnewsletter.h"
#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/frmaanmelden.h"
#include "data/frmenduser.h"
#include "data/frmuserselect.h"
#include "platform/apppaths.h"
#include "platform/startup.h"
#include "shell/frmmain.h"
#include "supply/frmcultivarselection.h"
#include "toolkit/frmlocallog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxmenubutton.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

namespace {

// Each expected warning in these tests is built as this prefix followed by the message text,
// because that is the form in which the watcher's warnings list records them.
const QString CrLf = QStringLiteral("\r\n");

// Answers every window that opens modally over the test: warnings (OK, or cancel when defaultAnswer is
// false), the text window (kept, then its close command), the sub-user picker and the user picker as set up,
// the log viewer (closed).
class MainModals : public ModalHandler {
public:
    // One record per text window the watcher answered. It holds the title caption, the plain body,
    // the caption of the close command, and whether the cancel command was visible when the window
    // opened.
    struct Text {
        QString title;
        QString text;
        QString closeCaption;
        bool cancelOffered = false;
    };
    // Entries are appended in the order the windows opened. logOn waits for this list to reach one
    // entry on a fresh watcher, so the first entry is always the newsletter shown after log-on.
    QList<Text> texts;
    // Counts the log viewers that opened; each one is rejected straight away.
    int localLogShown = 0;
    // Sub-user picker: the name to search for (empty: cancel with F12); the rows the search left.
    QString endUserSearch;
    // Stays -1 until a sub-user search runs. It then holds the grid's data row count after the
    // search text was set and before OK was triggered, so a test can see how far the search
    // narrowed the list.
    int endUserRows = -1;
    // User picker: the name typed, then Enter twice in the name field.
    QString userSelectName;

    // Each handler is registered per window type with on<>. Warnings are not handled here: they
    // land in the base class's warnings list, which defaultAnswer steers and modalCount also
    // reads.
    MainModals()
    {
        // The record is taken before the close command runs, so the caption, the body and the
        // cancel visibility are read while the window is still open.
        on<TfrmNewsletter>([this](TfrmNewsletter *window) {
            texts << Text{window->pnlTitle()->caption(), window->reNewsletter()->toPlainText(),
                          window->acClose()->text(), window->acCancel()->isVisible()};
            window->acCloseExecute();
        });
        // An empty search means the picker is closed without a choice. agentSwitchesGrower relies
        // on this to check that the acting user stays the agent.
        on<TfrmEndUser>([this](TfrmEndUser *picker) {
            if (endUserSearch.isEmpty()) {
                picker->acCloseExecute();
                return;
            }
            // The row count is read straight after setText with no wait, so the grid has to be
            // filtered synchronously by the text change. The OK command is then found by its
            // caption "F2 : OK" and triggered.
            picker->edZoek()->setText(endUserSearch);
            endUserRows = picker->grid()->dataRowCount();
            picker->commands()->command(QStringLiteral("F2 : OK"))->trigger();
        });
        // The first Enter narrows the list to the typed name. If that left the picker open, a
        // second Enter takes the current row. userSelectEnterWithOneMatch shows that a single
        // match is taken by the first Enter alone.
        on<TfrmUserSelect>([this](TfrmUserSelect *select) {
            select->edName()->setText(userSelectName);
            QTest::keyClick(select->edName(), Qt::Key_Return);
            if (select->isVisible())
                QTest::keyClick(select->edName(), Qt::Key_Return);
        });
        // The viewer is counted and then rejected, so no test waits on it.
        on<TfrmLocalLog>([this](TfrmLocalLog *log) {
            ++localLogShown;
            log->reject();
        });
    }
    // The number of answered windows of the counted kinds. For example, 2 warnings, 1 text and no
    // log viewer give 3. The sub-user and user pickers are not counted, so tests compare before
    // and after to see whether a key opened a warning, a text or a log viewer.
    int modalCount() const { return int(warnings.size() + texts.size()) + localLogShown; }
};

// The expected enabled state of six menu keys for one account. overviews is page 1 F3 and
// withoutHall is page 1 F6; rights() reads each flag against exactly one MenuButton.
struct Rights {
    bool supply; // page 1 F1
    bool bids;   // page 1 F2
    bool overviews;
    bool logistics; // page 2 F4
    bool logbook;   // page 2 F11
    bool withoutHall;
};

} // namespace

// QTest::addColumn<Rights> and QFETCH can carry the struct as a column of test data only once it
// is registered as a metatype.
Q_DECLARE_METATYPE(Rights)

// Receives the URLs that the desktop would open.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Every URL the desktop was asked to open for the scheme this catcher is registered for, in
    // the order of the requests.
    QList<QUrl> urls;
public slots:
    // This is a slot because setUrlHandler names it as "open" and it is invoked by that name.
    void open(const QUrl &url) { urls << url; }
};

// A single server process serves every test and is started in initTestCase. The logged-on window
// is kept between tests and reused when the next test logs on as the same user, so tests that
// change the page or the filters put them back before they end.
class TestMainWindow : public QObject {
    Q_OBJECT

    KvzServerProcess m_server;
    // The application directory for the whole run. It holds the ini file written in initTestCase
    // and the LOGGING and edi folders that tests look at.
    QTemporaryDir m_appDir;
    std::unique_ptr<TdmKVZClient> m_dm;
    // The window is built from *m_dm, so it has to be released before the data module; logOff
    // keeps that order.
    std::unique_ptr<TfrmMain> m_main;
    std::unique_ptr<MainModals> m_watcher;
    // The user of the live session, or empty after logOff. logOn reuses the session only while
    // this matches and the window still has a User.
    QString m_loggedOn;

    // A direct SQLite connection to the server's database file, opened in initTestCase under the
    // name "server". Tests use it to read expected values and to change data without going through
    // the server.
    QSqlDatabase db() const { return QSqlDatabase::database(QStringLiteral("server")); }
    // Binds the values positionally in list order. A failing prepare or exec marks the test failed
    // and returns only from this helper, so the calling test carries on past the failed statement.
    void sql(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(db());
        QVERIFY2(query.prepare(statement), qPrintable(query.lastError().text()));
        for (const QVariant &value : values)
            query.addBindValue(value);
        QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
    }
    // Returns the first column of the first row. If the statement fails or yields no row, the
    // result is an invalid QVariant, which converts to 0; the "lot > 0" style checks depend on
    // that.
    QVariant sqlValue(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec() || !query.next())
            return {};
        return query.value(0);
    }

    // The window goes first because it was constructed from the data module.
    void logOff()
    {
        m_main.reset();
        m_dm.reset();
        m_loggedOn.clear();
    }
    // A fresh data module and main window logged on as `user` with the real dialog; the newsletter that
    // opens over the shown window is answered and kept by the watcher.
    bool logOn(const QString &user)
    {
        // Makes sure a watcher exists even when the session is reused below, because tests read it
        // after every logOn.
        if (!m_watcher)
            m_watcher = std::make_unique<MainModals>();
        // After closeQuestion answers OK, User is null, so this check forces a new log-on even for
        // the same name.
        if (m_loggedOn == user && m_main && m_main->User)
            return true;
        logOff();
        m_watcher = std::make_unique<MainModals>();
        m_dm = std::make_unique<TdmKVZClient>();
        m_main = std::make_unique<TfrmMain>(*m_dm);
        // The log-on dialog takes the user and the password from these startup arguments, so Login
        // runs without typing.
        Startup::setArguments(
            {QStringLiteral("user=") + user, QStringLiteral("pass=") + KvzServerProcess::demoPassword(user)});
        // Both checks are needed: a cancelled or refused dialog makes Login return false, and a
        // successful return without a User also counts as failure.
        if (!m_main->Login() || !m_main->User)
            return false;
        // arrangeMenuButtons_data gives the button positions for a width of 1024, which is the
        // width used here.
        m_main->resize(1024, 768);
        m_main->show();
        if (!QTest::qWaitForWindowExposed(m_main.get()))
            return false;
        // Every demo account finds the newsletter after log-on.
        if (!QTest::qWaitFor([this] { return m_watcher->texts.size() == 1; }, 20000))
            return false;
        // The user is stored only after the newsletter arrived, so a session that failed halfway
        // is never taken as reusable.
        m_loggedOn = user;
        return true;
    }
    // The window is activated and awaited first because its key actions react only while it is the
    // active window; a key sent to an inactive window would leave the page unchanged.
    void press(int qtKey)
    {
        m_main->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(m_main.get()));
        QTest::keyClick(m_main.get(), Qt::Key(qtKey));
    }
    // kvzctl as the auctioneer (or the user given) against the test server; returns its standard output.
    QString kvzctl(const QStringList &command, const QString &user = QStringLiteral("5001"),
                   int *exitCode = nullptr)
    {
        return m_server.kvzctl(command, user, exitCode);
    }
    // True only when the tool exits with 0. This says nothing about the client having received the
    // message yet, so callers wait with QTRY on the effect.
    bool broadcast(const QString &text)
    {
        int exitCode = -1;
        kvzctl({QStringLiteral("broadcast"), text}, QStringLiteral("5001"), &exitCode);
        return exitCode == 0;
    }
    // Rows of `column` in the data set, all of them.
    static QVariantList columnValues(kit::ClientDataSet &dataSet, const QString &column)
    {
        QVariantList values;
        for (dataSet.first(); !dataSet.eof(); dataSet.next())
            values << dataSet.fieldByName(column).value();
        return values;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        QVERIFY(m_appDir.isValid());
        AppPaths::setAppDir(m_appDir.path());
        QFile ini(m_appDir.filePath(QStringLiteral("Groviq.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write(QStringLiteral("[SERVER]\nipaddress=127.0.0.1\nport=%1\n").arg(m_server.port()).toUtf8());
        ini.close();
        QSqlDatabase server = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("server"));
        server.setDatabaseName(m_server.databasePath());
        QVERIFY(server.open());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:"); // no keyring here: nothing is saved or read
        // The window and kvzctl may be logged on as the same account, and a new session never waits for the
        // server to notice that the previous one ended.
        sql(QStringLiteral("UPDATE tblUsers SET usrmultilogin = 1"));
    }
    void cleanupTestCase()
    {
        // logOff releases the window and then the data module, and only after that is the watcher
        // dropped, so no window can still be open without a handler.
        logOff();
        m_watcher.reset();
    }

    // --- log-on and header

    void loginShowsUserAndNewsletter()
    {
        QVERIFY(logOn(QStringLiteral("1001")));
        // The first text of a fresh watcher is the newsletter that logOn waited for.
        const MainModals::Text &letter = m_watcher->texts.first();
        QCOMPARE(letter.title, QStringLiteral("NIEUWSBRIEF"));
        QCOMPARE(letter.closeCaption, QStringLiteral("AFSLUITEN"));
        QVERIFY(!letter.cancelOffered);
        // The expected body is the active newsletter with the lowest id, read directly from the
        // server's table.
        const QString stored =
            sqlValue(QStringLiteral("SELECT nwlmessage FROM tblNewsletter WHERE nwlactive = 1 "
                                    "ORDER BY nwlid LIMIT 1"))
                .toString();
        QVERIFY(!stored.isEmpty());
        QCOMPARE(letter.text, stored);

        QCOMPARE(m_main->lblApplication()->text(), QStringLiteral("GROVIQ v") + TdmKVZClient::FileVersion());
        QCOMPARE(m_main->lblUser()->text(), QStringLiteral("GEBRUIKER : J.W. VAN DER MEER BLOEMBOLLEN"));
        QCOMPARE(m_main->lblUser()->toolTip(), QStringLiteral("Kweker"));
        QCOMPARE(m_main->lblHelpdesk()->text(), QStringLiteral("HELPDESK : 0252-417700"));
        QVERIFY(!m_main->btnEndUser()->isVisible());
        QCOMPARE(m_main->ActivePage(), 1);
        QCOMPARE(m_main->MaxPhotoSize, 100000);
        QVERIFY(!m_main->lblUpdate()->isVisible()); // the server's version is this one
        QCOMPARE(m_main->trayIcon()->toolTip(), QStringLiteral("MIRVEL BLOEMBOLLEN VEILING\rGROVIQ"));
        QVERIFY(!m_main->trayIcon()->icon().isNull());
        // The log-on is stamped on the server.
        QVERIFY(sqlValue(QStringLiteral("SELECT usrLastLogin FROM tblUsers WHERE usrid = 1001")).isValid());
        QVERIFY(!sqlValue(QStringLiteral("SELECT usrLastLogin FROM tblUsers WHERE usrid = 1001")).isNull());

        // The user's own values come from the user table, not from the log-on answer.
        const TUser &user = *m_main->User;
        QCOMPARE(user.UserID, 1001);
        QCOMPARE(user.Address, QStringLiteral("Zilkerduinweg 112, De Zilk"));
        QCOMPARE(user.TelNr, QStringLiteral("0252-517733"));
        QCOMPARE(user.Email, QStringLiteral("info@vandermeerbollen.example"));
        QCOMPARE(user.Location, QStringLiteral("De Zilk"));
        QVERIFY(user.CanAccept);
        QVERIFY(user.ShowAverageBidPrice);
        QCOMPARE(user.AccountType, 4);
        QCOMPARE(user.LoginAccountType, 4);
        QVERIFY(!user.BlindVeilen);
        // A name with "&" shows it as it is.
        const QString name = m_main->User->Name;
        m_main->User->Name = QStringLiteral("BOLLEN & ZN");
        m_main->ShowUserInfo();
        QCOMPARE(m_main->lblUser()->text(), QStringLiteral("GEBRUIKER : J.W. BOLLEN & ZN"));
        m_main->User->Name = name;
        m_main->ShowUserInfo();
        // "- selecteer kweker" sits 10 pixels right of the user line.
        QCOMPARE(m_main->btnEndUser()->x(), m_main->lblUser()->geometry().right() + 1 + 10);
    }

    // The test works on copies of the logged-on user, so the session itself is never changed.
    void loadUserValuesRefusesUnknownRows()
    {
        QVERIFY(logOn(QStringLiteral("1001")));
        TUser stranger = *m_main->User;
        stranger.UserID = 99999;
        stranger.Name = QStringLiteral("ONVERANDERD");
        // An unknown id is refused and the copy is left as it was, which the next line checks
        // through the unchanged name.
        QVERIFY(!m_dm->LoadUserValues(&stranger, true));
        QCOMPARE(stranger.Name, QStringLiteral("ONVERANDERD"));
        QVERIFY(!m_dm->LoadUserValues(nullptr, true));
        TUser own = *m_main->User;
        own.Name.clear();
        // With its own id and false as second argument, the call fills the cleared name again from
        // the user table.
        QVERIFY(m_dm->LoadUserValues(&own, false));
        QCOMPARE(own.Name, QStringLiteral("VAN DER MEER BLOEMBOLLEN"));
    }

    // --- rights and keys

    void rights_data()
    {
        // userType is the User->UserType expected after log-on, commissionair says whether the
        // grower switch button shows, and accountText is the expected tooltip of the user line.
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("userType");
        QTest::addColumn<Rights>("rights");
        QTest::addColumn<bool>("commissionair");
        QTest::addColumn<QString>("accountText");
        //                                                         F1     F2     F3     LOG    BOEK   HAL
        QTest::newRow("1001 grower") << "1001" << 1 << Rights{true, true, true, false, false, false} << false
                                     << "Kweker";
        QTest::newRow("1002 grower") << "1002" << 1 << Rights{true, true, true, false, false, false} << false
                                     << "Kweker";
        // The buyer account has none of the six keys.
        QTest::newRow("2001 buyer") << "2001" << 4 << Rights{false, false, false, false, false, false}
                                    << false << "Koper";
        // A buyer account of level 2: its log-on level alone opens the first three keys.
        QTest::newRow("3001 agent") << "3001" << 4 << Rights{true, true, true, false, false, false} << true
                                    << "Koper commissionair";
        // The logistics account lacks F2 but has the page 2 keys and the key for lots without a
        // hall.
        QTest::newRow("4001 logistics")
            << "4001" << 3 << Rights{true, false, true, true, true, true} << true << "Logistiek";
        QTest::newRow("5001 auctioneer")
            << "5001" << 6 << Rights{true, true, true, true, true, true} << true << "Veilmeester";
    }
    void rights()
    {
        QFETCH(QString, user);
        QFETCH(int, userType);
        QFETCH(Rights, rights);
        QFETCH(bool, commissionair);
        QFETCH(QString, accountText);
        QVERIFY(logOn(user));
        QCOMPARE(m_main->User->UserType, userType);
        // Each flag is read from one button: page 1 tags 1, 2, 3 and 6, and page 2 tags 4 and 11.
        QCOMPARE(m_main->MenuButton(1, 1)->EnabledForUser(), rights.supply);
        QCOMPARE(m_main->MenuButton(1, 2)->EnabledForUser(), rights.bids);
        QCOMPARE(m_main->MenuButton(1, 3)->EnabledForUser(), rights.overviews);
        QCOMPARE(m_main->MenuButton(2, 4)->EnabledForUser(), rights.logistics);
        QCOMPARE(m_main->MenuButton(2, 11)->EnabledForUser(), rights.logbook);
        QCOMPARE(m_main->MenuButton(1, 6)->EnabledForUser(), rights.withoutHall);
        // Buttons the rights never touch keep their own state.
        QVERIFY(m_main->MenuButton(1, 7)->EnabledForUser());
        QVERIFY(!m_main->MenuButton(1, 8)->EnabledForUser());
        QVERIFY(!m_main->MenuButton(2, 2)->EnabledForUser());
        QCOMPARE(m_main->btnEndUser()->isVisible(), commissionair);
        QCOMPARE(m_main->lblUser()->toolTip(), accountText);

        // The keys act only where the button is enabled.
        m_main->SetActivePage(1);
        // F3 on page 1 opens page 2 only when its button is enabled; otherwise the page stays 1.
        press(Qt::Key_F3);
        QCOMPARE(m_main->ActivePage(), rights.overviews ? 2 : 1);
        m_main->SetActivePage(2);
        // On page 2 F4 leads to page 3 under the same condition.
        press(Qt::Key_F4);
        QCOMPARE(m_main->ActivePage(), rights.logistics ? 3 : 2);
        m_main->SetActivePage(1);
        const int before = m_watcher->modalCount();
        // F6 opens either the list of lots without a hall or a warning, so an enabled key raises
        // modalCount by exactly one either way.
        press(Qt::Key_F6);
        QCOMPARE(m_watcher->modalCount(), before + (rights.withoutHall ? 1 : 0));
        // A click on a disabled button does nothing either.
        m_main->SetActivePage(1);
        // PanelMouseDown is called directly, so this tests the button's own enabled check without
        // any mouse event.
        m_main->MenuButton(1, 3)->PanelMouseDown(Qt::LeftButton);
        QCOMPARE(m_main->ActivePage(), rights.overviews ? 2 : 1);
        // Page 1 is restored because the next row may reuse this session.
        m_main->SetActivePage(1);
    }

    // expected is the page after the key. F12 and Esc on pages 2 to 4 go back to page 1, F4 on
    // page 2 goes to page 3, and F11 on page 3 goes to page 4. The rows marked inert must change
    // nothing and open nothing.
    void navigation_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("expected");
        QTest::newRow("1 F3") << 1 << int(Qt::Key_F3) << 2;
        QTest::newRow("1 F4 newsletter stays") << 1 << int(Qt::Key_F4) << 1;
        QTest::newRow("1 F8 inert") << 1 << int(Qt::Key_F8) << 1;
        QTest::newRow("1 F11 inert") << 1 << int(Qt::Key_F11) << 1;
        QTest::newRow("2 F4") << 2 << int(Qt::Key_F4) << 3;
        QTest::newRow("2 F2 inert") << 2 << int(Qt::Key_F2) << 2;
        QTest::newRow("2 F9 inert") << 2 << int(Qt::Key_F9) << 2;
        QTest::newRow("2 F12") << 2 << int(Qt::Key_F12) << 1;
        QTest::newRow("2 Esc") << 2 << int(Qt::Key_Escape) << 1;
        QTest::newRow("3 F11") << 3 << int(Qt::Key_F11) << 4;
        QTest::newRow("3 F12") << 3 << int(Qt::Key_F12) << 1;
        QTest::newRow("3 Esc") << 3 << int(Qt::Key_Escape) << 1;
        QTest::newRow("4 F5 inert") << 4 << int(Qt::Key_F5) << 4;
        QTest::newRow("4 F4 inert") << 4 << int(Qt::Key_F4) << 4;
        QTest::newRow("4 F11 inert") << 4 << int(Qt::Key_F11) << 4;
        QTest::newRow("4 F12") << 4 << int(Qt::Key_F12) << 1;
        QTest::newRow("4 Esc") << 4 << int(Qt::Key_Escape) << 1;
    }
    // The account with every right is used, so no row fails for lack of a right.
    void navigation()
    {
        QFETCH(int, page);
        QFETCH(int, key);
        QFETCH(int, expected);
        QVERIFY(logOn(QStringLiteral("5001")));
        m_main->SetActivePage(page);
        // Both counts are taken before the key, so the branch below can tell a reopened newsletter
        // from any other window.
        const int modals = m_watcher->modalCount();
        const int texts = int(m_watcher->texts.size());
        press(key);
        QCOMPARE(m_main->ActivePage(), expected);
        // On page 1, F4 is the button that reopens the newsletter, so exactly one new text with
        // the newsletter title is expected and the page stays 1.
        if (page == 1 && key == Qt::Key_F4) {
            QCOMPARE(m_watcher->texts.size(), texts + 1); // "NIEUWSBRIEF HEROPENEN"
            QCOMPARE(m_watcher->texts.last().title, QStringLiteral("NIEUWSBRIEF"));
        } else {
            QCOMPARE(m_watcher->modalCount(), modals);
        }
        // No key in the data may close the window; only F12 and Esc on page 1 do that.
        QVERIFY(m_main->isVisible());
    }

    void closeQuestion_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("F12") << int(Qt::Key_F12);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    // On the first page F12 and Esc ask before closing; cancel keeps everything, OK closes.
    void closeQuestion()
    {
        QFETCH(int, key);
        QVERIFY(logOn(QStringLiteral("1001")));
        m_main->SetActivePage(1);
        // With defaultAnswer false the watcher cancels the question, so the window, the user and
        // the page must all stay as they were.
        m_watcher->defaultAnswer = false;
        press(key);
        QCOMPARE(m_watcher->warnings.last(),
                 CrLf + QStringLiteral("BENT U ZEKER DAT U DE GROVIQ WILT AFSLUITEN?"));
        QVERIFY(m_main->isVisible());
        QVERIFY(m_main->User);
        QCOMPARE(m_main->ActivePage(), 1);

        m_watcher->defaultAnswer = true;
        const int asked = int(m_watcher->warnings.size());
        press(key);
        // The question is asked again, this time with OK, which hides the window and drops User.
        QCOMPARE(m_watcher->warnings.size(), asked + 1);
        QVERIFY(!m_main->isVisible());
        QVERIFY(!m_main->User);
        // logOff clears the stored user name as well, so the next logOn builds a new window
        // instead of using this closed one.
        logOff();
    }

    void localLogKey_data()
    {
        QTest::addColumn<bool>("loggingEnabled");
        QTest::newRow("without the switch") << false;
        QTest::newRow("with the switch") << true;
    }
    // F5 on page 2 is the logging button. Its result depends only on LoggingEnabled, which is set
    // directly here: on, the log viewer opens; off, a warning explains how to switch it on.
    void localLogKey()
    {
        QFETCH(bool, loggingEnabled);
        QVERIFY(logOn(QStringLiteral("1001")));
        m_main->LoggingEnabled = loggingEnabled;
        m_main->SetActivePage(2);
        const int warnings = int(m_watcher->warnings.size());
        const int shown = m_watcher->localLogShown;
        press(Qt::Key_F5);
        if (loggingEnabled) {
            QCOMPARE(m_watcher->localLogShown, shown + 1);
            QCOMPARE(m_watcher->warnings.size(), warnings);
        } else {
            QCOMPARE(m_watcher->localLogShown, shown);
            QCOMPARE(m_watcher->warnings.size(), warnings + 1);
            QCOMPARE(
                m_watcher->warnings.last(),
                CrLf + QStringLiteral("DE LOGGING IS NIET ACTIEF!\r\n\r\nOM DE LOGGING TE ACTIVEREN DIENT U "
                                      "DE PARAMETER \"LOG\" AAN DE SNELKOPPELING VAN DE GROVIQ TOE TE "
                                      "VOEGEN"));
        }
        // Page 1 is restored for the next test that reuses the session.
        m_main->SetActivePage(1);
    }

    // --- the grower's data

    void loadGrowerData_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("subUsers");
        QTest::newRow("grower 1001") << "1001" << false;
        QTest::newRow("agent 3001, level 2") << "3001" << true;
    }
    // The grower's own datasets must be open, filtered on the logged-on id, and must hold only
    // that id's rows. Where a server table maps one to one, the row count must match a direct
    // count on the server.
    void loadGrowerData()
    {
        QFETCH(QString, user);
        QFETCH(bool, subUsers);
        QVERIFY(logOn(user));
        const int id = user.toInt();
        const QString text = QString::number(id);

        // One line per grower dataset: the parameter that carries the id, the provider filter, the
        // column in the loaded rows that holds the producer, and the server table and column to
        // count. A null tableColumn skips the count.
        struct Expected {
            kit::ClientDataSet *dataSet;
            const char *param;
            QString filter;
            const char *producerColumn;
            QString table;
            const char *tableColumn;
        };
        // The packaging relations are filtered on fusProducerID but checked through usfuserid in
        // the rows and in the server table. The transactions have no table to count against.
        const Expected sets[] = {
            {&m_dm->tblSupplyFilteredKweker, "producerid", QStringLiteral("splproducerid=") + text,
             "splproducerid", QStringLiteral("tblSupply"), "splproducerid"},
            {&m_dm->tblFustRelationsFiltered, "producerid", QStringLiteral("fusProducerID=") + text,
             "usfuserid", QStringLiteral("tblUserFustRelations"), "usfuserid"},
            {&m_dm->tblBidsFilteredKweker, "producerid", QStringLiteral("bidproducerid=") + text,
             "bidproducerid", QStringLiteral("tblBids"), "bidproducerid"},
            {&m_dm->tblTransactionsFilteredKweker, "userid", QStringLiteral("producerid=") + text,
             "producerid", QString(), nullptr},
        };
        for (const Expected &set : sets) {
            const QString name = set.dataSet->objectName();
            QVERIFY2(set.dataSet->isActive(), qPrintable(name));
            // The parameter must hold the id as an integer, for example 1001 for the first row.
            QCOMPARE(set.dataSet->params().byName(QString::fromLatin1(set.param)).asInteger(), id);
            QCOMPARE(set.dataSet->providerFilter(), set.filter);
            for (const QVariant &producer :
                 columnValues(*set.dataSet, QString::fromLatin1(set.producerColumn)))
                QCOMPARE(producer.toInt(), id);
            // The count compares the loaded set with SELECT COUNT(*) on the server, which only
            // holds if the provider filter loads every row for that id.
            if (set.tableColumn)
                QCOMPARE(set.dataSet->recordCount(),
                         sqlValue(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE %2 = ?")
                                      .arg(set.table, QString::fromLatin1(set.tableColumn)),
                                  {id})
                             .toInt());
        }
        // FustCount follows the number of loaded packaging relations.
        QCOMPARE(m_main->FustCount, m_dm->tblFustRelationsFiltered.recordCount());
        // Sets shared by all users must also be open after the load. The standard catalog below is
        // not opened by it.
        for (kit::ClientDataSet *shared :
             {&m_dm->tblLocations, &m_dm->tblNewsletter, &m_dm->tblSaleDates, &m_dm->tblUsers,
              &m_dm->SpOverviewActiveConditions, &m_dm->SpOverviewActiveQualities})
            QVERIFY2(shared->isActive(), qPrintable(shared->objectName()));
        QVERIFY(!m_dm->SpOverviewStandardCatalog.isActive());

        // The captions of the load's steps in the order they run, 12 for a grower. The sub-user
        // step is added only for an agent, which makes 13; subUserFailureIsShown expects 13 even
        // when that step fails.
        QStringList steps{
            QStringLiteral("INLADEN AANVOER"),      QStringLiteral("INLADEN FUSTEN"),
            QStringLiteral("INLADEN LOCATIES"),     QStringLiteral("INLADEN NIEUWSBRIEF"),
            QStringLiteral("INLADEN VERKOOPDAGEN"), QStringLiteral("INLADEN GEBRUIKERS"),
            QStringLiteral("INLADEN BIEDINGEN"),    QStringLiteral("INLADEN TRANSACTIES"),
            QStringLiteral("INLADEN KLASSEN"),      QStringLiteral("INLADEN CONDITITIES"),
            QStringLiteral("INLADEN CATALOOG"),     QStringLiteral("CULTIVAR SELECTIE VOORBEREIDEN")};
        if (subUsers)
            steps << QStringLiteral("INLADEN EINDGEBRUIKERS");
        QCOMPARE(m_main->LoadGrowerDataSteps, steps);
        QVERIFY(CultivarSelection()); // made in advance, kept for supply entry
        QVERIFY(!m_dm->tblCultivars.controlsDisabled());
        QCOMPARE(m_dm->SpOverviewSubNrsByUserID.isActive(), subUsers);
        // Agent 3001 has the sub-users 1001 and 1002, in that order.
        if (subUsers)
            QCOMPARE(columnValues(m_dm->SpOverviewSubNrsByUserID, QStringLiteral("snrenduserid")),
                     (QVariantList{1001, 1002}));
        // No progress window may remain once the load is done.
        QVERIFY(!TfrmProgress::current());
    }

    // The sub-users that cannot be read are told to the agent, and the load ends normally.
    void subUserFailureIsShown()
    {
        QVERIFY(logOn(QStringLiteral("3001")));
        // The LOGGING folder is counted first, to show that the failing step adds no file there.
        const int logFiles =
            int(QDir(m_appDir.filePath(QStringLiteral("LOGGING"))).entryList(QDir::Files).size());
        const int warnings = int(m_watcher->warnings.size());
        // Renaming a column that the sub-user query reads makes that query fail on the server. The
        // guard renames it back even if a check below fails.
        sql(QStringLiteral("ALTER TABLE tblSubNrs RENAME COLUMN snractive TO snractive_x"));
        auto restore = qScopeGuard(
            [this] { sql(QStringLiteral("ALTER TABLE tblSubNrs RENAME COLUMN snractive_x TO snractive")); });
        m_main->SetActivePage(1);
        // F7 on page 1 is the reload button, so the whole load runs again.
        press(Qt::Key_F7);
        QCOMPARE(m_watcher->warnings.size(), warnings + 1);
        QCOMPARE(m_main->LoadGrowerDataSteps.size(), 13);
        QVERIFY(!m_dm->SpOverviewSubNrsByUserID.isActive());
        QVERIFY(m_dm->tblSupplyFilteredKweker.isActive());
        QVERIFY(!TfrmProgress::current());
        QCOMPARE(QDir(m_appDir.filePath(QStringLiteral("LOGGING"))).entryList(QDir::Files).size(), logFiles);
    }

    // F7 reads the grower's lots, packaging, bids and transactions again, but not the shared sets that are
    // already open.
    void f7ReloadsGrowerSetsOnly()
    {
        QVERIFY(logOn(QStringLiteral("1001")));
        // The lowest lot id and bid id of 1001 are the rows changed below. If none is found,
        // sqlValue gives 0 and the check after fails.
        const qint64 lot =
            sqlValue(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = 1001"))
                .toLongLong();
        const qint64 bid =
            sqlValue(QStringLiteral("SELECT MIN(bidid) FROM tblBids WHERE bidproducerid = 1001"))
                .toLongLong();
        QVERIFY(lot > 0 && bid > 0);
        const int fusts = m_dm->tblFustRelationsFiltered.recordCount();
        const int transactions = m_dm->tblTransactionsFilteredKweker.recordCount();
        const int locations = m_dm->tblLocations.recordCount();
        QVERIFY(transactions > 0);
        QVERIFY(m_dm->tblUsers.locate(QStringLiteral("usrid"), 1001));
        const QString userName = m_dm->tblUsers.fieldByName(QStringLiteral("usrname")).asString();

        // Changes written behind the server's back: only a fresh read shows them.
        sql(QStringLiteral("UPDATE tblSupply SET splremark = 'OPNIEUW GELEZEN' WHERE splid = ?"), {lot});
        sql(QStringLiteral("UPDATE tblBids SET bidreason = 'OPNIEUW GELEZEN' WHERE bidid = ?"), {bid});
        // A new packaging relation for 1001 must raise the reloaded count by one.
        sql(QStringLiteral(
            "INSERT INTO tblUserFustRelations (usfuserid, usffustid, usfdefault) VALUES (1001, 10, 0)"));
        // One of 1001's transactions is copied with amount 1, so the grower's transaction count
        // grows by exactly one.
        sql(QStringLiteral(
            "INSERT INTO tblTransactions (trasupplyid, trabidid, trabuyerid, traamount, traprice, "
            "trafromhome, trastatus, traBackOffice, traDate) "
            "SELECT trasupplyid, trabidid, trabuyerid, 1, traprice, trafromhome, trastatus, "
            "traBackOffice, traDate FROM tblTransactions WHERE trasupplyid IN "
            "(SELECT splid FROM tblSupply WHERE splproducerid = 1001) LIMIT 1"));
        sql(QStringLiteral("INSERT INTO tblLocations (locdescription) VALUES ('NIEUW DEPOT')"));
        // The sale date with the lowest id gets a new message. Its old message is kept so the
        // guard can write it back.
        const qint64 saleDate = sqlValue(QStringLiteral("SELECT MIN(sldid) FROM tblSaleDates")).toLongLong();
        const QString saleMessage =
            sqlValue(QStringLiteral("SELECT sldmessage FROM tblSaleDates WHERE sldid = ?"), {saleDate})
                .toString();
        sql(QStringLiteral("UPDATE tblSaleDates SET sldmessage = 'GEWIJZIGD' WHERE sldid = ?"), {saleDate});
        // 1 - nwlactive turns every 1 into 0 and every 0 into 1, so a re-read newsletter set would
        // show a different active column.
        sql(QStringLiteral("UPDATE tblNewsletter SET nwlactive = 1 - nwlactive"));
        sql(QStringLiteral("UPDATE tblUsers SET usrname = 'ANDERE NAAM' WHERE usrid = 1001"));
        auto restore = qScopeGuard([this, saleDate, saleMessage] {
            sql(QStringLiteral(
                "UPDATE tblUsers SET usrname = 'VAN DER MEER BLOEMBOLLEN' WHERE usrid = 1001"));
            sql(QStringLiteral("UPDATE tblNewsletter SET nwlactive = 1 - nwlactive"));
            sql(QStringLiteral("UPDATE tblSaleDates SET sldmessage = ? WHERE sldid = ?"),
                {saleMessage, saleDate});
            sql(QStringLiteral("DELETE FROM tblLocations WHERE locdescription = 'NIEUW DEPOT'"));
            sql(QStringLiteral("DELETE FROM tblUserFustRelations WHERE usfuserid = 1001 AND usffustid = 10"));
        });
        // The active flags are captured before the reload so the check afterwards can show the
        // shared newsletter set was not read again.
        const QVariantList activeLetters = columnValues(m_dm->tblNewsletter, QStringLiteral("nwlactive"));

        m_main->SetActivePage(1);
        press(Qt::Key_F7);

        // The grower's sets show the changes made behind the server's back, so they were read
        // again.
        QVERIFY(m_dm->tblSupplyFilteredKweker.locate(QStringLiteral("splid"), lot));
        QCOMPARE(m_dm->tblSupplyFilteredKweker.fieldByName(QStringLiteral("splremark")).asString(),
                 QStringLiteral("OPNIEUW GELEZEN"));
        QVERIFY(m_dm->tblBidsFilteredKweker.locate(QStringLiteral("bidid"), bid));
        QCOMPARE(m_dm->tblBidsFilteredKweker.fieldByName(QStringLiteral("bidreason")).asString(),
                 QStringLiteral("OPNIEUW GELEZEN"));
        QCOMPARE(m_dm->tblFustRelationsFiltered.recordCount(), fusts + 1);
        QCOMPARE(m_main->FustCount, fusts + 1);
        QCOMPARE(m_dm->tblTransactionsFilteredKweker.recordCount(), transactions + 1);

        // The shared sets still hold their earlier values: the new location does not count, the
        // old sale message remains, the active flags are unchanged and the old user name remains.
        QCOMPARE(m_dm->tblLocations.recordCount(), locations);
        QVERIFY(m_dm->tblSaleDates.locate(QStringLiteral("sldid"), saleDate));
        QCOMPARE(m_dm->tblSaleDates.fieldByName(QStringLiteral("sldmessage")).asString(), saleMessage);
        QCOMPARE(columnValues(m_dm->tblNewsletter, QStringLiteral("nwlactive")), activeLetters);
        QVERIFY(m_dm->tblUsers.locate(QStringLiteral("usrid"), 1001));
        QCOMPARE(m_dm->tblUsers.fieldByName(QStringLiteral("usrname")).asString(), userName);
        // A click on the button runs the same reload.
        sql(QStringLiteral("UPDATE tblSupply SET splremark = 'NOG EENS' WHERE splid = ?"), {lot});
        // Tag 7 on page 1 is the reload button.
        m_main->MenuButton(1, 7)->PanelMouseDown(Qt::LeftButton);
        QVERIFY(m_dm->tblSupplyFilteredKweker.locate(QStringLiteral("splid"), lot));
        QCOMPARE(m_dm->tblSupplyFilteredKweker.fieldByName(QStringLiteral("splremark")).asString(),
                 QStringLiteral("NOG EENS"));
        // The remark is set to empty here, not put back to a kept value.
        sql(QStringLiteral("UPDATE tblSupply SET splremark = '' WHERE splid = ?"), {lot});
    }

    // --- the acting grower

    // The agent switches to 1002: the lots are 1002's and Level is 1002's own, without the log-on mapping.
    void agentSwitchesGrower()
    {
        // 1002's level is raised before log-on, so the level shown after the switch can only have
        // come from 1002's own row.
        sql(QStringLiteral("UPDATE tblUsers SET usrLevel = 3 WHERE usrid = 1002"));
        auto restore = qScopeGuard(
            [this] { sql(QStringLiteral("UPDATE tblUsers SET usrLevel = 1 WHERE usrid = 1002")); });
        // logOff forces a new data module and window even if 3001 was logged on already.
        logOff();
        QVERIFY(logOn(QStringLiteral("3001")));
        QVERIFY(m_main->btnEndUser()->isVisible());
        // The agent's own level after log-on; it reappears as LoginLevel after the switch.
        QCOMPARE(m_main->User->Level, 2);

        // Cancelled: nothing changes.
        m_watcher->endUserSearch.clear();
        m_main->btnEndUser()->click();
        QCOMPARE(m_main->User->UserID, 3001);

        // The search text leaves one sub-user, which the watcher then confirms with OK.
        m_watcher->endUserSearch = QStringLiteral("koopman");
        m_main->btnEndUser()->click();
        QCOMPARE(m_watcher->endUserRows, 1);
        const TUser &user = *m_main->User;
        // After the switch the acting user is 1002, while the Login fields keep the agent's id,
        // level and account type.
        QCOMPARE(user.UserID, 1002);
        QCOMPARE(user.LoginUserID, 3001);
        QCOMPARE(user.Level, 3);
        QCOMPARE(user.LoginLevel, 2);
        QCOMPARE(user.LoginAccountType, 1);
        QCOMPARE(user.AccountType, 4);
        QVERIFY(user.BlindVeilen);
        QCOMPARE(user.Name, QStringLiteral("GEBR. KOOPMAN"));
        QCOMPARE(m_main->lblUser()->text(), QStringLiteral("GEBRUIKER : P. GEBR. KOOPMAN"));
        QCOMPARE(m_main->lblUser()->toolTip(), QStringLiteral("Kweker"));
        QVERIFY(m_main->btnEndUser()->isVisible()); // the account stays an agent
        QCOMPARE(m_dm->tblSupplyFilteredKweker.providerFilter(), QStringLiteral("splproducerid=1002"));
        const QVariantList producers =
            columnValues(m_dm->tblSupplyFilteredKweker, QStringLiteral("splproducerid"));
        // The supply set must hold every one of 1002's lots, no more and no less; the isEmpty
        // check below stops the producer loop from passing on an empty set.
        QCOMPARE(
            producers.size(),
            sqlValue(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splproducerid = 1002")).toInt());
        QVERIFY(!producers.isEmpty());
        for (const QVariant &producer : producers)
            QCOMPARE(producer.toInt(), 1002);
        for (const QVariant &producer :
             columnValues(m_dm->tblBidsFilteredKweker, QStringLiteral("bidproducerid")))
            QCOMPARE(producer.toInt(), 1002);
        QCOMPARE(m_dm->tblFustRelationsFiltered.providerFilter(), QStringLiteral("fusProducerID=1002"));
        // logOff leaves no switched session behind for later tests.
        logOff();
    }

    // An agent without sub-users is told so and keeps acting for itself; an account that is no agent is
    // told that first.
    void agentWithoutSubUsers()
    {
        // A new account is created from a password file with one line: the demo password followed
        // by a newline.
        const QString passwordFile = m_appDir.filePath(QStringLiteral("new-3009"));
        QFile file(passwordFile);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write((KvzServerProcess::demoPassword(QStringLiteral("3009")) + QLatin1Char('\n')).toUtf8());
        file.close();
        int exitCode = -1;
        // The account is created only if it does not exist yet, so a second run against the same
        // database does not fail on a duplicate login name.
        if (!sqlValue(QStringLiteral("SELECT COUNT(*) FROM tblUsers WHERE usrloginname = '3009'")).toInt()) {
            kvzctl({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("3009"),
                    QStringLiteral("--name"), QStringLiteral("COMMISSIEHANDEL ZONDER KWEKERS"),
                    QStringLiteral("--type"), QStringLiteral("KOPER"), QStringLiteral("--account-type"),
                    QStringLiteral("1"), QStringLiteral("--level"), QStringLiteral("2"),
                    QStringLiteral("--password-file"), passwordFile},
                   QStringLiteral("5001"), &exitCode);
            QCOMPARE(exitCode, 0);
        }
        // The id is read after the creation so both paths, new account or existing one, yield it.
        const int id =
            sqlValue(QStringLiteral("SELECT usrid FROM tblUsers WHERE usrloginname = '3009'")).toInt();
        QVERIFY(logOn(QStringLiteral("3009")));
        QVERIFY(m_main->btnEndUser()->isVisible());
        const int warnings = int(m_watcher->warnings.size());
        // The account is an agent without sub-users, so the click gives a warning and the acting
        // user stays the account itself.
        m_main->btnEndUser()->click();
        QCOMPARE(m_watcher->warnings.size(), warnings + 1);
        QCOMPARE(m_watcher->warnings.last(), CrLf + QStringLiteral("GEEN SUB-GEBRUIKERS GEVONDEN!"));
        QCOMPARE(m_main->User->UserID, id);

        QVERIFY(logOn(QStringLiteral("1001")));
        // For a grower the button is hidden, so its click handler is called directly to reach the
        // refusal.
        m_main->btnEndUserClick();
        QCOMPARE(m_watcher->warnings.last(),
                 CrLf + QStringLiteral("HUIDIG PROFIEL IS NIET ALS COMMISSIONAIR GEDEFINIEERD!"));
        QCOMPARE(m_main->User->UserID, 1001);
    }

    void userSelect_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("checkSupply");
        QTest::addColumn<bool>("checkTransaction");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<int>("userId");
        // userId is the id the chosen user holds afterwards: 1002 when accepted, 0 when a check
        // refused the choice. checkSupply and checkTransaction are passed to OpenUserSelect and
        // pick which check applies.
        QTest::newRow("grower") << "koopman" << true << false << true << QString() << 1002;
        QTest::newRow("buyer has no supply")
            << "de vries" << true << false << false
            << "VOOR DE GEKOZEN GEBRUIKER KAN GEEN AANVOER WORDEN INGEGEVEN!" << 0;
        QTest::newRow("logistics makes no transaction")
            << "logistiek" << false << true << false
            << "VOOR DE GEKOZEN GEBRUIKER KAN GEEN TRANSACTIE WORDEN AANGEMAAKT!" << 0;
        QTest::newRow("blocked") << "hofmann" << false << false << false
                                 << "DE GEKOZEN GEBRUIKER IS GEBLOKKEERD!" << 0;
    }
    // The user picker: typing a name and Enter narrows the list, Enter on the one row left chooses it; the
    // checks refuse users that cannot take part; afterwards the user table is unfiltered.
    void userSelect()
    {
        QFETCH(QString, search);
        QFETCH(bool, checkSupply);
        QFETCH(bool, checkTransaction);
        QFETCH(bool, result);
        QFETCH(QString, warning);
        QFETCH(int, userId);
        // User 2002 is made inactive for this test, and the guard activates it again.
        sql(QStringLiteral("UPDATE tblUsers SET usractive = 0 WHERE usrid = 2002"));
        auto restore = qScopeGuard(
            [this] { sql(QStringLiteral("UPDATE tblUsers SET usractive = 1 WHERE usrid = 2002")); });
        QVERIFY(logOn(QStringLiteral("5001")));
        // The user table is read again so the data module sees the changed active flag.
        QVERIFY(TdmKVZClient::RefreshDataSet(&m_dm->tblUsers));
        const int warnings = int(m_watcher->warnings.size());
        m_watcher->userSelectName = search;
        std::unique_ptr<TUser> chosen;
        // The watcher types the search name and presses Enter, which runs the picker. The boolean
        // result says whether the choice was accepted.
        QCOMPARE(OpenUserSelect(*m_dm, checkSupply, checkTransaction, chosen, false), result);
        // A user object is returned even when the choice is refused; it then carries id 0.
        QVERIFY(chosen);
        QCOMPARE(chosen->UserID, userId);
        if (result)
            QCOMPARE(chosen->Name, QStringLiteral("GEBR. KOOPMAN"));
        if (warning.isEmpty()) {
            QCOMPARE(m_watcher->warnings.size(), warnings);
        } else {
            QCOMPARE(m_watcher->warnings.size(), warnings + 1);
            QCOMPARE(m_watcher->warnings.last(), CrLf + warning);
        }
        // Neither a filter flag nor filter text may remain after the picker closes.
        QVERIFY(!m_dm->tblUsers.isFiltered());
        QVERIFY(m_dm->tblUsers.filter().isEmpty());
        QVERIFY(m_dm->tblUsers.locate(QStringLiteral("usrid"), 2002)); // blocked users are listed from now on
    }

    // One user left by the search: the first Enter chooses it; with more left it goes into the list.
    void userSelectEnterWithOneMatch_data()
    {
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("one match") << "koopman" << true;
        QTest::newRow("several matches") << "" << false;
    }
    // The window is built directly and made non-modal, so the watcher does not answer it and the
    // first Enter can be tested on its own. The guard removes the user filter in any case.
    void userSelectEnterWithOneMatch()
    {
        QFETCH(QString, search);
        QFETCH(bool, chosen);
        QVERIFY(logOn(QStringLiteral("5001")));
        QVERIFY(TdmKVZClient::RefreshDataSet(&m_dm->tblUsers));
        auto unfilter =
            qScopeGuard([this] { TdmKVZClient::DataSetFilter(&m_dm->tblUsers, QString(), false, true); });
        TfrmUserSelect window(*m_dm);
        window.setModal(false); // the watcher answers modal pickers on its own
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.edName()->setText(search);
        QTest::keyClick(window.edName(), Qt::Key_Return);
        // With one match the window is confirmed and accepted, and tblUsers stands on the chosen
        // row. With an empty search every user stays listed, so the window is rejected and more
        // than one row remains.
        QCOMPARE(window.confirmed(), chosen);
        QCOMPARE(window.result(), chosen ? int(QDialog::Accepted) : int(QDialog::Rejected));
        if (chosen)
            QCOMPARE(m_dm->tblUsers.fieldByName(QStringLiteral("usrid")).asInteger(), 1002);
        else
            QVERIFY(m_dm->tblUsers.recordCount() > 1);
    }

    // The agent's grower search: Down goes into the list, Enter (either key) takes the current grower.
    void endUserSearchKeys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("chosen");
        QTest::newRow("Down") << int(Qt::Key_Down) << false;
        QTest::newRow("Return") << int(Qt::Key_Return) << true;
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << true;
    }
    // A fresh session as the agent makes sure the sub-user set is open and not filtered by an
    // earlier test.
    void endUserSearchKeys()
    {
        QFETCH(int, key);
        QFETCH(bool, chosen);
        logOff();
        QVERIFY(logOn(QStringLiteral("3001")));
        kit::ClientDataSet &subUsers = m_dm->SpOverviewSubNrsByUserID;
        QVERIFY(subUsers.isActive() && !subUsers.isEmpty());
        TfrmEndUser window(*m_dm);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        window.edZoek()->setFocus();
        // keyClicks types the text character by character as a user would, which must leave
        // exactly one row.
        QTest::keyClicks(window.edZoek(), QStringLiteral("koopman"));
        QCOMPARE(window.grid()->dataRowCount(), 1);
        // Down moves focus into the grid and leaves the window open. Return and keypad Enter both
        // choose the current sub-user and close the window.
        QTest::keyClick(window.edZoek(), Qt::Key(key));
        QCOMPARE(window.chosen(), chosen);
        QCOMPARE(window.isVisible(), !chosen);
        if (chosen)
            QCOMPARE(subUsers.fieldByName(QStringLiteral("snrenduserid")).asInteger(), 1002);
        else
            QVERIFY(window.grid()->view()->hasFocus());
        // The filter the search put on the sub-user set is removed, and the session is dropped so
        // the next test starts fresh.
        TdmKVZClient::DataSetFilter(&subUsers, QString(), false, false);
        logOff();
    }

    void userSelectFindsClientNumber()
    {
        QVERIFY(logOn(QStringLiteral("5001")));
        TfrmUserSelect window(*m_dm);
        // Text that is not a number and a negative number get the same warning.
        window.FindClientNumber(QStringLiteral("abc"));
        QCOMPARE(m_watcher->warnings.last(), CrLf + QStringLiteral("GEEN GELDIG KOPER NR INGEGEVEN!"));
        window.FindClientNumber(QStringLiteral("-4"));
        QCOMPARE(m_watcher->warnings.last(), CrLf + QStringLiteral("GEEN GELDIG KOPER NR INGEGEVEN!"));
        window.FindClientNumber(QStringLiteral("98765"));
        QCOMPARE(m_watcher->warnings.last(),
                 CrLf + QStringLiteral("GEBRUIKER 98765 KON NIET WORDEN GEVONDEN!"));
        const int warnings = int(m_watcher->warnings.size());
        // A known number gives no warning and moves tblUsers onto that user's row.
        window.FindClientNumber(QStringLiteral("4001"));
        QCOMPARE(m_watcher->warnings.size(), warnings);
        QCOMPARE(m_dm->tblUsers.fieldByName(QStringLiteral("usrloginname")).asString(),
                 QStringLiteral("4001"));

        window.edName()->setText(QStringLiteral("mirvel"));
        window.edClientNr()->setText(QStringLiteral(" 40 "));
        // The client number is trimmed and the name is upper-cased, so " 40 " becomes '%40%' and
        // "mirvel" becomes '%MIRVEL%'.
        QCOMPARE(window.FilterText(),
                 QStringLiteral("(Upper(usrName) like '%MIRVEL%')  and (Upper(usrLoginName) "
                                "like '%40%') "));
        // The confirm label shows before the filter is applied and is hidden afterwards.
        QVERIFY(window.lblConfirm()->isVisibleTo(&window));
        window.ApplyFilter();
        QVERIFY(!window.lblConfirm()->isVisibleTo(&window));
        QCOMPARE(m_dm->tblUsers.recordCount(), 1);
        window.edName()->setText(QStringLiteral("o'neill"));
        // The apostrophe is doubled inside the SQL literal, so the name stays one quoted value.
        QCOMPARE(window.FilterText(),
                 QStringLiteral("(Upper(usrName) like '%O''NEILL%')  and (Upper(usrLoginName) "
                                "like '%40%') "));
        window.ApplyFilter();
        QCOMPARE(m_dm->tblUsers.recordCount(), 0);
        // With no rows left the OK command is disabled.
        QVERIFY(!window.toolbar()->command(QStringLiteral("F2 : OK"))->isEnabled());
        // The user table is unfiltered again for later tests.
        TdmKVZClient::DataSetFilter(&m_dm->tblUsers, QString(), false, true);
    }

    // --- broadcasts and clocks

    void broadcastsReachTitleAndTradeState()
    {
        QVERIFY(logOn(QStringLiteral("1001")));
        // The listener is the context of every connection below. The two subscriptions are cleared
        // at the end of the test because the listener goes out of scope.
        QObject listener;
        QStringList titles;
        int tradeChanges = 0;
        int endChanges = 0;
        connect(&m_main->context(), &TWindowContext::titleChanged, &listener,
                [&titles](const QString &text) { titles << text; });
        m_main->context().OnTradeStateChange.subscribe(&listener, [&tradeChanges] { ++tradeChanges; });
        m_main->context().OnTradingEndChange.subscribe(&listener, [&endChanges] { ++endChanges; });
        QCOMPARE(m_main->context().TradeState, 0);

        QVERIFY(broadcast(QStringLiteral("NEXTMATCH;12/03/2026 14:30:00")));
        // The title shows the broadcast time shifted by the client's clock offset, while NextMatch
        // keeps the time as sent.
        const QDateTime local = QDateTime(QDate(2026, 3, 12), QTime(14, 30)).addMSecs(m_dm->ClockOffsetMs);
        const QString expected =
            QStringLiteral("EERST VOLGENDE MATCH : ") + local.toString(QStringLiteral("dd-MM-yyyy HH:mm:ss"));
        QTRY_VERIFY_WITH_TIMEOUT(titles.contains(expected), 20000);
        QCOMPARE(m_dm->NextMatch, QDateTime(QDate(2026, 3, 12), QTime(14, 30)));
        // The title is checked only up to the hour, so an offset of a few seconds or minutes does
        // not break the check.
        QVERIFY(m_main->windowTitle().startsWith(QStringLiteral("EERST VOLGENDE MATCH : 12-03-2026 14:")));

        QVERIFY(broadcast(QStringLiteral("APPMODE;3")));
        // Mode 3 gives trade state 2, announced once, and starts the trading timer.
        QTRY_COMPARE_WITH_TIMEOUT(m_main->context().TradeState, 2, 20000);
        QCOMPARE(tradeChanges, 1);
        QCOMPARE(m_dm->ServerMode, 3);
        QVERIFY(m_dm->TradingPeriodMinutes > 0);
        // The period runs from TradingStart to TradingEnd. For example, 20 minutes gives 1200
        // seconds between the two.
        QCOMPARE(m_dm->TradingStart.secsTo(m_dm->TradingEnd), qint64(m_dm->TradingPeriodMinutes) * 60);
        QVERIFY(m_dm->tmrTijdVerhandel.isActive());
        // A tick in the last quarter speeds the timer up; one after the end stops it and tells the end time.
        m_dm->TradingTimerTick(m_dm->TradingStart.addSecs(m_dm->TradingPeriodMinutes * 60 * 8 / 10));
        QCOMPARE(m_dm->tmrTijdVerhandel.interval(), 2000);
        QCOMPARE(endChanges, 1);
        // A tick one second after the end stops the timer and tells the end a second time.
        m_dm->TradingTimerTick(m_dm->TradingEnd.addSecs(1));
        QVERIFY(!m_dm->tmrTijdVerhandel.isActive());
        QCOMPARE(endChanges, 2);
        QVERIFY(m_main->context().TradingEndTime.isValid());

        // Mode 3 again while trading: the state stays 2 and is told again.
        QVERIFY(broadcast(QStringLiteral("APPMODE;3")));
        QTRY_COMPARE_WITH_TIMEOUT(tradeChanges, 2, 20000);
        QCOMPARE(m_main->context().TradeState, 2);
        // The next trading period is reported too.
        QVERIFY(m_dm->tmrTijdVerhandel.isActive());

        QVERIFY(broadcast(QStringLiteral("APPMODE;0")));
        QTRY_COMPARE_WITH_TIMEOUT(m_main->context().TradeState, 0, 20000);
        // Mode 0 ends trading, which is the third state change told.
        QCOMPARE(tradeChanges, 3);
        // Not trading: mode 1 changes nothing that is told.
        QVERIFY(broadcast(QStringLiteral("APPMODE;1")));
        QTRY_COMPARE_WITH_TIMEOUT(m_dm->ServerMode, 1, 20000);
        QCOMPARE(tradeChanges, 3);
        QCOMPARE(m_main->context().TradeState, 0);

        // A command without value, and one the program does not know, change nothing.
        const QDateTime before = m_dm->NextMatch;
        QVERIFY(broadcast(QStringLiteral("MATCH")));
        QVERIFY(broadcast(QStringLiteral("ONBEKEND;1")));
        QVERIFY(broadcast(QStringLiteral("CATALOG;05/01/2027")));
        // The CATALOG broadcast is sent after the two that must change nothing, and the wait is on
        // its date before the two checks that follow.
        QTRY_COMPARE_WITH_TIMEOUT(m_dm->CatalogDate, QDate(2027, 1, 5), 20000);
        QCOMPARE(m_dm->NextMatch, before);
        QCOMPARE(m_dm->ServerMode, 1);
        // The subscriptions are cleared because their lambdas capture locals of this test.
        m_main->context().OnTradeStateChange.clear();
        m_main->context().OnTradingEndChange.clear();
    }

    void bidReachesGrower()
    {
        QVERIFY(logOn(QStringLiteral("1001")));
        // A lot of 1001 that can take a bid: sent on, status 0 or 1, with boxes left.
        const qint64 lot =
            sqlValue(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = 1001 "
                                    "AND splsendtokvz = 1 AND splstatus IN (0, 1) AND splboxes > 0"))
                .toLongLong();
        QVERIFY(lot > 0);
        const int bids = m_dm->tblBidsFilteredKweker.recordCount();
        int exitCode = -1;
        // The bid is placed by buyer 2001 through the control tool, not through this window.
        const QString out = kvzctl({QStringLiteral("bid"), QStringLiteral("--lot"), QString::number(lot),
                                    QStringLiteral("--price"), QStringLiteral("55.5"),
                                    QStringLiteral("--amount"), QStringLiteral("1")},
                                   QStringLiteral("2001"), &exitCode);
        QCOMPARE(exitCode, 0);
        QVERIFY2(out.startsWith(QStringLiteral("bidid=")), qPrintable(out));
        // The output begins with "bidid=", six characters, so mid(6) leaves the number. For
        // example, "bidid=42" gives 42.
        const qint64 bid = out.trimmed().mid(6).toLongLong();
        // The grower's bid set grows without any reload key, so the new bid reached the open
        // window on its own.
        QTRY_COMPARE_WITH_TIMEOUT(m_dm->tblBidsFilteredKweker.recordCount(), bids + 1, 20000);
        QVERIFY(m_dm->tblBidsFilteredKweker.locate(QStringLiteral("bidid"), bid));
        QCOMPARE(m_dm->tblBidsFilteredKweker.fieldByName(QStringLiteral("bidsupplyid")).asInteger(), lot);
        QCOMPARE(m_dm->tblBidsFilteredKweker.fieldByName(QStringLiteral("bidprice")).asFloat(), 55.5);
    }

    // --- reference data

    void qualityCodesToText_data()
    {
        // codes is a semicolon list. Each known code adds CR LF plus its description, while
        // unknown codes and non-numbers add nothing. An item after the last semicolon is not read,
        // as in "12;20", and blanks around a number are ignored.
        QTest::addColumn<QString>("codes");
        QTest::addColumn<QString>("text");
        QTest::newRow("leading separator, class number") << ";12;7;"
                                                         << "\r\nGEPELD";
        QTest::newRow("no closing separator") << "12;7"
                                              << "\r\nGEPELD";
        QTest::newRow("text after the last separator ignored") << "12;20"
                                                               << "\r\nGEPELD";
        QTest::newRow("two qualities") << "12;20;"
                                       << "\r\nGEPELD\r\nBIOLOGISCH (SKAL)";
        QTest::newRow("unknown and not numbers") << "99;abc;;"
                                                 << "";
        QTest::newRow("blanks around a number") << " 21 ;"
                                                << "\r\nBKD GECERTIFICEERD";
        QTest::newRow("empty") << ""
                               << "";
    }
    void qualityCodesToText()
    {
        QFETCH(QString, codes);
        QFETCH(QString, text);
        QVERIFY(logOn(QStringLiteral("1001")));
        QCOMPARE(m_dm->QualityCodesToText(codes), text);
    }

    void lookups()
    {
        QVERIFY(logOn(QStringLiteral("1001")));
        // A negative id and an unknown id both give an empty string.
        QCOMPARE(m_dm->GetQualityDescription(-1), QString());
        QCOMPARE(m_dm->GetQualityDescription(12), QStringLiteral("GEPELD"));
        QCOMPARE(m_dm->GetQualityDescription(4242), QString());
        // Closed, the list is opened again with the user it had.
        m_dm->SpOverviewActiveQualities.close();
        QCOMPARE(m_dm->GetQualityDescription(20), QStringLiteral("BIOLOGISCH (SKAL)"));

        QCOMPARE(m_dm->GetAutoBlind(), QStringLiteral("T"));
        const int withPhoto =
            sqlValue(QStringLiteral("SELECT cltid FROM tblCultivars WHERE cltdescription = 'Strong Gold'"))
                .toInt();
        const int withoutPhoto =
            sqlValue(QStringLiteral("SELECT cltid FROM tblCultivars WHERE cltdescription = 'Apricot Beauty'"))
                .toInt();
        // The photo path comes from the cultivar's row. A cultivar without a photo and a negative
        // id both give an empty string.
        QCOMPARE(m_dm->GetCultivarPhotoLocation(withPhoto), QStringLiteral("productfotos/1_strong_gold.jpg"));
        QCOMPARE(m_dm->GetCultivarPhotoLocation(withoutPhoto), QString());
        QCOMPARE(m_dm->GetCultivarPhotoLocation(-5), QString());
        // The single-cultivar query is closed again after the lookups.
        QVERIFY(!m_dm->spGetCultivar.isActive());

        // The reference tables are open after log-on, the cultivars with their crop and group names.
        for (kit::ClientDataSet *table :
             {&m_dm->tblCountry, &m_dm->tblCultivars, &m_dm->tblDivision, &m_dm->tblEmballage, &m_dm->tblSex,
              &m_dm->tblSize, &m_dm->tblUnits})
            QVERIFY2(table->isActive() && !table->isEmpty(), qPrintable(table->objectName()));
        // The cultivar rows carry joined crop and group names as well.
        QVERIFY(m_dm->tblCultivars.locate(QStringLiteral("cltid"), withPhoto));
        QCOMPARE(m_dm->tblCultivars.fieldByName(QStringLiteral("sexname")).asString(),
                 QStringLiteral("Tulp"));
        QCOMPARE(m_dm->tblCultivars.fieldByName(QStringLiteral("divisionname")).asString(),
                 QStringLiteral("Triumph"));
        // The edi folder must exist under the app directory after log-on.
        QVERIFY(QDir(m_appDir.filePath(QStringLiteral("edi"))).exists());
    }

    // --- commands of the first page

    void supplyWithoutHall()
    {
        // The logistics account has the F6 right on page 1.
        QVERIFY(logOn(QStringLiteral("4001")));
        // The lot is chosen to meet every condition the list applies: auction, sent on, boxes
        // left, status below 2 and a sale date today or later. Clearing its hall location then
        // puts it on the list.
        const qint64 lot =
            sqlValue(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = 1001 AND "
                                    "splauction = 1 AND splsendtokvz = 1 AND splboxes > 0 AND "
                                    "splstatus < 2 AND splselldate >= DATE('now', 'localtime')"))
                .toLongLong();
        QVERIFY(lot > 0);
        sql(QStringLiteral("UPDATE tblSupply SET splhalllocation = '' WHERE splid = ?"), {lot});
        m_main->SetActivePage(1);
        const int texts = int(m_watcher->texts.size());
        press(Qt::Key_F6);
        QCOMPARE(m_watcher->texts.size(), texts + 1);
        const MainModals::Text &list = m_watcher->texts.last();
        QCOMPARE(list.title, QStringLiteral("PARTIJEN ZONDER HAL"));
        QCOMPARE(list.closeCaption, QStringLiteral("AFSLUITEN"));
        QVERIFY(!list.cancelOffered);
        // The text window shows line breaks as they come: CR LF per lot.
        QVERIFY2(list.text.contains(QStringLiteral("PARTIJ NR : %1, KWEKER NR : 1001 , NAAM : VAN DER MEER "
                                                   "BLOEMBOLLEN")
                                        .arg(lot)),
                 qPrintable(list.text));
        // The query behind the list is closed again after the window.
        QVERIFY(!m_dm->spSupplyIdNoHall.isActive());

        // Every lot in its place: the warning instead.
        sql(QStringLiteral("UPDATE tblSupply SET splhalllocation = 'TEST' WHERE TRIM(splhalllocation) = ''"));
        auto restore = qScopeGuard([this] {
            sql(QStringLiteral("UPDATE tblSupply SET splhalllocation = '' WHERE splhalllocation = 'TEST'"));
        });
        const int warnings = int(m_watcher->warnings.size());
        press(Qt::Key_F6);
        QCOMPARE(m_watcher->warnings.size(), warnings + 1);
        QCOMPARE(m_watcher->warnings.last(),
                 CrLf + QStringLiteral("GEEN AANVOER ZONDER HAL LOCATIE GEVONDEN"));
    }

    // --- the text window

    void newsletterWindow()
    {
        QVERIFY(logOn(QStringLiteral("1001")));
        const int texts = int(m_watcher->texts.size());
        // Text made only of blanks and line breaks opens no window and returns false.
        QVERIFY(!ShowNewsletter(QStringLiteral("  \r\n ")));
        QCOMPARE(m_watcher->texts.size(), texts);

        // Title and cancel: "OK" and "F12 : ANNULEER"; F12 answers false, Enter true.
        struct Case {
            int key;
            bool answer;
        };
        // With a title and a cancel offer, F12 answers false, while Return and Escape both answer
        // true.
        for (const Case c :
             {Case{Qt::Key_F12, false}, Case{Qt::Key_Return, true}, Case{Qt::Key_Escape, true}}) {
            QString okCaption;
            bool cancelShown = false;
            QString title;
            bool keyClosed = false;
            // The keys answer this one, before the watcher's own answer to the text window.
            m_watcher->once<TfrmNewsletter>([&](TfrmNewsletter *window) {
                okCaption = window->acClose()->text();
                cancelShown = window->acCancel()->isVisible();
                title = window->pnlTitle()->caption();
                QTest::keyClick(window, Qt::Key(c.key));
                // The window must be closed by the key itself; if it is still open it is rejected
                // so the test does not hang, and keyClosed then fails the check.
                keyClosed = !window->isVisible();
                // Never leave the test waiting on a window the key did not close.
                if (!keyClosed)
                    window->reject();
            });
            const bool answer =
                ShowNewsletter(QStringLiteral("PARTIJ NR : 1"), QStringLiteral("PARTIJEN ZONDER HAL"), true);
            QVERIFY(keyClosed);
            QCOMPARE(answer, c.answer);
            QCOMPARE(okCaption, QStringLiteral("OK"));
            QVERIFY(cancelShown);
            QCOMPARE(title, QStringLiteral("PARTIJEN ZONDER HAL"));
        }
        TfrmNewsletter window;
        // Without the cancel offer the close command reads AFSLUITEN and no cancel shows.
        window.setContent(QStringLiteral("Tulpen tekst"), QStringLiteral("EIGEN TITEL"), false);
        QCOMPARE(window.acClose()->text(), QStringLiteral("AFSLUITEN"));
        QVERIFY(!window.acCancel()->isVisible());
        // The print title ends in today's date in dd-MM-yyyy form.
        QCOMPARE(TfrmNewsletter::printTitle(),
                 QStringLiteral("NIEUWSBRIEF ") +
                     QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")));
        // What AFDRUKKEN sends to a printer, here a PDF file as the print dialog offers it.
        const QString missing = missingTools({"pdftotext"});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
        ReportFolder folder;
        QPrinter pdf(QPrinter::HighResolution);
        pdf.setOutputFormat(QPrinter::PdfFormat);
        pdf.setOutputFileName(folder.pdf(QStringLiteral("nieuwsbrief")));
        window.printTo(&pdf);
        QVERIFY(pdfText(pdf.outputFileName()).contains(QStringLiteral("Tulpen tekst")));
    }

    // --- the program update

    void compareVersions_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<int>("sign");
        QTest::newRow("10 after 2") << "9.1.0.10"
                                    << "9.1.0.2" << 1;
        QTest::newRow("2 before 10") << "9.1.0.2"
                                     << "9.1.0.10" << -1;
        QTest::newRow("missing parts are 0") << "0.1.0"
                                             << "0.1.0.0" << 0;
        QTest::newRow("minor 10") << "1.10"
                                  << "1.9.9.9" << 1;
        QTest::newRow("major first") << "10.0.0.0"
                                     << "9.99.99.99" << 1;
        QTest::newRow("same") << "9.1.0.2"
                              << "9.1.0.2" << 0;
    }
    void compareVersions()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(int, sign);
        // Only the sign of the result is compared, since its size is not fixed. (result > 0) -
        // (result < 0) maps 7 to 1, 0 to 0 and -3 to -1.
        const int result = TfrmMain::CompareVersions(a, b);
        QCOMPARE((result > 0) - (result < 0), sign);
    }

    void updateAcceptance_data()
    {
        // The data is a short script, and digest is the lowercase hex SHA-256 of it, 64 characters
        // long.
        const QByteArray setup("#!/bin/sh\necho setup\n");
        const QByteArray digest = QCryptographicHash::hash(setup, QCryptographicHash::Sha256).toHex();
        QTest::addColumn<QUrl>("url");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QByteArray>("checksum");
        QTest::addColumn<bool>("accepted");
        const QUrl https(QStringLiteral("https://download.mirvel.example/GroviqSetup.exe"));
        // Both a sum-file line, digest plus two blanks and a file name, and a bare digest in upper
        // case are accepted.
        QTest::newRow("https, matching sum file")
            << https << setup << QByteArray(digest + "  GroviqSetup.exe\n") << true;
        QTest::newRow("https, bare upper-case sum") << https << setup << digest.toUpper() << true;
        QTest::newRow("http refused")
            << QUrl(QStringLiteral("http://download.mirvel.example/GroviqSetup.exe")) << setup << digest
            << false;
        QTest::newRow("checksum mismatch") << https << QByteArray(setup + "x") << digest << false;
        QTest::newRow("no checksum") << https << setup << QByteArray() << false;
        // The first 40 of the 64 hex characters are not enough.
        QTest::newRow("short checksum") << https << setup << digest.left(40) << false;
        // An empty download is refused even with the correct digest of empty data.
        QTest::newRow("empty download")
            << https << QByteArray() << QCryptographicHash::hash({}, QCryptographicHash::Sha256).toHex()
            << false;
    }
    void updateAcceptance()
    {
        QFETCH(QUrl, url);
        QFETCH(QByteArray, data);
        QFETCH(QByteArray, checksum);
        QFETCH(bool, accepted);
        QCOMPARE(TfrmMain::UpdateDownloadAcceptable(url, data, checksum), accepted);
    }

    void updateOffer_data()
    {
        QTest::addColumn<QString>("serverVersion");
        QTest::addColumn<bool>("offered");
        QTest::newRow("newer, 10 after 0") << "0.1.0.10" << true;
        QTest::newRow("newer major") << "9.1.0.2" << true;
        QTest::newRow("same, fewer parts") << "0.1.0" << false;
        QTest::newRow("older") << "0.0.99" << false;
        QTest::newRow("empty") << "" << false;
    }
    void updateOffer()
    {
        QFETCH(QString, serverVersion);
        QFETCH(bool, offered);
        QVERIFY(logOn(QStringLiteral("1001")));
        // The server version is written straight into the version table. The guard writes back
        // 0.1.0, which the "same" row shows compares equal to this build.
        sql(QStringLiteral("UPDATE tblVersionInfo SET vnfSupplier = ?"), {serverVersion});
        auto restore =
            qScopeGuard([this] { sql(QStringLiteral("UPDATE tblVersionInfo SET vnfSupplier = '0.1.0'")); });
        // The label is hidden and the timer stopped first, so both states below come from
        // CheckForUpdate alone.
        m_main->lblUpdate()->hide();
        m_main->tmrUpdate()->stop();
        m_main->CheckForUpdate();
        QCOMPARE(m_main->lblUpdate()->isVisibleTo(m_main.get()), offered);
        QCOMPARE(m_main->tmrUpdate()->isActive(), offered);
        if (!offered)
            return;
        QCOMPARE(m_main->lblUpdate()->text(),
                 QStringLiteral("Klik hier voor een update naar versie ") + serverVersion);
        // The link blinks for eight ticks and ends navy.
        QStringList colours;
        // tmrUpdateTimer is called directly for each tick. The colour alternates starting with
        // red, the timer must still run before each tick, and it stops after the eighth.
        for (int tick = 0; tick < 8; ++tick) {
            QVERIFY(m_main->tmrUpdate()->isActive());
            m_main->tmrUpdateTimer();
            colours << m_main->lblUpdate()->styleSheet();
        }
        QVERIFY(!m_main->tmrUpdate()->isActive());
        QCOMPARE(colours.first(), QStringLiteral("color: red;"));
        QCOMPARE(colours.at(1), QStringLiteral("color: navy;"));
        QCOMPARE(colours.last(), QStringLiteral("color: navy;"));
    }

    void updateLink_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<bool>("refused");
        // A URL that is not a package for this system is opened by the desktop, and so is an
        // installer of another kind. A package over plain HTTP is refused.
        QTest::newRow("a page opens in the desktop")
            << "https://download.mirvel.example/groviq/" << true << false;
        QTest::newRow("another system's installer opens as a page")
            << "https://download.mirvel.example/GroviqSetup.exe" << true << false;
        QTest::newRow("package over http refused")
            << QStringLiteral("http://127.0.0.1:9/groviq_0.2.0_%1.deb").arg(TfrmMain::SystemArchitecture())
            << false << true;
    }
    // The link asks first; a page is opened by the desktop and the program runs on; a package that does not
    // come over HTTPS is refused and nothing is written or started.
    void updateLink()
    {
        QFETCH(QString, location);
        QFETCH(bool, opened);
        QFETCH(bool, refused);
        QVERIFY(logOn(QStringLiteral("1001")));
        sql(QStringLiteral("UPDATE tblVersionInfo SET vnfSupplierUrl = ?"), {location});
        auto restore = qScopeGuard([this] {
            sql(QStringLiteral(
                "UPDATE tblVersionInfo SET vnfSupplierUrl = 'https://download.mirvel.example/groviq/'"));
        });
        // The catcher is registered for https only, so an http URL could never reach it. The guard
        // unregisters it again.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); });

        // Cancelled: nothing happens.
        m_watcher->defaultAnswer = false;
        const int warnings = int(m_watcher->warnings.size());
        m_main->lblUpdateClick();
        QCOMPARE(m_watcher->warnings.size(), warnings + 1);
        QVERIFY(m_watcher->warnings.last().startsWith(CrLf +
                                                      QStringLiteral("WENST U DE NIEUWE GROVIQ NU TE "
                                                                     "INSTALLEREN?\r\n\r\nU WORDT STERK")));
        QVERIFY(catcher.urls.isEmpty());

        m_watcher->defaultAnswer = true;
        m_main->lblUpdateClick();
        QCOMPARE(catcher.urls, opened ? QList<QUrl>{QUrl(location)} : QList<QUrl>{});
        // Two questions have been asked by now, one per click, plus the refusal warning when the
        // package came over HTTP.
        QCOMPARE(m_watcher->warnings.size(), warnings + 2 + (refused ? 1 : 0));
        if (refused)
            QCOMPARE(m_watcher->warnings.last(),
                     CrLf +
                         QStringLiteral("DE UPDATE KON NIET VEILIG WORDEN OPGEHAALD EN WORDT NIET GESTART."));
        // No setup file may be written and the window stays open in every row.
        QVERIFY(!QFile::exists(TfrmMain::SetupFileName()));
        QVERIFY(m_main->isVisible());
    }

    void updateKind_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("package");
        const QString base = QStringLiteral("https://download.mirvel.example/groviq/");
        QTest::newRow("package for amd64") << base + QStringLiteral("groviq_0.2.0_amd64.deb") << true;
        QTest::newRow("package for all") << base + QStringLiteral("groviq_0.2.0_all.deb") << true;
        QTest::newRow("upper-case suffix") << base + QStringLiteral("groviq_0.2.0_amd64.DEB") << true;
        QTest::newRow("another architecture") << base + QStringLiteral("groviq_0.2.0_arm64.deb") << false;
        QTest::newRow("no architecture in the name") << base + QStringLiteral("groviq.deb") << false;
        QTest::newRow("windows installer") << base + QStringLiteral("GroviqSetup.exe") << false;
        QTest::newRow("page") << base << false;
        // A package must have .deb, in any case, at the end of the path and an architecture part
        // that matches the one given or reads all. A .deb that appears only in the query does not
        // count.
        QTest::newRow("deb in the query only") << base + QStringLiteral("get?f=groviq_1_amd64.deb") << false;
    }
    void updateKind()
    {
        QFETCH(QString, location);
        QFETCH(bool, package);
        QCOMPARE(TfrmMain::UpdateKindOf(location, QStringLiteral("amd64")) == TfrmMain::UpdateKind::Package,
                 package);
        // With an empty architecture every location is opened as a page.
        QCOMPARE(TfrmMain::UpdateKindOf(location, QString()), TfrmMain::UpdateKind::OpenPage);
    }

    void packageForThisSystem_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("architecture");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("this system") << "groviq" << TfrmMain::SystemArchitecture() << true;
        QTest::newRow("all") << "groviq"
                             << "all" << true;
        // The other architecture is s390x unless this system is s390x, so it always differs from
        // this system's.
        QTest::newRow("another system")
            << "groviq" << (TfrmMain::SystemArchitecture() == QLatin1String("s390x") ? "ppc64el" : "s390x")
            << false;
        QTest::newRow("another package") << "kvz-server" << TfrmMain::SystemArchitecture() << false;
    }
    // The downloaded file itself says what it is: a real package built with dpkg-deb, or not a package.
    void packageForThisSystem()
    {
        QFETCH(QString, name);
        QFETCH(QString, architecture);
        QFETCH(bool, accepted);
        QVERIFY2(!TfrmMain::SystemArchitecture().isEmpty(), "dpkg names no architecture");
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("root/DEBIAN")));
        QFile control(dir.filePath(QStringLiteral("root/DEBIAN/control")));
        QVERIFY(control.open(QIODevice::WriteOnly));
        // The control file names the package and its architecture, which PackageForThisSystem
        // reads back from the built file.
        control.write(QStringLiteral("Package: %1\nVersion: 0.2.0\nArchitecture: %2\nMaintainer: Mirvel "
                                     "<it@mirvel.example>\nDescription: update\n")
                          .arg(name, architecture)
                          .toUtf8());
        control.close();
        const QString deb = dir.filePath(QStringLiteral("update.deb"));
        QProcess build;
        // --root-owner-group makes dpkg-deb store the files as owned by root, so the build needs
        // no root rights.
        build.start(QStringLiteral("dpkg-deb"),
                    {QStringLiteral("--build"), QStringLiteral("--root-owner-group"),
                     dir.filePath(QStringLiteral("root")), deb});
        QVERIFY(build.waitForFinished(60000) && build.exitCode() == 0);
        QString why;
        QCOMPARE(TfrmMain::PackageForThisSystem(deb, &why), accepted);
        // A reason is given exactly when the package is refused.
        QCOMPARE(why.isEmpty(), accepted);

        // A plain script named .deb is no package and is refused with the reason it gives.
        const QString text = dir.filePath(QStringLiteral("setup.deb"));
        QFile plain(text);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("#!/bin/sh\necho setup\n");
        plain.close();
        QVERIFY(!TfrmMain::PackageForThisSystem(text, &why));
        QVERIFY(why.startsWith(QStringLiteral("not a groviq package")));
    }

    // The installer named in Groviq.ini gets the file as one argument, blanks and all, and no shell.
    void handToInstaller()
    {
        QTemporaryDir dir;
        const QString script = dir.filePath(QStringLiteral("installer"));
        const QString seen = dir.filePath(QStringLiteral("seen"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The script writes its argument count and first argument into a .part file and renames it
        // when done. The wait below therefore sees the file only when it is complete.
        file.write(
            QStringLiteral("#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '%1.part' && mv '%1.part' '%1'\n")
                .arg(seen)
                .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(AppPaths::settingsFile());
        QVERIFY(ini.open(QIODevice::ReadOnly));
        // The ini's contents are kept so the guard can write them back after the [UPDATE] section
        // is appended.
        const QByteArray before = ini.readAll();
        ini.close();
        auto restore = qScopeGuard([&] {
            QFile back(AppPaths::settingsFile());
            if (back.open(QIODevice::WriteOnly | QIODevice::Truncate))
                back.write(before);
        });
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Append));
        ini.write(QStringLiteral("\n[UPDATE]\ninstaller=%1\n").arg(script).toUtf8());
        ini.close();

        // The name holds blanks and a semicolon, so any splitting or shell parsing would change
        // the count or the text seen.
        const QString package = dir.filePath(QStringLiteral("groviq update; rm -rf x.deb"));
        QVERIFY(TfrmMain::HandToInstaller(package));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(seen), 30000);
        QFile result(seen);
        QVERIFY(result.open(QIODevice::ReadOnly));
        // The expected text is "1|" followed by the path: exactly one argument, unchanged.
        QCOMPARE(QString::fromUtf8(result.readAll()), QStringLiteral("1|") + package);
    }

    // --- layout and the menu button

    void arrangeMenuButtons_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QPoint>("position");
        // Buttons are 360 by 48: rows 68 pixels apart from 88, columns 20 apart around the centre.
        QTest::newRow("1024 tag 1") << 1024 << 1 << QPoint(142, 88);
        QTest::newRow("1024 tag 6") << 1024 << 6 << QPoint(142, 428);
        QTest::newRow("1024 tag 7") << 1024 << 7 << QPoint(522, 88);
        QTest::newRow("1024 tag 12") << 1024 << 12 << QPoint(522, 428);
        // 1025 / 2 gives 512 in integer division, so the third row of the left column lands at
        // 142, 224, just as with 1024.
        QTest::newRow("odd width halves down") << 1025 << 3 << QPoint(142, 224);
        // At 1280 the centre is 640, so the right column starts at 650. Tag 9 is its third row, at
        // 88 + 2 * 68 = 224.
        QTest::newRow("1280 tag 9") << 1280 << 9 << QPoint(650, 224);
    }
    void arrangeMenuButtons()
    {
        QFETCH(int, width);
        QFETCH(int, tag);
        QFETCH(QPoint, position);
        // A window is built without log-on here, and any logged-on session is dropped first.
        logOff();
        TdmKVZClient dataModule;
        TfrmMain window(dataModule);
        window.resize(width, 768);
        window.ArrangeMenuButtons();
        // The same tag sits at the same position and size on all four pages.
        for (int page = 1; page <= 4; ++page) {
            TQyxMenuButton *button = window.MenuButton(page, tag);
            QVERIFY(button);
            QCOMPARE(button->size(), QSize(360, 48));
            QCOMPARE(button->pos(), position);
        }
        QCOMPARE(window.MenuButtons(1).size(), 12);
        QCOMPARE(window.MenuButtons(4).size(), 12);
    }

    void menuTables()
    {
        logOff();
        TdmKVZClient dataModule;
        TfrmMain window(dataModule);
        const QStringList page1{"AANVOER INGEVEN",
                                "BIEDINGEN INZIEN",
                                "OVERZICHTEN",
                                "NIEUWSBRIEF HEROPENEN",
                                "GEVRAAGD",
                                "AANVOER ZONDER HAL",
                                "GEGEVENS OPNIEUW OPHALEN",
                                "",
                                "",
                                "",
                                "",
                                "AFSLUITEN"};
        const QStringList page2{"EIGEN AANVOER OVERZICHT",
                                "TRANSACTIE OVERZICHT",
                                "INACTIEVE AANVOER OVERZICHT",
                                "LOGISTIEK OVERZICHTEN",
                                "LOGGING",
                                "INZIEN CATALOGUS",
                                "DAGSTAAT VERKOOP",
                                "OPENSTAANDE VRAAG",
                                "",
                                "PERIODEPRIJS PER SOORT",
                                "LOGBOEK",
                                "TERUG NAAR HOOFDMENU"};
        const QStringList page3{"AANVOER ZONDER HAL LOCATIE",
                                "SCAN HAL LOCATIES",
                                "VRACHTBRIEVEN",
                                "AFBOEKEN VRACHTBRIEF",
                                "HAL OVERZICHT",
                                "AANVOER INGEVEN",
                                "KOPERS PER PARTIJ",
                                "AANVOER STORTEN",
                                "AANVOER OPHALEN",
                                "PLANNING KVZ",
                                "MEER OVERZICHTEN",
                                "TERUG NAAR HOOFDMENU"};
        const QStringList page4{"VERKOCHT AANVOER",
                                "AANVOER AANGELEVERD PER DAG",
                                "VRACHTBRIEVEN OVERZICHT",
                                "",
                                "",
                                "",
                                "",
                                "",
                                "",
                                "",
                                "",
                                "TERUG NAAR HOOFDMENU"};
        const QList<QStringList> pages{page1, page2, page3, page4};
        // Every page has twelve slots, tag n carries the shortcut "F<n>", and unused slots have an
        // empty title.
        for (int page = 1; page <= 4; ++page)
            for (int tag = 1; tag <= 12; ++tag) {
                TQyxMenuButton *button = window.MenuButton(page, tag);
                QVERIFY(button);
                QCOMPARE(button->CaptionTitle(), pages.at(page - 1).at(tag - 1));
                QCOMPARE(button->CaptionShortCut(), QStringLiteral("F%1").arg(tag));
            }
        // These enabled states hold before any log-on has applied rights.
        for (int tag = 8; tag <= 11; ++tag)
            QVERIFY(!window.MenuButton(1, tag)->EnabledForUser());
        QVERIFY(!window.MenuButton(2, 2)->EnabledForUser());
        QVERIFY(!window.MenuButton(2, 9)->EnabledForUser());
        QVERIFY(!window.MenuButton(4, 4)->EnabledForUser());
        QVERIFY(window.MenuButton(4, 5)->EnabledForUser());
        QCOMPARE(window.pcKweker()->palette().color(QPalette::Window), QColor(247, 246, 245));
        // Tag 12's action answers both F12 and Escape, which is why the two keys act alike in
        // navigation and closeQuestion.
        QCOMPARE(window.KeyAction(12)->shortcuts(),
                 (QList<QKeySequence>{QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)}));
        QCOMPARE(window.windowTitle(), QStringLiteral("GROVIQ"));
        // The grower switch button and the download bar stay hidden until log-on decides about
        // them.
        QVERIFY(!window.btnEndUser()->isVisibleTo(&window));
        QVERIFY(!window.pbDownload()->isVisibleTo(&window));
    }

    void menuButtonBehaviour()
    {
        TQyxMenuButton button;
        button.resize(360, 48);
        // These are the button's default border, colours and shortcut panel width; later steps
        // compare against these colours.
        QCOMPARE(button.borderWidth(), 2);
        QVERIFY(!button.outerBorder());
        QCOMPARE(button.borderColor(), QColor(247, 246, 245));
        QCOMPARE(button.BorderSelectionColor, QColor(147, 147, 255));
        QCOMPARE(button.BorderDeselectColor, QColor(250, 250, 248));
        QCOMPARE(button.flatColor(), QColor(83, 83, 83));
        QCOMPARE(button.shortcutPanel()->width(), 37);

        int clicks = 0;
        bool lastRight = false;
        int lastValue = -1;
        int actions = 0;
        button.MenuValue = 101;
        // The callback receives the button, its MenuValue and whether the right button was used.
        button.OnMenubuttonClick = [&](TQyxMenuButton *sender, int value, bool right) {
            QCOMPARE(sender, &button);
            ++clicks;
            lastValue = value;
            lastRight = right;
        };
        QObject::connect(button.ActionMenuButton(), &QAction::triggered, [&actions] { ++actions; });
        // A move event carries no pressed buttons, while a press carries the button given. Events
        // are sent straight to the panel, so no real mouse is needed.
        const auto mouse = [](QWidget *target, QEvent::Type type, Qt::MouseButton which) {
            QMouseEvent event(type, QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), which,
                              type == QEvent::MouseMove ? Qt::NoButton : which, Qt::NoModifier);
            QApplication::sendEvent(target, &event);
        };

        button.setCaptionTitle(QStringLiteral("OVERZICHTEN"));
        button.setCaptionShortCut(QStringLiteral("F3"));
        QCOMPARE(button.titlePanel()->text(), QStringLiteral("OVERZICHTEN"));
        QCOMPARE(button.shortcutPanel()->text(), QStringLiteral("F3"));
        // Hovering over a titled button shows the selection colour, and leaving shows the deselect
        // colour.
        mouse(button.titlePanel(), QEvent::MouseMove, Qt::NoButton);
        QCOMPARE(button.borderColor(), QColor(147, 147, 255));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&button, &leave);
        QCOMPARE(button.borderColor(), QColor(250, 250, 248));

        // A left click runs both the callback and the button's action.
        mouse(button.titlePanel(), QEvent::MouseButtonPress, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(lastValue, 101);
        QVERIFY(!lastRight);
        QCOMPARE(actions, 1);
        // A right click tells the click but runs no command.
        mouse(button.shortcutPanel(), QEvent::MouseButtonPress, Qt::RightButton);
        QCOMPARE(clicks, 2);
        QVERIFY(lastRight);
        QCOMPARE(actions, 1);

        // An empty slot turns red under the mouse.
        button.setCaptionTitle(QString());
        mouse(button.shortcutPanel(), QEvent::MouseMove, Qt::NoButton);
        QCOMPARE(button.borderColor(), QColor(Qt::red));

        // A disabled button ignores clicks but still turns red.
        button.setCaptionTitle(QStringLiteral("OVERZICHTEN"));
        // Disabling the button sets the border back to the base colour and greys the caption.
        // Clicks are then ignored by both the callback and the action.
        button.setEnabledForUser(false);
        QCOMPARE(button.borderColor(), QColor(247, 246, 245));
        mouse(button.titlePanel(), QEvent::MouseButtonPress, Qt::LeftButton);
        QCOMPARE(clicks, 2);
        QCOMPARE(actions, 1);
        mouse(button.titlePanel(), QEvent::MouseMove, Qt::NoButton);
        QCOMPARE(button.borderColor(), QColor(Qt::red));
        QVERIFY(button.titlePanel()->styleSheet().contains(QStringLiteral("color: grey")));
        button.setEnabledForUser(true);
        QVERIFY(button.titlePanel()->styleSheet().contains(QStringLiteral("color: black")));
        // The highlight puts its own background colour into the title's style sheet.
        button.setHighLighted(true);
        QVERIFY(button.titlePanel()->styleSheet().contains(QStringLiteral("rgb(245, 213, 99)")));
    }

    // A highlight left behind on the visible page goes when the mouse moves over the page.
    void pageMouseMoveResetsBorders()
    {
        logOff();
        TdmKVZClient dataModule;
        TfrmMain window(dataModule);
        window.resize(1024, 768);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        TQyxMenuButton *button = window.MenuButton(1, 2);
        TQyxMenuButton *hidden = window.MenuButton(2, 2);
        // Both the button on the visible page and the one on the hidden page get a leftover red
        // border.
        button->setBorderColor(Qt::red);
        hidden->setBorderColor(Qt::red);
        QWidget *page = window.pcKweker()->currentWidget();
        // The move is sent to the current page of the stacked widget only.
        QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), page->mapToGlobal(QPointF(2, 2)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(page, &move);
        QCOMPARE(button->borderColor(), button->BorderDeselectColor);
        // The button on the hidden page keeps its red border, so the reset covers only the visible
        // page.
        QCOMPARE(hidden->borderColor(), QColor(Qt::red));
    }
};

// QTEST_MAIN creates the application object that the widgets need, then runs every private slot in
// order.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
