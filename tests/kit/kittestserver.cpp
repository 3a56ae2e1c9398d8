// A kit server over a generated lot table, for tests of the client side against a real process.
//
//   kit-testserver --database PATH|URL --port N [--rows N] [--idle-timeout MS]   prints "listening <port>"
//   when ready kit-testserver --silent --port N                                        accepts connections,
//   never answers
//
// Users "u<N>" with password "pw" log on as producer N; lots belong to producers 1001.. (--producers, 4) in
// turn.

#include "kit/error.h"
#include "kit/localtime.h"
#include "kit/server/server.h"
#include "kitdatabase.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>

#include <csignal>
#include <cstdio>
#include <limits>
#include <sys/socket.h>
#include <unistd.h>

using namespace kit;
using namespace kit::server;

namespace {

// Connection name shared by openDatabase, the handle fetched in main, the Server and the final
// removeDatabase; all four must use the same name to reach the same connection.
const QString Connection = QStringLiteral("kit-testserver");
constexpr int FirstProducer = 1001;
// Lot n belongs to producer FirstProducer + (n - 1) % producers. With 4 producers, lots 1 to 4 go
// to 1001 to 1004 and lot 5 goes back to 1001. main sets this from --producers before any lot is
// generated.
int producers = 4; // lots are dealt round-robin over this many producers

// The order here must match the value order of generatedLot, because the insert binds its values
// by position. splid comes first and is left out of the insert and of the writable columns: both
// loops start at index 1, so the database assigns the key.
const FieldDefs LotFields{
    {QStringLiteral("splid"), FieldType::AutoInc, 0, true},
    {QStringLiteral("splproducerid"), FieldType::Integer},
    {QStringLiteral("spllotnumber"), FieldType::Integer},
    {QStringLiteral("splproduct"), FieldType::String, 60},
    {QStringLiteral("splvariety"), FieldType::String, 40},
    {QStringLiteral("splcolour"), FieldType::String, 20},
    {QStringLiteral("splgrade"), FieldType::String, 4},
    {QStringLiteral("splsize"), FieldType::Integer},
    {QStringLiteral("splstems"), FieldType::Integer},
    {QStringLiteral("splbunches"), FieldType::Integer},
    {QStringLiteral("splpacking"), FieldType::String, 20},
    {QStringLiteral("splcontainer"), FieldType::String, 10},
    {QStringLiteral("splcontainers"), FieldType::Integer},
    {QStringLiteral("splquality"), FieldType::String, 4},
    {QStringLiteral("splorigin"), FieldType::String, 30},
    {QStringLiteral("splremark"), FieldType::String, 80},
    {QStringLiteral("splminprice"), FieldType::Float},
    {QStringLiteral("splstartprice"), FieldType::Float},
    {QStringLiteral("splsaleprice"), FieldType::Float},
    {QStringLiteral("splweight"), FieldType::Float},
    {QStringLiteral("spllength"), FieldType::Float},
    {QStringLiteral("splorganic"), FieldType::Boolean},
    {QStringLiteral("splcertified"), FieldType::Boolean},
    {QStringLiteral("splsold"), FieldType::Boolean},
    {QStringLiteral("splwithdrawn"), FieldType::Boolean},
    {QStringLiteral("splcreated"), FieldType::DateTime},
    {QStringLiteral("splchanged"), FieldType::DateTime},
    {QStringLiteral("splsaleday"), FieldType::DateTime},
    {QStringLiteral("splarrival"), FieldType::DateTime},
    {QStringLiteral("splbuyerid"), FieldType::Integer},
    {QStringLiteral("splbuyername"), FieldType::String, 40},
    {QStringLiteral("splclock"), FieldType::Integer},
    {QStringLiteral("splamountsold"), FieldType::Integer},
    {QStringLiteral("splamountleft"), FieldType::Integer},
    {QStringLiteral("spllocation"), FieldType::String, 10},
    {QStringLiteral("spltrolley"), FieldType::String, 10},
    {QStringLiteral("splbarcode"), FieldType::String, 20},
    {QStringLiteral("splphoto"), FieldType::Blob},
    {QStringLiteral("splnote"), FieldType::Memo},
    {QStringLiteral("splversion"), FieldType::Integer},
};

// Only the first four columns are created in the items table. itmproducerid is not stored; the
// tblItems select fills it through a join with lots so that the producerid parameter can filter on
// it.
const FieldDefs ItemFields{
    {QStringLiteral("itmid"), FieldType::AutoInc, 0, true},
    {QStringLiteral("itmlot"), FieldType::Integer},
    {QStringLiteral("itmname"), FieldType::String, 40},
    {QStringLiteral("itmqty"), FieldType::Integer},
    {QStringLiteral("itmproducerid"), FieldType::Integer, 0, false, true},
};

// Self-pipe for signals. The handler writes to end 0 and a QSocketNotifier reads end 1 in the
// event loop, so the handler itself only calls write.
int sigtermFd[2];

void onSigterm(int)
{
    // One byte is enough to wake the notifier. The write result is ignored because a signal
    // handler has no useful way to report a failure.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(sigtermFd[0], &byte, 1);
}

// Runs one statement on db and throws a kit Error with the driver's message on failure. Statements
// with no bindings are executed directly instead of prepared. Each bound value first goes through
// storedValue.
void run(QSqlDatabase &db, const QString &sql, const QVariantList &bindings = {})
{
    QSqlQuery query(db);
    if (bindings.isEmpty()) { // PostgreSQL prepares no DDL
        if (!query.exec(sql))
            throw Error(query.lastError().text());
        return;
    }
    if (!query.prepare(sql))
        throw Error(query.lastError().text());
    for (const QVariant &value : bindings)
        query.addBindValue(storedValue(value));
    if (!query.exec())
        throw Error(query.lastError().text());
}

// A deterministic lot: every type, non-ASCII text, some nulls.
QVariantList generatedLot(int n, QRandomGenerator &rng)
{
    // Product, colour and grade lists are picked by n modulo their size. They include non-ASCII
    // characters and quotes to test text handling.
    static const QStringList products{
        QStringLiteral("Tulipa 'Königin Wilhelmina'"), QStringLiteral("Narcis 'Tête-à-tête'"),
        QStringLiteral("Hyacint 'Délft Blue'"),        QStringLiteral("Krokus 'Jeanne d’Arc'"),
        QStringLiteral("Allium 'Globemaster' ☘"),      QStringLiteral("Iris 'Blue Magic'")};
    static const QStringList colours{QStringLiteral("rood"), QStringLiteral("geel"), QStringLiteral("wit"),
                                     QStringLiteral("paars"), QStringLiteral("blauw")};
    static const QStringList grades{QStringLiteral("A1"), QStringLiteral("A2"), QStringLiteral("B1"),
                                    QStringLiteral("B2")};
    // A fixed base date, together with the seed of 42 in createTables, makes the same row count
    // produce the same rows on every run.
    const QDateTime base(QDate(2026, 3, 12), QTime(6, 0));
    // Example: n = 501 gives 501 % 500 = 1, so created is one hour before base, plus 501 % 1000 =
    // 501 ms.
    const QDateTime created = base.addSecs(-3600 * (n % 500)).addMSecs(n % 1000);
    // bounded(190) returns 0 to 189, so stems ranges from 10 to 199.
    const int stems = 10 + int(rng.bounded(190));
    // Every third lot counts as sold with half its stems. On the other lots sold is 0, which makes
    // the sale price, buyer id and buyer name null.
    const int sold = n % 3 == 0 ? stems / 2 : 0;
    QByteArray photo;
    // Only sold lots (n % 3 == 0) get a photo: four fixed leading bytes plus 60 random ones, 64
    // bytes in all. The random bytes draw from the same rng, so they shift the values of every
    // later lot.
    if (n % 3 == 0) {
        photo = QByteArray("\xff\xd8\xff\xe0", 4);
        for (int i = 0; i < 60; ++i)
            photo.append(char(rng.bounded(256)));
    }
    QVariantList lot;
    // Values follow LotFields from splproducerid onward, 39 in all. Example: n = 6 gives producer
    // 1001 + 5 % 4 = 1002. Its remark is null because 6 % 4 is not 0, and its barcode is "87"
    // followed by 6 padded to ten digits.
    lot << FirstProducer + (n - 1) % producers << n << products.at(n % products.size())
        << QStringLiteral("soort %1").arg(n % 17) << colours.at(n % colours.size())
        << grades.at(n % grades.size()) << 10 + n % 8 << stems << stems / 10 << QStringLiteral("doos")
        << QStringLiteral("C%1").arg(n % 9) << 1 + n % 4 << QStringLiteral("I")
        << QStringLiteral("Nederland – Lisse") << (n % 4 ? QVariant() : QStringLiteral("let op: één kuil"))
        << 0.05 * (n % 20) << 0.10 + 0.01 * (n % 50) << (sold ? QVariant(0.25 + 0.01 * (n % 30)) : QVariant())
        << 1.5 * (n % 7) << 35.5 + n % 10 << (n % 2 == 0) << (n % 5 == 0) << (sold > 0) << false << created
        << created.addSecs(60) << base.addDays(n % 3)
        << (n % 6 ? QVariant(created.addSecs(7200)) : QVariant())
        << (sold ? QVariant(500 + n % 40) : QVariant())
        << (sold ? QVariant(QStringLiteral("Kweker & Zn. ‘t Veld")) : QVariant()) << 1 + n % 3 << sold
        << stems - sold << QStringLiteral("H%1").arg(n % 12) << QStringLiteral("K%1").arg(n % 30)
        << QStringLiteral("87%1").arg(n, 10, 10, QChar(u'0'))
        << (photo.isEmpty() ? QVariant() : QVariant(photo))
        << (n % 2 ? QVariant()
                  : QVariant(QStringLiteral("Notitie bij kavel %1:\nbollen geplant op 1 november.").arg(n)))
        << 1;
    return lot;
}

// Creates both tables when they are missing. Lots and items are generated only when lots is empty,
// so restarting on an existing database keeps its rows. If the count query fails, nothing is
// generated either.
void createTables(QSqlDatabase &db, int rows)
{
    const bool postgres = kittest::isPostgres(db);
    run(db, kittest::createTable(QStringLiteral("lots"), LotFields, postgres));
    run(db, kittest::createTable(QStringLiteral("items"), ItemFields.first(4), postgres));
    QSqlQuery count(QStringLiteral("SELECT COUNT(*) FROM lots"), db);
    if (!count.next() || count.value(0).toInt() > 0)
        return;

    // Column names without splid, each matched by one "?" placeholder in the insert below.
    QStringList names;
    for (int i = 1; i < LotFields.size(); ++i)
        names.append(LotFields.at(i).name);
    const QString insert =
        QStringLiteral("INSERT INTO lots (%1) VALUES (%2)")
            .arg(names.join(QStringLiteral(", ")),
                 QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", ")));
    QRandomGenerator rng(42);
    // All generated rows are inserted in one transaction. If run throws, the exception leaves
    // before the commit.
    db.transaction();
    for (int n = 1; n <= rows; ++n)
        run(db, insert, generatedLot(n, rng));
    // Items exist only for lots 1 to min(rows, 8). Item n points at lot n with quantity 2n.
    for (int n = 1; n <= qMin(rows, 8); ++n)
        run(db, QStringLiteral("INSERT INTO items (itmlot, itmname, itmqty) VALUES (?, ?, ?)"),
            {n, QStringLiteral("doos %1").arg(n), n * 2});
    db.commit();
}

// The producer number that the log-on handler stored in the session account. The value is 0 when
// the account has no such entry.
int producerOf(Context &context)
{
    return context.session().account().value(QStringLiteral("producer")).toInt();
}

// Denies access when the lot does not exist or belongs to another producer than the caller's.
void requireOwnLot(Context &context, const QVariant &lot)
{
    const SqlResult result =
        context.query(QStringLiteral("SELECT splproducerid FROM lots WHERE splid = ?"), {lot});
    if (result.rows.isEmpty() || result.rows.first().value(0).toInt() != producerOf(context))
        throw Error(QStringLiteral("Lot %1 is not one of yours").arg(lot.toString()), Error::Kind::Denied);
}

// Opening a dataset requires the producerid parameter to equal the caller's producer. A missing
// parameter converts to 0, which never matches a producer that logged on.
void requireOwnProducer(Context &context, const Params &params)
{
    if (params.byName(QStringLiteral("producerid")).value.toInt() != producerOf(context))
        throw Error(QStringLiteral("You may only see your own lots"), Error::Kind::Denied);
}

// Checks only deltas that set splproducerid, matching the column name case-insensitively. The new
// value must still be the caller's own producer.
void requireProducerUnchanged(Context &context, const proto::DeltaRow &delta)
{
    for (auto it = delta.current.cbegin(); it != delta.current.cend(); ++it)
        if (it.key().compare(QLatin1String("splproducerid"), Qt::CaseInsensitive) == 0 &&
            it.value().toInt() != producerOf(context))
            throw Error(QStringLiteral("A lot must stay with its producer"), Error::Kind::Denied);
}

// For each of the seven types, @in is copied to @out, each non-null @in adds one to @RETURN_VALUE,
// and a non-null @io is changed. For example, an Integer 41 becomes 42, a Float 1.5 becomes 3.0, a
// Boolean is flipped, a DateTime moves one day, a Blob is reversed and a Memo gets " (echo)"
// appended.
ProcResult echo(Context &, Params &params)
{
    int given = 0;
    for (const FieldType type : {FieldType::Integer, FieldType::Float, FieldType::Boolean, FieldType::String,
                                 FieldType::DateTime, FieldType::Blob, FieldType::Memo}) {
        const QString name = fieldTypeName(type);
        const Param &in = params.byName(QStringLiteral("@in") + name);
        Param &io = params.byName(QStringLiteral("@io") + name);
        params.byName(QStringLiteral("@out") + name).value = in.value;
        given += in.isNull() ? 0 : 1;
        // A null @io is left null and unchanged.
        if (io.isNull())
            continue;
        switch (type) {
        case FieldType::Integer:
            io.value = io.value.toLongLong() + 1;
            break;
        case FieldType::Float:
            io.value = io.value.toDouble() * 2;
            break;
        case FieldType::Boolean:
            io.value = !io.value.toBool();
            break;
        case FieldType::DateTime:
            io.value = io.value.toDateTime().addDays(1);
            break;
        case FieldType::Blob: {
            QByteArray bytes = io.value.toByteArray();
            std::reverse(bytes.begin(), bytes.end());
            io.value = bytes;
            break;
        }
        case FieldType::Memo:
            io.value = io.value.toString() + QStringLiteral(" (echo)");
            break;
        // In the list looped over, String is the only type that reaches this branch, and it is
        // upper-cased.
        default:
            io.value = io.value.toString().toUpper();
            break;
        }
    }
    params.byName(QStringLiteral("@RETURN_VALUE")).value = given;
    ProcResult result;
    result.fields = {{QStringLiteral("n"), FieldType::Integer},
                     {QStringLiteral("name"), FieldType::String, 20},
                     {QStringLiteral("at"), FieldType::DateTime},
                     {QStringLiteral("ok"), FieldType::Boolean}};
    // Three fixed rows: n is 1 to 3, at is 07:00 to 07:02, and ok is true for the first and third
    // rows.
    const QStringList names{QStringLiteral("één"), QStringLiteral("twee"), QStringLiteral("drie")};
    for (int i = 0; i < names.size(); ++i)
        result.rows.append(Row{i + 1, names.at(i), QDateTime(QDate(2026, 3, 12), QTime(7, i)), i % 2 == 0});
    return result;
}

void registerAll(Server &server)
{
    // Accepts "u<N>" with password "pw" as producer N; "u1002" logs on as 1002. "u", "x1002" or a
    // wrong password fail and return the default, unverified answer.
    server.setLogonHandler([](Session &, const LogonRequest &request) {
        LogonAnswer answer;
        bool number = false;
        const int producer = request.user.mid(1).toInt(&number);
        if (request.user.startsWith(u'u') && number && request.password == QLatin1String("pw")) {
            answer.verified = true;
            answer.account = {{QStringLiteral("producer"), producer}};
            answer.params = {{QStringLiteral("producer"), producer},
                             {QStringLiteral("server"), QStringLiteral("kit-testserver")}};
        }
        return answer;
    });

    Provider lots;
    lots.name = QStringLiteral("tblLots");
    lots.select = QStringLiteral("SELECT * FROM lots");
    lots.fields = LotFields;
    // The producerid parameter filters on the splproducerid column.
    lots.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("splproducerid")}};
    lots.updateTable = QStringLiteral("lots");
    // Every column except the key splid may be written.
    for (int i = 1; i < LotFields.size(); ++i)
        lots.writableColumns.append(LotFields.at(i).name);
    lots.authorizeOpen = requireOwnProducer;
    // before->at(1) is splproducerid by the LotFields order. An existing row must already be the
    // caller's, and the delta may not move it to another producer. With no before row, only the
    // delta is checked.
    lots.authorizeRow = [](Context &context, const proto::DeltaRow &delta, const Row *before) {
        if (before && before->at(1).toInt() != producerOf(context))
            throw Error(QStringLiteral("Lot %1 is not one of yours").arg(before->at(0).toString()),
                        Error::Kind::Denied);
        requireProducerUnchanged(context, delta);
    };
    server.addProvider(lots);

    Provider items;
    items.name = QStringLiteral("tblItems");
    // The inner join drops items whose lot no longer exists and supplies itmproducerid for the
    // producerid filter.
    items.select = QStringLiteral(
        "SELECT i.*, l.splproducerid AS itmproducerid FROM items i JOIN lots l ON l.splid = i.itmlot");
    items.fields = ItemFields;
    items.params = {{QStringLiteral("producerid"), FieldType::Integer, QStringLiteral("itmproducerid")}};
    items.updateTable = QStringLiteral("items");
    items.writableColumns =
        QStringList{QStringLiteral("itmlot"), QStringLiteral("itmname"), QStringLiteral("itmqty")};
    items.authorizeOpen = requireOwnProducer;
    // Both the item's current lot and any new itmlot in the delta must belong to the caller. This
    // blocks moving an item onto another producer's lot.
    items.authorizeRow = [](Context &context, const proto::DeltaRow &delta, const Row *before) {
        if (before)
            requireOwnLot(context, before->at(1));
        for (auto it = delta.current.cbegin(); it != delta.current.cend(); ++it)
            if (it.key().compare(QLatin1String("itmlot"), Qt::CaseInsensitive) == 0)
                requireOwnLot(context, it.value());
    };
    server.addProvider(items);

    Procedure echoProc;
    echoProc.name = QStringLiteral("spEcho");
    // The parameters are @RETURN_VALUE followed by an in/io/out triple for each type. They use the
    // same seven types that echo looks up by name.
    echoProc.params.append(
        Param{QStringLiteral("@RETURN_VALUE"), FieldType::Integer, ParamDirection::Result});
    for (const FieldType type : {FieldType::Integer, FieldType::Float, FieldType::Boolean, FieldType::String,
                                 FieldType::DateTime, FieldType::Blob, FieldType::Memo}) {
        const QString name = fieldTypeName(type);
        echoProc.params.append(Param{QStringLiteral("@in") + name, type, ParamDirection::Input});
        echoProc.params.append(Param{QStringLiteral("@io") + name, type, ParamDirection::InputOutput});
        echoProc.params.append(Param{QStringLiteral("@out") + name, type, ParamDirection::Output});
    }
    echoProc.handler = echo;
    server.addProcedure(echoProc);

    Procedure bump;
    bump.name = QStringLiteral("spBumpLot");
    bump.params = {{QStringLiteral("@RETURN_VALUE"), FieldType::Integer, ParamDirection::Result},
                   {QStringLiteral("@splid"), FieldType::Integer, ParamDirection::Input}};
    // Checks ownership, touches the lot row, increments its version and returns the new version.
    // If no row is read back, the return value is a null QVariant.
    bump.handler = [](Context &context, Params &params) {
        const QVariant lot = params.byName(QStringLiteral("@splid")).value;
        requireOwnLot(context, lot);
        context.touch(QStringLiteral("lots"), {{QStringLiteral("splid"), lot}});
        context.query(
            QStringLiteral("UPDATE lots SET splversion = splversion + 1, splchanged = ? WHERE splid = ?"),
            {QDateTime::currentDateTime(), lot});
        params.byName(QStringLiteral("@RETURN_VALUE")).value =
            context.query(QStringLiteral("SELECT splversion FROM lots WHERE splid = ?"), {lot})
                .rows.value(0)
                .value(0);
        return ProcResult{};
    };
    server.addProcedure(bump);

    SqlDataSet view;
    // text is the statement as a client writes it, in a syntax neither engine here accepts. sql is
    // the query actually run on SQLite or PostgreSQL.
    view.text = QStringLiteral("SELECT * FROM LOTVIEW WITH (NOLOCK)");
    view.sql = QStringLiteral(
        "SELECT splid, splproducerid, spllotnumber, splproduct, splgrade, splsaleprice, splsaleday "
        "FROM lots");
    view.fields = {{QStringLiteral("splid"), FieldType::Integer, 0, true},
                   {QStringLiteral("splproducerid"), FieldType::Integer},
                   {QStringLiteral("spllotnumber"), FieldType::Integer},
                   {QStringLiteral("splproduct"), FieldType::String, 60},
                   {QStringLiteral("splgrade"), FieldType::String, 4},
                   {QStringLiteral("splsaleprice"), FieldType::Float},
                   {QStringLiteral("splsaleday"), FieldType::DateTime}};
    // row.at(1) is splproducerid by the order of view.fields. The function returns true only for
    // rows of the caller's own producer.
    view.authorizeRead = [](Context &context, const FieldDefs &, const Row &row) {
        return row.at(1).toInt() == producerOf(context);
    };
    server.addSqlDataSet(view);

    // Memo reads of splnote, keyed by splid, are guarded by the same ownership check as the lot
    // procedures.
    server.addMemoSource(
        {QStringLiteral("lots"), QStringLiteral("splid"), QStringLiteral("splnote"), requireOwnLot});
}

} // namespace

int main(int argc, char *argv[])
{
    kit::readLocalTimeZoneOnce();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("database"),
                      QStringLiteral("SQLite file, created when missing, or postgresql:// url."),
                      QStringLiteral("path|url")});
    parser.addOption({QStringLiteral("port"), QStringLiteral("TCP port on 127.0.0.1; 0 picks one."),
                      QStringLiteral("n"), QStringLiteral("0")});
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Lots generated into an empty table."),
                      QStringLiteral("n"), QStringLiteral("100")});
    parser.addOption({QStringLiteral("idle-timeout"), QStringLiteral("Drop sessions silent this long."),
                      QStringLiteral("ms"), QStringLiteral("300000")});
    parser.addOption({QStringLiteral("silent"), QStringLiteral("Accept connections and never answer.")});
    parser.addOption({QStringLiteral("producers"),
                      QStringLiteral("Producers the generated lots are dealt over."), QStringLiteral("n"),
                      QStringLiteral("4")});
    parser.addOption({QStringLiteral("compress-above"),
                      QStringLiteral("Deflate payloads longer than this many bytes (-1: never)."),
                      QStringLiteral("bytes"), QStringLiteral("1024")});
    parser.addOption({QStringLiteral("read-threads"),
                      QStringLiteral("Threads that answer reads (0: the server's own)."), QStringLiteral("n"),
                      QString::number(ServerSettings().readThreads)});
    parser.process(app);

    // The pair is created before the handlers are installed, so a signal never writes to an unset
    // descriptor.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, sigtermFd) != 0)
        return 1;
    QSocketNotifier terminated(sigtermFd[1], QSocketNotifier::Read);
    // Reads the byte back and quits the loop. app.exec then returns, and the server, statement
    // cache and database close in scope order.
    QObject::connect(&terminated, &QSocketNotifier::activated, &app, [] {
        char byte;
        [[maybe_unused]] const ssize_t got = ::read(sigtermFd[1], &byte, 1);
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = onSigterm;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls that the signal interrupts, instead of failing them.
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    // Port 0 lets the system pick a free port, and the chosen port is printed.
    const quint16 port = quint16(parser.value(QStringLiteral("port")).toUInt());
    // Silent mode needs no database and returns before --database is checked.
    if (parser.isSet(QStringLiteral("silent"))) {
        // A peer that takes the connection and the requests but never replies.
        QTcpServer listener;
        QList<QTcpSocket *> held;
        // Each accepted socket is kept, and its input is read and discarded so that nothing ever
        // answers.
        QObject::connect(&listener, &QTcpServer::newConnection, [&] {
            while (QTcpSocket *socket = listener.nextPendingConnection()) {
                held.append(socket);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
            }
        });
        if (!listener.listen(QHostAddress::LocalHost, port)) {
            std::fprintf(stderr, "kit-testserver: %s\n", qPrintable(listener.errorString()));
            return 1;
        }
        // The "listening <port>" line is flushed at once, so a parent reading the pipe sees
        // readiness right away.
        std::printf("listening %u\n", unsigned(listener.serverPort()));
        std::fflush(stdout);
        return app.exec();
    }

    if (!parser.isSet(QStringLiteral("database"))) {
        std::fprintf(stderr, "kit-testserver: --database is required\n");
        // Exit code 2 for a missing --database. Every other failure exits with 1.
        return 2;
    }
    int status = 0;
    {
        QString why;
        const bool opened = kittest::openDatabase(Connection, parser.value(QStringLiteral("database")), &why);
        // The handle is fetched without opening it, so db.close below works even when opening
        // failed.
        QSqlDatabase db = QSqlDatabase::database(Connection, false);
        try {
            if (!opened)
                throw Error(why);
            // Notices of CREATE TABLE IF NOT EXISTS would reach stderr through libpq.
            run(db, kittest::isPostgres(db) ? QStringLiteral("SET client_min_messages TO WARNING")
                                            : QStringLiteral("PRAGMA journal_mode = WAL"));
            const StatementCache statements(db); // declared before the server, so it ends after it
            // Clamped to at least 1, so the modulo in generatedLot never divides by zero. A
            // non-numeric value becomes 0 and then 1.
            producers = qMax(1, parser.value(QStringLiteral("producers")).toInt());
            // A non-numeric --rows converts to 0, which generates no lots and no items.
            createTables(db, parser.value(QStringLiteral("rows")).toInt());

            ServerSettings settings;
            settings.idleTimeoutMs = parser.value(QStringLiteral("idle-timeout")).toInt();
            settings.readThreads = parser.value(QStringLiteral("read-threads")).toInt();
            const qint64 compressAbove = parser.value(QStringLiteral("compress-above")).toLongLong();
            // -1 (any negative) becomes the largest qint64, which no payload length reaches.
            settings.wire.compressAbove =
                compressAbove < 0 ? std::numeric_limits<qint64>::max() : compressAbove;
            // Asked for by name, deflating holds on loopback too (the benchmark compares both).
            settings.compressLoopback = parser.isSet(QStringLiteral("compress-above")) && compressAbove >= 0;
            // Handlers must be registered before listening, so the first client already finds
            // every provider and procedure.
            Server server(Connection, settings);
            registerAll(server);
            if (!server.listen(QHostAddress::LocalHost, port))
                throw Error(server.errorString());
            std::printf("listening %u\n", unsigned(server.serverPort()));
            std::fflush(stdout);
            status = app.exec();
        } catch (const Error &error) {
            std::fprintf(stderr, "kit-testserver: %s\n", qPrintable(error.message()));
            status = 1;
        }
        // This scope ends before removeDatabase. That way no QSqlDatabase handle or server using
        // the connection is still alive when it is removed.
        db.close();
    }
    QSqlDatabase::removeDatabase(Connection);
    return status;
}
