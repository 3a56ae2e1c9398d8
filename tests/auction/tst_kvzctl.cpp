// kvzctl against a real kvz-server: the binary run through QProcess, checked with kit clients beside it.

#include "auction/kvzctl/errors.h"
#include "auction/kvzctl/rowwriter.h"
#include "auction/kvzctl/valueparser.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"
#include "kvzserverprocess.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

// Result of one kvzctl run. exitCode stays -1 when the binary did not start or did not finish in
// time, and becomes -2 when it crashed.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// RFC 4180: quoted fields may hold commas, doubled quotes and line breaks.
QList<QStringList> parseCsv(const QString &text)
{
    // A quote opens a quoted cell only as a cell's first character. Inside it, a doubled quote
    // gives one quote and commas and line feeds are kept. Outside quotes, a comma ends the cell
    // and a line feed ends the row. A carriage return has no special meaning, so it stays in the
    // cell.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    bool cellStarted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                // Example: the text "a""b" gives the single cell a"b. The second quote is consumed
                // here, so the loop does not treat it as the closing quote.
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    cell += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                cell += c;
            }
        } else if (c == QLatin1Char('"') && !cellStarted) {
            quoted = true;
            cellStarted = true;
        } else if (c == QLatin1Char(',')) {
            row.append(cell);
            cell.clear();
            cellStarted = false;
        } else if (c == QLatin1Char('\n')) {
            row.append(cell);
            rows.append(row);
            row.clear();
            cell.clear();
            cellStarted = false;
        } else {
            cell += c;
            cellStarted = true;
        }
    }
    // Adds a last row that has no line feed after it. A trailing line feed leaves no empty extra
    // row, because nothing is pending after it.
    if (cellStarted || !row.isEmpty()) {
        row.append(cell);
        rows.append(row);
    }
    return rows;
}

// Whether a printed cell (CSV text or JSON value) says the same as the value the kit client holds.
bool sameValue(const QVariant &expected, const QJsonValue &printed, QString *why)
{
    // Both an invalid and a null QVariant count as null. Every other case then compares by the
    // expected value's type.
    const bool isNull = !expected.isValid() || expected.isNull();
    // Shows the printed value as a compact JSON array element, so strings appear quoted and null
    // appears as null.
    auto fail = [&](const QString &text) {
        *why = QStringLiteral("expected %1, printed %2")
                   .arg(text,
                        QString::fromUtf8(QJsonDocument(QJsonArray{printed}).toJson(QJsonDocument::Compact)));
        return false;
    };
    // Null may be printed as JSON null or as an empty string, which is all CSV can show for it.
    if (isNull)
        return printed.isNull() || (printed.isString() && printed.toString().isEmpty()) ? true : fail("null");
    switch (expected.typeId()) {
    // A JSON boolean or the text "true" or "false" is accepted. Any other text counts as a
    // mismatch, even when the expected value is false.
    case QMetaType::Bool: {
        const bool b = printed.isBool() ? printed.toBool() : printed.toString() == QLatin1String("true");
        const bool valid = printed.isBool() || printed.toString() == QLatin1String("true") ||
                           printed.toString() == QLatin1String("false");
        return valid && b == expected.toBool() ? true : fail(expected.toString());
    }
    case QMetaType::Int:
    case QMetaType::LongLong: {
        // A JSON number goes through double to a whole number, and text is parsed as one. Text
        // that does not parse becomes 0.
        const qint64 v = printed.isDouble() ? qint64(printed.toDouble()) : printed.toString().toLongLong();
        return v == expected.toLongLong() ? true : fail(expected.toString());
    }
    case QMetaType::Double: {
        const double v = printed.isDouble() ? printed.toDouble() : printed.toString().toDouble();
        // Doubles are compared exactly, so the printed form must round-trip the stored value.
        return v == expected.toDouble() ? true : fail(expected.toString());
    }
    case QMetaType::QDateTime: {
        // Date-times are read back as ISO text with milliseconds. The failure message shows the
        // expected value in the same form.
        const QDateTime v = QDateTime::fromString(printed.toString(), Qt::ISODateWithMs);
        return v == expected.toDateTime() ? true : fail(expected.toDateTime().toString(Qt::ISODateWithMs));
    }
    case QMetaType::QByteArray: {
        // Blobs are printed as base64 and compared after decoding. A mismatch reports only the
        // expected byte count.
        const QByteArray v = QByteArray::fromBase64(printed.toString().toLatin1());
        return v == expected.toByteArray()
                   ? true
                   : fail(QStringLiteral("%1 bytes").arg(expected.toByteArray().size()));
    }
    default:
        // Strings and any other type are compared in their QVariant string form.
        return printed.toString() == expected.toString() ? true : fail(expected.toString());
    }
}

} // namespace

// Runs kvzctl as a separate process against one server started once. Each run logs on by itself
// with a password file, and kit clients check the server side of what it did. The tests run in
// declaration order and share the server's data.
class TestKvzctl : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void values_data();
    void values();
    void csvQuoting_data();
    void csvQuoting();

    void commandLine_data();
    void commandLine();
    void printedRowsMatchTheDataSet_data();
    void printedRowsMatchTheDataSet();
    void bidReachesOnlyItsGrower();
    void acceptSellsWholeBids();
    void userAdministration();
    void systemSwitch();
    void simulatePlacesVisibleBids();

private:
    QString passwordFile(const QString &user, const QString &password = {});
    QStringList logOnArgs(const QString &user);
    Run kvzctl(const QStringList &args, const QByteArray &input = {});
    // A lot of this grower that buyers can bid on, read through the grower's own data set.
    qint64 openLotOf(const QString &grower);

    KvzServerProcess m_server;
    // Holds the password files. QTemporaryDir removes it when the test object is destroyed.
    QTemporaryDir m_dir;
    // A counter that keeps each password file name distinct, even for the same user.
    int m_files = 0;
};

void TestKvzctl::initTestCase()
{
    // The password files need the directory, and every server test needs the kvzctl binary. The
    // message gives the directory that was searched.
    QVERIFY(m_dir.isValid());
    QVERIFY2(QFile::exists(KvzServerProcess::binDir() + QStringLiteral("/kvzctl")),
             qPrintable(KvzServerProcess::binDir()));
    // The server starts with the option KvzServerProcess::withoutLogonThrottle(). The many runs
    // below each log on separately, some of them with wrong passwords.
    QVERIFY2(m_server.start(KvzServerProcess::withoutLogonThrottle()), qPrintable(m_server.errorString()));
}

QString TestKvzctl::passwordFile(const QString &user, const QString &password)
{
    // File names look like pw3-1001: the counter first, then the user.
    const QString path = m_dir.filePath(QStringLiteral("pw%1-%2").arg(++m_files).arg(user));
    QFile file(path);
    // An empty path means the file could not be written. kvzctl should then fail with a usage or
    // read error.
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // A null password stands for the user's demo password. The line ends in a newline, like a
    // password file written by hand.
    file.write((password.isNull() ? KvzServerProcess::demoPassword(user) : password).toUtf8() + "\n");
    return path;
}

QStringList TestKvzctl::logOnArgs(const QString &user)
{
    // Port, user and a fresh password file holding the user's demo password. The command and its
    // arguments are appended by the caller.
    return {QStringLiteral("--port"),          QString::number(m_server.port()),
            QStringLiteral("--user"),          user,
            QStringLiteral("--password-file"), passwordFile(user)};
}

Run TestKvzctl::kvzctl(const QStringList &args, const QByteArray &input)
{
    // The QProcess lives only for this call. Output is read after the process has finished.
    QProcess process;
    process.start(KvzServerProcess::binDir() + QStringLiteral("/kvzctl"), args);
    Run run;
    // Waits up to 10 s for start-up. If it fails, run keeps exit code -1 and empty output.
    if (!process.waitForStarted(10000))
        return run;
    if (!input.isEmpty())
        process.write(input);
    // Closing the write channel gives a reader of standard input end-of-file, so a command that
    // reads a password from it does not wait forever.
    process.closeWriteChannel();
    // Allows 60 s. A hung process is killed and reported with exit code -1.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    // A crash reports -2, so it can never be mistaken for a real exit code.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

qint64 TestKvzctl::openLotOf(const QString &grower)
{
    // Uses its own connection as the grower and reads the grower's own lot list. The result is 0
    // when logon fails or no lot qualifies.
    kit::ClientSocket socket;
    if (!m_server.logOn(socket, grower))
        return 0;
    kit::ClientDataSet lots;
    lots.setSocket(&socket);
    lots.setName(QStringLiteral("tblSupplyFilteredKweker"));
    lots.params().set(QStringLiteral("producerid"), grower.toInt());
    lots.open();
    // Takes the first lot that is sent, has status 0 or 1 and has at least 5 boxes. That is enough
    // for the bids of 3 boxes placed in bidReachesOnlyItsGrower.
    for (lots.first(); !lots.eof(); lots.next()) {
        const int status = lots.fieldByName(QStringLiteral("splstatus")).asInteger();
        if (lots.fieldByName(QStringLiteral("splsendtokvz")).asBoolean() && (status == 0 || status == 1) &&
            lots.fieldByName(QStringLiteral("splboxes")).asInteger() >= 5)
            return lots.fieldByName(QStringLiteral("splid")).asInteger();
    }
    return 0;
}

// --- values and quoting, without a server

void TestKvzctl::values_data()
{
    // Each row gives one name=value argument and the expected name, value and kit field type. A
    // type of -1 means the argument must be refused with UsageError.
    QTest::addColumn<QString>("assignment");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<int>("type");

    using T = kit::FieldType;
    // Whole numbers become 64-bit integers. A leading zero keeps the value as text, and a point or
    // comma makes it a float.
    QTest::newRow("integer") << "producerid=1001"
                             << "producerid" << QVariant(qint64(1001)) << int(T::Integer);
    QTest::newRow("negative") << "@Delta=-7"
                              << "@Delta" << QVariant(qint64(-7)) << int(T::Integer);
    QTest::newRow("leading zero stays text") << "code=007"
                                             << "code" << QVariant(QStringLiteral("007")) << int(T::String);
    QTest::newRow("decimal point") << "@Price=1.25"
                                   << "@Price" << QVariant(1.25) << int(T::Float);
    QTest::newRow("decimal comma") << "@Price=1,25"
                                   << "@Price" << QVariant(1.25) << int(T::Float);
    // An ISO date-time, or a date written day-month-year, becomes a DateTime. A date without a
    // time becomes midnight of that day.
    QTest::newRow("iso date-time") << "@NextMatch=2024-03-18T14:30"
                                   << "@NextMatch" << QVariant(QDateTime(QDate(2024, 3, 18), QTime(14, 30)))
                                   << int(T::DateTime);
    QTest::newRow("dutch date") << "@Day=18-03-2024"
                                << "@Day" << QVariant(QDate(2024, 3, 18).startOfDay()) << int(T::DateTime);
    QTest::newRow("text") << "@aName=PhotoLocation"
                          << "@aName" << QVariant(QStringLiteral("PhotoLocation")) << int(T::String);
    // Only the first '=' separates the name, so the value may contain more of them. An empty value
    // gives a null of string type.
    QTest::newRow("text with =") << "@Text=a=b"
                                 << "@Text" << QVariant(QStringLiteral("a=b")) << int(T::String);
    QTest::newRow("empty is null") << "@UserID="
                                   << "@UserID" << QVariant() << int(T::String);
    // A ":type" suffix on the name forces the type. Blob values are base64, so here the value
    // decodes to three bytes.
    QTest::newRow("forced text") << "login:text=2001"
                                 << "login" << QVariant(QStringLiteral("2001")) << int(T::String);
    QTest::newRow("forced float") << "@Price:float=3"
                                  << "@Price" << QVariant(3.0) << int(T::Float);
    QTest::newRow("forced bool") << "@Active:bool=true"
                                 << "@Active" << QVariant(true) << int(T::Boolean);
    QTest::newRow("forced blob") << "photo:blob=AAEC"
                                 << "photo" << QVariant(QByteArray("\x00\x01\x02", 3)) << int(T::Blob);
    // A forced type the value does not fit, an unknown type, a missing '=' or an empty name are
    // all usage errors.
    QTest::newRow("not a number") << "@Amount:int=twelve"
                                  << "" << QVariant() << -1;
    QTest::newRow("unknown type") << "@Price:money=3"
                                  << "" << QVariant() << -1;
    QTest::newRow("no equals") << "producerid"
                               << "" << QVariant() << -1;
    QTest::newRow("no name") << "=5"
                             << "" << QVariant() << -1;
}

void TestKvzctl::values()
{
    QFETCH(QString, assignment);
    QFETCH(QString, name);
    QFETCH(QVariant, value);
    QFETCH(int, type);
    // Refused assignments must throw UsageError and nothing else.
    if (type < 0) {
        QVERIFY_THROWS_EXCEPTION(kvzctl::UsageError, kvzctl::ValueParser::parseAssignment(assignment));
        return;
    }
    const kit::Param param = kvzctl::ValueParser::parseAssignment(assignment);
    QCOMPARE(param.name, name);
    QCOMPARE(int(param.type), type);
    QCOMPARE(param.value, value);
    // Checks validity separately, so a null expected value cannot match an empty but valid one, or
    // the other way round.
    QCOMPARE(param.value.isValid(), value.isValid());
}

void TestKvzctl::csvQuoting_data()
{
    // Each row gives the text and the field that csvField must print for it. A field is quoted
    // only for a comma, a quote, a line feed or a carriage return, and quotes inside are doubled.
    // Spaces alone do not cause quoting.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain") << "Purissima"
                           << "Purissima";
    QTest::newRow("comma") << "VEILING MIRVEL, Lisse"
                           << "\"VEILING MIRVEL, Lisse\"";
    QTest::newRow("quote") << "12\" pot"
                           << "\"12\"\" pot\"";
    QTest::newRow("line break") << "a\nb"
                                << "\"a\nb\"";
    QTest::newRow("carriage return") << "a\rb"
                                     << "\"a\rb\"";
    QTest::newRow("spaces kept") << " x "
                                 << " x ";
    QTest::newRow("empty") << ""
                           << "";
}

void TestKvzctl::csvQuoting()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(kvzctl::RowWriter::csvField(text), field);
    // What a reader of the format gets back is the text itself.
    const QList<QStringList> back = parseCsv(field + QLatin1Char('\n'));
    QCOMPARE(back.size(), 1);
    QCOMPARE(back.first(), QStringList{text});
}

// --- the command line against the server

void TestKvzctl::commandLine_data()
{
    // Each row gives the logon, the arguments, the expected exit code and text that must or must
    // not appear on stdout and stderr.
    QTest::addColumn<QString>("user");     // empty: no --user
    QTest::addColumn<QString>("password"); // "demo": a file with the demo password; "missing": a file that is
                                           // not there; else --password as given
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QStringList>("outHas");
    QTest::addColumn<QStringList>("errHas");
    QTest::addColumn<QStringList>("outLacks");

    // The rows expect exit 0 on success, 1 when the server refuses or fails a command, 2 for usage
    // errors and 3 for a failed logon. For a failed logon, stderr carries the LoginResult number.
    const QString demo = QStringLiteral("demo");
    const QStringList lots{QStringLiteral("open"), QStringLiteral("tblSupplyFilteredKweker"),
                           QStringLiteral("producerid=1001")};

    // A grower's own lots come out as CSV with a header row. Text that belongs only to another
    // grower's lots must not appear.
    QTest::newRow("own lots as csv") << "1001" << demo << lots << 0
                                     << QStringList{"splglobalid,splid,splproducerid,splboxes,", ",1001,",
                                                    "VAN DER MEER BLOEMBOLLEN"}
                                     << QStringList{} << QStringList{"GEBR. KOOPMAN", "["};
    // The JSON form is an array of objects with typed values: numbers unquoted, booleans as true
    // or false. No CSV header appears.
    QTest::newRow("own lots as json")
        << "1001" << demo << (lots + QStringList{"--format", "json"}) << 0
        << QStringList{"[\n{\"splglobalid\":\"", "\"splproducerid\":1001,", "\"splauction\":true"}
        << QStringList{} << QStringList{"\"splproducerid\":1002", "splglobalid,"};
    // "--blobs size" prints a blob as its byte count. The filter keeps only rows with FotoGrootte
    // 1, and no base64 photo text is printed.
    QTest::newRow("blobs as sizes") << "1001" << demo
                                    << (lots + QStringList{"--format", "json", "--blobs", "size", "--filter",
                                                           "FotoGrootte = 1"})
                                    << 0 << QStringList{"\"FotoGrootte\":1"} << QStringList{}
                                    << QStringList{"\"FotoGrootte\":0", "\"splPhoto\":\"/9j/"};
    // A grower asking for another producer's lots is refused by the server, with exit 1 and
    // nothing printed.
    QTest::newRow("another grower's lots refused")
        << "1001" << demo << QStringList{"open", "tblSupplyFilteredKweker", "producerid=1002"} << 1
        << QStringList{} << QStringList{"Geen toegang"} << QStringList{"splid"};
    // Account 3001 may open producer 1001's lots.
    QTest::newRow("agent opens its sub-user's lots")
        << "3001" << demo << lots << 0 << QStringList{",1001,"} << QStringList{} << QStringList{};
    // The rows here show a wrong password and a password in the wrong case both giving LoginResult
    // 2, and an unknown user giving LoginResult 1. All of them exit with 3.
    QTest::newRow("wrong password") << "1001"
                                    << "Demo!1002" << lots << 3 << QStringList{}
                                    << QStringList{"LoginResult 2"} << QStringList{"splid"};
    QTest::newRow("password of other case")
        << "1001"
        << "demo!1001" << lots << 3 << QStringList{} << QStringList{"LoginResult 2"} << QStringList{};
    QTest::newRow("unknown user") << "9999"
                                  << "Demo!9999" << lots << 3 << QStringList{} << QStringList{"LoginResult 1"}
                                  << QStringList{};
    // exec prints the output parameters as name=value lines, then a blank line, then the result
    // rows as CSV.
    QTest::newRow("exec outputs and rows")
        << "1001" << demo << QStringList{"exec", "spGetSysSettingValue", "@aName=TelNrKVZ"} << 0
        << QStringList{"@RETURN_VALUE=0\n", "@aValue=0252-417700\n", "\nSETTINGVALUE\n0252-417700\n"}
        << QStringList{} << QStringList{};
    // In JSON, exec prints one object with params and rows. A parameter name given without @ is
    // sent, and printed, with it.
    QTest::newRow("exec as json, @ left out")
        << "2001" << demo
        << QStringList{"exec", "spGetSysSettingValue", "aName=PhotoLocation", "--format", "json"} << 0
        << QStringList{"{\"params\":{\"@RETURN_VALUE\":0,\"@aValue\":\"productfotos/\"},\"rows\":[\n"}
        << QStringList{} << QStringList{};
    // open on a procedure prints only its rows, without the output parameters.
    QTest::newRow("open a procedure's rows")
        << "1001" << demo << QStringList{"open", "spGetSysSettingValue", "aName=TelNrKVZ"} << 0
        << QStringList{"SETTINGVALUE\n0252-417700\n"} << QStringList{} << QStringList{"@RETURN_VALUE"};
    // --sql takes only query text the server has registered. Other SQL is refused with a message
    // naming that rule.
    QTest::newRow("registered query")
        << "1001" << demo
        << QStringList{"open", "--sql", "SELECT * FROM VWSUPPLY WITH (NOLOCK)", "--blobs", "size"} << 0
        << QStringList{"splglobalid,splid,", ",1001,"} << QStringList{} << QStringList{"GEBR. KOOPMAN"};
    QTest::newRow("query text refused")
        << "1001" << demo << QStringList{"open", "--sql", "SELECT * FROM tblUsers"} << 1 << QStringList{}
        << QStringList{"registered"} << QStringList{};
    // The refusal message names the unknown procedure.
    QTest::newRow("unknown procedure") << "1001" << demo << QStringList{"exec", "spDoesNotExist"} << 1
                                       << QStringList{} << QStringList{"spDoesNotExist"} << QStringList{};
    // The bid and mode commands are refused for accounts that may not use them, and a bid on a lot
    // that does not exist names the lot. None of these prints a bid id.
    QTest::newRow("grower cannot bid")
        << "1001" << demo << QStringList{"bid", "--lot", "100001", "--price", "1", "--amount", "1"} << 1
        << QStringList{} << QStringList{"niet beschikbaar"} << QStringList{};
    QTest::newRow("bid on a lot that does not exist")
        << "2001" << demo << QStringList{"bid", "--lot", "999999", "--price", "1", "--amount", "1"} << 1
        << QStringList{} << QStringList{"999999"} << QStringList{"bidid="};
    QTest::newRow("buyer cannot set the mode")
        << "2001" << demo << QStringList{"mode", "1"} << 1 << QStringList{} << QStringList{"niet beschikbaar"}
        << QStringList{};
    // --help needs no logon, either before or after a command name.
    QTest::newRow("help") << ""
                          << "" << QStringList{"--help"} << 0 << QStringList{"Usage: kvzctl", "Exit codes"}
                          << QStringList{} << QStringList{};
    QTest::newRow("help after the command")
        << ""
        << "" << QStringList{"bid", "--help"} << 0
        << QStringList{"bid --lot N --price P --amount A", "accept BIDID"} << QStringList{} << QStringList{};

    // Usage errors: exit 2 before anything reaches the server.
    auto usage = [&](const char *name, const QStringList &args, const char *message,
                     const QString &user = "1001", const QString &password = QStringLiteral("demo")) {
        // Each usage row expects exit 2, the specific message and a pointer to kvzctl --help on
        // stderr. By default it logs on as 1001 with the demo password file, so only the fault
        // named in the row is wrong.
        QTest::newRow(name) << user << password << args << 2 << QStringList{}
                            << QStringList{QString::fromUtf8(message), "kvzctl --help"} << QStringList{};
    };
    usage("no command", {}, "no command");
    // A null user leaves out --user entirely.
    usage("no user", lots, "--user is required", QString());
    // A null password selects no password option at all.
    usage("no password", lots, "--password-file", "1001", QString());
    // "missing" points --password-file at a path that does not exist in the temporary directory.
    usage("password file missing", lots, "cannot read the password file", "1001", "missing");
    usage("unknown command", {"fly"}, "unknown command 'fly'");
    usage("unknown option", {"open", "tblSupplyFilteredKweker", "--colour", "red"},
          "unknown option --colour");
    usage("format", lots + QStringList{"--format", "xml"}, "--format is csv or json");
    usage("filter syntax", lots + QStringList{"--filter", "splboxes >"}, "--filter");
    usage("param without =", {"open", "tblSupplyFilteredKweker", "producerid"}, "is not name=value");
    usage("param type", {"exec", "spGetSysSettingValue", "@aName:money=x"}, "unknown type 'money'");
    usage("sql takes no params", {"open", "--sql", "SELECT 1", "a=1"}, "takes no parameters");
    usage("bid without price", {"bid", "--lot", "1", "--amount", "2"}, "--price is required");
    usage("bid price not a number", {"bid", "--lot", "1", "--amount", "2", "--price", "veel"}, "--price");
    // --min must not be larger than --amount. The message names both values.
    usage("bid min above amount", {"bid", "--lot", "1", "--amount", "2", "--price", "1", "--min", "5"},
          "--min 5 is more than --amount 2");
    usage("accept without bids", {"accept"}, "accept: no bid numbers");
    usage("accept bid not a number", {"accept", "12", "twaalf"}, "accept");
    usage("mode out of range", {"mode", "4"}, "from 0 to 3");
    usage("nextmatch not a date", {"nextmatch", "morgen"}, "nextmatch wants a date-time");
    usage("broadcast without text", {"broadcast"}, "text is missing");
    usage("user without verb", {"user"}, "add, password, block or unblock");
    usage("user add without type", {"user", "add", "6100", "--name", "X"}, "--type is required");
    usage("user add bad type", {"user", "add", "6100", "--name", "X", "--type", "BOER"}, "--type is 1-6");
    usage("system state", {"system", "half"}, "not active or inactive");
    usage("simulate rate", {"simulate", "--rate", "0"}, "--rate");
}

void TestKvzctl::commandLine()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QStringList, outHas);
    QFETCH(QStringList, errHas);
    QFETCH(QStringList, outLacks);

    // Builds the logon part of the command from the row. With an empty user, --user is left out.
    // The password column selects a demo file, a missing file, a literal --password value, or
    // nothing.
    QStringList line{QStringLiteral("--port"), QString::number(m_server.port())};
    if (!user.isEmpty())
        line << QStringLiteral("--user") << user;
    if (password == QLatin1String("demo"))
        line << QStringLiteral("--password-file") << passwordFile(user);
    else if (password == QLatin1String("missing"))
        line << QStringLiteral("--password-file") << m_dir.filePath(QStringLiteral("no-such-file"));
    else if (!password.isEmpty())
        line << QStringLiteral("--password") << password;
    const Run run = kvzctl(line + args);

    // The failure context keeps at most 2000 characters of each stream, so a long listing does not
    // flood the test log.
    const QString context = QStringLiteral("exit %1\nstdout: %2\nstderr: %3")
                                .arg(run.exitCode)
                                .arg(run.out.left(2000), run.err.left(2000));
    // The exit code is checked first, so a wrong path through kvzctl is reported with its full
    // output.
    QVERIFY2(run.exitCode == exitCode, qPrintable(context));
    for (const QString &fragment : outHas)
        QVERIFY2(run.out.contains(fragment), qPrintable(fragment + QStringLiteral(" not in ") + context));
    for (const QString &fragment : errHas)
        QVERIFY2(run.err.contains(fragment), qPrintable(fragment + QStringLiteral(" not in ") + context));
    for (const QString &fragment : outLacks)
        QVERIFY2(!run.out.contains(fragment), qPrintable(fragment + QStringLiteral(" in ") + context));
    // No password of any kind ever reaches the output.
    for (const QString &secret : {KvzServerProcess::demoPassword(user), password})
        if (secret.size() > 4)
            QVERIFY2(!run.out.contains(secret) && !run.err.contains(secret), qPrintable(context));
}

// Every printed cell, CSV and JSON, against the rows a kit client opens with the same parameters and filter.
void TestKvzctl::printedRowsMatchTheDataSet_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("param");
    QTest::addColumn<QString>("filter");

    // Each row names a data set the user may open, its one parameter and an optional filter. The
    // demo data must give at least one row for each.
    QTest::newRow("lots, with photos") << "1001"
                                       << "tblSupplyFilteredKweker"
                                       << "producerid=1001"
                                       << "";
    QTest::newRow("lots, filtered") << "1001"
                                    << "tblSupplyFilteredKweker"
                                    << "producerid=1001"
                                    << "splboxes >= 20 and splauction = 1";
    QTest::newRow("bids") << "1001"
                          << "tblBidsFilteredKweker"
                          << "producerid=1001"
                          << "";
    QTest::newRow("requests, commas in a field") << "2001"
                                                 << "tblSupplyRequestUser"
                                                 << "userid=2001"
                                                 << "";
    QTest::newRow("transactions") << "1001"
                                  << "tblTransactionsFilteredKweker"
                                  << "userid=1001"
                                  << "traprice > 0";
}

void TestKvzctl::printedRowsMatchTheDataSet()
{
    QFETCH(QString, user);
    QFETCH(QString, name);
    QFETCH(QString, param);
    QFETCH(QString, filter);

    // A kit client opens the same data set first, with the same parameter. It is parsed by
    // kvzctl's own ValueParser, so both sides send the same typed value.
    kit::ClientSocket socket;
    QVERIFY(m_server.logOn(socket, user));
    kit::ClientDataSet set;
    set.setSocket(&socket);
    set.setName(name);
    const kit::Param p = kvzctl::ValueParser::parseAssignment(param);
    set.params().set(p.name, p.value);
    set.open();
    // The filter is applied on the client after opening, so recordCount below counts only the
    // filtered rows.
    if (!filter.isEmpty()) {
        set.setFilter(filter);
        set.setFiltered(true);
    }
    const int rows = set.recordCount();
    QVERIFY2(rows > 0, "the demo data has rows for every case");
    // The reference rows are already loaded, so the connection is closed before kvzctl logs on by
    // itself.
    socket.close();

    QStringList args = logOnArgs(user) + QStringList{QStringLiteral("open"), name, param};
    if (!filter.isEmpty())
        args << QStringLiteral("--filter") << filter;

    const Run csv = kvzctl(args);
    QVERIFY2(csv.exitCode == 0, qPrintable(csv.err));
    const QList<QStringList> table = parseCsv(csv.out);
    // The CSV output has one header row and then one row per record.
    QCOMPARE(table.size(), rows + 1);
    QStringList names;
    for (const kit::FieldDef &f : set.fields())
        names.append(f.name);
    // The header must list the data set's field names in field order.
    QCOMPARE(table.first(), names);

    const Run json = kvzctl(args + QStringList{QStringLiteral("--format"), QStringLiteral("json")});
    QVERIFY2(json.exitCode == 0, qPrintable(json.err));
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &error);
    QVERIFY2(error.error == QJsonParseError::NoError, qPrintable(error.errorString()));
    const QJsonArray array = doc.array();
    // The JSON output is an array with one object per record.
    QCOMPARE(array.size(), rows);

    for (int r = 0; r < rows; ++r) {
        const QJsonObject object = array.at(r).toObject();
        // Every object has exactly one key per field, so no column is added or left out.
        QCOMPARE(object.keys().size(), names.size());
        for (int c = 0; c < names.size(); ++c) {
            const QVariant expected = set.value(r, c);
            QString why;
            // A CSV cell is wrapped as a JSON string, so sameValue checks it through its text
            // paths. A missing cell becomes an empty string and matches only null.
            QVERIFY2(sameValue(expected, QJsonValue(table.at(r + 1).value(c)), &why),
                     qPrintable(QStringLiteral("csv row %1 %2: %3").arg(r).arg(names.at(c), why)));
            // The JSON value is checked with its own type: number, boolean or string.
            QVERIFY2(sameValue(expected, object.value(names.at(c)), &why),
                     qPrintable(QStringLiteral("json row %1 %2: %3").arg(r).arg(names.at(c), why)));
        }
    }
}

void TestKvzctl::bidReachesOnlyItsGrower()
{
    // Each grower needs an open lot, so that a bid from buyer 2001 can be placed on it.
    const qint64 lot1001 = openLotOf(QStringLiteral("1001"));
    const qint64 lot1002 = openLotOf(QStringLiteral("1002"));
    QVERIFY(lot1001 > 0 && lot1002 > 0);

    // Keeps each grower's connection and bid list alive together, so broadcasts keep arriving
    // until the end of the test.
    struct Grower {
        kit::ClientSocket socket;
        kit::ClientDataSet bids;
    };
    // Logs on as the grower and opens that grower's bid list with a provider filter on
    // bidproducerid. Broadcast rows for other producers must then not be applied.
    auto holdBids = [&](Grower &g, const QString &grower) {
        if (!m_server.logOn(g.socket, grower))
            return false;
        g.bids.setSocket(&g.socket);
        g.bids.setName(QStringLiteral("tblBidsFilteredKweker"));
        g.bids.params().set(QStringLiteral("producerid"), grower.toInt());
        g.bids.setProviderFilter(QStringLiteral("bidproducerid=") + grower);
        g.bids.open();
        return true;
    };
    Grower g1001;
    Grower g1002;
    QVERIFY(holdBids(g1001, QStringLiteral("1001")));
    QVERIFY(holdBids(g1002, QStringLiteral("1002")));
    // Counts the broadcast rows applied to 1002's list. Exactly one is expected: 1002's own bid.
    QSignalSpy applied1002(&g1002.bids, &kit::ClientDataSet::broadcastRowApplied);

    // Places a bid as buyer 2001 for 3 boxes, at least 2, at the given price. stdout must be
    // exactly "bidid=N" plus a newline. Any other result gives 0.
    auto bid = [&](qint64 lot, const QString &price) {
        const Run run =
            kvzctl(logOnArgs(QStringLiteral("2001")) +
                   QStringList{QStringLiteral("bid"), QStringLiteral("--lot"), QString::number(lot),
                               QStringLiteral("--price"), price, QStringLiteral("--amount"),
                               QStringLiteral("3"), QStringLiteral("--min"), QStringLiteral("2")});
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^bidid=(\\d+)\n$")).match(run.out);
        return run.exitCode == 0 && m.hasMatch() ? m.captured(1).toLongLong() : qint64(0);
    };

    // Written with a decimal comma. The check on bidprice below shows it stored as 87.5.
    const qint64 bidOn1001 = bid(lot1001, QStringLiteral("87,5"));
    QVERIFY(bidOn1001 > 0);
    // Waits up to 20 s for the broadcast to put the new bid into 1001's list.
    QTRY_VERIFY_WITH_TIMEOUT(g1001.bids.locate(QStringLiteral("bidid"), bidOn1001), 20000);
    QCOMPARE(g1001.bids.fieldByName(QStringLiteral("bidsupplyid")).asInteger(), int(lot1001));
    QCOMPARE(g1001.bids.fieldByName(QStringLiteral("biduserid")).asInteger(), 2001);
    QCOMPARE(g1001.bids.fieldByName(QStringLiteral("bidprice")).asFloat(), 87.5);
    QCOMPARE(g1001.bids.fieldByName(QStringLiteral("bidamount")).asInteger(), 3);
    QCOMPARE(g1001.bids.fieldByName(QStringLiteral("bidminamount")).asInteger(), 2);
    QCOMPARE(g1001.bids.fieldByName(QStringLiteral("bidactive")).asInteger(), 1);

    // A later bid on 1002's lot reaches 1002 over the same connection, so the first one would have come
    // first.
    const qint64 bidOn1002 = bid(lot1002, QStringLiteral("40"));
    QVERIFY(bidOn1002 > 0);
    QTRY_VERIFY_WITH_TIMEOUT(g1002.bids.locate(QStringLiteral("bidid"), bidOn1002), 20000);
    // 1001's bid never reached 1002's list, which was already open while that bid was sent.
    QVERIFY(!g1002.bids.locate(QStringLiteral("bidid"), bidOn1001));
    QCOMPARE(applied1002.count(), 1);
    // 1002's bid did not reach 1001's list either.
    QVERIFY(!g1001.bids.locate(QStringLiteral("bidid"), bidOn1002));
}

// Bids on a direct lot of 1001 sold through kvzctl, one line per bid; the same bids again sell nothing.
void TestKvzctl::acceptSellsWholeBids()
{
    // Reads lots and bids as account 5001, which is allowed to open producer 1001's lists.
    kit::ClientSocket socket;
    QVERIFY(m_server.logOn(socket, QStringLiteral("5001")));
    // Returns each data set as a unique_ptr owned by the caller. Each uses the socket above, which
    // must outlive it.
    const auto openOf1001 = [&](const QString &name) {
        auto ds = std::make_unique<kit::ClientDataSet>();
        ds->setSocket(&socket);
        ds->setName(name);
        ds->params().set(QStringLiteral("producerid"), 1001);
        ds->open();
        return ds;
    };
    // Direct lots are sent, not for auction, with status 1. Each maps to its box count.
    QHash<qint64, int> directLots; // boxes left
    const auto lots = openOf1001(QStringLiteral("tblSupplyFilteredKweker"));
    for (lots->first(); !lots->eof(); lots->next())
        if (!lots->fieldByName(QStringLiteral("splauction")).asBoolean() &&
            lots->fieldByName(QStringLiteral("splsendtokvz")).asBoolean() &&
            lots->fieldByName(QStringLiteral("splstatus")).asInteger() == 1)
            directLots.insert(lots->fieldByName(QStringLiteral("splid")).asInteger(),
                              lots->fieldByName(QStringLiteral("splboxes")).asInteger());
    QHash<qint64, QList<qint64>> bidsOf;
    // The total boxes asked by the active bids on each direct lot.
    QHash<qint64, int> asked;
    const auto bids = openOf1001(QStringLiteral("tblBidsFilteredKweker"));
    for (bids->first(); !bids->eof(); bids->next()) {
        const qint64 lot = bids->fieldByName(QStringLiteral("bidsupplyid")).asInteger();
        if (directLots.contains(lot) && bids->fieldByName(QStringLiteral("bidactive")).asInteger() == 1) {
            bidsOf[lot].append(bids->fieldByName(QStringLiteral("bidid")).asInteger());
            asked[lot] += bids->fieldByName(QStringLiteral("bidamount")).asInteger();
        }
    }
    QStringList ids;
    // Takes the first lot found with at least two active bids whose total fits its boxes. For
    // example, 10 boxes with bids of 3 and 4 gives 7 ≤ 10. The hash order decides which lot, and
    // the loop ends once ids is filled.
    for (auto it = bidsOf.cbegin(); it != bidsOf.cend() && ids.isEmpty(); ++it)
        if (it.value().size() >= 2 && asked.value(it.key()) <= directLots.value(it.key()))
            for (qint64 id : it.value())
                ids.append(QString::number(id));
    QVERIFY2(!ids.isEmpty(), "the demo has no direct lot of 1001 with bids that fit");

    // The grower accepts all chosen bids in one run, with the bid numbers as arguments.
    const Run sold = kvzctl(logOnArgs(QStringLiteral("1001")) + QStringList{QStringLiteral("accept")} + ids);
    QVERIFY2(sold.exitCode == 0, qPrintable(sold.err));
    QStringList lines = sold.out.split(u'\n', Qt::SkipEmptyParts);
    // One line per bid in argument order, then a summary line.
    QCOMPARE(lines.size(), ids.size() + 1);
    // Each line carries the bid id, status=0 and a transaction id above zero, followed by more
    // text.
    for (qsizetype i = 0; i < ids.size(); ++i)
        QVERIFY2(QRegularExpression(QStringLiteral("^bidid=%1 status=0 traid=[1-9]\\d* \\S").arg(ids.at(i)))
                     .match(lines.at(i))
                     .hasMatch(),
                 qPrintable(lines.at(i)));
    QCOMPARE(lines.last(), QStringLiteral("accepted=%1").arg(ids.size()));

    // Accepting the same bids again sells nothing: exit 1, status=2 and traid=0 on every line, and
    // accepted=0.
    const Run again = kvzctl(logOnArgs(QStringLiteral("1001")) + QStringList{QStringLiteral("accept")} + ids);
    QCOMPARE(again.exitCode, 1);
    lines = again.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), ids.size() + 1);
    for (qsizetype i = 0; i < ids.size(); ++i)
        QVERIFY2(lines.at(i).startsWith(QStringLiteral("bidid=%1 status=2 traid=0 ").arg(ids.at(i))),
                 qPrintable(lines.at(i)));
    QCOMPARE(lines.last(), QStringLiteral("accepted=0"));
}

void TestKvzctl::userAdministration()
{
    // All administration commands run as account 5001.
    const QStringList admin = logOnArgs(QStringLiteral("5001"));
    const QString login = QStringLiteral("koper77");
    const QString first = QStringLiteral("Eerste!Wachtwoord");
    const QString second = QStringLiteral("Tweede!Wachtwoord");
    // The same file gives the new user's first password when creating the account and when logging
    // on as that user.
    const QString newFile = passwordFile(login, first);

    // The type is given by name. The logon below shows this account coming out as user type 4 at
    // level 1.
    Run run = kvzctl(admin + QStringList{QStringLiteral("user"), QStringLiteral("add"), login,
                                         QStringLiteral("--name"), QStringLiteral("KOPER ZEVENENZEVENTIG"),
                                         QStringLiteral("--type"), QStringLiteral("KOPER"),
                                         QStringLiteral("--level"), QStringLiteral("1"),
                                         QStringLiteral("--password-file"), newFile});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(run.out.startsWith(QStringLiteral("user koper77 added")));
    // The new password must not be echoed on either stream.
    QVERIFY(!run.out.contains(first) && !run.err.contains(first));

    {
        // Scoped so this connection closes before the kvzctl runs that follow.
        kit::ClientSocket socket;
        QVERIFY(m_server.logOn(socket, login, first));
        QCOMPARE(socket.logonParameters().value(QStringLiteral("LoginResult")).toInt(), 0);
        QCOMPARE(socket.logonParameters().value(QStringLiteral("UserType")).toInt(), 4);
        QCOMPARE(socket.logonParameters().value(QStringLiteral("UserLevel")).toInt(), 1);
    }

    // Only the administration may do this, and only once per name.
    run = kvzctl(logOnArgs(QStringLiteral("2001")) +
                 QStringList{QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("koper78"),
                             QStringLiteral("--name"), QStringLiteral("X"), QStringLiteral("--type"),
                             QStringLiteral("4"), QStringLiteral("--password-file"), newFile});
    // Account 2001 may not add users. The next run shows that a login name already taken is
    // refused too, and the error names it.
    QCOMPARE(run.exitCode, 1);
    run = kvzctl(admin + QStringList{QStringLiteral("user"), QStringLiteral("add"), login,
                                     QStringLiteral("--name"), QStringLiteral("X"), QStringLiteral("--type"),
                                     QStringLiteral("4"), QStringLiteral("--password-file"), newFile});
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(login), qPrintable(run.err));

    const QStringList asNew{QStringLiteral("--port"),          QString::number(m_server.port()),
                            QStringLiteral("--user"),          login,
                            QStringLiteral("--password-file"), newFile};
    // A cheap call that works for any logged-on account, used only to see whether logon succeeds.
    const QStringList probe{QStringLiteral("exec"), QStringLiteral("spGetSysSettingValue"),
                            QStringLiteral("@aName=TelNrKVZ")};
    QCOMPARE(kvzctl(asNew + probe).exitCode, 0);

    // Blocking makes the next logon fail with LoginResult 3. Unblocking makes it succeed again.
    QCOMPARE(kvzctl(admin + QStringList{QStringLiteral("user"), QStringLiteral("block"), login}).exitCode, 0);
    run = kvzctl(asNew + probe);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QStringLiteral("LoginResult 3")), qPrintable(run.err));
    QCOMPARE(kvzctl(admin + QStringList{QStringLiteral("user"), QStringLiteral("unblock"), login}).exitCode,
             0);
    QCOMPARE(kvzctl(asNew + probe).exitCode, 0);

    // The new password from standard input; the old one stops working.
    run = kvzctl(admin + QStringList{QStringLiteral("user"), QStringLiteral("password"), login},
                 second.toUtf8() + "\n");
    // The password command reads the new password from standard input and must not print it.
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    QVERIFY(!run.out.contains(second) && !run.err.contains(second));
    // asNew still holds the first password, which now gives LoginResult 2. The second password
    // logs on below.
    run = kvzctl(asNew + probe);
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QStringLiteral("LoginResult 2")), qPrintable(run.err));
    kit::ClientSocket socket;
    QVERIFY(m_server.logOn(socket, login, second));
}

void TestKvzctl::systemSwitch()
{
    const QStringList admin = logOnArgs(QStringLiteral("5001"));
    const QStringList probe{QStringLiteral("exec"), QStringLiteral("spGetSysSettingValue"),
                            QStringLiteral("@aName=TelNrKVZ")};
    // While the system is inactive, a buyer's logon is refused but the administration is still let
    // in.
    Run run = kvzctl(admin + QStringList{QStringLiteral("system"), QStringLiteral("inactive")});
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    run = kvzctl(logOnArgs(QStringLiteral("2002")) + probe);
    const Run admitted = kvzctl(admin + probe);
    // The system is switched back before any check can fail, so a failure here does not leave the
    // server inactive for the tests that follow.
    QCOMPARE(kvzctl(admin + QStringList{QStringLiteral("system"), QStringLiteral("active")}).exitCode, 0);
    // A refused buyer exits with 3 and LoginResult 5. Once the system is active again, the same
    // buyer gets in.
    QCOMPARE(run.exitCode, 3);
    QVERIFY2(run.err.contains(QStringLiteral("LoginResult 5")), qPrintable(run.err));
    QVERIFY2(admitted.exitCode == 0, qPrintable(admitted.err));
    QCOMPARE(kvzctl(logOnArgs(QStringLiteral("2002")) + probe).exitCode, 0);
}

void TestKvzctl::simulatePlacesVisibleBids()
{
    // Passes the password with --password, so the check on /proc below can show that it no longer
    // appears there.
    const QString password = KvzServerProcess::demoPassword(QStringLiteral("2002"));
    QProcess process;
    // Simulate runs as buyer 2002 with rate 5 and seed 11. It keeps running until it is
    // terminated.
    process.start(KvzServerProcess::binDir() + QStringLiteral("/kvzctl"),
                  {QStringLiteral("--port"), QString::number(m_server.port()), QStringLiteral("--user"),
                   QStringLiteral("2002"), QStringLiteral("--password"), password, QStringLiteral("simulate"),
                   QStringLiteral("--rate"), QStringLiteral("5"), QStringLiteral("--seed"),
                   QStringLiteral("11")});
    QVERIFY(process.waitForStarted(10000));

    QString out;
    // One line per placed bid: bid id, lot, price with two decimals, amount and minimum.
    // MultilineOption lets ^ match at any line start in the accumulated output.
    const QRegularExpression bidLine(
        QStringLiteral("^bid (\\d+) lot (\\d+) price (\\d+\\.\\d\\d) amount (\\d+) min "
                       "(\\d+)"),
        QRegularExpression::MultilineOption);
    // Each retry appends new output. Waiting ends at the first bid line or when the process has
    // exited, within 60 s.
    QTRY_VERIFY_WITH_TIMEOUT((out += QString::fromUtf8(process.readAllStandardOutput()),
                              bidLine.match(out).hasMatch() || process.state() == QProcess::NotRunning),
                             60000);
    QVERIFY2(bidLine.match(out).hasMatch(),
             qPrintable(out + QString::fromUtf8(process.readAllStandardError())));
    // Running its command, the process no longer shows the password on its command line.
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(process.processId()));
    // The command line can be read only where /proc exists. Otherwise the check is skipped.
    if (cmdline.open(QIODevice::ReadOnly)) {
        const QByteArray args = cmdline.readAll();
        QVERIFY(args.contains("simulate"));
        QVERIFY(!args.contains(password.toUtf8()));
    }

    // After termination, the process must exit normally with code 0, and its last line must
    // summarise bids, requests and refusals.
    process.terminate();
    QVERIFY(process.waitForFinished(30000));
    out += QString::fromUtf8(process.readAllStandardOutput());
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2(process.exitCode() == 0, qPrintable(err));
    QVERIFY2(out.contains(QRegularExpression(
                 QStringLiteral("\nsimulate: \\d+ bids?, \\d+ requests?, \\d+ refused\n$"))),
             qPrintable(out));
    QVERIFY(!out.contains(password) && !err.contains(password));

    // Each printed bid is in the bid list of the lot's grower, as printed.
    kit::ClientSocket socket;
    // Reads the bid lists of producers 1001 and 1002 as account 5001. Each bid is stored by id as
    // a row of lot, user, price, amount and minimum, in the order the indexes below use.
    QVERIFY(m_server.logOn(socket, QStringLiteral("5001")));
    QHash<qint64, kit::Row> stored;
    QStringList names;
    for (const QString &grower : {QStringLiteral("1001"), QStringLiteral("1002")}) {
        kit::ClientDataSet bids;
        bids.setSocket(&socket);
        bids.setName(QStringLiteral("tblBidsFilteredKweker"));
        bids.params().set(QStringLiteral("producerid"), grower.toInt());
        bids.open();
        for (bids.first(); !bids.eof(); bids.next())
            stored.insert(bids.fieldByName(QStringLiteral("bidid")).asInteger(),
                          {bids.fieldByName(QStringLiteral("bidsupplyid")).value(),
                           bids.fieldByName(QStringLiteral("biduserid")).value(),
                           bids.fieldByName(QStringLiteral("bidprice")).value(),
                           bids.fieldByName(QStringLiteral("bidamount")).value(),
                           bids.fieldByName(QStringLiteral("bidminamount")).value()});
    }
    int checked = 0;
    for (auto it = bidLine.globalMatch(out); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const qint64 id = m.captured(1).toLongLong();
        QVERIFY2(stored.contains(id), qPrintable(m.captured(0)));
        const kit::Row &row = stored.value(id);
        // Every printed bid must match the stored one: the same lot, buyer 2002, the price at two
        // decimals, the same amount, and a minimum no larger than the amount.
        QCOMPARE(row.at(0).toLongLong(), m.captured(2).toLongLong());
        QCOMPARE(row.at(1).toInt(), 2002);
        QCOMPARE(QString::number(row.at(2).toDouble(), 'f', 2), m.captured(3));
        QCOMPARE(row.at(3).toInt(), m.captured(4).toInt());
        QCOMPARE(row.at(4).toInt(), m.captured(5).toInt());
        QVERIFY(row.at(4).toInt() <= row.at(3).toInt());
        ++checked;
    }
    // At least one printed bid line was checked against the stored bids.
    QVERIFY(checked >= 1);
}

QTEST_GUILESS_MAIN(TestKvzctl)
#include "tst_kvzctl.moc"
