/*
 * Converts one lot between the text the entry panel holds and the fields of a lot row. lotInteger
 * and lotPrice read typed text into numbers and report whether the text was one, and lotPriceText
 * writes a number back as typed text with a decimal comma. lotRecordOf builds the field map that
 * is written to the row. lotEntryOf rebuilds an entry from a row whose fields are named by
 * lotRecordReadFields. Blank dates, an unchosen location and a blank harvest year are written as
 * null fields, and null fields read back as blank or unchosen values.
 */
#include "supply/lotentry.h"

#include "kit/error.h"

#include <QRegularExpression>

#include <limits>

// The text is trimmed and read in base 10: " 12 " gives 12 with ok true. "12a", an empty text or a
// number beyond the int range give 0 with ok false, so a caller that passes no flag reads a bad
// field as 0.
int lotInteger(const QString &text, bool *ok)
{
    bool good = false;
    const int number = text.trimmed().toInt(&good, 10);
    if (ok)
        *ok = good;
    return good ? number : 0;
}

double lotPrice(const QString &text, bool *ok)
{
    // Comma decimals whatever the machine's locale; a "." counts as the comma, so there are no thousands
    // separators: "1.234,50" is not a price.
    QString price = text.trimmed();
    price.replace(QLatin1Char('.'), QLatin1Char(','));
    // Accepts an optional sign, digits with an optional comma and further digits, or a comma
    // followed by digits. "12," and ",5" pass; "," and "1,2,3" fail.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(,\\d*)?|,\\d+)$"));
    bool good = number.match(price).hasMatch();
    double value = 0;
    if (good) {
        price.replace(QLatin1Char(','), QLatin1Char('.'));
        value = price.toDouble(&good); // C locale
    }
    if (ok)
        *ok = good;
    return good ? value : 0;
}

QString lotPriceText(double price)
{
    return QString::number(price, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}

QVariantMap lotRecordOf(const LotEntry &entry)
{
    // A boxes or content text that is not a whole number counts as 0, which makes the total 0
    // rather than an error.
    const int boxes = lotInteger(entry.boxes);
    const int content = lotInteger(entry.content);
    // The product is computed in 64 bits so it can be compared with the int range. For example,
    // 50000 boxes of 50000 each is 2,500,000,000, which is above 2,147,483,647 and throws instead
    // of wrapping.
    const qint64 total = qint64(boxes) * qint64(content);
    if (total > std::numeric_limits<int>::max() || total < std::numeric_limits<int>::min())
        throw kit::Error(QStringLiteral("Integer overflow"));
    const QString year = entry.year.trimmed();
    const auto dateOrNull = [](const QDate &date) { return date.isValid() ? QVariant(date) : QVariant(); };
    // Boxes are written twice, as the count and the original count. The mode becomes two flags,
    // with MDD written as both false. A size of 0 is stored as an empty text, the hall location is
    // upper-cased, and the remark is cut to 50 characters.
    return {
        {QStringLiteral("splBoxes"), boxes},
        {QStringLiteral("splBoxesOriginal"), boxes},
        {QStringLiteral("splMinAmount"), lotInteger(entry.minAmount)},
        {QStringLiteral("splBoxContent"), content},
        {QStringLiteral("splRest"), lotInteger(entry.rest)},
        {QStringLiteral("splTotalAmount"), int(total)},
        {QStringLiteral("splCondition"), entry.condition.toString()},
        {QStringLiteral("splCultivar"), QString::number(entry.cultivarId)},
        {QStringLiteral("splEmballage"), entry.box.toString()},
        {QStringLiteral("splSex"), QString::number(entry.sexUdb)},
        {QStringLiteral("splDivision"), QString::number(entry.divisionId)},
        {QStringLiteral("splSize"), entry.sizeId > 0 ? QString::number(entry.sizeId) : QString()},
        {QStringLiteral("splQuality"), entry.quality},
        // A location that is not chosen is stored as none rather than as a key that does not exist.
        {QStringLiteral("splLocationID"), LotEntry::chosen(entry.location) ? entry.location : QVariant()},
        {QStringLiteral("splSellDate"), dateOrNull(entry.sellDate)},
        {QStringLiteral("splDeliverDate"), dateOrNull(entry.deliveryDate)},
        {QStringLiteral("splHall"), lotInteger(entry.hall)},
        {QStringLiteral("splHallLocation"), entry.hallLocation.toUpper()},
        {QStringLiteral("splAuction"), entry.mode == LotEntry::Veiling},
        {QStringLiteral("splIsSelect"), entry.mode == LotEntry::Select},
        {QStringLiteral("splRemark"), entry.remark.left(50)},
        {QStringLiteral("splSalePrice"), lotPrice(entry.salePrice)},
        {QStringLiteral("spltransactionprice"), lotPrice(entry.minPrice)},
        {QStringLiteral("splOogstjaar"), year.isEmpty() ? QVariant() : QVariant(lotInteger(year))},
        {QStringLiteral("splcertificaatnr"), entry.certificate},
        {QStringLiteral("splOriginCountry"), entry.country},
        {QStringLiteral("splBlind"), entry.blind},
        {QStringLiteral("splExpect"), entry.expect},
    };
}

// Built once and shared. It holds cultivarname and sizename, which lotRecordOf does not write, and
// leaves out splBoxesOriginal and splTotalAmount, which lotEntryOf does not read.
const QStringList &lotRecordReadFields()
{
    static const QStringList names{
        QStringLiteral("splAuction"),
        QStringLiteral("splIsSelect"),
        QStringLiteral("splBoxes"),
        QStringLiteral("splBoxContent"),
        QStringLiteral("splRest"),
        QStringLiteral("splMinAmount"),
        QStringLiteral("splCultivar"),
        QStringLiteral("cultivarname"),
        QStringLiteral("splSex"),
        QStringLiteral("splDivision"),
        QStringLiteral("splSize"),
        QStringLiteral("sizename"),
        QStringLiteral("splEmballage"),
        QStringLiteral("splQuality"),
        QStringLiteral("splLocationID"),
        QStringLiteral("splSellDate"),
        QStringLiteral("splDeliverDate"),
        QStringLiteral("splHall"),
        QStringLiteral("splHallLocation"),
        QStringLiteral("splSalePrice"),
        QStringLiteral("splBlind"),
        QStringLiteral("splRemark"),
        QStringLiteral("splOogstjaar"),
        QStringLiteral("splcertificaatnr"),
        QStringLiteral("spltransactionprice"),
        QStringLiteral("splOriginCountry"),
        QStringLiteral("splCondition"),
        QStringLiteral("splExpect"),
    };
    return names;
}

LotEntry lotEntryOf(const QVariantMap &record)
{
    const auto value = [&record](const char *name) { return record.value(QString::fromLatin1(name)); };
    LotEntry entry;
    // Auction takes precedence over select, and a row with neither flag set is MDD, so NoMode
    // never comes out of a row.
    entry.mode = value("splAuction").toBool()    ? LotEntry::Veiling
                 : value("splIsSelect").toBool() ? LotEntry::Select
                                                 : LotEntry::Mdd;
    entry.boxes = value("splBoxes").toString();
    entry.content = value("splBoxContent").toString();
    entry.rest = value("splRest").toString();
    entry.minAmount = value("splMinAmount").toString();
    entry.cultivarId = lotInteger(value("splCultivar").toString());
    entry.cultivar = value("cultivarname").toString();
    entry.sexUdb = lotInteger(value("splSex").toString());
    entry.divisionId = lotInteger(value("splDivision").toString());
    entry.sizeId = lotInteger(value("splSize").toString());
    entry.size = value("sizename").toString();
    bool isBox = false;
    const int box = lotInteger(value("splEmballage").toString(), &isBox);
    // A packaging key that is missing or not a whole number becomes -1, the key LotEntry treats as
    // nothing chosen.
    entry.box = isBox ? box : -1;
    entry.quality = value("splQuality").toString();
    // A missing location likewise becomes -1, so LotEntry::chosen reports it as unchosen.
    entry.location = value("splLocationID").isValid() ? value("splLocationID") : QVariant(-1);
    // The dates are read as date-times and cut to the date. A missing field gives an invalid date,
    // which the entry treats as blank.
    entry.sellDate = value("splSellDate").toDateTime().date();
    entry.deliveryDate = value("splDeliverDate").toDateTime().date();
    entry.hall = value("splHall").toString();
    entry.hallLocation = value("splHallLocation").toString();
    // A missing price reads as 0 and shows as "0".
    entry.salePrice = lotPriceText(value("splSalePrice").toDouble());
    entry.blind = value("splBlind").toBool();
    entry.remark = value("splRemark").toString();
    // A null harvest year stays an empty text rather than "0", which mirrors lotRecordOf writing a
    // blank year as null.
    entry.year = value("splOogstjaar").isValid() ? value("splOogstjaar").toString() : QString();
    entry.certificate = value("splcertificaatnr").toString();
    entry.minPrice = lotPriceText(value("spltransactionprice").toDouble());
    entry.country = value("splOriginCountry").toString();
    entry.condition = value("splCondition").toString();
    entry.expect = value("splExpect").toBool();
    return entry;
}
