/*
 * Decides, one step at a time, whether a supply lot entry may be saved, and whether a sale day is
 * open. checkLotEntry runs its checks in a fixed order and returns the first step that stops
 * saving. That step is a refusal naming a field to focus and an optional message, a question to
 * ask, or a request to show the hall list. A question comes back as Ask until the caller records
 * the answer in LotAnswers and calls again; a no then becomes a refusal. Every step carries a
 * normalized copy of the entry: trimmed boxes, a blank rest read as 0, dots in prices turned to
 * commas, and the sell date and minimum price filled in.
 */
#include "supply/lotchecks.h"

#include <optional>

// Asked only for Mdd lots, before any other check.
const QString LotConditionsQuestion = QStringLiteral(
    "Verkoper verklaart zich akkoord te gaan met de volgende  voorwaarden;\r\n\r\n"
    "\u2022 Het aanbod bindend is gedurende drie werkdagen na plaatsing door verkoper.\r\n"
    "\u2022 Verkoper verplicht zich tot leveren bij mailbericht van een match\r\n"
    "\u2022 Indien na drie werkdagen geen match heeft plaatsgevonden wordt het aanbod verwijderd");

namespace {

const QString DateFormat = QStringLiteral("dd-MM-yyyy");

// The value is written only on success, so on failure the caller's own start value stays.
bool isInteger(const QString &text, int *value = nullptr)
{
    bool ok = false;
    const int number = lotInteger(text, &ok);
    if (ok && value)
        *value = number;
    return ok;
}

// Text that is there but is no whole number: letters, not a blank field.
bool notANumber(const QString &text)
{
    // A blank field is not notANumber. For example, "" gives false, "abc" gives true and "12"
    // gives false. This lets letters get their own message while a blank field gets the plain
    // refusal.
    return !text.trimmed().isEmpty() && !isInteger(text);
}

// With an empty message, the step holds only the field to focus.
LotCheckStep refuse(const LotEntry &entry, LotField field, const QString &message = QString())
{
    LotCheckStep step;
    step.kind = LotCheckStep::Refuse;
    step.field = field;
    step.message = message;
    step.entry = entry;
    return step;
}

// The question when it has no answer yet, a refusal when it was answered no, nothing when yes.
std::optional<LotCheckStep> ask(const LotEntry &entry, const LotAnswers &answers, LotQuestion question,
                                const QString &text, LotField focusOnNo)
{
    // The step names its question in every case, so the caller knows which answer to record. A
    // declined refusal carries no message.
    LotCheckStep step;
    step.question = question;
    step.entry = entry;
    if (!answers.contains(question)) {
        step.kind = LotCheckStep::Ask;
        step.message = text;
        return step;
    }
    if (answers.value(question))
        return std::nullopt;
    step.kind = LotCheckStep::Refuse;
    step.field = focusOnNo;
    step.declined = true;
    return step;
}

} // namespace

// Checked in order: invalid date, Saturday, Sunday, a date not in saleDays (open), and a listed
// date (its active flag). When the day is open, the reason is always empty.
bool saleDayOpen(const LotCheckContext &context, const QDate &date, QString *reason)
{
    QString why;
    bool open = false;
    if (!date.isValid())
        why = QStringLiteral("Er is geen verkoopdatum gekozen.");
    else if (date.dayOfWeek() == Qt::Saturday)
        why = QStringLiteral("Op zaterdag is er geen verkoop.");
    else if (date.dayOfWeek() == Qt::Sunday)
        why = QStringLiteral("Op zondag is er geen verkoop.");
    else if (!context.saleDays.contains(date))
        open = true;
    else {
        // A listed active day is open even if it has a message.
        const SaleDay day = context.saleDays.value(date);
        open = day.active;
        why = day.message;
        // A closed day without a note still says why.
        if (!open && why.trimmed().isEmpty())
            why = QStringLiteral("Op deze dag is er geen verkoop.");
    }
    if (reason)
        *reason = open ? QString() : why;
    return open;
}

LotCheckStep checkLotEntry(const LotEntry &original, const LotCheckContext &context,
                           const LotAnswers &answers)
{
    // Works on a copy, so the normalized values reach the caller only through the step's entry.
    LotEntry entry = original;
    entry.boxes = entry.boxes.trimmed();
    const bool veiling = entry.mode == LotEntry::Veiling;
    const bool mdd = entry.mode == LotEntry::Mdd;
    const bool select = entry.mode == LotEntry::Select;

    if (mdd) {
        if (auto step = ask(entry, answers, LotQuestion::Conditions, LotConditionsQuestion, LotField::None))
            return *step;
    }
    int boxes = 0;
    int rest = 0;
    // Checked on the raw strings, before a blank rest becomes 0. For example, boxes "1" with rest
    // "3" is refused, while boxes "1" with rest "" passes here.
    if (isInteger(entry.boxes, &boxes) && boxes == 1 && isInteger(entry.rest, &rest) && rest > 0)
        return refuse(
            entry, LotField::Rest,
            QString::fromUtf8("Ingeven van een rest-aantal is niet mogelijk wanneer er maar één fust "
                              "wordt ingegeven!"));
    if (mdd && entry.expect)
        return refuse(entry, LotField::None,
                      QStringLiteral("U kunt als groothandel geen aanvoerverwachting ingeven!\r\n"
                                     "U dient deze selectie uit te schakelen vooraleer de aanvoer kan worden "
                                     "opgeslagen"));
    if (entry.quality.trimmed().isEmpty())
        return refuse(entry, LotField::Quality, QStringLiteral("Condities is een verplicht veld!"));
    const QString yearText = entry.year.trimmed();
    int year = -1;
    // A blank or non-number year becomes -1, so it passes the upper bound; notANumber then refuses
    // letters. A blank year is allowed.
    if (!isInteger(yearText, &year))
        year = -1;
    // The harvest year may be at most one past today's year.
    const int latestYear = context.today.year() + 1;
    if (year > latestYear)
        return refuse(entry, LotField::Year,
                      QStringLiteral("U kunt als oogstjaar maximaal ") + QString::number(latestYear) +
                          QStringLiteral(" invoeren."));
    // The record's harvest year is a number: refuse any other text here instead of failing on saving.
    if (notANumber(yearText))
        return refuse(entry, LotField::Year,
                      QStringLiteral("Het oogstjaar moet een jaartal in cijfers zijn, zoals ") +
                          QString::number(context.today.year()) + QStringLiteral("!"));
    if (entry.country.trimmed().isEmpty())
        return refuse(entry, LotField::Country,
                      QStringLiteral("Het land van herkomst is niet juist ingevuld!"));
    // The cultivar needs both a name and a positive id.
    if (entry.cultivar.trimmed().isEmpty() || entry.cultivarId <= 0)
        return refuse(entry, LotField::None, QStringLiteral("Geen geldig cultivar geselecteerd"));
    if (entry.size.trimmed().isEmpty())
        return refuse(entry, LotField::Size);
    if (!LotEntry::chosen(entry.condition))
        return refuse(entry, LotField::Condition);
    if (!LotEntry::chosen(entry.box))
        return refuse(entry, LotField::Box);
    if (notANumber(entry.boxes))
        return refuse(entry, LotField::Boxes,
                      QStringLiteral("Bij aantal fusten kunt u alleen een geheel getal ingeven!"));
    // Reached for a blank box count or one of zero or below, refused without a message.
    if (!isInteger(entry.boxes, &boxes) || boxes <= 0)
        return refuse(entry, LotField::Boxes);
    int content = 0;
    if (notANumber(entry.content))
        return refuse(entry, LotField::Content,
                      QStringLiteral("Bij inhoud kunt u alleen een geheel getal ingeven!"));
    if (!isInteger(entry.content, &content) || content < 0)
        return refuse(entry, LotField::Content);
    // A blank rest becomes "0". A rest equal to the content is refused, so content 0 with a blank
    // rest is refused.
    if (entry.rest.trimmed().isEmpty())
        entry.rest = QStringLiteral("0");
    if (!isInteger(entry.rest, &rest) || rest < 0 || rest == content)
        return refuse(entry, LotField::Rest);
    int minAmount = 0;
    if (!isInteger(entry.minAmount, &minAmount) || minAmount <= 0)
        return refuse(entry, LotField::MinAmount);

    if (veiling) {
        // Veiling needs a sell date strictly after catalogDate. The other modes take catalogDate
        // when no date is given. Every mode then needs today or later and an open sale day.
        if (!entry.sellDate.isValid() || !(entry.sellDate > context.catalogDate))
            return refuse(entry, LotField::SellDate,
                          QStringLiteral("De catalogus ") + entry.sellDate.toString(DateFormat) +
                              QStringLiteral(" is al geactiveerd.\r\nU kunt enkel aanvoer ingeven vanaf ") +
                              context.nextCatalogDate.toString(DateFormat));
    } else if (!entry.sellDate.isValid()) {
        entry.sellDate = context.catalogDate;
    }
    if (!entry.sellDate.isValid() || entry.sellDate < context.today)
        return refuse(entry, LotField::SellDate,
                      QStringLiteral("De door u gekozen veildatum ligt in het verleden!"));
    QString closedBecause;
    if (!saleDayOpen(context, entry.sellDate, &closedBecause))
        return refuse(entry, LotField::SellDate,
                      QStringLiteral("Op de door u gekozen verkoopdatum is er geen verkoop actief!\r\n\r\n") +
                          closedBecause);
    // Both Mdd and Select need a delivery date; for Select it may not lie before today.
    if ((mdd || select) && !entry.deliveryDate.isValid())
        return refuse(entry, LotField::DeliveryDate);
    if (select && entry.deliveryDate < context.today)
        return refuse(entry, LotField::DeliveryDate,
                      QStringLiteral("De verwachte leverdatum moet in de toekomst liggen."));
    if (context.locationRequired && !LotEntry::chosen(entry.location))
        return refuse(entry, LotField::Location);
    const QString certificate = entry.certificate.trimmed();
    // The certificate must start with the last digit of the year or of the year before. For
    // example, year "2020" gives "2019", so '0' or '9' is accepted. With a blank year this test is
    // skipped, but the certificate is still required.
    if (!yearText.isEmpty() && !certificate.isEmpty()) {
        const QChar first = certificate.at(0);
        const QChar thisYear = yearText.at(yearText.size() - 1);
        const QString before = QString::number(year - 1);
        if (first != thisYear && first != before.at(before.size() - 1))
            return refuse(entry, LotField::Certificate,
                          QStringLiteral("Het eerste karakter van het certificaatnummer dient gelijk te zijn "
                                         "aan het laatste karakter van dit of het vorig oogstjaar."));
    }
    if (certificate.isEmpty())
        return refuse(entry, LotField::Certificate);

    // Prices are stored with a comma, both for lotPrice and in the returned entry.
    entry.salePrice.replace(QLatin1Char('.'), QLatin1Char(','));
    bool priceIsNumber = false;
    const double salePrice = lotPrice(entry.salePrice, &priceIsNumber);
    // An empty price is no number, but it is refused by the checks of the modes below, not as too high.
    const bool priceBlank = entry.salePrice.trimmed().isEmpty();
    // A readable price above 99999 is refused. Unreadable non-blank text counts as 100000, so it
    // gets the same message. A blank price counts as 0.
    if ((priceIsNumber ? salePrice : (priceBlank ? 0 : 100000)) > 99999)
        return refuse(entry, LotField::SalePrice,
                      QStringLiteral("Verkoopprijs kan worden ingesteld tot een max van 99999"));
    if (select && salePrice == 0)
        return refuse(entry, LotField::None, QStringLiteral("Verkoopprijs mag niet 0 zijn"));
    if (mdd && !priceIsNumber)
        return refuse(entry, LotField::SalePrice);

    entry.minPrice.replace(QLatin1Char('.'), QLatin1Char(','));
    // Veiling keeps its own minimum price, with unreadable text becoming "0". Every other mode
    // copies the sale price, so for Mdd the next check demands a sale price above 0.
    if (veiling) {
        bool minIsNumber = false;
        lotPrice(entry.minPrice, &minIsNumber);
        if (!minIsNumber)
            entry.minPrice = QStringLiteral("0");
    } else {
        entry.minPrice = entry.salePrice;
    }
    if (mdd && !(lotPrice(entry.minPrice) > 0))
        return refuse(entry, LotField::SalePrice, QStringLiteral("Minimumprijs mag niet 0 zijn"));

    // Asked only when the minimum amount exceeds the box count; a yes lets checking go on.
    if (boxes < minAmount) {
        if (auto step = ask(entry, answers, LotQuestion::MinAmountAboveBoxes,
                            QStringLiteral("Het minimum afname is groter dan het aantal fusten!\r\n"
                                           "Wenst u de partij toch op te slaan?"),
                            LotField::MinAmount))
            return *step;
    }

    LotCheckStep ok;
    ok.entry = entry;
    // The hall location is matched case-insensitively, and the first matching row is kept. When
    // the list is shown and nothing matches, the step asks for the hall list. When the list is
    // hidden or the location is blank, the step keeps its constructed kind and row.
    const QString hallLocation = entry.hallLocation.trimmed();
    if (context.hallLocationShown && !hallLocation.isEmpty()) {
        for (int row = 0; row < context.hallLocations.size(); ++row) {
            if (context.hallLocations.at(row).compare(hallLocation, Qt::CaseInsensitive) == 0) {
                ok.hallLocationRow = row;
                break;
            }
        }
        if (ok.hallLocationRow < 0) {
            ok.kind = LotCheckStep::ShowHallList;
            ok.field = LotField::HallLocations;
        }
    }
    return ok;
}
