// Saving a grid's column arrangement to an INI file and restoring it into a freshly designed grid.
#include "kit/clientdataset.h"
#include "platform/apppaths.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxini.h"
#include "toolkit/qyxquantumgridlayout.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using kit::ClientDataSet;
using Column = TQyxGridColumn;
using SortOrder = TQyxGridColumn::SortOrder;

namespace {

// A few lots: enough to make sorting and grouping change the order of the rows.
void makeLots(ClientDataSet &ds)
{
    // Seven lots. Tulipa Apeldoorn and Narcis Tete a Tete each appear twice with different box
    // counts, so grouping by cultivar and sorting by boxes both change the row order.
    ds.setName(QStringLiteral("lots"));
    ds.setFieldDefs({{QStringLiteral("splid"), kit::FieldType::Integer},
                     {QStringLiteral("cultivarname"), kit::FieldType::String, 50},
                     {QStringLiteral("sizename"), kit::FieldType::String, 20},
                     {QStringLiteral("splboxes"), kit::FieldType::Integer},
                     {QStringLiteral("splsaleprice"), kit::FieldType::Float},
                     {QStringLiteral("splselldate"), kit::FieldType::DateTime}});
    ds.createDataSet();
    struct Lot {
        int id;
        const char *cultivar;
        const char *size;
        int boxes;
        double price;
        int day;
    };
    const Lot lots[] = {{100001, "Tulipa Apeldoorn", "12/+", 40, 0.25, 3},
                        {100002, "Narcis Tete a Tete", "10/12", 12, 0.18, 1},
                        {100003, "Hyacint Blue Jacket", "12/+", 25, 1234.5, 2},
                        {100004, "Tulipa Apeldoorn", "10/12", 7, 0.31, 1},
                        {100005, "Allium Globemaster", "20/+", 60, 2.1, 4},
                        {100006, "Narcis Tete a Tete", "12/+", 33, 0.2, 2},
                        {100007, "Crocus Pickwick", "10/12", 18, 0.09, 3}};
    for (const Lot &lot : lots) {
        ds.append();
        ds.fieldByName(QStringLiteral("splid")).setValue(lot.id);
        ds.fieldByName(QStringLiteral("cultivarname")).setValue(QString::fromUtf8(lot.cultivar));
        ds.fieldByName(QStringLiteral("sizename")).setValue(QString::fromUtf8(lot.size));
        ds.fieldByName(QStringLiteral("splboxes")).setValue(lot.boxes);
        ds.fieldByName(QStringLiteral("splsaleprice")).setValue(lot.price);
        ds.fieldByName(QStringLiteral("splselldate"))
            .setValue(QDateTime(QDate(2024, 3, 10 + lot.day), QTime(0, 0)));
        ds.post();
    }
    ds.mergeChangeLog();
    ds.first();
}

// Builds a designed column; every other property keeps the default that the tests read back, such
// as group -1 and no sort.
Column column(const char *field, const char *caption, Column::Kind kind, int width)
{
    Column c;
    c.fieldName = QString::fromUtf8(field);
    c.caption = QString::fromUtf8(caption);
    c.kind = kind;
    c.width = width;
    return c;
}

// The designed grid: captions differ from the field names on purpose.
QList<Column> designedColumns()
{
    return {column("splid", "PARTIJ NR", Column::Kind::Integer, 70),
            column("cultivarname", "CULTIVAR", Column::Kind::Text, 160),
            column("sizename", "MAAT", Column::Kind::Text, 60),
            column("splboxes", "FUSTEN", Column::Kind::Integer, 60),
            column("splsaleprice", "PRIJS", Column::Kind::Currency, 90),
            column("splselldate", "VERKOOPDATUM", Column::Kind::Date, 100)};
}

// Everything the layout file keeps, per column in view order.
QStringList layoutState(const TQyxGrid &grid)
{
    // One line per column in view order, so comparing two lists compares the column order as well
    // as each column's five kept properties, e.g. "sizename visible=1 group=-1 sort=0 width=60".
    QStringList state;
    for (const Column &c : grid.columns())
        state << QStringLiteral("%1 visible=%2 group=%3 sort=%4 width=%5")
                     .arg(c.fieldName)
                     .arg(int(c.visible))
                     .arg(c.groupIndex)
                     .arg(int(c.sortOrder))
                     .arg(c.width);
    return state;
}

// The rows as the grid orders them, by lot number.
QStringList shownLots(const TQyxGrid &grid)
{
    QStringList lots;
    // The lot number column is looked up by field name, so it is found after a move too.
    const int column = grid.columnIndex(QStringLiteral("splid"));
    // Lists the lot numbers in the grid's row order, so sorting and grouping show up as a
    // different list.
    for (int row = 0; row < grid.dataRowCount(); ++row)
        lots << grid.displayText(row, column);
    return lots;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // A failed QVERIFY2 returns from this helper only; the test is marked failed, but the caller
    // keeps running.
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

QList<QPair<int, int>> processCalls(const QSignalSpy &spy)
{
    QList<QPair<int, int>> calls;
    for (const QList<QVariant> &call : spy)
        calls.append({call.at(0).toInt(), call.at(1).toInt()});
    return calls;
}

// A change of the arrangement as the user makes it, by field name (the designed grid's columns).
enum Change { MoveThirdToFront = 1, HideOne = 2, SortDescending = 4, GroupByOne = 8, Widen = 16 };

// The move is applied first; the other changes find their column by field name, so they still hit
// the intended column after it. moveColumn(2, 0) brings sizename to the front.
void applyChanges(TQyxGrid &grid, int changes)
{
    if (changes & MoveThirdToFront)
        grid.moveColumn(2, 0);
    if (changes & HideOne)
        grid.setColumnVisible(grid.columnIndex(QStringLiteral("splselldate")), false);
    if (changes & SortDescending)
        grid.setColumnSortOrder(grid.columnIndex(QStringLiteral("splboxes")), SortOrder::Descending);
    if (changes & GroupByOne)
        grid.setColumnGroupIndex(grid.columnIndex(QStringLiteral("cultivarname")), 0);
    if (changes & Widen)
        grid.setColumnWidth(grid.columnIndex(QStringLiteral("splsaleprice")), 143);
}

} // namespace

class TestGridLayout : public QObject {
    Q_OBJECT

private:
    // Held by pointer so init() can replace it before every test; each test then starts without a
    // layout file.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Filled once in initTestCase and shared by every grid the tests design.
    ClientDataSet m_lots;

    // A grid as a window designs it, on the shared lots.
    std::unique_ptr<TQyxGrid> designedGrid(const QList<Column> &columns = designedColumns())
    {
        auto grid = std::make_unique<TQyxGrid>();
        grid->setColumns(columns);
        grid->setDataSet(&m_lots);
        return grid;
    }
    // The file every test saves to and loads from, inside the current test's folder.
    QString layoutFile() const { return m_dir->filePath(QStringLiteral("LAYOUT_VRAAG.INI")); }

private slots:
    void initTestCase() { makeLots(m_lots); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // The program folder is the test's folder, so a relative layout name resolves there, as
        // relativeNameLiesInTheProgramFolder checks.
        AppPaths::setAppDir(m_dir->path());
    }

    void restoresChangesInAFreshGrid_data()
    {
        QTest::addColumn<int>("changes");
        QTest::newRow("third column to the front") << int(MoveThirdToFront);
        QTest::newRow("one column hidden") << int(HideOne);
        QTest::newRow("sorted descending") << int(SortDescending);
        QTest::newRow("grouped") << int(GroupByOne);
        QTest::newRow("wider") << int(Widen);
        QTest::newRow("the four changes") << int(MoveThirdToFront | HideOne | SortDescending | GroupByOne);
        QTest::newRow("everything") << int(MoveThirdToFront | HideOne | SortDescending | GroupByOne | Widen);
    }
    void restoresChangesInAFreshGrid()
    {
        QFETCH(int, changes);
        auto changed = designedGrid();
        const QStringList designed = layoutState(*changed);
        applyChanges(*changed, changes);
        const QStringList arranged = layoutState(*changed);
        // Each change must alter the state; otherwise the round trip would prove nothing.
        QVERIFY(arranged != designed);

        TQyxQuantumgridLayout saver;
        // The spy is made before saving, so it counts errors from both the save and the load.
        QSignalSpy errors(&saver, &TQyxQuantumgridLayout::errorMessage);
        saver.setTableView(changed.get());
        saver.SaveLayout(layoutFile());
        QVERIFY(QFile::exists(layoutFile()));

        auto fresh = designedGrid();
        // A new grid starts as designed, so everything that differs after loading came from the
        // file.
        QCOMPARE(layoutState(*fresh), designed);
        // The same saver serves a second grid once it is pointed at it.
        saver.setTableView(fresh.get());
        saver.LoadLayout(layoutFile());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(layoutState(*fresh), arranged);
        // The rows come in the same order and grouping as in the grid that was saved.
        QCOMPARE(shownLots(*fresh), shownLots(*changed));
    }

    void fourChangesLandWhereTheUserPutThem()
    {
        auto grid = designedGrid();
        applyChanges(*grid, MoveThirdToFront | HideOne | SortDescending | GroupByOne);
        TQyxQuantumgridLayout saver;
        saver.setTableView(grid.get());
        saver.SaveLayout(layoutFile());

        auto fresh = designedGrid();
        saver.setTableView(fresh.get());
        saver.LoadLayout(layoutFile());
        const QList<Column> columns = fresh->columns();
        // Moving the third column to the front puts sizename first and splid second.
        QCOMPARE(columns.at(0).fieldName, QStringLiteral("sizename"));
        QCOMPARE(columns.at(1).fieldName, QStringLiteral("splid"));
        QCOMPARE(columns.at(fresh->columnIndex(QStringLiteral("splselldate"))).visible, false);
        QCOMPARE(columns.at(fresh->columnIndex(QStringLiteral("splboxes"))).sortOrder, SortOrder::Descending);
        QCOMPARE(columns.at(fresh->columnIndex(QStringLiteral("cultivarname"))).groupIndex, 0);
        // Within the cultivar "Tulipa Apeldoorn" the lot with more boxes comes first.
        const QStringList lots = shownLots(*fresh);
        // Lot 100001 has 40 boxes and 100004 has 7, so sorting on boxes descending puts 100001
        // first within its cultivar.
        QVERIFY(lots.indexOf(QStringLiteral("100001")) < lots.indexOf(QStringLiteral("100004")));
    }

    void saveAndLoadWithoutChangesKeepsTheGrid_data()
    {
        QTest::addColumn<int>("changes");
        QTest::newRow("as designed") << 0;
        QTest::newRow("arranged") << int(MoveThirdToFront | HideOne | SortDescending | GroupByOne | Widen);
    }
    void saveAndLoadWithoutChangesKeepsTheGrid()
    {
        QFETCH(int, changes);
        auto grid = designedGrid();
        applyChanges(*grid, changes);
        // A second sort key, so that the order of the keys matters too.
        grid->setColumnSortOrder(grid->columnIndex(QStringLiteral("splid")), SortOrder::Ascending);
        const QStringList before = layoutState(*grid);
        const QStringList rowsBefore = shownLots(*grid);

        TQyxQuantumgridLayout saver;
        QSignalSpy errors(&saver, &TQyxQuantumgridLayout::errorMessage);
        saver.setTableView(grid.get());
        saver.SaveLayout(layoutFile());
        // Loading into the same grid must change nothing.
        saver.LoadLayout(layoutFile());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(layoutState(*grid), before);
        QCOMPARE(shownLots(*grid), rowsBefore);

        // Saving again writes the same file.
        const QByteArray first = readFile(layoutFile());
        saver.SaveLayout(layoutFile());
        QCOMPARE(readFile(layoutFile()), first);
    }

    void fileHasOneSectionPerFieldWithTheFiveKeys()
    {
        auto grid = designedGrid();
        applyChanges(*grid, MoveThirdToFront | HideOne | SortDescending | GroupByOne | Widen);
        TQyxQuantumgridLayout saver;
        saver.setTableView(grid.get());
        saver.SaveLayout(layoutFile());

        TQyxIni ini;
        ini.setFileName(layoutFile());
        QStringList fields;
        for (const Column &c : designedColumns())
            fields << c.fieldName;
        QStringList sections = ini.ReadSections();
        // One section per designed column, the hidden one included.
        QCOMPARE(sections.size(), fields.size());
        sections.sort();
        fields.sort();
        QCOMPARE(sections, fields);
        for (const QString &field : std::as_const(fields)) {
            QStringList keys = ini.ReadSection(field);
            keys.sort();
            QCOMPARE(keys, QStringList({QStringLiteral("GROUP"), QStringLiteral("INDEX"),
                                        QStringLiteral("SORTORDER"), QStringLiteral("VISIBLE"),
                                        QStringLiteral("WIDTH")}));
        }

        ini.setSection(QStringLiteral("sizename"));
        // Moved to the front, sizename has INDEX 0. VISIBLE is written as "1", GROUP -1 means not
        // grouped, and its width stays 60.
        QCOMPARE(ini.ReadInteger(QStringLiteral("INDEX")), 0);
        QCOMPARE(ini.ReadString(QStringLiteral("VISIBLE")), QStringLiteral("1"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("GROUP")), -1);
        QCOMPARE(ini.ReadInteger(QStringLiteral("SORTORDER")), 0);
        QCOMPARE(ini.ReadInteger(QStringLiteral("WIDTH")), 60);
        ini.setSection(QStringLiteral("splselldate"));
        QCOMPARE(ini.ReadString(QStringLiteral("VISIBLE")), QStringLiteral("0"));
        ini.setSection(QStringLiteral("splboxes"));
        // Descending is written as 2.
        QCOMPARE(ini.ReadInteger(QStringLiteral("SORTORDER")), 2);
        ini.setSection(QStringLiteral("cultivarname"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("GROUP")), 0);
        ini.setSection(QStringLiteral("splsaleprice"));
        QCOMPARE(ini.ReadInteger(QStringLiteral("WIDTH")), 143);

        // No caption names a section.
        const QByteArray text = readFile(layoutFile());
        // Sections are named by field name, never by caption.
        QVERIFY(!text.contains("[PARTIJ NR]"));
        QVERIFY(!text.contains("[CULTIVAR]"));
        QVERIFY(text.contains("[splid]"));
    }

    void relativeNameLiesInTheProgramFolder()
    {
        auto grid = designedGrid();
        TQyxQuantumgridLayout saver;
        saver.setTableView(grid.get());
        // A relative name is saved in the program folder that init() set.
        saver.SaveLayout(QStringLiteral("LAYOUT_VRAAG.INI"));
        QVERIFY(QFile::exists(QDir(m_dir->path()).filePath(QStringLiteral("LAYOUT_VRAAG.INI"))));
    }

    void reportsProgress()
    {
        auto grid = designedGrid();
        TQyxQuantumgridLayout saver;
        saver.setTableView(grid.get());
        QSignalSpy progress(&saver, &TQyxQuantumgridLayout::process);
        saver.SaveLayout(layoutFile());
        const int n = int(designedColumns().size());
        // Saving reports (n, n - 1) once and then (0, 0); with six columns that is (6, 5) then (0,
        // 0).
        QCOMPARE(processCalls(progress), (QList<QPair<int, int>>{{n, n - 1}, {0, 0}}));

        progress.clear();
        saver.LoadLayout(layoutFile());
        QList<QPair<int, int>> expected;
        // Loading reports each column as (i, n - 1), i.e. (0, 5) to (5, 5) for six columns, then
        // (0, 0).
        for (int i = 0; i < n; ++i)
            expected.append({i, n - 1});
        expected.append({0, 0});
        QCOMPARE(processCalls(progress), expected);
    }

    void missingFileKeepsTheDesignedLayout()
    {
        auto grid = designedGrid();
        const QStringList designed = layoutState(*grid);
        TQyxQuantumgridLayout saver;
        QSignalSpy errors(&saver, &TQyxQuantumgridLayout::errorMessage);
        saver.setTableView(grid.get());
        // A missing file is no error, and the grid keeps its design.
        saver.LoadLayout(layoutFile());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(layoutState(*grid), designed);
        // Loading never creates the file.
        QVERIFY(!QFile::exists(layoutFile()));
    }

    void columnAddedAfterSavingKeepsItsPlace_data()
    {
        QTest::addColumn<int>("newPosition");
        QTest::newRow("in the middle") << 2;
        QTest::newRow("at the end") << 6;
        QTest::newRow("first") << 0;
    }
    void columnAddedAfterSavingKeepsItsPlace()
    {
        QFETCH(int, newPosition);
        auto grid = designedGrid();
        // Saved with sizename in front, splselldate hidden and the price widened.
        applyChanges(*grid, MoveThirdToFront | HideOne | Widen);
        TQyxQuantumgridLayout saver;
        saver.setTableView(grid.get());
        saver.SaveLayout(layoutFile());
        QStringList savedOrder;
        for (const Column &c : grid->columns())
            savedOrder << c.fieldName;

        // A later version of the window designs one more column.
        QList<Column> columns = designedColumns();
        // The new column sits at newPosition in the designed list; the file knows nothing of it.
        columns.insert(newPosition, column("splhalllocation", "LOCATIE", Column::Kind::Text, 75));
        ClientDataSet wider;
        // A dataset with the extra field; it holds no rows, since only the columns matter here.
        kit::FieldDefs fields = m_lots.fields();
        fields.append({QStringLiteral("splhalllocation"), kit::FieldType::String, 32});
        wider.setFieldDefs(fields);
        wider.createDataSet();
        TQyxGrid fresh;
        fresh.setColumns(columns);
        fresh.setDataSet(&wider);

        QSignalSpy errors(&saver, &TQyxQuantumgridLayout::errorMessage);
        saver.setTableView(&fresh);
        saver.LoadLayout(layoutFile());
        QCOMPARE(errors.count(), 0);
        const int at = fresh.columnIndex(QStringLiteral("splhalllocation"));
        // The new column keeps its designed position and design; the saved columns keep their
        // saved order around it. With position 2 it lands between splid and cultivarname.
        QCOMPARE(at, newPosition);
        const Column added = fresh.columns().at(at);
        QVERIFY(added.visible);
        QCOMPARE(added.width, 75);
        QCOMPARE(added.groupIndex, -1);
        QCOMPARE(added.sortOrder, SortOrder::None);
        // The saved columns keep their saved order around it.
        QStringList restoredOrder;
        for (const Column &c : fresh.columns())
            if (c.fieldName != QStringLiteral("splhalllocation"))
                restoredOrder << c.fieldName;
        QCOMPARE(restoredOrder, savedOrder);
        QCOMPARE(fresh.columns().at(fresh.columnIndex(QStringLiteral("splselldate"))).visible, false);
    }

    void missingKeysLeaveThatPartAlone()
    {
        // A hand-edited file: one section with only a width, one with a name in other case and no INDEX.
        writeFile(layoutFile(), "[sizename]\nWIDTH=111\n\n[SPLBOXES]\nVISIBLE=0\nSORTORDER=1\n");
        auto grid = designedGrid();
        QStringList expected = layoutState(*grid);
        expected[2] = QStringLiteral("sizename visible=1 group=-1 sort=0 width=111");
        expected[3] = QStringLiteral("splboxes visible=0 group=-1 sort=1 width=60");

        TQyxQuantumgridLayout saver;
        QSignalSpy errors(&saver, &TQyxQuantumgridLayout::errorMessage);
        saver.setTableView(grid.get());
        saver.LoadLayout(layoutFile());
        QCOMPARE(errors.count(), 0);
        QCOMPARE(layoutState(*grid), expected);
    }

    void unwritableFolderReportsSaveLayout()
    {
        // A folder that cannot be made: its parent is a file (this holds for every user, root included).
        const QString blocker = m_dir->filePath(QStringLiteral("blocker"));
        writeFile(blocker, "x");
        const QString target = blocker + QStringLiteral("/sub/LAYOUT_VRAAG.INI");

        auto grid = designedGrid();
        TQyxQuantumgridLayout saver;
        saver.setTableView(grid.get());
        QSignalSpy errors(&saver, &TQyxQuantumgridLayout::errorMessage);
        QSignalSpy progress(&saver, &TQyxQuantumgridLayout::process);
        saver.SaveLayout(target);
        // Exactly one error, starting with "SaveLayout : " and followed by some detail, and no
        // progress reported.
        QCOMPARE(errors.count(), 1);
        const QString text = errors.at(0).at(0).toString();
        QVERIFY2(text.startsWith(QStringLiteral("SaveLayout : ")), qPrintable(text));
        QVERIFY2(text.size() > QStringLiteral("SaveLayout : ").size(), qPrintable(text));
        QCOMPARE(progress.count(), 0);
        QVERIFY(!QFile::exists(target));
    }

    void readOnlyFileReportsSaveLayoutAndStaysAsItWas()
    {
        writeFile(layoutFile(), "[splid]\nINDEX=3\n");
        // Read-only for everyone, so saving must fail and leave the content unchanged.
        QVERIFY(QFile::setPermissions(layoutFile(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
        auto grid = designedGrid();
        TQyxQuantumgridLayout saver;
        saver.setTableView(grid.get());
        QSignalSpy errors(&saver, &TQyxQuantumgridLayout::errorMessage);
        saver.SaveLayout(layoutFile());
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("SaveLayout : ")));
        QCOMPARE(readFile(layoutFile()), QByteArray("[splid]\nINDEX=3\n"));
    }

    void unreadableFileReportsLoadLayout()
    {
        // A folder where the file should be cannot be read as one.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("LAYOUT_VRAAG.INI")));
        auto grid = designedGrid();
        const QStringList designed = layoutState(*grid);
        TQyxQuantumgridLayout saver;
        saver.setTableView(grid.get());
        QSignalSpy errors(&saver, &TQyxQuantumgridLayout::errorMessage);
        saver.LoadLayout(layoutFile());
        QCOMPARE(errors.count(), 1);
        QVERIFY(errors.at(0).at(0).toString().startsWith(QStringLiteral("LoadLayout : ")));
        // A failed load leaves the designed layout in place.
        QCOMPARE(layoutState(*grid), designed);
    }

    void withoutATableViewNothingHappens()
    {
        // The saver has no grid, so neither call writes a file, reports an error or reports
        // progress.
        TQyxQuantumgridLayout saver;
        QSignalSpy errors(&saver, &TQyxQuantumgridLayout::errorMessage);
        QSignalSpy progress(&saver, &TQyxQuantumgridLayout::process);
        saver.SaveLayout(layoutFile());
        saver.LoadLayout(layoutFile());
        QVERIFY(!QFile::exists(layoutFile()));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(progress.count(), 0);
    }
};

// The grids are widgets, and QTEST_MAIN creates the application object they need.
QTEST_MAIN(TestGridLayout)
#include "tst_gridlayout.moc"
