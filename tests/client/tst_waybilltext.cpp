// The waybill text of the matrix printer: fixed-width fields, line pairs, headers and pagination compared
// with golden pages (CRLF lines, form feeds, Windows-1252), and the whole document as one raw job on a
// private cupsd.
#include "locallog.h"
#include "spooledqueue.h"

#include "platform/apppaths.h"
#include "printing/rawqueue.h"
#include "printing/waybilltext.h"
#include "toolkit/errorlog.h"

#include <QTest>

namespace {

// Looks the file up under golden/waybills next to the test sources. A file that is missing or
// can't be opened gives an empty array, which goldenPages rejects by name before comparing.
QByteArray Golden(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("golden/waybills/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Golden pages are stored as Windows-1252 bytes, so the document text is encoded the same way
// before a byte-for-byte compare.
QByteArray Cp1252(const QString &text)
{
    return EncodeForPrinter(text, "WINDOWS-1252");
}

// Every field is filled except the delivery address, which is blank, and the delivery postcode,
// which is null. The buyer header shows which value is printed in each place: KOPERSWEG 77 for the
// address, SASSENHEIM, 2201 ZZ for the postcode, and 071-5551234.
TWaybillHeader Header()
{
    TWaybillHeader h;
    h.usrName = QStringLiteral("JANSEN");
    h.usrInitials = QStringLiteral("J.P.");
    h.usrAddress = QStringLiteral("DORPSSTRAAT 12");
    h.usrLocation = QStringLiteral("LISSE");
    h.usrPostcode = QStringLiteral("2161 AB");
    h.usrTelnr = QStringLiteral("0252-123456");
    h.ADRES_KVZ = QStringLiteral("VEILINGWEG 1");
    h.LOCATIE_KVZ = QStringLiteral("2160 AA  LISSE");
    h.TEL_KVZ = QStringLiteral("0252-999999");
    h.trpName = QStringLiteral("VAN DER VLIET TRANSPORT");
    h.locDescription = QStringLiteral("hal noord");
    h.locAddress = QStringLiteral("bollenlaan 3");
    h.locLocation = QStringLiteral("hillegom");
    h.locTelNumber = QStringLiteral("0252-777777");
    h.usrDeliveryAddress = QStringLiteral("  "); // blank: DADDRESS is printed
    h.usrDeliveryLocation = QStringLiteral("SASSENHEIM");
    h.usrDeliveryPostcode = QString();
    h.usrDeliveryTelnumber = QStringLiteral("071-5551234");
    h.DADDRESS = QStringLiteral("KOPERSWEG 77");
    h.DCITY = QStringLiteral("NOORDWIJK");
    h.DPOSTCODE = QStringLiteral("2201 ZZ");
    h.DTEL = QStringLiteral("071-0000000");
    h.WaybillNumber = QStringLiteral("2026004711");
    // A fixed date keeps the golden pages stable from run to run.
    h.Date = QDate(2026, 12, 13);
    return h;
}

// Rows differ only in ID and box count. The ID is 1000 + i, so Row(3) is "1003". Boxes is i % 7 +
// 1, so Row(1) has 2 boxes, Row(4) has 5 and Row(7) has 1.
TWaybillRow Row(int i)
{
    TWaybillRow r;
    r.ID = QString::number(1000 + i);
    r.Boxes = i % 7 + 1;
    r.Cultivar = QStringLiteral("TULIPA APELDOORN");
    r.Size = QStringLiteral("12/+");
    r.BoxContent = 250;
    r.Emballage = QStringLiteral("KIST 60");
    r.Sex = QStringLiteral("TULP");
    r.Condition = QStringLiteral("GEZOND");
    r.CertificaatNr = QStringLiteral("4711");
    return r;
}

// Rows are numbered from 1 so that the IDs run 1001, 1002, and so on. A count of 0 gives an empty
// list.
QList<TWaybillRow> DeliveryRows(int count)
{
    QList<TWaybillRow> rows;
    for (int i = 1; i <= count; ++i)
        rows << Row(i);
    return rows;
}

// A rest, an empty cultivar, and values longer than their columns.
QList<TWaybillRow> BuyerRows()
{
    // The ID and certificate number carry blanks around them, and the cultivar holds accented
    // letters that Windows-1252 can encode. The golden page shows how the printer renders both.
    TWaybillRow rest = Row(1);
    rest.HallLocation = QStringLiteral("A12");
    rest.ID = QStringLiteral("  5001 ");
    rest.Boxes = 12;
    rest.Rest = 7;
    rest.BoxContent = 50;
    rest.Cultivar = QString::fromUtf8("NARCISSUS TÊTE-À-TÊTE");
    rest.Size = QStringLiteral("10/12");
    rest.CertificaatNr = QStringLiteral("  77  ");
    // Emballage, condition and certificate number are cleared along with the cultivar, so every
    // second-line field of this row is empty too.
    TWaybillRow empty = Row(2);
    empty.HallLocation = QStringLiteral("B3");
    empty.ID = QStringLiteral("5002");
    empty.Boxes = 4;
    empty.Cultivar.clear();
    empty.Size = QStringLiteral("14/+");
    empty.BoxContent = 100;
    empty.Emballage.clear();
    empty.Condition.clear();
    empty.CertificaatNr.clear();
    // Every text here is longer than its column. The fixed-width rules keep the first characters
    // of each one.
    TWaybillRow cut = Row(3);
    cut.HallLocation = QStringLiteral("HAL-NOORD-7");
    cut.ID = QStringLiteral("123456789");
    cut.Boxes = 3;
    cut.Cultivar = QStringLiteral("TULIPA QUEEN OF THE NIGHT EXTRA LANG");
    cut.Size = QStringLiteral("12/14/16/+");
    cut.BoxContent = 12345;
    cut.Emballage = QStringLiteral("CONTAINER GROOT");
    cut.Sex = QStringLiteral("TULPEN EN NARCISSEN");
    cut.Condition = QStringLiteral("LICHT BESCHADIGD MAAR GOED");
    cut.CertificaatNr = QStringLiteral("12345678");
    return {rest, empty, cut};
}

// A lot with a rest and one without cultivar.
QList<TWaybillRow> ReturnRows()
{
    // The 5 boxes with a rest of 30 and the 2 boxes of the other lot give the total that the
    // golden page checks.
    TWaybillRow rest = Row(1);
    rest.HallLocation = QStringLiteral("C7");
    rest.ID = QStringLiteral("6001");
    rest.Boxes = 5;
    rest.Rest = 30;
    rest.BoxContent = 100;
    TWaybillRow empty = Row(2);
    empty.HallLocation = QStringLiteral("C8");
    empty.ID = QStringLiteral("6002");
    empty.Boxes = 2;
    empty.BoxContent = 40;
    empty.Cultivar.clear();
    return {rest, empty};
}

// The lines of a document without the two leading blanks and the line end.
QStringList Lines(const QString &document)
{
    QStringList lines = document.split(QStringLiteral("\r\n"));
    for (QString &line : lines)
        line = line.mid(2);
    return lines;
}

} // namespace

// Members are built in declaration order. That order makes cups exist before the two queues that
// take a reference to it.
class TestWaybillText : public QObject {
    Q_OBJECT
    CupsdProcess cups;
    SpooledQueue spool{cups, QStringLiteral("kvz")};
    SpooledQueue refusing{cups, QStringLiteral("REFUSING")};
    // The directory is removed together with the test object. cleanupTestCase resets AppPaths
    // first so it is not left pointing at a vanished folder.
    QTemporaryDir appDir;

private slots:
    // The app directory is set before cupsd starts and before anything prints, so paths resolved
    // through AppPaths during the tests lie inside the temporary directory.
    void initTestCase()
    {
        QVERIFY(appDir.isValid());
        AppPaths::setAppDir(appDir.path());
        QVERIFY2(cups.start(), qPrintable(cups.errorString()));
        // Port 9: nothing answers; the queue is stopped so every job stays spooled as received.
        QVERIFY2(cups.addRawQueue(QStringLiteral("kvz"), 9), qPrintable(cups.errorString()));
        QVERIFY(spool.stop());
        QVERIFY2(cups.addRawQueue(QStringLiteral("REFUSING"), 9), qPrintable(cups.errorString()));
        // The REFUSING queue rejects jobs, which gives failedDocument a queue that exists but
        // turns the job down.
        QVERIFY(refusing.reject());
    }
    void cleanupTestCase() { AppPaths::setAppDir({}); }

    // The rules shown by the rows are these. The fill character is used only when the text holds
    // something other than blanks. Empty or blank-only text becomes all blanks. Longer text keeps
    // its first width characters on either side. Inner and outer blanks are never trimmed.
    void fixedWidthFields_data()
    {
        QTest::addColumn<bool>("left"); // PadLeft, else PadRight
        QTest::addColumn<QString>("fill");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("expected");
        QTest::newRow("left: dots in front") << true << "."
                                             << "42" << 6 << "....42";
        QTest::newRow("right: dots behind") << false << "."
                                            << "42" << 6 << "42....";
        QTest::newRow("empty: blanks, not dots") << false << "."
                                                 << "" << 5 << "     ";
        QTest::newRow("blanks only: blanks, not dots") << true << "."
                                                       << "  " << 4 << "    ";
        QTest::newRow("longer: cut to the first characters") << true << "."
                                                             << "ABCDEFG" << 4 << "ABCD";
        QTest::newRow("longer, right-aligned: still the first") << false << "."
                                                                << "ABCDEFG" << 4 << "ABCD";
        QTest::newRow("exact width unchanged") << false << "."
                                               << "ABCD" << 4 << "ABCD";
        QTest::newRow("no trim: inner blanks count") << false << "."
                                                     << " A " << 5 << " A ..";
    }
    void fixedWidthFields()
    {
        QFETCH(bool, left);
        QFETCH(QString, fill);
        QFETCH(QString, text);
        QFETCH(int, width);
        QFETCH(QString, expected);
        // Only the first character of the fill string is passed on.
        QCOMPARE(left ? PadLeft(fill.at(0), text, width) : PadRight(fill.at(0), text, width), expected);
    }

    // The count field shows Boxes - 1 followed by "+R" when there is a rest, and the line total is
    // (Boxes - 1) × BoxContent + Rest. For example, 12 boxes with rest 7 give "11+R" and 11 × 50 +
    // 7 = 557. With rest 0 the total is Boxes × BoxContent: 12 × 50 = 600. One box with rest 30
    // gives "0+R" and 30.
    void linePair_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("boxes");
        QTest::addColumn<int>("rest");
        QTest::addColumn<QString>("cultivar");
        QTest::addColumn<QString>("first");
        QTest::newRow("buyer: rest 7 of 50 in the 12th box")
            << int(wkBuyerWaybill) << 12 << 7 << "TULP"
            << "..A12.......7...11+R.[  ]TULP..........................12/+.....50......557";
        QTest::newRow("delivery note: five blanks for the hall, rest 0")
            << int(wkDeliveryNote) << 12 << 0 << "TULP"
            << "     .......7...12...[  ]TULP...........................12/+.....50......600";
        // The hall location " A12 " comes out as "..A12" for buyer and return waybills. The
        // delivery note prints five blanks in that place.
        QTest::newRow("return waybill: empty cultivar is 30 blanks")
            << int(wkReturnWaybill) << 1 << 0 << ""
            << "..A12.......7...1....[  ]                              .12/+.....50.......50";
        // A blank-only cultivar counts as empty. The buyer cultivar column is one character
        // narrower than in the other two kinds: 29 blanks against 30.
        QTest::newRow("buyer: empty cultivar is 29 blanks")
            << int(wkBuyerWaybill) << 1 << 30 << "  "
            << "..A12.......7...0+R..[  ]                             .12/+.....50.......30";
    }
    void linePair()
    {
        QFETCH(int, kind);
        QFETCH(int, boxes);
        QFETCH(int, rest);
        QFETCH(QString, cultivar);
        QFETCH(QString, first);
        // Emballage, sex, condition and certificate number are left unset. The second line is
        // therefore expected to be blanks, apart from its fixed " Cert.nr " label.
        TWaybillRow row;
        row.HallLocation = QStringLiteral(" A12 ");
        row.ID = QStringLiteral("7");
        row.Boxes = boxes;
        row.Rest = rest;
        row.Cultivar = cultivar;
        row.Size = QStringLiteral("12/+");
        row.BoxContent = 50;
        const QStringList pair = WaybillLinePair(TWaybillKind(kind), row);
        QCOMPARE(pair.size(), 2);
        QCOMPARE(pair.at(0), first + QStringLiteral("\r\n"));
        // Column widths of the second line, in order: 10, 10, 3, 14, a separator, 22, the label,
        // then 6 for the number. Each line of the pair ends in CRLF.
        QCOMPARE(pair.at(1), QString(10, u' ') + QString(10, u' ') + QString(3, u' ') + QString(14, u' ') +
                                 u' ' + QString(22, u' ') + QStringLiteral(" Cert.nr ") + QString(6, u' ') +
                                 QStringLiteral("\r\n"));
    }

    void goldenPages_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("golden");
        QTest::newRow("delivery note of 19 records: the 18th starts page two")
            << int(wkDeliveryNote) << QStringLiteral("delivery_note_19.txt");
        QTest::newRow("buyer waybill: rest, empty cultivar, cut values, delivery address fallback")
            << int(wkBuyerWaybill) << QStringLiteral("buyer_waybill.txt");
        QTest::newRow("return waybill: RETOUR header, the total counts every box")
            << int(wkReturnWaybill) << QStringLiteral("return_waybill.txt");
    }
    // For a delivery note, the last argument (123) is what the total line prints, not the sum of
    // the row boxes. formFeedsOnlyWhenRawPrinting shows this with 5.
    void goldenPages()
    {
        QFETCH(int, kind);
        QFETCH(QString, golden);
        const QByteArray expected = Golden(golden);
        QVERIFY2(!expected.isEmpty(), qPrintable(golden));
        TWaybillPrinter printer;
        if (kind == wkDeliveryNote)
            PrintDeliveryNote(printer, Header(), DeliveryRows(19), 123);
        else if (kind == wkBuyerWaybill)
            PrintBuyerWaybill(printer, Header(), BuyerRows());
        else
            PrintReturnWaybill(printer, Header(), ReturnRows());
        QCOMPARE(Cp1252(printer.DocumentText()), expected);

        // The memo echoes every text on its own, two blanks in front, line end left off.
        QString echoed;
        // Each written text becomes one memo entry. Form feeds are written as their own "  \f"
        // text.
        for (const QString &line : printer.MemoLines()) {
            QVERIFY(line.startsWith(QStringLiteral("  ")));
            QVERIFY(!line.endsWith(u'\n'));
            echoed += line;
        }
        // remove changes the string in place, so it works on a copy of the document text.
        QCOMPARE(echoed, QString(printer.DocumentText()).remove(QStringLiteral("\r\n")));
        // One entry per CRLF-ended line and one per form feed. The +1 is the single text with
        // neither, which the endsWith checks elsewhere show to be the total line.
        QCOMPARE(printer.MemoLines().size(), printer.DocumentText().count(QStringLiteral("\r\n")) +
                                                 printer.DocumentText().count(u'\f') + 1);
    }

    // The list alternates the left and right text of each of the four lines.
    void twoColumnLinesEndAtColumn77_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected"); // the four lines, as found after the two blanks
        QTest::newRow("buyer: delivery fields win when filled")
            << int(wkBuyerWaybill)
            << QStringList{"JANSEN, J.P.", "KOPERSWEG 77", "DORPSSTRAAT 12", "SASSENHEIM",
                           "LISSE",        "2201 ZZ",      "2161 AB",        "071-5551234"};
        QTest::newRow("return: RETOUR and the D fields")
            << int(wkReturnWaybill)
            << QStringList{"RETOUR : JANSEN, J.P.", "KOPERSWEG 77", "RETOUR : DORPSSTRAAT 12", "NOORDWIJK",
                           "RETOUR : LISSE",        "2201 ZZ",      "RETOUR : 2161 AB",        "071-0000000"};
    }
    void twoColumnLinesEndAtColumn77()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        TWaybillPrinter printer;
        // Only the header lines are written, so the line indexes below count from the top of the
        // first page.
        const QStringList header = WaybillHeader(TWaybillKind(kind), Header());
        for (const QString &line : header)
            printer.WriteRawStringToPrinter(line);
        const QStringList lines = printer.DocumentText().split(QStringLiteral("\r\n"));
        // The buyer header has one line more above the address block than the return header, so
        // its four lines start at index 8 instead of 7.
        const int first = kind == wkBuyerWaybill ? 8 : 7;
        for (int i = 0; i < 4; ++i) {
            const QString &line = lines.at(first + i);
            // The line is measured without its CRLF but with its two leading blanks. The right
            // text ends exactly at column 77.
            QCOMPARE(line.size(), 77);
            QVERIFY2(line.startsWith(QStringLiteral("  ") + expected.at(2 * i)), qPrintable(line));
            QVERIFY2(line.endsWith(u' ' + expected.at(2 * i + 1)), qPrintable(line));
        }
        // A left text wider than the line leaves no room for the right one.
        QCOMPARE(TwoColumnLine(QString(80, u'X'), QStringLiteral("RECHTS")), QString(80, u'X') + "\r\n");
    }

    // As traced from the rows: with 40 records, delivery pages hold 17, 15, 3 and 5 records, and
    // buyer pages hold 18, 14, 5 and 3. Record 33 starts a page in all three kinds. Return pages
    // hold 32 each.
    void pagination_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("records");
        QTest::addColumn<QList<int>>(
            "breaksBefore"); // record numbers (1-based) a header precedes, after the first
        QTest::newRow("buyer: 18 fit on one page") << int(wkBuyerWaybill) << 18 << QList<int>{};
        QTest::newRow("buyer: the 19th starts page two") << int(wkBuyerWaybill) << 19 << QList<int>{19};
        QTest::newRow("delivery: 17 fit on one page") << int(wkDeliveryNote) << 17 << QList<int>{};
        QTest::newRow("delivery: breaks at 18, 33 (block) and 36")
            << int(wkDeliveryNote) << 40 << QList<int>{18, 33, 36};
        QTest::newRow("buyer: breaks at 19, 33 (block) and 38")
            << int(wkBuyerWaybill) << 40 << QList<int>{19, 33, 38};
        QTest::newRow("return: a break after every 32 lots")
            << int(wkReturnWaybill) << 65 << QList<int>{33, 65};
    }
    void pagination()
    {
        QFETCH(int, kind);
        QFETCH(int, records);
        QFETCH(QList<int>, breaksBefore);
        TWaybillPrinter printer;
        // All three kinds use the same plain rows. The delivery total argument of 1 does not
        // affect pagination.
        const QList<TWaybillRow> rows = DeliveryRows(records);
        if (kind == wkDeliveryNote)
            PrintDeliveryNote(printer, Header(), rows, 1);
        else if (kind == wkBuyerWaybill)
            PrintBuyerWaybill(printer, Header(), rows);
        else
            PrintReturnWaybill(printer, Header(), rows);

        // Walk the lines: each header is preceded by a form feed (except the first) and noted before the
        // record that follows it.
        QList<int> found;
        int headers = 0;
        int record = 0;
        bool headerPending = false;
        for (const QString &line : Lines(printer.DocumentText())) {
            // The column header line marks a page start. Only headers after the first can mark a
            // break, because the first page is not preceded by one.
            if (line.startsWith(QStringLiteral("HAL    PARTIJ"))) {
                ++headers;
                headerPending = headers > 1;
            } else if (line.contains(QStringLiteral("[  ]"))) {
                ++record;
                if (headerPending)
                    found << record;
                headerPending = false;
            }
        }
        QCOMPARE(record, records);
        QCOMPARE(found, breaksBefore);
        // One form feed per break and one after the total.
        QCOMPARE(printer.DocumentText().count(QStringLiteral("  \f")), headers);
    }

    void buyerWaybillLeavesOutRowsNotPrinted()
    {
        QList<TWaybillRow> rows = DeliveryRows(4);
        // Rows with Printed false are skipped: no lines for them and no boxes in the total.
        rows[0].Printed = false;
        rows[2].Printed = false;
        TWaybillPrinter printer;
        PrintBuyerWaybill(printer, Header(), rows);
        const QString text = printer.DocumentText();
        QVERIFY(!text.contains(QStringLiteral("1001")));
        QVERIFY(text.contains(QStringLiteral("1002")));
        QVERIFY(!text.contains(QStringLiteral("1003")));
        // The header is printed once, above the first printed row; the total sums the printed boxes (3 + 5).
        QCOMPARE(text.count(QStringLiteral("EG - KWALITEIT")), 1);
        QVERIFY(text.endsWith(QStringLiteral("TOTAAL AANTAL FUSTEN : 8  \f")));
    }

    // Without raw printing a page break still repeats the header: 19 delivery rows need two pages.
    // No form feed is written, and the document ends on the total line.
    void formFeedsOnlyWhenRawPrinting()
    {
        TWaybillPrinter printer;
        printer.RawPrinting = false;
        PrintDeliveryNote(printer, Header(), DeliveryRows(19), 5);
        QVERIFY(!printer.DocumentText().contains(u'\f'));
        QCOMPARE(printer.DocumentText().count(QStringLiteral("EG - KWALITEIT")), 2);
        QVERIFY(printer.DocumentText().endsWith(QStringLiteral("TOTAAL AANTAL FUSTEN : 5")));
    }

    void oneJobPerDocument()
    {
        TWaybillPrinter printer;
        PrintDeliveryNote(printer, Header(), DeliveryRows(19), 123);
        const QByteArray expected = Golden(QStringLiteral("delivery_note_19.txt"));
        // The id is read before EndDocument, so the new job must be exactly the next one on the
        // stopped kvz queue.
        const int before = spool.newestJob().id;
        QVERIFY(printer.EndDocument());
        QVERIFY(!printer.PrinterErrorVisible());
        const SpooledQueue::Job job = spool.newestJob();
        QCOMPARE(job.id, before + 1);
        QCOMPARE(job.title, QStringLiteral("VRACHTBRIEF"));
        // The spooled bytes equal the golden page, so EndDocument submits the document encoded as
        // Windows-1252 in a single job.
        QCOMPARE(spool.spooledDocument(job.id), expected);
        // The next document starts empty and is its own job; the memo keeps both.
        const int memoLines = int(printer.MemoLines().size());
        PrintBuyerWaybill(printer, Header(), BuyerRows());
        QVERIFY(printer.EndDocument());
        QCOMPARE(spool.newestJob().id, before + 2);
        // Matching the buyer golden page exactly shows that nothing of the delivery note carried
        // over into the second job.
        QCOMPARE(spool.spooledDocument(before + 2), Golden(QStringLiteral("buyer_waybill.txt")));
        QVERIFY(printer.MemoLines().size() > memoLines);
    }

    void failedDocument_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QString>("label");  // the red label, or empty when hidden
        QTest::addColumn<QString>("logged"); // a line in the local log, or empty for none
        QTest::newRow("missing queue: the label names it")
            << QStringLiteral("kvz-weg") << QString::fromUtf8("PRINTER \"kvz-weg\" NIET GEÏNSTALLEERD!")
            << QString();
        QTest::newRow("queue refuses the job: logged")
            << QStringLiteral("REFUSING") << QString() << QStringLiteral("WriteRawStringToPrinter : ");
    }
    // The local log folder is removed first, so localLogText holds only what this case writes.
    void failedDocument()
    {
        QFETCH(QString, queue);
        QFETCH(QString, label);
        QFETCH(QString, logged);
        QDir(LocalLogFolder()).removeRecursively();
        TWaybillPrinter printer;
        printer.PrinterName = queue;
        PrintDeliveryNote(printer, Header(), DeliveryRows(2), 3);
        // The id is taken after printing and before EndDocument. A failed document must leave the
        // newest kvz job unchanged.
        const int before = spool.newestJob().id;
        QCOMPARE(printer.EndDocument(), false);
        QCOMPARE(printer.PrinterErrorVisible(), !label.isEmpty());
        QCOMPARE(printer.PrinterErrorText(), label);
        QCOMPARE(spool.newestJob().id, before);
        QVERIFY(!printer.MemoLines().isEmpty()); // still shows what would have been printed
        if (logged.isEmpty())
            QCOMPARE(localLogText(), QString());
        else
            QVERIFY2(localLogText().contains(logged), qPrintable(localLogText()));
        // The label goes away once the queue is there again.
        printer.PrinterName = QStringLiteral("kvz");
        // The same printer object is reused after the failure, which shows that the error state
        // clears on the next successful EndDocument.
        PrintDeliveryNote(printer, Header(), DeliveryRows(1), 1);
        QVERIFY(printer.EndDocument());
        QVERIFY(!printer.PrinterErrorVisible());
    }
};

// QTEST_MAIN runs the private slots in declaration order, each _data slot feeding the rows of its
// test. The moc include is needed because the QObject class is declared in this .cpp file.
QTEST_MAIN(TestWaybillText)
#include "tst_waybilltext.moc"
