// What a buyer may read to choose a lot to bid on, without the growers' own data sets.

#include "auction/registration.h"

#include "auction/access.h"
#include "auction/database.h"
#include "auction/declare.h"
#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/procedure.h"
#include "kit/server/server.h"
#include "kit/server/sqlresult.h"

namespace auction {

namespace {

using namespace auction::declare;

using kit::FieldDef;
using kit::FieldDefs;
using kit::FieldType;
using kit::Param;
using kit::ParamDirection;
using kit::Params;
using kit::server::Context;
using kit::server::Procedure;
using kit::server::ProcResult;

// Buyers, wholesalers and accounts that buy as well as grow; staff may look too.
void requireBuyerOrStaff(const Context &context)
{
    const Actor actor = actorOf(context);
    if (actor.isStaff() || actor.accountType == 2 || actor.accountType == 3)
        return;
    requireUserType(context, {Koper, Groothandel});
}

// The grower stays out of it: a buyer bids on the goods (and blind lots must not name their grower).
const FieldDefs OpenSupplyFields{
    field("splid", FieldType::Integer),
    field("splselldate", FieldType::DateTime),
    field("splauction", FieldType::Boolean),
    field("splIsSelect", FieldType::Boolean),
    field("splsex", FieldType::String, 32),
    field("spldivision", FieldType::String, 32),
    field("splcultivar", FieldType::String, 32),
    field("splcondition", FieldType::String, 32),
    field("splsize", FieldType::String, 32),
    field("splunit", FieldType::String, 32),
    field("splemballage", FieldType::String, 32),
    field("splquality", FieldType::String, 64),
    field("cultivarname", FieldType::String, 50),
    field("sexname", FieldType::String, 20),
    field("divisionname", FieldType::String, 20),
    field("sizename", FieldType::String, 20),
    field("conditionname", FieldType::String, 70),
    field("emballagename", FieldType::String, 20),
    field("locationname", FieldType::String, 32),
    field("splboxes", FieldType::Integer),
    field("splboxcontent", FieldType::Integer),
    field("splminamount", FieldType::Integer),
    field("splsaleprice", FieldType::Float),
    field("MinimumPrice", FieldType::Float),
    field("BlockPrice", FieldType::Float),
    field("TotalBids", FieldType::Integer),
};

// Open: sent to the auction, entered or active, boxes left (what spPlaceBid accepts), on a sale date from
// today on. MinimumPrice: an auction lot's minimum price (its asking price when it has none), a direct lot's
// asking price. BlockPrice, the block's going price: the average of the active bids on open lots of the same
// crop, group, cultivar, class and size, else the average price of that block's sales of the last four weeks.
const char *const OpenSupplySql = R"(
SELECT v.splid, v.splselldate, v.splauction, v.splIsSelect, v.splsex, v.spldivision, v.splcultivar,
       v.splcondition, v.splsize, v.splunit, v.splemballage, v.splquality, v.cultivarname, v.sexname,
       v.divisionname, v.sizename, v.conditionname, v.emballagename, v.locationname, v.splboxes,
       v.splboxcontent, v.splminamount, v.splsaleprice,
       CASE WHEN v.splauction = 1 AND v.spltransactionprice > 0 THEN v.spltransactionprice
            ELSE v.splsaleprice END AS MinimumPrice,
       COALESCE(
           (SELECT AVG(b.bidprice) FROM tblBids b JOIN tblSupply s ON s.splid = b.bidsupplyid
             WHERE b.bidactive = 1 AND s.splsendtokvz = 1 AND s.splstatus IN (0, 1) AND s.splboxes > 0
               AND s.splsex = v.splsex AND s.spldivision = v.spldivision AND s.splcultivar = v.splcultivar
               AND s.splcondition = v.splcondition AND s.splsize = v.splsize),
           (SELECT AVG(t.traprice) FROM tblTransactions t JOIN tblSupply s ON s.splid = t.trasupplyid
             WHERE t.traDate >= ? AND s.splsex = v.splsex AND s.spldivision = v.spldivision
               AND s.splcultivar = v.splcultivar AND s.splcondition = v.splcondition
               AND s.splsize = v.splsize)) AS BlockPrice,
       v.TotalBids
FROM VWSUPPLY v
WHERE v.splsendtokvz = 1 AND v.splstatus IN (0, 1) AND v.splboxes > 0
  AND (v.splselldate IS NULL OR v.splselldate >= ?) AND (? = 0 OR (v.splselldate >= ? AND v.splselldate < ?))
ORDER BY v.splselldate, v.splid
)";

// SpOverviewOpenSupplyBuyer [@SellDate]: the open lots, of one sale date when given. @RETURN_VALUE: the
// count.
Procedure openSupply(Database &db)
{
    Procedure p;
    p.name = QStringLiteral("SpOverviewOpenSupplyBuyer");
    p.params = {
        Param{QStringLiteral("@RETURN_VALUE"), FieldType::Integer, ParamDirection::Result, QVariant(), true},
        Param{QStringLiteral("@SellDate"), FieldType::DateTime, ParamDirection::Input, QVariant(), true}};
    p.handler = [&db](Context &context, Params &params) {
        requireBuyerOrStaff(context);
        const Param &sellDate = params.byName(QStringLiteral("@SellDate"));
        const QDate day = sellDate.isNull() ? QDate() : sellDate.asDateTime().date();
        if (!sellDate.isNull() && !day.isValid())
            throw kit::Error(QStringLiteral("Geen geldige verkoopdatum"), kit::Error::Kind::Syntax);
        const QDate today = QDate::currentDate();
        const QVariantList values{
            db.dateTimeValue(today.addDays(-28).startOfDay()),
            db.dateTimeValue(today.startOfDay()),
            day.isValid() ? 1 : 0,
            db.dateTimeValue(day.isValid() ? day.startOfDay() : today.startOfDay()),
            db.dateTimeValue(day.isValid() ? day.addDays(1).startOfDay() : today.startOfDay()),
        };
        const QList<kit::Row> rows = kit::server::selectRows(
            context.database(), QString::fromLatin1(OpenSupplySql), values, OpenSupplyFields);
        params.set(QStringLiteral("@RETURN_VALUE"), qint64(rows.size()));
        return ProcResult{OpenSupplyFields, rows};
    };
    p.readOnly = true;
    return p;
}

} // namespace

void registerBuyer(kit::server::Server &server, Database &db)
{
    server.addProcedure(openSupply(db));
}

} // namespace auction
