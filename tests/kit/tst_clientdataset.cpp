// Local data sets: everything a ClientDataSet does without a server; and the decoder of incoming messages.

#include "kit/clientdataset.h"
#include "kit/error.h"
#include "kit/messagedecoder.h"
#include "kit/protocol.h"

#include <QCborStreamWriter>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>

using kit::ClientDataSet;
using kit::Error;
using kit::FieldType;
using LocateOptions = ClientDataSet::LocateOptions;
using LocateOption = ClientDataSet::LocateOption;

namespace {

// Seven fields, one of each kind the tests use. The fourth value marks id as the only key field,
// which is why update and delete deltas carry id=2 and the like. deltaKeyFields turns that flag
// off to test a set with no key.
kit::FieldDefs lotFields()
{
    return {
        {QStringLiteral("id"), FieldType::Integer, 0, true}, {QStringLiteral("name"), FieldType::String, 20},
        {QStringLiteral("price"), FieldType::Float},         {QStringLiteral("active"), FieldType::Boolean},
        {QStringLiteral("day"), FieldType::DateTime},        {QStringLiteral("photo"), FieldType::Blob},
        {QStringLiteral("note"), FieldType::Memo},
    };
}

// All rows fall in one fixed month, at midnight unless an hour is given. So at(12) and at(12, 10,
// 30) share a day but are not equal: locate on the exact date-time finds only id 5, while a filter
// on the day finds ids 1 and 5.
QDateTime at(int d, int h = 0, int m = 0)
{
    return QDateTime(QDate(2026, 3, d), QTime(h, m));
}

// Five rows taken as read: no change log.
void load(ClientDataSet &ds)
{
    // The field definitions must come before createDataSet, which throws on a set with no fields
    // (see localSetHasNoServer).
    ds.setFieldDefs(lotFields());
    ds.createDataSet();
    // The optional columns are QVariant, so {} in the table below leaves that field null; photo is
    // never set and stays null in every row.
    struct R {
        int id;
        QVariant name, price, active, day, note;
    };
    // The rows are built for the cases below. Ids 1 and 4 tie on price 12.5, and "Tulip", "tulipa"
    // and "ann" test case handling. Row 2 has the only null price, row 3 the only null day, row 5
    // the only null active flag, and row 2 the only note.
    const QList<R> rows = {
        {1, "Tulip", 12.5, true, at(12), {}},        {2, "ann", {}, false, at(10), "x"},
        {3, "Anemone", 7.0, true, {}, {}},           {4, "tulipa", 12.5, false, at(11), {}},
        {5, "Crocus", 3.25, {}, at(12, 10, 30), {}},
    };
    for (const R &r : rows) {
        ds.append();
        ds.fieldByName("id").setValue(r.id);
        ds.fieldByName("name").setValue(r.name);
        ds.fieldByName("price").setValue(r.price);
        ds.fieldByName("active").setValue(r.active);
        ds.fieldByName("day").setValue(r.day);
        ds.fieldByName("note").setValue(r.note);
        ds.post();
    }
    // Each append and post above logged an insert; merging the log makes the five rows count as
    // read, so every test starts with changeCount() at 0.
    ds.mergeChangeLog();
    // append leaves the cursor on the last row added, and most tests expect to start on record 1.
    ds.first();
}

// Encodes one CBOR item, whatever the callback writes, into a byte array for the decoder tests.
QByteArray cbor(const std::function<void(QCborStreamWriter &)> &write)
{
    QByteArray out;
    QCborStreamWriter writer(&out);
    write(writer);
    return out;
}

// {"t": "reply", "rows": [[7, item]]}, as a map of definite length (the fast path) or not (the general one).
QByteArray rowsMessage(const QByteArray &item, bool definite)
{
    // Only this head byte differs between the two forms; the rest of the message bytes are the
    // same for both.
    QByteArray m = definite ? QByteArray("\xa2") : QByteArray("\xbf");
    m += QByteArray("\x61t\x65reply\x64rows\x81\x82\x07", 16);
    m += item;
    // An indefinite-length map has no count, so it needs the CBOR break byte to close it.
    if (!definite)
        m += '\xff';
    return m;
}

// Compares decoder results strictly: both must be valid or both invalid, and valid values must
// have the same type. A qint64 7 and a double 7 therefore differ, even though QVariant would call
// them equal.
bool sameVariant(const QVariant &a, const QVariant &b)
{
    if (a.isValid() != b.isValid())
        return false;
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString &&
        a.toString().isNull() != b.toString().isNull())
        return false; // empty text must not turn into a null one
    // Two invalid variants count as the same; otherwise the type ids must match before the values
    // are compared.
    return !a.isValid() || (a.typeId() == b.typeId() && a == b);
}

// Reads column 0 (id) of each view row through value(), so the cursor does not move and no
// afterScroll is emitted. The result shows the order after sorting or filtering.
QString viewIds(const ClientDataSet &ds)
{
    QStringList ids;
    for (int r = 0; r < ds.recordCount(); ++r)
        ids.append(ds.value(r, 0).toString());
    return ids.join(',');
}

// Prints both invalid and null as "null". Doubles go through QString::number, so 7.0 prints as "7"
// and 12.5 as "12.5", as the expected delta strings assume.
QString text(const QVariant &v)
{
    if (!v.isValid() || v.isNull())
        return QStringLiteral("null");
    if (v.typeId() == QMetaType::Double)
        return QString::number(v.toDouble());
    return v.toString();
}

QString mapText(const QVariantMap &map)
{
    // QVariantMap iterates in key order, so the parts come out alphabetically ("active=… day=…
    // id=…"); the expected strings depend on that.
    QStringList parts;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        parts.append(it.key() + '=' + text(it.value()));
    return parts.join(' ');
}

// "u name=Bob | id=2 name=ann": op, current values, originals.
QStringList deltaText(const QList<kit::proto::DeltaRow> &delta)
{
    QStringList out;
    for (const auto &d : delta) {
        const QString op = d.op == kit::proto::DeltaRow::Op::Insert   ? "i"
                           : d.op == kit::proto::DeltaRow::Op::Update ? "u"
                                                                      : "d";
        // simplified() removes the doubled spaces an empty map leaves behind: an insert with no
        // originals reads "i id=9 name=Zed |" and a delete with no current values reads "d | …".
        out.append(
            QStringLiteral("%1 %2 | %3").arg(op, mapText(d.current), mapText(d.original)).simplified());
    }
    return out;
}

void goTo(ClientDataSet &ds, int id)
{
    // On a miss, qFail records the failure, but the caller goes on with the cursor where it was,
    // since no return leaves the test function.
    if (!ds.locate("id", id))
        QTest::qFail(qPrintable(QStringLiteral("row %1 not found").arg(id)), __FILE__, __LINE__);
}

// Assignments are "name=value" pairs separated by commas, so a value can hold neither a comma nor
// a space. Everything after the first '=' is the value, passed as text. The field converts it on
// set, so "price=1.5" ends up a double and "active=1" ends up true.
void setValues(ClientDataSet &ds, const QString &assignments)
{
    for (const QString &a : assignments.split(',', Qt::SkipEmptyParts)) {
        const QString name = a.section('=', 0, 0);
        const QString value = a.section('=', 1);
        // The word null clears the field instead of storing the text "null".
        ds.fieldByName(name).setValue(value == "null" ? QVariant() : QVariant(value));
    }
}

// Steps: "edit 2 name=Bob,price=3", "append id=9,name=Zed", "delete 3", "editcancel 2 name=X".
void run(ClientDataSet &ds, const QStringList &steps)
{
    // Words are split on spaces: the verb, then for edit, editcancel and delete the id of the row,
    // then the assignments. w.value() returns an empty string when the assignments are missing,
    // and a verb not listed is skipped.
    for (const QString &step : steps) {
        const QStringList w = step.split(' ', Qt::SkipEmptyParts);
        if (w[0] == "edit" || w[0] == "editcancel") {
            // The row is found by its current id. After "edit 2 id=20,…" a later step must name it
            // 20.
            goTo(ds, w[1].toInt());
            ds.edit();
            setValues(ds, w.value(2));
            if (w[0] == "edit")
                ds.post();
            else
                ds.cancel();
        } else if (w[0] == "append") {
            // append needs no goTo; the new row gets the values given and is posted at once.
            ds.append();
            setValues(ds, w.value(1));
            ds.post();
        } else if (w[0] == "delete") {
            goTo(ds, w[1].toInt());
            ds.deleteRecord();
        }
    }
}

} // namespace

class TestClientDataSet : public QObject {
    Q_OBJECT

private slots:
    void cursorWalksTheView()
    {
        ClientDataSet ds;
        load(ds);
        // The spy is created after load, so the scrolling load did is not counted.
        QSignalSpy scrolled(&ds, &ClientDataSet::afterScroll);
        QCOMPARE(ds.recordCount(), 5);
        QVERIFY(ds.bof());
        QVERIFY(!ds.eof());
        QCOMPARE(ds.recNo(), 1);

        QStringList walked;
        // On the last row next() sets eof without moving. All five names are read, the cursor
        // stays on record 5, and only four moves scroll.
        while (!ds.eof()) {
            walked.append(ds.fieldByName("name").asString());
            ds.next();
        }
        QCOMPARE(walked.join(','), QStringLiteral("Tulip,ann,Anemone,tulipa,Crocus"));
        QCOMPARE(ds.recNo(), 5);
        QCOMPARE(scrolled.count(), 4); // the failing next() at the end does not scroll

        // prior() from the last row moves back and clears eof.
        ds.prior();
        QCOMPARE(ds.recNo(), 4);
        QVERIFY(!ds.eof());
        ds.first();
        // prior() on the first row sets bof and stays on record 1.
        ds.prior();
        QVERIFY(ds.bof());
        QCOMPARE(ds.recNo(), 1);
        ds.last();
        QVERIFY(ds.eof());
        QCOMPARE(ds.fieldByName("id").asInteger(), 5);
        // recNo is 1-based and currentIndex 0-based, so record 3 is index 2 and holds id 3 in
        // arrival order.
        ds.setRecNo(3);
        QCOMPARE(ds.currentIndex(), 2);
        QCOMPARE(ds.fieldByName("id").asInteger(), 3);
        // A record number past the end goes to the last record.
        ds.setRecNo(99);
        QCOMPARE(ds.recNo(), 5);
    }

    void emptySetHasNoCurrentRow()
    {
        ClientDataSet ds;
        ds.setFieldDefs(lotFields());
        ds.createDataSet();
        QVERIFY(ds.isActive());
        QVERIFY(ds.isEmpty());
        QVERIFY(ds.bof());
        QVERIFY(ds.eof());
        // With no rows, recNo is 0 and currentIndex -1. bof and eof are both set, fields read as
        // null, edit and delete throw, and locate simply reports no match.
        QCOMPARE(ds.recNo(), 0);
        QCOMPARE(ds.currentIndex(), -1);
        ds.next();
        QVERIFY(ds.eof());
        QVERIFY(ds.fieldByName("name").isNull());
        QVERIFY_THROWS_EXCEPTION(Error, ds.edit());
        QVERIFY_THROWS_EXCEPTION(Error, ds.deleteRecord());
        QVERIFY(!ds.locate("id", 1));
    }

    void locate_data()
    {
        QTest::addColumn<QString>("fields");
        QTest::addColumn<QVariantList>("values");
        // The options travel as int and become LocateOptions in locate().
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("expectedId"); // 0: not found

        const int ci = int(LocateOption::CaseInsensitive);
        const int partial = int(LocateOption::PartialKey);
        QTest::newRow("exact text") << "name" << QVariantList{"Anemone"} << 0 << 3;
        QTest::newRow("case differs") << "name" << QVariantList{"ANEMONE"} << 0 << 0;
        QTest::newRow("case-insensitive") << "name" << QVariantList{"ANEMONE"} << ci << 3;
        QTest::newRow("partial needs the whole text otherwise") << "name" << QVariantList{"tul"} << 0 << 0;
        // Case-sensitive "tul" is a prefix of "tulipa" (id 4) but not of "Tulip". Once case is
        // ignored, Tulip (id 1) comes first in view order, as the next row expects.
        QTest::newRow("partial") << "name" << QVariantList{"tul"} << partial << 4;
        QTest::newRow("partial case-insensitive, first in view order")
            << "name" << QVariantList{"TUL"} << (ci | partial) << 1;
        QTest::newRow("partial is a prefix, not a substring")
            << "name" << QVariantList{"lip"} << partial << 0;
        // Id 1 also has price 12.5 but is active, so only id 4 matches both values.
        QTest::newRow("two fields") << "price;active" << QVariantList{12.5, false} << 0 << 4;
        QTest::newRow("two fields, names ignore case")
            << "PRICE ; Name" << QVariantList{12.5, "Tulip"} << 0 << 1;
        // The text "3" converts to the integer field's type and matches. "three" cannot convert
        // and finds nothing; it does not throw.
        QTest::newRow("integer given as text") << "id" << QVariantList{"3"} << 0 << 3;
        QTest::newRow("text that is no number") << "id" << QVariantList{"three"} << 0 << 0;
        // An invalid QVariant matches the one null price, in row 2.
        QTest::newRow("null matches null") << "price" << QVariantList{QVariant()} << 0 << 2;
        QTest::newRow("date-time") << "day" << QVariantList{at(12, 10, 30)} << 0 << 5;
        QTest::newRow("no match") << "id" << QVariantList{42} << 0 << 0;
    }

    void locate()
    {
        QFETCH(QString, fields);
        QFETCH(QVariantList, values);
        QFETCH(int, options);
        QFETCH(int, expectedId);

        ClientDataSet ds;
        load(ds);
        // The cursor starts on record 2, so a miss can be seen to leave it there and emit no
        // afterScroll.
        ds.setRecNo(2);
        QSignalSpy scrolled(&ds, &ClientDataSet::afterScroll);
        const bool found = ds.locate(fields, values, LocateOptions(options));
        QCOMPARE(found, expectedId != 0);
        if (found) {
            QCOMPARE(ds.fieldByName("id").asInteger(), expectedId);
        } else {
            QCOMPARE(ds.recNo(), 2); // the cursor stays
            QCOMPARE(scrolled.count(), 0);
        }
    }

    void locateFollowsTheView()
    {
        ClientDataSet ds;
        load(ds);
        ds.setIndexFieldNames("price DESC");
        // Sorted by price descending, the view is 1,4,3,5,2, so the first 12.5 is id 1 at record
        // 1.
        QVERIFY(ds.locate("price", 12.5));
        QCOMPARE(ds.recNo(), 1);
        ds.setFilter("id <> 1");
        ds.setFiltered(true);
        // With id 1 filtered out, the view is 4,3,5,2 and the first 12.5 is id 4. Rows outside the
        // filter are never found.
        QVERIFY(ds.locate("price", 12.5));
        QCOMPARE(ds.fieldByName("id").asInteger(), 4);
        QVERIFY(!ds.locate("id", 1)); // filtered out
    }

    void locateErrors()
    {
        ClientDataSet ds;
        load(ds);
        try {
            ds.locate("nosuch", 1);
            QFAIL("no error");
        } catch (const Error &e) {
            // An unknown field throws an Error whose message names the field.
            QVERIFY2(e.message().contains("nosuch"), qPrintable(e.message()));
        }
        // Two field names with one value throws rather than matching on part of the key.
        QVERIFY_THROWS_EXCEPTION(Error, ds.locate("id;name", QVariantList{1}));
    }

    void sort_data()
    {
        QTest::addColumn<QString>("index");
        QTest::addColumn<QString>("expected");

        QTest::newRow("arrival order") << ""
                                       << "1,2,3,4,5";
        // Case is ignored: Anemone, ann, Crocus, Tulip, tulipa.
        QTest::newRow("text ignores case") << "name"
                                           << "3,2,5,1,4";
        // Null sorts lowest: row 2 comes first, then 3.25, 7 and the tie at 12.5, where id 1 stays
        // before id 4.
        QTest::newRow("nulls first, ties keep arrival order") << "price"
                                                              << "2,5,3,1,4";
        QTest::newRow("descending, nulls last, ties keep arrival order") << "price DESC"
                                                                         << "1,4,3,5,2";
        // Null active (5) comes first, then false (2 with null price, then 4), then true (3 at 7,
        // then 1 at 12.5).
        QTest::newRow("two fields") << "active;price"
                                    << "5,2,4,3,1";
        // Within the 12.5 tie, names descending ignoring case put "tulipa" (4) before "Tulip" (1).
        QTest::newRow("both descending, names ignore case") << "PRICE desc; Name DESC"
                                                            << "4,1,3,5,2";
        // Both rows on day 12 come first, with 10:30 (5) ahead of midnight (1); then day 11 (4),
        // day 10 (2), and the null day (3) last.
        QTest::newRow("date-time descending") << "day DESC"
                                              << "5,1,4,2,3";
        QTest::newRow("explicit ascending") << "id ASC"
                                            << "1,2,3,4,5";
    }

    void sort()
    {
        QFETCH(QString, index);
        QFETCH(QString, expected);
        ClientDataSet ds;
        load(ds);
        QSignalSpy reset(&ds, &ClientDataSet::viewReset);
        // Each change of index rebuilds the view and emits viewReset exactly once. An empty index
        // returns to arrival order.
        ds.setIndexFieldNames(index);
        QCOMPARE(viewIds(ds), expected);
        QCOMPARE(reset.count(), 1);
        ds.setIndexFieldNames(QString());
        QCOMPARE(viewIds(ds), QStringLiteral("1,2,3,4,5"));
    }

    void sortKeepsTheCurrentRowAndPlacesEditedRows()
    {
        ClientDataSet ds;
        load(ds);
        goTo(ds, 3);
        // The price order is 2,5,3,1,4, so id 3 stays current and lands on record 3.
        ds.setIndexFieldNames("price");
        QCOMPARE(ds.fieldByName("id").asInteger(), 3);
        QCOMPARE(ds.recNo(), 3);

        ds.edit();
        ds.fieldByName("price").setValue(100);
        // Price 100 moves id 3 to the end of the sorted view, and the cursor follows it to record
        // 5.
        ds.post();
        QCOMPARE(viewIds(ds), QStringLiteral("2,5,1,4,3"));
        QCOMPARE(ds.recNo(), 5); // the cursor went with the row

        ds.append();
        ds.fieldByName("id").setValue(6);
        ds.fieldByName("price").setValue(5);
        // While inserting, the new row sits at the end of the view. The post below then sorts it
        // by price 5, between 3.25 (id 5) and 12.5 (id 1).
        QCOMPARE(ds.recNo(), 6); // at the end while inserting
        QCOMPARE(ds.value(5, 0).toInt(), 6);
        ds.post();
        QCOMPARE(viewIds(ds), QStringLiteral("2,5,6,1,4,3"));
        QCOMPARE(ds.fieldByName("id").asInteger(), 6);
    }

    void sortOnUnknownFieldKeepsTheOldOrder()
    {
        ClientDataSet ds;
        load(ds);
        ds.setIndexFieldNames("name");
        // A failed index change throws and leaves both the index text and the view as they were.
        QVERIFY_THROWS_EXCEPTION(Error, ds.setIndexFieldNames("price;nosuch"));
        QCOMPARE(ds.indexFieldNames(), QStringLiteral("name"));
        QCOMPARE(viewIds(ds), QStringLiteral("3,2,5,1,4"));
    }

    void filter_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("expected");

        QTest::newRow("number") << "price > 10"
                                << "1,4";
        QTest::newRow("like on upper") << "Upper(name) like 'TULIP%'"
                                       << "1,4";
        // Booleans compare as 0 and 1. Row 5's null active flag matches neither value.
        QTest::newRow("boolean as 0/1") << "active = 1"
                                        << "1,3";
        QTest::newRow("is null") << "note is null and price is not null"
                                 << "1,3,4,5";
        // A date compares with the date part of a date-time, so both day-12 rows match whatever
        // their time.
        QTest::newRow("date of a date-time") << "day = 12-03-2026"
                                             << "1,5";
        // Row 2's null price makes "price > 5" false rather than null, so "not" turns it true and
        // row 2 is in. Row 5 passes at 3.25 and row 1 passes by its id; rows 3 and 4 fail both
        // tests.
        QTest::newRow("or and not, null counts as not matching") << "not (price > 5) or id = 1"
                                                                 << "1,2,5";
        QTest::newRow("empty matches all") << ""
                                           << "1,2,3,4,5";
    }

    void filter()
    {
        QFETCH(QString, expression);
        QFETCH(QString, expected);
        ClientDataSet ds;
        load(ds);
        ds.setFilter(expression);
        // setFilter alone changes nothing; the view is filtered only once setFiltered(true) is
        // called.
        QCOMPARE(viewIds(ds), QStringLiteral("1,2,3,4,5")); // not filtered yet
        ds.setFiltered(true);
        QCOMPARE(viewIds(ds), expected);
        // recordCount counts view rows: one more than the commas in the expected list.
        QCOMPARE(ds.recordCount(), int(expected.count(',')) + 1);
        ds.setFiltered(false);
        QCOMPARE(viewIds(ds), QStringLiteral("1,2,3,4,5"));
    }

    void badFilterKeepsThePreviousState()
    {
        ClientDataSet ds;
        load(ds);
        ds.setFilter("price > 10");
        ds.setFiltered(true);
        QSignalSpy reset(&ds, &ClientDataSet::viewReset);
        try {
            // A parse error is an Error of kind Syntax. An unknown field in the filter throws too,
            // and after both the old filter, the filtered flag and the view stay as they were,
            // with no viewReset.
            ds.setFilter("price > > 10");
            QFAIL("no error");
        } catch (const Error &e) {
            QCOMPARE(e.kind(), Error::Kind::Syntax);
        }
        QVERIFY_THROWS_EXCEPTION(Error, ds.setFilter("nosuch = 1"));
        QCOMPARE(ds.filter(), QStringLiteral("price > 10"));
        QVERIFY(ds.isFiltered());
        QCOMPARE(viewIds(ds), QStringLiteral("1,4"));
        QCOMPARE(reset.count(), 0);
    }

    void filterAppliesToEditsAndSort()
    {
        ClientDataSet ds;
        load(ds);
        ds.setIndexFieldNames("name DESC");
        ds.setFilter("price > 5");
        ds.setFiltered(true);
        // Price over 5 leaves ids 1, 3 and 4. Name descending, ignoring case, gives tulipa, Tulip,
        // Anemone.
        QCOMPARE(viewIds(ds), QStringLiteral("4,1,3"));
        goTo(ds, 1);
        QCOMPARE(ds.recNo(), 2);
        ds.edit();
        ds.fieldByName("price").setValue(1);
        // Price 1 drops id 1 out of the filter, and the cursor moves to the row after it in the
        // view.
        ds.post();
        QCOMPARE(viewIds(ds), QStringLiteral("4,3"));
        QCOMPARE(ds.fieldByName("id").asInteger(), 3); // the next row took its place
        QCOMPARE(ds.changeCount(), 1);

        // New rows go to their place in the sorted, filtered view: the end, the middle, or nowhere.
        const struct {
            int id;
            const char *name;
            double price;
            const char *view;
            int current;
        } added[] = {
            {6, "Amaryllis", 9, "4,3,6", 6}, {7, "Narcis", 9, "4,7,3,6", 7}, {8, "Iris", 1, "4,7,3,6", 7}};
        for (const auto &row : added) {
            ds.append();
            ds.fieldByName("id").setValue(row.id);
            ds.fieldByName("name").setValue(row.name);
            ds.fieldByName("price").setValue(row.price);
            ds.post();
            QCOMPARE(viewIds(ds), QString::fromLatin1(row.view));
            QCOMPARE(ds.fieldByName("id").asInteger(), row.current);
        }
    }

    void changeLog_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QStringList>("expected");

        // An update carries only the changed fields as current values. Its originals carry the key
        // field id and the old values of the changed fields.
        QTest::newRow("edit") << QStringList{"edit 2 name=Bob"} << QStringList{"u name=Bob | id=2 name=ann"};
        QTest::newRow("first original wins")
            << QStringList{"edit 2 name=Bob", "edit 2 name=Carl,price=1.5"}
            << QStringList{"u name=Carl price=1.5 | id=2 name=ann price=null"};
        // Edits that leave the row as it was loaded log nothing, and so do cancelled edits.
        QTest::newRow("edit that changes nothing") << QStringList{"edit 2 name=ann"} << QStringList{};
        QTest::newRow("edited back to the original")
            << QStringList{"edit 2 name=Bob", "edit 2 name=ann"} << QStringList{};
        QTest::newRow("cancelled edit") << QStringList{"editcancel 2 name=Bob"} << QStringList{};
        QTest::newRow("edit then delete sends the originals")
            << QStringList{"edit 2 id=20,name=Bob", "delete 20"}
            << QStringList{"d | active=false day=2026-03-10T00:00:00.000 id=2 name=ann price=null"};
        // The stored values as read, so that a row changed since is not deleted; memo and blob fields aside.
        QTest::newRow("delete") << QStringList{"delete 3"}
                                << QStringList{"d | active=true day=null id=3 name=Anemone price=7"};
        // An insert carries only the fields that are not null, and it has no originals.
        QTest::newRow("insert sends the non-null fields")
            << QStringList{"append id=9,name=Zed"} << QStringList{"i id=9 name=Zed |"};
        QTest::newRow("insert then edit stays an insert")
            << QStringList{"append id=9,name=Zed", "edit 9 name=Zoe,active=1"}
            << QStringList{"i active=true id=9 name=Zoe |"};
        QTest::newRow("insert then delete is nothing")
            << QStringList{"append id=9,name=Zed", "delete 9"} << QStringList{};
        QTest::newRow("order of first change")
            << QStringList{"edit 4 note=hi", "delete 1", "edit 3 name=A", "edit 4 note=ho"}
            << QStringList{"u note=ho | id=4 note=null",
                           "d | active=true day=2026-03-12T00:00:00.000 id=1 name=Tulip price=12.5",
                           "u name=A | id=3 name=Anemone"};
    }

    void changeLog()
    {
        QFETCH(QStringList, steps);
        QFETCH(QStringList, expected);
        ClientDataSet ds;
        load(ds);
        run(ds, steps);
        QCOMPARE(deltaText(ds.delta()), expected);
        // One change per delta entry; updatesPending is set exactly when there is at least one.
        QCOMPARE(ds.changeCount(), int(expected.size()));
        QCOMPARE(ds.updatesPending(), !expected.isEmpty());
    }

    void deltaKeyFields()
    {
        ClientDataSet ds;
        load(ds);
        // With name and day as the key, the update's originals carry those two fields plus the
        // changed price, and no longer id. Row 3's null day still appears.
        ds.setPrimaryKey("name;day");
        QCOMPARE(ds.keyFields(), QStringList({"name", "day"}));
        run(ds, {"edit 3 price=8"});
        QCOMPARE(deltaText(ds.delta()), QStringList{"u price=8 | day=null name=Anemone price=7"});
        // An unknown key field throws and keeps the key that was set before.
        QVERIFY_THROWS_EXCEPTION(Error, ds.setPrimaryKey("nosuch"));
        QCOMPARE(ds.primaryKey(), QStringLiteral("name;day"));

        // No key at all: the server can only find the row by all it held.
        kit::FieldDefs fields = lotFields();
        fields[0].key = false;
        ClientDataSet plain;
        plain.setFieldDefs(fields);
        plain.createDataSet();
        plain.append();
        plain.fieldByName("id").setValue(1);
        plain.fieldByName("name").setValue("a");
        plain.post();
        plain.mergeChangeLog();
        plain.deleteRecord();
        // With no key field, a delete carries every field, memo and blob included, nulls as well.
        QCOMPARE(deltaText(plain.delta()),
                 QStringList{"d | active=null day=null id=1 name=a note=null photo=null price=null"});
    }

    void cancelUpdatesRestoresTheRows()
    {
        ClientDataSet ds;
        load(ds);
        ds.setIndexFieldNames("name");
        const QString before = viewIds(ds);
        // Four changes: an edit, a delete, an insert and another edit. The delete and the insert
        // leave the row count at 5.
        run(ds, {"edit 1 name=Zinnia,price=1", "delete 3", "append id=7,name=Aster", "edit 2 note=null"});
        QCOMPARE(ds.changeCount(), 4);
        QCOMPARE(ds.recordCount(), 5);
        goTo(ds, 5);
        // The edits, the delete and the insert are all rolled back. The view returns to its sorted
        // order, and the cursor stays on id 5.
        ds.cancelUpdates();
        QCOMPARE(ds.changeCount(), 0);
        QVERIFY(!ds.updatesPending());
        QCOMPARE(viewIds(ds), before);
        QCOMPARE(ds.fieldByName("id").asInteger(), 5); // the cursor stays on its row
        goTo(ds, 1);
        QCOMPARE(ds.fieldByName("name").asString(), QStringLiteral("Tulip"));
        QCOMPARE(ds.fieldByName("price").asFloat(), 12.5);
        goTo(ds, 2);
        QCOMPARE(ds.fieldByName("note").asString(), QStringLiteral("x"));
        QVERIFY(!ds.locate("id", 7));
    }

    void editStates()
    {
        ClientDataSet ds;
        load(ds);
        QCOMPARE(ds.state(), ClientDataSet::State::Browse);
        ds.edit();
        QCOMPARE(ds.state(), ClientDataSet::State::Edit);
        ds.fieldByName("name").setValue("Bob");
        QCOMPARE(ds.fieldByName("name").asString(), QStringLiteral("Bob")); // the buffer
        // The edit buffer also shows through value() for the current row, which is view row 0
        // here.
        QCOMPARE(ds.value(0, 1).toString(), QStringLiteral("Bob"));
        ds.cancel();
        QCOMPARE(ds.fieldByName("name").asString(), QStringLiteral("Tulip"));

        ds.append();
        QCOMPARE(ds.state(), ClientDataSet::State::Insert);
        // append adds a visible sixth row in Insert state; cancel removes it and returns the
        // cursor to record 1.
        QCOMPARE(ds.recordCount(), 6);
        QVERIFY(ds.fieldByName("id").isNull());
        ds.cancel();
        QCOMPARE(ds.recordCount(), 5);
        QCOMPARE(ds.recNo(), 1); // back where it was

        // Moving the cursor posts a pending edit.
        ds.edit();
        ds.fieldByName("name").setValue("Bob");
        // Moving the cursor posts the pending edit first, so the change is logged and the state
        // goes back to Browse.
        ds.next();
        QCOMPARE(ds.state(), ClientDataSet::State::Browse);
        QCOMPARE(ds.changeCount(), 1);

        ds.close();
        QCOMPARE(ds.state(), ClientDataSet::State::Inactive);
        // A closed set throws on navigation.
        QVERIFY_THROWS_EXCEPTION(Error, ds.first());
    }

    void disableControlsHoldsBackViewSignals()
    {
        ClientDataSet ds;
        load(ds);
        QSignalSpy scrolled(&ds, &ClientDataSet::afterScroll);
        QSignalSpy reset(&ds, &ClientDataSet::viewReset);
        QSignalSpy changed(&ds, &ClientDataSet::rowChanged);

        // Disabling nests: two disables need two enables.
        ds.disableControls();
        ds.disableControls();
        QVERIFY(ds.controlsDisabled());
        ds.next();
        ds.last();
        ds.edit();
        ds.fieldByName("name").setValue("Bob");
        ds.post();
        ds.setIndexFieldNames("name");
        ds.append();
        ds.fieldByName("id").setValue(8);
        ds.post();
        ds.deleteRecord();
        QVERIFY(ds.locate("id", 2));
        ds.enableControls();
        // While controls are disabled no view signal comes out, even after the first of the two
        // enables.
        QCOMPARE(scrolled.count() + reset.count() + changed.count(), 0);
        ds.enableControls();
        QVERIFY(!ds.controlsDisabled());
        // The last enable sends a single viewReset in place of everything held back, and no
        // afterScroll or rowChanged.
        QCOMPARE(reset.count(), 1);
        QCOMPARE(scrolled.count(), 0);
        QCOMPARE(changed.count(), 0);
        ds.enableControls(); // one too many is harmless
        QCOMPARE(reset.count(), 1);

        // Enabled again: an edit in place is one rowChanged, a move one afterScroll.
        ds.edit();
        ds.fieldByName("note").setValue("n");
        // The spy is cleared just before post, so anything emitted by edit or setValue is not
        // counted.
        changed.clear();
        ds.post();
        QCOMPARE(changed.count(), 1);
        // rowChanged carries the view index of the changed row.
        QCOMPARE(changed.first().first().toInt(), ds.currentIndex());
        ds.next();
        QCOMPARE(scrolled.count(), 1);
    }

    void fieldsByName()
    {
        ClientDataSet ds;
        load(ds);
        goTo(ds, 5);
        // Field names ignore case.
        QCOMPARE(ds.fieldByName("NAME").asString(), QStringLiteral("Crocus"));
        QCOMPARE(ds.fieldByName("Price").asFloat(), 3.25);
        QCOMPARE(ds.fieldByName("id").asInteger(), 5);
        // Integer fields hold a qint64, even though load set them from int.
        QCOMPARE(ds.fieldByName("id").value().typeId(), QMetaType::LongLong);
        QCOMPARE(ds.fieldByName("day").asDateTime(), at(12, 10, 30));
        QVERIFY(ds.fieldByName("active").isNull());
        // A null Boolean reads as false and a null memo as an empty string.
        QCOMPARE(ds.fieldByName("active").asBoolean(), false);
        QCOMPARE(ds.fieldByName("note").asString(), QString());
        QCOMPARE(ds.fieldByName("name").name(), QStringLiteral("name"));
        QCOMPARE(ds.fieldByName("photo").type(), FieldType::Blob);

        try {
            ds.fieldByName("splNoSuch");
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains("splNoSuch"), qPrintable(e.message()));
        }

        try {
            // Setting a field while browsing throws, with a message naming the field. The value
            // stays and nothing is logged.
            ds.fieldByName("name").setValue("x");
            QFAIL("no error");
        } catch (const Error &e) {
            QVERIFY2(e.message().contains("name"), qPrintable(e.message()));
        }
        QCOMPARE(ds.fieldByName("name").asString(), QStringLiteral("Crocus"));
        QCOMPARE(ds.changeCount(), 0);

        // Values convert to the field's type when set.
        const QByteArray photo("\x00\xff\xd8 jpeg", 8);
        ds.edit();
        // Each value converts to its field's type on set: text to double, 1 to true, a date to a
        // date-time at midnight.
        ds.fieldByName("price").setValue("4.5");
        ds.fieldByName("active").setValue(1);
        ds.fieldByName("photo").setValue(photo);
        ds.fieldByName("day").setValue(QDate(2026, 1, 2));
        ds.post();
        QCOMPARE(ds.fieldByName("price").value().typeId(), QMetaType::Double);
        QCOMPARE(ds.fieldByName("price").asFloat(), 4.5);
        QCOMPARE(ds.fieldByName("active").asBoolean(), true);
        QCOMPARE(ds.fieldByName("photo").asBlob(), photo);
        QCOMPARE(ds.fieldByName("day").asDateTime(), QDateTime(QDate(2026, 1, 2), QTime(0, 0)));
        ds.edit();
        // clear() stores null.
        ds.fieldByName("price").clear();
        ds.post();
        QVERIFY(ds.fieldByName("price").isNull());
    }

    void localSetHasNoServer()
    {
        ClientDataSet ds;
        // createDataSet throws on a set with no field definitions.
        QVERIFY_THROWS_EXCEPTION(Error, ds.createDataSet()); // no fields
        load(ds);
        QCOMPARE(ds.kind(), ClientDataSet::Kind::Local);
        run(ds, {"delete 1"});
        // A local set has no server: applyUpdates and refreshRecord throw, and the logged delete
        // stays.
        QVERIFY_THROWS_EXCEPTION(Error, ds.applyUpdates());
        QCOMPARE(ds.changeCount(), 1);
        QVERIFY_THROWS_EXCEPTION(Error, ds.refreshRecord("x"));

        ClientDataSet closed;
        closed.setKind(ClientDataSet::Kind::Local);
        // A closed local set cannot be opened, since it has nothing to open from; it stays
        // inactive.
        QVERIFY_THROWS_EXCEPTION(Error, closed.open());
        QVERIFY(!closed.isActive());
    }

    void valueForGrids()
    {
        ClientDataSet ds;
        load(ds);
        ds.setIndexFieldNames("price DESC");
        // value() reads the sorted view 1,4,3,5,2. Row 0 is Tulip and row 4 is id 2.
        QCOMPARE(ds.value(0, 1).toString(), QStringLiteral("Tulip"));
        QCOMPARE(ds.value(4, 0).toInt(), 2);
        // A row or column outside the view gives an invalid QVariant; it does not throw.
        QVERIFY(!ds.value(5, 0).isValid());
        QVERIFY(!ds.value(0, 99).isValid());
        QVERIFY(!ds.value(-1, 0).isValid());
    }

    void decoderAgreesWithTheProtocolCodec_data()
    {
        QTest::addColumn<QByteArray>("item");
        using W = QCborStreamWriter;
        // Each data row holds one CBOR item, encoded with Qt's stream writer.
        auto add = [](const char *name, const std::function<void(W &)> &write) {
            QTest::newRow(name) << cbor(write);
        };
        add("small integer", [](W &w) { w.append(qint64(23)); });
        add("one-byte integer", [](W &w) { w.append(qint64(24)); });
        add("four-byte integer", [](W &w) { w.append(qint64(1) << 31); });
        add("largest integer", [](W &w) { w.append(std::numeric_limits<qint64>::max()); });
        add("negative", [](W &w) { w.append(qint64(-25)); });
        add("smallest integer", [](W &w) { w.append(std::numeric_limits<qint64>::min()); });
        // The largest unsigned 64-bit value does not fit in a qint64; whatever the protocol codec
        // makes of it is what the decoder must match.
        add("beyond qint64", [](W &w) { w.append(quint64(std::numeric_limits<quint64>::max())); });
        add("double", [](W &w) { w.append(-1234.5625); });
        add("single", [](W &w) { w.append(1.25f); });
        add("half", [](W &w) { w.append(qfloat16(0.5f)); });
        add("true", [](W &w) { w.append(true); });
        add("false", [](W &w) { w.append(false); });
        add("null", [](W &w) { w.appendNull(); });
        add("undefined", [](W &w) { w.appendUndefined(); });
        add("other simple value", [](W &w) { w.append(QCborSimpleType(99)); });
        // An empty string must stay an empty, non-null string; sameVariant tells the two apart.
        add("empty text", [](W &w) { w.append(QString()); });
        add("non-ASCII text", [](W &w) { w.append(QStringLiteral("Grüße – 球根")); });
        add("bytes", [](W &w) { w.append(QByteArray("\x00\xff\xd8", 3)); });
        add("date-time", [](W &w) {
            w.append(QCborKnownTags::DateTimeString);
            w.append(QLatin1String("2026-03-12T10:30:00.120"));
        });
        add("date-time in UTC keeps its clock time", [](W &w) {
            w.append(QCborKnownTags::DateTimeString);
            w.append(QLatin1String("2026-03-12T10:30:00Z"));
        });
        // A date-time string with a day the month does not have; both decoders must agree on how
        // it is read.
        add("date-time that is none", [](W &w) {
            w.append(QCborKnownTags::DateTimeString);
            w.append(QLatin1String("2026-02-30T10:30:00.000"));
        });
        add("seconds since the epoch", [](W &w) {
            w.append(QCborKnownTags::UnixTime_t);
            w.append(qint64(86400));
        });
        add("nested array", [](W &w) {
            w.startArray(1);
            w.append(1);
            w.endArray();
        });
    }

    void decoderAgreesWithTheProtocolCodec()
    {
        QFETCH(QByteArray, item);
        // The expected value comes from the protocol codec, decoding through QCborValue. The
        // decoder under test must produce the same result for the item placed as a row cell.
        const QVariant expected = kit::proto::decodeValue(QCborValue::fromCbor(item));
        for (bool definite : {true, false}) {
            QString error;
            // Both map encodings are tried: the definite one takes the decoder's fast path and the
            // indefinite one its general path.
            const auto message = kit::MessageDecoder::decode(rowsMessage(item, definite), &error);
            QVERIFY2(message, qPrintable(error));
            QCOMPARE(message->map.value("t").toString(), QStringLiteral("reply"));
            // The decoder moves the rows out of the map into message->rows and sets hasRows.
            QVERIFY(!message->map.contains(QStringLiteral("rows")));
            QVERIFY(message->hasRows);
            QCOMPARE(message->rows.size(), 1);
            QCOMPARE(message->rows[0].size(), 2);
            // The first cell was encoded as 7 and must come back as a qint64.
            QCOMPARE(message->rows[0][0], QVariant(qint64(7)));
            const QVariant actual = message->rows[0][1];
            QVERIFY2(sameVariant(actual, expected),
                     qPrintable(QStringLiteral("%1 (%2) != %3 (%4)")
                                    .arg(actual.toString(), actual.typeName() ? actual.typeName() : "invalid",
                                         expected.toString(),
                                         expected.typeName() ? expected.typeName() : "invalid")));
        }
    }

    // Values that repeat down a column are shared, not decoded again; the rows must read exactly as cell by
    // cell through the protocol codec, whether a column repeats a few values, never repeats or mixes text and
    // date-times of the same bytes.
    void decoderTakesRepeatedValues()
    {
        // Three hundred rows are enough for values to repeat many times down each column.
        const int rowCount = 300;
        const auto stamp = [](int n) {
            return QStringLiteral("2026-03-%1T06:00:00.000").arg(1 + n % 28, 2, 10, QChar(u'0'));
        };
        QCborArray rows;
        for (int n = 0; n < rowCount; ++n) {
            QCborArray row;
            row.append(
                QStringList{QStringLiteral("rood"), QStringLiteral("géél"), QStringLiteral("wit")}.at(n % 3));
            row.append(QStringLiteral("kavel %1").arg(n)); // never repeats
            const QString sameBytes = stamp(0);
            // Odd rows hold the text plain and even rows hold the same text tagged as a date-time,
            // so a shared value must not bring back text where a date-time belongs, or the
            // reverse.
            row.append(n % 2 ? QCborValue(sameBytes) : QCborValue(QCborKnownTags::DateTimeString, sameBytes));
            row.append(QCborValue(QCborKnownTags::DateTimeString, stamp(n % 40))); // more than are kept
            // Every fifth row is null in a column that otherwise repeats one string.
            row.append(n % 5 ? QCborValue(QStringLiteral("doos")) : QCborValue(nullptr));
            rows.append(row);
        }
        QCborMap message;
        message[QStringLiteral("t")] = QStringLiteral("reply");
        message[QStringLiteral("rows")] = rows;
        // The decoder is called here without an error string.
        const auto decoded = kit::MessageDecoder::decode(message.toCborValue().toCbor());
        QVERIFY(decoded && decoded->hasRows);
        QCOMPARE(decoded->rows.size(), rowCount);
        for (int n = 0; n < rowCount; ++n) {
            const QCborArray row = rows.at(n).toArray();
            QCOMPARE(decoded->rows.at(n).size(), row.size());
            for (int c = 0; c < row.size(); ++c) {
                // Each cell is checked against the protocol codec's own decoding of the same item.
                const QVariant expected = kit::proto::decodeValue(row.at(c));
                const QVariant actual = decoded->rows.at(n).at(c);
                QVERIFY2(sameVariant(actual, expected),
                         qPrintable(QStringLiteral("row %1 column %2: %3 != %4")
                                        .arg(n)
                                        .arg(c)
                                        .arg(actual.toString(), expected.toString())));
            }
        }
    }

    void decoderRefusesBrokenInput()
    {
        // The good message is a map of two entries: "t" set to the text "rows", and "rows" holding
        // one row of three cells, the last a tagged date-time.
        const QByteArray good = cbor([](QCborStreamWriter &w) {
            w.startMap(2);
            w.append(QLatin1String("t"));
            w.append(QLatin1String("rows"));
            w.append(QLatin1String("rows"));
            w.startArray(1);
            w.startArray(3);
            w.append(7);
            w.append(QStringLiteral("Tulp"));
            w.append(QCborKnownTags::DateTimeString);
            w.append(QLatin1String("2026-03-12T10:30:00.000"));
            w.endArray();
            w.endArray();
            w.endMap();
        });
        QVERIFY(kit::MessageDecoder::decode(good));
        // Every strict prefix, the empty one included, must be rejected.
        for (qsizetype n = 0; n < good.size(); ++n)
            QVERIFY2(!kit::MessageDecoder::decode(good.left(n)), qPrintable(QString::number(n)));

        QString error;
        // A message that is a bare integer instead of a map is rejected, and the error string is
        // filled in.
        QVERIFY(!kit::MessageDecoder::decode(cbor([](QCborStreamWriter &w) { w.append(1); }), &error));
        QVERIFY(!error.isEmpty());
        // A row count far beyond the data must not make it reserve memory for it.
        QVERIFY(
            !kit::MessageDecoder::decode(QByteArray("\xa1\x64rows\x9b\x7f\xff\xff\xff\xff\xff\xff\xff", 15)));

        // Random damage: any outcome but a crash.
        QRandomGenerator random(20260312);
        for (int i = 0; i < 2000; ++i) {
            QByteArray bad = good;
            for (int k = 0; k < 3; ++k)
                bad[random.bounded(int(bad.size()))] = char(random.bounded(256));
            kit::MessageDecoder::decode(bad);
        }
    }
};

// Runs the tests under a QCoreApplication, with no GUI; the generated moc file supplies the
// meta-object for the Q_OBJECT class.
QTEST_GUILESS_MAIN(TestClientDataSet)
#include "tst_clientdataset.moc"
