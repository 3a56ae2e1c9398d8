// The MIRVEL SELECT correction dialog and Alt+S of the supply entry window, against a real kvz-server.
#include "supplyfixture.h"

#include "common/frminputbox.h"
#include "supply/frmsupplycorrection.h"
#include "toolkit/qyxdateedit.h"

#include <QAction>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QUuid>

namespace {

// A sale date far from the demo lots, so the window's date filter shows the lots a test made.
const QDate Day(2031, 3, 4);

// Formats a day and time of day as text with milliseconds, the form both sale dates and history
// dates are written in here; the time defaults to midnight, so stamp(Day) is the start of the sale
// day.
QString stamp(const QDate &day, const QTime &time = QTime(0, 0))
{
    return QDateTime(day, time).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

} // namespace

// All slots share one fixture. The server, the log-on as grower 1001 and the window are set up
// once in initTestCase, and every test makes its own fresh lot, so no test depends on what an
// earlier one saved.
class TestSupplyCorrection : public QObject {
    Q_OBJECT
    SupplyFixture f;

    // The window is owned by the fixture; the raw pointer stays valid until cleanupTestCase stops
    // it.
    TfrmInsertSupply *w() const { return f.window.get(); }

    // A sent MIRVEL SELECT lot of 1001 (a copy of one of its demo lots) of 10 boxes of 50 and a rest of 20,
    // with the history record sending wrote.
    int makeLot()
    {
        // The copy starts from grower 1001's lowest lot id, so every column the lot needs is
        // filled without being listed here.
        const int source =
            f.value(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = 1001")).toInt();
        // The new id is one above the highest lot id, so it never collides with a demo lot or an
        // earlier test's lot.
        const int id = f.value(QStringLiteral("SELECT MAX(splid) FROM tblSupply")).toInt() + 1;
        // The temporary table lets the row be changed before it goes back into tblSupply. A failed
        // copy returns -1; the later steps are not checked.
        if (!f.exec(QStringLiteral("CREATE TEMP TABLE lotcopy AS SELECT * FROM tblSupply WHERE splid = ?"),
                    {source}))
            return -1;
        // Sets the lot up as sent and SELECT with 10 boxes of 50 plus a rest of 20; the total
        // amount of 500 is 10 × 50. The global id is a fresh 32-digit upper-case hex value, and
        // the sale date is Day so the window's filter shows the lot.
        f.exec(
            QStringLiteral("UPDATE lotcopy SET splid = ?, splglobalid = ?, splsendtokvz = 1, splstatus = 1, "
                           "splauction = 0, splIsSelect = 1, splboxes = 10, splboxesoriginal = 10, "
                           "splboxcontent = 50, splRest = 20, spltotalamount = 500, splselldate = ?"),
            {id, QUuid::createUuid().toString(QUuid::Id128).toUpper(), stamp(Day)});
        f.exec(QStringLiteral("INSERT INTO tblSupply SELECT * FROM lotcopy"));
        // The drop is needed for the next call: CREATE TEMP TABLE lotcopy would fail if the table
        // were still there.
        f.exec(QStringLiteral("DROP TABLE lotcopy"));
        // Writes the one history record, dated the afternoon before the sale day, so that
        // historyCount starts at 1 for every new lot and a save shows up as 2.
        f.exec(QStringLiteral("INSERT INTO tblSupplyHistory (SupplyId, ProducerId, Boxes, BoxContent, Rest, "
                              "CultivarId, HistoryDate) SELECT splid, splproducerid, 10, 50, 20, "
                              "CAST(splcultivar AS INTEGER), ? FROM tblSupply WHERE splid = ?"),
               {stamp(Day.addDays(-1), QTime(16, 20)), id});
        return id;
    }
    int historyCount(int lot)
    {
        // Tests compare this count before and after a save: 1 means nothing was written, 2 means
        // one new record.
        return f.value(QStringLiteral("SELECT COUNT(*) FROM tblSupplyHistory WHERE SupplyId = ?"), {lot})
            .toInt();
    }
    // "boxes left/original x content + rest" as the server's database holds the lot.
    QString lotState(int lot)
    {
        const QVariantMap row =
            f.row(QStringLiteral("SELECT splboxes, splboxesoriginal, splboxcontent, splRest "
                                 "FROM tblSupply WHERE splid = ?"),
                  {lot});
        // A fresh lot from makeLot reads "10/10 x 50 + 20"; a lot with 5 of its 10 boxes sold
        // reads "5/10 x 50 + 20".
        return QStringLiteral("%1/%2 x %3 + %4")
            .arg(row.value(QStringLiteral("splboxes")).toInt())
            .arg(row.value(QStringLiteral("splboxesoriginal")).toInt())
            .arg(row.value(QStringLiteral("splboxcontent")).toInt())
            .arg(row.value(QStringLiteral("splrest")).toInt());
    }
    // A dialog for the lot loaded as ShowSupplyCorrection loads it, not shown.
    std::unique_ptr<TfmrSupplyCorrection> dialogFor(int lot)
    {
        // The caller owns the dialog, which works on the fixture's data module.
        auto dialog = std::make_unique<TfmrSupplyCorrection>(*f.dm);
        dialog->SetSupplyId(lot);
        // A failed load gives nullptr, which each caller catches with QVERIFY(dialog).
        if (!dialog->LoadHistory())
            return nullptr;
        // The delivered content 50 and rest 20 match what makeLot writes, so the correction fields
        // start equal to the announced ones.
        dialog->SetDelivered(50, 20);
        return dialog;
    }
    // Puts the window's cursor on the lot and handles the selection as a click does.
    bool select(int lot)
    {
        // The reload makes the filtered table include lots made after the window opened.
        w()->ReloadSupply();
        // Fails if the lot is not in the window's filtered set, for example when its sale date
        // differs from the window's date.
        if (!f.dm->tblSupplyFilteredKweker.locate(QStringLiteral("splid"), lot))
            return false;
        // Resetting to -1 makes the check below prove that SupplySelectionChanged itself recorded
        // the lot.
        w()->LastLotId = -1;
        w()->SupplySelectionChanged();
        // The correction action must also have been enabled for the selected lot; without that,
        // Alt+S would do nothing.
        return w()->LastLotId == lot && w()->acCorrection()->isEnabled();
    }

private slots:
    // Sets the window's sale date to Day, the date every lot from makeLot carries, so select() can
    // find those lots.
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        QVERIFY(f.logOn(QStringLiteral("1001")));
        QVERIFY(f.openWindow());
        w()->dtSellDate()->setDate(Day);
    }
    void cleanupTestCase() { f.stop(); }
    // Qt Test runs init before every test function and every data row, so warnings and queued
    // answers never carry over into the next check.
    void init() { f.modals->clear(); }

    void loading()
    {
        const int lot = makeLot();
        const auto dialog = dialogFor(lot);
        QVERIFY(dialog);
        QCOMPARE(dialog->edSupplyId()->text(), QString::number(lot));
        // The grower line is the initials, a space and the name, trimmed, so a grower without
        // initials gets no leading space.
        QCOMPARE(
            dialog->edProducer()->text(),
            f.value(QStringLiteral("SELECT TRIM(usrinitials || ' ' || usrname) FROM tblUsers WHERE usrid = "
                                   "1001"))
                .toString());
        QCOMPARE(dialog->edCultivar()->text(),
                 f.value(QStringLiteral("SELECT c.cltdescription FROM tblCultivars c JOIN tblSupply s ON "
                                        "CAST(s.splcultivar AS INTEGER) = c.cltid WHERE s.splid = ?"),
                         {lot})
                     .toString());
        QCOMPARE(dialog->edBoxes()->text(), QStringLiteral("10"));
        QCOMPARE(dialog->edBoxContent()->text(), QStringLiteral("50"));
        QCOMPARE(dialog->edRest()->text(), QStringLiteral("20"));
        QCOMPARE(dialog->edBoxesCorr()->text(), QStringLiteral("10"));
        QCOMPARE(dialog->edBoxesCorr()->maxLength(), 5);
        // The announced fields are read-only and the correction fields can be edited.
        QVERIFY(dialog->edBoxes()->isReadOnly() && !dialog->edRestCorr()->isReadOnly());

        // Another grower's lot is not read: the dialog says why and shows nothing of it.
        QCOMPARE(f.value(QStringLiteral("SELECT COUNT(*) FROM tblSubNrs WHERE snruserid = 1001 AND "
                                        "snrenduserid = 1002"))
                     .toInt(),
                 0);
        // Grower 1002's lowest lot id; the check that it is above 0 makes sure the demo data has
        // such a lot.
        const int other =
            f.value(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = 1002")).toInt();
        QVERIFY(other > 0);
        // Built directly rather than through dialogFor, because this load is expected to fail and
        // dialogFor would only return nullptr.
        TfmrSupplyCorrection refused(*f.dm);
        refused.SetSupplyId(other);
        QVERIFY(!refused.LoadHistory());
        QVERIFY2(f.modals->lastWarning().startsWith(QStringLiteral("FOUT BIJ OPHALEN GEGEVENS:")),
                 qPrintable(f.modals->lastWarning()));
        // After the refusal the dialog shows nothing of the lot, not even its grower.
        QVERIFY(refused.edProducer()->text().isEmpty());
    }

    // The announced total is 10 × 50 + 20 = 520. The difference is the delivered total minus 520,
    // shown red when below zero and green at zero or above.
    void totals_data()
    {
        QTest::addColumn<QString>("field"); // the delivered field typed in
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<bool>("leave");
        QTest::addColumn<QString>("shown"); // the field's text at the end
        QTest::addColumn<QString>("delivered");
        QTest::addColumn<QString>("difference");
        QTest::addColumn<QString>("colour");
        const QString boxes = QStringLiteral("edBoxesCorr");
        QTest::newRow("as announced") << boxes << QStringList{"10"} << false << "10"
                                      << "520 stuks"
                                      << "0 stuks"
                                      << "green";
        // 9 × 50 + 20 = 470, so the difference is 470 − 520 = −50.
        QTest::newRow("a box less") << boxes << QStringList{"9"} << false << "9"
                                    << "470 stuks"
                                    << "-50 stuks"
                                    << "red";
        QTest::newRow("a box more") << boxes << QStringList{"11"} << false << "11"
                                    << "570 stuks"
                                    << "+50 stuks"
                                    << "green";
        // Emptying the field after 9 keeps the totals at the last readable value, 470, while the
        // field itself stays empty.
        QTest::newRow("emptied") << boxes << QStringList{"9", ""} << false << ""
                                 << "470 stuks"
                                 << "-50 stuks"
                                 << "red";
        // Leaving the emptied field puts the last readable value, 9, back into it.
        QTest::newRow("emptied and left") << boxes << QStringList{"9", ""} << true << "9"
                                          << "470 stuks"
                                          << "-50 stuks"
                                          << "red";
        // After "11x" the field falls back to 11 when left, and the totals stay at 11 × 50 + 20 =
        // 570.
        QTest::newRow("typing error left") << boxes << QStringList{"11", "11x"} << true << "11"
                                           << "570 stuks"
                                           << "+50 stuks"
                                           << "green";
        // A negative box count is not kept: the field goes back to the announced 10 and the totals
        // to 520.
        QTest::newRow("negative left") << boxes << QStringList{"-3"} << true << "10"
                                       << "520 stuks"
                                       << "0 stuks"
                                       << "green";
        // With content 60: 10 × 60 + 20 = 620, which is 100 more than announced.
        QTest::newRow("more content")
            << QStringLiteral("edBoxContentCorr") << QStringList{"60"} << false << "60"
            << "620 stuks"
            << "+100 stuks"
            << "green";
        // With rest 5: 10 × 50 + 5 = 505, which is 15 less than announced.
        QTest::newRow("less rest") << QStringLiteral("edRestCorr") << QStringList{"5"} << false << "5"
                                   << "505 stuks"
                                   << "-15 stuks"
                                   << "red";
        QTest::newRow("rest emptied and left")
            << QStringLiteral("edRestCorr") << QStringList{"5", ""} << true << "5"
            << "505 stuks"
            << "-15 stuks"
            << "red";
    }
    // Each entry in typed replaces the field's text by clearing it and typing key by key, as a
    // user would, so the field reacts to every edit. A focus-out may follow.
    void totals()
    {
        QFETCH(QString, field);
        QFETCH(QStringList, typed);
        QFETCH(bool, leave);
        QFETCH(QString, shown);
        QFETCH(QString, delivered);
        QFETCH(QString, difference);
        QFETCH(QString, colour);
        const auto dialog = dialogFor(makeLot());
        QVERIFY(dialog);
        QCOMPARE(dialog->lblTotalContent()->text(), QStringLiteral("520 stuks"));
        auto *edit = dialog->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        for (const QString &text : typed) {
            // The clear comes before each entry, so {"9", ""} ends with an empty field that held 9
            // just before.
            edit->clear();
            QTest::keyClicks(edit, text);
        }
        if (leave) {
            // Leaving as the focus does when it moves on.
            QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
            QApplication::sendEvent(edit, &out);
        }
        QCOMPARE(edit->text(), shown);
        // Editing the correction fields never changes the announced total.
        QCOMPARE(dialog->lblTotalContent()->text(), QStringLiteral("520 stuks"));
        QCOMPARE(dialog->lblTotalContentCorr()->text(), delivered);
        QCOMPARE(dialog->lblTotalContentDiff()->text(), difference);
        // The style sheet is printed when the colour check fails.
        QVERIFY2(dialog->lblTotalContentDiff()->styleSheet().contains(colour),
                 qPrintable(dialog->lblTotalContentDiff()->styleSheet()));
    }

    void unreadableTotals()
    {
        const auto dialog = dialogFor(makeLot());
        QVERIFY(dialog);
        // An announced content that does not read as a number turns all three totals into "x".
        // That includes the delivered total, even though the correction fields still hold 10, 50
        // and 20.
        dialog->edBoxContent()->setText(QStringLiteral("5O"));
        dialog->UpdateTotals();
        QCOMPARE(dialog->lblTotalContent()->text(), QStringLiteral("x"));
        QCOMPARE(dialog->lblTotalContentCorr()->text(), QStringLiteral("x"));
        QCOMPARE(dialog->lblTotalContentDiff()->text(), QStringLiteral("x"));
    }

    // Each row has one bad correction field, the exact warning the save shows, and the name of the
    // field that should be fully selected afterwards.
    void refusedInput_data()
    {
        QTest::addColumn<QString>("boxes");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("rest");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("selected");
        QTest::newRow("no boxes") << ""
                                  << "50"
                                  << "20"
                                  << "ONGELDIG AANTAL FUSTEN GEKOZEN"
                                  << "edBoxesCorr";
        QTest::newRow("negative rest") << "10"
                                       << "50"
                                       << "-1"
                                       << "ONGELDIG REST GEKOZEN"
                                       << "edRestCorr";
        QTest::newRow("content 0") << "10"
                                   << "0"
                                   << "20"
                                   << "ONGELDIGE INHOUD GEKOZEN"
                                   << "edBoxContentCorr";
        QTest::newRow("content not a number") << "10"
                                              << "5x"
                                              << "20"
                                              << "ONGELDIGE INHOUD GEKOZEN"
                                              << "edBoxContentCorr";
    }
    void refusedInput()
    {
        QFETCH(QString, boxes);
        QFETCH(QString, content);
        QFETCH(QString, rest);
        QFETCH(QString, warning);
        QFETCH(QString, selected);
        const int lot = makeLot();
        const auto dialog = dialogFor(lot);
        QVERIFY(dialog);
        // The text is set directly, skipping the per-key handling the totals test goes through, so
        // the save's own checks are what refuse it.
        dialog->edBoxesCorr()->setText(boxes);
        dialog->edBoxContentCorr()->setText(content);
        dialog->edRestCorr()->setText(rest);
        dialog->acSaveExecute();
        QCOMPARE(f.modals->lastWarning(), warning);
        QVERIFY(!dialog->Saved());
        auto *field = dialog->findChild<QLineEdit *>(selected);
        // The bad field has its whole text selected, ready to be typed over.
        QVERIFY(field && field->selectedText() == field->text());
        // A refused save leaves both the lot and its history exactly as makeLot wrote them.
        QCOMPARE(lotState(lot), QStringLiteral("10/10 x 50 + 20"));
        QCOMPARE(historyCount(lot), 1);
    }

    void restOverContent()
    {
        const int lot = makeLot();
        const auto dialog = dialogFor(lot);
        QVERIFY(dialog);
        // A rest of 60 is above the content of 50, so the save first asks for confirmation.
        dialog->edRestCorr()->setText(QStringLiteral("60"));
        // The first answer is "no": the save stops and the lot keeps its rest of 20.
        f.modals->answers = {false};
        dialog->acSaveExecute();
        QCOMPARE(f.modals->lastWarning(),
                 QStringLiteral("LET OP, REST > INHOUD\r\n\r\nWENST U TOCH VERDER TE GAAN MET OPSLAAN?"));
        QVERIFY(!dialog->Saved());
        QCOMPARE(lotState(lot), QStringLiteral("10/10 x 50 + 20"));

        // Clearing before the second attempt means the warning count of 1 covers only the question
        // asked this time.
        f.modals->clear();
        f.modals->answers = {true};
        dialog->acSaveExecute();
        QCOMPARE(f.modals->warnings.size(), 1);
        QVERIFY(dialog->Saved());
        // After "yes" the rest above the content is saved as typed.
        QCOMPARE(lotState(lot), QStringLiteral("10/10 x 50 + 60"));
    }

    // Alt+S on a selected lot: the dialog saves, the window reloads and offers tickets for the lot.
    void savedThroughWindow()
    {
        const int lot = makeLot();
        // The lot as it stands now differs from what it announced.
        QVERIFY(f.exec(
            QStringLiteral("UPDATE tblSupply SET splboxcontent = 45, splRest = 15 WHERE splid = ?"), {lot}));
        QVERIFY(select(lot));
        QString userLine;
        QStringList shown;
        // Runs when the window opens the correction dialog. It records what is shown, types new
        // values and saves with Return from the rest field.
        f.modals->once<TfmrSupplyCorrection>([&](TfmrSupplyCorrection *dialog) {
            userLine = dialog->lblUser()->text();
            for (QLineEdit *field : {dialog->edBoxes(), dialog->edBoxContent(), dialog->edRest(),
                                     dialog->edBoxesCorr(), dialog->edBoxContentCorr(), dialog->edRestCorr()})
                shown << field->text();
            dialog->edBoxesCorr()->setText(QStringLiteral("9"));
            dialog->edBoxContentCorr()->setText(QStringLiteral("55"));
            dialog->edRestCorr()->setText(QStringLiteral("30"));
            QTest::keyClick(dialog->edRestCorr(), Qt::Key_Return);
        });
        QString ticketQuestion;
        // After saving, the window asks about tickets. The handler records the proposed number and
        // rejects the box, so no tickets are made.
        f.modals->once<TfrmInputBox>([&](TfrmInputBox *box) {
            ticketQuestion = box->edInput()->text();
            box->reject();
        });
        w()->acCorrection()->trigger();
        QVERIFY(f.modals->finished());
        // The order is announced boxes, content and rest, then correction boxes, content and rest.
        QCOMPARE(shown, (QStringList{"10", "50", "20", "10", "45", "15"}));
        QCOMPARE(userLine, w()->lblUser()->text());
        QVERIFY(!userLine.isEmpty());
        // The ticket question proposes the delivered boxes, read again from the server.
        QCOMPARE(ticketQuestion, QStringLiteral("9"));
        // With nothing sold, both the boxes left and the original boxes become the saved 9.
        QCOMPARE(lotState(lot), QStringLiteral("9/9 x 55 + 30"));
        QCOMPARE(historyCount(lot), 2);
        // The newest history record, the one with the highest SupplyHistoryId, holds the saved
        // values.
        const QVariantMap newest =
            f.row(QStringLiteral("SELECT Boxes, BoxContent, Rest FROM tblSupplyHistory "
                                 "WHERE SupplyId = ? ORDER BY SupplyHistoryId DESC"),
                  {lot});
        QCOMPARE(newest.value(QStringLiteral("boxes")).toInt(), 9);
        QCOMPARE(newest.value(QStringLiteral("boxcontent")).toInt(), 55);
        QCOMPARE(newest.value(QStringLiteral("rest")).toInt(), 30);
        // After the reload the window's cursor is back on the lot and already sees the new
        // content.
        QCOMPARE(f.dm->tblSupplyFilteredKweker.fieldByName(QStringLiteral("splid")).asInteger(), lot);
        QCOMPARE(f.dm->tblSupplyFilteredKweker.fieldByName(QStringLiteral("splboxcontent")).asInteger(), 55);
        QCOMPARE(w()->LastLotId, lot);
    }

    // The server refuses fewer boxes than were sold: the dialog stays open with what was typed.
    void belowSoldKeepsDialog()
    {
        const int lot = makeLot();
        // Records a sale of 5 boxes of the lot, and below sets the boxes left to 5 of the original
        // 10, so 4 delivered boxes would be fewer than were sold.
        QVERIFY(f.exec(
            QStringLiteral("INSERT INTO tblTransactions (trasupplyid, trabuyerid, traamount, traprice) "
                           "VALUES (?, 2001, 5, 1.25)"),
            {lot}));
        QVERIFY(f.exec(QStringLiteral("UPDATE tblSupply SET splboxes = 5 WHERE splid = ?"), {lot}));
        QVERIFY(select(lot));
        bool openAfterSave = false;
        QString typedAfterSave;
        f.modals->once<TfmrSupplyCorrection>([&](TfmrSupplyCorrection *dialog) {
            dialog->edBoxesCorr()->setText(QStringLiteral("4"));
            // The save runs while the dialog is still open, so its state can be read afterwards;
            // the cancel then closes it so the trigger returns.
            dialog->acSaveExecute();
            openAfterSave = dialog->isVisible() && !dialog->Saved();
            typedAfterSave = dialog->edBoxesCorr()->text();
            dialog->acCancelExecute();
        });
        w()->acCorrection()->trigger();
        QVERIFY(f.modals->finished());
        QVERIFY(openAfterSave);
        QCOMPARE(typedAfterSave, QStringLiteral("4"));
        QCOMPARE(f.modals->warnings.size(), 1);
        // The server's refusal arrives as one warning with the exception prefix of the save.
        QVERIFY2(f.modals->lastWarning().startsWith(QStringLiteral("ACSAVEEXECUTE EXCEPTION : ")),
                 qPrintable(f.modals->lastWarning()));
        // Neither the lot nor its history changed: still 5 of 10 boxes and one history record.
        QCOMPARE(lotState(lot), QStringLiteral("5/10 x 50 + 20"));
        QCOMPARE(historyCount(lot), 1);
    }
};

// Generates the test program's main function, which runs the private slots in declaration order.
QTEST_MAIN(TestSupplyCorrection)
#include "tst_supplycorrection.moc"
