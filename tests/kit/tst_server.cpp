/*
 * Qt Test suite that runs a kit server in-process and talks to it over loopback TCP through
 * RawPeer, against a fresh scratch SQLite file or PostgreSQL database for every test. init builds
 * the lots and items tables, seeds four lots (three for producer 1, one for producer 2) and two
 * items, then starts a Server carrying registerAll's providers, procedures, SQL data set and memo
 * source. Tests log on as "u<N>", send open, apply, exec, refresh and memo requests, and check the
 * replies, the database through scalar and snapshot, and the rows pushed to other sessions.
 * cleanup takes things down in reverse, the server before the statement cache and both before the
 * connection.
 */
#include "rawpeer.h"

#include "../auction/scratchdatabase.h"
#include "kit/error.h"
#include "kit/protocol.h"
#include "kit/server/server.h"
#include "kit/server/sqlcursor.h"
#include "kit/wire.h"
#include "kitdatabase.h"
#include "rawpeer.h"

#include <QCborArray>
#include <QCborStreamWriter>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSemaphore>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>
#include <QtTest>

using namespace kit;
using namespace kit::proto;
using kit::server::Context;
using kit::server::Server;
using kit::server::StatementCache;

// QTest data columns and QFETCH need these types registered with the meta-type system, since
// changesAreRefused and openIsRefused take a DeltaRow and a Params per row.
Q_DECLARE_METATYPE(kit::proto::DeltaRow)
Q_DECLARE_METATYPE(kit::Params)

namespace {

// One connection name shared by the test's own queries and by the Server, which is built on it, so
// both see the same database and the same transaction state.
const QString Connection = QStringLiteral("tst_server");
// The text registered for the SQL data set. Clients must send this text, up to case and white
// space, to open it; any other SQL is refused.
const QString LotView = QStringLiteral("SELECT * FROM LOTVIEW WITH (NOLOCK)");

// Same order as the columns of the lots table created in init and as LotColumn, so a Row decoded
// with these fields can be indexed by LotColumn. splid is the AutoInc column the database fills
// and the only one given the trailing flag.
const FieldDefs LotFields{
    {QStringLiteral("splid"), FieldType::AutoInc, 0, true},
    {QStringLiteral("splproducerid"), FieldType::Integer},
    {QStringLiteral("splproduct"), FieldType::String, 60},
    {QStringLiteral("splgrade"), FieldType::String, 4},
    {QStringLiteral("splstems"), FieldType::Integer},
    {QStringLiteral("splprice"), FieldType::Float},
    {QStringLiteral("splorganic"), FieldType::Boolean},
    {QStringLiteral("splsaleday"), FieldType::DateTime},
    {QStringLiteral("splphoto"), FieldType::Blob},
    {QStringLiteral("splnote"), FieldType::Memo},
};
// itmlot holds a splid by value; requireOwnLot uses it to decide who may change an item. Index 1
// in a Row is itmlot, which the items provider's row rule relies on.
const FieldDefs ItemFields{
    {QStringLiteral("itmid"), FieldType::AutoInc, 0, true},
    {QStringLiteral("itmlot"), FieldType::Integer},
    {QStringLiteral("itmname"), FieldType::String, 40},
    {QStringLiteral("itmqty"), FieldType::Integer},
};
// Row indexes for LotFields; reordering LotFields or the table's columns without this enum breaks
// every rows.at(Lot...) check.
enum LotColumn {
    LotId,
    LotProducer,
    LotProduct,
    LotGrade,
    LotStems,
    LotPrice,
    LotOrganic,
    LotSaleDay,
    LotPhoto,
    LotNote
};

// Has milliseconds, so comparing it after a round trip also checks that date-times keep sub-second
// precision.
const QDateTime SaleDay(QDate(2026, 3, 12), QTime(7, 30, 0, 250));
// The length is given explicitly so the embedded zero byte does not end the array early; the value
// is only compared byte for byte after a round trip.
const QByteArray PhotoBytes("\xff\xd8\xff\xe0\x00\x10JFIF\x00", 11);

// The producer number stored in the session's account by the log-on handler; a value that is not
// there converts to 0.
int producerOf(Context &context)
{
    return context.session().account().value(QStringLiteral("producer")).toInt();
}

// Reads the owner straight from the database inside the caller's context, so it sees changes made
// earlier in the same transaction; -1 stands for a lot with no row.
int lotProducer(Context &context, const QVariant &lot)
{
    const auto result =
        context.query(QStringLiteral("SELECT splproducerid FROM lots WHERE splid = ?"), {lot});
    return result.rows.isEmpty() ? -1 : result.rows.first().value(0).toInt();
}

// Shared ownership check for items, spBumpLot and the memo source; it throws a Denied error, which
// the server turns into an error reply of kind "denied".
void requireOwnLot(Context &context, const QVariant &lot)
{
    if (lotProducer(context, lot) != producerOf(context))
        throw Error(QStringLiteral("Lot %1 is not yours").arg(lot.toString()), Error::Kind::Denied);
}

// The registrations every test server carries.
void registerAll(Server &server)
{
    // Users "u<N>" with password "pw", checked as a password hash would be; other names are refused at once.
    server.setLogonHandler([](server::Session &, const server::LogonRequest &request) {
        // mid(1) drops the leading character and toInt must parse the rest whole: "u1" gives 1,
        // "admin" fails the parse and "u" alone gives an empty string that also fails.
        bool ok = false;
        const int producer = request.user.mid(1).toInt(&ok);
        if (!request.user.startsWith(u'u') || !ok)
            return server::LogonStep(server::LogonAnswer());
        // Two stages: check compares the password, then turns its result into the answer. Nothing
        // is filled unless matched, so a wrong password yields an unverified default answer.
        server::LogonStep step;
        // The password is captured by copy so the check does not depend on the request still
        // existing when it runs.
        step.check = [password = request.password] { return password == QLatin1String("pw"); };
        step.then = [producer](server::Session &, bool matched) {
            server::LogonAnswer answer;
            if (matched) {
                answer.verified = true;
                // account stays on the server for producerOf, while params are sent back to the
                // client; the logon test reads "producer" from the reply's params.
                answer.account = {{QStringLiteral("producer"), producer}};
                answer.params = {{QStringLiteral("producer"), producer}};
            }
            return answer;
        };
        return step;
    });

    // The writable provider of lots: its open needs a producerid parameter, which is applied to
    // splproducerid, the third element naming that column.
    server::Provider lots;
    lots.name = QStringLiteral("tblLots");
    lots.select = QStringLiteral("SELECT * FROM lots");
    lots.fields = LotFields;
    lots.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("splproducerid")}};
    lots.updateTable = QStringLiteral("lots");
    // Starts at 1 so that every column but splid is writable; a delta that changes splid is then
    // refused, as the "key change" test row shows.
    for (int i = 1; i < LotFields.size(); ++i)
        lots.writableColumns.append(LotFields.at(i).name);
    // Runs when the data set opens; a forged or absent producerid does not equal the session's
    // producer and is refused, as openIsRefused expects.
    lots.authorizeOpen = [](Context &context, const Params &params) {
        if (params.byName(QStringLiteral("producerid")).value.toInt() != producerOf(context))
            throw Error(QStringLiteral("Not your lots"), Error::Kind::Denied);
    };
    // before is null for an insert, so only the new values are checked then; for update and delete
    // the row as it stood is checked first.
    lots.authorizeRow = [](Context &context, const DeltaRow &delta, const Row *before) {
        const int own = producerOf(context);
        if (before && before->at(LotProducer).toInt() != own)
            throw Error(QStringLiteral("Not your lot"), Error::Kind::Denied);
        // Every key of current is compared without case, so a delta that spells splproducerid in
        // another case cannot slip a foreign producer number past the check.
        for (auto it = delta.current.cbegin(); it != delta.current.cend(); ++it)
            if (it.key().compare(QLatin1String("splproducerid"), Qt::CaseInsensitive) == 0 &&
                it.value().toInt() != own)
                throw Error(QStringLiteral("Not your producer number"), Error::Kind::Denied);
    };
    server.addProvider(lots);

    // Every lot, but a session reads only its own producer's rows.
    server::Provider mine;
    // Reads every lot with no parameter and hides other producers' rows through its read rule;
    // tables names lots so changes written to that table reach its data sets.
    mine.name = QStringLiteral("tblLotsOfMine");
    mine.select = QStringLiteral("SELECT * FROM lots");
    mine.fields = LotFields;
    mine.tables = QStringList{QStringLiteral("lots")};
    // Looks the column up by name in the fields it is given rather than by LotColumn, so it works
    // for whatever field list it is called with.
    mine.authorizeRead = [](Context &context, const FieldDefs &fields, const Row &row) {
        return row.at(fields.indexOf(QStringLiteral("splproducerid"))).toInt() == producerOf(context);
    };
    server.addProvider(mine);

    // No parameters and no read rule: any session reads every item, but a change passes only if
    // its lot belongs to the session's producer.
    server::Provider items;
    items.name = QStringLiteral("tblItems");
    items.select = QStringLiteral("SELECT * FROM items");
    items.fields = ItemFields;
    items.updateTable = QStringLiteral("items");
    items.writableColumns =
        QStringList{QStringLiteral("itmlot"), QStringLiteral("itmname"), QStringLiteral("itmqty")};
    items.authorizeRow = [](Context &context, const DeltaRow &delta, const Row *before) {
        // For an update or delete the lot comes from the row as it stood (index 1 is itmlot); for
        // an insert, with no row before, from the new values.
        requireOwnLot(context, before ? before->at(1) : delta.current.value(QStringLiteral("itmlot")));
    };
    server.addProvider(items);

    // Adds one stem to a lot the caller owns and returns the new count; with lot 1 seeded at 50
    // the result is 51, as procedureWritePathBroadcasts expects.
    server::Procedure bump;
    bump.name = QStringLiteral("spBumpLot");
    bump.params = {{QStringLiteral("@RETURN_VALUE"), FieldType::Integer, ParamDirection::Result},
                   {QStringLiteral("@splid"), FieldType::Integer, ParamDirection::Input}};
    bump.handler = [](Context &context, Params &params) {
        const QVariant lot = params.byName(QStringLiteral("@splid")).value;
        requireOwnLot(context, lot);
        // Each write in this file names the changed row with touch before it runs the UPDATE, so
        // the server can tell which rows to push to open data sets.
        context.touch(QStringLiteral("lots"), {{QStringLiteral("splid"), lot}});
        context.query(QStringLiteral("UPDATE lots SET splstems = splstems + 1 WHERE splid = ?"), {lot});
        // Read back after the update in the same context, so the result is the stored count after
        // the increment.
        params.set(
            QStringLiteral("@RETURN_VALUE"),
            context.query(QStringLiteral("SELECT splstems FROM lots WHERE splid = ?"), {lot}).rows[0][0]);
        return server::ProcResult{};
    };
    server.addProcedure(bump);

    // Exercises every parameter direction: the in-out text comes back upper-cased, the output blob
    // is the input date-time as UTF-8 text, the result is 7, and a three-row result set goes with
    // them.
    server::Procedure echo;
    echo.name = QStringLiteral("spEcho");
    echo.params = {{QStringLiteral("@RETURN_VALUE"), FieldType::Integer, ParamDirection::Result},
                   {QStringLiteral("@inDay"), FieldType::DateTime, ParamDirection::Input},
                   {QStringLiteral("@ioText"), FieldType::String, ParamDirection::InputOutput},
                   {QStringLiteral("@outBlob"), FieldType::Blob, ParamDirection::Output}};
    echo.handler = [](Context &, Params &params) {
        Param &text = params.byName(QStringLiteral("@ioText"));
        // The new value is stored before the rows are built, so each row below carries the
        // upper-cased text.
        text.setValue(text.asString().toUpper());
        params.set(QStringLiteral("@outBlob"),
                   params.byName(QStringLiteral("@inDay")).asDateTime().toString().toUtf8());
        params.set(QStringLiteral("@RETURN_VALUE"), 7);
        server::ProcResult result;
        result.fields = {{QStringLiteral("n"), FieldType::Integer}, {QStringLiteral("t"), FieldType::String}};
        // Rows (1, text), (2, text) and (3, text), matching the two result fields n and t.
        for (int i = 1; i <= 3; ++i)
            result.rows.append(Row{i, text.value});
        return result;
    };
    server.addProcedure(echo);

    // Writes, then throws; failingProcedureRollsBack shows the UPDATE is undone and the error text
    // reaches the client unchanged.
    server::Procedure failing;
    failing.name = QStringLiteral("spFailHalfway");
    failing.handler = [](Context &context, Params &) -> server::ProcResult {
        context.query(QStringLiteral("UPDATE lots SET splstems = 0"));
        throw Error(QStringLiteral("gave up"));
    };
    server.addProcedure(failing);

    // text is what a client sends to open this data set and sql what the server runs; clients
    // never send the sql itself.
    server::SqlDataSet view;
    view.text = LotView;
    view.sql = QStringLiteral("SELECT splid, splproducerid, splproduct FROM lots");
    view.fields = {{QStringLiteral("splid"), FieldType::Integer, 0, true},
                   {QStringLiteral("splproducerid"), FieldType::Integer},
                   {QStringLiteral("splproduct"), FieldType::String}};
    // Index 1 is splproducerid in this data set's three fields; the rule runs per row, so other
    // producers' rows are left out of replies and broadcasts.
    view.authorizeRead = [](Context &context, const FieldDefs &, const Row &row) {
        return row.at(1).toInt() == producerOf(context);
    };
    server.addSqlDataSet(view);

    // The only memo column clients may read is splnote of lots, keyed by splid; the check refuses
    // lots of other producers.
    server.addMemoSource({QStringLiteral("lots"), QStringLiteral("splid"), QStringLiteral("splnote"),
                          [](Context &context, const QVariant &key) { requireOwnLot(context, key); }});
}

// A raw peer that knows the users and the lots of these tests.
class Peer : public RawPeer {
public:
    using RawPeer::RawPeer;

    // Defaults the password to the one the log-on handler accepts, so loggedOn and most tests pass
    // only the user.
    QCborMap logon(const QString &user, const QString &password = QStringLiteral("pw"))
    {
        return RawPeer::logon(user, password);
    }

    // Opens tblLots with the producerid parameter; ds ties the open to a data-set number the
    // client chooses, and an empty filter reads every row the parameter allows.
    QCborMap openLots(int producer, std::optional<qint64> ds = std::nullopt, const QString &filter = {})
    {
        return open(QStringLiteral("tblLots"), producerParam(producer), ds, filter);
    }

    // A parameter list carrying only producerid, as tblLots expects; openIsRefused uses it to
    // build forged and extra-parameter cases.
    static Params producerParam(int producer)
    {
        return Params{
            Param{QStringLiteral("producerid"), FieldType::Integer, ParamDirection::Input, producer, true}};
    }
};

// original carries the key plus the value the client read, current only the new value; the server
// finds the row by the key and reports a conflict when the read value no longer matches.
DeltaRow updateDelta(const QVariantMap &key, const QString &field, const QVariant &from, const QVariant &to)
{
    DeltaRow delta;
    delta.op = DeltaRow::Op::Update;
    delta.original = key;
    delta.original.insert(field, from);
    delta.current.insert(field, to);
    return delta;
}

QVariantMap lotKey(int lot)
{
    return {{QStringLiteral("splid"), lot}};
}

// With ds the set names an open data set of the session; without it, provider names the provider
// directly. Tests that pass ds open the data set with that number first.
QCborMap deltaSet(const QList<DeltaRow> &deltas, std::optional<qint64> ds, const QString &provider = {})
{
    QCborMap set;
    if (ds)
        set[key::DataSet] = *ds;
    if (!provider.isEmpty())
        set[key::Name] = provider;
    QCborArray rows;
    for (const DeltaRow &delta : deltas)
        rows.append(encodeDelta(delta));
    set[key::Rows] = rows;
    return set;
}

// Defaults to LotFields since most replies here come from lot providers; pass ItemFields or
// decoded fields for other data.
QList<Row> rowsOf(const QCborMap &message, const FieldDefs &fields = LotFields)
{
    return decodeRows(message[key::Rows].toArray(), fields);
}

// How the read rule of the held provider (TestServer::addHeldProvider) behaves on a reader thread.
struct HeldReads {
    // Wait blocks the reader until the test releases gate, Fail refuses the read, Write tries a
    // change from a read.
    enum class Mode { Wait, Fail, Write };
    std::atomic<Mode> mode{Mode::Wait};
    // started tells the test a read has begun. gate is acquired and at once released again, so
    // after one release by the test every held read goes through.
    QSemaphore started, gate;
};

} // namespace

// Member order matters on destruction: the server is declared last and goes first, then the
// statement cache, the database and the directory, the same order cleanup uses.
class TestServer : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScratchDatabase> m_database;
    std::unique_ptr<StatementCache> m_statements;
    std::unique_ptr<Server> m_server;
    Server::Settings m_settings;

    // Looks the connection up by name on each call, so it stays valid after
    // connectionClosedAndReopened closes and reopens it.
    QSqlDatabase db() const { return QSqlDatabase::database(Connection); }
    static bool onPostgres() { return ScratchDatabase::onPostgres(); }

    // Reads one value straight from the database, past the server; a failed statement or an empty
    // result gives an invalid QVariant, so a check then fails instead of crashing.
    QVariant scalar(const QString &sql, const QVariantList &bindings = {}) const
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant &v : bindings)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return QVariant();
        return q.value(0);
    }

    // Values are bound through storedValue so seeded rows are stored the way the server stores its
    // own writes; statementsMatchQtsDriver compares the stored types of both.
    void exec(const QString &sql, const QVariantList &bindings = {})
    {
        QSqlQuery q(db());
        if (bindings.isEmpty()) { // PostgreSQL prepares no DDL
            QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
            return;
        }
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
        for (const QVariant &v : bindings)
            q.addBindValue(kit::server::storedValue(v));
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // Registrations come before listen so no client can reach a server that lacks them; port 0
    // lets the system pick a free port, which port reads back.
    void startServer()
    {
        m_server = std::make_unique<Server>(Connection, m_settings);
        registerAll(*m_server);
        QVERIFY(m_server->listen(QHostAddress::LocalHost, 0));
    }

    // The old server is destroyed first, so two Servers never hold the same connection at once;
    // changes to m_settings take effect only through a restart.
    void restartServer()
    {
        m_server.reset();
        startServer();
    }

    quint16 port() const { return m_server->serverPort(); }

    // A failed log-on only warns and still returns the peer, so the test then fails at its first
    // refused request.
    std::unique_ptr<Peer> loggedOn(const QString &user)
    {
        auto peer = std::make_unique<Peer>(port());
        const QCborMap reply = peer->logon(user);
        if (!reply[key::Verified].toBool())
            qWarning("log-on of %s failed", qPrintable(user));
        return peer;
    }

    // A provider of the lots whose read rule, on a reader thread, waits for the test, fails or tries to
    // write.
    std::shared_ptr<HeldReads> addHeldProvider()
    {
        // Shared with the read rule, which runs on a reader thread, so the state outlives this
        // call and the test can drive it; the server must already exist.
        auto held = std::make_shared<HeldReads>();
        server::Provider provider;
        provider.name = QStringLiteral("tblLotsHeld");
        provider.select = QStringLiteral("SELECT * FROM lots");
        provider.fields = LotFields;
        provider.tables = QStringList{QStringLiteral("lots")};
        provider.authorizeRead = [held](Context &context, const FieldDefs &, const Row &) {
            if (QThread::currentThread() == QCoreApplication::instance()->thread())
                return true; // a broadcast's check: never held
            // A single atomic load, since the test may set the mode from the main thread while a
            // reader runs the rule.
            switch (held->mode.load()) {
            case HeldReads::Mode::Wait:
                held->started.release();
                held->gate.acquire();
                held->gate.release();
                return true;
            case HeldReads::Mode::Fail:
                throw Error(QStringLiteral("refused"), Error::Kind::Denied);
            case HeldReads::Mode::Write:
                context.query(QStringLiteral("UPDATE lots SET splstems = 0"));
                return true;
            }
            return true;
        };
        m_server->addProvider(provider);
        return held;
    }

private slots:
    // Turns off the server's info messages so test output shows only warnings and failures.
    void initTestCase() { QLoggingCategory::setFilterRules(QStringLiteral("kit.server.info=false")); }

    // Each test gets its own directory and database, so no change made by one test is seen by the
    // next.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_database = std::make_unique<ScratchDatabase>();
        const QString file = m_dir->filePath(QStringLiteral("kit.db"));
        QVERIFY2(m_database->create(file), qPrintable(m_database->errorString()));
        QString why;
        // On PostgreSQL the scratch database's URL is opened, on SQLite the file.
        QVERIFY2(kittest::openDatabase(Connection, onPostgres() ? m_database->url() : file, &why),
                 qPrintable(why));
        QSqlDatabase database = db();
        if (onPostgres())
            exec(QStringLiteral("SET client_min_messages TO WARNING")); // no notices on stderr
        // Created before the server starts on the same connection; connectionClosedAndReopened
        // shows a second cache on one connection is refused.
        m_statements = std::make_unique<StatementCache>(database);
        // The tables and seed rows are made in one transaction and committed together before the
        // server starts.
        QVERIFY(database.transaction());
        // Maps a kit field type to each backend's column type, so the same CREATE TABLE works on
        // SQLite and PostgreSQL.
        const auto type = [](FieldType fieldType) { return kittest::columnType(fieldType, onPostgres()); };
        exec(QStringLiteral("CREATE TABLE lots (splid %1, splproducerid INTEGER NOT NULL, splproduct TEXT, "
                            "splgrade TEXT, splstems INTEGER, splprice %2, splorganic %3, splsaleday %4, "
                            "splphoto %5, splnote TEXT)")
                 .arg(type(FieldType::AutoInc), type(FieldType::Float), type(FieldType::Boolean),
                      type(FieldType::DateTime), type(FieldType::Blob)));
        exec(QStringLiteral("CREATE TABLE items (itmid %1, itmlot INTEGER, itmname TEXT, itmqty INTEGER)")
                 .arg(type(FieldType::AutoInc)));
        // On fresh tables the AutoInc keys come out as 1 to 4 for lots and 1 to 2 for items; tests
        // refer to lots and items by those numbers.
        const QString insert =
            QStringLiteral("INSERT INTO lots (splproducerid, splproduct, splgrade, splstems, splprice, "
                           "splorganic, splsaleday, splphoto, splnote) VALUES (?,?,?,?,?,?,?,?,?)");
        // Lot 1, producer 1, has every column filled, so
        // openProviderReturnsFieldsAndRowsOfEveryType can check each field type.
        exec(insert, {1, QStringLiteral("Tulipa 'Königin Wilhelmina' – 12/+"), QStringLiteral("A1"), 50, 12.5,
                      true, SaleDay, PhotoBytes, QStringLiteral("Bollen geplant op 1 november; één kuil")});
        // Lot 2, producer 1, leaves sale day, photo and note NULL, so null handling is checked on
        // it.
        exec(insert, {1, QStringLiteral("Narcis 'Tête-à-tête'"), QStringLiteral("A1"), 40, 0.75, false,
                      QVariant(), QVariant(), QVariant()});
        exec(insert, {1, QStringLiteral("Hyacint"), QStringLiteral("B2"), 30, 3.0, false, SaleDay, QVariant(),
                      QVariant()});
        // Lot 4 is the only lot of producer 2; tests use it as another producer's lot.
        exec(insert, {2, QStringLiteral("Krokus"), QStringLiteral("A1"), 20, 1.0, true, SaleDay, QVariant(),
                      QStringLiteral("not yours")});
        // Item 1 belongs to lot 1 with quantity 4; item 2 below belongs to lot 4, so u1 may not
        // change it.
        exec(QStringLiteral("INSERT INTO items (itmlot, itmname, itmqty) VALUES (1, 'doos', 4)"));
        exec(QStringLiteral("INSERT INTO items (itmlot, itmname, itmqty) VALUES (4, 'kist', 9)"));
        QVERIFY(database.commit());

        m_settings = Server::Settings();
        // A 1 MiB frame limit and a 4 MiB limit after inflating; replyPastTheLimitsIsRefused picks
        // a 3 MiB photo and a 5 MiB text to pass each one.
        m_settings.wire.maxFrame = 1024 * 1024;
        m_settings.wire.maxInflated = 4 * 1024 * 1024;
        startServer();
    }

    // The server and the statement cache use the connection, so they are destroyed before it is
    // closed and removed.
    void cleanup()
    {
        m_server.reset();
        m_statements.reset();
        QSqlDatabase::database(Connection).close();
        QSqlDatabase::removeDatabase(Connection);
        m_database.reset();
        m_dir.reset();
    }

    void logon_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("verified");
        QTest::newRow("accepted") << "u1"
                                  << "pw" << true;
        QTest::newRow("wrong password") << "u1"
                                        << "PW" << false;
        QTest::newRow("unknown user") << "admin"
                                      << "pw" << false;
    }

    // A verified log-on emits sessionLoggedOn once and leaves the session able to open its own
    // lots; a refused one emits nothing and the server closes the connection.
    void logon()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, verified);
        QSignalSpy logons(m_server.get(), &Server::sessionLoggedOn);
        Peer peer(port());
        const QCborMap reply = peer.logon(user, password);
        QVERIFY(reply[key::Ok].toBool());
        QCOMPARE(reply[key::Verified].toBool(), verified);
        QCOMPARE(logons.size(), verified ? 1 : 0);
        if (verified) {
            QCOMPARE(decodeValueMap(reply[key::Params].toMap()).value(QStringLiteral("producer")).toInt(), 1);
            QVERIFY(peer.openLots(1)[key::Ok].toBool());
        } else {
            // One attempt per connection: a refused one ends it.
            QTRY_VERIFY_WITH_TIMEOUT(!peer.isConnected(), 10000);
        }
    }

    // A server with no registrations: log-ons get an answer but none is verified.
    void withoutLogonHandlerEveryLogonIsRefused()
    {
        m_server.reset();
        m_server = std::make_unique<Server>(Connection, m_settings);
        // listen with no arguments, unlike startServer; port then reads whatever port the server
        // got.
        QVERIFY(m_server->listen());
        Peer peer(port());
        QCOMPARE(peer.logon(QStringLiteral("u1"))[key::Verified].toBool(), false);
    }

    void requestsBeforeLogonAreRefused_data()
    {
        QTest::addColumn<QString>("type");
        for (const QString &t :
             {type::Open, type::Exec, type::Apply, type::Applied, type::Refresh, type::Memo})
            QTest::newRow(qPrintable(t)) << t;
    }

    // Each request type sent before log-on is answered with a Denied error and the connection
    // stays open, so a later log-on still works on it.
    void requestsBeforeLogonAreRefused()
    {
        QFETCH(QString, type);
        Peer peer(port());
        QCborMap m;
        m[key::Type] = type;
        const QCborMap reply = peer.request(m);
        QCOMPARE(reply[key::Ok].toBool(), false);
        QCOMPARE(reply[key::ErrorKind].toString(), Error::kindName(Error::Kind::Denied));
        // The session stays usable: a log-on still works.
        QVERIFY(peer.logon(QStringLiteral("u1"))[key::Verified].toBool());
    }

    // u1 sees only producer 1's three lots; the reply's fields equal LotFields and each column
    // decodes to its declared type.
    void openProviderReturnsFieldsAndRowsOfEveryType()
    {
        auto peer = loggedOn(QStringLiteral("u1"));
        const QCborMap reply = peer->openLots(1);
        QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
        QCOMPARE(decodeFields(reply[key::Fields].toArray()), LotFields);
        const QList<Row> rows = rowsOf(reply);
        QCOMPARE(rows.size(), 3);
        const Row &first = rows.at(0);
        QCOMPARE(first.at(LotId).toLongLong(), 1);
        QCOMPARE(first.at(LotProducer).toLongLong(), 1);
        QCOMPARE(first.at(LotProduct).toString(), QStringLiteral("Tulipa 'Königin Wilhelmina' – 12/+"));
        QCOMPARE(first.at(LotGrade).toString(), QStringLiteral("A1"));
        QCOMPARE(first.at(LotStems).toLongLong(), 50);
        QCOMPARE(first.at(LotPrice).toDouble(), 12.5);
        // The type is checked as well as the value because the stored column may hold an integer;
        // the field type decides what the client gets.
        QCOMPARE(first.at(LotOrganic).typeId(), QMetaType::Bool);
        QCOMPARE(first.at(LotOrganic).toBool(), true);
        QCOMPARE(first.at(LotSaleDay).toDateTime(), SaleDay);
        QCOMPARE(first.at(LotPhoto).toByteArray(), PhotoBytes);
        QCOMPARE(first.at(LotNote).toString(), QStringLiteral("Bollen geplant op 1 november; één kuil"));
        const Row &second = rows.at(1);
        QCOMPARE(second.at(LotOrganic).toBool(), false);
        for (int column : {LotSaleDay, LotPhoto, LotNote})
            QVERIFY(second.at(column).isNull());
    }

    // The error kind names are the strings the server sends in ErrorKind: "denied" for rule
    // failures, "syntax" for malformed requests, "general" for an unknown provider.
    void openIsRefused_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<Params>("params");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("kind");
        QTest::newRow("forged producer") << "tblLots" << Peer::producerParam(2) << ""
                                         << "denied";
        QTest::newRow("no producer") << "tblLots" << Params() << ""
                                     << "denied";
        Params unknown = Peer::producerParam(1);
        // splid is not a declared parameter of tblLots, so the open is refused as a syntax error
        // even though producerid is right.
        unknown.append(Param{QStringLiteral("splid"), FieldType::Integer, ParamDirection::Input, 4, true});
        QTest::newRow("unknown parameter") << "tblLots" << unknown << ""
                                           << "syntax";
        QTest::newRow("unknown provider") << "tblNothing" << Peer::producerParam(1) << ""
                                          << "general";
        QTest::newRow("bad filter") << "tblLots" << Peer::producerParam(1) << "splgrade = "
                                    << "syntax";
        QTest::newRow("filter on unknown column") << "tblLots" << Peer::producerParam(1) << "secret = 1"
                                                  << "syntax";
    }

    // A refused open is only an error reply; the connection stays, unlike a refused log-on.
    void openIsRefused()
    {
        QFETCH(QString, provider);
        QFETCH(Params, params);
        QFETCH(QString, filter);
        QFETCH(QString, kind);
        auto peer = loggedOn(QStringLiteral("u1"));
        const QCborMap reply = peer->open(provider, params, std::nullopt, filter);
        QCOMPARE(reply[key::Ok].toBool(), false);
        QCOMPARE(reply[key::ErrorKind].toString(), kind);
        QVERIFY(peer->isConnected());
    }

    // Of producer 1's lots, lot 1 (A1, 50 stems) passes; lot 2 (A1, 40) fails the stems test and
    // lot 3 (B2) the grade test.
    void openWithProviderFilterReturnsMatchingRows()
    {
        auto peer = loggedOn(QStringLiteral("u1"));
        const QList<Row> rows =
            rowsOf(peer->openLots(1, 1, QStringLiteral("splgrade = 'A1' and splstems >= 45")));
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).at(LotId).toLongLong(), 1);
    }

    // An empty text is a value, not NULL: it is written as '' and matches '' as an original.
    void emptyTextIsNotNull()
    {
        // An update of lot 1's grade from "A1" to an empty string; the column must then be
        // non-NULL.
        auto peer = loggedOn(QStringLiteral("u1"));
        QVERIFY(peer->apply(QStringLiteral("empty-1"),
                            {deltaSet({updateDelta(lotKey(1), QStringLiteral("splgrade"),
                                                   QStringLiteral("A1"), QStringLiteral(""))},
                                      std::nullopt, QStringLiteral("tblLots"))})[key::Ok]
                    .toBool());
        QCOMPARE(scalar(QStringLiteral("SELECT splgrade IS NULL FROM lots WHERE splid = 1")).toInt(), 0);
        // An original of "" matches the stored empty text, so the second update is not a conflict.
        const QCborMap reply = peer->apply(QStringLiteral("empty-2"),
                                           {deltaSet({updateDelta(lotKey(1), QStringLiteral("splgrade"),
                                                                  QStringLiteral(""), QStringLiteral("B1"))},
                                                     std::nullopt, QStringLiteral("tblLots"))});
        QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
        QCOMPARE(scalar(QStringLiteral("SELECT splgrade FROM lots WHERE splid = 1")).toString(),
                 QStringLiteral("B1"));
    }

    // One apply with an insert, an update and a delete; the reply carries the row after each
    // change that leaves one, with Index giving the delta's position in the set.
    void insertUpdateDeleteReturnTheRowsAfterTheChange()
    {
        auto peer = loggedOn(QStringLiteral("u1"));
        QVERIFY(peer->openLots(1, 5)[key::Ok].toBool());

        DeltaRow insert;
        insert.op = DeltaRow::Op::Insert;
        insert.current = {
            {QStringLiteral("splid"), -1}, // the client's placeholder; the database assigns the key
            {QStringLiteral("splproducerid"), 1},
            {QStringLiteral("splproduct"), QStringLiteral("Allium 'Purple Sensation' ☘")},
            {QStringLiteral("splgrade"), QStringLiteral("A2")},
            {QStringLiteral("splprice"), 2.25},
            {QStringLiteral("splorganic"), true},
            {QStringLiteral("splsaleday"), SaleDay},
            {QStringLiteral("splphoto"), PhotoBytes},
            {QStringLiteral("splnote"), QVariant()}};
        // Lot 2 is read with price 0.75 and a NULL note; both originals must match for the update
        // to pass.
        DeltaRow update = updateDelta(lotKey(2), QStringLiteral("splprice"), 0.75, 0.8);
        update.original.insert(QStringLiteral("splnote"), QVariant());
        update.current.insert(QStringLiteral("splnote"), QStringLiteral("bijgewerkt"));
        DeltaRow remove;
        remove.op = DeltaRow::Op::Delete;
        remove.original = lotKey(3);

        // The deltas go through data set 5, opened above, so the reply's set names 5.
        const QCborMap reply = peer->apply(QStringLiteral("iud-1"), {deltaSet({insert, update, remove}, 5)});
        QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
        const QCborArray sets = reply[key::Sets].toArray();
        QCOMPARE(sets.size(), 1);
        QCOMPARE(sets.at(0).toMap()[key::DataSet].toInteger(), 5);
        const QCborArray rows = sets.at(0).toMap()[key::Rows].toArray();
        QCOMPARE(rows.size(), 2); // the insert and the update; a delete has no row after

        QCOMPARE(rows.at(0).toMap()[key::Index].toInteger(), 0);
        const Row inserted = decodeRow(rows.at(0).toMap()[key::Values].toArray(), LotFields);
        // Four lots were seeded, so the database gives the new row key 5 in place of the -1
        // placeholder.
        QCOMPARE(inserted.at(LotId).toLongLong(), 5);
        QCOMPARE(inserted.at(LotProduct).toString(), QStringLiteral("Allium 'Purple Sensation' ☘"));
        QCOMPARE(inserted.at(LotSaleDay).toDateTime(), SaleDay);
        QCOMPARE(inserted.at(LotPhoto).toByteArray(), PhotoBytes);
        // Not given in the insert, so the stored and returned value is NULL.
        QVERIFY(inserted.at(LotStems).isNull());

        QCOMPARE(rows.at(1).toMap()[key::Index].toInteger(), 1);
        const Row updated = decodeRow(rows.at(1).toMap()[key::Values].toArray(), LotFields);
        QCOMPARE(updated.at(LotId).toLongLong(), 2);
        QCOMPARE(updated.at(LotPrice).toDouble(), 0.8);
        QCOMPARE(updated.at(LotNote).toString(), QStringLiteral("bijgewerkt"));
        // Not part of the update, yet present in the reply: the reply carries the whole row as
        // stored after the change.
        QCOMPARE(updated.at(LotProduct).toString(), QStringLiteral("Narcis 'Tête-à-tête'"));

        QCOMPARE(scalar(QStringLiteral("SELECT splproduct FROM lots WHERE splid = 5")).toString(),
                 QStringLiteral("Allium 'Purple Sensation' ☘"));
        QCOMPARE(scalar(QStringLiteral("SELECT splprice FROM lots WHERE splid = 2")).toDouble(), 0.8);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM lots WHERE splid = 3")).toInt(), 0);
    }

    // Each row is one delta sent by u1 that must be refused with the given kind and change
    // nothing.
    void changesAreRefused_data()
    {
        QTest::addColumn<DeltaRow>("delta");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("kind");
        QTest::newRow("update of another producer's lot")
            << updateDelta(lotKey(4), QStringLiteral("splprice"), 1.0, 0.01) << "tblLots"
            << "denied";
        DeltaRow foreignDelete;
        foreignDelete.op = DeltaRow::Op::Delete;
        foreignDelete.original = lotKey(4);
        QTest::newRow("delete of another producer's lot") << foreignDelete << "tblLots"
                                                          << "denied";
        DeltaRow foreignInsert;
        foreignInsert.op = DeltaRow::Op::Insert;
        foreignInsert.current = {{QStringLiteral("splproducerid"), 2},
                                 {QStringLiteral("splproduct"), QStringLiteral("x")}};
        QTest::newRow("insert for another producer") << foreignInsert << "tblLots"
                                                     << "denied";
        QTest::newRow("move own lot to another producer")
            << updateDelta(lotKey(1), QStringLiteral("splproducerid"), 1, 2) << "tblLots"
            << "denied";
        // splid is not among the writable columns, so a change of the key is denied.
        QTest::newRow("key change") << updateDelta(lotKey(1), QStringLiteral("splid"), 1, 99) << "tblLots"
                                    << "denied";
        QTest::newRow("unknown field")
            << updateDelta(lotKey(1), QStringLiteral("splsecret"), 1, 2) << "tblLots"
            << "denied";
        // The check would read the first spelling and the database keep the last.
        DeltaRow twice = updateDelta(lotKey(1), QStringLiteral("splproducerid"), 1, 1);
        // Both spellings name the same column; the case-insensitive loop in tblLots' row rule sees
        // the "2" and refuses.
        twice.original.insert(QStringLiteral("SPLPRODUCERID"), 1);
        twice.current.insert(QStringLiteral("SPLPRODUCERID"), 2);
        QTest::newRow("field named twice in two cases") << twice << "tblLots"
                                                        << "denied";
        DeltaRow twiceOriginal = updateDelta(lotKey(1), QStringLiteral("splprice"), 12.5, 1.0);
        twiceOriginal.original.insert(QStringLiteral("SPLPRICE"), 99.0);
        QTest::newRow("original named twice") << twiceOriginal << "tblLots"
                                              << "denied";
        // Lot 1 holds 50 stems; an original of 49 shows the client read an older state.
        DeltaRow staleDelete;
        staleDelete.op = DeltaRow::Op::Delete;
        staleDelete.original = lotKey(1);
        staleDelete.original.insert(QStringLiteral("splstems"), 49);
        QTest::newRow("delete of a row changed since it was read") << staleDelete << "tblLots"
                                                                   << "conflict";
        // Item 2 belongs to lot 4 of producer 2.
        QTest::newRow("item of another producer's lot")
            << updateDelta({{QStringLiteral("itmid"), 2}}, QStringLiteral("itmqty"), 9, 1) << "tblItems"
            << "denied";
        QTest::newRow("stale original value")
            << updateDelta(lotKey(1), QStringLiteral("splprice"), 99.0, 1.0) << "tblLots"
            << "conflict";
        // Lot 1's note is not NULL, so an original of NULL is stale.
        QTest::newRow("stale null original")
            << updateDelta(lotKey(1), QStringLiteral("splnote"), QVariant(), QStringLiteral("x")) << "tblLots"
            << "conflict";
        DeltaRow missing;
        missing.op = DeltaRow::Op::Delete;
        // No lot has key 77, so there is no row to delete and the result is a conflict rather than
        // a denial.
        missing.original = lotKey(77);
        QTest::newRow("delete of a missing row") << missing << "tblLots"
                                                 << "conflict";
    }

    // snapshot is taken before log-on, so any write by the refused apply would show as a
    // difference.
    void changesAreRefused()
    {
        QFETCH(DeltaRow, delta);
        QFETCH(QString, provider);
        QFETCH(QString, kind);
        // Compared with the snapshot after the reply to show nothing of the refused apply reached
        // the tables.
        const QByteArray before = snapshot();
        auto peer = loggedOn(QStringLiteral("u1"));
        const QCborMap reply =
            peer->apply(QStringLiteral("refused"), {deltaSet({delta}, std::nullopt, provider)});
        QCOMPARE(reply[key::Ok].toBool(), false);
        QCOMPARE(reply[key::ErrorKind].toString(), kind);
        QCOMPARE(snapshot(), before);
    }

    // A delete names the values it read; with the same values it goes through.
    void deleteComparesTheOriginals()
    {
        auto peer = loggedOn(QStringLiteral("u1"));
        DeltaRow remove;
        remove.op = DeltaRow::Op::Delete;
        // Grade and photo are not named, so they are not compared; each value that is named
        // matches lot 3 as seeded.
        remove.original = {{QStringLiteral("splid"), 3},
                           {QStringLiteral("splproducerid"), 1},
                           {QStringLiteral("splproduct"), QStringLiteral("Hyacint")},
                           {QStringLiteral("splstems"), 30},
                           {QStringLiteral("splprice"), 3.0},
                           {QStringLiteral("splorganic"), false},
                           {QStringLiteral("splsaleday"), SaleDay},
                           {QStringLiteral("splnote"), QVariant()}};
        const QCborMap reply = peer->apply(QStringLiteral("delete-as-read"),
                                           {deltaSet({remove}, std::nullopt, QStringLiteral("tblLots"))});
        QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM lots WHERE splid = 3")).toInt(), 0);
    }

    // A map naming the same key twice is no change at all.
    void deltaWithARepeatedKeyIsMalformed()
    {
        // Built by hand with QCborStreamWriter because QCborMap would keep a single entry per key;
        // the current map names splstems twice with different values.
        QByteArray cbor;
        QCborStreamWriter writer(&cbor);
        writer.startMap(3);
        writer.append(key::Op);
        writer.append(QStringLiteral("u"));
        writer.append(key::Original);
        writer.startMap(2);
        writer.append(QStringLiteral("splid"));
        writer.append(1);
        writer.append(QStringLiteral("splstems"));
        writer.append(50);
        writer.endMap();
        writer.append(key::Current);
        writer.startMap(2);
        writer.append(QStringLiteral("splstems"));
        writer.append(1);
        writer.append(QStringLiteral("splstems"));
        writer.append(2);
        writer.endMap();
        writer.endMap();
        // decodeDelta gives no delta for such input, so it never reaches the server's rules.
        QVERIFY(!decodeDelta(QCborValue::fromCbor(cbor).toMap()));
    }

    // However many data sets a session holds on a provider with a read rule, the rule is asked once per
    // changed row for that session.
    void readRuleAskedOncePerSessionAndRow()
    {
        // Static so the captureless rule can count across calls; it is reset after the opens,
        // since each open also asks the rule once per row read.
        static int asked = 0;
        server::Provider counted;
        counted.name = QStringLiteral("tblLotsCounted");
        counted.select = QStringLiteral("SELECT * FROM lots");
        counted.fields = LotFields;
        counted.tables = QStringList{QStringLiteral("lots")};
        counted.authorizeRead = [](Context &context, const FieldDefs &fields, const Row &row) {
            ++asked;
            return row.at(fields.indexOf(QStringLiteral("splproducerid"))).toInt() == producerOf(context);
        };
        m_server->addProvider(counted);
        auto peer = loggedOn(QStringLiteral("u1"));
        // Twenty data sets, odd numbers with no filter and even ones with "splstems > N"; lot 1's
        // change from 50 to 51 is seen before and after for all of them.
        for (int ds = 1; ds <= 20; ++ds)
            QVERIFY(peer->open(counted.name, {}, ds,
                               ds % 2 ? QString() : QStringLiteral("splstems > %1").arg(ds))[key::Ok]
                        .toBool());
        asked = 0;
        m_server->write([](Context &context) {
            context.touch(QStringLiteral("lots"), lotKey(1));
            context.query(QStringLiteral("UPDATE lots SET splstems = 51 WHERE splid = 1"));
        });
        QVERIFY(peer->waitFor(type::Rows, 20));
        // One or two asks: the rule is checked against the row before and after the change, not
        // once per data set.
        QVERIFY2(asked >= 1 && asked <= 2, qPrintable(QString::number(asked))); // the row before and after
    }

    void readOnlyProviderRefusesChanges()
    {
        // No updateTable and no writable columns, so an apply through it is denied.
        server::Provider view;
        view.name = QStringLiteral("tblLotView");
        view.select = QStringLiteral("SELECT * FROM lots");
        view.fields = LotFields;
        m_server->addProvider(view);
        auto peer = loggedOn(QStringLiteral("u1"));
        const QCborMap reply = peer->apply(
            QStringLiteral("ro"),
            {deltaSet({updateDelta(lotKey(1), QStringLiteral("splstems"), 50, 1)}, std::nullopt, view.name)});
        QCOMPARE(reply[key::ErrorKind].toString(), QStringLiteral("denied"));
    }

    // Two sets in one apply: a valid price change and an item set whose update has a stale
    // quantity (5, while item 1 holds 4). The conflict must undo both.
    void conflictRollsBackTheWholeApply()
    {
        auto peer = loggedOn(QStringLiteral("u1"));
        QVERIFY(peer->openLots(1, 1)[key::Ok].toBool());
        const QByteArray before = snapshot();
        DeltaRow insertItem;
        insertItem.op = DeltaRow::Op::Insert;
        insertItem.current = {{QStringLiteral("itmlot"), 1},
                              {QStringLiteral("itmname"), QStringLiteral("tray")}};
        const QCborArray sets{deltaSet({updateDelta(lotKey(1), QStringLiteral("splprice"), 12.5, 13.0)}, 1),
                              deltaSet({insertItem, updateDelta({{QStringLiteral("itmid"), 1}},
                                                                QStringLiteral("itmqty"), 5, 6)},
                                       std::nullopt, QStringLiteral("tblItems"))};
        const QCborMap reply = peer->apply(QStringLiteral("multi-1"), sets);
        QCOMPARE(reply[key::Ok].toBool(), false);
        QCOMPARE(reply[key::ErrorKind].toString(), QStringLiteral("conflict"));
        const QString message = reply[key::Error].toString();
        // The error names the provider and the key of the failing row, so the client can tell
        // which change clashed.
        QVERIFY2(message.contains(QLatin1String("tblItems")) && message.contains(QLatin1String("itmid=1")),
                 qPrintable(message));
        QCOMPARE(snapshot(), before);

        // With the right original value the same change goes through, both sets at once.
        QCborArray fixed = sets;
        // Only the item set is replaced, with the right original 4; the lot set is the same one
        // that was undone before.
        fixed[1] = deltaSet(
            {insertItem, updateDelta({{QStringLiteral("itmid"), 1}}, QStringLiteral("itmqty"), 4, 6)},
            std::nullopt, QStringLiteral("tblItems"));
        const QCborMap ok = peer->apply(QStringLiteral("multi-2"), fixed);
        QVERIFY2(ok[key::Ok].toBool(), qPrintable(ok[key::Error].toString()));
        QCOMPARE(scalar(QStringLiteral("SELECT splprice FROM lots WHERE splid = 1")).toDouble(), 13.0);
        QCOMPARE(scalar(QStringLiteral("SELECT itmqty FROM items WHERE itmid = 1")).toInt(), 6);
        // Two seeded items plus "tray".
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM items")).toInt(), 3);
        const QCborArray itemRows = ok[key::Sets].toArray().at(1).toMap()[key::Rows].toArray();
        QCOMPARE(itemRows.size(), 2);
        // The key the database gave, not a count: PostgreSQL's sequence kept the number the rollback used.
        QCOMPARE(decodeRow(itemRows.at(0).toMap()[key::Values].toArray(), ItemFields).at(0).toLongLong(),
                 scalar(QStringLiteral("SELECT itmid FROM items WHERE itmname = 'tray'")).toLongLong());
    }

    // The row read before a change is shared by the checks and the broadcast: a second change of the same row
    // in one apply must still be checked against the first one's result, and others must get the last state.
    void sameRowTwiceInOneApply_data()
    {
        QTest::addColumn<int>("secondOriginal");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("second sees the first") << 55 << true;
        QTest::newRow("second from before the first") << 50 << false;
    }

    // A changes lot 1's stems twice and its note once in one apply. The second stems change passes
    // only when its original is the 55 the first one wrote. C watches through its own data set.
    void sameRowTwiceInOneApply()
    {
        QFETCH(int, secondOriginal);
        QFETCH(bool, accepted);
        auto a = loggedOn(QStringLiteral("u1"));
        auto c = loggedOn(QStringLiteral("u1"));
        QVERIFY(a->openLots(1, 1)[key::Ok].toBool());
        QVERIFY(c->openLots(1, 1)[key::Ok].toBool());
        const DeltaRow note = updateDelta(lotKey(1), QStringLiteral("splnote"),
                                          QStringLiteral("Bollen geplant op 1 november; één kuil"),
                                          QStringLiteral("twee kuilen"));
        const QCborMap reply =
            a->apply(QStringLiteral("twice"),
                     {deltaSet({updateDelta(lotKey(1), QStringLiteral("splstems"), 50, 55), note,
                                updateDelta(lotKey(1), QStringLiteral("splstems"), secondOriginal, 60)},
                               1)});
        QCOMPARE(reply[key::Ok].toBool(), accepted);
        // sync is done before pushed is read, so a push sent before it would already be in.
        QVERIFY(c->sync());
        if (!accepted) {
            QCOMPARE(reply[key::ErrorKind].toString(), QStringLiteral("conflict"));
            QCOMPARE(scalar(QStringLiteral("SELECT splstems FROM lots WHERE splid = 1")).toInt(), 50);
            // A refused apply pushes nothing at all, not even for the changes that passed before
            // the conflict.
            QCOMPARE(c->pushed.size(), 0);
            return;
        }
        const QCborArray rows = reply[key::Sets].toArray().at(0).toMap()[key::Rows].toArray();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(decodeRow(rows.at(0).toMap()[key::Values].toArray(), LotFields).at(LotStems).toInt(), 55);
        QCOMPARE(decodeRow(rows.at(2).toMap()[key::Values].toArray(), LotFields).at(LotStems).toInt(), 60);
        const QList<QCborMap> pushed = c->take(type::Rows);
        // One push with the last state of the row, the 60 stems and the new note together, not one
        // per delta.
        QCOMPARE(pushed.size(), 1);
        QCOMPARE(pushed.at(0)[key::Op].toString(), RowsUpsert);
        const QList<Row> sent = rowsOf(pushed.at(0));
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.at(0).at(LotStems).toInt(), 60);
        QCOMPARE(sent.at(0).at(LotNote).toString(), QStringLiteral("twee kuilen"));
    }

    // A statement that failed is prepared afresh, and the next use of the same text works.
    void cachedStatementAfterAnError()
    {
        const QSqlDatabase db = QSqlDatabase::database(Connection);
        const QString insert = QStringLiteral("INSERT INTO lots (splproducerid, splproduct) VALUES (?, ?)");
        // NULL into the NOT NULL splproducerid fails; the insert's statement must then be usable
        // again with good values.
        QVERIFY_THROWS_EXCEPTION(kit::Error,
                                 kit::server::runSql(db, insert, {QVariant(), QStringLiteral("x")}));
        const kit::server::SqlResult ok = kit::server::runSql(db, insert, {3, QStringLiteral("Iris")});
        QCOMPARE(ok.rowsAffected, 1);
        if (onPostgres())
            QVERIFY(!ok.lastInsertId.isValid()); // callers there use RETURNING
        else
            QCOMPARE(ok.lastInsertId.toLongLong(), 5);
        const QString select = QStringLiteral("SELECT splproduct FROM lots WHERE splproducerid = ?");
        // Asking for a field the select does not return throws; the same select with the right
        // field then works.
        QVERIFY_THROWS_EXCEPTION(
            kit::Error,
            kit::server::selectRows(db, select, {3}, {{QStringLiteral("nothere"), FieldType::String}}));
        const QList<Row> rows =
            kit::server::selectRows(db, select, {3}, {{QStringLiteral("splproduct"), FieldType::String}});
        QCOMPARE(rows, QList<Row>{{QStringLiteral("Iris")}});
    }

    // Statements run on SQLite's own API store, type and read every value as Qt's driver does: a row written
    // through runSql and one through a QSqlQuery hold the same stored type and read back alike both ways.
    void statementsMatchQtsDriver_data()
    {
        // Skipping in the data function skips every row of the test.
        if (onPostgres())
            QSKIP("SqlCursor calls SQLite's own API only on SQLite; on PostgreSQL it is Qt's driver itself");
        QTest::addColumn<QString>("declared");
        QTest::addColumn<QVariant>("value");
        QTest::newRow("integer") << "INTEGER" << QVariant(42);
        QTest::newRow("large integer") << "INTEGER" << QVariant(qint64(1) << 40);
        QTest::newRow("integer as text") << "INTEGER" << QVariant(QStringLiteral("17"));
        QTest::newRow("real") << "REAL" << QVariant(2.5);
        QTest::newRow("double") << "DOUBLE PRECISION" << QVariant(-0.125);
        QTest::newRow("numeric") << "NUMERIC(10,2)" << QVariant(12.75);
        QTest::newRow("boolean") << "BOOLEAN" << QVariant(true);
        QTest::newRow("text") << "TEXT" << QVariant(QStringLiteral("Tulipa 'Ré' ∑"));
        QTest::newRow("empty text") << "VARCHAR(20)" << QVariant(QString(""));
        QTest::newRow("null text") << "VARCHAR(20)" << QVariant(QString());
        QTest::newRow("null") << "TEXT" << QVariant();
        QTest::newRow("blob") << "BLOB" << QVariant(QByteArray("\x00\xff\x10", 3));
        QTest::newRow("date-time") << "TIMESTAMP"
                                   << QVariant(QDateTime(QDate(2024, 3, 1), QTime(6, 30, 15, 250)));
        QTest::newRow("no declared type") << "" << QVariant(7.5);
    }

    // Row 1 is written through QSqlQuery and row 2 through runSql with the same value; both must
    // have the same SQLite storage type, then read back alike both ways.
    void statementsMatchQtsDriver()
    {
        QFETCH(QString, declared);
        QFETCH(QVariant, value);
        const QSqlDatabase db = QSqlDatabase::database(Connection);
        exec(QStringLiteral("CREATE TABLE probe (id INTEGER PRIMARY KEY, v %1)").arg(declared));
        exec(QStringLiteral("INSERT INTO probe (id, v) VALUES (1, ?)"), {kit::server::storedValue(value)});
        const QString insert = QStringLiteral("INSERT INTO probe (id, v) VALUES (?, ?)");
        const kit::server::SqlResult written = kit::server::runSql(db, insert, {2, value});
        QCOMPARE(written.rowsAffected, 1);
        QCOMPARE(written.lastInsertId.toLongLong(), 2);
        QCOMPARE(scalar(QStringLiteral("SELECT typeof(v) FROM probe WHERE id = 2")),
                 scalar(QStringLiteral("SELECT typeof(v) FROM probe WHERE id = 1")));

        // Reads the column itself, a text expression and an integer expression, so both declared
        // and computed columns are compared.
        const QString select = QStringLiteral("SELECT v, v || '' AS t, id * 2 AS n FROM probe WHERE id = ?");
        for (const int id : {1, 2}) {
            QSqlQuery qt(db);
            QVERIFY(qt.prepare(select));
            qt.addBindValue(id);
            QVERIFY(qt.exec() && qt.next());
            const kit::server::SqlResult ours = kit::server::runSql(db, select, {id});
            QCOMPARE(ours.rows.size(), 1);
            for (int column = 0; column < 3; ++column) {
                // A null from Qt's driver can carry a type; it is compared as an invalid QVariant,
                // which is how runSql returns NULL.
                const QVariant expected = qt.value(column).isNull() ? QVariant() : qt.value(column);
                QCOMPARE(ours.rows.at(0).at(column), expected);
                QCOMPARE(ours.fields.at(column).name, qt.record().fieldName(column));
                QCOMPARE(ours.fields.at(column).type, fieldTypeOf(qt.record().field(column).metaType()));
            }
        }
    }

    // The same text with fewer values must not run with the values bound last time.
    void cachedStatementWithFewerValuesFails()
    {
        // Producer 1 has two A1 lots (1 and 2) and one B2 lot (3).
        const QSqlDatabase db = QSqlDatabase::database(Connection);
        const QString sql = QStringLiteral("SELECT splid FROM lots WHERE splproducerid = ? AND splgrade = ?");
        QCOMPARE(kit::server::runSql(db, sql, {1, QStringLiteral("A1")}).rows.size(), 2);
        // One value for two placeholders must throw rather than reuse "A1" bound by the previous
        // run.
        QVERIFY_THROWS_EXCEPTION(kit::Error, kit::server::runSql(db, sql, {1}));
        QCOMPARE(kit::server::runSql(db, sql, {1, QStringLiteral("B2")}).rows.size(), 1);
    }

    // A statement still being read when the same text runs again keeps its own rows.
    void cachedStatementUsedReentrantly()
    {
        // Qt's PostgreSQL driver streams a forward-only result, and the next statement on the connection
        // discards the rest; the kit reads every result whole before it runs another.
        if (onPostgres())
            QSKIP("a second statement while one is being read works on SQLite only");
        // Lots 1, 2 and 3 belong to producer 1, lot 4 to producer 2.
        const QSqlDatabase db = QSqlDatabase::database(Connection);
        const QString sql = QStringLiteral("SELECT splid FROM lots WHERE splproducerid = ? ORDER BY splid");
        QCOMPARE(kit::server::runSql(db, sql, {1}).rows.size(), 3); // now cached
        // acquire hands out the cached statement; while it is held, a second acquire of the same
        // text gives nothing.
        StatementCache::Entry *running = m_statements->acquire(db, sql, 1);
        QVERIFY(running);
        QVERIFY(!m_statements->acquire(db, sql, 1));
        kit::server::SqlCursor &cursor = StatementCache::cursorOf(running);
        cursor.exec({1});
        QVERIFY(cursor.next());
        QCOMPARE(cursor.value(0).toInt(), 1);
        // Runs the same text while the held cursor is mid-read; it gets its own statement, and the
        // held cursor still goes on to lot 2.
        const QList<Row> other = kit::server::runSql(db, sql, {2}).rows;
        QCOMPARE(other.size(), 1);
        QCOMPARE(other.at(0).at(0).toInt(), 4);
        QVERIFY(cursor.next());
        QCOMPARE(cursor.value(0).toInt(), 2);
        m_statements->release(running, false);
        // After release the statement is back in the cache and runs with all three rows.
        QCOMPARE(kit::server::runSql(db, sql, {1}).rows.size(), 3);
    }

    // A connection closed (its statements dropped first) and opened again prepares anew; a second cache on
    // one connection is refused.
    void connectionClosedAndReopened()
    {
        // Lot 4 is seeded as "Krokus"; its product is changed while the connection is closed and
        // reopened.
        QSqlDatabase db = QSqlDatabase::database(Connection);
        const QString sql = QStringLiteral("SELECT splproduct FROM lots WHERE splid = ?");
        QCOMPARE(kit::server::runSql(db, sql, {4}).rows.value(0).value(0).toString(),
                 QStringLiteral("Krokus"));
        QVERIFY(m_statements->size() > 0);
        // A second cache on a connection that already has one throws.
        QVERIFY_THROWS_EXCEPTION(kit::Error, StatementCache{db});
        // The server goes first because it uses the statement cache, and the cache before the
        // connection closes.
        m_server.reset();
        m_statements.reset();
        db.close();
        QVERIFY(db.open());
        if (onPostgres())
            exec(QStringLiteral("SET client_min_messages TO WARNING"));
        exec(QStringLiteral("UPDATE lots SET splproduct = 'Crocus' WHERE splid = 4"));
        // With no cache on the reopened connection, runSql still works and sees the change.
        QCOMPARE(kit::server::runSql(db, sql, {4}).rows.value(0).value(0).toString(),
                 QStringLiteral("Crocus"));
        // The new cache starts empty and fills on the next runSql.
        m_statements = std::make_unique<StatementCache>(db);
        QCOMPARE(m_statements->size(), 0);
        QCOMPARE(kit::server::runSql(db, sql, {4}).rows.value(0).value(0).toString(),
                 QStringLiteral("Crocus"));
        QCOMPARE(m_statements->size(), 1);
        // A server on the reopened connection works; u2 opens producer 2's lots through it.
        startServer();
        auto peer = loggedOn(QStringLiteral("u2"));
        QVERIFY(peer->openLots(2, 1)[key::Ok].toBool());
    }

    // Re-sending an apply with the same id returns the first reply and writes nothing more, even
    // after the server restarts.
    void repeatedApplyReturnsTheFirstReplyAndWritesOnce()
    {
        DeltaRow insert;
        insert.op = DeltaRow::Op::Insert;
        insert.current = {{QStringLiteral("splproducerid"), 1},
                          {QStringLiteral("splproduct"), QStringLiteral("Iris")}};
        const QCborArray sets{deltaSet({insert}, std::nullopt, QStringLiteral("tblLots"))};
        // Any fixed text serves as the apply id; it is only compared for equality.
        const QString applyId = QStringLiteral("{6f1c2a52-1d0e-4d5b-9a53-1f2b9e0f7c11}");
        auto countIris = [this] {
            return scalar(QStringLiteral("SELECT COUNT(*) FROM lots WHERE splproduct = 'Iris'")).toInt();
        };

        QCborMap first;
        {
            auto peer = loggedOn(QStringLiteral("u1"));
            first = peer->apply(applyId, sets);
            QVERIFY2(first[key::Ok].toBool(), qPrintable(first[key::Error].toString()));
            QCborMap again = peer->apply(applyId, sets);
            QCOMPARE(again[key::Sets], first[key::Sets]);
            QCOMPARE(countIris(), 1);
            QCborMap applied;
            applied[key::Type] = type::Applied;
            applied[key::ApplyId] = applyId;
            // The Applied request tells whether the id is known and committed without running the
            // apply.
            const QCborMap state = peer->request(applied);
            QCOMPARE(state[key::Known].toBool(), true);
            QCOMPARE(state[key::Committed].toBool(), true);
        }

        // The apply record survives the Server object, so a restart on the same database still
        // finds it.
        restartServer();
        auto peer = loggedOn(QStringLiteral("u1"));
        const QCborMap afterRestart = peer->apply(applyId, sets);
        QVERIFY(afterRestart[key::Ok].toBool());
        QCOMPARE(afterRestart[key::Sets], first[key::Sets]);
        QCOMPARE(countIris(), 1);
        // The id belongs to its account: another grower's apply with the same id is a new apply.
        auto other = loggedOn(QStringLiteral("u2"));
        DeltaRow otherInsert = insert;
        otherInsert.current.insert(QStringLiteral("splproducerid"), 2);
        QVERIFY(
            other->apply(applyId, {deltaSet({otherInsert}, std::nullopt, QStringLiteral("tblLots"))})[key::Ok]
                .toBool());
        QCOMPARE(countIris(), 2);
    }

    // An unknown id is not known; a failed apply is known and not committed, and its error names
    // the row.
    void appliedReportsUnknownAndFailedApplies()
    {
        auto peer = loggedOn(QStringLiteral("u1"));
        auto ask = [&](const QString &id) {
            QCborMap m;
            m[key::Type] = type::Applied;
            m[key::ApplyId] = id;
            return peer->request(m);
        };
        QCOMPARE(ask(QStringLiteral("never"))[key::Known].toBool(), false);
        // Lot 1 holds 50 stems, so an original of 1 is a conflict.
        const QCborMap failed = peer->apply(
            QStringLiteral("stale"), {deltaSet({updateDelta(lotKey(1), QStringLiteral("splstems"), 1, 2)},
                                               std::nullopt, QStringLiteral("tblLots"))});
        QCOMPARE(failed[key::Ok].toBool(), false);
        const QCborMap state = ask(QStringLiteral("stale"));
        QCOMPARE(state[key::Known].toBool(), true);
        QCOMPARE(state[key::Committed].toBool(), false);
        QVERIFY(state[key::Error].toString().contains(QLatin1String("splid=1")));
    }

    // A sends through data set 1. C (A1, data set 7) and A's own data set 2 get a push; B (B2) and
    // D (producer 2) get nothing. A's data set 1 has the apply's reply instead.
    void broadcastsFollowProviderFilters()
    {
        auto a = loggedOn(QStringLiteral("u1"));
        auto b = loggedOn(QStringLiteral("u1"));
        auto c = loggedOn(QStringLiteral("u1"));
        auto d = loggedOn(QStringLiteral("u2"));
        const QString gradeA1 = QStringLiteral("splgrade = 'A1'");
        QVERIFY(a->openLots(1, 1, gradeA1)[key::Ok].toBool());
        QVERIFY(a->openLots(1, 2, gradeA1)[key::Ok].toBool()); // another data set of the sender
        QVERIFY(b->openLots(1, 1, QStringLiteral("splgrade = 'B2'"))[key::Ok].toBool());
        QVERIFY(c->openLots(1, 7, gradeA1)[key::Ok].toBool());
        QVERIFY(d->openLots(2, 1)[key::Ok].toBool());

        const QCborMap reply =
            a->apply(QStringLiteral("bc-1"),
                     {deltaSet({updateDelta(lotKey(1), QStringLiteral("splstems"), 50, 55)}, 1)});
        QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));

        QTRY_COMPARE_WITH_TIMEOUT(c->pushed.size(), 1, 10000);
        const QCborMap pushed = c->take(type::Rows).value(0);
        QCOMPARE(pushed[key::DataSet].toInteger(), 7);
        QCOMPARE(pushed[key::Op].toString(), RowsUpsert);
        const QList<Row> rows = rowsOf(pushed);
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).at(LotId).toLongLong(), 1);
        QCOMPARE(rows.at(0).at(LotStems).toLongLong(), 55);
        QCOMPARE(rows.at(0).at(LotProduct).toString(), QStringLiteral("Tulipa 'Königin Wilhelmina' – 12/+"));

        QVERIFY(a->sync() && b->sync() && d->sync());
        const QList<QCborMap> toA = a->take(type::Rows);
        QCOMPARE(toA.size(), 1);
        QCOMPARE(toA.at(0)[key::DataSet].toInteger(), 2);
        QCOMPARE(b->pushed.size(), 0);
        QCOMPARE(d->pushed.size(), 0);

        // After a filter change B sees grade A1 rows; after closing C sees nothing.
        QCborMap filter;
        filter[key::Type] = type::Filter;
        filter[key::DataSet] = 1;
        filter[key::Filter] = gradeA1;
        b->send(filter);
        QCborMap close;
        close[key::Type] = type::Close;
        close[key::DataSet] = 7;
        c->send(close);
        QVERIFY(b->sync() && c->sync());
        QVERIFY(a->apply(QStringLiteral("bc-2"),
                         {deltaSet({updateDelta(lotKey(1), QStringLiteral("splstems"), 55, 56)}, 1)})[key::Ok]
                    .toBool());
        QVERIFY(b->waitFor(type::Rows));
        QCOMPARE(b->take(type::Rows).size(), 1);
        QVERIFY(c->sync());
        QCOMPARE(c->pushed.size(), 0);
    }

    // Reopening data set 1 replaces its filter, and a session that ends takes its data sets with
    // it; the server then holds one session.
    void reopenedAndClosedDataSetsLeaveNoTrace()
    {
        auto a = loggedOn(QStringLiteral("u1"));
        auto gone = loggedOn(QStringLiteral("u1"));
        QVERIFY(a->openLots(1, 1, QStringLiteral("splgrade = 'B2'"))[key::Ok].toBool());
        QVERIFY(a->openLots(1, 1, QStringLiteral("splgrade = 'A1'"))[key::Ok].toBool()); // replaces it
        QVERIFY(gone->openLots(1, 3)[key::Ok].toBool());
        gone.reset();
        QTRY_COMPARE(m_server->sessions().size(), 1);

        // Lot 1 leaves grade A1 for B2: the data set as reopened sees it go, as first opened it would not.
        m_server->write([](Context &context) {
            context.touch(QStringLiteral("lots"), lotKey(1));
            context.query(QStringLiteral("UPDATE lots SET splgrade = 'B2' WHERE splid = 1"));
        });
        QVERIFY(a->waitFor(type::Rows));
        QVERIFY(a->sync());
        const QList<QCborMap> pushed = a->take(type::Rows);
        QCOMPARE(pushed.size(), 1);
        // A delete because lot 1 leaves the A1 filter; the first B2 filter would have made it an
        // upsert.
        QCOMPARE(pushed.at(0)[key::Op].toString(), RowsDelete);
        QCOMPARE(pushed.at(0)[key::DataSet].toInteger(), 1);
        QCOMPARE(rowsOf(pushed.at(0)).size(), 1);
    }

    // A sees every lot of producer 1, B grade B2 and C grade A1; lot 2 moves from A1 to B2.
    void rowsLeavingAFilterArePushedAsDeletes()
    {
        auto a = loggedOn(QStringLiteral("u1"));
        auto b = loggedOn(QStringLiteral("u1"));
        auto c = loggedOn(QStringLiteral("u1"));
        QVERIFY(a->openLots(1, 1)[key::Ok].toBool());
        QVERIFY(b->openLots(1, 1, QStringLiteral("splgrade = 'B2'"))[key::Ok].toBool());
        QVERIFY(c->openLots(1, 1, QStringLiteral("splgrade = 'A1'"))[key::Ok].toBool());

        QVERIFY(a->apply(QStringLiteral("mv"),
                         {deltaSet({updateDelta(lotKey(2), QStringLiteral("splgrade"), QStringLiteral("A1"),
                                                QStringLiteral("B2"))},
                                   1)})[key::Ok]
                    .toBool());
        QTRY_COMPARE_WITH_TIMEOUT(c->pushed.size(), 1, 10000);
        QCOMPARE(c->pushed.at(0)[key::Op].toString(), RowsDelete);
        QCOMPARE(rowsOf(c->pushed.at(0)).at(0).at(LotId).toLongLong(), 2);
        QTRY_COMPARE_WITH_TIMEOUT(b->pushed.size(), 1, 10000);
        QCOMPARE(b->pushed.at(0)[key::Op].toString(), RowsUpsert);
        QCOMPARE(rowsOf(b->pushed.at(0)).at(0).at(LotGrade).toString(), QStringLiteral("B2"));
        b->pushed.clear();
        c->pushed.clear();

        // Lot 1 is A1, so its delete reaches C and not B.
        DeltaRow remove;
        remove.op = DeltaRow::Op::Delete;
        remove.original = lotKey(1);
        QVERIFY(a->apply(QStringLiteral("del"), {deltaSet({remove}, 1)})[key::Ok].toBool());
        QTRY_COMPARE_WITH_TIMEOUT(c->pushed.size(), 1, 10000);
        QCOMPARE(c->pushed.at(0)[key::Op].toString(), RowsDelete);
        QCOMPARE(rowsOf(c->pushed.at(0)).at(0).at(LotId).toLongLong(), 1);
        QVERIFY(b->sync());
        QCOMPARE(b->pushed.size(), 0);
    }

    // The insert reaches C only; A gets it in the apply's reply and D's data set holds producer
    // 2's lots.
    void insertReachesOtherSessionsOfThatProducer()
    {
        auto a = loggedOn(QStringLiteral("u1"));
        auto c = loggedOn(QStringLiteral("u1"));
        auto d = loggedOn(QStringLiteral("u2"));
        QVERIFY(a->openLots(1, 1)[key::Ok].toBool());
        QVERIFY(c->openLots(1, 1)[key::Ok].toBool());
        QVERIFY(d->openLots(2, 1)[key::Ok].toBool());
        DeltaRow insert;
        insert.op = DeltaRow::Op::Insert;
        insert.current = {{QStringLiteral("splproducerid"), 1},
                          {QStringLiteral("splproduct"), QStringLiteral("Iris")}};
        QVERIFY(a->apply(QStringLiteral("ins"), {deltaSet({insert}, 1)})[key::Ok].toBool());
        QTRY_COMPARE_WITH_TIMEOUT(c->pushed.size(), 1, 10000);
        QCOMPARE(rowsOf(c->pushed.at(0)).at(0).at(LotProduct).toString(), QStringLiteral("Iris"));
        QVERIFY(a->sync() && d->sync());
        QCOMPARE(a->pushed.size(), 0);
        QCOMPARE(d->pushed.size(), 0);
    }

    // C's data set is filtered to lot 1; the procedure name is sent in lower case and still found.
    void procedureWritePathBroadcasts()
    {
        auto a = loggedOn(QStringLiteral("u1"));
        auto c = loggedOn(QStringLiteral("u1"));
        QVERIFY(a->openLots(1, 1)[key::Ok].toBool());
        QVERIFY(c->openLots(1, 3, QStringLiteral("splid = 1"))[key::Ok].toBool());
        Params params{Param{QStringLiteral("@splid"), FieldType::Integer, ParamDirection::Input, 1, true}};
        const QCborMap reply = a->exec(QStringLiteral("spbumplot"), params);
        QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
        // Lot 1 is seeded at 50, so the bumped count is 51.
        QCOMPARE(
            decodeParams(reply[key::Params].toArray()).byName(QStringLiteral("@RETURN_VALUE")).asInteger(),
            51);
        // A procedure's changes reach every data set, the caller's too.
        for (Peer *peer : {a.get(), c.get()}) {
            QTRY_COMPARE_WITH_TIMEOUT(peer->pushed.size(), 1, 10000);
            QCOMPARE(rowsOf(peer->pushed.at(0)).at(0).at(LotStems).toLongLong(), 51);
        }
        // Authorization inside the procedure.
        params[0].value = 4;
        QCOMPARE(a->exec(QStringLiteral("spBumpLot"), params)[key::ErrorKind].toString(),
                 QStringLiteral("denied"));
    }

    void failingProcedureRollsBack()
    {
        // The snapshot is taken before the call; spFailHalfway's UPDATE of every lot's stems must
        // be undone.
        const QByteArray before = snapshot();
        auto a = loggedOn(QStringLiteral("u1"));
        const QCborMap reply = a->exec(QStringLiteral("spFailHalfway"), {});
        QCOMPARE(reply[key::Ok].toBool(), false);
        QCOMPARE(reply[key::Error].toString(), QStringLiteral("gave up"));
        QCOMPARE(snapshot(), before);
    }

    // A server job with no session: moving lot 3 to producer 2 pushes a delete to C, whose data
    // set holds producer 1's lots.
    void serverJobBroadcasts()
    {
        auto c = loggedOn(QStringLiteral("u1"));
        QVERIFY(c->openLots(1, 1)[key::Ok].toBool());
        m_server->write([](Context &context) {
            // QVERIFY inside the lambda returns from the lambda only; a failure is still recorded
            // for the test.
            QVERIFY(!context.hasSession());
            context.touch(QStringLiteral("lots"), lotKey(3));
            context.query(QStringLiteral("UPDATE lots SET splproducerid = 2 WHERE splid = 3"));
        });
        QTRY_COMPARE_WITH_TIMEOUT(c->pushed.size(), 1, 10000);
        QCOMPARE(c->pushed.at(0)[key::Op].toString(), RowsDelete);
        QCOMPARE(rowsOf(c->pushed.at(0)).at(0).at(LotId).toLongLong(), 3);
        // The second statement fails, write throws, and the first statement's change is undone.
        QVERIFY_THROWS_EXCEPTION(Error, m_server->write([](Context &context) {
            context.query(QStringLiteral("UPDATE lots SET splstems = 0"));
            context.query(QStringLiteral("INSERT INTO nosuchtable VALUES (1)"));
        }));
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM lots WHERE splstems = 0")).toInt(), 0);
    }

    // Both sessions use tblLotsOfMine; its read rule decides per session what they see in replies
    // and pushes.
    void readHookHidesRowsInOpenAndBroadcasts()
    {
        auto a = loggedOn(QStringLiteral("u1"));
        auto b = loggedOn(QStringLiteral("u2"));
        const QString mine = QStringLiteral("tblLotsOfMine");
        const auto ids = [](const QCborMap &message) {
            QList<qint64> list;
            for (const Row &row : rowsOf(message))
                list.append(row.at(LotId).toLongLong());
            return list;
        };
        const QCborMap openA = a->open(mine, {}, 1);
        QVERIFY2(openA[key::Ok].toBool(), qPrintable(openA[key::Error].toString()));
        QCOMPARE(ids(openA), (QList<qint64>{1, 2, 3}));
        // B's filter leaves only A1 rows; of producer 2's lots that is lot 4.
        const QCborMap openB = b->open(mine, {}, 1, QStringLiteral("splgrade = 'A1'"));
        QCOMPARE(ids(openB), (QList<qint64>{4}));

        // Both subscriptions are equal but for the session: lot 1 reaches only its producer.
        m_server->write([](Context &context) {
            context.touch(QStringLiteral("lots"), lotKey(1));
            context.query(QStringLiteral("UPDATE lots SET splstems = 51 WHERE splid = 1"));
        });
        QVERIFY(a->waitFor(type::Rows));
        QVERIFY(b->sync());
        QCOMPARE(b->pushed.size(), 0);
        const QList<QCborMap> toA = a->take(type::Rows);
        QCOMPARE(toA.size(), 1);
        QCOMPARE(toA.at(0)[key::Op].toString(), RowsUpsert);
        QCOMPARE(ids(toA.at(0)), (QList<qint64>{1}));

        // A row that changes hands leaves one session (a delete) and reaches the other (an upsert).
        m_server->write([](Context &context) {
            context.touch(QStringLiteral("lots"), lotKey(2));
            context.query(QStringLiteral("UPDATE lots SET splproducerid = 2 WHERE splid = 2"));
        });
        QVERIFY(a->waitFor(type::Rows));
        QVERIFY(b->waitFor(type::Rows));
        const QList<QCborMap> leftA = a->take(type::Rows);
        QCOMPARE(leftA.size(), 1);
        QCOMPARE(leftA.at(0)[key::Op].toString(), RowsDelete);
        QCOMPARE(ids(leftA.at(0)), (QList<qint64>{2}));
        const QList<QCborMap> reachedB = b->take(type::Rows);
        QCOMPARE(reachedB.size(), 1);
        QCOMPARE(reachedB.at(0)[key::Op].toString(), RowsUpsert);
        QCOMPARE(ids(reachedB.at(0)), (QList<qint64>{2}));

        // A change to a row the session may not read sends it nothing, not even a delete.
        m_server->write([](Context &context) {
            context.touch(QStringLiteral("lots"), lotKey(4));
            context.query(QStringLiteral("UPDATE lots SET splgrade = 'B2' WHERE splid = 4"));
        });
        QVERIFY(b->waitFor(type::Rows));
        // Lot 4 leaves B's A1 filter, so B gets a delete while A gets nothing.
        QCOMPARE(b->take(type::Rows).at(0)[key::Op].toString(), RowsDelete);
        QVERIFY(a->sync());
        QCOMPARE(a->pushed.size(), 0);
        // A fresh open shows lot 2 gone to producer 2.
        QCOMPARE(ids(a->open(mine, {}, 2)), (QList<qint64>{1, 3}));
    }

    void longReadHoldsUpOnlyItsSession()
    {
        // A's open blocks on a reader; B must still be served and be able to commit while it
        // waits.
        const std::shared_ptr<HeldReads> held = addHeldProvider();
        auto a = loggedOn(QStringLiteral("u1"));
        auto b = loggedOn(QStringLiteral("u1"));
        // Cleared so received holds, in order, only what arrives from here on.
        a->received.clear(); // the log-on's reply
        const qint64 openId = a->post(Peer::openMessage(QStringLiteral("tblLotsHeld"), {}, 7));
        QVERIFY(QTest::qWaitFor([&] { return held->started.available() > 0; }, 10000));
        // Posted behind the blocked open; it must wait for the open's reply.
        const qint64 syncId = a->post(Peer::syncMessage());

        // The other session is answered and commits while the read runs.
        QVERIFY(b->openLots(1, 1)[key::Ok].toBool());
        const QCborMap applied =
            b->apply(QStringLiteral("held-1"),
                     {deltaSet({updateDelta(lotKey(1), QStringLiteral("splstems"), 50, 51)}, 1)});
        QVERIFY2(applied[key::Ok].toBool(), qPrintable(applied[key::Error].toString()));
        // A's open is still unanswered although B's apply has committed.
        QVERIFY(!a->hasReply(openId));

        held->gate.release();
        QVERIFY(a->waitForReply(syncId)[key::Ok].toBool());
        // The reply shows the rows before the commit, the broadcast that follows it the change, and the
        // request sent behind the open is answered last.
        QCOMPARE(a->received.size(), 3);
        const QCborMap reply = a->received.at(0);
        QCOMPARE(reply[key::Id].toInteger(), openId);
        QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
        // The rows were read before B's commit, so the reply shows 50 and the push that follows
        // shows 51.
        QCOMPARE(rowsOf(reply).at(0).at(LotStems).toInt(), 50);
        const QCborMap pushed = a->received.at(1);
        QCOMPARE(pushed[key::Type].toString(), type::Rows);
        QCOMPARE(pushed[key::DataSet].toInteger(), 7);
        QCOMPARE(rowsOf(pushed).at(0).at(LotStems).toInt(), 51);
        QCOMPARE(a->received.at(2)[key::Id].toInteger(), syncId);
    }

    // A thousand requests may wait behind a blocked read; the next one ends the session.
    void tooManyRequestsBehindAReadEndTheSession()
    {
        const std::shared_ptr<HeldReads> held = addHeldProvider();
        auto a = loggedOn(QStringLiteral("u1"));
        auto b = loggedOn(QStringLiteral("u1"));
        a->post(Peer::openMessage(QStringLiteral("tblLotsHeld"), {}, 7));
        QVERIFY(QTest::qWaitFor([&] { return held->started.available() > 0; }, 10000));
        for (int i = 0; i < 1000; ++i)
            a->post(Peer::syncMessage());
        QVERIFY(b->sync());
        QVERIFY(a->isConnected()); // a thousand may wait
        a->post(Peer::syncMessage());
        QTRY_VERIFY_WITH_TIMEOUT(!a->isConnected(), 10000);
        // Releases the blocked reader so the server can finish the read after the session is gone.
        held->gate.release();
        QVERIFY(b->sync());
    }

    // A closes while its open is blocked; the read finishes on a closed session and the server
    // serves B afterwards.
    void sessionGoneDuringItsRead()
    {
        const std::shared_ptr<HeldReads> held = addHeldProvider();
        auto a = loggedOn(QStringLiteral("u1"));
        auto b = loggedOn(QStringLiteral("u2"));
        a->post(Peer::openMessage(QStringLiteral("tblLotsHeld"), {}, 7));
        QVERIFY(QTest::qWaitFor([&] { return held->started.available() > 0; }, 10000));
        a.reset();
        QTRY_COMPARE(m_server->sessions().size(), 1);
        held->gate.release();
        QVERIFY(b->sync());
        // Producer 2 owns only lot 4.
        QCOMPARE(rowsOf(b->openLots(2)).size(), 1);
    }

    void failedReadLeavesNothingOpen_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("kind");
        QTest::newRow("read rule fails") << int(HeldReads::Mode::Fail) << "denied";
        // Write tries a change from a read, which is refused as a general error; nothing is
        // written.
        QTest::newRow("read tries to write") << int(HeldReads::Mode::Write) << "general";
    }

    void failedReadLeavesNothingOpen()
    {
        QFETCH(int, mode);
        QFETCH(QString, kind);
        const std::shared_ptr<HeldReads> held = addHeldProvider();
        // Set before any open, so the reader sees the new mode.
        held->mode = HeldReads::Mode(mode);
        auto a = loggedOn(QStringLiteral("u1"));
        const QCborMap reply = a->open(QStringLiteral("tblLotsHeld"), {}, 7);
        QVERIFY(!reply[key::Ok].toBool());
        QCOMPARE(reply[key::ErrorKind].toString(), kind);
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM lots WHERE splstems = 0")).toInt(), 0);

        // The data set did not open: a change to its rows is not sent.
        m_server->write([](Context &context) {
            context.touch(QStringLiteral("lots"), lotKey(1));
            context.query(QStringLiteral("UPDATE lots SET splstems = 51 WHERE splid = 1"));
        });
        QVERIFY(a->sync());
        // The failed open left no data set, so the change pushes nothing.
        QCOMPARE(a->pushed.size(), 0);
    }

    void readsWithoutReaderThreads_data()
    {
        QTest::addColumn<int>("threads");
        QTest::newRow("on the server's thread") << 0;
        QTest::newRow("on two readers") << 2;
    }

    // With zero reader threads reads run on the server's thread; with two they run on readers.
    // Provider, SQL data set, memo and broadcast all work either way.
    void readsWithoutReaderThreads()
    {
        QFETCH(int, threads);
        m_settings.readThreads = threads;
        restartServer();
        auto a = loggedOn(QStringLiteral("u1"));
        QCOMPARE(rowsOf(a->openLots(1, 1)).size(), 3);
        QCborMap view;
        view[key::Type] = type::Open;
        view[key::Kind] = kindName(Kind::Sql);
        view[key::Name] = LotView;
        QCOMPARE(a->request(view)[key::Rows].toArray().size(), 3);
        QCborMap memo;
        memo[key::Type] = type::Memo;
        memo[key::Table] = QStringLiteral("lots");
        memo[key::KeyColumn] = QStringLiteral("splid");
        // Lot 3 belongs to producer 1 and has a NULL note.
        memo[key::KeyValue] = 3;
        memo[key::Column] = QStringLiteral("splnote");
        QVERIFY(a->request(memo)[key::Ok].toBool());
        // Broadcasts reach a data set opened either way.
        m_server->write([](Context &context) {
            context.touch(QStringLiteral("lots"), lotKey(2));
            context.query(QStringLiteral("UPDATE lots SET splstems = 41 WHERE splid = 2"));
        });
        QVERIFY(a->waitFor(type::Rows));
        QCOMPARE(rowsOf(a->take(type::Rows).at(0)).at(0).at(LotStems).toInt(), 41);
    }

    void procedureParameters()
    {
        auto a = loggedOn(QStringLiteral("u1"));
        // The registered names are "@inDay" and "@ioText"; "@INDAY" here and "@iotext" below show
        // parameter names match without case.
        Params params{
            Param{QStringLiteral("@INDAY"), FieldType::DateTime, ParamDirection::Input, SaleDay, true},
            Param{QStringLiteral("@ioText"), FieldType::String, ParamDirection::InputOutput,
                  QStringLiteral("één"), true}};
        // Sent as an open of a stored procedure, so the reply carries the result fields and rows
        // with the parameters.
        const QCborMap reply = a->exec(QStringLiteral("spEcho"), params, Kind::StoredProc, type::Open);
        QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
        const Params out = decodeParams(reply[key::Params].toArray());
        // Only parameters that go back to the client are returned: the in-out, the output and the
        // result.
        QCOMPARE(out.size(), 3); // in-out, output and result; inputs do not travel back
        QCOMPARE(out.byName(QStringLiteral("@iotext")).asString(), QStringLiteral("ÉÉN"));
        QCOMPARE(out.byName(QStringLiteral("@outBlob")).asBlob(), SaleDay.toString().toUtf8());
        QCOMPARE(out.byName(QStringLiteral("@RETURN_VALUE")).direction, ParamDirection::Result);
        QCOMPARE(out.byName(QStringLiteral("@RETURN_VALUE")).asInteger(), 7);
        const FieldDefs fields = decodeFields(reply[key::Fields].toArray());
        QCOMPARE(fields.size(), 2);
        QCOMPARE(decodeRows(reply[key::Rows].toArray(), fields).size(), 3);

        // A parameter the procedure does not declare is a syntax error.
        params.append(Param{QStringLiteral("@nope"), FieldType::Integer, ParamDirection::Input, 1, true});
        QCOMPARE(a->exec(QStringLiteral("spEcho"), params)[key::ErrorKind].toString(),
                 QStringLiteral("syntax"));
        QCOMPARE(a->exec(QStringLiteral("spNothing"), {})[key::Ok].toBool(), false);
        // The SQL data set's text can be opened but not executed: that exec is denied.
        QCOMPARE(a->exec(LotView, {}, Kind::Sql)[key::ErrorKind].toString(), QStringLiteral("denied"));
    }

    void logIsCopiedBackWhileTheServerRuns()
    {
        if (onPostgres())
            QSKIP("SQLite's write-ahead log");
        QCOMPARE(scalar(QStringLiteral("PRAGMA journal_mode = WAL")).toString(), QStringLiteral("wal"));
        exec(QStringLiteral("CREATE TABLE blobs (id INTEGER PRIMARY KEY, data BLOB)"));
        const QString file = m_dir->filePath(QStringLiteral("kit.db"));
        const qint64 before = QFileInfo(file).size();
        // About 2,000 pages of 4 KiB through the server, more than one log's worth before SQLite copies it
        // back.
        const QByteArray data(4000, 'x');
        // 50 commits of 40 rows of 4000 bytes, about 8 MB; the main file passes 4 MiB beyond its
        // start only once the log is copied back into it.
        for (int commit = 0; commit < 50; ++commit)
            m_server->write([&data](Context &context) {
                for (int row = 0; row < 40; ++row)
                    context.query(QStringLiteral("INSERT INTO blobs (data) VALUES (?)"), {data});
            });
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(file).size() > before + 4 * 1024 * 1024, 20000);
    }

    void readOnlyProceduresRunOnAReader()
    {
        // Counts calls that ran off the main thread; shared so the handler, stored in the server,
        // can bump it.
        auto onReader = std::make_shared<std::atomic<int>>(0);
        server::Procedure count;
        count.name = QStringLiteral("spCountLots");
        count.params = {{QStringLiteral("@RETURN_VALUE"), FieldType::Integer, ParamDirection::Result}};
        // A read-only procedure runs on a reader; the write in spWriteWhileReading must then be
        // refused.
        count.readOnly = true;
        count.handler = [onReader](Context &context, Params &params) {
            if (QThread::currentThread() != QCoreApplication::instance()->thread())
                ++*onReader;
            const server::SqlResult result = context.query(
                QStringLiteral("SELECT splid FROM lots WHERE splproducerid = ?"), {producerOf(context)});
            // Producer 1 has three lots, so the return value and the row count are 3.
            params.set(QStringLiteral("@RETURN_VALUE"), result.rows.size());
            return server::ProcResult{{{QStringLiteral("splid"), FieldType::Integer}}, result.rows};
        };
        m_server->addProcedure(count);
        server::Procedure writing;
        writing.name = QStringLiteral("spWriteWhileReading");
        writing.readOnly = true;
        writing.handler = [](Context &context, Params &) {
            context.query(QStringLiteral("UPDATE lots SET splstems = 0"));
            return server::ProcResult{};
        };
        m_server->addProcedure(writing);

        auto a = loggedOn(QStringLiteral("u1"));
        const QCborMap opened = a->exec(QStringLiteral("spCountLots"), {}, Kind::StoredProc, type::Open);
        QVERIFY2(opened[key::Ok].toBool(), qPrintable(opened[key::Error].toString()));
        QCOMPARE(decodeRows(opened[key::Rows].toArray(), decodeFields(opened[key::Fields].toArray())).size(),
                 3);
        const QCborMap executed = a->exec(QStringLiteral("spCountLots"), {});
        QCOMPARE(
            decodeParams(executed[key::Params].toArray()).byName(QStringLiteral("@RETURN_VALUE")).asInteger(),
            3);
        // A plain exec returns only parameters; rows come only when the procedure is opened.
        QVERIFY(!executed.contains(key::Rows));
        // Both the open and the exec ran on a reader thread.
        QCOMPARE(onReader->load(), 2);

        const QCborMap refused = a->exec(QStringLiteral("spWriteWhileReading"), {});
        QVERIFY(!refused[key::Ok].toBool());
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM lots WHERE splstems = 0")).toInt(), 0);
    }

    void sqlDataSetsAreNamesOnly_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("rows");
        QTest::newRow("as registered") << LotView << 3;
        // Differs from LotView only in case and white space, so it names the same data set.
        QTest::newRow("case and white space") << "  select *\n\tfrom lotview   WITH (nolock) " << 3;
        QTest::newRow("other SQL") << "SELECT * FROM lots" << -1;
        // The registered text followed by another statement is not a name of the data set, so it
        // is denied.
        QTest::newRow("injection") << "SELECT * FROM LOTVIEW WITH (NOLOCK); DELETE FROM lots" << -1;
    }

    void sqlDataSetsAreNamesOnly()
    {
        QFETCH(QString, text);
        QFETCH(int, rows);
        auto a = loggedOn(QStringLiteral("u1"));
        const QCborMap reply = a->exec(text, {}, Kind::Sql, type::Open);
        if (rows < 0) {
            QCOMPARE(reply[key::ErrorKind].toString(), QStringLiteral("denied"));
        } else {
            QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
            const FieldDefs fields = decodeFields(reply[key::Fields].toArray());
            QCOMPARE(fields.size(), 3);
            QCOMPARE(decodeRows(reply[key::Rows].toArray(), fields).size(), rows);
        }
        // Whatever was sent, all four lots remain.
        QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM lots")).toInt(), 4);
    }

    void refreshReadsOneRow_data()
    {
        QTest::addColumn<QVariantMap>("keys");
        QTest::addColumn<int>("rows");
        // The key column name is matched without case; lot 2 belongs to producer 1.
        QTest::newRow("own row") << QVariantMap{{QStringLiteral("SPLID"), 2}} << 1;
        // Lot 4 belongs to producer 2, so the read rule hides it and the refresh returns no rows
        // rather than an error.
        QTest::newRow("another producer's row") << QVariantMap{{QStringLiteral("splid"), 4}} << 0;
        // splnote is not the data set's key field, so refreshing by it is denied.
        QTest::newRow("undeclared field") << QVariantMap{{QStringLiteral("splnote"), 2}} << -1;
        QTest::newRow("no keys") << QVariantMap() << -2;
    }

    void refreshReadsOneRow()
    {
        QFETCH(QVariantMap, keys);
        QFETCH(int, rows);
        auto a = loggedOn(QStringLiteral("u1"));
        QCborMap m;
        m[key::Type] = type::Refresh;
        m[key::Name] = LotView;
        m[key::Keys] = encodeValueMap(keys);
        const QCborMap reply = a->request(m);
        if (rows == -1) {
            QCOMPARE(reply[key::ErrorKind].toString(), QStringLiteral("denied"));
        } else if (rows == -2) {
            QCOMPARE(reply[key::ErrorKind].toString(), QStringLiteral("syntax"));
        } else {
            QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
            const FieldDefs fields = decodeFields(reply[key::Fields].toArray());
            const QList<Row> found = decodeRows(reply[key::Rows].toArray(), fields);
            QCOMPARE(found.size(), rows);
            if (rows)
                QCOMPARE(found.at(0).at(2).toString(), QStringLiteral("Narcis 'Tête-à-tête'"));
        }
    }

    void memoOnlyFromRegisteredColumns_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("lot");
        QTest::addColumn<QString>("expected"); // or the error kind after "!"
        // The table name is matched without case.
        QTest::newRow("own lot") << "LOTS"
                                 << "splnote" << 1 << "Bollen geplant op 1 november; één kuil";
        // Lot 2's note is NULL and comes back as empty text.
        QTest::newRow("empty memo") << "lots"
                                    << "splnote" << 2 << "";
        QTest::newRow("another producer's lot") << "lots"
                                                << "splnote" << 4 << "!denied";
        QTest::newRow("unregistered column") << "lots"
                                             << "splproduct" << 1 << "!denied";
        // Any table or column other than the registered memo source is denied.
        QTest::newRow("unregistered table") << "sqlite_master"
                                            << "sql" << 1 << "!denied";
    }

    void memoOnlyFromRegisteredColumns()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(int, lot);
        QFETCH(QString, expected);
        auto a = loggedOn(QStringLiteral("u1"));
        QCborMap m;
        m[key::Type] = type::Memo;
        m[key::Table] = table;
        m[key::KeyColumn] = QStringLiteral("splid");
        m[key::KeyValue] = lot;
        m[key::Column] = column;
        const QCborMap reply = a->request(m);
        if (expected.startsWith(u'!')) {
            QCOMPARE(reply[key::ErrorKind].toString(), expected.mid(1));
        } else {
            QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
            QCOMPARE(reply[key::Text].toString(), expected);
        }
    }

    // Covers server text broadcasts, coded messages both ways and terminating a session.
    void textCodedAndTerminate()
    {
        QString codedText;
        int codedCode = 0;
        m_server->setCodedHandler([&](server::Session &, int code, const QString &text) {
            codedCode = code;
            codedText = text;
        });
        QSignalSpy logons(m_server.get(), &Server::sessionLoggedOn);
        auto a = loggedOn(QStringLiteral("u1"));
        Peer anonymous(port());
        // A connection that has not logged on gets a refused sync.
        QVERIFY(!anonymous.sync()); // connected but not logged on: refused
        m_server->broadcastText(QStringLiteral("Veiling begint om 7:00 – één minuut"));
        QVERIFY(a->waitFor(type::Text));
        QCOMPARE(a->take(type::Text).value(0)[key::Text].toString(),
                 QStringLiteral("Veiling begint om 7:00 – één minuut"));
        // "nobody" is refused by the log-on handler, so the text broadcast earlier never reached
        // this connection.
        anonymous.logon(QStringLiteral("nobody"));
        QCOMPARE(anonymous.take(type::Text).size(), 0);

        QCborMap coded;
        coded[key::Type] = type::Coded;
        // Sent first; the handler later sees only code 42, so code 100 was not handed to it.
        coded[key::Code] = 100; // keep-alive: not passed on
        a->send(coded);
        coded[key::Code] = 42;
        coded[key::Text] = QStringLiteral("klok 3");
        a->send(coded);
        QTRY_COMPARE_WITH_TIMEOUT(codedCode, 42, 10000);
        QCOMPARE(codedText, QStringLiteral("klok 3"));

        QCOMPARE(logons.size(), 1);
        // The only verified log-on in this test is a's, so this is a's session.
        auto *session = logons.at(0).at(0).value<server::Session *>();
        m_server->sendCoded(*session, 7, QStringLiteral("ping"));
        QVERIFY(a->waitFor(type::Coded));
        QCOMPARE(a->take(type::Coded).value(0)[key::Code].toInteger(), 7);
        QSignalSpy closed(m_server.get(), &Server::sessionClosed);
        // The client receives a Terminate message carrying the text, then the connection closes
        // and sessionClosed is emitted.
        m_server->terminate(*session, QStringLiteral("onderhoud"));
        QTRY_VERIFY_WITH_TIMEOUT(!a->isConnected(), 10000);
        QCOMPARE(a->take(type::Terminate).value(0)[key::Text].toString(), QStringLiteral("onderhoud"));
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
    }

    // A reply deflates well here, but over loopback only when the settings ask for it: there it costs more
    // than it saves.
    void loopbackRepliesGoUncompressed_data()
    {
        QTest::addColumn<bool>("compressLoopback");
        QTest::newRow("default") << false;
        QTest::newRow("compressLoopback") << true;
    }
    // A 64 KiB note of one repeated letter deflates to well under 8 KiB; uncompressed, more bytes
    // than the note has characters must arrive.
    void loopbackRepliesGoUncompressed()
    {
        QFETCH(bool, compressLoopback);
        // 65,536 characters; set before the restart, which applies the compressLoopback setting.
        const QString note(64 * 1024, u'a');
        exec(QStringLiteral("UPDATE lots SET splnote = ? WHERE splid = 1"), {note});
        m_settings.compressLoopback = compressLoopback;
        restartServer();
        const std::unique_ptr<Peer> peer = loggedOn(QStringLiteral("u1"));
        const qint64 before = peer->bytesReceived;
        const QCborMap reply = peer->openLots(1);
        QVERIFY(reply[key::Ok].toBool());
        QCOMPARE(rowsOf(reply).value(0).value(LotNote).toString(), note);
        const qint64 sent = peer->bytesReceived - before;
        if (compressLoopback)
            QVERIFY2(sent < 8 * 1024, qPrintable(QString::number(sent)));
        else
            QVERIFY2(sent > note.size(), qPrintable(QString::number(sent)));
    }

    void badFramesCloseOnlyThatConnection_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Bytes that do not form a valid frame of the protocol.
        QTest::newRow("not our protocol") << QByteArray("GET / HTTP/1.1\r\nHost: kvz\r\n\r\n");
        // Four zero bytes: a frame of length zero.
        QTest::newRow("empty frame") << QByteArray(4, 0);
        QCborMap open = request(type::Open, 1);
        open[key::Name] = QString(200, u'x');
        const QByteArray cbor = open.toCborValue().toCbor();
        // The second argument of rawFrame is the flags byte; 0 here and 1 for the deflated cases
        // below.
        QTest::newRow("truncated payload") << rawFrame(cbor.left(cbor.size() / 2), 0);
        QTest::newRow("truncated deflate stream") << rawFrame(deflate(cbor).left(20), 1);
        QByteArray oversized(5, 0);
        // A header announcing 64 MiB, past the 1 MiB frame limit set in init.
        qToBigEndian<quint32>(quint32(64 * 1024 * 1024), oversized.data());
        QTest::newRow("oversized frame") << oversized;
        // Deflates small but inflates to 16 MiB, past the 4 MiB limit after inflating.
        QTest::newRow("deflate bomb") << rawFrame(deflate(QByteArray(16 * 1024 * 1024, 'a')), 1);
        QTest::newRow("not a map") << rawFrame(QCborValue(QStringLiteral("logon")).toCbor(), 0);
        QTest::newRow("unknown flags") << rawFrame(cbor, 0x40);
    }

    // A bad frame on one logged-on connection closes only that session; the other session still
    // reads and writes.
    void badFramesCloseOnlyThatConnection()
    {
        QFETCH(QByteArray, bytes);
        auto good = loggedOn(QStringLiteral("u1"));
        QVERIFY(good->openLots(1, 1)[key::Ok].toBool());
        QSignalSpy closed(m_server.get(), &Server::sessionClosed);
        Peer bad(port());
        QVERIFY(bad.logon(QStringLiteral("u2"))[key::Verified].toBool());
        // The server warns when it closes a session for a bad frame; the expected warning is
        // declared before it happens.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("session \\d+ .*closing")));
        bad.socket.write(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(!bad.isConnected(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(closed.size(), 1, 10000);
        QCOMPARE(rowsOf(good->openLots(1)).size(), 3);
        QVERIFY(
            good->apply(QStringLiteral("after-bad"),
                        {deltaSet({updateDelta(lotKey(1), QStringLiteral("splstems"), 50, 51)}, 1)})[key::Ok]
                .toBool());
    }

    void replyPastTheLimitsIsRefused_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<QVariant>("value");
        // Random bytes from a seeded generator do not deflate, so 3 MiB passes the 1 MiB frame
        // limit; the same seed gives the same data on every run.
        QByteArray photo(3 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator rng(3);
        for (char &c : photo)
            c = char(rng.bounded(256));
        QTest::newRow("frame past the limit") << "splphoto" << QVariant(photo);
        // 5 MiB of one letter deflates into a small frame but inflates past the 4 MiB limit.
        QTest::newRow("small frame, inflated past the limit")
            << "splnote" << QVariant(QString(5 * 1024 * 1024, u'a'));
    }

    void replyPastTheLimitsIsRefused()
    {
        QFETCH(QString, column);
        QFETCH(QVariant, value);
        // The column name is put into the text since columns cannot be bound; only values are
        // bound.
        exec(QStringLiteral("UPDATE lots SET %1 = ? WHERE splid = 1").arg(column), {value});
        auto a = loggedOn(QStringLiteral("u1"));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("exceeds the limits")));
        QCborMap reply = a->openLots(1);
        QCOMPARE(reply[key::Ok].toBool(), false);
        QVERIFY(reply[key::Error].toString().contains(QLatin1String("too large")));
        QVERIFY(a->isConnected());
        // The session stays usable: the lots other than lot 1 are still served.
        QCOMPARE(rowsOf(a->openLots(1, std::nullopt, QStringLiteral("splid <> 1"))).size(), 2);
    }

    // With a 256 KiB bound on unread output, a session that stops reading is cut off while another
    // keeps up and gets every message.
    void slowReaderIsCutOffOthersKeepReceiving()
    {
        m_settings.outputBound = 256 * 1024;
        restartServer();
        QSignalSpy logons(m_server.get(), &Server::sessionLoggedOn);
        // Ids are kept rather than pointers, since the sessions are deleted soon after
        // sessionClosed.
        QList<int> closed; // ids: the sessions themselves are deleted soon after
        const auto connection =
            connect(m_server.get(), &Server::sessionClosed, this,
                    [&closed](server::Session *session) { closed.append(session->id()); });
        auto slow = loggedOn(QStringLiteral("u1"));
        auto other = loggedOn(QStringLiteral("u2"));
        QCOMPARE(logons.size(), 2);
        // The first log-on in this test is slow's.
        const int slowId = logons.at(0).at(0).value<server::Session *>()->id();
        slow->stopReading();

        // Text that does not deflate much, so the backlog grows quickly.
        QByteArray noise(512 * 1024, Qt::Uninitialized);
        QRandomGenerator rng(11);
        for (char &c : noise)
            c = char(rng.bounded(256));
        // Base64 of 512 KiB is 699,052 characters of text that deflates poorly.
        const QString text = QString::fromLatin1(noise.toBase64());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("output unread")));
        int sent = 0;
        // At most 400 broadcasts; normally the slow session is cut off long before.
        while (closed.isEmpty() && sent < 400) {
            m_server->broadcastText(text);
            ++sent;
            QTest::qWait(5); // let the reader that keeps up read
        }
        QCOMPARE(closed, QList<int>{slowId});
        m_server->broadcastText(QStringLiteral("after"));
        // The reader that kept up gets every broadcast plus "after".
        QTRY_COMPARE_WITH_TIMEOUT(other->pushed.size(), sent + 1, 20000);
        QCOMPARE(other->pushed.last()[key::Text].toString(), QStringLiteral("after"));
        QVERIFY(other->sync());
        disconnect(connection);
    }

    void silentSessionIsDropped()
    {
        // 200 ms without a complete frame drops the connection; the peer below never sends one.
        m_settings.idleTimeoutMs = 200;
        restartServer();
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(QStringLiteral("no complete frame for more than")));
        Peer peer(port());
        QTRY_VERIFY_WITH_TIMEOUT(!peer.isConnected(), 10000);
    }

    // Runs the separately built test server program and talks to it over its own port.
    void testServerProcess()
    {
        const QString program =
            QDir(qEnvironmentVariable("GROVIQ_BIN_DIR",
                                      QCoreApplication::applicationDirPath() + QStringLiteral("/../bin")))
                .filePath(QStringLiteral("kit-testserver"));
        if (!QFileInfo::exists(program))
            QSKIP("kit-testserver is not built");
        ScratchDatabase processDatabase;
        const QString file = m_dir->filePath(QStringLiteral("process.db"));
        QVERIFY2(processDatabase.create(file), qPrintable(processDatabase.errorString()));
        QProcess process;
        process.start(program, {QStringLiteral("--database"), onPostgres() ? processDatabase.url() : file,
                                QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--rows"),
                                QStringLiteral("40")});
        QVERIFY(process.waitForStarted());
        // The program prints "listening " and its port on its first line; mid(10) skips those ten
        // characters.
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 20000);
        const QByteArray line = process.readLine().trimmed();
        QVERIFY2(line.startsWith("listening "), line.constData());
        const quint16 processPort = quint16(line.mid(10).toUInt());
        {
            // A temporary peer with a wrong password is refused.
            QCOMPARE(Peer(processPort)
                         .logon(QStringLiteral("u1001"), QStringLiteral("nope"))[key::Verified]
                         .toBool(),
                     false);
            Peer peer(processPort);
            QVERIFY(peer.logon(QStringLiteral("u1001"))[key::Verified].toBool());
            const QCborMap lots = peer.openLots(1001, 1);
            QVERIFY2(lots[key::Ok].toBool(), qPrintable(lots[key::Error].toString()));
            const FieldDefs fields = decodeFields(lots[key::Fields].toArray());
            QCOMPARE(fields.size(), 40);
            QCOMPARE(decodeRows(lots[key::Rows].toArray(), fields).size(), 10);
            // The program also refuses a producer number other than the session's own.
            QCOMPARE(peer.openLots(1002)[key::ErrorKind].toString(), QStringLiteral("denied"));

            Params echo;
            echo.append(
                Param{QStringLiteral("@inInteger"), FieldType::Integer, ParamDirection::Input, 5, true});
            echo.append(Param{QStringLiteral("@ioDatetime"), FieldType::DateTime, ParamDirection::InputOutput,
                              SaleDay, true});
            echo.append(Param{QStringLiteral("@ioBlob"), FieldType::Blob, ParamDirection::InputOutput,
                              QByteArray("abc"), true});
            const QCborMap reply = peer.exec(QStringLiteral("spEcho"), echo, Kind::StoredProc, type::Open);
            QVERIFY2(reply[key::Ok].toBool(), qPrintable(reply[key::Error].toString()));
            const Params out = decodeParams(reply[key::Params].toArray());
            QCOMPARE(out.byName(QStringLiteral("@outInteger")).asInteger(), 5);
            // The program's spEcho gives back the input integer, the date-time one day later, the
            // blob reversed and a result of 1.
            QCOMPARE(out.byName(QStringLiteral("@ioDatetime")).asDateTime(), SaleDay.addDays(1));
            QCOMPARE(out.byName(QStringLiteral("@ioBlob")).asBlob(), QByteArray("cba"));
            QCOMPARE(out.byName(QStringLiteral("@RETURN_VALUE")).asInteger(), 1);

            Params bump{Param{QStringLiteral("@splid"), FieldType::Integer, ParamDirection::Input, 1, true}};
            QVERIFY(peer.exec(QStringLiteral("spBumpLot"), bump)[key::Ok].toBool());
            // The bump pushes its change to the peer's open data set.
            QVERIFY(peer.waitFor(type::Rows));
            const QCborMap view = peer.exec(LotView, {}, Kind::Sql, type::Open);
            QCOMPARE(decodeRows(view[key::Rows].toArray(), decodeFields(view[key::Fields].toArray())).size(),
                     10);
        }
        // The program must end normally with exit code 0 after terminate.
        process.terminate();
        QVERIFY(process.waitForFinished(20000));
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
    }

private:
    // The whole content of both tables, to show that a refused change wrote nothing.
    QByteArray snapshot() const
    {
        // Every value of both tables as text, '|' after each, rows in first-column order; NULL and
        // empty text read alike here.
        QByteArray all;
        for (const QString &table : {QStringLiteral("lots"), QStringLiteral("items")}) {
            QSqlQuery q(QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table), db());
            while (q.next())
                for (int i = 0; i < q.record().count(); ++i)
                    all += q.value(i).toString().toUtf8() + '|';
        }
        return all;
    }
};

// A QCoreApplication without a GUI: the tests need its event loop and main thread for sockets and
// the reader-thread checks.
QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
