// Who reads and changes what, against a real kvz-server process on a fresh demo database: growers, the agent
// with its sub-users, staff; the user table without passwords; and a server killed in the middle of a stream
// of applies.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"
#include "kit/protocol.h"

#include <QCborArray>
#include <QRandomGenerator>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>
#include <sys/types.h>

using kit::ClientDataSet;
using kit::ClientSocket;
using kit::Error;
using kit::proto::DeltaRow;

namespace {

using Rows = QList<QVariantMap>; // keyed by lower-case field name

// Provider names the tests open and apply against. The first four are filtered per grower and
// listed in growerSets. Users is opened without a filter.
const QString Lots = QStringLiteral("tblSupplyFilteredKweker");
const QString Bids = QStringLiteral("tblBidsFilteredKweker");
const QString Sales = QStringLiteral("tblTransactionsFilteredKweker");
const QString Packaging = QStringLiteral("tblFustRelationsFiltered");
const QString Users = QStringLiteral("tblUsers");

// The parameter and the provider filter column the client uses for each grower-filtered provider.
struct GrowerSet {
    QString provider;
    QString param;
    QString filterColumn;
    // growerColumn can differ from filterColumn. For Packaging the filter goes on fusProducerID,
    // while growerOpensItsData checks each returned row through usfuserid.
    QString growerColumn;
};
// The list is a function-local static, built on the first call. References that growerSet hands
// out therefore stay valid for the whole run. Its order fixes the order of the data rows and of
// the lists in everything().
const QList<GrowerSet> &growerSets()
{
    static const QList<GrowerSet> sets{
        {Lots, QStringLiteral("producerid"), QStringLiteral("splproducerid"),
         QStringLiteral("splproducerid")},
        {Bids, QStringLiteral("producerid"), QStringLiteral("bidproducerid"),
         QStringLiteral("bidproducerid")},
        {Sales, QStringLiteral("userid"), QStringLiteral("producerid"), QStringLiteral("producerid")},
        {Packaging, QStringLiteral("producerid"), QStringLiteral("fusProducerID"),
         QStringLiteral("usfuserid")},
    };
    return sets;
}
const GrowerSet &growerSet(const QString &provider)
{
    // This is a linear search on the exact, case-sensitive provider name.
    for (const GrowerSet &set : growerSets())
        if (set.provider == provider)
            return set;
    // qFatal aborts the whole run instead of returning. An unlisted provider is treated as an
    // error in the test itself, not as a failing check.
    qFatal("no grower set %s", qPrintable(provider));
}

// Builds a one-field Update. original holds the key plus the expected old value, and current holds
// only the new value. For example, update({splid:7}, "splremark", "", "x") gives original
// {splid:7, splremark:""} and current {splremark:"x"}.
DeltaRow update(const QVariantMap &key, const QString &field, const QVariant &from, const QVariant &to)
{
    DeltaRow delta;
    delta.op = DeltaRow::Op::Update;
    delta.original = key;
    delta.original.insert(field, from);
    delta.current.insert(field, to);
    return delta;
}

// One apply of change rows by provider name; throws kit::Error with the server's refusal.
void apply(ClientSocket &socket, const QString &applyId, const QList<QPair<QString, QList<DeltaRow>>> &sets)
{
    QCborArray encoded;
    // Each (provider, deltas) pair becomes one set map with its name and encoded rows, in the
    // given order. Several providers can therefore change together in a single request, as
    // ownChangesAreApplied and the kill test do.
    for (const auto &[provider, deltas] : sets) {
        QCborMap set;
        set[kit::proto::key::Name] = provider;
        QCborArray rows;
        for (const DeltaRow &delta : deltas)
            rows.append(kit::proto::encodeDelta(delta));
        set[kit::proto::key::Rows] = rows;
        encoded.append(set);
    }
    QCborMap request;
    request[kit::proto::key::Type] = kit::proto::type::Apply;
    request[kit::proto::key::ApplyId] = applyId;
    request[kit::proto::key::Sets] = encoded;
    // The reply is discarded; success means only that call returned without throwing.
    socket.call(request);
}

// splid alone identifies a lot, the single key field that lotsCarryTheirNames checks.
QVariantMap lotKey(qint64 lot)
{
    return {{QStringLiteral("splid"), lot}};
}

// The counter is shared by every test in the run, so ids come out as "tst_access-1",
// "tst_access-2" and so on, and none is reused. The kill test uses its own "kill-N" ids instead.
QString nextApplyId()
{
    static int n = 0;
    return QStringLiteral("tst_access-%1").arg(++n);
}

} // namespace

// Needed so DeltaRow can be a QTest::addColumn type and be read back with QFETCH in
// refusedChangesWriteNothing.
Q_DECLARE_METATYPE(DeltaRow)

class TestAccess : public QObject {
    Q_OBJECT

private:
    // The shared server, started in initTestCase and stopped in cleanupTestCase. The kill test
    // runs its own separate KvzServerProcess.
    KvzServerProcess m_server;
    // One logged-on socket per user name, created on first use by client() and kept until
    // cleanupTestCase. Data sets opened earlier therefore stay connected and can receive
    // broadcasts.
    std::map<QString, std::unique_ptr<ClientSocket>> m_sockets;
    // These lot and bid members are filled in initTestCase. QtTest runs that before any _data
    // function, so refusedChangesWriteNothing_data can build its rows from them.
    qint64 m_ownLot = 0;       // an unsent lot of 1001 without bids or sales
    qint64 m_sentLot = 0;      // a lot of 1001 sent to the auction
    qint64 m_inactiveLot = 0;  // an unsold lot of 1001 (status 2)
    qint64 m_invalidLot = 0;   // an unsent lot of 1001 of a size its cultivar does not have
    qint64 m_otherLot = 0;     // a lot of 1002
    QVariantMap m_otherBid;    // a bid on a lot of 1002, as read
    QVariantMap m_activeBid;   // an active bid on a lot of 1001
    QVariantMap m_switchedOff; // a bid on a lot of 1001 the auctioneer switched off (6)

    ClientSocket &client(const QString &user)
    {
        // operator[] inserts an empty pointer for a new user name, so the next line tells a first
        // use from a later one.
        std::unique_ptr<ClientSocket> &socket = m_sockets[user];
        if (!socket) {
            socket = std::make_unique<ClientSocket>();
            socket->setAppName(QStringLiteral("tst_access"));
            // A refused log-on only warns. The socket stays in the map and is not logged on again,
            // so later calls through it fail on their own.
            if (!m_server.logOn(*socket, user))
                qWarning("log-on of %s refused", qPrintable(user));
        }
        return *socket;
    }

    // Opens a provider; params by name, the provider filter as the client sends it.
    std::unique_ptr<ClientDataSet> open(const QString &user, const QString &provider,
                                        const QVariantMap &params = {}, const QString &providerFilter = {})
    {
        // The data set borrows the user's socket. The socket outlives it because m_sockets keeps
        // it until cleanupTestCase.
        auto ds = std::make_unique<ClientDataSet>();
        ds->setSocket(&client(user));
        ds->setName(provider);
        for (auto it = params.cbegin(); it != params.cend(); ++it)
            ds->params().set(it.key(), it.value());
        ds->setProviderFilter(providerFilter);
        // open can throw kit::Error, which otherGrowersDataIsRefused and openDataSetsAreCapped
        // catch as Denied.
        ds->open();
        return ds;
    }

    // A grower-filtered set opened the way the client loads a grower's data.
    Rows growerRows(const QString &user, const QString &provider, qint64 grower)
    {
        // For Bids and grower 1002 this sends param producerid=1002 and provider filter
        // "bidproducerid=1002". The temporary data set lives until the end of the statement, after
        // rowsOf has read its rows.
        const GrowerSet &set = growerSet(provider);
        return rowsOf(*open(user, provider, {{set.param, grower}},
                            QStringLiteral("%1=%2").arg(set.filterColumn).arg(grower)));
    }

    // What the auctioneer sees of everything a refused change could have touched.
    QList<Rows> everything()
    {
        // Reads as the auctioneer 5001: four providers for each of two growers make eight lists,
        // plus three whole tables, eleven in all. QList equality then catches any added, removed
        // or changed row in them.
        QList<Rows> all;
        for (qint64 grower : {1001, 1002})
            for (const GrowerSet &set : growerSets())
                all.append(growerRows(QStringLiteral("5001"), set.provider, grower));
        for (const QString &table : {Users, QStringLiteral("tblEmballage"), QStringLiteral("tblSex")})
            all.append(rowsOf(*open(QStringLiteral("5001"), table)));
        return all;
    }

    // A new unsent lot of `user`'s grower entered as supply entry enters it (a copy of the own lot's entry
    // fields), with `changes` on top; returns its number.
    qint64 newLot(const QString &user, const QVariantMap &changes = {}, qint64 grower = 1001)
    {
        // Opened the same way growerRows opens lots, so the own lot is found among this grower's
        // rows.
        const std::unique_ptr<ClientDataSet> lots = open(user, Lots, {{QStringLiteral("producerid"), grower}},
                                                         QStringLiteral("splproducerid=%1").arg(grower));
        // newLot depends on m_ownLot. initTestCase therefore creates m_invalidLot only after
        // finding the own lot.
        if (!lots->locate(QStringLiteral("splid"), m_ownLot))
            qFatal("own lot %lld not found", m_ownLot);
        QVariantMap values;
        // These eleven entry fields are copied from the own lot, so the new lot holds values that
        // the lot already has.
        for (const char *column :
             {"splcultivar", "splsex", "spldivision", "splsize", "splcondition", "splquality", "splemballage",
              "splboxcontent", "splselldate", "spllocationid", "splauction"})
            values.insert(QString::fromLatin1(column),
                          lots->fieldByName(QString::fromLatin1(column)).value());
        values.insert(QStringLiteral("splproducerid"), grower);
        values.insert(QStringLiteral("splboxes"), 10);
        values.insert(QStringLiteral("splboxesoriginal"), 10);
        // Total amount is ten boxes times the box content; a box content of 25 gives 250.
        values.insert(QStringLiteral("spltotalamount"),
                      10 * values.value(QStringLiteral("splboxcontent")).toInt());
        values.insert(QStringLiteral("splstatus"), 0);
        values.insert(QStringLiteral("splsendtokvz"), false);
        values.insert(QStringLiteral("splIsConfirmed"), false);
        values.insert(QStringLiteral("splBackOffice"), 0);
        values.insert(QStringLiteral("splcatalognumber"), 0);
        // The user name is read as an account number, so "3001" records 3001 as both booking and
        // changing account.
        const qint64 self = user.toLongLong();
        values.insert(QStringLiteral("splbookedby"), self);
        values.insert(QStringLiteral("splchangedby"), self);
        // Changes override the defaults above; initTestCase uses this to set splsize to "999".
        for (auto it = changes.cbegin(); it != changes.cend(); ++it)
            values.insert(it.key(), it.value());
        // Append, post, then applyUpdates: the row is sent to the server only by applyUpdates.
        lots->append();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            lots->fieldByName(it.key()).setValue(it.value());
        lots->post();
        lots->applyUpdates();
        // The number is read from the current record after the apply, not from any value set
        // above.
        return lots->fieldByName(QStringLiteral("splid")).asInteger();
    }

    QVariantMap lotRow(qint64 lot)
    {
        // Each call reads afresh as 5001, so it reflects the server's state rather than an earlier
        // data set. It finds only lots of 1001, and it returns an empty map when the lot is gone,
        // which staleDeleteIsAConflict relies on.
        for (const QVariantMap &row : growerRows(QStringLiteral("5001"), Lots, 1001))
            if (row.value(QStringLiteral("splid")).toLongLong() == lot)
                return row;
        return {};
    }

private slots:
    void initTestCase()
    {
        // Every other test needs the shared server, so a failed start stops the run here with the
        // server's error text.
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        // The lots are read as grower 1001 itself. The first lot meeting each test below is kept,
        // and later matches are ignored.
        const Rows own = growerRows(QStringLiteral("1001"), Lots, 1001);
        for (const QVariantMap &lot : own) {
            const qint64 id = lot.value(QStringLiteral("splid")).toLongLong();
            const bool sent = lot.value(QStringLiteral("splsendtokvz")).toBool();
            // An unsent lot with no bids, so changes to it are not blocked by bids or a sending.
            if (!sent && lot.value(QStringLiteral("totalbids")).toInt() == 0 && m_ownLot == 0)
                m_ownLot = id;
            // Sent means both splsendtokvz set and status 1.
            if (sent && lot.value(QStringLiteral("splstatus")).toInt() == 1 && m_sentLot == 0)
                m_sentLot = id;
            // Only the status counts here, whether or not the lot is marked sent.
            if (lot.value(QStringLiteral("splstatus")).toInt() == 2 && m_inactiveLot == 0)
                m_inactiveLot = id;
        }
        QVERIFY(m_ownLot > 0 && m_sentLot > 0 && m_inactiveLot > 0);
        // A lot with a size its cultivar does not have, kept unsent; the refused "lot of an
        // invalid size sent" row needs it.
        m_invalidLot = newLot(QStringLiteral("1001"), {{QStringLiteral("splsize"), QStringLiteral("999")}});
        // Bid states are told apart by bidactive: 1 for an active bid, 6 for one switched off.
        for (const QVariantMap &bid : growerRows(QStringLiteral("1001"), Bids, 1001)) {
            const int state = bid.value(QStringLiteral("bidactive")).toInt();
            if (state == 1 && m_activeBid.isEmpty())
                m_activeBid = bid;
            if (state == 6 && m_switchedOff.isEmpty())
                m_switchedOff = bid;
        }
        QVERIFY(!m_activeBid.isEmpty() && !m_switchedOff.isEmpty());
        // The other grower's lot and bid are read as 1002 itself, the way that grower sees them.
        const Rows other = growerRows(QStringLiteral("1002"), Lots, 1002);
        QVERIFY(!other.isEmpty());
        m_otherLot = other.first().value(QStringLiteral("splid")).toLongLong();
        const Rows otherBids = growerRows(QStringLiteral("1002"), Bids, 1002);
        QVERIFY2(!otherBids.isEmpty(), "the demo has no bid on a lot of 1002");
        m_otherBid = otherBids.first();
    }

    void cleanupTestCase()
    {
        // The sockets are closed first, so the server is stopped with no client connected.
        m_sockets.clear();
        QVERIFY(m_server.stop());
    }

    // Whatever order the engine keeps its rows in (the countries are stored unsorted), a provider hands them
    // out by its key.
    void rowsComeInKeyOrder_data()
    {
        // Only lots and bids take a producerid parameter. None of these rows sends a provider
        // filter.
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QVariantMap>("params");
        QTest::addColumn<QString>("key");
        QTest::newRow("countries") << "tblCountry" << QVariantMap() << "ctyid";
        QTest::newRow("users") << Users << QVariantMap() << "usrid";
        QTest::newRow("lots") << Lots << QVariantMap{{"producerid", 1001}} << "splid";
        QTest::newRow("bids") << Bids << QVariantMap{{"producerid", 1001}} << "bidid";
    }

    void rowsComeInKeyOrder()
    {
        QFETCH(QString, provider);
        QFETCH(QVariantMap, params);
        QFETCH(QString, key);
        const Rows rows = rowsOf(*open(QStringLiteral("5001"), provider, params));
        QVERIFY(rows.size() > 1);
        for (int i = 1; i < rows.size(); ++i) {
            const QVariant before = rows.at(i - 1).value(key), after = rows.at(i).value(key);
            // The comparison is on strings when the key holds a string, otherwise on integers.
            // Because it is strict, a duplicate key fails just as a reversed pair does.
            const bool ordered = before.typeId() == QMetaType::QString
                                     ? before.toString() < after.toString()
                                     : before.toLongLong() < after.toLongLong();
            QVERIFY2(ordered,
                     qPrintable(QStringLiteral("%1 before %2").arg(before.toString(), after.toString())));
        }
    }

    void growerOpensItsData_data()
    {
        // The loop gives two rows per grower set, eight in all, plus three single rows for other
        // staff roles.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<qint64>("grower");
        for (const GrowerSet &set : growerSets()) {
            QTest::addRow("1001: %s", qPrintable(set.provider))
                << QStringLiteral("1001") << set.provider << qint64(1001);
            QTest::addRow("agent for 1001: %s", qPrintable(set.provider))
                << QStringLiteral("3001") << set.provider << qint64(1001);
        }
        QTest::newRow("agent for 1002: lots") << QStringLiteral("3001") << Lots << qint64(1002);
        QTest::newRow("logistics for 1002: lots") << QStringLiteral("4001") << Lots << qint64(1002);
        QTest::newRow("auctioneer for 1002: bids") << QStringLiteral("5001") << Bids << qint64(1002);
    }

    void growerOpensItsData()
    {
        QFETCH(QString, user);
        QFETCH(QString, provider);
        QFETCH(qint64, grower);
        const Rows rows = growerRows(user, provider, grower);
        QVERIFY(!rows.isEmpty());
        // Lower-cased because Rows are keyed by lower-case field name. For Packaging this checks
        // "usfuserid" rather than the filter column.
        const QString column = growerSet(provider).growerColumn.toLower();
        for (const QVariantMap &row : rows)
            QCOMPARE(row.value(column).toLongLong(), grower);
    }

    void lotsCarryTheirNames()
    {
        const std::unique_ptr<ClientDataSet> lots =
            open(QStringLiteral("1001"), Lots, {{QStringLiteral("producerid"), 1001}},
                 QStringLiteral("splproducerid=1001"));
        // The field layout is fixed: splglobalid comes first, and splid is the one key field.
        QCOMPARE(lots->fields().at(0).name, QStringLiteral("splglobalid"));
        QCOMPARE(lots->fields().keyIndexes(), QList<int>{lots->fields().indexOf(QStringLiteral("splid"))});
        QCOMPARE(lots->fieldByName(QStringLiteral("splauction")).type(), kit::FieldType::Boolean);
        QCOMPARE(lots->fieldByName(QStringLiteral("splselldate")).type(), kit::FieldType::DateTime);
        QCOMPARE(lots->fieldByName(QStringLiteral("TotalBids")).type(), kit::FieldType::Integer);
        // Every lot row must carry non-empty cultivar and sex names and the grower's name. These
        // are columns the provider fills in, not ones the grower enters.
        for (const QVariantMap &lot : rowsOf(*lots)) {
            QVERIFY(!lot.value(QStringLiteral("cultivarname")).toString().isEmpty());
            QVERIFY(!lot.value(QStringLiteral("sexname")).toString().isEmpty());
            QCOMPARE(lot.value(QStringLiteral("kweker")).toString(),
                     QStringLiteral("VAN DER MEER BLOEMBOLLEN"));
        }
    }

    void otherGrowersDataIsRefused_data()
    {
        // An empty filter string means no provider filter is sent at all.
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<qint64>("grower");
        QTest::addColumn<QString>("filter");
        for (const GrowerSet &set : growerSets())
            QTest::addRow("1001 asks for 1002: %s", qPrintable(set.provider))
                << QStringLiteral("1001") << set.provider << qint64(1002) << QString();
        // The parameter asks for 1002 while the filter names 1001, so the refusal must come from
        // the parameter.
        QTest::newRow("own filter does not help")
            << QStringLiteral("1001") << Lots << qint64(1002) << QStringLiteral("splproducerid=1001");
        QTest::newRow("buyer asks for a grower")
            << QStringLiteral("2001") << Lots << qint64(1001) << QString();
        // growerSet(Bids).param is producerid, so the agent asks for bids under a buyer's account
        // number.
        QTest::newRow("agent asks for a buyer")
            << QStringLiteral("3001") << Bids << qint64(2001) << QString();
    }

    void otherGrowersDataIsRefused()
    {
        QFETCH(QString, user);
        QFETCH(QString, provider);
        QFETCH(qint64, grower);
        QFETCH(QString, filter);
        try {
            // The parameter name comes from the provider's grower set, so each provider gets the
            // name its client uses.
            open(user, provider, {{growerSet(provider).param, grower}}, filter);
            QFAIL("the data set opened");
        } catch (const Error &error) {
            QCOMPARE(error.kind(), Error::Kind::Denied);
            // The refusal must name the account that was asked for; for the first rows it must
            // contain "1002".
            QVERIFY2(error.message().contains(QString::number(grower)), qPrintable(error.message()));
        }
    }

    void refusedChangesWriteNothing_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<DeltaRow>("delta");

        QTest::newRow("update of a lot of 1002")
            << QStringLiteral("1001") << Lots
            << update(lotKey(m_otherLot), QStringLiteral("splremark"), QString(), QStringLiteral("van 1001"));
        // This delete carries only the key in original, with no stored values.
        DeltaRow remove;
        remove.op = DeltaRow::Op::Delete;
        remove.original = lotKey(m_otherLot);
        QTest::newRow("delete of a lot of 1002") << QStringLiteral("1001") << Lots << remove;
        QTest::newRow("own lot moved to 1002")
            << QStringLiteral("1001") << Lots
            << update(lotKey(m_ownLot), QStringLiteral("splproducerid"), 1001, 1002);
        DeltaRow insert;
        insert.op = DeltaRow::Op::Insert;
        insert.current = {{QStringLiteral("splproducerid"), 1002},
                          {QStringLiteral("splboxes"), 5},
                          {QStringLiteral("splremark"), QStringLiteral("van 1001")}};
        QTest::newRow("new lot for 1002") << QStringLiteral("1001") << Lots << insert;
        // This is the same insert as above, with the grower column left out.
        DeltaRow noGrower = insert;
        noGrower.current.remove(QStringLiteral("splproducerid"));
        QTest::newRow("new lot without a grower") << QStringLiteral("1001") << Lots << noGrower;
        QTest::newRow("buyer changes a lot of 1001")
            << QStringLiteral("2002") << Lots
            << update(lotKey(m_ownLot), QStringLiteral("splremark"), QString(), QStringLiteral("van 2002"));

        // Keyed on the bid read by 1002, so these changes target a bid on the other grower's lot.
        const QVariantMap bidKey{{QStringLiteral("bidid"), m_otherBid.value(QStringLiteral("bidid"))}};
        QTest::newRow("bid on a lot of 1002 accepted")
            << QStringLiteral("1001") << Bids
            << update(bidKey, QStringLiteral("bidactive"), m_otherBid.value(QStringLiteral("bidactive")), 3);
        QTest::newRow("grower raises a bid")
            << QStringLiteral("1002") << Bids
            << update(bidKey, QStringLiteral("bidprice"), m_otherBid.value(QStringLiteral("bidprice")), 99.0);
        // An insert of a bid by the grower on its own unsent lot.
        DeltaRow bid;
        bid.op = DeltaRow::Op::Insert;
        bid.current = {{QStringLiteral("bidsupplyid"), m_ownLot},
                       {QStringLiteral("bidproducerid"), 1001},
                       {QStringLiteral("biduserid"), 1001},
                       {QStringLiteral("bidamount"), 1},
                       {QStringLiteral("bidprice"), 5.0}};
        QTest::newRow("grower bids on its own lot") << QStringLiteral("1001") << Bids << bid;

        DeltaRow sale;
        sale.op = DeltaRow::Op::Insert;
        sale.current = {{QStringLiteral("trasupplyid"), m_otherLot},
                        {QStringLiteral("trabidid"), m_otherBid.value(QStringLiteral("bidid"))},
                        {QStringLiteral("trabuyerid"), m_otherBid.value(QStringLiteral("biduserid"))},
                        {QStringLiteral("traamount"), 1},
                        {QStringLiteral("traprice"), m_otherBid.value(QStringLiteral("bidprice"))}};
        QTest::newRow("sale of a lot of 1002") << QStringLiteral("1001") << Sales << sale;
        // This is the same sale, now tried by the lot's owner 1002 at 0.01 instead of the bid's
        // price.
        DeltaRow cheaper = sale;
        cheaper.current.insert(QStringLiteral("traprice"), 0.01);
        QTest::newRow("sale below the bid") << QStringLiteral("1002") << Sales << cheaper;

        // Copies the Insert op from sale and replaces every value, pointing at the active bid on
        // 1001's own lot.
        DeltaRow ownSale = sale;
        ownSale.current = {{QStringLiteral("trasupplyid"), m_activeBid.value(QStringLiteral("bidsupplyid"))},
                           {QStringLiteral("trabidid"), m_activeBid.value(QStringLiteral("bidid"))},
                           {QStringLiteral("trabuyerid"), m_activeBid.value(QStringLiteral("biduserid"))},
                           {QStringLiteral("traamount"), 1},
                           {QStringLiteral("traprice"), m_activeBid.value(QStringLiteral("bidprice"))}};
        QTest::newRow("sale of an own lot recorded by the grower")
            << QStringLiteral("1001") << Sales << ownSale;

        // Every column once: a second spelling cannot slip past the checks.
        DeltaRow ownerTwice = update(lotKey(m_ownLot), QStringLiteral("SPLPRODUCERID"), 1001, 1001);
        // The upper-case spelling claims the owner stays 1001, while the lower-case one moves the
        // lot to 1002.
        ownerTwice.original.insert(QStringLiteral("splproducerid"), 1001);
        ownerTwice.current.insert(QStringLiteral("splproducerid"), 1002);
        QTest::newRow("owner named twice") << QStringLiteral("1001") << Lots << ownerTwice;
        DeltaRow boxesTwice = update(lotKey(m_ownLot), QStringLiteral("SPLBOXES"), 12, 12);
        boxesTwice.original.insert(QStringLiteral("splboxes"), 12);
        // The upper-case spelling keeps 12 boxes, while the lower-case one sets -100.
        boxesTwice.current.insert(QStringLiteral("splboxes"), -100);
        QTest::newRow("boxes named twice") << QStringLiteral("1001") << Lots << boxesTwice;
        QTest::newRow("unknown column")
            << QStringLiteral("1001") << Lots << update(lotKey(m_ownLot), QStringLiteral("splsecret"), 0, 1);
        // A delete whose originals include Kweker, a name column the provider adds rather than a
        // stored one.
        DeltaRow computedOriginal;
        computedOriginal.op = DeltaRow::Op::Delete;
        computedOriginal.original = lotKey(m_ownLot);
        computedOriginal.original.insert(QStringLiteral("Kweker"),
                                         QStringLiteral("VAN DER MEER BLOEMBOLLEN"));
        QTest::newRow("computed column among the originals")
            << QStringLiteral("1001") << Lots << computedOriginal;

        // A grower writes the entry fields of its unsent lots and sends them; the rest is the auction's.
        const auto ownLot = [&](const char *column, const QVariant &from, const QVariant &to) {
            return update(lotKey(m_ownLot), QString::fromLatin1(column), from, to);
        };
        QTest::newRow("status of an unsent lot")
            << QStringLiteral("1001") << Lots << ownLot("splstatus", 0, 5);
        QTest::newRow("confirmed by the grower")
            << QStringLiteral("1001") << Lots << ownLot("splIsConfirmed", false, true);
        QTest::newRow("catalogue number")
            << QStringLiteral("1001") << Lots << ownLot("splcatalognumber", 0, 7);
        QTest::newRow("logistics quantity")
            << QStringLiteral("1001") << Lots << ownLot("splLogistiekAantal", 0, 5);
        QTest::newRow("booked by another account")
            << QStringLiteral("1001") << Lots << ownLot("splbookedby", 0, 2001);
        QTest::newRow("sent without status 1")
            << QStringLiteral("1001") << Lots << ownLot("splsendtokvz", false, true);
        // Same shape as the send that growerStateChangesAreApplied makes succeed: splsendtokvz and
        // status 0→1 together. This one is on the lot with size "999", so the size is the only
        // difference.
        DeltaRow sendInvalid = update(lotKey(m_invalidLot), QStringLiteral("splsendtokvz"), false, true);
        sendInvalid.original.insert(QStringLiteral("splstatus"), 0);
        sendInvalid.current.insert(QStringLiteral("splstatus"), 1);
        QTest::newRow("lot of an invalid size sent") << QStringLiteral("1001") << Lots << sendInvalid;
        QTest::newRow("sent lot changed")
            << QStringLiteral("1001") << Lots
            << update(lotKey(m_sentLot), QStringLiteral("splremark"), QString(), QStringLiteral("later"));
        QTest::newRow("sent lot changed by the agent")
            << QStringLiteral("3001") << Lots
            << update(lotKey(m_sentLot), QStringLiteral("splboxes"), 24, 30);
        // These rows try to undo a sending, or to move an unsold lot (status 2) back to 1.
        QTest::newRow("sent lot made unsent")
            << QStringLiteral("1001") << Lots
            << update(lotKey(m_sentLot), QStringLiteral("splsendtokvz"), true, false);
        QTest::newRow("unsold lot sent again")
            << QStringLiteral("1001") << Lots
            << update(lotKey(m_inactiveLot), QStringLiteral("splstatus"), 2, 1);
        const QVariantMap ownBidKey{{QStringLiteral("bidid"), m_activeBid.value(QStringLiteral("bidid"))}};
        // The grower tries to change bid states by writing bidactive through the Bids provider.
        QTest::newRow("own bid accepted through the provider")
            << QStringLiteral("1001") << Bids << update(ownBidKey, QStringLiteral("bidactive"), 1, 3);
        QTest::newRow("own bid marked preferred")
            << QStringLiteral("1001") << Bids
            << update(ownBidKey, QStringLiteral("bidprefered"), false, true);
        QTest::newRow("active bid switched off by the grower")
            << QStringLiteral("1001") << Bids << update(ownBidKey, QStringLiteral("bidactive"), 1, 6);
        const QVariantMap switchedOffKey{
            {QStringLiteral("bidid"), m_switchedOff.value(QStringLiteral("bidid"))}};
        // Switching a bid back on goes through spActivateBid in growerStateChangesAreApplied;
        // writing the same change to the provider is refused.
        QTest::newRow("bid switched on through the provider")
            << QStringLiteral("1001") << Bids << update(switchedOffKey, QStringLiteral("bidactive"), 6, 1);
        // Even the auctioneer may not sell a bid by writing bidactive 1→3 through the provider.
        QTest::newRow("auctioneer sells a bid through the provider")
            << QStringLiteral("5001") << Bids << update(ownBidKey, QStringLiteral("bidactive"), 1, 3);

        DeltaRow relation;
        relation.op = DeltaRow::Op::Insert;
        // The new packaging row belongs to 1002, not to the grower sending it.
        relation.current = {{QStringLiteral("usfuserid"), 1002}, {QStringLiteral("usffustid"), 3}};
        QTest::newRow("packaging for 1002") << QStringLiteral("1001") << Packaging << relation;

        const QVariantMap user1002{{QStringLiteral("usrid"), 1002}};
        QTest::newRow("name of 1002") << QStringLiteral("1001") << Users
                                      << update(user1002, QStringLiteral("usrname"),
                                                QStringLiteral("GEBR. KOOPMAN"), QStringLiteral("GEKAAPT"));
        // A grower tries to raise its own usrLevel from 1 to 4.
        QTest::newRow("own level") << QStringLiteral("1001") << Users
                                   << update({{QStringLiteral("usrid"), 1001}}, QStringLiteral("usrLevel"), 1,
                                             4);
        QTest::newRow("agent blocks a sub-user")
            << QStringLiteral("3001") << Users << update(user1002, QStringLiteral("usractive"), true, false);
        // Even the auctioneer cannot write to tblSex.
        QTest::newRow("read-only reference table")
            << QStringLiteral("5001") << QStringLiteral("tblSex")
            << update({{QStringLiteral("sexid"), 1}}, QStringLiteral("sexdescription"),
                      QStringLiteral("Tulp"), QStringLiteral("Roos"));
        QTest::newRow("grower changes packaging")
            << QStringLiteral("1001") << QStringLiteral("tblEmballage")
            << update({{QStringLiteral("embid"), 1}}, QStringLiteral("embshort"), QString(),
                      QStringLiteral("X"));
    }

    // Every refused change leaves every row as it was; the error says why.
    void refusedChangesWriteNothing()
    {
        QFETCH(QString, user);
        QFETCH(QString, provider);
        QFETCH(DeltaRow, delta);
        const QList<Rows> before = everything();
        try {
            apply(client(user), nextApplyId(), {{provider, {delta}}});
            // Reached only when apply returned normally, which means the server accepted the
            // change.
            QFAIL("the change was applied");
        } catch (const Error &error) {
            // Any kind other than Denied fails, Conflict included, and the server's message is
            // shown with the failure.
            QVERIFY2(error.kind() == Error::Kind::Denied, qPrintable(error.message()));
        }
        QCOMPARE(everything(), before);
    }

    // The same kinds of change on the grower's own rows go through, and reach the agent's open lots.
    void ownChangesAreApplied()
    {
        // The agent opens 1001's lots before the change, so the update has to arrive by broadcast
        // to an already open set.
        const std::unique_ptr<ClientDataSet> agentLots =
            open(QStringLiteral("3001"), Lots, {{QStringLiteral("producerid"), 1001}},
                 QStringLiteral("splproducerid=1001"));
        const QVariantMap key{{QStringLiteral("splid"), m_ownLot}};
        QVERIFY(agentLots->locate(QStringLiteral("splid"), m_ownLot));
        // The current values are read first, so each update's original matches what is stored.
        const QString remark = agentLots->fieldByName(QStringLiteral("splremark")).asString();
        // The grower's user table holds a single row, its own, so row 0 is 1001.
        const QString fax =
            rowsOf(*open(QStringLiteral("1001"), Users)).value(0).value(QStringLiteral("usrfax")).toString();
        // A single apply changes a lot and a user row together.
        apply(client(QStringLiteral("1001")), nextApplyId(),
              {{Lots, {update(key, QStringLiteral("splremark"), remark, QStringLiteral("eigen wijziging"))}},
               {Users,
                {update({{QStringLiteral("usrid"), 1001}}, QStringLiteral("usrfax"), fax,
                        QStringLiteral("0252-000000"))}}});
        // Polls for up to 20 s while events are processed, until the agent's open data set shows
        // the new remark without being reopened.
        QTRY_COMPARE_WITH_TIMEOUT(agentLots->fieldByName(QStringLiteral("splremark")).asString(),
                                  QStringLiteral("eigen wijziging"), 20000);
        const Rows users = rowsOf(*open(QStringLiteral("1001"), Users));
        QCOMPARE(users.value(0).value(QStringLiteral("usrfax")).toString(), QStringLiteral("0252-000000"));
    }

    // What a grower may do to the state of its lots and bids: send a valid lot (definitive and status 1
    // together), choose what becomes of an unsold lot, switch on a bid the auctioneer switched off.
    void growerStateChangesAreApplied()
    {
        // The test works on a fresh lot, so m_ownLot stays unsent for the other tests.
        const qint64 lot = newLot(QStringLiteral("1001"));
        DeltaRow send = update(lotKey(lot), QStringLiteral("splsendtokvz"), false, true);
        send.original.insert(QStringLiteral("splstatus"), 0);
        send.current.insert(QStringLiteral("splstatus"), 1);
        apply(client(QStringLiteral("1001")), nextApplyId(), {{Lots, {send}}});
        QCOMPARE(lotRow(lot).value(QStringLiteral("splsendtokvz")).toBool(), true);
        QCOMPARE(lotRow(lot).value(QStringLiteral("splstatus")).toInt(), 1);

        // The agent moves the unsold lot from status 2 to 8, a change allowed on an unsold lot.
        apply(client(QStringLiteral("3001")), nextApplyId(),
              {{Lots, {update(lotKey(m_inactiveLot), QStringLiteral("splstatus"), 2, 8)}}});
        QCOMPARE(lotRow(m_inactiveLot).value(QStringLiteral("splstatus")).toInt(), 8);

        // The switched-off bid is turned on through the stored procedure, not the provider.
        callProcedure(client(QStringLiteral("1001")), QStringLiteral("spActivateBid"),
                      {{QStringLiteral("@BidID"), m_switchedOff.value(QStringLiteral("bidid"))}}, false);
        bool found = false;
        for (const QVariantMap &bid : growerRows(QStringLiteral("1001"), Bids, 1001))
            if (bid.value(QStringLiteral("bidid")) == m_switchedOff.value(QStringLiteral("bidid"))) {
                QCOMPARE(bid.value(QStringLiteral("bidactive")).toInt(), 1);
                found = true;
            }
        // The bid must still be visible to the grower, and it must now be active.
        QVERIFY(found);
    }

    // A delete carries the values the client read: a lot another desktop changed meanwhile is not removed.
    void staleDeleteIsAConflict()
    {
        const qint64 lot = newLot(QStringLiteral("1001"));
        // The delete as the client sends it: key and stored values as read, before the agent's change.
        DeltaRow remove;
        remove.op = DeltaRow::Op::Delete;
        {
            const std::unique_ptr<ClientDataSet> lots =
                open(QStringLiteral("1001"), Lots, {{QStringLiteral("producerid"), 1001}},
                     QStringLiteral("splproducerid=1001"));
            QVERIFY(lots->locate(QStringLiteral("splid"), lot));
            // Every writable non-blob field goes into original. The delete therefore also checks
            // splremark, which the agent then changes.
            for (const kit::FieldDef &field : lots->fields())
                if (!field.readOnly && field.type != kit::FieldType::Blob)
                    remove.original.insert(field.name, lots->fieldByName(field.name).value());
        }
        apply(client(QStringLiteral("3001")), nextApplyId(),
              {{Lots,
                {update(lotKey(lot), QStringLiteral("splremark"), QString(), QStringLiteral("door 3001"))}}});
        try {
            apply(client(QStringLiteral("1001")), nextApplyId(), {{Lots, {remove}}});
            QFAIL("a delete of a changed lot went through");
        } catch (const Error &error) {
            // A stale original is reported as Conflict, unlike the Denied refusals above.
            QCOMPARE(error.kind(), Error::Kind::Conflict);
        }
        // The agent's remark is still there, so the lot was neither deleted nor overwritten.
        QCOMPARE(lotRow(lot).value(QStringLiteral("splremark")).toString(), QStringLiteral("door 3001"));

        // After a fresh read, the originals match again and the same delete goes through.
        const std::unique_ptr<ClientDataSet> fresh =
            open(QStringLiteral("1001"), Lots, {{QStringLiteral("producerid"), 1001}},
                 QStringLiteral("splproducerid=1001"));
        QVERIFY(fresh->locate(QStringLiteral("splid"), lot));
        fresh->deleteRecord();
        fresh->applyUpdates();
        QVERIFY(lotRow(lot).isEmpty());
    }

    // A session holds a bounded number of data sets open for broadcasts.
    void openDataSetsAreCapped()
    {
        // 256 sets are held open on user 2002's one socket until the test ends.
        std::vector<std::unique_ptr<ClientDataSet>> sets;
        for (int i = 0; i < 256; ++i)
            sets.push_back(open(QStringLiteral("2002"), QStringLiteral("tblSex")));
        try {
            // The 257th open throws before returning, so no set is left to close.
            open(QStringLiteral("2002"), QStringLiteral("tblSex"));
            QFAIL("a 257th data set opened");
        } catch (const Error &error) {
            QCOMPARE(error.kind(), Error::Kind::Denied);
        }
        // Destroying the last set frees a place, as the next open shows. That set is itself a
        // temporary, closed again at the end of its statement.
        sets.pop_back();
        QVERIFY(open(QStringLiteral("2002"), QStringLiteral("tblSex"))->isActive());
    }

    void userTableShowsNoPasswords_data()
    {
        QTest::addColumn<QString>("user");
        // The visible ids are listed in ascending order, since the test sorts the ids it reads
        // before comparing.
        QTest::addColumn<QList<qint64>>("visible");
        QTest::newRow("grower") << QStringLiteral("1002") << QList<qint64>{1002};
        QTest::newRow("buyer") << QStringLiteral("2001") << QList<qint64>{2001};
        QTest::newRow("agent") << QStringLiteral("3001") << QList<qint64>{1001, 1002, 3001};
        QTest::newRow("logistics") << QStringLiteral("4001")
                                   << QList<qint64>{1001, 1002, 2001, 2002, 3001, 4001, 5001};
    }

    void userTableShowsNoPasswords()
    {
        QFETCH(QString, user);
        QFETCH(QList<qint64>, visible);
        const std::unique_ptr<ClientDataSet> users = open(user, Users);
        QList<qint64> ids;
        for (const QVariantMap &row : rowsOf(*users)) {
            ids.append(row.value(QStringLiteral("usrid")).toLongLong());
            for (auto it = row.cbegin(); it != row.cend(); ++it) {
                // A column whose name contains pass or hash may appear, but only when null or
                // empty.
                if (it.key().contains(QLatin1String("pass")) || it.key().contains(QLatin1String("hash")))
                    QVERIFY2(it.value().isNull() || it.value().toString().isEmpty(), qPrintable(it.key()));
                // No value in any column may start with "$argon2", the prefix of an encoded Argon2
                // hash.
                QVERIFY2(!it.value().toString().startsWith(QLatin1String("$argon2")), qPrintable(it.key()));
            }
        }
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, visible);
        // Field definitions are checked case-insensitively, unlike the row keys above, which are
        // already lower case.
        for (const kit::FieldDef &field : users->fields())
            QVERIFY2(!field.name.contains(QLatin1String("hash"), Qt::CaseInsensitive),
                     qPrintable(field.name));
    }

    // A change to a user reaches the accounts that may see that user, and no other.
    void userBroadcastsFollowWhoMaySee()
    {
        const std::unique_ptr<ClientDataSet> grower = open(QStringLiteral("1001"), Users);
        const std::unique_ptr<ClientDataSet> agent = open(QStringLiteral("3001"), Users);
        // Grower 1001 sees only its own user row, while the agent can see 1002.
        QCOMPARE(grower->recordCount(), 1);
        QVERIFY(agent->locate(QStringLiteral("usrid"), 1002));
        const QString fax = agent->fieldByName(QStringLiteral("usrfax")).asString();
        // The change is made by the auctioneer, so the broadcast is not an echo of the grower's or
        // agent's own apply.
        apply(client(QStringLiteral("5001")), nextApplyId(),
              {{Users,
                {update({{QStringLiteral("usrid"), 1002}}, QStringLiteral("usrfax"), fax,
                        QStringLiteral("0252-999999"))}}});
        QTRY_COMPARE_WITH_TIMEOUT(agent->fieldByName(QStringLiteral("usrfax")).asString(),
                                  QStringLiteral("0252-999999"), 20000);
        // A round trip after the broadcast went out: whatever the grower was sent has arrived.
        client(QStringLiteral("1001")).applyCommitted(QStringLiteral("none"));
        // Lets the socket deliver what it received to the grower's data set before the count is
        // checked.
        QCoreApplication::processEvents();
        // The grower's set still holds one row, its own, so 1002's change did not reach it.
        QCOMPARE(grower->recordCount(), 1);
        QCOMPARE(grower->value(0, grower->fields().indexOf(QStringLiteral("usrid"))).toLongLong(),
                 qint64(1001));
    }

    void lotRefreshAndNewsletter()
    {
        // The whitelisted re-read of one lot gives a grower its own lots only.
        const auto refresh = [&](const QString &user, qint64 lot) {
            QCborMap request;
            request[kit::proto::key::Type] = kit::proto::type::Refresh;
            // The name is the query text itself, sent with the lot's key.
            request[kit::proto::key::Name] = QStringLiteral("SELECT * FROM VWSUPPLY WITH (NOLOCK)");
            request[kit::proto::key::Keys] = kit::proto::encodeValueMap({{QStringLiteral("splid"), lot}});
            // Counts the rows the refresh returned: 1 when the lot is visible to the user, 0 when
            // not.
            return client(user).call(request).value(kit::proto::key::Rows).toArray().size();
        };
        QCOMPARE(refresh(QStringLiteral("1001"), m_ownLot), 1);
        QCOMPARE(refresh(QStringLiteral("1001"), m_otherLot), 0);
        QCOMPARE(refresh(QStringLiteral("3001"), m_otherLot), 1);

        const std::unique_ptr<ClientDataSet> news =
            open(QStringLiteral("1001"), QStringLiteral("tblNewsletter"));
        // Finds an active newsletter; its message is a memo fetched separately by table, key and
        // field.
        QVERIFY(news->locate(QStringLiteral("nwlactive"), true));
        const QString text =
            client(QStringLiteral("1001"))
                .fetchMemo(QStringLiteral("TBLNEWSLETTER"), QStringLiteral("nwlid"),
                           news->fieldByName(QStringLiteral("nwlid")).value(), QStringLiteral("nwlmessage"));
        // Checks that the memo text itself arrived, not only the row.
        QVERIFY(text.contains(QLatin1String("Mirvel")));
        // A buyer can read the cultivar list.
        QVERIFY(!rowsOf(*open(QStringLiteral("2002"), QStringLiteral("tblCultivars"))).isEmpty());
    }

    // Each apply changes a lot's remark and the grower's own fax to the same new text; the server is killed
    // in the middle of the stream. After a restart both still agree, and hold every apply the client saw
    // succeed.
    void killDuringAStreamOfAppliesLosesNothing()
    {
        // A separate server, so the kill does not touch m_server, which the other tests use.
        KvzServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        ClientSocket socket;
        // 20 s gives replies room before an apply counts as Timeout.
        socket.setReplyTimeout(20000);
        QVERIFY(server.logOn(socket, QStringLiteral("1001")));
        const QVariantMap lotKey{{QStringLiteral("splid"), m_ownLot}};
        const QVariantMap userKey{{QStringLiteral("usrid"), 1001}};
        const auto step = [&](int n) { return QStringLiteral("stap %1").arg(n); };
        {
            ClientDataSet lots;
            lots.setSocket(&socket);
            lots.setName(Lots);
            lots.params().set(QStringLiteral("producerid"), 1001);
            lots.open();
            QVERIFY(lots.locate(QStringLiteral("splid"), m_ownLot));
            ClientDataSet users;
            users.setSocket(&socket);
            users.setName(Users);
            users.open();
            apply(socket, QStringLiteral("kill-0"),
                  {{Lots,
                    {update(lotKey, QStringLiteral("splremark"),
                            lots.fieldByName(QStringLiteral("splremark")).value(), step(0))}},
                   {Users,
                    {update(userKey, QStringLiteral("usrfax"),
                            users.fieldByName(QStringLiteral("usrfax")).value(), step(0))}}});
        }

        // The process id is taken before the stream, for the timer's SIGKILL.
        const qint64 pid = server.process()->processId();
        QVERIFY(pid > 0);
        // The timer is armed only at the 25th apply, with a random delay of 0 to 29 ms. Applies 1
        // to 24 have therefore all finished before it exists.
        constexpr int KillAfter = 25;
        constexpr int Limit = 2000;
        // This is the last step whose apply returned; Limit stops the loop if the kill never
        // lands.
        int acknowledged = 0;
        QString inFlight;
        bool lost = false;
        for (int n = 1; n <= Limit && !lost; ++n) {
            if (n == KillAfter)
                QTimer::singleShot(int(QRandomGenerator::global()->bounded(30)),
                                   [pid] { ::kill(pid_t(pid), SIGKILL); });
            // After the loop, this names the apply that was cut off and may or may not have
            // committed.
            inFlight = QStringLiteral("kill-%1").arg(n);
            try {
                apply(socket, inFlight,
                      {{Lots, {update(lotKey, QStringLiteral("splremark"), step(n - 1), step(n))}},
                       {Users, {update(userKey, QStringLiteral("usrfax"), step(n - 1), step(n))}}});
                acknowledged = n;
            } catch (const Error &error) {
                // Only a lost connection or a timed-out reply counts as the kill, and any other
                // error fails the test.
                QVERIFY2(error.kind() == Error::Kind::Disconnected || error.kind() == Error::Kind::Timeout,
                         qPrintable(error.message()));
                lost = true;
            }
        }
        QVERIFY2(lost, "the server was not killed");
        // At least 24, since applies 1 to 24 finished before the timer was started.
        QVERIFY(acknowledged >= KillAfter - 1);
        server.kill();

        QVERIFY2(server.start(), qPrintable(server.errorString()));
        ClientSocket after;
        QVERIFY(server.logOn(after, QStringLiteral("1001")));
        // Asks the restarted server whether the interrupted apply was committed.
        const bool inFlightCommitted = after.applyCommitted(inFlight);
        ClientDataSet lots;
        lots.setSocket(&after);
        lots.setName(Lots);
        lots.params().set(QStringLiteral("producerid"), 1001);
        lots.open();
        QVERIFY(lots.locate(QStringLiteral("splid"), m_ownLot));
        ClientDataSet users;
        users.setSocket(&after);
        users.setName(Users);
        users.open();
        const QString remark = lots.fieldByName(QStringLiteral("splremark")).asString();
        const QString fax = users.fieldByName(QStringLiteral("usrfax")).asString();
        // Both fields were changed in the same applies, so unequal values would mean half an apply
        // was kept.
        QCOMPARE(remark, fax);
        // If 31 applies were acknowledged and the interrupted one committed, both must read "stap
        // 32", otherwise "stap 31".
        QCOMPARE(remark, step(acknowledged + (inFlightCommitted ? 1 : 0)));

        // Started again with --seed demo, the seeded database is left as it is, and SIGTERM ends it cleanly.
        QVERIFY(server.stop());
        QVERIFY2(server.start({QStringLiteral("--seed"), QStringLiteral("demo")}),
                 qPrintable(server.errorString()));
        // Checks the server's error output for the notice that seeding was skipped.
        QVERIFY(server.stderrText().contains("demo seed skipped"));
        ClientSocket again;
        QVERIFY(server.logOn(again, QStringLiteral("1001")));
        ClientDataSet kept;
        kept.setSocket(&again);
        kept.setName(Users);
        kept.open();
        // The fax is unchanged from the value read before the stop, so the seed did not overwrite
        // it.
        QCOMPARE(kept.fieldByName(QStringLiteral("usrfax")).asString(), fax);
        QVERIFY(server.stop());
    }
};

// Runs the test class with a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestAccess)
#include "tst_access.moc"
