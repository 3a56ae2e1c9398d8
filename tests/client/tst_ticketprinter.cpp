// The ticket printer against a private cupsd: the command text of each ticket kind as the queue received it,
// compared with golden files (CRLF lines, Windows-1252), and the failures PrintTicket reports.
#include "cupsdprocess.h"

#include "platform/apppaths.h"
#include "printing/qyxbonnenprinter.h"
#include "toolkit/errorlog.h"

#include <QSignalSpy>
#include <QTest>

#include <cups/cups.h>

namespace {

struct QueueJob {
    int id = 0;
    QString title;
};

// The newest job of a queue (id 0 when it has none).
QueueJob NewestJob(const QString &queue)
{
    cups_job_t *jobs = nullptr;
    const int count =
        cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.toLocal8Bit().constData(), 0, CUPS_WHICHJOBS_ALL);
    QueueJob newest;
    for (int i = 0; i < count; ++i)
        if (jobs[i].id > newest.id)
            newest = {jobs[i].id, QString::fromUtf8(jobs[i].title)};
    cupsFreeJobs(count, jobs);
    return newest;
}

bool RunCups(const QString &program, const QStringList &arguments)
{
    QProcess process; // inherits CUPS_SERVER from CupsdProcess::start()
    process.start(program, arguments);
    return process.waitForFinished(30000) && process.exitCode() == 0;
}

} // namespace

class TestTicketPrinter : public QObject {
    Q_OBJECT
    CupsdProcess cups;
    QTemporaryDir appDir;

    // The document of a job as the scheduler spooled it.
    QByteArray spooledDocument(int job) const
    {
        QFile file(QFileInfo(cups.socketPath())
                       .dir()
                       .filePath(QStringLiteral("spool/d%1-001").arg(job, 5, 10, QChar(u'0'))));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    QString logText() const
    {
        QString text;
        const QDir folder(LocalLogFolder());
        for (const QString &name : folder.entryList(QDir::Files)) {
            QFile file(folder.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                text += QString::fromLocal8Bit(file.readAll());
        }
        return text;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(appDir.isValid());
        AppPaths::setAppDir(appDir.path());
        QVERIFY2(cups.start(), qPrintable(cups.errorString()));
        // Port 9: nothing answers; the queue is stopped anyway so every job stays spooled as received.
        QVERIFY2(cups.addRawQueue(QStringLiteral("TICKETPRINTER"), 9), qPrintable(cups.errorString()));
        QVERIFY(RunCups(QStringLiteral("cupsdisable"), {QStringLiteral("TICKETPRINTER")}));
        QVERIFY2(cups.addRawQueue(QStringLiteral("REFUSING"), 9), qPrintable(cups.errorString()));
        QVERIFY(RunCups(QStringLiteral("cupsreject"), {QStringLiteral("REFUSING")}));
    }
    void cleanupTestCase() { AppPaths::setAppDir({}); }

    void newComponentDefaults()
    {
        TQyxBonnenPrinter printer;
        QCOMPARE(printer.PrinterName(), QStringLiteral("TICKETPRINTER"));
        QCOMPARE(printer.StreepText(), QString(27, u'_'));
        QCOMPARE(printer.TitleText(), QStringLiteral("---- MIRVEL  BLOEMBOLLENVEILING ----"));
        QCOMPARE(printer.CodePage(), QByteArray("WINDOWS-1252"));
        QCOMPARE(printer.PrinterFound(), false);
    }

    void ticketAsTheQueueReceivedIt_data()
    {
        QTest::addColumn<bool>("entryLayout");
        QTest::addColumn<QStringList>("values"); // the ten values in PrintTicket's order
        QTest::addColumn<QString>("golden");

        // Partij, CertificaatNr, Cultivar, Maat, KwekerNr, Naam, Adres, FustInhoud, Gewas, BKDNr
        QTest::newRow("lot 7: barcode 0007, lot printed as 7")
            << true << QStringList{"7",    "NL-0815",    "TULIPA APELDOORN",    "12/+",
                                   "1001", "JANSEN, J.", "DORPSSTRAAT 1 LISSE", "250",
                                   "TULP", "BKD-4711"}
            << QStringLiteral("lot_0007.bin");
        QTest::newRow("lot 12345 unchanged, Windows-1252 texts")
            << true
            << QStringList{"12345",
                           "NL-0815",
                           QString::fromUtf8("NARCISSUS TÊTE-À-TÊTE"),
                           "14/16",
                           "1001",
                           QString::fromUtf8("CAFÉ DE BLOEM, C."),
                           QString::fromUtf8("KEIZERSGRACHT 8 € ZONE"),
                           "REST : INHOUD = 30",
                           "NARCIS",
                           "BKD-4711"}
            << QStringLiteral("lot_12345.bin");
        QTest::newRow("empty values keep their lines")
            << true << QStringList{"42", "", "LILIUM", "", "", "", "", "", "", ""}
            << QStringLiteral("lot_empty_values.bin");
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
        QTest::newRow("new component: coordinates 0000, empty captions")
            << false << QStringList{"7", "C1", "CULT", "", "1001", "", "", "", "", ""}
            << QStringLiteral("new_component.bin");
    }
    void ticketAsTheQueueReceivedIt()
    {
        QFETCH(bool, entryLayout);
        QFETCH(QStringList, values);
        QFETCH(QString, golden);
        QCOMPARE(values.size(), 10);

        QFile goldenFile(QFINDTESTDATA(QStringLiteral("golden/tickets/") + golden));
        QVERIFY2(goldenFile.open(QIODevice::ReadOnly), qPrintable(goldenFile.fileName()));
        const QByteArray expected = goldenFile.readAll();

        TQyxBonnenPrinter printer;
        if (entryLayout)
            SetSupplyEntryTicketLayout(printer);
        const auto v = [&values](int i) { return values.at(i); };
        QCOMPARE(printer.BuildTicket(v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9)), expected);

        const int before = NewestJob(QStringLiteral("TICKETPRINTER")).id;
        QVERIFY(printer.PrintTicket(v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), v(8), v(9)));
        QVERIFY(printer.PrinterFound());
        const QueueJob job = NewestJob(QStringLiteral("TICKETPRINTER"));
        QCOMPARE(job.id, before + 1); // one job per ticket
        QCOMPARE(job.title, QStringLiteral("TEST"));
        QCOMPARE(spooledDocument(job.id), expected);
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
        QDir(LocalLogFolder()).removeRecursively();

        TQyxBonnenPrinter printer;
        SetSupplyEntryTicketLayout(printer);
        printer.SetPrinterName(queue);
        printer.SetCodePage(codePage);
        const int before = NewestJob(QStringLiteral("TICKETPRINTER")).id;
        QCOMPARE(
            printer.PrintTicket("7", "NL-0815", "TULIPA", "12/+", "1001", "JANSEN", "", "250", "TULP", ""),
            false);
        QCOMPARE(printer.PrinterFound(), found);
        QCOMPARE(NewestJob(QStringLiteral("TICKETPRINTER")).id, before);
        if (logged.isEmpty())
            QCOMPARE(logText(), QString());
        else
            QVERIFY2(logText().contains(logged), qPrintable(logText()));
    }
};

QTEST_MAIN(TestTicketPrinter)
#include "tst_ticketprinter.moc"
