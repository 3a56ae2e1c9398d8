#pragma once

#include <QDate>
#include <QString>
#include <QVariant>
#include <QVariantMap>

// The entry of one lot as the entry panel of "AANVOER INGEVEN" holds it, without widgets. Text fields are
// kept as typed: the checks judge the text, not a number made of it.
struct LotEntry {
    // The sale mode's buttons: veiling, MDD (trade) and select; NoMode while none is checked.
    enum Mode : int { NoMode = -1, Veiling = 0, Mdd = 1, Select = 2 };

    int mode = Veiling;
    int cultivarId = 0;
    QString cultivar; // the cultivar's name as shown
    int sexUdb = 0;   // the crop group's udb, 0 without one
    int divisionId = 0;
    int sizeId = 0;  // the chosen size's id, 0 without one
    QString size;    // the size as shown
    QString quality; // condition codes, "12;"
    // Keys of the lookup fields; -1 when nothing is chosen (as the lookup combo reports it).
    QVariant condition = -1; // class
    QVariant box = -1;       // packaging (fust)
    QVariant location = -1;
    QString boxes;
    QString content; // per box
    QString rest;
    QString minAmount;
    QString year; // harvest year
    QString country;
    QString certificate;
    QString remark;
    QDate sellDate; // invalid when blank
    QDate deliveryDate;
    QString salePrice; // as typed, decimal comma
    QString minPrice;
    QString hall;
    QString hallLocation;
    bool blind = false;
    bool expect = false; // an expected supply, not yet there

    bool operator==(const LotEntry &other) const = default;

    static bool chosen(const QVariant &key)
    {
        return key.isValid() && key.toString() != QStringLiteral("-1");
    }
};

// A whole number typed in a field (surrounding blanks allowed); ok false when the text is not one.
int lotInteger(const QString &text, bool *ok = nullptr);
// A price text as a number with the comma as decimal separator ("." is read as ","); ok false when it is
// not one.
double lotPrice(const QString &text, bool *ok = nullptr);
// A price as it is typed: decimal comma, no trailing zeros ("12,5").
QString lotPriceText(double price);

// The fields of a lot row (tblSupplyFilteredKweker) that the entry writes. Throws kit::Error when boxes
// times content is not an int.
QVariantMap lotRecordOf(const LotEntry &entry);
// The entry of a lot row; `record` holds the fields lotRecordOf writes and the row's cultivarname and
// sizename (see lotRecordReadFields).
LotEntry lotEntryOf(const QVariantMap &record);
// The names of the row fields lotEntryOf reads.
const QStringList &lotRecordReadFields();
