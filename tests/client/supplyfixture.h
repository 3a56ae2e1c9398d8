// Supply entry against a real kvz-server with the demo database: a private program folder with Groviq.ini,
// a data module and main window logged on through the real log-on, the window opened as the menu opens it
// (without the modal loop), direct SQL on the server's database file for set-up and read-back, and kvzctl.
#pragma once

#include "../auction/kvzserverprocess.h"
#include "modalhandler.h"

#include "common/frmnewsletter.h"
#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "platform/apppaths.h"
#include "platform/startup.h"
#include "shell/frmmain.h"
#include "supply/frminsertsupply.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

class SupplyFixture {
public:
    KvzServerProcess server;
    QTemporaryDir appDir;
    std::unique_ptr<ModalHandler> modals;
    std::unique_ptr<TdmKVZClient> dm;
    std::unique_ptr<TfrmMain> main;
    std::unique_ptr<TfrmInsertSupply> window;
    QString loggedOn;

    // Server, program folder, database connection; every account may log on twice (window and kvzctl).
    bool start(QString *error, const QStringList &serverArgs = {})
    {
        if (!server.start(serverArgs)) {
            *error = server.errorString();
            return false;
        }
        if (!appDir.isValid()) {
            *error = QStringLiteral("no temporary folder");
            return false;
        }
        AppPaths::setAppDir(appDir.path());
        writeGroviqIni();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("server"));
        db.setDatabaseName(server.databasePath());
        if (!db.open()) {
            *error = db.lastError().text();
            return false;
        }
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:"); // no keyring: nothing is saved or read
        exec(QStringLiteral("UPDATE tblUsers SET usrmultilogin = 1"));
        modals = std::make_unique<ModalHandler>();
        modals->on<TfrmNewsletter>([](TfrmNewsletter *letter) { letter->acCloseExecute(); });
        return true;
    }
    void writeGroviqIni()
    {
        QFile ini(appDir.filePath(QStringLiteral("Groviq.ini")));
        if (ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
            ini.write(QStringLiteral("[SERVER]\nipaddress=127.0.0.1\nport=%1\n").arg(server.port()).toUtf8());
    }
    void stop()
    {
        logOff();
        modals.reset();
        QSqlDatabase::database(QStringLiteral("server")).close();
    }

    void logOff()
    {
        window.reset();
        main.reset();
        dm.reset();
        loggedOn.clear();
    }
    // Logs on as `user` (fresh data module and main window) unless that user is logged on already;
    // `arguments` go to the command line beside user= and pass=.
    bool logOn(const QString &user, const QStringList &arguments = {})
    {
        if (loggedOn == user && main && main->User)
            return true;
        logOff();
        dm = std::make_unique<TdmKVZClient>();
        main = std::make_unique<TfrmMain>(*dm);
        Startup::setArguments(QStringList{QStringLiteral("user=") + user,
                                          QStringLiteral("pass=") + KvzServerProcess::demoPassword(user)} +
                              arguments);
        if (!main->Login() || !main->User)
            return false;
        main->resize(1024, 768);
        main->show();
        if (!QTest::qWaitForWindowExposed(main.get()))
            return false;
        loggedOn = user;
        return true;
    }
    // A new supply entry window, prepared and shown as OpenInsertSupply does, but not modal.
    TfrmInsertSupply *openWindow()
    {
        window.reset();
        window = std::make_unique<TfrmInsertSupply>(*dm, main->context());
        window->PrepareOpening();
        window->FullScreen = false;
        window->resize(1280, 960);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        return window.get();
    }

    // --- the server's database
    QSqlDatabase db() const { return QSqlDatabase::database(QStringLiteral("server")); }
    bool exec(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(db());
        if (!query.prepare(statement)) {
            qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            return false;
        }
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec()) {
            qWarning("%s: %s", qPrintable(statement), qPrintable(query.lastError().text()));
            return false;
        }
        return true;
    }
    QVariant value(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        if (!query.exec() || !query.next())
            return {};
        return query.value(0);
    }
    // One row as column name (lower case) -> value; empty when there is none.
    QVariantMap row(const QString &statement, const QVariantList &values = {})
    {
        QSqlQuery query(db());
        query.prepare(statement);
        for (const QVariant &value : values)
            query.addBindValue(value);
        QVariantMap result;
        if (!query.exec() || !query.next())
            return result;
        const QSqlRecord record = query.record();
        for (int i = 0; i < record.count(); ++i)
            result.insert(record.fieldName(i).toLower(), query.value(i));
        return result;
    }

    // A copy of one of grower 1001's demo lots on `day` with the given columns changed.
    int makeLot(const QDate &day, const QVariantMap &overrides = {})
    {
        const int template_ =
            value(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = 1001")).toInt();
        const int id = value(QStringLiteral("SELECT MAX(splid) FROM tblSupply")).toInt() + 1;
        if (!exec(QStringLiteral("CREATE TEMP TABLE lotcopy AS SELECT * FROM tblSupply WHERE splid = ?"),
                  {template_}))
            return -1;
        exec(QStringLiteral("UPDATE lotcopy SET splid = ?, splglobalid = ?"),
             {id, QUuid::createUuid().toString(QUuid::Id128).toUpper()});
        exec(QStringLiteral("INSERT INTO tblSupply SELECT * FROM lotcopy"));
        exec(QStringLiteral("DROP TABLE lotcopy"));
        QVariantMap values{{QStringLiteral("splsendtokvz"), 0},
                           {QStringLiteral("splboxes"), 5},
                           {QStringLiteral("splboxcontent"), 250},
                           {QStringLiteral("splRest"), 0},
                           {QStringLiteral("splBlind"), 0},
                           {QStringLiteral("splselldate"),
                            QDateTime(day, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))}};
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            values.insert(it.key(), it.value());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            exec(QStringLiteral("UPDATE tblSupply SET %1 = ? WHERE splid = ?").arg(it.key()),
                 {it.value(), id});
        return id;
    }
    // A fresh window showing `day`, with the lot under the cursor.
    bool openOnLot(const QDate &day, int lotId)
    {
        if (!openWindow())
            return false;
        window->ReloadSupply();
        window->dtSellDate()->setDate(day);
        modals->clear();
        TQyxGrid *grid = window->cxGridSupply();
        const int column = grid->columnIndex(QStringLiteral("splid"));
        for (int row = 0; row < grid->dataRowCount(); ++row)
            if (grid->displayText(row, column) == QString::number(lotId)) {
                grid->setFocusedRow(row);
                grid->selectOnlyFocused();
                window->SupplySelectionChanged();
                return window->SupplySet()->fieldByName(QStringLiteral("splid")).asInteger() == lotId;
            }
        return false;
    }

    // kvzctl as `user` against the test server; its standard output.
    QString kvzctl(const QStringList &command, const QString &user, int *exitCode = nullptr)
    {
        return server.kvzctl(command, user, exitCode);
    }
};
