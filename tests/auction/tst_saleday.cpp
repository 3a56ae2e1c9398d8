// The sale day in one process: a seeded database, a kit server on its connection, the SaleDay engine with a
// schedule of a few seconds, the trading procedures, and kit clients that log on as demo users.

#include "auction/access.h"
#include "auction/allocation.h"
#include "auction/database.h"
#include "auction/demoseed.h"
#include "auction/registration.h"
#include "auction/sale.h"
#include "auction/saleday.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"
#include "kit/server/server.h"
#include "overviewallocation.h"
#include "scratchdatabase.h"

#include <QCommandLineParser>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using auction::Database;
using auction::SaleDay;
using auction::SaleDaySchedule;
using kit::FieldType;

namespace {

// Upper bound, in milliseconds, for each log-on and each QTRY wait. The schedules here run in
// seconds, so a passing test stops waiting long before it; the bound only matters when an expected
// text or row never arrives.
constexpr int LongWaitMs = 30000;

// Day-month-year with slashes, the form that the CATALOG and NEXTCATALOG broadcasts are compared
// against.
QString dateText(const QDate &date)
{
    return date.toString(QStringLiteral("dd/MM/yyyy"));
}

// The same day-month-year form with the clock to the second, used for the NEXTMATCH broadcasts. It
// has no milliseconds, which is why the moments given to a schedule are whole seconds.
QString dateTimeText(const QDateTime &when)
{
    return when.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

// A whole second at least `seconds` from now, so that the broadcast text shows it exactly.
QDateTime wholeSecondsFromNow(int seconds)
{
    // The extra second makes up for the fraction that the next line drops. Example: at
    // 10:00:00.700 with seconds 2, addSecs gives 10:00:03.700 and truncation gives 10:00:03, still
    // 2.3 seconds away.
    QDateTime when = QDateTime::currentDateTime().addSecs(seconds + 1);
    // Rebuilding the time from hour, minute and second alone zeroes the milliseconds, so
    // comparisons against nextMatch() and against text from dateTimeText can hold exactly.
    when.setTime(QTime(when.time().hour(), when.time().minute(), when.time().second()));
    return when;
}

// A catalogue date beyond the demo's sale days, so the test's lots are the only ones matched.
QDate testCatalogDate()
{
    // The tests put their lots on this date, the schedules take it as the catalogue date, and
    // quietSchedule takes the day after it as the next catalogue.
    return QDate::currentDate().addDays(70);
}

// The read-only views a grower's client holds open while bids and transactions change.
void registerTestProviders(kit::server::Server &server)
{
    // Provider over tblBids that clients open with a producer parameter; the tests open it as
    // grower 1001 or 1002 and watch rows change after matching or after a new bid.
    kit::server::Provider bids;
    bids.name = QStringLiteral("tstBids");
    bids.select = QStringLiteral(
        "SELECT bidid, bidsupplyid, bidproducerid, biduserid, bidamount, bidprice, bidactive FROM tblBids");
    bids.fields = {{QStringLiteral("bidid"), FieldType::AutoInc, 0, true},
                   {QStringLiteral("bidsupplyid"), FieldType::Integer},
                   {QStringLiteral("bidproducerid"), FieldType::Integer},
                   {QStringLiteral("biduserid"), FieldType::Integer},
                   {QStringLiteral("bidamount"), FieldType::Integer},
                   {QStringLiteral("bidprice"), FieldType::Float},
                   {QStringLiteral("bidactive"), FieldType::Integer}};
    // The producerid parameter is tied to the bidproducerid column, and openProvider sets both it
    // and a filter on that column, so each grower's set holds only bids on his own lots.
    bids.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("bidproducerid")}};
    // tblBids is named as the provider's table; matchingReachesOpenDataSets and
    // placedBidReachesOnlyItsGrower expect changes to this table to reach the sets that are open
    // on it.
    bids.tables = {QStringLiteral("tblBids")};
    server.addProvider(bids);

    kit::server::Provider transactions;
    transactions.name = QStringLiteral("tstTransactions");
    // Transactions are read through the VWTRANSACTIONS view, which supplies the producerid column
    // for the filter, while the table listed below is tblTransactions, where matching writes its
    // rows.
    transactions.select = QStringLiteral(
        "SELECT traid, trasupplyid, trabidid, traamount, traprice, producerid FROM VWTRANSACTIONS");
    transactions.fields = {{QStringLiteral("traid"), FieldType::AutoInc, 0, true},
                           {QStringLiteral("trasupplyid"), FieldType::Integer},
                           {QStringLiteral("trabidid"), FieldType::Integer},
                           {QStringLiteral("traamount"), FieldType::Integer},
                           {QStringLiteral("traprice"), FieldType::Float},
                           {QStringLiteral("producerid"), FieldType::Integer}};
    transactions.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("producerid")}};
    transactions.tables = {QStringLiteral("tblTransactions")};
    server.addProvider(transactions);
}

// One server with its sale day on a copy of the seeded database.
class Harness {
public:
    // Each harness works on its own copy of the template, so a test may insert lots, bids and
    // transactions without affecting the next test. Throws kit::Error when the copy fails or the
    // server cannot listen.
    Harness(const ScratchDatabase &seeded, const QString &path, const SaleDaySchedule &schedule)
    {
        // Removes any leftover file at the path, so the copy starts from the template alone.
        QFile::remove(path);
        if (!database.createCopy(seeded, path))
            throw kit::Error(QStringLiteral("cannot copy the seeded database: ") + database.errorString());
        // Opened on the copy's URL; the server and the sale day below are built on this
        // connection, so it must exist first.
        db.emplace(Database::open(database.url()));
        server = std::make_unique<kit::server::Server>(db->connectionName());
        // The sale day takes the server and the database by reference. It is created before the
        // log-on handler, which reads its logonValues on every log-on.
        saleDay = std::make_unique<SaleDay>(*server, *db, schedule);
        // Checks each log-on against the seeded users: the login name must exist, and the password
        // must be a fixed prefix followed by that name, the same rule logOn uses to build its
        // password.
        server->setLogonHandler([this](kit::server::Session &, const kit::server::LogonRequest &request) {
            kit::server::LogonAnswer answer;
            QSqlQuery user =
                db->exec(QStringLiteral("SELECT usrid, usrUserType, usrLevel, usrNewAcounttype FROM "
                                        "tblUsers WHERE usrloginname = ?"),
                         {request.user});
            // An unknown user or a wrong password gets LoginResult 1, and the answer is not marked
            // verified.
            if (!user.next() || request.password != QStringLiteral("Demo!") + request.user) {
                answer.params = {{QStringLiteral("LoginResult"), 1}};
                return answer;
            }
            auction::Actor actor;
            // The columns are read by position, in the order of the SELECT: id, user type, level,
            // account type.
            actor.userId = user.value(0).toLongLong();
            actor.userType = user.value(1).toInt();
            actor.level = user.value(2).toInt();
            actor.accountType = user.value(3).toInt();
            actor.loginName = request.user;
            answer.verified = true;
            answer.account = actor.toAccount();
            // The sale day's values come first and LoginResult 0 is added on top. The client
            // therefore sees the mode, the next match, the catalogue dates and the clocks in its
            // log-on parameters, as defaultCatalogueAndLogonValues checks.
            answer.params = saleDay->logonValues();
            answer.params.insert(QStringLiteral("LoginResult"), 0);
            return answer;
        });
        // The procedures and providers are registered before listen, so no client can reach a
        // server that lacks them.
        auction::registerTrading(*server, *db, *saleDay);
        auction::registerSupplyRequests(*server, *db, *saleDay);
        registerTestProviders(*server);
        // Listening comes last; logOn reads back the port it got through serverPort().
        if (!server->listen())
            throw kit::Error(QStringLiteral("cannot listen: ") + server->errorString());
    }

    // A logged-on client; every server text it receives is appended to `texts` when given.
    std::unique_ptr<kit::ClientSocket> logOn(const QString &user, QStringList *texts = nullptr)
    {
        // Each call opens a new connection, so a test may hold several at once, one per user.
        auto socket = std::make_unique<kit::ClientSocket>();
        socket->setPort(server->serverPort());
        socket->setUserName(user);
        socket->setPassword(QStringLiteral("Demo!") + user);
        // The slot is connected before open, so no text that arrives during or after log-on is
        // missed. The socket is the context object, so the connection ends with the socket, and
        // the list must outlive the socket.
        if (texts)
            QObject::connect(socket.get(), &kit::ClientSocket::serverText, socket.get(),
                             [texts](const QString &text) { texts->append(text); });
        socket->open();
        // Throws when the log-on is not confirmed within LongWaitMs, which includes the case of a
        // refused password.
        if (!socket->waitForLogon(LongWaitMs))
            throw kit::Error(QStringLiteral("log-on of %1 refused").arg(user));
        return socket;
    }

    // Inserts a lot with 100 per box and every descriptor column set to '1'. The defaults give an
    // auction lot that has been sent, with status 1, belonging to grower 1001. Example: boxes 10
    // gives spltotalamount 1000 and splboxesoriginal 10.
    qint64 insertLot(const QDate &sellDate, int boxes, double minimumPrice, int minimumQuantity,
                     bool auction = true, bool sent = true, int status = 1, qint64 producer = 1001)
    {
        // The bound values follow the placeholders in order. The two flags go in as 1 or 0, and
        // the minimum price goes into spltransactionprice.
        QSqlQuery q = db->exec(
            QStringLiteral(
                "INSERT INTO tblSupply (splproducerid, splboxes, splboxcontent, spltotalamount, "
                "splboxesoriginal, splcultivar, splsex, splsize, splcondition, splemballage, splstatus, "
                "spltransactionprice, splselldate, splauction, splsendtokvz, splminamount) "
                "VALUES (?, ?, 100, ?, ?, '1', '1', '1', '1', '1', ?, ?, ?, ?, ?, ?) RETURNING splid"),
            {producer, boxes, boxes * 100, boxes, status, minimumPrice,
             db->dateTimeValue(sellDate.startOfDay()), auction ? 1 : 0, sent ? 1 : 0, minimumQuantity});
        // RETURNING yields the new splid; 0 comes back when the insert gives no row.
        return q.next() ? q.value(0).toLongLong() : 0;
    }

    // Inserts a bid as the given buyer. Active 1 is an open bid; the tests pass other values, such
    // as 6, to set up a bid that matching must leave alone.
    qint64 insertBid(qint64 lot, qint64 buyer, double price, int amount, int minimum, int active = 1)
    {
        // INSERT ... SELECT takes the producer from the lot row, so bidproducerid always matches
        // the lot's grower; when there is no such lot, nothing is inserted.
        QSqlQuery q = db->exec(
            QStringLiteral("INSERT INTO tblBids (bidsupplyid, bidproducerid, biduserid, bidamount, bidprice, "
                           "bidminamount, bidactive, bidsendtokvz, bidDateTime) "
                           "SELECT splid, splproducerid, ?, ?, ?, ?, ?, 1, ? FROM tblSupply WHERE splid = ? "
                           "RETURNING bidid"),
            {buyer, amount, price, minimum, active, db->dateTimeValue(QDateTime::currentDateTime()), lot});
        // No returned row, as for a lot that does not exist, gives 0.
        return q.next() ? q.value(0).toLongLong() : 0;
    }

    // Single-value query on the harness's own connection, used by the tests to read counts and
    // columns straight from the database.
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        return db->scalar(sql, values);
    }

    // Declared after nothing that outlives it: the sale day goes first, then the server, then the database.
    ScratchDatabase database;
    // Empty until the constructor has copied the template; emplace then opens it.
    std::optional<Database> db;
    std::unique_ptr<kit::server::Server> server;
    std::unique_ptr<SaleDay> saleDay;
};

// Runs a stored procedure over the client's socket and returns the parameters as they stand after
// execution, from which the tests read @RETURN_VALUE. A refusal by the server arrives as a thrown
// kit::Error, which the tests catch to check its message and kind.
kit::Params exec(kit::ClientSocket &socket, const QString &name,
                 const QList<QPair<QString, QVariant>> &values = {})
{
    kit::ClientDataSet procedure;
    procedure.setSocket(&socket);
    procedure.setKind(kit::ClientDataSet::Kind::StoredProc);
    procedure.setName(name);
    // Names are set as given, including the leading @ that the procedures use; an empty list runs
    // the procedure with no parameters.
    for (const auto &value : values)
        procedure.params().set(value.first, value.second);
    procedure.execute();
    // The data set is local, so the parameters are returned by value before the data set is
    // destroyed.
    return procedure.params();
}

// Opens a provider as a live data set for one grower: both the producerid parameter and the filter
// restrict it to that grower. The caller owns the set and must keep it, and the socket it points
// to, alive while waiting for broadcast rows.
std::unique_ptr<kit::ClientDataSet> openProvider(kit::ClientSocket &socket, const QString &name,
                                                 qint64 producer, const QString &filterColumn)
{
    auto set = std::make_unique<kit::ClientDataSet>();
    set->setSocket(&socket);
    set->setKind(kit::ClientDataSet::Kind::Provider);
    set->setName(name);
    set->params().set(QStringLiteral("producerid"), producer);
    // Example: filterColumn "producerid" and producer 1001 give the filter text "producerid=1001".
    set->setProviderFilter(QStringLiteral("%1=%2").arg(filterColumn).arg(producer));
    set->open();
    return set;
}

// Moves the set's cursor to the row with the key and reads one field. A key that is not found
// gives an invalid QVariant, which converts to 0, so QTRY comparisons keep waiting instead of
// failing on a row that has not yet arrived.
QVariant valueOf(kit::ClientDataSet &set, const QString &keyField, qint64 key, const QString &field)
{
    if (!set.locate(keyField, key))
        return {};
    return set.fieldByName(field).value();
}

// A schedule whose matching moment does not come during the test unless the test asks for it.
SaleDaySchedule quietSchedule()
{
    // Schedule fields that are not set here keep their defaults.
    SaleDaySchedule schedule;
    // An hour ahead, with an hourly interval, so the timer never fires during a test; tests that
    // want a matching call matchNow.
    schedule.nextMatch = QDateTime::currentDateTime().addSecs(3600);
    schedule.matchInterval = 3600;
    // One second each, so after matchNow the sale day passes through matching and trading quickly
    // and soon returns to bid entry.
    schedule.matchingSeconds = 1;
    schedule.tradingSeconds = 1;
    schedule.catalogDate = testCatalogDate();
    schedule.nextCatalogDate = testCatalogDate().addDays(1);
    return schedule;
}

// Grants per bid for the four-bid setup on a 10-box lot: 6 and 3 boxes at 1.20, 5 at 1.10 with the
// given minimum, and 2 at 0.90. A third-bid minimum of 1 gives 6, 3, 1, 0; any other value gives
// 6, 3, 0, 0, so the fourth bid gets nothing in both lists. scheduleRunsModesAndBroadcastsInOrder
// passes 4.
QList<int> overviewGrants(int thirdMinimum)
{
    return thirdMinimum == 1 ? QList<int>{6, 3, 1, 0} : QList<int>{6, 3, 0, 0};
}

} // namespace

// Each slot builds its own harness on a fresh copy of the template, so no test depends on what
// another test left in the database; QtTest runs each slot that has a _data function once per row.
class TestSaleDay : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void scheduleRunsModesAndBroadcastsInOrder();
    void matchingAllocatesLikeTheOverview_data();
    void matchingAllocatesLikeTheOverview();
    void matchingReachesOpenDataSets();
    void salesAreGuarded();

    void dayWithoutSale_data();
    void dayWithoutSale();
    void saleDayCalendar_data();
    void saleDayCalendar();
    void defaultCatalogueAndLogonValues();

    void placeBid_data();
    void placeBid();
    void placedBidReachesOnlyItsGrower();
    void noBidsDuringMatching();
    void supplyRequest_data();
    void supplyRequest();

    void auctioneerOnly_data();
    void auctioneerOnly();
    void auctioneerCommands();

    void scheduleOptions_data();
    void scheduleOptions();

private:
    // Each call copies the template to a new file in the temporary directory, numbered by m_count:
    // db1.sqlite, db2.sqlite and so on.
    std::unique_ptr<Harness> harness(const SaleDaySchedule &schedule = quietSchedule())
    {
        return std::make_unique<Harness>(
            m_template, m_dir.filePath(QStringLiteral("db%1.sqlite").arg(++m_count)), schedule);
    }

    // Temporary directory for the template and all of its copies; it is removed with the test
    // object.
    QTemporaryDir m_dir;
    // Created and seeded once in initTestCase; every harness copies it.
    ScratchDatabase m_template;
    int m_count = 0;
};

// Runs once before all tests: creates the template in the temporary directory and loads the demo
// data into it.
void TestSaleDay::initTestCase()
{
    QVERIFY(m_dir.isValid());
    QVERIFY2(m_template.create(m_dir.filePath(QStringLiteral("template.sqlite"))),
             qPrintable(m_template.errorString()));
    {
        // The inner block closes this connection before any harness copies the file.
        Database db = Database::open(m_template.url());
        auction::seedDemo(db);
        // Fold the write-ahead log into the file so that a plain copy holds everything.
        if (db.driver() == Database::Driver::Sqlite)
            db.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
}

// Mode 1, the matching moment (2, MATCH), the trading period (3), back to 1 with the next moment: in this
// order and in these exact texts; the lot on the catalogue is allocated at the moment.
void TestSaleDay::scheduleRunsModesAndBroadcastsInOrder()
{
    // A live schedule rather than the quiet one: the moment comes about two seconds after start,
    // matching lasts one second and trading two, and the hourly interval puts the following moment
    // beyond the end of the test.
    SaleDaySchedule schedule;
    schedule.nextMatch = wholeSecondsFromNow(2);
    schedule.matchInterval = 3600;
    schedule.matchingSeconds = 1;
    schedule.tradingSeconds = 2;
    schedule.catalogDate = testCatalogDate();
    schedule.nextCatalogDate = testCatalogDate().addDays(3);
    auto h = harness(schedule);
    // Lot of 10 boxes at minimum price 1.00 on the catalogue date, with the four bids of
    // overviewGrants in the same order.
    const qint64 lot = h->insertLot(schedule.catalogDate, 10, 1.00, 0);
    const QList<qint64> bids = {h->insertBid(lot, 2001, 1.20, 6, 0), h->insertBid(lot, 2002, 1.20, 3, 0),
                                h->insertBid(lot, 2001, 1.10, 5, 4), h->insertBid(lot, 2002, 0.90, 2, 0)};

    QStringList texts;
    // The grower logs on before start, so texts holds the broadcasts that start sends as well as
    // those of the cycle.
    auto grower = h->logOn(QStringLiteral("1001"), &texts);
    // The spies are attached before start, so the first mode change is recorded too.
    QSignalSpy modes(h->saleDay.get(), &SaleDay::modeChanged);
    QSignalSpy matched(h->saleDay.get(), &SaleDay::matched);
    h->saleDay->start();
    QCOMPARE(h->saleDay->mode(), int(SaleDay::BiedingenIngave));
    QCOMPARE(h->saleDay->nextMatch(), schedule.nextMatch);

    const QStringList expected = {
        QStringLiteral("CATALOG;") + dateText(schedule.catalogDate),
        QStringLiteral("NEXTCATALOG;") + dateText(schedule.nextCatalogDate),
        QStringLiteral("APPMODE;1"),
        QStringLiteral("NEXTMATCH;") + dateTimeText(schedule.nextMatch),
        QStringLiteral("APPMODE;2"),
        QStringLiteral("MATCH;1"),
        QStringLiteral("APPMODE;3"),
        QStringLiteral("APPMODE;1"),
        QStringLiteral("NEXTMATCH;") + dateTimeText(schedule.nextMatch.addSecs(3600)),
    };
    // Waits until at least as many texts have arrived as are expected, then compares the whole
    // lists, so a missing, extra or reordered text fails.
    QTRY_VERIFY_WITH_TIMEOUT(texts.size() >= expected.size(), LongWaitMs);
    QCOMPARE(texts, expected);

    QList<int> seen;
    for (const QList<QVariant> &signal : modes)
        seen.append(signal.at(0).toInt());
    // modeChanged fires for each step: bid entry at start, then matching, trading, and bid entry
    // again.
    QCOMPARE(seen, (QList<int>{1, 2, 3, 1}));
    QCOMPARE(matched.size(), 1);
    // The argument of matched is 2 here, one per granted bid: the bids of 6 and 3 boxes.
    QCOMPARE(matched.first().at(0).toInt(), 2);
    // Back in bid entry, the moment has moved on by matchInterval, 3600 seconds.
    QCOMPARE(h->saleDay->nextMatch(), schedule.nextMatch.addSecs(3600));

    // With a third-bid minimum of 4 the grants are 6, 3, 0, 0. Each bid's transactions must add up
    // to its grant, and COALESCE makes a bid with no transactions count as 0.
    const QList<int> grants = overviewGrants(4);
    for (int i = 0; i < bids.size(); ++i)
        QCOMPARE(h->scalar(QStringLiteral(
                               "SELECT COALESCE(SUM(traamount), 0) FROM tblTransactions WHERE trabidid = ?"),
                           {bids.at(i)})
                     .toInt(),
                 grants.at(i));
    // 10 boxes less 6 and 3 leaves 1.
    QCOMPARE(h->scalar(QStringLiteral("SELECT splboxes FROM tblSupply WHERE splid = ?"), {lot}).toInt(), 1);
}

void TestSaleDay::matchingAllocatesLikeTheOverview_data()
{
    overviewAllocationData();
}

// The lot of the overview example, matched: the transactions are the function's grants; the other lots of the
// day (direct sale, not sent, switched-off bids) and other days stay as they were.
void TestSaleDay::matchingAllocatesLikeTheOverview()
{
    // thirdMinimum and granted come from overviewAllocationData, which this test shares with the
    // allocation tests.
    QFETCH(int, thirdMinimum);
    QFETCH(QList<int>, granted);
    auto h = harness();
    const QDate day = testCatalogDate();
    const qint64 lot = h->insertLot(day, OverviewLotBoxes, OverviewMinimumPrice, 0);
    // Buyer of each placed bid, in order; these are also the expected trabuyerid values.
    const QList<qint64> buyers = {2001, 2002, 3001, 2001};
    QList<qint64> bids;
    QList<auction::AllocationBid> preview;
    const QList<OverviewBid> placed = overviewBids(thirdMinimum);
    for (int i = 0; i < placed.size(); ++i) {
        const OverviewBid &b = placed.at(i);
        bids.append(h->insertBid(lot, buyers.at(i), b.price, b.amount, b.minimum));
        // The preview mirrors each inserted bid with its real id and the flag true, so that
        // allocate can be compared with the database result bid for bid.
        preview.append({bids.last(), b.price, b.amount, b.minimum, true});
    }
    // The highest price, but with bidactive 6; it is checked below to keep that value after
    // matching.
    const qint64 switchedOff = h->insertBid(lot, 2002, 9.99, 10, 0, 6);
    // Lots that share the day but are not for auction, are not sent (with status 0), or fall on
    // the next day; each one gets a bid at 5.00, and all must come through matching unchanged.
    const qint64 directLot = h->insertLot(day, 10, 0, 0, false);
    const qint64 directBid = h->insertBid(directLot, 2001, 5.00, 10, 0);
    const qint64 unsentLot = h->insertLot(day, 10, 0, 0, true, false, 0);
    const qint64 unsentBid = h->insertBid(unsentLot, 2001, 5.00, 10, 0);
    const qint64 otherDayLot = h->insertLot(day.addDays(1), 10, 0, 0);
    const qint64 otherDayBid = h->insertBid(otherDayLot, 2001, 5.00, 10, 0);
    // Counted before matching, so the new transactions can be counted without knowing how many the
    // seed holds.
    const qint64 before = h->scalar(QStringLiteral("SELECT COUNT(*) FROM tblTransactions")).toLongLong();

    // The matching takes place inside matchNow, so the mode checked right after is still Matching
    // and the rows below are already written.
    h->saleDay->start();
    QSignalSpy matched(h->saleDay.get(), &SaleDay::matched);
    h->saleDay->matchNow();
    QCOMPARE(h->saleDay->mode(), int(SaleDay::Matching));

    // The same bids passed through the allocation function alone must give the grants of the data
    // row, which ties matching in the database to the function.
    QCOMPARE(auction::allocate({10, 1.00, 0}, preview), granted);
    int expectedTransactions = 0;
    for (int i = 0; i < bids.size(); ++i) {
        QSqlQuery t = h->db->exec(
            QStringLiteral(
                "SELECT trasupplyid, trabuyerid, traamount, traprice, trastatus FROM tblTransactions "
                "WHERE trabidid = ?"),
            {bids.at(i)});
        const int active =
            h->scalar(QStringLiteral("SELECT bidactive FROM tblBids WHERE bidid = ?"), {bids.at(i)}).toInt();
        // A bid with no grant gets no transaction and stays active (1). A granted bid gets exactly
        // one transaction at its own price, with status 1, and its bidactive is set to 3.
        if (granted.at(i) == 0) {
            QVERIFY2(!t.next(), qPrintable(QStringLiteral("bid %1 got a transaction").arg(i + 1)));
            QCOMPARE(active, 1);
            continue;
        }
        ++expectedTransactions;
        QVERIFY(t.next());
        QCOMPARE(t.value(0).toLongLong(), lot);
        QCOMPARE(t.value(1).toLongLong(), buyers.at(i));
        QCOMPARE(t.value(2).toInt(), granted.at(i));
        QCOMPARE(t.value(3).toDouble(), placed.at(i).price);
        QCOMPARE(t.value(4).toInt(), 1);
        QVERIFY(!t.next());
        QCOMPARE(active, 3);
    }
    QCOMPARE(matched.size(), 1);
    // matched reports the number of transactions written, one per granted bid.
    QCOMPARE(matched.first().at(0).toInt(), expectedTransactions);
    int sold = 0;
    for (int n : granted)
        sold += n;
    // The lot loses exactly the boxes sold: 10 less the sum of the grants.
    QCOMPARE(h->scalar(QStringLiteral("SELECT splboxes FROM tblSupply WHERE splid = ?"), {lot}).toInt(),
             10 - sold);
    QCOMPARE(h->scalar(QStringLiteral("SELECT COUNT(*) FROM tblTransactions")).toLongLong(),
             before + expectedTransactions);
    // One logbook row of type 3 per transaction, keyed by the lot.
    QCOMPARE(h->scalar(QStringLiteral("SELECT COUNT(*) FROM tblLogboek WHERE logtype = 3 AND logpartij = ?"),
                       {lot})
                 .toInt(),
             expectedTransactions);
    // The bids that matching must pass over keep their state: 6 for the switched-off bid and 1 for
    // the others; their lots keep all 10 boxes.
    for (qint64 bid : {switchedOff, directBid, unsentBid, otherDayBid})
        QCOMPARE(h->scalar(QStringLiteral("SELECT bidactive FROM tblBids WHERE bidid = ?"), {bid}).toInt(),
                 bid == switchedOff ? 6 : 1);
    for (qint64 other : {directLot, unsentLot, otherDayLot})
        QCOMPARE(h->scalar(QStringLiteral("SELECT splboxes FROM tblSupply WHERE splid = ?"), {other}).toInt(),
                 10);

    // A second matching finds nothing new to grant.
    h->saleDay->matchNow();
    // The granted bids now have bidactive 3 and the rest still get nothing, so the second run
    // writes no transaction and reports 0.
    QCOMPARE(matched.size(), 2);
    QCOMPARE(matched.last().at(0).toInt(), 0);
}

// Every row the matching changes reaches the grower's open data sets after the commit.
void TestSaleDay::matchingReachesOpenDataSets()
{
    auto h = harness();
    const qint64 lot = h->insertLot(testCatalogDate(), 10, 1.00, 0);
    // 6 boxes at 1.20, and 5 at 1.10 with a minimum of 4, on 10 boxes: the first bid takes 6 and
    // the second the remaining 4, which meets its minimum, so two transactions result.
    const qint64 first = h->insertBid(lot, 2001, 1.20, 6, 0);
    const qint64 second = h->insertBid(lot, 2002, 1.10, 5, 4);
    h->saleDay->start();

    // Grower 1001 owns the lot. Both sets are opened before the matching, so the changes can only
    // reach them as broadcasts.
    auto grower = h->logOn(QStringLiteral("1001"));
    auto bids = openProvider(*grower, QStringLiteral("tstBids"), 1001, QStringLiteral("bidproducerid"));
    auto transactions =
        openProvider(*grower, QStringLiteral("tstTransactions"), 1001, QStringLiteral("producerid"));
    const int transactionsBefore = transactions->recordCount();
    QCOMPARE(valueOf(*bids, QStringLiteral("bidid"), first, QStringLiteral("bidactive")).toInt(), 1);

    h->saleDay->matchNow();
    // QTRY waits for the broadcast that sets the first bid to 3 and for the one that adds the two
    // transactions.
    QTRY_COMPARE_WITH_TIMEOUT(
        valueOf(*bids, QStringLiteral("bidid"), first, QStringLiteral("bidactive")).toInt(), 3, LongWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(transactions->recordCount(), transactionsBefore + 2, LongWaitMs);
    // Once the first changes have arrived, the second bid's change and its 4-box transaction are
    // checked without waiting.
    QCOMPARE(valueOf(*bids, QStringLiteral("bidid"), second, QStringLiteral("bidactive")).toInt(), 3);
    QVERIFY(transactions->locate(QStringLiteral("trabidid"), second));
    QCOMPARE(transactions->fieldByName(QStringLiteral("traamount")).asInteger(), 4);
}

void TestSaleDay::dayWithoutSale_data()
{
    // An interval of 0 selects the calendar schedule; 600 selects a schedule that repeats every
    // 600 seconds.
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<int>("mode");
    QTest::newRow("calendar schedule: closed today") << qint64(0) << int(SaleDay::Inactief);
    QTest::newRow("interval schedule runs on every day") << qint64(600) << int(SaleDay::BiedingenIngave);
}

// Today closed in the sale dates: the calendar schedule stays inactive and points at the next sale day.
void TestSaleDay::dayWithoutSale()
{
    QFETCH(qint64, interval);
    QFETCH(int, mode);
    // Only matchInterval is set; the next match and the catalogue dates are left for the sale day
    // to derive.
    SaleDaySchedule schedule;
    schedule.matchInterval = interval;
    auto h = harness(schedule);
    const QDate today = QDate::currentDate();
    // Today's rows are removed first, so the inactive row inserted next is the only row for today.
    h->db->exec(
        QStringLiteral("DELETE FROM tblSaleDates WHERE slddate >= ? AND slddate < ?"),
        {h->db->dateTimeValue(today.startOfDay()), h->db->dateTimeValue(today.addDays(1).startOfDay())});
    h->db->exec(QStringLiteral("INSERT INTO tblSaleDates (slddate, sldmessage, sldactive) VALUES (?, ?, 0)"),
                {h->db->dateTimeValue(today.startOfDay()), QStringLiteral("Onderhoud")});

    QStringList texts;
    // Logged on before start, so the APPMODE text that start sends is caught.
    auto client = h->logOn(QStringLiteral("2001"), &texts);
    h->saleDay->start();
    QCOMPARE(h->saleDay->mode(), mode);
    QCOMPARE(h->saleDay->logonValues().value(QStringLiteral("ServerMode")).toInt(), mode);
    QTRY_VERIFY_WITH_TIMEOUT(texts.contains(QStringLiteral("APPMODE;%1").arg(mode)), LongWaitMs);
    const QDateTime next = h->saleDay->nextMatch();
    // On either schedule the next moment lies in the future; on the calendar schedule it falls on
    // a later sale day at 11:00.
    QVERIFY(next > QDateTime::currentDateTime());
    if (interval == 0) {
        QVERIFY(next.date() > today);
        QVERIFY(h->saleDay->isSaleDay(next.date()));
        QCOMPARE(next.time(), QTime(11, 0));
    }
}

void TestSaleDay::saleDayCalendar_data()
{
    // weekday uses QDate::dayOfWeek numbering, from 1 for Monday to 7 for Sunday.
    QTest::addColumn<int>("weekday");
    QTest::addColumn<int>("rowActive"); // -1: no row
    QTest::addColumn<bool>("sale");
    QTest::newRow("weekday without a row") << 3 << -1 << true;
    QTest::newRow("weekday with an active row") << 3 << 1 << true;
    QTest::newRow("weekday closed") << 3 << 0 << false;
    // The rows set out the rules: a weekday is a sale day unless an inactive row closes it, a
    // Saturday without a row is not one, and a Sunday is not one even with an active row.
    QTest::newRow("saturday") << 6 << -1 << false;
    QTest::newRow("sunday even with an active row") << 7 << 1 << false;
}

void TestSaleDay::saleDayCalendar()
{
    QFETCH(int, weekday);
    QFETCH(int, rowActive);
    QFETCH(bool, sale);
    auto h = harness();
    // A day 120 days ahead is moved forward, by at most six days, to the wanted weekday.
    QDate day = QDate::currentDate().addDays(120);
    while (day.dayOfWeek() != weekday)
        day = day.addDays(1);
    // A value of -1 leaves the day without a row.
    if (rowActive >= 0)
        h->db->exec(QStringLiteral("INSERT INTO tblSaleDates (slddate, sldactive) VALUES (?, ?)"),
                    {h->db->dateTimeValue(day.startOfDay()), rowActive});
    QCOMPARE(h->saleDay->isSaleDay(day), sale);
}

// Without dates on the command line the catalogue is the next sale day after today and the next catalogue the
// sale day after that; the log-on answer carries them with the mode, the trading period and the clocks.
void TestSaleDay::defaultCatalogueAndLogonValues()
{
    // The catalogue dates are left unset, so the sale day derives them; tradingSeconds 61 checks
    // how the period is rounded to minutes.
    SaleDaySchedule schedule;
    schedule.tradingSeconds = 61;
    schedule.nextMatch = wholeSecondsFromNow(600);
    schedule.matchInterval = 900;
    auto h = harness(schedule);
    h->saleDay->start();
    const QDate today = QDate::currentDate();
    const QDate catalog = h->saleDay->catalogDate();
    const QDate next = h->saleDay->nextCatalogDate();
    QVERIFY(catalog > today);
    QVERIFY(next > catalog);
    QVERIFY(h->saleDay->isSaleDay(catalog));
    QVERIFY(h->saleDay->isSaleDay(next));
    for (QDate d = today.addDays(1); d < catalog; d = d.addDays(1))
        QVERIFY(!h->saleDay->isSaleDay(d));
    for (QDate d = catalog.addDays(1); d < next; d = d.addDays(1))
        QVERIFY(!h->saleDay->isSaleDay(d));
    // 61 seconds is reported as 2 minutes: part of a minute counts as a whole minute.
    QCOMPARE(h->saleDay->tradingPeriodMinutes(), 2);

    auto client = h->logOn(QStringLiteral("1001"));
    // These values reach the client through the log-on handler; every key checked here except
    // LoginResult comes from the sale day.
    const QVariantMap values = client->logonParameters();
    QCOMPARE(values.value(QStringLiteral("LoginResult")).toInt(), 0);
    QCOMPARE(values.value(QStringLiteral("ServerMode")).toInt(), int(SaleDay::BiedingenIngave));
    QCOMPARE(values.value(QStringLiteral("VerhandelPeriode")).toInt(), 2);
    // The exact comparison holds because the moment is made of whole seconds.
    QCOMPARE(values.value(QStringLiteral("NextMatch")).toDateTime(), schedule.nextMatch);
    // The dates go out as date-times at the start of the day.
    QCOMPARE(values.value(QStringLiteral("CatalogDate")).toDateTime(), catalog.startOfDay());
    QCOMPARE(values.value(QStringLiteral("NextCatalogDate")).toDateTime(), next.startOfDay());
    // ServerTime is the server clock at log-on; ten minutes of slack leaves room for slow runs.
    QVERIFY(
        qAbs(values.value(QStringLiteral("ServerTime")).toDateTime().secsTo(QDateTime::currentDateTime())) <
        600);
}

void TestSaleDay::placeBid_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("lot"); // open, unsent, soldout, inactive, missing
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("amount");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<QString>("refusal"); // part of the server's message; empty: accepted
    // denied marks refusals of the account itself, which arrive as a kit::Error of kind Denied;
    // refusals caused by the values are of another kind.
    QTest::addColumn<bool>("denied");

    const QString ok;
    // Buyers 2001 and 2002 and the commission agent 3001 may bid; grower 1001, auctioneer 5001 and
    // logistics 4001 are refused whatever the values.
    QTest::newRow("buyer") << "2001"
                           << "open" << 1.25 << 4 << 2 << ok << false;
    QTest::newRow("buyer, all boxes, no minimum") << "2002"
                                                  << "open" << 3.0 << 10 << 0 << ok << false;
    QTest::newRow("commission agent") << "3001"
                                      << "open" << 1.40 << 5 << 5 << ok << false;
    QTest::newRow("grower cannot bid") << "1001"
                                       << "open" << 1.25 << 4 << 2 << "niet beschikbaar" << true;
    QTest::newRow("auctioneer cannot bid") << "5001"
                                           << "open" << 1.25 << 4 << 2 << "niet beschikbaar" << true;
    QTest::newRow("logistics cannot bid") << "4001"
                                          << "open" << 1.25 << 4 << 2 << "niet beschikbaar" << true;
    // The price must be above zero and below an upper bound that 2e6 exceeds.
    QTest::newRow("price zero") << "2001"
                                << "open" << 0.0 << 4 << 2 << "prijs" << false;
    QTest::newRow("negative price") << "2001"
                                    << "open" << -1.0 << 4 << 2 << "prijs" << false;
    QTest::newRow("absurd price") << "2001"
                                  << "open" << 2e6 << 4 << 2 << "te hoog" << false;
    // The amount must be at least 1, and the minimum must lie between 0 and the amount.
    QTest::newRow("no boxes") << "2001"
                              << "open" << 1.25 << 0 << 0 << "aantal fusten" << false;
    QTest::newRow("minimum above amount") << "2001"
                                          << "open" << 1.25 << 4 << 5 << "minimum" << false;
    QTest::newRow("negative minimum") << "2001"
                                      << "open" << 1.25 << 4 << -1 << "minimum" << false;
    // 11 boxes on a lot of 10 are refused with a message that names the 10 boxes left.
    QTest::newRow("more boxes than the lot has") << "2001"
                                                 << "open" << 1.25 << 11 << 0 << "nog 10 fusten" << false;
    QTest::newRow("unknown lot") << "2001"
                                 << "missing" << 1.25 << 4 << 2 << "bestaat niet" << false;
    QTest::newRow("lot not sent") << "2001"
                                  << "unsent" << 1.25 << 4 << 2 << "niet naar de veiling" << false;
    QTest::newRow("lot sold out") << "2001"
                                  << "soldout" << 1.25 << 4 << 2 << "uitverkocht" << false;
    QTest::newRow("lot inactive") << "2001"
                                  << "inactive" << 1.25 << 4 << 2 << "niet actief" << false;
}

void TestSaleDay::placeBid()
{
    QFETCH(QString, user);
    QFETCH(QString, lot);
    QFETCH(double, price);
    QFETCH(int, amount);
    QFETCH(int, minimum);
    QFETCH(QString, refusal);
    QFETCH(bool, denied);
    auto h = harness();
    // Started with the quiet schedule, so the sale day is in bid entry while the bid is placed.
    h->saleDay->start();
    const QDate day = testCatalogDate();
    // One lot per case: the unsent lot has status 0, the sold-out lot 0 boxes and the inactive lot
    // status 2, while "missing" is an id that is expected to match no lot.
    const QHash<QString, qint64> lots = {
        {QStringLiteral("open"), h->insertLot(day, 10, 1.00, 0)},
        {QStringLiteral("unsent"), h->insertLot(day, 10, 1.00, 0, true, false, 0)},
        {QStringLiteral("soldout"), h->insertLot(day, 0, 1.00, 0)},
        {QStringLiteral("inactive"), h->insertLot(day, 10, 1.00, 0, true, true, 2)},
        {QStringLiteral("missing"), 999999}};
    const qint64 lotId = lots.value(lot);
    // Counted before the call, so a refused bid can be shown to leave tblBids as it was.
    const qint64 bidsBefore = h->scalar(QStringLiteral("SELECT COUNT(*) FROM tblBids")).toLongLong();
    auto client = h->logOn(user);

    const QList<QPair<QString, QVariant>> params = {{QStringLiteral("@SupplyID"), lotId},
                                                    {QStringLiteral("@Price"), price},
                                                    {QStringLiteral("@Amount"), amount},
                                                    {QStringLiteral("@MinAmount"), minimum}};
    // Each refusal throws kit::Error; if the call returns instead, QFAIL ends the row.
    if (!refusal.isEmpty()) {
        try {
            exec(*client, QStringLiteral("spPlaceBid"), params);
            QFAIL("the bid was accepted");
        } catch (const kit::Error &e) {
            QVERIFY2(e.message().contains(refusal, Qt::CaseInsensitive), qPrintable(e.message()));
            QCOMPARE(e.kind() == kit::Error::Kind::Denied, denied);
        }
        QCOMPARE(h->scalar(QStringLiteral("SELECT COUNT(*) FROM tblBids")).toLongLong(), bidsBefore);
        return;
    }

    const kit::Params out = exec(*client, QStringLiteral("spPlaceBid"), params);
    // The new bid's id comes back as @RETURN_VALUE.
    const qint64 bidId = out.byName(QStringLiteral("@RETURN_VALUE")).value.toLongLong();
    QVERIFY(bidId > 0);
    QSqlQuery row =
        h->db->exec(QStringLiteral("SELECT bidsupplyid, bidproducerid, biduserid, bidamount, bidprice, "
                                   "bidminamount, bidactive, bidsendtokvz, bidcommissionair, "
                                   "biddeliverycity, bidDateTime FROM tblBids WHERE bidid = ?"),
                    {bidId});
    QVERIFY(row.next());
    QCOMPARE(row.value(0).toLongLong(), lotId);
    // The producer comes from the lot, 1001, and the buyer id equals the login name read as a
    // number.
    QCOMPARE(row.value(1).toLongLong(), qint64(1001));
    QCOMPARE(row.value(2).toLongLong(), user.toLongLong());
    QCOMPARE(row.value(3).toInt(), amount);
    QCOMPARE(row.value(4).toDouble(), price);
    QCOMPARE(row.value(5).toInt(), minimum);
    // Stored as active and as sent.
    QCOMPARE(row.value(6).toInt(), 1);
    QCOMPARE(row.value(7).toInt(), 1);
    // bidcommissionair holds the agent's own id for 3001 and 0 for every other account.
    QCOMPARE(row.value(8).toLongLong(), user == QLatin1String("3001") ? qint64(3001) : qint64(0));
    QVERIFY(!row.value(9).toString().isEmpty());
    QVERIFY(Database::dateTimeFromValue(row.value(10)).isValid());
    // VWSUPPLY counts the single new bid on the lot.
    QCOMPARE(h->scalar(QStringLiteral("SELECT TotalBids FROM VWSUPPLY WHERE splid = ?"), {lotId}).toInt(), 1);
}

// The new bid is broadcast to the lot's grower holding his bids open, not to another grower.
void TestSaleDay::placedBidReachesOnlyItsGrower()
{
    auto h = harness();
    h->saleDay->start();
    // The lot belongs to grower 1001 explicitly, so none of these bids fall to 1002.
    const qint64 lot = h->insertLot(testCatalogDate(), 10, 1.00, 0, true, true, 1, 1001);
    auto grower = h->logOn(QStringLiteral("1001"));
    auto other = h->logOn(QStringLiteral("1002"));
    auto growerBids = openProvider(*grower, QStringLiteral("tstBids"), 1001, QStringLiteral("bidproducerid"));
    auto otherBids = openProvider(*other, QStringLiteral("tstBids"), 1002, QStringLiteral("bidproducerid"));
    const int growerBefore = growerBids->recordCount();
    const int otherBefore = otherBids->recordCount();
    // Counts rows that broadcasts apply to the other grower's set; the count must stay 0.
    QSignalSpy otherApplied(otherBids.get(), &kit::ClientDataSet::broadcastRowApplied);

    // The buyer logs on after both sets are open.
    auto buyer = h->logOn(QStringLiteral("2002"));
    const kit::Params out = exec(*buyer, QStringLiteral("spPlaceBid"),
                                 {{QStringLiteral("@SupplyID"), lot},
                                  {QStringLiteral("@Price"), 2.5},
                                  {QStringLiteral("@Amount"), 3},
                                  {QStringLiteral("@MinAmount"), 0}});
    const qint64 bidId = out.byName(QStringLiteral("@RETURN_VALUE")).value.toLongLong();
    // The grower's set grows by the new bid without being reopened.
    QTRY_COMPARE_WITH_TIMEOUT(growerBids->recordCount(), growerBefore + 1, LongWaitMs);
    QCOMPARE(valueOf(*growerBids, QStringLiteral("bidid"), bidId, QStringLiteral("biduserid")).toLongLong(),
             qint64(2002));

    // A round trip on the other grower's connection: any broadcast to it would have arrived before the reply.
    QVERIFY_THROWS_EXCEPTION(kit::Error, exec(*other, QStringLiteral("spPlaceBid"), {})); // a grower: refused
    // Delivers anything still queued before the counts are read.
    QCoreApplication::processEvents();
    QCOMPARE(otherBids->recordCount(), otherBefore);
    QCOMPARE(otherApplied.size(), 0);
}

void TestSaleDay::noBidsDuringMatching()
{
    auto h = harness();
    h->saleDay->start();
    const qint64 lot = h->insertLot(testCatalogDate(), 10, 1.00, 0);
    // Set directly on the sale day, without an auctioneer call.
    h->saleDay->setMode(SaleDay::Matching);
    auto buyer = h->logOn(QStringLiteral("2001"));
    const QList<QPair<QString, QVariant>> params = {{QStringLiteral("@SupplyID"), lot},
                                                    {QStringLiteral("@Price"), 2.0},
                                                    {QStringLiteral("@Amount"), 2},
                                                    {QStringLiteral("@MinAmount"), 0}};
    // Refused while matching; after the switch to trading the same call succeeds, so bids are
    // accepted in mode 3 as well.
    QVERIFY_THROWS_EXCEPTION(kit::Error, exec(*buyer, QStringLiteral("spPlaceBid"), params));
    h->saleDay->setMode(SaleDay::Verhandel);
    QVERIFY(exec(*buyer, QStringLiteral("spPlaceBid"), params)
                .byName(QStringLiteral("@RETURN_VALUE"))
                .value.toLongLong() > 0);
}

void TestSaleDay::supplyRequest_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("cultivar"); // empty: the demo's Strong Gold
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("boxes");
    // quality is a list of codes between semicolons; a list with a code that is not a number is
    // refused.
    QTest::addColumn<QString>("quality");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("buyer") << "2002"
                           << "" << 1.5 << 30 << ";10;21;"
                           << "";
    // Growers and the auctioneer are refused, as with bids.
    QTest::newRow("grower refused") << "1001"
                                    << "" << 1.5 << 30 << ""
                                    << "niet beschikbaar";
    QTest::newRow("auctioneer refused") << "5001"
                                        << "" << 1.5 << 30 << ""
                                        << "niet beschikbaar";
    QTest::newRow("unknown cultivar") << "2002"
                                      << "987654" << 1.5 << 30 << ""
                                      << "bestaat niet";
    QTest::newRow("no price") << "2002"
                              << "" << 0.0 << 30 << ""
                              << "prijs";
    QTest::newRow("no boxes") << "2002"
                              << "" << 1.5 << 0 << ""
                              << "fusten";
    QTest::newRow("quality not a code list") << "2002"
                                             << "" << 1.5 << 30 << "10;x;"
                                             << "kwaliteit";
}

void TestSaleDay::supplyRequest()
{
    QFETCH(QString, user);
    QFETCH(QString, cultivar);
    QFETCH(double, price);
    QFETCH(int, boxes);
    QFETCH(QString, quality);
    QFETCH(QString, refusal);
    auto h = harness();
    h->saleDay->start();
    // The cultivar row provides the default id and the crop and group values that the request must
    // copy.
    QSqlQuery strongGold = h->db->exec(QStringLiteral(
        "SELECT cltid, cltsexudb, cltdivisionudb FROM tblCultivars WHERE cltdescription = 'Strong Gold'"));
    QVERIFY(strongGold.next());
    // An empty column uses the demo cultivar's id; the unknown-cultivar row passes an id that
    // matches no row.
    if (cultivar.isEmpty())
        cultivar = strongGold.value(0).toString();
    const qint64 before = h->scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupplyRequest")).toLongLong();
    auto client = h->logOn(user);
    // Ten days ahead at midnight; compared exactly below.
    const QDateTime lastDelivery = QDate::currentDate().addDays(10).startOfDay();
    const QList<QPair<QString, QVariant>> params = {
        {QStringLiteral("@Cultivar"), cultivar},
        {QStringLiteral("@Size"), QStringLiteral("1")},
        {QStringLiteral("@Condition"), QStringLiteral("1")},
        {QStringLiteral("@Emballage"), QStringLiteral("1")},
        {QStringLiteral("@Quality"), quality},
        {QStringLiteral("@LastDeliveryDate"), lastDelivery},
        {QStringLiteral("@Price"), price},
        {QStringLiteral("@Location"), QStringLiteral("Kevelaer (DE)")},
        {QStringLiteral("@Fusten"), boxes},
        {QStringLiteral("@Inhoud"), 1000}};
    // Refusal rows must throw and leave the tblSupplyRequest count unchanged.
    if (!refusal.isEmpty()) {
        try {
            exec(*client, QStringLiteral("spInsertSupplyRequest"), params);
            QFAIL("the request was accepted");
        } catch (const kit::Error &e) {
            QVERIFY2(e.message().contains(refusal, Qt::CaseInsensitive), qPrintable(e.message()));
        }
        QCOMPARE(h->scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupplyRequest")).toLongLong(), before);
        return;
    }
    const qint64 id = exec(*client, QStringLiteral("spInsertSupplyRequest"), params)
                          .byName(QStringLiteral("@RETURN_VALUE"))
                          .value.toLongLong();
    QSqlQuery row = h->db->exec(
        QStringLiteral(
            "SELECT srquserid, srqcultivar, srqsex, srqdivision, srqsize, srqcondition, srqemballage, "
            "srqunit, srqquality, srqLastDeliveryDate, srqPrice, srqLocation, srqFusten, srqInhoud, "
            "srqstatus, srqPriceSupplier, srqrequestdate FROM tblSupplyRequest WHERE srqid = ?"),
        {id});
    QVERIFY(row.next());
    // srquserid holds the login name as given.
    QCOMPARE(row.value(0).toString(), user);
    QCOMPARE(row.value(1).toString(), cultivar);
    QCOMPARE(row.value(2).toString(), strongGold.value(1).toString()); // crop and group from the cultivar
    QCOMPARE(row.value(3).toString(), strongGold.value(2).toString());
    QCOMPARE(row.value(4).toString(), QStringLiteral("1"));
    QCOMPARE(row.value(5).toString(), QStringLiteral("1"));
    QCOMPARE(row.value(6).toString(), QStringLiteral("1"));
    // Unit 0, status 0 and supplier price 0 are filled in by the server, not passed by the caller.
    QCOMPARE(row.value(7).toString(), QStringLiteral("0"));
    QCOMPARE(row.value(8).toString(), quality);
    QCOMPARE(Database::dateTimeFromValue(row.value(9)), lastDelivery);
    QCOMPARE(row.value(10).toDouble(), price);
    QCOMPARE(row.value(11).toString(), QStringLiteral("Kevelaer (DE)"));
    QCOMPARE(row.value(12).toInt(), boxes);
    QCOMPARE(row.value(13).toInt(), 1000);
    QCOMPARE(row.value(14).toInt(), 0);
    QCOMPARE(row.value(15).toDouble(), 0.0);
    QVERIFY(Database::dateTimeFromValue(row.value(16)).isValid());
}

void TestSaleDay::auctioneerOnly_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QVariant>("value");
    const QVariant mode(3);
    // Two hours ahead, a moment that is otherwise acceptable, so any refusal comes from the
    // account alone.
    const QVariant when(QDateTime::currentDateTime().addSecs(7200));
    const QVariant text(QStringLiteral("Hallo"));
    // Four accounts, none of them the auctioneer 5001, times four commands gives sixteen rows;
    // spMatchNow takes no parameter, so its row has an empty name.
    for (const char *user : {"2001", "1001", "3001", "4001"}) {
        QTest::addRow("%s spSetServerMode", user) << user << "spSetServerMode"
                                                  << "@Mode" << mode;
        QTest::addRow("%s spSetNextMatch", user) << user << "spSetNextMatch"
                                                 << "@NextMatch" << when;
        QTest::addRow("%s spBroadcastText", user) << user << "spBroadcastText"
                                                  << "@Text" << text;
        QTest::addRow("%s spMatchNow", user) << user << "spMatchNow"
                                             << "" << QVariant();
    }
}

// The auctioneer's commands refuse every other account and change nothing.
void TestSaleDay::auctioneerOnly()
{
    QFETCH(QString, user);
    QFETCH(QString, procedure);
    QFETCH(QString, param);
    QFETCH(QVariant, value);
    auto h = harness();
    h->saleDay->start();
    // A lot with an open bid at 2.00, so a matching that ran would show up in tblTransactions.
    const qint64 lot = h->insertLot(testCatalogDate(), 10, 1.00, 0);
    h->insertBid(lot, 2001, 2.0, 4, 0);
    const QDateTime nextMatch = h->saleDay->nextMatch();
    QStringList texts;
    // texts catches any broadcast that a command getting through would send.
    auto client = h->logOn(user, &texts);
    QList<QPair<QString, QVariant>> params;
    if (!param.isEmpty())
        params.append({param, value});
    try {
        exec(*client, procedure, params);
        QFAIL("the command was accepted");
    } catch (const kit::Error &e) {
        // Every refusal here is of kind Denied, whatever the command and its value.
        QCOMPARE(e.kind(), kit::Error::Kind::Denied);
    }
    QCOMPARE(h->saleDay->mode(), int(SaleDay::BiedingenIngave));
    QCOMPARE(h->saleDay->nextMatch(), nextMatch);
    QCOMPARE(h->scalar(QStringLiteral("SELECT COUNT(*) FROM tblTransactions WHERE trasupplyid = ?"), {lot})
                 .toInt(),
             0);
    // Gives queued broadcasts a chance to arrive before the check that none came.
    QCoreApplication::processEvents();
    QVERIFY(texts.isEmpty());
}

void TestSaleDay::auctioneerCommands()
{
    auto h = harness();
    h->saleDay->start();
    const qint64 lot = h->insertLot(testCatalogDate(), 10, 1.00, 0);
    // The same four bids as in the schedule test, so matching grants 6 and 3.
    h->insertBid(lot, 2001, 1.20, 6, 0);
    h->insertBid(lot, 2002, 1.20, 3, 0);
    h->insertBid(lot, 2001, 1.10, 5, 4);
    h->insertBid(lot, 2002, 0.90, 2, 0);
    QStringList texts;
    // The buyer logs on after start, so texts begins empty and holds only what the commands cause.
    auto buyer = h->logOn(QStringLiteral("2001"), &texts);
    auto auctioneer = h->logOn(QStringLiteral("5001"));

    // Mode 3 is Verhandel; the mode is set at once and announced as APPMODE;3.
    exec(*auctioneer, QStringLiteral("spSetServerMode"), {{QStringLiteral("@Mode"), 3}});
    QCOMPARE(h->saleDay->mode(), int(SaleDay::Verhandel));
    QTRY_COMPARE_WITH_TIMEOUT(texts, QStringList{QStringLiteral("APPMODE;3")}, LongWaitMs);

    // Whole seconds, so the NEXTMATCH text can be compared exactly.
    const QDateTime when = wholeSecondsFromNow(7200);
    exec(*auctioneer, QStringLiteral("spSetNextMatch"), {{QStringLiteral("@NextMatch"), when}});
    QCOMPARE(h->saleDay->nextMatch(), when);
    QTRY_COMPARE_WITH_TIMEOUT(texts.last(), QStringLiteral("NEXTMATCH;") + dateTimeText(when), LongWaitMs);

    exec(*auctioneer, QStringLiteral("spBroadcastText"),
         {{QStringLiteral("@Text"), QStringLiteral("De veiling begint vandaag later")}});
    QTRY_COMPARE_WITH_TIMEOUT(texts.last(), QStringLiteral("De veiling begint vandaag later"), LongWaitMs);

    // Counted before the bad calls, so the broadcast check after the matching starts from here.
    const int before = int(texts.size());
    // Mode 4, a missing mode, a moment in the past and a blank text are each refused, and the mode
    // and moment set above stay as they were.
    for (const auto &bad : QList<QPair<QString, QPair<QString, QVariant>>>{
             {QStringLiteral("spSetServerMode"), {QStringLiteral("@Mode"), 4}},
             {QStringLiteral("spSetServerMode"), {QStringLiteral("@Mode"), QVariant()}},
             {QStringLiteral("spSetNextMatch"),
              {QStringLiteral("@NextMatch"), QDateTime::currentDateTime().addSecs(-60)}},
             {QStringLiteral("spBroadcastText"), {QStringLiteral("@Text"), QStringLiteral("  ")}}}) {
        QVERIFY_THROWS_EXCEPTION(kit::Error, exec(*auctioneer, bad.first, {bad.second}));
    }
    QCOMPARE(h->saleDay->mode(), int(SaleDay::Verhandel));
    QCOMPARE(h->saleDay->nextMatch(), when);

    // Returns the number of transactions written: 2.
    const kit::Params out = exec(*auctioneer, QStringLiteral("spMatchNow"));
    QCOMPARE(out.byName(QStringLiteral("@RETURN_VALUE")).value.toInt(), 2);
    // 6 plus 3 boxes sold.
    QCOMPARE(
        h->scalar(QStringLiteral("SELECT SUM(traamount) FROM tblTransactions WHERE trasupplyid = ?"), {lot})
            .toInt(),
        9);
    // The matching runs its course: trading for a second, then bid entry with the moment the auctioneer set.
    const QStringList after = {QStringLiteral("APPMODE;2"), QStringLiteral("MATCH;1"),
                               QStringLiteral("APPMODE;3"), QStringLiteral("APPMODE;1"),
                               QStringLiteral("NEXTMATCH;") + dateTimeText(when)};
    // The closing NEXTMATCH carries the auctioneer's moment unchanged, not that moment plus the
    // interval.
    QTRY_VERIFY_WITH_TIMEOUT(texts.size() >= before + after.size(), LongWaitMs);
    QCOMPARE(texts.mid(before), after);
    QCOMPARE(h->saleDay->mode(), int(SaleDay::BiedingenIngave));
}

void TestSaleDay::scheduleOptions_data()
{
    // Each valid row parses args and compares every schedule field; invalid rows only expect
    // fromOptions to throw.
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QDateTime>("nextMatch");
    QTest::addColumn<qint64>("interval");
    QTest::addColumn<int>("trading");
    QTest::addColumn<int>("matching");
    QTest::addColumn<QDate>("catalog");
    QTest::addColumn<QDate>("nextCatalog");
    QTest::addColumn<bool>("valid");

    const QDateTime none;
    // Without options: no next match, interval 0, 900 seconds of trading, 60 of matching, and no
    // catalogue dates.
    QTest::newRow("defaults") << QStringList{} << none << qint64(0) << 900 << 60 << QDate() << QDate()
                              << true;
    // Dates are accepted with the year either first or last, and the moment with a space before
    // the time.
    QTest::newRow("everything") << QStringList{"--next-match",        "2026-03-12 14:30:00",
                                               "--match-interval",    "120",
                                               "--trading-seconds",   "5",
                                               "--matching-seconds",  "0",
                                               "--catalog-date",      "2026-03-12",
                                               "--next-catalog-date", "13-03-2026"}
                                << QDateTime(QDate(2026, 3, 12), QTime(14, 30)) << qint64(120) << 5 << 0
                                << QDate(2026, 3, 12) << QDate(2026, 3, 13) << true;
    // --trading-minutes 3 becomes 180 seconds; the moment is in ISO form with a T and without
    // seconds.
    QTest::newRow("trading in minutes, ISO moment")
        << QStringList{"--trading-minutes", "3", "--next-match", "2026-03-12T09:15"}
        << QDateTime(QDate(2026, 3, 12), QTime(9, 15)) << qint64(0) << 180 << 60 << QDate() << QDate()
        << true;
    // A time given alone is taken on today's date.
    QTest::newRow("a time alone is today")
        << QStringList{"--next-match", "14:30"} << QDateTime(QDate::currentDate(), QTime(14, 30)) << qint64(0)
        << 900 << 60 << QDate() << QDate() << true;

    // The parser accepts each of these; fromOptions must throw for a word instead of a moment, an
    // impossible day, a negative or suffixed interval, zero trading, negative matching, trading
    // given twice, month 13, and a next catalogue on the catalogue date itself. Each row is named
    // after its arguments joined by spaces.
    for (const QStringList &bad :
         QList<QStringList>{{"--next-match", "morgen"},
                            {"--next-match", "2026-02-30 10:00:00"},
                            {"--match-interval", "-1"},
                            {"--match-interval", "10s"},
                            {"--trading-seconds", "0"},
                            {"--matching-seconds", "-5"},
                            {"--trading-seconds", "60", "--trading-minutes", "1"},
                            {"--catalog-date", "2026-13-01"},
                            {"--catalog-date", "2026-03-12", "--next-catalog-date", "2026-03-12"}})
        QTest::newRow(qPrintable(bad.join(u' ')))
            << bad << none << qint64(0) << 0 << 0 << QDate() << QDate() << false;
}

void TestSaleDay::scheduleOptions()
{
    QFETCH(QStringList, args);
    QFETCH(QDateTime, nextMatch);
    QFETCH(qint64, interval);
    QFETCH(int, trading);
    QFETCH(int, matching);
    QFETCH(QDate, catalog);
    QFETCH(QDate, nextCatalog);
    QFETCH(bool, valid);
    // addOptions declares the options on the parser, and fromOptions reads them back.
    QCommandLineParser parser;
    SaleDaySchedule::addOptions(parser);
    // The first element stands for the program name, which the parser skips.
    QVERIFY2(parser.parse(QStringList{QStringLiteral("kvz-server")} + args), qPrintable(parser.errorText()));
    if (!valid) {
        // Invalid values get past the parser and are caught only by fromOptions, as a kit::Error.
        QVERIFY_THROWS_EXCEPTION(kit::Error, SaleDaySchedule::fromOptions(parser));
        return;
    }
    const SaleDaySchedule schedule = SaleDaySchedule::fromOptions(parser);
    QCOMPARE(schedule.nextMatch, nextMatch);
    QCOMPARE(schedule.matchInterval, interval);
    QCOMPARE(schedule.tradingSeconds, trading);
    QCOMPARE(schedule.matchingSeconds, matching);
    QCOMPARE(schedule.catalogDate, catalog);
    QCOMPARE(schedule.nextCatalogDate, nextCatalog);
}

// The statements that sell stand on their own: a bid that is no longer active is not sold, and a lot never
// gives more boxes than it has, whatever the caller read before.
void TestSaleDay::salesAreGuarded()
{
    // The sale day is not started; the sale statements are called directly through the server's
    // write.
    auto h = harness();
    // 10 boxes, minimum price 0, minimum quantity 1, and one bid of 6 boxes at 20.00 by 2001.
    const qint64 lot = h->insertLot(testCatalogDate(), 10, 0, 1);
    const qint64 bid = h->insertBid(lot, 2001, 20.0, 6, 0);
    // The same sale each time; only the bid id is a parameter.
    const auto sale = [&](qint64 id) { return auction::Sale{lot, 1001, QVariant(), id, 2001, 6, 20.0}; };
    // Sold once, then not again; the second write path rolls back whole.
    h->server->write([&](kit::server::Context &context) {
        // First write: the 10 boxes become 4, and the bid is booked and set to 3.
        auction::lowerBoxes(context, lot, 6);
        auction::recordSale(context, *h->db, sale(bid), QStringLiteral("test"));
    });
    // The bid is no longer active, so recordSale throws; the 1 box lowered before it is rolled
    // back with it, leaving 4, not 3.
    QVERIFY_THROWS_EXCEPTION(kit::Error, h->server->write([&](kit::server::Context &context) {
        auction::lowerBoxes(context, lot, 1);
        auction::recordSale(context, *h->db, sale(bid), QStringLiteral("test"));
    }));
    // Taking 5 boxes from a lot of 4 throws.
    QVERIFY_THROWS_EXCEPTION(kit::Error, h->server->write([&](kit::server::Context &context) {
        auction::lowerBoxes(context, lot, 5);
    }));
    // End state: 4 boxes, one transaction, and the bid at 3.
    QCOMPARE(h->scalar(QStringLiteral("SELECT splboxes FROM tblSupply WHERE splid = ?"), {lot}).toInt(), 4);
    QCOMPARE(
        h->scalar(QStringLiteral("SELECT COUNT(*) FROM tblTransactions WHERE trabidid = ?"), {bid}).toInt(),
        1);
    QCOMPARE(h->scalar(QStringLiteral("SELECT bidactive FROM tblBids WHERE bidid = ?"), {bid}).toInt(), 3);
}

// Runs the tests with a QCoreApplication event loop, which the sockets, the timers and the QTRY
// waits need; no GUI is created.
QTEST_GUILESS_MAIN(TestSaleDay)
#include "tst_saleday.moc"
