// The ticket preview as the eye on the printer's command text: each ticket kind BuildTicket makes is drawn,
// saved as PNG and read back by zbarimg (the barcode) and by its pixels (where the texts stand); commands
// the preview cannot draw; the code page read back; the preview dialog driven by its keys.
#include "ticketsamples.h"

#include "printing/frmticketpreview.h"
#include "printing/qyxbonnenprinter.h"
#include "printing/rawqueue.h"
#include "printing/ticketpreview.h"
#include "toolkit/qyxtitlepanel.h"

#include <QLabel>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <stdexcept>

namespace {

// Eight dots per millimetre: the 100 mm by 72 mm print area becomes the 800 by 576 image checked
// below, and inked converts its areas with the same factor.
constexpr double DotsPerMm = 8;

// The values in BuildTicket's order: Partij, CertificaatNr, Cultivar, Maat, KwekerNr, Naam, Adres,
// FustInhoud, Gewas, BKDNr.
QByteArray entryTicket(const QStringList &v)
{
    // The values go to the entry layout's BuildTicket unchanged, so the preview draws the same
    // command text the printer would be sent.
    TQyxBonnenPrinter printer;
    SetSupplyEntryTicketLayout(printer);
    return printer.BuildTicket(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
}

// Whether any pixel in the area (tenths of a millimetre) is dark.
bool inked(const QImage &image, const QRect &area)
{
    // Areas are in tenths of a millimetre, so the scale is 0.8 pixels per tenth; for example
    // QRect(400, 115, 35, 40) becomes pixels (320, 92, 28, 32).
    const double scale = DotsPerMm / 10;
    const QRect pixels(qRound(area.x() * scale), qRound(area.y() * scale), qRound(area.width() * scale),
                       qRound(area.height() * scale));
    // The loop includes bottom() and right(), which QRect puts at top + height - 1 and left +
    // width - 1. The widest blank area, QRect(0, 60, 1000, 660), reaches x 799 and y 575, the last
    // column and row of the image.
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        for (int x = pixels.left(); x <= pixels.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return true;
    // An empty area, or one where every pixel has a grey value of 128 or more, counts as blank.
    return false;
}

} // namespace

class TestTicketPreview : public QObject {
    Q_OBJECT
    QTemporaryDir dir;
    // Stays empty when zbarimg is not on the PATH, and ticketAsPrinted then skips.
    QString zbarimg;

    // What zbarimg reads in the PNG, one symbol a line; "" when it finds none.
    QString readBarcodes(const QImage &image, const QString &name)
    {
        // The PNG stays in the temporary dir until the test object is destroyed, so the file can
        // still be inspected while the test runs.
        const QString path = dir.filePath(name + QStringLiteral(".png"));
        // These markers are never an expected barcode, so a failure to save or to run shows up as
        // a QCOMPARE mismatch rather than as a false pass.
        if (!image.save(path))
            return QStringLiteral("<not saved>");
        QProcess process;
        // --raw prints only the decoded data, without the symbology prefix, and -q suppresses the
        // status lines.
        process.start(zbarimg, {QStringLiteral("--raw"), QStringLiteral("-q"), path});
        if (!process.waitForFinished(30000))
            return QStringLiteral("<zbarimg did not finish>");
        // trimmed() drops the trailing newline. With no symbol found the output is empty, which
        // compares equal to the QString() of the rows without bars.
        return QString::fromLatin1(process.readAllStandardOutput()).trimmed();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
    }

    void ticketAsPrinted_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("barcode"); // "" for none
        QTest::addColumn<QRect>("ink");       // must carry ink
        QTest::addColumn<QRect>("blank");     // must stay white

        // The rectangles are in tenths of a millimetre from the top left. The blank strip at 23.5
        // mm is the area under the bars.
        QTest::newRow("lot 7: barcode 0007, 7 large beside it, nothing under the bars")
            << TicketSamples::lot7() << QStringLiteral("0007") << QRect(400, 115, 35, 40)
            << QRect(50, 235, 300, 25);
        QTest::newRow("rest ticket of lot 12345 in Windows-1252: the rest line, right side blank")
            << TicketSamples::restOfLot12345() << QStringLiteral("12345") << QRect(250, 420, 150, 20)
            << QRect(700, 100, 290, 550);
        // QString() as the barcode means zbarimg must read no symbol at all.
        QTest::newRow("number ticket: the text large, no bars")
            << QStringList{"ZIE LIJST 3", "", "", "12/+", "", "JANSEN", "DORPSSTRAAT 1", "250", "TULP", ""}
            << QString() << QRect(50, 115, 100, 40) << QRect(50, 50, 300, 45);
        // The blank area covers the full 100 mm width from 6 mm down to the 72 mm edge, so any ink
        // below the title fails.
        QTest::newRow("EINDE PARTIJ: one tall line at the title, nothing else")
            << QStringList{"", "NL-0815", "TULIPA", "12/+", "1001", "JANSEN", "", "", "TULP", ""} << QString()
            << QRect(50, 5, 200, 25) << QRect(0, 60, 1000, 660);
    }
    void ticketAsPrinted()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, barcode);
        QFETCH(QRect, ink);
        QFETCH(QRect, blank);
        if (zbarimg.isEmpty())
            QSKIP("zbarimg (zbar-tools) is not installed");

        const QImage image = RenderTicketPreview(entryTicket(values), "WINDOWS-1252", DotsPerMm);
        // {D0720,1000,0720|}: 100 mm print width, 72 mm print length.
        QCOMPARE(image.size(), QSize(800, 576));
        // The first twelve characters of each row's data tag are distinct, so every row writes its
        // own PNG.
        QCOMPARE(readBarcodes(image, QString::fromLatin1(QTest::currentDataTag()).left(12)), barcode);
        QVERIFY(inked(image, ink));
        QVERIFY(!inked(image, blank));
    }

    void unpreviewableTicketThrows_data()
    {
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("codePage");

        // A valid size command. Each row after the first breaks exactly one thing; the first row
        // keeps the command valid and gives a bad code page instead.
        const QByteArray size = "{D0720,1000,0720|}";
        QTest::newRow("unknown code page") << size << QByteArray("NO-SUCH-PAGE");
        QTest::newRow("text before the size")
            << QByteArray("{PC000;0050,0030,1,1,A,00,B=X|}" + size) << QByteArray("WINDOWS-1252");
        QTest::newRow("letter in a coordinate")
            << QByteArray(size + "{PC000;00x0,0030,1,1,A,00,B=X|}") << QByteArray("WINDOWS-1252");
        QTest::newRow("data for a field without format")
            << QByteArray(size + "{RC001;X|}") << QByteArray("WINDOWS-1252");
        QTest::newRow("barcode type 5")
            << QByteArray(size + "{XB01;0050,0080,5,1,02,02,06,06,02,0,0150=0007|}")
            << QByteArray("WINDOWS-1252");
        // This row differs from the underscore row only in the fourth field of the barcode, 3 here
        // where the underscore row has 1, so the rejection rests on that field.
        QTest::newRow("check digit added by the printer")
            << QByteArray(size + "{XB01;0050,0080,3,3,02,02,06,06,02,0,0150=0007|}")
            << QByteArray("WINDOWS-1252");
        QTest::newRow("underscore outside Code 39")
            << QByteArray(size + "{XB01;0050,0080,3,1,02,02,06,06,02,0,0150=00_7|}")
            << QByteArray("WINDOWS-1252");
    }
    void unpreviewableTicketThrows()
    {
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, codePage);
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, RenderTicketPreview(command, codePage));
    }

    void decodeReadsTheCodePage_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<QString>("text");
        // The two code pages encode the euro sign at different bytes yet give the same text, which
        // shows the code page given is the one used.
        QTest::newRow("Windows-1252")
            << QByteArray("T\xCATE \x80") << QByteArray("WINDOWS-1252") << QString::fromUtf8("TÊTE €");
        QTest::newRow("ISO-8859-15") << QByteArray("T\xCATE \xA4") << QByteArray("ISO-8859-15")
                                     << QString::fromUtf8("TÊTE €");
        QTest::newRow("byte Windows-1252 leaves undefined")
            << QByteArray("\x81"
                          "A")
            << QByteArray("WINDOWS-1252") << QStringLiteral("?A");
    }
    void decodeReadsTheCodePage()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QByteArray, codePage);
        QFETCH(QString, text);
        QCOMPARE(DecodeFromPrinter(bytes, codePage), text);
    }

    void dialogShowsTheTicketAndCloses_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("F12") << int(Qt::Key_F12);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void dialogShowsTheTicketAndCloses()
    {
        QFETCH(int, key);
        const QImage image =
            RenderTicketPreview(entryTicket(TicketSamples::lot7()), "WINDOWS-1252", DotsPerMm);
        TfrmTicketPreview dialog(image);
        QCOMPARE(dialog.pnlTitle()->caption(), QStringLiteral("VOORBEELD LABEL"));
        // The pixmap is converted back to the rendered image's format, so the comparison does not
        // fail on the image format alone.
        QCOMPARE(dialog.imgTicket()->pixmap().toImage().convertToFormat(image.format()), image);
        dialog.show();
        dialog.activateWindow();
        // The key click below reaches the dialog only once its window is active.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // GROVIQ_SCREENS names a folder for the screenshot of the documentation.
        const QString screens = qEnvironmentVariable("GROVIQ_SCREENS");
        // The screenshot is saved only on the F12 row, so it is written once per run.
        if (!screens.isEmpty() && key == Qt::Key_F12)
            QVERIFY(dialog.grab().save(screens + QStringLiteral("/ticket-preview.png")));
        QTest::keyClick(&dialog, Qt::Key(key));
        QVERIFY(dialog.isHidden());
        // Both F12 and Esc must hide the dialog with the result Accepted.
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
    }
};

QTEST_MAIN(TestTicketPreview)
#include "tst_ticketpreview.moc"
