// The banded report engine over a small local data set, written as PDF and read back with pdftotext: where
// group headers and page footers land, the running sums, left-out records, and the data set's cursor.
#include "pdfreadback.h"

#include "kit/clientdataset.h"
#include "toolkit/qyxreport.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// One record of the test data set: grp is the group key, name is printed in the detail band, and n
// is summed per group and per page.
struct Row {
    QString group;
    QString name;
    int n;
};

// Defines the fields grp (string, 10), name (string, 20) and n (integer), creates the data set,
// then appends and posts each row in the order given. The report prints the records in that order.
void fill(kit::ClientDataSet &ds, const QList<Row> &rows)
{
    ds.setFieldDefs({{QStringLiteral("grp"), kit::FieldType::String, 10},
                     {QStringLiteral("name"), kit::FieldType::String, 20},
                     {QStringLiteral("n"), kit::FieldType::Integer}});
    ds.createDataSet();
    for (const Row &r : rows) {
        ds.append();
        ds.fieldByName(QStringLiteral("grp")).setValue(r.group);
        ds.fieldByName(QStringLiteral("name")).setValue(r.name);
        ds.fieldByName(QStringLiteral("n")).setValue(r.n);
        ds.post();
    }
}

// Group A runs over the first page; "skip" rows are left out by the detail's beforePrint.
QList<Row> twoGroups()
{
    QList<Row> rows;
    // Rows 10, 20, 30 and 40 of group A are named skip…, so 36 A rows and 3 B rows print, 39 in
    // total.
    for (int i = 1; i <= 40; ++i)
        rows << Row{QStringLiteral("A"),
                    (i % 10 == 0 ? QStringLiteral("skip") : QStringLiteral("a")) + QString::number(i), i};
    for (int i = 1; i <= 3; ++i)
        rows << Row{QStringLiteral("B"), QStringLiteral("b") + QString::number(i), 100 * i};
    return rows;
}

// Every text is one word, so that pdftotext's word boxes find it.
struct Probe {
    TQyxReport report;
    // Counts afterPrint calls of the group header; groupsOverPages expects 2 for the two groups.
    int groupHeaderAfterPrints = 0;

    Probe()
    {
        QFont font(QStringLiteral("Arial"));
        font.setPointSizeF(10);
        report.pageHeader.heightMm = 10;
        // c.text reads a field of the current record. The page header is expected to show the name
        // of the first detail printed on that page.
        report.pageHeader.addValue(
            QStringLiteral("head"), 0, 2,
            [](const TQyxReportContext &c) { return QStringLiteral("H-") + c.text(QStringLiteral("name")); },
            font);
        // Records are grouped by their grp text; fill keeps all A rows ahead of the B rows.
        report.groupKey = [](const TQyxReportContext &c) { return QVariant(c.text(QStringLiteral("grp"))); };
        report.groupHeader.heightMm = 10;
        report.groupHeader.addValue(
            QStringLiteral("group"), 0, 2,
            [](const TQyxReportContext &c) { return QStringLiteral("G-") + c.text(QStringLiteral("grp")); },
            font);
        // The hook captures this, so the Probe must stay where it was built for as long as the
        // report can call it.
        report.groupHeader.afterPrint = [this](const TQyxReportContext &) { ++groupHeaderAfterPrints; };
        report.detail.heightMm = 8;
        report.detail.addValue(
            QStringLiteral("row"), 0, 1,
            [](const TQyxReportContext &c) {
                // c.record is expected to count printed records only: 1 to 39, with skipped rows
                // not counted.
                return QStringLiteral("D-%1#%2").arg(c.text(QStringLiteral("name"))).arg(c.record);
            },
            font);
        // Returning false leaves the record out of the print and out of the sums.
        report.detail.beforePrint = [](const TQyxReportContext &c) {
            return !c.text(QStringLiteral("name")).startsWith(QLatin1String("skip"));
        };
        report.groupFooter.heightMm = 8;
        report.groupFooter.addValue(
            QStringLiteral("groupSum"), 0, 1,
            [](const TQyxReportContext &c) {
                return QStringLiteral("GS=%1").arg(c.groupSum(QStringLiteral("n")));
            },
            font);
        report.pageFooter.heightMm = 10;
        report.pageFooter.addValue(
            QStringLiteral("page"), 0, 2,
            [](const TQyxReportContext &c) {
                // The page sum asks for "N" while the field is named n. The correct page sums the
                // test expects depend on that lookup ignoring case.
                return QStringLiteral("P%1/PS=%2").arg(c.page).arg(c.pageSum(QStringLiteral("N")));
            },
            font);
    }
};

// Returns the words on one page whose text starts with prefix, in the order they were given.
QList<Word> onPage(const QList<Word> &words, int page, const QString &prefix)
{
    QList<Word> found;
    for (const Word &w : words)
        if (w.page == page && w.text.startsWith(prefix))
            found << w;
    return found;
}

} // namespace

class TestQyxReport : public QObject {
    Q_OBJECT

    ReportFolder m_dir;

private slots:
    // Runs once before all tests and fails them all when pdftotext or pdfinfo is not available.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString missing = missingTools({"pdftotext", "pdfinfo"});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    // Group A fills more than a page: its header comes again at the top of page 2 without its afterPrint,
    // left-out records are neither printed nor counted, and each page and group sums only its own rows.
    void groupsOverPages()
    {
        kit::ClientDataSet ds;
        const QList<Row> rows = twoGroups();
        fill(ds, rows);
        Probe probe;
        const QString file = m_dir.pdf(QStringLiteral("groups"));
        QVERIFY(probe.report.renderToPdf(file, &ds));
        QCOMPARE(pdfPages(file), 2);
        // Two groups give two afterPrint calls; repeating A's header at the top of page 2 adds
        // none.
        QCOMPARE(probe.groupHeaderAfterPrints, 2);

        const QList<Word> words = pdfWords(file);
        // Maps each name to its n so that the sums can be rebuilt from the printed words alone.
        QHash<QString, int> n;
        for (const Row &r : rows)
            n.insert(r.name, r.n);
        QHash<QString, int> groupSums;
        int record = 0;
        for (int page = 1; page <= 2; ++page) {
            const QList<Word> details = onPage(words, page, QStringLiteral("D-"));
            QVERIFY(!details.isEmpty());
            int pageSum = 0;
            for (const Word &w : details) {
                const QStringList parts = w.text.mid(2).split(u'#');
                QCOMPARE(parts.size(), 2);
                QVERIFY2(!parts.at(0).startsWith(QLatin1String("skip")), qPrintable(w.text));
                // The counter carries on across pages, so the record numbers on page 2 continue
                // from page 1.
                QCOMPARE(parts.at(1).toInt(), ++record); // counts printed rows only
                pageSum += n.value(parts.at(0));
                // The first letter of the name, upper-cased, gives the group: a12 counts toward A.
                groupSums[parts.at(0).left(1).toUpper()] += n.value(parts.at(0));
            }
            // Page header of the page's first record, then the group header above every detail.
            const QList<Word> heads = onPage(words, page, QStringLiteral("H-"));
            QCOMPARE(heads.size(), 1);
            QCOMPARE(heads.first().text,
                     QStringLiteral("H-") + details.first().text.mid(2).section(u'#', 0, 0));
            const QList<Word> groupA =
                wordsNamed(onPage(words, page, QStringLiteral("G-")), QStringLiteral("G-A"));
            QCOMPARE(groupA.size(), 1);
            // Word boxes grow downward, so the group header must lie below the page header and
            // above the first detail.
            QVERIFY(groupA.first().box.top() > heads.first().box.bottom());
            QVERIFY(groupA.first().box.bottom() < details.first().box.top());

            const QList<Word> footers = onPage(words, page, QStringLiteral("P"));
            QCOMPARE(footers.size(), 1);
            QCOMPARE(footers.first().text, QStringLiteral("P%1/PS=%2").arg(page).arg(pageSum));
            // (10 + 10) × 72 / 25.4 ≈ 56.7 points, so the footer must begin below about 785.3 of
            // the 842-point A4 page height.
            QVERIFY(footers.first().box.top() > 842 - (10 + 10) * 72 / 25.4);
        }
        // 36 printed A rows plus 3 B rows.
        QCOMPARE(record, 39);
        QCOMPARE(wordsNamed(words, QStringLiteral("G-B")).size(), 1);
        QStringList expected{QStringLiteral("GS=%1").arg(groupSums.value(QStringLiteral("A"))),
                             QStringLiteral("GS=%1").arg(groupSums.value(QStringLiteral("B")))};
        QStringList found;
        for (const Word &w : words)
            if (w.text.startsWith(QLatin1String("GS=")))
                found << w.text;
        QCOMPARE(found, expected);
        // B's sum is 100 + 200 + 300 = 600.
        QCOMPARE(expected.last(), QStringLiteral("GS=600"));
    }

    void cursorComesBack_data()
    {
        QTest::addColumn<int>("recNo");
        QTest::newRow("first") << 1;
        QTest::newRow("middle") << 17;
        QTest::newRow("last") << 43;
    }

    // After rendering, the cursor is back on the record it started on, controls are enabled again,
    // and no afterScroll was emitted.
    void cursorComesBack()
    {
        QFETCH(int, recNo);
        kit::ClientDataSet ds;
        fill(ds, twoGroups());
        ds.setRecNo(recNo);
        int scrolls = 0;
        // Connected only after setRecNo, so the test's own positioning is not counted.
        connect(&ds, &kit::ClientDataSet::afterScroll, this, [&scrolls] { ++scrolls; });
        Probe probe;
        const QString file = m_dir.pdf(QStringLiteral("cursor"));
        QVERIFY(probe.report.renderToPdf(file, &ds));
        QCOMPARE(ds.recNo(), recNo);
        QVERIFY(!ds.controlsDisabled());
        QCOMPARE(scrolls, 0);
        // The first page header shows the first record wherever the cursor stood.
        QCOMPARE(wordsNamed(pdfWords(file), QStringLiteral("H-a1")).size(), 1);
    }

    // No records: one page with its header and footer, no group and no detail.
    void emptyDataSet()
    {
        kit::ClientDataSet ds;
        fill(ds, {});
        Probe probe;
        const QString file = m_dir.pdf(QStringLiteral("empty"));
        QVERIFY(probe.report.renderToPdf(file, &ds));
        QCOMPARE(pdfPages(file), 1);
        const QList<Word> words = pdfWords(file);
        // With no record, the page header prints H- followed by an empty name.
        QCOMPARE(wordsNamed(words, QStringLiteral("H-")).size(), 1);
        QCOMPARE(wordsNamed(words, QStringLiteral("P1/PS=0")).size(), 1);
        QVERIFY(onPage(words, 1, QStringLiteral("D-")).isEmpty());
        QVERIFY(onPage(words, 1, QStringLiteral("G")).isEmpty());
        QCOMPARE(probe.groupHeaderAfterPrints, 0);
    }
};

QTEST_MAIN(TestQyxReport)
#include "tst_qyxreport.moc"
