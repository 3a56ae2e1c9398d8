/*
 * Exercises the wire layer end to end: date-time text written and parsed in the local zone, CBOR
 * value encoding and decoding, the fast-path MessageDecoder against the generic decoders, the
 * one-pass message encoder against QCborValue's bytes, and framing through encodeFrame and
 * FrameReader. The roundTrip helper encodes a map as a frame and reads it back through a
 * FrameReader with the same limits, so most cases compare a message with what the reader yields.
 * initTestCase fixes the time zone first, because the expected offsets and local instants in the
 * date-time cases depend on it. The FrameReader cases cover feeding in pieces, waiting on a
 * partial frame, failing for good on bad input, and refusing payloads past the depth and element
 * limits.
 */
#include "kit/localtime.h"
#include "kit/messagedecoder.h"
#include "kit/protocol.h"
#include "kit/wire.h"
#include "rawpeer.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QtTest>
#include <ctime>
#include <limits>

using namespace kit;

// QtTest runs initTestCase once, then each slot below for every row of its _data table.
class TestWire : public QObject {
    Q_OBJECT

private:
    // Encodes one frame under the given limits, feeds all of it to a reader with the same limits
    // and returns the first message. On failure the reader's error is logged and an empty map is
    // returned, so the caller's comparison fails instead of reading an empty optional.
    static QCborMap roundTrip(const QCborMap &message, const WireLimits &limits = {})
    {
        FrameReader reader(limits);
        reader.feed(encodeFrame(message, limits));
        auto decoded = reader.next();
        if (!decoded)
            qWarning() << reader.error();
        return decoded.value_or(QCborMap());
    }

    // Raw CBOR for shapes the encoder would not write: {"x": value}.
    static QByteArray mapOf(const QByteArray &value) { return QByteArray("\xa1\x61x", 3) + value; }

private slots:
    void initTestCase()
    {
        // The auction's zone whatever the machine's: the offsets below are Amsterdam's.
        qputenv("TZ", "Europe/Amsterdam");
        // tzset makes the C library take the new TZ now rather than keep the zone it read at
        // start-up.
        tzset();
    }

    // What goes on the wire: RFC 3339 with the offset of that moment, UTC where the offset has seconds.
    void dateTimeText_data()
    {
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<QString>("text");
        // Winter rows carry +01:00 and summer rows +02:00.
        QTest::newRow("winter") << QDateTime(QDate(2026, 12, 14), QTime(0, 0))
                                << QStringLiteral("2026-12-14T00:00:00.000+01:00");
        QTest::newRow("summer, milliseconds") << QDateTime(QDate(2026, 7, 1), QTime(12, 34, 56, 789))
                                              << QStringLiteral("2026-07-01T12:34:56.789+02:00");
        // The offset changes between this row and the next: 01:59:59 is still +01:00, and 03:00 is
        // already +02:00.
        QTest::newRow("last winter second") << QDateTime(QDate(2026, 3, 29), QTime(1, 59, 59))
                                            << QStringLiteral("2026-03-29T01:59:59.000+01:00");
        QTest::newRow("first summer second")
            << QDateTime(QDate(2026, 3, 29), QTime(3, 0)) << QStringLiteral("2026-03-29T03:00:00.000+02:00");
        // At this instant the zone's offset has seconds: local midnight is 23:40:28 UTC the
        // previous day, an offset of +00:19:32. RFC 3339's hour-and-minute offsets cannot carry
        // that, so the writer falls back to Z.
        QTest::newRow("local mean time")
            << QDateTime(QDate(1899, 12, 30), QTime(0, 0)) << QStringLiteral("1899-12-29T23:40:28.000Z");
        // A UTC value. Its text is not compared below; only the check that it parses back to the
        // same instant, as local time, applies.
        QTest::newRow("other zone kept as its instant")
            << QDateTime(QDate(2026, 12, 14), QTime(0, 0), Qt::UTC)
            << QStringLiteral("2026-12-14T00:00:00.000Z");
    }

    void dateTimeText()
    {
        QFETCH(QDateTime, local);
        QFETCH(QString, text);
        const QByteArray written = formatDateTime(local);
        // Text is checked only for local-time inputs; the UTC row skips it.
        if (local.timeSpec() == Qt::LocalTime)
            QCOMPARE(QString::fromLatin1(written), text);
        // QDateTime's == compares instants, so the UTC row passes too, and the spec check shows
        // the parser hands back local time.
        const QDateTime back = parseDateTime(written.constData(), written.size());
        QCOMPARE(back, local);
        QCOMPARE(back.timeSpec(), Qt::LocalTime);
        // The CBOR encoder must tag the text as a date-time string and, for local inputs, carry
        // exactly the expected text.
        const QCborValue encoded = proto::encodeValue(local);
        QCOMPARE(encoded.tag(), QCborTag(QCborKnownTags::DateTimeString));
        if (local.timeSpec() == Qt::LocalTime)
            QCOMPARE(encoded.taggedValue().toString(), text);
        // The same bytes as the formatted text read in by QCborValue, and back as the same local instant.
        QCOMPARE(encoded.toCbor(),
                 QCborValue(QCborKnownTags::DateTimeString, QString::fromLatin1(written)).toCbor());
        // Decoded from the serialized bytes rather than the in-memory value, so the tag is read as
        // a peer would send it.
        const QVariant decoded = proto::decodeValue(QCborValue::fromCbor(encoded.toCbor()));
        QCOMPARE(decoded.toDateTime(), local);
        QCOMPARE(decoded.toDateTime().timeSpec(), Qt::LocalTime);
    }

    // What is taken in: RFC 3339 from any peer, the stored form without offset as local time; nothing else.
    void dateTimeParse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("local"); // empty: refused
        // Adds a row from Latin-1 literals; an empty local text marks input that must be refused.
        const auto row = [](const char *name, const char *text, const char *local) {
            QTest::newRow(name) << QString::fromLatin1(text) << QString::fromLatin1(local);
        };
        row("offset", "2026-12-14T00:00:00.000+01:00", "2026-12-14T00:00:00.000");
        // 06:00 at -05:00 is 11:00 UTC, which is 12:00 at the winter offset of +01:00.
        row("other offset", "2026-12-14T06:00:00-05:00", "2026-12-14T12:00:00.000");
        row("Z", "2026-12-13T23:00:00Z", "2026-12-14T00:00:00.000");
        // Lower-case t and z are accepted, and a one-digit fraction .5 means 500 milliseconds.
        row("lower case", "2026-12-13t23:00:00.5z", "2026-12-14T00:00:00.500");
        // Six fraction digits are accepted and kept to milliseconds: 10:34:56.789123Z becomes
        // 12:34:56.789 at the summer offset.
        row("microseconds", "2026-07-01T10:34:56.789123Z", "2026-07-01T12:34:56.789");
        // Text without an offset is taken as local time, unchanged.
        row("stored form", "2026-12-14T00:00:00.000", "2026-12-14T00:00:00.000");
        row("stored with a space", "2026-12-14 08:15:00", "2026-12-14T08:15:00.000");
        row("date alone", "2026-12-14", "2026-12-14T00:00:00.000");
        // The refused rows: an offset without a colon, a dot with no digits, a day or hour out of
        // range, trailing text, the day-first layout and empty input.
        row("offset without colon", "2026-12-14T00:00:00+0100", "");
        row("empty fraction", "2026-12-14T00:00:00.+01:00", "");
        row("no such day", "2026-02-30T00:00:00Z", "");
        row("hour 24", "2026-12-14T24:00:00Z", "");
        row("trailing text", "2026-12-14T00:00:00+01:00x", "");
        row("day first", "14-12-2026", "");
        row("empty", "", "");
    }

    void dateTimeParse()
    {
        QFETCH(QString, text);
        QFETCH(QString, local);
        // The QString overload and the pointer-and-length overload must agree on every input, the
        // refused ones included.
        const QDateTime fromText = parseDateTime(text);
        const QByteArray bytes = text.toLatin1();
        const QDateTime fromBytes = parseDateTime(bytes.constData(), bytes.size());
        QCOMPARE(fromBytes, fromText);
        if (local.isEmpty()) {
            QVERIFY(!fromText.isValid());
            return;
        }
        // An accepted text comes back in local time whatever offset it carried; formatting in
        // local time checks the converted wall clock.
        QCOMPARE(fromText.timeSpec(), Qt::LocalTime);
        QCOMPARE(fromText.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")), local);
    }

    // A peer may send seconds since the epoch under tag 1; both decoders take it as local time.
    void epochTagIsTakenIn()
    {
        // Local midnight; toSecsSinceEpoch gives the instant that tag 1 carries.
        const QDateTime expected(QDate(2026, 12, 14), QTime(0, 0));
        QCborMap message;
        // The same tagged number goes in as a parameter and as the one cell of a one-row rows
        // array.
        message[proto::key::Params] = QCborValue(QCborKnownTags::UnixTime_t, expected.toSecsSinceEpoch());
        message[proto::key::Rows] =
            QCborArray{QCborArray{QCborValue(QCborKnownTags::UnixTime_t, expected.toSecsSinceEpoch())}};
        // Read back through a frame and proto::decodeValue.
        const QVariant param = proto::decodeValue(roundTrip(message)[proto::key::Params]);
        QCOMPARE(param.toDateTime(), expected);
        QCOMPARE(param.toDateTime().timeSpec(), Qt::LocalTime);
        // The fast path reads the unframed CBOR bytes directly; hasRows says it decoded the rows
        // itself.
        const std::optional<DecodedMessage> decoded = MessageDecoder::decode(message.toCborValue().toCbor());
        QVERIFY(decoded && decoded->hasRows);
        QCOMPARE(decoded->rows.value(0).value(0).toDateTime(), expected);
    }

    // An apply's reply sets come out of the fast path as decodeAppliedSets reads their CBOR form; a shape the
    // fast path does not know stays in the map for it. A caller of call() gets them back as CBOR.
    void appliedSetsDecode_data()
    {
        QTest::addColumn<QCborArray>("sets");
        // Whether MessageDecoder must decode the sets itself rather than leave them in the map.
        QTest::addColumn<bool>("fast");
        // One value of each kind the fast path has to read: positive and negative integers, a
        // double, a boolean, null, non-ASCII and empty text, a tagged date-time, and bytes
        // containing a zero.
        const QCborArray values{
            qint64(7),
            qint64(-3),
            1.5,
            true,
            QCborValue(QCborValue::Null),
            QStringLiteral("Tête-à-tête"),
            QString(),
            QCborValue(QCborKnownTags::DateTimeString, QStringLiteral("2026-03-12T14:30:05.250+01:00")),
            QByteArray("\xff\x00", 2)};
        const QCborMap row{{proto::key::Index, 0}, {proto::key::Values, values}};
        // A second row, with index 2 after index 0 and a single value.
        const QCborMap second{{proto::key::Index, 2}, {proto::key::Values, QCborArray{qint64(1)}}};
        QTest::newRow("one set, two rows")
            << QCborArray{QCborMap{{proto::key::DataSet, 3},
                                   {proto::key::Name, QStringLiteral("tblSupply")},
                                   {proto::key::Rows, QCborArray{row, second}}}}
            << true;
        // A set with no DataSet key and an empty row list still stays on the fast path.
        QTest::newRow("two sets, one without data set")
            << QCborArray{QCborMap{{proto::key::DataSet, 1},
                                   {proto::key::Name, QStringLiteral("a")},
                                   {proto::key::Rows, QCborArray{row}}},
                          QCborMap{{proto::key::Name, QStringLiteral("b")}, {proto::key::Rows, QCborArray{}}}}
            << true;
        // Values given as a map by column name instead of an array leave the sets to the generic
        // decoder.
        QTest::newRow("values by name")
            << QCborArray{QCborMap{
                   {proto::key::DataSet, 1},
                   {proto::key::Rows,
                    QCborArray{QCborMap{{proto::key::Index, 0},
                                        {proto::key::Values, QCborMap{{QStringLiteral("splid"), 5}}}}}}}}
            << false;
        // An extra key in a row beside Index and Values sends the sets to the generic decoder.
        QTest::newRow("a row with a key of its own")
            << QCborArray{QCborMap{
                   {proto::key::DataSet, 1},
                   {proto::key::Rows,
                    QCborArray{QCborMap{{proto::key::Index, 0}, {proto::key::Values, values}, {"x", 1}}}}}}
            << false;
        // A value that is itself an array also leaves the sets in the map.
        QTest::newRow("a nested value")
            << QCborArray{QCborMap{
                   {proto::key::DataSet, 1},
                   {proto::key::Rows,
                    QCborArray{QCborMap{{proto::key::Index, 0}, {proto::key::Values, QCborArray{values}}}}}}}
            << false;
    }

    void appliedSetsDecode()
    {
        QFETCH(QCborArray, sets);
        QFETCH(bool, fast);
        const QCborMap message{
            {proto::key::Type, proto::type::Reply}, {proto::key::Id, 9}, {proto::key::Sets, sets}};
        const std::optional<DecodedMessage> decoded = MessageDecoder::decode(message.toCborValue().toCbor());
        QVERIFY(decoded);
        // The two checks go together: the fast path takes Sets out of the map; otherwise Sets
        // stays there for decodeAppliedSets.
        QCOMPARE(decoded->hasSets, fast);
        QCOMPARE(decoded->map.contains(proto::key::Sets), !fast);
        // The reply's Id stays in the map either way.
        QCOMPARE(decoded->map.value(proto::key::Id).toInteger(), 9);
        // decodeAppliedSets on the original CBOR is the reference for both paths.
        const QList<AppliedSet> expected = decodeAppliedSets(sets);
        const QList<AppliedSet> got =
            fast ? decoded->sets : decodeAppliedSets(decoded->map.value(proto::key::Sets).toArray());
        // Also checks that what was decoded survives encodeAppliedSets and a second
        // decodeAppliedSets unchanged.
        for (const QList<AppliedSet> &actual : {got, decodeAppliedSets(encodeAppliedSets(got))}) {
            QCOMPARE(actual.size(), expected.size());
            for (qsizetype s = 0; s < expected.size(); ++s) {
                QCOMPARE(actual.at(s).dataSet, expected.at(s).dataSet);
                QCOMPARE(actual.at(s).name, expected.at(s).name);
                QCOMPARE(actual.at(s).rows.size(), expected.at(s).rows.size());
                for (qsizetype r = 0; r < expected.at(s).rows.size(); ++r) {
                    const AppliedRow &a = actual.at(s).rows.at(r);
                    const AppliedRow &e = expected.at(s).rows.at(r);
                    QCOMPARE(a.index, e.index);
                    QCOMPARE(a.byName, e.byName);
                    QCOMPARE(a.named, e.named);
                    QCOMPARE(a.values.size(), e.values.size());
                    for (qsizetype c = 0; c < e.values.size(); ++c) {
                        // Types are compared first, since == alone accepts equal numbers held in
                        // different numeric types.
                        QCOMPARE(a.values.at(c).metaType(), e.values.at(c).metaType());
                        QCOMPARE(a.values.at(c), e.values.at(c));
                    }
                }
            }
        }
    }

    void valuesRoundTrip_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<FieldType>("type");
        QTest::newRow("null") << QVariant() << FieldType::Integer;
        // This is -(2^53 + 1), which no double holds exactly, so the row fails if the value passes
        // through a double anywhere.
        QTest::newRow("integer") << QVariant(qint64(-9007199254740993)) << FieldType::Integer;
        QTest::newRow("float") << QVariant(1234.5678) << FieldType::Float;
        QTest::newRow("true") << QVariant(true) << FieldType::Boolean;
        QTest::newRow("false") << QVariant(false) << FieldType::Boolean;
        QTest::newRow("text non-ASCII")
            << QVariant(QStringLiteral("Narcis 'Tête-à-tête' €")) << FieldType::String;
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 3, 12), QTime(14, 30, 5, 250)))
                                   << FieldType::DateTime;
        QTest::newRow("blob") << QVariant(QByteArray("\xff\xd8\xff\x00jpeg", 8)) << FieldType::Blob;
        // 5000 characters of two UTF-8 bytes each, a long text under the Memo type.
        QTest::newRow("memo") << QVariant(QString(5000, QChar(u'é'))) << FieldType::Memo;
    }

    void valuesRoundTrip()
    {
        QFETCH(QVariant, value);
        QFETCH(FieldType, type);
        FieldDefs fields{{QStringLiteral("v"), type}};
        QCborMap m;
        // One row with one value is encoded, sent through a frame and decoded against the single
        // field definition.
        m[proto::key::Rows] = proto::encodeRows({Row{value}});
        const QCborMap back = roundTrip(m);
        const QList<Row> rows = proto::decodeRows(back[proto::key::Rows].toArray(), fields);
        QCOMPARE(rows.size(), 1);
        // Nulls must stay null; other values must equal what coerce makes of the input for the
        // declared type.
        QCOMPARE(rows[0][0].isNull(), value.isNull());
        if (!value.isNull())
            QCOMPARE(rows[0][0], coerce(value, type));
    }

    // The server's one-pass encoder writes the bytes QCborValue writes for the same message.
    void encodeMessageMatchesQCborValue_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("null") << QVariant();
        // A variant carrying the qint64 type but built without a value.
        QTest::newRow("typed null") << QVariant(QMetaType::fromType<qint64>());
        // Integers on each side of the points where CBOR's integer head grows: 23/24, 255/256,
        // 65535/65536, 2^32 - 1/2^32 and -24/-25, plus both ends of qint64.
        for (const qint64 n :
             {qint64(0), qint64(23), qint64(24), qint64(255), qint64(256), qint64(65535), qint64(65536),
              qint64(4294967295), qint64(4294967296), qint64(-1), qint64(-24), qint64(-25),
              std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()})
            QTest::addRow("integer %lld", n) << QVariant(n);
        QTest::newRow("int") << QVariant(int(-7));
        QTest::newRow("double") << QVariant(1234.5678);
        // A double with no fraction, which must still be written the way QCborValue writes it.
        QTest::newRow("whole double") << QVariant(2.0);
        QTest::newRow("float") << QVariant(0.25f);
        QTest::newRow("true") << QVariant(true);
        QTest::newRow("false") << QVariant(false);
        QTest::newRow("text") << QVariant(QStringLiteral("doos"));
        QTest::newRow("empty text") << QVariant(QStringLiteral(""));
        // A null QString, next to the empty one above.
        QTest::newRow("null text") << QVariant(QString());
        QTest::newRow("non-ASCII text") << QVariant(QStringLiteral("Krokus 'Jeanne d’Arc' ☘ 球根"));
        // 300 bytes need a two-byte length in the text head; 70000 two-byte characters are 140000
        // UTF-8 bytes and need a four-byte length.
        QTest::newRow("long text") << QVariant(QString(300, QChar(u'x')));
        QTest::newRow("long non-ASCII text") << QVariant(QString(70000, QChar(u'é')));
        QTest::newRow("bytes") << QVariant(QByteArray("\xff\xd8\x00", 3));
        QTest::newRow("empty bytes") << QVariant(QByteArray(""));
        QTest::newRow("date-time") << QVariant(QDateTime(QDate(2026, 3, 12), QTime(14, 30, 5, 250)));
        QTest::newRow("local mean time") << QVariant(QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        QTest::newRow("invalid date-time") << QVariant(QDateTime());
        QTest::newRow("date") << QVariant(QDate(2026, 3, 12));
        // A type with no form of its own in the encoder.
        QTest::newRow("other type") << QVariant(QTime(6, 30));
    }

    void encodeMessageMatchesQCborValue()
    {
        QFETCH(QVariant, value);
        // The base map of a reply with id 9.
        QCborMap message = proto::request(proto::type::Reply, 9);
        message[proto::key::Ok] = true;
        // Enough rows for a row count of two bytes, a row of one value and an empty one.
        QList<Row> rows(300, Row{qint64(1), value, QStringLiteral("Tulipa")});
        rows.append(Row{value});
        rows.append(Row());
        // The rows are passed beside the map and written in the same pass.
        const QByteArray written = proto::encodeMessage(message, rows);
        // The reference map gets the rows as encodeRows writes them; the key is new, so QCborMap
        // appends it last.
        message[proto::key::Rows] = proto::encodeRows(rows);
        QCOMPARE(written, message.toCborValue().toCbor());
        // "rows" in the message map gives way to the rows given, in its place at the end.
        message[proto::key::Rows] = QCborArray();
        // With no rows given, the output equals the map holding an empty array under Rows.
        QCOMPARE(proto::encodeMessage(message, {}), message.toCborValue().toCbor());
    }

    void everyMessageTypeRoundTrips_data()
    {
        QTest::addColumn<QCborMap>("message");
        // A result parameter without a value, and an input-output parameter holding 1001.
        Params params;
        params.append(Param{QStringLiteral("@RETURN_VALUE"), FieldType::Integer, ParamDirection::Result,
                            QVariant(), true});
        params.append(
            Param{QStringLiteral("@UserID"), FieldType::Integer, ParamDirection::InputOutput, 1001, true});
        FieldDefs fields{{QStringLiteral("splid"), FieldType::AutoInc, 0, true},
                         {QStringLiteral("cultivarname"), FieldType::String, 40, false, true}};

        // Each message type gets one row carrying the keys it uses.
        QCborMap logon = proto::request(proto::type::Logon, 1);
        logon[proto::key::User] = QStringLiteral("1001");
        logon[proto::key::Password] = QStringLiteral("Demo!1001");
        logon[proto::key::App] = QStringLiteral("GROVIQ");
        logon[proto::key::Version] = QStringLiteral("1.0.0.0");
        QTest::newRow("logon") << logon;

        QCborMap open = proto::request(proto::type::Open, 2);
        open[proto::key::Kind] = proto::kindName(proto::Kind::Provider);
        open[proto::key::Name] = QStringLiteral("tblSupplyFilteredKweker");
        open[proto::key::Params] = proto::encodeParams(params);
        open[proto::key::DataSet] = 7;
        open[proto::key::Filter] = QStringLiteral("splproducerid=1001");
        QTest::newRow("open") << open;

        QCborMap reply = proto::request(proto::type::Reply, 2);
        reply[proto::key::Ok] = true;
        reply[proto::key::Fields] = proto::encodeFields(fields);
        reply[proto::key::Rows] = proto::encodeRows({Row{1, QStringLiteral("Apeldoorn")}});
        QTest::newRow("reply") << reply;

        proto::DeltaRow delta{proto::DeltaRow::Op::Update,
                              {{QStringLiteral("splamount"), 5}},
                              {{QStringLiteral("splid"), 1}, {QStringLiteral("splamount"), 6}}};
        QCborMap apply = proto::request(proto::type::Apply, 3);
        apply[proto::key::ApplyId] = QStringLiteral("5f0c1a");
        QCborMap set;
        set[proto::key::DataSet] = 7;
        set[proto::key::Rows] = QCborArray{proto::encodeDelta(delta)};
        apply[proto::key::Sets] = QCborArray{set};
        QTest::newRow("apply") << apply;

        // Built without request(), so it holds only Type, DataSet, Op and Rows.
        QCborMap rows;
        rows[proto::key::Type] = proto::type::Rows;
        rows[proto::key::DataSet] = 7;
        rows[proto::key::Op] = proto::RowsUpsert;
        rows[proto::key::Rows] = proto::encodeRows({Row{2, QStringLiteral("Ad Rem")}});
        QTest::newRow("rows") << rows;

        QCborMap coded;
        coded[proto::key::Type] = proto::type::Coded;
        coded[proto::key::Code] = 100;
        // A null QString as the text.
        coded[proto::key::Text] = QString();
        QTest::newRow("coded") << coded;

        QCborMap text;
        text[proto::key::Type] = proto::type::Text;
        text[proto::key::Text] = QStringLiteral("NEXTMATCH;12/03/2026 14:30:00");
        QTest::newRow("text") << text;
    }

    void everyMessageTypeRoundTrips()
    {
        QFETCH(QCborMap, message);
        QCOMPARE(roundTrip(message), message);
        // A second pass compresses every payload, so small messages also go through deflate and
        // back.
        WireLimits tiny;
        tiny.compressAbove = 0; // every payload deflated
        QCOMPARE(roundTrip(message, tiny), message);
    }

    void deltaAndParamsDecode()
    {
        // A delete carries only its original key values.
        proto::DeltaRow delta{proto::DeltaRow::Op::Delete, {}, {{QStringLiteral("bidid"), 12}}};
        const auto back = proto::decodeDelta(proto::encodeDelta(delta));
        QVERIFY(back);
        QCOMPARE(back->op, proto::DeltaRow::Op::Delete);
        QCOMPARE(back->original.value(QStringLiteral("bidid")).toInt(), 12);
        // An op name the decoder does not know gives no delta.
        QVERIFY(!proto::decodeDelta(QCborMap{{proto::key::Op, QStringLiteral("x")}}));

        Params params;
        params.set(QStringLiteral("@when"), QDateTime(QDate(2026, 12, 1), QTime(8, 0)));
        params.set(QStringLiteral("@photo"), QByteArray("\x00\x01\x02", 3));
        // byName on a name not yet present adds a parameter. Only its type is set here, so it must
        // come back null but still typed Float.
        params.byName(QStringLiteral("@empty")).type = FieldType::Float;
        const Params back2 = proto::decodeParams(proto::encodeParams(params));
        // Set as @when and looked up as @WHEN: parameter names match regardless of case.
        QCOMPARE(back2.byName(QStringLiteral("@WHEN")).asDateTime(),
                 QDateTime(QDate(2026, 12, 1), QTime(8, 0)));
        QCOMPARE(back2.byName(QStringLiteral("@photo")).asBlob(), QByteArray("\x00\x01\x02", 3));
        QVERIFY(back2.byName(QStringLiteral("@empty")).isNull());
        QCOMPARE(back2.byName(QStringLiteral("@empty")).type, FieldType::Float);
    }

    void largePayloadIsCompressed()
    {
        QCborMap m;
        m[proto::key::Text] = QString(100000, QChar(u'a'));
        // 100000 identical characters compress to far below 5000 bytes.
        const QByteArray frame = encodeFrame(m);
        QVERIFY(frame.size() < 5000);
        // The byte after the four-byte length is the flag; 1 marks a deflated payload, as in the
        // 0x01 frames of badStreamsFail.
        QCOMPARE(frame.at(4), char(1));
        QCOMPARE(roundTrip(m), m);
    }

    void framesSplitAcrossReads()
    {
        QCborMap a{{proto::key::Code, 1}}, b{{proto::key::Code, 2}};
        // Two frames back to back, fed one byte at a time.
        const QByteArray stream = encodeFrame(a) + encodeFrame(b);
        FrameReader reader;
        QList<QCborMap> got;
        for (char c : stream) {
            reader.feed(QByteArray(1, c));
            // After each byte, drains every message completed so far; most bytes complete none.
            while (auto m = reader.next())
                got.append(*m);
        }
        QCOMPARE(got, (QList<QCborMap>{a, b}));
        // No bytes are left over once both frames are read.
        QCOMPARE(reader.buffered(), 0);
    }

    void badStreamsFail_data()
    {
        QTest::addColumn<QByteArray>("stream");
        WireLimits limits;
        // A frame whose length field is zero.
        QTest::newRow("empty frame") << QByteArray("\0\0\0\0", 4);
        // A length far past the frame limit must be refused at once, not waited on.
        QTest::newRow("oversized length") << QByteArray("\x7f\xff\xff\xff\x00", 5);
        // Flag 0x04 is not one the reader knows.
        QTest::newRow("unknown flag") << rawFrame(QCborValue(QCborMap()).toCbor(), 0x04);
        QTest::newRow("garbage cbor") << rawFrame(QByteArray("\xff\xfe\xfd\x1c", 4), 0);
        QTest::newRow("not a map") << rawFrame(QCborValue(42).toCbor(), 0);
        QTest::newRow("corrupt deflate") << rawFrame(QByteArray("not zlib at all"), 0x01);
        const QByteArray cbor = QCborValue(QCborMap{{proto::key::Code, 1}}).toCbor();
        // The first five bytes of a valid deflate stream.
        QTest::newRow("truncated deflate") << rawFrame(deflate(cbor).left(5), 0x01);
        // A deflate bomb: 300 MiB of zeros packs into a few hundred KiB.
        QTest::newRow("deflate bomb") << rawFrame(deflate(QByteArray(300 * 1024 * 1024, '\0')), 0x01);
    }

    void badStreamsFail()
    {
        QFETCH(QByteArray, stream);
        FrameReader reader;
        reader.feed(stream);
        // Every bad stream fails on the first next().
        QVERIFY(!reader.next());
        QVERIFY2(reader.failed(), "the reader must give up, not wait for more");
        QVERIFY(!reader.error().isEmpty());
        // A good frame fed after the failure is not read: the reader keeps its failed state.
        reader.feed(encodeFrame(QCborMap{{proto::key::Code, 1}}));
        QVERIFY2(!reader.next(), "a failed stream stays failed");
    }

    void decoderLimits_data()
    {
        QTest::addColumn<QByteArray>("payload");
        QTest::addColumn<QString>("refusal"); // empty: decoded
        // Default limits, used below for the depth and element thresholds.
        const WireLimits limits;

        QCborArray changes;
        const QDateTime day(QDate(2026, 3, 12), QTime(14, 30, 5, 250));
        // i % 3 picks the op: inserts carry only current values, deletes only original ones, and
        // updates both. For example, i = 4 is an update with 4 boxes and a sale price of 1.0.
        for (int i = 0; i < 5000; ++i) {
            proto::DeltaRow row;
            row.op = i % 3 == 0   ? proto::DeltaRow::Op::Insert
                     : i % 3 == 1 ? proto::DeltaRow::Op::Update
                                  : proto::DeltaRow::Op::Delete;
            if (row.op != proto::DeltaRow::Op::Insert)
                row.original = {{QStringLiteral("splid"), 100000 + i},
                                {QStringLiteral("spldeliverdate"), day},
                                {QStringLiteral("splremark"), QStringLiteral("partij %1").arg(i)}};
            if (row.op != proto::DeltaRow::Op::Delete)
                row.current = {{QStringLiteral("splproducerid"), 1001},
                               {QStringLiteral("spldeliverdate"), day.addDays(i % 7)},
                               {QStringLiteral("splselldate"), day.addDays(1)},
                               {QStringLiteral("splboxes"), i % 40},
                               {QStringLiteral("splsaleprice"), 0.25 * i},
                               {QStringLiteral("splremark"), QStringLiteral("partij %1 – één").arg(i)}};
            changes.append(proto::encodeDelta(row));
        }
        QCborMap apply = proto::request(proto::type::Apply, 1);
        apply[proto::key::ApplyId] = QStringLiteral("5f0c1a");
        apply[proto::key::Sets] = QCborArray{QCborMap{{proto::key::DataSet, 7}, {proto::key::Rows, changes}}};
        // Real-sized messages must pass; an empty refusal means the payload decodes.
        QTest::newRow("apply of 5000 rows with date-times") << apply.toCborValue().toCbor() << QString();

        QCborArray deletes; // the densest real message: two maps in a few bytes
        for (int i = 0; i < 20000; ++i)
            deletes.append(
                proto::encodeDelta({proto::DeltaRow::Op::Delete, {}, {{QStringLiteral("id"), i}}}));
        // The same apply, with its sets replaced by the deletes.
        apply[proto::key::Sets] = QCborArray{QCborMap{{proto::key::DataSet, 7}, {proto::key::Rows, deletes}}};
        QTest::newRow("apply of 20000 deletes by a short key") << apply.toCborValue().toCbor() << QString();

        QByteArray photo(100 * 1024, Qt::Uninitialized); // as incompressible as a JPEG
        // A fixed seed keeps the photo bytes, and so the payload, the same on every run.
        QRandomGenerator rng(7);
        for (char &c : photo)
            c = char(rng.bounded(256));
        Params params;
        params.set(QStringLiteral("@splid"), 100001);
        params.set(QStringLiteral("@photo"), photo);
        QCborMap exec = proto::request(proto::type::Exec, 2);
        exec[proto::key::Kind] = proto::kindName(proto::Kind::StoredProc);
        exec[proto::key::Name] = QStringLiteral("spSavePhoto");
        exec[proto::key::Params] = proto::encodeParams(params);
        QTest::newRow("procedure with a 100 KB photo") << exec.toCborValue().toCbor() << QString();

        // The map is level 1; this many arrays or tags fit below it.
        const int below = limits.maxDepth - 1;
        // The nesting bytes and the innermost value reach exactly the allowed depth with the map
        // counted; the next row adds one more level.
        QTest::newRow("nested to the depth limit")
            << mapOf(QByteArray(below - 1, '\x81') + '\x80') << QString();
        QTest::newRow("nested past the depth limit")
            << mapOf(QByteArray(below, '\x81') + '\x80') << QStringLiteral("nested deeper than");
        // Tags count toward depth as arrays do.
        QTest::newRow("tags nested past the depth limit")
            << mapOf(QByteArray(below + 1, '\xc6') + '\x01') << QStringLiteral("nested deeper than");

        // The map, its key and the array count as values too.
        const quint32 items = quint32(limits.maxElements - 3);
        // maxElements values in all, counting the map, its key and the array.
        QTest::newRow("values up to the limit") << mapOf(arrayOf(items, "\x01")) << QString();
        // One element more is refused, with a message that mentions values.
        QTest::newRow("values past the limit")
            << mapOf(arrayOf(items + 1, "\x01")) << QStringLiteral("values");

        // Refused with a message about containers, so arrays, maps and tags are counted under a
        // limit of their own.
        QTest::newRow("an empty array per byte")
            << mapOf(arrayOf(100000, "\x80")) << QStringLiteral("arrays, maps and tags");
        QTest::newRow("a tag per two bytes")
            << mapOf(arrayOf(50000, "\xc1\x01")) << QStringLiteral("arrays, maps and tags");
    }

    void decoderLimits()
    {
        QFETCH(QByteArray, payload);
        QFETCH(QString, refusal);
        FrameReader reader;
        reader.feed(encodeFramePayload(payload)); // deflated when that is shorter, as a peer would send it
        const std::optional<QCborMap> message = reader.next();
        if (refusal.isEmpty()) {
            // An accepted payload must equal what QCborValue decodes from the same bytes.
            QVERIFY2(message, qPrintable(reader.error()));
            QCOMPARE(*message, QCborValue::fromCbor(payload).toMap());
        } else {
            QVERIFY(!message);
            // A refusal must name the limit it hit.
            QVERIFY2(reader.error().contains(refusal), qPrintable(reader.error()));
        }
    }

    void truncatedFrameWaits()
    {
        const QByteArray frame = encodeFrame(QCborMap{{proto::key::Code, 1}});
        FrameReader reader;
        // All but the last byte gives no message yet, and no failure either.
        reader.feed(frame.left(frame.size() - 1));
        QVERIFY(!reader.next());
        QVERIFY(!reader.failed());
        reader.feed(frame.right(1));
        QVERIFY(reader.next());
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestWire)
#include "tst_wire.moc"
