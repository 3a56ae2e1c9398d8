#pragma once

#include "supply/lotentry.h"

#include <QDate>
#include <QMap>
#include <QString>
#include <QStringList>

// A row of the sale-date table: a day that is closed, or open with a note.
struct SaleDay {
    bool active = true;
    QString message;
};

// What the checks of a lot consult besides the entry; the window fills it from the data module.
struct LotCheckContext {
    QDate today;
    QDate catalogDate;              // the activated catalogue
    QDate nextCatalogDate;          // the first one that takes supply
    QMap<QDate, SaleDay> saleDays;  // the sale-date table; a weekday not in it has a sale
    bool locationRequired = true;   // the location field is enabled
    bool hallLocationShown = false; // staff see the hall location field
    QStringList hallLocations;      // the hall list's items
};

// The questions the checks ask; the answer decides whether the checks go on.
enum class LotQuestion { Conditions, MinAmountAboveBoxes };
using LotAnswers = QMap<LotQuestion, bool>;
extern const QString LotConditionsQuestion; // the MDD conditions the seller agrees to

// The field a check points at: it takes the focus.
enum class LotField {
    None,
    Quality, // the condition codes, chosen with their button
    Year,
    Country, // chosen with its button
    Size,
    Condition,
    Box,
    Boxes,
    Content,
    Rest,
    MinAmount,
    SellDate,
    DeliveryDate,
    Location,
    Certificate,
    SalePrice,
    HallLocations, // the hall list
};

// One step of checking an entry.
struct LotCheckStep {
    enum Kind { Ok, Refuse, Ask, ShowHallList };
    Kind kind = Ok;
    LotField field = LotField::None;                // Refuse: the field to focus
    QString message;                                // Refuse: the message, empty for none; Ask: the question
    LotQuestion question = LotQuestion::Conditions; // Ask, and a Refuse after a question said no
    bool declined = false;    // Refuse because a question was answered no: the user has been told
    int hallLocationRow = -1; // Ok: the hall list item of the entry's hall location, -1 for none
    // The entry as the checks left it: trimmed and completed fields the window shows again.
    LotEntry entry;
};

// Whether `date` has a sale; `reason` says why not (empty when there is a sale).
bool saleDayOpen(const LotCheckContext &context, const QDate &date, QString *reason);

// The checks of a lot in their order: the first that fails, the first question not answered yet, the hall
// list for an unknown hall location, or ok.
LotCheckStep checkLotEntry(const LotEntry &entry, const LotCheckContext &context, const LotAnswers &answers);
