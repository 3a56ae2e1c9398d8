// Supply entry: checking, saving and sending lots, against a real kvz-server (and a private cupsd for the
// tickets after saving).
#include "locallog.h"
#include "spooledqueue.h"
#include "supplyfixture.h"

#include "data/user.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxlookupcombo.h"

#include <QAction>
#include <QCheckBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>

namespace {

// Drives the supply-entry window TfrmInsertSupply through a SupplyFixture against a live server,
// with a private CUPS scheduler whose raw queue catches the tickets printed after saving.
// initTestCase starts both, then picks reference rows (cultivar, valid and invalid size,
// condition, packaging, locations) and three weekdays with a sale, the last of which it turns into
// an inactive sale date stored with the message Closed. The helpers build on one another:
// fillValid puts a lot that passes every check into the fields, apply overlays "name=value"
// changes on it, and saveLot triggers the save action and finds the new row by its remark. The
// tests compare what the window's checks return, the warnings and answers the fixture's modals
// record, the focused widget, and the rows, logbook entries and tickets the server and queue hold
// afterwards. Log-on and window state carry over from one test to the next, so open() only logs on
// again when the user or the arguments change.
const QString Closed = QStringLiteral("Gesloten voor de test");

// Only Saturday and Sunday move forward, both to the next Monday (Saturday +1 is Sunday, still >=
// Saturday, +1 more is Monday); Monday to Friday come back unchanged.
QDate nextWeekday(QDate day)
{
    while (day.dayOfWeek() >= Qt::Saturday)
        day = day.addDays(1);
    return day;
}

} // namespace

// The members are built in declaration order, so cups exists before queue, which is handed a
// reference to it; they are destroyed in the reverse order.
class TestInsertSupplySave : public QObject {
    Q_OBJECT
    CupsdProcess cups;
    // Reads the jobs of the raw queue named TICKETPRINTER on this scheduler; initTestCase creates
    // that queue and calls stop on it before the fixture starts.
    SpooledQueue queue{cups, QStringLiteral("TICKETPRINTER")};
    // Holds the data module, window, server connection and modal recorder that every test and
    // helper shares.
    SupplyFixture f;

    // Reference values a valid lot of 1001 is made of.
    int cultivarId = 0;
    // Description of the first active cultivar; typed into edCultivar and expected again in the
    // logbook text and in the server's JSON.
    QString cultivarName;
    // The cultivar's cltsexudb; it selects the valid size, the minimum price row and the stored
    // splsex value.
    int cropUdb = 0;
    int divisionUdb = 0;
    // First size valid for the crop by vszorder, put into the fields by fillValid.
    int validSize = 0;
    // Lowest size id not listed as valid for the crop; tests locate it in tblSize to make a send
    // be refused for an invalid size.
    int invalidSize = 0;
    // Kept as a QVariant from the first active condition row and compared as a string with the
    // stored splcondition.
    QVariant condition;
    // Lowest packaging id linked to user 1001; initTestCase copies the same links to 4001 so its
    // rows can use it too.
    int fust = 0;
    // Default wholesale location that fillValid sets.
    int location = 0;
    // Default auction location, which the window puts back in edLocation after a lot is saved.
    int veilingLocation = 0;
    QDate saleDay;   // a day with sale after the activated catalogue
    QDate otherDay;  // another such day
    QDate closedDay; // a weekday whose sale-date row is inactive
    // Evaluated once when the object is built; used for the harvest-year field, the certificate's
    // first character and the {Y} tokens.
    int year = QDate::currentDate().year();

    // Null until the fixture has opened a window, so every test calls open() before using it.
    TfrmInsertSupply *window() { return f.window.get(); }

    // Returns false when log-on or opening the window fails; when the same user is already logged
    // on with a window and no arguments are given, nothing is done and true comes back.
    bool open(const QString &user, const QStringList &arguments = {})
    {
        // Any arguments force a fresh log-on, so a flag such as NOINPUTCHECK is read by a new
        // session and window instead of one left by an earlier test.
        if (f.loggedOn != user || !arguments.isEmpty() || !f.window)
            f.logOff();
        if (!f.logOn(user, arguments))
            return false;
        // A window reused from an earlier test still holds its fields, which fillValid overwrites
        // before each check.
        if (!f.window || !arguments.isEmpty())
            return f.openWindow() != nullptr;
        return true;
    }

    // Last character of the decimal year, e.g. 2024 gives "4"; the certificate check compares the
    // certificate's first character with it.
    QString digit(int y) const { return QString::number(y).right(1); }

    // A lot that passes every check, in `mode`; the remark field keeps the focus.
    void fillValid(int mode)
    {
        TfrmInsertSupply *w = window();
        TdmKVZClient *dm = f.dm.get();
        // Marked accepted so the MDD conditions question is not asked; rows that want it use
        // "accepted=0".
        w->ConditionsAccepted = true;
        // Only atVeiling and atMdd are matched, any other mode value checks the select button.
        QRadioButton *button = mode == TfrmInsertSupply::atVeiling ? w->rbAuction()
                               : mode == TfrmInsertSupply::atMdd   ? w->rbTrade()
                                                                   : w->rbSelect();
        button->setChecked(true);
        // The window's own cultivar and division fields are set directly alongside the edit text,
        // as choosing a cultivar would leave them.
        w->CultivarId = cultivarId;
        w->CultivarDescription = cultivarName;
        w->DivisionId = divisionUdb;
        w->edCultivar()->setText(cultivarName);
        // The cultivar, sex and size tables are positioned on the reference rows; the sex and size
        // edits show the descriptions of the located records, and the stored size follows the
        // tblSize cursor, which is why tests locate invalidSize after this to save a size the text
        // does not show.
        TdmKVZClient::LocateValue(&dm->tblCultivars, QStringLiteral("cltid"), cultivarId);
        TdmKVZClient::LocateValue(&dm->tblSex, QStringLiteral("sexudb"), cropUdb);
        w->edSexDescription()->setText(dm->tblSex.fieldByName(QStringLiteral("sexdescription")).asString());
        TdmKVZClient::LocateValue(&dm->tblSize, QStringLiteral("szeid"), validSize);
        w->edSize()->setText(dm->tblSize.fieldByName(QStringLiteral("szedescription")).asString());
        w->cbCondition()->setKey(condition);
        w->cbBox()->setKey(fust);
        // The location edit is enabled before its key is set.
        w->edLocation()->setEnabled(true);
        w->edLocation()->setKey(location);
        // Stored as typed: saveNewLot expects splquality to be exactly "12;".
        w->edQuality()->setText(QStringLiteral("12;"));
        w->edCountry()->setText(QStringLiteral("NL"));
        w->edYear()->setText(QString::number(year));
        // Certificate starts with the harvest year's last digit, e.g. "4ABC" for 2024, so the
        // certificate check passes.
        w->edCertificate()->setText(digit(year) + QStringLiteral("ABC"));
        // 10 boxes of 50 with a rest of 20: saveNewLot expects a total of 500 and ticketsAfterSave
        // ten tickets.
        w->edBoxes()->setText(QStringLiteral("10"));
        w->edBoxSize()->setText(QStringLiteral("50"));
        w->edRest()->setText(QStringLiteral("20"));
        w->edMinAmount()->setText(QStringLiteral("1"));
        // Auction lots get price 0; the other modes get "12,50", as select refuses a price of 0
        // and MDD a minimum price of 0.
        w->edSalePrice()->setText(mode == TfrmInsertSupply::atVeiling ? QStringLiteral("0")
                                                                      : QStringLiteral("12,50"));
        w->edMinPrice()->setText(QStringLiteral("0"));
        // Sale and delivery both on saleDay, a weekday with a sale after the activated catalogue.
        w->edSellDate()->setDate(saleDay);
        w->edDeliveryDate()->setDate(saleDay);
        w->edHal()->setText(QStringLiteral("1"));
        // Hall location and remark are cleared so values from the previous lot do not carry over.
        w->edHalLocation()->clear();
        w->edRemark()->clear();
        w->cbExpect()->setChecked(false);
        w->cbBlind()->setChecked(false);
        // Remark is the baseline focus: checkOrder expects "remark" when no check moves the focus.
        w->edRemark()->setFocus();
    }

    // Maps the short field names of the test data to widgets; a name not in the table gives a null
    // pointer, which hasFocus reports as no focus.
    QWidget *widgetNamed(const QString &name)
    {
        TfrmInsertSupply *w = window();
        const QHash<QString, QWidget *> widgets{
            {QStringLiteral("boxes"), w->edBoxes()},
            {QStringLiteral("content"), w->edBoxSize()},
            {QStringLiteral("rest"), w->edRest()},
            {QStringLiteral("min"), w->edMinAmount()},
            {QStringLiteral("price"), w->edSalePrice()},
            {QStringLiteral("year"), w->edYear()},
            {QStringLiteral("cert"), w->edCertificate()},
            {QStringLiteral("quality"), w->edQuality()},
            {QStringLiteral("country"), w->edCountry()},
            {QStringLiteral("cultivar"), w->edCultivar()},
            {QStringLiteral("size"), w->edSize()},
            {QStringLiteral("condition"), w->cbCondition()},
            {QStringLiteral("box"), w->cbBox()},
            {QStringLiteral("selldate"), w->edSellDate()},
            {QStringLiteral("delivery"), w->edDeliveryDate()},
            {QStringLiteral("location"), w->edLocation()},
            {QStringLiteral("hallloc"), w->edHalLocation()},
            {QStringLiteral("remark"), w->edRemark()},
            {QStringLiteral("qualitybutton"), w->btnQualtitySelection()},
            {QStringLiteral("countrybutton"), w->btnCountry()},
            {QStringLiteral("halllist"), w->lbHallLocations()},
            {QStringLiteral("minprice"), w->edMinPrice()},
        };
        return widgets.value(name);
    }

    // Replaces the tokens used in test data and expected messages: with year 2024, "{Y+2}" gives
    // "2026" and "{y+1}X" gives "5X"; catalogue dates are written dd-MM-yyyy as the messages show
    // them.
    QString expand(QString text) const
    {
        const QDate catalog = f.dm->CatalogDate;
        text.replace(QStringLiteral("{Y+1}"), QString::number(year + 1));
        text.replace(QStringLiteral("{Y+2}"), QString::number(year + 2));
        text.replace(QStringLiteral("{Y}"), QString::number(year));
        text.replace(QStringLiteral("{y+1}"), digit(year + 1));
        text.replace(QStringLiteral("{y}"), digit(year));
        text.replace(QStringLiteral("{catalog}"), catalog.toString(QStringLiteral("dd-MM-yyyy")));
        text.replace(QStringLiteral("{next}"), f.dm->NextCatalogDate.toString(QStringLiteral("dd-MM-yyyy")));
        text.replace(QStringLiteral("{closed}"), Closed);
        return text;
    }

    // Turns a date token into a date; an empty or unknown token gives an invalid QDate, which the
    // "selldate=" and "delivery=" rows use for a missing date.
    QDate dateValue(const QString &token) const
    {
        const QDate today = QDate::currentDate();
        if (token == QStringLiteral("today"))
            return today;
        if (token == QStringLiteral("yesterday"))
            return today.addDays(-1);
        if (token == QStringLiteral("catalog"))
            return f.dm->CatalogDate;
        // First Saturday on or after saleDay; saleDay is a weekday, so this is at most five days
        // later.
        if (token == QStringLiteral("saturday")) {
            QDate day = saleDay;
            while (day.dayOfWeek() != Qt::Saturday)
                day = day.addDays(1);
            return day;
        }
        if (token == QStringLiteral("closed"))
            return closedDay;
        if (token == QStringLiteral("other"))
            return otherDay;
        return QDate();
    }

    // "name=value;name=value" onto the filled fields.
    void apply(const QString &changes)
    {
        TfrmInsertSupply *w = window();
        // Empty parts between semicolons are skipped; the value keeps everything after the first
        // '=', and tokens are expanded before it is used.
        for (const QString &change : changes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString name = change.section(QLatin1Char('='), 0, 0);
            const QString value = expand(change.section(QLatin1Char('='), 1));
            // Dates go through dateValue, "expect" and "accepted" are 1 or anything else, the
            // three lookup combos are cleared with key -1 whatever value is given, and every other
            // name is taken as a line edit and gets the text.
            if (name == QStringLiteral("selldate"))
                w->edSellDate()->setDate(dateValue(value));
            else if (name == QStringLiteral("delivery"))
                w->edDeliveryDate()->setDate(dateValue(value));
            else if (name == QStringLiteral("expect"))
                w->cbExpect()->setChecked(value == QStringLiteral("1"));
            else if (name == QStringLiteral("condition") || name == QStringLiteral("box") ||
                     name == QStringLiteral("location"))
                qobject_cast<TQyxLookupCombo *>(widgetNamed(name))->setKey(-1);
            else if (name == QStringLiteral("accepted"))
                w->ConditionsAccepted = value == QStringLiteral("1");
            else
                qobject_cast<QLineEdit *>(widgetNamed(name))->setText(value);
        }
    }

    // One answer per character, 'O' meaning OK and anything else Cancel: "OC" gives {true, false}
    // for the first and second question.
    static QList<bool> answersOf(const QString &text)
    {
        QList<bool> answers;
        for (const QChar c : text)
            answers << (c == QLatin1Char('O'));
        return answers;
    }

    // Also true when focus sits on a child of the expected widget; false when the name is unknown
    // or nothing has focus.
    bool hasFocus(const QString &name)
    {
        QWidget *expected = widgetNamed(name);
        QWidget *focused = window()->focusWidget();
        return expected && focused && (focused == expected || expected->isAncestorOf(focused));
    }

    // The lot row on the server with this remark.
    QVariantMap lotWithRemark(const QString &remark)
    {
        // Newest lot first, so a remark reused across tests finds the latest row; the map is empty
        // when no lot has this remark.
        return f.row(QStringLiteral("SELECT * FROM tblSupply WHERE splremark = ? ORDER BY splid DESC"),
                     {remark});
    }

    // Fills a valid lot and saves it with F3; its id on the server (0 when it is not there).
    int saveLot(int mode, const QString &remark, const QString &changes = QString())
    {
        // The remark is set before the changes so a change list can still override it; a refused
        // save leaves no row and the lookup gives 0.
        fillValid(mode);
        window()->edRemark()->setText(remark);
        apply(changes);
        window()->acSave()->trigger();
        return lotWithRemark(remark).value(QStringLiteral("splid")).toInt();
    }

    // Puts the cursor on the lot and handles the selection as a click on the grid does; true when the
    // lot was taken as the selected one.
    bool selectLot(int id)
    {
        // False when the lot is not in the grower's filtered set at its current filter; otherwise
        // the selection handler runs and decides whether it becomes LastLotId.
        if (!f.dm->tblSupplyFilteredKweker.locate(QStringLiteral("splid"), id))
            return false;
        window()->SupplySelectionChanged();
        return window()->LastLotId == id;
    }
    bool activate()
    {
        // Keyboard shortcuts such as F2 and F3 only reach the window once it is the active one, so
        // tests wait for that before sending keys.
        window()->activateWindow();
        return QTest::qWaitForWindowActive(window());
    }

private slots:
    void initTestCase()
    {
        // The scheduler comes first: the print system reads CUPS_SERVER once.
        QVERIFY2(cups.start(), qPrintable(cups.errorString()));
        // The queue name must match the SpooledQueue member, which reads jobs from this queue.
        QVERIFY2(cups.addRawQueue(QStringLiteral("TICKETPRINTER"), 9), qPrintable(cups.errorString()));
        // The queue is stopped before the fixture and its print system start.
        QVERIFY(queue.stop());
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        // Logistics may fill lots too: give 4001 packaging as 1001 has.
        QVERIFY(f.exec(QStringLiteral("INSERT INTO tblUserFustRelations (usfuserid, usffustid, usfdefault) "
                                      "SELECT 4001, usffustid, usfdefault FROM tblUserFustRelations "
                                      "WHERE usfuserid = 1001")));
        // A first log-on is needed to read the catalogue date and to ask the data module which
        // days have a sale.
        QVERIFY(open(QStringLiteral("1001")));
        TdmKVZClient *dm = f.dm.get();
        QVERIFY(dm->CatalogDate.isValid());

        // A weekday with a sale after the activated catalogue, another one, and one made closed.
        QList<QDate> days;
        QString message;
        // Starts at the later of today and the day after the catalogue, skips weekends and keeps
        // the first three days CheckSellDate accepts; e.g. a Friday start tests Friday, then
        // Monday, Tuesday and so on.
        for (QDate day = qMax(QDate::currentDate(), dm->CatalogDate.addDays(1)); days.size() < 3;
             day = day.addDays(1)) {
            day = nextWeekday(day);
            if (dm->CheckSellDate(day, message))
                days << day;
        }
        saleDay = days.at(0);
        otherDay = days.at(1);
        closedDay = days.at(2);
        // The closed day is written at midnight in ISO form with milliseconds; any row for that
        // date is deleted first so exactly one inactive row carries the Closed message.
        const QString closedKey = closedDay.startOfDay().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        QVERIFY(
            f.exec(QStringLiteral("DELETE FROM tblSaleDates WHERE date(slddate) = date(?)"), {closedKey}));
        QVERIFY(f.exec(
            QStringLiteral("INSERT INTO tblSaleDates (slddate, sldmessage, sldactive) VALUES (?, ?, 0)"),
            {closedKey, Closed}));

        // Lowest active cultivar id, with its crop and division.
        const QVariantMap cultivar = f.row(QStringLiteral(
            "SELECT cltid, cltdescription, cltsexudb, cltdivisionudb FROM tblCultivars WHERE cltActive = 1 "
            "ORDER BY cltid"));
        cultivarId = cultivar.value(QStringLiteral("cltid")).toInt();
        cultivarName = cultivar.value(QStringLiteral("cltdescription")).toString();
        cropUdb = cultivar.value(QStringLiteral("cltsexudb")).toInt();
        divisionUdb = cultivar.value(QStringLiteral("cltdivisionudb")).toInt();
        validSize = f.value(QStringLiteral("SELECT vszsizeid FROM tblValidSizes WHERE vszsexudb = ? "
                                           "ORDER BY vszorder"),
                            {cropUdb})
                        .toInt();
        // Lowest size id that is not valid for the crop, so a send of a lot with it is refused.
        invalidSize = f.value(QStringLiteral("SELECT szeid FROM tblSize WHERE szeid NOT IN (SELECT vszsizeid "
                                             "FROM tblValidSizes WHERE vszsexudb = ?) ORDER BY szeid"),
                              {cropUdb})
                          .toInt();
        // Without a cultivar, a valid and an invalid size the later tests cannot build their lots.
        QVERIFY(cultivarId > 0 && validSize > 0 && invalidSize > 0);
        // The active-conditions dataset must be open and have rows; its first row gives the
        // condition every lot uses.
        QVERIFY(dm->SpOverviewActiveConditions.isActive() && !dm->SpOverviewActiveConditions.isEmpty());
        dm->SpOverviewActiveConditions.first();
        condition = dm->SpOverviewActiveConditions.fieldByName(QStringLiteral("cndid")).value();
        fust = f.value(QStringLiteral("SELECT usffustid FROM tblUserFustRelations WHERE usfuserid = 1001 "
                                      "ORDER BY usffustid"))
                   .toInt();
        // Locations marked as standard wholesale and standard auction; both must exist.
        location = f.value(QStringLiteral("SELECT locid FROM tblLocations WHERE locstandaardgroothandel = 1"))
                       .toInt();
        veilingLocation =
            f.value(QStringLiteral("SELECT locid FROM tblLocations WHERE locstandaardveiling = 1")).toInt();
        QVERIFY(fust > 0 && location > 0 && veilingLocation > 0);
        // The window re-reads the sale-date table on log-on: log on again after the change above.
        f.logOff();
        // The new log-on re-reads the sale dates, so the inactive row inserted above is seen by
        // the checks.
        QVERIFY(open(QStringLiteral("1001")));
    }
    // Stops the fixture's server and processes at the end of the run.
    void cleanupTestCase() { f.stop(); }
    // Cleared before every test function and data row so only that test's warnings and queued
    // answers are seen.
    void init() { f.modals->clear(); }

    void parsePrice_data()
    {
        // Rows give the text, whether it parses, and the value expected; both comma and point are
        // read as the decimal sign, while a thousands separator with decimals, two commas,
        // letters, an empty string and exponent form are refused with 0.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::newRow("comma") << "12,50" << true << 12.5;
        QTest::newRow("point") << "12.50" << true << 12.5;
        QTest::newRow("whole") << " 7 " << true << 7.0;
        QTest::newRow("leading comma") << ",5" << true << 0.5;
        QTest::newRow("thousands and decimals") << "1.234,50" << false << 0.0;
        QTest::newRow("two commas") << "1,2,3" << false << 0.0;
        QTest::newRow("letters") << "abc" << false << 0.0;
        QTest::newRow("empty") << "" << false << 0.0;
        QTest::newRow("exponent") << "1e3" << false << 0.0;
    }
    // Price parsing compared under a fixed locale, restored before the compares so a failure does
    // not leave it set.
    void parsePrice()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        // Whatever the machine's locale.
        const QLocale previous;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        // Starts opposite to the expected result, so the test fails when ParsePrice does not write
        // the flag.
        bool parsed = !ok;
        const double result = TfrmInsertSupply::ParsePrice(text, &parsed);
        QLocale::setDefault(previous);
        QCOMPARE(parsed, ok);
        QCOMPARE(result, value);
    }

    // The checks in their order: a valid lot with a few fields changed, the messages shown (upper case) and
    // the field that has the focus afterwards ("remark" when the checks focus nothing).
    void checkOrder_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("answers"); // O = OK, C = Cancel, for the questions in order
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("after"); // "field=text" expected afterwards
        // Shorthands for the three sale modes used in the rows below.
        const int V = TfrmInsertSupply::atVeiling;
        const int M = TfrmInsertSupply::atMdd;
        const int S = TfrmInsertSupply::atSelect;
        const QString u = QStringLiteral("1001");
        const QString conditions = QString::fromUtf8(
            "Verkoper verklaart zich akkoord te gaan met de volgende  voorwaarden;\r\n\r\n\u2022 Het aanbod "
            "bindend is gedurende drie werkdagen na plaatsing door verkoper.\r\n\u2022 Verkoper verplicht "
            "zich "
            "tot leveren bij mailbericht van een match\r\n\u2022 Indien na drie werkdagen geen match heeft "
            "plaatsgevonden wordt het aanbod verwijderd");
        // Prefix shared by the sale-date refusals; the day's own reason is appended after the two
        // line breaks.
        const QString noSale =
            QStringLiteral("Op de door u gekozen verkoopdatum is er geen verkoop actief!\r\n\r\n");
        const QString certificate =
            QStringLiteral("Het eerste karakter van het certificaatnummer dient gelijk te "
                           "zijn aan het laatste karakter van dit of het vorig oogstjaar.");
        const QString tooHigh = QStringLiteral("Verkoopprijs kan worden ingesteld tot een max van 99999");
        const QString minimum =
            QStringLiteral("Het minimum afname is groter dan het aantal fusten!\r\nWenst u de "
                           "partij toch op te slaan?");
        // Holds the {Y} token, expanded with the current year when the expected warnings are
        // built.
        const QString yearText = QStringLiteral("Het oogstjaar moet een jaartal in cijfers zijn, zoals {Y}!");
        const QString boxesText = QStringLiteral("Bij aantal fusten kunt u alleen een geheel getal ingeven!");
        const QString contentText = QStringLiteral("Bij inhoud kunt u alleen een geheel getal ingeven!");
        using L = QStringList;
        // A valid auction lot leaves the rest at the 20 that fillValid typed.
        QTest::newRow("valid veiling") << u << V << ""
                                       << "" << true << L{} << "remark"
                                       << "rest=20";
        QTest::newRow("valid mdd") << u << M << ""
                                   << "" << true << L{} << "remark"
                                   << "";
        QTest::newRow("valid select") << u << S << ""
                                      << "" << true << L{} << "remark"
                                      << "";
        // With the conditions not yet accepted, Cancel refuses the lot while OK lets it pass, and
        // both show the conditions text.
        QTest::newRow("mdd conditions cancelled") << u << M << "accepted=0"
                                                  << "C" << false << L{conditions} << "remark"
                                                  << "";
        QTest::newRow("mdd conditions accepted") << u << M << "accepted=0"
                                                 << "O" << true << L{conditions} << "remark"
                                                 << "";
        // A rest with a single box is refused with a message and the focus on the rest.
        QTest::newRow("one box with rest")
            << u << V << "boxes=1;rest=3"
            << "" << false
            << L{QString::fromUtf8("Ingeven van een rest-aantal is niet mogelijk wanneer er maar één fust "
                                   "wordt ingegeven!")}
            << "rest"
            << "";
        QTest::newRow("one box without rest") << u << V << "boxes=1;rest=0"
                                              << "" << true << L{} << "remark"
                                              << "";
        // An expectation is refused in MDD but accepted for an auction lot in the next row.
        QTest::newRow("expectation in mdd")
            << u << M << "expect=1"
            << "" << false
            << L{QStringLiteral(
                   "U kunt als groothandel geen aanvoerverwachting ingeven!\r\nU dient deze selectie "
                   "uit te schakelen vooraleer de aanvoer kan worden opgeslagen")}
            << "remark"
            << "";
        QTest::newRow("expectation in veiling") << u << V << "expect=1"
                                                << "" << true << L{} << "remark"
                                                << "";
        // Empty conditions put the focus on the quality selection button rather than the edit.
        QTest::newRow("conditions blank")
            << u << V << "quality="
            << "" << false << L{QStringLiteral("Condities is een verplicht veld!")} << "qualitybutton"
            << "";
        // With year 2024, harvest year 2025 and certificate "5X" pass, while 2026 is refused with
        // "maximaal 2025".
        QTest::newRow("harvest next year") << u << V << "year={Y+1};cert={y+1}X"
                                           << "" << true << L{} << "remark"
                                           << "";
        QTest::newRow("harvest year after next")
            << u << V << "year={Y+2};cert={y}X"
            << "" << false << L{QStringLiteral("U kunt als oogstjaar maximaal {Y+1} invoeren.")} << "year"
            << "";
        QTest::newRow("harvest year no number") << u << V << "year=20x1;cert=1X"
                                                << "" << false << L{yearText} << "year"
                                                << "";
        // A blank harvest year passes; saveAndReadPerMode stores it as null.
        QTest::newRow("harvest year blank") << u << V << "year="
                                            << "" << true << L{} << "remark"
                                            << "";
        QTest::newRow("country blank")
            << u << V << "country="
            << "" << false << L{QStringLiteral("Het land van herkomst is niet juist ingevuld!")}
            << "countrybutton"
            << "";
        // The cultivar message leaves the focus on the remark.
        QTest::newRow("cultivar blank")
            << u << V << "cultivar="
            << "" << false << L{QStringLiteral("Geen geldig cultivar geselecteerd")} << "remark"
            << "";
        // Several checks focus their field without showing a message; those rows list no messages.
        QTest::newRow("size blank") << u << V << "size="
                                    << "" << false << L{} << "size"
                                    << "";
        QTest::newRow("class none") << u << V << "condition="
                                    << "" << false << L{} << "condition"
                                    << "";
        QTest::newRow("packaging none") << u << V << "box="
                                        << "" << false << L{} << "box"
                                        << "";
        QTest::newRow("boxes zero") << u << V << "boxes=0"
                                    << "" << false << L{} << "boxes"
                                    << "";
        QTest::newRow("boxes text") << u << V << "boxes=abc"
                                    << "" << false << L{boxesText} << "boxes"
                                    << "";
        // Spaces around the box count are trimmed away in the edit.
        QTest::newRow("boxes trimmed") << u << V << "boxes= 10 "
                                       << "" << true << L{} << "remark"
                                       << "boxes=10";
        QTest::newRow("content negative") << u << V << "content=-1"
                                          << "" << false << L{} << "content"
                                          << "";
        // A blank rest passes and is written back as 0.
        QTest::newRow("rest blank becomes 0") << u << V << "rest="
                                              << "" << true << L{} << "remark"
                                              << "rest=0";
        // 2 boxes of 50 with a rest of 50 are refused, focus on the rest.
        QTest::newRow("rest equal to content") << u << V << "boxes=2;content=50;rest=50"
                                               << "" << false << L{} << "rest"
                                               << "";
        QTest::newRow("rest negative") << u << V << "rest=-2"
                                       << "" << false << L{} << "rest"
                                       << "";
        QTest::newRow("min amount zero") << u << V << "min=0"
                                         << "" << false << L{} << "min"
                                         << "";
        // A sale on the activated catalogue's own date names that date and the next catalogue
        // date.
        QTest::newRow("catalogue already activated")
            << u << V << "selldate=catalog"
            << "" << false
            << L{QStringLiteral(
                   "De catalogus {catalog} is al geactiveerd.\r\nU kunt enkel aanvoer ingeven vanaf "
                   "{next}")}
            << "selldate"
            << "";
        // The same message with an empty date, which leaves two spaces after "catalogus".
        QTest::newRow("veiling without sale date")
            << u << V << "selldate="
            << "" << false
            << L{QStringLiteral(
                   "De catalogus  is al geactiveerd.\r\nU kunt enkel aanvoer ingeven vanaf {next}")}
            << "selldate"
            << "";
        QTest::newRow("sale date in the past")
            << u << M << "selldate=yesterday"
            << "" << false << L{QStringLiteral("De door u gekozen veildatum ligt in het verleden!")}
            << "selldate"
            << "";
        // The Saturday after saleDay gives the no-sale prefix with the Saturday reason.
        QTest::newRow("saturday") << u << V << "selldate=saturday"
                                  << "" << false
                                  << L{noSale + QStringLiteral("Op zaterdag is er geen verkoop.")}
                                  << "selldate"
                                  << "";
        // The closed day gives the no-sale prefix with the message stored in its inactive row.
        QTest::newRow("inactive sale date") << u << M << "selldate=closed"
                                            << "" << false << L{noSale + Closed} << "selldate"
                                            << "";
        // A missing delivery date is refused in MDD, while the auction row that follows passes.
        QTest::newRow("mdd without delivery") << u << M << "delivery="
                                              << "" << false << L{} << "delivery"
                                              << "";
        QTest::newRow("veiling without delivery") << u << V << "delivery="
                                                  << "" << true << L{} << "remark"
                                                  << "";
        // For select, yesterday's delivery date is refused and today's passes.
        QTest::newRow("select delivery past")
            << u << S << "delivery=yesterday"
            << "" << false << L{QStringLiteral("De verwachte leverdatum moet in de toekomst liggen.")}
            << "delivery"
            << "";
        QTest::newRow("select delivery today") << u << S << "delivery=today"
                                               << "" << true << L{} << "remark"
                                               << "";
        QTest::newRow("location none") << u << V << "location="
                                       << "" << false << L{} << "location"
                                       << "";
        // The certificate's first character must be the last digit of the harvest year or of the
        // year before: for 2020 that is 0 or 9, for 2021 it is 1 or 0.
        QTest::newRow("certificate 2020 0") << u << V << "year=2020;cert=0A"
                                            << "" << true << L{} << "remark"
                                            << "";
        QTest::newRow("certificate 2020 9") << u << V << "year=2020;cert=9A"
                                            << "" << true << L{} << "remark"
                                            << "";
        QTest::newRow("certificate 2020 1") << u << V << "year=2020;cert=1A"
                                            << "" << false << L{certificate} << "cert"
                                            << "";
        QTest::newRow("certificate 2021 1") << u << V << "year=2021;cert=1A"
                                            << "" << true << L{} << "remark"
                                            << "";
        QTest::newRow("certificate 2021 0") << u << V << "year=2021;cert=0A"
                                            << "" << true << L{} << "remark"
                                            << "";
        QTest::newRow("certificate 2021 9") << u << V << "year=2021;cert=9A"
                                            << "" << false << L{certificate} << "cert"
                                            << "";
        // A blank certificate is refused without a message; without a harvest year the certificate
        // is not compared.
        QTest::newRow("certificate blank") << u << V << "cert="
                                           << "" << false << L{} << "cert"
                                           << "";
        QTest::newRow("certificate without year") << u << V << "year=;cert=5A"
                                                  << "" << true << L{} << "remark"
                                                  << "";
        // A price typed with a point passes and is shown back with a comma.
        QTest::newRow("price with point") << u << M << "price=12.50"
                                          << "" << true << L{} << "remark"
                                          << "price=12,50";
        // Letters and 100000 give the same too-high message; 99999 is the highest price accepted.
        QTest::newRow("price text") << u << V << "price=abc"
                                    << "" << false << L{tooHigh} << "price"
                                    << "";
        QTest::newRow("price too high") << u << V << "price=100000"
                                        << "" << false << L{tooHigh} << "price"
                                        << "";
        QTest::newRow("price highest") << u << V << "price=99999"
                                       << "" << true << L{} << "remark"
                                       << "";
        // Select refuses a price of 0 or blank with a message, leaving the focus on the remark.
        QTest::newRow("select price 0")
            << u << S << "price=0"
            << "" << false << L{QStringLiteral("Verkoopprijs mag niet 0 zijn")} << "remark"
            << "";
        QTest::newRow("select price blank")
            << u << S << "price="
            << "" << false << L{QStringLiteral("Verkoopprijs mag niet 0 zijn")} << "remark"
            << "";
        // In MDD a blank price only takes the focus, while 0 gives the minimum-price message.
        QTest::newRow("mdd price blank") << u << M << "price="
                                         << "" << false << L{} << "price"
                                         << "";
        QTest::newRow("mdd price 0") << u << M << "price=0"
                                     << "" << false << L{QStringLiteral("Minimumprijs mag niet 0 zijn")}
                                     << "price"
                                     << "";
        // In MDD the minimum price follows the price: 3.5 shows as "3,5".
        QTest::newRow("mdd minimum is the price") << u << M << "price=3.5"
                                                  << "" << true << L{} << "remark"
                                                  << "minprice=3,5";
        // An auction minimum price that cannot be read becomes 0.
        QTest::newRow("veiling minimum text") << u << V << "minprice=x"
                                              << "" << true << L{} << "remark"
                                              << "minprice=0";
        // More minimum than boxes asks a question: Cancel refuses with focus on the minimum, OK
        // accepts.
        QTest::newRow("min amount above boxes, cancel") << u << V << "boxes=2;min=5"
                                                        << "C" << false << L{minimum} << "min"
                                                        << "";
        QTest::newRow("min amount above boxes, ok") << u << V << "boxes=2;min=5"
                                                    << "O" << true << L{minimum} << "remark"
                                                    << "";
        // Two faults at once: the earlier check is the one that speaks.
        QTest::newRow("order: rest before conditions")
            << u << V << "boxes=1;rest=3;quality="
            << "" << false
            << L{QString::fromUtf8("Ingeven van een rest-aantal is niet mogelijk wanneer er maar één fust "
                                   "wordt ingegeven!")}
            << "rest"
            << "";
        QTest::newRow("order: conditions before year")
            << u << V << "quality=;year={Y+2}"
            << "" << false << L{QStringLiteral("Condities is een verplicht veld!")} << "qualitybutton"
            << "";
        QTest::newRow("order: year before country")
            << u << V << "year={Y+2};country="
            << "" << false << L{QStringLiteral("U kunt als oogstjaar maximaal {Y+1} invoeren.")} << "year"
            << "";
        QTest::newRow("order: year text before country") << u << V << "year=20x1;country="
                                                         << "" << false << L{yearText} << "year"
                                                         << "";
        QTest::newRow("order: country before cultivar")
            << u << V << "country=;cultivar="
            << "" << false << L{QStringLiteral("Het land van herkomst is niet juist ingevuld!")}
            << "countrybutton"
            << "";
        QTest::newRow("order: cultivar before size")
            << u << V << "cultivar=;size="
            << "" << false << L{QStringLiteral("Geen geldig cultivar geselecteerd")} << "remark"
            << "";
        QTest::newRow("order: size before class") << u << V << "size=;condition="
                                                  << "" << false << L{} << "size"
                                                  << "";
        QTest::newRow("order: box before boxes") << u << V << "box=;boxes=0"
                                                 << "" << false << L{} << "box"
                                                 << "";
        QTest::newRow("order: content before rest") << u << V << "content=x;rest=-1"
                                                    << "" << false << L{contentText} << "content"
                                                    << "";
        QTest::newRow("order: min amount before sale date") << u << V << "min=0;selldate=catalog"
                                                            << "" << false << L{} << "min"
                                                            << "";
        QTest::newRow("order: past before delivery")
            << u << M << "selldate=yesterday;delivery="
            << "" << false << L{QStringLiteral("De door u gekozen veildatum ligt in het verleden!")}
            << "selldate"
            << "";
        QTest::newRow("order: delivery before location") << u << M << "delivery=;location="
                                                         << "" << false << L{} << "delivery"
                                                         << "";
        QTest::newRow("order: location before certificate") << u << V << "location=;cert="
                                                            << "" << false << L{} << "location"
                                                            << "";
        QTest::newRow("order: certificate before price") << u << V << "cert=;price=abc"
                                                         << "" << false << L{} << "cert"
                                                         << "";
        QTest::newRow("order: price before min amount question") << u << V << "price=abc;boxes=2;min=5"
                                                                 << "" << false << L{tooHigh} << "price"
                                                                 << "";
        // Rows for 4001, whose hall location is checked against the list: an unknown value opens
        // the list with the focus on it, and a known one typed in lower case passes with the
        // list's current item in upper case.
        const QString l = QStringLiteral("4001");
        QTest::newRow("4001 valid") << l << V << ""
                                    << "" << true << L{} << "remark"
                                    << "";
        QTest::newRow("4001 hall location unknown") << l << V << "hallloc=ZZ9"
                                                    << "" << false << L{} << "halllist"
                                                    << "";
        QTest::newRow("4001 hall location known") << l << V << "hallloc=r01"
                                                  << "" << true << L{} << "remark"
                                                  << "halllist=R01";
    }
    void checkOrder()
    {
        QFETCH(QString, user);
        QFETCH(int, mode);
        QFETCH(QString, changes);
        QFETCH(QString, answers);
        QFETCH(bool, ok);
        QFETCH(QStringList, messages);
        QFETCH(QString, focus);
        QFETCH(QString, after);
        // Opened per row, so moving between 1001 and 4001 rows logs on again.
        QVERIFY(open(user));
        TfrmInsertSupply *w = window();
        fillValid(mode);
        apply(changes);
        // Focus reset after the changes so any move comes from the checks alone.
        w->edRemark()->setFocus();
        // Answers are queued before the check, as the modals hand them out to the questions in
        // order.
        f.modals->answers = answersOf(answers);

        // Runs the checks directly, without saving, so the general save-refusal message is not
        // shown.
        const TfrmInsertSupply::CheckResult result = w->CheckAllInputFields();

        QCOMPARE(result.ok, ok);
        // messageShown is expected only for a refused lot with a message; the conditions accepted
        // with OK show a warning yet report none.
        QCOMPARE(result.messageShown, !ok && !messages.isEmpty());
        QStringList expected;
        for (const QString &message : messages)
            expected << QStringLiteral("\r\n") + expand(message).toUpper();
        QCOMPARE(f.modals->warnings, expected);
        // QTRY lets pending events run before the focus is compared; on failure the focused
        // widget's class is printed.
        QTRY_VERIFY2(hasFocus(focus),
                     qPrintable(w->focusWidget() ? w->focusWidget()->metaObject()->className()
                                                 : QStringLiteral("nothing")));
        // The hall-location list is visible exactly when the check sends the focus to it.
        QCOMPARE(w->lbHallLocations()->isVisible(), focus == QStringLiteral("halllist"));
        // "after" names one field and the text it must hold once the checks have run.
        if (!after.isEmpty()) {
            const QString name = after.section(QLatin1Char('='), 0, 0);
            const QString text = after.section(QLatin1Char('='), 1);
            if (name == QStringLiteral("halllist"))
                QCOMPARE(w->lbHallLocations()->currentItem()->text(), text);
            else if (name == QStringLiteral("minprice"))
                QCOMPARE(w->edMinPrice()->text(), text);
            else
                QCOMPARE(qobject_cast<QLineEdit *>(widgetNamed(name))->text(), text);
        }
    }

    // OK to the MDD conditions is asked once per opening; the next opening asks again.
    void conditionsAskedOncePerOpening()
    {
        QVERIFY(open(QStringLiteral("1001")));
        fillValid(TfrmInsertSupply::atMdd);
        // With no answers queued the first check asks the conditions question and still passes;
        // the second check does not ask again, as the single warning shows.
        window()->ConditionsAccepted = false;
        QVERIFY(window()->CheckAllInputFields().ok);
        QVERIFY(window()->CheckAllInputFields().ok);
        QCOMPARE(f.modals->warnings.size(), 1);
        // Preparing the window for a new opening clears the acceptance again.
        window()->PrepareOpening();
        QVERIFY(!window()->ConditionsAccepted);
    }

    void noInputCheckSkipsChecks()
    {
        // The argument forces a new log-on and window in which SkipInputCheck is set.
        QVERIFY(open(QStringLiteral("1001"), {QStringLiteral("NOINPUTCHECK")}));
        TfrmInsertSupply *w = window();
        QVERIFY(w->SkipInputCheck);
        fillValid(TfrmInsertSupply::atVeiling);
        // Blank quality and certificate would fail the checks; here the lot is saved anyway with
        // an empty quality.
        w->edQuality()->clear();
        w->edCertificate()->clear();
        w->edRemark()->setText(QStringLiteral("zonder controle"));
        QVERIFY(w->CheckAllInputFields().ok);
        w->acSave()->trigger();
        QVERIFY(f.modals->warnings.isEmpty());
        const QVariantMap lot = lotWithRemark(QStringLiteral("zonder controle"));
        QVERIFY(!lot.isEmpty());
        QCOMPARE(lot.value(QStringLiteral("splquality")).toString(), QString());
        // Nor does F4 ask spCheckSupply: a size that is not valid for the cultivar is not reported.
        fillValid(TfrmInsertSupply::atVeiling);
        // The size cursor is moved to the invalid size after fillValid, so the saved lot carries
        // it.
        TdmKVZClient::LocateValue(&f.dm->tblSize, QStringLiteral("szeid"), invalidSize);
        w->edRemark()->setText(QStringLiteral("zonder controle verstuurd"));
        w->acSave()->trigger();
        const int id =
            lotWithRemark(QStringLiteral("zonder controle verstuurd")).value(QStringLiteral("splid")).toInt();
        QVERIFY(id > 0);
        w->acSend()->trigger();
        // The server still checks what a grower sends: it refuses, the grower is told why, the lot stays
        // unsent.
        QCOMPARE(f.modals->warnings.size(), 1);
        // The refusal names the lot id and the invalid size in one line.
        QVERIFY2(
            f.modals->warnings.first().contains(
                QStringLiteral("PARTIJ %1: KAN NIET DEFINITIEF WORDEN GEPLAATST: ONGELDIGE MAAT").arg(id)),
            qPrintable(f.modals->warnings.first()));
        QCOMPARE(f.value(QStringLiteral("SELECT splsendtokvz FROM tblSupply WHERE splid = ?"), {id}).toInt(),
                 0);
        // Logging off ends the NOINPUTCHECK session so the next open() starts a plain one.
        f.logOff();
        // Gone again, so that the later sends of 1001 do not meet it.
        QSqlQuery remove(f.db());
        remove.prepare(QStringLiteral("DELETE FROM tblSupply WHERE splid = ?"));
        remove.addBindValue(id);
        QVERIFY(remove.exec());
    }

    void failedCheckOnSaveShowsGeneralMessage()
    {
        QVERIFY(open(QStringLiteral("1001")));
        fillValid(TfrmInsertSupply::atVeiling);
        // A minimum of 0 is refused without a message of its own, so saving shows only the general
        // message.
        window()->edMinAmount()->setText(QStringLiteral("0"));
        window()->edRemark()->setText(QStringLiteral("niet opgeslagen"));
        window()->acSave()->trigger();
        QCOMPARE(f.modals->warnings,
                 QStringList{
                     QStringLiteral("\r\nDE PARTIJ KON NIET WORDEN OPGESLAGEN, EEN OF MEERDERE VELDEN ZIJN "
                                    "NIET CORRECT INGEVOERD!")});
        // The refused lot never reaches the server.
        QVERIFY(lotWithRemark(QStringLiteral("niet opgeslagen")).isEmpty());
    }

    // "PRINT LABELS DIRECT NA OPSLAAN PARTIJ": the new lot's boxes on the ticket printer, without the rest
    // ticket; unchecked, saving prints nothing.
    void ticketsAfterSave_data()
    {
        QTest::addColumn<bool>("autoTicket");
        QTest::newRow("checked") << true;
        QTest::newRow("unchecked") << false;
    }
    void ticketsAfterSave()
    {
        QFETCH(bool, autoTicket);
        QVERIFY(open(QStringLiteral("1001")));
        window()->miAutoTicket()->setChecked(autoTicket);
        // Job number before saving; only jobs after it count as tickets for this lot.
        const int before = queue.lastJob();
        const int lot = saveLot(TfrmInsertSupply::atVeiling,
                                autoTicket ? QStringLiteral("bonnen") : QStringLiteral("geen bonnen"));
        // Unchecked again so later saves in other tests print nothing.
        window()->miAutoTicket()->setChecked(false);
        QVERIFY(lot > 0);
        const QList<QStringList> tickets = queue.ticketsAfter(before);
        QCOMPARE(tickets.size(), autoTicket ? 10 : 0); // fillValid: 10 boxes of 50, rest 20
        for (const QStringList &texts : tickets) {
            // Each ticket carries the lot number and the box content of 50, and none is a rest
            // ticket.
            QVERIFY2(texts.contains(QString::number(lot)), qPrintable(texts.join(u'|')));
            QVERIFY2(texts.contains(QStringLiteral("50")), qPrintable(texts.join(u'|')));
            QVERIFY(!texts.join(u'|').contains(QStringLiteral("REST")));
        }
    }

    // Typed and saved with F3: a field the checks cannot read is named with the reason, instead of the
    // general message, and nothing is saved.
    void refusedSaveSaysWhy_data()
    {
        QTest::addColumn<QString>("field");
        // Every message row names one field and what is typed into it.
        QTest::addColumn<QString>("typed"); // "" leaves the field; the sale date is then a Sunday
        QTest::addColumn<QString>("message");
        QTest::newRow("letters in boxes") << "boxes"
                                          << "tien"
                                          << "BIJ AANTAL FUSTEN KUNT U ALLEEN EEN GEHEEL GETAL INGEVEN!";
        QTest::newRow("letters in content") << "content"
                                            << "5O"
                                            << "BIJ INHOUD KUNT U ALLEEN EEN GEHEEL GETAL INGEVEN!";
        QTest::newRow("harvest year abcd")
            << "year"
            << "abcd"
            << QStringLiteral("HET OOGSTJAAR MOET EEN JAARTAL IN CIJFERS ZIJN, ZOALS %1!").arg(year);
        QTest::newRow("sunday") << "selldate"
                                << ""
                                << "OP DE DOOR U GEKOZEN VERKOOPDATUM IS ER GEEN VERKOOP ACTIEF!\r\n\r\n"
                                   "OP ZONDAG IS ER GEEN VERKOOP.";
    }
    void refusedSaveSaysWhy()
    {
        QFETCH(QString, field);
        QFETCH(QString, typed);
        QFETCH(QString, message);
        QVERIFY(open(QStringLiteral("1001")));
        TfrmInsertSupply *w = window();
        // A remark per data row so the check for a saved lot cannot match another row's lot.
        const QString remark = QStringLiteral("gemeld ") + QString::fromLatin1(QTest::currentDataTag());
        fillValid(TfrmInsertSupply::atVeiling);
        w->edRemark()->setText(remark);
        if (typed.isEmpty()) {
            // First Sunday on or after saleDay, a day without sale.
            QDate sunday = saleDay;
            while (sunday.dayOfWeek() != Qt::Sunday)
                sunday = sunday.addDays(1);
            w->edSellDate()->setDate(sunday);
        } else {
            // Typed key by key, as a user would, and the edit must show exactly what was typed.
            auto *edit = qobject_cast<QLineEdit *>(widgetNamed(field));
            QVERIFY(edit);
            edit->clear();
            QTest::keyClicks(edit, typed);
            QCOMPARE(edit->text(), typed);
        }
        // F3 only reaches the shortcut in the active window, with the focus on the remark.
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w));
        w->edRemark()->setFocus();
        QTest::keyClick(w->edRemark(), Qt::Key_F3);

        // One warning naming the field's problem instead of the general message, and no lot saved.
        QCOMPARE(f.modals->warnings, QStringList{QStringLiteral("\r\n") + message});
        QVERIFY(lotWithRemark(remark).isEmpty());
        // The focus ends on the field at fault, "selldate" for the Sunday row.
        QTRY_VERIFY(hasFocus(field));
    }

    // F3: the row on the server with every field, the log entry, the fields ready for the next lot, and
    // another client of the grower sees the lot arrive.
    void saveNewLot()
    {
        QVERIFY(open(QStringLiteral("1001")));
        TfrmInsertSupply *w = window();
        // A second session for 1001 opens the server's filtered supply provider, to see the new
        // lot arrive from outside this window.
        kit::ClientSocket otherSocket;
        QVERIFY(f.server.logOn(otherSocket, QStringLiteral("1001")));
        kit::ClientDataSet other;
        other.setSocket(&otherSocket);
        other.setKind(kit::ClientDataSet::Kind::Provider);
        other.setName(QStringLiteral("tblSupplyFilteredKweker"));
        other.params().set(QStringLiteral("producerid"), 1001);
        other.open();

        // A 50-character remark, checked by size, must be stored whole.
        const QString remark = QStringLiteral("Vijftig tekens opmerking, precies zo lang als mag!");
        QCOMPARE(remark.size(), 50);
        fillValid(TfrmInsertSupply::atVeiling);
        w->edRemark()->setText(remark);
        // Price with a point, lowercase hall location "r07" and hall 2 check the conversions: 12.5
        // and "R07" on the server.
        w->edSalePrice()->setText(QStringLiteral("12.50"));
        w->edHalLocation()->setText(QStringLiteral("r07"));
        w->edHal()->setText(QStringLiteral("2"));
        w->edDeliveryDate()->setDate(otherDay);
        w->cbBlind()->setChecked(true);
        w->acSave()->trigger();
        QVERIFY2(f.modals->warnings.isEmpty(), qPrintable(f.modals->warnings.join(QLatin1Char('|'))));

        const QVariantMap lot = lotWithRemark(remark);
        QVERIFY(!lot.isEmpty());
        const int id = lot.value(QStringLiteral("splid")).toInt();
        // Values compared as strings, so numeric and text columns of the row match either way; the
        // total is 10 × 50 = 500 and the rest of 20 is kept apart.
        const QVariantMap expected{
            {QStringLiteral("splproducerid"), 1001},
            {QStringLiteral("splboxes"), 10},
            {QStringLiteral("splboxesoriginal"), 10},
            {QStringLiteral("splminamount"), 1},
            {QStringLiteral("splboxcontent"), 50},
            {QStringLiteral("splrest"), 20},
            {QStringLiteral("spltotalamount"), 500},
            {QStringLiteral("splcondition"), condition.toString()},
            {QStringLiteral("splcultivar"), QString::number(cultivarId)},
            {QStringLiteral("splunit"), QStringLiteral("0")},
            {QStringLiteral("splemballage"), QString::number(fust)},
            {QStringLiteral("splsex"), QString::number(cropUdb)},
            {QStringLiteral("spldivision"), QString::number(divisionUdb)},
            {QStringLiteral("splsize"), QString::number(validSize)},
            {QStringLiteral("splquality"), QStringLiteral("12;")},
            {QStringLiteral("spllocationid"), location},
            {QStringLiteral("splhall"), 2},
            {QStringLiteral("splhalllocation"), QStringLiteral("R07")},
            {QStringLiteral("splauction"), 1},
            {QStringLiteral("splremark"), remark},
            {QStringLiteral("splsaleprice"), 12.5},
            {QStringLiteral("splstatus"), 0},
            {QStringLiteral("splsendtokvz"), 0},
            {QStringLiteral("splbackoffice"), 0},
            {QStringLiteral("splcatalognumber"), 0},
            {QStringLiteral("sploogstjaar"), year},
            {QStringLiteral("splcertificaatnr"), digit(year) + QStringLiteral("ABC")},
            // VEILING: the minimum price of crop and size, as the entry reloads it before saving.
            {QStringLiteral("spltransactionprice"),
             f.value(
                 QStringLiteral("SELECT mnpprice FROM tblMinimumPrices WHERE mnpsexid = ? AND mnpsizeid = ?"),
                 {cropUdb, validSize})},
            {QStringLiteral("splorigincountry"), QStringLiteral("NL")},
            {QStringLiteral("splbookedby"), 1001},
            {QStringLiteral("splchangedby"), 1001},
            {QStringLiteral("splblind"), 1},
            {QStringLiteral("splisselect"), 0},
            {QStringLiteral("splisconfirmed"), 0},
            {QStringLiteral("splexpect"), 0},
        };
        // On a mismatch the column name and the stored value are printed.
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(lot.value(it.key()).toString() == it.value().toString(),
                     qPrintable(it.key() + QStringLiteral(": ") + lot.value(it.key()).toString()));
        // Stored dates are compared by their date part: sale on saleDay, delivery on otherDay.
        QCOMPARE(lot.value(QStringLiteral("splselldate")).toDateTime().date(), saleDay);
        QCOMPARE(lot.value(QStringLiteral("spldeliverdate")).toDateTime().date(), otherDay);

        // Names from VWSUPPLY fill the expected logbook text for the lot.
        const QVariantMap names = f.row(QStringLiteral("SELECT * FROM VWSUPPLY WHERE splid = ?"), {id});
        const QString description =
            QStringLiteral(
                "aanvoer aangemaakt: Nr=%1 Aantal=10 Inhoud=50 Gewas=%2 Groep=%3 Cultivar=%4 Maat=%5 "
                "Klasse=%6 Opm=%7 Kvz=False")
                .arg(id)
                .arg(names.value(QStringLiteral("sexname")).toString(),
                     names.value(QStringLiteral("divisionname")).toString(), cultivarName,
                     names.value(QStringLiteral("sizename")).toString(),
                     names.value(QStringLiteral("conditionname")).toString(), remark);
        // First logbook row for the lot, the one written when it was created.
        const QVariantMap log =
            f.row(QStringLiteral("SELECT * FROM tblLogboek WHERE logpartij = ? ORDER BY logid"), {id});
        QCOMPARE(log.value(QStringLiteral("logomschrijving")).toString(), description);
        QCOMPARE(log.value(QStringLiteral("logtype")).toInt(), 1);
        QCOMPARE(log.value(QStringLiteral("logactie")).toInt(), 1);
        QCOMPARE(log.value(QStringLiteral("loguserid")).toInt(), 1001);
        QCOMPARE(log.value(QStringLiteral("logusermutid")).toInt(), 1001);

        // Ready for the next lot of the same kind.
        QCOMPARE(w->edSalePrice()->text(), QStringLiteral("0"));
        QCOMPARE(w->edLocation()->key().toInt(), veilingLocation);
        QCOMPARE(w->edBoxes()->text(), QString());
        QCOMPARE(w->edCertificate()->text(), digit(year) + QStringLiteral("ABC"));
        QCOMPARE(w->ScreenState(), TfrmInsertSupply::ssReady);

        // The other session may take a while to see the lot; up to 20 seconds are allowed.
        QTRY_VERIFY_WITH_TIMEOUT(other.locate(QStringLiteral("splid"), id), 20000);
        QCOMPARE(other.fieldByName(QStringLiteral("splremark")).asString(), remark);

        // What the server's provider hands out, as kvzctl reads it.
        int exitCode = -1;
        // kvzctl opens the same provider as 1001 with a filter on the new id and prints JSON; exit
        // code 0 and exactly one row are required.
        const QString json = f.kvzctl({QStringLiteral("open"), QStringLiteral("tblSupplyFilteredKweker"),
                                       QStringLiteral("producerid=1001"), QStringLiteral("--filter"),
                                       QStringLiteral("splid = %1").arg(id), QStringLiteral("--format"),
                                       QStringLiteral("json")},
                                      QStringLiteral("1001"), &exitCode);
        QCOMPARE(exitCode, 0);
        const QJsonArray rows = QJsonDocument::fromJson(json.toUtf8()).array();
        QCOMPARE(rows.size(), 1);
        const QJsonObject served = rows.first().toObject();
        QCOMPARE(served.value(QStringLiteral("splremark")).toString(), remark);
        QCOMPARE(served.value(QStringLiteral("spltotalamount")).toInt(), 500);
        QCOMPARE(served.value(QStringLiteral("splsaleprice")).toDouble(), 12.5);
        QCOMPARE(served.value(QStringLiteral("splhalllocation")).toString(), QStringLiteral("R07"));
        QCOMPARE(served.value(QStringLiteral("splBlind")).toBool(), true);
        QCOMPARE(served.value(QStringLiteral("splsendtokvz")).toBool(), false);
        QCOMPARE(served.value(QStringLiteral("cultivarname")).toString(), cultivarName);
    }

    // Each sale mode saved with F3 and read back into the fields.
    void saveAndReadPerMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("priceShown");
        // Helper so a QVariantMap can be written inline in a data row.
        const auto map = [](std::initializer_list<std::pair<QString, QVariant>> values) {
            return QVariantMap(values);
        };
        // An invalid QVariant in "stored" means the column must be null.
        QTest::newRow("veiling without harvest year") << int(TfrmInsertSupply::atVeiling) << "year=;price=7"
                                                      << map({{QStringLiteral("splauction"), 1},
                                                              {QStringLiteral("splisselect"), 0},
                                                              {QStringLiteral("splsaleprice"), 7},
                                                              {QStringLiteral("sploogstjaar"), QVariant()}})
                                                      << "7";
        QTest::newRow("mdd")
            << int(TfrmInsertSupply::atMdd) << "price=12.50"
            << map({{QStringLiteral("splauction"), 0},
                    {QStringLiteral("splisselect"), 0},
                    {QStringLiteral("splsaleprice"), 12.5},
                    // F3 reloads the minimum price of crop and size after the checks, in MDD too.
                    {QStringLiteral("spltransactionprice"),
                     f.value(QStringLiteral("SELECT mnpprice FROM tblMinimumPrices WHERE mnpsexid = ? AND "
                                            "mnpsizeid = ?"),
                             {cropUdb, validSize})},
                    {QStringLiteral("sploogstjaar"), year}})
            << "12,5";
        // Select stores the sale price also as the transaction price; 4 boxes of 25 give a total
        // of 100.
        QTest::newRow("mirvel select")
            << int(TfrmInsertSupply::atSelect) << "price=3,25;boxes=4;content=25;rest=0"
            << map({{QStringLiteral("splauction"), 0},
                    {QStringLiteral("splisselect"), 1},
                    {QStringLiteral("splsaleprice"), 3.25},
                    {QStringLiteral("spltransactionprice"), 3.25},
                    {QStringLiteral("spltotalamount"), 100}})
            << "3,25";
    }
    void saveAndReadPerMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, changes);
        QFETCH(QVariantMap, stored);
        QFETCH(QString, priceShown);
        QVERIFY(open(QStringLiteral("1001")));
        TfrmInsertSupply *w = window();
        const QString remark = QStringLiteral("soort ") + QTest::currentDataTag();
        const int id = saveLot(mode, remark, changes);
        QVERIFY2(id > 0, qPrintable(f.modals->warnings.join(QLatin1Char('|'))));
        const QVariantMap lot = f.row(QStringLiteral("SELECT * FROM tblSupply WHERE splid = ?"), {id});
        // Valid expectations are compared as numbers, invalid ones require a null column.
        for (auto it = stored.cbegin(); it != stored.cend(); ++it) {
            if (it.value().isValid())
                QCOMPARE(lot.value(it.key()).toDouble(), it.value().toDouble());
            else
                QVERIFY2(lot.value(it.key()).isNull(), qPrintable(it.key()));
        }

        // Another mode in the fields first: reading the lot selects its own.
        fillValid(mode == TfrmInsertSupply::atVeiling ? TfrmInsertSupply::atSelect
                                                      : TfrmInsertSupply::atVeiling);
        kit::ClientDataSet &set = f.dm->tblSupplyFilteredKweker;
        QVERIFY(set.locate(QStringLiteral("splid"), id));
        // Reads the record the filtered supply set is positioned on into the fields.
        w->ReadSupply();
        QCOMPARE(w->rbAuction()->isChecked(), mode == TfrmInsertSupply::atVeiling);
        QCOMPARE(w->rbTrade()->isChecked(), mode == TfrmInsertSupply::atMdd);
        QCOMPARE(w->rbSelect()->isChecked(), mode == TfrmInsertSupply::atSelect);
        QCOMPARE(w->edSalePrice()->text(), priceShown);
        QCOMPARE(w->edRemark()->text(), remark);
        // An empty harvest-year field when the stored year is null, otherwise the current year.
        QCOMPARE(w->edYear()->text(),
                 lot.value(QStringLiteral("sploogstjaar")).isNull() ? QString() : QString::number(year));
        QCOMPARE(w->edLocation()->key().toInt(), location);
        QCOMPARE(w->edSellDate()->date(), saleDay);
        QCOMPARE(w->CultivarId, cultivarId);
        QCOMPARE(w->edCultivar()->text(), cultivarName);
        QCOMPARE(w->cbBox()->key().toInt(), fust);
        QCOMPARE(w->cbCondition()->key().toString(), condition.toString());
        QCOMPARE(w->edBoxes()->text(), lot.value(QStringLiteral("splboxes")).toString());
        QCOMPARE(w->ScreenState(), TfrmInsertSupply::ssReady);
    }

    // The blind warning follows the lot that is read, also when the sale mode had just checked BLIND.
    void readLotSetsBlindWarning()
    {
        QVERIFY(open(QStringLiteral("1001")));
        TfrmInsertSupply *w = window();
        // Kept so it can be restored after the test changes it.
        const bool autoBlind = w->AutoBlind;
        w->AutoBlind = true;
        // With AutoBlind on, switching to MDD checks BLIND and shows the blind label.
        w->SelectAuctionType(TfrmInsertSupply::atVeiling);
        w->SelectAuctionType(TfrmInsertSupply::atMdd);
        QVERIFY(w->cbBlind()->isChecked());
        QVERIFY(!w->lblBlind()->isHidden());

        kit::ClientDataSet &set = f.dm->tblSupplyFilteredKweker;
        // The toolbar sale date is cleared before the set is searched.
        w->dtSellDate()->clear();
        bool found = false;
        // Looks for the first trade lot (not auction, not select) that is not blind; the break
        // keeps the cursor on it, since the loop step would move it to the next row.
        for (set.first(); !set.eof() && !found; set.next()) {
            found = !set.fieldByName(QStringLiteral("splauction")).asBoolean() &&
                    !set.fieldByName(QStringLiteral("splIsSelect")).asBoolean() &&
                    !set.fieldByName(QStringLiteral("splBlind")).asBoolean();
            if (found)
                break;
        }
        QVERIFY2(found, "the demo grower has a trade lot that is not blind");
        w->ReadSupply();
        // Restored before the checks, so a failing check does not leave AutoBlind on.
        w->AutoBlind = autoBlind;
        QVERIFY(w->rbTrade()->isChecked());
        QVERIFY(!w->cbBlind()->isChecked());
        QVERIFY(w->lblBlind()->isHidden());
    }

    // A total that does not fit the record is not saved and the fields stay for correcting.
    void overflowingTotalIsNotSaved()
    {
        QVERIFY(open(QStringLiteral("1001")));
        fillValid(TfrmInsertSupply::atVeiling);
        // 99,999,999 boxes of 999,999,999 make about 1.0e17, far above 2,147,483,647.
        window()->edBoxes()->setText(QStringLiteral("99999999"));
        window()->edBoxSize()->setText(QStringLiteral("999999999"));
        window()->edRemark()->setText(QStringLiteral("te groot"));
        // Pending change count before saving: the failed save must leave no change queued in the
        // dataset.
        const int pending = f.dm->tblSupplyFilteredKweker.changeCount();
        window()->acSave()->trigger();
        QVERIFY(lotWithRemark(QStringLiteral("te groot")).isEmpty());
        QCOMPARE(f.dm->tblSupplyFilteredKweker.changeCount(), pending);
        QCOMPARE(window()->edBoxes()->text(), QStringLiteral("99999999"));
        // The exception during saving is written to the local log instead.
        const QString logged = localLogText();
        QVERIFY2(logged.contains(QStringLiteral(" : SaveSupply Exception : ")), qPrintable(logged));
    }

    // F2 writes the changed lot unsent again, even after it was sent.
    // A grower cannot change a lot once it is sent: the server keeps it as it was.
    void growerEditOfSentLotIsRefused()
    {
        QVERIFY(open(QStringLiteral("1001")));
        TfrmInsertSupply *w = window();
        const int id = saveLot(TfrmInsertSupply::atVeiling, QStringLiteral("al verstuurd"));
        QVERIFY(id > 0);
        // Sends directly and waits until the server marks the lot sent.
        w->acSendExecute();
        QTRY_COMPARE(
            f.value(QStringLiteral("SELECT splsendtokvz FROM tblSupply WHERE splid = ?"), {id}).toInt(), 1);
        QVERIFY(f.dm->tblSupplyFilteredKweker.locate(QStringLiteral("splid"), id));
        // The sent lot is read into the fields, changed to 12 boxes and written with F2's action.
        w->ReadSupply();
        w->edBoxes()->setText(QStringLiteral("12"));
        w->edRemark()->setFocus();
        w->acEditExecute();
        const QVariantMap lot = f.row(QStringLiteral("SELECT * FROM tblSupply WHERE splid = ?"), {id});
        // The server keeps 10 boxes and the sent flag for the grower's change.
        QCOMPARE(lot.value(QStringLiteral("splboxes")).toInt(), 10);
        QCOMPARE(lot.value(QStringLiteral("splsendtokvz")).toInt(), 1);
        // Logging off leaves the next test a fresh session.
        f.logOff();
    }

    // Staff may change a sent lot; it is written unsent, to be sent again.
    void editSentLotWritesUnsent()
    {
        QVERIFY(open(QStringLiteral("4001")));
        // 4001 acts for grower 1001, with that grower's data loaded as F5 leaves it.
        f.main->User->UserID = 1001;
        f.main->LoadGrowerData(f.main->User.get());
        TfrmInsertSupply *w = window();
        const int id = saveLot(TfrmInsertSupply::atVeiling, QStringLiteral("wordt gewijzigd"));
        QVERIFY(id > 0);
        // Lots saved by 4001 are sent by the window; the test waits for the flag.
        QTRY_COMPARE(
            f.value(QStringLiteral("SELECT splsendtokvz FROM tblSupply WHERE splid = ?"), {id}).toInt(), 1);
        kit::ClientDataSet &set = f.dm->tblSupplyFilteredKweker;
        QVERIFY(set.locate(QStringLiteral("splid"), id));
        QVERIFY(set.fieldByName(QStringLiteral("splsendtokvz")).asBoolean());
        w->ReadSupply();
        QCOMPARE(w->edRemark()->text(), QStringLiteral("wordt gewijzigd"));
        QCOMPARE(w->edBoxes()->text(), QStringLiteral("10"));
        w->edBoxes()->setText(QStringLiteral("12"));
        w->edRemark()->setFocus();
        w->acEditExecute();
        QVERIFY2(f.modals->warnings.isEmpty(), qPrintable(f.modals->warnings.join(QLatin1Char('|'))));
        const QVariantMap lot = f.row(QStringLiteral("SELECT * FROM tblSupply WHERE splid = ?"), {id});
        QCOMPARE(lot.value(QStringLiteral("splboxes")).toInt(), 12);
        // 12 boxes of 50 give 600; the lot is written unsent with status 0.
        QCOMPARE(lot.value(QStringLiteral("spltotalamount")).toInt(), 600);
        QCOMPARE(lot.value(QStringLiteral("splsendtokvz")).toInt(), 0);
        QCOMPARE(lot.value(QStringLiteral("splstatus")).toInt(), 0);
        // Latest logbook entry with action 2 for the lot; it starts with the new count and ends
        // with the remark and Kvz=False.
        const QString log =
            f.value(QStringLiteral("SELECT logomschrijving FROM tblLogboek WHERE logpartij = ? AND "
                                   "logactie = 2 ORDER BY logid DESC"),
                    {id})
                .toString();
        QVERIFY2(log.startsWith(QStringLiteral("aanvoer gewijzigd: Nr=%1 Aantal=12 ").arg(id)),
                 qPrintable(log));
        QVERIFY2(log.endsWith(QStringLiteral(" Opm=wordt gewijzigd Kvz=False")), qPrintable(log));
    }

    // The kept window opened again starts with a fresh entry: F2 waits for a lot to be read and never
    // writes the remembered values over the lot the grid happens to stand on.
    void reopenedWindowEditsOnlyTheLotRead_data()
    {
        QTest::addColumn<QString>("user");
        QTest::newRow("logistics, a sent lot") << "4001";
        QTest::newRow("grower, an unsent lot") << "1001";
    }
    void reopenedWindowEditsOnlyTheLotRead()
    {
        QFETCH(QString, user);
        // The 4001 row acts for 1001 and expects its lots to be sent on saving.
        const bool logistics = user == QStringLiteral("4001");
        QVERIFY(open(user));
        TfrmInsertSupply *w = window();
        if (logistics) {
            f.main->User->UserID = 1001;
            f.main->LoadGrowerData(f.main->User.get());
        }
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        // Two lots: the target, which must not change, and the one read before the window is
        // reopened.
        const int target = saveLot(TfrmInsertSupply::atMdd, QStringLiteral("blijft ") + tag);
        const int read = saveLot(TfrmInsertSupply::atVeiling, QStringLiteral("gelezen ") + tag);
        QVERIFY(target > 0 && read > 0);
        // Logistics sends on saving.
        QTRY_COMPARE(
            f.value(QStringLiteral("SELECT splsendtokvz FROM tblSupply WHERE splid = ?"), {target}).toInt(),
            logistics ? 1 : 0);
        // The toolbar shows saleDay, on which both lots were saved.
        w->dtSellDate()->setDate(saleDay);
        QVERIFY(selectLot(read));
        QVERIFY(w->acEdit()->isEnabled());

        // Closing, preparing and showing the kept window again, as a new opening does.
        w->close();
        QTRY_VERIFY(!w->isVisible());
        w->PrepareOpening();
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QVERIFY(activate());

        // The target row before F2, to prove F2 changes nothing.
        const QVariantMap before = f.row(QStringLiteral("SELECT * FROM tblSupply WHERE splid = ?"), {target});
        fillValid(TfrmInsertSupply::atVeiling);
        w->edBoxes()->setText(QStringLiteral("7"));
        w->dtSellDate()->setDate(saleDay);
        // The grid cursor is moved to the target without the selection handling a click runs.
        QVERIFY(f.dm->tblSupplyFilteredKweker.locate(QStringLiteral("splid"), target));
        // Both the F2 key and the edit action itself are tried; neither writes, and the edit
        // action is disabled.
        QTest::keyClick(w, Qt::Key_F2);
        w->acEditExecute();
        QCOMPARE(f.row(QStringLiteral("SELECT * FROM tblSupply WHERE splid = ?"), {target}), before);
        QVERIFY(!w->acEdit()->isEnabled());

        // Once the lot is read, F2 is there for it.
        QVERIFY(selectLot(target));
        QVERIFY(w->acEdit()->isEnabled());
        if (logistics)
            f.logOff();
    }

    // "BLIND (J/N)" on the grid shows in the fields, so F2 keeps it.
    void blindFromTheGridIsKeptByEdit()
    {
        QVERIFY(open(QStringLiteral("1001")));
        TfrmInsertSupply *w = window();
        const int id = saveLot(TfrmInsertSupply::atVeiling, QStringLiteral("blind via de lijst"));
        QVERIFY(id > 0);
        // The toolbar shows saleDay so the saved lot can be selected.
        w->dtSellDate()->setDate(saleDay);
        QVERIFY(selectLot(id));
        QVERIFY(!w->cbBlind()->isChecked());
        QVERIFY(w->acBlind()->isEnabled());
        // The blind action writes splblind = 1 on the server and the checkbox and label follow.
        w->acBlind()->trigger();
        QCOMPARE(f.value(QStringLiteral("SELECT splblind FROM tblSupply WHERE splid = ?"), {id}).toInt(), 1);
        QVERIFY(w->cbBlind()->isChecked());
        QVERIFY(!w->lblBlind()->isHidden());

        w->edBoxes()->setText(QStringLiteral("12"));
        w->edRemark()->setFocus();
        QVERIFY(activate());
        // F2 from the active window keeps blind at 1 while writing the new box count.
        QTest::keyClick(w, Qt::Key_F2);
        const QVariantMap lot = f.row(QStringLiteral("SELECT * FROM tblSupply WHERE splid = ?"), {id});
        QCOMPARE(lot.value(QStringLiteral("splboxes")).toInt(), 12);
        QCOMPARE(lot.value(QStringLiteral("splblind")).toInt(), 1);
    }

    // F4: the lot with a size that is not valid for its cultivar is reported and stays unsent, the others go;
    // a MIRVEL SELECT lot gets its history record.
    void sendSkipsInvalidLot()
    {
        QVERIFY(open(QStringLiteral("1001")));
        TfrmInsertSupply *w = window();
        // Three lots: a valid auction lot, an auction lot with the invalid size and a valid select
        // lot.
        const int first = saveLot(TfrmInsertSupply::atVeiling, QStringLiteral("versturen een"));
        fillValid(TfrmInsertSupply::atVeiling);
        TdmKVZClient::LocateValue(&f.dm->tblSize, QStringLiteral("szeid"), invalidSize);
        w->edRemark()->setText(QStringLiteral("versturen twee"));
        w->acSave()->trigger();
        const int second =
            lotWithRemark(QStringLiteral("versturen twee")).value(QStringLiteral("splid")).toInt();
        const int third = saveLot(TfrmInsertSupply::atSelect, QStringLiteral("versturen drie"));
        QVERIFY(first > 0 && second > 0 && third > 0);
        QCOMPARE(f.value(QStringLiteral("SELECT splsize FROM tblSupply WHERE splid = ?"), {second}).toInt(),
                 invalidSize);
        // Cleared so only the send's warnings are counted.
        f.modals->clear();

        w->acSend()->trigger();

        // Exactly one warning, for the lot with the invalid size.
        QCOMPARE(
            f.modals->warnings,
            QStringList{QStringLiteral("\r\nPARTIJ %1 KAN NIET DEFINITIEF WORDEN GEPLAATST\r\n\r\nONGELDIGE "
                                       "MAAT GEKOZEN!")
                            .arg(second)});
        const QString sent = QStringLiteral("SELECT splsendtokvz FROM tblSupply WHERE splid = ?");
        QCOMPARE(f.value(sent, {first}).toInt(), 1);
        QCOMPARE(f.value(sent, {second}).toInt(), 0);
        QCOMPARE(f.value(sent, {third}).toInt(), 1);
        // The select lot gets status 1 and one history record; the auction lot gets none.
        QCOMPARE(f.value(QStringLiteral("SELECT splstatus FROM tblSupply WHERE splid = ?"), {third}).toInt(),
                 1);
        const QString history = QStringLiteral("SELECT COUNT(*) FROM tblSupplyHistory WHERE SupplyId = ?");
        QCOMPARE(f.value(history, {third}).toInt(), 1);
        QCOMPARE(f.value(history, {first}).toInt(), 0);
        // The last eight characters of the change entry, "Kvz=True", show the lot was logged as
        // sent.
        QCOMPARE(f.value(QStringLiteral(
                             "SELECT logomschrijving FROM tblLogboek WHERE logpartij = ? AND logactie = 2"),
                         {first})
                     .toString()
                     .right(8),
                 QStringLiteral("Kvz=True"));
        // The refused lot keeps the window from reporting all lots sent, and the cursor ends on
        // it.
        QVERIFY(!w->AllSupplySent());
        QCOMPARE(f.dm->tblSupplyFilteredKweker.fieldByName(QStringLiteral("splid")).asInteger(), second);
    }

    // With a date in the toolbar only that day's lots are sent.
    void sendOnlyTheToolbarDay()
    {
        QVERIFY(open(QStringLiteral("1001")));
        TfrmInsertSupply *w = window();
        const int onDay = saveLot(TfrmInsertSupply::atVeiling, QStringLiteral("dag een"));
        // The second lot is saved on otherDay, so the toolbar date leaves it out.
        const int later = saveLot(TfrmInsertSupply::atVeiling, QStringLiteral("dag twee"),
                                  QStringLiteral("selldate=other"));
        QVERIFY(onDay > 0 && later > 0);
        w->dtSellDate()->setDate(saleDay);
        w->acSend()->trigger();
        const QString sent = QStringLiteral("SELECT splsendtokvz FROM tblSupply WHERE splid = ?");
        QCOMPARE(f.value(sent, {onDay}).toInt(), 1);
        QCOMPARE(f.value(sent, {later}).toInt(), 0);
        // Cleared so later sends are not limited to one day.
        w->dtSellDate()->setDate(QDate());
    }

    // Logistics sends every new lot at once.
    void logisticsSendsAfterSaving()
    {
        QVERIFY(open(QStringLiteral("4001")));
        // Acting for grower 1001, as F5 leaves it.
        f.main->User->UserID = 1001;
        f.main->LoadGrowerData(f.main->User.get());
        // The window takes its grower id from the loaded grower data.
        QCOMPARE(window()->GrowerId(), 1001);
        const int id = saveLot(TfrmInsertSupply::atVeiling, QStringLiteral("logistiek"));
        QVERIFY(id > 0);
        // Read once without waiting: the lot is sent by the time the save returns.
        QCOMPARE(f.value(QStringLiteral("SELECT splsendtokvz FROM tblSupply WHERE splid = ?"), {id}).toInt(),
                 1);
    }
};

// Creates the application object and runs the private slots in declaration order.
QTEST_MAIN(TestInsertSupplySave)
#include "tst_insertsupplysave.moc"
