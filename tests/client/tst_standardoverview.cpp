// The list windows' base: a grid in the body, F2 print preview, F3 export, F12 close; a sample overview over
// a local set and over the grower's lots of a real kvz-server.
#include "../auction/kvzserverprocess.h"
#include "modalhandler.h"

#include "common/frmstandardoverview.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "platform/apppaths.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtoolbar.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>
#include <memory>

using kit::ClientDataSet;
using Column = TQyxGridColumn;

namespace {

// The pattern the list windows follow: a title, the grid's columns and footer, the grid bound to a set the
// window does not own.
class TfrmSupplyOverviewSample : public TfrmStandardOverview {
    Q_OBJECT
public:
    // The set is only pointed to, not owned, so it must outlive the window; m_lots lives for the
    // whole run and the test-local sets outlive the windows made over them.
    explicit TfrmSupplyOverviewSample(ClientDataSet *dataSet, QWidget *parent = nullptr)
        : TfrmStandardOverview(nullptr, parent)
    {
        FullScreen = false;
        setTitle(QStringLiteral("OVERZICHT AANVOER"));
        cxGrid()->setColumns(columns());
        cxGrid()->setFooterVisible(true);
        cxGrid()->setDataSet(dataSet);
    }

    // Six columns in the order the export's header line is checked against; every column that is
    // not text is right-aligned by the helper below.
    static QList<Column> columns()
    {
        auto column = [](const char *field, const char *caption, Column::Kind kind, int width) {
            Column c;
            c.fieldName = QString::fromUtf8(field);
            c.caption = QString::fromUtf8(caption);
            c.kind = kind;
            c.width = width;
            if (kind != Column::Kind::Text)
                c.alignment = Qt::AlignRight | Qt::AlignVCenter;
            return c;
        };
        QList<Column> list{column("splid", "PARTIJ NR", Column::Kind::Integer, 70),
                           column("cultivarname", "CULTIVAR", Column::Kind::Text, 160),
                           column("sizename", "MAAT", Column::Kind::Text, 60),
                           column("splboxes", "FUSTEN", Column::Kind::Integer, 60),
                           column("splsaleprice", "PRIJS", Column::Kind::Currency, 90),
                           column("splselldate", "VERKOOPDATUM", Column::Kind::Date, 100)};
        // Index 3 is the boxes column; its footer sums the column with format "0", which for the
        // seven sample lots is the 91 the export test reads back.
        list[3].footer = Column::Summary::Sum;
        list[3].footerFormat = QStringLiteral("0");
        return list;
    }

    using TfrmStandardOverview::pnlMain;
    using TfrmStandardOverview::toolbar;
};

// Builds `count` lots with values the tests can predict: ids from 100001, the three cultivars in
// turn, sizes alternating, boxes from 10 upward and one sale date for all. With count 0 the set is
// still created, only empty, which the preview test uses for its empty grid.
void makeLots(ClientDataSet &ds, int count)
{
    ds.setName(QStringLiteral("lots"));
    ds.setFieldDefs({{QStringLiteral("splid"), kit::FieldType::Integer},
                     {QStringLiteral("cultivarname"), kit::FieldType::String, 50},
                     {QStringLiteral("sizename"), kit::FieldType::String, 20},
                     {QStringLiteral("splboxes"), kit::FieldType::Integer},
                     {QStringLiteral("splsaleprice"), kit::FieldType::Float},
                     {QStringLiteral("splselldate"), kit::FieldType::DateTime}});
    ds.createDataSet();
    const QStringList cultivars{QStringLiteral("Tulipa Apeldoorn"), QStringLiteral("Narcis Tete a Tete"),
                                QStringLiteral("Hyacint Blue Jacket")};
    for (int i = 0; i < count; ++i) {
        ds.append();
        ds.fieldByName(QStringLiteral("splid")).setValue(100001 + i);
        ds.fieldByName(QStringLiteral("cultivarname")).setValue(cultivars.at(i % cultivars.size()));
        // Even i gets "10/12" and odd i "12/+", so lot 100001 (i = 0) is "10/12" and lot 100002 is
        // "12/+".
        ds.fieldByName(QStringLiteral("sizename"))
            .setValue(i % 2 ? QStringLiteral("12/+") : QStringLiteral("10/12"));
        ds.fieldByName(QStringLiteral("splboxes")).setValue(10 + i);
        // The first lot gets 1234.5 so the grid's thousands grouping shows up; the others cycle by
        // i % 7 through 0.25 to 1.50, so i = 1 shows "0,25 €", and i = 7 would give 0.
        ds.fieldByName(QStringLiteral("splsaleprice")).setValue(i == 0 ? 1234.5 : 0.25 * (i % 7));
        ds.fieldByName(QStringLiteral("splselldate")).setValue(QDateTime(QDate(2024, 3, 12), QTime(0, 0)));
        ds.post();
    }
    ds.mergeChangeLog();
    // The cursor goes back to the first record after the appends, so the grid starts on lot
    // 100001.
    ds.first();
}

// Class test for ModalHandler::then: picks the dialog to handle by its class, e.g.
// is<QFileDialog>.
template <typename T> bool is(QWidget *w)
{
    return qobject_cast<T *>(w) != nullptr;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads as an empty array, so a comparison against expected
    // content fails instead of erroring.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The workbook's first sheet as CSV lines, read back by an independent reader.
QStringList workbookLines(const QString &path)
{
    QProcess reader;
    reader.start(QStringLiteral("xlsx2csv"), {path});
    if (!reader.waitForFinished(60000) || reader.exitCode() != 0)
        return {QStringLiteral("xlsx2csv failed: ") + QString::fromUtf8(reader.readAllStandardError())};
    QStringList lines = QString::fromUtf8(reader.readAllStandardOutput()).split(QLatin1Char('\n'));
    for (QString &line : lines)
        line.remove(QLatin1Char('\r'));
    // Drops trailing empty lines, at least the one after the final newline, so size() counts just
    // header, rows and footer.
    while (!lines.isEmpty() && lines.constLast().isEmpty())
        lines.removeLast();
    return lines;
}

QStringList buttonCaptions(TQyxToolBar *bar)
{
    QStringList captions;
    QLayout *layout = bar->layout();
    // Only tool buttons sitting directly in the bar's layout count, in layout order; spacers have
    // no widget and the cast of null yields null, so they are skipped.
    for (int i = 0; i < layout->count(); ++i)
        if (auto *button = qobject_cast<QToolButton *>(layout->itemAt(i)->widget()))
            captions << button->text();
    return captions;
}

// Presses a key where the user's keyboard would reach the window: its focus widget.
void pressKey(QWidget *window, Qt::Key key)
{
    QWidget *focus = QApplication::focusWidget();
    // A focus widget in another window is ignored; then the key goes to the window itself, e.g.
    // when no child has focus yet.
    QTest::keyClick(focus && focus->window() == window ? focus : window, key);
}

// Picks `path` in the save dialog the way a user types it, then Enter.
void typeFileName(QWidget *widget, const QString &path)
{
    auto *dialog = qobject_cast<QFileDialog *>(widget);
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    // Without a line edit of that name the dialog is rejected, so the modal loop returns and the
    // test fails on the missing file instead of hanging.
    if (!edit) {
        dialog->reject();
        return;
    }
    edit->setFocus();
    edit->setText(path);
    // Return accepts the dialog with the typed name, as a user's Enter would.
    QTest::keyClick(edit, Qt::Key_Return);
}

// Parses "1.234,50 €" back to a number; NaN when the text is not in that form.
double parseEuro(const QString &text)
{
    // Exactly two decimals and dot groups of three are required: "1.234,50 €" gives digits
    // "1.234", then "1234.50", then 1234.5; "12,5 €" does not match and gives NaN, which fails any
    // tolerance check.
    static const QRegularExpression form(QStringLiteral("^(-?)(\\d{1,3}(?:\\.\\d{3})*),(\\d{2}) €$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return qQNaN();
    QString digits = match.captured(2);
    digits.remove(QLatin1Char('.'));
    const double value = (digits + QLatin1Char('.') + match.captured(3)).toDouble();
    // A leading minus in the first group negates the parsed value.
    return match.captured(1).isEmpty() ? value : -value;
}

} // namespace

// Each test gets a fresh temporary folder as the app folder in init(); the seven sample lots in
// m_lots are built once and shared by the tests that leave them unchanged.
class TestStandardOverview : public QObject {
    Q_OBJECT

private:
    // Replaced in each init(); the previous folder is deleted with it, as a QTemporaryDir removes
    // itself by default.
    std::unique_ptr<QTemporaryDir> m_dir;
    ClientDataSet m_lots;

    // Returns null when the window never becomes active, so callers QVERIFY it. Focusing the
    // grid's view makes pressKey go through the focus widget as the user's keys would.
    std::unique_ptr<TfrmSupplyOverviewSample> shownWindow(ClientDataSet *dataSet)
    {
        auto window = std::make_unique<TfrmSupplyOverviewSample>(dataSet);
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            return nullptr;
        window->cxGrid()->view()->setFocus();
        return window;
    }

    // F2 on the window; returns the number of pages the modal preview showed (-1: no preview came).
    int previewPages(TfrmSupplyOverviewSample &window)
    {
        // pages stays -1 both when no preview dialog comes and when it holds no preview widget; it
        // counts only when the watcher reports it finished.
        int pages = -1;
        ModalHandler watcher;
        watcher.then(is<QPrintPreviewDialog>, [&pages](QWidget *dialog) {
            auto *preview = dialog->findChild<QPrintPreviewWidget *>();
            if (preview) {
                // The pages are laid out when the preview is first painted.
                QTRY_VERIFY_WITH_TIMEOUT(preview->pageCount() > 0, 30000);
                pages = preview->pageCount();
            }
            // Rejecting closes the preview so the F2 handler returns and control comes back to the
            // test.
            qobject_cast<QDialog *>(dialog)->reject();
        });
        pressKey(&window, Qt::Key_F2);
        return watcher.finished() ? pages : -1;
    }

private slots:
    // Built once for the whole run; the per-test sets are made in the tests themselves.
    void initTestCase() { makeLots(m_lots, 7); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Each test starts from its own empty app folder, so files from one test never reach the
        // next.
        AppPaths::setAppDir(m_dir->path());
    }

    // Checks the bar's captions in order and the F2 and F3 shortcuts; the close keys are covered
    // by closeKeysCloseTheWindow.
    void barHasPrintExportClose()
    {
        TfrmSupplyOverviewSample window(&m_lots);
        QCOMPARE(buttonCaptions(window.toolbar()),
                 (QStringList{QStringLiteral("F2 : AFDRUKKEN"), QStringLiteral("F3 : EXPORT EXCEL"),
                              QStringLiteral("F12 : AFSLUITEN")}));
        QCOMPARE(window.toolbar()->command(QStringLiteral("F2 : AFDRUKKEN"))->shortcuts(),
                 QList<QKeySequence>{QKeySequence(Qt::Key_F2)});
        QCOMPARE(window.toolbar()->command(QStringLiteral("F3 : EXPORT EXCEL"))->shortcuts(),
                 QList<QKeySequence>{QKeySequence(Qt::Key_F3)});
    }

    void gridFillsTheBody()
    {
        auto window = shownWindow(&m_lots);
        QVERIFY(window);
        QCOMPARE(window->cxGrid()->parentWidget(), window->pnlMain());
        // QTRY because the layout gives the grid its final size only after the window is shown.
        QTRY_COMPARE(window->cxGrid()->geometry(), window->pnlMain()->rect());
        QCOMPARE(window->cxGrid()->dataRowCount(), m_lots.recordCount());
        QCOMPARE(window->cxGrid()->dataSet(), &m_lots);
    }

    void reportDefaultsToLetterLandscape()
    {
        TfrmSupplyOverviewSample window(&m_lots);
        const TQyxGridReport &report = window.report();
        // The report's defaults before anything sets them: Letter landscape, no scaling, margins
        // in millimetres, no title and no footers.
        QCOMPARE(report.paper, QPageSize::Letter);
        QCOMPARE(report.orientation, QPageLayout::Landscape);
        QCOMPARE(report.scaling, TQyxGridReport::Scaling::None);
        QCOMPARE(report.marginMm, 12.7);
        QCOMPARE(report.headerFooterMm, 6.35);
        QVERIFY(report.title.isEmpty());
        QVERIFY(!report.showFooter);
        QVERIFY(!report.showGroupFooters);
    }

    void printKeyShowsThePreview_data()
    {
        QTest::addColumn<int>("lots");
        // Empty and seven-lot grids must fit on one page; 150 lots must spread over more.
        QTest::newRow("empty grid") << 0;
        QTest::newRow("a few lots") << 7;
        QTest::newRow("several pages of lots") << 150;
    }
    void printKeyShowsThePreview()
    {
        QFETCH(int, lots);
        ClientDataSet ds;
        makeLots(ds, lots);
        auto window = shownWindow(&ds);
        QVERIFY(window);
        const int pages = previewPages(*window);
        QVERIFY2(pages >= 1, "no preview, or a preview without pages");
        // Ten lots is the line between the one-page and many-page rows of the data table above.
        if (lots < 10)
            QCOMPARE(pages, 1);
        else
            QVERIFY2(pages > 1, qPrintable(QString::number(pages)));
        // The window is back and usable after the preview.
        QVERIFY(window->isVisible());
        // No modal dialog may be left open once the preview is rejected.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void exportKeyWritesTheGridAsShown()
    {
        auto window = shownWindow(&m_lots);
        QVERIFY(window);
        // A name without an extension gets the workbook's.
        const QString typed = QDir(m_dir->path()).filePath(QStringLiteral("aanvoer"));
        // The file expected on disk: the typed name with ".xlsx" appended.
        const QString written = typed + QStringLiteral(".xlsx");
        ModalHandler watcher;
        watcher.then(is<QFileDialog>, [&typed](QWidget *dialog) { typeFileName(dialog, typed); });
        pressKey(window.get(), Qt::Key_F3);
        QVERIFY(watcher.finished());
        QVERIFY(QFile::exists(written));

        const QStringList lines = workbookLines(written);
        QCOMPARE(lines.value(0), QStringLiteral("PARTIJ NR,CULTIVAR,MAAT,FUSTEN,PRIJS,VERKOOPDATUM"));
        // Prices come out with dot grouping, comma decimals and the euro sign, quoted because they
        // contain a comma; dates as dd-MM-yyyy.
        QCOMPARE(lines.value(1),
                 QStringLiteral("100001,Tulipa Apeldoorn,10/12,10,\"1.234,50 €\",12-03-2024"));
        QCOMPARE(lines.value(2), QStringLiteral("100002,Narcis Tete a Tete,12/+,11,\"0,25 €\",12-03-2024"));
        // Seven lots and the footer with the sum of the boxes (10 + 11 + ... + 16).
        QCOMPARE(lines.size(), 1 + 7 + 1);
        // Row 8 is the footer; its fourth field is the boxes sum 10 + 11 + ... + 16 = 91.
        QCOMPARE(lines.value(8).split(QLatin1Char(',')).value(3), QStringLiteral("91"));
    }

    void exportToAnExistingFileAsks_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("overwritten");
        // The warning's answers: F12 and Esc keep the earlier file, F2 replaces it.
        QTest::newRow("F12 cancels") << int(Qt::Key_F12) << false;
        QTest::newRow("Esc cancels") << int(Qt::Key_Escape) << false;
        QTest::newRow("F2 overwrites") << int(Qt::Key_F2) << true;
    }
    void exportToAnExistingFileAsks()
    {
        QFETCH(int, answer);
        QFETCH(bool, overwritten);
        // An earlier file at the very path the user will type, so the export must ask before
        // overwriting.
        const QString path = QDir(m_dir->path()).filePath(QStringLiteral("aanvoer.xlsx"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("an earlier export");
        }
        auto window = shownWindow(&m_lots);
        QVERIFY(window);
        QString question;
        ModalHandler watcher;
        watcher.then(is<QFileDialog>, [&path](QWidget *dialog) { typeFileName(dialog, path); });
        // Runs after the file dialog closes; the question's text is taken before the answer key is
        // pressed.
        watcher.then(is<TfrmWarningMessage>, [&question, answer](QWidget *dialog) {
            question = qobject_cast<TfrmWarningMessage *>(dialog)->text();
            pressKey(dialog, Qt::Key(answer));
        });
        pressKey(window.get(), Qt::Key_F3);
        QVERIFY(watcher.finished());
        QVERIFY2(question.contains(QStringLiteral("BESTAAND BESTAND OVERSCHRIJVEN?")), qPrintable(question));
        // The question names the path in native separators and upper case.
        QVERIFY2(question.contains(QDir::toNativeSeparators(path).toUpper()), qPrintable(question));
        if (overwritten) {
            QCOMPARE(workbookLines(path).value(0),
                     QStringLiteral("PARTIJ NR,CULTIVAR,MAAT,FUSTEN,PRIJS,VERKOOPDATUM"));
        } else {
            // Cancelling leaves the earlier content byte for byte.
            QCOMPARE(readFile(path), QByteArray("an earlier export"));
        }
        QVERIFY(window->isVisible());
    }

    void exportToWithoutQuestionOverwrites()
    {
        const QString path = QDir(m_dir->path()).filePath(QStringLiteral("vast.xlsx"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old");
        }
        TfrmSupplyOverviewSample window(&m_lots);
        // No dialog may come: one that did would block here until the watcher gives up on it.
        ModalHandler watcher;
        // A catch-all handler rejects any dialog, so an unexpected one ends in watcher.handled
        // instead of a hang.
        watcher.then([](QWidget *) { return true; },
                     [](QWidget *w) {
                         if (auto *dialog = qobject_cast<QDialog *>(w))
                             dialog->reject();
                     });
        // With false as the second argument the existing file is overwritten and no question is
        // asked.
        QVERIFY(window.exportTo(path, false));
        QVERIFY(watcher.handled.isEmpty());
        // Header, the seven lots and the footer replace the old bytes.
        QCOMPARE(workbookLines(path).size(), 1 + 7 + 1);

        // A folder that cannot hold the file fails quietly.
        QVERIFY(
            !window.exportTo(QDir(m_dir->path()).filePath(QStringLiteral("vast.xlsx/sub/x.xlsx")), false));
    }

    void closeKeysCloseTheWindow_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("F12") << int(Qt::Key_F12);
        QTest::newRow("Esc") << int(Qt::Key_Escape);
    }
    void closeKeysCloseTheWindow()
    {
        QFETCH(int, key);
        auto window = shownWindow(&m_lots);
        QVERIFY(window);
        pressKey(window.get(), Qt::Key(key));
        // QTRY because the window may hide only after the key's handling has run through the event
        // loop.
        QTRY_VERIFY(!window->isVisible());
    }

    // The same window over the grower's lots of a real auction server.
    void overviewOfTheGrowersLots()
    {
        // Starts a local server, points the settings at its port, logs on as producer 1001 and
        // opens that producer's lots.
        KvzServerProcess server;
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        {
            QFile settings(AppPaths::settingsFile());
            QVERIFY(settings.open(QIODevice::WriteOnly));
            // Settings in INI form: section SERVER with the loopback address and the port the
            // server reports.
            settings.write("[SERVER]\nipaddress=127.0.0.1\nport=" + QByteArray::number(server.port()) + "\n");
        }
        TdmKVZClient dataModule;
        QVERIFY(server.logOn(dataModule.AstaClientSocket1, QStringLiteral("1001")));
        ClientDataSet &supply = dataModule.tblSupplyFilteredKweker;
        // Opened only when the log-on left the set closed; parameter and provider filter both
        // limit it to producer 1001.
        if (!supply.isActive()) {
            supply.params().set(QStringLiteral("producerid"), 1001);
            supply.setProviderFilter(QStringLiteral("splproducerid=1001"));
            supply.open();
        }
        QVERIFY(supply.recordCount() > 0);

        auto window = shownWindow(&supply);
        QVERIFY(window);
        TQyxGrid *grid = window->cxGrid();
        QCOMPARE(grid->dataRowCount(), supply.recordCount());

        // Every lot shows once, each cell as the grower reads it.
        const int idColumn = grid->columnIndex(QStringLiteral("splid"));
        const int priceColumn = grid->columnIndex(QStringLiteral("splsaleprice"));
        const int dateColumn = grid->columnIndex(QStringLiteral("splselldate"));
        const int boxesColumn = grid->columnIndex(QStringLiteral("splboxes"));
        const int cultivarColumn = grid->columnIndex(QStringLiteral("cultivarname"));
        qint64 boxes = 0;
        QSet<QString> expectedIds;
        // The expected ids and box total come from the set row by row, independent of the grid.
        for (int row = 0; row < supply.recordCount(); ++row) {
            boxes += supply.value(row, supply.fields().indexOf(QStringLiteral("splboxes"))).toLongLong();
            expectedIds.insert(
                supply.value(row, supply.fields().indexOf(QStringLiteral("splid"))).toString());
        }
        QSet<QString> shownIds;
        // Grid rows need not follow the set's order, so each row's lot is found again by its id
        // before comparing.
        for (int row = 0; row < grid->dataRowCount(); ++row) {
            shownIds.insert(grid->displayText(row, idColumn));
            // Locate the lot to compare the cell with its field.
            QVERIFY(supply.locate(QStringLiteral("splid"), grid->displayText(row, idColumn).toInt()));
            const double price = supply.fieldByName(QStringLiteral("splsaleprice")).value().toDouble();
            const QString priceText = grid->displayText(row, priceColumn);
            // Half a cent tolerance covers the rounding of the displayed two decimals.
            QVERIFY2(qAbs(parseEuro(priceText) - price) < 0.005, qPrintable(priceText));
            const QDate sold = supply.fieldByName(QStringLiteral("splselldate")).value().toDateTime().date();
            QCOMPARE(grid->displayText(row, dateColumn), sold.toString(QStringLiteral("dd-MM-yyyy")));
            QCOMPARE(grid->displayText(row, cultivarColumn),
                     supply.fieldByName(QStringLiteral("cultivarname")).value().toString());
        }
        QCOMPARE(shownIds, expectedIds);
        // The boxes footer must equal the total summed from the set itself.
        QCOMPARE(grid->footerText(boxesColumn), QString::number(boxes));

        // F2 previews the grower's lots; the export holds every lot and the footer.
        QVERIFY(previewPages(*window) >= 1);
        const QString path = QDir(m_dir->path()).filePath(QStringLiteral("kweker.xlsx"));
        QVERIFY(window->exportTo(path, true));
        const QStringList lines = workbookLines(path);
        // One header line, one line per lot and the footer line.
        QCOMPARE(lines.size(), 1 + supply.recordCount() + 1);
        QVERIFY2(lines.constLast().contains(QString::number(boxes)), qPrintable(lines.constLast()));
    }
};

// Builds the application object the windows need and runs every private slot as a test.
QTEST_MAIN(TestStandardOverview)
#include "tst_standardoverview.moc"
