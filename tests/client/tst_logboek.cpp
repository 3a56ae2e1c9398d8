// The logbook window against a real kvz-server on the demo data.
#include "supplyfixture.h"

#include "info/frmlogboek.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

#include <memory>

class TestLogboek : public QObject {
    Q_OBJECT
    SupplyFixture f;
    // openAllDates creates the window and cleanup destroys it, so each test starts with a new one.
    std::unique_ptr<TfrmLogboek> m_window;

    // Opens the window on the catalogue date with All dates ticked. AllDatesClicked is called
    // directly after setChecked so the window applies the box's state. It returns null if the
    // window is never exposed, and callers QVERIFY that result.
    TfrmLogboek *openAllDates()
    {
        m_window = std::make_unique<TfrmLogboek>(*f.dm, &f.main->context());
        m_window->FullScreen = false;
        m_window->dtSellDate()->setDate(f.dm->CatalogDate);
        m_window->cbAllDates()->setChecked(true);
        m_window->AllDatesClicked();
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get()) ? m_window.get() : nullptr;
    }
    // Gathers the distinct lot numbers in the grid's logpartij column. A cell whose text is not a
    // number counts as 0, because toLongLong returns 0 on failure.
    QSet<qint64> lotsShown() const
    {
        QSet<qint64> lots;
        TQyxGrid *grid = m_window->cxGrid();
        const int column = grid->columnIndex(QStringLiteral("logpartij"));
        for (int row = 0; row < grid->dataRowCount(); ++row)
            lots.insert(grid->displayText(row, column).toLongLong());
        return lots;
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        // Grower 1001 is logged on once for all tests; the fixture's server keeps running until
        // cleanupTestCase.
        QVERIFY(f.logOn(QStringLiteral("1001")));
    }
    void cleanup()
    {
        m_window.reset();
        // Clears the recorded dialogs so that lastWarning in a later test cannot see an earlier
        // test's warning.
        f.modals->clear();
    }
    void cleanupTestCase() { f.stop(); }

    void texts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("action");
        // Codes 1 to 3 map to one type word and one action word each. Code 4, text that is no
        // number, and null all fall back to onbekend. " 2", with a leading blank, still counts as
        // 2.
        QTest::newRow("1") << QVariant(1) << "aanvoer"
                           << "toevoegen";
        QTest::newRow("2 as text") << QVariant(QStringLiteral(" 2")) << "bieding"
                                   << "wijzigen";
        QTest::newRow("3") << QVariant(3) << "transactie"
                           << "verwijderen";
        QTest::newRow("4") << QVariant(4) << "onbekend"
                           << "onbekend";
        QTest::newRow("not a number") << QVariant(QStringLiteral("x")) << "onbekend"
                                      << "onbekend";
        QTest::newRow("null") << QVariant() << "onbekend"
                              << "onbekend";
    }
    void texts()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, type);
        QFETCH(QString, action);
        QCOMPARE(TfrmLogboek::TypeText(value), type);
        QCOMPARE(TfrmLogboek::ActionText(value), action);
    }

    // All dates: the grower's lines with their type and action as words; the lot filter narrows to one lot, a
    // text that is no lot number is refused, Cancel shows everything again.
    void lotFilter()
    {
        QVERIFY(openAllDates());
        QVERIFY(!m_window->dtSellDate()->isEnabled());
        QVERIFY(!m_window->btnChangeSellDate()->isEnabled());
        const QSet<qint64> all = lotsShown();
        QVERIFY2(all.size() >= 2, "the demo logbook holds several lots");
        TQyxGrid *grid = m_window->cxGrid();
        const QStringList words{"aanvoer", "bieding", "transactie", "onbekend"};
        QVERIFY(words.contains(grid->displayText(0, grid->columnIndex(QStringLiteral("logtype")))));

        // An arbitrary lot, since QSet iteration order is unspecified; any lot present in the grid
        // works.
        const qint64 lot = *all.cbegin();
        m_window->edPartij()->setText(QString::number(lot));
        m_window->FilterOnLot();
        QCOMPARE(lotsShown(), QSet<qint64>{lot});

        m_window->edPartij()->setText(QStringLiteral("12a"));
        // A lot text that is no number is refused with a warning, and the filter already applied
        // stays in place.
        m_window->FilterOnLot();
        QCOMPARE(f.modals->lastWarning(), QStringLiteral("GEEN GELDIG PARTIJNUMMER INGEGEVEN!"));
        QCOMPARE(lotsShown(), QSet<qint64>{lot});

        m_window->CancelLotFilter();
        QVERIFY(m_window->edPartij()->text().isEmpty());
        QCOMPARE(lotsShown(), all);

        // Focusing the last row makes FilterOnCurrentLot take its lot from that row.
        grid->setFocusedRow(grid->dataRowCount() - 1);
        const qint64 last =
            grid->displayText(grid->dataRowCount() - 1, grid->columnIndex(QStringLiteral("logpartij")))
                .toLongLong();
        m_window->FilterOnCurrentLot();
        QCOMPARE(lotsShown(), QSet<qint64>{last});

        // Back to one date: the lines of that sale date only.
        m_window->cbAllDates()->setChecked(false);
        m_window->AllDatesClicked();
        QVERIFY(m_window->dtSellDate()->isEnabled());
        // One sale date can show at most the lots of all dates together.
        QVERIFY(lotsShown().size() <= all.size());
    }
};

QTEST_MAIN(TestLogboek)
#include "tst_logboek.moc"
