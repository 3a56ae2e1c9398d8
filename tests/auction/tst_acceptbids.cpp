// A grower sells bids on its lots (spAcceptBids, spMakeTransaction) and switches on a bid the auctioneer
// switched off (spActivateBid), against a real kvz-server process on a fresh demo database: the checks come
// from the server's own state, a refused call writes nothing, and two desktops selling from one lot at the
// same moment never sell more boxes than it has.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QHash>
#include <QMutex>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <memory>
#include <optional>
#include <vector>

using kit::ClientDataSet;
using kit::ClientSocket;
using kit::Error;

namespace {

using Rows = QList<QVariantMap>; // keyed by lower-case field name

// The three grower-filtered providers the tests read and write. open() chooses its parameter and
// filter column by comparing against these names, so any other provider name falls through to the
// Sales branch with producerid.
const QString Lots = QStringLiteral("tblSupplyFilteredKweker");
const QString Bids = QStringLiteral("tblBidsFilteredKweker");
const QString Sales = QStringLiteral("tblTransactionsFilteredKweker");
// The auctioneer account. Every read through rows() opens as this user, so the checks see the
// server's state, not a grower's local view. Staff-only changes (switching bids off, taking lots
// off the sale, account flags) also go through it.
const QString Auctioneer = QStringLiteral("5001");

// Statuses of the rows of spAcceptBids.
enum Status { Accepted = 0, NotEnoughBoxes = 1, NotActive = 2, NotOnSale = 3 };
// Server modes.
enum Mode { BiddingMode = 1, MatchingMode = 2, TradingMode = 3 };

// A bid a case places before the call: on lot `lot` of the case, `amount` boxes; `state` 1 leaves it active,
// 3 sells it first, 6 has the auctioneer switch it off.
struct BidSpec {
    // An index into the case's lots list, not a lot id; acceptance() maps it through lotIds.
    int lot = 0;
    // Boxes bid. A sale of this bid must carry exactly this traamount.
    int amount = 0;
    // Only 3 and 6 trigger an extra step after placing. Any other value leaves the bid as placed.
    int state = 1;
};

// Linear scan that compares both sides as 64-bit integers and returns the first match, or an empty
// map when none matches. The empty map makes the later .value() calls yield 0. A row that lacks
// the field also reads as 0, so searching for 0 matches such a row.
QVariantMap rowWith(const Rows &rows, const QString &field, const QVariant &value)
{
    for (const QVariantMap &row : rows)
        if (row.value(field).toLongLong() == value.toLongLong())
            return row;
    return {};
}

// Joins in the given order and keeps duplicates, e.g. {12, 7, 7} gives "12,7,7". The "same bid
// twice" case relies on the duplicate reaching the server. An empty list gives an empty string.
QString idList(const QList<qint64> &ids)
{
    QStringList parts;
    for (qint64 id : ids)
        parts.append(QString::number(id));
    return parts.join(u',');
}

} // namespace

// Needed so the QTest data columns can hold QList<BidSpec>.
Q_DECLARE_METATYPE(BidSpec)

class TestAcceptBids : public QObject {
    Q_OBJECT

private:
    // Started in initTestCase and stopped in cleanupTestCase. All test functions share this one
    // server and its database, so rows made by one test remain for the next.
    KvzServerProcess m_server;
    // Released in cleanupTestCase before the server is stopped, so the connections close first.
    std::unique_ptr<LoggedOnSockets> m_sockets;
    // Only the ten columns copied in initTestCase. newLot sets every other field itself.
    QVariantMap m_template; // an unsent lot of 1001: the entry fields of every lot made here

    // The shared, already logged-on connection of `user`. The concurrency test deliberately uses
    // its own sockets instead.
    ClientSocket &client(const QString &user) { return (*m_sockets)(user); }

    // Opens `provider` on `user`'s connection, restricted to `grower` twice: by a parameter and by
    // a provider filter. For example, open("5001", Bids, 1001) sets producerid=1001 and the filter
    // "bidproducerid=1001". The caller owns the open data set.
    std::unique_ptr<ClientDataSet> open(const QString &user, const QString &provider, qint64 grower)
    {
        auto ds = std::make_unique<ClientDataSet>();
        ds->setSocket(&client(user));
        ds->setName(provider);
        // Sales takes its grower through userid, the other two providers through producerid.
        const bool sales = provider == Sales;
        ds->params().set(sales ? QStringLiteral("userid") : QStringLiteral("producerid"), grower);
        const QString column = provider == Lots   ? QStringLiteral("splproducerid")
                               : provider == Bids ? QStringLiteral("bidproducerid")
                                                  : QStringLiteral("producerid");
        ds->setProviderFilter(QStringLiteral("%1=%2").arg(column).arg(grower));
        ds->open();
        return ds;
    }

    // As the auctioneer sees them: the grower's lots, bids and sales.
    Rows rows(const QString &provider, qint64 grower = 1001)
    {
        return rowsOf(*open(Auctioneer, provider, grower));
    }
    // Six lists in a fixed order: for 1001, then 1002, each Lots, Bids, Sales. Comparing a
    // snapshot before and after a call proves that call wrote nothing visible to either grower.
    QList<Rows> everything()
    {
        QList<Rows> all;
        for (qint64 grower : {1001, 1002})
            for (const QString &provider : {Lots, Bids, Sales})
                all.append(rows(provider, grower));
        return all;
    }
    // Returns 0 when the lot is not among the grower's lots, because rowWith yields an empty map.
    int boxesLeft(qint64 lot, qint64 grower = 1001)
    {
        return rowWith(rows(Lots, grower), QStringLiteral("splid"), lot)
            .value(QStringLiteral("splboxes"))
            .toInt();
    }
    // The bid's bidactive as the auctioneer sees it: 1 active, 3 sold, 6 switched off. Returns 0
    // when the bid is not found.
    int bidState(qint64 bid, qint64 grower = 1001)
    {
        return rowWith(rows(Bids, grower), QStringLiteral("bidid"), bid)
            .value(QStringLiteral("bidactive"))
            .toInt();
    }
    Rows salesOf(qint64 lot)
    {
        Rows found;
        for (const QVariantMap &sale : rows(Sales))
            if (sale.value(QStringLiteral("trasupplyid")).toLongLong() == lot)
                found.append(sale);
        return found;
    }

    // Tests pass the Mode values here. Each test sets the mode it needs, since a previous test may
    // have left another.
    void setMode(int mode)
    {
        callProcedure(client(Auctioneer), QStringLiteral("spSetServerMode"),
                      {{QStringLiteral("@Mode"), mode}}, false);
    }

    // A lot of `grower` with `boxes` boxes, entered and sent by the grower; sold by auction or directly.
    qint64 newLot(int boxes, bool byAuction = true, qint64 grower = 1001)
    {
        const QString user = QString::number(grower);
        const std::unique_ptr<ClientDataSet> lots = open(user, Lots, grower);
        QVariantMap values = m_template;
        values.insert(QStringLiteral("splproducerid"), grower);
        values.insert(QStringLiteral("splboxes"), boxes);
        values.insert(QStringLiteral("splboxesoriginal"), boxes);
        values.insert(QStringLiteral("spltotalamount"),
                      boxes * values.value(QStringLiteral("splboxcontent")).toInt());
        values.insert(QStringLiteral("splauction"), byAuction);
        values.insert(QStringLiteral("splstatus"), 0);
        values.insert(QStringLiteral("splsendtokvz"), false);
        values.insert(QStringLiteral("splIsConfirmed"), false);
        values.insert(QStringLiteral("splBackOffice"), 0);
        values.insert(QStringLiteral("splcatalognumber"), 0);
        values.insert(QStringLiteral("splbookedby"), grower);
        values.insert(QStringLiteral("splchangedby"), grower);
        lots->append();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            lots->fieldByName(it.key()).setValue(it.value());
        lots->post();
        lots->applyUpdates();
        // Read after the first applyUpdates, and used from then on as the lot's id.
        const qint64 lot = lots->fieldByName(QStringLiteral("splid")).asInteger();
        // The second edit applies the sending as a separate change to the already stored lot.
        lots->edit();
        lots->fieldByName(QStringLiteral("splsendtokvz")).setValue(true);
        lots->fieldByName(QStringLiteral("splstatus")).setValue(1);
        lots->post();
        lots->applyUpdates();
        return lot;
    }

    qint64 placeBid(const QString &buyer, qint64 lot, int amount, double price = 20.0)
    {
        // Forwards to the free placeBid with the buyer's shared connection. The default price is
        // 20.0.
        return ::placeBid(client(buyer), lot, amount, price);
    }

    // The auctioneer's change of a row of the grower's lots or bids.
    void staffChange(const QString &provider, const QString &key, qint64 id, const QVariantMap &changes,
                     qint64 grower = 1001)
    {
        // qFatal aborts the whole run rather than failing one test when the row cannot be found.
        const std::unique_ptr<ClientDataSet> ds = open(Auctioneer, provider, grower);
        if (!ds->locate(key, id))
            qFatal("%s %lld not found", qPrintable(provider), id);
        ds->edit();
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            ds->fieldByName(it.key()).setValue(it.value());
        ds->post();
        ds->applyUpdates();
    }
    // Sets state 6 with the reason "Te laag". activateBid checks that this reason survives
    // switching the bid back on.
    void switchOff(qint64 bid)
    {
        staffChange(
            Bids, QStringLiteral("bidid"), bid,
            {{QStringLiteral("bidactive"), 6}, {QStringLiteral("bidreason"), QStringLiteral("Te laag")}});
    }

    // The auctioneer sets a flag of an account (usrcanaccept, usrmultilogin).
    void setUserFlag(qint64 user, const QString &column, bool on)
    {
        // tblUsers is opened without any filter and searched by usrid.
        auto users = std::make_unique<ClientDataSet>();
        users->setSocket(&client(Auctioneer));
        users->setName(QStringLiteral("tblUsers"));
        users->open();
        if (!users->locate(QStringLiteral("usrid"), user))
            qFatal("user %lld not found", user);
        users->edit();
        users->fieldByName(column).setValue(on);
        users->post();
        users->applyUpdates();
    }

    // Sends all ids as a single @BidIDs string, so the server judges them in one call.
    ProcedureAnswer accept(const QString &user, const QList<qint64> &bids)
    {
        return callProcedure(client(user), QStringLiteral("spAcceptBids"),
                             {{QStringLiteral("@BidIDs"), idList(bids)}}, true);
    }

private slots:
    void initTestCase()
    {
        // The schedule's first matching moment far ahead: the modes are the tests' alone.
        const QString later =
            QDateTime::currentDateTime().addDays(30).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        // Setup stops here if the server cannot start, with its error text as the message.
        QVERIFY2(m_server.start({QStringLiteral("--next-match"), later}), qPrintable(m_server.errorString()));
        // The logged-on connections are made only after the server runs.
        m_sockets = std::make_unique<LoggedOnSockets>(m_server, QStringLiteral("tst_acceptbids"));
        // Takes the first lot of 1001 that is unsent and sold by auction, copies its entry fields,
        // and stops.
        for (const QVariantMap &lot : rows(Lots))
            if (!lot.value(QStringLiteral("splsendtokvz")).toBool() &&
                lot.value(QStringLiteral("splauction")).toBool()) {
                for (const char *column :
                     {"splcultivar", "splsex", "spldivision", "splsize", "splcondition", "splquality",
                      "splemballage", "splboxcontent", "splselldate", "spllocationid"})
                    m_template.insert(QString::fromLatin1(column), lot.value(QString::fromLatin1(column)));
                break;
            }
        // Fails the whole setup if the demo database has no such lot to copy.
        QVERIFY(!m_template.isEmpty());
    }

    void cleanupTestCase()
    {
        // Closes the connections before stopping the server.
        m_sockets.reset();
        QVERIFY(m_server.stop());
    }

    void acceptance_data()
    {
        // The case's server mode during the call. Setup itself always runs in trading mode.
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("byAuction");
        QTest::addColumn<QList<int>>("lots");     // boxes of each lot of the case
        QTest::addColumn<QList<BidSpec>>("bids"); // placed before the call
        QTest::addColumn<QList<int>>("sent");     // indexes into bids, in the order the call names them
        QTest::addColumn<QList<int>>("statuses"); // one per bid sent; empty: the call is refused
        QTest::addColumn<QList<int>>("offSale");  // lots the auctioneer takes off the sale first

        // As statuses, it means the call is refused; as offSale, it means no lot is taken off.
        const QList<int> none;
        // Lot of 10: bid 0 (6 boxes) is accepted, leaving 4. Bid 1 (5 boxes) exceeds that and gets
        // NotEnoughBoxes. One failure, so nothing is written.
        QTest::newRow("6 and 5 on a lot of 10")
            << int(TradingMode) << true << QList<int>{10} << QList<BidSpec>{{0, 6, 1}, {0, 5, 1}}
            << QList<int>{0, 1} << QList<int>{Accepted, NotEnoughBoxes} << none;
        // Statuses follow the order the call names the bids. Bid 1 (5 boxes) goes first and fits,
        // leaving 5; bid 0 (6) then fails.
        QTest::newRow("the second before the first")
            << int(TradingMode) << true << QList<int>{10} << QList<BidSpec>{{0, 6, 1}, {0, 5, 1}}
            << QList<int>{1, 0} << QList<int>{Accepted, NotEnoughBoxes} << none;
        QTest::newRow("one bid") << int(TradingMode) << true << QList<int>{10} << QList<BidSpec>{{0, 6, 1}}
                                 << QList<int>{0} << QList<int>{Accepted} << none;
        // 6 + 4 is exactly 10, so both are sold and the lot ends at 0.
        QTest::newRow("6 and 4: the whole lot")
            << int(TradingMode) << true << QList<int>{10} << QList<BidSpec>{{0, 6, 1}, {0, 4, 1}}
            << QList<int>{0, 1} << QList<int>{Accepted, Accepted} << none;
        // Bid 0 (3 boxes) is sold before the call, leaving 7. Bid 1 (2) is accepted; bid 0 is no
        // longer active.
        QTest::newRow("already accepted")
            << int(TradingMode) << true << QList<int>{10} << QList<BidSpec>{{0, 3, 3}, {0, 2, 1}}
            << QList<int>{1, 0} << QList<int>{Accepted, NotActive} << none;
        QTest::newRow("switched off")
            << int(TradingMode) << true << QList<int>{10} << QList<BidSpec>{{0, 4, 6}} << QList<int>{0}
            << QList<int>{NotActive} << none;
        // The auctioneer sets the lot's splstatus to 2 before the call.
        QTest::newRow("lot taken off the sale")
            << int(TradingMode) << true << QList<int>{10} << QList<BidSpec>{{0, 4, 1}} << QList<int>{0}
            << QList<int>{NotOnSale} << QList<int>{0};
        // Boxes are counted per lot: 6 + 4 of 10 on lot 0, and 5 of 5 on lot 1.
        QTest::newRow("two lots, each its own boxes")
            << int(TradingMode) << true << QList<int>{10, 5}
            << QList<BidSpec>{{0, 6, 1}, {1, 5, 1}, {0, 4, 1}} << QList<int>{0, 1, 2}
            << QList<int>{Accepted, Accepted, Accepted} << none;
        // Lot 1 has 5: the 4 fits and leaves 1, so the 2 fails.
        QTest::newRow("two lots, the small one short")
            << int(TradingMode) << true << QList<int>{10, 5}
            << QList<BidSpec>{{0, 6, 1}, {1, 4, 1}, {1, 2, 1}} << QList<int>{0, 1, 2}
            << QList<int>{Accepted, Accepted, NotEnoughBoxes} << none;
        // An auction lot in bidding mode: the whole call is refused with an error, not answered
        // with statuses.
        QTest::newRow("outside the trading period")
            << int(BiddingMode) << true << QList<int>{10} << QList<BidSpec>{{0, 6, 1}} << QList<int>{0}
            << none << none;
        QTest::newRow("during the matching") << int(MatchingMode) << true << QList<int>{10}
                                             << QList<BidSpec>{{0, 6, 1}} << QList<int>{0} << none << none;
        // A direct lot (byAuction false) is sold in bidding mode too, but refused during matching.
        QTest::newRow("direct sale outside the trading period")
            << int(BiddingMode) << false << QList<int>{10} << QList<BidSpec>{{0, 6, 1}, {0, 4, 1}}
            << QList<int>{0, 1} << QList<int>{Accepted, Accepted} << none;
        QTest::newRow("direct sale in the trading period")
            << int(TradingMode) << false << QList<int>{10} << QList<BidSpec>{{0, 6, 1}} << QList<int>{0}
            << QList<int>{Accepted} << none;
        QTest::newRow("direct sale during the matching")
            << int(MatchingMode) << false << QList<int>{10} << QList<BidSpec>{{0, 6, 1}} << QList<int>{0}
            << none << none;
        // The same id named twice is refused as a whole.
        QTest::newRow("the same bid twice") << int(TradingMode) << true << QList<int>{10}
                                            << QList<BidSpec>{{0, 4, 1}} << QList<int>{0, 0} << none << none;
    }

    // One row per bid in the order given. All pass: each bid sold as it stands; one fails: nothing written.
    void acceptance()
    {
        // All setup below runs in trading mode. The case's mode is switched to only just before
        // the call.
        QFETCH(int, mode);
        QFETCH(bool, byAuction);
        QFETCH(QList<int>, lots);
        QFETCH(QList<BidSpec>, bids);
        QFETCH(QList<int>, sent);
        QFETCH(QList<int>, statuses);
        QFETCH(QList<int>, offSale);

        setMode(TradingMode);
        QList<qint64> lotIds;
        for (int boxes : lots)
            lotIds.append(newLot(boxes, byAuction));
        QList<qint64> bidIds;
        QList<double> prices;
        for (const BidSpec &spec : bids) {
            // Buyers alternate by bid index: even indexes go to 2001, odd to 2002. The buyer check
            // after the sale uses the same parity.
            const QString buyer = bidIds.size() % 2 ? QStringLiteral("2002") : QStringLiteral("2001");
            // Prices are 20, 21, 22, … by index, so each sale's price identifies the bid it came
            // from.
            prices.append(20.0 + bidIds.size());
            bidIds.append(placeBid(buyer, lotIds.at(spec.lot), spec.amount, prices.last()));
            // A state-3 bid is sold alone first. A return value of 1 means one bid was sold.
            if (spec.state == 3)
                QCOMPARE(accept(QStringLiteral("1001"), {bidIds.last()})
                             .out(QStringLiteral("@RETURN_VALUE"))
                             .toInt(),
                         1);
            if (spec.state == 6)
                switchOff(bidIds.last());
        }
        // Taking a lot off the sale is a staff change of splstatus to 2.
        for (int index : offSale)
            staffChange(Lots, QStringLiteral("splid"), lotIds.at(index), {{QStringLiteral("splstatus"), 2}});
        setMode(mode);
        QList<qint64> ids;
        for (int index : sent)
            ids.append(bidIds.at(index));
        // Snapshot taken after all setup and the mode change, so only the call itself can differ.
        const QList<Rows> before = everything();

        // A refused call must throw Error and leave all six row lists unchanged.
        if (statuses.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(Error, accept(QStringLiteral("1001"), ids));
            QCOMPARE(everything(), before);
            return;
        }
        const ProcedureAnswer answer = accept(QStringLiteral("1001"), ids);
        // The answer's shape is pinned by name, type and size of each field.
        QCOMPARE(answer.fieldSignatures(),
                 (QStringList{QStringLiteral("bidid integer 0"), QStringLiteral("status integer 0"),
                              QStringLiteral("traid integer 0"), QStringLiteral("reason string 120")}));
        // One row per id sent, in the same order, checked id by id below.
        QCOMPARE(answer.rows.size(), ids.size());
        bool allPass = true;
        for (qsizetype i = 0; i < ids.size(); ++i) {
            QCOMPARE(answer.rows.at(i).value(QStringLiteral("bidid")).toLongLong(), ids.at(i));
            QCOMPARE(answer.rows.at(i).value(QStringLiteral("status")).toInt(), statuses.at(i));
            // Every row carries a non-blank reason, accepted ones too.
            QVERIFY(!answer.rows.at(i).value(QStringLiteral("reason")).toString().trimmed().isEmpty());
            allPass = allPass && statuses.at(i) == Accepted;
        }
        // All or nothing: one failing status means a return value of 0, no transaction id in any
        // row, and no change anywhere.
        if (!allPass) {
            QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), 0);
            for (const QVariantMap &row : answer.rows)
                QCOMPARE(row.value(QStringLiteral("traid")).toLongLong(), 0);
            QCOMPARE(everything(), before);
            return;
        }

        // When all pass, the return value is the number of bids sold.
        QCOMPARE(answer.out(QStringLiteral("@RETURN_VALUE")).toInt(), ids.size());
        // Boxes sold per lot index, summed over the sold bids.
        QHash<qint64, int> sold;
        const Rows sales = rows(Sales);
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const BidSpec &spec = bids.at(sent.at(i));
            const qint64 traid = answer.rows.at(i).value(QStringLiteral("traid")).toLongLong();
            QVERIFY(traid > 0);
            const QVariantMap sale = rowWith(sales, QStringLiteral("traid"), traid);
            QCOMPARE(sale.value(QStringLiteral("trabidid")).toLongLong(), ids.at(i));
            QCOMPARE(sale.value(QStringLiteral("trasupplyid")).toLongLong(), lotIds.at(spec.lot));
            // Same parity rule as when the bids were placed.
            QCOMPARE(sale.value(QStringLiteral("trabuyerid")).toInt(), sent.at(i) % 2 ? 2002 : 2001);
            QCOMPARE(sale.value(QStringLiteral("traamount")).toInt(), spec.amount);
            QCOMPARE(sale.value(QStringLiteral("traprice")).toDouble(), prices.at(sent.at(i)));
            QCOMPARE(sale.value(QStringLiteral("trastatus")).toInt(), 1);
            // A sold bid is left in state 3.
            QCOMPARE(bidState(ids.at(i)), 3);
            sold[spec.lot] += spec.amount;
        }
        // Each lot keeps its original boxes minus those sold. For "two lots, each its own boxes":
        // 10 - (6 + 4) = 0 and 5 - 5 = 0. An unsold lot's sum is 0.
        for (qsizetype l = 0; l < lots.size(); ++l)
            QCOMPARE(boxesLeft(lotIds.at(l)), lots.at(l) - sold.value(int(l)));
    }

    // Refused before any check of the bids: another grower's bid among them, an unknown bid, a buyer, a
    // grower without the right to accept; nothing is written.
    void refusedCallsWriteNothing_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("foreign"); // what the second bid of the call is
        QTest::newRow("bid of another grower") << QStringLiteral("1001") << QStringLiteral("1002");
        QTest::newRow("unknown bid") << QStringLiteral("1001") << QStringLiteral("unknown");
        // An empty foreign means the call names only the one bid of 1001's lot.
        QTest::newRow("a buyer") << QStringLiteral("2001") << QString();
        QTest::newRow("another grower") << QStringLiteral("1002") << QString();
        // 1001 calls with its usrcanaccept flag switched off.
        QTest::newRow("grower may not accept") << QStringLiteral("1001") << QStringLiteral("no-right");
    }
    void refusedCallsWriteNothing()
    {
        QFETCH(QString, user);
        QFETCH(QString, foreign);
        setMode(TradingMode);
        const qint64 lot = newLot(10);
        // The first bid is always a valid bid on 1001's own lot.
        QList<qint64> ids{placeBid(QStringLiteral("2001"), lot, 4)};
        if (foreign == QLatin1String("1002"))
            ids.append(placeBid(QStringLiteral("2002"), newLot(10, true, 1002), 3));
        else if (foreign == QLatin1String("unknown"))
            ids.append(999999);
        const bool withoutRight = foreign == QLatin1String("no-right");
        if (withoutRight)
            setUserFlag(1001, QStringLiteral("usrcanaccept"), false);
        const QList<Rows> before = everything();
        // Caught by hand instead of through a throwing check, so the flag is restored before any
        // check can return early and leave it off for later tests.
        std::optional<Error> refused;
        try {
            accept(user, ids);
        } catch (const Error &error) {
            refused = error;
        }
        if (withoutRight)
            setUserFlag(1001, QStringLiteral("usrcanaccept"), true);
        QVERIFY2(refused, "the call was not refused");
        // The refusal must be of kind Denied, not just any error.
        QVERIFY2(refused->kind() == Error::Kind::Denied, qPrintable(refused->message()));
        QCOMPARE(everything(), before);
    }

    // Two desktops acting for one grower sell from one lot at the same moment, bids together over its boxes.
    void concurrentAcceptance()
    {
        setMode(TradingMode);
        // Each round has its own fresh lot of 10 and two bids.
        constexpr int Rounds = 30;
        struct Round {
            qint64 lot = 0;
            qint64 growerBid = 0;
            qint64 agentBid = 0;
        };
        QList<Round> rounds;
        for (int i = 0; i < Rounds; ++i) {
            Round round;
            round.lot = newLot(10);
            // Bids of 6, 7 or 8 (by i % 3) and 5 or 6 (by i % 2). Each fits a lot of 10 alone, but
            // every pair is at least 11, e.g. round 0 gives 6 + 5.
            round.growerBid = placeBid(QStringLiteral("2001"), round.lot, 6 + i % 3);
            round.agentBid = placeBid(QStringLiteral("2002"), round.lot, 5 + i % 2);
            rounds.append(round);
        }

        // Each desktop on its own thread and connection (a second one for 1001, beside this thread's); both
        // wait at the start of every round.
        setUserFlag(1001, QStringLiteral("usrmultilogin"), true);
        // Both accounts get multi-login before the threads log on. The flags are reset only if the
        // rounds complete.
        setUserFlag(3001, QStringLiteral("usrmultilogin"), true);
        // Each desktop releases once per round when it reaches the start; the main thread takes
        // both before opening the round.
        QSemaphore ready;
        QSemaphore go[2]; // one each: a desktop never takes the other's start of a round
        // Indexed by side and then round. Each thread writes only its own row, and the main thread
        // reads them only after both threads have finished.
        std::vector<std::vector<QVariantMap>> answers(2, std::vector<QVariantMap>(Rounds));
        QStringList errors;
        QMutex errorsLock;
        // Creates an unstarted thread. The lambda captures the test's locals by reference, so the
        // threads must end before this function returns.
        const auto desktop = [&](int side, const QString &user) {
            return QThread::create([&, side, user] {
                ClientSocket socket;
                socket.setAppName(QStringLiteral("tst_acceptbids"));
                // Each thread owns its socket and logs on itself.
                const bool loggedOn = m_server.logOn(socket, user);
                for (int i = 0; i < Rounds; ++i) {
                    ready.release();
                    go[side].acquire();
                    // A desktop that failed to log on still takes part in every round's handshake,
                    // so the main thread never waits on it. The failure is recorded after the
                    // loop.
                    if (!loggedOn)
                        continue;
                    const qint64 bid = side == 0 ? rounds.at(i).growerBid : rounds.at(i).agentBid;
                    try {
                        const ProcedureAnswer answer =
                            callProcedure(socket, QStringLiteral("spAcceptBids"),
                                          {{QStringLiteral("@BidIDs"), QString::number(bid)}}, true);
                        // The single answer row, plus the return value stored under "accepted".
                        QVariantMap row = answer.rows.value(0);
                        row.insert(QStringLiteral("accepted"), answer.out(QStringLiteral("@RETURN_VALUE")));
                        answers[side][i] = row;
                    } catch (const Error &error) {
                        // A guard that caught the other sale: the whole call rolled back.
                        answers[side][i] = {{QStringLiteral("accepted"), 0},
                                            {QStringLiteral("error"), error.message()}};
                    }
                }
                if (!loggedOn) {
                    // errors is shared by both threads, hence the lock.
                    const QMutexLocker lock(&errorsLock);
                    errors.append(user + QStringLiteral(" not logged on"));
                }
            });
        };
        // Side 0 accepts the bids of buyer 2001 as 1001; side 1 accepts those of 2002 as 3001.
        std::unique_ptr<QThread> grower(desktop(0, QStringLiteral("1001")));
        std::unique_ptr<QThread> agent(desktop(1, QStringLiteral("3001")));
        grower->start();
        agent->start();
        // Should a check below fail, the desktops still run to their end before the threads go.
        const auto release = qScopeGuard([&] {
            // Extra permits let any thread run through its remaining rounds even if a check
            // stopped the main loop midway. Surplus permits do no harm, since the threads have
            // ended by then.
            go[0].release(Rounds);
            go[1].release(Rounds);
            grower->wait();
            agent->wait();
        });
        // Waiting here keeps serving events: the server's log is read on this thread.
        for (int i = 0; i < Rounds; ++i) {
            // Each round allows 60 s for both desktops to arrive, polling in 10 ms steps.
            const QDeadlineTimer deadline(60000);
            while (!ready.tryAcquire(2, 10) && !deadline.hasExpired())
                QCoreApplication::processEvents();
            QVERIFY2(!deadline.hasExpired(), "a desktop did not come to the round");
            // Both are released together, so their calls reach the server at about the same
            // moment.
            go[0].release();
            go[1].release();
        }
        // Waits for both threads while still serving events.
        QTRY_VERIFY_WITH_TIMEOUT(grower->isFinished() && agent->isFinished(), 60000);
        setUserFlag(1001, QStringLiteral("usrmultilogin"), false);
        setUserFlag(3001, QStringLiteral("usrmultilogin"), false);
        // Reported only after the flags are reset.
        QVERIFY2(errors.isEmpty(), qPrintable(errors.join(u'\n')));

        const Rows lotRows = rows(Lots);
        const Rows bidRows = rows(Bids);
        const Rows sales = rows(Sales);
        for (int i = 0; i < Rounds; ++i) {
            const Round &round = rounds.at(i);
            int accepted = 0;
            QSet<qint64> acceptedTransactions;
            for (int side = 0; side < 2; ++side) {
                const QVariantMap &answer = answers.at(side).at(i);
                // A sold bid must come with status Accepted, and its transaction id is collected.
                // A refusal without an error must be NotEnoughBoxes. An error answer carries no
                // status to check.
                if (answer.value(QStringLiteral("accepted")).toInt() == 1) {
                    ++accepted;
                    QCOMPARE(answer.value(QStringLiteral("status")).toInt(), int(Accepted));
                    acceptedTransactions.insert(answer.value(QStringLiteral("traid")).toLongLong());
                } else if (!answer.contains(QStringLiteral("error"))) {
                    QCOMPARE(answer.value(QStringLiteral("status")).toInt(), int(NotEnoughBoxes));
                }
            }
            // Each bid fits alone, both do not: exactly one is sold, whichever came first.
            QCOMPARE(accepted, 1);
            int sold = 0;
            // Every sale found on the round's lot must be one that an answer reported. So a sale
            // made without being reported, or reported twice, shows up here.
            for (const QVariantMap &sale : sales) {
                if (sale.value(QStringLiteral("trasupplyid")).toLongLong() != round.lot)
                    continue;
                QVERIFY(acceptedTransactions.contains(sale.value(QStringLiteral("traid")).toLongLong()));
                const QVariantMap bid =
                    rowWith(bidRows, QStringLiteral("bidid"), sale.value(QStringLiteral("trabidid")));
                QCOMPARE(bid.value(QStringLiteral("bidactive")).toInt(), 3);
                // The sale takes the whole bid.
                QCOMPARE(sale.value(QStringLiteral("traamount")).toInt(),
                         bid.value(QStringLiteral("bidamount")).toInt());
                sold += sale.value(QStringLiteral("traamount")).toInt();
            }
            const int left = rowWith(lotRows, QStringLiteral("splid"), round.lot)
                                 .value(QStringLiteral("splboxes"))
                                 .toInt();
            // Never more than the lot's 10 boxes, never below zero, and the remaining boxes must
            // match the sales.
            QVERIFY2(sold <= 10, qPrintable(QStringLiteral("round %1 sold %2").arg(i).arg(sold)));
            QVERIFY(left >= 0);
            QCOMPARE(left, 10 - sold);
        }
    }

    void makeTransaction_data()
    {
        QTest::addColumn<bool>("byAuction");
        QTest::addColumn<int>("mode");
        // 3 sells the bid through spAcceptBids first; 6 switches it off through the auctioneer.
        QTest::addColumn<int>("state");       // of the bid before the call: 1, 3 (sold) or 6 (switched off)
        QTest::addColumn<bool>("otherLot");   // @supplyid another lot than the bid's
        QTest::addColumn<int>("amountDelta"); // @amount minus the bid's amount
        QTest::addColumn<QString>("user");
        // When set, a substring the error message must contain.
        QTest::addColumn<QString>("refusal"); // empty: sold
        QTest::newRow("direct lot") << false << int(BiddingMode) << 1 << false << 0 << QStringLiteral("1001")
                                    << QString();
        QTest::newRow("direct lot by the agent")
            << false << int(BiddingMode) << 1 << false << 0 << QStringLiteral("3001") << QString();
        QTest::newRow("auction lot in the trading period")
            << true << int(TradingMode) << 1 << false << 0 << QStringLiteral("1001") << QString();
        QTest::newRow("auction lot outside it")
            << true << int(BiddingMode) << 1 << false << 0 << QStringLiteral("1001")
            << QStringLiteral("verhandelperiode");
        QTest::newRow("direct lot during the matching")
            << false << int(MatchingMode) << 1 << false << 0 << QStringLiteral("1001")
            << QStringLiteral("matching");
        QTest::newRow("another lot") << false << int(BiddingMode) << 1 << true << 0 << QStringLiteral("1001")
                                     << QStringLiteral("hoort niet bij partij");
        // @amount of 5 against a bid of 6.
        QTest::newRow("part of the bid") << false << int(BiddingMode) << 1 << false << -1
                                         << QStringLiteral("1001") << QStringLiteral("hele bod");
        QTest::newRow("more than the bid") << false << int(BiddingMode) << 1 << false << 1
                                           << QStringLiteral("1001") << QStringLiteral("hele bod");
        QTest::newRow("already sold") << false << int(BiddingMode) << 3 << false << 0
                                      << QStringLiteral("1001") << QStringLiteral("niet meer actief");
        QTest::newRow("switched off") << false << int(BiddingMode) << 6 << false << 0
                                      << QStringLiteral("1001") << QStringLiteral("niet meer actief");
        // 1002 calls on a bid of 1001's lot.
        QTest::newRow("another grower") << false << int(BiddingMode) << 1 << false << 0
                                        << QStringLiteral("1002") << QStringLiteral("Geen toegang");
    }

    // One whole bid, as the bid overview sells it on a direct lot; every refusal is an error.
    void makeTransaction()
    {
        QFETCH(bool, byAuction);
        QFETCH(int, mode);
        QFETCH(int, state);
        QFETCH(bool, otherLot);
        QFETCH(int, amountDelta);
        QFETCH(QString, user);
        QFETCH(QString, refusal);
        setMode(TradingMode);
        // All setup runs in trading mode. The case's mode is set just before the call.
        const qint64 lot = newLot(10, byAuction);
        // Bid of 6 boxes at 33.5 by 2002. The sale must carry exactly these values.
        const qint64 bid = placeBid(QStringLiteral("2002"), lot, 6, 33.5);
        if (state == 3)
            QCOMPARE(accept(QStringLiteral("1001"), {bid}).out(QStringLiteral("@RETURN_VALUE")).toInt(), 1);
        if (state == 6)
            switchOff(bid);
        // The other lot has the same kind as the bid's, so only the lot id differs.
        const qint64 other = otherLot ? newLot(10, byAuction) : lot;
        setMode(mode);
        const QList<Rows> before = everything();
        const auto call = [&] {
            return callProcedure(client(user), QStringLiteral("spMakeTransaction"),
                                 {{QStringLiteral("@supplyid"), other},
                                  {QStringLiteral("@bidid"), bid},
                                  {QStringLiteral("@amount"), 6 + amountDelta},
                                  {QStringLiteral("@Rest"), true},
                                  {QStringLiteral("@transactionnumber"), 0}},
                                 false);
        };
        // A refusal must raise an error with the expected text and leave every row list unchanged.
        if (!refusal.isEmpty()) {
            try {
                call();
                QFAIL("the transaction was made");
            } catch (const Error &error) {
                QVERIFY2(error.message().contains(refusal), qPrintable(error.message()));
            }
            QCOMPARE(everything(), before);
            return;
        }
        const ProcedureAnswer answer = call();
        // The new transaction id comes back in the @transactionnumber output.
        const qint64 traid = answer.out(QStringLiteral("@transactionnumber")).toLongLong();
        QVERIFY(traid > 0);
        const QVariantMap sale = rowWith(rows(Sales), QStringLiteral("traid"), traid);
        QCOMPARE(sale.value(QStringLiteral("trabidid")).toLongLong(), bid);
        QCOMPARE(sale.value(QStringLiteral("trabuyerid")).toInt(), 2002);
        QCOMPARE(sale.value(QStringLiteral("traamount")).toInt(), 6);
        QCOMPARE(sale.value(QStringLiteral("traprice")).toDouble(), 33.5);
        // 10 boxes minus the 6 of the bid leave 4.
        QCOMPARE(boxesLeft(lot), 4);
        QCOMPARE(bidState(bid), 3);
    }

    void activateBid_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("state");
        QTest::addColumn<qint64>("grower");
        QTest::addColumn<QString>("refusal"); // empty: switched on
        QTest::newRow("switched off") << QStringLiteral("1001") << 6 << qint64(1001) << QString();
        QTest::newRow("by the agent") << QStringLiteral("3001") << 6 << qint64(1001) << QString();
        // A bid in state 1 or 3 is refused, since only state 6 may be switched on.
        QTest::newRow("active") << QStringLiteral("1001") << 1 << qint64(1001)
                                << QStringLiteral("is niet uitgeschakeld");
        QTest::newRow("sold") << QStringLiteral("1001") << 3 << qint64(1001)
                              << QStringLiteral("is niet uitgeschakeld");
        // 1001 calls on a bid of a lot of 1002.
        QTest::newRow("another grower's")
            << QStringLiteral("1001") << 6 << qint64(1002) << QStringLiteral("Geen toegang");
    }

    // Only a switched-off bid, only of a grower the account acts for; the grower's open bid list sees it.
    void activateBid()
    {
        QFETCH(QString, user);
        QFETCH(int, state);
        QFETCH(qint64, grower);
        QFETCH(QString, refusal);
        setMode(TradingMode);
        // A direct lot of the case's grower, so the bid can be sold in state 3 without depending
        // on the mode.
        const qint64 lot = newLot(10, false, grower);
        const qint64 bid = placeBid(QStringLiteral("2001"), lot, 3);
        if (state == 3)
            QCOMPARE(accept(QString::number(grower), {bid}).out(QStringLiteral("@RETURN_VALUE")).toInt(), 1);
        // The grower is passed on because staffChange opens the bids filtered to that grower.
        if (state == 6)
            staffChange(
                Bids, QStringLiteral("bidid"), bid,
                {{QStringLiteral("bidactive"), 6}, {QStringLiteral("bidreason"), QStringLiteral("Te laag")}},
                grower);
        // Kept open on the grower's own connection, so the switch-on must reach it as an update to
        // an already open list.
        const std::unique_ptr<ClientDataSet> growerBids = open(QString::number(grower), Bids, grower);
        const QString otherGrower = grower == 1001 ? QStringLiteral("1002") : QStringLiteral("1001");
        const std::unique_ptr<ClientDataSet> otherBids = open(otherGrower, Bids, otherGrower.toLongLong());
        // Counts rows applied to the other grower's open list; none may arrive.
        QSignalSpy otherApplied(otherBids.get(), &ClientDataSet::broadcastRowApplied);
        QVERIFY(growerBids->locate(QStringLiteral("bidid"), bid));
        // Checks that the grower sees the bid in its prepared state before the call.
        QCOMPARE(growerBids->fieldByName(QStringLiteral("bidactive")).asInteger(), state);
        const QList<Rows> before = everything();

        const auto call = [&] {
            return callProcedure(client(user), QStringLiteral("spActivateBid"),
                                 {{QStringLiteral("@BidID"), bid}}, false);
        };
        if (!refusal.isEmpty()) {
            try {
                call();
                QFAIL("the bid was switched on");
            } catch (const Error &error) {
                QVERIFY2(error.message().contains(refusal), qPrintable(error.message()));
            }
            QCOMPARE(everything(), before);
            return;
        }
        call();
        // Waits up to 20 s while serving events until the open list shows the bid as active again.
        QTRY_COMPARE_WITH_TIMEOUT(growerBids->fieldByName(QStringLiteral("bidactive")).asInteger(), 1, 20000);
        // The auctioneer's reason is kept after switching on.
        QCOMPARE(growerBids->fieldByName(QStringLiteral("bidreason")).asString(), QStringLiteral("Te laag"));
        QCOMPARE(bidState(bid, grower), 1);
        // A round trip on the other grower's connection: a broadcast to it would have come before the reply.
        open(otherGrower, Bids, otherGrower.toLongLong());
        QCoreApplication::processEvents();
        // No broadcast row reached the other grower's list.
        QCOMPARE(otherApplied.count(), 0);
    }

    // A grower's desktop writes no bid through the bid list, not even switching one on.
    void growersDoNotWriteBids()
    {
        setMode(TradingMode);
        const qint64 lot = newLot(10);
        const qint64 bid = placeBid(QStringLiteral("2001"), lot, 3);
        switchOff(bid);
        // The grower's own bid list; edit and post change only the local copy.
        const std::unique_ptr<ClientDataSet> bids = open(QStringLiteral("1001"), Bids, 1001);
        QVERIFY(bids->locate(QStringLiteral("bidid"), bid));
        bids->edit();
        bids->fieldByName(QStringLiteral("bidactive")).setValue(1);
        bids->post();
        try {
            // The change is sent only here, and it must be refused as Denied.
            bids->applyUpdates();
            QFAIL("the grower's change was applied");
        } catch (const Error &error) {
            QCOMPARE(error.kind(), Error::Kind::Denied);
        }
        // The server still holds the bid as switched off.
        QCOMPARE(bidState(bid), 6);
    }
};

// Runs with a QCoreApplication and no GUI. Its event loop is what processEvents and the QTRY waits
// serve.
QTEST_GUILESS_MAIN(TestAcceptBids)
#include "tst_acceptbids.moc"
