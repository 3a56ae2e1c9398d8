// The printer list of supply entry ("Afdrukken op") against a private cupsd with two queues, its choice kept
// in Groviq.ini, the box tickets of F10 and Alt+P as the ticket queue received them, and the preview of the
// box ticket from the grid menu.
#include "cupsdprocess.h"
#include "locallog.h"
#include "pdfreadback.h"
#include "spooledqueue.h"
#include "supplyfixture.h"

#include "common/frminputbox.h"
#include "printing/frmticketpreview.h"
#include "printing/qyxbonnenprinter.h"
#include "printing/rawqueue.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtitlepanel.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QUuid>

#include <algorithm>

namespace {

// Both makeLot and openOnLot pass this day to the fixture, so every lot a test makes lands on the
// one day the window is opened on.
const QDate TicketDay(2031, 3, 4); // far from the demo lots: the date filter shows only the test's lots
// The local log line that missingQueueLogsAndStops counts before and after a print to the absent
// queue.
const QString TicketFailed = QStringLiteral("LABEL KON NIET WORDEN AFGEDRUKT");

} // namespace

// Qt Test runs the private slots in declaration order against one cupsd, one fixture and one
// Groviq.ini, so state carries over: the printer list is checked before any choice is saved, and
// the ini index the choice test leaves is overwritten by the fallback test.
class TestInsertSupplyPrinters : public QObject {
    Q_OBJECT
    CupsdProcess cups;
    // Watches TICKETPRINTER: a test takes lastJob() as a marker before printing and reads what
    // arrived since with ticketsAfter(marker).
    SpooledQueue queue{cups, QStringLiteral("TICKETPRINTER")};
    SpooledQueue laser{cups, QStringLiteral("LASERPRINTER")}; // the standard printer
    // Holds the spooled PDF sheets of labelSheetsOnTheStandardPrinter on disk so the PDF readback
    // helpers can open them.
    QTemporaryDir pdfs;
    SupplyFixture f;

    TfrmInsertSupply *w() const { return f.window.get(); }

    // How often the local log holds `line`.
    static int logCount(const QString &line) { return int(localLogText().count(line)); }

    // Pins the fixture's lot to TicketDay so openOnLot can find it under the same date.
    int makeLot(const QVariantMap &overrides) { return f.makeLot(TicketDay, overrides); }
    bool openOnLot(int lotId) { return f.openOnLot(TicketDay, lotId); }

    // The next input box gets `answer` and OK (or Cancel); its title, label and proposal are recorded.
    QStringList asked;
    // Each call queues one handler for the next TfrmInputBox, so calls must come in the order the
    // window asks: the label text before the count for Alt+P.
    void answerInput(const QString &answer, bool ok = true)
    {
        f.modals->once<TfrmInputBox>([this, answer, ok](TfrmInputBox *box) {
            // The text is read before setText below, so `asked` holds the window's proposal, not
            // the answer.
            asked << box->pnlTitle()->caption() + QLatin1Char('|') + box->lblInput()->text() +
                         QLatin1Char('|') + box->edInput()->text();
            box->edInput()->setText(answer);
            ok ? box->accept() : box->reject();
        });
    }

    // Reads the file afresh on every call; a missing file gives an empty string, which makes each
    // contains check fail with an empty message.
    QString groviqIni()
    {
        QFile file(f.appDir.filePath(QStringLiteral("Groviq.ini")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

private slots:
    void initTestCase()
    {
        // The scheduler comes first: the print system reads CUPS_SERVER once.
        QVERIFY2(cups.start(), qPrintable(cups.errorString()));
        // Three raw queues; kvz is never printed to and only has to appear in the printer list.
        QVERIFY2(cups.addRawQueue(QStringLiteral("TICKETPRINTER"), 9), qPrintable(cups.errorString()));
        QVERIFY2(cups.addRawQueue(QStringLiteral("kvz"), 9), qPrintable(cups.errorString()));
        QVERIFY2(cups.addRawQueue(QStringLiteral("LASERPRINTER"), 9), qPrintable(cups.errorString()));
        // LASERPRINTER as the default makes it the standard printer that the miPrinterWindows
        // route prints to.
        QVERIFY2(cups.setDefaultQueue(QStringLiteral("LASERPRINTER")), qPrintable(cups.errorString()));
        QVERIFY(queue.stop());
        QVERIFY(laser.stop());
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        // Logs on as user 1001; the tests look up usrName of usrID 1001 as the name expected on
        // tickets.
        QVERIFY(f.logOn(QStringLiteral("1001")));
    }
    void cleanupTestCase() { f.stop(); }

    // Item 0 is fixed, and the queues follow in an order the test does not rely on, so they are
    // sorted first; the sort is case-sensitive, so "kvz" comes after the two upper-case names.
    void listsTheMatrixPrinterAndTheQueues()
    {
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        QComboBox *printers = window->cboPrinters();
        QStringList items;
        for (int i = 0; i < printers->count(); ++i)
            items << printers->itemText(i);
        QCOMPARE(items.value(0), QStringLiteral("Matrix printer"));
        QStringList queues = items.mid(1);
        queues.sort();
        QCOMPARE(queues, (QStringList{QStringLiteral("LASERPRINTER"), QStringLiteral("TICKETPRINTER"),
                                      QStringLiteral("kvz")}));
        // This must run before choiceIsKeptInGroviqIni, which leaves a saved index behind.
        QCOMPARE(printers->currentIndex(), 0); // nothing chosen before
    }

    // Index 2 is a queue and 0 the matrix printer; the matrix row runs last, so the ini ends with
    // Afleverbon=0.
    void choiceIsKeptInGroviqIni_data()
    {
        QTest::addColumn<int>("chosen");
        QTest::newRow("a queue") << 2;
        QTest::newRow("the matrix printer") << 0;
    }
    void choiceIsKeptInGroviqIni()
    {
        QFETCH(int, chosen);
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        QComboBox *printers = window->cboPrinters();
        printers->setCurrentIndex(chosen);
        // setCurrentIndex alone does not emit activated, which Qt emits only for a user's pick, so
        // the test emits it to reach the code that writes the ini.
        emit printers->activated(chosen);
        QVERIFY2(groviqIni().contains(QStringLiteral("[PRINTERS]")), qPrintable(groviqIni()));
        // The ini keeps the list index, not the queue name: choosing row 2 writes Afleverbon=2.
        QVERIFY2(groviqIni().contains(QStringLiteral("Afleverbon=%1").arg(chosen)), qPrintable(groviqIni()));
        // The server settings stay as they were.
        QVERIFY(groviqIni().contains(QStringLiteral("port=%1").arg(f.server.port())));

        // A fresh window reads the index back from the ini and selects it.
        TfrmInsertSupply *again = f.openWindow();
        QVERIFY(again);
        QCOMPARE(again->cboPrinters()->currentIndex(), chosen);
    }

    void unknownIndexFallsBackToTheMatrixPrinter()
    {
        f.dm->QyxIni.setSection(QStringLiteral("PRINTERS"));
        // Index 9 lies past the four items (0 to 3), so the window falls back to item 0 instead of
        // selecting nothing.
        f.dm->QyxIni.WriteInteger(QStringLiteral("Afleverbon"), 9);
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        QCOMPARE(window->cboPrinters()->currentIndex(), 0);
    }

    // --- tickets

    void ticketsOfLot_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<bool>("withRest");
        QTest::addColumn<bool>("blind");
        QTest::addColumn<QStringList>("fust"); // FustInhoud of each ticket, in order
        QTest::addColumn<QString>("name");

        // The rest ticket's text is built from the rest amount passed as "30" to TicketsOfLot.
        const QString rest = QStringLiteral("REST : INHOUD = 30");
        const QString name = QStringLiteral("JANSEN, J.");
        // n counts all tickets, the rest ticket included: 5 with rest gives one rest ticket and 4
        // boxes, 0 with rest gives the rest ticket alone, and 0 or less without rest gives none.
        QTest::newRow("5 with rest: rest ticket, then 4 boxes")
            << 5 << true << false << QStringList{rest, "250", "250", "250", "250"} << name;
        QTest::newRow("5 without rest: 5 boxes") << 5 << false << false << QStringList(5, "250") << name;
        QTest::newRow("0 with rest: the rest ticket only") << 0 << true << false << QStringList{rest} << name;
        QTest::newRow("0 without rest: nothing") << 0 << false << false << QStringList{} << name;
        QTest::newRow("negative: nothing") << -3 << false << false << QStringList{} << name;
        QTest::newRow("blind: name and address hidden")
            << 2 << true << true << QStringList{rest, "250"} << QStringLiteral("----");
    }
    void ticketsOfLot()
    {
        QFETCH(int, n);
        QFETCH(bool, withRest);
        QFETCH(bool, blind);
        QFETCH(QStringList, fust);
        QFETCH(QString, name);
        TfrmInsertSupply::TicketValues lot{
            "77",  "NL-1", "TULIPA", "12/+", "1001", "JANSEN, J.", "DORPSSTRAAT 1, LISSE",
            "250", "TULP", "BKD 1"};
        // A static call with no window and no printer, so only the list of ticket values is
        // checked.
        const QList<TfrmInsertSupply::TicketValues> tickets =
            TfrmInsertSupply::TicketsOfLot(lot, QStringLiteral("30"), blind, n, withRest);
        QStringList fustTexts;
        for (const auto &ticket : tickets) {
            fustTexts << ticket.FustInhoud;
            QCOMPARE(ticket.Naam, name);
            QCOMPARE(ticket.Adres, blind ? QStringLiteral("----") : lot.Adres);
            // The other values are the lot's.
            TfrmInsertSupply::TicketValues plain = ticket;
            plain.Naam = lot.Naam;
            plain.Adres = lot.Adres;
            plain.FustInhoud = lot.FustInhoud;
            QVERIFY(plain == lot);
        }
        QCOMPARE(fustTexts, fust);
    }

    void ticketCount_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        // TicketCount trims blanks and returns the given fallback, -1 here, for empty text, words
        // and a decimal with a comma.
        QTest::newRow("number") << "5" << 5;
        QTest::newRow("blanks around") << " 12 " << 12;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("not a number") << "vijf" << -1;
        QTest::newRow("decimal") << "2,5" << -1;
    }
    void ticketCount()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(TfrmInsertSupply::TicketCount(text, -1), expected);
    }

    void f10PrintsTheRestTicketThenTheBoxes()
    {
        const int lot = makeLot({{QStringLiteral("splRest"), 30}});
        QVERIFY(openOnLot(lot));
        const int before = queue.lastJob();
        asked.clear();
        // The count box already proposes 5, as the recorded `asked` line shows, and the answer
        // keeps it.
        answerInput(QStringLiteral("5"));
        w()->acPrintTicket()->trigger();
        QVERIFY(f.modals->finished());
        QCOMPARE(asked, QStringList{QStringLiteral("HOEVEEL LABELS WENST U TE PRINTEN?|AANTAL : |5")});

        // Five tickets with a rest of 30: ticket 0 is the rest ticket and tickets 1 to 4 carry the
        // box content 250.
        const QList<QStringList> tickets = queue.ticketsAfter(before);
        QCOMPARE(tickets.size(), 5);
        const QString name =
            f.value(QStringLiteral("SELECT usrName FROM tblUsers WHERE usrID = 1001")).toString();
        for (int i = 0; i < tickets.size(); ++i) {
            QVERIFY2(tickets[i].contains(QString::number(lot)), qPrintable(tickets[i].join(u'|')));
            QVERIFY2(
                tickets[i].contains(i == 0 ? QStringLiteral("REST : INHOUD = 30") : QStringLiteral("250")),
                qPrintable(tickets[i].join(u'|')));
            QVERIFY(!tickets[i].contains(QStringLiteral("----")));
            // The name is searched in the joined texts, so it may sit inside a longer field.
            QVERIFY2(tickets[i].join(u'|').contains(name), qPrintable(tickets[i].join(u'|')));
        }
        // After a good print the label text is LABELS AFGEDRUKT and the label is hidden; a failed
        // print leaves LABELS WORDEN AFGEDRUKT, as missingQueueLogsAndStops checks.
        QCOMPARE(w()->lblLabelOk()->text(), QStringLiteral("LABELS AFGEDRUKT"));
        QVERIFY(w()->lblLabelOk()->isHidden());
        QVERIFY(f.modals->warnings.isEmpty());
    }

    void blindLotHidesNameAndAddress()
    {
        const int lot = makeLot({{QStringLiteral("splBlind"), 1}});
        QVERIFY(openOnLot(lot));
        const int before = queue.lastJob();
        answerInput(QStringLiteral("1"));
        w()->acPrintTicket()->trigger();
        QVERIFY(f.modals->finished());
        const QList<QStringList> tickets = queue.ticketsAfter(before);
        QCOMPARE(tickets.size(), 1);
        QVERIFY(tickets[0].contains(QString::number(lot)));
        // Exactly two fields are "----": the name and the address.
        QCOMPARE(tickets[0].count(QStringLiteral("----")), 2); // name and address
        const QString name =
            f.value(QStringLiteral("SELECT usrName FROM tblUsers WHERE usrID = 1001")).toString();
        QVERIFY(!tickets[0].join(u'|').contains(name));
    }

    void previewShowsTheBlindBoxTicketAndPrintsNothing()
    {
        const int lot = makeLot({{QStringLiteral("splBlind"), 1}, {QStringLiteral("splRest"), 30}});
        QVERIFY(openOnLot(lot));
        const int before = queue.lastJob();
        const TfrmInsertSupply::TicketPreview preview = w()->TicketPreviewOfLot();
        // The preview command is bytes for the printer, so it is decoded as Windows-1252 before
        // text checks.
        const QString command = DecodeFromPrinter(preview.Command, "WINDOWS-1252");
        // The box ticket, not the rest ticket, with name and address hidden.
        QCOMPARE(command.count(QStringLiteral("=----|}")), 2);
        QVERIFY2(command.contains(QStringLiteral("=250|}")), qPrintable(command));
        // The field that carries the lot number, built from this lot's id.
        QVERIFY2(command.contains(QStringLiteral(",3,3,A,00,B=%1|}").arg(lot)), qPrintable(command));
        QVERIFY(!preview.Image.isNull());

        // The preview item is expected right after PRINT LABELS in the grid menu; if PRINT LABELS
        // is missing, `at` equals the size and the bound check below fails.
        const QList<QAction *> items = w()->mnuGrid()->actions();
        const qsizetype at =
            std::find_if(items.cbegin(), items.cend(),
                         [](QAction *a) { return a->text() == QStringLiteral("PRINT LABELS"); }) -
            items.cbegin();
        QVERIFY(at + 1 < items.size());
        QCOMPARE(items.at(at + 1)->text(), QStringLiteral("VOORBEELD LABEL"));
        QSize shown;
        // The handler records the size of the shown pixmap and closes the dialog with Escape.
        f.modals->once<TfrmTicketPreview>([&shown](TfrmTicketPreview *dialog) {
            shown = dialog->imgTicket()->pixmap().size();
            QTest::keyClick(dialog, Qt::Key_Escape);
        });
        items.at(at + 1)->trigger();
        QVERIFY(f.modals->finished());
        QCOMPARE(shown, preview.Image.size());
        // Showing the preview sends no job to the ticket queue.
        QCOMPARE(queue.ticketsAfter(before).size(), 0);

        // A closed list has no lot to show.
        w()->SupplySet()->close();
        // With the data set closed there is no current lot, so both command and image are empty.
        const TfrmInsertSupply::TicketPreview none = w()->TicketPreviewOfLot();
        QVERIFY(none.Command.isEmpty());
        QVERIFY(none.Image.isNull());
        items.at(at + 1)->trigger();
        QVERIFY(f.modals->finished()); // a dialog nothing takes would be rejected and counted
    }

    void aboveNinetyNineAsksOnceAndCancelPrintsNothing_data()
    {
        QTest::addColumn<bool>("manual");
        QTest::newRow("F10") << false;
        QTest::newRow("Alt+P") << true;
    }
    // Alt+P asks for the label text first, so its answer is queued before the count of 120.
    void aboveNinetyNineAsksOnceAndCancelPrintsNothing()
    {
        QFETCH(bool, manual);
        const int lot = makeLot({});
        QVERIFY(openOnLot(lot));
        const int before = queue.lastJob();
        if (manual)
            answerInput(QStringLiteral("PALLET 3"));
        answerInput(QStringLiteral("120"));
        // 120 is above 99, so the window asks for confirmation; the single false answer declines
        // it.
        f.modals->answers = {false};
        (manual ? w()->acPrintManual() : w()->acPrintTicket())->trigger();
        QVERIFY(f.modals->finished());
        // Exactly one warning, which shows the confirmation was asked only once; its text begins
        // with CR LF.
        QCOMPARE(f.modals->warnings,
                 QStringList{QStringLiteral("\r\nBENT U ZEKER DAT U 120 BONNEN WILT AFDRUKKEN?")});
        QCOMPARE(queue.ticketsAfter(before).size(), 0);
        QVERIFY(w()->lblLabelOk()->isHidden());
    }

    void missingQueueLogsAndStops()
    {
        const int lot = makeLot({});
        QVERIFY(openOnLot(lot));
        // NOQUEUE does not exist on this cupsd, so the first job fails.
        w()->TicketPrinter()->SetPrinterName(QStringLiteral("NOQUEUE"));
        const int failedBefore = logCount(TicketFailed);
        answerInput(QStringLiteral("4"));
        w()->acPrintTicket()->trigger();
        QVERIFY(f.modals->finished());
        QCOMPARE(logCount(TicketFailed), failedBefore + 1); // the first box ticket ends the printing
        // The label keeps the text shown while printing, since printing never finished.
        QCOMPARE(w()->lblLabelOk()->text(), QStringLiteral("LABELS WORDEN AFGEDRUKT"));
        QVERIFY(f.modals->warnings.isEmpty()); // no message for the user
    }

    void manualPrintsTheFreeText()
    {
        const int lot = makeLot({});
        QVERIFY(openOnLot(lot));
        const int before = queue.lastJob();
        asked.clear();
        answerInput(QStringLiteral("ZIE LIJST 3"));
        answerInput(QStringLiteral("2"));
        w()->acPrintManual()->trigger();
        QVERIFY(f.modals->finished());
        // Alt+P asks for the label text, then the count, and both boxes open empty.
        QCOMPARE(asked, (QStringList{QStringLiteral("GEEF LABEL|LABEL : |"),
                                     QStringLiteral("HOEVEEL LABELS WENST U TE PRINTEN?|AANTAL : |")}));
        const QList<QStringList> tickets = queue.ticketsAfter(before);
        QCOMPARE(tickets.size(), 2);
        for (const QStringList &texts : tickets) {
            // The title and the text: a number ticket carries nothing of the lot.
            QCOMPARE(texts.size(), 2);
            QCOMPARE(texts.at(1), QStringLiteral("ZIE LIJST 3"));
        }
        QVERIFY(w()->lblLabelOk()->isHidden());
    }

    // 17 labels with a rest ticket on the standard printer: three sheets of 8, 8 and 1 labels as three jobs;
    // every barcode reads back as the lot number, the rest ticket is the first label, and the blind lot shows
    // the grower's name.
    void labelSheetsOnTheStandardPrinter()
    {
        // The lot is both blind and has a rest, yet the sheets still carry the grower's name.
        const int lot = makeLot({{QStringLiteral("splRest"), 30}, {QStringLiteral("splBlind"), 1}});
        QVERIFY(openOnLot(lot));
        // miPrinterWindows sends the labels to the standard printer instead of the ticket queue;
        // it is switched off again afterwards so it does not stay checked.
        w()->miPrinterWindows()->setChecked(true);
        const int before = laser.lastJob();
        const int ticketsBefore = queue.lastJob();
        answerInput(QStringLiteral("17"));
        w()->acPrintTicket()->trigger();
        QVERIFY(f.modals->finished());
        w()->miPrinterWindows()->setChecked(false);
        QCOMPARE(queue.lastJob(), ticketsBefore); // nothing on the ticket printer

        QList<int> jobs = laser.jobIds();
        // Only jobs newer than the marker belong to this print.
        jobs.removeIf([before](int id) { return id <= before; });
        QCOMPARE(jobs.size(), 3);
        const QString name =
            f.value(QStringLiteral("SELECT usrName FROM tblUsers WHERE usrID = 1001")).toString();
        // 17 labels at 8 per sheet: 8 + 8 + 1 over three single-page jobs.
        const QList<int> labels{8, 8, 1};
        for (int sheet = 0; sheet < 3; ++sheet) {
            const QString file = pdfs.filePath(QStringLiteral("sheet%1.pdf").arg(sheet + 1));
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            const QByteArray document = laser.spooledDocument(jobs.at(sheet));
            QVERIFY2(document.startsWith("%PDF"), document.left(20).constData());
            out.write(document);
            out.close();
            QCOMPARE(pdfPages(file), 1);
            // The page is read as a 2 by 4 grid of 8 places; each sheet must give as many barcodes
            // as it has labels, all equal to the lot number.
            QCOMPARE(pdfBarcodes(file, 1, file + QStringLiteral(".page"), QSize(2, 4)),
                     QStringList(labels.at(sheet), QString::number(lot)));
            const QList<Word> words = pdfWords(file);
            QCOMPARE(wordsNamed(words, QStringLiteral("Gewas:")).size(), labels.at(sheet));
            QCOMPARE(int(pdfText(file).count(name)), labels.at(sheet));
            // The rest ticket is the first label, so the word REST appears once, and only on sheet
            // 1.
            QCOMPARE(wordsNamed(words, QStringLiteral("REST")).size(), sheet == 0 ? 1 : 0);
        }
        QVERIFY(f.modals->warnings.isEmpty());
    }
};

// QTEST_MAIN creates the application object and runs the slots in order.
QTEST_MAIN(TestInsertSupplyPrinters)
#include "tst_insertsupplyprinters.moc"
