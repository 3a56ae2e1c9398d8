// The log-on dialog against a real kvz-server: every outcome with its message and focus, log-on from the
// command line, the settings file, the address test and the user object the log-on creates.
#include "../auction/kvzserverprocess.h"
#include "modalhandler.h"

#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/frmaanmelden.h"
#include "platform/apppaths.h"
#include "platform/startup.h"
#include "toolkit/qyxtoolbar.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

namespace {

// Every warning is answered OK and kept; the log-on dialog, while modal, notes where the focus went after a
// warning and is ended (Esc) once closeLogon is set.
class LogonModals : public ModalHandler {
public:
    // Set from outside, by a timer or the test. The next poll that finds the log-on dialog as the
    // active modal widget then cancels it.
    bool closeLogon = false;
    // The object name of the log-on dialog's focus widget, taken once, at the first poll after a
    // warning was recorded. It stays empty while no warning was recorded or the dialog has no
    // focus widget.
    QString focusAfterWarning;

    LogonModals()
    {
        // A whileOpen poller runs every 20 ms while the log-on dialog is the active modal widget,
        // and returning false keeps it open. The poller only accepts TfrmAanmelden, so warnings
        // fall through to ModalHandler's built-in answer, which with defaultAnswer true presses
        // OK.
        whileOpen<TfrmAanmelden>([this](TfrmAanmelden *logon) {
            // This can only run once the warning has closed and the log-on dialog is modal again,
            // so it sees the focus that the warning's answer left behind.
            if (!warnings.isEmpty() && focusAfterWarning.isEmpty() && logon->focusWidget())
                focusAfterWarning = logon->focusWidget()->objectName();
            if (!closeLogon)
                return false;
            // Cancelling closes the dialog; returning true tells ModalHandler that the poller
            // closed it.
            logon->acAnnulerenExecute();
            return true;
        });
    }
};

} // namespace

// One server and one program folder serve every test. Each test gets a fresh Groviq.ini, data
// module and empty argument list from init().
class TestAanmelden : public QObject {
    Q_OBJECT

    KvzServerProcess m_server;
    QTemporaryDir m_appDir;
    std::unique_ptr<TdmKVZClient> m_dm;

    // Truncate drops whatever an earlier test wrote. `extra` follows the SERVER section, which is
    // how savedSettings adds a USERINFO section.
    void writeIni(const QString &extra = {})
    {
        QFile ini(m_appDir.filePath(QStringLiteral("Groviq.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(QStringLiteral("[SERVER]\nipaddress=127.0.0.1\nport=%1\n%2")
                      .arg(m_server.port())
                      .arg(extra)
                      .toUtf8());
    }
    // Uses the "server" connection that initTestCase opens on the server's database file; a
    // failing statement is reported with the driver's error text.
    void sql(const QString &statement)
    {
        QSqlDatabase db = QSqlDatabase::database(QStringLiteral("server"));
        QSqlQuery query(db);
        QVERIFY2(query.exec(statement), qPrintable(query.lastError().text()));
    }
    // The old module is destroyed first, which logs it off, and the new one reads Groviq.ini as it
    // is now; savedSettings relies on this when it checks SavedUserName right after rewriting the
    // file.
    void freshDataModule()
    {
        m_dm.reset();
        m_dm = std::make_unique<TdmKVZClient>();
    }

private slots:
    void initTestCase()
    {
        // One server for the whole run. The direct SQLite connection lets rows of outcomes change
        // the users and settings tables and change them back.
        QVERIFY2(m_server.start(KvzServerProcess::withoutLogonThrottle()),
                 qPrintable(m_server.errorString()));
        QVERIFY(m_appDir.isValid());
        AppPaths::setAppDir(m_appDir.path());
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("server"));
        db.setDatabaseName(m_server.databasePath());
        QVERIFY(db.open());
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:"); // no keyring here: nothing is saved or read
    }
    // Resets what tests change: savedSettings and noServer rewrite the ini, commandLine sets
    // arguments, and a logged-on module would otherwise carry over.
    void init()
    {
        writeIni();
        freshDataModule();
        Startup::setArguments({});
    }
    void cleanup() { m_dm.reset(); }

    // `prepare` runs before a row and `undo` after it; an empty string (none) skips either.
    // `message` is the warning text after its leading line break, and `focus` is the object name
    // expected to hold the focus afterwards.
    void outcomes_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("prepare");
        QTest::addColumn<QString>("undo");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString none;
        QTest::newRow("1 unknown user")
            << "9999"
            << "x" << none << none
            << "GEBRUIKER ONBEKEND!\r\nLET OP, DE GEBRUIKERSCODE IS HOOFDLETTERGEVOELIG!"
            << "edUser";
        // The password differs from the "Demo!1001" of rows 5 and 6 only in the case of its first
        // letter, which the message says counts.
        QTest::newRow("2 wrong password") << "1001"
                                          << "demo!1001" << none << none
                                          << "WACHTWOORD INCORRECT!\r\nLET OP, HET WACHTWOORD IS "
                                             "HOOFDLETTERGEVOELIG!"
                                          << "edPassword";
        QTest::newRow("3 blocked") << "1002"
                                   << "Demo!1002"
                                   << "UPDATE tblUsers SET usractive = 0 WHERE usrloginname = '1002'"
                                   << "UPDATE tblUsers SET usractive = 1 WHERE usrloginname = '1002'"
                                   << "GEBRUIKER GEBLOKKEERD."
                                   << "edUser";
        // Deleting the row afterwards takes the setting out again rather than setting it back to
        // 1.
        QTest::newRow("5 system inactive")
            << "1001"
            << "Demo!1001"
            << "INSERT INTO tblSysSettings (sysname, sysvalue) VALUES ('SystemActive', '0')"
            << "DELETE FROM tblSysSettings WHERE sysname = 'SystemActive'"
            << "VEILSYSTEEM MIRVEL INACTIEF."
            << "edPassword";
        // Renaming a column the log-on reads makes the log-on fail on the server, which should
        // give the generic failure message; undo renames it back.
        QTest::newRow("6 server failure")
            << "1001"
            << "Demo!1001"
            << "ALTER TABLE tblUsers RENAME COLUMN usrmultilogin TO usrmultilogin_x"
            << "ALTER TABLE tblUsers RENAME COLUMN usrmultilogin_x TO usrmultilogin"
            << "FOUT BIJ HET AANMELDEN OP VEILSYSTEEM MIRVEL."
            << "edPassword";
    }
    // Outcomes 1-6 show their message, leave the dialog open and set the focus; 5 and 6 leave it where it
    // was (the password field, where F2 was given).
    void outcomes()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, prepare);
        QFETCH(QString, undo);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        if (!prepare.isEmpty())
            sql(prepare);
        // The guard runs undo even when a QCOMPARE below returns early, so a failing row cannot
        // leave a blocked user or an inactive system for the rows after it.
        auto restore = qScopeGuard([&] {
            if (!undo.isEmpty())
                sql(undo);
        });

        TfrmAanmelden dialog(*m_dm);
        dialog.show();
        dialog.edUser()->setText(user);
        dialog.edPassword()->setText(password);
        // Rows 5 and 6 expect the focus to stay where it was, so it is put on the password field
        // first.
        dialog.edPassword()->setFocus();
        // The dialog is shown but not modal, so the poller stays idle here and only the built-in
        // answer acts, recording and confirming the warning.
        LogonModals watcher;
        dialog.acOKExecute();
        // The log-on goes over the network to the server, hence the 20 s limit instead of QTRY's
        // default.
        QTRY_COMPARE_WITH_TIMEOUT(watcher.warnings.size(), 1, 20000);
        QCOMPARE(watcher.warnings.first(), QStringLiteral("\r\n") + message);
        // Polled, because the dialog moves the focus only after the warning has been answered.
        QTRY_COMPARE(dialog.focusWidget()->objectName(), focus);
        QVERIFY(dialog.isVisible());
        // result() 0: the dialog was not accepted.
        QVERIFY(!dialog.result());
        QVERIFY(!m_dm->Connected);
        QVERIFY(!dialog.lblConnect()->isVisible());
    }

    void outcomeAlreadyLoggedOn()
    {
        kit::ClientSocket other;
        // A second connection logs on as 1001 first, so the dialog's attempt with the right
        // password meets an account that is already logged on.
        QVERIFY(m_server.logOn(other, QStringLiteral("1001")));
        TfrmAanmelden dialog(*m_dm);
        dialog.show();
        dialog.edUser()->setText(QStringLiteral("1001"));
        dialog.edPassword()->setText(KvzServerProcess::demoPassword(QStringLiteral("1001")));
        LogonModals watcher;
        dialog.acOKExecute();
        QTRY_COMPARE_WITH_TIMEOUT(watcher.warnings.size(), 1, 20000);
        QCOMPARE(watcher.warnings.first(), QStringLiteral("\r\nGEBRUIKER AL AANGEMELD."));
        QTRY_COMPARE(dialog.focusWidget()->objectName(), QStringLiteral("edUser"));
    }

    // Outcome 0 closes the dialog with a user made from the answer; the socket stays connected.
    void outcomeOk()
    {
        TfrmAanmelden dialog(*m_dm);
        dialog.show();
        dialog.edUser()->setText(QStringLiteral("3001"));
        dialog.edPassword()->setText(KvzServerProcess::demoPassword(QStringLiteral("3001")));
        LogonModals watcher;
        dialog.acOKExecute();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.result(), 20000);
        QVERIFY(!dialog.isVisible());
        QVERIFY(watcher.warnings.isEmpty());
        QVERIFY(m_dm->Connected);
        // takeUser hands over the user created by the log-on; the checks below follow
        // TUser::fromLogon's rules as userFromLogon tests them, with the name in upper case.
        const std::unique_ptr<TUser> user = dialog.takeUser();
        QVERIFY(user);
        QCOMPARE(user->UserID, 3001);
        QCOMPARE(user->LoginUserID, 3001);
        QVERIFY(!user->Name.isEmpty());
        QCOMPARE(user->Name, user->Name.toUpper());
    }

    // A wrong password, then the right one in the same dialog: the server ends the refused connection, yet
    // the refusal shows its own message, and the next attempt logs on.
    void wrongThenRightPassword()
    {
        TfrmAanmelden dialog(*m_dm);
        dialog.show();
        dialog.edUser()->setText(QStringLiteral("2002"));
        dialog.edPassword()->setText(QStringLiteral("fout"));
        LogonModals watcher;
        dialog.acOKExecute();
        QTRY_COMPARE_WITH_TIMEOUT(watcher.warnings.size(), 1, 20000);
        QCOMPARE(
            watcher.warnings.first(),
            QStringLiteral("\r\nWACHTWOORD INCORRECT!\r\nLET OP, HET WACHTWOORD IS HOOFDLETTERGEVOELIG!"));
        // Waits until the server has closed the refused connection, so the second attempt has to
        // connect again.
        QTRY_VERIFY_WITH_TIMEOUT(!m_dm->AstaClientSocket1.isActive(), 20000);
        QVERIFY(dialog.isVisible());

        dialog.edPassword()->setText(KvzServerProcess::demoPassword(QStringLiteral("2002")));
        dialog.acOKExecute();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.result(), 20000);
        // Still one warning: the second attempt showed none.
        QCOMPARE(watcher.warnings.size(), 1);
        QVERIFY(m_dm->Connected);
        QCOMPARE(dialog.takeUser()->UserID, 2002);
    }

    // A server that is not there: the error label names the address, nothing is logged on.
    void noServer()
    {
        QFile::remove(m_appDir.filePath(QStringLiteral("Groviq.ini")));
        QFile ini(m_appDir.filePath(QStringLiteral("Groviq.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // Port 1 on the loopback address is expected to refuse the connection.
        ini.write("[SERVER]\nipaddress=127.0.0.1\nport=1\n");
        ini.close();
        // After the ini is written, so the new data module reads port 1.
        freshDataModule();
        TfrmAanmelden dialog(*m_dm);
        dialog.show();
        dialog.edUser()->setText(QStringLiteral("1001"));
        dialog.acOKExecute();
        // Checked without waiting, so the failed connection must already be shown when acOKExecute
        // returns.
        QVERIFY(dialog.lblError()->isVisible());
        QCOMPARE(dialog.lblError()->text(), QStringLiteral("Aanmelden op 127.0.0.1 mislukt!"));
        QVERIFY(!dialog.lblConnect()->isVisible());
        // F2 is enabled again so the user can retry.
        QVERIFY(dialog.toolbar()->command(QStringLiteral("F2 : AANMELDEN"))->isEnabled());
        // The failed attempt has to leave a log file in the program folder.
        QVERIFY(QFile::exists(m_appDir.filePath(QStringLiteral("LOGGING/Logging 1.txt"))));
    }

    void commandLine_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("loggedOn");
        QTest::newRow("right password") << KvzServerProcess::demoPassword(QStringLiteral("1002")) << true;
        QTest::newRow("wrong password") << QStringLiteral("fout") << false;
    }
    // "user=" and "pass=" log on without a key press; a wrong password leaves the dialog open with the
    // password message until the user ends it.
    void commandLine()
    {
        QFETCH(QString, password);
        QFETCH(bool, loggedOn);
        // The key is written as USER= while the row with the right password expects user 1002, so
        // the key's case must not matter.
        Startup::setArguments(
            {QStringLiteral("-RESTART"), QStringLiteral("USER=1002"), QStringLiteral("pass=") + password});
        LogonModals watcher;
        // A safety net for both rows: after 15 s the dialog is ended, so LoginUser cannot wait
        // forever for a dialog that stays open.
        QTimer::singleShot(15000, &watcher, [&watcher] { watcher.closeLogon = true; });
        // A zero delay starts the check from the event loop that LoginUser runs. Every 50 ms it
        // looks for a recorded focus, which exists once the warning was answered and the dialog
        // polled again, and only then ends the dialog.
        if (!loggedOn)
            QTimer::singleShot(0, &watcher, [&watcher] {
                // End the dialog once the message was answered.
                auto *check = new QTimer(&watcher);
                QObject::connect(check, &QTimer::timeout, &watcher, [&watcher] {
                    if (!watcher.focusAfterWarning.isEmpty())
                        watcher.closeLogon = true;
                });
                check->start(50);
            });
        std::unique_ptr<TUser> user;
        // LoginUser's result must match the row: true only for the right password, with the user
        // handed over through `user`.
        QCOMPARE(LoginUser(*m_dm, true, user), loggedOn);
        if (loggedOn) {
            QVERIFY(watcher.warnings.isEmpty());
            QCOMPARE(user->UserID, 1002);
        } else {
            QCOMPARE(watcher.warnings,
                     QStringList{QStringLiteral("\r\nWACHTWOORD INCORRECT!\r\nLET OP, HET WACHTWOORD IS "
                                                "HOOFDLETTERGEVOELIG!")});
            QCOMPARE(watcher.focusAfterWarning, QStringLiteral("edPassword"));
        }
    }

    void savedSettings_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::newRow("ticked") << true;
        QTest::newRow("not ticked") << false;
    }
    // The settings file keeps the flag and the user name when ticked, clears the name otherwise, and
    // never holds the password.
    void savedSettings()
    {
        QFETCH(bool, tick);
        // An old user name and a password line are planted to show that saving replaces the name
        // and that the password line is neither read nor kept.
        writeIni(QStringLiteral("[USERINFO]\nautosave=1\nusername=oud\npassword=geheim\n"));
        freshDataModule();
        QCOMPARE(m_dm->SavedUserName, QStringLiteral("oud"));
        QVERIFY(m_dm->SavedPassword.isEmpty()); // never read from the file
        const QString password = KvzServerProcess::demoPassword(QStringLiteral("4001"));
        {
            TfrmAanmelden dialog(*m_dm);
            dialog.show();
            dialog.cbAutoSave()->setChecked(tick);
            dialog.edUser()->setText(QStringLiteral("4001"));
            dialog.edPassword()->setText(password);
            dialog.acOKExecute();
            QTRY_VERIFY_WITH_TIMEOUT(dialog.result(), 20000);
        }
        m_dm.reset(); // log off before the next row

        QFile file(m_appDir.filePath(QStringLiteral("Groviq.ini")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray text = file.readAll();
        // Neither the new password nor the planted one may appear anywhere in the file; on failure
        // the file's text is printed.
        QVERIFY2(!text.contains(password.toUtf8()) && !text.contains("geheim"), text.constData());
        QSettings ini(file.fileName(), QSettings::IniFormat);
        QCOMPARE(ini.value(QStringLiteral("USERINFO/autosave")).toBool(), tick);
        QCOMPARE(ini.value(QStringLiteral("USERINFO/username")).toString(),
                 tick ? QStringLiteral("4001") : QString());
        QVERIFY(!ini.contains(QStringLiteral("USERINFO/password")));
        // The save keeps the SERVER section that writeIni wrote.
        QCOMPARE(ini.value(QStringLiteral("SERVER/port")).toInt(), int(m_server.port()));
    }

    // Without a settings file the log-on still works against 127.0.0.1 and no file is created.
    void noSettingsFileIsNotCreated()
    {
        QFile::remove(m_appDir.filePath(QStringLiteral("Groviq.ini")));
        freshDataModule();
        QCOMPARE(m_dm->ServerAddress, QStringLiteral("127.0.0.1"));
        m_dm->SaveLoginSettings(true, QStringLiteral("1001"), QStringLiteral("x"));
        QVERIFY(!QFile::exists(m_appDir.filePath(QStringLiteral("Groviq.ini"))));
    }

    // The rows require four dot-separated groups of digits, each at most 255 and without spaces. A
    // first group of 0 is refused, as are empty or over-long groups and host names, and a group
    // with a leading zero is refused except in the "double zero" row, which must pass.
    void ipv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("address");
        QTest::newRow("plain") << "1.2.3.4" << true;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("zero groups") << "10.0.0.0" << true;
        QTest::newRow("255") << "255.255.255.255" << true;
        QTest::newRow("256") << "10.0.0.256" << false;
        QTest::newRow("leading zero first") << "010.1.1.1" << false;
        QTest::newRow("leading zero third") << "192.168.001.1" << false;
        QTest::newRow("leading zero last") << "1.2.3.04" << false;
        QTest::newRow("double zero") << "1.00.3.4" << true;
        QTest::newRow("first zero") << "0.1.2.3" << false;
        QTest::newRow("two dots") << "1.2.3" << false;
        QTest::newRow("four dots") << "1.2.3.4.5" << false;
        QTest::newRow("empty group") << "1..3.4" << false;
        QTest::newRow("long group") << "1.2222.3.4" << false;
        QTest::newRow("first dot late") << "1234.1.1.1" << false;
        QTest::newRow("empty last") << "1.2.3." << false;
        QTest::newRow("host name") << "veiling.mirvel.nl" << false;
        QTest::newRow("localhost") << "localhost" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << "1.2.3. 4" << false;
    }
    void ipv4()
    {
        QFETCH(QString, text);
        QFETCH(bool, address);
        QCOMPARE(IsIPv4Address(text), address);
    }

    // From the rows: a buyer at level 3 or 4 becomes a grower at level 1 or 2, and a grower at 4
    // drops to 2. A buyer at 2 and an auctioneer at 1 are unchanged.
    void userFromLogon_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("expectedType");
        QTest::addColumn<int>("expectedLevel");
        QTest::newRow("grower level 4") << int(utKweker) << 4 << int(utKweker) << 2;
        QTest::newRow("buyer level 3 becomes grower") << int(utKoper) << 3 << int(utKweker) << 1;
        QTest::newRow("buyer level 4 becomes grower") << int(utKoper) << 4 << int(utKweker) << 2;
        QTest::newRow("buyer level 2 stays buyer") << int(utKoper) << 2 << int(utKoper) << 2;
        QTest::newRow("auctioneer level 1") << int(utVeilmeester) << 1 << int(utVeilmeester) << 1;
    }
    void userFromLogon()
    {
        QFETCH(int, type);
        QFETCH(int, level);
        QFETCH(int, expectedType);
        QFETCH(int, expectedLevel);
        // For every row, LoginLevel keeps the level passed in, both ids equal the passed 7, and
        // the name and initials come back in upper case.
        const TUser user =
            TUser::fromLogon(7, QStringLiteral("de Vries"), QStringLiteral("j."), type, level, true);
        QCOMPARE(user.UserType, expectedType);
        QCOMPARE(user.Level, expectedLevel);
        QCOMPARE(user.LoginLevel, level);
        QCOMPARE(user.UserID, 7);
        QCOMPARE(user.LoginUserID, 7);
        QCOMPARE(user.Name, QStringLiteral("DE VRIES"));
        QCOMPARE(user.Initials, QStringLiteral("J."));
        QVERIFY(user.Intermediair);
    }
};

// Q_OBJECT in a .cpp file needs the generated tst_aanmelden.moc included below it.
QTEST_MAIN(TestAanmelden)
#include "tst_aanmelden.moc"
