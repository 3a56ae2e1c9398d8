// The lot grid of supply entry and its commands, against a real kvz-server.
#include "supplyfixture.h"

#include "data/frmenduser.h"
#include "data/frmuserselect.h"
#include "data/user.h"
#include "supply/frmedithall.h"
#include "toolkit/qyxballoonhint.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxgroupmodel.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QTreeView>
#include <QUuid>

namespace {

// Sale dates far from the demo lots, so that a date filter shows only the lots a test made.
const QDate DayA(2031, 3, 4);
// DayB is one week after DayA, so a lot on DayB stays hidden while the toolbar shows DayA and
// becomes the only lot made here once the filter moves to DayB.
const QDate DayB(2031, 3, 11);
// No test leaves a lot on this date. The mail "no lots" row reads it, and the closing tests move
// their lots here only for a moment and then move them back to DayA.
const QDate DayEmpty(2031, 3, 18);

// Writes midnight of the day with milliseconds, in the form the splselldate column takes here. For
// example DayA gives "2031-03-04T00:00:00.000".
QString stamp(const QDate &day)
{
    return QDateTime(day, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

// Background expected for cells that get no colour. It is compared with QColor equality against
// the grid's cell style, so it must match the RGB value exactly.
const QColor White(0xFF, 0xFF, 0xFF);

} // namespace

// Each private slot is one Qt Test case. All of them share one SupplyFixture, so lots made by
// earlier cases stay in the server database. That is why filters and counts are checked against
// dates or queries rather than fixed totals.
class TestInsertSupplyGrid : public QObject {
    Q_OBJECT
    SupplyFixture f;
    // Read by the TfrmEndUser handler registered in initTestCase. A user id there is located in
    // the sub-grower list and confirmed with OK, and any negative value cancels the picker.
    int m_pickEndUser = -1; // the sub-grower the picker chooses; -1: cancel
    // Written by the TfrmEndUser handler each time the picker opens. Tests reset it to -1 before
    // pressing Alt+K, so a count left from an earlier picker cannot pass the comparison.
    int m_endUserRows = -1; // the rows the last sub-grower picker showed
    // This value and m_hallNumber must be set before acHall is triggered. The TfrmEditHall handler
    // types them into the dialog and confirms it.
    QString m_hallLocation; // what the hall dialog gets typed
    QString m_hallNumber;

    // Every helper goes through the fixture's current window, so after each openWindow call they
    // act on the newest window.
    TfrmInsertSupply *w() const { return f.window.get(); }

    // A copy of one of the grower's demo lots with the given columns changed; unsent auction lot of 10 boxes
    // on DayA unless the overrides say otherwise.
    int makeLot(int producer, QVariantMap overrides = {})
    {
        // The lowest lot id of the producer serves as the template. Every column that the defaults
        // and overrides below do not set keeps that demo lot's value.
        const int template_ =
            f.value(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = ?"), {producer})
                .toInt();
        // The new id is one above the highest id in the table. For example, with a maximum of 5040
        // the copy gets 5041. Lots from earlier calls raise the maximum, so ids only grow during a
        // run.
        const int id = f.value(QStringLiteral("SELECT MAX(splid) FROM tblSupply")).toInt() + 1;
        // The row is copied through a temp table so it can get a new key before it goes back into
        // tblSupply. Only a failed copy returns -1; the results of the statements after it are not
        // checked.
        if (!f.exec(QStringLiteral("CREATE TEMP TABLE lotcopy AS SELECT * FROM tblSupply WHERE splid = ?"),
                    {template_}))
            return -1;
        // Besides the new splid, the copy gets a new global id: a fresh UUID as 32 upper-case hex
        // digits without braces or dashes, so it does not share the template's global id.
        f.exec(QStringLiteral("UPDATE lotcopy SET splid = ?, splglobalid = ?"),
               {id, QUuid::createUuid().toString(QUuid::Id128).toUpper()});
        f.exec(QStringLiteral("INSERT INTO tblSupply SELECT * FROM lotcopy"));
        // The temp table is dropped so that the next makeLot call can create lotcopy again under
        // the same name.
        f.exec(QStringLiteral("DROP TABLE lotcopy"));
        // Defaults: an unsent auction lot, not a select, not blind, status 0. It has 10 boxes of
        // 100, so a total of 1000 and a rest of 0, no sale price, and is sold on DayA.
        QVariantMap values{{QStringLiteral("splsendtokvz"), 0},
                           {QStringLiteral("splauction"), 1},
                           {QStringLiteral("splIsSelect"), 0},
                           {QStringLiteral("splboxes"), 10},
                           {QStringLiteral("splboxcontent"), 100},
                           {QStringLiteral("spltotalamount"), 1000},
                           {QStringLiteral("splRest"), 0},
                           {QStringLiteral("splsaleprice"), 0.0},
                           {QStringLiteral("splBlind"), 0},
                           {QStringLiteral("splstatus"), 0},
                           {QStringLiteral("splselldate"), stamp(DayA)}};
        // QVariantMap::insert replaces an existing key, so an override wins over the default. Keys
        // without a default, such as splhall or splquality, are added as extra columns.
        for (auto it = overrides.cbegin(); it != overrides.cend(); ++it)
            values.insert(it.key(), it.value());
        // One UPDATE is run per column. The key is spliced into the SQL as a column name while the
        // value is bound, so override keys must be real column names of tblSupply.
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            f.exec(QStringLiteral("UPDATE tblSupply SET %1 = ? WHERE splid = ?").arg(it.key()),
                   {it.value(), id});
        return id;
    }
    // The grid row of a lot, -1 when it is not shown.
    int rowOf(int lotId) const
    {
        // A linear search compares the displayed splid text of each data row with the id. The
        // first match wins, and -1 means the current filter hides the lot.
        const int column = w()->cxGridSupply()->columnIndex(QStringLiteral("splid"));
        for (int row = 0; row < w()->cxGridSupply()->dataRowCount(); ++row)
            if (w()->cxGridSupply()->displayText(row, column) == QString::number(lotId))
                return row;
        return -1;
    }
    // Lots are returned in grid order. saleDateFilter sorts them before comparing, while closing
    // and closingWhenAllSent compare the grid order as it is.
    QList<int> shownLots() const
    {
        QList<int> lots;
        const int column = w()->cxGridSupply()->columnIndex(QStringLiteral("splid"));
        for (int row = 0; row < w()->cxGridSupply()->dataRowCount(); ++row)
            lots << w()->cxGridSupply()->displayText(row, column).toInt();
        return lots;
    }
    // Focuses the lot's row and runs the selection handling as a click does.
    bool select(int lotId)
    {
        const int row = rowOf(lotId);
        if (row < 0)
            return false;
        // The row is focused and made the only selection first, because SupplySelectionChanged
        // reads the focused row of the grid.
        w()->cxGridSupply()->setFocusedRow(row);
        w()->cxGridSupply()->selectOnlyFocused();
        // The handler is called directly, so reading the lot into the fields has finished before
        // the test checks them.
        w()->SupplySelectionChanged();
        return true;
    }
    // A fresh window for `user` showing the lots of DayA.
    bool openFor(const QString &user, const QDate &day = DayA)
    {
        // Returns false if either logging on or opening the window fails, and the caller's QVERIFY
        // then stops the test.
        if (!f.logOn(user) || !f.openWindow())
            return false;
        // The supply list is fetched first. Setting the toolbar date afterwards then filters the
        // fetched rows down to that sale date.
        w()->ReloadSupply();
        w()->dtSellDate()->setDate(day);
        // Dialogs and warnings recorded while the window opened are cleared, so lastWarning and
        // handled show only what the test itself causes.
        f.modals->clear();
        return true;
    }
    // Logistics (4001) acting for grower 1001 through F5.
    bool openAsLogistics()
    {
        // The user of the previous test is logged off first, because openFor logs on again as
        // 4001.
        f.logOff();
        if (!openFor(QStringLiteral("4001")))
            return false;
        // This opens TfrmUserSelect, whose handler always confirms user 1001. Afterwards the
        // window works for grower 1001 while the account stays logistics.
        w()->acSelectSupplierExecute();
        // The fresh fields may move the toolbar date to the entry's sale date.
        w()->dtSellDate()->setDate(DayA);
        // Succeeds only when the acting user became 1001 and the grower data was loaded in more
        // than one step.
        return f.main->User->UserID == 1001 && f.main->LoadGrowerDataSteps.size() > 1;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        f.modals->on<TfrmEndUser>([this](TfrmEndUser *picker) {
            m_endUserRows = picker->grid()->dataRowCount();
            // The picker is cancelled when the test asks for it or when it shows no rows. This is
            // the path the "cancelled" row of subGrower uses.
            if (m_pickEndUser < 0 || m_endUserRows == 0) {
                picker->acCloseExecute();
                return;
            }
            // Moves the sub-grower data set to the row whose snrenduserid equals the wanted user,
            // and OK then takes that row.
            TdmKVZClient::LocateValue(&f.dm->SpOverviewSubNrsByUserID, QStringLiteral("snrenduserid"),
                                      m_pickEndUser);
            picker->acOKExecute();
        });
        f.modals->on<TfrmUserSelect>([this](TfrmUserSelect *picker) {
            TdmKVZClient::LocateValue(&f.dm->tblUsers, QStringLiteral("usrID"), 1001);
            picker->acOKExecute();
        });
        f.modals->on<TfrmEditHall>([this](TfrmEditHall *dialog) {
            dialog->edHall()->setText(m_hallNumber);
            dialog->edHallLocation()->setText(m_hallLocation);
            dialog->acOKExecute();
        });
    }
    void cleanupTestCase() { f.stop(); }

    void opens()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), f.main->windowTitle());
        TQyxGrid *grid = window->cxGridSupply();
        QCOMPARE(grid->dataSet(), &f.dm->tblSupplyFilteredKweker);
        QCOMPARE(grid->emptyText(), QStringLiteral("Geen partij informatie weer te geven"));
        // For a grower the hall location column starts hidden while the hall number column is
        // shown.
        QVERIFY(!grid->columns().at(grid->columnIndex(QStringLiteral("splhalllocation"))).visible);
        QVERIFY(grid->columns().at(grid->columnIndex(QStringLiteral("splhall"))).visible);
    }

    // The toolbar date decides which sale date is shown; lots without quantity only as MIRVEL SELECT.
    void saleDateFilter()
    {
        // Four lots: a on DayA and b on DayB, both with quantity; "empty" on DayA without
        // quantity; and "select" without quantity that is marked as select.
        const int a = makeLot(1001);
        const int b = makeLot(1001, {{QStringLiteral("splselldate"), stamp(DayB)}});
        const int empty =
            makeLot(1001, {{QStringLiteral("splboxes"), 0}, {QStringLiteral("spltotalamount"), 0}});
        const int select = makeLot(1001, {{QStringLiteral("splboxes"), 0},
                                          {QStringLiteral("spltotalamount"), 0},
                                          {QStringLiteral("splauction"), 0},
                                          {QStringLiteral("splIsSelect"), 1}});
        QVERIFY(openFor(QStringLiteral("1001")));
        // The filter writes the date as dd-MM-yyyy, so DayA (2031-03-04) becomes '04-03-2031'.
        // Both quantity and select lots pass the first clause.
        QCOMPARE(
            w()->SaleDateFilter(),
            QStringLiteral("((splTotalAmount > 0) or (splIsSelect = 1)) and splSellDate = '04-03-2031'"));
        QList<int> lots = shownLots();
        std::sort(lots.begin(), lots.end());
        // Only a and select are shown: b is dropped by the date clause and "empty" by the quantity
        // clause. The list is sorted because the grid order is not under test here.
        QCOMPARE(lots, (QList<int>{a, select}));

        // The no-date button blanks the toolbar date, and the filter loses its date clause.
        w()->btnNoSellDate()->click();
        QVERIFY(w()->dtSellDate()->isBlank());
        QCOMPARE(w()->SaleDateFilter(), QStringLiteral("((splTotalAmount > 0) or (splIsSelect = 1))"));
        lots = shownLots();
        QVERIFY(lots.contains(a) && lots.contains(b) && lots.contains(select));
        QVERIFY(!lots.contains(empty));
        // Counts every grower lot with quantity or select, including lots left by earlier tests,
        // so the grid must show exactly that many rows once the date clause is gone.
        const int demoShown =
            f.value(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splproducerid = 1001 "
                                   "AND (spltotalamount > 0 OR splIsSelect = 1)"))
                .toInt();
        QCOMPARE(lots.size(), demoShown);

        // The filter button offers the entry's sale date while it differs from the toolbar's.
        w()->dtSellDate()->setDate(DayA);
        // The entry's sale date now differs from the toolbar's, and UpdateFilterByDateButton is
        // called so the button's visibility is worked out again.
        w()->edSellDate()->setDate(DayB);
        w()->UpdateFilterByDateButton();
        QVERIFY(w()->btnFilterByDate()->isVisible());
        // Clicking takes the entry's date into the toolbar, which hides the button again and
        // leaves only lot b shown.
        w()->btnFilterByDate()->click();
        QCOMPARE(w()->dtSellDate()->date(), DayB);
        QVERIFY(!w()->btnFilterByDate()->isVisible());
        QCOMPARE(shownLots(), QList<int>{b});
    }

    // FILTER shows as soon as the entry's sale date differs from the toolbar's (unless the toolbar follows).
    void filterButtonFollowsTheEntryDate_data()
    {
        QTest::addColumn<bool>("followSaleDate");
        QTest::newRow("toolbar stays") << false;
        QTest::newRow("toolbar follows the sale date") << true;
    }
    void filterButtonFollowsTheEntryDate()
    {
        QFETCH(bool, followSaleDate);
        QVERIFY(openFor(QStringLiteral("1001")));
        // With this menu item checked, the toolbar date follows every change of the entry date, so
        // the two dates never differ and the filter button never appears.
        w()->miFilterOnSellDate()->setChecked(followSaleDate);
        // The item is unchecked again on every exit, including a failing QCOMPARE that returns
        // early.
        auto restore = qScopeGuard([this] { w()->miFilterOnSellDate()->setChecked(false); });
        w()->edSellDate()->setDate(DayA);
        QVERIFY(!w()->btnFilterByDate()->isVisible());
        w()->edSellDate()->setDate(DayB);
        QCOMPARE(w()->btnFilterByDate()->isVisible(), !followSaleDate);
        // The toolbar moves to DayB only when it follows the entry date. Otherwise it stays on
        // DayA and the button offers the change instead.
        QCOMPARE(w()->dtSellDate()->date(), followSaleDate ? DayB : DayA);
        if (!followSaleDate) {
            w()->edSellDate()->setDate(DayA);
            QVERIFY(!w()->btnFilterByDate()->isVisible());
        }
    }

    void cellColours_data()
    {
        QTest::addColumn<QVariantMap>("lot");
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<QColor>("background");
        QTest::addColumn<QColor>("text");
        const QVariantMap auction0;
        const QVariantMap auctionPriced{{QStringLiteral("splsaleprice"), 12.5}};
        const QVariantMap trade0{{QStringLiteral("splauction"), 0}};
        const QVariantMap tradePriced{{QStringLiteral("splauction"), 0},
                                      {QStringLiteral("splsaleprice"), 80.0}};
        const QVariantMap select{{QStringLiteral("splauction"), 0}, {QStringLiteral("splIsSelect"), 1}};
        const QVariantMap rest{{QStringLiteral("splRest"), 20}};
        const QColor black(Qt::black);
        const QColor white(Qt::white);
        // An auction lot without a price gets no colour in any column.
        QTest::newRow("auction 0, cultivar") << auction0 << "cultivarname" << false << White << black;
        QTest::newRow("auction 0, price") << auction0 << "splsaleprice" << false << White << black;
        // A priced auction lot colours its price cell. When the lot is selected, other cells such
        // as the cultivar get that colour too, while an unselected lot's other cells stay white.
        QTest::newRow("auction priced, price")
            << auctionPriced << "splsaleprice" << false << QColor(0xFE, 0xE0, 0x12) << black;
        QTest::newRow("auction priced, cultivar")
            << auctionPriced << "cultivarname" << true << QColor(0xFE, 0xE0, 0x12) << black;
        QTest::newRow("auction priced, size") << auctionPriced << "sizename" << false << White << black;
        // Trade lots colour their cells by price, and each case has its own colour for a selected
        // row.
        QTest::newRow("trade 0") << trade0 << "sizename" << false << QColor(0xD2, 0xD2, 0xFF) << black;
        QTest::newRow("trade 0, selected")
            << trade0 << "cultivarname" << true << QColor(0xAE, 0xAE, 0xFF) << black;
        QTest::newRow("trade priced")
            << tradePriced << "splsaleprice" << false << QColor(0xD2, 0xFF, 0xA6) << black;
        QTest::newRow("trade priced, selected")
            << tradePriced << "sizename" << true << QColor(0xB8, 0xFF, 0x71) << black;
        // The selected select lot is the case whose text turns white.
        QTest::newRow("select") << select << "splboxes" << false << QColor(0xF0, 0xB3, 0xF7) << black;
        QTest::newRow("select, selected")
            << select << "splboxes" << true << QColor(0xA7, 0x13, 0xB7) << white;
        // A rest above 0 colours only the splRest cell; the other cells of that lot stay white.
        QTest::newRow("rest above 0") << rest << "splRest" << false << QColor(0x6C, 0x6C, 0xFF) << white;
        QTest::newRow("rest above 0, other cell") << rest << "splboxes" << false << White << black;
    }
    void cellColours()
    {
        QFETCH(QVariantMap, lot);
        QFETCH(QString, field);
        QFETCH(bool, selected);
        QFETCH(QColor, background);
        QFETCH(QColor, text);
        const int id = makeLot(1001, lot);
        // A second lot gives the selection somewhere to go, so the lot under test can be checked
        // both selected and unselected.
        const int other = makeLot(1001);
        QVERIFY(openFor(QStringLiteral("1001")));
        TQyxGrid *grid = w()->cxGridSupply();
        QVERIFY(select(selected ? id : other));
        const int row = rowOf(id);
        QVERIFY(row >= 0);
        QCOMPARE(grid->selectedRows().contains(row), selected);
        const int column = grid->columnIndex(field);
        QVERIFY(column >= 0);
        // Colours are asserted only in ssReady, the state in which the grid normally shows.
        QCOMPARE(w()->ScreenState(), TfrmInsertSupply::ssReady);
        TQyxCellStyle style = grid->cellStyle(row, column);
        QCOMPARE(style.background, background);
        QCOMPARE(style.text, text);

        // While a routine works on the rows nothing is coloured.
        w()->SetScreenState(TfrmInsertSupply::ssReadingLot);
        style = grid->cellStyle(row, column);
        QVERIFY(!style.background.isValid());
        QVERIFY(!style.text.isValid());
        w()->SetScreenState(TfrmInsertSupply::ssReady);
    }

    void selectionOfGrower()
    {
        const int sent =
            makeLot(1001, {{QStringLiteral("splsendtokvz"), 1}, {QStringLiteral("splboxes"), 77}});
        const int open = makeLot(1001, {{QStringLiteral("splboxes"), 12}});
        const int trade =
            makeLot(1001, {{QStringLiteral("splauction"), 0}, {QStringLiteral("splsaleprice"), 10.0}});
        QVERIFY(openFor(QStringLiteral("1001")));
        QVERIFY(select(open));
        // LastLotId records the lot the selection handling last dealt with.
        QCOMPARE(w()->LastLotId, open);
        QCOMPARE(w()->edBoxes()->text(), QStringLiteral("12"));
        QVERIFY(w()->acEdit()->isEnabled());
        QVERIFY(w()->acDelete()->isEnabled());
        QVERIFY(w()->acBlind()->isEnabled());
        QVERIFY(!w()->acHall()->isEnabled()); // growers have no hall locations
        QCOMPARE(w()->ScreenState(), TfrmInsertSupply::ssReady);

        // A sent lot is not read into the fields of a grower.
        QVERIFY(select(sent));
        QCOMPARE(w()->LastLotId, sent);
        QVERIFY(!w()->acEdit()->isEnabled());
        QCOMPARE(w()->edBoxes()->text(), QStringLiteral("12"));

        // The same lot again is not handled again.
        QVERIFY(select(open));
        w()->edBoxes()->setText(QStringLiteral("5"));
        w()->acEdit()->setEnabled(false);
        QVERIFY(select(open));
        QCOMPARE(w()->edBoxes()->text(), QStringLiteral("5"));
        QVERIFY(!w()->acEdit()->isEnabled());

        // A trade lot cannot be made blind: both the action and BlindToggleEnabled are off.
        QVERIFY(select(trade));
        QVERIFY(!w()->acBlind()->isEnabled());
        QVERIFY(!w()->BlindToggleEnabled());
    }

    void selectionOfLogistics()
    {
        const int sent =
            makeLot(1001, {{QStringLiteral("splsendtokvz"), 1}, {QStringLiteral("splboxes"), 66}});
        QVERIFY(openAsLogistics());
        // The user label shows the acting grower's name, trimmed and in upper case.
        QCOMPARE(w()->lblUserName()->text(), f.main->User->Name.trimmed().toUpper());
        QVERIFY(rowOf(sent) >= 0);
        // Unlike a grower, logistics gets a sent lot read into the fields, and can edit it and set
        // its hall.
        QVERIFY(select(sent));
        QVERIFY(w()->acEdit()->isEnabled());
        QCOMPARE(w()->edBoxes()->text(), QStringLiteral("66"));
        QVERIFY(w()->acHall()->isEnabled());
        f.logOff();
    }

    void deleteLot()
    {
        const int sent = makeLot(1001, {{QStringLiteral("splsendtokvz"), 1}});
        const int open = makeLot(1001);
        QVERIFY(openFor(QStringLiteral("1001")));
        const auto onServer = [this](int id) {
            return f.value(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splid = ?"), {id}).toInt();
        };

        QVERIFY(select(sent));
        // Deleting a sent lot only warns; the lot stays both on the server and in the grid.
        w()->acDelete()->trigger();
        QCOMPARE(
            f.modals->lastWarning(),
            QStringLiteral("De aanvoer is al definitief naar Mirvel verstuurd,\r\nen kan daarom niet worden "
                           "verwijderd!")
                .toUpper());
        QCOMPARE(onServer(sent), 1);
        QVERIFY(rowOf(sent) >= 0);

        QVERIFY(select(open));
        // The queued answer false says no to the confirmation question, so nothing is deleted.
        f.modals->answers << false;
        w()->acDeleteExecute();
        QCOMPARE(f.modals->lastWarning(),
                 QStringLiteral("Bent u zeker dat u de geselecteerde partij wilt verwijderen?").toUpper());
        QCOMPARE(onServer(open), 1);
        QVERIFY(rowOf(open) >= 0);

        // With no answer queued, the fixture's reply lets the delete go ahead. The lot is then
        // removed from the server and from the grid.
        w()->acDeleteExecute();
        QCOMPARE(onServer(open), 0);
        QCOMPARE(rowOf(open), -1);
        // The delete writes a log row with action 3, type 1 and the lot number in the text, for
        // grower 1001 acting as himself.
        const QVariantMap log = f.row(QStringLiteral("SELECT * FROM tblLogboek WHERE logpartij = ?"), {open});
        QCOMPARE(log.value(QStringLiteral("logactie")).toInt(), 3);
        QCOMPARE(log.value(QStringLiteral("logtype")).toInt(), 1);
        QCOMPARE(log.value(QStringLiteral("logomschrijving")).toString(),
                 QStringLiteral("aanvoer verwijderd: Nr=%1").arg(open));
        QCOMPARE(log.value(QStringLiteral("loguserid")).toInt(), 1001);
        QCOMPARE(log.value(QStringLiteral("logusermutid")).toInt(), 1001);
    }

    // The deleted lot's values do not stay behind in the fields: they are a fresh entry again.
    void deleteClearsTheFields()
    {
        const int lot = makeLot(1001, {{QStringLiteral("splauction"), 0},
                                       {QStringLiteral("splsaleprice"), 25.0},
                                       {QStringLiteral("splboxes"), 33},
                                       {QStringLiteral("splremark"), QStringLiteral("WEG ERMEE")}});
        QVERIFY(openFor(QStringLiteral("1001")));
        QVERIFY(select(lot));
        QCOMPARE(w()->edBoxes()->text(), QStringLiteral("33"));
        QVERIFY(w()->rbTrade()->isChecked());
        QVERIFY(w()->acEdit()->isEnabled());
        w()->acDeleteExecute();
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splid = ?"), {lot}).toInt(), 0);
        // After the delete the fields are back to a fresh entry: no boxes, no remark, auction
        // chosen and a sale price of "0".
        QCOMPARE(w()->edBoxes()->text(), QString());
        QCOMPARE(w()->edRemark()->text(), QString());
        QVERIFY(w()->rbAuction()->isChecked());
        QCOMPARE(w()->edSalePrice()->text(), QStringLiteral("0"));
        QVERIFY(!w()->acEdit()->isEnabled());
    }

    void blindToggle()
    {
        const int lot = makeLot(1001);
        QVERIFY(openFor(QStringLiteral("1001")));
        const auto blind = [this, lot] {
            return f.value(QStringLiteral("SELECT splBlind FROM tblSupply WHERE splid = ?"), {lot}).toInt();
        };
        QVERIFY(select(lot));
        QVERIFY(w()->acBlind()->isEnabled());
        // The first toggle goes through the action and the second calls the handler directly. Each
        // flips splBlind on the server.
        w()->acBlind()->trigger();
        QCOMPARE(blind(), 1);
        // The list was loaded again and still stands on the lot.
        QCOMPARE(f.dm->tblSupplyFilteredKweker.fieldByName(QStringLiteral("splid")).asInteger(), lot);
        QVERIFY(f.dm->tblSupplyFilteredKweker.fieldByName(QStringLiteral("splBlind")).asBoolean());
        w()->acBlindExecute();
        QCOMPARE(blind(), 0);
    }

    void hallLocation()
    {
        const int lot =
            makeLot(1001, {{QStringLiteral("splhall"), 1}, {QStringLiteral("splhalllocation"), ""}});
        // A code only the server's list has: the dialog takes its codes from the server.
        QVERIFY(
            f.exec(QStringLiteral("INSERT INTO tblHallLocations (hlcCode, hlcOrder) VALUES ('Z05', 500)")));
        QVERIFY(openAsLogistics());
        QVERIFY(select(lot));
        // Set before triggering, because the TfrmEditHall handler reads these fields when the
        // dialog opens.
        m_hallNumber = QStringLiteral("3");
        m_hallLocation = QStringLiteral("Z05");
        w()->acHall()->trigger();
        // handled holds the class names of the dialogs that were shown.
        QVERIFY(f.modals->handled.contains(QStringLiteral("TfrmEditHall")));
        const QVariantMap row =
            f.row(QStringLiteral("SELECT splhall, splhalllocation FROM tblSupply WHERE splid = ?"), {lot});
        QCOMPARE(row.value(QStringLiteral("splhall")).toInt(), 3);
        QCOMPARE(row.value(QStringLiteral("splhalllocation")).toString(), QStringLiteral("Z05"));
        // Besides the server row, the window's hall fields show the new values.
        QCOMPARE(w()->edHal()->text(), QStringLiteral("3"));
        QCOMPARE(w()->edHalLocation()->text(), QStringLiteral("Z05"));
        const QVariantMap log =
            f.row(QStringLiteral("SELECT * FROM tblLogboek WHERE logpartij = ? AND logactie = 2"), {lot});
        QCOMPARE(log.value(QStringLiteral("logomschrijving")).toString(),
                 QStringLiteral("aanvoer gewijzigd: Nr=%1 - hal=3 Locatie=Z05").arg(lot));
        // The change is logged with 4001 as the user who made it and 1001 as the grower.
        QCOMPARE(log.value(QStringLiteral("logusermutid")).toInt(), 4001);
        QCOMPARE(log.value(QStringLiteral("loguserid")).toInt(), 1001);
        f.logOff();
    }

    void qualityBalloon()
    {
        // The lot gets a splquality value so that its quality cell has content for the balloon.
        const int lot = makeLot(1001, {{QStringLiteral("splquality"), QStringLiteral(";13;17;")}});
        QVERIFY(openFor(QStringLiteral("1001")));
        TQyxGrid *grid = w()->cxGridSupply();
        const int row = rowOf(lot);
        QVERIFY(row >= 0);
        // Maps the column to its logical header index and then to the centre of that cell's
        // rectangle in the view. That is the point GridMouseMove receives, as from a real mouse
        // move.
        const auto cellCentre = [grid, row](const QString &field) {
            const int logical = grid->view()->header()->logicalIndex(grid->columnIndex(field));
            return grid->view()->visualRect(grid->groupModel()->indexOfPosition(row, logical)).center();
        };
        // With hints off no balloon appears. With hints on the quality cell shows one, and moving
        // to the size cell hides it.
        w()->miHint()->setChecked(false);
        w()->GridMouseMove(cellCentre(QStringLiteral("splquality")));
        QVERIFY(!grid->balloonVisible());
        w()->miHint()->setChecked(true);
        w()->GridMouseMove(cellCentre(QStringLiteral("splquality")));
        QVERIFY(grid->balloonVisible());
        w()->GridMouseMove(cellCentre(QStringLiteral("sizename")));
        QVERIFY(!grid->balloonVisible());
    }

    void settings()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        // The settings file is removed before the window opens, so the window has to write its
        // defaults.
        QFile::remove(AppPaths::filePath(TfrmInsertSupply::BlokInfoFileName));
        QVERIFY(f.openWindow());
        TQyxIni ini;
        ini.setFileName(TfrmInsertSupply::BlokInfoFileName);
        ini.setSection(QStringLiteral("SETTINGS"));
        // The defaults the window must write into the SETTINGS section, with the printer set to
        // LABEL.
        const QList<std::pair<const char *, int>> defaults{{"HINT", 1},
                                                           {"AUTOTICKET", 0},
                                                           {"PRINTBONRESTKRATZONDERBEVESTIGING1", 0},
                                                           {"KOPPELPRODUCTFOTONATOEVOEGENNIEUWEPARTIJ1", 1},
                                                           {"FILTERAUTOMATISCHOPGEKOZENVERKOOPDATUM1", 0}};
        for (const auto &[key, value] : defaults)
            QCOMPARE(ini.ReadInteger(QString::fromLatin1(key)), value);
        QCOMPARE(ini.ReadString(QStringLiteral("Printer")), QStringLiteral("LABEL"));
        QVERIFY(w()->miHint()->isChecked());
        QVERIFY(w()->miLinkProductPhoto()->isChecked());
        QVERIFY(!w()->miAutoTicket()->isChecked());

        // Each trigger toggles one option and saves it at once, as the same TQyxIni reads the new
        // values straight back.
        w()->miAutoTicket()->trigger();
        w()->miPrinterWindows()->trigger();
        w()->miHint()->trigger();
        QCOMPARE(ini.ReadInteger(QStringLiteral("AUTOTICKET")), 1);
        QCOMPARE(ini.ReadInteger(QStringLiteral("HINT")), 0);
        QCOMPARE(ini.ReadString(QStringLiteral("Printer")), QStringLiteral("WINDOWS"));

        // A new window reads them back.
        QVERIFY(f.openWindow());
        QVERIFY(w()->miAutoTicket()->isChecked());
        QVERIFY(w()->miPrinterWindows()->isChecked());
        QVERIFY(!w()->miHint()->isChecked());
        w()->miHint()->trigger();
    }

    void mail_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QString>("message");
        QTest::newRow("no e-mail") << "" << DayA << "Voor de kweker is geen email adres ingevuld.";
        QTest::newRow("no lots") << "kweker@example.nl" << DayEmpty
                                 << "Er zijn geen aanvoergegevens om per e-mail te versturen.";
        QTest::newRow("sent") << "kweker@example.nl" << DayA << "";
    }
    void mail()
    {
        QFETCH(QString, email);
        QFETCH(QDate, day);
        QFETCH(QString, message);
        // A DayA lot gives the "sent" row data to mail, while the DayEmpty row has nothing.
        makeLot(1001);
        const QString argsFile = f.appDir.filePath(QStringLiteral("mailer-args.txt"));
        const QString copy = f.appDir.filePath(QStringLiteral("mailer-copy"));
        QFile::remove(argsFile);
        QFile::remove(copy);
        // The fake mailer writes each argument on its own line to argsFile and copies its second
        // argument, the attachment, before the window deletes it.
        const QString script = f.appDir.filePath(QStringLiteral("mailer.sh"));
        QFile file(script);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '%1'\n"
                                  "cp \"$2\" '%2'\n")
                       .arg(argsFile, copy)
                       .toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // GROVIQ_MAILER points the window at the script, which runs in place of a real mailer.
        qputenv("GROVIQ_MAILER", script.toLocal8Bit());

        QVERIFY(openFor(QStringLiteral("1001"), day));
        // The address is set after opening, so the window uses the value from this row.
        f.main->User->Email = email;
        w()->btnSendMail()->click();
        const QString today = QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy"));
        const QString attachment =
            AppPaths::filePath(QStringLiteral("Transacties_") + today + QStringLiteral(".XLS"));
        // In the warning cases the mailer never ran, so no argument file was written.
        if (!message.isEmpty()) {
            QCOMPARE(f.modals->lastWarning(), message.toUpper());
            QVERIFY(!QFile::exists(argsFile));
            return;
        }
        QVERIFY(f.modals->warnings.isEmpty());
        QFile args(argsFile);
        QVERIFY(args.open(QIODevice::ReadOnly));
        const QStringList lines =
            QString::fromUtf8(args.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The mailer gets --attach with the file, --subject with the dated subject, and then the
        // address, in this order.
        QCOMPARE(lines, (QStringList{QStringLiteral("--attach"), attachment, QStringLiteral("--subject"),
                                     QStringLiteral("AANVOER OVERZICHT ") + today, email}));
        // The mailer got a real workbook (a zip), and it is gone afterwards.
        QFile workbook(copy);
        QVERIFY(workbook.open(QIODevice::ReadOnly));
        // The copy starts with "PK", the ZIP signature that xlsx workbooks carry. The original
        // attachment is removed after sending.
        QCOMPARE(workbook.read(2), QByteArray("PK"));
        QVERIFY(!QFile::exists(attachment));
    }

    void mailerFailure()
    {
        makeLot(1001);
        // With a mailer path that does not exist, SendEmail returns false. It also returns false
        // for an address that starts with '-'.
        qputenv("GROVIQ_MAILER", f.appDir.filePath(QStringLiteral("no-such-mailer")).toLocal8Bit());
        QVERIFY(openFor(QStringLiteral("1001")));
        QVERIFY(!w()->SendEmail(QStringLiteral("kweker@example.nl"), QStringLiteral("S"),
                                f.appDir.filePath(QStringLiteral("x.xlsx"))));
        QVERIFY(!w()->SendEmail(QStringLiteral("-x"), QStringLiteral("S"),
                                f.appDir.filePath(QStringLiteral("x"))));
        // The variable is unset so the mailer setting does not reach later tests.
        qunsetenv("GROVIQ_MAILER");
    }

    void closing()
    {
        const int sent = makeLot(1001, {{QStringLiteral("splsendtokvz"), 1}});
        const int open = makeLot(1001);
        QVERIFY(openFor(QStringLiteral("1001")));
        // Only the two lots of this test on the toolbar date.
        f.exec(QStringLiteral("UPDATE tblSupply SET splselldate = ? WHERE splid IN (?, ?)"),
               {stamp(DayEmpty), sent, open});
        w()->ReloadSupply();
        w()->dtSellDate()->setDate(DayEmpty);
        QCOMPARE(shownLots(), (QList<int>{sent, open}));
        QVERIFY(select(sent));
        // The queued false answers no to closing with unsent lots, so the window stays open.
        f.modals->answers << false;
        w()->acCloseExecute();
        QCOMPARE(
            f.modals->lastWarning(),
            QStringLiteral("NIET ALLE AANVOER IS DEFINITIEF VERSTUURD!\r\n\r\nWENST U DE MODULE TOCH AF TE "
                           "SLUITEN?"));
        QVERIFY(w()->isVisible());
        // The grid stands on the first unsent lot.
        TQyxGrid *grid = w()->cxGridSupply();
        QCOMPARE(grid->displayText(grid->focusedRow(), grid->columnIndex(QStringLiteral("splid"))).toInt(),
                 open);

        // With no answer queued, the close goes through. QTRY_VERIFY waits for the window to
        // become hidden.
        w()->acCloseExecute();
        QTRY_VERIFY(!w()->isVisible());
        f.exec(QStringLiteral("UPDATE tblSupply SET splselldate = ? WHERE splid IN (?, ?)"),
               {stamp(DayA), sent, open});
    }

    void closingWhenAllSent()
    {
        const int sent = makeLot(
            1001, {{QStringLiteral("splsendtokvz"), 1}, {QStringLiteral("splselldate"), stamp(DayEmpty)}});
        QVERIFY(openFor(QStringLiteral("1001"), DayEmpty));
        // Only sent lots are shown, so closing asks nothing and gives no warning.
        QCOMPARE(shownLots(), QList<int>{sent});
        w()->acCloseExecute();
        QTRY_VERIFY(!w()->isVisible());
        QVERIFY(f.modals->warnings.isEmpty());
        f.exec(QStringLiteral("UPDATE tblSupply SET splselldate = ? WHERE splid = ?"), {stamp(DayA), sent});
    }

    void refetch()
    {
        const int lot = makeLot(1001);
        QVERIFY(openFor(QStringLiteral("1001")));
        QVERIFY(select(lot));
        f.exec(QStringLiteral("UPDATE tblSupply SET splremark = 'NIEUW OP DE SERVER' WHERE splid = ?"),
               {lot});
        TQyxGrid *grid = w()->cxGridSupply();
        const int remark = grid->columnIndex(QStringLiteral("splremark"));
        // The server-side change does not show until the list is refetched. After acRefresh it
        // shows, and the data set has no pending changes.
        QVERIFY(grid->displayText(rowOf(lot), remark) != QStringLiteral("NIEUW OP DE SERVER"));
        w()->acRefresh()->trigger();
        QCOMPARE(grid->displayText(rowOf(lot), remark), QStringLiteral("NIEUW OP DE SERVER"));
        QCOMPARE(f.dm->tblSupplyFilteredKweker.changeCount(), 0);
    }

    void closingInPhotoRegistration()
    {
        makeLot(1001);
        QVERIFY(openFor(QStringLiteral("1001")));
        // In photo registration mode the window closes without the unsent-lots warning, even
        // though an unsent lot from this test is on the shown date.
        w()->PhotoRegistrationMode = true;
        w()->acCloseExecute();
        QTRY_VERIFY(!w()->isVisible());
        QVERIFY(f.modals->warnings.isEmpty());
    }

    void lotsWithoutHall()
    {
        // A sent auction lot for a coming sale without a hall location.
        const int lot =
            makeLot(1001, {{QStringLiteral("splsendtokvz"), 1},
                           {QStringLiteral("splhalllocation"), ""},
                           {QStringLiteral("splselldate"), stamp(QDate::currentDate().addDays(3))}});
        QVERIFY(openAsLogistics());
        f.modals->handled.clear();
        // For logistics the check shows a TfrmNewsletter dialog, which the fixture records, and
        // still returns true.
        QVERIFY(w()->ConfirmSupplyWithoutHall());
        QVERIFY(f.modals->handled.contains(QStringLiteral("TfrmNewsletter")));
        // The lot gets a hall location so that later checks do not see it as missing one.
        f.exec(QStringLiteral("UPDATE tblSupply SET splhalllocation = 'R01' WHERE splid = ?"), {lot});
        f.logOff();

        // Growers are never asked.
        f.exec(QStringLiteral("UPDATE tblSupply SET splhalllocation = '' WHERE splid = ?"), {lot});
        QVERIFY(openFor(QStringLiteral("1001")));
        f.modals->handled.clear();
        // For a grower the check returns true without showing any dialog.
        QVERIFY(w()->ConfirmSupplyWithoutHall());
        QVERIFY(f.modals->handled.isEmpty());
        f.exec(QStringLiteral("UPDATE tblSupply SET splhalllocation = 'R01' WHERE splid = ?"), {lot});
    }

    // An agent who switched grower in the main window still gets the account's own growers on Alt+K.
    void subGrowerAfterASwitchInTheMainWindow()
    {
        f.logOff();
        // Agent account 3001 switches to grower 1002 through the main window's picker, and the
        // picker's row count is kept for comparison.
        QVERIFY(f.logOn(QStringLiteral("3001")));
        m_pickEndUser = 1002;
        f.main->btnEndUserClick();
        QCOMPARE(f.main->User->UserID, 1002);
        const int accountRows = m_endUserRows;
        QVERIFY(accountRows > 0);
        QVERIFY(f.openWindow());
        f.modals->clear();
        m_endUserRows = -1;
        // Alt+K in the supply window opens the same picker with the same row count as for the
        // account, and leaves the acting user on 1002.
        QTest::keyClick(w(), Qt::Key_K, Qt::AltModifier);
        QTRY_VERIFY(f.modals->handled.contains(QStringLiteral("TfrmEndUser")));
        QCOMPARE(m_endUserRows, accountRows);
        QCOMPARE(f.main->User->UserID, 1002);
        QVERIFY(w()->tmrBlink()->isActive());
        f.logOff();
    }

    void subGrower_data()
    {
        QTest::addColumn<int>("pick");
        QTest::addColumn<int>("expected");
        QTest::newRow("1002 chosen") << 1002 << 1002;
        QTest::newRow("cancelled") << -1 << 3001;
    }
    void subGrower()
    {
        QFETCH(int, pick);
        QFETCH(int, expected);
        const int theirs = makeLot(1002);
        f.logOff();
        QVERIFY(openFor(QStringLiteral("3001")));
        const QString header = w()->lblUser()->text();
        m_pickEndUser = pick;
        QTest::keyClick(w(), Qt::Key_K, Qt::AltModifier);
        QTRY_VERIFY(f.modals->handled.contains(QStringLiteral("TfrmEndUser")));
        QCOMPARE(f.main->User->UserID, expected);
        // After a cancel the header stays the same, the other grower's lot stays hidden and the
        // header does not blink.
        if (pick < 0) {
            QCOMPARE(w()->lblUser()->text(), header);
            QCOMPARE(rowOf(theirs), -1);
            QVERIFY(!w()->tmrBlink()->isActive());
            f.logOff();
            return;
        }
        QVERIFY(rowOf(theirs) >= 0);
        // After the switch every shown lot belongs to grower 1002.
        for (int lot : shownLots())
            QCOMPARE(
                f.value(QStringLiteral("SELECT splproducerid FROM tblSupply WHERE splid = ?"), {lot}).toInt(),
                1002);
        // The header appends the chosen grower's initials and name, in square brackets, to the
        // main window's user label.
        QVERIFY(w()->lblUser()->text().startsWith(f.main->lblUser()->text() + QStringLiteral(" [KWEKER = ")));
        QVERIFY(w()->lblUser()->text().endsWith(
            (f.main->User->Initials + QLatin1Char(' ') + f.main->User->Name).trimmed() + QLatin1Char(']')));
        QVERIFY(w()->tmrBlink()->isActive());
        // Five timer ticks stop the blinking, and BlinkTicks then reads 5.
        for (int tick = 1; tick <= 5; ++tick)
            w()->tmrBlinkTimer();
        QVERIFY(!w()->tmrBlink()->isActive());
        QCOMPARE(w()->BlinkTicks, 5);
        f.logOff();
    }
};

// QTEST_MAIN creates the application object and runs every private slot of the class as a test.
QTEST_MAIN(TestInsertSupplyGrid)
#include "tst_insertsupplygrid.moc"
