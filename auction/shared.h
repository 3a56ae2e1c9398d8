#pragma once

// What several subsystems' providers and procedures share: field-list lookups, the grower checks of a
// provider and the plain answer of a procedure.

#include "kit/protocol.h"
#include "kit/server/procedure.h"
#include "kit/types.h"

#include <QStringList>
#include <QVariant>
#include <optional>

namespace kit::server {
class Context;
}

namespace auction {

// Lot statuses (splstatus) the server acts on. An inactive lot waits for its grower's choice
// (InactiveChoices); the hall takes a lot to collect or to dump out and marks it collected or dumped.
namespace lotstatus {
constexpr int Sent = 1;
constexpr int Inactive = 2;
constexpr int ToCollect = 5;
constexpr int BringInAgain = 6;
constexpr int Overlijst = 7;
constexpr int ToDump = 8;
constexpr int Dumped = 9;
constexpr int Collected = 10;
} // namespace lotstatus
// What the grower may choose for an inactive lot.
inline const QList<int> InactiveChoices{lotstatus::ToCollect, lotstatus::BringInAgain, lotstatus::Overlijst,
                                        lotstatus::ToDump};

// Far above any real price (per bulb or per thousand), low enough to keep sums and rounding exact.
constexpr double MaxPrice = 1000000.0;

// Every field that is neither a key nor computed.
QStringList writableOf(const kit::FieldDefs &fields);

// The index of a field the list is known to hold.
int indexOf(const kit::FieldDefs &fields, const QString &name);

// The map's value for a column, names compared without regard to case.
std::optional<QVariant> valueFor(const QVariantMap &values, const QString &column);

bool isNull(const QVariant &value);

// A grower number from a parameter; ids of 0 and below and null match no grower and so need no check (the
// client opens its sets for user -1 while it registers photos; the lot provider gives -1 its own rule).
void requireGrowerParam(const kit::server::Context &context, const kit::Params &params, const QString &name);

// A change row belongs to the grower in `column`: the stored row's (update, delete) and the new one when the
// change sets it (insert, update). An insert without a grower is refused.
void requireGrowerOfChange(const kit::server::Context &context, const kit::FieldDefs &fields,
                           const QString &column, const kit::proto::DeltaRow &delta, const kit::Row *before);

// Throws kit::Error(Denied) without a verified session.
bool everyLoggedOn(kit::server::Context &context, const kit::Params &params);

// A procedure that ran answers 0; every failure travels as an error instead.
kit::server::ProcResult done(kit::Params &params, kit::server::ProcResult answer = {});

// The value of a parameter that must be given; kit::Error(Syntax) naming it otherwise.
qint64 requiredId(const kit::Params &params, const QString &name);

// Whether a hall location code is on the server's list (tblHallLocations), without regard to case.
bool isHallLocation(const kit::server::Context &context, const QString &code);

} // namespace auction
