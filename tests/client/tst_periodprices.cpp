// The price statistics windows against a real kvz-server on the demo data: the period prices with their local
// text filters and saved filters, the trend chart, and the last prices of a cultivar and size.
#include "locallog.h"
#include "supplyfixture.h"

#include "common/frmwarningmessage.h"
#include "info/frmlastprice.h"
#include "info/frmperiodeprijspersoort.h"
#include "info/frmselectfilter.h"
#include "info/pricetrendchart.h"

#include <QAction>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QToolButton>

#include <memory>

using Window = TfrmPeriodePrijsPerSoort;

class TestPeriodPrices : public QObject {
    Q_OBJECT
    SupplyFixture f;
    std::unique_ptr<Window> m_window;

    Window *openWindow()
    {
        m_window.reset();
        if (!f.dm->GetAveragePeriodPrice(QDate(1899, 12, 30), QDate::currentDate().addDays(1)))
            return nullptr;
        m_window = std::make_unique<Window>(*f.dm, &f.main->context(), 1);
        m_window->FullScreen = false;
        m_window->acDeleteFilterExecute();
        m_window->resize(1200, 800);
        m_window->show();
        return QTest::qWaitForWindowExposed(m_window.get()) ? m_window.get() : nullptr;
    }
    QStringList cultivarsShown() const
    {
        QStringList names;
        TQyxGrid *grid = m_window->grid();
        const int column = grid->columnIndex(QStringLiteral("cltdescription"));
        for (int row = 0; row < grid->dataRowCount(); ++row)
            names.append(grid->displayText(row, column));
        return names;
    }
    QString filtersIni() const { return f.appDir.filePath(QStringLiteral("Filters.ini")); }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        QVERIFY(f.logOn(QStringLiteral("1001")));
    }
    void cleanup()
    {
        m_window.reset();
        f.modals->clear();
        QFile::remove(filtersIni());
        f.dm->QyxIni.DeleteKey(QStringLiteral("PeriodeScherm"), QStringLiteral("startdatum"));
    }
    void cleanupTestCase()
    {
        m_window.reset();
        f.stop();
    }

    // The five texts become one condition each, contained in their column ignoring case; a quote in a text
    // stays a quote and never ends the string.
    void filterExpression_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("expression");
        QTest::newRow("all blank") << QStringList{"", " ", "", "", ""} << "";
        QTest::newRow("group") << QStringList{"tulp", "", "", "", ""}
                               << " UPPER(sexdescription) like '%TULP%'";
        QTest::newRow("cultivar and size")
            << QStringList{"", "", "Strong", "", "12/+"}
            << " UPPER(cltdescription) like '%STRONG%' AND  UPPER(szedescription) like '%12/+%'";
        QTest::newRow("a quote") << QStringList{"", "", "o'brien", "", ""}
                                 << " UPPER(cltdescription) like '%O''BRIEN%'";
    }
    void filterExpression()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, expression);
        QCOMPARE(Window::FilterExpression(texts), expression);
    }

    // The rows the server computed, narrowed on the client: a filter keeps only what contains the text, the
    // context menu copies the current row's value, deleting the filter brings every row back.
    void filterNarrowsTheRows()
    {
        QVERIFY(openWindow());
        const QStringList all = cultivarsShown();
        QVERIFY2(all.size() >= 2, qPrintable(all.join(QLatin1Char(','))));
        const QString first = all.first();
        m_window->filterField(Window::Cultivar)->setText(first.left(4).toLower());
        m_window->acApplyFilterExecute();
        const QStringList narrowed = cultivarsShown();
        QVERIFY(!narrowed.isEmpty() && narrowed.size() < all.size());
        for (const QString &name : narrowed)
            QVERIFY2(name.contains(first.left(4), Qt::CaseInsensitive), qPrintable(name));

        m_window->acDeleteFilterExecute();
        QCOMPARE(cultivarsShown(), all);
        QVERIFY(m_window->filterField(Window::Cultivar)->text().isEmpty());

        m_window->grid()->setFocusedRow(0);
        m_window->UpdateContextMenu();
        QVERIFY(m_window->contextMenu()->actions().first()->isEnabled());
        m_window->CopyToFilter(Window::Groep);
        QVERIFY(!m_window->filterField(Window::Groep)->text().isEmpty());
        QVERIFY(cultivarsShown().size() <= all.size());

        // Text that matches nothing leaves no rows; it never reaches the server.
        m_window->filterField(Window::Maat)->setText(QStringLiteral("' OR 1=1 --"));
        m_window->acApplyFilterExecute();
        QCOMPARE(cultivarsShown(), QStringList());
    }

    // Saved filters: names with the characters an INI section cannot hold are saved and read back as typed,
    // next to plain ones, and opening one fills the fields and applies it.
    void savedFiltersRoundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << "Tulpen groot";
        QTest::newRow("bracket and equals") << "maat [12/+] = top";
        QTest::newRow("percent and a line break") << "100% zeker\r\nregel 2";
    }
    void savedFiltersRoundTrip()
    {
        QFETCH(QString, name);
        QVERIFY(openWindow());
        QCOMPARE(Window::NameOfSection(Window::SectionOfName(name)), name);
        QVERIFY(!Window::SectionOfName(name).contains(QLatin1Char(']')));
        m_window->filterField(Window::Gewas)->setText(QStringLiteral("Tulp"));
        QVERIFY(m_window->SaveFilter(QStringLiteral("ander")));
        m_window->filterField(Window::Cultivar)->setText(QStringLiteral("Strong = [x]"));
        QVERIFY(m_window->SaveFilter(name));
        QCOMPARE(m_window->SavedFilters(), (QStringList{QStringLiteral("ander"), name}));

        m_window->acDeleteFilterExecute();
        f.modals->once<TfrmSelectFilter>([&](TfrmSelectFilter *dialog) {
            dialog->list()->setCurrentRow(1);
            dialog->acOKExecute();
        });
        m_window->acOpenFilterExecute();
        QCOMPARE(m_window->filterField(Window::Gewas)->text(), QStringLiteral("Tulp"));
        QCOMPARE(m_window->filterField(Window::Cultivar)->text(), QStringLiteral("Strong = [x]"));
        QCOMPARE(m_window->filterField(Window::Maat)->text(), QString());
    }

    void openWithoutSavedFilters()
    {
        QVERIFY(openWindow());
        m_window->acOpenFilterExecute();
        QCOMPARE(f.modals->lastWarning(), QStringLiteral("NOG GEEN FILTERS OPGESLAGEN!"));
    }

    // "ACTIVEER PERIODE " remembers the start date in Groviq.ini and loads only the sales of the period.
    void activatePeriod()
    {
        QVERIFY(openWindow());
        const int all = f.dm->asdGemiddeldePeriodePrijs.recordCount();
        QVERIFY(all > 0);
        const QDate future = QDate::currentDate().addDays(30);
        m_window->dtStartDate()->setDate(future);
        m_window->dtEndDate()->setDate(future.addDays(7));
        m_window->ActivatePeriod();
        QCOMPARE(f.dm->asdGemiddeldePeriodePrijs.recordCount(), 0);
        f.dm->QyxIni.setSection(QStringLiteral("PeriodeScherm"));
        QCOMPARE(f.dm->QyxIni.ReadInteger(QStringLiteral("startdatum")),
                 int(QDate(1899, 12, 30).daysTo(future)));
        // The next window starts where this one left off.
        m_window.reset();
        QVERIFY(openWindow());
        QCOMPARE(m_window->dtStartDate()->date(), future);
        QCOMPARE(m_window->dtEndDate()->date(), QDate::currentDate().addDays(1));
    }

    // The chart follows the current kind: its cultivar and size on their sale days within the period, as the
    // server's last prices give them.
    void trendOfTheCurrentKind()
    {
        QVERIFY(openWindow());
        m_window->grid()->setFocusedRow(0);
        m_window->ShowTrendOfCurrentRow();
        const kit::ClientDataSet &prices = f.dm->asdGemiddeldePeriodePrijs;
        const QString title = prices.fieldByName(QStringLiteral("cltdescription")).asString() +
                              QLatin1Char(' ') +
                              prices.fieldByName(QStringLiteral("szedescription")).asString();
        QVERIFY2(m_window->chart()->title() == title, qPrintable(localLogText()));
        const auto lines = m_window->chart()->lines();
        QVERIFY(!lines.isEmpty());
        for (const auto &line : lines)
            for (const TPriceTrendChart::Point &p : line.second)
                QVERIFY(p.price > 0 && p.day <= QDate::currentDate().addDays(1));
    }

    // The last prices of a cultivar and size: the window with the rows and the chart, or the message.
    void lastPrices()
    {
        const QVariantMap sold = f.row(QStringLiteral(
            "SELECT s.splcultivar AS cultivar, s.splsize AS size FROM tblTransactions t JOIN tblSupply s ON "
            "s.splid = t.trasupplyid ORDER BY t.traid LIMIT 1"));
        QVERIFY(!sold.isEmpty());
        int rows = -1, lines = -1;
        f.modals->once<TfrmLastPricePerCultivarSize>([&](TfrmLastPricePerCultivarSize *window) {
            rows = window->grid()->dataRowCount();
            lines = int(window->chart()->lines().size());
            QTest::keyClick(window, Qt::Key_Escape);
        });
        ShowLastPriceCultivarSize(*f.dm, sold.value(QStringLiteral("cultivar")).toInt(),
                                  sold.value(QStringLiteral("size")).toInt());
        QVERIFY(rows > 0);
        QVERIFY(lines > 0);
        QVERIFY(!f.dm->spGetLastPriceCultivarSize.isActive());

        ShowLastPriceCultivarSize(*f.dm, sold.value(QStringLiteral("cultivar")).toInt(), 999999);
        QCOMPARE(f.modals->lastWarning(),
                 QStringLiteral("GEEN TRANSACTIES GEVONDEN VOOR DE GEKOZEN \"CULTIVAR-MAAT\""));
    }
};

QTEST_MAIN(TestPeriodPrices)
#include "tst_periodprices.moc"
