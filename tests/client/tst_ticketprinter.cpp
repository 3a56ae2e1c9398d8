// The ticket printer against a private cupsd: the command text of each ticket kind as the queue received it,
// compared with golden files (CRLF lines, Windows-1252), and the failures PrintTicket reports.
#include "locallog.h"
#include "spooledqueue.h"
#include "ticketsamples.h"

#include "platform/apppaths.h"
#include "printing/qyxbonnenprinter.h"
#include "toolkit/errorlog.h"

#include <QSignalSpy>
#include <QTest>

class TestTicketPrinter : public QObject {
    Q_OBJECT
    CupsdProcess cups;
    // Handles on the scheduler's two raw queues; initTestCase stops TICKETPRINTER and sets
    // REFUSING to refuse jobs.
    SpooledQueue spool{cups, QStringLiteral("TICKETPRINTER")};
    SpooledQueue refusing{cups, QStringLiteral("REFUSING")};
    QTemporaryDir appDir;

private slots:
    void initTestCase()
    {
        QVERIFY(appDir.isValid());
        // Points the application folders at the temporary dir for the whole test; cleanupTestCase
        // sets them back to empty.
        AppPaths::setAppDir(appDir.path());
        // The scheduler must be running before any queue is added to it.
        QVERIFY2(cups.start(), qPrintable(cups.errorString()));
        // Port 9: nothing answers; the queue is stopped anyway so every job stays spooled as received.
        QVERIFY2(cups.addRawQueue(QStringLiteral("TICKETPRINTER"), 9), qPrintable(cups.errorString()));
        QVERIFY(spool.stop());
        QVERIFY2(cups.addRawQueue(QStringLiteral("REFUSING"), 9), qPrintable(cups.errorString()));
        // This refusing queue serves the "queue refuses the job" row of failedTicketReturnsFalse.
        QVERIFY(refusing.reject());
    }
    void cleanupTestCase() { AppPaths::setAppDir({}); }

    void newComponentDefaults()
    {
        TQyxBonnenPrinter printer;
        QCOMPARE(printer.PrinterName(), QStringLiteral("TICKETPRINTER"));
        QCOMPARE(printer.StreepText(), QString(27, u'_'));
        QCOMPARE(printer.TitleText(), QStringLiteral("---- MIRVEL  BLOEMBOLLENVEILING ----"));
        QCOMPARE(printer.CodePage(), QByteArray("WINDOWS-1252"));
        // A new component reports no printer found before any attempt has been made.
        QCOMPARE(printer.PrinterFound(), false);
    }

    void ticketAsTheQueueReceivedIt_data()
    {
        QTest::addColumn<bool>("entryLayout");
        QTest::addColumn<QStringList>("values"); // the ten values in PrintTicket's order
        QTest::addColumn<QString>("golden");

        // Partij, CertificaatNr, Cultivar, Maat, KwekerNr, Naam, Adres, FustInhoud, Gewas, BKDNr
        QTest::newRow("lot 7: barcode 0007, lot printed as 7")
            << true << TicketSamples::lot7() << QStringLiteral("lot_0007.bin");
        QTest::newRow("lot 12345 unchanged, Windows-1252 texts")
            << true << TicketSamples::restOfLot12345() << QStringLiteral("lot_12345.bin");
        QTest::newRow("empty values keep their lines")
            << true << QStringList{"42", "", "LILIUM", "", "", "", "", "", "", ""}
            << QStringLiteral("lot_empty_values.bin");
        // The row name says command characters and line breaks in values become blanks; the golden
        // file holds the exact bytes expected.
        QTest::newRow("command characters in values become blanks")
            << true
            << QStringList{"9|9", "NL{1", "A|B{C}D", "12\n+", "1001", "JANSEN\r\nJ.", "", "250", "TULP", ""}
            << QStringLiteral("lot_command_chars.bin");
        QTest::newRow("number ticket despite size, name and address")
            << true
            << QStringList{"ZIE LIJST 3", "", "", "12/+", "", "JANSEN", "DORPSSTRAAT 1", "250", "TULP", ""}
            << QStringLiteral("number.bin");
        QTest::newRow("EINDE PARTIJ: empty lot, cultivar given")
            << true << QStringList{"", "NL-0815", "TULIPA", "12/+", "1001", "JANSEN", "", "", "TULP", ""}
            << QStringLiteral("einde_partij.bin");
        // With entryLayout false SetSupplyEntryTicketLayout is not called, so this row checks the
        // component's own layout.
        QTest::newRow("new component: coordinates 0000, empty captions")
            << false << QStringList{"7", "C1", "CULT", "", "1001", "", "", "", "", ""}
            << QStringLiteral("new_component.bin");
    }
    void ticketAsTheQueueReceivedIt()
    {
        QFETCH(bool, entryLayout);
        QFETCH(QStringList, values);
        QFETCH(QString, golden);
        // Guards the row data, since v(i) below reads indexes 0 through 9.
        QCOMPARE(values.size(), 10);

        QFile goldenFile(QFINDTESTDATA(QStringLiteral("golden/tickets/") + golden));
        QVERIFY2(goldenFile.open(QIODevice::ReadOnly), qPrintable(goldenFile.fileName()));
        const QByteArray expected = goldenFile.readAll();

        TQyxBonnenPrinter printer;
        if (entryLayout)
            SetSupplyEntryTicketLayout(printer);
        const auto v = [&values](int i) { return values.at(i); };
        // Building is compared with the golden file before printing, so a mismatch here is told
        // apart from one in the spooled bytes.
        QCOMPARE(printer.BuildTicket(v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9)), expected);

        // The queue is stopped, so earlier jobs stay spooled and the newest id is a reliable
        // baseline.
        const int before = spool.newestJob().id;
        QVERIFY(printer.PrintTicket(v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9)));
        QVERIFY(printer.PrinterFound());
        const SpooledQueue::Job job = spool.newestJob();
        QCOMPARE(job.id, before + 1); // one job per ticket
        QCOMPARE(job.title, QStringLiteral("TEST"));
        // The bytes the queue holds must equal what BuildTicket returned, with no conversion on
        // the way.
        QCOMPARE(spool.spooledDocument(job.id), expected);
    }

    void printerFoundAfterEveryAttempt_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<bool>("found");
        QTest::newRow("present") << QStringLiteral("TICKETPRINTER") << true;
        QTest::newRow("missing") << QStringLiteral("NOSUCHPRINTER") << false;
    }
    void printerFoundAfterEveryAttempt()
    {
        QFETCH(QString, queue);
        QFETCH(bool, found);
        TQyxBonnenPrinter printer;
        printer.SetPrinterName(queue);
        // OnPrinterFound must fire on each FindPrinter call, both when the queue exists and when
        // it is missing, not only when the result changes.
        QSignalSpy spy(&printer, &TQyxBonnenPrinter::OnPrinterFound);
        QCOMPARE(printer.FindPrinter(), found);
        QCOMPARE(printer.PrinterFound(), found);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(printer.FindPrinter(), found);
        QCOMPARE(spy.count(), 2);
    }

    void failedTicketReturnsFalse_data()
    {
        QTest::addColumn<QString>("queue");
        QTest::addColumn<QByteArray>("codePage");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("logged"); // a line in the local log, or empty for none
        QTest::newRow("missing queue")
            << QStringLiteral("NOSUCHPRINTER") << QByteArray("WINDOWS-1252") << false << QString();
        // The queue exists, so the printer is found, yet the job fails; the log line starts with
        // "PrintTicket : ".
        QTest::newRow("queue refuses the job") << QStringLiteral("REFUSING") << QByteArray("WINDOWS-1252")
                                               << true << QStringLiteral("PrintTicket : ");
        QTest::newRow("unknown code page")
            << QStringLiteral("TICKETPRINTER") << QByteArray("NO-SUCH-CODEPAGE") << false
            << QStringLiteral("PrintTicket : code page");
    }
    void failedTicketReturnsFalse()
    {
        QFETCH(QString, queue);
        QFETCH(QByteArray, codePage);
        QFETCH(bool, found);
        QFETCH(QString, logged);
        // Clears the local log so that only this row's lines are checked.
        QDir(LocalLogFolder()).removeRecursively();

        TQyxBonnenPrinter printer;
        SetSupplyEntryTicketLayout(printer);
        printer.SetPrinterName(queue);
        printer.SetCodePage(codePage);
        const int before = spool.newestJob().id;
        QCOMPARE(
            printer.PrintTicket("7", "NL-0815", "TULIPA", "12/+", "1001", "JANSEN", "", "250", "TULP", ""),
            false);
        QCOMPARE(printer.PrinterFound(), found);
        // Only TICKETPRINTER is inspected; in every row, including the bad code page row on that
        // queue, no job may reach it.
        QCOMPARE(spool.newestJob().id, before);
        // An empty expected line means the local log must stay empty.
        if (logged.isEmpty())
            QCOMPARE(localLogText(), QString());
        else
            QVERIFY2(localLogText().contains(logged), qPrintable(localLogText()));
    }
};

QTEST_MAIN(TestTicketPrinter)
#include "tst_ticketprinter.moc"
