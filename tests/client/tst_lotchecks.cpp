// The checks of a lot in supply entry and the lot entry's record, as plain values: no server, no widgets.
#include "supply/lotchecks.h"
#include "supply/lotentry.h"

#include <QTest>

#include <stdexcept>

// Registered so that LotEntry can be a QTest data column in recordOf_data.
Q_DECLARE_METATYPE(LotEntry)

namespace {

// A fixed calendar: today is Wednesday 4 March 2026, its catalogue is activated, the next one is Thursday.
const QDate Today(2026, 3, 4);
const QDate OpenDay(2026, 3, 5); // Thursday
const QDate Saturday(2026, 3, 7);
const QDate Sunday(2026, 3, 8);
const QDate ClosedDay(2026, 3, 9);  // Monday, closed with a note
const QDate SilentDay(2026, 3, 10); // Tuesday, closed without a note
const QDate NotedDay(2026, 3, 11);  // Wednesday, open with a note
const QString Closed = QStringLiteral("Gesloten voor de test");
// The opening of every sale-date refusal; saleDayOpen's reason follows it, as the saturday, sunday
// and inactive rows show.
const QString NoSale = QStringLiteral("Op de door u gekozen verkoopdatum is er geen verkoop actief!\r\n\r\n");

// Today is both the current date and the activated catalogue date, so veiling accepts sale dates
// from OpenDay on. ClosedDay and SilentDay are inactive in the table, and NotedDay is active. Only
// staff get the hall location field and its list R01, R02.
LotCheckContext context(bool staff)
{
    LotCheckContext c;
    c.today = Today;
    c.catalogDate = Today;
    c.nextCatalogDate = OpenDay;
    c.saleDays.insert(ClosedDay, SaleDay{false, Closed});
    c.saleDays.insert(SilentDay, SaleDay{false, QString()});
    c.saleDays.insert(NotedDay, SaleDay{true, QStringLiteral("Late veiling")});
    c.locationRequired = true;
    c.hallLocationShown = staff;
    if (staff)
        c.hallLocations = {QStringLiteral("R01"), QStringLiteral("R02")};
    return c;
}

// A lot that passes every check in `mode`.
LotEntry validEntry(int mode)
{
    // Values that pass every check: 10 boxes of 50 make the total of 500 that recordOf_data
    // expects, and certificate 6ABC matches harvest year 2026 by its first character.
    LotEntry e;
    e.mode = mode;
    e.cultivarId = 7;
    e.cultivar = QStringLiteral("TULP ROOD");
    e.sexUdb = 3;
    e.divisionId = 4;
    e.sizeId = 11;
    e.size = QStringLiteral("10/11");
    e.quality = QStringLiteral("12;");
    e.condition = QStringLiteral("2");
    e.box = 501;
    e.location = 12;
    e.boxes = QStringLiteral("10");
    e.content = QStringLiteral("50");
    e.rest = QStringLiteral("20");
    e.minAmount = QStringLiteral("1");
    e.year = QStringLiteral("2026");
    e.country = QStringLiteral("NL");
    e.certificate = QStringLiteral("6ABC");
    e.sellDate = OpenDay;
    e.deliveryDate = OpenDay;
    // Veiling accepts price 0. MDD and select refuse it, as the "mdd price 0" and "select price 0"
    // rows show, so those modes get 12,50.
    e.salePrice = mode == LotEntry::Veiling ? QStringLiteral("0") : QStringLiteral("12,50");
    e.minPrice = QStringLiteral("0");
    e.hall = QStringLiteral("1");
    return e;
}

// Maps the date tokens used in the changes column to fixed dates; QHash::value gives a null QDate
// for any token not listed, not only the empty one.
QDate dateOf(const QString &token)
{
    const QHash<QString, QDate> dates{
        {QStringLiteral("today"), Today},      {QStringLiteral("yesterday"), Today.addDays(-1)},
        {QStringLiteral("catalog"), Today},    {QStringLiteral("saturday"), Saturday},
        {QStringLiteral("sunday"), Sunday},    {QStringLiteral("closed"), ClosedDay},
        {QStringLiteral("silent"), SilentDay}, {QStringLiteral("noted"), NotedDay},
    };
    return dates.value(token); // "" is a blank date
}

// "name=value;name=value" onto the entry; conditions are accepted unless "accepted=0".
void apply(LotEntry &e, LotAnswers &answers, const QString &changes)
{
    // Conditions start answered yes, so only rows with accepted=0 meet the conditions question,
    // and those rows' own replies then decide it.
    answers.insert(LotQuestion::Conditions, true);
    // Empty pieces from a doubled or trailing ';' are skipped. section(..., 1) keeps everything
    // after the first '=', so "year=" sets the year to an empty text.
    for (const QString &change : changes.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = change.section(QLatin1Char('='), 0, 0);
        const QString value = change.section(QLatin1Char('='), 1);
        // Text fields take the value exactly as written, blanks included, so any trimming is done
        // by the checks: "boxes= 10 " is expected to come back as "10".
        QHash<QString, QString *> texts{
            {QStringLiteral("boxes"), &e.boxes},
            {QStringLiteral("content"), &e.content},
            {QStringLiteral("rest"), &e.rest},
            {QStringLiteral("min"), &e.minAmount},
            {QStringLiteral("price"), &e.salePrice},
            {QStringLiteral("minprice"), &e.minPrice},
            {QStringLiteral("year"), &e.year},
            {QStringLiteral("cert"), &e.certificate},
            {QStringLiteral("quality"), &e.quality},
            {QStringLiteral("country"), &e.country},
            {QStringLiteral("cultivar"), &e.cultivar},
            {QStringLiteral("size"), &e.size},
            {QStringLiteral("hallloc"), &e.hallLocation},
        };
        if (texts.contains(name))
            *texts.value(name) = value;
        else if (name == QStringLiteral("selldate"))
            e.sellDate = dateOf(value);
        else if (name == QStringLiteral("delivery"))
            e.deliveryDate = dateOf(value);
        else if (name == QStringLiteral("expect"))
            e.expect = value == QStringLiteral("1");
        else if (name == QStringLiteral("condition"))
            e.condition = -1;
        else if (name == QStringLiteral("box"))
            e.box = -1;
        else if (name == QStringLiteral("location"))
            e.location = -1;
        else if (name == QStringLiteral("cultivarid"))
            e.cultivarId = value.toInt();
        else if (name == QStringLiteral("accepted"))
            answers.remove(LotQuestion::Conditions);
        else
            qFatal("unknown change %s", qPrintable(name));
    }
}

// Maps the field a step focuses to the name used in the rows' focus column.
QString fieldName(LotField field)
{
    static const QMap<LotField, QString> names{
        {LotField::None, QStringLiteral("none")},
        {LotField::Quality, QStringLiteral("quality")},
        {LotField::Year, QStringLiteral("year")},
        {LotField::Country, QStringLiteral("country")},
        {LotField::Size, QStringLiteral("size")},
        {LotField::Condition, QStringLiteral("condition")},
        {LotField::Box, QStringLiteral("box")},
        {LotField::Boxes, QStringLiteral("boxes")},
        {LotField::Content, QStringLiteral("content")},
        {LotField::Rest, QStringLiteral("rest")},
        {LotField::MinAmount, QStringLiteral("min")},
        {LotField::SellDate, QStringLiteral("selldate")},
        {LotField::DeliveryDate, QStringLiteral("delivery")},
        {LotField::Location, QStringLiteral("location")},
        {LotField::Certificate, QStringLiteral("cert")},
        {LotField::SalePrice, QStringLiteral("price")},
        {LotField::HallLocations, QStringLiteral("halllist")},
    };
    // A field not in the map shows as "?", which matches no row's focus, so the comparison fails.
    return names.value(field, QStringLiteral("?"));
}

// The window's loop: check, answer each question with the next reply, until a step that is not a question.
struct Run {
    // The final step: Ok, a refusal, or an Ask that had no reply left.
    LotCheckStep last;
    QStringList messages; // the questions and the refusal's message, in order
    int unanswered = 0;   // questions asked beyond the replies given
};

// Works on its own copies of answers and replies. Each Ask is answered with the next reply, and
// the entry is checked again, for at most ten rounds. The rows need at most two questions, so the
// bound only stops a loop that keeps asking.
Run run(const LotEntry &entry, const LotCheckContext &c, LotAnswers answers, QList<bool> replies)
{
    Run r;
    for (int round = 0; round < 10; ++round) {
        r.last = checkLotEntry(entry, c, answers);
        if (r.last.kind != LotCheckStep::Ask)
            break;
        r.messages << r.last.message;
        if (replies.isEmpty()) {
            ++r.unanswered;
            break;
        }
        answers.insert(r.last.question, replies.takeFirst());
    }
    // Questions were added to messages as they were asked. A refusal adds its message only when it
    // has one, so a row with L{} means either Ok or a silent refusal that only focuses a field.
    if (r.last.kind == LotCheckStep::Refuse && !r.last.message.isEmpty())
        r.messages << r.last.message;
    return r;
}

} // namespace

class TestLotChecks : public QObject {
    Q_OBJECT

private slots:
    // The checks in their order: a valid lot with a few fields changed, the messages shown, the field the
    // window focuses and a field as the checks leave it.
    void checkOrder_data()
    {
        QTest::addColumn<bool>("staff"); // the hall location field is shown, with the list R01, R02
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<QString>("answers"); // O = yes, C = no, for the questions in order
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("focus");
        QTest::addColumn<QString>("after"); // "field=text" as the checks leave it
        const int V = LotEntry::Veiling;
        const int M = LotEntry::Mdd;
        const int S = LotEntry::Select;
        const QString certificate =
            QStringLiteral("Het eerste karakter van het certificaatnummer dient gelijk te "
                           "zijn aan het laatste karakter van dit of het vorig oogstjaar.");
        const QString tooHigh = QStringLiteral("Verkoopprijs kan worden ingesteld tot een max van 99999");
        const QString minimum =
            QStringLiteral("Het minimum afname is groter dan het aantal fusten!\r\nWenst u de "
                           "partij toch op te slaan?");
        const QString oneBox = QString::fromUtf8(
            "Ingeven van een rest-aantal is niet mogelijk wanneer er maar één fust wordt ingegeven!");
        const QString conditions = QStringLiteral("Condities is een verplicht veld!");
        const QString maxYear = QStringLiteral("U kunt als oogstjaar maximaal 2027 invoeren.");
        const QString yearText =
            QStringLiteral("Het oogstjaar moet een jaartal in cijfers zijn, zoals 2026!");
        const QString country = QStringLiteral("Het land van herkomst is niet juist ingevuld!");
        const QString cultivar = QStringLiteral("Geen geldig cultivar geselecteerd");
        const QString boxesText = QStringLiteral("Bij aantal fusten kunt u alleen een geheel getal ingeven!");
        const QString contentText = QStringLiteral("Bij inhoud kunt u alleen een geheel getal ingeven!");
        const QString past = QStringLiteral("De door u gekozen veildatum ligt in het verleden!");
        const QString activated = QStringLiteral(
            "De catalogus 04-03-2026 is al geactiveerd.\r\nU kunt enkel aanvoer ingeven vanaf 05-03-2026");
        using L = QStringList;
        // Builds one data row. changes and after are read as UTF-8, answers and focus as Latin-1,
        // and after defaults to empty, which means no field is compared.
        const auto row = [](const char *name, bool staff, int mode, const char *changes, const char *answers,
                            bool ok, const QStringList &messages, const char *focus, const char *after = "") {
            QTest::newRow(name) << staff << mode << QString::fromUtf8(changes) << QString::fromLatin1(answers)
                                << ok << messages << QString::fromLatin1(focus) << QString::fromUtf8(after);
        };
        const bool g = false; // a grower
        const bool l = true;  // logistics

        // Besides passing, the valid veiling row checks that a rest of 20 comes through the checks
        // unchanged.
        row("valid veiling", g, V, "", "", true, L{}, "none", "rest=20");
        row("valid mdd", g, M, "", "", true, L{}, "none");
        row("valid select", g, S, "", "", true, L{}, "none");
        // In MDD, conditions not yet accepted are asked as LotConditionsQuestion. C declines and
        // refuses without a further message; O lets the lot pass.
        row("mdd conditions cancelled", g, M, "accepted=0", "C", false, L{LotConditionsQuestion}, "none");
        row("mdd conditions accepted", g, M, "accepted=0", "O", true, L{LotConditionsQuestion}, "none");
        row("veiling asks no conditions", g, V, "accepted=0", "", true, L{}, "none");
        row("one box with rest", g, V, "boxes=1;rest=3", "", false, L{oneBox}, "rest");
        row("one box without rest", g, V, "boxes=1;rest=0", "", true, L{}, "none");
        row("expectation in mdd", g, M, "expect=1", "", false,
            L{QStringLiteral(
                "U kunt als groothandel geen aanvoerverwachting ingeven!\r\nU dient deze selectie "
                "uit te schakelen vooraleer de aanvoer kan worden opgeslagen")},
            "none");
        row("expectation in veiling", g, V, "expect=1", "", true, L{}, "none");
        // A quality of a single blank counts as no conditions.
        row("conditions blank", g, V, "quality= ", "", false, L{conditions}, "quality");
        // The harvest year may be at most one year past 2026: 2027 passes with certificate 7X, and
        // 2028 is refused even with a fitting 6X.
        row("harvest next year", g, V, "year=2027;cert=7X", "", true, L{}, "none");
        row("harvest year after next", g, V, "year=2028;cert=6X", "", false, L{maxYear}, "year");
        row("harvest year no number", g, V, "year=20x1;cert=1X", "", false, L{yearText}, "year");
        row("harvest year letters", g, V, "year=abcd", "", false, L{yearText}, "year");
        // A blank harvest year is accepted, and the certificate is then not matched against it, as
        // the "certificate without year" row also shows.
        row("harvest year blank", g, V, "year=", "", true, L{}, "none");
        row("country blank", g, V, "country=", "", false, L{country}, "country");
        // Cultivar refusals speak but focus no field.
        row("cultivar blank", g, V, "cultivar=", "", false, L{cultivar}, "none");
        row("cultivar not chosen", g, V, "cultivarid=0", "", false, L{cultivar}, "none");
        // Several refusals say nothing and only focus a field: size, class, packaging, zero or
        // blank boxes, and a negative content.
        row("size blank", g, V, "size=", "", false, L{}, "size");
        row("class none", g, V, "condition=", "", false, L{}, "condition");
        row("packaging none", g, V, "box=", "", false, L{}, "box");
        row("boxes zero", g, V, "boxes=0", "", false, L{}, "boxes");
        row("boxes blank", g, V, "boxes=", "", false, L{}, "boxes");
        row("boxes text", g, V, "boxes=abc", "", false, L{boxesText}, "boxes");
        // Blanks around the number are trimmed, and the trimmed text is written back into the
        // entry.
        row("boxes trimmed", g, V, "boxes= 10 ", "", true, L{}, "none", "boxes=10");
        row("content letters", g, V, "content=x", "", false, L{contentText}, "content");
        row("content negative", g, V, "content=-1", "", false, L{}, "content");
        // A blank rest is accepted and filled in as 0.
        row("rest blank becomes 0", g, V, "rest=", "", true, L{}, "none", "rest=0");
        // A rest equal to the content is refused: with content 50, a rest of 50 fails while the
        // valid rest of 20 passes.
        row("rest equal to content", g, V, "boxes=2;content=50;rest=50", "", false, L{}, "rest");
        row("rest negative", g, V, "rest=-2", "", false, L{}, "rest");
        row("min amount zero", g, V, "min=0", "", false, L{}, "min");
        // Today's catalogue is already activated, so a veiling sale date must be nextCatalogDate
        // or later. The message names both dates as dd-MM-yyyy.
        row("catalogue already activated", g, V, "selldate=catalog", "", false, L{activated}, "selldate");
        // A blank sale date formats as empty, which leaves two blanks after "catalogus" in the
        // message.
        row("veiling without sale date", g, V, "selldate=", "", false,
            L{QStringLiteral(
                "De catalogus  is al geactiveerd.\r\nU kunt enkel aanvoer ingeven vanaf 05-03-2026")},
            "selldate");
        // MDD fills a blank sale date with the catalogue date, 04-03-2026, and does not refuse the
        // activated catalogue the way veiling does.
        row("mdd without sale date takes the catalogue's", g, M, "selldate=", "", true, L{}, "none",
            "selldate=04-03-2026");
        row("sale date in the past", g, M, "selldate=yesterday", "", false, L{past}, "selldate");
        row("saturday", g, V, "selldate=saturday", "", false,
            L{NoSale + QStringLiteral("Op zaterdag is er geen verkoop.")}, "selldate");
        row("sunday", g, V, "selldate=sunday", "", false,
            L{NoSale + QStringLiteral("Op zondag is er geen verkoop.")}, "selldate");
        row("inactive sale date", g, M, "selldate=closed", "", false, L{NoSale + Closed}, "selldate");
        row("inactive sale date without a note", g, M, "selldate=silent", "", false,
            L{NoSale + QStringLiteral("Op deze dag is er geen verkoop.")}, "selldate");
        // An active day's note is not shown; only an inactive day's note becomes the refusal's
        // reason.
        row("active sale date with a note", g, V, "selldate=noted", "", true, L{}, "none");
        row("mdd without delivery", g, M, "delivery=", "", false, L{}, "delivery");
        row("veiling without delivery", g, V, "delivery=", "", true, L{}, "none");
        row("select delivery past", g, S, "delivery=yesterday", "", false,
            L{QStringLiteral("De verwachte leverdatum moet in de toekomst liggen.")}, "delivery");
        row("select delivery today", g, S, "delivery=today", "", true, L{}, "none");
        row("location none", g, V, "location=", "", false, L{}, "location");
        // The certificate's first character must be the last digit of the harvest year or of the
        // year before. 2020 allows 0 and 9, so 1A fails; 2021 allows 1 and 0, so 9A fails.
        row("certificate 2020 0", g, V, "year=2020;cert=0A", "", true, L{}, "none");
        row("certificate 2020 9", g, V, "year=2020;cert=9A", "", true, L{}, "none");
        row("certificate 2020 1", g, V, "year=2020;cert=1A", "", false, L{certificate}, "cert");
        row("certificate 2021 1", g, V, "year=2021;cert=1A", "", true, L{}, "none");
        row("certificate 2021 0", g, V, "year=2021;cert=0A", "", true, L{}, "none");
        row("certificate 2021 9", g, V, "year=2021;cert=9A", "", false, L{certificate}, "cert");
        row("certificate blank", g, V, "cert=", "", false, L{}, "cert");
        row("certificate without year", g, V, "year=;cert=5A", "", true, L{}, "none");
        // A decimal point is accepted and written back with a comma.
        row("price with point", g, M, "price=12.50", "", true, L{}, "none", "price=12,50");
        // Price text that is no number gets the same message as a price above 99999.
        row("price text", g, V, "price=abc", "", false, L{tooHigh}, "price");
        row("price too high", g, V, "price=100000", "", false, L{tooHigh}, "price");
        row("price highest", g, V, "price=99999", "", true, L{}, "none");
        // Select refuses price 0 and a blank price alike, without focusing a field.
        row("select price 0", g, S, "price=0", "", false, L{QStringLiteral("Verkoopprijs mag niet 0 zijn")},
            "none");
        row("select price blank", g, S, "price=", "", false,
            L{QStringLiteral("Verkoopprijs mag niet 0 zijn")}, "none");
        // In MDD, a blank price is refused silently with focus on price, while a price of 0 gets a
        // message.
        row("mdd price blank", g, M, "price=", "", false, L{}, "price");
        row("mdd price 0", g, M, "price=0", "", false, L{QStringLiteral("Minimumprijs mag niet 0 zijn")},
            "price");
        // In MDD the minimum price is set from the sale price: 3.5 gives a minimum of 3,5.
        row("mdd minimum is the price", g, M, "price=3.5", "", true, L{}, "none", "minprice=3,5");
        // In veiling, a minimum price that is no number becomes 0 instead of causing a refusal.
        row("veiling minimum text", g, V, "minprice=x", "", true, L{}, "none", "minprice=0");
        row("veiling minimum with point", g, V, "minprice=1.5", "", true, L{}, "none", "minprice=1,5");
        // A minimum amount above the box count (5 > 2) is a question, not a refusal: C refuses
        // with focus on min, and O saves.
        row("min amount above boxes, cancel", g, V, "boxes=2;min=5", "C", false, L{minimum}, "min");
        row("min amount above boxes, ok", g, V, "boxes=2;min=5", "O", true, L{minimum}, "none");
        // Both questions come in order, conditions first. Declining the second still focuses min.
        row("both questions, both ok", g, M, "accepted=0;boxes=2;min=5", "OO", true,
            L{LotConditionsQuestion, minimum}, "none");
        row("both questions, second cancelled", g, M, "accepted=0;boxes=2;min=5", "OC", false,
            L{LotConditionsQuestion, minimum}, "min");
        // Two faults at once: the earlier check is the one that speaks.
        row("order: rest before conditions", g, V, "boxes=1;rest=3;quality=", "", false, L{oneBox}, "rest");
        row("order: conditions before year", g, V, "quality=;year=2028", "", false, L{conditions}, "quality");
        row("order: year before country", g, V, "year=2028;country=", "", false, L{maxYear}, "year");
        row("order: year text before country", g, V, "year=20x1;country=", "", false, L{yearText}, "year");
        row("order: country before cultivar", g, V, "country=;cultivar=", "", false, L{country}, "country");
        row("order: cultivar before size", g, V, "cultivar=;size=", "", false, L{cultivar}, "none");
        row("order: size before class", g, V, "size=;condition=", "", false, L{}, "size");
        row("order: box before boxes", g, V, "box=;boxes=0", "", false, L{}, "box");
        row("order: content before rest", g, V, "content=x;rest=-1", "", false, L{contentText}, "content");
        // min=0 is refused before the sale date is looked at, so the activated-catalogue message
        // never appears.
        row("order: min amount before sale date", g, V, "min=0;selldate=catalog", "", false, L{}, "min");
        row("order: past before delivery", g, M, "selldate=yesterday;delivery=", "", false, L{past},
            "selldate");
        row("order: delivery before location", g, M, "delivery=;location=", "", false, L{}, "delivery");
        row("order: location before certificate", g, V, "location=;cert=", "", false, L{}, "location");
        row("order: certificate before price", g, V, "cert=;price=abc", "", false, L{}, "cert");
        row("order: price before min amount question", g, V, "price=abc;boxes=2;min=5", "", false, L{tooHigh},
            "price");
        // The conditions question comes before every field check, so declining it hides the blank
        // quality.
        row("order: conditions question before all", g, M, "accepted=0;quality=", "C", false,
            L{LotConditionsQuestion}, "none");
        // Staff rows check hallLocationRow: -1 with no hall location, otherwise the row in R01,
        // R02. The match ignores case and surrounding blanks, so r02 gives 1 and " R01 " gives 0.
        row("staff valid", l, V, "", "", true, L{}, "none", "hallrow=-1");
        row("staff hall location unknown", l, V, "hallloc=ZZ9", "", false, L{}, "halllist");
        row("staff hall location known", l, V, "hallloc=r02", "", true, L{}, "none", "hallrow=1");
        row("staff hall location with blanks", l, V, "hallloc= R01 ", "", true, L{}, "none", "hallrow=0");
        // A grower's hall location is not looked up, so an unknown one passes and the row stays
        // -1.
        row("grower's hall location is not looked up", g, V, "hallloc=ZZ9", "", true, L{}, "none",
            "hallrow=-1");
    }
    void checkOrder()
    {
        QFETCH(bool, staff);
        QFETCH(int, mode);
        QFETCH(QString, changes);
        QFETCH(QString, answers);
        QFETCH(bool, ok);
        QFETCH(QStringList, messages);
        QFETCH(QString, focus);
        QFETCH(QString, after);
        LotEntry entry = validEntry(mode);
        LotAnswers given;
        apply(entry, given, changes);
        QList<bool> replies;
        // O means yes; any other character, C in the rows, means no.
        for (const QChar c : answers)
            replies << (c == QLatin1Char('O'));

        const Run r = run(entry, context(staff), given, replies);

        // Every question must have had a reply; a row with too few answers fails here instead of
        // passing on an unfinished Ask.
        QCOMPARE(r.unanswered, 0);
        QCOMPARE(r.messages, messages);
        QCOMPARE(r.last.kind == LotCheckStep::Ok, ok);
        // The window tells the user something went wrong when nothing was said: a refusal after "no" was.
        QCOMPARE(r.last.declined, answers.contains(QLatin1Char('C')));
        // An Ok step has no focus. fieldName is used only for the field of a refusal.
        const QString focused =
            r.last.kind == LotCheckStep::Ok ? QStringLiteral("none") : fieldName(r.last.field);
        QCOMPARE(focused, focus);
        if (after.isEmpty())
            return;
        const QString name = after.section(QLatin1Char('='), 0, 0);
        const QString text = after.section(QLatin1Char('='), 1);
        // Values are read from the step's own copy of the entry, where the checks' changes show:
        // trimmed boxes, comma prices, a filled-in sale date.
        const LotEntry &checked = r.last.entry;
        const QHash<QString, QString> values{
            {QStringLiteral("rest"), checked.rest},
            {QStringLiteral("boxes"), checked.boxes},
            {QStringLiteral("price"), checked.salePrice},
            {QStringLiteral("minprice"), checked.minPrice},
            {QStringLiteral("selldate"), checked.sellDate.toString(QStringLiteral("dd-MM-yyyy"))},
            {QStringLiteral("hallrow"), QString::number(r.last.hallLocationRow)},
        };
        // An after name missing from this table is a mistake in the row, and the failure names it.
        QVERIFY2(values.contains(name), qPrintable(name));
        QCOMPARE(values.value(name), text);
    }

    // A question without an answer is asked, not taken as yes or no; the step names it.
    void unansweredQuestionIsAsked_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("changes");
        QTest::addColumn<int>("question");
        QTest::newRow("mdd conditions") << int(LotEntry::Mdd) << "accepted=0" << int(LotQuestion::Conditions);
        QTest::newRow("min amount above boxes")
            << int(LotEntry::Veiling) << "boxes=2;min=5" << int(LotQuestion::MinAmountAboveBoxes);
    }
    void unansweredQuestionIsAsked()
    {
        QFETCH(int, mode);
        QFETCH(QString, changes);
        QFETCH(int, question);
        LotEntry entry = validEntry(mode);
        LotAnswers answers;
        apply(entry, answers, changes);
        // answers holds no key for this question at all, so the step must be an Ask that names it,
        // not a refusal that treats it as no.
        const LotCheckStep step = checkLotEntry(entry, context(false), answers);
        QCOMPARE(step.kind, LotCheckStep::Ask);
        QCOMPARE(int(step.question), question);
        QVERIFY(!step.message.isEmpty());
    }

    void saleDayOpen_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<bool>("open");
        QTest::addColumn<QString>("reason");
        QTest::newRow("weekday not in the table") << OpenDay << true << "";
        QTest::newRow("active with a note") << NotedDay << true << "";
        QTest::newRow("closed with a note") << ClosedDay << false << Closed;
        QTest::newRow("closed without a note") << SilentDay << false << "Op deze dag is er geen verkoop.";
        QTest::newRow("saturday") << Saturday << false << "Op zaterdag is er geen verkoop.";
        QTest::newRow("sunday") << Sunday << false << "Op zondag is er geen verkoop.";
        // A null date is closed and gets its own reason.
        QTest::newRow("blank") << QDate() << false << "Er is geen verkoopdatum gekozen.";
    }
    void saleDayOpen()
    {
        QFETCH(QDate, date);
        QFETCH(bool, open);
        QFETCH(QString, reason);
        LotCheckContext c = context(false);
        // A weekend day in the table as active is still no sale day.
        c.saleDays.insert(Sunday, SaleDay{true, QString()});
        // why starts as a marker, so an open date's expected empty reason proves that saleDayOpen
        // cleared it.
        QString why = QStringLiteral("not set");
        // Called with :: because this test slot has the same name as the checked function.
        QCOMPARE(::saleDayOpen(c, date, &why), open);
        QCOMPARE(why, reason);
    }

    // What F3 writes for an entry, field by field where the entry's text is not the record's value.
    void recordOf_data()
    {
        QTest::addColumn<LotEntry>("entry");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        // Most rows start again from the valid veiling entry. Hall location, price and minimum
        // price build on one another, and so do size and packaging.
        const LotEntry valid = validEntry(LotEntry::Veiling);
        LotEntry e = valid;
        // 10 boxes of 50 give a total of 500.
        QTest::newRow("total") << e << "splTotalAmount" << QVariant(500);
        QTest::newRow("boxes original") << e << "splBoxesOriginal" << QVariant(10);
        QTest::newRow("veiling") << e << "splAuction" << QVariant(true);
        QTest::newRow("veiling is no select") << e << "splIsSelect" << QVariant(false);
        e.mode = LotEntry::Select;
        QTest::newRow("select") << e << "splIsSelect" << QVariant(true);
        QTest::newRow("select is no veiling") << e << "splAuction" << QVariant(false);
        e = valid;
        e.year = QStringLiteral(" ");
        // A blank year is written as null; a year with blanks around it is trimmed and written as
        // the number 2025.
        QTest::newRow("blank year is null") << e << "splOogstjaar" << QVariant();
        e.year = QStringLiteral(" 2025 ");
        QTest::newRow("year") << e << "splOogstjaar" << QVariant(2025);
        e = valid;
        e.location = -1;
        QTest::newRow("no location is null") << e << "splLocationID" << QVariant();
        e = valid;
        e.sellDate = QDate();
        QTest::newRow("blank sale date is null") << e << "splSellDate" << QVariant();
        e = valid;
        e.remark = QString(60, QLatin1Char('x'));
        // Remarks are cut to 50 characters: 60 x's are written as 50.
        QTest::newRow("remark cut at 50") << e << "splRemark" << QVariant(QString(50, QLatin1Char('x')));
        e = valid;
        e.hallLocation = QStringLiteral("r01");
        QTest::newRow("hall location upper case")
            << e << "splHallLocation" << QVariant(QStringLiteral("R01"));
        e.salePrice = QStringLiteral("12,5");
        QTest::newRow("price") << e << "splSalePrice" << QVariant(12.5);
        e.minPrice = QStringLiteral("abc");
        // A minimum price that is no number is written as 0.0 in spltransactionprice.
        QTest::newRow("minimum price no number") << e << "spltransactionprice" << QVariant(0.0);
        e = valid;
        e.sizeId = 0;
        // No size id writes an empty size, and no packaging writes the text "-1".
        QTest::newRow("no size") << e << "splSize" << QVariant(QString());
        e.box = -1;
        QTest::newRow("no packaging") << e << "splEmballage" << QVariant(QStringLiteral("-1"));
    }
    void recordOf()
    {
        QFETCH(LotEntry, entry);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        const QVariantMap record = lotRecordOf(entry);
        QVERIFY(record.contains(field));
        QCOMPARE(record.value(field), value);
    }

    // 100000 boxes of 100000 make 10^10, beyond a 32-bit int; lotRecordOf must throw a
    // std::exception for this total.
    void recordOfRefusesOverflowingTotal()
    {
        LotEntry e = validEntry(LotEntry::Veiling);
        e.boxes = QStringLiteral("100000");
        e.content = QStringLiteral("100000");
        QVERIFY_THROWS_EXCEPTION(std::exception, lotRecordOf(e));
    }

    // A lot read back is the entry it was written from, in each mode.
    void recordRoundTrip_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("veiling") << int(LotEntry::Veiling);
        QTest::newRow("mdd") << int(LotEntry::Mdd);
        QTest::newRow("select") << int(LotEntry::Select);
    }
    void recordRoundTrip()
    {
        QFETCH(int, mode);
        LotEntry entry = validEntry(mode);
        entry.remark = QStringLiteral("partij 7");
        entry.hallLocation = QStringLiteral("R02");
        entry.salePrice = QStringLiteral("12,5");
        entry.minPrice = QStringLiteral("3,25");
        entry.deliveryDate = OpenDay.addDays(1);
        entry.blind = true;
        entry.expect = true;
        QVariantMap record = lotRecordOf(entry);
        // The row's names of cultivar and size come from their tables.
        record.insert(QStringLiteral("cultivarname"), entry.cultivar);
        record.insert(QStringLiteral("sizename"), entry.size);
        // Every field that lotEntryOf reads must be in the record, counting the two names added
        // above.
        for (const QString &name : lotRecordReadFields())
            QVERIFY2(record.contains(name), qPrintable(name));
        const LotEntry read = lotEntryOf(record);
        // The flags, dates and prices set above must survive the trip through the record, compared
        // with LotEntry's operator==.
        QCOMPARE(read, entry);
    }

    // The server's row keeps a date with its time and a null harvest year as nothing.
    void entryOfServerRow()
    {
        QVariantMap record = lotRecordOf(validEntry(LotEntry::Veiling));
        // The server gives the sale date as a QDateTime at midnight, and lotEntryOf must keep only
        // its date part.
        record.insert(QStringLiteral("splSellDate"), QDateTime(OpenDay, QTime(0, 0)));
        record.insert(QStringLiteral("splOogstjaar"), QVariant());
        record.insert(QStringLiteral("splLocationID"), QVariant());
        // A null location and packaging text that is no number both read back as -1.
        record.insert(QStringLiteral("splEmballage"), QStringLiteral("geen"));
        const LotEntry read = lotEntryOf(record);
        QCOMPARE(read.sellDate, OpenDay);
        QCOMPARE(read.year, QString());
        QCOMPARE(read.location, QVariant(-1));
        QCOMPARE(read.box, QVariant(-1));
    }

    void prices_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("shown"); // lotPriceText of the value
        // lotPrice accepts one decimal separator, comma or point, trims blanks and allows a
        // missing leading digit. lotPriceText writes a comma and no trailing zeros: 12.50 gives
        // 12,5.
        QTest::newRow("comma") << "12,50" << true << 12.5 << "12,5";
        QTest::newRow("point") << "12.50" << true << 12.5 << "12,5";
        QTest::newRow("whole") << " 7 " << true << 7.0 << "7";
        QTest::newRow("leading comma") << ",5" << true << 0.5 << "0,5";
        // A text with both a point and a comma is refused. A failed parse gives 0, which
        // lotPriceText writes as 0.
        QTest::newRow("thousands and decimals") << "1.234,50" << false << 0.0 << "0";
        QTest::newRow("letters") << "abc" << false << 0.0 << "0";
        QTest::newRow("empty") << "" << false << 0.0 << "0";
    }
    void prices()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(double, value);
        QFETCH(QString, shown);
        // parsed starts opposite to the expected flag, so a lotPrice that never sets it fails the
        // comparison.
        bool parsed = !ok;
        QCOMPARE(lotPrice(text, &parsed), value);
        QCOMPARE(parsed, ok);
        QCOMPARE(lotPriceText(value), shown);
    }
};

QTEST_GUILESS_MAIN(TestLotChecks)
#include "tst_lotchecks.moc"
