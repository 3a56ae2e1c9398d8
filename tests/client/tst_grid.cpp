// The list grid over real data sets: displayed texts per kind and format, footers and group footers that
// follow the filter, ordering and grouping without touching the data set's order, the cell styler, focus and
// cursor both ways, incremental search, the snapshot for export and print, the balloon, the empty text; both
// models under QAbstractItemModelTester while the set changes; and a real kvz-server broadcast.

#include "../auction/kvzserverprocess.h"

#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "toolkit/qyxballoonhint.h"
#include "toolkit/qyxdatasetmodel.h"
#include "toolkit/qyxdisplayformat.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxgroupmodel.h"
#include "toolkit/qyxlegend.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <functional>
#include <memory>

using kit::ClientDataSet;
using kit::FieldType;
using Kind = TQyxGridColumn::Kind;
using Summary = TQyxGridColumn::Summary;
using SortOrder = TQyxGridColumn::SortOrder;
using LineKind = TQyxGridSnapshot::LineKind;

namespace {

// One row as the tests feed it to a data set. Price and day are QVariant so a lot can leave them
// null (an invalid QVariant); the null-ordering, null-average and empty-text cases depend on that.
struct Lot {
    int id;
    QString name;
    int grower;
    int boxes;
    QVariant price;
    QVariant day;
    bool sent;
};

// Builds a timestamp at a fixed time of day in a fixed month, so that lots can share or differ by
// day alone and the day ordering checks depend only on d.
QDateTime day(int d)
{
    return QDateTime(QDate(2024, 3, d), QTime(9, 30));
}

// The eight lots every LotGrid starts from unless its setup replaces them. The worked numbers
// below come from here: boxes sum to 65 (grower 1001: 10+7+3 = 20, 1002: 5+12+20 = 37, 1003: 0+8 =
// 8). Lots 2 and 7 have no price, lot 5 has no day, and lot 4 starts lower-case to test case-blind
// ordering.
const QList<Lot> Lots{
    {1, QStringLiteral("Tulipa Apeldoorn"), 1001, 10, 0.5, day(1), true},
    {2, QStringLiteral("Narcis Tête"), 1002, 5, QVariant(), day(2), false},
    {3, QStringLiteral("Allium Globemaster"), 1001, 7, 1.25, day(1), true},
    {4, QStringLiteral("tulipa Abba"), 1003, 0, 0.0, day(3), false},
    {5, QStringLiteral("Crocus"), 1002, 12, 2.0, QVariant(), true},
    {6, QStringLiteral("Allium Purple"), 1001, 3, 0.75, day(2), false},
    {7, QStringLiteral("Iris"), 1003, 8, QVariant(), day(3), true},
    {8, QStringLiteral("Begonia"), 1002, 20, 3.5, day(1), false},
};

// Gives the data set its seven fields in the order the Col enum and lotColumns assume, then
// creates it empty so rows can be appended.
void defineLots(ClientDataSet &ds)
{
    ds.setName(QStringLiteral("lots"));
    kit::FieldDef id{QStringLiteral("id"), FieldType::Integer};
    // Marks id as the key field; the data set's own record order stays the append order, which the
    // sorting test later checks is untouched.
    id.key = true;
    ds.setFieldDefs({id,
                     {QStringLiteral("name"), FieldType::String, 40},
                     {QStringLiteral("grower"), FieldType::Integer},
                     {QStringLiteral("boxes"), FieldType::Integer},
                     {QStringLiteral("price"), FieldType::Float},
                     {QStringLiteral("day"), FieldType::DateTime},
                     {QStringLiteral("sent"), FieldType::Boolean}});
    // Must come after setFieldDefs: appendLot and fieldByName expect the fields to exist.
    ds.createDataSet();
}

// Appends one lot through the data set's insert cycle: append opens the new record, each field is
// set by name, and post commits it. A null QVariant for price or day leaves that field null.
void appendLot(ClientDataSet &ds, const Lot &lot)
{
    ds.append();
    ds.fieldByName(QStringLiteral("id")).setValue(lot.id);
    ds.fieldByName(QStringLiteral("name")).setValue(lot.name);
    ds.fieldByName(QStringLiteral("grower")).setValue(lot.grower);
    ds.fieldByName(QStringLiteral("boxes")).setValue(lot.boxes);
    ds.fieldByName(QStringLiteral("price")).setValue(lot.price);
    ds.fieldByName(QStringLiteral("day")).setValue(lot.day);
    ds.fieldByName(QStringLiteral("sent")).setValue(lot.sent);
    ds.post();
}

// Defines the lots structure and fills it. Called before the grid sees the data set, so the grid
// starts with all rows in place rather than receiving them one by one.
void fillLots(ClientDataSet &ds, const QList<Lot> &lots = Lots)
{
    defineLots(ds);
    for (const Lot &lot : lots)
        appendLot(ds, lot);
    // Merges the change log once all appends are done, before the cursor is moved back.
    ds.mergeChangeLog();
    // Leaves the cursor on the first record (lot 1 for the default lots);
    // focusFollowsCursorBothWays expects the grid to start focused on that lot.
    ds.first();
}

// A solid 16 x 16 icon of one colour, so a test can read back which icon a cell got by sampling a
// single pixel of it.
QIcon colourIcon(const QColor &colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

// A grid column bound to one field. Every column starts 90 wide, which columnsFitTheWidth,
// columnStateSetters and the snapshot width check compare against.
TQyxGridColumn column(const QString &field, const QString &caption, Kind kind, const QString &format = {})
{
    TQyxGridColumn c;
    c.fieldName = field;
    c.caption = caption;
    c.kind = kind;
    c.displayFormat = format;
    c.width = 90;
    return c;
}

// PARTIJ, CULTIVAR, KWEKER, AANTAL, PRIJS, DATUM, DEF in this order.
QList<TQyxGridColumn> lotColumns()
{
    // The sent flag is shown as an icon: value 0 maps to red and 1 to green, keyed by the
    // boolean's integer value.
    TQyxGridColumn sent = column(QStringLiteral("sent"), QStringLiteral("DEF"), Kind::Image);
    sent.images = {{0, colourIcon(Qt::red)}, {1, colourIcon(Qt::green)}};
    // The order here must match the Col enum, since tests index both columns() and model columns
    // with Col values.
    return {column(QStringLiteral("id"), QStringLiteral("PARTIJ"), Kind::Integer),
            column(QStringLiteral("name"), QStringLiteral("CULTIVAR"), Kind::Text),
            column(QStringLiteral("grower"), QStringLiteral("KWEKER"), Kind::Integer),
            column(QStringLiteral("boxes"), QStringLiteral("AANTAL"), Kind::Integer),
            column(QStringLiteral("price"), QStringLiteral("PRIJS"), Kind::Currency),
            column(QStringLiteral("day"), QStringLiteral("DATUM"), Kind::Date),
            sent};
}

// Column positions in lotColumns order. They match the header's logical indexes throughout. They
// match columns() positions only while no column has been moved; after moveColumn, tests use
// columnIndex instead.
enum Col { ColId, ColName, ColGrower, ColBoxes, ColPrice, ColDay, ColSent };

// The lot numbers as the grid shows them, top to bottom.
QList<int> shownIds(const TQyxGrid &grid)
{
    // Reads the id text of each data row in display position order, so the result shows sorting,
    // grouping and filtering as the user sees them. It relies on the id column showing plain
    // integers without thousands separators.
    const int idColumn = grid.columnIndex(QStringLiteral("id"));
    QList<int> ids;
    for (int row = 0; row < grid.dataRowCount(); ++row)
        ids.append(grid.displayText(row, idColumn).toInt());
    return ids;
}

// The id under the data set's cursor, as opposed to the grid's focused row; tests compare the two
// to check that focus and cursor stay in step.
int currentId(ClientDataSet &ds)
{
    return int(ds.fieldByName(QStringLiteral("id")).asInteger());
}

// The display position of a lot, or -1 when the lot is filtered out or deleted, because indexOf
// returns -1 for a missing value.
int rowOfId(const TQyxGrid &grid, int id)
{
    return int(shownIds(grid).indexOf(id));
}

// Finds a group by the start of its caption, since captions end in a row count such as " (3)".
// Returns an invalid index when no group matches, and view->collapse accepts that.
QModelIndex groupIndexByText(TQyxGroupModel *model, const QString &prefix)
{
    for (int g = 0; g < model->groupCount(); ++g)
        if (model->groupText(g).startsWith(prefix))
            return model->indexOfGroup(g);
    return QModelIndex();
}

// Rows shown agree with the data set: the same rows, each exactly once; group counts add up.
void verifyConsistent(const TQyxGrid &grid, ClientDataSet &ds)
{
    // The grid must show exactly as many data rows as the data set holds after filtering; group
    // and footer rows are not part of dataRowCount.
    QCOMPARE(grid.dataRowCount(), ds.recordCount());
    QList<int> expected;
    // Field index for id, used to read the set's own rows by position rather than by moving the
    // cursor.
    const int idField = ds.fields().indexOf(QStringLiteral("id"));
    for (int r = 0; r < ds.recordCount(); ++r)
        expected.append(ds.value(r, idField).toInt());
    QList<int> shown = shownIds(grid);
    // Both lists are sorted because the grid's order may differ from the set's; only the
    // membership is checked here, and a row shown twice or missing still fails.
    std::sort(expected.begin(), expected.end());
    std::sort(shown.begin(), shown.end());
    QCOMPARE(shown, expected);
    TQyxGroupModel *groups = grid.groupModel();
    // When grouped, only top-level groups (parentGroup < 0) are added up. Nested groups count the
    // same rows again, so summing them all would exceed dataRowCount with two grouping levels.
    if (groups->isGrouped()) {
        int total = 0;
        for (int g = 0; g < groups->groupCount(); ++g)
            if (groups->parentGroup(g) < 0)
                total += groups->groupRowCount(g);
        QCOMPARE(total, grid.dataRowCount());
    }
}

// The lots in a grid, built in the order the windows build theirs: the data set filled, the grid shown (900 x
// 400) when asked, the columns, the settings that have to come before the data (beforeData), the data set.
struct LotGridSetup {
    // Default columns are the seven lot columns. A test that needs footers or a start sort copies
    // lotColumns, changes it, and passes the copy here.
    QList<TQyxGridColumn> columns = lotColumns();
    bool shown = false;
    QList<Lot> lots = Lots;
    // Runs after the columns are set and before the data set is attached, for settings whose
    // effect must already be in place when the rows first load.
    std::function<void(TQyxGrid &)> beforeData;
};

struct LotGrid {
    // Fills the data set first, then shows the grid if asked, sets the columns, applies
    // beforeData, and attaches the data set last. With defaults the grid stays hidden, which suits
    // tests that only read texts or models.
    explicit LotGrid(const LotGridSetup &setup = {})
    {
        fillLots(ds, setup.lots);
        if (setup.shown) {
            grid.resize(900, 400);
            grid.show();
        }
        grid.setColumns(setup.columns);
        if (setup.beforeData)
            setup.beforeData(grid);
        grid.setDataSet(&ds);
    }
    // ds is declared before grid, so C++ destroys grid first and the grid never outlives the data
    // set it points at.
    ClientDataSet ds;
    TQyxGrid grid;
};

} // namespace

// Qt Test slots, each run against a fresh LotGrid or its own data set; QTEST_MAIN at the bottom
// supplies the application object they need for widgets and painting.
class TestGrid : public QObject {
    Q_OBJECT

private slots:
    // --- displayed texts

    void displayText_data()
    {
        // Each row gives the column kind, display format, field type, stored value and the exact
        // text expected. The expectations use comma decimals, dot thousands separators and Dutch
        // words, so they depend on the formatting the grid applies.
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("fieldType");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("expected");

        // Short aliases so the rows below fit on a line; the field type is stored as int because
        // QTest columns need a registered type.
        const int I = int(FieldType::Integer);
        const int F = int(FieldType::Float);
        const int S = int(FieldType::String);
        const int D = int(FieldType::DateTime);
        const int B = int(FieldType::Boolean);
        const QDateTime moment(QDate(2024, 3, 7), QTime(14, 5, 9));

        // With no format, a Currency column uses two decimals, thousands separators and a trailing
        // euro sign: 1234.5 becomes "1.234,50 €".
        QTest::newRow("currency default")
            << int(Kind::Currency) << "" << F << QVariant(1234.5) << "1.234,50 €";
        QTest::newRow("currency negative") << int(Kind::Currency) << "" << F << QVariant(-3.0) << "-3,00 €";
        QTest::newRow("currency zero") << int(Kind::Currency) << "" << F << QVariant(0.0) << "0,00 €";
        QTest::newRow("currency millions")
            << int(Kind::Currency) << ",0.00 €;-,0.00 €" << F << QVariant(1234567.891) << "1.234.567,89 €";
        // 0.005 rounds up to one cent. A value that rounds to zero, like -0.001 in the next row,
        // loses its minus sign.
        QTest::newRow("currency rounds") << int(Kind::Currency) << "" << F << QVariant(0.005) << "0,01 €";
        QTest::newRow("currency tiny negative is zero")
            << int(Kind::Currency) << "" << F << QVariant(-0.001) << "0,00 €";
        // A format with a semicolon holds a positive and a negative section; the negative section
        // supplies its own minus, so -2.5 becomes "-€ 2,50" and not "€ -2,50".
        QTest::newRow("euro sign first")
            << int(Kind::Currency) << "€ ,0.00;-€ ,0.00" << F << QVariant(1234.5) << "€ 1.234,50";
        QTest::newRow("euro sign first negative")
            << int(Kind::Currency) << "€ ,0.00;-€ ,0.00" << F << QVariant(-2.5) << "-€ 2,50";
        QTest::newRow("currency null") << int(Kind::Currency) << "" << F << QVariant() << "";
        // printf-style widths pad with spaces on the left: 3.5 in %5.2f is " 3,50" (five
        // characters), while a wider value like 1234,50 is not cut off.
        QTest::newRow("printf 5.2") << int(Kind::Float) << "%5.2f" << F << QVariant(3.5) << " 3,50";
        QTest::newRow("printf 5.2 wide") << int(Kind::Float) << "%5.2f" << F << QVariant(1234.5) << "1234,50";
        QTest::newRow("printf negative") << int(Kind::Float) << "%5.2f" << F << QVariant(-0.25) << "-0,25";
        QTest::newRow("printf with text") << int(Kind::Float) << "€ %5.2f" << F << QVariant(7.0) << "€  7,00";
        QTest::newRow("two decimals") << int(Kind::Float) << "0.00" << F << QVariant(3.14159) << "3,14";
        QTest::newRow("optional decimals") << int(Kind::Float) << "0.##" << F << QVariant(2.5) << "2,5";
        QTest::newRow("float plain") << int(Kind::Float) << "" << F << QVariant(2.25) << "2,25";
        QTest::newRow("float null") << int(Kind::Float) << "%5.2f" << F << QVariant() << "";
        // An Integer column shows no thousands separators unless its format asks for them with
        // ",0".
        QTest::newRow("integer") << int(Kind::Integer) << "0" << I << QVariant(12) << "12";
        QTest::newRow("integer no separators")
            << int(Kind::Integer) << "" << I << QVariant(1234567) << "1234567";
        QTest::newRow("integer thousands")
            << int(Kind::Integer) << ",0" << I << QVariant(1234567) << "1.234.567";
        QTest::newRow("integer null") << int(Kind::Integer) << "" << I << QVariant() << "";
        // Dates default to day-month-year with dashes, and date-times add hours and minutes.
        QTest::newRow("date") << int(Kind::Date) << "" << D << QVariant(moment) << "07-03-2024";
        QTest::newRow("date time") << int(Kind::DateTime) << "" << D << QVariant(moment)
                                   << "07-03-2024 14:05";
        // In "hh:mm" the mm after hh means minutes, not month, so the moment shows as 14:05; "nn"
        // below is another way to write minutes.
        QTest::newRow("minutes after hours")
            << int(Kind::DateTime) << "hh:mm" << D << QVariant(moment) << "14:05";
        QTest::newRow("month names") << int(Kind::Date) << "d mmmm yyyy" << D << QVariant(moment)
                                     << "7 maart 2024";
        QTest::newRow("slash is the date separator")
            << int(Kind::Date) << "dd/mm/yy" << D << QVariant(moment) << "07-03-24";
        QTest::newRow("seconds") << int(Kind::DateTime) << "hh:nn:ss" << D << QVariant(moment) << "14:05:09";
        QTest::newRow("date null") << int(Kind::Date) << "" << D << QVariant() << "";
        // Booleans default to "Ja" and "Nee"; a format with a semicolon supplies the true and
        // false texts.
        QTest::newRow("boolean true") << int(Kind::Boolean) << "" << B << QVariant(true) << "Ja";
        QTest::newRow("boolean false") << int(Kind::Boolean) << "" << B << QVariant(false) << "Nee";
        QTest::newRow("boolean own texts") << int(Kind::Boolean) << "J;N" << B << QVariant(true) << "J";
        // An Image column returns no display text even for a set value; the value only picks the
        // icon.
        QTest::newRow("image shows no text") << int(Kind::Image) << "" << B << QVariant(true) << "";
        QTest::newRow("text") << int(Kind::Text) << "" << S << QVariant(QStringLiteral("Tulipa")) << "Tulipa";
        QTest::newRow("text null") << int(Kind::Text) << "" << S << QVariant() << "";
    }

    // Builds a one-field data set holding the value, shows it through a single column, and checks
    // that the display text, the model's display data and the snapshot cell all agree, so export
    // and print see the same text as the screen.
    void displayText()
    {
        QFETCH(int, kind);
        QFETCH(QString, format);
        QFETCH(int, fieldType);
        QFETCH(QVariant, value);
        QFETCH(QString, expected);

        ClientDataSet ds;
        // The field is named "v", but the column below asks for "V"; the test passes only if the
        // grid finds the field regardless of case.
        ds.setFieldDefs({{QStringLiteral("v"), FieldType(fieldType)}});
        ds.createDataSet();
        ds.append();
        ds.fieldByName(QStringLiteral("v")).setValue(value);
        ds.post();

        TQyxGrid grid;
        grid.setColumns({column(QStringLiteral("V"), QStringLiteral("WAARDE"), Kind(kind), format)});
        grid.setDataSet(&ds);
        // Exactly one row must be shown; every other check in this test reads row 0.
        QCOMPARE(grid.dataRowCount(), 1);
        QCOMPARE(grid.displayText(0, 0), expected);
        QCOMPARE(grid.model()->index(0, 0).data().toString(), expected);
        QCOMPARE(grid.snapshot().lines.value(0).cells.value(0), expected);
    }

    // Lot 1 is sent (true, green) and lot 2 is not (false, red). Positions are looked up with
    // rowOfId so the test does not depend on display order.
    void imageColumnPicksIconByValue()
    {
        LotGrid lotGrid;
        TQyxGrid &grid = lotGrid.grid;
        const QModelIndex sent = grid.model()->index(rowOfId(grid, 1), ColSent);
        const QModelIndex notSent = grid.model()->index(rowOfId(grid, 2), ColSent);
        // Renders each decoration icon at 16 x 16 and reads its centre pixel. colourIcon fills the
        // whole pixmap, so the centre carries the icon's colour.
        const QImage green = sent.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
        const QImage red = notSent.data(Qt::DecorationRole).value<QIcon>().pixmap(16, 16).toImage();
        QCOMPARE(QColor(green.pixel(8, 8)), QColor(Qt::green));
        QCOMPARE(QColor(red.pixel(8, 8)), QColor(Qt::red));
        // The image column carries no display text alongside its icon.
        QCOMPARE(sent.data().toString(), QString());
    }

    // --- footers

    void footerFollowsFilter_data()
    {
        // Each row sets one column's footer summary and format, then gives the footer text for all
        // lots and for the filter grower = 1001 (lots 1, 3 and 6).
        QTest::addColumn<int>("col");
        QTest::addColumn<int>("summary");
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<QString>("all");
        QTest::addColumn<QString>("filtered");

        const QString one = QStringLiteral("grower = 1001");
        // A Count format holding only text gets the number appended: "Aantal = " becomes "Aantal =
        // 8" for all lots and "Aantal = 3" for grower 1001.
        QTest::newRow("count with text")
            << int(ColId) << int(Summary::Count) << "Aantal = " << one << "Aantal = 8"
            << "Aantal = 3";
        QTest::newRow("count plain") << int(ColName) << int(Summary::Count) << "" << one << "8"
                                     << "3";
        QTest::newRow("sum") << int(ColBoxes) << int(Summary::Sum) << "0" << one << "65"
                             << "20";
        // Average skips null prices. All lots: (0.5+1.25+0+2+0.75+3.5)/6 = 8/6, shown as 1,33.
        // Grower 1001: (0.5+1.25+0.75)/3 = 0,83. Counting the two nulls as zero would give 1,00
        // instead.
        QTest::newRow("average leaves nulls out")
            << int(ColPrice) << int(Summary::Average) << "GEMIDDELD = 0.00" << one << "GEMIDDELD = 1,33"
            << "GEMIDDELD = 0,83";
        // An empty footer format on a Currency column uses the currency display: the prices sum to
        // 8,00 € in all, and 2,50 € for grower 1001.
        QTest::newRow("currency sum") << int(ColPrice) << int(Summary::Sum) << "" << one << "8,00 €"
                                      << "2,50 €";
        QTest::newRow("euro first sum")
            << int(ColPrice) << int(Summary::Sum) << "€ ,0.00;-€ ,0.00" << one << "€ 8,00"
            << "€ 2,50";
        // A filter that matches no lot leaves a Sum footer at "0" rather than empty.
        QTest::newRow("sum of no rows") << int(ColBoxes) << int(Summary::Sum) << "0"
                                        << "grower = 9999"
                                        << "65"
                                        << "0";
    }

    // Sets the footer through beforeData so it is visible when the rows load, then toggles the
    // set's filter and checks that the footer follows each change without any call on the grid.
    void footerFollowsFilter()
    {
        QFETCH(int, col);
        QFETCH(int, summary);
        QFETCH(QString, format);
        QFETCH(QString, filter);
        QFETCH(QString, all);
        QFETCH(QString, filtered);

        QList<TQyxGridColumn> columns = lotColumns();
        // Summary and format are stored as int and QString in the data table and converted back
        // here.
        columns[col].footer = Summary(summary);
        columns[col].footerFormat = format;
        LotGrid lotGrid(
            {.columns = columns, .beforeData = [](TQyxGrid &grid) { grid.setFooterVisible(true); }});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;

        QCOMPARE(grid.footerText(col), all);
        // ColDay has no footer configured, so its footer text is empty.
        QCOMPARE(grid.footerText(ColDay), QString()); // no footer there
        // setFilter alone only stores the expression; the footer changes once setFiltered(true)
        // applies it.
        ds.setFilter(filter);
        ds.setFiltered(true);
        QCOMPARE(grid.footerText(col), filtered);
        ds.setFiltered(false);
        QCOMPARE(grid.footerText(col), all);

        // The snapshot ends with a Footer line, and each of its cells holds the same text as
        // footerText for that column.
        const TQyxGridSnapshot snapshot = grid.snapshot();
        QCOMPARE(snapshot.lines.last().kind, LineKind::Footer);
        QCOMPARE(snapshot.lines.last().cells.value(col), all);
    }

    // Footer sums track unposted edits, cancel and delete. Lot 8 has 20 boxes: edited to 25 the
    // sum reads 65 - 20 + 25 = 70, and deleted it reads 65 - 20 = 45.
    void footerFollowsEditedRow()
    {
        QList<TQyxGridColumn> columns = lotColumns();
        columns[ColBoxes].footer = Summary::Sum;
        columns[ColBoxes].footerFormat = QStringLiteral("0");
        LotGrid lotGrid({.columns = columns});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;
        QCOMPARE(grid.footerText(ColBoxes), QStringLiteral("65"));
        QVERIFY(ds.locate(QStringLiteral("id"), 8));
        ds.edit();
        ds.fieldByName(QStringLiteral("boxes")).setValue(25);
        QCOMPARE(grid.footerText(ColBoxes), QStringLiteral("70")); // the edit buffer counts while editing
        // Cancel drops the edit buffer, so the footer returns to the posted value.
        ds.cancel();
        QCOMPARE(grid.footerText(ColBoxes), QStringLiteral("65"));
        // deleteRecord removes lot 8, which is still current after the cancel.
        ds.deleteRecord();
        QCOMPARE(grid.footerText(ColBoxes), QStringLiteral("45"));
    }

    // --- ordering and grouping

    void sortingLeavesDataSetOrder()
    {
        // The grid is shown because sorting is driven by real mouse clicks on the header, which
        // need an exposed window.
        LotGrid lotGrid({.shown = true});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;
        QVERIFY(QTest::qWaitForWindowExposed(&grid));

        QHeaderView *header = grid.view()->header();
        // Clicks 10 pixels into a header section at mid-height, optionally with modifiers. logical
        // is a Col value, which equals the header's logical index here.
        auto click = [header](int logical, Qt::KeyboardModifiers modifiers = {}) {
            const QPoint at(header->sectionViewportPosition(logical) + 10, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, modifiers, at);
        };
        // layoutChanged is expected to fire when a header click changes the sort.
        QSignalSpy layoutSpy(&grid, &TQyxGrid::layoutChanged);

        click(ColName);
        // By name ascending: Allium Globemaster (3), Allium Purple (6), Begonia (8), Crocus (5),
        // Iris (7), Narcis (2), tulipa Abba (4), Tulipa Apeldoorn (1). A case-sensitive order
        // would put lot 4 last.
        QCOMPARE(shownIds(grid), (QList<int>{3, 6, 8, 5, 7, 2, 4, 1})); // case ignored
        QCOMPARE(grid.columns().at(ColName).sortOrder, SortOrder::Ascending);
        QVERIFY(!layoutSpy.isEmpty());
        // A second click on the same column turns ascending into descending, which reverses the
        // list.
        click(ColName);
        QCOMPARE(shownIds(grid), (QList<int>{1, 4, 2, 7, 5, 8, 6, 3}));
        QCOMPARE(grid.columns().at(ColName).sortOrder, SortOrder::Descending);

        // A plain click on another column sorts on that one only; Shift adds a key.
        click(ColGrower);
        // A plain click on another column clears the previous column's sort.
        QCOMPARE(grid.columns().at(ColName).sortOrder, SortOrder::None);
        QCOMPARE(shownIds(grid), (QList<int>{1, 3, 6, 2, 5, 8, 4, 7})); // equal growers keep the set's order
        click(ColBoxes, Qt::ShiftModifier);
        // Shift adds boxes ascending as a second key within each grower: 1001 gives 6 (3), 3 (7),
        // 1 (10); 1002 gives 2, 5, 8; 1003 gives 4, 7.
        QCOMPARE(shownIds(grid), (QList<int>{6, 3, 1, 2, 5, 8, 4, 7}));
        click(ColBoxes, Qt::ShiftModifier);
        // Shift-clicking the same key again turns only that key to descending; grower stays
        // ascending, so each grower group reverses its order.
        QCOMPARE(shownIds(grid), (QList<int>{1, 3, 6, 8, 5, 2, 7, 4}));

        // Nulls first; dates by their value.
        grid.clearSorting();
        // Ascending price puts the null prices first, lots 2 then 7 in set order, followed by 0.0,
        // 0.5, 0.75, 1.25, 2.0 and 3.5.
        grid.setColumnSortOrder(ColPrice, SortOrder::Ascending);
        QCOMPARE(shownIds(grid), (QList<int>{2, 7, 4, 1, 6, 3, 5, 8}));
        grid.clearSorting();
        grid.setColumnSortOrder(ColDay, SortOrder::Descending);
        // The second call adds id as a secondary key instead of replacing the day key.
        grid.setColumnSortOrder(ColId, SortOrder::Descending);
        // Day descending, then id descending: day 3 gives 7, 4; day 2 gives 6, 2; day 1 gives 8,
        // 3, 1. Lot 5 has no day and comes last, because nulls sort lowest and the order is
        // descending.
        QCOMPARE(shownIds(grid), (QList<int>{7, 4, 6, 2, 8, 3, 1, 5}));

        // The data set itself is untouched.
        QCOMPARE(ds.indexFieldNames(), QString());
        // Reads the set's rows by raw position with field index 0 (id); the grid's sorting must
        // not have reordered them.
        QList<int> setOrder;
        for (int r = 0; r < ds.recordCount(); ++r)
            setOrder.append(ds.value(r, 0).toInt());
        QCOMPARE(setOrder, (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    }

    // Groups by grower descending, with box sums and price averages per group, and later adds a
    // second grouping level on the sent flag.
    void groupsWithFooters()
    {
        QList<TQyxGridColumn> columns = lotColumns();
        columns[ColBoxes].groupFooter = Summary::Sum;
        columns[ColBoxes].groupFooterFormat = QStringLiteral("0");
        columns[ColPrice].groupFooter = Summary::Average;
        columns[ColPrice].groupFooterFormat = QStringLiteral("GEMIDDELD = 0.00");
        // groupIndex 0 makes grower the outermost grouping key; sortOrder on the same column
        // orders the groups.
        columns[ColGrower].groupIndex = 0;
        // With descending order the groups come as 1003, 1002, 1001, and rows within a group keep
        // the set's order.
        columns[ColGrower].sortOrder = SortOrder::Descending;
        LotGrid lotGrid({.columns = columns, .beforeData = [](TQyxGrid &grid) {
                             grid.setGroupFootersVisible(true);
                             grid.setGroupsExpanded(true);
                         }});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;

        TQyxGroupModel *groups = grid.groupModel();
        // Grouped data needs branch decorations in the tree view for the expand and collapse
        // arrows.
        QVERIFY(grid.view()->rootIsDecorated());
        QCOMPARE(groups->rowCount(), 3);
        // Group captions are "caption : value (count)": grower 1003 holds lots 4 and 7.
        QCOMPARE(groups->index(0, 0).data().toString(), QStringLiteral("KWEKER : 1003 (2)"));
        QCOMPARE(groups->index(1, 0).data().toString(), QStringLiteral("KWEKER : 1002 (3)"));
        QCOMPARE(groups->index(2, 0).data().toString(), QStringLiteral("KWEKER : 1001 (3)"));
        // Group order 1003, 1002, 1001, each group in set order: 4, 7 | 2, 5, 8 | 1, 3, 6.
        QCOMPARE(shownIds(grid), (QList<int>{4, 7, 2, 5, 8, 1, 3, 6}));
        // The grouped column shows in its group rows only.
        QVERIFY(grid.view()->header()->isSectionHidden(ColGrower));
        // The header section is hidden, yet the column still reports itself as visible, so a saved
        // layout shows it again once ungrouped.
        QCOMPARE(grid.columns().at(ColGrower).visible, true);
        QCOMPARE(grid.columns().at(ColGrower).groupIndex, 0);

        // Children of a group are its data rows followed by one group footer row when group
        // footers are shown.
        const QModelIndex growers1002 = groups->index(1, 0);
        QCOMPARE(groups->rowCount(growers1002), 4); // three lots and the group footer
        // Row 3 under grower 1002 is the footer, after lots 2, 5 and 8; RowKindRole tells it apart
        // from data rows.
        const QModelIndex footer = groups->index(3, ColBoxes, growers1002);
        QCOMPARE(footer.data(TQyxGroupModel::RowKindRole).toInt(), int(TQyxGroupModel::RowKind::GroupFooter));
        QCOMPARE(footer.data().toString(), QStringLiteral("37"));
        // groupFooterText takes a data position and finds that row's group: lot 5 is in 1002, so 5
        // + 12 + 20 = 37.
        QCOMPARE(grid.groupFooterText(rowOfId(grid, 5), ColBoxes), QStringLiteral("37"));
        // The 1002 average skips lot 2's null price: (2.0 + 3.5) / 2 = 2,75.
        QCOMPARE(grid.groupFooterText(rowOfId(grid, 5), ColPrice), QStringLiteral("GEMIDDELD = 2,75"));
        // Lot 7 is in group 1003: 0 + 8 = 8. A column without a group footer summary, like the
        // name column, gives an empty text.
        QCOMPARE(grid.groupFooterText(rowOfId(grid, 7), ColBoxes), QStringLiteral("8"));
        QCOMPARE(grid.groupFooterText(rowOfId(grid, 7), ColName), QString());

        // Two levels: grower, then the sent flag.
        grid.setColumnGroupIndex(grid.columnIndex(QStringLiteral("sent")), 1);
        // The second key goes under grower, so groupKeys holds two entries.
        QCOMPARE(groups->groupKeys().size(), 2);
        // Index 2 stays grower 1001, since the grower order is unchanged by the added level.
        const QModelIndex top = groups->index(2, 0); // 1001
        QCOMPARE(top.data().toString(), QStringLiteral("KWEKER : 1001 (3)"));
        // Within 1001, lot 6 is unsent (DEF 0, one lot) and lots 1 and 3 are sent (DEF 1, two
        // lots). The sub-groups use the sent values, not the icons.
        QCOMPARE(groups->index(0, 0, top).data().toString(), QStringLiteral("DEF : 0 (1)"));
        QCOMPARE(groups->index(1, 0, top).data().toString(), QStringLiteral("DEF : 1 (2)"));
        // groupFooterText reports the innermost group: lot 1 sits in 1001 / sent, so 10 + 7 = 17
        // and not the grower's 20.
        QCOMPARE(grid.groupFooterText(rowOfId(grid, 1), ColBoxes), QStringLiteral("17")); // innermost group
        verifyConsistent(grid, ds);

        // Removing both keys with -1 returns the grid to a flat list of eight rows, with the
        // grower column shown again.
        grid.setColumnGroupIndex(grid.columnIndex(QStringLiteral("grower")), -1);
        grid.setColumnGroupIndex(grid.columnIndex(QStringLiteral("sent")), -1);
        QVERIFY(!groups->isGrouped());
        QVERIFY(!grid.view()->rootIsDecorated());
        QVERIFY(!grid.view()->header()->isSectionHidden(ColGrower));
        QCOMPARE(groups->rowCount(), 8);
    }

    // Runs Qt's model tester in fatal mode over both the group model and the flat data set model
    // while sorting, grouping, filtering, editing, appending, deleting and closing. Any break in
    // the model contract aborts the test at the step that caused it.
    void modelsPassTesterThroughChanges()
    {
        QList<TQyxGridColumn> columns = lotColumns();
        columns[ColBoxes].groupFooter = Summary::Sum;
        LotGrid lotGrid({.columns = columns, .shown = true});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;
        // The testers are attached before any change, so each following notification is checked as
        // it is emitted.
        QAbstractItemModelTester groupTester(grid.model(),
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester flatTester(grid.dataSetModel(),
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);

        // These settings arrive after the data is loaded, so the models must rebuild without a
        // reset from the data set.
        grid.setColumnSortOrder(ColName, SortOrder::Ascending);
        grid.setColumnGroupIndex(ColGrower, 0);
        grid.setGroupFootersVisible(true);
        grid.setGroupsExpanded(true);
        verifyConsistent(grid, ds);

        // boxes > 4 keeps lots 1, 2, 3, 5, 7 and 8, which is six rows; lot 4 (0 boxes) and lot 6
        // (3 boxes) drop out.
        ds.setFilter(QStringLiteral("boxes > 4"));
        ds.setFiltered(true);
        verifyConsistent(grid, ds);
        QCOMPARE(grid.dataRowCount(), 6);

        // A value that orders nothing: one changed row.
        QVERIFY(ds.locate(QStringLiteral("id"), 1));
        // Spies are set up now, so only the edits below count.
        QSignalSpy changed(grid.model(), &QAbstractItemModel::dataChanged);
        QSignalSpy reset(grid.model(), &QAbstractItemModel::modelReset);
        // Lot 1 goes from 10 to 11 boxes. Boxes is neither a sort nor a grouping key here, so the
        // expected update is a dataChanged with no model reset.
        ds.edit();
        ds.fieldByName(QStringLiteral("boxes")).setValue(11);
        ds.post();
        QVERIFY(!changed.isEmpty());
        QCOMPARE(reset.size(), 0);
        QCOMPARE(grid.displayText(rowOfId(grid, 1), ColBoxes), QStringLiteral("11"));

        // A grouping value: the row moves to another group.
        ds.edit();
        // Changing the grouping value moves lot 1 from 1001 to 1003, which this test expects to be
        // done by a model reset.
        ds.fieldByName(QStringLiteral("grower")).setValue(1003);
        ds.post();
        QVERIFY(reset.size() > 0);
        verifyConsistent(grid, ds);
        // After the move, group 1003 holds lot 7 and lot 1, since lot 4 stays filtered out.
        QVERIFY(groupIndexByText(grid.groupModel(), QStringLiteral("KWEKER : 1003 (2)")).isValid());
        // The reset must not move the data set's cursor, and the grid's focus follows the lot into
        // its new group position.
        QCOMPARE(currentId(ds), 1);
        QCOMPARE(grid.focusedRow(), rowOfId(grid, 1));

        // Append, delete, cancel.
        ds.append();
        verifyConsistent(grid, ds); // the row being inserted shows
        ds.fieldByName(QStringLiteral("id")).setValue(9);
        ds.fieldByName(QStringLiteral("name")).setValue(QStringLiteral("Zantedeschia"));
        ds.fieldByName(QStringLiteral("grower")).setValue(1001);
        ds.fieldByName(QStringLiteral("boxes")).setValue(6);
        // The posted lot 9 passes boxes > 4 (6 boxes) and lands in group 1001.
        ds.post();
        verifyConsistent(grid, ds);
        QCOMPARE(grid.displayText(rowOfId(grid, 9), ColName), QStringLiteral("Zantedeschia"));
        // Deleting lot 3 must remove its row from the groups as well.
        QVERIFY(ds.locate(QStringLiteral("id"), 3));
        ds.deleteRecord();
        verifyConsistent(grid, ds);
        QCOMPARE(rowOfId(grid, 3), -1);
        // An edit that is cancelled must leave the models as they were before it.
        ds.edit();
        ds.fieldByName(QStringLiteral("name")).setValue(QStringLiteral("Aaa"));
        ds.cancel();
        verifyConsistent(grid, ds);

        // Changes made while controls are disabled send no per-change notifications, so
        // enableControls has to leave the grid in step with the now unfiltered set.
        ds.disableControls();
        ds.setFiltered(false);
        ds.enableControls();
        verifyConsistent(grid, ds);
        grid.setColumnGroupIndex(grid.columnIndex(QStringLiteral("grower")), -1);
        grid.clearSorting();
        verifyConsistent(grid, ds);
        // Closing the set empties both the grid's data row count and the group model.
        ds.close();
        QCOMPARE(grid.dataRowCount(), 0);
        QCOMPARE(grid.model()->rowCount(), 0);
    }

    // --- look

    void cellStylerPerCellAndSelection()
    {
        // One styler call: the lot id, the column's field and whether the styler was told the cell
        // is selected.
        struct Call {
            int id;
            QString field;
            bool selected;
            // Defaulted equality lets calls.contains match a whole call.
            bool operator==(const Call &) const = default;
        };
        QList<Call> calls;
        // Two colours that do not occur elsewhere in the grid, so a pixel matching one of them
        // must come from the styler.
        const QColor sentColour(0xFE, 0xE0, 0x12);
        const QColor selectedColour(0xA7, 0x13, 0xB7);
        LotGrid lotGrid(
            {.shown = true, .beforeData = [&](TQyxGrid &grid) {
                 grid.setAlternatingRowColors(true);
                 // The styler is set in beforeData, so it is in place from the first paint. It
                 // records each call and colours selected cells, or the price cell of a sent lot.
                 grid.setCellStyler([&](const TQyxCellValue &value, const TQyxGridColumn &column,
                                        bool selected, TQyxCellStyle &style) {
                     // The value is requested as "ID" while the field is "id"; the id checks below
                     // rely on that lookup matching.
                     calls.append({value(QStringLiteral("ID")).toInt(), column.fieldName, selected});
                     // The selected branch comes first, so a selected sent lot gets the selection
                     // colour even in its price cell.
                     if (selected) {
                         style.background = selectedColour;
                         style.text = Qt::white;
                         style.bold = true;
                     } else if (value(QStringLiteral("sent")).toBool() &&
                                column.fieldName == QStringLiteral("price")) {
                         style.background = sentColour;
                     }
                 });
             }});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        // Putting the cursor on lot 2 makes it the focused and selected row.
        QVERIFY(ds.locate(QStringLiteral("id"), 2));

        // Without keyboard focus no focus frame is drawn over the current row's colours.
        grid.view()->setFocusPolicy(Qt::NoFocus);
        // With no focus policy and no focus, the grab below shows the styler's colours without a
        // focus frame over them.
        grid.view()->clearFocus();
        // Only calls made by the paint in the next line are recorded.
        calls.clear();
        // Grabbing the viewport paints it, which calls the styler for every visible cell.
        const QImage image = grid.view()->viewport()->grab().toImage();
        // Lot 2 is painted only as selected and lot 1 only as unselected, so the styler is told
        // the real selection state of each row.
        QVERIFY(calls.contains(Call{2, QStringLiteral("price"), true}));
        QVERIFY(calls.contains(Call{1, QStringLiteral("price"), false}));
        QVERIFY(!calls.contains(Call{2, QStringLiteral("price"), false}));
        QVERIFY(!calls.contains(Call{1, QStringLiteral("price"), true}));

        // The painted cells carry the styler's colours.
        auto colourAt = [&](int id, int col) {
            // Samples 2 pixels inside the cell's right edge at mid-height, scaled by the device
            // pixel ratio, so the point lies in the cell and not on the text or the next cell.
            const QRect cell =
                grid.view()->visualRect(grid.groupModel()->indexOfPosition(rowOfId(grid, id), col));
            const qreal ratio = image.devicePixelRatio();
            return QColor(image.pixel(int((cell.right() - 2) * ratio), int(cell.center().y() * ratio)));
        };
        // Lot 1 is sent, so its price cell shows the sent colour; lot 2 is selected, so all its
        // cells show the selection colour.
        QCOMPARE(colourAt(1, ColPrice), sentColour);
        QCOMPARE(colourAt(2, ColPrice), selectedColour);
        QCOMPARE(colourAt(2, ColName), selectedColour);
        // Lot 3 is sent, but the sent colour is set only for the price column.
        QVERIFY(colourAt(3, ColName) != sentColour);

        // cellStyle reports the same style the paint used, including bold for the selected row.
        QCOMPARE(grid.cellStyle(rowOfId(grid, 2), ColName).background, selectedColour);
        QVERIFY(grid.cellStyle(rowOfId(grid, 2), ColName).bold);
        QCOMPARE(grid.cellStyle(rowOfId(grid, 1), ColPrice).background, sentColour);
        // Where the styler sets no background, the style's background stays an invalid QColor.
        QVERIFY(!grid.cellStyle(rowOfId(grid, 1), ColName).background.isValid());
        // The export sees the unselected look.
        const TQyxGridSnapshot snapshot = grid.snapshot();
        // Lot 2 is still the selected row here, yet the snapshot line has no selection colour for
        // it: the snapshot asks the styler for the unselected look, while lot 1's price keeps the
        // sent colour.
        QCOMPARE(snapshot.lines.at(rowOfId(grid, 1)).styles.at(ColPrice).background, sentColour);
        QVERIFY(!snapshot.lines.at(rowOfId(grid, 2)).styles.at(ColPrice).background.isValid());
    }

    // Starts with no lots and counts dark pixels, those with a gray level under 200, in the
    // painted viewport to see whether the empty text is drawn.
    void emptyTextIsPainted()
    {
        // An empty lots list gives a defined but empty data set.
        LotGrid lotGrid({.shown = true, .lots = {}});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        auto darkPixels = [&grid] {
            const QImage image = grid.view()->viewport()->grab().toImage();
            int dark = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    if (qGray(image.pixel(x, y)) < 200)
                        ++dark;
            return dark;
        };
        // No rows and no empty text: the viewport paints nothing dark.
        QCOMPARE(darkPixels(), 0);
        grid.setEmptyText(QStringLiteral("Geen partij informatie weer te geven"));
        QVERIFY(darkPixels() > 0);
        QCOMPARE(grid.snapshot().emptyText, QStringLiteral("Geen partij informatie weer te geven"));
        // Appends lot 1 through the same insert cycle the helpers use, then moves the cursor onto
        // it.
        appendLot(ds, Lots.first());
        ds.first();
        // With a row the text is gone: only the row's own cells are drawn.
        grid.setColumns({column(QStringLiteral("nothing"), QStringLiteral("X"), Kind::Text)});
        // The only column is bound to a field named "nothing", which is not in the data set, so
        // the one row's cell shows no text.
        QCOMPARE(grid.dataRowCount(), 1);
        // The selection and current index are cleared so no highlight or focus frame adds dark
        // pixels; any dark pixel left would have to come from the empty text.
        grid.view()->clearSelection();
        grid.view()->setCurrentIndex(QModelIndex());
        QCOMPARE(darkPixels(), 0);
    }

    // Fitting scales the shown columns to fill the viewport while keeping their proportions, and
    // leaves the column widths that were set untouched.
    void columnsFitTheWidth()
    {
        LotGrid lotGrid({.shown = true, .beforeData = [](TQyxGrid &grid) {
                             // The name column is set to 180, twice the default 90, so the fitted
                             // widths should keep a 2 : 1 ratio.
                             grid.setColumnWidth(ColName, 180); // twice the others
                         }});
        TQyxGrid &grid = lotGrid.grid;
        grid.setFitColumnsToWidth(true);
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QHeaderView *header = grid.view()->header();
        // Sums only non-hidden sections, since hidden sections keep their size but take no room.
        const auto shownWidth = [header] {
            int total = 0;
            for (int c = 0; c < header->count(); ++c)
                if (!header->isSectionHidden(c))
                    total += header->sectionSize(c);
            return total;
        };
        // QTRY_COMPARE waits for the layout after exposure, since the fit happens once the
        // viewport has its final width.
        QTRY_COMPARE(shownWidth(), grid.view()->viewport()->width());
        // Allows up to 2 pixels of difference, since fitting to a whole pixel width can round.
        QVERIFY(qAbs(header->sectionSize(ColName) - 2 * header->sectionSize(ColId)) <= 2);
        // The widths a layout keeps are the set ones, not the fitted ones.
        QCOMPARE(grid.columns().at(ColName).width, 180);
        QCOMPARE(grid.columns().at(ColId).width, 90);

        // Hiding a column refits at once: the remaining columns must fill the width right after
        // the call.
        grid.setColumnVisible(ColDay, false);
        QCOMPARE(shownWidth(), grid.view()->viewport()->width());
        // A narrower window shrinks the fitted sections below their set width of 90.
        grid.resize(600, 300);
        QTRY_COMPARE(shownWidth(), grid.view()->viewport()->width());
        QVERIFY(header->sectionSize(ColId) < 90);

        // With fitting off, a set width shows as the real section size again.
        grid.setFitColumnsToWidth(false);
        grid.setColumnWidth(ColId, 90);
        QCOMPARE(header->sectionSize(ColId), 90);
    }

    // --- focus and cursor

    void focusFollowsCursorBothWays()
    {
        // Sorting by name makes display positions differ from the set's rows, so focus and cursor
        // must be matched by lot rather than by index.
        QList<TQyxGridColumn> columns = lotColumns();
        columns[ColName].sortOrder = SortOrder::Ascending;
        LotGrid lotGrid({.columns = columns, .shown = true});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QSignalSpy focusSpy(&grid, &TQyxGrid::focusedRowChanged);

        // Cursor -> focus (sorted: positions differ from the set's rows).
        QCOMPARE(grid.focusedRow(), rowOfId(grid, 1));
        // Moving the data set's cursor moves the grid's focus. Crocus (5) is at position 3 in name
        // order, after 3, 6 and 8.
        QVERIFY(ds.locate(QStringLiteral("id"), 5));
        QCOMPARE(grid.focusedRow(), 3);
        QCOMPARE(grid.displayText(3, ColName), QStringLiteral("Crocus"));
        QVERIFY(!focusSpy.isEmpty());
        // focusedRowChanged carries the new display position as its first argument.
        QCOMPARE(focusSpy.last().at(0).toInt(), 3);

        // Focus -> cursor: keys, and the method.
        grid.view()->setFocus();
        // Down from position 3 goes to position 4, Iris, so the cursor moves to lot 7.
        QTest::keyClick(grid.view(), Qt::Key_Down);
        QCOMPARE(grid.focusedRow(), 4);
        QCOMPARE(currentId(ds), 7);
        // Home goes to position 0, Allium Globemaster, which is lot 3.
        QTest::keyClick(grid.view(), Qt::Key_Home);
        QCOMPARE(currentId(ds), 3);
        // Position 6 in name order is tulipa Abba, lot 4; setFocusedRow also makes it the only
        // selected row.
        grid.setFocusedRow(6);
        QCOMPARE(currentId(ds), 4);
        QCOMPARE(grid.selectedRows(), QList<int>{6});
        // A mouse click in the middle of Iris's name cell moves the cursor to lot 7.
        const QModelIndex iris = grid.groupModel()->indexOfPosition(rowOfId(grid, 7), ColName);
        QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {},
                          grid.view()->visualRect(iris).center());
        QCOMPARE(currentId(ds), 7);

        // A filter keeps the focused row where it still exists, else the grid follows the set.
        ds.setFilter(QStringLiteral("boxes > 4"));
        // Iris (8 boxes) survives boxes > 4. The remaining name order is 3, 8, 5, 7, 2, 1, so it
        // moves to position 3.
        ds.setFiltered(true);
        QCOMPARE(currentId(ds), 7);
        QCOMPARE(grid.focusedRow(), rowOfId(grid, 7));
        QCOMPARE(grid.focusedRow(), 3);
        // Calling setFilter while filtering is on applies the new filter: grower 1002 keeps 2, 5
        // and 8 and drops lot 7. The cursor then moves to a remaining lot, and focus and selection
        // follow it.
        ds.setFilter(QStringLiteral("grower = 1002"));
        QVERIFY(currentId(ds) != 7);
        QCOMPARE(grid.focusedRow(), rowOfId(grid, currentId(ds)));
        QCOMPARE(grid.selectedRows(), QList<int>{grid.focusedRow()});

        // Moving the cursor inside a collapsed group focuses the group row; the cursor stays.
        ds.setFiltered(false);
        // Grouping by grower, then collapsing all groups, so no data row is visible.
        grid.setColumnGroupIndex(ColGrower, 0);
        grid.setGroupsExpanded(false);
        QVERIFY(ds.locate(QStringLiteral("id"), 6));
        // Lot 6's row is hidden in the collapsed 1001 group, so focusedRow is -1 and the view's
        // current index is the group row itself.
        QCOMPARE(grid.focusedRow(), -1);
        QCOMPARE(grid.view()->currentIndex().data().toString(), QStringLiteral("KWEKER : 1001 (3)"));
        QCOMPARE(currentId(ds), 6);
        grid.setFocusedRow(rowOfId(grid, 8)); // expands its group
        QCOMPARE(currentId(ds), 8);
        // PositionRole on the current index gives the data position, which must be lot 8's row now
        // that its group is expanded.
        QCOMPARE(grid.view()->currentIndex().data(TQyxGroupModel::PositionRole).toInt(), rowOfId(grid, 8));
        QVERIFY(grid.view()->isExpanded(grid.view()->currentIndex().parent()));
    }

    // Sorting by boxes ascending puts lot 4 (0 boxes) first; the test edits it to a value that
    // moves it and then clicks another row while still editing.
    void clickWhileEditingPostsAndMoves()
    {
        QList<TQyxGridColumn> columns = lotColumns();
        columns[ColBoxes].sortOrder = SortOrder::Ascending;
        LotGrid lotGrid({.columns = columns, .shown = true});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY(ds.locate(QStringLiteral("id"), 4)); // 0 boxes: the top row
        ds.edit();
        ds.fieldByName(QStringLiteral("boxes")).setValue(30); // will move to the bottom
        // Crocus's position is taken while lot 4 is still unposted at the top, and the click uses
        // that position.
        const QModelIndex crocus = grid.groupModel()->indexOfPosition(rowOfId(grid, 5), ColName);
        QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {},
                          grid.view()->visualRect(crocus).center());
        // The click must post the edit (state back to Browse) and move the cursor to Crocus. QTRY
        // waits in case either happens through the event loop.
        QTRY_COMPARE(ds.state(), ClientDataSet::State::Browse);
        QTRY_COMPARE(currentId(ds), 5);
        QCOMPARE(grid.focusedRow(), rowOfId(grid, 5));
        // After posting, 30 boxes sorts last, past Begonia's 20.
        QCOMPARE(shownIds(grid).last(), 4);
        QCOMPARE(grid.displayText(rowOfId(grid, 4), ColBoxes), QStringLiteral("30"));
    }

    // Rows are in set order here: position 1 is lot 2, position 3 is lot 4 and position 5 is lot
    // 6.
    void multiSelectAndSignals()
    {
        LotGrid lotGrid({.shown = true});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QTreeView *view = grid.view();
        // The centre of the name cell at a display position, used as the click point.
        auto centre = [&](int row) {
            return view->visualRect(grid.groupModel()->indexOfPosition(row, ColName)).center();
        };

        // Without multi-select, Ctrl+click replaces the selection rather than adding to it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre(1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(3));
        QCOMPARE(grid.selectedRows(), QList<int>{3}); // single selection by default

        // With multi-select, Ctrl+click adds rows, the focus goes to the last clicked row, and the
        // cursor follows it to lot 6.
        grid.setMultiSelect(true);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre(1));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(3));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, centre(5));
        QCOMPARE(grid.selectedRows(), (QList<int>{1, 3, 5}));
        QCOMPARE(grid.focusedRow(), 5);
        QCOMPARE(currentId(ds), 6);
        // Drops every selected row but the focused one, leaving focus and cursor where they were.
        grid.selectOnlyFocused();
        QCOMPARE(grid.selectedRows(), QList<int>{5});

        // enterPressed and rowDoubleClicked carry the display position of the row concerned.
        QSignalSpy enter(&grid, &TQyxGrid::enterPressed);
        QSignalSpy doubleClick(&grid, &TQyxGrid::rowDoubleClicked);
        view->setFocus();
        // Return on the focused row emits enterPressed once, with position 5.
        QTest::keyClick(view, Qt::Key_Return);
        QCOMPARE(enter.size(), 1);
        QCOMPARE(enter.first().at(0).toInt(), 5);
        // A single click first makes row 2 current; the double click then reports that row.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, centre(2));
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, centre(2));
        QCOMPARE(doubleClick.size(), 1);
        QCOMPARE(doubleClick.first().at(0).toInt(), 2);
    }

    // Type-ahead on the name column, searched in display order, which is id descending: 8, 7, 6,
    // 5, 4, 3, 2, 1.
    void incrementalSearch()
    {
        QList<TQyxGridColumn> columns = lotColumns();
        columns[ColName].incrementalSearch = true;
        // Sorting by id descending makes the first match from the top differ from the first match
        // in set order.
        columns[ColId].sortOrder = SortOrder::Descending;
        LotGrid lotGrid({.columns = columns, .shown = true});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        grid.view()->setFocus();

        // "al" matches both Allium lots, and in display order lot 6 comes before lot 3.
        QTest::keyClicks(grid.view(), QStringLiteral("al"));
        QCOMPARE(currentId(ds), 6); // the first "Allium" from the top: 8, 7, 6, ...
        // The typed text builds up: "allium g" now matches only Allium Globemaster, lot 3.
        QTest::keyClicks(grid.view(), QStringLiteral("lium g"));
        QCOMPARE(currentId(ds), 3);
        // A key that would leave no match keeps the cursor on the last found lot.
        QTest::keyClick(grid.view(), Qt::Key_X); // no match: stays, the typed text is not extended
        QCOMPARE(currentId(ds), 3);
        QTest::keyClick(grid.view(), Qt::Key_Backspace);
        QTest::keyClick(grid.view(), Qt::Key_Backspace);
        QCOMPARE(currentId(ds), 6);                 // "allium " again
        QTest::keyClick(grid.view(), Qt::Key_Down); // other keys end the search
        QTest::keyClicks(grid.view(), QStringLiteral("TU"));
        QCOMPARE(currentId(ds), 4); // ignoring case, "tulipa Abba" comes before "Tulipa Apeldoorn"

        // The method form returns whether a row matched and moves the cursor to it; on no match it
        // returns false and the cursor stays.
        QVERIFY(grid.incrementalSearch(QStringLiteral("iri")));
        QCOMPARE(currentId(ds), 7);
        QVERIFY(!grid.incrementalSearch(QStringLiteral("zz")));
        QCOMPARE(currentId(ds), 7);

        // Inside a collapsed group the found row is shown.
        grid.setColumnGroupIndex(ColGrower, 0);
        // All groups collapsed, so Begonia (lot 8, grower 1002) is hidden when the search starts.
        grid.setGroupsExpanded(false);
        // The found row is made visible, so the focus reaches lot 8's data row rather than its
        // group row.
        QVERIFY(grid.incrementalSearch(QStringLiteral("beg")));
        QCOMPARE(currentId(ds), 8);
        QCOMPARE(grid.focusedRow(), rowOfId(grid, 8));
    }

    // --- snapshot

    void snapshotOfGroupedCollapsedFilteredGrid()
    {
        // Count on id, Sum on boxes both overall and per group, and a right-aligned boxes column,
        // so the snapshot carries footers, group footers and alignment.
        QList<TQyxGridColumn> columns = lotColumns();
        columns[ColId].footer = Summary::Count;
        columns[ColId].footerFormat = QStringLiteral("Aantal = ");
        columns[ColBoxes].footer = Summary::Sum;
        columns[ColBoxes].footerFormat = QStringLiteral("0");
        columns[ColBoxes].groupFooter = Summary::Sum;
        columns[ColBoxes].groupFooterFormat = QStringLiteral("0");
        columns[ColBoxes].alignment = Qt::AlignRight | Qt::AlignVCenter;
        LotGrid lotGrid({.columns = columns, .shown = true});
        ClientDataSet &ds = lotGrid.ds;
        TQyxGrid &grid = lotGrid.grid;
        // Hiding price, day and sent leaves boxes, id and name once grower becomes a grouping key
        // and its section hides.
        grid.setColumnVisible(grid.columnIndex(QStringLiteral("price")), false);
        grid.setColumnVisible(grid.columnIndex(QStringLiteral("day")), false);
        grid.setColumnVisible(grid.columnIndex(QStringLiteral("sent")), false);
        // Moves boxes to the first view position; the snapshot follows the view order.
        grid.moveColumn(grid.columnIndex(QStringLiteral("boxes")), 0);
        grid.setColumnGroupIndex(grid.columnIndex(QStringLiteral("grower")), 0);
        grid.setGroupsExpanded(true);
        grid.setGroupFootersVisible(true);
        grid.setFooterVisible(true);
        // Collapses grower 1002 before filtering. Its group line must still appear, without its
        // data lines.
        grid.view()->collapse(groupIndexByText(grid.groupModel(), QStringLiteral("KWEKER : 1002")));
        // The collapsed group stays collapsed through the reset a filter makes.
        ds.setFilter(QStringLiteral("boxes > 0"));
        // boxes > 0 drops only lot 4 (0 boxes), so group 1003 keeps just lot 7.
        ds.setFiltered(true);

        const TQyxGridSnapshot s = grid.snapshot();
        QStringList captions;
        for (const TQyxGridSnapshot::Column &c : s.columns)
            captions.append(c.caption);
        // Snapshot columns are the visible columns in view order; the grouped grower column is
        // left out.
        QCOMPARE(captions, (QStringList{QStringLiteral("AANTAL"), QStringLiteral("PARTIJ"),
                                        QStringLiteral("CULTIVAR")}));
        QCOMPARE(s.columns.at(0).fieldName, QStringLiteral("boxes"));
        QCOMPARE(s.columns.at(0).alignment, Qt::AlignRight | Qt::AlignVCenter);
        QCOMPARE(s.columns.at(0).width, 90);

        // Turns a line into a short string. Group lines give their level and caption; data and
        // group footer lines give their cells joined by '|'.
        auto describe = [](const TQyxGridSnapshot::Line &line) {
            switch (line.kind) {
            case LineKind::Group:
                return QStringLiteral("G%1 %2").arg(line.level).arg(line.groupText);
            case LineKind::GroupFooter:
                return QStringLiteral("F%1 %2").arg(line.level).arg(line.cells.join(QLatin1Char('|')));
            case LineKind::Footer:
                return QStringLiteral("T %1").arg(line.cells.join(QLatin1Char('|')));
            case LineKind::Data:
                break;
            }
            // Data lines are one level below their group, so lines in a top-level group report
            // level 1.
            return QStringLiteral("D%1 %2").arg(line.level).arg(line.cells.join(QLatin1Char('|')));
        };
        QStringList lines;
        for (const TQyxGridSnapshot::Line &line : s.lines)
            lines.append(describe(line));
        // Group 1001: 10 + 7 + 3 = 20. Group 1002 is collapsed, so it has no data lines and no
        // footer line. Group 1003: 8. The total is 65 over 7 lots, since lot 4's 0 boxes changes
        // nothing. The name column has no footer, so the footer line ends in an empty cell.
        const QStringList expected{
            QStringLiteral("G0 KWEKER : 1001 (3)"),
            QStringLiteral("D1 10|1|Tulipa Apeldoorn"),
            QStringLiteral("D1 7|3|Allium Globemaster"),
            QStringLiteral("D1 3|6|Allium Purple"),
            QStringLiteral("F0 20||"),
            QStringLiteral("G0 KWEKER : 1002 (3)"),
            QStringLiteral("G0 KWEKER : 1003 (1)"),
            QStringLiteral("D1 8|7|Iris"),
            QStringLiteral("F0 8||"),
            QStringLiteral("T 65|Aantal = 7|"),
        };
        QCOMPARE(lines, expected);
        // Every line has a cell for each snapshot column, even group lines whose cells are not
        // used here.
        for (const TQyxGridSnapshot::Line &line : s.lines)
            QCOMPARE(line.cells.size(), 3);

        // The columns as the layout file sees them: view order, with state.
        const QList<TQyxGridColumn> state = grid.columns();
        // columns() lists columns in view order, so boxes is first and id second after the move.
        QCOMPARE(state.at(0).fieldName, QStringLiteral("boxes"));
        QCOMPARE(state.at(1).fieldName, QStringLiteral("id"));
        // columnIndex finds "grower" despite the upper-case name. Its view index is 3, after
        // boxes, id and name.
        QCOMPARE(grid.columnIndex(QStringLiteral("GROWER")), 3);
        QCOMPARE(state.at(3).groupIndex, 0);
        QVERIFY(!state.at(grid.columnIndex(QStringLiteral("price"))).visible);
    }

    // Each setter works on view positions and must show in both the header and columns().
    // layoutChanged is expected at least once for each change below.
    void columnStateSetters()
    {
        LotGrid lotGrid({.shown = true});
        TQyxGrid &grid = lotGrid.grid;
        QSignalSpy layoutSpy(&grid, &TQyxGrid::layoutChanged);

        // Moves the column at view position 2 (grower) to position 0.
        grid.moveColumn(2, 0); // KWEKER first
        QCOMPARE(grid.columns().at(0).fieldName, QStringLiteral("grower"));
        QCOMPARE(grid.columnIndex(QStringLiteral("id")), 1);
        // displayText takes a view column: position 0 now shows lot 1's grower, 1001.
        QCOMPARE(grid.displayText(0, 0), QStringLiteral("1001"));
        // The header keeps logical indexes and only reorders visual positions, so visual 0 maps to
        // logical ColGrower.
        QCOMPARE(grid.view()->header()->logicalIndex(0), int(ColGrower));
        // Width is set through the view position, while the header section is addressed by its
        // logical index.
        grid.setColumnWidth(0, 140);
        QCOMPARE(grid.columns().at(0).width, 140);
        QCOMPARE(grid.view()->header()->sectionSize(ColGrower), 140);
        // View position 1 is now id.
        grid.setColumnVisible(1, false);
        QVERIFY(grid.view()->header()->isSectionHidden(ColId));
        QCOMPARE(grid.columns().at(1).visible, false);
        QCOMPARE(grid.columns().at(1).width, 90); // kept while hidden
        grid.setColumnVisible(1, true);
        QCOMPARE(grid.view()->header()->sectionSize(ColId), 90);
        // Boxes descending puts lot 8 (20 boxes) on top.
        grid.setColumnSortOrder(grid.columnIndex(QStringLiteral("boxes")), SortOrder::Descending);
        QCOMPARE(shownIds(grid).first(), 8);
        QCOMPARE(grid.columns().at(grid.columnIndex(QStringLiteral("boxes"))).sortOrder,
                 SortOrder::Descending);
        // Five changes so far: move, width, hide, show and sort.
        QVERIFY(layoutSpy.size() >= 5);

        // New columns start in their designed order.
        grid.setColumns(lotColumns());
        // setColumns restores the given order and drops the sort, so the rows are back in set
        // order.
        QCOMPARE(grid.columns().at(0).fieldName, QStringLiteral("id"));
        QCOMPARE(grid.columnIndex(QStringLiteral("grower")), 2);
        QCOMPARE(grid.columnCount(), 7);
        QCOMPARE(shownIds(grid), (QList<int>{1, 2, 3, 4, 5, 6, 7, 8}));
    }

    void dropOnGroupByBoxGroups()
    {
        LotGrid lotGrid({.shown = true});
        TQyxGrid &grid = lotGrid.grid;
        // The group-by box is found as a child widget by its object name.
        auto *box = grid.findChild<QWidget *>(QStringLiteral("groupByBox"));
        QVERIFY(box);
        // The box stays hidden until it is given a text.
        QVERIFY(box->isHidden()); // no text, no box
        grid.setGroupByBoxText(QStringLiteral("Sleep de kolommen naar hier om te groeperen"));
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY(box->isVisible());
        QCOMPARE(box->property("text").toString(),
                 QStringLiteral("Sleep de kolommen naar hier om te groeperen"));

        // Press on KWEKER, let go over the box.
        QHeaderView *header = grid.view()->header();
        // Press 10 pixels into the KWEKER section, release at the box's centre mapped into the
        // header viewport's coordinates, so the drag ends over the box.
        const QPoint at(header->sectionViewportPosition(ColGrower) + 10, header->height() / 2);
        const QPoint overBox = header->viewport()->mapFromGlobal(box->mapToGlobal(box->rect().center()));
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, overBox);
        // The drop groups by grower; QTRY waits in case the grouping happens through the event
        // loop.
        QTRY_VERIFY(grid.groupModel()->isGrouped());
        QCOMPARE(grid.columns().at(ColGrower).groupIndex, 0);
        // A press and release at different places must not count as a header click, so no sort is
        // set and the column is not moved.
        QCOMPARE(grid.columns().at(ColGrower).sortOrder, SortOrder::None);    // not a click
        QCOMPARE(grid.columnIndex(QStringLiteral("grower")), int(ColGrower)); // not moved
        // The box now shows the caption of the grouped column instead of its hint text.
        QCOMPARE(box->property("text").toString(), QStringLiteral("KWEKER"));
        QCOMPARE(grid.groupModel()->index(0, 0).data().toString(), QStringLiteral("KWEKER : 1001 (3)"));

        // A double click on the box removes the grouping and brings back the hint text.
        QTest::mouseDClick(box, Qt::LeftButton);
        QVERIFY(!grid.groupModel()->isGrouped());
        QCOMPARE(box->property("text").toString(),
                 QStringLiteral("Sleep de kolommen naar hier om te groeperen"));
    }

    // --- balloon and legend

    void balloonShowsAndClickHides()
    {
        // Shows a balloon over the grid and checks how it is placed and how it is dismissed.
        LotGrid lotGrid({.shown = true});
        TQyxGrid &grid = lotGrid.grid;
        QVERIFY(QTest::qWaitForWindowExposed(&grid));
        QVERIFY(!grid.balloonVisible());

        // The point is given in viewport coordinates; the last argument is the timeout.
        grid.showBalloon(QPoint(20, 30), QStringLiteral("KWALITEIT"), QStringLiteral("A : Aangetast"),
                         600000);
        QVERIFY(grid.balloonVisible());
        TQyxBalloonHint *balloon = grid.balloonHint();
        QCOMPARE(balloon->title(), QStringLiteral("KWALITEIT"));
        QCOMPARE(balloon->text(), QStringLiteral("A : Aangetast"));
        // The balloon is placed at that point mapped to global coordinates, as a frameless
        // top-level window.
        QCOMPARE(balloon->pos(), grid.view()->viewport()->mapToGlobal(QPoint(20, 30)));
        QVERIFY(balloon->windowFlags() & Qt::FramelessWindowHint);

        // A click anywhere in the viewport hides the balloon.
        QTest::mouseClick(grid.view()->viewport(), Qt::LeftButton, {}, QPoint(200, 100));
        QVERIFY(!grid.balloonVisible());

        // A click on the balloon itself hides it too; a key does not.
        grid.showBalloon(QPoint(5, 5), QString(), QStringLiteral("tekst"), 600000);
        // A Shift key press leaves the balloon showing.
        QTest::keyClick(grid.view(), Qt::Key_Shift);
        QVERIFY(grid.balloonVisible());
        QTest::mouseClick(balloon, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!grid.balloonVisible());
    }

    // Colour-box legend: items are kept by index, a caption out of range reads empty, and the
    // painted boxes sit side by side or stacked depending on the column count.
    void legendItems()
    {
        TQyxLegend legend;
        QCOMPARE(legend.itemCount(), 0);
        legend.addItem(QStringLiteral("VEILING"), Qt::white);
        legend.addItem(QStringLiteral("VEILING + PRIJS"), QColor(0xFE, 0xE0, 0x12));
        legend.addItem(QStringLiteral("MIRVEL SELECT"), QColor(0xF0, 0xB3, 0xF7));
        QCOMPARE(legend.itemCount(), 3);
        QCOMPARE(legend.caption(1), QStringLiteral("VEILING + PRIJS"));
        QCOMPARE(legend.color(2), QColor(0xF0, 0xB3, 0xF7));
        // Index 7 is past the three items and gives an empty caption.
        QCOMPARE(legend.caption(7), QString());

        // Sized to its own hint so the grab shows the default one-row layout.
        legend.resize(legend.sizeHint());
        const QImage image = legend.grab().toImage();
        const QFontMetrics metrics(legend.font());
        // The first item's caption width in the legend's font, which decides where the second box
        // starts.
        const int firstWidth = metrics.horizontalAdvance(QStringLiteral("VEILING"));
        // The second box sits after the first, in its colour.
        const qreal ratio = image.devicePixelRatio();
        // The sample point is placed past the first caption width plus a fixed spacing the test
        // assumes, scaled by the device pixel ratio, and must land in the second box's colour.
        const int x = int((firstWidth + 2 * 10 + 6 + 2 + 4) * ratio);
        QCOMPARE(QColor(image.pixel(x, int(4 * ratio))), QColor(0xFE, 0xE0, 0x12));

        // In one column the boxes stack, each as wide as the legend.
        legend.setColumns(1);
        // With one column the legend stacks its items, so the size hint grows to hold three rows.
        const QSize stacked = legend.sizeHint();
        QVERIFY(stacked.height() >= 3 * (metrics.height() + 6));
        legend.resize(300, stacked.height());
        const QImage column = legend.grab().toImage();
        // The row pitch the test expects for a stacked item; each sample below is taken at the
        // middle of a row.
        const int rowHeight = metrics.height() + 6 + 2;
        // A pixel 10 pixels inside the right edge of the 300-wide legend lies in the second and
        // third rows' boxes, which shows each stacked box spans the legend's width.
        QCOMPARE(QColor(column.pixel(int(290 * ratio), int((2 + rowHeight + rowHeight / 2) * ratio))),
                 QColor(0xFE, 0xE0, 0x12));
        QCOMPARE(QColor(column.pixel(int(290 * ratio), int((2 + 2 * rowHeight + rowHeight / 2) * ratio))),
                 QColor(0xF0, 0xB3, 0xF7));
    }

    // --- a real server

    void broadcastKeepsGridCurrent()
    {
        // Starts a real server process. start() returning false fails the test with the process's
        // error text.
        KvzServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        // The grid is the agent's view of grower 1001's lots; the hall staff change a sent one from their own
        // session.
        kit::ClientSocket socket;
        // Logs the first session on before the data set opens over that socket.
        QVERIFY(server.logOn(socket, QStringLiteral("3001")));
        ClientDataSet lots;
        lots.setSocket(&socket);
        // Opens the named server data set with its producer parameter and provider filter, so only
        // that grower's lots load; at least three are needed for the moves below.
        lots.setName(QStringLiteral("tblSupplyFilteredKweker"));
        lots.params().set(QStringLiteral("producerid"), 1001);
        lots.setProviderFilter(QStringLiteral("splproducerid=1001"));
        lots.open();
        QVERIFY(lots.recordCount() >= 3);

        // Boxes is the sum footer and group footer and is sorted descending; the auction flag is
        // the only grouping key.
        TQyxGridColumn boxes = column(QStringLiteral("splboxes"), QStringLiteral("AANTAL"), Kind::Integer);
        boxes.footer = Summary::Sum;
        boxes.footerFormat = QStringLiteral("0");
        boxes.groupFooter = Summary::Sum;
        boxes.sortOrder = SortOrder::Descending;
        TQyxGridColumn auction =
            column(QStringLiteral("splauction"), QStringLiteral("VEILING"), Kind::Boolean);
        auction.groupIndex = 0;
        const QList<TQyxGridColumn> columns{
            column(QStringLiteral("splid"), QStringLiteral("PARTIJ"), Kind::Integer),
            column(QStringLiteral("cultivarname"), QStringLiteral("CULTIVAR"), Kind::Text),
            boxes,
            column(QStringLiteral("splremark"), QStringLiteral("OPM"), Kind::Text),
            column(QStringLiteral("splsaleprice"), QStringLiteral("PRIJS"), Kind::Currency),
            auction};
        // The grid is shown and fully set up before the data set is attached, and the model
        // testers are attached after.
        TQyxGrid grid;
        grid.resize(900, 400);
        grid.show();
        grid.setColumns(columns);
        grid.setGroupsExpanded(true);
        grid.setGroupFootersVisible(true);
        grid.setFooterVisible(true);
        grid.setDataSet(&lots);
        QAbstractItemModelTester groupTester(grid.model(),
                                             QAbstractItemModelTester::FailureReportingMode::Fatal);
        QAbstractItemModelTester flatTester(grid.dataSetModel(),
                                            QAbstractItemModelTester::FailureReportingMode::Fatal);

        // Sums and ids straight from the set.
        const int idField = lots.fields().indexOf(QStringLiteral("splid"));
        // Field indexes for reading raw rows without moving the cursor.
        const int boxesField = lots.fields().indexOf(QStringLiteral("splboxes"));
        qint64 total = 0;
        for (int r = 0; r < lots.recordCount(); ++r)
            total += lots.value(r, boxesField).toLongLong();
        // Column 2 is boxes; its footer must equal the set's own total.
        QCOMPARE(grid.footerText(2), QString::number(total));

        // Focus the last shown lot (fewest boxes); change another one so that it moves to the top.
        grid.setFocusedRow(grid.dataRowCount() - 1);
        // Focusing the last data row, the one with the fewest boxes in its group, moves the cursor
        // to that lot, whose id is kept.
        const qint64 focused = lots.fieldByName(QStringLiteral("splid")).asInteger();
        // Picks set row 0, or row 1 when the cursor is on row 0, so the changed lot is never the
        // focused one.
        const qint64 changedLot = lots.value(lots.currentIndex() == 0 ? 1 : 0, idField).toLongLong();
        // The largest box count in the set; after = most + 100 makes the changed lot the largest,
        // so it must sort first in its group.
        qint64 most = 0;
        for (int r = 0; r < lots.recordCount(); ++r)
            most = std::max(most, lots.value(r, boxesField).toLongLong());
        // The changed lot's current boxes, needed for the expected total: total - before + after.
        qint64 before = 0;
        for (int r = 0; r < lots.recordCount(); ++r)
            if (lots.value(r, idField).toLongLong() == changedLot)
                before = lots.value(r, boxesField).toLongLong();
        const qint64 after = most + 100;

        kit::ClientSocket other;
        // A second, independent session opens the same filtered set, makes the change and applies
        // it, so the first grid can only learn of it from the server's broadcast.
        QVERIFY(server.logOn(other, QStringLiteral("4001")));
        ClientDataSet theirs;
        theirs.setSocket(&other);
        theirs.setName(QStringLiteral("tblSupplyFilteredKweker"));
        theirs.params().set(QStringLiteral("producerid"), 1001);
        theirs.setProviderFilter(QStringLiteral("splproducerid=1001"));
        theirs.open();
        // The change is made to a record located by id, because the two sessions need not share
        // row positions.
        QVERIFY(theirs.locate(QStringLiteral("splid"), changedLot));
        theirs.edit();
        theirs.fieldByName(QStringLiteral("splboxes")).setValue(after);
        theirs.fieldByName(QStringLiteral("splremark")).setValue(QStringLiteral("via de veiling"));
        theirs.post();
        // applyUpdates sends the posted change to the server; post alone only updates this
        // session's copy.
        theirs.applyUpdates();

        const QString expectedTotal = QString::number(total - before + after);
        // Waits up to 20 seconds for the broadcast to reach the first data set and for the footer
        // to show the new total.
        QTRY_COMPARE_WITH_TIMEOUT(grid.footerText(2), expectedTotal, 20000);
        // Finds a lot's display position by the id text in view column 0, or -1.
        auto rowOfLot = [&grid](qint64 lot) {
            for (int row = 0; row < grid.dataRowCount(); ++row)
                if (grid.displayText(row, 0).toLongLong() == lot)
                    return row;
            return -1;
        };
        const int changedRow = rowOfLot(changedLot);
        QVERIFY(changedRow >= 0);
        // Columns 3 and 2 are the remark and boxes columns; both changed fields show in the
        // changed lot's row.
        QCOMPARE(grid.displayText(changedRow, 3), QStringLiteral("via de veiling"));
        QCOMPARE(grid.displayText(changedRow, 2), QString::number(after));
        // Most boxes: first within its group.
        const int group = grid.groupModel()->leafGroupOf(changedRow);
        // indexOfPosition gives the row within the group, and 0 means the changed lot heads its
        // group.
        QCOMPARE(grid.groupModel()->indexOfPosition(changedRow).row(), 0);
        // The group footer includes the changed lot's boxes, so it is at least after.
        QVERIFY(grid.groupFooterText(changedRow, 2).toLongLong() >= after);
        QVERIFY(group >= 0);
        // The focus stayed on its lot, and so did the cursor.
        QCOMPARE(lots.fieldByName(QStringLiteral("splid")).asInteger(), focused);
        // The broadcast must not move the first session's cursor, and the focus stays on the same
        // lot at its new position.
        QCOMPARE(grid.focusedRow(), rowOfLot(focused));

        // Reopening keeps the focused lot.
        lots.close();
        // Closing empties the grid; reopening reloads from the server.
        QCOMPARE(grid.dataRowCount(), 0);
        lots.open();
        // After reopening, the cursor and focus come back to the same lot, and the footer still
        // shows the changed total.
        QCOMPARE(lots.fieldByName(QStringLiteral("splid")).asInteger(), focused);
        QCOMPARE(grid.focusedRow(), rowOfLot(focused));
        QCOMPARE(grid.footerText(2), expectedTotal);
    }
};

// QTEST_MAIN creates the QApplication the widget tests need and runs every private slot of
// TestGrid.
QTEST_MAIN(TestGrid)
#include "tst_grid.moc"
