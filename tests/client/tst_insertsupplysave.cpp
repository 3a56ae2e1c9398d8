// Supply entry against a real kvz-server.
#include "supplyfixture.h"

class TestInsertSupply : public QObject {
    Q_OBJECT
    SupplyFixture f;

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
    }
    void cleanupTestCase() { f.stop(); }

    void opens()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        QCOMPARE(window->windowTitle(), f.main->windowTitle());
    }
};

QTEST_MAIN(TestInsertSupply)
#include "tst_insertsupplysave.moc"
