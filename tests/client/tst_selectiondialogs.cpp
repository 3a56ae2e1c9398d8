// The pick dialogs of supply entry (cultivar, size, conditions, country) against a real kvz-server with the
// demo database, logged on as grower 1001.

#include "../auction/kvzserverprocess.h"
#include "modalhandler.h"

#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "platform/apppaths.h"
#include "supply/frmcountryselect.h"
#include "supply/frmcultivarselection.h"
#include "supply/frmqualityselection.h"
#include "supply/frmsizeselection.h"
#include "toolkit/qyxgrid.h"

#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using kit::ClientDataSet;

namespace {

// Truncates any existing file. A failed open marks the current test failed, but QVERIFY2 returns
// from this helper only, so the caller goes on.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    file.write(content);
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// callers.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Walks the whole set from first to eof and leaves the cursor at the end, so callers that rely on
// a position must set it again.
QList<int> columnInts(ClientDataSet &set, const QString &field)
{
    QList<int> values;
    for (set.first(); !set.eof(); set.next())
        values.append(int(set.fieldByName(field).asInteger()));
    return values;
}

// Reads the displayed text, not the stored value; toInt gives 0 for text that is not a number.
int gridInt(TQyxGrid *grid, int row, const QString &field)
{
    return grid->displayText(row, grid->columnIndex(field)).toInt();
}

// Keeps grid row order, so comparing the result with m_allCultivars also checks the order.
QList<int> gridInts(TQyxGrid *grid, const QString &field)
{
    QList<int> values;
    for (int row = 0; row < grid->dataRowCount(); ++row)
        values.append(gridInt(grid, row, field));
    return values;
}

} // namespace

// One server, one temporary app dir and one logged-on data module serve every slot. The cultivar
// dialog also outlives each test, so init resets its boxes and deletes the filter file before each
// one.
class TestSelectionDialogs : public QObject {
    Q_OBJECT

private:
    // Started first in initTestCase and stopped last in cleanupTestCase, after the data module is
    // gone.
    KvzServerProcess m_server;
    // Held by pointer so it is created after the server starts; the app dir and its settings file
    // point into it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TdmKVZClient> m_dm;
    // Filled once in initTestCase, in server order; the tests index into it up to position 4.
    QList<int> m_allCultivars; // every id spGetFilteredCultivars gives without a list

    // The same path for every test. init deletes it, so a test sees only the filter it writes
    // itself.
    QString filterFile() const { return TfrmCultivarSelection::FilterFilePath(); }

    // On first use, creates the shared dialog by running SelectCultivar once and cancelling it
    // from the handler. Later calls reuse the instance CultivarSelection returns.
    TfrmCultivarSelection &cultivarDialog()
    {
        if (!CultivarSelection()) {
            int id = -1;
            bool filter = false;
            ModalHandler driver;
            // The callback acts on the dialog while SelectCultivar shows it modally; cancelling
            // lets SelectCultivar return.
            driver.once<TfrmCultivarSelection>([](TfrmCultivarSelection *d) { d->acCancelExecute(); });
            SelectCultivar(*m_dm, id, filter);
        }
        return *CultivarSelection();
    }

private slots:
    // Order matters: the server must run before its port goes into the settings file, the file
    // must exist before the data module is built, and the login must be confirmed before any table
    // opens.
    void initTestCase()
    {
        // Turns off the D-Bus session bus for this process so that no bus lookup is tried.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        AppPaths::setAppDir(m_dir->path());
        writeFile(AppPaths::settingsFile(),
                  "[SERVER]\nipaddress=127.0.0.1\nport=" + QByteArray::number(m_server.port()) + "\n");
        m_dm = std::make_unique<TdmKVZClient>();
        bool answered = false;
        bool verified = false;
        // The handler writes into two locals captured by reference.
        m_dm->OnLoginResult.subscribe(this, [&](bool ok, int, int, const QVariantMap &) {
            answered = true;
            verified = ok;
        });
        m_dm->AstaClientSocket1.setAddress(m_dm->ServerAddress);
        m_dm->AstaClientSocket1.setUserName(QStringLiteral("1001"));
        m_dm->AstaClientSocket1.setPassword(KvzServerProcess::demoPassword(QStringLiteral("1001")));
        m_dm->AstaClientSocket1.open();
        // Processes events for up to 60 s until the login answer arrives.
        QTRY_VERIFY_WITH_TIMEOUT(answered, 60000);
        // Dropping the subscription keeps the handler from writing to the locals after
        // initTestCase returns.
        m_dm->OnLoginResult.clear();
        QVERIFY(verified);
        // Only inactive sets are opened, so one the data module already opened is not reopened.
        for (ClientDataSet *set : {&m_dm->tblCultivars, &m_dm->tblSize, &m_dm->tblCountry})
            if (!set->isActive())
                set->open();

        // An empty @IdList asks for the unfiltered list; the ids read here are what every filter
        // test compares with.
        ClientDataSet &all = m_dm->spGetFilteredCultivars;
        all.close();
        all.params().set(QStringLiteral("@IdList"), QString());
        all.open();
        m_allCultivars = columnInts(all, QStringLiteral("cltid"));
        QVERIFY(m_allCultivars.size() > 5);
    }

    // Runs before each test. It deletes the filter file and, if the shared dialog already exists,
    // switches both of its boxes off.
    void init()
    {
        QFile::remove(filterFile());
        if (TfrmCultivarSelection *dialog = CultivarSelection()) {
            dialog->SetUserFilter(false);
            dialog->SetChangeFilter(false);
        }
    }

    // Frees the shared dialog before the data module, and the data module before the server it is
    // connected to.
    void cleanupTestCase()
    {
        FreeCultivarSelection();
        m_dm.reset();
        m_server.stop();
    }

    // --- the personal cultivar filter

    void filterIdList_data()
    {
        QTest::addColumn<QByteArray>("ini"); // empty: no file
        QTest::addColumn<bool>("useFilter");
        QTest::addColumn<QString>("expected");

        // FilterIdList gives the ids in file order, e.g. "(12, 40)". It gives an empty string when
        // the box is off, the section is empty or there is no file.
        QTest::newRow("two ids") << QByteArray("[Filters]\n12=1\n40=1\n") << true
                                 << QStringLiteral("(12, 40)");
        QTest::newRow("file order") << QByteArray("[Filters]\n40=1\n3=1\n12=1\n") << true
                                    << QStringLiteral("(40, 3, 12)");
        QTest::newRow("one id") << QByteArray("[Filters]\n7=1\n") << true << QStringLiteral("(7)");
        // Only keys that parse as whole numbers above 0 count: abc, 0, -4 and 1.5 are dropped.
        QTest::newRow("keys that are no positive id")
            << QByteArray("[Filters]\nabc=1\n12=1\n0=1\n-4=1\n40=1\n1.5=1\n") << true
            << QStringLiteral("(12, 40)");
        // Only keys of the [Filters] section are read; 5 under [Other] is ignored.
        QTest::newRow("other section ignored")
            << QByteArray("[Other]\n5=1\n[Filters]\n6=1\n") << true << QStringLiteral("(6)");
        QTest::newRow("box unchecked") << QByteArray("[Filters]\n12=1\n40=1\n") << false << QString();
        QTest::newRow("empty section") << QByteArray("[Filters]\n") << true << QString();
        QTest::newRow("no file") << QByteArray() << true << QString();
    }

    void filterIdList()
    {
        QFETCH(QByteArray, ini);
        QFETCH(bool, useFilter);
        QFETCH(QString, expected);
        // An empty ini writes nothing, and init has already removed the file, so the "no file" row
        // really has none.
        if (!ini.isEmpty())
            writeFile(filterFile(), ini);
        QCOMPARE(TfrmCultivarSelection::FilterIdList(useFilter), expected);
    }

    // The ids are written with b before a, and @IdList must keep that file order. The grid order
    // is left to the server, so it is sorted before comparing.
    void userFilterShowsOnlyItsCultivars()
    {
        TfrmCultivarSelection &dialog = cultivarDialog();
        const int a = m_allCultivars.at(1);
        const int b = m_allCultivars.at(4);
        writeFile(filterFile(),
                  "[Filters]\n" + QByteArray::number(b) + "=1\n" + QByteArray::number(a) + "=1\n");

        // Checking the box must reload spGetFilteredCultivars with the id list at once.
        dialog.SetUserFilter(true);
        ClientDataSet &set = m_dm->spGetFilteredCultivars;
        QCOMPARE(set.params().byName(QStringLiteral("@IdList")).asString(),
                 QStringLiteral("(%1, %2)").arg(b).arg(a));
        QList<int> shown = gridInts(dialog.grid(), QStringLiteral("cltid"));
        std::sort(shown.begin(), shown.end());
        QCOMPARE(shown, (QList<int>{qMin(a, b), qMax(a, b)}));
        // While the filter itself is shown nothing is marked.
        for (int row = 0; row < dialog.grid()->dataRowCount(); ++row)
            QVERIFY(!dialog.grid()->cellStyle(row, 0).background.isValid());

        // Turning the box off clears @IdList and reloads the full list, in the same order
        // initTestCase read it.
        dialog.SetUserFilter(false);
        QCOMPARE(set.params().byName(QStringLiteral("@IdList")).asString(), QString());
        QCOMPARE(gridInts(dialog.grid(), QStringLiteral("cltid")), m_allCultivars);
        // The filter's cultivars stand out in yellow in the whole list.
        for (int row = 0; row < dialog.grid()->dataRowCount(); ++row) {
            const int id = gridInt(dialog.grid(), row, QStringLiteral("cltid"));
            const QColor background = dialog.grid()->cellStyle(row, 0).background;
            if (id == a || id == b)
                QCOMPARE(background, QColor(0xFF, 0xFF, 0x7D));
            else
                QVERIFY2(!background.isValid(), qPrintable(QString::number(id)));
        }
    }

    // With the box on but no filter file, @IdList stays empty and every cultivar is shown, while
    // the box itself stays checked.
    void userFilterWithoutFileShowsAll()
    {
        TfrmCultivarSelection &dialog = cultivarDialog();
        dialog.SetUserFilter(true);
        QVERIFY(dialog.cbUserFilter()->isChecked());
        QCOMPARE(m_dm->spGetFilteredCultivars.params().byName(QStringLiteral("@IdList")).asString(),
                 QString());
        QCOMPARE(gridInts(dialog.grid(), QStringLiteral("cltid")), m_allCultivars);
    }

    // Checking either box unchecks the other, and the info text follows the box checked last.
    void boxesExcludeEachOtherAndSetTheInfoLine()
    {
        TfrmCultivarSelection &dialog = cultivarDialog();
        dialog.SetChangeFilter(true);
        QCOMPARE(dialog.lblInfo()->text(),
                 QStringLiteral("DUBBEL-KLIK = CULTIVAR TOEVOEGEN (OF VERWIJDEREN) AAN SELECTIE"));
        dialog.SetUserFilter(true);
        QVERIFY(!dialog.cbChangeFilter()->isChecked());
        QCOMPARE(dialog.lblInfo()->text(), QStringLiteral("DUBBEL-KLIK = CULTIVAR SELECTEREN"));
        dialog.SetChangeFilter(true);
        QVERIFY(!dialog.cbUserFilter()->isChecked());
    }

    // With only the change box on, the grid shows the full list, so row 2 holds
    // m_allCultivars.at(2).
    void doubleClickWhileChangingTogglesTheCultivar()
    {
        TfrmCultivarSelection &dialog = cultivarDialog();
        dialog.SetChangeFilter(true);
        dialog.grid()->setFocusedRow(2);
        const int id = gridInt(dialog.grid(), 2, QStringLiteral("cltid"));
        QCOMPARE(id, m_allCultivars.at(2));

        // While changing the filter, a double click writes the focused cultivar to the file and
        // marks its row instead of accepting the dialog.
        dialog.GridDoubleClick();
        QVERIFY(QFile::exists(filterFile()));
        QCOMPARE(TfrmCultivarSelection::FilterIds(), QList<int>{id});
        QVERIFY(dialog.IsMarked(id));
        QCOMPARE(dialog.grid()->cellStyle(2, 0).background, QColor(0xFF, 0xFF, 0x7D));
        QVERIFY(!dialog.isVisible()); // no OK while changing the filter

        dialog.acToggleFilter()->trigger(); // the context menu does the same
        QCOMPARE(TfrmCultivarSelection::FilterIds(), QList<int>());
        QVERIFY(!dialog.IsMarked(id));
        // The key for the removed id must be gone from the file.
        QVERIFY(!readFile(filterFile()).contains(QByteArray::number(id) + "="));
    }

    // --- choosing a cultivar

    void okPositionsTheCultivarTable()
    {
        // The table starts on the first cultivar, so a later match proves that SelectCultivar
        // moved it.
        ClientDataSet &table = m_dm->tblCultivars;
        QVERIFY(table.locate(QStringLiteral("cltID"), m_allCultivars.first()));
        // The cultivar to type: the last in the list, found by the start of its description in lower case.
        ClientDataSet &list = m_dm->spGetFilteredCultivars;
        list.last();
        const int wanted = int(list.fieldByName(QStringLiteral("cltid")).asInteger());
        // Six lower-case characters of a description check that the search ignores case and
        // matches on the start of the text.
        const QString typed = list.fieldByName(QStringLiteral("cltdescription")).asString().left(6).toLower();
        list.first();
        // Other cultivars must not start the same way, or the first of them is the expected one.
        int expected = wanted;
        // Scans in list order and stops at the first match, which may be the wanted cultivar
        // itself.
        for (list.first(); !list.eof(); list.next())
            if (list.fieldByName(QStringLiteral("cltdescription"))
                    .asString()
                    .startsWith(typed, Qt::CaseInsensitive)) {
                expected = int(list.fieldByName(QStringLiteral("cltid")).asInteger());
                break;
            }

        int id = -1;
        bool filter = true;
        // "?" shows whether the callback ran at all; the search box must be empty when the dialog
        // appears.
        QString searchAtShow = QStringLiteral("?");
        ModalHandler driver;
        driver.once<TfrmCultivarSelection>([&](TfrmCultivarSelection *d) {
            searchAtShow = d->edCultivar()->text();
            QTest::keyClicks(d->edCultivar(), typed);
            // F2 confirms the dialog here and in the other tests; Escape cancels it.
            QTest::keyClick(d, Qt::Key_F2);
        });
        const bool ok = SelectCultivar(*m_dm, id, filter);
        QVERIFY(driver.finished());
        QVERIFY(ok);
        QCOMPARE(searchAtShow, QString());
        QVERIFY(!filter); // no filter file: the box stays off
        QCOMPARE(id, expected);
        QCOMPARE(int(table.fieldByName(QStringLiteral("cltID")).asInteger()), expected);
        // If the expected cultivar were the first one, the table position check above would prove
        // nothing.
        QVERIFY(expected != m_allCultivars.first());
    }

    // With a filter file present, a true filter flag opens the dialog with the user filter on. The
    // grid then holds only the file's one cultivar, F2 picks it, and the flag stays true.
    void keptFilterFlagNeedsTheFile()
    {
        const int a = m_allCultivars.at(3);
        writeFile(filterFile(), "[Filters]\n" + QByteArray::number(a) + "=1\n");
        int id = -1;
        bool filter = true;
        int rows = -1;
        ModalHandler driver;
        driver.once<TfrmCultivarSelection>([&](TfrmCultivarSelection *d) {
            rows = d->grid()->dataRowCount();
            QTest::keyClick(d, Qt::Key_F2);
        });
        QVERIFY(SelectCultivar(*m_dm, id, filter));
        QVERIFY(filter);
        QCOMPARE(rows, 1);
        QCOMPARE(id, a);
    }

    // id starts at -1 yet must come back as previous, so even a cancelled pick reports the
    // cultivar the table is on. Focusing row 5 before Escape must not move the table.
    void cancelKeepsThePreviousCultivar()
    {
        ClientDataSet &table = m_dm->tblCultivars;
        const int previous = m_allCultivars.at(2);
        QVERIFY(table.locate(QStringLiteral("cltID"), previous));
        int id = -1;
        bool filter = false;
        ModalHandler driver;
        driver.once<TfrmCultivarSelection>([&](TfrmCultivarSelection *d) {
            d->grid()->setFocusedRow(5);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(!SelectCultivar(*m_dm, id, filter));
        QVERIFY(driver.finished());
        QCOMPARE(id, previous);
        QCOMPARE(int(table.fieldByName(QStringLiteral("cltID")).asInteger()), previous);
    }

    // --- sizes

    void sizesOfACultivar()
    {
        // The valid sizes as the server gives them, read through a set of its own.
        const int cultivar = m_allCultivars.at(1);
        // Built by hand as a stored-procedure call that takes the cultivar as its parameter.
        ClientDataSet valid;
        valid.setSocket(&m_dm->AstaClientSocket1);
        valid.setKind(ClientDataSet::Kind::StoredProc);
        valid.setName(QStringLiteral("spGetValidSizes"));
        valid.params().set(QStringLiteral("@CultivarID"), cultivar);
        valid.open();
        const QList<int> expected = columnInts(valid, QStringLiteral("szeid"));
        // At least two sizes are needed to pick row 1, and fewer than all so the list differs from
        // the unfiltered table.
        QVERIFY(expected.size() >= 2);
        QVERIFY(expected.size() < m_dm->tblSize.recordCount());

        QList<int> shown;
        int chosen = -1;
        ModalHandler driver;
        driver.once<TfrmSizeSelection>([&](TfrmSizeSelection *d) {
            // The dialog's set is read first, which leaves it at eof; focusing row 1 must then put
            // its cursor on the second size.
            shown = columnInts(*d->dataSet(), QStringLiteral("szeid"));
            d->grid()->setFocusedRow(1);
            chosen = int(d->dataSet()->fieldByName(QStringLiteral("szeid")).asInteger());
            QTest::keyClick(d, Qt::Key_F2);
        });
        QVERIFY(SelectSize(*m_dm, cultivar));
        QCOMPARE(shown, expected);
        QCOMPARE(chosen, expected.at(1));
        // Confirming must put the shared tblSize on the chosen size.
        QCOMPARE(int(m_dm->tblSize.fieldByName(QStringLiteral("szeID")).asInteger()), chosen);
    }

    // Cultivar 0 means no cultivar: the dialog shows tblSize itself, and Escape must leave it on
    // the first record.
    void allSizesWithoutCultivar()
    {
        const int all = m_dm->tblSize.recordCount();
        int rows = -1;
        ModalHandler driver;
        driver.once<TfrmSizeSelection>([&](TfrmSizeSelection *d) {
            rows = d->grid()->dataRowCount();
            QVERIFY(d->dataSet() == &m_dm->tblSize);
            QTest::keyClick(d, Qt::Key_Escape);
        });
        m_dm->tblSize.first();
        const int before = int(m_dm->tblSize.fieldByName(QStringLiteral("szeID")).asInteger());
        QVERIFY(!SelectSize(*m_dm, 0));
        QCOMPARE(rows, all);
        QCOMPARE(int(m_dm->tblSize.fieldByName(QStringLiteral("szeID")).asInteger()), before);
    }

    void sizeSearch_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("mustShow"); // sizes of the demo data the search has to find
        // "10" must match before and after the slash alike.
        QTest::newRow("digits anywhere")
            << QStringLiteral("10") << QStringList{QStringLiteral("10/12"), QStringLiteral("8/10")};
        QTest::newRow("open ended") << QStringLiteral("/+")
                                    << QStringList{QStringLiteral("10/+"), QStringLiteral("5/+")};
        // No size contains this text, so the grid must be empty.
        QTest::newRow("no match") << QStringLiteral("zzz9") << QStringList();
    }

    void sizeSearch()
    {
        QFETCH(QString, typed);
        QFETCH(QStringList, mustShow);
        // Any of the four spellings of the text matches; counted here from the unfiltered table.
        QStringList forms{typed, typed.toUpper(), typed.toLower(), TdmKVZClient::CapitalizeFirst(typed)};
        int expected = 0;
        ClientDataSet &sizes = m_dm->tblSize;
        // The expected count comes from walking tblSize directly, which holds only while the table
        // carries no filter.
        for (sizes.first(); !sizes.eof(); sizes.next()) {
            const QString d = sizes.fieldByName(QStringLiteral("szedescription")).asString();
            if (std::any_of(forms.cbegin(), forms.cend(), [&d](const QString &f) { return d.contains(f); }))
                ++expected;
        }
        {
            TfrmSizeSelection dialog(*m_dm);
            // Prepare(0) uses all sizes, as in allSizesWithoutCultivar.
            dialog.Prepare(0);
            // Setting the text must apply the search at once, without a key press.
            dialog.edZoek()->setText(typed);
            QCOMPARE(dialog.grid()->dataRowCount(), expected);
            QStringList shown;
            for (int row = 0; row < dialog.grid()->dataRowCount(); ++row)
                shown.append(dialog.grid()->displayText(row, 0));
            for (const QString &size : std::as_const(mustShow))
                QVERIFY2(shown.contains(size), qPrintable(size));
            // Every row shown must contain the typed text in some case.
            for (int row = 0; row < dialog.grid()->dataRowCount(); ++row)
                QVERIFY(dialog.grid()->displayText(row, 0).contains(typed, Qt::CaseInsensitive));
            // Clearing the search must bring back every size.
            dialog.ClearSearch();
            QCOMPARE(dialog.grid()->dataRowCount(), sizes.recordCount());
            // Leaves a search active, so destroying the dialog at the end of this block must still
            // drop it from the shared table.
            dialog.edZoek()->setText(typed);
        }
        // The shared table never keeps the dialog's search.
        QVERIFY(!sizes.isFiltered());
    }

    void sizeSearchSpellings()
    {
        // One like clause for each of the four spellings, in fixed order: as typed, upper case,
        // lower case, first letter capital.
        QCOMPARE(TfrmSizeSelection::SearchFilter(QStringLiteral("aBc")),
                 QStringLiteral("(szedescription like '%aBc%') or (szedescription like '%ABC%') or "
                                "(szedescription like '%abc%') or (szedescription like '%Abc%')"));
        // An empty text gives an empty filter rather than clauses that match everything.
        QCOMPARE(TfrmSizeSelection::SearchFilter(QString()), QString());
        // A quote stays inside the text.
        QVERIFY(TfrmSizeSelection::SearchFilter(QStringLiteral("a'b"))
                    .startsWith(QStringLiteral("(szedescription like '%a''b%')")));
    }

    // --- conditions

    void basketsFromTheServer()
    {
        // Expected baskets in server order: inactive rows are skipped, consecutive rows with the
        // same trimmed name form one basket, and each row adds one line.
        ClientDataSet &baskets = m_dm->spGetAllBaskets;
        TfrmQualitySelection dialog(*m_dm);
        QStringList names;
        QHash<QString, QStringList> lines;
        for (baskets.first(); !baskets.eof(); baskets.next()) {
            if (!baskets.fieldByName(QStringLiteral("AKTIEF")).asBoolean())
                continue;
            const QString name = baskets.fieldByName(QStringLiteral("MANDJE")).asString().trimmed();
            if (names.isEmpty() || names.last() != name)
                names.append(name);
            lines[name].append(baskets.fieldByName(QStringLiteral("KWALITEIT")).asString());
        }
        QVERIFY(names.size() >= 2);
        QCOMPARE(dialog.basketCount(), int(names.size()));
        for (int i = 0; i < names.size(); ++i) {
            QCOMPARE(dialog.basketTitle(i)->text(), names.at(i));
            QCOMPARE(dialog.basketMemo(i)->toPlainText().split(QLatin1Char('\n')), lines.value(names.at(i)));
            // Panels sit side by side, each 200 pixels wide, so the third starts at x = 400.
            QCOMPARE(dialog.basketPanel(i)->x(), i * 200);
            QCOMPARE(dialog.basketPanel(i)->width(), 200);
        }
    }

    void qualityChoice_data()
    {
        QTest::addColumn<QString>("codesIn");
        QTest::addColumn<int>("basket");      // -1: no basket clicked
        QTest::addColumn<bool>("uncheckAll"); // F3 before OK
        // %1 and %2 are filled by qualityChoice with the lowest and third-lowest active condition
        // ids.
        QTest::newRow("kept codes") << QStringLiteral(";%1;%2;") << -1 << false;
        // Without a leading semicolon only the second code is found, because codes are matched as
        // ";id;".
        QTest::newRow("first without leading semicolon") << QStringLiteral("%1;%2;") << -1 << false;
        QTest::newRow("basket click") << QStringLiteral(";%1;") << 0 << false;
        // An empty code text, with the second basket clicked.
        QTest::newRow("second basket") << QString() << 1 << false;
        QTest::newRow("nothing checked") << QStringLiteral(";%1;%2;") << -1 << true;
    }

    void qualityChoice()
    {
        QFETCH(QString, codesIn);
        QFETCH(int, basket);
        QFETCH(bool, uncheckAll);
        // The grower's active conditions as the server lists them.
        ClientDataSet &set = m_dm->SpOverviewActiveQualities;
        set.close();
        set.params().set(QStringLiteral("@UserID"), 1001);
        set.open();
        QHash<QString, int> idOf;
        for (set.first(); !set.eof(); set.next())
            idOf.insert(set.fieldByName(QStringLiteral("cndDescription")).asString(),
                        int(set.fieldByName(QStringLiteral("cndID")).asInteger()));
        QVERIFY(idOf.size() >= 3);
        // Sorted ids give choices that do not depend on hash order.
        QList<int> ids = idOf.values();
        std::sort(ids.begin(), ids.end());
        // Fills %1 and %2 with ids[0] and ids[2], fills only %1, or keeps the text as it is.
        QString codes = codesIn.contains(QLatin1String("%2"))   ? codesIn.arg(ids.at(0)).arg(ids.at(2))
                        : codesIn.contains(QLatin1String("%1")) ? codesIn.arg(ids.at(0))
                                                                : codesIn;
        QSet<int> checkedAtShow;
        QStringList basketLines;
        QStringList order;
        ModalHandler driver;
        // Records the shown order and the checked items before any click, then may click a basket
        // title and press F3, and always confirms with F2.
        driver.once<TfrmQualitySelection>([&](TfrmQualitySelection *d) {
            for (int i = 0; i < d->clQuality()->count(); ++i) {
                order.append(d->clQuality()->item(i)->text());
                if (d->clQuality()->item(i)->checkState() == Qt::Checked)
                    checkedAtShow.insert(idOf.value(d->clQuality()->item(i)->text()));
            }
            if (basket >= 0 && basket < d->basketCount()) {
                for (const QString &line : d->basketMemo(basket)->toPlainText().split(QLatin1Char('\n')))
                    basketLines.append(line.trimmed());
                QTest::mouseClick(d->basketTitle(basket), Qt::LeftButton);
            }
            if (uncheckAll)
                QTest::keyClick(d, Qt::Key_F3);
            QTest::keyClick(d, Qt::Key_F2);
        });
        QVERIFY(SelectQuality(*m_dm, codes, 1001));
        QVERIFY(driver.finished());

        // Shown sorted, with the codes found as ";id;" checked.
        QStringList sorted = order;
        std::sort(sorted.begin(), sorted.end());
        QCOMPARE(order, sorted);
        QSet<int> expectedAtShow;
        // For example, with ids 3 and 8, "%1;%2;" becomes "3;8;", where only ";8;" is found, so
        // only the second id starts checked.
        if (codesIn == QLatin1String(";%1;%2;"))
            expectedAtShow = {ids.at(0), ids.at(2)};
        else if (codesIn == QLatin1String("%1;%2;"))
            expectedAtShow = {ids.at(2)};
        else if (codesIn == QLatin1String(";%1;"))
            expectedAtShow = {ids.at(0)};
        QCOMPARE(checkedAtShow, expectedAtShow);

        // The result is ";" followed by "id;" for each checked condition in display order. With
        // nothing checked it stays just ";".
        QString expected = QStringLiteral(";");
        // A basket click must replace the checked set with that basket's lines, because the codes
        // checked at show are not part of this expected text.
        if (basket >= 0) {
            QVERIFY(!basketLines.isEmpty());
            for (const QString &description : std::as_const(order))
                if (basketLines.contains(description))
                    expected += QString::number(idOf.value(description)) + QLatin1Char(';');
            QVERIFY(expected != QLatin1String(";"));
        } else if (!uncheckAll) {
            for (const QString &description : std::as_const(order))
                if (expectedAtShow.contains(idOf.value(description)))
                    expected += QString::number(idOf.value(description)) + QLatin1Char(';');
        }
        QCOMPARE(codes, expected);
    }

    // The conditions fill four columns, also when the list is shorter than the view.
    void conditionsInFourColumns()
    {
        TfrmQualitySelection dialog(*m_dm);
        for (int i = 1; i <= 10; ++i)
            dialog.AddCondition(QStringLiteral("CONDITIE %1").arg(i, 2, 10, QLatin1Char('0')), false);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QListWidget *list = dialog.clQuality();
        QSet<int> columns;
        for (int i = 0; i < list->count(); ++i) {
            const QRect rect = list->visualItemRect(list->item(i));
            // Items in one column share a left edge, so four distinct left edges mean four
            // columns.
            columns.insert(rect.left());
            // No item may reach past the viewport's right edge, so no horizontal scrolling is
            // needed.
            QVERIFY2(rect.right() < list->viewport()->width(), qPrintable(list->item(i)->text()));
        }
        QCOMPARE(columns.size(), 4);
    }

    // Space toggles the current condition straight after opening, without a Tab first.
    void spaceTogglesAtOnce()
    {
        ClientDataSet &set = m_dm->SpOverviewActiveQualities;
        QString codes;
        QString first;
        ModalHandler driver;
        driver.once<TfrmQualitySelection>([&](TfrmQualitySelection *d) {
            first = d->clQuality()->item(0)->text();
            // Space goes to whatever has focus when the dialog opens; that must be the condition
            // list, with item 0 current.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            QTest::keyClick(d, Qt::Key_F2);
        });
        QVERIFY(SelectQuality(*m_dm, codes, 1001));
        QVERIFY(driver.finished());
        // Looks up the toggled condition's id by its description.
        QVERIFY(set.locate(QStringLiteral("cndDescription"), first));
        QCOMPARE(codes,
                 QLatin1Char(';') + set.fieldByName(QStringLiteral("cndID")).asString() + QLatin1Char(';'));
    }

    // Escape after unchecking everything must return false and leave the code text as it was.
    void qualityCancelKeepsTheText()
    {
        QString codes = QStringLiteral(";1;2;");
        ModalHandler driver;
        driver.once<TfrmQualitySelection>([](TfrmQualitySelection *d) {
            d->UncheckAll();
            QTest::keyClick(d, Qt::Key_Escape);
        });
        QVERIFY(!SelectQuality(*m_dm, codes, 1001));
        QVERIFY(driver.finished());
        QCOMPARE(codes, QStringLiteral(";1;2;"));
    }

    // --- countries

    void countryChoice_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<bool>("confirm");
        // row is the grid row to focus; confirm chooses F2 over Escape.
        QTest::newRow("first") << 0 << true;
        QTest::newRow("third") << 2 << true;
        QTest::newRow("cancel") << 2 << false;
    }

    void countryChoice()
    {
        QFETCH(int, row);
        QFETCH(bool, confirm);
        // "--" marks the starting code, which a cancel must leave unchanged.
        QString code = QStringLiteral("--");
        QString shown;
        ModalHandler driver;
        driver.once<TfrmCountrySelect>([&](TfrmCountrySelect *d) {
            d->grid()->setFocusedRow(row);
            shown = d->grid()->displayText(row, d->grid()->columnIndex(QStringLiteral("ctyudb")));
            QTest::keyClick(d, confirm ? Qt::Key_F2 : Qt::Key_Escape);
        });
        QCOMPARE(SelectCountry(*m_dm, code), confirm);
        QVERIFY(driver.finished());
        // Each code in ctyudb has two characters.
        QCOMPARE(shown.size(), 2);
        QCOMPARE(code, confirm ? shown : QStringLiteral("--"));
        // Confirming must also move tblCountry to the chosen country.
        if (confirm)
            QCOMPARE(m_dm->tblCountry.fieldByName(QStringLiteral("ctyudb")).asString(), shown);
    }
};

// Generates main(); the server started in initTestCase serves every slot of this run.
QTEST_MAIN(TestSelectionDialogs)
#include "tst_selectiondialogs.moc"
