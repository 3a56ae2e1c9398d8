// Trading: the bids and sales as the growers' providers show them, and the procedures of the trading day:
// buyers place bids, growers accept bids, the auctioneer drives the sale day (supply requests are
// supplyrequests.cpp's). A bid or sale opens only for a grower the account may act for (access.h); a sale is
// written by the server alone.

#include "auction/access.h"
#include "auction/database.h"
#include "auction/declare.h"
#include "auction/registration.h"
#include "auction/sale.h"
#include "auction/saleday.h"
#include "auction/shared.h"
#include "kit/error.h"
#include "kit/server/context.h"
#include "kit/server/server.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace auction {

namespace {

using namespace auction::declare;

// Both text()s: the field builder and the parameter reader below.
using declare::text;

using kit::Error;
using kit::FieldDefs;
using kit::FieldType;
using kit::Param;
using kit::ParamDirection;
using kit::Params;
using kit::Row;
using kit::proto::DeltaRow;
using kit::server::Context;
using kit::server::Procedure;
using kit::server::ProcResult;
using kit::server::Provider;

// States of a bid (bidactive): placed, and switched off by the auctioneer.
constexpr int BidActive = 1;
constexpr int BidSwitchedOff = 6;

const FieldDefs &bidFields()
{
    static const FieldDefs fields{
        key("bidid", FieldType::AutoInc),
        integer("bidsupplyid"),
        integer("bidproducerid"),
        integer("biduserid"),
        integer("bidamount"),
        real("bidprice"),
        boolean("bidifif"),
        integer("bidminamount"),
        integer("bidactive"),
        text("biddeliveryaddress", 32),
        text("biddeliverypostcode", 32),
        text("biddeliverycity", 32),
        text("biddeliverytelnumber", 32),
        boolean("bidprefered"),
        boolean("bidsendtokvz"),
        text("bidreason", 80),
        integer("bidcommissionair"),
        integer("bidififGroup"),
        boolean("bidNotify"),
        dateTime("bidDateTime"),
        integer("bidRest"),
    };
    return fields;
}

const FieldDefs &transactionFields()
{
    static const FieldDefs fields{
        key("traid"),
        integer("trasupplyid"),
        integer("trabidid"),
        integer("trabuyerid"),
        integer("traamount"),
        real("traprice"),
        boolean("trafromhome"),
        integer("trastatus"),
        integer("traBackOffice"),
        dateTime("traDate"),
        integer("traPrintID"),
        boolean("traCorrectionVG"),
        dateTime("traPrintDateTime"),
        boolean("traFax"),
        computed(integer("producerid")),
        computed(text("LOCATION", 32)),
    };
    return fields;
}

Provider bidProvider()
{
    Provider provider;
    provider.name = QStringLiteral("tblBidsFilteredKweker");
    provider.select = QStringLiteral("SELECT * FROM tblBids");
    provider.fields = bidFields();
    provider.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("bidproducerid")}};
    provider.updateTable = QStringLiteral("tblBids");
    // Only the auction's staff write bids here: an active bid switched off (6) with a reason, or on again. A
    // grower switches a bid on with spActivateBid; a sale is the server's (matching, spAcceptBids).
    provider.writableColumns = {QStringLiteral("bidactive"), QStringLiteral("bidreason"),
                                QStringLiteral("bidprefered"), QStringLiteral("bidNotify")};
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        requireGrowerParam(context, params, QStringLiteral("producerid"));
    };
    provider.authorizeRow = [](Context &context, const DeltaRow &delta, const Row *before) {
        if (delta.op != DeltaRow::Op::Update)
            throw Error(QStringLiteral("Biedingen worden alleen door kopers via de veiling geplaatst"),
                        Error::Kind::Denied);
        if (!actorOf(context).isStaff())
            throw Error(QStringLiteral("Biedingen worden alleen door de veiling gewijzigd"),
                        Error::Kind::Denied);
        const std::optional<QVariant> active = valueFor(delta.current, QStringLiteral("bidactive"));
        if (!active)
            return;
        const auto switchable = [](int state) { return state == BidActive || state == BidSwitchedOff; };
        if (!switchable(kit::coerce(*active, FieldType::Integer).toInt()) ||
            !switchable(before->value(indexOf(bidFields(), QStringLiteral("bidactive"))).toInt()))
            throw Error(QStringLiteral("Een bod wordt alleen aan- of uitgeschakeld"), Error::Kind::Denied);
    };
    return provider;
}

// Read-only: a sale is written by the server alone (matching, spAcceptBids).
Provider transactionProvider()
{
    Provider provider;
    provider.name = QStringLiteral("tblTransactionsFilteredKweker");
    provider.select = QStringLiteral("SELECT * FROM VWTRANSACTIONS");
    provider.fields = transactionFields();
    provider.params = {{QStringLiteral("userid"), FieldType::Integer, QStringLiteral("producerid")}};
    provider.tables = {QStringLiteral("tblTransactions")};
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        requireGrowerParam(context, params, QStringLiteral("userid"));
    };
    return provider;
}

[[noreturn]] void refuse(const QString &message)
{
    throw kit::Error(message);
}

bool isCommissionAgent(const Actor &actor)
{
    return actor.accountType == 1 || actor.accountType == 3;
}

QString text(const Params &params, const char *name)
{
    const Param &p = params.byName(QString::fromLatin1(name));
    return p.isNull() ? QString() : p.value.toString().trimmed();
}

// spPlaceBid: an active bid of the logged-on buyer on a lot that is sent, active and has the boxes asked.
Procedure placeBid(Database &db, SaleDay &saleDay)
{
    Procedure p;
    p.name = QStringLiteral("spPlaceBid");
    p.params = {input("@SupplyID", FieldType::Integer), input("@Price", FieldType::Float),
                input("@Amount", FieldType::Integer), input("@MinAmount", FieldType::Integer), result()};
    p.handler = [&db, &saleDay](Context &context, Params &params) {
        requireBuyer(context);
        const Actor actor = actorOf(context);
        const Param &supply = params.byName(QStringLiteral("@SupplyID"));
        const Param &priceParam = params.byName(QStringLiteral("@Price"));
        const Param &amountParam = params.byName(QStringLiteral("@Amount"));
        if (supply.isNull())
            refuse(QStringLiteral("Geen partij opgegeven"));
        const qint64 lotId = supply.value.toLongLong();
        const double price = priceParam.isNull() ? 0 : priceParam.asFloat();
        const int amount = amountParam.isNull() ? 0 : amountParam.asInteger();
        const int minAmount = params.byName(QStringLiteral("@MinAmount")).asInteger();
        if (!std::isfinite(price) || price <= 0)
            refuse(QStringLiteral("De prijs moet groter dan 0 zijn"));
        if (price > MaxPrice)
            refuse(QStringLiteral("De prijs is te hoog"));
        if (amount <= 0)
            refuse(QStringLiteral("Het aantal fusten moet groter dan 0 zijn"));
        if (minAmount < 0 || minAmount > amount)
            refuse(QStringLiteral("Het minimum aantal moet tussen 0 en het aantal fusten liggen"));
        if (saleDay.mode() == SaleDay::Matching)
            refuse(QStringLiteral("Tijdens de matching worden geen biedingen aangenomen"));

        const auto lot = context.query(
            QStringLiteral(
                "SELECT splproducerid, splboxes, splsendtokvz, splstatus FROM tblSupply WHERE splid = ?"),
            {lotId});
        if (lot.rows.isEmpty())
            refuse(QStringLiteral("Partij %1 bestaat niet").arg(lotId));
        const kit::Row &row = lot.rows.first();
        const qint64 producer = row.at(0).toLongLong();
        const int boxes = row.at(1).toInt();
        if (row.at(2).toInt() == 0)
            refuse(QStringLiteral("Partij %1 is niet naar de veiling verzonden").arg(lotId));
        if (row.at(3).toInt() != 0 && row.at(3).toInt() != 1)
            refuse(QStringLiteral("Partij %1 is niet actief").arg(lotId));
        if (boxes <= 0)
            refuse(QStringLiteral("Partij %1 is uitverkocht").arg(lotId));
        if (amount > boxes)
            refuse(QStringLiteral("Partij %1 heeft nog %2 fusten").arg(lotId).arg(boxes));

        const auto buyer = context.query(
            QStringLiteral(
                "SELECT usraddress, usrhousenumber, usrpostcode, usrlocation, usrtelnr, "
                "usrdeliveryaddress, usrdeliverypostcode, usrdeliverylocation, usrdeliverytelnumber "
                "FROM tblUsers WHERE usrid = ?"),
            {actor.userId});
        if (buyer.rows.isEmpty())
            refuse(QStringLiteral("Gebruiker %1 bestaat niet").arg(actor.userId));
        const kit::Row &u = buyer.rows.first();
        const auto pick = [](const QVariant &delivery, const QString &fallback) {
            const QString v = delivery.toString().trimmed();
            return (v.isEmpty() ? fallback.trimmed() : v).left(32);
        };

        // The lot's count of bids changes with the new bid.
        context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), lotId}});
        const auto inserted = context.query(
            QStringLiteral(
                "INSERT INTO tblBids (bidsupplyid, bidproducerid, biduserid, bidamount, bidprice, "
                "bidifif, bidminamount, bidactive, biddeliveryaddress, biddeliverypostcode, "
                "biddeliverycity, biddeliverytelnumber, bidprefered, bidsendtokvz, bidreason, "
                "bidcommissionair, bidififGroup, bidNotify, bidDateTime, bidRest) "
                "VALUES (?, ?, ?, ?, ?, 0, ?, 1, ?, ?, ?, ?, 0, 1, '', ?, 0, 1, ?, 0) RETURNING bidid"),
            {lotId, producer, actor.userId, amount, price, minAmount,
             pick(u.at(5), u.at(0).toString() + QLatin1Char(' ') + u.at(1).toString()),
             pick(u.at(6), u.at(2).toString()), pick(u.at(7), u.at(3).toString()),
             pick(u.at(8), u.at(4).toString()), isCommissionAgent(actor) ? actor.userId : 0,
             db.dateTimeValue(QDateTime::currentDateTime())});
        const qint64 bidId = inserted.rows.value(0).value(0).toLongLong();
        context.touch(QStringLiteral("tblBids"), {{QStringLiteral("bidid"), bidId}});
        params.set(QStringLiteral("@RETURN_VALUE"), bidId);
        return ProcResult{};
    };
    return p;
}

// At most this many bids in one acceptance; the grower selects them by hand.
constexpr int MaxAcceptedBids = 1000;

// The bid numbers of "@BidIDs": numbers separated by commas, semicolons or spaces, each once.
QList<qint64> bidNumbers(const Params &params)
{
    QList<qint64> ids;
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    for (const QString &part : text(params, "@BidIDs").split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 id = part.toLongLong(&ok);
        if (!ok || id <= 0)
            refuse(QStringLiteral("'%1' is geen bodnummer").arg(part.left(20)));
        if (ids.contains(id))
            refuse(QStringLiteral("Bod %1 is twee keer opgegeven").arg(id));
        ids.append(id);
    }
    if (ids.isEmpty())
        refuse(QStringLiteral("Geen biedingen opgegeven"));
    if (ids.size() > MaxAcceptedBids)
        refuse(QStringLiteral("Hoogstens %1 biedingen tegelijk").arg(MaxAcceptedBids));
    return ids;
}

// A bid offered for acceptance and its lot, as the server holds them.
struct OfferedBid {
    Sale sale;
    bool byAuction = true; // splauction: sold by auction, else directly
    bool active = false;   // active (1) and sent to the auction
    bool onSale = false;   // lot sent and still on offer (status 0 or 1)
    int lotBoxes = 0;      // boxes left on the lot
};

// What became of one bid of an acceptance; the status numbers are what the growers' desktops show.
struct Verdict {
    enum Status { Accepted = 0, NotEnoughBoxes = 1, BidNotActive = 2, LotNotOnSale = 3 };
    qint64 bid = 0;
    int status = Accepted;
    qint64 transaction = 0;
    QString reason;
};

// The bid and its lot, for an account that may sell for the lot's grower; throws Denied otherwise, and for
// an unknown bid.
OfferedBid offeredBid(Context &context, qint64 id)
{
    const auto found = context.query(
        QStringLiteral(
            "SELECT b.bidsupplyid, b.biduserid, b.bidamount, b.bidprice, b.bidactive, b.bidsendtokvz, "
            "s.splproducerid, s.splsendtokvz, s.splstatus, s.splselldate, s.splboxes, s.splauction, "
            "u.usrcanaccept FROM tblBids b JOIN tblSupply s ON s.splid = b.bidsupplyid "
            "JOIN tblUsers u ON u.usrid = s.splproducerid WHERE b.bidid = ?"),
        {id});
    if (found.rows.isEmpty())
        throw Error(QStringLiteral("Bod %1 bestaat niet").arg(id), Error::Kind::Denied);
    const kit::Row &r = found.rows.first();
    OfferedBid offered;
    offered.sale = Sale{r.at(0).toLongLong(), r.at(6).toLongLong(), r.at(9),           id,
                        r.at(1).toLongLong(), r.at(2).toInt(),      r.at(3).toDouble()};
    requireActFor(context, offered.sale.producer);
    if (!actorOf(context).isStaff() && r.at(12).toInt() == 0)
        throw Error(QStringLiteral("Kweker %1 mag geen biedingen accepteren").arg(offered.sale.producer),
                    Error::Kind::Denied);
    if (offered.sale.boxes <= 0)
        refuse(QStringLiteral("Bod %1 vraagt geen fusten").arg(id));
    offered.active = r.at(4).toInt() == BidActive && r.at(5).toInt() != 0;
    offered.onSale = r.at(7).toInt() != 0 && (r.at(8).toInt() == 0 || r.at(8).toInt() == 1);
    offered.lotBoxes = r.at(10).toInt();
    offered.byAuction = r.at(11).toInt() != 0;
    return offered;
}

// A lot sold by auction is sold by its grower only in the trading period after the matching, so the
// matching has had its bids first; a lot sold directly at any time but while the matching runs.
void requireSaleOpen(const SaleDay &saleDay, const OfferedBid &bid)
{
    const int mode = saleDay.mode();
    if (bid.byAuction && mode != SaleDay::Verhandel)
        refuse(QStringLiteral("De verhandelperiode is verlopen; biedingen kunnen niet worden geaccepteerd"));
    if (!bid.byAuction && mode == SaleDay::Matching)
        refuse(QStringLiteral("Tijdens de matching kunnen geen biedingen worden geaccepteerd"));
}

// Every bid checked before anything is written; a lot's boxes count down over the bids before it in the call.
QList<Verdict> checkBids(const QList<OfferedBid> &bids)
{
    QList<Verdict> verdicts;
    QHash<qint64, int> boxesLeft;
    for (const OfferedBid &bid : bids) {
        const Sale &sale = bid.sale;
        Verdict verdict{sale.bid, Verdict::Accepted, 0, QString()};
        const int left = boxesLeft.value(sale.lot, bid.lotBoxes);
        if (!bid.active) {
            verdict.status = Verdict::BidNotActive;
            verdict.reason = QStringLiteral("Bod %1 is niet meer actief").arg(sale.bid);
        } else if (!bid.onSale) {
            verdict.status = Verdict::LotNotOnSale;
            verdict.reason = QStringLiteral("Partij %1 wordt niet meer verhandeld").arg(sale.lot);
        } else if (sale.boxes > left) {
            verdict.status = Verdict::NotEnoughBoxes;
            verdict.reason = QStringLiteral("Bod %1 vraagt %2 fusten, partij %3 heeft er nog %4")
                                 .arg(sale.bid)
                                 .arg(sale.boxes)
                                 .arg(sale.lot)
                                 .arg(left);
        } else {
            boxesLeft.insert(sale.lot, left - sale.boxes);
            verdict.reason =
                QStringLiteral("Bod %1 is niet verwerkt: een ander bod kon niet worden geaccepteerd")
                    .arg(sale.bid);
        }
        verdicts.append(verdict);
    }
    return verdicts;
}

bool allAccepted(const QList<Verdict> &verdicts)
{
    return std::all_of(verdicts.cbegin(), verdicts.cend(),
                       [](const Verdict &v) { return v.status == Verdict::Accepted; });
}

// Sells bids that all passed checkBids. The guards of lowerBoxes and recordSale still throw, rolling the
// whole call back, should the state have changed since the check.
void sellBids(Context &context, const Database &db, qint64 soldBy, const QList<OfferedBid> &bids,
              QList<Verdict> &verdicts)
{
    for (qsizetype i = 0; i < bids.size(); ++i) {
        const Sale &sale = bids.at(i).sale;
        lowerBoxes(context, sale.lot, sale.boxes);
        Verdict &verdict = verdicts[i];
        verdict.transaction = recordSale(context, db, sale, QStringLiteral("geaccepteerd"), soldBy);
        verdict.reason = QStringLiteral("Bod %1 geaccepteerd: %2 fusten van partij %3, transactie %4")
                             .arg(sale.bid)
                             .arg(sale.boxes)
                             .arg(sale.lot)
                             .arg(verdict.transaction);
    }
}

const FieldDefs &verdictFields()
{
    static const FieldDefs fields{integer("bidid"), integer("status"), integer("traid"), text("reason", 120)};
    return fields;
}

// spAcceptBids: the grower sells whole bids, all of them or none. One row per bid in the order given says
// what became of it; @RETURN_VALUE is the number sold, 0 when any bid failed its check.
Procedure acceptBids(Database &db, SaleDay &saleDay)
{
    Procedure p;
    p.name = QStringLiteral("spAcceptBids");
    p.params = {input("@BidIDs", FieldType::String), result()};
    p.handler = [&db, &saleDay](Context &context, Params &params) {
        const Actor actor = actorOf(context);
        QList<OfferedBid> bids;
        for (qint64 id : bidNumbers(params))
            bids.append(offeredBid(context, id));
        for (const OfferedBid &bid : bids)
            requireSaleOpen(saleDay, bid);
        QList<Verdict> verdicts = checkBids(bids);
        const bool sell = allAccepted(verdicts);
        if (sell)
            sellBids(context, db, actor.userId, bids, verdicts);
        ProcResult answer{verdictFields(), {}};
        for (const Verdict &v : verdicts)
            answer.rows.append({v.bid, v.status, v.transaction, v.reason.left(120)});
        params.set(QStringLiteral("@RETURN_VALUE"), sell ? qint64(bids.size()) : qint64(0));
        return answer;
    };
    return p;
}

// spMakeTransaction: one whole bid sold by the grower, as spAcceptBids sells it; every refusal is an error.
Procedure makeTransaction(Database &db, SaleDay &saleDay)
{
    Procedure p;
    p.name = QStringLiteral("spMakeTransaction");
    // @Rest is taken and left alone: the rest crate goes with the lot, not with a bid.
    p.params = {input("@supplyid", FieldType::Integer),
                input("@bidid", FieldType::Integer),
                input("@amount", FieldType::Integer),
                input("@Rest", FieldType::Boolean),
                inOut("@transactionnumber", FieldType::Integer),
                result()};
    p.handler = [&db, &saleDay](Context &context, Params &params) {
        const Actor actor = actorOf(context);
        const Param &bidParam = params.byName(QStringLiteral("@bidid"));
        if (bidParam.isNull())
            refuse(QStringLiteral("Geen bod opgegeven"));
        const OfferedBid bid = offeredBid(context, bidParam.value.toLongLong());
        const Param &lotParam = params.byName(QStringLiteral("@supplyid"));
        if (lotParam.isNull() || lotParam.value.toLongLong() != bid.sale.lot)
            refuse(QStringLiteral("Bod %1 hoort niet bij partij %2")
                       .arg(bid.sale.bid)
                       .arg(lotParam.isNull() ? QString() : lotParam.value.toString()));
        const Param &amountParam = params.byName(QStringLiteral("@amount"));
        if (amountParam.isNull() || amountParam.asInteger() != bid.sale.boxes)
            refuse(QStringLiteral("Alleen het hele bod kan worden geaccepteerd: bod %1 vraagt %2 fusten")
                       .arg(bid.sale.bid)
                       .arg(bid.sale.boxes));
        requireSaleOpen(saleDay, bid);
        QList<Verdict> verdicts = checkBids({bid});
        if (!allAccepted(verdicts))
            refuse(verdicts.first().reason);
        sellBids(context, db, actor.userId, {bid}, verdicts);
        params.set(QStringLiteral("@transactionnumber"), verdicts.first().transaction);
        params.set(QStringLiteral("@RETURN_VALUE"), qint64(1));
        return ProcResult{};
    };
    return p;
}

// spActivateBid: a bid the auctioneer switched off (6) made active again by the lot's grower.
Procedure activateBid()
{
    Procedure p;
    p.name = QStringLiteral("spActivateBid");
    p.params = {input("@BidID", FieldType::Integer), result()};
    p.handler = [](Context &context, Params &params) {
        const Param &bidParam = params.byName(QStringLiteral("@BidID"));
        if (bidParam.isNull())
            refuse(QStringLiteral("Geen bod opgegeven"));
        const qint64 id = bidParam.value.toLongLong();
        const auto found = context.query(QStringLiteral("SELECT s.splproducerid, s.splid FROM tblBids b "
                                                        "JOIN tblSupply s ON s.splid = b.bidsupplyid "
                                                        "WHERE b.bidid = ?"),
                                         {id});
        if (found.rows.isEmpty())
            throw Error(QStringLiteral("Bod %1 bestaat niet").arg(id), Error::Kind::Denied);
        requireActFor(context, found.rows.first().at(0).toLongLong());
        context.touch(QStringLiteral("tblBids"), {{QStringLiteral("bidid"), id}});
        // The lot's count of active bids changes with it.
        context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), found.rows.first().at(1)}});
        const auto activated = context.query(
            QStringLiteral("UPDATE tblBids SET bidactive = ? WHERE bidid = ? AND bidactive = ?"),
            {BidActive, id, BidSwitchedOff});
        if (activated.rowsAffected != 1)
            refuse(QStringLiteral("Bod %1 is niet uitgeschakeld").arg(id));
        params.set(QStringLiteral("@RETURN_VALUE"), qint64(1));
        return ProcResult{};
    };
    return p;
}

// The auctioneer's sale-day commands.
Procedure auctioneerCommand(const char *name, Params params, std::function<void(Context &, Params &)> run)
{
    Procedure p;
    p.name = QString::fromLatin1(name);
    p.params = std::move(params);
    p.handler = [run = std::move(run)](Context &context, Params &values) {
        requireUserType(context, {Veilmeester});
        run(context, values);
        return ProcResult{};
    };
    return p;
}

} // namespace

void registerTrading(kit::server::Server &server, Database &db, SaleDay &saleDay)
{
    server.addProvider(bidProvider());
    server.addProvider(transactionProvider());

    server.addProcedure(placeBid(db, saleDay));
    server.addProcedure(acceptBids(db, saleDay));
    server.addProcedure(makeTransaction(db, saleDay));
    server.addProcedure(activateBid());

    server.addProcedure(auctioneerCommand("spSetServerMode", {input("@Mode", FieldType::Integer)},
                                          [&saleDay](Context &, Params &p) {
                                              const Param &mode = p.byName(QStringLiteral("@Mode"));
                                              if (mode.isNull())
                                                  refuse(QStringLiteral("Geen servermodus opgegeven"));
                                              saleDay.setMode(mode.asInteger());
                                          }));
    server.addProcedure(auctioneerCommand("spSetNextMatch", {input("@NextMatch", FieldType::DateTime)},
                                          [&saleDay](Context &, Params &p) {
                                              const Param &when = p.byName(QStringLiteral("@NextMatch"));
                                              if (when.isNull())
                                                  refuse(QStringLiteral("Geen matchmoment opgegeven"));
                                              saleDay.setNextMatch(when.value.toDateTime());
                                          }));
    server.addProcedure(auctioneerCommand(
        "spBroadcastText", {input("@Text", FieldType::String)}, [&server](Context &, Params &p) {
            const QString message = text(p, "@Text");
            if (message.isEmpty())
                refuse(QStringLiteral("Geen tekst opgegeven"));
            if (message.size() > 1000)
                refuse(QStringLiteral("De tekst is te lang (hoogstens 1000 tekens)"));
            server.broadcastText(message);
        }));
    server.addProcedure(auctioneerCommand("spMatchNow", {result()}, [&saleDay](Context &context, Params &p) {
        p.set(QStringLiteral("@RETURN_VALUE"), saleDay.matchNow(context));
    }));
}

} // namespace auction
