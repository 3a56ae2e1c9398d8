// The shared windows and small dialogs, driven headless through their keys.
#include "common/frmeditstandard.h"
#include "common/frmhelp.h"
#include "common/frminputbox.h"
#include "common/frminputboxfloat.h"
#include "common/frmperiodselection.h"
#include "common/frmprogress.h"
#include "common/frmstandard.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "modalhandler.h"
#include "platform/apppaths.h"
#include "shell/frmmain.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

namespace {

// Sends the key where the user's keyboard would: the focus widget of the dialog, or the dialog.
void pressKey(QWidget *dialog, Qt::Key key)
{
    // QApplication::focusWidget is global to the application, so the focus is used only when it
    // sits in this dialog's own window; otherwise the key goes to the dialog itself, which still
    // lets window-wide shortcuts fire.
    QWidget *focus = QApplication::focusWidget();
    QWidget *target = focus && focus->window() == dialog ? focus : dialog;
    QTest::keyClick(target, key);
}

// Renders the widget off screen with grab() and reads one pixel in the widget's own coordinates,
// so the colour reflects its palette and style sheet rather than whatever covers it on screen.
QColor pixelAt(QWidget *widget, QPoint point)
{
    return widget->grab().toImage().pixelColor(point);
}

// Keeps the order in which the action holds its shortcuts, so a comparison with a list such as F12
// then Esc also checks which key comes first.
QStringList keyTexts(const QAction *action)
{
    QStringList texts;
    for (const QKeySequence &key : action->shortcuts())
        texts << key.toString();
    return texts;
}

} // namespace

// Gives the tests access to what a subclass sees.
class TestStandard : public TfrmStandard {
    Q_OBJECT
public:
    using TfrmStandard::pnlMain;
    using TfrmStandard::pnlTitle;
    using TfrmStandard::setTitle;
    using TfrmStandard::TfrmStandard;
    using TfrmStandard::toolbar;
};

// Same access trick for the edit dialog, plus an acOKExecute override that counts each OK attempt
// and calls the base only while fieldsValid is true, so the dialog can be kept open on OK.
class TestEditStandard : public TfrmEditStandard {
    Q_OBJECT
public:
    using TfrmEditStandard::pnlMain;
    using TfrmEditStandard::pnlTitle;
    using TfrmEditStandard::setTitle;
    using TfrmEditStandard::toolbar;
    // A subclass that checks its fields before it lets OK through.
    bool fieldsValid = true;
    // Counts calls to acOKExecute whether or not OK went through, which lets a test prove the
    // refused press reached the override.
    int okAttempts = 0;
    void acOKExecute() override
    {
        ++okAttempts;
        if (fieldsValid)
            TfrmEditStandard::acOKExecute();
    }
};

// Qt Test runs each private slot as a test function; a slot ending in _data fills the rows that
// the slot of the same name is run with, once per row.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test function.
    void initTestCase();
    // Runs after every test function, and after every data row of a data-driven one.
    void cleanup();

    void inputFloat_data();
    void inputFloat();
    void inputFloatSpinButtons_data();
    void inputFloatSpinButtons();
    void inputFloatLayout();

    void progressWithoutWindowOnlyCreatesAndFrees();
    void progressLifeCycle();

    void showWarning_data();
    void showWarning();
    void showHelpText();

    void inputText_data();
    void inputText();

    void styleFormColours();
    void styleFormGridsFontsAndPanels();
    void styleFormMaximizedTakesScreenSize();

    void titlePanelDragsWindow();
    void toolbarKeysReachActionFromChildField();
    void toolbarCommandOnOtherWindow();

    void standardHeaderWithoutMainWindow();
    void standardHeaderFromMainWindowAndDataModule();
    void standardFollowsTitle();
    void standardFullScreenOnShow_data();
    void standardFullScreenOnShow();
    void standardCloseKeys_data();
    void standardCloseKeys();
    void standardTitleDoubleClickToggles();
    void standardMinimizeMinimizesApplication();

    void editStandardKeys_data();
    void editStandardKeys();

    void periodPresets_data();
    void periodPresets();
    void periodConfirmation_data();
    void periodConfirmation();
    void periodKeysAndButtons();
    void infoWindow();
    void editStandardOkCanBeRefused();
    void editStandardTitleDoubleClickToggles();

private:
    // Temporary folder that is deleted with the test object; it becomes the application folder so
    // anything the dialogs read or write stays out of a real install.
    QTemporaryDir m_dir;
};

void TestDialogs::initTestCase()
{
    // A folder that could not be created stops the whole run here instead of letting later tests
    // fail for an unrelated reason.
    QVERIFY(m_dir.isValid());
    AppPaths::setAppDir(m_dir.path());
}

void TestDialogs::cleanup()
{
    // A failed check can leave a dialog open; activeModalWidget returns the topmost one, so this
    // rejects them innermost first and stops once none is left or the top one is no QDialog, where
    // the cast gives null.
    while (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        dialog->reject();
    // As progressLifeCycle shows, a position that reaches the maximum closes the progress window
    // and drops the wait cursor, so 0 of 0 ends any run a failed test left behind.
    ShowProgress(0, 0, QString());
}

// ---------------------------------------------------------------------------------------------- InputFloat

void TestDialogs::inputFloat_data()
{
    QTest::addColumn<bool>("checkMinimum");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<bool>("checkMaximum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("okKey");
    QTest::addColumn<QString>("fieldAfterTyping");
    QTest::addColumn<QString>("warning"); // empty: the dialog closes at once
    QTest::addColumn<QString>("fieldAfterWarning");
    QTest::addColumn<int>("finishKey"); // pressed after the warning
    QTest::addColumn<bool>("result");
    QTest::addColumn<double>("value");

    // The key columns are int, so the keys are kept as ints here and cast back to Qt::Key when
    // pressed.
    const int f2 = Qt::Key_F2;
    const int enter = Qt::Key_Return;
    const int esc = Qt::Key_Escape;
    // Minimum 0.5 is checked and 0,499 lies under it: OK brings the warning, the field is reset to
    // 0,5 and a second F2 accepts 0.5.
    QTest::newRow("below minimum: message, field set to the minimum, then accepted")
        << true << 0.5 << false << 0.0 << "0,499" << f2 << "0,499"
        << "\r\nDE MINIMUM WAARDE IS INGESTELD OP : 0,5"
        << "0,5" << f2 << true << 0.5;
    // Esc after the warning returns false, yet the value handed back is already the minimum 0.5,
    // not the starting 3.14159.
    QTest::newRow("below minimum, then cancelled") << true << 0.5 << false << 0.0 << "0,1" << f2 << "0,1"
                                                   << "\r\nDE MINIMUM WAARDE IS INGESTELD OP : 0,5"
                                                   << "0,5" << esc << false << 0.5;
    // A minimum of 0.499 is shown and applied as 0,5, so 0,49 is refused and the accepted value is
    // 0.5, not 0.499.
    QTest::newRow("minimum is rounded to 2 decimals")
        << true << 0.499 << false << 0.0 << "0,49" << f2 << "0,49"
        << "\r\nDE MINIMUM WAARDE IS INGESTELD OP : 0,5"
        << "0,5" << f2 << true << 0.5;
    // A value equal to the minimum passes at once; the warning columns stay empty and finishKey 0
    // is never pressed.
    QTest::newRow("exactly the minimum") << true << 0.29 << false << 0.0 << "0,29" << f2 << "0,29"
                                         << QString() << QString() << 0 << true << 0.29;
    // Text that is no number gives the invalid-value warning, the field keeps the text, and Esc
    // then returns false with the value set to -1.
    QTest::newRow("unreadable with minimum check") << true << 0.5 << false << 0.0 << "abc" << f2 << "abc"
                                                   << "\r\nONGELDIGE WAARDE INGEGEVEN!"
                                                   << "abc" << esc << false << -1.0;
    // An empty field is treated like unreadable text, here with only the maximum checked.
    QTest::newRow("empty with maximum check") << false << 0.0 << true << 10.0 << "" << f2 << ""
                                              << "\r\nONGELDIGE WAARDE INGEGEVEN!"
                                              << "" << esc << false << -1.0;
    // 10,01 over a maximum of 10 resets the field to 10, and Enter accepts 10.
    QTest::newRow("above maximum") << false << 0.0 << true << 10.0 << "10,01" << f2 << "10,01"
                                   << "\r\nDE MAXIMUM WAARDE IS INGESTELD OP : 10"
                                   << "10" << enter << true << 10.0;
    // The maximum check looks at two decimals only: 10,009 passes where 10,01 is refused, and the
    // value handed back keeps all three decimals.
    QTest::newRow("above maximum only in the third decimal")
        << false << 0.0 << true << 10.0 << "10,009" << f2 << "10,009" << QString() << QString() << 0 << true
        << 10.009;
    // Without limits a negative number closes the dialog with no warning, but the call still
    // returns false and hands back -3.
    QTest::newRow("negative without limits closes but is false")
        << false << 0.0 << false << 0.0 << "-3" << f2 << "-3" << QString() << QString() << 0 << false << -3.0;
    // Without limits unreadable text also closes at once, returning false and -1.
    QTest::newRow("unreadable without limits")
        << false << 0.0 << false << 0.0 << "x1" << f2 << "x1" << QString() << QString() << 0 << false << -1.0;
    QTest::newRow("comma") << false << 0.0 << false << 0.0 << "12,5" << f2 << "12,5" << QString() << QString()
                           << 0 << true << 12.5;
    // A dot typed into the field appears as a comma, and the value is read as 12.5.
    QTest::newRow("typed dot becomes the comma") << false << 0.0 << false << 0.0 << "12.5" << f2 << "12,5"
                                                 << QString() << QString() << 0 << true << 12.5;
    // Enter pressed in the field acts like F2 when the value lies within both limits.
    QTest::newRow("Enter in the field is OK") << true << 1.0 << true << 100.0 << "42" << enter << "42"
                                              << QString() << QString() << 0 << true << 42.0;
}

void TestDialogs::inputFloat()
{
    QFETCH(bool, checkMinimum);
    QFETCH(double, minimum);
    QFETCH(bool, checkMaximum);
    QFETCH(double, maximum);
    QFETCH(QString, typed);
    QFETCH(int, okKey);
    QFETCH(QString, fieldAfterTyping);
    QFETCH(QString, warning);
    QFETCH(QString, fieldAfterWarning);
    QFETCH(int, finishKey);
    QFETCH(bool, result);
    QFETCH(double, value);

    QString initialField;
    QString seenAfterTyping;
    QString seenWarning;
    QString seenAfterWarning;
    // Starts true so that a warning step which never ran cannot pass the check that the warning
    // had no Cancel button.
    bool warningHadCancel = true;
    ModalHandler script;
    // The first step sees the dialog as it opens: it records the starting text, replaces it with
    // the row's input and presses the row's OK key directly on the field.
    script.once<TfrmInputBoxFloat>([&](TfrmInputBoxFloat *dialog) {
        initialField = dialog->jveInput()->text();
        dialog->jveInput()->clear();
        QTest::keyClicks(dialog->jveInput(), typed);
        seenAfterTyping = dialog->jveInput()->text();
        QTest::keyClick(dialog->jveInput(), Qt::Key(okKey));
    });
    // Only rows that expect a warning queue two more steps: the warning is closed with Enter, then
    // the input dialog, modal again, has its corrected field read and gets the finishing key.
    if (!warning.isEmpty()) {
        script.once<TfrmWarningMessage>([&](TfrmWarningMessage *dialog) {
            seenWarning = dialog->text();
            warningHadCancel = dialog->cancelVisible();
            pressKey(dialog, Qt::Key_Return);
        });
        script.once<TfrmInputBoxFloat>([&](TfrmInputBoxFloat *dialog) {
            seenAfterWarning = dialog->jveInput()->text();
            pressKey(dialog, Qt::Key(finishKey));
        });
    }

    // 3.14159 is shown cut to two decimals with a comma, giving 3,14, and it differs from every
    // expected result, so an untouched value would be caught.
    double inOut = 3.14159;
    // The argument order is title, label, minimum flag, value, maximum, minimum, maximum flag; the
    // maximum comes before the minimum.
    const bool accepted = InputFloat(QStringLiteral("Prijs"), QStringLiteral("Minimumprijs"), checkMinimum,
                                     inOut, maximum, minimum, checkMaximum);

    // finished() confirms that every queued step ran, so a dialog that never opened cannot pass
    // silently.
    QVERIFY(script.finished());
    QCOMPARE(initialField, QStringLiteral("3,14"));
    QCOMPARE(seenAfterTyping, fieldAfterTyping);
    QCOMPARE(accepted, result);
    QCOMPARE(inOut, value);
    if (!warning.isEmpty()) {
        QCOMPARE(seenWarning, warning);
        QVERIFY(!warningHadCancel);
        QCOMPARE(seenAfterWarning, fieldAfterWarning);
    }
    // No modal dialog may stay open after the function returns.
    QVERIFY(!QApplication::activeModalWidget());
}

void TestDialogs::inputFloatSpinButtons_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("expected");

    // Each click moves the value by exactly 1, and the result is written back with a comma.
    QTest::newRow("up") << "2,5" << true << "3,5";
    QTest::newRow("down") << "2,5" << false << "1,5";
    QTest::newRow("down below zero") << "0,25" << false << "-0,75";
    // An unreadable field does not start from the same value in both directions: going up it ends
    // at 0, going down at -1.
    QTest::newRow("unreadable counts as -1 going up") << "abc" << true << "0";
    QTest::newRow("unreadable counts as 0 going down") << "abc" << false << "-1";
    QTest::newRow("empty going up") << "" << true << "0";
}

void TestDialogs::inputFloatSpinButtons()
{
    QFETCH(QString, field);
    QFETCH(bool, up);
    QFETCH(QString, expected);

    // Created without exec, so the spin buttons can be clicked directly and no modal handling is
    // needed.
    TfrmInputBoxFloat dialog(QStringLiteral("Aantal"), QStringLiteral("Aantal"), 0, 0, 0, false, false);
    dialog.jveInput()->setText(field);
    (up ? dialog.spValueUp() : dialog.spValueDown())->click();
    QCOMPARE(dialog.jveInput()->text(), expected);
}

// Measures the float dialog while it runs modally, then closes it with F12.
void TestDialogs::inputFloatLayout()
{
    QRect label;
    QRect field;
    QRect spin;
    QString title;
    QString labelText;
    QSize size;
    bool frameless = false;
    ModalHandler script;
    script.once<TfrmInputBoxFloat>([&](TfrmInputBoxFloat *dialog) {
        title = dialog->pnlTitle()->caption();
        labelText = dialog->lblInput()->text();
        size = dialog->size();
        frameless = dialog->windowFlags().testFlag(Qt::FramelessWindowHint);
        // mapTo gives each child's position in dialog coordinates even though the widgets sit in
        // nested layouts, so their edges can be compared.
        label = QRect(dialog->lblInput()->mapTo(dialog, QPoint(0, 0)), dialog->lblInput()->size());
        field = QRect(dialog->jveInput()->mapTo(dialog, QPoint(0, 0)), dialog->jveInput()->size());
        spin = QRect(dialog->spValue()->mapTo(dialog, QPoint(0, 0)), dialog->spValue()->size());
        // F12 cancels, so InputFloat returns false and the value stays 1.
        pressKey(dialog, Qt::Key_F12);
    });
    double value = 1;
    QVERIFY(
        !InputFloat(QStringLiteral("Prijs per stuk"), QStringLiteral("Prijs"), false, value, 0, 0, false));
    QVERIFY(script.finished());
    QCOMPARE(value, 1.0);
    QCOMPARE(title, QStringLiteral("Prijs per stuk")); // not upper-cased
    QCOMPARE(labelText, QStringLiteral("Prijs"));
    QCOMPARE(size, QSize(367, 115));
    QVERIFY(frameless);
    // QRect::right() is left plus width minus 1, so right() + 1 is the first column after the
    // label; the field starts 30 pixels further on, and the spin box 3 pixels after the field.
    QCOMPARE(field.left(), label.right() + 1 + 30);
    QCOMPARE(spin.left(), field.right() + 1 + 3);
}

// -------------------------------------------------------------------------------------------- ShowProgress

void TestDialogs::progressWithoutWindowOnlyCreatesAndFrees()
{
    // A call whose position already equals the maximum leaves neither a window nor an override
    // cursor behind.
    QVERIFY(!TfrmProgress::current());
    ShowProgress(1, 1, QStringLiteral("KLAAR"));
    QVERIFY(!TfrmProgress::current());
    QVERIFY(!QApplication::overrideCursor());
}

void TestDialogs::progressLifeCycle()
{
    // Position 0 of 3 opens a frameless, always-on-top progress window and sets the wait cursor.
    ShowProgress(3, 0, QStringLiteral("PARTIJEN VERSTUREN"));
    // QPointer turns null when the window is destroyed, so the later check proves it was deleted,
    // not only hidden.
    QPointer<TfrmProgress> window = TfrmProgress::current();
    QVERIFY(window);
    QVERIFY(window->isVisible());
    QVERIFY(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
    QCOMPARE(window->size(), QSize(543, 66));
    QCOMPARE(window->pnlTitle()->caption(), QStringLiteral("PARTIJEN VERSTUREN"));
    QCOMPARE(window->pbProgress()->maximum(), 3);
    QCOMPARE(window->pbProgress()->value(), 0);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);

    ShowProgress(3, 2, QStringLiteral("PARTIJ 2"));
    // A second call updates the same window instead of opening another.
    QCOMPARE(TfrmProgress::current(), window.data()); // one window at most
    QCOMPARE(window->pbProgress()->value(), 2);
    QCOMPARE(window->pnlTitle()->caption(), QStringLiteral("PARTIJ 2"));

    // Reaching the maximum deletes the window and restores the cursor.
    ShowProgress(3, 3, QStringLiteral("PARTIJ 3"));
    QVERIFY(!window);
    QVERIFY(!TfrmProgress::current());
    QVERIFY(!QApplication::overrideCursor());

    // A new run after the end starts a new window and restores the cursor again.
    ShowProgress(2, 1, QStringLiteral("OPNIEUW"));
    QVERIFY(TfrmProgress::current());
    // A position beyond the maximum, 5 of 2, also ends the run.
    ShowProgress(2, 5, QStringLiteral("OPNIEUW"));
    QVERIFY(!TfrmProgress::current());
    QVERIFY(!QApplication::overrideCursor());
}

// ----------------------------------------------------------------------------------- ShowWarning / ShowHelp

void TestDialogs::showWarning_data()
{
    QTest::addColumn<bool>("confirmation");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("result");

    QTest::newRow("warning F2") << false << int(Qt::Key_F2) << true;
    QTest::newRow("warning Enter") << false << int(Qt::Key_Return) << true;
    QTest::newRow("warning keypad Enter") << false << int(Qt::Key_Enter) << true;
    QTest::newRow("warning Esc") << false << int(Qt::Key_Escape) << false;
    QTest::newRow("confirmation F2") << true << int(Qt::Key_F2) << true;
    QTest::newRow("confirmation Enter") << true << int(Qt::Key_Return) << true;
    QTest::newRow("confirmation Esc") << true << int(Qt::Key_Escape) << false;
    // In a confirmation, F12 answers no just as Esc does.
    QTest::newRow("confirmation F12") << true << int(Qt::Key_F12) << false;
}

void TestDialogs::showWarning()
{
    QFETCH(bool, confirmation);
    QFETCH(int, key);
    QFETCH(bool, result);

    QString title;
    QString text;
    QString memo;
    // Each default is the opposite of what the row expects, so a step that never ran fails the
    // comparisons below.
    bool cancelShown = !confirmation;
    bool warningIcon = confirmation;
    bool helpIcon = !confirmation;
    bool frameless = false;
    QSize size;
    ModalHandler script;
    script.once<TfrmWarningMessage>([&](TfrmWarningMessage *dialog) {
        title = dialog->pnlTitle()->caption();
        text = dialog->text();
        memo = dialog->memWarning()->toPlainText();
        cancelShown = dialog->cancelVisible();
        warningIcon = dialog->imgWarning()->isVisible();
        helpIcon = dialog->imgHelp()->isVisible();
        frameless = dialog->windowFlags().testFlag(Qt::FramelessWindowHint);
        size = dialog->size();
        pressKey(dialog, Qt::Key(key));
    });

    // The message comes in mixed case with accented letters; the dialog shows it upper-cased,
    // accents included.
    QCOMPARE(ShowWarning(QStringLiteral("Weet u zeker dat u partij 12 wilt verwijderen? één"), confirmation),
             result);
    QVERIFY(script.finished());
    QCOMPARE(title, QStringLiteral("LET OP!"));
    // text() keeps the carriage return and line feed put before the message, while the memo's
    // plain text starts with a single line feed.
    QCOMPARE(text, QStringLiteral("\r\nWEET U ZEKER DAT U PARTIJ 12 WILT VERWIJDEREN? ÉÉN"));
    QCOMPARE(memo, QStringLiteral("\nWEET U ZEKER DAT U PARTIJ 12 WILT VERWIJDEREN? ÉÉN"));
    QCOMPARE(cancelShown, confirmation);
    // A plain warning shows the warning icon and no Cancel; a confirmation shows the help icon and
    // Cancel.
    QCOMPARE(warningIcon, !confirmation);
    QCOMPARE(helpIcon, confirmation);
    QVERIFY(frameless);
    QCOMPARE(size, QSize(667, 264));
}

void TestDialogs::showHelpText()
{
    QString title;
    QString text;
    bool anyIcon = true;
    bool cancelShown = true;
    ModalHandler script;
    script.once<TfrmWarningMessage>([&](TfrmWarningMessage *dialog) {
        title = dialog->pnlTitle()->caption();
        text = dialog->text();
        // The help dialog shows neither icon, so one visible icon is enough to fail.
        anyIcon = dialog->imgWarning()->isVisible() || dialog->imgHelp()->isVisible();
        cancelShown = dialog->cancelVisible();
        pressKey(dialog, Qt::Key_F2);
    });
    // ShowHelpText returns true when closed with F2; its title and text come out upper-cased like
    // a warning.
    QVERIFY(ShowHelpText(QStringLiteral("F2 slaat de partij op")));
    QVERIFY(script.finished());
    QCOMPARE(title, QStringLiteral("HELP"));
    QCOMPARE(text, QStringLiteral("\r\nF2 SLAAT DE PARTIJ OP"));
    QVERIFY(!anyIcon);
    QVERIFY(!cancelShown);
}

// ------------------------------------------------------------------------------------------------ InputText

void TestDialogs::inputText_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("result");

    QTest::newRow("F2") << int(Qt::Key_F2) << true;
    QTest::newRow("Enter") << int(Qt::Key_Return) << true;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
    QTest::newRow("F12") << int(Qt::Key_F12) << false;
}

void TestDialogs::inputText()
{
    QFETCH(int, key);
    QFETCH(bool, result);

    QString title;
    QString label;
    QString initial;
    QRect labelRect;
    QRect fieldRect;
    int dialogWidth = 0;
    QSize size;
    ModalHandler script;
    script.once<TfrmInputBox>([&](TfrmInputBox *dialog) {
        title = dialog->pnlTitle()->caption();
        label = dialog->lblInput()->text();
        initial = dialog->edInput()->text();
        size = dialog->size();
        dialogWidth = dialog->width();
        labelRect = QRect(dialog->lblInput()->mapTo(dialog, QPoint(0, 0)), dialog->lblInput()->size());
        fieldRect = QRect(dialog->edInput()->mapTo(dialog, QPoint(0, 0)), dialog->edInput()->size());
        dialog->edInput()->clear();
        // Leading and trailing spaces are typed on purpose: the value handed back is trimmed
        // whichever key closes the dialog.
        QTest::keyClicks(dialog->edInput(), QStringLiteral("  Tulipa Apeldoorn  "));
        pressKey(dialog, Qt::Key(key));
    });

    QString value = QStringLiteral("oud");
    QCOMPARE(InputText(QStringLiteral("Omschrijving wijzigen"), QStringLiteral("Omschrijving"), value),
             result);
    QVERIFY(script.finished());
    // The new text is written back even when Esc or F12 makes the call return false.
    QCOMPARE(value, QStringLiteral("Tulipa Apeldoorn")); // trimmed, whatever the choice
    QCOMPARE(title, QStringLiteral("OMSCHRIJVING WIJZIGEN"));
    QCOMPARE(label, QStringLiteral("Omschrijving"));
    QCOMPARE(initial, QStringLiteral("oud"));
    QCOMPARE(size, QSize(636, 115));
    // The field starts 30 pixels after the label and ends 60 pixels short of the dialog's right
    // edge.
    QCOMPARE(fieldRect.left(), labelRect.right() + 1 + 30);
    QCOMPARE(fieldRect.right() + 1, dialogWidth - 60);
}

// ------------------------------------------------------------------------------------------------ StyleForm

void TestDialogs::styleFormColours()
{
    // Four fields in one window: one gets the focus, one stays plain, one has a red base set
    // before styling, and a spin box.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *edFocus = new QLineEdit;
    auto *edPlain = new QLineEdit;
    auto *edRed = new QLineEdit;
    QPalette red = edRed->palette();
    red.setColor(QPalette::Base, QColor(255, 0, 0));
    edRed->setPalette(red);
    auto *spin = new QSpinBox;
    for (QWidget *w : {static_cast<QWidget *>(edFocus), static_cast<QWidget *>(edPlain),
                       static_cast<QWidget *>(edRed), static_cast<QWidget *>(spin)}) {
        w->setMinimumSize(120, 24);
        layout->addWidget(w);
    }
    StyleForm(&window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // The inside point lies 6 pixels from the right edge, clear of the text; the frame point is
    // the leftmost column, on the border.
    const QPoint inside(edFocus->width() - 6, edFocus->height() / 2);
    const QPoint frame(0, edFocus->height() / 2);
    edFocus->setFocus();
    QTRY_VERIFY(edFocus->hasFocus());
    // QTRY waits for the repaint after the focus change; a focused field turns light yellow while
    // its border stays grey.
    QTRY_COMPARE(pixelAt(edFocus, inside), QColor(255, 255, 128));
    QCOMPARE(pixelAt(edFocus, frame), QColor(128, 128, 128));
    QCOMPARE(pixelAt(edPlain, inside), QColor(Qt::white));
    QCOMPARE(pixelAt(edPlain, frame), QColor(128, 128, 128));
    QCOMPARE(pixelAt(spin, QPoint(6, spin->height() / 2)), QColor(Qt::white));

    // A field the designer made red stays red, also with the focus.
    edRed->setFocus();
    QTRY_VERIFY(edRed->hasFocus());
    // A base colour set before StyleForm is kept even while the field has the focus.
    QCOMPARE(pixelAt(edRed, inside), QColor(255, 0, 0));
    // The field that lost the focus goes back to white.
    QTRY_COMPARE(pixelAt(edFocus, inside), QColor(Qt::white));

    // Styling a window again changes nothing.
    const QString sheet = edPlain->styleSheet();
    StyleForm(&window);
    QCOMPARE(edPlain->styleSheet(), sheet);
    QCOMPARE(edPlain->font().family(), QStringLiteral("Arial"));
}

void TestDialogs::styleFormGridsFontsAndPanels()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *title = new TQyxTitlePanel(QStringLiteral("PARTIJEN"));
    auto *progressTitle = new TQyxTitlePanel(QStringLiteral("VOORTGANG"));
    // A panel given its own gradient keeps its bottom colour after styling, unlike the plain title
    // panel.
    progressTitle->setGradient(Colors::ProgressTitleTop, Colors::ProgressTitleBottom);
    auto *label = new QLabel(QStringLiteral("Kweker"));
    label->setFont(QFont(QStringLiteral("Courier")));
    auto *button = new QPushButton(QStringLiteral("OK"));
    button->setFont(QFont(QStringLiteral("Courier")));
    auto *grid = new QTableView;
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("A"), QStringLiteral("B")});
    // A box frame on the combo's drop-down list shows that only grids lose their frame.
    combo->view()->setFrameShape(QFrame::Box);
    for (QWidget *w : std::initializer_list<QWidget *>{title, progressTitle, label, button, grid, combo})
        layout->addWidget(w);
    // Before styling, the title panel has the default title-bar colour and the table its frame.
    QCOMPARE(title->color(), Colors::TitleBar);
    QVERIFY(grid->frameShape() != QFrame::NoFrame);

    StyleForm(&window);

    QCOMPARE(title->color(), QColor(221, 221, 255));
    QCOMPARE(progressTitle->color(), Colors::ProgressTitleBottom);
    QCOMPARE(label->font().family(), QStringLiteral("Arial"));
    QCOMPARE(button->font().family(), QStringLiteral("Arial"));
    QCOMPARE(combo->font().family(), QStringLiteral("Arial"));
    QCOMPARE(grid->frameShape(), QFrame::NoFrame);
    // The drop-down list of a combo box is no grid and keeps its frame.
    QCOMPARE(combo->view()->frameShape(), QFrame::Box);
    // A null window is accepted and nothing happens.
    StyleForm(nullptr); // never fails
}

// A window that is only marked maximized, never shown, is resized to the primary screen's size; a
// normal window keeps its own size.
void TestDialogs::styleFormMaximizedTakesScreenSize()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    QWidget window;
    window.resize(200, 100);
    window.setWindowState(Qt::WindowMaximized);
    StyleForm(&window);
    QCOMPARE(window.size(), screen->size());

    QWidget normal;
    normal.resize(200, 100);
    StyleForm(&normal);
    QCOMPARE(normal.size(), QSize(200, 100));
}

// ---------------------------------------------------------------------------------------------- Title panel

void TestDialogs::titlePanelDragsWindow()
{
    // A frameless window has no system title bar, so any move must come from the panel.
    QWidget window(nullptr, Qt::FramelessWindowHint);
    auto *layout = new QVBoxLayout(&window);
    auto *title = new TQyxTitlePanel(QStringLiteral("LET OP!"));
    layout->addWidget(title);
    layout->addWidget(new QLineEdit);
    window.move(100, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint start = window.pos();

    // Without dragging switched on the panel is only a caption.
    QTest::mousePress(title, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseMove(title, QPoint(60, 35));
    QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(60, 35));
    QCOMPARE(window.pos(), start);

    title->setDragMovesWindow(true);
    QTest::mousePress(title, Qt::LeftButton, {}, QPoint(10, 5));
    QTest::mouseMove(title, QPoint(60, 35));
    // Pressing at (10,5) and moving to (60,35) moves the window by the same (50,30).
    QCOMPARE(window.pos(), start + QPoint(50, 30));
    // While dragging, opacity is about 150/255; qRound of opacity times 255 absorbs the rounding,
    // and release restores full opacity.
    QCOMPARE(qRound(window.windowOpacity() * 255), 150);
    QTest::mouseRelease(title, Qt::LeftButton, {}, QPoint(60, 35));
    QCOMPARE(window.windowOpacity(), 1.0);

    int doubleClicks = 0;
    connect(title, &TQyxTitlePanel::doubleClicked, this, [&] { ++doubleClicks; });
    // One double click emits doubleClicked exactly once.
    QTest::mouseDClick(title, Qt::LeftButton);
    QCOMPARE(doubleClicks, 1);
}

// -------------------------------------------------------------------------------------------------- Toolbar

void TestDialogs::toolbarKeysReachActionFromChildField()
{
    // The field sits in a nested panel, not beside the toolbar, so the shortcut must reach the
    // command from a child of another widget in the same window.
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *panel = new QWidget;
    auto *panelLayout = new QHBoxLayout(panel);
    auto *field = new QLineEdit;
    panelLayout->addWidget(field);
    auto *bar = new TQyxToolBar;
    layout->addWidget(panel);
    layout->addWidget(bar);
    int saved = 0;
    int closed = 0;
    // addCommand takes a caption, its keys and the function to run; the caption later finds the
    // button and the action again.
    bar->addCommand(QStringLiteral("F2 : OPSLAAN"), {QKeySequence(Qt::Key_F2)}, [&] { ++saved; });
    bar->addCommand(QStringLiteral("F12 : AFSLUITEN"),
                    {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)}, [&] { ++closed; });

    QWidget other;
    auto *otherField = new QLineEdit(&other);
    other.show();
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());

    QTest::keyClick(field, Qt::Key_F2);
    QCOMPARE(saved, 1);
    // F12 and Esc both belong to the closing command, so two presses give two calls.
    QTest::keyClick(field, Qt::Key_Escape);
    QTest::keyClick(field, Qt::Key_F12);
    QCOMPARE(closed, 2);

    // The button shows the caption and runs the same command.
    QToolButton *button = bar->button(QStringLiteral("F2 : OPSLAAN"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("F2 : OPSLAAN"));
    QCOMPARE(button->font().family(), QStringLiteral("Arial"));
    QVERIFY(button->autoRaise());
    button->click();
    QCOMPARE(saved, 2);
    QCOMPARE(bar->command(QStringLiteral("F12 : AFSLUITEN"))->shortcuts().size(), 2);
    QVERIFY(!bar->command(QStringLiteral("F3 : ZOEKEN")));
    QVERIFY(!bar->button(QStringLiteral("F3 : ZOEKEN")));
    QCOMPARE(bar->commands().size(), 2);

    // Keys pressed in another window are not this window's commands.
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    otherField->setFocus();
    QTest::keyClick(otherField, Qt::Key_F2);
    QCOMPARE(saved, 2);
}

// The fourth addCommand argument puts the keys on the given window, so they work although the bar
// is a separate, never shown widget.
void TestDialogs::toolbarCommandOnOtherWindow()
{
    // A bar that is not (yet) in a window can put its keys on the window it serves.
    QWidget window;
    auto *field = new QLineEdit(&window);
    TQyxToolBar bar;
    int printed = 0;
    bar.addCommand(
        QStringLiteral("F8 : AFDRUKKEN"), {QKeySequence(Qt::Key_F8)}, [&] { ++printed; }, &window);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    field->setFocus();
    QTest::keyClick(field, Qt::Key_F8);
    QCOMPARE(printed, 1);
}

// ------------------------------------------------------------------------------------------- TfrmStandard

void TestDialogs::standardHeaderWithoutMainWindow()
{
    // Without a main window the helpdesk label shows only its prefix, FullScreen is on and the
    // size is fixed at 1008 by 698.
    TestStandard window;
    window.setTitle(QStringLiteral("AANVOER"));
    QCOMPARE(window.pnlTitle()->caption(), QStringLiteral("AANVOER"));
    QCOMPARE(window.lblHelpdesk()->text(), QStringLiteral("HELPDESK : "));
    QCOMPARE(window.imKVZ()->text(), QStringLiteral("MIRVEL"));
    QVERIFY(window.FullScreen);
    QCOMPARE(window.size(), QSize(1008, 698));
    QVERIFY(window.pnlMain());

    // The closing command carries F12 first and Esc second.
    QAction *close = window.toolbar()->command(QStringLiteral("F12 : AFSLUITEN"));
    QVERIFY(close);
    QCOMPARE(keyTexts(close), (QStringList{QStringLiteral("F12"), QStringLiteral("Esc")}));
}

void TestDialogs::standardHeaderFromMainWindowAndDataModule()
{
    // The helpdesk number comes from the data module and the user text from the main window, both
    // read when the standard window is built on the main window's context.
    TdmKVZClient dataModule;
    dataModule.SetHelpdeskNumber(QStringLiteral("0228-123456"));
    TfrmMain mainWindow(dataModule);
    mainWindow.lblUser()->setText(QStringLiteral("KWEKER 1001 - DEMO KWEKER"));

    TestStandard window(&mainWindow.context());
    QCOMPARE(window.lblApplication()->text(), mainWindow.lblApplication()->text());
    QVERIFY(!window.lblApplication()->text().isEmpty());
    QCOMPARE(window.lblUser()->text(), QStringLiteral("KWEKER 1001 - DEMO KWEKER"));
    QCOMPARE(window.lblHelpdesk()->text(), QStringLiteral("HELPDESK : 0228-123456"));
}

// Both windows share the main window's context and follow its titleChanged signal with their
// next-match label.
void TestDialogs::standardFollowsTitle()
{
    TdmKVZClient dataModule;
    TfrmMain mainWindow(dataModule);
    TWindowContext &context = mainWindow.context();
    auto window = std::make_unique<TestStandard>(&context);
    TestStandard later(&context);
    emit context.titleChanged(QStringLiteral("EERST VOLGENDE MATCH : 12-03-2026 14:30:00"));
    QCOMPARE(window->lblStandardNextMatchInfo()->text(),
             QStringLiteral("EERST VOLGENDE MATCH : 12-03-2026 14:30:00"));
    QCOMPARE(later.lblStandardNextMatchInfo()->text(),
             QStringLiteral("EERST VOLGENDE MATCH : 12-03-2026 14:30:00"));

    // A closed window is left out; the others keep following.
    window.reset();
    emit context.titleChanged(QStringLiteral("EERST VOLGENDE MATCH : 12-03-2026 15:00:00"));
    QCOMPARE(later.lblStandardNextMatchInfo()->text(),
             QStringLiteral("EERST VOLGENDE MATCH : 12-03-2026 15:00:00"));
}

void TestDialogs::standardFullScreenOnShow_data()
{
    QTest::addColumn<bool>("fullScreen");
    QTest::newRow("full screen") << true;
    QTest::newRow("own size") << false;
}

void TestDialogs::standardFullScreenOnShow()
{
    QFETCH(bool, fullScreen);
    TdmKVZClient dataModule;
    TfrmMain mainWindow(dataModule);
    // The main window's title is set before the standard window exists, and the label still shows
    // it once the window is shown.
    mainWindow.setWindowTitle(QStringLiteral("EERST VOLGENDE MATCH : 01-04-2026 10:00:00"));
    TestStandard window(&mainWindow.context());
    window.FullScreen = fullScreen;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // With FullScreen the window covers the primary screen's whole geometry; without it, the
    // window keeps its own size.
    if (fullScreen)
        QCOMPARE(window.geometry(), screen);
    else
        QCOMPARE(window.size(), QSize(1008, 698));
    QCOMPARE(window.lblStandardNextMatchInfo()->text(),
             QStringLiteral("EERST VOLGENDE MATCH : 01-04-2026 10:00:00"));
    // Shown windows are styled.
    QCOMPARE(window.pnlTitle()->color(), QColor(221, 221, 255));
}

void TestDialogs::standardCloseKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("F12") << int(Qt::Key_F12);
    QTest::newRow("Esc") << int(Qt::Key_Escape);
}

void TestDialogs::standardCloseKeys()
{
    QFETCH(int, key);
    TestStandard window;
    // The field is a child of the main panel, so the key reaches the close command through a child
    // that has the focus.
    auto *field = new QLineEdit(window.pnlMain());
    bool fieldHadFocus = false;
    ModalHandler script;
    script.once<TestStandard>([&](TestStandard *dialog) {
        field->setFocus();
        fieldHadFocus = field->hasFocus();
        pressKey(dialog, Qt::Key(key));
    });
    // exec returns only after the key closed the window; a missed key would leave the test
    // waiting.
    window.exec();
    QVERIFY(script.finished());
    QVERIFY(fieldHadFocus);
    QVERIFY(!window.isVisible());
}

void TestDialogs::standardTitleDoubleClickToggles()
{
    TestStandard window;
    QVERIFY(window.windowFlags().testFlag(Qt::FramelessWindowHint));
    // A standard window starts frameless and fixed in size.
    QVERIFY(!window.isSizeable());
    struct State {
        bool frameless = true;
        bool sizeable = false;
        bool maximized = false;
        bool minMax = false;
        bool systemMenu = false;
    };
    // minMax is true only when both the minimize and maximize buttons are present.
    auto capture = [](TestStandard *w) {
        const Qt::WindowFlags flags = w->windowFlags();
        return State{flags.testFlag(Qt::FramelessWindowHint), w->isSizeable(), w->isMaximized(),
                     flags.testFlag(Qt::WindowMinimizeButtonHint) &&
                         flags.testFlag(Qt::WindowMaximizeButtonHint),
                     flags.testFlag(Qt::WindowSystemMenuHint)};
    };
    State first;
    State second;
    ModalHandler script;
    // The predicates tie each step to the window's sizeable state, so the three steps line up with
    // the frameless, framed and again frameless window.
    script.then([&](QWidget *w) { return w == &window && !window.isSizeable(); },
                [&](QWidget *) { QTest::mouseDClick(window.pnlTitle(), Qt::LeftButton); });
    script.then([&](QWidget *w) { return w == &window && window.isSizeable(); },
                [&](QWidget *) {
                    first = capture(&window);
                    QTest::mouseDClick(window.pnlTitle(), Qt::LeftButton);
                });
    script.then([&](QWidget *w) { return w == &window && !window.isSizeable(); },
                [&](QWidget *) {
                    second = capture(&window);
                    pressKey(&window, Qt::Key_F12);
                });
    // The frame changes while the window runs modally; the modal run must survive them.
    window.exec();
    QVERIFY(script.finished());
    // The first double click gives a framed, sizeable, not maximized window with minimize,
    // maximize and system menu.
    QVERIFY(!first.frameless);
    QVERIFY(first.sizeable);
    QVERIFY(!first.maximized);
    QVERIFY(first.minMax);
    QVERIFY(first.systemMenu);
    // The second double click returns to frameless and fixed, now maximized.
    QVERIFY(second.frameless);
    QVERIFY(!second.sizeable);
    QVERIFY(second.maximized);
}

// Minimizing a standard window also minimizes the other top-level window; QTRY waits because the
// state change can arrive later.
void TestDialogs::standardMinimizeMinimizesApplication()
{
    QWidget other;
    other.show();
    TestStandard window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(!other.isMinimized());
    window.showMinimized();
    QTRY_VERIFY(other.isMinimized());
    QVERIFY(window.isMinimized());
}

// --------------------------------------------------------------------------------------- TfrmEditStandard

void TestDialogs::editStandardKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("result");
    QTest::newRow("F2") << int(Qt::Key_F2) << true;
    QTest::newRow("F12") << int(Qt::Key_F12) << false;
    QTest::newRow("Esc") << int(Qt::Key_Escape) << false;
}

void TestDialogs::editStandardKeys()
{
    QFETCH(int, key);
    QFETCH(bool, result);
    TestEditStandard window;
    window.setTitle(QStringLiteral("PARTIJ WIJZIGEN"));
    auto *field = new QLineEdit(window.pnlMain());
    QCOMPARE(window.pnlTitle()->caption(), QStringLiteral("PARTIJ WIJZIGEN"));
    // Minimum and maximum size are equal, so the edit dialog cannot be resized.
    QCOMPARE(window.size(), QSize(643, 504));
    QCOMPARE(window.minimumSize(), window.maximumSize());
    const Qt::WindowFlags flags = window.windowFlags();
    // Unlike the standard window it has a frame and a system menu, but no minimize or maximize
    // button.
    QVERIFY(!flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QCOMPARE(keyTexts(window.toolbar()->command(QStringLiteral("F2 : OK"))),
             QStringList{QStringLiteral("F2")});
    QCOMPARE(keyTexts(window.toolbar()->command(QStringLiteral("F12 : ANNULEER"))),
             (QStringList{QStringLiteral("F12"), QStringLiteral("Esc")}));

    ModalHandler script;
    script.once<TestEditStandard>([&](TestEditStandard *dialog) {
        field->setFocus();
        pressKey(dialog, Qt::Key(key));
    });
    // exec returns Accepted exactly when resultFlag is true, so F2 gives Accepted and F12 or Esc
    // Rejected.
    const int code = window.exec();
    QVERIFY(script.finished());
    QCOMPARE(window.resultFlag(), result);
    QCOMPARE(code, result ? int(QDialog::Accepted) : int(QDialog::Rejected));
}

void TestDialogs::editStandardOkCanBeRefused()
{
    TestEditStandard window;
    // The first F2 reaches the override, which counts it and does not call the base, so the dialog
    // stays open.
    window.fieldsValid = false;
    bool stillOpen = false;
    ModalHandler script;
    script.once<TestEditStandard>([&](TestEditStandard *dialog) {
        pressKey(dialog, Qt::Key_F2);
        // Checked between the two presses: still shown and still the active modal widget.
        stillOpen = dialog->isVisible() && QApplication::activeModalWidget() == dialog;
        dialog->fieldsValid = true;
        pressKey(dialog, Qt::Key_F2);
    });
    // After fieldsValid is set, the second F2 goes through: two attempts, one acceptance.
    QCOMPARE(window.exec(), int(QDialog::Accepted));
    QVERIFY(script.finished());
    QVERIFY(stillOpen);
    QCOMPARE(window.okAttempts, 2);
    QVERIFY(window.resultFlag());
}

void TestDialogs::editStandardTitleDoubleClickToggles()
{
    TestEditStandard window;
    bool firstFrameless = true;
    bool firstFixed = true;
    bool firstMinMax = false;
    bool secondFrameless = false;
    bool secondMaximized = false;
    ModalHandler script;
    script.then([&](QWidget *w) { return w == &window && !window.isSizeable(); },
                [&](QWidget *) { QTest::mouseDClick(window.pnlTitle(), Qt::LeftButton); });
    script.then([&](QWidget *w) { return w == &window && window.isSizeable(); },
                [&](QWidget *) {
                    // The first double click gives a frame, a size that can change and a maximize
                    // button.
                    firstFrameless = window.windowFlags().testFlag(Qt::FramelessWindowHint);
                    firstFixed = window.minimumSize() == window.maximumSize();
                    firstMinMax = window.windowFlags().testFlag(Qt::WindowMaximizeButtonHint);
                    QTest::mouseDClick(window.pnlTitle(), Qt::LeftButton);
                });
    script.then([&](QWidget *w) { return w == &window && !window.isSizeable(); },
                [&](QWidget *) {
                    // The second gives a frameless, maximized window; Esc then rejects it, leaving
                    // resultFlag false.
                    secondFrameless = window.windowFlags().testFlag(Qt::FramelessWindowHint);
                    secondMaximized = window.isMaximized();
                    pressKey(&window, Qt::Key_Escape);
                });
    QCOMPARE(window.exec(), int(QDialog::Rejected));
    QVERIFY(script.finished());
    QVERIFY(!firstFrameless);
    QVERIFY(!firstFixed);
    QVERIFY(firstMinMax);
    QVERIFY(secondFrameless);
    QVERIFY(secondMaximized);
    QVERIFY(!window.resultFlag());
}

// The quick choices of the period dialog on every day of a week, month ends included; a week runs Monday to
// Sunday.
void TestDialogs::periodPresets_data()
{
    using Preset = TfrmPeriodSelection::Preset;
    // The week's dates all map to periods from that Monday to the day itself, not to the end of
    // the week; the other rows cover a Sunday in a new month, a week that crosses the year end,
    // the first of a month as a one-day period and Today on a Sunday.
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("preset");
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    const QDate monday(2026, 12, 7);
    for (int day = 0; day < 7; ++day) {
        const QDate today = monday.addDays(day);
        // Each row name carries the short day name and date, so a failure names the day.
        QTest::addRow("this week on %s", qPrintable(today.toString(QStringLiteral("ddd dd-MM"))))
            << today << int(Preset::ThisWeek) << monday << today;
    }
    QTest::newRow("this week, Sunday 1 March")
        << QDate(2026, 3, 1) << int(Preset::ThisWeek) << QDate(2026, 2, 23) << QDate(2026, 3, 1);
    QTest::newRow("this week across the year")
        << QDate(2027, 1, 2) << int(Preset::ThisWeek) << QDate(2026, 12, 28) << QDate(2027, 1, 2);
    QTest::newRow("this month, the first")
        << QDate(2026, 12, 1) << int(Preset::ThisMonth) << QDate(2026, 12, 1) << QDate(2026, 12, 1);
    QTest::newRow("this month, a Sunday at the end")
        << QDate(2026, 5, 31) << int(Preset::ThisMonth) << QDate(2026, 5, 1) << QDate(2026, 5, 31);
    QTest::newRow("today, a Sunday") << QDate(2026, 12, 13) << int(Preset::Today) << QDate(2026, 12, 13)
                                     << QDate(2026, 12, 13);
}

void TestDialogs::periodPresets()
{
    QFETCH(QDate, today);
    QFETCH(int, preset);
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    const auto period = TfrmPeriodSelection::PresetPeriod(TfrmPeriodSelection::Preset(preset), today);
    QCOMPARE(period.first, start);
    QCOMPARE(period.second, end);
    // Every preset period starts on or before its end.
    QVERIFY(period.first <= period.second);
}

// F2 takes a period only with two dates and the end not before the start; otherwise the dialog stays open
// with the message.
void TestDialogs::periodConfirmation_data()
{
    QTest::addColumn<QDate>("start");
    QTest::addColumn<QDate>("end");
    QTest::addColumn<QString>("warning");
    QTest::newRow("equal dates") << QDate(2026, 3, 4) << QDate(2026, 3, 4) << "";
    QTest::newRow("a week") << QDate(2026, 3, 4) << QDate(2026, 3, 11) << "";
    QTest::newRow("end before start") << QDate(2026, 3, 4) << QDate(2026, 3, 3)
                                      << "DE \"DATUM VAN\" MAG NIET NA \"DATUM TOT\" WORDEN "
                                         "INGESTELD!\r\n(DUBBELKLIK OP \"DATUM TOT\" ZAL DE "
                                         "WAARDE VAN \"DATUM VAN\" OVERNEMEN)";
    QTest::newRow("no end date") << QDate(2026, 3, 4) << QDate() << "GEEN GELDIGE DATA GEKOZEN!";
}

void TestDialogs::periodConfirmation()
{
    QFETCH(QDate, start);
    QFETCH(QDate, end);
    QFETCH(QString, warning);
    ModalHandler script;
    bool stayedOpen = false;
    script.once<TfrmPeriodSelection>([&](TfrmPeriodSelection *dialog) {
        dialog->SetPeriod(start, end);
        // F2 is pressed in the start date's line edit, so the shortcut must work from inside the
        // date field.
        QTest::keyClick(dialog->dtStart()->lineEdit(), Qt::Key_F2);
        stayedOpen = dialog->isVisible();
        // A refused period leaves the dialog open, so it is cancelled here to let SelectPeriod
        // return.
        if (stayedOpen)
            dialog->acCancelExecute();
    });
    // These starting dates differ from every row, so it shows whether a refused period left them
    // unchanged.
    QDate chosenStart = QDate(2020, 1, 1), chosenEnd = QDate(2020, 1, 2);
    const bool chosen = SelectPeriod(chosenStart, chosenEnd);
    QCOMPARE(chosen, warning.isEmpty());
    QCOMPARE(stayedOpen, !warning.isEmpty());
    // The message is compared with the row, the empty text for an accepted period.
    QCOMPARE(script.lastWarning(), warning);
    QCOMPARE(chosenStart, chosen ? start : QDate(2020, 1, 1));
    QCOMPARE(chosenEnd, chosen ? end : QDate(2020, 1, 2));
}

// The day buttons move one date each; a double click on the end date takes the start; Enter moves from the
// start to the end and then confirms; F12 cancels.
void TestDialogs::periodKeysAndButtons()
{
    TfrmPeriodSelection dialog;
    dialog.SetPeriod(QDate(2026, 3, 4), QDate(2026, 3, 10));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("SELECTEER PERIODE"));
    // Buttons found by object name: one moves the start back one day (4 becomes 3), the other
    // moves the end on one day (10 becomes 11).
    dialog.findChild<QToolButton *>(QStringLiteral("RzButton4"))->click();
    dialog.findChild<QToolButton *>(QStringLiteral("RzButton7"))->click();
    QCOMPARE(dialog.StartDate(), QDate(2026, 3, 3));
    QCOMPARE(dialog.EndDate(), QDate(2026, 3, 11));
    // A double click in the end date copies the start date into it.
    QTest::mouseDClick(dialog.dtEnd()->lineEdit(), Qt::LeftButton);
    QCOMPARE(dialog.EndDate(), QDate(2026, 3, 3));
    // This-month runs from the first of the real current month to today, so the expectation is
    // built from the current date.
    dialog.presetButton(TfrmPeriodSelection::Preset::ThisMonth)->click();
    QCOMPARE(dialog.StartDate(), QDate(QDate::currentDate().year(), QDate::currentDate().month(), 1));
    QCOMPARE(dialog.EndDate(), QDate::currentDate());

    dialog.dtStart()->lineEdit()->setFocus();
    // Enter in the start date moves the focus to the end date; a second Enter there confirms and
    // closes the dialog.
    QTest::keyClick(dialog.dtStart()->lineEdit(), Qt::Key_Return);
    QVERIFY(dialog.dtEnd()->lineEdit()->hasFocus());
    QTest::keyClick(dialog.dtEnd()->lineEdit(), Qt::Key_Return);
    QVERIFY(dialog.resultFlag());
    QVERIFY(!dialog.isVisible());

    TfrmPeriodSelection cancelled;
    cancelled.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cancelled));
    const QList<QToolButton *> buttons = cancelled.findChildren<QToolButton *>();
    QVERIFY(std::any_of(buttons.cbegin(), buttons.cend(),
                        [](const QToolButton *b) { return b->text() == QStringLiteral("F12 : ANNULEREN"); }));
    // F12 sent to the dialog itself cancels a fresh one.
    QTest::keyClick(&cancelled, Qt::Key_F12);
    QVERIFY(!cancelled.resultFlag());
    QVERIFY(!cancelled.isVisible());
}

// The information window: "INFO", the text as it is (markup stays text), F12 or Esc closes.
void TestDialogs::infoWindow()
{
    // The modal run is repeated once per closing key, each time with a new handler.
    for (const int key : {int(Qt::Key_F12), int(Qt::Key_Escape)}) {
        ModalHandler script;
        QString title, text;
        bool readOnly = false;
        script.once<TfrmHelp>([&](TfrmHelp *window) {
            title = window->windowTitle();
            text = window->reInfo()->toPlainText();
            readOnly = window->reInfo()->isReadOnly();
            QTest::keyClick(window->reInfo(), Qt::Key(key));
        });
        // The text holds a markup tag that must appear as plain characters and not be rendered.
        ShowInfo(QStringLiteral("Regel 1\n<img src=\"http://example.invalid/x.png\"> regel 2"));
        QVERIFY(script.finished());
        QCOMPARE(title, QStringLiteral("INFO"));
        QCOMPARE(text, QStringLiteral("Regel 1\n<img src=\"http://example.invalid/x.png\"> regel 2"));
        // The info field is read-only.
        QVERIFY(readOnly);
    }
}

// QTEST_MAIN builds the QApplication and runs every test slot; the moc include is needed because
// Q_OBJECT classes are declared in this source file.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
