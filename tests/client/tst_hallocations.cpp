/*
 * Checks the hall location list and the dialog that edits a lot's hall and location. init gives
 * every test function a new temporary directory as the application folder. A HALLOCATIES.TXT
 * written there by writeLocationFile is then what LoadHallLocations and TfrmEditHall see. A test
 * that writes no file gets the built-in R01 .. R99 list. Each data-driven slot pairs a _data table
 * with a QFETCH body. editHallLocation queues ModalHandler steps that act inside the modal dialog
 * before EditHallLocation runs, then waits until every queued step has run.
 */
#include "common/frmwarningmessage.h"
#include "data/hallocations.h"
#include "modalhandler.h"
#include "platform/apppaths.h"
#include "supply/frmedithall.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

// Each test function runs between init and cleanup, so every data row of a data-driven test also
// gets its own empty application folder.
class TestHallLocations : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void defaultList();
    void validation_data();
    void validation();
    void fileList_data();
    void fileList();
    void dialogLoadsFileList();
    void dialogPicksFromList();
    void dialogRejectsUnknownLocation();
    void editHallLocation_data();
    void editHallLocation();

private:
    void writeLocationFile(const QByteArray &content);

    // Owned here: created in init and deleted in cleanup. Deleting it removes the folder and any
    // location file a row wrote, so the next row starts on the built-in list again.
    QTemporaryDir *m_dir = nullptr;
};

void TestHallLocations::init()
{
    // A new directory per test function, not one per test case, so a file written for one data row
    // cannot reach the next row.
    m_dir = new QTemporaryDir;
    QVERIFY(m_dir->isValid());
    // The trailing slash makes the folder a prefix for file names. The file that writeLocationFile
    // writes through AppPaths::filePath therefore lands in this folder, where the loaders look.
    AppPaths::setAppDir(m_dir->path() + QLatin1Char('/'));
}

void TestHallLocations::cleanup()
{
    delete m_dir;
    m_dir = nullptr;
}

// QVERIFY and QCOMPARE only return from this helper, not from the calling test. A failure is still
// recorded, so the caller's test fails.
void TestHallLocations::writeLocationFile(const QByteArray &content)
{
    QFile file(AppPaths::filePath(QStringLiteral("HALLOCATIES.TXT")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // Compares the number of bytes written, so a short write fails here and not later as a
    // puzzling list mismatch.
    QCOMPARE(file.write(content), content.size());
}

// No file is written, so the built-in list applies: 99 codes numbered from 1. Index 6 is therefore
// R07. The list is the same one DefaultHallLocations returns.
void TestHallLocations::defaultList()
{
    const QStringList codes = LoadHallLocations();
    QCOMPARE(codes.size(), 99);
    QCOMPARE(codes.first(), QStringLiteral("R01"));
    QCOMPARE(codes.at(6), QStringLiteral("R07"));
    QCOMPARE(codes.last(), QStringLiteral("R99"));
    QCOMPARE(codes, DefaultHallLocations());
}

void TestHallLocations::validation_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("valid");
    QTest::newRow("R01") << "R01" << true;
    QTest::newRow("R50") << "R50" << true;
    QTest::newRow("R99") << "R99" << true;
    // The match ignores case, so r07 is accepted against R07.
    QTest::newRow("lower case") << "r07" << true;
    // Out of range (00 or 100), one digit short, empty, and a leading blank all fail. The code is
    // not trimmed before it is compared.
    QTest::newRow("R00") << "R00" << false;
    QTest::newRow("R100") << "R100" << false;
    QTest::newRow("R1") << "R1" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("blank around") << " R07" << false;
}

void TestHallLocations::validation()
{
    QFETCH(QString, code);
    QFETCH(bool, valid);
    QCOMPARE(IsValidHallLocation(LoadHallLocations(), code), valid);
}

void TestHallLocations::fileList_data()
{
    // Each row gives the raw bytes of the file and the codes expected back, in file order.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("codes");
    // A comma and a blank both end a code, and so do CR LF and LF in the next row.
    QTest::newRow("commas and blank") << QByteArray("A1,A2 B3") << QStringList{"A1", "A2", "B3"};
    QTest::newRow("lines") << QByteArray("A1\r\nA2\nB3\r\n") << QStringList{"A1", "A2", "B3"};
    QTest::newRow("order kept") << QByteArray("Z9,A1,M5") << QStringList{"Z9", "A1", "M5"};
    // Double quotes keep blanks inside one code, so "VAK B 3" stays a single code.
    QTest::newRow("quoted with blanks")
        << QByteArray("\"HAL 1\",A2 \"VAK B 3\"") << QStringList{"HAL 1", "A2", "VAK B 3"};
    // Inside quotes a doubled quote stands for one quote character: "A ""X""" gives A "X".
    QTest::newRow("quoted quote") << QByteArray("\"A \"\"X\"\"\",B") << QStringList{"A \"X\"", "B"};
    // Empty pieces between separators and at line ends are dropped rather than kept as empty
    // codes.
    QTest::newRow("empty codes dropped") << QByteArray(" A1,, ,A2 ,\n\n") << QStringList{"A1", "A2"};
    // A UTF-8 byte order mark at the start is not taken as part of the first code.
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF"
                                                   "A1,A2")
                                     << QStringList{"A1", "A2"};
    // An empty file gives an empty list, so no code is valid. The built-in list does not come
    // back.
    QTest::newRow("empty file") << QByteArray() << QStringList();
}

void TestHallLocations::fileList()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, codes);
    writeLocationFile(content);
    const QStringList loaded = LoadHallLocations();
    // The built-in list is not merged in, so R01 must fail against a file list.
    QCOMPARE(loaded, codes);
    // The file replaces the built-in codes.
    QVERIFY(!IsValidHallLocation(loaded, QStringLiteral("R01")));
    // Each loaded code also passes in lower case, the same case rule the built-in list follows.
    for (const QString &code : codes)
        QVERIFY(IsValidHallLocation(loaded, code.toLower()));
}

// The dialog reads the file when it is built: three entries, with B3 last at index 2.
void TestHallLocations::dialogLoadsFileList()
{
    writeLocationFile("A1,A2 B3");
    TfrmEditHall dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("HAL & HAL LOKATIE WIJZIGEN"));
    QCOMPARE(dialog.lstLocations()->count(), 3);
    QCOMPARE(dialog.lstLocations()->item(2)->text(), QStringLiteral("B3"));
    // The hall field takes focus only on a click, so keyboard focus moves past it.
    QCOMPARE(dialog.edHall()->focusPolicy(), Qt::ClickFocus);
}

void TestHallLocations::dialogPicksFromList()
{
    TfrmEditHall dialog;
    // Hall 1 and R01 against the built-in list. pickLocation takes a list index, so 11 is the
    // twelfth code, R12.
    dialog.setValues(1, QStringLiteral("R01"));
    dialog.pickLocation(11);
    QCOMPARE(dialog.location(), QStringLiteral("R12"));
    dialog.pickLocation(500); // outside the list: nothing changes
    QCOMPARE(dialog.location(), QStringLiteral("R12"));

    // The keyboard part needs a shown and exposed window so that key events reach the list.
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Row 4 is R05. Return on the focused list copies that entry into the location field.
    dialog.lstLocations()->setCurrentRow(4);
    dialog.lstLocations()->setFocus();
    QTest::keyClick(dialog.lstLocations(), Qt::Key_Return);
    QCOMPARE(dialog.location(), QStringLiteral("R05"));
    QVERIFY(dialog.isVisible()); // Enter in the list picks, it does not confirm
    // Focus moves back to the location field, possibly after the event loop has run, so the check
    // polls for up to ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.edHallLocation()->hasFocus(), 10000);
}

// X12 is not in the built-in list, so OK must keep the dialog open, leave resultFlag false and
// show the error label.
void TestHallLocations::dialogRejectsUnknownLocation()
{
    TfrmEditHall dialog;
    // Hall 3 is checked at the end, to show that a refused OK and the later retry leave the hall
    // untouched.
    dialog.setValues(3, QStringLiteral("X12"));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.acOKExecute();
    QVERIFY(!dialog.resultFlag());
    QVERIFY(dialog.isVisible());
    QVERIFY(!dialog.lblError()->isHidden());
    QCOMPARE(dialog.lblError()->text(), QStringLiteral("Ongeldige hal lokatie!"));
    // After a refusal focus goes to the list, so a valid code can be picked at once.
    QTRY_VERIFY_WITH_TIMEOUT(dialog.lstLocations()->hasFocus(), 10000);

    // Any change of the location hides the error again.
    QTest::keyClicks(dialog.edHallLocation(), QStringLiteral("Y"));
    // One typed character is enough to hide the label again.
    QVERIFY(dialog.lblError()->isHidden());

    // r12 passes because the match ignores case. The dialog then closes as accepted.
    dialog.edHallLocation()->setText(QStringLiteral("r12"));
    dialog.acOKExecute();
    QVERIFY(dialog.resultFlag());
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.hall(), 3);
}

// Each row is one session of EditHallLocation: the starting values, what is typed, how the dialog
// is left, the answer to the empty-location question, and then the return value and the values
// written back.
void TestHallLocations::editHallLocation_data()
{
    QTest::addColumn<int>("hall");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("newHall");     // text typed over the hall; empty: left alone
    QTest::addColumn<QString>("newLocation"); // text typed over the location; "-": left alone
    QTest::addColumn<QString>("finish");      // "F2", "ENTER", "ESC", "DBLCLICK"
    QTest::addColumn<QString>("question");    // answer to the empty-location question: "", "yes", "no"
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("outHall");
    QTest::addColumn<QString>("outLocation");

    // Confirming without any edit returns false, because nothing changed.
    QTest::newRow("confirmed, no change") << 1 << "R07"
                                          << ""
                                          << "-"
                                          << "F2"
                                          << "" << false << 1 << "R07";
    // A change of case alone counts as a change and is stored as typed, r07.
    QTest::newRow("only the case changed") << 1 << "R07"
                                           << ""
                                           << "r07"
                                           << "F2"
                                           << "" << true << 1 << "r07";
    QTest::newRow("location changed, Enter") << 1 << "R07"
                                             << ""
                                             << "R08"
                                             << "ENTER"
                                             << "" << true << 1 << "R08";
    // A new hall number alone is a change: 1 becomes 2.
    QTest::newRow("hall changed") << 1 << "R07"
                                  << "2"
                                  << "-"
                                  << "F2"
                                  << "" << true << 2 << "R07";
    // A hall text that is not a number comes back as hall 0, and the call still reports a change.
    QTest::newRow("hall not a number") << 4 << "R07"
                                       << "x"
                                       << "-"
                                       << "F2"
                                       << "" << true << 0 << "R07";
    // Escape returns false, yet what was typed is still written back: hall 5 and R09.
    QTest::newRow("cancelled change written back") << 1 << "R07"
                                                   << "5"
                                                   << "R09"
                                                   << "ESC"
                                                   << "" << false << 5 << "R09";
    // The double click lands on row 2, R03 in the built-in list. It picks that entry and confirms.
    QTest::newRow("double click confirms") << 1 << "R07"
                                           << ""
                                           << "-"
                                           << "DBLCLICK"
                                           << "" << true << 1 << "R03";
    // An empty location brings up the question. Yes stores the empty location.
    QTest::newRow("empty location, yes") << 1 << "R07"
                                         << ""
                                         << ""
                                         << "F2"
                                         << "yes" << true << 1 << "";
    // Blanks count as empty: they raise the same question, and yes stores an empty string, not the
    // blanks.
    QTest::newRow("blank location, yes") << 1 << "R07"
                                         << ""
                                         << "   "
                                         << "F2"
                                         << "yes" << true << 1 << "";
    // No leaves the dialog open. A second step then leaves it with F12, which returns false, yet
    // the emptied location is still written back.
    QTest::newRow("empty location, no, cancel") << 1 << "R07"
                                                << ""
                                                << ""
                                                << "F2"
                                                << "no" << false << 1 << "";
    // Even a location that was empty from the start raises the question. Yes keeps it empty, and
    // since nothing changed the call returns false.
    QTest::newRow("empty stays empty") << 1 << ""
                                       << ""
                                       << "-"
                                       << "F2"
                                       << "yes" << false << 1 << "";
}

void TestHallLocations::editHallLocation()
{
    QFETCH(int, hall);
    QFETCH(QString, location);
    QFETCH(QString, newHall);
    QFETCH(QString, newLocation);
    QFETCH(QString, finish);
    QFETCH(QString, question);
    QFETCH(bool, result);
    QFETCH(int, outHall);
    QFETCH(QString, outLocation);

    // Steps are queued before the call because EditHallLocation only returns once its modal dialog
    // has closed. The once handler runs with the dialog already open.
    ModalHandler modals;
    modals.once<TfrmEditHall>([=](TfrmEditHall *dialog) {
        // Selecting all first lets the typed text replace the old hall instead of being appended
        // to it.
        if (!newHall.isEmpty()) {
            dialog->edHall()->selectAll();
            QTest::keyClicks(dialog->edHall(), newHall);
        }
        // "-" marks a row that leaves the location alone. An empty string still counts as an edit
        // that clears the field.
        if (newLocation != QLatin1String("-")) {
            dialog->edHallLocation()->selectAll();
            // Delete clears the selection even when newLocation is empty, so empty rows still end
            // up with an empty field.
            QTest::keyClick(dialog->edHallLocation(), Qt::Key_Delete);
            QTest::keyClicks(dialog->edHallLocation(), newLocation);
        }
        // F2 confirms and Escape cancels on the dialog itself. Return is sent to the location
        // field.
        if (finish == QLatin1String("F2")) {
            QTest::keyClick(dialog, Qt::Key_F2);
        } else if (finish == QLatin1String("ENTER")) {
            QTest::keyClick(dialog->edHallLocation(), Qt::Key_Return);
        } else if (finish == QLatin1String("ESC")) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else if (finish == QLatin1String("DBLCLICK")) {
            QListWidget *list = dialog->lstLocations();
            // Item 2 is R03 in the built-in list, the value the double-click row expects back.
            const QRect rect = list->visualItemRect(list->item(2));
            // A single click first, as a hand does; it already picks the entry.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
            // The double click goes to the list's viewport, the widget that receives mouse events
            // for its items.
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        }
    });
    // An empty question means the row expects no warning, so no handler is queued for one.
    if (!question.isEmpty()) {
        modals.once<TfrmWarningMessage>([=](TfrmWarningMessage *warning) {
            QVERIFY(warning->text().contains(QStringLiteral("HAL LOKATIE OPSCHONEN?")));
            // F2 answers yes and F12 answers no. The check on the text makes sure the right
            // warning was shown.
            QTest::keyClick(warning, question == QLatin1String("yes") ? Qt::Key_F2 : Qt::Key_F12);
        });
        // A second once handler for the same dialog type is queued, and it acts after the warning
        // closes.
        if (question == QLatin1String("no")) {
            // The dialog stays open with the list focused; leave it without confirming.
            modals.once<TfrmEditHall>([](TfrmEditHall *dialog) {
                QTRY_VERIFY_WITH_TIMEOUT(dialog->lstLocations()->hasFocus(), 10000);
                QTest::keyClick(dialog, Qt::Key_F12);
            });
        }
    }

    // Copies, because EditHallLocation writes its results back through these arguments.
    int hallValue = hall;
    QString locationValue = location;
    // The built-in list is used because no file is written in this test.
    const bool changed = EditHallLocation(hallValue, locationValue, LoadHallLocations());
    // Waits until every queued step has run. A row that expects a warning therefore fails if none
    // appears.
    QTRY_COMPARE_WITH_TIMEOUT(modals.stepsLeft(), 0, 10000);
    QCOMPARE(changed, result);
    QCOMPARE(hallValue, outHall);
    QCOMPARE(locationValue, outLocation);
}

QTEST_MAIN(TestHallLocations)
#include "tst_hallocations.moc"
