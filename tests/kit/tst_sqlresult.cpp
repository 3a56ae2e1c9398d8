/*
 * Checks server::selectRows against coerce(). Rows are written to a SQLite table through runSql,
 * then read once raw with runSql and once with selectRows under declared field types. Every
 * coerced value must match coerce() applied to the raw value in validity, type and content. Each
 * data row gets a fresh table from init and a connection that cleanup removes, and the comparison
 * runs twice, the second time while a StatementCache built on the connection is alive.
 */
#include "kit/server/sqlresult.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace kit;

namespace {
// One connection name shared by init, the test and cleanup, so every data row opens, uses and
// drops the same named connection.
const QString Connection = QStringLiteral("tst_sqlresult");
}

// selectRows reads each value as coerce() makes the value SQLite gives of it, whatever its stored type, with
// or without the connection's statement cache, in columns whose values repeat or never do.
class TestSqlResult : public QObject {
    Q_OBJECT

private:
    // Holds the database file for the whole run; the file outlives each data row, which is why
    // init drops the table before creating it.
    QTemporaryDir m_dir;

private slots:
    // Runs before each data row. Column v is declared without a type, so SQLite keeps each value
    // in the storage class it was bound with, and text, integers, reals, blobs and nulls share one
    // column.
    void init()
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), Connection);
        db.setDatabaseName(m_dir.filePath(QStringLiteral("t.sqlite")));
        QVERIFY(db.open());
        server::runSql(db, QStringLiteral("DROP TABLE IF EXISTS t"));
        server::runSql(db, QStringLiteral("CREATE TABLE t (n INTEGER, v)"));
    }

    // Runs after each data row. The QSqlDatabase handles in init and the test are locals that are
    // gone by then, so the connection can be dropped here and added again by the next init.
    void cleanup() { QSqlDatabase::removeDatabase(Connection); }

    // Crosses seven field types with three mixed value lists, then adds two rows with a long run
    // of varied values.
    void selectRowsAsCoerced_data()
    {
        QTest::addColumn<FieldType>("type");
        QTest::addColumn<QVariantList>("values"); // stored in turn, row after row
        // Date-time texts in several layouts, a text that is no date, an empty text, a null and an
        // integer of seconds, so each type's coercion meets each of them.
        const QVariantList stamps{QStringLiteral("2026-03-12T06:00:00.000"),
                                  QStringLiteral("2026-03-12 06:00:00"),
                                  QStringLiteral("12-03-2026 06:00:00"),
                                  QStringLiteral("12-03-2026"),
                                  QStringLiteral("2026-03-12T06:00:00+01:00"),
                                  QStringLiteral("geen datum"),
                                  QStringLiteral(""),
                                  QVariant(),
                                  qint64(1773295200)};
        const QVariantList texts{QStringLiteral("Tulipa 'Königin Wilhelmina'"),
                                 QStringLiteral(""),
                                 QVariant(),
                                 qint64(17),
                                 2.5,
                                 QByteArray("\x00\xff", 2)};
        // An integer, numeric and non-numeric text, a real, a null and a one-byte blob.
        const QVariantList numbers{qint64(42),          QStringLiteral("17"), 2.5,
                                   QStringLiteral("x"), QVariant(),           QByteArray("9", 1)};
        for (const FieldType type :
             {FieldType::String, FieldType::Memo, FieldType::DateTime, FieldType::Integer, FieldType::Float,
              FieldType::Boolean, FieldType::Blob}) {
            const QString name = fieldTypeName(type);
            QTest::addRow("%s, date-times", qPrintable(name)) << type << stamps;
            QTest::addRow("%s, texts", qPrintable(name)) << type << texts;
            QTest::addRow("%s, numbers", qPrintable(name)) << type << numbers;
        }
        // Every value different: the column's repeats are given up on.
        QVariantList distinct;
        // Odd indices get a numbered text and even ones a date-time whose day is 1 + i % 28 padded
        // to two digits, so i = 10 gives day 11. With 300 rows, rows 200 to 299 repeat the values
        // of rows 0 to 99.
        for (int i = 0; i < 200; ++i)
            distinct.append(
                i % 2 ? QVariant(QStringLiteral("kavel %1").arg(i))
                      : QVariant(
                            QStringLiteral("2026-03-%1T06:00:00.000").arg(1 + i % 28, 2, 10, QChar(u'0'))));
        QTest::newRow("distinct texts") << FieldType::String << distinct;
        QTest::newRow("distinct date-times") << FieldType::DateTime << distinct;
    }

    void selectRowsAsCoerced()
    {
        QFETCH(FieldType, type);
        QFETCH(QVariantList, values);
        QSqlDatabase db = QSqlDatabase::database(Connection);
        // Row n stores values[n % size]; with the nine date-time values, row 12 gets the value at
        // index 3.
        const int rowCount = 300; // values repeat down the column
        // All inserts commit together instead of each in its own implicit transaction.
        QVERIFY(db.transaction());
        for (int n = 0; n < rowCount; ++n)
            server::runSql(db, QStringLiteral("INSERT INTO t (n, v) VALUES (?, ?)"),
                           {n, values.at(n % values.size())});
        QVERIFY(db.commit());
        // Binding 0 matches every row, and ORDER BY n makes index i in either result the row
        // stored with n = i, so raw and coerced rows line up.
        const QString select = QStringLiteral("SELECT n, v FROM t WHERE n >= ? ORDER BY n");
        // The values as runSql returns them, with no field types applied; index 1 is v.
        const QList<Row> raw = server::runSql(db, select, {0}).rows;
        QCOMPARE(raw.size(), rowCount);
        // v is listed before n, the reverse of the SELECT's order, and the checks expect v at
        // index 0 and n at 1: selectRows matches columns to these definitions by name and returns
        // them in this order.
        const FieldDefs fields{{QStringLiteral("v"), type}, {QStringLiteral("n"), FieldType::Integer}};
        // The second pass constructs a StatementCache on the connection and keeps it alive across
        // selectRows; it is destroyed at the end of each pass.
        for (const bool cached : {false, true}) {
            std::unique_ptr<server::StatementCache> cache;
            if (cached)
                cache = std::make_unique<server::StatementCache>(db);
            const QList<Row> rows = server::selectRows(db, select, {0}, fields);
            QCOMPARE(rows.size(), rowCount);
            for (int n = 0; n < rowCount; ++n) {
                const QVariant expected = coerce(raw.at(n).at(1), type);
                const QVariant actual = rows.at(n).at(0);
                // Both values must be invalid, or both valid with the same type id and equal
                // values. The type check matters because QVariant's == treats equal numbers of
                // different numeric types as equal.
                QVERIFY2(
                    actual.isValid() == expected.isValid() &&
                        (!expected.isValid() || (actual.typeId() == expected.typeId() && actual == expected)),
                    qPrintable(QStringLiteral("row %1: %2 (%3) != %4 (%5)")
                                   .arg(n)
                                   .arg(actual.toString(), QString::fromLatin1(actual.typeName()),
                                        expected.toString(), QString::fromLatin1(expected.typeName()))));
                // n is declared Integer, so it must come back as a qint64 equal to the row number.
                QCOMPARE(rows.at(n).at(1), QVariant(qint64(n)));
            }
        }
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(TestSqlResult)
#include "tst_sqlresult.moc"
