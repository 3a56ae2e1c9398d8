// The waybill windows against a real kvz-server with the demo auction and a private cupsd with a stopped raw
// queue "kvz": a buyer waybill printed for real is the golden text and its lines carry the number on the
// server, a reprint sends the same text, a missing queue claims nothing, the grower's delivery notes go raw
// or as the supply note PDF, book-off of one waybill and of a range, the reprint numbers, the carrier picker
// and the list of printed waybills.
#include "cupsdprocess.h"
#include "pdfreadback.h"
#include "spooledqueue.h"
#include "supplyfixture.h"

#include "common/frmprogress.h"
#include "logistics/frmtransportselect.h"
#include "logistics/frmvrachtbrief.h"
#include "logistics/frmvrachtbriefafboeken.h"
#include "logistics/frmvrachtbrievenoverzicht.h"
#include "logistics/waybillnumbers.h"
#include "printing/rawqueue.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

namespace {

// The demo's lots of the next sale standing in the hall (see the demo seed).
constexpr int HallLotForTwoBuyers = 300001; // location 8, 10 boxes to 2001 and 5 to 2002
constexpr int HallLotWithRest = 300002;     // location 8, 8 boxes to 2001, rest 300
constexpr int HallLotElsewhere = 300003;    // location 4, 6 boxes to 2002
constexpr int PrintedLot = 300004;          // on a printed waybill of 2002, not booked off

QByteArray Golden(const QString &name)
{
    QFile file(QFINDTESTDATA(QStringLiteral("golden/waybills/") + name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestWaybills : public QObject {
    Q_OBJECT
    CupsdProcess cups;
    SpooledQueue spool{cups, QStringLiteral("kvz")};
    SpooledQueue laser{cups, QStringLiteral("LASERPRINTER")};
    SupplyFixture f;
    ReportFolder m_dir;

    std::unique_ptr<TfrmVrachtbrief> waybillWindow()
    {
        auto window = std::make_unique<TfrmVrachtbrief>(*f.dm, &f.main->context());
        window->FullScreen = false;
        window->resize(1024, 700);
        window->show();
        return window;
    }
    QVariant printIdOf(int lot, int buyer)
    {
        return f.value(QStringLiteral("SELECT traPrintID FROM tblTransactions WHERE trasupplyid = ? AND "
                                      "trabuyerid = ?"),
                       {lot, buyer});
    }
    QDate saleDayOf(int lot)
    {
        return f.value(QStringLiteral("SELECT splselldate FROM tblSupply WHERE splid = ?"), {lot})
            .toDateTime()
            .date();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The scheduler comes first: the print system reads CUPS_SERVER once.
        QVERIFY2(cups.start(), qPrintable(cups.errorString()));
        QVERIFY2(cups.addRawQueue(QStringLiteral("kvz"), 9), qPrintable(cups.errorString()));
        QVERIFY2(cups.addRawQueue(QStringLiteral("LASERPRINTER"), 9), qPrintable(cups.errorString()));
        QVERIFY2(cups.setDefaultQueue(QStringLiteral("LASERPRINTER")), qPrintable(cups.errorString()));
        QVERIFY(spool.stop());
        QVERIFY(laser.stop());
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        QVERIFY(f.logOn(QStringLiteral("4001")));
    }
    void cleanupTestCase() { f.stop(); }

    void parseWaybillNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("highest");
        QTest::addColumn<QList<int>>("numbers");
        QTest::addColumn<bool>("refused");
        QTest::newRow("numbers and ranges")
            << QStringLiteral("12,15-17,9-7") << 50 << QList<int>{12, 15, 16, 17, 7, 8, 9} << false;
        QTest::newRow("open range ends at the highest")
            << QStringLiteral("5-") << 8 << QList<int>{5, 6, 7, 8} << false;
        QTest::newRow("range beyond the highest") << QStringLiteral("7-30") << 8 << QList<int>{7, 8} << false;
        QTest::newRow("empty start is 1") << QStringLiteral("-3") << 8 << QList<int>{1, 2, 3} << false;
        QTest::newRow("zero prints nothing") << QStringLiteral("0") << 8 << QList<int>{} << false;
        QTest::newRow("blanks, empty items, a lone dash")
            << QStringLiteral(" 4 ,, - ,2") << 8 << QList<int>{4, 2} << false;
        QTest::newRow("a single number beyond the highest is asked for")
            << QStringLiteral("99") << 8 << QList<int>{99} << false;
        QTest::newRow("text is refused, not read as 1") << QStringLiteral("abc") << 8 << QList<int>{} << true;
        QTest::newRow("text in a range") << QStringLiteral("3,4-x") << 8 << QList<int>{} << true;
        QTest::newRow("too many") << QStringLiteral("1-99999,5") << 200000 << QList<int>{} << true;
    }
    void parseWaybillNumbers()
    {
        QFETCH(QString, text);
        QFETCH(int, highest);
        QFETCH(QList<int>, numbers);
        QFETCH(bool, refused);
        const TWaybillNumbers parsed = ParseWaybillNumbers(text, highest);
        QCOMPARE(parsed.Numbers, numbers);
        QCOMPARE(!parsed.Error.isEmpty(), refused);
    }

    // Without the queue nothing is claimed: the label names the queue and the lines stay open.
    void missingQueueClaimsNothing()
    {
        auto window = waybillWindow();
        window->PrinterName = QStringLiteral("kvz-weg");
        const int jobs = spool.lastJob();
        f.modals->clear();
        QCOMPARE(window->PrintBuyerWaybill(2002, -1), 0);
        QVERIFY(window->lblPrinterError()->isVisible());
        QCOMPARE(window->lblPrinterError()->text(),
                 QString::fromUtf8("PRINTER \"kvz-weg\" NIET GEÏNSTALLEERD!"));
        QVERIFY(printIdOf(HallLotForTwoBuyers, 2002).isNull());
        QCOMPARE(spool.lastJob(), jobs);
        QVERIFY(f.modals->warnings.isEmpty());

        // F2 says so before it asks whether to print everything.
        window->lblPrinterError()->hide();
        window->acPrintAllExecute();
        QVERIFY(f.modals->warnings.isEmpty());
        QVERIFY(window->lblPrinterError()->isVisible());
        QVERIFY(printIdOf(HallLotForTwoBuyers, 2002).isNull());
    }

    // Buyer 2001's open lines at the auction's location: one job with exactly the golden text, the number
    // on both lines on the server, and the same text again when printed by number.
    void buyerWaybillPrintedAndReprinted()
    {
        auto window = waybillWindow();
        QCOMPARE(window->SelectedLocation(-1), 8);
        const int jobs = spool.lastJob();
        const int number = window->PrintBuyerWaybill(2001, -1);
        QVERIFY(number > 0);
        QVERIFY(!window->lblPrinterError()->isVisible());
        QCOMPARE(printIdOf(HallLotForTwoBuyers, 2001).toInt(), number);
        QCOMPARE(printIdOf(HallLotWithRest, 2001).toInt(), number);
        QVERIFY(printIdOf(HallLotForTwoBuyers, 2002).isNull());

        const QList<int> ids = spool.jobIds();
        QCOMPARE(ids.size(),
                 1 + int(std::count_if(ids.begin(), ids.end(), [jobs](int id) { return id <= jobs; })));
        const SpooledQueue::Job job = spool.newestJob();
        QCOMPARE(job.title, QStringLiteral("VRACHTBRIEF"));
        QByteArray expected = Golden(QStringLiteral("buyer_2001.txt"));
        QVERIFY(!expected.isEmpty());
        expected.replace("@BRIEFNR@", PadLeft(u' ', QString::number(number), 75).toLatin1());
        expected.replace("@DATUM@", QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")).toLatin1());
        const QByteArray printed = spool.spooledDocument(job.id);
        QCOMPARE(printed, expected);
        // The memo echoes what was sent.
        QVERIFY(
            window->memVrachtbrief()->toPlainText().contains(QStringLiteral("TOTAAL AANTAL FUSTEN : 18")));

        f.modals->clear();
        window->Reprint(QString::number(number));
        QVERIFY(f.modals->warnings.isEmpty());
        QCOMPARE(spool.newestJob().id, job.id + 1);
        QCOMPARE(spool.spooledDocument(job.id + 1), printed);

        // A second claim finds nothing open for 2001 here.
        f.modals->clear();
        QCOMPARE(window->PrintBuyerWaybill(2001, -1), 0);
        QCOMPARE(f.modals->warnings.size(), 1);
        QVERIFY(f.modals->warnings.first().contains(
            QStringLiteral("GEEN OPENSTAANDE VRACHTBRIEVEN VOOR DE GEKOZEN KOPER")));
    }

    // The reprint names what it did not find, and refuses text.
    void reprintMessages()
    {
        auto window = waybillWindow();
        f.modals->clear();
        const int jobs = spool.lastJob();
        window->Reprint(QStringLiteral("999999"));
        QCOMPARE(spool.lastJob(), jobs);
        QCOMPARE(f.modals->warnings.size(), 1);
        QVERIFY2(f.modals->warnings.first().contains(QStringLiteral("NIET GEVONDEN : 999999")),
                 qPrintable(f.modals->warnings.first()));
        f.modals->clear();
        window->Reprint(QStringLiteral("abc"));
        QCOMPARE(spool.lastJob(), jobs);
        QCOMPARE(f.modals->warnings.size(), 1);
        QVERIFY(f.modals->warnings.first().contains(QStringLiteral("ONGELDIG VRACHTBRIEFNUMMER : ABC")));
    }

    // F2: the question, then every buyer with open lines at the location; the lines elsewhere stay open.
    void printAll()
    {
        auto window = waybillWindow();
        f.modals->clear();
        f.modals->answers = {true};
        const int jobs = spool.lastJob();
        window->acPrintAllExecute();
        QVERIFY2(f.modals->warnings.size() == 1, qPrintable(f.modals->warnings.join(u'|')));
        QVERIFY(f.modals->warnings.first().contains(QStringLiteral("ALLE OPENSTAANDE VRACHTBRIEVEN")));
        QVERIFY(spool.lastJob() > jobs);
        QVERIFY(printIdOf(HallLotForTwoBuyers, 2002).toInt() > 0);
        QVERIFY(printIdOf(HallLotElsewhere, 2002).isNull()); // location 4
        QVERIFY(!window->Pb()->isVisible());
        QVERIFY(!window->btnStopPrint()->isVisible());
    }

    // The grower's delivery notes raw: the lots at the location and the server's total.
    void deliveryNotesRaw()
    {
        auto window = waybillWindow();
        const QDate day = saleDayOf(HallLotWithRest);
        const int jobs = spool.lastJob();
        f.modals->clear();
        window->PrintDeliveryNotes(1002, QDateTime(day, QTime(0, 0)));
        QVERIFY(f.modals->warnings.isEmpty());
        QCOMPARE(spool.newestJob().id, jobs + 1);
        const QString text = QString::fromLatin1(spool.spooledDocument(jobs + 1));
        const int total =
            f.value(
                 QStringLiteral("SELECT SUM(splboxesoriginal) FROM tblSupply WHERE splproducerid = "
                                "1002 AND splsendtokvz = 1 AND spllocationid = 8 AND splselldate >= ? "
                                "AND splselldate < ?"),
                 {QDateTime(day, QTime(0, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")),
                  QDateTime(day.addDays(1), QTime(0, 0)).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))})
                .toInt();
        QVERIFY(total > 0);
        QVERIFY2(text.contains(QStringLiteral("TOTAAL AANTAL FUSTEN : %1").arg(total)),
                 qPrintable(text.right(80)));
        QVERIFY(text.endsWith(u'\f'));
        QVERIFY(text.contains(QStringLiteral("..%1.").arg(HallLotWithRest)));
        QVERIFY(!text.contains(QString::number(HallLotElsewhere)));
        QVERIFY(text.contains(QStringLiteral("DUIN EN BOLLEN EX "))); // cut to its 17 columns
        QVERIFY(text.contains(day.toString(QStringLiteral("dd-MM-yyyy"))));
        QVERIFY(!f.dm->spGetVrachtbriefProducer.isActive());

        // A grower without lots that day, or without carrier: the message, nothing printed.
        f.modals->clear();
        window->PrintDeliveryNotes(1002, QDateTime(day.addYears(5), QTime(0, 0)));
        QCOMPARE(spool.lastJob(), jobs + 1);
        QCOMPARE(f.modals->warnings.size(), 1);
        QVERIFY(f.modals->warnings.first().contains(QStringLiteral("VERVOERDER RELATIE")));
    }

    // The same notes as the supply note: every page's box total, together the server's total.
    void deliveryNotesAsPdf()
    {
        const QString missing = missingTools({"pdftotext"});
        if (!missing.isEmpty())
            QSKIP(qPrintable(missing));
        auto window = waybillWindow();
        const QDate day = saleDayOf(HallLotWithRest);
        QVERIFY(window->OpenDeliveryNotes(1002, QDateTime(day, QTime(0, 0))));
        const int total =
            int(f.dm->spGetVrachtbriefProducerTotal.fieldByName(QStringLiteral("TOTAAL")).asInteger());
        const QString file = m_dir.pdf(QStringLiteral("aanvoernota"));
        QVERIFY(window->DeliveryNotesToPdf(file));
        window->CloseDeliveryNotes();
        const int pages = pdfPages(file);
        QVERIFY(pages >= 1);
        int sum = 0;
        static const QRegularExpression pageTotal(QStringLiteral("Totaal aantal\\s+(\\d+)"));
        for (int page = 1; page <= pages; ++page) {
            const QRegularExpressionMatch match = pageTotal.match(pdfText(file, page, page));
            QVERIFY2(match.hasMatch(), qPrintable(pdfText(file, page, page)));
            sum += match.captured(1).toInt();
        }
        QCOMPARE(sum, total);
        QVERIFY(pdfText(file).contains(QStringLiteral("Spring Green")));
    }

    void bookOff_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("warning"); // part of the one warning, or empty for none
        QTest::newRow("zero") << QStringLiteral("0")
                              << QStringLiteral("VRACHTBRIEF 0 KAN NIET WORDEN AFGEBOEKT!");
        QTest::newRow("blanks around a number")
            << QStringLiteral(" 12 ") << QStringLiteral("GELIEVE EEN GELDIGE WAARDE IN TE GEVEN");
        QTest::newRow("-1 is a range without start")
            << QStringLiteral("-1") << QStringLiteral("GEEN GELDIGE WAARDE INGEGEVEN!");
        QTest::newRow("-5 goes to the server")
            << QStringLiteral("-5") << QStringLiteral("IS NIET BEKEND IN HET SYSTEEM!");
        QTest::newRow("unknown") << QStringLiteral("999999")
                                 << QStringLiteral("IS NIET BEKEND IN HET SYSTEEM!");
    }
    void bookOff()
    {
        QFETCH(QString, input);
        QFETCH(QString, warning);
        TfrmVrachtbriefAfboeken window(*f.dm);
        window.show();
        f.modals->clear();
        window.edVrachtbrief()->setText(input);
        window.acAfboekenExecute();
        QCOMPARE(f.modals->warnings.size(), 1);
        QVERIFY2(f.modals->warnings.first().contains(warning), qPrintable(f.modals->warnings.first()));
        QVERIFY(!window.memAfgeboekt()->isVisible());
    }

    // The demo's printed waybill: its sold-out lot leaves the hall; the second time it was booked off before.
    void bookOffOneWaybillTwice()
    {
        const int number = printIdOf(PrintedLot, 2002).toInt();
        QVERIFY(number > 0);
        TfrmVrachtbriefAfboeken window(*f.dm);
        window.show();
        f.modals->clear();
        window.edVrachtbrief()->setText(QString::number(number));
        window.acAfboekenExecute();
        QVERIFY(f.modals->warnings.isEmpty());
        QVERIFY(window.memAfgeboekt()->isVisible());
        QCOMPARE(
            window.memAfgeboekt()->toPlainText(),
            QStringLiteral(
                "VRACHTBRIEF %1 IS AFGEBOEKT.\nDE VOLGENDE PARTIJEN ZIJN UIT DE HAL VERWIJDERD : \n\n%2\n")
                .arg(number)
                .arg(PrintedLot));
        QCOMPARE(window.edVrachtbrief()->selectedText(), QString::number(number));
        QCOMPARE(
            f.value(QStringLiteral("SELECT splhall FROM tblSupply WHERE splid = ?"), {PrintedLot}).toInt(),
            0);

        window.acAfboekenExecute();
        QCOMPARE(f.modals->warnings.size(), 1);
        QVERIFY(f.modals->warnings.first().contains(QStringLiteral("IS AL EERDER AFGEBOEKT!")));
    }

    // A range after the question: per waybill what happened, the lots with "PARTIJ NR : ".
    void bookOffRange()
    {
        const int printed = printIdOf(HallLotWithRest, 2001).toInt(); // printed above
        QVERIFY(printed > 0);
        const int highest = f.value(QStringLiteral("SELECT MAX(vbrid) FROM tblVrachtbrieven")).toInt();
        TfrmVrachtbriefAfboeken window(*f.dm);
        window.show();
        f.modals->clear();
        f.modals->answers = {true};
        window.edVrachtbrief()->setText(QStringLiteral("%1-%2").arg(highest).arg(highest + 1));
        window.acAfboekenExecute();
        QCOMPARE(f.modals->warnings.size(), 1); // the question
        QVERIFY(
            f.modals->warnings.first().contains(QStringLiteral("%1 T/M %2").arg(highest).arg(highest + 1)));
        const QString memo = window.memAfgeboekt()->toPlainText();
        QVERIFY2(memo.contains(QStringLiteral("VRACHTBRIEF %1 IS AFGEBOEKT.").arg(highest)),
                 qPrintable(memo));
        QVERIFY2(memo.contains(QStringLiteral("VRACHTBRIEF %1 BESTAAT NIET.").arg(highest + 1)),
                 qPrintable(memo));

        // A typo far past the numbers issued: one line for the numbers that cannot exist.
        f.modals->clear();
        f.modals->answers = {true};
        window.edVrachtbrief()->setText(QStringLiteral("%1-99999999").arg(highest));
        window.acAfboekenExecute();
        const QString capped = window.memAfgeboekt()->toPlainText();
        QVERIFY2(capped.contains(QStringLiteral("VRACHTBRIEF %1 IS REEDS AFGEBOEKT.").arg(highest)),
                 qPrintable(capped));
        QVERIFY2(capped.contains(QStringLiteral("VRACHTBRIEF %1 BESTAAT NIET.").arg(highest + 1)),
                 qPrintable(capped));
        QVERIFY2(
            capped.contains(QStringLiteral("VRACHTBRIEF %1 T/M 99999999 BESTAAN NIET.").arg(highest + 2)),
            qPrintable(capped));

        // A range of one: booked off without the progress window; 300002 was all 2001's.
        f.modals->clear();
        f.modals->answers = {true};
        window.edVrachtbrief()->setText(QStringLiteral("%1-%1").arg(printed));
        window.acAfboekenExecute();
        const QString again = window.memAfgeboekt()->toPlainText();
        QVERIFY2(again.contains(QStringLiteral("PARTIJ NR : %1").arg(HallLotWithRest)), qPrintable(again));
        QVERIFY(TfrmProgress::current() == nullptr);
    }

    // The carrier picker: F12 gives -1, the chosen row its id.
    void selectCarrier()
    {
        f.modals->clear();
        f.modals->once<TfrmTransportSelect>([](TfrmTransportSelect *dialog) { dialog->acCloseExecute(); });
        QCOMPARE(SelectCarrier(*f.dm), -1);
        f.modals->once<TfrmTransportSelect>([](TfrmTransportSelect *dialog) {
            TQyxGrid *grid = dialog->cxGrid();
            const int column = grid->columnIndex(QStringLiteral("trpName"));
            for (int row = 0; row < grid->dataRowCount(); ++row)
                if (grid->displayText(row, column) == QStringLiteral("KOELTRANSPORT HILLEGOM"))
                    grid->setFocusedRow(row);
            dialog->acOKExecute();
        });
        QCOMPARE(SelectCarrier(*f.dm), 4);
        QVERIFY(f.modals->finished());
        QVERIFY(!f.dm->SpOverviewTransport.isActive());
    }

    // The list of printed lines: a search clears the date; invalid input leaves the list; the same date again
    // does not reload.
    void overview()
    {
        TfrmVrachtbrievenOverzicht window(*f.dm, &f.main->context());
        window.FullScreen = false;
        window.show();
        window.dtpVrachtbrieven()->setDate(QDate::currentDate());
        window.Load(true);
        const int loads = window.LoadCount();
        window.dtpVrachtbrieven()->setDate(QDate::currentDate());
        QCOMPARE(window.LoadCount(), loads);
        f.modals->clear();
        QVERIFY(!window.SearchLot(QStringLiteral("abc")));
        QVERIFY(!window.SearchLot(QStringLiteral("-3")));
        QCOMPARE(window.LoadCount(), loads);
        QCOMPARE(f.modals->warnings.size(), 2);
        QVERIFY(f.modals->warnings.first().contains(QStringLiteral("ONGELDIGE PARTIJ INGEGEVEN : ABC")));

        // A lot of the sales history, printed weeks ago.
        const int old =
            f.value(QStringLiteral("SELECT MIN(trasupplyid) FROM tblTransactions WHERE traPrintID IS NOT "
                                   "NULL AND traDate < ?"),
                    {QDateTime(QDate::currentDate().addDays(-7), QTime(0, 0))
                         .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"))})
                .toInt();
        QVERIFY(old > 0);
        QVERIFY(window.SearchLot(QString::number(old)));
        QVERIFY(window.dtpVrachtbrieven()->date().isNull());
        TQyxGrid *grid = window.cxGrid();
        QCOMPARE(grid->displayText(grid->focusedRow(), grid->columnIndex(QStringLiteral("supplyid"))),
                 QString::number(old));
        f.modals->clear();
        QVERIFY(!window.SearchLot(QStringLiteral("888888")));
        QVERIFY(
            f.modals->warnings.first().contains(QStringLiteral("PARTIJ 888888 KON NIET WORDEN GEVONDEN!")));
    }
    // Supply entry's "PRINT AANLEVERBONNEN" with the matrix printer chosen: the grower's own notes of the
    // toolbar's sale date go to the queue.
    void supplyEntryDeliveryNotes()
    {
        QVERIFY(f.logOn(QStringLiteral("1002")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        window->dtSellDate()->setDate(saleDayOf(HallLotWithRest));
        window->cboPrinters()->setCurrentIndex(0);
        const int jobs = spool.lastJob();
        f.modals->clear();
        window->btnAanlever()->click();
        QVERIFY2(f.modals->warnings.isEmpty(), qPrintable(f.modals->warnings.join(u'|')));
        QCOMPARE(spool.newestJob().id, jobs + 1);
        const QString text = QString::fromLatin1(spool.spooledDocument(jobs + 1));
        QVERIFY(text.contains(QStringLiteral("GEBR. KOOPMAN, P.")));
        QVERIFY(text.contains(QStringLiteral("..%1.").arg(HallLotWithRest)));
    }
};

QTEST_MAIN(TestWaybills)
#include "tst_waybills.moc"
