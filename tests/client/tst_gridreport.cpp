// The grid report written as PDF and read back with poppler's tools: pdfinfo (pages, paper), pdftotext (texts
// and where they are), pdftoppm (colours).
#include "pdfreadback.h"
#include "snapshotbuilders.h"

#include "kit/clientdataset.h"
#include "modalhandler.h"
#include "platform/apppaths.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxgridreport.h"

#include <QApplication>
#include <QDate>
#include <QImage>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// The scaling type is registered so a QTest data column can carry it, as scaling_data does; the
// snapshot type is registered the same way.
Q_DECLARE_METATYPE(TQyxGridSnapshot)
Q_DECLARE_METATYPE(TQyxGridReport::Scaling)

namespace {

using namespace SnapshotBuilders;

// Three columns, 350 pixels wide in all, with the price right aligned. The lines are left empty
// for the callers to fill.
TQyxGridSnapshot lotColumns()
{
    TQyxGridSnapshot s;
    s.columns << column("splid", "PARTIJ", 80) << column("cultivar", "CULTIVAR", 160)
              << column("prijs", "PRIJS", 110, Qt::AlignRight | Qt::AlignVCenter);
    return s;
}

// Eight lines: two groups of level-1 rows, each closed by a subtotal, then a grand footer. Index 1
// is the Apeldoorn row and index 2 the Darwin row, which cellColours relies on. SUBTOTAAL,
// EINDTOTAAL and "Aantal = 3" occur only in summary lines, so finding them in the PDF shows
// whether the report printed summaries.
TQyxGridSnapshot groupedSnapshot()
{
    TQyxGridSnapshot s = lotColumns();
    s.lines << groupLine("CULTIVAR : Tulipa (2)", 0) << dataLine({"1001", "Apeldoorn", "10,00 €"}, 1)
            << dataLine({"1002", "Darwin", "20,50 €"}, 1)
            << summaryLine(LineKind::GroupFooter, {"", "SUBTOTAAL", "30,50 €"}, 1)
            << groupLine("CULTIVAR : Narcis (1)", 0) << dataLine({"1003", "Tete", "1.000,00 €"}, 1)
            << summaryLine(LineKind::GroupFooter, {"", "SUBTOTAAL", "1.000,00 €"}, 1)
            << summaryLine(LineKind::Footer, {"Aantal = 3", "EINDTOTAAL", "1.030,50 €"});
    return s;
}

// Labels are zero padded to three digits, so i = 7 gives RIJ007. Up to 999 rows, no label is a
// substring of another, and twoPages relies on that to count each row exactly once.
TQyxGridSnapshot numberedRows(int count)
{
    TQyxGridSnapshot s = lotColumns();
    for (int i = 1; i <= count; ++i)
        s.lines << dataLine({QString("RIJ%1").arg(i, 3, 10, QChar('0')), "Tulipa", "1,00 €"});
    return s;
}

// A local set of `count` lots of three cultivars.
void makeLots(kit::ClientDataSet &ds, int count)
{
    ds.setName(QStringLiteral("lots"));
    // These field names must match the fieldName values that lotGridColumns sets.
    ds.setFieldDefs({{QStringLiteral("splid"), kit::FieldType::Integer},
                     {QStringLiteral("cultivar"), kit::FieldType::String, 40},
                     {QStringLiteral("prijs"), kit::FieldType::Float}});
    ds.createDataSet();
    const QStringList cultivars{"Tulipa", "Narcis", "Crocus"};
    // Lot i gets id 1001 + i, a cultivar cycling through the three names, and price 1.5 * i. For
    // count 5 the ids run from 1001 to 1005 and the last price is 6.0; for count 0 the set stays
    // empty.
    for (int i = 0; i < count; ++i) {
        ds.append();
        ds.fieldByName(QStringLiteral("splid")).setValue(1001 + i);
        ds.fieldByName(QStringLiteral("cultivar")).setValue(cultivars.at(i % 3));
        ds.fieldByName(QStringLiteral("prijs")).setValue(1.5 * i);
        ds.post();
    }
    ds.mergeChangeLog();
    ds.first();
}

// Builds one column per field of makeLots, each with its own kind and a fixed width of 120, to
// feed a TQyxGrid bound to that dataset.
QList<TQyxGridColumn> lotGridColumns()
{
    QList<TQyxGridColumn> columns;
    for (const auto &[field, caption, kind] :
         {std::tuple{"splid", "PARTIJ", TQyxGridColumn::Kind::Integer},
          std::tuple{"cultivar", "CULTIVAR", TQyxGridColumn::Kind::Text},
          std::tuple{"prijs", "PRIJS", TQyxGridColumn::Kind::Currency}}) {
        TQyxGridColumn c;
        c.fieldName = QString::fromLatin1(field);
        c.caption = QString::fromLatin1(caption);
        c.kind = kind;
        c.width = 120;
        columns << c;
    }
    return columns;
}

} // namespace

class TestGridReport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void paper_data();
    void paper();
    void marginsAndPageTexts();
    void footersOnlyWhenAsked_data();
    void footersOnlyWhenAsked();
    void twoPages();
    void groupLineStaysWithItsFirstRow();
    void emptyGridPrintsCaptions();
    void scaling_data();
    void scaling();
    void fitToWidthNeverEnlarges();
    void cellColours();
    void expand_data();
    void expand();
    void expandDatePrinted();
    void unwritablePdfFails();
    void previewShowsTheGrid_data();
    void previewShowsTheGrid();
    void printWithoutPrinterFails();

private:
    // Every PDF and image of the run is written here. Data rows reuse a name, so each row
    // overwrites the file of the row before it.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
    // An empty result means renderToPdf reported failure, so callers check isEmpty before reading
    // anything back.
    QString pdfOf(const TQyxGridReport &report, const TQyxGridSnapshot &snapshot, const QString &name)
    {
        const QString file = path(name + QStringLiteral(".pdf"));
        return report.renderToPdf(snapshot, file) ? file : QString();
    }
    // The layout is applied before counting so that pageCount works with the report's paper and
    // orientation. The tests compare this count with the pages of the written PDF and of the
    // preview.
    int pagesFor(const TQyxGridReport &report, const TQyxGridSnapshot &snapshot)
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        report.applyPageLayout(&printer);
        return report.pageCount(snapshot, &printer);
    }
};

// Stops at once with the names of any missing poppler tools, instead of failing every readback
// later. The application directory is pointed at the temporary directory for the whole run.
void TestGridReport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    AppPaths::setAppDir(m_dir.path());
    const QString missing = missingTools({"pdftotext", "pdfinfo", "pdftoppm"});
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
}

// A value of -1 leaves the report's default in place. Sizes are in points of 1/72 inch: Letter
// landscape is 11 x 8.5 in = 792 x 612, and A4 is 210 x 297 mm ≈ 595.28 x 841.89.
void TestGridReport::paper_data()
{
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QSizeF>("points");
    QTest::newRow("defaults: Letter landscape") << -1 << -1 << QSizeF(792, 612);
    QTest::newRow("A4 portrait") << int(QPageSize::A4) << int(QPageLayout::Portrait)
                                 << QSizeF(595.28, 841.89);
    QTest::newRow("A4 landscape") << int(QPageSize::A4) << int(QPageLayout::Landscape)
                                  << QSizeF(841.89, 595.28);
}

void TestGridReport::paper()
{
    QFETCH(int, paper);
    QFETCH(int, orientation);
    QFETCH(QSizeF, points);
    TQyxGridReport report;
    if (paper >= 0)
        report.paper = QPageSize::PageSizeId(paper);
    if (orientation >= 0)
        report.orientation = QPageLayout::Orientation(orientation);
    const QString pdf = pdfOf(report, groupedSnapshot(), "paper");
    QVERIFY(!pdf.isEmpty());
    const QSizeF size = pdfPageSize(pdf);
    // The tolerance of under one point allows for A4, which is not a whole number of points.
    QVERIFY2(qAbs(size.width() - points.width()) < 1 && qAbs(size.height() - points.height()) < 1,
             qPrintable(QString("%1 x %2").arg(size.width()).arg(size.height())));
    QCOMPARE(pdfPages(pdf), 1);
}

void TestGridReport::marginsAndPageTexts()
{
    TQyxGridReport report; // margins 12.7 mm (36 pt), header and footer 6.35 mm (18 pt) from the edge
    report.pageHeader = "LINKSBOVEN";
    report.pageHeaderCenter = "MIDDENBOVEN";
    report.pageHeaderRight = "RECHTSBOVEN";
    report.pageFooter = "LINKSONDER";
    report.pageFooterRight = "[Page #] van [Total Pages]";
    const QString pdf = pdfOf(report, groupedSnapshot(), "margins");
    QVERIFY(!pdf.isEmpty());
    const QList<Word> words = pdfWords(pdf);

    // PARTIJ appears only as a column caption, since the group lines name the cultivar, so exactly
    // one match is expected.
    const QList<Word> caption = wordsNamed(words, "PARTIJ");
    QCOMPARE(caption.size(), 1);
    // The caption must start within 8 pt of the 36 pt left margin and sit just below the 36 pt top
    // margin.
    QVERIFY2(caption.first().box.left() >= 36 && caption.first().box.left() < 44,
             qPrintable(QString::number(caption.first().box.left())));
    QVERIFY(caption.first().box.top() >= 36 && caption.first().box.top() < 50);

    // value(0) gives a default Word when the text is absent, so a missing header fails the
    // position checks instead of indexing past the end.
    const Word left = wordsNamed(words, "LINKSBOVEN").value(0);
    const Word centre = wordsNamed(words, "MIDDENBOVEN").value(0);
    const Word right = wordsNamed(words, "RECHTSBOVEN").value(0);
    // Page texts lie between their 18 pt offset, with 1 pt slack, and the body margin. The right
    // text ends at 792 − 36 = 756, and the centred text is centred at 792 / 2 = 396.
    QVERIFY(left.box.top() >= 17 && left.box.bottom() <= 36);
    QVERIFY(qAbs(left.box.left() - 36) < 2);
    QVERIFY(qAbs(right.box.right() - (792 - 36)) < 2);
    QVERIFY(qAbs(centre.box.center().x() - 396) < 2);

    const Word footer = wordsNamed(words, "LINKSONDER").value(0);
    // In the footer band from the bottom: its top is below 612 − 36 = 576 and its bottom is above
    // 612 − 17 = 595.
    QVERIFY2(footer.box.bottom() <= 612 - 17 && footer.box.top() >= 612 - 36,
             qPrintable(QString("%1-%2").arg(footer.box.top()).arg(footer.box.bottom())));
    QVERIFY(pdfText(pdf).contains("1 van 1"));
}

void TestGridReport::footersOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("groupFooters");
    QTest::addColumn<bool>("footer");
    QTest::newRow("defaults: neither") << false << false;
    QTest::newRow("group footers") << true << false;
    QTest::newRow("footer") << false << true;
    QTest::newRow("both") << true << true;
}

void TestGridReport::footersOnlyWhenAsked()
{
    QFETCH(bool, groupFooters);
    QFETCH(bool, footer);
    TQyxGridReport report;
    report.showGroupFooters = groupFooters;
    report.showFooter = footer;
    const QString pdf = pdfOf(report, groupedSnapshot(), "footers");
    QVERIFY(!pdf.isEmpty());
    const QString text = pdfText(pdf);
    // Captions, group headings and data rows must show in every row of data, whatever the flags.
    for (const char *shown : {"PARTIJ", "CULTIVAR", "PRIJS", "CULTIVAR : Tulipa (2)", "CULTIVAR : Narcis (1)",
                              "Apeldoorn", "20,50 €", "1003"})
        QVERIFY2(text.contains(QString::fromUtf8(shown)), shown);
    // Each of the two groups has a footer holding SUBTOTAAL, so 2 are expected when group footers
    // are shown.
    QCOMPARE(text.count("SUBTOTAAL"), groupFooters ? 2 : 0);
    // The match must start at the beginning of the text or after whitespace, so that the grand
    // total "1.030,50 €" does not count as the Tulipa subtotal "30,50 €" when only the footer is
    // shown.
    QCOMPARE(text.contains(QRegularExpression("(^|\\s)30,50 €")), groupFooters);
    QCOMPARE(text.contains("EINDTOTAAL"), footer);
    QCOMPARE(text.contains("Aantal = 3"), footer);
}

void TestGridReport::twoPages()
{
    TQyxGridReport report;
    report.title = "VERKOCHTE AANVOER";
    report.pageFooterRight = "[Page #] van [Total Pages]";
    // as many rows as one page holds, and a few more
    int rows = 1;
    while (pagesFor(report, numberedRows(rows + 1)) == 1)
        ++rows;
    // Guards against a layout so cramped that the search ends at once, which would make the
    // two-page case meaningless.
    QVERIFY(rows > 10);
    // Five rows more than a page holds should spill onto exactly one more page. The count from
    // pageCount is checked first, then the written PDF.
    const int total = rows + 5;
    const TQyxGridSnapshot snapshot = numberedRows(total);
    QCOMPARE(pagesFor(report, snapshot), 2);

    const QString pdf = pdfOf(report, snapshot, "twopages");
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pdfPages(pdf), 2);
    const QString first = pdfText(pdf, 1, 1);
    const QString second = pdfText(pdf, 2, 2);
    QVERIFY2(first.contains("1 van 2"), qPrintable(first));
    QVERIFY(second.contains("2 van 2"));
    QVERIFY(!first.contains("2 van 2"));
    QVERIFY(first.contains("VERKOCHTE AANVOER")); // the title only on the first page
    QVERIFY(!second.contains("VERKOCHTE AANVOER"));
    // The column captions must be repeated at the top of each page.
    for (const QString &page : {first, second}) {
        QVERIFY(page.contains("PARTIJ"));
        QVERIFY(page.contains("CULTIVAR"));
        QVERIFY(page.contains("PRIJS"));
    }
    QVERIFY(first.contains("RIJ001"));
    QVERIFY(second.contains(QString("RIJ%1").arg(total, 3, 10, QChar('0'))));
    // every row printed once
    const QString all = first + second;
    // Each label found exactly once shows that no row was lost or printed on both sides of the
    // page break.
    for (int i = 1; i <= total; ++i)
        QCOMPARE(all.count(QString("RIJ%1").arg(i, 3, 10, QChar('0'))), 1);
}

void TestGridReport::groupLineStaysWithItsFirstRow()
{
    TQyxGridReport report;
    // The same search without title or page texts gives how many rows one page holds with
    // defaults.
    int capacity = 1;
    while (pagesFor(report, numberedRows(capacity + 1)) == 1)
        ++capacity;
    // the group line would be the last line of the first page
    TQyxGridSnapshot snapshot = numberedRows(capacity - 1);
    // With capacity − 1 rows, the group line would be line number capacity, the last that fits,
    // and its first Crocus row would spill over. The whole group, heading included, is expected on
    // page 2.
    snapshot.lines << groupLine("CULTIVAR : Crocus (2)", 0) << dataLine({"RIJ900", "Crocus", "2,00 €"}, 1)
                   << dataLine({"RIJ901", "Crocus", "2,00 €"}, 1);
    const QString pdf = pdfOf(report, snapshot, "orphan");
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pdfPages(pdf), 2);
    // Any "Crocus" on page 1 would mean the heading was left behind without its rows.
    QVERIFY(!pdfText(pdf, 1, 1).contains("Crocus"));
    QVERIFY(pdfText(pdf, 2, 2).contains("CULTIVAR : Crocus (2)"));
}

void TestGridReport::emptyGridPrintsCaptions()
{
    TQyxGridSnapshot snapshot = lotColumns();
    snapshot.emptyText = "<Geen gegevens>";
    const QString pdf = pdfOf(TQyxGridReport(), snapshot, "empty");
    QVERIFY(!pdf.isEmpty());
    // A snapshot with columns but no lines must still give one page that carries the captions.
    QCOMPARE(pdfPages(pdf), 1);
    const QString text = pdfText(pdf);
    QVERIFY(text.contains("PARTIJ") && text.contains("PRIJS"));
}

void TestGridReport::scaling_data()
{
    QTest::addColumn<TQyxGridReport::Scaling>("scaling");
    QTest::addColumn<bool>("lastColumnShown");
    QTest::newRow("none: cut at the paper's edge") << TQyxGridReport::Scaling::None << false;
    QTest::newRow("fit to width") << TQyxGridReport::Scaling::FitToWidth << true;
    QTest::newRow("fit to page") << TQyxGridReport::Scaling::FitToPage << true;
}

void TestGridReport::scaling()
{
    QFETCH(TQyxGridReport::Scaling, scaling);
    QFETCH(bool, lastColumnShown);
    // ten columns of 200 pixels: twice the body width of Letter landscape
    TQyxGridSnapshot snapshot;
    QStringList cells;
    for (int c = 1; c <= 10; ++c) {
        snapshot.columns << column(QString("f%1").arg(c), QString("KOLOM%1").arg(c), 200);
        cells << QString("WAARDE%1").arg(c);
    }
    // Three identical rows, so WAARDE10 is expected three times whenever the last column is
    // printed.
    for (int r = 0; r < 3; ++r)
        snapshot.lines << dataLine(cells);
    TQyxGridReport report;
    report.scaling = scaling;
    const QString pdf = pdfOf(report, snapshot, "scaling");
    QVERIFY(!pdf.isEmpty());
    QCOMPARE(pdfPages(pdf), 1);
    const QList<Word> words = pdfWords(pdf);
    QCOMPARE(wordsNamed(words, "KOLOM1").size(), 1);
    QCOMPARE(wordsNamed(words, "KOLOM10").size(), lastColumnShown ? 1 : 0);
    QCOMPARE(wordsNamed(words, "WAARDE10").size(), lastColumnShown ? 3 : 0);
    // This holds for every row of data. Without scaling, the columns past the body must be cut
    // with no half-drawn word; when fitted, everything must shrink inside 756 pt, with 0.5 pt
    // slack.
    for (const Word &w : words)
        QVERIFY2(w.box.right() <= 792 - 36 + 0.5, qPrintable(w.text)); // nothing beyond the right margin
}

void TestGridReport::fitToWidthNeverEnlarges()
{
    // The 350 pixel grouped grid is narrower than the body, which is about 1000 pixels by the
    // scaling case, so FitToWidth must leave it at its natural size.
    TQyxGridReport natural;
    TQyxGridReport fitted;
    fitted.scaling = TQyxGridReport::Scaling::FitToWidth;
    const QString a = pdfOf(natural, groupedSnapshot(), "natural");
    const QString b = pdfOf(fitted, groupedSnapshot(), "fitted");
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    const Word left = wordsNamed(pdfWords(a), "PRIJS").value(0);
    const Word right = wordsNamed(pdfWords(b), "PRIJS").value(0);
    // An empty text means PRIJS was not found, and the position and height comparisons would then
    // prove nothing.
    QVERIFY(!left.text.isEmpty());
    QVERIFY(qAbs(left.box.left() - right.box.left()) < 0.5);
    QVERIFY(qAbs(left.box.height() - right.box.height()) < 0.5);
}

void TestGridReport::cellColours()
{
    const QColor yellow(0xFE, 0xE0, 0x12);
    const QColor lilac(0xD2, 0xD2, 0xFF);
    TQyxGridSnapshot plain = groupedSnapshot();
    TQyxGridSnapshot styled = plain;
    // Only the price cell of the Apeldoorn row turns yellow, while every cell of the Darwin row
    // turns lilac.
    styled.lines[1].styles[2].background = yellow;
    for (TQyxCellStyle &style : styled.lines[2].styles)
        style.background = lilac;
    const QString a = pdfOf(TQyxGridReport(), plain, "plain");
    const QString b = pdfOf(TQyxGridReport(), styled, "styled");
    QVERIFY(!a.isEmpty() && !b.isEmpty());
    // The plain report must contain neither colour, so any matching pixels in the styled report
    // come from the backgrounds set here.
    QCOMPARE(pixelsOf(a, path("plain-yellow"), yellow), 0);
    QCOMPARE(pixelsOf(a, path("plain-lilac"), lilac), 0);
    const int yellowPixels = pixelsOf(b, path("styled-yellow"), yellow);
    const int lilacPixels = pixelsOf(b, path("styled-lilac"), lilac);
    QVERIFY2(yellowPixels > 20, qPrintable(QString::number(yellowPixels)));
    // a whole line in lilac covers about three times the one yellow cell
    QVERIFY2(lilacPixels > 2 * yellowPixels, qPrintable(QString("%1 %2").arg(lilacPixels).arg(yellowPixels)));
}

// Bracketed fields are replaced with the page and the total. Text without fields, and unknown
// fields such as [Pagina], come back unchanged.
void TestGridReport::expand_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("pages");
    QTest::addColumn<QString>("expected");
    QTest::newRow("page of pages") << "[Page #] van [Total Pages]" << 1 << 2 << "1 van 2";
    QTest::newRow("last page") << "[Page #] van [Total Pages]" << 12 << 12 << "12 van 12";
    QTest::newRow("plain text") << "DAGPRIJS PER SOORT" << 3 << 4 << "DAGPRIJS PER SOORT";
    QTest::newRow("unknown field stays") << "[Pagina]" << 1 << 1 << "[Pagina]";
}

void TestGridReport::expand()
{
    QFETCH(QString, text);
    QFETCH(int, page);
    QFETCH(int, pages);
    QFETCH(QString, expected);
    QCOMPARE(TQyxGridReport::expand(text, page, pages), expected);
}

void TestGridReport::expandDatePrinted()
{
    // The date is read before and after the call, so a run that crosses midnight still passes. The
    // time is only checked to be a valid HH:mm.
    const QDate before = QDate::currentDate();
    const QString text = TQyxGridReport::expand("GEDRUKT [Date Printed] OM [Time Printed]", 1, 1);
    const QDate after = QDate::currentDate();
    const auto m = QRegularExpression(R"(^GEDRUKT (\d\d-\d\d-\d{4}) OM (\d\d:\d\d)$)").match(text);
    QVERIFY2(m.hasMatch(), qPrintable(text));
    const QDate printed = QDate::fromString(m.captured(1), "dd-MM-yyyy");
    QVERIFY(printed == before || printed == after);
    QVERIFY(QTime::fromString(m.captured(2), "HH:mm").isValid());
    // The combined field must give the date and time separated by one space.
    QVERIFY(QRegularExpression(R"(^\d\d-\d\d-\d{4} \d\d:\d\d$)")
                .match(TQyxGridReport::expand("[Date & Time Printed]", 1, 1))
                .hasMatch());
}

void TestGridReport::unwritablePdfFails()
{
    // A plain file named blokkade stands where the PDF's directory would be, so the write into
    // blokkade/rapport.pdf cannot succeed and renderToPdf must return false.
    QFile blocker(path("blokkade"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!TQyxGridReport().renderToPdf(groupedSnapshot(), path("blokkade/rapport.pdf")));
}

void TestGridReport::previewShowsTheGrid_data()
{
    QTest::addColumn<int>("lots");
    QTest::addColumn<int>("paper");
    QTest::addColumn<int>("orientation");
    QTest::newRow("empty grid: one empty page") << 0 << int(QPageSize::Letter) << int(QPageLayout::Landscape);
    QTest::newRow("a few lots") << 5 << int(QPageSize::Letter) << int(QPageLayout::Landscape);
    // At 150 lots on A4 portrait, more than one page is expected, which the check on lots > 100
    // below enforces.
    QTest::newRow("several pages, A4 portrait") << 150 << int(QPageSize::A4) << int(QPageLayout::Portrait);
}

void TestGridReport::previewShowsTheGrid()
{
    QFETCH(int, lots);
    QFETCH(int, paper);
    QFETCH(int, orientation);
    kit::ClientDataSet ds;
    makeLots(ds, lots);
    TQyxGrid grid;
    grid.setDataSet(&ds);
    grid.setColumns(lotGridColumns());
    TQyxGridReport report;
    report.paper = QPageSize::PageSizeId(paper);
    report.orientation = QPageLayout::Orientation(orientation);
    // The expected count comes from a PDF printer with the report's layout. It is later compared
    // with both the preview's pages and the PDF's pages.
    const int expected = pagesFor(report, grid.snapshot());
    QVERIFY(expected >= 1);
    if (lots > 100)
        QVERIFY(expected > 1);

    ModalHandler modals;
    int shownPages = 0;
    QPageLayout::Orientation shownOrientation = QPageLayout::Portrait;
    QPageSize::PageSizeId shownPaper = QPageSize::Custom;
    // The preview lays out its pages once it is painted: wait for them, note them and the paper, close it.
    modals.whileOpen<QPrintPreviewDialog>([&](QPrintPreviewDialog *dialog) {
        // Returns false while the preview widget is missing or has no pages yet. Once it has pages
        // it notes the pages, orientation and paper, rejects the dialog and returns true.
        auto *preview = dialog->findChild<QPrintPreviewWidget *>();
        if (!preview || preview->pageCount() == 0)
            return false;
        shownPages = preview->pageCount();
        shownOrientation = preview->orientation();
        shownPaper = dialog->printer()->pageLayout().pageSize().id();
        dialog->reject();
        return true;
    });
    report.preview(&grid, nullptr);
    // Exactly one dialog, the print preview, must have been handled during preview.
    QCOMPARE(modals.handled, QStringList{QStringLiteral("QPrintPreviewDialog")});
    QCOMPARE(shownPages, expected);
    QCOMPARE(int(shownOrientation), orientation);
    QCOMPARE(int(shownPaper), paper);

    // the PDF of the same grid has the same pages and shows its lots
    const QString pdf = pdfOf(report, grid.snapshot(), "grid");
    QCOMPARE(pdfPages(pdf), expected);
    // An empty set has no cell to look for. Otherwise the first cell of row 0 and the price of the
    // last lot must both appear.
    if (lots > 0) {
        const QString text = pdfText(pdf);
        QVERIFY(text.contains(grid.displayText(0, 0)));
        QVERIFY(text.contains(grid.displayText(lots - 1, 2)));
    }
}

void TestGridReport::printWithoutPrinterFails()
{
    // Skipped where a default printer exists, since print could then really print. Without a
    // printer, print must return false.
    if (!QPrinterInfo::defaultPrinter().isNull())
        QSKIP("this machine has a default printer");
    kit::ClientDataSet ds;
    makeLots(ds, 3);
    TQyxGrid grid;
    grid.setDataSet(&ds);
    grid.setColumns(lotGridColumns());
    QVERIFY(!TQyxGridReport().print(&grid));
}

QTEST_MAIN(TestGridReport)
#include "tst_gridreport.moc"
