// The entry widgets of the toolkit: the blank-able date field and the drop-down over a data set.

#include "kit/clientdataset.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxlookupcombo.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

using kit::ClientDataSet;
using kit::FieldType;

namespace {

// Locations as read from the server: id, description, a flag to filter on.
void loadLocations(ClientDataSet &ds)
{
    // Three fields: an integer key, a 40-character description and a boolean flag.
    ds.setFieldDefs({{QStringLiteral("locid"), FieldType::Integer, 0, true},
                     {QStringLiteral("locdescription"), FieldType::String, 40},
                     {QStringLiteral("locactive"), FieldType::Boolean}});
    // The set is created before any row is appended.
    ds.createDataSet();
    // Only 12 is inactive; the filter test in lookupFollowsTheSet depends on that.
    const QList<std::tuple<int, QString, bool>> rows{{3, QStringLiteral("HAL 3"), true},
                                                     {8, QStringLiteral("VEILING"), true},
                                                     {12, QStringLiteral("GROOTHANDEL"), false}};
    // Each row is appended, filled and posted on its own.
    for (const auto &[id, text, active] : rows) {
        ds.append();
        ds.fieldByName(QStringLiteral("locid")).setValue(id);
        ds.fieldByName(QStringLiteral("locdescription")).setValue(text);
        ds.fieldByName(QStringLiteral("locactive")).setValue(active);
        ds.post();
    }
    ds.mergeChangeLog();
    // The cursor is left on the first row.
    ds.first();
}

} // namespace

class TestEntryWidgets : public QObject {
    Q_OBJECT

private slots:
    // A new edit is blank and its date is invalid; dateChanged fires once per real change: setting
    // the same date again emits nothing, while pickBlank and pickToday each emit.
    void dateSetAndBlank()
    {
        TQyxDateEdit edit;
        QSignalSpy changed(&edit, &TQyxDateEdit::dateChanged);
        QVERIFY(edit.isBlank());
        QVERIFY(!edit.date().isValid());

        edit.setDate(QDate(2026, 12, 14));
        // A set date is shown as dd-MM-yyyy.
        QCOMPARE(edit.text(), QStringLiteral("14-12-2026"));
        QCOMPARE(changed.count(), 1);
        edit.setDate(QDate(2026, 12, 14)); // the same date again is no change
        QCOMPARE(changed.count(), 1);

        edit.pickBlank();
        QVERIFY(edit.isBlank());
        QVERIFY(!edit.date().isValid());
        QCOMPARE(changed.count(), 2);
        edit.pickToday();
        QCOMPARE(edit.date(), QDate::currentDate());
        QCOMPARE(changed.count(), 3);
    }

    // Each row gives the typed text, the date expected while typing, and the text once editing
    // ends: day and month are zero-padded, and a half-typed, impossible or non-date entry leaves
    // an invalid date and an emptied field.
    void dateTyped_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QDate>("date");
        QTest::addColumn<QString>("afterEditing");
        QTest::newRow("full") << "15-12-2026" << QDate(2026, 12, 15) << "15-12-2026";
        QTest::newRow("short day and month") << "1-2-2027" << QDate(2027, 2, 1) << "01-02-2027";
        QTest::newRow("half typed") << "15-12-20" << QDate() << "";
        QTest::newRow("no date") << "31-02-2026" << QDate() << "";
        QTest::newRow("letters") << "morgen" << QDate() << "";
    }
    void dateTyped()
    {
        QFETCH(QString, typed);
        QFETCH(QDate, date);
        QFETCH(QString, afterEditing);
        TQyxDateEdit edit;
        // Starting from a valid date means clearing and typing always changes the date, so the spy
        // cannot stay empty.
        edit.setDate(QDate(2026, 1, 1));
        QSignalSpy changed(&edit, &TQyxDateEdit::dateChanged);
        edit.lineEdit()->clear();
        QTest::keyClicks(edit.lineEdit(), typed);
        QCOMPARE(edit.date(), date);
        QVERIFY(!changed.isEmpty());
        // The last emission carries the final parsed date, or an invalid QDate.
        QCOMPARE(changed.last().first().toDate(), date);
        // Emitting editingFinished directly, without a focus change, triggers the normalising of
        // the text.
        emit edit.lineEdit()->editingFinished();
        QCOMPARE(edit.text(), afterEditing);
    }

    void lookupItemsAndKeys()
    {
        ClientDataSet locations;
        loadLocations(locations);
        TQyxLookupCombo combo;
        combo.setListSource(&locations, QStringLiteral("locid"), QStringLiteral("locdescription"));
        // The combo lists all three rows in the set's order; before any setKey there is no choice
        // and the key reads -1.
        QCOMPARE(combo.count(), 3);
        QCOMPARE(combo.itemText(1), QStringLiteral("VEILING"));
        QVERIFY(!combo.hasChoice());
        QCOMPARE(combo.key().toInt(), -1);

        QSignalSpy keys(&combo, &TQyxLookupCombo::keyChanged);
        QSignalSpy scrolled(&locations, &ClientDataSet::afterScroll);
        // One setKey gives one keyChanged and moves the set's cursor to that row.
        combo.setKey(8);
        QCOMPARE(combo.currentText(), QStringLiteral("VEILING"));
        QCOMPARE(combo.key().toInt(), 8);
        QCOMPARE(keys.count(), 1);
        // Choosing moves the set's cursor, so the set's scroll handlers see the chosen row.
        QCOMPARE(locations.fieldByName(QStringLiteral("locid")).asInteger(), 8);
        QVERIFY(!scrolled.isEmpty());

        // The string "12" finds the row whose integer key is 12.
        combo.setKey(QStringLiteral("12")); // keys compare as text
        QCOMPARE(combo.currentText(), QStringLiteral("GROOTHANDEL"));
        // An unknown key such as 99 clears the choice, as setKey(-1) does.
        combo.setKey(99);
        QVERIFY(!combo.hasChoice());
        QCOMPARE(combo.key().toInt(), -1);
        combo.setKey(3);
        combo.setKey(-1);
        QVERIFY(!combo.hasChoice());
    }

    // The combo rebuilds its items whenever the set's filter changes.
    void lookupFollowsTheSet()
    {
        ClientDataSet locations;
        loadLocations(locations);
        TQyxLookupCombo combo;
        combo.setListSource(&locations, QStringLiteral("locid"), QStringLiteral("locdescription"));
        combo.setKey(12);
        QSignalSpy keys(&combo, &TQyxLookupCombo::keyChanged);

        // A filter that keeps the chosen row keeps the choice without a change.
        locations.setFilter(QStringLiteral("locid >= 8"));
        locations.setFiltered(true);
        QCOMPARE(combo.count(), 2);
        QCOMPARE(combo.key().toInt(), 12);
        QCOMPARE(keys.count(), 0);

        // A filter that drops it leaves nothing chosen, and says so.
        locations.setFilter(QStringLiteral("locactive = 1"));
        QCOMPARE(combo.count(), 2);
        QVERIFY(!combo.hasChoice());
        QCOMPARE(keys.count(), 1);
        QCOMPARE(keys.last().first().toInt(), -1);

        // Closing the set empties the combo, and detaching it with nullptr leaves it empty.
        locations.close();
        QCOMPARE(combo.count(), 0);
        combo.setListSource(nullptr, QString(), QString());
        QCOMPARE(combo.count(), 0);
    }
};

QTEST_MAIN(TestEntryWidgets)
#include "tst_entrywidgets.moc"
