// The client end against a real kit-testserver process on a fresh database.

#include "../auction/scratchdatabase.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"
#include "kit/protocol.h"
#include "kit/wire.h"
#include "kitdatabase.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QtEndian>
#include <csignal>
#include <ctime>
#include <memory>
#include <optional>
#include <sys/prctl.h>

using kit::ClientDataSet;
using kit::ClientSocket;
using kit::Error;

namespace {

// Runs the kit client against a kit-testserver child process that init() starts anew for each test
// function on a scratch database of 40 generated lots, and checks log-on, value round trips,
// broadcasts, conflicts, time-outs, memo fetches and the result cache. init() reads the port the
// server reports; tests build sockets and data sets through connectAs(), lots() and items(), which
// park them in m_owned so cleanup() destroys them before it stops the server and deletes the
// database. Proxy stands between one client and the server where a test must see or drop frames,
// and storedSaleDay() reads and writes the database past the server.
const QString LotView = QStringLiteral("SELECT * FROM LOTVIEW WITH (NOLOCK)");
constexpr int Producer = 1001; // owns lots 1, 5, 9, ... of the generated 40

// GROVIQ_BIN_DIR, when set and not empty, overrides the default of a bin directory beside the one
// holding the test executable; kit-testserver is started from the returned directory.
QString binDir()
{
    const QString dir = qEnvironmentVariable("GROVIQ_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : dir;
}

// Passes bytes between one client and the server. It can swallow whole frames coming from the server, and
// notes the frames the client sent: payload size and whether it was deflated.
class Proxy : public QObject {
public:
    // Listens on a port the system picks, so several proxies or test runs never need a fixed port;
    // tests read it back through port().
    explicit Proxy(quint16 upstreamPort) : m_upstreamPort(upstreamPort)
    {
        m_listener.listen(QHostAddress::LocalHost, 0);
        connect(&m_listener, &QTcpServer::newConnection, this, &Proxy::accept);
    }

    quint16 port() const { return m_listener.serverPort(); }
    // When set, whole server frames are parsed and dropped instead of forwarded, so the server
    // still gets and acts on the client's request but the client never sees the answer.
    // Client-to-server bytes are never dropped.
    bool swallow = false;
    // One frame the client sent: size is the frame length minus its first byte, which holds the
    // flags; deflated is bit 0 of that byte.
    struct Frame {
        qint64 size;
        bool deflated;
    };
    QList<Frame> clientFrames;

private:
    // Each new connection opens its own upstream socket to the real server; the members keep only
    // the latest pair.
    void accept()
    {
        m_client = m_listener.nextPendingConnection();
        m_upstream = new QTcpSocket(this);
        m_upstream->connectToHost(QHostAddress::LocalHost, m_upstreamPort);
        // Bytes are forwarded unchanged as they arrive; the frame parsing beside it only feeds
        // clientFrames and never holds data back.
        connect(m_client, &QTcpSocket::readyRead, this, [this] {
            const QByteArray bytes = m_client->readAll();
            m_fromClient += bytes;
            // Five bytes are needed before a client frame is counted: the 4-byte length plus the
            // flags byte that is read at offset 4.
            while (m_fromClient.size() >= 5) {
                // The length is big-endian and counts the flags byte and payload, not the prefix
                // itself. Example: a prefix of 10 with 14 bytes buffered is a whole frame; with 13
                // the loop waits for more.
                const qint64 length = qFromBigEndian<quint32>(m_fromClient.constData());
                if (m_fromClient.size() < 4 + length)
                    break;
                // A frame with length 10 records size 9 and takes its deflated flag from bit 0 of
                // the byte after the prefix.
                clientFrames.append({length - 1, bool(m_fromClient.at(4) & 1)});
                // Consumed frames are removed so a partial frame left at the end is completed by
                // the next read.
                m_fromClient.remove(0, 4 + length);
            }
            m_upstream->write(bytes);
        });
        connect(m_upstream, &QTcpSocket::readyRead, this, [this] {
            // Server bytes are buffered and passed on only in whole frames, so swallowing never
            // cuts a frame in half and the client's stream stays in step.
            m_fromServer += m_upstream->readAll();
            while (m_fromServer.size() >= 4) {
                const qint64 length = qFromBigEndian<quint32>(m_fromServer.constData());
                if (m_fromServer.size() < 4 + length)
                    break;
                if (!swallow)
                    m_client->write(m_fromServer.left(4 + length));
                m_fromServer.remove(0, 4 + length);
            }
        });
        // Closing either side closes the other, so a client sees the server go away through the
        // proxy as it would directly.
        connect(m_client, &QTcpSocket::disconnected, m_upstream, &QTcpSocket::disconnectFromHost);
        connect(m_upstream, &QTcpSocket::disconnected, m_client, &QTcpSocket::disconnectFromHost);
    }

    quint16 m_upstreamPort;
    QTcpServer m_listener;
    QTcpSocket *m_client = nullptr;
    QTcpSocket *m_upstream = nullptr;
    QByteArray m_fromClient;
    QByteArray m_fromServer;
};

// 260 bytes: four fixed leading bytes, then every byte value from 0 to 255 once, including zero
// bytes, so a blob must survive the wire without being treated as text.
QByteArray allBytes()
{
    QByteArray bytes("\xff\xd8\xff\xe0", 4);
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// Starts with non-ASCII characters and a line break and grows by a repeated phrase until it has at
// least 5000 UTF-16 code units, making it large enough to matter for frame compression.
QString longNote()
{
    QString note = QStringLiteral("Notitie – ‘één’ kavel\nTweede regel: tête-à-tête, 球根, ☘\n");
    while (note.size() < 5000)
        note += QStringLiteral("bollen geplant op 1 november; ");
    return note;
}

// Field values written through a delta and expected back exactly.
QVariantMap sampleLot()
{
    // Covers a 64-bit integer beyond 32 bits, a double with no exact decimal form, both booleans,
    // a date-time with milliseconds, a binary blob, a long memo and two nulls; the invalid
    // QVariants mean the field must come back null.
    return {
        {QStringLiteral("splproduct"), QStringLiteral("Tulipa 'Königin' – 球根 ✓")},
        {QStringLiteral("splstems"), qint64(1) << 40},
        {QStringLiteral("splweight"), 0.1 + 0.2},
        {QStringLiteral("splorganic"), true},
        {QStringLiteral("splcertified"), false},
        {QStringLiteral("splarrival"), QDateTime(QDate(2026, 3, 13), QTime(23, 59, 58, 123))},
        {QStringLiteral("splphoto"), allBytes()},
        {QStringLiteral("splnote"), longNote()},
        {QStringLiteral("splremark"), QVariant()},
        {QStringLiteral("splbuyerid"), QVariant()},
    };
}

// For each expected field: an invalid expected value demands an invalid actual one; otherwise the
// type id must match as well as the value, so a 64-bit integer returned as a double, or a
// date-time returned as text, fails.
void compareRow(ClientDataSet &ds, const QVariantMap &expected)
{
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        const QVariant actual = ds.fieldByName(it.key()).value();
        if (!it.value().isValid()) {
            QVERIFY2(!actual.isValid(), qPrintable(it.key()));
            continue;
        }
        QVERIFY2(actual.isValid(), qPrintable(it.key()));
        QCOMPARE(actual.typeId(), it.value().typeId());
        QCOMPARE(actual, it.value());
    }
}

} // namespace

class TestRemote : public QObject {
    Q_OBJECT

private:
    // The temporary directory holds the SQLite file and is reset last in cleanup() because the
    // database lives inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<ScratchDatabase> m_database;
    std::unique_ptr<QProcess> m_server;
    quint16 m_port = 0;
    // Owns every socket and data set made through own(), so each lives until cleanup() clears this
    // list before the server is stopped.
    std::vector<std::unique_ptr<QObject>> m_owned;

    // Moves ownership into m_owned and hands back the raw pointer, so tests can use plain pointers
    // without managing lifetimes.
    template <typename T> T *own(std::unique_ptr<T> object)
    {
        T *raw = object.get();
        m_owned.push_back(std::move(object));
        return raw;
    }

    // The user name is "u" plus the producer number, e.g. producer 1001 logs on as "u1001". The
    // result of waitForLogon is not checked, so a refused password still returns a socket that is
    // not logged on, which logOn relies on. A non-zero port overrides m_port, for connecting
    // through a Proxy.
    ClientSocket *connectAs(int producer, kit::WireLimits limits = {}, quint16 port = 0,
                            const QString &password = QStringLiteral("pw"))
    {
        auto socket = std::make_unique<ClientSocket>();
        socket->setAddress(QStringLiteral("127.0.0.1"));
        socket->setPort(port ? port : m_port);
        socket->setUserName(QStringLiteral("u%1").arg(producer));
        socket->setPassword(password);
        socket->setAppName(QStringLiteral("tst_remote"));
        socket->setAppVersion(QStringLiteral("1.0"));
        socket->setWireLimits(limits);
        socket->open();
        socket->waitForLogon(20000);
        return own(std::move(socket));
    }

    // A Provider data set on tblLots limited to one producer's lots; for producer 1001 that is 10
    // of the 40 generated lots. The provider filter, empty by default, decides which broadcast
    // changes reach this set.
    ClientDataSet *lots(ClientSocket *socket, const QString &providerFilter = {}, int producer = Producer)
    {
        auto ds = std::make_unique<ClientDataSet>();
        ds->setSocket(socket);
        ds->setKind(ClientDataSet::Kind::Provider);
        ds->setName(QStringLiteral("tblLots"));
        ds->params().set(QStringLiteral("producerid"), producer);
        ds->setProviderFilter(providerFilter);
        ds->open();
        return own(std::move(ds));
    }

    // Opens tblItems with the default kind; the generated data gives producer 1001 two item rows.
    ClientDataSet *items(ClientSocket *socket)
    {
        auto ds = std::make_unique<ClientDataSet>();
        ds->setSocket(socket);
        ds->setName(QStringLiteral("tblItems"));
        ds->params().set(QStringLiteral("producerid"), Producer);
        ds->open();
        return own(std::move(ds));
    }

    // Rows a fresh session sees, by lot number.
    int lotCount(int lotNumber)
    {
        // A new session is used so the count reflects what the server has committed, not rows held
        // in another data set's cache.
        ClientSocket *socket = connectAs(Producer);
        ClientDataSet *ds = lots(socket);
        // The filter is applied in the client over the producer's opened lots.
        ds->setFilter(QStringLiteral("spllotnumber = %1").arg(lotNumber));
        ds->setFiltered(true);
        return ds->recordCount();
    }

    // Runs before every test function and data row through init(), so each starts on a fresh
    // database and a new server process.
    void startServer()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_database = std::make_unique<ScratchDatabase>();
        QVERIFY2(m_database->create(m_dir->filePath(QStringLiteral("kit.sqlite"))),
                 qPrintable(m_database->errorString()));
        m_server = std::make_unique<QProcess>();
        // Server error output goes to the test's own stderr, while standard output is kept for
        // reading the listening line.
        m_server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // A test that crashes or is killed takes its server with it.
        m_server->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        // Port 0 lets the server choose a free port, which it reports on its first output line; 40
        // rows sets the generated lot count that the counts in the tests depend on.
        m_server->start(binDir() + QStringLiteral("/kit-testserver"),
                        {QStringLiteral("--database"), databaseArgument(), QStringLiteral("--port"),
                         QStringLiteral("0"), QStringLiteral("--rows"), QStringLiteral("40")});
        QVERIFY2(m_server->waitForStarted(10000), qPrintable(m_server->errorString()));
        QByteArray line;
        // Output can arrive in pieces, so reading goes on until a whole line is in.
        while (!line.contains('\n')) {
            QVERIFY2(m_server->waitForReadyRead(20000), "kit-testserver did not say it was listening");
            line += m_server->readAllStandardOutput();
        }
        QVERIFY2(line.startsWith("listening "), line.constData());
        // The text after the 10 characters of "listening " is the port, e.g. "listening 41234\n"
        // gives 41234.
        m_port = quint16(line.mid(10).trimmed().toUInt());
        QVERIFY(m_port > 0);
    }

    // The file or url kit-testserver is given.
    QString databaseArgument() const
    {
        // Picks the PostgreSQL URL when the scratch database runs on PostgreSQL, otherwise the
        // SQLite file inside the temporary directory.
        return ScratchDatabase::onPostgres() ? m_database->url()
                                             : m_dir->filePath(QStringLiteral("kit.sqlite"));
    }

    // splsaleday of a lot as the database holds it, written and read past the server; PostgreSQL's TIMESTAMP
    // comes back as a date-time, given here as the text SQLite would hold.
    QVariant storedSaleDay(qint64 lot, const std::optional<QVariant> &write = std::nullopt)
    {
        // A separate named connection so the direct access does not share the client's or the
        // server's connection.
        const QString name = QStringLiteral("tst_remote-direct");
        QVariant value;
        {
            if (kittest::openDatabase(name, databaseArgument(), nullptr)) {
                QSqlDatabase db = QSqlDatabase::database(name, false);
                QSqlQuery query(db);
                // When a value is given it is written first, then read back in the same call, so
                // the returned value shows how the database stored it.
                if (write) {
                    query.prepare(QStringLiteral("UPDATE lots SET splsaleday = ? WHERE splid = ?"));
                    query.addBindValue(*write);
                    query.addBindValue(lot);
                    query.exec();
                }
                query.prepare(QStringLiteral("SELECT splsaleday FROM lots WHERE splid = ?"));
                query.addBindValue(lot);
                // If the connection or query fails, the returned QVariant stays invalid.
                if (query.exec() && query.next())
                    value = query.value(0);
                // A null date-time is left as it is, so a stored null still compares as null in
                // the tests.
                if (value.typeId() == QMetaType::QDateTime && !value.isNull())
                    value = value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
            }
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }

private slots:
    void initTestCase()
    {
        // The auction's own zone whatever the machine's, for the server too: the date-time cases cross its
        // changes of daylight-saving time.
        qputenv("TZ", "Europe/Amsterdam");
        // tzset() makes the C library read the new TZ at once; the server process, started later,
        // inherits the variable through its environment.
        tzset();
    }

    void init() { startServer(); }

    void cleanup()
    {
        // Client objects go first so they close their connections while the server is still
        // running.
        m_owned.clear();
        if (m_server && m_server->state() != QProcess::NotRunning) {
            // A polite stop is tried first with ten seconds to finish; kill() follows only if it
            // does not end, then a last short wait reaps it.
            m_server->terminate();
            if (!m_server->waitForFinished(10000))
                m_server->kill();
            m_server->waitForFinished(5000);
        }
        m_server.reset();
        // The database goes before the directory holding its file.
        m_database.reset();
        m_dir.reset();
    }

    // A date-time travels with its offset and is taken in as the same instant: the client holds the
    // wall-clock time the database holds, and what it sends back is stored as it was.
    void dateTimeRoundTrip_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<QString>("shown"); // empty: null

        // Each row gives the text written to the database and the local wall-clock text expected
        // back in the client; an empty expected text means null.
        const auto row = [](const char *name, const QVariant &stored, const char *shown) {
            QTest::newRow(name) << stored << QString::fromLatin1(shown);
        };
        // 2026-03-29 and 2026-10-25 are the days Amsterdam changes daylight-saving time, so these
        // rows sit on either side of the skipped spring hour and in the repeated autumn hour.
        row("before the spring change", QStringLiteral("2026-03-29T01:59:59.000"), "2026-03-29T01:59:59.000");
        row("after the spring change", QStringLiteral("2026-03-29T03:00:00.000"), "2026-03-29T03:00:00.000");
        row("autumn hour, first time", QStringLiteral("2026-10-25T02:30:00.000"), "2026-10-25T02:30:00.000");
        row("after the autumn change", QStringLiteral("2026-10-25T03:30:00.000"), "2026-10-25T03:30:00.000");
        row("midnight", QStringLiteral("2026-12-14T00:00:00.000"), "2026-12-14T00:00:00.000");
        row("milliseconds", QStringLiteral("2026-07-01T12:34:56.789"), "2026-07-01T12:34:56.789");
        // A stored date without a time is expected back as midnight of that day.
        row("date only", QStringLiteral("2026-12-14"), "2026-12-14T00:00:00.000");
        // A null of string type, written as a database null.
        row("null date", QVariant(QMetaType(QMetaType::QString)), "");
        row("zero date of old data (local mean time)", QStringLiteral("1899-12-30T00:00:00.000"),
            "1899-12-30T00:00:00.000");
    }

    void dateTimeRoundTrip()
    {
        QFETCH(QVariant, stored);
        QFETCH(QString, shown);
        // Lot 1 belongs to producer 1001, so the client opened below sees it.
        storedSaleDay(1, stored);

        // The set is opened after the direct write, so it reads the stored value from the server.
        ClientDataSet *ds = lots(connectAs(Producer));
        QVERIFY(ds->locate(QStringLiteral("splid"), 1));
        const QVariant value = ds->fieldByName(QStringLiteral("splsaleday")).value();
        if (shown.isEmpty()) {
            QVERIFY(!value.isValid());
        } else {
            QCOMPARE(value.typeId(), int(QMetaType::QDateTime));
            QCOMPARE(value.toDateTime().timeSpec(), Qt::LocalTime);
            QCOMPARE(value.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), shown);
        }

        // Sent back as a change of another lot, it is stored as the database held it.
        QVERIFY(ds->locate(QStringLiteral("splid"), 5));
        // Lot 5 is another of producer 1001's lots; copying the value read from lot 1 into it
        // checks the path from client back to database.
        ds->edit();
        ds->fieldByName(QStringLiteral("splsaleday")).setValue(value);
        ds->post();
        ds->applyUpdates();
        QCOMPARE(ds->changeCount(), 0);
        // storedSaleDay() turns a stored date-time into the same text format, so PostgreSQL and
        // SQLite compare alike.
        const QVariant written = storedSaleDay(5);
        if (shown.isEmpty())
            QVERIFY(written.isNull());
        else
            QCOMPARE(written.toString(), shown);
    }

    void logOn()
    {
        auto socket = std::make_unique<ClientSocket>();
        // The spies are made before open() so no emission during log-on is missed.
        QSignalSpy status(socket.get(), &ClientSocket::statusChanged);
        QSignalSpy logon(socket.get(), &ClientSocket::logonParams);
        socket->setPort(m_port);
        socket->setUserName(QStringLiteral("u1002"));
        socket->setPassword(QStringLiteral("pw"));
        socket->open();
        QVERIFY(socket->waitForLogon(20000));
        QVERIFY(socket->isActive());
        QVERIFY(socket->isLoggedOn());
        // Exactly one status change, to active, for one connection and log-on.
        QCOMPARE(status.count(), 1);
        QCOMPARE(status.first().at(0).toBool(), true);
        QCOMPARE(logon.count(), 1);
        // The second signal argument carries the server's log-on parameters as a map.
        const QVariantMap params = logon.first().at(1).toMap();
        QCOMPARE(params.value(QStringLiteral("producer")).toInt(), 1002);
        QCOMPARE(params.value(QStringLiteral("server")).toString(), QStringLiteral("kit-testserver"));

        // connectAs() does not throw on a refused log-on; the socket just stays not logged on.
        ClientSocket *wrong = connectAs(1002, {}, 0, QStringLiteral("nope"));
        QVERIFY(!wrong->isLoggedOn());

        // Nothing listens on the port of a closed listener.
        QTcpServer closed;
        // Listening on port 0 and closing again yields a port that surely had no listener a moment
        // ago.
        QVERIFY(closed.listen(QHostAddress::LocalHost, 0));
        const quint16 deadPort = closed.serverPort();
        closed.close();
        ClientSocket refused;
        QSignalSpy refusedStatus(&refused, &ClientSocket::statusChanged);
        refused.setPort(deadPort);
        refused.open();
        // A refused connection is reported through statusChanged with active false, and a later
        // wait for log-on throws instead of waiting out its limit.
        QVERIFY(refusedStatus.wait(10000));
        QCOMPARE(refusedStatus.first().at(0).toBool(), false);
        QVERIFY_THROWS_EXCEPTION(Error, refused.waitForLogon(1000));
    }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<bool>("compress");
        QTest::newRow("deflated frames") << true;
        QTest::newRow("plain frames") << false;
    }

    void valuesRoundTrip()
    {
        QFETCH(bool, compress);
        kit::WireLimits limits;
        // compressAbove 0 puts every frame above the threshold; 2 to the 40th bytes puts every
        // frame below it, so no frame is deflated.
        limits.compressAbove = compress ? 0 : (qint64(1) << 40);
        // Only the writer goes through the proxy, so clientFrames holds just its frames; the
        // reader connects directly.
        Proxy proxy(m_port);
        ClientSocket *writer = connectAs(Producer, limits, proxy.port());
        ClientSocket *reader = connectAs(Producer, limits);

        // Through a delta: an update of lot 5 and a new lot.
        ClientDataSet *ds = lots(writer);
        // 10 of the 40 generated lots belong to producer 1001.
        QCOMPARE(ds->recordCount(), 10);
        const QVariantMap values = sampleLot();
        QVERIFY(ds->locate(QStringLiteral("splid"), 5));
        ds->edit();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ds->fieldByName(it.key()).setValue(it.value());
        ds->post();
        ds->append();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            ds->fieldByName(it.key()).setValue(it.value());
        // A new lot needs its producer, lot number and version set along with the sample values.
        ds->fieldByName(QStringLiteral("splproducerid")).setValue(Producer);
        ds->fieldByName(QStringLiteral("spllotnumber")).setValue(9001);
        ds->fieldByName(QStringLiteral("splversion")).setValue(1);
        ds->post();
        ds->applyUpdates();
        QCOMPARE(ds->changeCount(), 0);
        QVERIFY(ds->locate(QStringLiteral("spllotnumber"), 9001));
        const qint64 newLot = ds->fieldByName(QStringLiteral("splid")).asInteger();
        // The server assigned the key; anything above 40 is past the generated lots.
        QVERIFY(newLot > 40);
        compareRow(*ds, values);

        ClientDataSet *seen = lots(reader);
        // The reader's fresh open shows 11 rows: the 10 generated lots plus the appended one.
        QCOMPARE(seen->recordCount(), 11);
        for (const qint64 lot : {qint64(5), newLot}) {
            QVERIFY(seen->locate(QStringLiteral("splid"), lot));
            compareRow(*seen, values);
        }
        QCOMPARE(seen->fieldByName(QStringLiteral("splproducerid")).asInteger(), Producer);
        // The key comes back as a 64-bit integer, not a smaller or floating type.
        QCOMPARE(seen->fieldByName(QStringLiteral("splid")).value().typeId(), QMetaType::LongLong);

        // Through a procedure: inputs come back as outputs, in-out values changed by the server.
        auto echo = std::make_unique<ClientDataSet>();
        echo->setSocket(writer);
        // Runs spEcho on the server; its parameters are named @in, @io and @out plus a type name,
        // so each value type travels as input, output and in-out.
        echo->setKind(ClientDataSet::Kind::StoredProc);
        echo->setName(QStringLiteral("spEcho"));
        const QVariantMap in{
            {QStringLiteral("integer"), qint64(1) << 40},
            {QStringLiteral("float"), 1.25},
            {QStringLiteral("boolean"), true},
            {QStringLiteral("string"), QStringLiteral("straße – 球根")},
            {QStringLiteral("datetime"), QDateTime(QDate(2026, 2, 28), QTime(12, 0, 0, 5))},
            {QStringLiteral("blob"), allBytes()},
            {QStringLiteral("memo"), longNote()},
        };
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            echo->params().set(QStringLiteral("@in") + it.key(), it.value());
            echo->params().set(QStringLiteral("@io") + it.key(), it.value());
        }
        // execute() fills the output, in-out and result parameters in place in params().
        echo->execute();
        QByteArray reversed = allBytes();
        std::reverse(reversed.begin(), reversed.end());
        // What the server does to each in-out value: integer plus one, float doubled, boolean
        // negated, string upper-cased, date-time one day on (28 February 2026 becomes 1 March,
        // 2026 having no 29 February), blob reversed, memo with " (echo)" appended.
        const QVariantMap io{
            {QStringLiteral("integer"), (qint64(1) << 40) + 1},
            {QStringLiteral("float"), 2.5},
            {QStringLiteral("boolean"), false},
            {QStringLiteral("string"), QStringLiteral("straße – 球根").toUpper()},
            {QStringLiteral("datetime"), QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0, 5))},
            {QStringLiteral("blob"), reversed},
            {QStringLiteral("memo"), longNote() + QStringLiteral(" (echo)")},
        };
        const kit::Params &params = echo->params();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            const kit::Param &out = params.byName(QStringLiteral("@out") + it.key());
            QCOMPARE(out.direction, kit::ParamDirection::Output);
            QCOMPARE(out.value, it.value());
            const kit::Param &inOut = params.byName(QStringLiteral("@io") + it.key());
            QCOMPARE(inOut.direction, kit::ParamDirection::InputOutput);
            QCOMPARE(inOut.value, io.value(it.key()));
            QCOMPARE(params.byName(QStringLiteral("@in") + it.key()).value, it.value()); // untouched
        }
        // The procedure's return value comes back as a parameter of direction Result: 7 here, 0
        // when all inputs are null.
        QCOMPARE(params.byName(QStringLiteral("@RETURN_VALUE")).asInteger(), 7);
        QCOMPARE(params.byName(QStringLiteral("@RETURN_VALUE")).direction, kit::ParamDirection::Result);

        // Nulls travel as nulls.
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            echo->params().byName(QStringLiteral("@in") + it.key()).clear();
            echo->params().byName(QStringLiteral("@io") + it.key()).clear();
        }
        // The cleared parameters are sent as nulls, and every output and in-out value must come
        // back null.
        echo->execute();
        for (auto it = in.cbegin(); it != in.cend(); ++it) {
            QVERIFY(params.byName(QStringLiteral("@out") + it.key()).isNull());
            QVERIFY(params.byName(QStringLiteral("@io") + it.key()).isNull());
        }
        QCOMPARE(params.byName(QStringLiteral("@RETURN_VALUE")).asInteger(), 0);

        // A procedure with rows opens like any data set.
        echo->open();
        // The same procedure opened as a data set returns three rows.
        QCOMPARE(echo->recordCount(), 3);
        QCOMPARE(echo->fieldByName(QStringLiteral("name")).asString(), QStringLiteral("één"));
        QCOMPARE(echo->fieldByName(QStringLiteral("at")).asDateTime(),
                 QDateTime(QDate(2026, 3, 12), QTime(7, 0)));
        QCOMPARE(echo->fieldByName(QStringLiteral("ok")).value(), QVariant(true));

        // The largest frame the client sent (the apply with the memo and photo) went as configured.
        QVERIFY(!proxy.clientFrames.isEmpty());
        // The largest frame is taken by payload size, which is the delta carrying the photo and
        // long note.
        const auto largest = std::max_element(proxy.clientFrames.cbegin(), proxy.clientFrames.cend(),
                                              [](const auto &a, const auto &b) { return a.size < b.size; });
        // With compression only the largest frame is checked; with the plain limit every recorded
        // frame must be plain.
        QCOMPARE(largest->deflated, compress);
        if (!compress)
            for (const Proxy::Frame &frame : std::as_const(proxy.clientFrames))
                QVERIFY(!frame.deflated);

        // Deleting goes through a delta as well.
        QVERIFY(ds->locate(QStringLiteral("splid"), newLot));
        // Deleting the appended lot and applying; a fresh session then no longer finds lot number
        // 9001.
        ds->deleteRecord();
        ds->applyUpdates();
        QCOMPARE(lotCount(9001), 0);
    }

    void broadcastsFollowProviderFilters()
    {
        // Producer 1001's lots alternate between sizes 11 and 15.
        ClientSocket *socketA = connectAs(Producer);
        ClientSocket *socketB = connectAs(Producer);
        ClientSocket *socketC = connectAs(Producer);
        ClientDataSet *a = lots(socketA, QStringLiteral("splsize=11"));
        ClientDataSet *b = lots(socketB, QStringLiteral("splsize=15"));
        ClientDataSet *c = lots(socketC, QStringLiteral("splsize=11"));
        // Each filter keeps 5 of the producer's 10 lots, and lot 9 is a size-11 lot, so B does not
        // hold it.
        QCOMPARE(a->recordCount(), 5);
        QCOMPARE(b->recordCount(), 5);
        QVERIFY(!b->locate(QStringLiteral("splid"), 9));
        QSignalSpy appliedB(b, &ClientDataSet::broadcastRowApplied);
        QSignalSpy appliedC(c, &ClientDataSet::broadcastRowApplied);

        // C is sorted by stems descending with its cursor on lot 1, to check how a broadcast
        // change is placed in a sorted view.
        c->setIndexFieldNames(QStringLiteral("splstems DESC"));
        QVERIFY(c->locate(QStringLiteral("splid"), 1));
        QVERIFY(a->locate(QStringLiteral("splid"), 9));
        a->edit();
        a->fieldByName(QStringLiteral("splstems")).setValue(100000);
        a->fieldByName(QStringLiteral("splremark")).setValue(QStringLiteral("van A"));
        a->post();
        a->applyUpdates();

        // Only C gets this change: A's own set made it, and B's filter excludes size 11.
        QTRY_COMPARE_WITH_TIMEOUT(appliedC.count(), 1, 20000);
        QCOMPARE(c->fieldByName(QStringLiteral("splid")).asInteger(), 1); // the cursor stayed on its row
        // Column 0 of row 0 is the lot key; 100000 stems is the most, so the changed lot moves to
        // the top.
        QCOMPARE(c->value(0, 0).toInt(), 9);                              // the sort placed the changed row
        QVERIFY(c->locate(QStringLiteral("splid"), 9));
        QCOMPARE(c->fieldByName(QStringLiteral("splstems")).asInteger(), 100000);
        QCOMPARE(c->fieldByName(QStringLiteral("splremark")).asString(), QStringLiteral("van A"));
        // A broadcast row counts as the server's state, not as a local change waiting to be
        // applied.
        QCOMPARE(c->changeCount(), 0);

        // B's session asked something after A's apply was broadcast: anything for B came before that answer.
        QVERIFY(!socketB->applyCommitted(QStringLiteral("none")));
        // Lets any queued broadcast be handled before checking that none reached B.
        QCoreApplication::processEvents();
        QCOMPARE(appliedB.count(), 0);
        QCOMPARE(b->recordCount(), 5);

        // B changes its provider filter while open; later changes to size-11 lots reach it.
        b->setProviderFilter(QStringLiteral("splsize=11"));
        // The filter message has no answer; a round trip on B's connection makes sure the server has it.
        QVERIFY(!socketB->applyCommitted(QStringLiteral("none")));
        a->edit();
        a->fieldByName(QStringLiteral("splremark")).setValue(QStringLiteral("weer van A"));
        a->post();
        a->applyUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(appliedB.count(), 1, 20000);
        QVERIFY(b->locate(QStringLiteral("splid"), 9));
        QCOMPARE(b->fieldByName(QStringLiteral("splremark")).asString(), QStringLiteral("weer van A"));
        // B had 5 size-15 lots; lot 9 joins through the broadcast, giving 6. The filter change did
        // not fetch existing size-11 lots, only later changes to them.
        QCOMPARE(b->recordCount(), 6);

        // A row that leaves C's filter leaves C.
        QTRY_COMPARE_WITH_TIMEOUT(appliedC.count(), 2, 20000);
        a->edit();
        a->fieldByName(QStringLiteral("splsize")).setValue(12);
        a->post();
        a->applyUpdates();
        // Size 12 passes neither filter, so the broadcast removes lot 9 from C and leaves C with 4
        // rows.
        QTRY_COMPARE_WITH_TIMEOUT(appliedC.count(), 3, 20000);
        QVERIFY(!c->locate(QStringLiteral("splid"), 9));
        QCOMPARE(c->recordCount(), 4);
    }

    // A saved edit re-places its row in the saving set's own sorted view, and the set still finds the row by
    // its key: another session's change to it arrives as an update of that row, not as a second one.
    void savedEditKeepsSortAndKey()
    {
        ClientSocket *socketA = connectAs(Producer);
        ClientSocket *socketB = connectAs(Producer);
        ClientDataSet *a = lots(socketA);
        ClientDataSet *b = lots(socketB);
        QSignalSpy appliedB(b, &ClientDataSet::broadcastRowApplied);
        // The row count is kept to check later that a broadcast updates the row instead of adding
        // one.
        const int rows = a->recordCount();
        QVERIFY(rows > 2);
        a->setIndexFieldNames(QStringLiteral("splstems DESC"));
        // The last row in descending stem order has the fewest stems; giving it 100000 moves it to
        // the first position.
        a->last();
        const int lot = int(a->fieldByName(QStringLiteral("splid")).asInteger());
        a->edit();
        a->fieldByName(QStringLiteral("splstems")).setValue(100000);
        a->post();
        a->applyUpdates();
        // After the apply the row sits at the top and the cursor followed it.
        QCOMPARE(a->value(0, 0).toInt(), lot);
        QCOMPARE(a->fieldByName(QStringLiteral("splid")).asInteger(), lot);
        QCOMPARE(a->changeCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(appliedB.count(), 1, 20000); // B edits the row as A left it

        QSignalSpy appliedA(a, &ClientDataSet::broadcastRowApplied);
        // B edits the row as A's broadcast left it, so B's apply is not a conflict.
        QVERIFY(b->locate(QStringLiteral("splid"), lot));
        b->edit();
        b->fieldByName(QStringLiteral("splstems")).setValue(1);
        b->post();
        b->applyUpdates();
        QTRY_COMPARE_WITH_TIMEOUT(appliedA.count(), 1, 20000);
        // The count is unchanged: A matched the incoming row by its key rather than adding it.
        QCOMPARE(a->recordCount(), rows);
        QCOMPARE(a->value(rows - 1, 0).toInt(), lot); // now the fewest stems
        QVERIFY(a->locate(QStringLiteral("splid"), lot));
        QCOMPARE(a->fieldByName(QStringLiteral("splstems")).asInteger(), 1);
    }

    void concurrentEditsConflict()
    {
        ClientSocket *first = connectAs(Producer);
        ClientSocket *second = connectAs(Producer);
        ClientDataSet *lotsFirst = lots(first);
        ClientDataSet *lotsSecond = lots(second);
        ClientDataSet *itemsSecond = items(second);
        // Producer 1001 has two item rows in the generated data.
        QCOMPARE(itemsSecond->recordCount(), 2);

        QVERIFY(lotsFirst->locate(QStringLiteral("splid"), 5));
        lotsFirst->edit();
        lotsFirst->fieldByName(QStringLiteral("splremark")).setValue(QStringLiteral("eerste"));
        lotsFirst->post();

        QVERIFY(lotsSecond->locate(QStringLiteral("splid"), 5));
        lotsSecond->edit();
        lotsSecond->fieldByName(QStringLiteral("splremark")).setValue(QStringLiteral("tweede"));
        lotsSecond->post();
        QVERIFY(itemsSecond->locate(QStringLiteral("itmid"), 1));
        itemsSecond->edit();
        itemsSecond->fieldByName(QStringLiteral("itmqty")).setValue(999);
        itemsSecond->post();
        itemsSecond->append();
        itemsSecond->fieldByName(QStringLiteral("itmlot")).setValue(1);
        itemsSecond->fieldByName(QStringLiteral("itmname")).setValue(QStringLiteral("nieuw"));
        itemsSecond->post();

        // The first session commits its change to lot 5, which makes the second session's change
        // to the same lot conflict.
        lotsFirst->applyUpdates();
        // The change logs are kept to check that a failed apply leaves them whole for another
        // attempt.
        const auto lotsDelta = lotsSecond->delta();
        const auto itemsDelta = itemsSecond->delta();
        try {
            // Items and lots go in one apply, so the conflict on the lot rejects the items too.
            second->applyUpdates({itemsSecond, lotsSecond});
            QFAIL("the second apply went through");
        } catch (const Error &e) {
            QCOMPARE(e.kind(), Error::Kind::Conflict);
        }
        // The lot edit stays pending, and the items keep both the quantity edit and the insert.
        QCOMPARE(lotsSecond->changeCount(), 1);
        QCOMPARE(itemsSecond->changeCount(), 2);
        QCOMPARE(lotsSecond->delta().size(), lotsDelta.size());
        QCOMPARE(itemsSecond->delta().size(), itemsDelta.size());
        QCOMPARE(lotsSecond->fieldByName(QStringLiteral("splremark")).asString(), QStringLiteral("tweede"));

        // Nothing of the failed apply was written: not the items either.
        ClientSocket *check = connectAs(Producer);
        ClientDataSet *lotsNow = lots(check);
        QVERIFY(lotsNow->locate(QStringLiteral("splid"), 5));
        QCOMPARE(lotsNow->fieldByName(QStringLiteral("splremark")).asString(), QStringLiteral("eerste"));
        ClientDataSet *itemsNow = items(check);
        // The failed apply left no trace: still two items and the old quantity 2.
        QCOMPARE(itemsNow->recordCount(), 2);
        QVERIFY(itemsNow->locate(QStringLiteral("itmid"), 1));
        QCOMPARE(itemsNow->fieldByName(QStringLiteral("itmqty")).asInteger(), 2);

        // Once the second client gives up its lot change, its items go through.
        lotsSecond->cancelUpdates();
        second->applyUpdates({itemsSecond, lotsSecond});
        QCOMPARE(itemsSecond->changeCount(), 0);
        QVERIFY(itemsSecond->locate(QStringLiteral("itmname"), QStringLiteral("nieuw")));
        // The inserted item got a server-assigned key above the existing ones.
        QVERIFY(itemsSecond->fieldByName(QStringLiteral("itmid")).asInteger() > 8);
    }

    void silentPeerTimesOut()
    {
        // A listener that accepts connections and never writes, so every request waits out its
        // limit.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        QList<QTcpSocket *> held;
        // The accepted sockets are kept so the connection stays open and can be aborted later.
        connect(&silent, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket *peer = silent.nextPendingConnection())
                held.append(peer);
        });
        ClientSocket socket;
        QSignalSpy status(&socket, &ClientSocket::statusChanged);
        socket.setPort(silent.serverPort());
        // Reply limit in milliseconds; it appears in the error message below.
        socket.setReplyTimeout(300);
        socket.open();
        QVERIFY(status.wait(10000));
        QVERIFY(socket.isActive());

        ClientDataSet ds;
        ds.setSocket(&socket);
        ds.setName(QStringLiteral("tblLots"));
        try {
            // No log-on was answered, yet the open is sent and fails only by the reply limit.
            ds.open();
            QFAIL("no time-out");
        } catch (const Error &e) {
            QCOMPARE(e.kind(), Error::Kind::Timeout);
            QCOMPARE(e.message(), QStringLiteral("no answer from the server within 300 ms"));
        }
        QVERIFY(!ds.isActive());
        QVERIFY(socket.isActive()); // a slow answer does not end the connection

        // The peer going away ends a waiting call at once, well before its limit.
        QTRY_VERIFY(!held.isEmpty());
        socket.setReplyTimeout(60000);
        // Aborting the peer after 200 ms ends the waiting open with Disconnected long before the
        // 60-second limit; the peer socket is the timer's context.
        QTimer::singleShot(200, held.first(), [&] { held.first()->abort(); });
        try {
            ds.open();
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.kind(), Error::Kind::Disconnected);
        }
        QVERIFY(!socket.isActive());
        // Once disconnected, a later open fails at once instead of waiting.
        QVERIFY_THROWS_EXCEPTION(Error, ds.open());
    }

    void serverMessagesReachTheirSignals()
    {
        // A scripted peer: it accepts the log-on, then says what the test tells it to.
        QTcpServer listener;
        QVERIFY(listener.listen(QHostAddress::LocalHost, 0));
        // Set when the client connects; the reply handler captures it by reference.
        QTcpSocket *peer = nullptr;
        kit::FrameReader reader;
        QList<QCborMap> received;
        connect(&listener, &QTcpServer::newConnection, this, [&] {
            peer = listener.nextPendingConnection();
            connect(peer, &QTcpSocket::readyRead, this, [&] {
                reader.feed(peer->readAll());
                // Every decoded message is recorded; only log-on requests are answered, with a
                // reply carrying the same id.
                while (auto message = reader.next()) {
                    received.append(*message);
                    if (message->value(kit::proto::key::Type).toString() != kit::proto::type::Logon)
                        continue;
                    // The reply marks the log-on as successful and verified and returns
                    // LoginResult 0 as a log-on parameter.
                    QCborMap reply = kit::proto::request(kit::proto::type::Reply,
                                                         message->value(kit::proto::key::Id).toInteger());
                    reply[kit::proto::key::Ok] = true;
                    reply[kit::proto::key::Verified] = true;
                    reply[kit::proto::key::Params] = kit::proto::encodeValueMap({{"LoginResult", 0}});
                    peer->write(kit::encodeFrame(reply));
                }
            });
        });
        // Builds one frame of the given type with each map entry turned into a CBOR field, the way
        // the server would send it.
        auto message = [](const QString &type, const QVariantMap &values) {
            QCborMap m;
            m[kit::proto::key::Type] = type;
            for (auto it = values.cbegin(); it != values.cend(); ++it)
                m[it.key()] = QCborValue::fromVariant(it.value());
            return kit::encodeFrame(m);
        };

        ClientSocket socket;
        QStringList events;
        // Each signal appends one line to events, so the order of handling can be checked.
        connect(&socket, &ClientSocket::serverText, this, [&](const QString &t) { events << "text " + t; });
        connect(&socket, &ClientSocket::codedMessage, this, [&](int code, const QString &t) {
            events << QStringLiteral("coded %1 %2").arg(code).arg(t);
        });
        connect(&socket, &ClientSocket::serverTerminate, this,
                [&](const QString &t) { events << "terminate " + t; });
        connect(&socket, &ClientSocket::statusChanged, this, [&](bool active, const QString &t) {
            events << QStringLiteral("status %1 %2").arg(active).arg(t);
        });
        socket.setPort(listener.serverPort());
        socket.setUserName(QStringLiteral("someone"));
        socket.setPassword(QStringLiteral("secret"));
        socket.open();
        QVERIFY(socket.waitForLogon(10000));
        // The reply's parameters are exposed through logonParameters(), and the peer saw the user
        // name given to the socket.
        QCOMPARE(socket.logonParameters().value("LoginResult").toInt(), 0);
        QCOMPARE(received.first().value(kit::proto::key::User).toString(), QStringLiteral("someone"));

        // A client-to-server coded message; the peer records it as the second received message.
        socket.sendCodedMessage(100, QStringLiteral("alive"));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.last().value(kit::proto::key::Code).toInteger(), 100);
        QCOMPARE(received.last().value(kit::proto::key::Text).toString(), QStringLiteral("alive"));

        // Log-on status events are cleared so only the replies to the scripted messages are
        // counted.
        events.clear();
        // Rows for a data set nobody opened and a reply nobody waits for are dropped.
        peer->write(message(kit::proto::type::Rows,
                            {{"ds", 99}, {"op", "upsert"}, {"rows", QVariantList{QVariantList{1}}}}));
        peer->write(message(kit::proto::type::Reply, {{"id", 12345}, {"ok", true}}));
        peer->write(message(kit::proto::type::Text, {{"text", "CATALOG"}}));
        peer->write(message(kit::proto::type::Coded, {{"code", 7}, {"text", "zeven"}}));
        peer->write(message(kit::proto::type::Terminate, {{"text", "tot ziens"}}));
        peer->write(QByteArray("\x00\x00\x00\x02\x80\x00", 6)); // unknown frame flags
        // Four events: the dropped rows and unexpected reply add none, text, coded and terminate
        // each add one, and the bad frame adds a status change.
        QTRY_COMPARE(events.size(), 4);
        QCOMPARE(events.mid(0, 3), (QStringList{"text CATALOG", "coded 7 zeven", "terminate tot ziens"}));
        // The terminate message does not itself end the connection; only the protocol error does,
        // with status false and a reason beginning "Protocol error".
        QVERIFY2(events.at(3).startsWith("status 0 Protocol error"), qPrintable(events.at(3)));
        QVERIFY(!socket.isActive());
    }

    void killedServerEndsTheConnection()
    {
        ClientSocket *socket = connectAs(Producer);
        ClientDataSet *ds = lots(socket);
        QSignalSpy status(socket, &ClientSocket::statusChanged);
        // The server dies without closing its connections in an orderly way; the client must still
        // notice and report it.
        m_server->kill();
        QTRY_VERIFY_WITH_TIMEOUT(!status.isEmpty(), 20000);
        QCOMPARE(status.last().at(0).toBool(), false);
        QVERIFY(!socket->isActive());
        try {
            // A call on the closed connection fails with Disconnected instead of waiting.
            ds->refreshRecord(LotView);
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.kind(), Error::Kind::Disconnected);
        }
        QVERIFY(ds->isActive()); // the rows stay readable
        QCOMPARE(ds->recordCount(), 10);
    }

    void nestedCalls()
    {
        ClientSocket *socket = connectAs(Producer);
        // Both sets share one socket; inner is switched to tblItems below.
        auto outer = std::make_unique<ClientDataSet>();
        auto inner = std::make_unique<ClientDataSet>();
        for (ClientDataSet *ds : {outer.get(), inner.get()}) {
            ds->setSocket(socket);
            ds->setName(QStringLiteral("tblLots"));
            ds->params().set(QStringLiteral("producerid"), Producer);
        }
        inner->setName(QStringLiteral("tblItems"));
        bool innerOpened = false;
        // Runs inside the outer open's wait, as a click in a live window would.
        QTimer::singleShot(0, socket, [&] {
            inner->open();
            innerOpened = true;
        });
        outer->open();
        // Both nested calls completed on the one socket with their own results: 10 lots and 2
        // items.
        QTRY_VERIFY(innerOpened);
        QCOMPARE(outer->recordCount(), 10);
        QCOMPARE(inner->recordCount(), 2);
    }

    void repeatedApplyWritesOnce()
    {
        Proxy proxy(m_port);
        // Through the proxy so the apply's answer can be dropped while the server still commits
        // it.
        ClientSocket *socket = connectAs(Producer, {}, proxy.port());
        ClientDataSet *ds = lots(socket);
        ds->append();
        ds->fieldByName(QStringLiteral("splproducerid")).setValue(Producer);
        ds->fieldByName(QStringLiteral("spllotnumber")).setValue(7001);
        ds->fieldByName(QStringLiteral("splproduct")).setValue(QStringLiteral("eenmaal"));
        ds->post();
        // No apply has been sent, so there is no id to repeat yet.
        QVERIFY(ds->pendingApplyId().isEmpty());

        // The apply reaches the server, its answer is lost.
        proxy.swallow = true;
        // A short limit so the lost answer turns into a Timeout quickly.
        socket->setReplyTimeout(1000);
        try {
            ds->applyUpdates();
            QFAIL("no time-out");
        } catch (const Error &e) {
            QCOMPARE(e.kind(), Error::Kind::Timeout);
        }
        proxy.swallow = false;
        socket->setReplyTimeout(15000);
        // The change stays pending and the apply id is kept, because the client cannot know
        // whether the server committed it.
        QCOMPARE(ds->changeCount(), 1);
        const QString applyId = ds->pendingApplyId();
        QVERIFY(!applyId.isEmpty());
        // Asking by the kept id shows the lost apply was committed, and a fresh session sees the
        // row once.
        QVERIFY(socket->applyCommitted(applyId));
        QCOMPARE(lotCount(7001), 1);

        // The unchanged change log goes again under the same id and is not written twice.
        ds->applyUpdates();
        QCOMPARE(ds->changeCount(), 0);
        QVERIFY(ds->pendingApplyId().isEmpty());
        QCOMPARE(lotCount(7001), 1);
        QVERIFY(ds->locate(QStringLiteral("spllotnumber"), 7001));
        QVERIFY(ds->fieldByName(QStringLiteral("splid")).asInteger() > 40);

        // A change log that changed after the time-out is a new apply.
        ds->append();
        ds->fieldByName(QStringLiteral("splproducerid")).setValue(Producer);
        ds->fieldByName(QStringLiteral("spllotnumber")).setValue(7002);
        ds->post();
        // Dropping the answer again leaves lot 7002 committed but unconfirmed and gives a new
        // pending id.
        proxy.swallow = true;
        socket->setReplyTimeout(1000);
        QVERIFY_THROWS_EXCEPTION(Error, ds->applyUpdates());
        proxy.swallow = false;
        socket->setReplyTimeout(15000);
        const QString secondId = ds->pendingApplyId();
        QVERIFY(!secondId.isEmpty());
        QVERIFY(secondId != applyId);
        // Changing the change log after the time-out clears the pending id, so the next apply is
        // new.
        ds->edit();
        ds->fieldByName(QStringLiteral("splproduct")).setValue(QStringLiteral("anders"));
        ds->post();
        QVERIFY(ds->pendingApplyId().isEmpty());
        // This apply inserts the row again because it is a new apply.
        ds->applyUpdates();
        // The first, unanswered apply of lot 7002 was committed; the second wrote the row's current state.
        QCOMPARE(lotCount(7002), 2);
    }

    void refreshRecordAndMemo()
    {
        ClientSocket *socket = connectAs(Producer);
        auto view = std::make_unique<ClientDataSet>();
        view->setSocket(socket);
        view->setKind(ClientDataSet::Kind::Sql);
        // An SQL data set whose text is LotView; it is not a provider, so it receives no
        // broadcasts.
        view->setName(LotView);
        view->open();
        QCOMPARE(view->recordCount(), 10);
        // The key field is found by the client from the result, as splid.
        QCOMPARE(view->keyFields(), QStringList{QStringLiteral("splid")});
        // Sorted by product so a changed product name moves the row.
        view->setIndexFieldNames(QStringLiteral("splproduct"));
        QVERIFY(view->locate(QStringLiteral("splid"), 9));
        const QString before = view->fieldByName(QStringLiteral("splproduct")).asString();

        // Another session changes the lot; a SQL data set gets no broadcasts.
        ClientDataSet *other = lots(connectAs(Producer));
        QVERIFY(other->locate(QStringLiteral("splid"), 9));
        other->edit();
        other->fieldByName(QStringLiteral("splproduct")).setValue(QStringLiteral("AAA eerst"));
        other->fieldByName(QStringLiteral("splsaleprice")).setValue(3.75);
        other->post();
        other->applyUpdates();
        // The other session's applied change did not reach the SQL set.
        QCOMPARE(view->fieldByName(QStringLiteral("splproduct")).asString(), before);

        QSignalSpy reset(view.get(), &ClientDataSet::viewReset);
        // Fetches the current row again by its key with the given SQL, replaces its values,
        // re-sorts and emits viewReset once.
        view->refreshRecord(LotView);
        QCOMPARE(view->fieldByName(QStringLiteral("splid")).asInteger(), 9);
        QCOMPARE(view->fieldByName(QStringLiteral("splproduct")).asString(), QStringLiteral("AAA eerst"));
        QCOMPARE(view->fieldByName(QStringLiteral("splsaleprice")).asFloat(), 3.75);
        QCOMPARE(view->changeCount(), 0);
        // "AAA eerst" sorts first, so the refreshed row and the cursor move to record 1.
        QCOMPARE(view->recNo(), 1); // re-sorted, the cursor with it
        QCOMPARE(reset.count(), 1);

        // Memo by the current row's key; odd lots start without a note.
        ClientDataSet *mine = lots(socket);
        QVERIFY(mine->locate(QStringLiteral("splid"), 5));
        // fetchMemo asks the server for the named memo field of the given table by the current
        // row's key, read at the time of the call.
        const auto memo = [mine] {
            return mine->fetchMemo(QStringLiteral("lots"), QStringLiteral("splid"),
                                   QStringLiteral("splnote"));
        };
        // An odd lot with no note comes back as a null string.
        QCOMPARE(memo(), QString());
        // other is still on lot 9 from above; both note changes are applied together afterwards.
        other->edit();
        other->fieldByName(QStringLiteral("splnote")).setValue(longNote());
        other->post();
        QVERIFY(other->locate(QStringLiteral("splid"), 5));
        other->edit();
        other->fieldByName(QStringLiteral("splnote")).setValue(QStringLiteral("kort\nbericht – ✓"));
        other->post();
        other->applyUpdates();
        QCOMPARE(memo(), QStringLiteral("kort\nbericht – ✓"));
        QVERIFY(mine->locate(QStringLiteral("splid"), 9));
        QCOMPARE(memo(), longNote());
        try {
            // Lot 2 does not belong to producer 1001, so the server refuses the memo with Denied.
            socket->fetchMemo(QStringLiteral("lots"), QStringLiteral("splid"), 2, QStringLiteral("splnote"));
            QFAIL("another producer's note was served");
        } catch (const Error &e) {
            QCOMPARE(e.kind(), Error::Kind::Denied);
        }
    }

    void refetchOnInsertSeesTheNewKey()
    {
        ClientSocket *socket = connectAs(Producer);
        ClientDataSet *ds = lots(socket);
        // The cursor is placed on lot 13 before and after the appends to check it is restored
        // after the apply.
        QVERIFY(ds->locate(QStringLiteral("splid"), 13));
        ds->append();
        ds->fieldByName(QStringLiteral("splproducerid")).setValue(Producer);
        ds->fieldByName(QStringLiteral("spllotnumber")).setValue(8001);
        ds->fieldByName(QStringLiteral("splproduct")).setValue(QStringLiteral("nieuw"));
        ds->fieldByName(QStringLiteral("splsaleprice")).setValue(1.5);
        ds->post();
        ds->append();
        ds->fieldByName(QStringLiteral("splproducerid")).setValue(Producer);
        ds->fieldByName(QStringLiteral("spllotnumber")).setValue(8002);
        ds->post();
        // Back on lot 13 before the apply, so the cursor's return can be checked.
        QVERIFY(ds->locate(QStringLiteral("splid"), 13));

        QList<qint64> seen;
        QList<qint64> lotNumbers;
        // The handler runs once per inserted row with the cursor on that row and its new key;
        // refreshRecord inside it reads the row back from the server.
        connect(ds, &ClientDataSet::afterRefetchOnInsert, this, [&] {
            seen.append(ds->fieldByName(QStringLiteral("splid")).asInteger());
            ds->refreshRecord(LotView);
            lotNumbers.append(ds->fieldByName(QStringLiteral("spllotnumber")).asInteger());
        });
        ds->applyUpdates();
        // Two inserts, two refetches, with consecutive new keys beyond the 40 generated lots, in
        // insert order.
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen[0] > 40);
        QCOMPARE(seen[1], seen[0] + 1);
        QCOMPARE(lotNumbers, (QList<qint64>{8001, 8002}));
        QCOMPARE(ds->fieldByName(QStringLiteral("splid")).asInteger(), 13); // the cursor came back
        QCOMPARE(ds->changeCount(), 0);
        QVERIFY(ds->locate(QStringLiteral("splid"), seen[0]));
        QCOMPARE(ds->fieldByName(QStringLiteral("splproduct")).asString(), QStringLiteral("nieuw"));
    }

    void resultCache()
    {
        ClientSocket *socket = connectAs(Producer);
        auto view = std::make_unique<ClientDataSet>();
        view->setSocket(socket);
        view->setKind(ClientDataSet::Kind::Sql);
        view->setName(LotView);
        // With the cache on, the socket keeps the opened result and a later open of the same text
        // takes it from there.
        view->setUseCache(true);
        view->open();
        // One cached result after the first open.
        QCOMPARE(socket->cacheSize(), 1);
        QVERIFY(view->locate(QStringLiteral("splid"), 9));
        const QString before = view->fieldByName(QStringLiteral("splproduct")).asString();

        ClientDataSet *other = lots(connectAs(Producer));
        QVERIFY(other->locate(QStringLiteral("splid"), 9));
        other->edit();
        other->fieldByName(QStringLiteral("splproduct")).setValue(QStringLiteral("veranderd"));
        other->post();
        other->applyUpdates();

        view->close();
        // The cached result is returned unchanged, so the other session's applied change is not
        // seen yet.
        view->open(); // from the cache
        QVERIFY(view->locate(QStringLiteral("splid"), 9));
        QCOMPARE(view->fieldByName(QStringLiteral("splproduct")).asString(), before);
        view->close();
        // The next open asks the server again and replaces the cached result with the new one.
        view->bypassCacheOnNextOpen();
        view->open();
        QVERIFY(view->locate(QStringLiteral("splid"), 9));
        QCOMPARE(view->fieldByName(QStringLiteral("splproduct")).asString(), QStringLiteral("veranderd"));
        view->close();
        view->open(); // the cache holds the refreshed result
        QVERIFY(view->locate(QStringLiteral("splid"), 9));
        QCOMPARE(view->fieldByName(QStringLiteral("splproduct")).asString(), QStringLiteral("veranderd"));
    }

    void serverErrorsKeepTheSetClosed()
    {
        ClientSocket *socket = connectAs(Producer);
        ClientDataSet ds;
        ds.setSocket(socket);
        ds.setName(QStringLiteral("tblLots"));
        // Opening with another producer's id is refused by the server with a non-empty message.
        ds.params().set(QStringLiteral("producerid"), 1002); // another producer's lots
        try {
            ds.open();
            QFAIL("opened another producer's lots");
        } catch (const Error &e) {
            QCOMPARE(e.kind(), Error::Kind::Denied);
            QVERIFY(!e.message().isEmpty());
        }
        QVERIFY(!ds.isActive());
        ds.setKind(ClientDataSet::Kind::Sql);
        // A raw SQL text reaching the table directly is refused as well, and the set again stays
        // closed.
        ds.setName(QStringLiteral("SELECT * FROM lots"));
        QVERIFY_THROWS_EXCEPTION(Error, ds.open());
        QVERIFY(!ds.isActive());
        // Server-side refusals leave the connection open for later calls.
        QVERIFY(socket->isActive());
    }
};

// A core application without a GUI runs the tests; the included moc file is needed because
// TestRemote declares Q_OBJECT inside this source file.
QTEST_GUILESS_MAIN(TestRemote)
#include "tst_remote.moc"
