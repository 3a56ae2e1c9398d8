// The printer list of supply entry ("Afdrukken op") against a private cupsd with two queues, and its choice
// kept in Groviq.ini.
#include "cupsdprocess.h"
#include "supplyfixture.h"

#include <QComboBox>

class TestInsertSupplyPrinters : public QObject {
    Q_OBJECT
    CupsdProcess cups;
    SupplyFixture f;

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
        QVERIFY2(cups.addRawQueue(QStringLiteral("TICKETPRINTER"), 9), qPrintable(cups.errorString()));
        QVERIFY2(cups.addRawQueue(QStringLiteral("kvz"), 9), qPrintable(cups.errorString()));
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        QVERIFY(f.logOn(QStringLiteral("1001")));
    }
    void cleanupTestCase() { f.stop(); }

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
        QCOMPARE(queues, (QStringList{QStringLiteral("TICKETPRINTER"), QStringLiteral("kvz")}));
        QCOMPARE(printers->currentIndex(), 0); // nothing chosen before
    }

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
        emit printers->activated(chosen);
        QVERIFY2(groviqIni().contains(QStringLiteral("[PRINTERS]")), qPrintable(groviqIni()));
        QVERIFY2(groviqIni().contains(QStringLiteral("Afleverbon=%1").arg(chosen)), qPrintable(groviqIni()));
        // The server settings stay as they were.
        QVERIFY(groviqIni().contains(QStringLiteral("port=%1").arg(f.server.port())));

        TfrmInsertSupply *again = f.openWindow();
        QVERIFY(again);
        QCOMPARE(again->cboPrinters()->currentIndex(), chosen);
    }

    void unknownIndexFallsBackToTheMatrixPrinter()
    {
        f.dm->QyxIni.setSection(QStringLiteral("PRINTERS"));
        f.dm->QyxIni.WriteInteger(QStringLiteral("Afleverbon"), 9);
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        QCOMPARE(window->cboPrinters()->currentIndex(), 0);
    }
};

QTEST_MAIN(TestInsertSupplyPrinters)
#include "tst_insertsupplyprinters.moc"
