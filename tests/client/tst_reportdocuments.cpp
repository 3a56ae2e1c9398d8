// The sold-supply report and the supply note written as PDF and read back with poppler's tools: texts and
// where they stand (pdftotext), colours of the rendered page (pdftoppm).
#include "pdfreadback.h"

#include "kit/clientdataset.h"
#include "platform/apppaths.h"
#include "printing/frmaanvoernota.h"
#include "printing/frmsupplysoldnota.h"

#include <QPainter>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// 72 points per inch divided by 25.4 mm per inch, about 2.835. Converts millimetre positions into
// the point coordinates of the PDF words.
constexpr double PointsPerMm = 72 / 25.4;
// The page margin. Positions below are given from the band's left edge, so this is added to get
// the distance from the page edge.
constexpr double MarginMm = 10;

struct Sale {
    QString buyer;
    int sold;
};

// A lot as the report shows it: delivered is the incoming count, and each sale becomes one record
// of the data set.
struct Lot {
    QString number;
    int delivered;
    QList<Sale> sales;
};

// Writes one record per sale and repeats the lot's fields on each record. The waybill number
// counts VB1, VB2, … afresh for each lot, and a lot with no sales adds no records.
void fillSales(kit::ClientDataSet &ds, const QList<Lot> &lots)
{
    using kit::FieldType;
    ds.setFieldDefs({{QStringLiteral("PARTIJ"), FieldType::String, 10},
                     {QStringLiteral("LEVERDATUM"), FieldType::DateTime},
                     {QStringLiteral("HALLOCATIE"), FieldType::String, 10},
                     {QStringLiteral("AANTALGELEVERD"), FieldType::Integer},
                     {QStringLiteral("CULTIVAR"), FieldType::String, 30},
                     {QStringLiteral("MAAT"), FieldType::String, 10},
                     {QStringLiteral("INHOUD"), FieldType::Integer},
                     {QStringLiteral("LEVERANCIER"), FieldType::String, 30},
                     {QStringLiteral("VERKOOPDATUM"), FieldType::DateTime},
                     {QStringLiteral("Koper"), FieldType::String, 20},
                     {QStringLiteral("VRACHTBRIEF"), FieldType::String, 12},
                     {QStringLiteral("AANTALGEKOCHT"), FieldType::Integer}});
    ds.createDataSet();
    const QDateTime delivered(QDate(2026, 3, 2), QTime(7, 30));
    for (const Lot &lot : lots) {
        for (int i = 0; i < lot.sales.size(); ++i) {
            // Looks each field up by name, so the names must match the field definitions exactly,
            // including Koper's mixed case.
            const auto set = [&ds](const char *name, const QVariant &v) {
                ds.fieldByName(QString::fromLatin1(name)).setValue(v);
            };
            ds.append();
            set("PARTIJ", lot.number);
            set("LEVERDATUM", delivered);
            set("HALLOCATIE", QStringLiteral("H12"));
            set("AANTALGELEVERD", lot.delivered);
            set("CULTIVAR", QStringLiteral("Apeldoorn"));
            set("MAAT", QStringLiteral("12/+"));
            set("INHOUD", 250);
            set("LEVERANCIER", QStringLiteral("Jansen"));
            set("VERKOOPDATUM", QDateTime(QDate(2026, 3, 9), QTime(10, 15)));
            set("Koper", lot.sales.at(i).buyer);
            set("VRACHTBRIEF", QStringLiteral("VB%1").arg(i + 1));
            set("AANTALGEKOCHT", lot.sales.at(i).sold);
            ds.post();
        }
    }
}

// Sorted by top, then left, so index 0 is the topmost word and, on a shared line, the leftmost.
// The checks that count positions from the start or end of a page rely on this order.
QList<Word> onPage(const QList<Word> &words, int page)
{
    QList<Word> found;
    for (const Word &w : words)
        if (w.page == page)
            found << w;
    std::sort(found.begin(), found.end(), [](const Word &a, const Word &b) {
        return a.box.top() < b.box.top() || (a.box.top() == b.box.top() && a.box.left() < b.box.left());
    });
    return found;
}

// Horizontal centre of the word in millimetres from the page's left edge.
double midMm(const Word &w)
{
    return w.box.center().x() / PointsPerMm;
}

// Two words count as one line when their vertical centres are less than 2 points (about 0.7 mm)
// apart.
bool sameLine(const Word &a, const Word &b)
{
    return qAbs(a.box.center().y() - b.box.center().y()) < 2;
}

// Numbers standing alone on their line between two positions in mm from the band's left edge: the sold-supply
// report's group footers.
QStringList stocks(const QList<Word> &words, int page = 0)
{
    QStringList found;
    for (const Word &w : words) {
        // The column runs from 151.8 to 175.3 mm from the page edge: the margin plus 141.8, plus a
        // further 23.5. A page of 0 means all pages.
        if ((page && w.page != page) || midMm(w) < MarginMm + 141.8 || midMm(w) > MarginMm + 141.8 + 23.5)
            continue;
        bool number = false;
        w.text.toInt(&number);
        // A number that shares its line with any other word on the same page is a detail cell, not
        // a footer, so it is skipped.
        const bool alone = std::none_of(words.begin(), words.end(), [&w](const Word &o) {
            return o.page == w.page && &o != &w && sameLine(o, w);
        });
        if (number && alone)
            found << w.text;
    }
    return found;
}

QStringList texts(const QList<Word> &words)
{
    QStringList t;
    for (const Word &w : words)
        t << w.text;
    return t;
}

// The installation data the supply note prints, with a 302 × 74 pure-blue logo so that the
// rendered page can be searched for its blue pixels.
TAuctionHouse auctionHouse()
{
    QImage logo(302, 74, QImage::Format_RGB32);
    logo.fill(QColor(0, 0, 255));
    QPainter p(&logo);
    p.setPen(Qt::white);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(44);
    f.setBold(true);
    p.setFont(f);
    p.drawText(logo.rect(), Qt::AlignCenter, QStringLiteral("MIRVEL"));
    // Painting must end before the image is copied into the result.
    p.end();
    TAuctionHouse house;
    house.logo = logo;
    house.addressLines = {QStringLiteral("Veilingweg 1"), QStringLiteral("2161 AB Lisse")};
    house.postalLines = {QStringLiteral("Postbus 100"), QStringLiteral("2160 AC Lisse")};
    house.telephone = QStringLiteral("0252-123456");
    house.fax = QStringLiteral("0252-654321");
    house.deliveryLines = {QStringLiteral("Hal 3, dock 7"), QStringLiteral("Bollenlaan 20"),
                           QStringLiteral("2161 AD Lisse")};
    return house;
}

// Lots of one grower; row i carries i * 3 boxes.
void fillNote(kit::ClientDataSet &ds, int rows)
{
    using kit::FieldType;
    ds.setFieldDefs({{QStringLiteral("usrBKD"), FieldType::String, 32},
                     {QStringLiteral("usrNAKT"), FieldType::String, 32},
                     {QStringLiteral("usrInitials"), FieldType::String, 20},
                     {QStringLiteral("usrName"), FieldType::String, 32},
                     {QStringLiteral("usrAddress"), FieldType::String, 32},
                     {QStringLiteral("usrHouseNumber"), FieldType::String, 10},
                     {QStringLiteral("usrPostcode"), FieldType::String, 10},
                     {QStringLiteral("usrLocation"), FieldType::String, 32},
                     {QStringLiteral("usrTelnr"), FieldType::String, 32},
                     {QStringLiteral("cltDescription"), FieldType::String, 50},
                     {QStringLiteral("szeDescription"), FieldType::String, 20},
                     {QStringLiteral("cndDescription"), FieldType::String, 70},
                     {QStringLiteral("splcertificaatnr"), FieldType::String, 32},
                     {QStringLiteral("embDescription"), FieldType::String, 20},
                     {QStringLiteral("splquality"), FieldType::String, 64},
                     {QStringLiteral("splBoxes"), FieldType::Integer},
                     {QStringLiteral("splBoxContent"), FieldType::Integer},
                     {QStringLiteral("splRest"), FieldType::Integer},
                     {QStringLiteral("splDeliverdate"), FieldType::DateTime}});
    ds.createDataSet();
    const QStringList cultivars{QStringLiteral("Apeldoorn"), QStringLiteral("Queen of Night"),
                                QStringLiteral("Pink Impression"), QStringLiteral("Golden Parade")};
    // Row i uses cultivars[i % 4]. Row 2 becomes "C2 Pink Impression", certificate 6A1002, quality
    // Q2 Goed, 6 boxes and rest 2, which the detail-row check reads back.
    for (int i = 1; i <= rows; ++i) {
        const auto set = [&ds](const char *name, const QVariant &v) {
            ds.fieldByName(QString::fromLatin1(name)).setValue(v);
        };
        ds.append();
        set("usrBKD", QStringLiteral("B-20417"));
        set("usrNAKT", QStringLiteral("N-5531"));
        set("usrInitials", QStringLiteral("J.P. "));
        set("usrName", QStringLiteral("Jansen"));
        set("usrAddress", QStringLiteral("Dorpsstraat"));
        set("usrHouseNumber", QStringLiteral("12a"));
        set("usrPostcode", QStringLiteral("1761 AB"));
        set("usrLocation", QStringLiteral("Anna Paulowna"));
        set("usrTelnr", QStringLiteral("0223-531234"));
        set("cltDescription", QStringLiteral("C%1 ").arg(i) + cultivars.at(i % cultivars.size()));
        set("szeDescription", QStringLiteral("12/+"));
        set("cndDescription", QStringLiteral("18, 24, 311"));
        set("splcertificaatnr", QStringLiteral("6A%1").arg(1000 + i));
        set("embDescription", QStringLiteral("Kist"));
        set("splquality", QStringLiteral("Q%1 Goed").arg(i));
        set("splBoxes", i * 3);
        set("splBoxContent", 250);
        set("splRest", i % 3);
        set("splDeliverdate", QDateTime(QDate(2026, 3, 9), QTime(6, 0)));
        ds.post();
    }
}

// Page `page` rendered at `dpi`.
QImage pageImage(const QString &pdf, int page, int dpi, const QString &prefix)
{
    bool ok = false;
    // -singlefile makes pdftoppm write prefix.png without a page suffix. When the run fails, a
    // null image is returned.
    run(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"), QStringLiteral("-singlefile"),
         QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), pdf,
         prefix},
        &ok);
    return ok ? QImage(prefix + QStringLiteral(".png")) : QImage();
}

} // namespace

class TestReportDocuments : public QObject {
    Q_OBJECT

    ReportFolder m_dir;

private slots:
    // Fails every test up front when any of the three poppler tools is not available.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        const QString missing = missingTools({"pdftotext", "pdftoppm", "pdfinfo"});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    void soldSupplyStock_data()
    {
        QTest::addColumn<int>("delivered");
        QTest::addColumn<QList<int>>("sold");
        QTest::addColumn<QString>("stock");
        // Stock is delivered minus everything sold: 10 − 4 − 3 = 3.
        QTest::newRow("two sales") << 10 << QList<int>{4, 3} << QStringLiteral("3");
        // A sale of 0 is still a record but must print no line and leave the stock unchanged: 10 −
        // 4 − 0 − 3 = 3.
        QTest::newRow("a sale of nothing") << 10 << QList<int>{4, 0, 3} << QStringLiteral("3");
        QTest::newRow("only nothing") << 8 << QList<int>{0} << QStringLiteral("8");
        QTest::newRow("sold out") << 5 << QList<int>{5} << QStringLiteral("0");
    }

    // One lot: a line per sale of more than nothing, the stock after them in the group footer.
    void soldSupplyStock()
    {
        QFETCH(int, delivered);
        QFETCH(QList<int>, sold);
        QFETCH(QString, stock);
        Lot lot{QStringLiteral("104711"), delivered, {}};
        QStringList printed;
        // Buyers are named K1, K2, …; printed holds only those whose sale was above 0, in data
        // order.
        for (int i = 0; i < sold.size(); ++i) {
            lot.sales << Sale{QStringLiteral("K%1").arg(i + 1), sold.at(i)};
            if (sold.at(i) > 0)
                printed << lot.sales.last().buyer;
        }
        kit::ClientDataSet ds;
        fillSales(ds, {lot});
        TfrmSupplySoldNota report;
        const QString file = m_dir.pdf(QStringLiteral("sold"));
        QVERIFY(report.PrintToPdf(file, ds));
        QCOMPARE(pdfPages(file), 1);
        const QList<Word> words = onPage(pdfWords(file), 1);
        QStringList buyers;
        // Buyer words are exactly two characters long and start with K, which keeps other words
        // out of the list.
        for (const Word &w : words)
            if (w.text.startsWith(u'K') && w.text.size() == 2)
                buyers << w.text;
        QCOMPARE(buyers, printed);
        // Exactly one number stands alone in the footer column, and it is the lot's stock.
        QCOMPARE(stocks(words), QStringList{stock});

        const QString text = pdfText(file);
        QVERIFY(text.contains(QLatin1String("VERKOCHTE AANVOER")));
        // The lot's group header lists lot number, delivery date, hall location and delivered
        // count in that order.
        QVERIFY(text.contains(
            QRegularExpression(R"(104711\s+02-03-2026\s+H12\s+)" + QString::number(delivered))));
        for (int i = 0; i < sold.size(); ++i) {
            const QRegularExpression line(
                QStringLiteral(R"(09-03-2026\s+K%1\s+VB%1\s+%2\n)").arg(i + 1).arg(sold.at(i)));
            // The sale line must appear exactly when something was sold.
            QCOMPARE(text.contains(line), sold.at(i) > 0);
        }
    }

    // Enough lots for three pages: every page after the first starts with a lot's header, a lot split over
    // two pages keeps its stock, and every page has its footer with its number.
    void soldSupplyOverPages()
    {
        QList<Lot> lots;
        QStringList expected;
        for (int l = 1; l <= 5; ++l) {
            // Lot l delivers 50 + 7l boxes and has 20 sales of 2, except sale 10 which sells 0, so
            // 38 are sold. For l = 1 the stock is 57 − 38 = 19.
            Lot lot{QString::number(200000 + l), 50 + 7 * l, {}};
            for (int s = 1; s <= 20; ++s)
                lot.sales << Sale{QStringLiteral("L%1S%2").arg(l).arg(s), s == 10 ? 0 : 2};
            expected << QString::number(lot.delivered - 19 * 2);
            lots << lot;
        }
        kit::ClientDataSet ds;
        fillSales(ds, lots);
        TfrmSupplySoldNota report;
        const QString file = m_dir.pdf(QStringLiteral("sold-pages"));
        QVERIFY(report.PrintToPdf(file, ds));
        const int pages = pdfPages(file);
        QCOMPARE(pages, 3);
        const QList<Word> all = pdfWords(file);
        // One stock per lot, in lot order over all pages, so a lot split across pages still shows
        // its stock only once.
        QCOMPARE(stocks(all), expected);

        bool split = false;
        for (int page = 1; page <= pages; ++page) {
            const QList<Word> words = onPage(all, page);
            QVERIFY(!words.isEmpty());
            // Below the page header's title: the group header's captions.
            QCOMPARE(words.at(0).text, QStringLiteral("VERKOCHTE"));
            QCOMPARE(words.at(2).text, QStringLiteral("Partij"));
            // Caption, date, time, caption, number.
            const QStringList footer = texts(words.mid(words.size() - 6));
            QCOMPARE(footer.mid(0, 2),
                     (QStringList{QStringLiteral("Tijdstip"), QStringLiteral("afdrukken")}));
            QVERIFY2(QDate::fromString(footer.at(2), QStringLiteral("dd-MM-yyyy")).isValid(),
                     qPrintable(footer.at(2)));
            QCOMPARE(footer.mid(4), (QStringList{QStringLiteral("Pagina"), QString::number(page)}));
            // (297 − 10 − 5.8) mm = 281.2 mm, about 797.1 points, so the page's last word must lie
            // in its bottom strip.
            QVERIFY(words.last().box.top() > (297 - MarginMm - 5.8) * PointsPerMm);
            if (page > 1) {
                // Sales of the lot at the top of this page were also printed on the page before.
                const QRegularExpression sale(QStringLiteral(R"(^L\d+S\d+$)"));
                const Word first = *std::find_if(words.begin(), words.end(), [&sale](const Word &w) {
                    return sale.match(w.text).hasMatch();
                });
                // "L3S7" cut at the first S gives "L3", the lot of that sale.
                const QString lot = first.text.section(u'S', 0, 0);
                const QList<Word> before = onPage(all, page - 1);
                split |= std::any_of(before.begin(), before.end(),
                                     [&lot](const Word &w) { return w.text.startsWith(lot + u'S'); });
            }
        }
        // At least one lot must run over a page break.
        QVERIFY(split);
        // Sale 10 of each lot sold nothing, so it never prints.
        QVERIFY(!pdfText(file).contains(QLatin1String("L1S10")));
    }

    // Ten lots: seven on the first page, three on the second, each page with its own box total.
    void supplyNoteOverPages()
    {
        kit::ClientDataSet ds;
        fillNote(ds, 10);
        // The cursor is put in the middle so that the check afterward shows printing brings it
        // back.
        ds.setRecNo(4);
        TfrmAanvoerNota note(auctionHouse());
        const QString file = m_dir.pdf(QStringLiteral("note"));
        QVERIFY(note.PrintToPdf(file, ds));
        QCOMPARE(pdfPages(file), 2);
        QCOMPARE(ds.recNo(), 4);
        // 842 × 595 points is A4 in landscape.
        QCOMPARE(pdfPageSize(file).toSize(), QSize(842, 595));

        const QList<Word> all = pdfWords(file);
        // Page 1 holds rows 1 to 7, page 2 rows 8 to 10.
        const QList<int> firstRow{1, 8};
        const QList<int> lastRow{7, 10};
        for (int page = 1; page <= 2; ++page) {
            const QList<Word> words = onPage(all, page);
            int total = 0;
            QStringList lots;
            for (const Word &w : words)
                if (w.text.startsWith(u'C') && w.text.mid(1).toInt() > 0)
                    lots << w.text;
            QStringList expected;
            for (int i = firstRow.at(page - 1); i <= lastRow.at(page - 1); ++i) {
                expected << QStringLiteral("C%1").arg(i);
                // Row i carries 3i boxes, so the totals are 3 × 28 = 84 on page 1 and 3 × 27 = 81
                // on page 2.
                total += 3 * i;
            }
            QCOMPARE(lots, expected);
            const auto caption = std::find_if(
                words.begin(), words.end(), [](const Word &w) { return w.text == QLatin1String("Totaal"); });
            QVERIFY(caption != words.end());
            QStringList onLine;
            for (const Word &w : words)
                if (sameLine(w, *caption) && midMm(w) > MarginMm + 192.9)
                    onLine << w.text;
            QCOMPARE(onLine, QStringList{QString::number(total)});
            // The caption ends at 188.6 mm, the total at 220.7 mm from the frame's left edge.
            const Word totalWord = *std::find_if(words.begin(), words.end(), [&](const Word &w) {
                return w.text == QString::number(total) && sameLine(w, *caption);
            });
            QVERIFY(qAbs(totalWord.box.right() / PointsPerMm - MarginMm - 220.7) < 1);

            // Each page repeats the grower block, the title and the delivery-address heading.
            const QString text = pdfText(file, page, page);
            QVERIFY(text.contains(QRegularExpression(R"(BKD nr\.\s+B-20417)")));
            QVERIFY(text.contains(QRegularExpression(R"(NAKT nr\.\s+N-5531)")));
            QVERIFY(text.contains(QRegularExpression(R"(Naam\s+J\.P\. Jansen\s)")));
            QVERIFY(text.contains(QRegularExpression(R"(Adres\s+Dorpsstraat 12a\s)")));
            QVERIFY(text.contains(QRegularExpression(R"(Woonplaats\s+1761 AB Anna Paulowna\s)")));
            QVERIFY(text.contains(QRegularExpression(R"(Telefoonnr\.\s+0223-531234)")));
            QVERIFY(text.contains(QRegularExpression(R"(Leveringsdatum\s+09-03-2026)")));
            QVERIFY(text.contains(QLatin1String("AANVOERNOTA")));
            QVERIFY(text.contains(QLatin1String("Leveradres:")));
        }
        // A detail row reads from the left in its columns.
        QVERIFY(
            pdfText(file, 1, 1)
                .contains(QRegularExpression(
                    R"(C2 Pink Impression\s+12/\+\s+18, 24, 311\s+6A1002\s+Kist\s+6\s+250\s+2\n\s*Q2 Goed)")));
    }

    // The legend of condition codes stands whole inside its box.
    void supplyNoteLegend()
    {
        kit::ClientDataSet ds;
        fillNote(ds, 1);
        TfrmAanvoerNota note(auctionHouse());
        const QString file = m_dir.pdf(QStringLiteral("legend"));
        QVERIFY(note.PrintToPdf(file, ds));
        const QString text = pdfText(file).simplified();
        // Each legend line must appear whole in the page text once whitespace is simplified.
        for (const QString &line : TfrmAanvoerNota::LegendLeft() + TfrmAanvoerNota::LegendRight())
            QVERIFY2(text.contains(line.simplified()), qPrintable(line));

        // The legend box is 118.8 × 52.9 mm, offset 154.5 mm right and 9.5 mm down past the
        // margin, converted to points.
        const QRectF box(QPointF(MarginMm + 154.5, MarginMm + 9.5) * PointsPerMm,
                         QSizeF(118.8, 52.9) * PointsPerMm);
        const QList<Word> words = pdfWords(file);
        int inside = 0;
        // Any word touching the box must lie fully inside it. The count below then shows that no
        // legend word is missing or has spilled outside.
        for (const Word &w : words) {
            if (!box.intersects(w.box))
                continue;
            QVERIFY2(box.contains(w.box), qPrintable(w.text));
            ++inside;
        }
        int expected = 0;
        for (const QString &line : TfrmAanvoerNota::LegendLeft() + TfrmAanvoerNota::LegendRight())
            expected += line.split(u' ', Qt::SkipEmptyParts).size();
        QCOMPARE(inside, expected);
        // The logo (blue) is on the page.
        QVERIFY(pixelsOf(file, m_dir.filePath(QStringLiteral("legend")), QColor(0, 0, 255)) > 20);
    }

    // Rows shade white, grey, white, ... from the first row of every rendering, across the page break.
    void supplyNoteShading()
    {
        kit::ClientDataSet ds;
        fillNote(ds, 10);
        TfrmAanvoerNota note(auctionHouse());
        const QColor grey(0xDD, 0xDD, 0xDD);
        QList<QList<bool>> renderings;
        // The same note is rendered twice, so the shading must restart with every rendering and
        // not carry on from the previous one.
        for (int rendering = 0; rendering < 2; ++rendering) {
            const QString file = m_dir.pdf(QStringLiteral("shading%1").arg(rendering));
            QVERIFY(note.PrintToPdf(file, ds));
            QVERIFY(pixelsOf(file, m_dir.filePath(QStringLiteral("shading-count")), grey) > 0);
            QList<bool> shaded;
            for (int page = 1; page <= 2; ++page) {
                // At 72 dpi one pixel is one point.
                const int dpi = 72;
                const QImage image =
                    pageImage(file, page, dpi, m_dir.filePath(QStringLiteral("shading%1").arg(page)));
                QVERIFY(!image.isNull());
                const int rows = page == 1 ? 7 : 3;
                for (int row = 0; row < rows; ++row) {
                    // Near the foot of the row, right of its texts.
                    const QPointF mm(MarginMm + 275, MarginMm + 72.8 + row * 12.7 + 11.5);
                    const QColor c = image.pixelColor((mm * dpi / 25.4).toPoint());
                    // Only pure grey or pure white is accepted, so the sample point must miss
                    // every text and rule line.
                    QVERIFY2(c == grey || c == QColor(Qt::white), qPrintable(c.name()));
                    shaded << (c == grey);
                }
            }
            renderings << shaded;
        }
        // Page 2 starts grey because row 8 continues the alternation across the break.
        const QList<bool> expected{false, true, false, true, false, true, false, true, false, true};
        QCOMPARE(renderings.at(0), expected);
        QCOMPARE(renderings.at(1), expected);
    }

    // The installation data as the server settings hold them; the logo only as a file of the program's
    // folder.
    void auctionHouseFromSettings_data()
    {
        QTest::addColumn<QString>("logo");
        QTest::addColumn<bool>("hasLogo");
        QTest::newRow("logo in the program folder") << QStringLiteral("logo.png") << true;
        QTest::newRow("no logo") << QString() << false;
        QTest::newRow("missing file") << QStringLiteral("other.png") << false;
        QTest::newRow("path outside the folder") << QStringLiteral("../logo.png") << false;
    }
    void auctionHouseFromSettings()
    {
        QFETCH(QString, logo);
        QFETCH(bool, hasLogo);
        QTemporaryDir root; // the program's folder below it, a logo in both
        const QString program = root.filePath(QStringLiteral("program"));
        QVERIFY(QDir().mkpath(program));
        // A logo also lies in the parent folder, so "../logo.png" would find a real file.
        // Expecting no logo shows that paths leaving the program's folder are refused.
        QVERIFY(auctionHouse().logo.save(root.filePath(QStringLiteral("logo.png"))));
        QVERIFY(auctionHouse().logo.save(program + QStringLiteral("/logo.png")));
        AppPaths::setAppDir(program);
        const QHash<QString, QString> settings{
            {QStringLiteral("ADRES_KVZ"), QStringLiteral("Veilingweg 1")},
            {QStringLiteral("LOCATIE_KVZ"), QStringLiteral("2161 AA LISSE ")},
            {QStringLiteral("POSTADRES_KVZ"), QStringLiteral("Postbus 100")},
            {QStringLiteral("TEL_KVZ"), QStringLiteral("0252-417700")},
            {QStringLiteral("LEVERADRES_KVZ"), QStringLiteral("Hal 3, dock 7|Bollenlaan 20||2161 AD LISSE")},
            {QStringLiteral("LOGO_KVZ"), logo}};
        const TAuctionHouse house =
            AuctionHouseFromSettings([&settings](const QString &name) { return settings.value(name); });
        // Reset before the checks, because a failing QCOMPARE returns at once and would otherwise
        // leave the application folder pointing into the deleted temporary folder.
        AppPaths::setAppDir({});
        QCOMPARE(house.addressLines, (QStringList{"Veilingweg 1", "2161 AA LISSE"}));
        QCOMPARE(house.postalLines, QStringList{"Postbus 100"});
        QCOMPARE(house.telephone, QStringLiteral("0252-417700"));
        // No fax setting is given, so the fax stays empty.
        QVERIFY(house.fax.isEmpty());
        QCOMPARE(house.deliveryLines, (QStringList{"Hal 3, dock 7", "Bollenlaan 20", "2161 AD LISSE"}));
        QCOMPARE(!house.logo.isNull(), hasLogo);
    }
};

QTEST_MAIN(TestReportDocuments)
#include "tst_reportdocuments.moc"
