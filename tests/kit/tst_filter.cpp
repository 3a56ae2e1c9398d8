/*
 * Tests kit's Filter, which parses a text expression, binds it to field definitions as a
 * BoundFilter that evaluates rows, and turns it into a WHERE clause with bound values through
 * toSql. One fixed field list and seven rows are evaluated in memory through matches() and are
 * also loaded into an in-memory SQLite table by initTestCase. The same expression table therefore
 * checks both the ids the evaluator selects and that the SQL selects those same ids. Rejection
 * tables require parse or bind to throw a Syntax Error with a given message fragment, and toSql to
 * throw Denied for columns its mapper refuses. A seeded generator builds and damages expressions
 * to show that nothing other than those errors escapes.
 */
#include "kit/error.h"
#include "kit/filter.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

using namespace kit;

using Ids = QList<int>;

namespace {

// Field definitions in row order: value i of every Row is read as field i. The SQLite table's
// columns and quotedColumn's whitelist come from this same list.
const FieldDefs &fixtureFields()
{
    // A function-local static is built once, so the returned reference stays valid for the whole
    // run.
    static const FieldDefs fields{
        {QStringLiteral("id"), FieldType::AutoInc},
        {QStringLiteral("usrName"), FieldType::String, 40},
        {QStringLiteral("usrLoginName"), FieldType::String, 20},
        {QStringLiteral("usrVervallen"), FieldType::Integer},
        {QStringLiteral("usrActive"), FieldType::Boolean},
        {QStringLiteral("splTotalAmount"), FieldType::Float},
        {QStringLiteral("splIsSelect"), FieldType::Boolean},
        {QStringLiteral("splSellDate"), FieldType::DateTime},
        {QStringLiteral("VERKOOPDATUM"), FieldType::DateTime},
        {QStringLiteral("bidsupplyid"), FieldType::Integer},
        {QStringLiteral("bidActive"), FieldType::Boolean},
        {QStringLiteral("sexdescription"), FieldType::String, 40},
        {QStringLiteral("cltdescription"), FieldType::Memo},
        {QStringLiteral("splLocationid"), FieldType::Integer},
        {QStringLiteral("logpartij"), FieldType::Integer},
        {QStringLiteral("splproducerid"), FieldType::Integer},
        {QStringLiteral("Field Name"), FieldType::String, 20},
        {QStringLiteral("code"), FieldType::String, 10},
        {QStringLiteral("photo"), FieldType::Blob},
    };
    return fields;
}

// Builds a local date-time whose time defaults to midnight, so at(y, m, d) is the start of that
// day, the instant the day comparisons below turn on.
QDateTime at(int y, int m, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, mi, s, ms));
}

// Every field type, nulls, non-ASCII and a surrogate pair, date-times at and around midnight.
const QList<Row> &fixtureRows()
{
    // N is a null QVariant. Row 4 is null in every field but id, so it shows which operators skip
    // nulls and which (IS NULL, NOT over a comparison) select them.
    const QVariant N;
    // One value per field of fixtureFields, ids 1 to 7 in order. Row 5's sell date is one
    // millisecond before the midnight that starts the day most date rows test, so "< day" selects
    // it and "= day" does not.
    static const QList<Row> rows{
        {1, QStringLiteral("Jan de Vries"), QStringLiteral("jan10"), 0, true, 12.5, false,
         at(2026, 3, 12, 14, 30, 5, 250), at(2026, 3, 12), 17, true, QStringLiteral("Tulpen"),
         QStringLiteral("O'Neil Kwekerij"), 3, 12, 1001, QStringLiteral("alpha"), QStringLiteral("12"),
         QByteArray("\x89PNG\x00", 5)},
        {2, QStringLiteral("Janneke Smit"), QStringLiteral("js"), 0, false, 0.0, true, at(2026, 3, 12),
         at(2026, 3, 11), 18, false, QStringLiteral("tulp"), QStringLiteral("Bloem & Co"), 3, 12, 1001,
         QStringLiteral("beta"), QStringLiteral("12.0"), N},
        {3, QStringLiteral("Søren Ærø"), QStringLiteral("sören10"), 1, true, -3.25, false, at(2026, 3, 13),
         at(2026, 3, 13), 17, true, QStringLiteral("Tête-à-tête"), QStringLiteral("o'neil"), 4, 13, 1002,
         QStringLiteral("Gamma"), QStringLiteral("abc"), N},
        {4, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N, N},
        {5, QStringLiteral("jan"), QStringLiteral("100"), 0, true, 17.0, N, at(2026, 3, 11, 23, 59, 59, 999),
         N, N, N, QStringLiteral("TULPEN"), QStringLiteral("O'NEIL"), 3, 9, 1001, QStringLiteral("alpha"),
         QStringLiteral("9"), N},
        {6, QStringLiteral("Ünal Öz"), QStringLiteral("ünal"), 1, false, 1000.75, true, at(2025, 12, 31, 8),
         at(2026, 3, 12), 20, false, QStringLiteral("Tulipa 50%_off"), QStringLiteral("back\\slash"), 5, 12,
         1003, QStringLiteral(""), QStringLiteral(" 17 "), N},
        {7, QStringLiteral("ÉMILE"), QStringLiteral("émile10"), 0, true, 99.5, false, at(2026, 3, 14, 10),
         at(2026, 3, 14), 17, false, QStringLiteral("narcis 🌼"), QStringLiteral("Kwekerij O'Neil BV"), 3, 100,
         1002, QStringLiteral("delta"), QStringLiteral("017"), N},
    };
    return rows;
}

// Evaluates the filter on each fixture row in turn and collects the ids that match. Because the
// rows are in id order, the result is ascending, which is the order the expected lists and the SQL
// query's ORDER BY use.
Ids selected(const BoundFilter &filter)
{
    Ids ids;
    for (const Row &row : fixtureRows())
        if (filter.matches(row))
            ids << row[0].toInt();
    return ids;
}

// Column mapper for toSql. It accepts only names found in fixtureFields and returns the
// definition's own spelling in double quotes. It returns nullopt otherwise, which toSql reports as
// a Denied error, as sqlRefusesColumns and randomInputNeverCrashes expect.
std::optional<QString> quotedColumn(const QString &name)
{
    const int i = fixtureFields().indexOf(name);
    if (i < 0)
        return std::nullopt;
    return QLatin1Char('"') + fixtureFields().at(i).name + QLatin1Char('"');
}

// Runs f and returns the kit Error it throws, or nullopt if f returns normally. Exceptions of
// other types are not caught here.
std::optional<Error> errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e;
    }
    return std::nullopt;
}

// The expressions of the selection and cross-check tests. `sql` is false where SQLite cannot agree by design:
// its UPPER/LOWER leave non-ASCII letters alone and it compares text with numbers as text.
void addSelectionRows()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<Ids>("expected");
    QTest::addColumn<bool>("sql");
    // Expected ids for expressions that must select every row.
    const Ids all{1, 2, 3, 4, 5, 6, 7};
    // sql defaults to true, so only rows marked false are skipped when the same expression is
    // checked against SQLite.
    auto row = [](const char *name, const QString &expr, const Ids &ids, bool sql = true) {
        QTest::newRow(name) << expr << ids << sql;
    };

    // As the client sends them.
    row("client: active users", QStringLiteral("(usrVervallen = 0) and (usrActive = 1)"), {1, 5, 7});
    row("client: name and login",
        QStringLiteral("(Upper(usrName) like '%JAN%') and (Upper(usrLoginName) like '%10%')"), {1, 5});
    row("client: amount or select on a day",
        QStringLiteral("((splTotalAmount > 0) or (splIsSelect = 1)) and splSellDate = '12-03-2026'"), {1, 2});
    // A bare, unquoted date after a leading space. Rows 1 and 6 hold exactly midnight of that day
    // in VERKOOPDATUM.
    row("client: bare date", QStringLiteral(" VERKOOPDATUM = 12-03-2026"), {1, 6});
    row("client: supply", QStringLiteral("bidsupplyid = 17"), {1, 3, 7});
    row("client: active bid", QStringLiteral("bidActive = 1"), {1, 3});
    row("client: sort and cultivar",
        QStringLiteral(" UPPER(sexdescription) like '%TULP%' AND  UPPER(cltdescription) like '%O''NEIL%'"),
        {1, 5});
    row("client: location", QStringLiteral("splLocationid = 3"), {1, 2, 5, 7});
    row("client: lot", QStringLiteral("logpartij=12"), {1, 2, 6});
    row("provider filter", QStringLiteral("splproducerid=1001"), {1, 2, 5});
    // An empty or whitespace-only filter selects every row, and selects() also requires isEmpty()
    // to be true for it.
    row("empty", QString(), all);
    row("blank", QStringLiteral("  \t "), all);

    // Text: case-sensitive, code point order.
    row("text equal", QStringLiteral("usrName = 'jan'"), {5});
    // Text equality is case-sensitive, so the lower-case name in row 5 does not match the
    // upper-case literal.
    row("text equal other case", QStringLiteral("usrName = 'JAN'"), {});
    row("text equal non-ASCII", QStringLiteral("usrName = 'Søren Ærø'"), {3});
    row("upper column", QStringLiteral("Upper(usrName) = 'JAN'"), {5});
    row("lower both sides", QStringLiteral("lower(usrName) = LOWER('JAN')"), {5});
    row("nested functions", QStringLiteral("Upper(Lower(usrName)) = 'JAN DE VRIES'"), {1});
    // A comparison with a null value is false, so row 4 is not selected even by <>.
    row("text not equal skips null", QStringLiteral("usrName <> 'jan'"), {1, 2, 3, 6, 7});
    row("text bang-equal", QStringLiteral("usrName != 'jan'"), {1, 2, 3, 6, 7});
    row("text order", QStringLiteral("usrName < 'K'"), {1, 2});
    row("doubled quote", QStringLiteral("cltdescription = 'O''NEIL'"), {5});
    // Row 6 holds an empty string and row 4 holds null. Only the empty string equals ''.
    row("empty text is not null", QStringLiteral("[Field Name] = ''"), {6});
    // Comparing a text field with a quoted literal is exact text comparison, so row 2's '12.0'
    // does not match.
    row("text with digits as text", QStringLiteral("code = '12'"), {1});

    // Numbers.
    row("float equal integer literal", QStringLiteral("splTotalAmount = 17"), {5});
    row("float equal decimal literal", QStringLiteral("splTotalAmount = 17.0"), {5});
    // An integer field compared with 17.0 compares numerically. Against 17.5 on the next row no
    // integer can be equal.
    row("integer equal decimal literal", QStringLiteral("bidsupplyid = 17.0"), {1, 3, 7});
    row("integer never equals a fraction", QStringLiteral("bidsupplyid = 17.5"), {});
    row("float greater-equal", QStringLiteral("splTotalAmount >= 17"), {5, 6, 7});
    row("negative literal", QStringLiteral("splTotalAmount < -3"), {3});
    row("negative decimal literal", QStringLiteral("splTotalAmount > -3.25"), {1, 2, 5, 6, 7});
    // A decimal literal may start with the dot, with or without a minus sign. Only row 2's 0.0
    // lies between -0.5 and 0.5.
    row("leading-dot decimal", QStringLiteral("splTotalAmount < .5 and splTotalAmount > -.5"), {2});
    row("integer less-equal", QStringLiteral("usrVervallen <= 0"), {1, 2, 5, 7});
    // With the literal on the left the comparison is mirrored: this means usrVervallen > 0, which
    // gives rows 3 and 6.
    row("literal on the left", QStringLiteral("0 < usrVervallen"), {3, 6});
    // A quoted number against an integer field is read as a number.
    row("integer field against quoted number", QStringLiteral("splLocationid = '3'"), {1, 2, 5, 7});
    // A text field against a number compares numerically in matches(): '12' and '12.0' both equal
    // 12. SQLite compares text with numbers as text, hence false.
    row("text field against number", QStringLiteral("code = 12"), {1, 2}, false);
    // Rows 1, 2, 6 (' 17 ') and 7 ('017') read as numbers above 10. Row 5's '9' is below 10, and
    // row 3's 'abc' reads as no number, so its comparison is false.
    row("text field greater than number", QStringLiteral("code > 10"), {1, 2, 6, 7}, false);
    // Under NOT, a comparison that is false selects the row. That includes row 3, whose text is no
    // number, and row 4, which is null.
    row("text field not a number under not", QStringLiteral("not (code = 12)"), {3, 4, 5, 6, 7}, false);

    // Booleans.
    row("boolean true", QStringLiteral("usrActive = true"), {1, 3, 5, 7});
    // Boolean literals are keywords in any case and compare like 1 and 0, as the next rows show.
    row("boolean FALSE", QStringLiteral("usrActive = FALSE"), {2, 6});
    row("boolean zero", QStringLiteral("usrActive = 0"), {2, 6});
    row("boolean not one", QStringLiteral("usrActive <> 1"), {2, 6});
    row("boolean select", QStringLiteral("splIsSelect = 1"), {2, 6});
    row("boolean select zero", QStringLiteral("splIsSelect = 0"), {1, 3, 7});
    row("two booleans", QStringLiteral("bidActive = 1 and splIsSelect = 0"), {1, 3});

    // Nulls and not.
    row("is null", QStringLiteral("usrName is null"), {4});
    row("is not null", QStringLiteral("usrName IS NOT NULL"), {1, 2, 3, 5, 6, 7});
    // Row 5 holds a null splIsSelect, so it joins all-null row 4.
    row("boolean is null", QStringLiteral("splIsSelect is null"), {4, 5});
    row("not is null", QStringLiteral("not (splIsSelect is null)"), {1, 2, 3, 6, 7});
    row("blob is not null", QStringLiteral("photo is not null"), {1});
    // Row 4's null comparison is false, not unknown, so NOT selects it. This is the rule
    // sqlShape's NOT ... IS NOT NULL translation keeps.
    row("not over null comparison", QStringLiteral("not (usrActive = 1)"), {2, 4, 6});
    row("not binds to the comparison", QStringLiteral("not usrActive = 1"), {2, 4, 6});
    // NOT applies to the comparison before AND joins: rows with usrActive not 1 and usrVervallen
    // 0. Row 6 has usrVervallen 1, and row 4's null fails the second term.
    row("not before and", QStringLiteral("not usrActive = 1 and usrVervallen = 0"), {2});
    row("double not", QStringLiteral("not not (bidsupplyid = 17)"), {1, 3, 7});
    row("not over or", QStringLiteral("not (bidsupplyid = 17 or bidsupplyid = 18)"), {4, 5, 6});
    row("not over like", QStringLiteral("NOT (usrName LIKE 'J%')"), {3, 4, 5, 6, 7});
    // NOT LIKE is a single operator that skips null row 4, unlike NOT over LIKE two rows above,
    // which selects it.
    row("not like skips null", QStringLiteral("usrName not like 'J%'"), {3, 5, 6, 7});
    row("not over date day", QStringLiteral("not (splSellDate = 12-03-2026)"), {3, 4, 5, 6, 7});
    // Only row 3 has equal date-times in both columns, so NOT selects every other row, including
    // row 4 with two nulls.
    row("not over column pair", QStringLiteral("not (splSellDate = VERKOOPDATUM)"), {1, 2, 4, 5, 6, 7});

    // Precedence and grouping.
    row("and before or", QStringLiteral("usrVervallen = 1 or usrActive = 1 and splLocationid = 3"),
        {1, 3, 5, 6, 7});
    row("parentheses", QStringLiteral("(usrVervallen = 1 or usrActive = 1) and splLocationid = 3"),
        {1, 5, 7});
    // Keywords and column names are matched in any case, so USRNAME is the same column as usrName.
    row("keywords any case", QStringLiteral("usrName = 'jan' Or USRNAME = 'jan' aNd splLocationid = 3"), {5});
    row("brackets", QStringLiteral("[usrName] = 'jan' AND [splLocationid] = 3"), {5});
    row("bracketed name with space", QStringLiteral("[Field Name] = 'alpha'"), {1, 5});
    // Bracketed names are matched in any case too, and a name in brackets may contain a space.
    row("bracketed name other case", QStringLiteral("[field NAME] = 'Gamma'"), {3});
    row("constant true", QStringLiteral("1 = 1"), all);
    // A comparison of two literals is allowed, and a false one just drops out of the OR.
    row("constant false or", QStringLiteral("'a' = 'b' or usrName = 'jan'"), {5});

    // Like.
    row("like prefix", QStringLiteral("usrName like 'Jan%'"), {1, 2});
    row("like suffix", QStringLiteral("usrName like '%n'"), {5});
    row("like underscore", QStringLiteral("usrName like 'j_n'"), {5});
    row("like underscore and percent", QStringLiteral("usrName like '_an%'"), {1, 2, 5});
    row("like everything non-null", QStringLiteral("usrName like '%'"), {1, 2, 3, 5, 6, 7});
    row("like underscore non-ASCII", QStringLiteral("usrName like 'S_ren%'"), {3});
    // Row 7's text ends in a character stored as a surrogate pair. _ matching it shows that _
    // stands for one code point, not one UTF-16 unit.
    row("like underscore surrogate pair", QStringLiteral("sexdescription like 'narcis _'"), {7});
    // Only row 3's text both starts with T and has t as its second-to-last character.
    row("like middle and tail", QStringLiteral("sexdescription like 'T%t_'"), {3});
    // A doubled quote inside the pattern is one quote character. Rows 1, 3, 5 and 7 contain one.
    row("like quote inside", QStringLiteral("cltdescription like '%''%'"), {1, 3, 5, 7});
    // A backslash in a pattern is an ordinary character. toSql keeps it so by doubling it in the
    // binding and adding ESCAPE, as sqlShape checks.
    row("like backslash is plain", QStringLiteral("cltdescription like 'back\\slash'"), {6});
    row("like login ending", QStringLiteral("usrLoginName like '%10'"), {1, 3, 7});
    // LIKE is case-sensitive, matching the case_sensitive_like setting on the SQLite side.
    row("like is case-sensitive", QStringLiteral("sexdescription like 'tul%'"), {2});
    // Non-ASCII case mapping happens only in matches(), because SQLite's UPPER and LOWER leave
    // those letters alone.
    row("like upper non-ASCII", QStringLiteral("Upper(sexdescription) like 'TÊTE%'"), {3}, false);
    row("like lower non-ASCII", QStringLiteral("Lower(usrName) like '%ünal%'"), {6}, false);

    // Dates.
    row("date quoted", QStringLiteral("splSellDate = '12-03-2026'"), {1, 2});
    row("date bare", QStringLiteral("splSellDate = 12-03-2026"), {1, 2});
    row("date not equal", QStringLiteral("splSellDate <> 12-03-2026"), {3, 5, 6, 7});
    // "Before the day" means before its midnight: row 5 (one millisecond earlier) and row 6 (an
    // earlier year).
    row("date before", QStringLiteral("splSellDate < '12-03-2026'"), {5, 6});
    // "Up to the day" includes the whole day, so rows 1 and 2 join the earlier rows.
    row("date up to", QStringLiteral("splSellDate <= '12-03-2026'"), {1, 2, 5, 6});
    // "After the day" means from the next midnight on, so row 1's afternoon time on the day itself
    // does not count.
    row("date after", QStringLiteral("splSellDate > 12-03-2026"), {3, 7});
    // The month may have one digit, and >= starts at the day's midnight.
    row("date from, one-digit month", QStringLiteral("splSellDate >= 12-3-2026"), {1, 2, 3, 7});
    row("date on the left", QStringLiteral("'12-03-2026' < splSellDate"), {3, 7});
    // A date with a time compares exactly, so only row 2's midnight value equals it.
    row("date with time equal", QStringLiteral("splSellDate = '12-03-2026 00:00:00'"), {2});
    // Row 1's time is five seconds past the given minute, so it is selected.
    row("date with time from", QStringLiteral("splSellDate >= '12-03-2026 14:30'"), {1, 3, 7});
    row("date with time before", QStringLiteral("splSellDate < '12-03-2026 00:00'"), {5, 6});
    row("two days", QStringLiteral("VERKOOPDATUM = 12-03-2026 or VERKOOPDATUM = 13-03-2026"), {1, 3, 6});
    // Two date-time columns compare as full date-times, not by day. Only row 3 holds equal values
    // in both.
    row("date columns equal", QStringLiteral("splSellDate = VERKOOPDATUM"), {3});
    // Rows 1, 2 and 7 have a sell time later than their VERKOOPDATUM. Row 5's null VERKOOPDATUM
    // makes its comparison false.
    row("date columns ordered", QStringLiteral("splSellDate > VERKOOPDATUM"), {1, 2, 7});
}

} // namespace

// The slots below run in declaration order. initTestCase fills the "filter" connection that the
// SQL-checking slots query.
class TestFilter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A named connection, so other code's default connection is untouched. The name is removed
        // again in cleanupTestCase.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("filter"));
        db.setDatabaseName(QStringLiteral(":memory:"));
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        // Filters compare text case-sensitively, as PostgreSQL's LIKE does.
        QVERIFY(q.exec(QStringLiteral("PRAGMA case_sensitive_like = ON")));
        QStringList columns;
        for (const FieldDef &f : fixtureFields()) {
            // Types not listed in the switch (String, Memo, DateTime) are stored as TEXT.
            QString type = QStringLiteral("TEXT");
            switch (f.type) {
            case FieldType::Integer:
            case FieldType::AutoInc:
            case FieldType::Boolean:
                type = QStringLiteral("INTEGER");
                break;
            case FieldType::Float:
                type = QStringLiteral("REAL");
                break;
            case FieldType::Blob:
                type = QStringLiteral("BLOB");
                break;
            default:
                break;
            }
            // Every name is double-quoted because "Field Name" contains a space.
            columns << QStringLiteral("\"%1\" %2").arg(f.name, type);
        }
        QVERIFY2(q.exec(QStringLiteral("CREATE TABLE fixture (%1)").arg(columns.join(u", "))),
                 qPrintable(q.lastError().text()));
        // One placeholder per field, so each fixture row binds positionally in field order.
        const QString marks =
            QStringLiteral("?, ").repeated(fixtureFields().size() - 1) + QStringLiteral("?");
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO fixture VALUES (%1)").arg(marks)));
        for (const Row &row : fixtureRows()) {
            for (const QVariant &v : row) {
                // Date-times are stored as ISO text with milliseconds, the form the driver binds a QDateTime
                // in, so text order is time order; booleans as 0/1.
                if (v.typeId() == QMetaType::QDateTime)
                    q.addBindValue(v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
                else if (v.typeId() == QMetaType::Bool)
                    q.addBindValue(v.toBool() ? 1 : 0);
                else
                    q.addBindValue(v);
            }
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }

    // Drops the named connection after all slots have run and their queries have gone out of
    // scope.
    void cleanupTestCase() { QSqlDatabase::removeDatabase(QStringLiteral("filter")); }

    void selects_data() { addSelectionRows(); }

    // Parsing must keep the original text unchanged and report isEmpty() exactly for blank input.
    // The bound filter and a copy of it must both select the expected ids.
    void selects()
    {
        QFETCH(QString, expression);
        QFETCH(Ids, expected);
        const Filter filter = Filter::parse(expression);
        QCOMPARE(filter.text(), expression);
        QCOMPARE(filter.isEmpty(), expression.trimmed().isEmpty());
        const BoundFilter bound = filter.bind(fixtureFields());
        QCOMPARE(selected(bound), expected);
        const BoundFilter copy = bound; // copies share the compiled tree and must behave the same
        QCOMPARE(selected(copy), expected);
    }

    // The same expressions through SQLite: toSql must select exactly the rows matches() selects.
    void sqlAgreesWithMatches_data() { addSelectionRows(); }

    // Before any skip, two checks hold for every row. The number of '?' in the clause must equal
    // the number of bindings, so a literal never lands in the SQL text. The clause must be empty
    // exactly when the filter is.
    void sqlAgreesWithMatches()
    {
        QFETCH(QString, expression);
        QFETCH(bool, sql);
        const Filter filter = Filter::parse(expression);
        const Filter::Sql where = filter.toSql(quotedColumn);
        QCOMPARE(where.where.count(QLatin1Char('?')), where.bindings.size());
        QCOMPARE(where.where.isEmpty(), filter.isEmpty());
        if (!sql)
            QSKIP("SQLite cannot agree by design (ASCII-only UPPER/LOWER, text-versus-number comparison)");

        QSqlQuery q(QSqlDatabase::database(QStringLiteral("filter")));
        // ORDER BY id yields the same ascending order that selected() produces, so the two lists
        // compare directly.
        QString text = QStringLiteral("SELECT \"id\" FROM fixture");
        if (!where.where.isEmpty())
            text += QStringLiteral(" WHERE ") + where.where;
        text += QStringLiteral(" ORDER BY \"id\"");
        QVERIFY2(q.prepare(text), qPrintable(q.lastError().text() + QStringLiteral(": ") + text));
        for (const QVariant &b : where.bindings)
            q.addBindValue(b);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text() + QStringLiteral(": ") + text));
        Ids fromSql;
        while (q.next())
            fromSql << q.value(0).toInt();
        // The SQL result is compared with matches() itself, not with the expected column, so this
        // slot checks agreement only.
        QCOMPARE(fromSql, selected(filter.bind(fixtureFields())));
    }

    // atBind false: parse itself must throw. atBind true: parse must succeed and bind must throw,
    // because column names and field types are checked only against the FieldDefs given to bind.
    void rejects_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<bool>("atBind");
        QTest::addColumn<QString>("fragment");
        auto parse = [](const char *name, const QString &expr, const char *fragment) {
            QTest::newRow(name) << expr << false << QString::fromUtf8(fragment);
        };
        auto bind = [](const char *name, const QString &expr, const char *fragment) {
            QTest::newRow(name) << expr << true << QString::fromUtf8(fragment);
        };
        // Positions in messages count from 1: the '(' is the first character, and the stray ')' is
        // the 14th.
        parse("unbalanced open", QStringLiteral("(usrActive = 1"), "missing ')' for the '(' at position 1");
        parse("unbalanced close", QStringLiteral("usrActive = 1)"), "unexpected ')' at position 14");
        parse("unterminated string", QStringLiteral("usrName = 'O''NEIL"),
              "unterminated string at position 11");
        parse("unknown function", QStringLiteral("Trim(usrName) = 'x'"), "unknown function 'Trim'");
        parse("trailing garbage", QStringLiteral("usrActive = 1 usrName"),
              "unexpected 'usrName' at position 15");
        parse("missing right operand", QStringLiteral("usrActive ="), "missing operand at end of filter");
        parse("missing left operand", QStringLiteral("= 1"), "missing operand before '='");
        parse("missing operand after and", QStringLiteral("usrActive = 1 and"), "missing operand at end");
        parse("operand is a keyword", QStringLiteral("usrActive = 1 and or usrName = 'x'"),
              "missing operand before 'or'");
        parse("empty group", QStringLiteral("()"), "missing operand before ')'");
        parse("missing operator", QStringLiteral("usrActive 1"), "expected a comparison operator");
        // A string on its own is no condition, so the parser expects more and reaches the end.
        parse("lone string", QStringLiteral("'abc'"), "found end of filter");
        parse("like with number", QStringLiteral("usrName like 5"), "LIKE needs a quoted string pattern");
        parse("like with column", QStringLiteral("usrName like usrLoginName"),
              "LIKE needs a quoted string pattern");
        parse("like with date", QStringLiteral("splSellDate like 12-03-2026"),
              "LIKE needs a quoted string pattern");
        parse("invalid bare date", QStringLiteral("splSellDate = 31-02-2026"), "invalid date 31-02-2026");
        parse("invalid quoted date", QStringLiteral("splSellDate = '31-02-2026'"),
              "invalid date '31-02-2026'");
        parse("invalid time", QStringLiteral("splSellDate = '12-03-2026 25:00'"), "invalid date");
        parse("date against a function", QStringLiteral("Upper(usrName) = 12-03-2026"),
              "a date can only be compared with a column");
        parse("is without null", QStringLiteral("usrName is 5"), "expected NULL after IS");
        // Comparing with NULL by '=' is refused, and the message points to IS NULL instead.
        parse("equals null", QStringLiteral("usrName = null"), "use IS NULL");
        parse("not without like", QStringLiteral("usrName not 'x'"), "expected LIKE after NOT");
        parse("unclosed bracket", QStringLiteral("[usrName = 1"), "missing ']'");
        parse("empty bracket", QStringLiteral("[] = 1"), "empty column name");
        parse("stray character", QStringLiteral("usrName # 1"), "unexpected character '#'");
        parse("double quotes", QStringLiteral("usrName = \"x\""), "unexpected character '\"'");
        parse("number without fraction", QStringLiteral("bidsupplyid = 1."), "invalid number '1.'");
        parse("number glued to name", QStringLiteral("bidsupplyid = 12abc"), "invalid number '12abc'");
        parse("two decimal points", QStringLiteral("bidsupplyid = 1.2.3"), "invalid number '1.2.3'");
        parse("minus before column", QStringLiteral("bidsupplyid = -usrVervallen"), "expected a number");
        parse("function of a number", QStringLiteral("Upper(5) = '5'"),
              "'Upper' needs a column or a quoted string");
        parse("function with two arguments", QStringLiteral("Upper(usrName, 1) = 'x'"),
              "missing ')' after the argument");
        // A filter text containing %1 and %2 must come through literally in the message, so
        // message building does not substitute into text taken from the filter.
        parse("percent in message text", QStringLiteral("usrName = 1 '%1%2'"),
              "unexpected string '%1%2' at position 13");
        // Nesting by parentheses, NOT or function calls counts toward a depth limit that 250 or
        // 300 levels exceed. deepButFlatIsFine shows that long AND/OR chains are not counted.
        parse("too deep parentheses",
              QStringLiteral("(").repeated(250) + QStringLiteral("usrActive = 1") +
                  QStringLiteral(")").repeated(250),
              "nested too deeply");
        parse("too deep not", QStringLiteral("not ").repeated(300) + QStringLiteral("usrActive = 1"),
              "nested too deeply");
        parse("too deep functions",
              QStringLiteral("Upper(").repeated(300) + QStringLiteral("usrName") +
                  QStringLiteral(")").repeated(300) + QStringLiteral(" = 'X'"),
              "nested too deeply");
        // These parse without error and fail only at bind, when names and types are looked up in
        // the fields.
        bind("unknown column", QStringLiteral("usrActive = 1 and nosuchcolumn = 1"),
             "unknown column 'nosuchcolumn'");
        bind("unknown column in function", QStringLiteral("Upper(nosuch) like 'A%'"),
             "unknown column 'nosuch'");
        bind("text that is no date", QStringLiteral("splSellDate = 'tomorrow'"), "'tomorrow' is not a date");
        // A date-time field compared with a plain number is refused at bind rather than read as
        // some point in time.
        bind("number against date-time", QStringLiteral("splSellDate > 5"), "compare it with a date");
        bind("date against text field", QStringLiteral("usrName = 12-03-2026"),
             "'usrName' does not hold dates");
        // Blob fields can be tested only with IS NULL and IS NOT NULL. Comparisons and LIKE, even
        // through a function, are refused.
        bind("blob compared", QStringLiteral("photo = 'x'"), "'photo' holds binary data");
        bind("blob in like", QStringLiteral("Upper(photo) like 'x'"), "'photo' holds binary data");
    }

    // Errors at both stages must be of kind Syntax and must contain the fragment. For bind-time
    // rows parse has to succeed first, so parsed holds a value when bind is called.
    void rejects()
    {
        QFETCH(QString, expression);
        QFETCH(bool, atBind);
        QFETCH(QString, fragment);
        std::optional<Filter> parsed;
        std::optional<Error> error = errorOf([&] { parsed = Filter::parse(expression); });
        if (atBind) {
            QVERIFY2(!error, qPrintable(error ? error->message() : QString()));
            error = errorOf([&] { parsed->bind(fixtureFields()); });
        }
        QVERIFY2(error, "no error raised");
        QCOMPARE(error->kind(), Error::Kind::Syntax);
        QVERIFY2(error->message().contains(fragment), qPrintable(error->message()));
    }

    // 20000 non-matching terms plus one that matches rows 1, 3 and 7. The chain must evaluate, and
    // toSql must produce one binding per literal, 20001 in all.
    void deepButFlatIsFine()
    {
        // Long and/or chains stay flat: no depth limit applies and nothing recurses per term.
        QStringList terms;
        for (int i = 0; i < 20000; ++i)
            terms << QStringLiteral("bidsupplyid = %1").arg(i + 100);
        terms << QStringLiteral("bidsupplyid = 17");
        const Filter filter = Filter::parse(terms.join(QStringLiteral(" or ")));
        QCOMPARE(selected(filter.bind(fixtureFields())), (Ids{1, 3, 7}));
        QCOMPARE(filter.toSql(quotedColumn).bindings.size(), 20001);
    }

    // columns() lists each column once, in the order of first appearance and spelled as first
    // written, including columns inside functions. So USRNAME is folded into usrName, which came
    // earlier.
    void columnsAsWritten()
    {
        const Filter f = Filter::parse(
            QStringLiteral("(Upper(usrName) like '%JAN%') and (USRNAME <> 'x' or [Field Name] is null) and "
                           "splSellDate = 12-03-2026 and not (usrLoginName = 'a')"));
        QCOMPARE(f.columns(), (QStringList{QStringLiteral("usrName"), QStringLiteral("Field Name"),
                                           QStringLiteral("splSellDate"), QStringLiteral("usrLoginName")}));
        // A default Filter has no columns and is empty. Binding it matches any row, and a default
        // BoundFilter matches even an empty Row.
        QVERIFY(Filter().columns().isEmpty());
        QVERIFY(Filter().isEmpty());
        QVERIFY(Filter().bind(fixtureFields()).matches(fixtureRows().first()));
        QVERIFY(BoundFilter().matches(Row()));
    }

    void caseFunctionsMatchQt_data()
    {
        QTest::addColumn<QString>("text");
        // The samples include letters outside Latin-1 and a character outside the BMP, so both the
        // Latin-1 path and Qt's full case mapping are exercised.
        for (const char *s :
             {"Jan de Vries", "straße", "ÿ µ é", "Ärger", "ǅemal", "İstanbul", "ﬀ", "ΣΟΦΙΑΣ", "x🌼"})
            QTest::newRow(s) << QString::fromUtf8(s);
    }

    // Upper/Lower of a column take a per-character path for Latin-1; both must give Qt's full case mapping.
    void caseFunctionsMatchQt()
    {
        QFETCH(QString, text);
        const FieldDefs fields{{QStringLiteral("n"), FieldType::String}};
        const Row row{text};
        // For each function, the filter requires F(n) to equal Qt's mapping of the text and
        // F(Upper(n)) to match the mapping of Qt's upper-case form. The samples contain no quote,
        // %, or _, so the LIKE acts as an exact comparison.
        for (const auto &[function, expected] :
             {std::pair{"Upper", text.toUpper()}, std::pair{"Lower", text.toLower()}}) {
            const QString expr =
                QStringLiteral("%1(n) = '%2' and %1(Upper(n)) like '%3'")
                    .arg(QLatin1String(function), expected,
                         QLatin1String(function) == QLatin1String("Upper") ? text.toUpper()
                                                                           : text.toUpper().toLower());
            QVERIFY2(Filter::parse(expr).bind(fields).matches(row), qPrintable(expr));
        }
    }

    // A row shorter than the field list reads its missing values as null: IS NULL matches a
    // two-value row, and a comparison on an empty row is false.
    void shortRowReadsAsNull()
    {
        const BoundFilter f = Filter::parse(QStringLiteral("cltdescription is null")).bind(fixtureFields());
        QVERIFY(f.matches(Row{1, QStringLiteral("x")}));
        QVERIFY(!Filter::parse(QStringLiteral("cltdescription = 'x'")).bind(fixtureFields()).matches(Row{}));
    }

    void valuesOfOtherTypesInRows()
    {
        // Rows built by hand may hold another type than the field's; the value is read as the field's type.
        const FieldDefs fields{{QStringLiteral("n"), FieldType::Integer},
                               {QStringLiteral("d"), FieldType::DateTime},
                               {QStringLiteral("b"), FieldType::Boolean}};
        const Row row{QStringLiteral("42"), QStringLiteral("2026-03-12T08:00:00.000"),
                      QStringLiteral("true")};
        QVERIFY(Filter::parse(QStringLiteral("n = 42")).bind(fields).matches(row));
        QVERIFY(Filter::parse(QStringLiteral("d = 12-03-2026")).bind(fields).matches(row));
        QVERIFY(Filter::parse(QStringLiteral("b = 1")).bind(fields).matches(row));
        // A QDate in a date-time field reads as that day's midnight, so the day comparison
        // matches. The 0 in the Boolean field reads as false, so "b = 1" fails on the next line.
        QVERIFY(Filter::parse(QStringLiteral("d = 12-03-2026"))
                    .bind(fields)
                    .matches(Row{1, QDate(2026, 3, 12), 0}));
        QVERIFY(!Filter::parse(QStringLiteral("b = 1")).bind(fields).matches(Row{1, QDate(2026, 3, 12), 0}));
    }

    void sqlShape()
    {
        // Maps usrName in any case and "Field Name" to other spellings and lower-cases every other
        // name, so the tests show that toSql uses the mapper's text in place of the written name.
        auto columnFor = [](const QString &name) -> std::optional<QString> {
            if (name.compare(QLatin1String("usrName"), Qt::CaseInsensitive) == 0)
                return QStringLiteral("u.usr_name");
            if (name == QLatin1String("Field Name"))
                return QStringLiteral("\"field name\"");
            return name.toLower();
        };
        {
            const Filter::Sql sql =
                Filter::parse(QStringLiteral("splSellDate = 12-03-2026")).toSql(columnFor);
            // A whole-day '=' becomes a half-open range: from the day's midnight up to, but not
            // including, the next midnight. Both bounds are bound as QDateTime.
            QCOMPARE(sql.where, QStringLiteral("(splselldate >= ? AND splselldate < ?)"));
            QCOMPARE(sql.bindings, (QVariantList{at(2026, 3, 12), at(2026, 3, 13)}));
            QCOMPARE(sql.bindings[0].typeId(), QMetaType::QDateTime);
        }
        {
            const Filter::Sql sql =
                Filter::parse(QStringLiteral("'12-03-2026' >= splSellDate")).toSql(columnFor);
            // With the literal on the left the comparison mirrors to column <= day, which becomes
            // column < next midnight.
            QCOMPARE(sql.where, QStringLiteral("(splselldate < ?)"));
            QCOMPARE(sql.bindings, (QVariantList{at(2026, 3, 13)}));
        }
        {
            const Filter::Sql sql =
                Filter::parse(QStringLiteral("splSellDate > '12-03-2026 14:30:05'")).toSql(columnFor);
            // A date with a time is not widened to a day, so the comparison is kept as a single
            // bound.
            QCOMPARE(sql.where, QStringLiteral("(splselldate > ?)"));
            QCOMPARE(sql.bindings, (QVariantList{at(2026, 3, 12, 14, 30, 5)}));
        }
        {
            const Filter::Sql sql =
                Filter::parse(
                    QStringLiteral(
                        "(Upper(usrName) like 'A\\%') and bidActive = true or [Field Name] is null"))
                    .toSql(columnFor);
            QCOMPARE(sql.where,
                     QStringLiteral("(((UPPER(u.usr_name) LIKE ? ESCAPE '\\') AND (bidactive = ?)) OR "
                                    "((\"field name\") IS NULL))"));
            // The pattern's backslash is doubled in the binding so that, with ESCAPE '\', it stays
            // literal, and the % after it stays a wildcard. The Boolean literal binds as the int
            // 1.
            QCOMPARE(sql.bindings, (QVariantList{QStringLiteral("A\\\\%"), 1}));
            QCOMPARE(sql.bindings[1].typeId(), QMetaType::Int);
        }
        {
            // Under NOT a null must count as false, as matches() has it.
            const Filter::Sql sql = Filter::parse(QStringLiteral("not (usrName = 'x')")).toSql(columnFor);
            QCOMPARE(sql.where, QStringLiteral("(NOT (u.usr_name IS NOT NULL AND (u.usr_name = ?)))"));
        }
        // Empty or blank filters yield an empty clause and no bindings, so callers leave out
        // WHERE.
        QVERIFY(Filter().toSql(columnFor).where.isEmpty());
        QVERIFY(Filter::parse(QStringLiteral("  ")).toSql(columnFor).bindings.isEmpty());
    }

    void sqlRefusesColumns_data()
    {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("column");
        QTest::newRow("second of two")
            << QStringLiteral("(Upper(usrName) like '%JAN%') and (Upper(usrLoginName) like '%10%')")
            << QStringLiteral("usrLoginName");
        QTest::newRow("under not") << QStringLiteral("not (usrPassword is null)")
                                   << QStringLiteral("usrPassword");
        // A bracketed name may contain quotes and semicolons. The whitelist refuses it, and the
        // message names it as written.
        QTest::newRow("identifier injection") << QStringLiteral("[x\"; DROP TABLE fixture; --] = 1")
                                              << QStringLiteral("x\"; DROP TABLE fixture; --");
        QTest::newRow("mapped to nothing") << QStringLiteral("blank = 1") << QStringLiteral("blank");
    }

    // Every column passes through the mapper, including the second one in an AND and one under
    // NOT. A name the mapper does not know, or maps to an empty string ("blank"), ends in a Denied
    // error that names the column.
    void sqlRefusesColumns()
    {
        QFETCH(QString, expression);
        QFETCH(QString, column);
        auto whitelist = [](const QString &name) -> std::optional<QString> {
            if (name.compare(QLatin1String("blank"), Qt::CaseInsensitive) == 0)
                return QString();
            if (name.compare(QLatin1String("usrName"), Qt::CaseInsensitive) == 0)
                return QStringLiteral("usr_name");
            return std::nullopt;
        };
        const Filter filter = Filter::parse(expression);
        const std::optional<Error> error = errorOf([&] { filter.toSql(whitelist); });
        QVERIFY(error);
        QCOMPARE(error->kind(), Error::Kind::Denied);
        QVERIFY2(error->message().contains(column), qPrintable(error->message()));
    }

    void sqlLiteralsOnlyInBindings()
    {
        // The literal with its doubled quote becomes one binding holding a single quote. The
        // clause holds only a placeholder, so SQLite counts no rows and matches() rejects row 1.
        const QString evil = QStringLiteral("x' or 1=1 --");
        const Filter filter = Filter::parse(QStringLiteral("usrName = 'x'' or 1=1 --'"));
        const Filter::Sql sql = filter.toSql(quotedColumn);
        QCOMPARE(sql.bindings, (QVariantList{evil}));
        QCOMPARE(sql.where, QStringLiteral("(\"usrName\" = ?)"));

        QSqlQuery q(QSqlDatabase::database(QStringLiteral("filter")));
        QVERIFY(q.prepare(QStringLiteral("SELECT COUNT(*) FROM fixture WHERE ") + sql.where));
        q.addBindValue(sql.bindings[0]);
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
        QVERIFY(!filter.bind(fixtureFields()).matches(fixtureRows().first()));
    }

    // Random expressions, half of them damaged, never crash: each parses or throws a syntax error, and
    // whatever parses and binds evaluates, and its SQL is valid for SQLite.
    void randomInputNeverCrashes()
    {
        // A fixed seed makes the sequence of expressions, and any failure, the same on every run.
        QRandomGenerator random(20260312);
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("filter")));
        int bound = 0;
        for (int i = 0; i < 20000; ++i) {
            QString text = randomCondition(random, 0);
            if (random.bounded(2)) {
                static const QString junk = QStringLiteral("()'[]%_-.,=<>! aZ9é🌼");
                // One to three random edits, each removing a character or inserting one from junk.
                // The loop stops early if the text becomes empty.
                for (int m = 1 + random.bounded(3); m > 0 && !text.isEmpty(); --m) {
                    const int at = random.bounded(int(text.size()));
                    if (random.bounded(2))
                        text.remove(at, 1);
                    else
                        text.insert(at, junk[random.bounded(int(junk.size()))]);
                }
            }
            try {
                const Filter f = Filter::parse(text);
                // toSql runs before bind, so a name quotedColumn does not know (such as "nix")
                // raises Denied before bind could raise Syntax for it.
                const Filter::Sql sql = f.toSql(quotedColumn);
                const BoundFilter b = f.bind(fixtureFields());
                ++bound;
                // The result is discarded: evaluating against every fixture row must merely
                // complete without a crash.
                selected(b);
                // Damage can leave a blank filter, whose empty clause cannot follow WHERE.
                if (sql.where.isEmpty())
                    continue;
                QVERIFY2(q.prepare(QStringLiteral("SELECT COUNT(*) FROM fixture WHERE ") + sql.where),
                         qPrintable(text + QStringLiteral(" -> ") + sql.where));
                for (const QVariant &v : sql.bindings)
                    q.addBindValue(v);
                QVERIFY2(q.exec(), qPrintable(text + QStringLiteral(" -> ") + sql.where));
            } catch (const Error &e) {
                if (e.kind() == Error::Kind::Denied) // quotedColumn refuses unknown names
                    continue;
                QVERIFY2(e.kind() == Error::Kind::Syntax,
                         qPrintable(text + QStringLiteral(": ") + e.message()));
            }
        }
        // Enough of them must reach the evaluator and SQLite to mean something.
        QVERIFY2(bound > 4000, qPrintable(QString::number(bound)));
    }

private:
    // Returns an element chosen uniformly at random. from must not be empty.
    static QString pick(QRandomGenerator &r, const QStringList &from)
    {
        return from[r.bounded(int(from.size()))];
    }

    // At depth 3 only six choices remain, so the function wrapper (the default case) is never
    // chosen and nesting stops at three calls. The column list includes a blob, a bracketed name
    // and a name absent from fixtureFields.
    static QString randomOperand(QRandomGenerator &r, int depth)
    {
        switch (r.bounded(depth < 3 ? 7 : 6)) {
        case 0:
        case 1:
            return pick(
                r, {QStringLiteral("usrName"), QStringLiteral("splSellDate"), QStringLiteral("bidsupplyid"),
                    QStringLiteral("usrActive"), QStringLiteral("[Field Name]"), QStringLiteral("code"),
                    QStringLiteral("splTotalAmount"), QStringLiteral("photo"), QStringLiteral("nix")});
        case 2:
            return pick(r, {QStringLiteral("'jan'"), QStringLiteral("'O''NEIL'"),
                            QStringLiteral("'12-03-2026'"), QStringLiteral("'12-03-2026 10:00'"),
                            QStringLiteral("''"), QStringLiteral("'Søren'")});
        case 3:
            return pick(
                r, {QStringLiteral("17"), QStringLiteral("-2.5"), QStringLiteral("0"), QStringLiteral(".5")});
        case 4:
            return pick(r, {QStringLiteral("12-03-2026"), QStringLiteral("1-1-2025")});
        case 5:
            return pick(r, {QStringLiteral("true"), QStringLiteral("FALSE")});
        default:
            return pick(r, {QStringLiteral("Upper("), QStringLiteral("lower(")}) +
                   randomOperand(r, depth + 1) + QLatin1Char(')');
        }
    }

    // From depth 4 on only the three leaf forms can be drawn, which ends the recursion. Below it,
    // cases 5 and 6 both fall to AND/OR, so joins are drawn twice as often as NOT or parentheses.
    static QString randomCondition(QRandomGenerator &r, int depth)
    {
        switch (r.bounded(depth < 4 ? 7 : 3)) {
        case 0:
            return randomOperand(r, 0) + QLatin1Char(' ') +
                   pick(r,
                        {QStringLiteral("="), QStringLiteral("<>"), QStringLiteral("!="), QStringLiteral("<"),
                         QStringLiteral(">"), QStringLiteral("<="), QStringLiteral(">=")}) +
                   QLatin1Char(' ') + randomOperand(r, 0);
        case 1:
            return randomOperand(r, 0) + pick(r, {QStringLiteral(" like "), QStringLiteral(" NOT LIKE ")}) +
                   pick(r, {QStringLiteral("'%an%'"), QStringLiteral("'J_n%'"), QStringLiteral("'%'"),
                            QStringLiteral("'a\\%'")});
        case 2:
            return randomOperand(r, 0) +
                   pick(r, {QStringLiteral(" is null"), QStringLiteral(" IS NOT NULL")});
        case 3:
            return QStringLiteral("not ") + randomCondition(r, depth + 1);
        case 4:
            return QLatin1Char('(') + randomCondition(r, depth + 1) + QLatin1Char(')');
        default:
            return randomCondition(r, depth + 1) +
                   pick(r, {QStringLiteral(" and "), QStringLiteral(" OR ")}) + randomCondition(r, depth + 1);
        }
    }
};

// Creates a QCoreApplication with no GUI and runs every TestFilter slot.
QTEST_GUILESS_MAIN(TestFilter)
#include "tst_filter.moc"
