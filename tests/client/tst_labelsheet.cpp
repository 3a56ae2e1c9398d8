// The label sheet: eight labels on A4, cleared and filled as supply entry does, written as PDF and read back
// with pdftotext (texts and where they are) and zbarimg (every barcode).
#include "pdfreadback.h"

#include "printing/frmlabelreport.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// PostScript points per millimetre (72 per inch, 25.4 mm per inch); it turns pdftotext's word
// boxes, given in points, into millimetres.
constexpr double PointsPerMm = 72 / 25.4;

// Several values carry blanks at their ends, so FillLabel's trimming is tested too: Partij " 4711
// " reads back as "4711", and CertificaatNr "6A1234 " as "CERT. NR. 6A1234".
TLabelValues lot(const QString &number)
{
    TLabelValues v;
    v.Partij = QStringLiteral(" ") + number + QStringLiteral(" ");
    v.CertificaatNr = QStringLiteral("6A1234 ");
    v.Cultivar = QStringLiteral("Apeldoorn");
    v.Maat = QStringLiteral("12/+");
    v.KwekerNr = QStringLiteral("1001");
    v.Naam = QStringLiteral("JANSEN, J.P.");
    v.Adres = QStringLiteral("DORPSSTRAAT 12");
    v.Emballage = QStringLiteral("KIST ");
    v.FustInhoud = QStringLiteral(" 250");
    v.Gewas = QStringLiteral("TULP");
    v.BKDNr = QStringLiteral("BKD-77");
    return v;
}

} // namespace

class TestLabelSheet : public QObject {
    Q_OBJECT

    ReportFolder m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The read-back uses these external programs; a non-empty result names the absent ones and
        // fails the test case at its start.
        const QString missing = missingTools({"pdftotext", "pdftoppm", "zbarimg"});
        QVERIFY2(missing.isEmpty(), qPrintable(missing));
    }

    void clearKeepsOnlyTheFirstLabelsCaptions()
    {
        TfrmLabelReport sheet;
        // Label 5 is filled before the clear, so the test shows that ClearLabelSheet blanks
        // written content and not only an untouched sheet.
        sheet.FillLabel(5, lot(QStringLiteral("4711")));
        sheet.ClearLabelSheet();
        QCOMPARE(sheet.Text(QStringLiteral("lblTxtGewas1")), QStringLiteral("Gewas:"));
        QCOMPARE(sheet.Text(QStringLiteral("lblTxtEGKwaliteit1")),
                 QStringLiteral("EG - KWALITEIT / EG-PLANTENPASPOORT, NL / BKD-/NAKT"));
        // After a clear, only label 1 keeps its captions; labels 2 to 8 lose even their fixed
        // texts such as Gewas: and the quality line.
        for (const char *name : {"lblTxtGewas5", "lblTxtBKDRegNr5", "lblTxtEGKwaliteit5", "lblPartij5",
                                 "lblBarcode5", "lblFust5", "lblTxtCultivar2", "lblTxtAdres8"})
            QVERIFY2(sheet.Text(QString::fromLatin1(name)).isEmpty(), name);

        sheet.FillLabel(5, lot(QStringLiteral("4711")));
        QCOMPARE(sheet.Text(QStringLiteral("lblBarcode5")), QStringLiteral("*4711*"));
        QCOMPARE(sheet.Text(QStringLiteral("lblPartij5")), QStringLiteral("4711"));
        QCOMPARE(sheet.Text(QStringLiteral("lblCertificaat5")), QStringLiteral("CERT. NR. 6A1234"));
        // Emballage and FustInhoud are joined into one text, with a dash between them.
        QCOMPARE(sheet.Text(QStringLiteral("lblFust5")), QStringLiteral("KIST  -  250"));
        QCOMPARE(sheet.Text(QStringLiteral("lblTxtBKDRegNr5")), QStringLiteral("BKD reg. nr."));
        QCOMPARE(sheet.Text(QStringLiteral("lblTxtEGKwaliteit5")),
                 sheet.Text(QStringLiteral("lblTxtEGKwaliteit1")));
        // Filling a label restores only that label's captions; label 6, next to it, stays blank.
        QVERIFY(sheet.Text(QStringLiteral("lblTxtGewas6")).isEmpty());
    }

    // Eight lots on one page: every barcode reads back as its lot number, and each lot number stands in its
    // own column and row.
    void fullSheetReadsBack()
    {
        TfrmLabelReport sheet;
        sheet.ClearLabelSheet();
        // Lot numbers from one to six digits, so barcodes of different widths share the page.
        const QStringList lots{"7", "12345", "100001", "23", "98765", "555", "4242", "31337"};
        for (int i = 0; i < lots.size(); ++i)
            sheet.FillLabel(i + 1, lot(lots.at(i)));
        const QString file = m_dir.pdf(QStringLiteral("full"));
        QVERIFY(sheet.PrintSheetToPdf(file));
        QCOMPARE(pdfPages(file), 1);
        // 595 by 842 points is A4.
        QCOMPARE(pdfPageSize(file).toSize(), QSize(595, 842));
        QStringList expected = lots;
        // Compared as a sorted list, so the expected barcodes do not depend on the order in which
        // they are found on the page.
        std::sort(expected.begin(), expected.end());
        QCOMPARE(pdfBarcodes(file, 1, m_dir.filePath(QStringLiteral("full")), QSize(2, 4)), expected);

        const QList<Word> words = pdfWords(file);
        for (int i = 0; i < lots.size(); ++i) {
            const QList<Word> found = wordsNamed(words, lots.at(i));
            QVERIFY2(!found.isEmpty(), qPrintable(lots.at(i)));
            // Page margin 10 mm, the label's origin and the lot number's offset in it.
            const double x = 10 + (i % 2 == 0 ? 1.1 + 48.7 : 102.7 + 47.6);
            const double y = 10 + QList<double>{0, 67.7, 135.5, 207.4}.at(i / 2) + 4.5;
            const QRectF box = found.first().box;
            // The word box must lie within 1.5 mm of the expected left edge and within 4 mm of the
            // expected top.
            QVERIFY2(qAbs(box.left() / PointsPerMm - x) < 1.5, qPrintable(lots.at(i)));
            QVERIFY2(qAbs(box.top() / PointsPerMm - y) < 4, qPrintable(lots.at(i)));
        }
        // Captions print once per filled label, so a full sheet shows each one eight times.
        QCOMPARE(wordsNamed(words, QStringLiteral("Gewas:")).size(), 8);
        QCOMPARE(wordsNamed(words, QStringLiteral("EG-PLANTENPASPOORT,")).size(), 8);
    }

    void oneLotLeavesSevenBlankLabels()
    {
        TfrmLabelReport sheet;
        sheet.ClearLabelSheet();
        sheet.FillLabel(1, lot(QStringLiteral("4711")));
        const QString file = m_dir.pdf(QStringLiteral("one"));
        QVERIFY(sheet.PrintSheetToPdf(file));
        QCOMPARE(pdfBarcodes(file, 1, m_dir.filePath(QStringLiteral("one"))), QStringList{"4711"});
        const QList<Word> words = pdfWords(file);
        // With one lot filled, each caption prints once: the cleared labels 2 to 8 put no text on
        // the page.
        QCOMPARE(wordsNamed(words, QStringLiteral("Gewas:")).size(), 1);
        QCOMPARE(wordsNamed(words, QStringLiteral("Apeldoorn")).size(), 1);
        QCOMPARE(wordsNamed(words, QStringLiteral("EG-PLANTENPASPOORT,")).size(), 1);
    }
};

QTEST_MAIN(TestLabelSheet)
#include "tst_labelsheet.moc"
