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
    // The auctioneer switches bids off (6) with a reason; a grower only switches such a bid on again. A sale
    // is the server's: matching, or spAcceptBids.
    provider.writableColumns = {QStringLiteral("bidactive"), QStringLiteral("bidreason"),
                                QStringLiteral("bidprefered"), QStringLiteral("bidNotify")};
    provider.authorizeOpen = [](Context &context, const kit::Params &params) {
        requireGrowerParam(context, params, QStringLiteral("producerid"));
    };
    provider.authorizeRow = [](Context &context, const DeltaRow &delta, const Row *before) {
        if (delta.op != DeltaRow::Op::Update)
            throw Error(QStringLiteral("Biedingen worden alleen door kopers via de veiling geplaatst"),
                        Error::Kind::Denied);
        requireActFor(context,
                      before->value(indexOf(bidFields(), QStringLiteral("bidproducerid"))).toLongLong());
        if (actorOf(context).isStaff())
            return;
        const std::optional<QVariant> active = valueFor(delta.current, QStringLiteral("bidactive"));
        if (delta.current.size() != 1 || !active ||
            kit::coerce(*active, FieldType::Integer).toInt() != BidActive ||
            before->value(indexOf(bidFields(), QStringLiteral("bidactive"))).toInt() != BidSwitchedOff)
            throw Error(
                QStringLiteral("Een kweker kan alleen een door de veilmeester uitgeschakeld bod opnieuw "
                               "activeren"),
                Error::Kind::Denied);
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

// spAcceptBids: in the trading period the grower sells whole bids on its own lots; all the bids or none.
Procedure acceptBids(Database &db, SaleDay &saleDay)
{
    Procedure p;
    p.name = QStringLiteral("spAcceptBids");
    p.params = {input("@BidIDs", FieldType::String), result()};
    p.handler = [&db, &saleDay](Context &context, Params &params) {
        const Actor actor = actorOf(context);
        const QList<qint64> ids = bidNumbers(params);
        if (saleDay.mode() != SaleDay::Verhandel)
            refuse(
                QStringLiteral("De verhandelperiode is verlopen; biedingen kunnen niet worden geaccepteerd"));
        for (qint64 id : ids) {
            const auto bid = context.query(
                QStringLiteral("SELECT b.bidsupplyid, b.biduserid, b.bidamount, b.bidprice, b.bidactive, "
                               "b.bidsendtokvz, s.splproducerid, s.splsendtokvz, s.splstatus, s.splselldate, "
                               "u.usrcanaccept FROM tblBids b JOIN tblSupply s ON s.splid = b.bidsupplyid "
                               "JOIN tblUsers u ON u.usrid = s.splproducerid WHERE b.bidid = ?"),
                {id});
            if (bid.rows.isEmpty())
                refuse(QStringLiteral("Bod %1 bestaat niet").arg(id));
            const kit::Row &r = bid.rows.first();
            const Sale sale{r.at(0).toLongLong(), r.at(6).toLongLong(), r.at(9),           id,
                            r.at(1).toLongLong(), r.at(2).toInt(),      r.at(3).toDouble()};
            requireActFor(context, sale.producer);
            if (!actor.isStaff() && r.at(10).toInt() == 0)
                throw kit::Error(QStringLiteral("Kweker %1 mag geen biedingen accepteren").arg(sale.producer),
                                 kit::Error::Kind::Denied);
            if (r.at(4).toInt() != 1 || r.at(5).toInt() == 0)
                refuse(QStringLiteral("Bod %1 is niet actief").arg(id));
            if (r.at(7).toInt() == 0 || (r.at(8).toInt() != 0 && r.at(8).toInt() != 1))
                refuse(QStringLiteral("Partij %1 wordt niet verhandeld").arg(sale.lot));
            if (sale.boxes <= 0)
                refuse(QStringLiteral("Bod %1 vraagt geen fusten").arg(id));
            // Lowered first: a bid that asks more boxes than are left stops the whole acceptance.
            lowerBoxes(context, sale.lot, sale.boxes);
            recordSale(context, db, sale, QStringLiteral("geaccepteerd"), actor.userId);
        }
        params.set(QStringLiteral("@RETURN_VALUE"), ids.size());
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
