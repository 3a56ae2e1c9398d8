// "OPENSTAANDE VRAAG VAN KOPERS": the grower answers buyers' supply requests against a real kvz-server; what
// was sent is read back from the server's database.
#include "locallog.h"
#include "supplyfixture.h"

#include "common/frminputboxfloat.h"
#include "toolkit/qyxmenubutton.h"
#include "trading/frmsupplyrequest.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>
#include <QScopeGuard>

class TestSupplyRequest : public QObject {
    Q_OBJECT
    SupplyFixture f;
    // Holds the one window the tests share. It is replaced by openWindow, and it is dropped before
    // f.stop in cleanupTestCase and before the menu opens its own window in menuKeys.
    std::unique_ptr<TfrmSupplyRequest> m_window;

    TfrmSupplyRequest *w() const { return m_window.get(); }

    // A fresh window, prepared and shown as OpenSupplyRequest does, but not modal.
    bool openWindow()
    {
        // The old window is destroyed before the new one is built. Without this, the assignment
        // below would construct the new window while the old one still stood on the same f.dm data
        // sets.
        m_window.reset();
        m_window = std::make_unique<TfrmSupplyRequest>(*f.dm, f.main->context());
        m_window->PrepareOpening();
        // A fixed 1280x960 window, not full screen, so the grid and its footers are laid out the
        // same on every run.
        m_window->FullScreen = false;
        m_window->resize(1280, 960);
        m_window->show();
        // Returns false instead of failing here; initTestCase, layout and menuKeys wrap the call
        // in QVERIFY.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            return false;
        // Activated so that key clicks such as F5 and F8 reach the window's shortcuts.
        m_window->activateWindow();
        return QTest::qWaitForWindowActive(m_window.get());
    }
    // An open request of buyer 2001 like the first demo request, at `price` with `counter` as the growers'
    // price so far.
    int makeRequest(double price, double counter = 0)
    {
        // The lowest srqid is used as a template row. If the table were empty, source would be 0,
        // the INSERT … SELECT would copy nothing, and the MAX below would not name a new request.
        const int source = f.value(QStringLiteral("SELECT MIN(srqid) FROM tblSupplyRequest")).toInt();
        // Status 0 keeps the copy open, with 12 boxes of 250. For example, makeRequest(1.50, 1.80)
        // stores price 1.50, srqPriceSupplier 1.80 and supplier 1002, while makeRequest(1.50)
        // stores counter 0 and supplier 0.
        f.exec(
            QStringLiteral(
                "INSERT INTO tblSupplyRequest (srquserid, srqcondition, srqcultivar, srqunit, srqemballage, "
                "srqsex, srqdivision, srqsize, srqstatus, srqrequestdate, srqquality, srqLastDeliveryDate, "
                "srqPrice, srqLocation, srqFusten, srqInhoud, srqPriceSupplier, srqLotnumber, srqSupplierID) "
                "SELECT 2001, srqcondition, srqcultivar, srqunit, srqemballage, srqsex, srqdivision, "
                "srqsize, 0, "
                "srqrequestdate, srqquality, srqLastDeliveryDate, ?, 'Lisse', 12, 250, ?, 0, ? "
                "FROM tblSupplyRequest WHERE srqid = ?"),
            {price, counter, counter > 0 ? 1002 : 0, source});
        // The inserted row is taken to be the highest srqid, since the test is the only writer
        // here.
        return f.value(QStringLiteral("SELECT MAX(srqid) FROM tblSupplyRequest")).toInt();
    }
    // The window reloaded and standing on the request.
    bool select(int request)
    {
        // Reloads first, so a request inserted after the last load can be found. The method is
        // true only when the data set locates the id and the window reports it as its current
        // request.
        w()->RefreshSupplyRequests();
        return TdmKVZClient::LocateValue(&f.dm->SpOverviewSupplyRequest, QStringLiteral("srqid"), request) &&
               w()->CurrentRequestId() == request;
    }
    // "status/counter price/supplier" of the request.
    QString requestState(int request)
    {
        // The result reads, for example, "1/1.50/1001": status, the growers' price to two
        // decimals, and the supplier id.
        const QVariantMap row = f.row(
            QStringLiteral(
                "SELECT srqstatus, srqPriceSupplier, srqSupplierID FROM tblSupplyRequest WHERE srqid = ?"),
            {request});
        return QStringLiteral("%1/%2/%3")
            .arg(row.value(QStringLiteral("srqstatus")).toInt())
            .arg(row.value(QStringLiteral("srqpricesupplier")).toDouble(), 0, 'f', 2)
            .arg(row.value(QStringLiteral("srqsupplierid")).toInt());
    }
    // A lot made from a request is recognised by its remark "VRAAG <id>", so a taken request gives
    // 1 and an untaken one gives 0.
    int lotsFor(int request)
    {
        return f
            .value(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splremark = ?"),
                   {QStringLiteral("VRAAG %1").arg(request)})
            .toInt();
    }
    // Counts only sales to buyer 2001, the buyer that makeRequest puts on every request.
    int salesFor(int request)
    {
        return f
            .value(QStringLiteral("SELECT COUNT(*) FROM tblTransactions t JOIN tblSupply s ON s.splid = "
                                  "t.trasupplyid WHERE s.splremark = ? AND t.trabuyerid = 2001"),
                   {QStringLiteral("VRAAG %1").arg(request)})
            .toInt();
    }
    // The number input box: what it proposed goes to `proposed`; `entered` is typed over it, then OK.
    void answerInputBox(QString *proposed, const QString &entered)
    {
        // The handler runs on the next input box only, while the triggering action is still inside
        // its modal call, so the local that `proposed` points to is still alive. A null `entered`
        // keeps the box's own proposal.
        f.modals->once<TfrmInputBoxFloat>([proposed, entered](TfrmInputBoxFloat *box) {
            *proposed = box->jveInput()->text();
            if (!entered.isNull())
                box->jveInput()->setText(entered);
            box->acOKExecute();
        });
    }
    // This is the confirmation text F4 is expected to show: it announces a new lot and a
    // transaction. It is upper-cased so it can be compared with f.modals->warnings.
    static QString acceptQuestion(double price)
    {
        return (QStringLiteral(
                    "\r\nDoor uw vraagprijs gelijk te stellen aan de geboden prijs zal er direct een "
                    "nieuwe partij en een transactie worden aangemaakt!\r\n\r\nBent u zeker dat u "
                    "akkoord gaat met de prijs van ") +
                TfrmSupplyRequest::PriceText(price))
            .toUpper();
    }
    // F5 shows this variant when the typed price equals the buyer's price. It mentions only the
    // transaction.
    static QString counterQuestion(double price)
    {
        return (QStringLiteral(
                    "\r\nDoor uw vraagprijs gelijk te stellen aan de geboden prijs zal er direct een "
                    "transactie worden gemaakt.\r\n\r\nBent u zeker dat u akkoord gaat met de prijs "
                    "van ") +
                TfrmSupplyRequest::PriceText(price))
            .toUpper();
    }

private slots:
    // The server is started and grower 1001 logs on once. Every test then shares that session and
    // the one window.
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        QVERIFY(f.logOn(QStringLiteral("1001")));
        QVERIFY(openWindow());
    }
    // The window goes first so that it is destroyed while the data module and server still run.
    void cleanupTestCase()
    {
        m_window.reset();
        f.stop();
    }
    // Drops any handler a failed test left behind, so each test starts with no pending modal
    // answers.
    void init()
    {
        f.modals->clear();
        QVERIFY(f.modals->finished());
    }

    void looks()
    {
        TQyxGrid *grid = w()->cxGrid();
        QStringList captions;
        QStringList hidden;
        for (const TQyxGridColumn &column : grid->columns()) {
            captions << column.caption;
            if (!column.visible)
                hidden << column.fieldName;
        }
        QCOMPARE(captions, (QStringList{"KOPER NR", "KOPER NAAM", "AFLEVER LOCATIE", "CULTIVAR", "GROEP",
                                        "MAAT", "KLASSE", "KWALITEIT", "FUSTEN", "INHOUD", "PRIJS",
                                        "KWEKER NR", "KWEKER NAAM", "PRIJS KWEKER"}));
        QCOMPARE(hidden, (QStringList{"KOPERNR", "KOPERNAAM", "KWEKERNR", "KWEKERNAAM"}));
        QStringList commands;
        // Commands are recognised by the "Fn : NAME" form of their text.
        for (QAction *action : w()->findChildren<QAction *>())
            if (action->text().contains(QLatin1String(" : ")))
                commands << action->text();
        for (const char *caption :
             {"F2 : AFDRUKKEN", "F3 : EXPORT EXCEL", "F4 : ACCEPTEER BIEDPRIJS", "F5 : PLAATS TEGENBOD",
              "F6 : VERVERSEN", "F7 : VERWIJDEREN", "F8 : LAY-OUT", "F12 : AFSLUITEN"})
            QVERIFY2(commands.contains(QString::fromLatin1(caption)), caption);
        QVERIFY(w()->acAccept()->isEnabled());
        QVERIFY(w()->acCounterOffer()->isEnabled());
        // Delete stays disabled for a grower, while accept and counter offer are enabled.
        QVERIFY(!w()->acDelete()->isEnabled());
        QStringList menu;
        for (QAction *entry : w()->pmGrid()->actions())
            menu << entry->text();
        QCOMPARE(menu, (QStringList{"ACCEPTEER BIEDPRIJS", "PLAATS TEGENBOD"}));

        // The demo's requests, with the footers over them; a grower never receives who asked.
        w()->RefreshSupplyRequests();
        QVERIFY(grid->dataRowCount() >= 2);
        QVERIFY(grid->footerText(grid->columnIndex(QStringLiteral("srqPrice"))).startsWith("GEMIDDELD = "));
        QVERIFY(!grid->footerText(grid->columnIndex(QStringLiteral("srqFusten"))).isEmpty());
        // The buyer's name column stays blank on every row, even though it is hidden.
        for (int row = 0; row < grid->dataRowCount(); ++row)
            QVERIFY(grid->displayText(row, grid->columnIndex(QStringLiteral("KOPERNAAM"))).isEmpty());
    }

    // Taking the buyer's price by both routes, F4 or F5 with that same price, each answered yes
    // and no.
    void takeBuyersPrice_data()
    {
        QTest::addColumn<bool>("viaCounterOffer");
        QTest::addColumn<bool>("confirm");
        QTest::newRow("F4, confirmed") << false << true;
        QTest::newRow("F4, declined") << false << false;
        QTest::newRow("F5 with the buyer's price, confirmed") << true << true;
        QTest::newRow("F5 with the buyer's price, declined") << true << false;
    }
    void takeBuyersPrice()
    {
        QFETCH(bool, viaCounterOffer);
        QFETCH(bool, confirm);
        const int request = makeRequest(1.50);
        QVERIFY(select(request));
        // The single confirmation question is answered with `confirm`.
        f.modals->answers = {confirm};
        QString proposed;
        if (viaCounterOffer) {
            // No counter price exists yet, so the box proposes the buyer's 1.50. Keeping it makes
            // the counter equal the buyer's price, which leads to counterQuestion.
            answerInputBox(&proposed, QString());
            w()->acCounterOffer()->trigger();
            QCOMPARE(proposed, TfrmInputBoxFloat::formatValue(1.50));
            QCOMPARE(f.modals->warnings, QStringList{counterQuestion(1.50)});
        } else {
            w()->acAccept()->trigger();
            QCOMPARE(f.modals->warnings, QStringList{acceptQuestion(1.50)});
        }
        QVERIFY(f.modals->finished());
        QVERIFY(!w()->Busy());
        // Confirmed gives one lot and one sale, status 1 and grower 1001 as supplier. Declined
        // leaves the request untouched at 0/0.00/0.
        QCOMPARE(lotsFor(request), confirm ? 1 : 0);
        QCOMPARE(salesFor(request), confirm ? 1 : 0);
        QCOMPARE(requestState(request), confirm ? QStringLiteral("1/1.50/1001") : QStringLiteral("0/0.00/0"));
        if (confirm) {
            const QVariantMap lot = f.row(QStringLiteral("SELECT splproducerid, splboxes, splboxesoriginal, "
                                                         "splsaleprice FROM tblSupply WHERE splremark = ?"),
                                          {QStringLiteral("VRAAG %1").arg(request)});
            QCOMPARE(lot.value(QStringLiteral("splproducerid")).toInt(), 1001);
            // All 12 boxes of the request (srqFusten) are sold at once, so none are left.
            QCOMPARE(lot.value(QStringLiteral("splboxes")).toInt(), 0);
            QCOMPARE(lot.value(QStringLiteral("splboxesoriginal")).toInt(), 12);
            QCOMPARE(lot.value(QStringLiteral("splsaleprice")).toDouble(), 1.50);
            // Taken: the reloaded list no longer shows it.
            QVERIFY(!f.dm->SpOverviewSupplyRequest.locate(QStringLiteral("srqid"), request));
        }
    }

    // Counter offers that stay open. The first row types "1,60" with a comma. The second keeps the
    // proposed 1.80 and replaces supplier 1002 with 1001. The third types "1.7", which is below
    // the earlier counter.
    void counterOffer_data()
    {
        QTest::addColumn<double>("price");
        QTest::addColumn<double>("counter");
        QTest::addColumn<QString>("entered");
        QTest::addColumn<double>("proposed");
        QTest::addColumn<QString>("state");
        QTest::newRow("own price above the buyer's") << 1.50 << 0.0 << "1,60" << 1.50 << "0/1.60/1001";
        QTest::newRow("counter price kept as proposed") << 1.50 << 1.80 << QString() << 1.80 << "0/1.80/1001";
        QTest::newRow("lower than an earlier counter") << 1.50 << 1.80 << "1.7" << 1.80 << "0/1.70/1001";
    }
    void counterOffer()
    {
        QFETCH(double, price);
        QFETCH(double, counter);
        QFETCH(QString, entered);
        QFETCH(double, proposed);
        QFETCH(QString, state);
        const int request = makeRequest(price, counter);
        QVERIFY(select(request));
        QString shown;
        answerInputBox(&shown, entered);
        w()->acCounterOfferExecute();
        QVERIFY(f.modals->finished());
        QCOMPARE(shown, TfrmInputBoxFloat::formatValue(proposed));
        // A counter price that differs from the buyer's asks nothing, so no warning is recorded.
        QVERIFY2(f.modals->warnings.isEmpty(), qPrintable(f.modals->warnings.join('|')));
        QCOMPARE(requestState(request), state);
        QCOMPARE(lotsFor(request), 0);
        // Still open, still the current row after the reload.
        QCOMPARE(w()->CurrentRequestId(), request);
        // The middle field of the state gives the growers' price the reloaded data set must hold,
        // for example "0/1.60/1001" gives 1.60.
        QCOMPARE(f.dm->SpOverviewSupplyRequest.fieldByName(QStringLiteral("srqPriceSupplier")).asFloat(),
                 state.section('/', 1, 1).toDouble());
    }

    // Cancel through the real F5 key; the window is re-activated first so the key reaches it.
    void cancelledInputBox()
    {
        const int request = makeRequest(2.00);
        QVERIFY(select(request));
        w()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w()));
        f.modals->once<TfrmInputBoxFloat>([](TfrmInputBoxFloat *box) { box->acCancelExecute(); });
        QTest::keyClick(w(), Qt::Key_F5);
        QVERIFY(f.modals->finished());
        // Only the input box appeared: no confirmation and no error message followed the cancel.
        QCOMPARE(f.modals->handled, QStringList{QStringLiteral("TfrmInputBoxFloat")});
        QCOMPARE(requestState(request), QStringLiteral("0/0.00/0"));
        QVERIFY(!w()->Busy());
        // Refresh is enabled again, so the window is not left blocked.
        QVERIFY(w()->acRefresh()->isEnabled());
    }

    // A refresh keeps the current request and its grid row. Once the request leaves the list, the
    // cursor falls back to the first record.
    void reloadKeepsRow()
    {
        const int first = makeRequest(3.00);
        const int second = makeRequest(3.10);
        QVERIFY(select(second));
        const int rowBefore = w()->cxGrid()->focusedRow();
        w()->acRefresh()->trigger();
        QCOMPARE(w()->CurrentRequestId(), second);
        QCOMPARE(w()->cxGrid()->focusedRow(), rowBefore);
        QVERIFY(select(first));
        w()->RefreshSupplyRequests();
        QCOMPARE(w()->CurrentRequestId(), first);

        // Gone from the list: the first row is current.
        f.exec(QStringLiteral("UPDATE tblSupplyRequest SET srqstatus = 1 WHERE srqid = ?"), {first});
        w()->RefreshSupplyRequests();
        // recNo counts from 1, so 1 is the first row.
        QCOMPARE(f.dm->SpOverviewSupplyRequest.recNo(), 1);
        QVERIFY(w()->CurrentRequestId() != first);
    }

    // Two refusals by the server. The "%1" in a logged text is filled with the request id in the
    // test.
    void refusedByServer_data()
    {
        QTest::addColumn<QString>("entered");
        QTest::addColumn<bool>("takenMeanwhile");
        QTest::addColumn<QString>("logged");
        QTest::newRow("price 0") << "0" << false << "UpdateSupplierPrice : De prijs moet groter dan 0 zijn";
        QTest::newRow("taken by another grower")
            << "4,10" << true << "UpdateSupplierPrice : Vraag %1 is niet meer open";
    }
    void refusedByServer()
    {
        QFETCH(QString, entered);
        QFETCH(bool, takenMeanwhile);
        QFETCH(QString, logged);
        const int request = makeRequest(4.00);
        QVERIFY(select(request));
        // Captured by reference: the handler runs inside acCounterOfferExecute, while these locals
        // exist. With takenMeanwhile, the request is closed after it was selected but before the
        // price is sent.
        f.modals->once<TfrmInputBoxFloat>([&](TfrmInputBoxFloat *box) {
            if (takenMeanwhile)
                f.exec(QStringLiteral("UPDATE tblSupplyRequest SET srqstatus = 1 WHERE srqid = ?"),
                       {request});
            box->jveInput()->setText(entered);
            box->acOKExecute();
        });
        w()->acCounterOfferExecute();
        QVERIFY(f.modals->finished());
        // The window only shows a general message; the server's reason is looked for in the local
        // log.
        QCOMPARE(f.modals->lastWarning(), QStringLiteral("DE WIJZIGINGEN KONDEN NIET WORDEN OPGESLAGEN."));
        // arg is applied only to the row whose text has a placeholder.
        QVERIFY(localLogText().contains(logged.contains(QLatin1String("%1")) ? logged.arg(request) : logged));
        QCOMPARE(lotsFor(request), 0);
        QCOMPARE(f.value(QStringLiteral("SELECT srqPriceSupplier FROM tblSupplyRequest WHERE srqid = ?"),
                         {request})
                     .toDouble(),
                 0.0);
        QVERIFY(!w()->Busy());
    }

    // Every open request is moved out of the list by adding 100 to its status. The scope guard
    // subtracts it again even when a check returns early.
    void emptyList()
    {
        const QVariant before = f.value(QStringLiteral("SELECT COUNT(*) FROM tblSupply"));
        QVERIFY(f.exec(
            QStringLiteral("UPDATE tblSupplyRequest SET srqstatus = srqstatus + 100 WHERE srqstatus = 0")));
        const auto restore = qScopeGuard([this] {
            f.exec(QStringLiteral(
                "UPDATE tblSupplyRequest SET srqstatus = srqstatus - 100 WHERE srqstatus >= 100"));
        });
        w()->RefreshSupplyRequests();
        QCOMPARE(w()->cxGrid()->dataRowCount(), 0);
        // With no row, accept and counter offer must show nothing and make no lot.
        w()->acAcceptExecute();
        w()->acCounterOfferExecute();
        QVERIFY(f.modals->warnings.isEmpty());
        QVERIFY(f.modals->handled.isEmpty());
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM tblSupply")), before);
        QVERIFY(!w()->Busy());
    }

    // Starts without a saved layout. It hides the quality column, saves with F8, and checks that a
    // new window reads the layout back, then that removing the file restores the default.
    void layout()
    {
        const QString file = TfrmSupplyRequest::LayoutFileName();
        QFile::remove(file);
        TQyxGrid *grid = w()->cxGrid();
        grid->setColumnVisible(grid->columnIndex(QStringLiteral("srqquality")), false);
        w()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w()));
        QTest::keyClick(w(), Qt::Key_F8);
        QCOMPARE(f.modals->lastWarning(), QStringLiteral("LAY-OUT IS OPGESLAGEN"));
        QVERIFY(QFile::exists(AppPaths::appDir() + QStringLiteral("LAYOUT_VRAAG.INI")));

        // The next window opens with it.
        QVERIFY(openWindow());
        QVERIFY(
            !w()->cxGrid()->columns().at(w()->cxGrid()->columnIndex(QStringLiteral("srqquality"))).visible);
        QFile::remove(file);
        QVERIFY(openWindow());
        QVERIFY(
            w()->cxGrid()->columns().at(w()->cxGrid()->columnIndex(QStringLiteral("srqquality"))).visible);
    }

    // Makes a plain file named "blocker" and points the app dir below it, so no folder can be
    // created there.
    void layoutNotWritable()
    {
        // A folder that cannot be written whoever runs the test: a file stands where it should be.
        const QString appDir = AppPaths::appDir();
        const QString blocker = f.appDir.filePath(QStringLiteral("blocker"));
        QFile block(blocker);
        QVERIFY(block.open(QIODevice::WriteOnly));
        block.close();
        AppPaths::setAppDir(blocker + QStringLiteral("/program"));
        const auto restore = qScopeGuard([appDir] { AppPaths::setAppDir(appDir); });
        w()->acSaveLayoutExecute();
        QCOMPARE(f.modals->lastWarning(), QStringLiteral("LAY-OUT KON NIET WORDEN OPGESLAGEN!"));
        // LayoutFileName follows the changed app dir, so this checks that nothing was written
        // there.
        QVERIFY(!QFile::exists(TfrmSupplyRequest::LayoutFileName()));
    }

    // The page and key that open this window from the main menu, on two pages.
    void menuKeys_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("key");
        QTest::newRow("GEVRAAGD") << 1 << 5;
        QTest::newRow("OPENSTAANDE VRAAG") << 2 << 8;
    }
    void menuKeys()
    {
        QFETCH(int, page);
        QFETCH(int, key);
        // The test's window is removed so that the window the menu opens is the only one on f.dm.
        m_window.reset();
        f.main->SetActivePage(page);
        QVERIFY(f.main->MenuButton(page, key)->EnabledForUser());
        int rows = -1;
        // Runs while the menu's window is modal: it records its row count and closes it.
        f.modals->once<TfrmSupplyRequest>([&](TfrmSupplyRequest *window) {
            rows = window->cxGrid()->dataRowCount();
            window->acCloseExecute();
        });
        f.main->KeyCommand(key);
        QVERIFY(f.modals->finished());
        QCOMPARE(f.modals->handled, QStringList{QStringLiteral("TfrmSupplyRequest")});
        QVERIFY(rows > 0);
        // The data set is closed again once the menu's window has closed.
        QVERIFY(!f.dm->SpOverviewSupplyRequest.isActive());
        // Page 1 and the shared window are restored for the tests that run after this one.
        f.main->SetActivePage(1);
        QVERIFY(openWindow());
    }
};

QTEST_MAIN(TestSupplyRequest)
#include "tst_supplyrequest.moc"
