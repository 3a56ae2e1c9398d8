// Grid export to .xlsx, read back with xlsx2csv (cell texts) and from the workbook's XML (looks).
#include "snapshotbuilders.h"

#include "common/frmwarningmessage.h"
#include "common/qyxgridexport.h"
#include "kit/clientdataset.h"
#include "modalhandler.h"
#include "platform/apppaths.h"
#include "toolkit/qyxgrid.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHash>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

// Registering the snapshot type lets the data-driven tests carry a whole TQyxGridSnapshot through
// QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(TQyxGridSnapshot)

namespace {

using namespace SnapshotBuilders;

// The three columns shared by the flat and grouped snapshots and by the width test; only the price
// column is right-aligned, which keepsTheGridsLook checks on C1 and C4.
TQyxGridSnapshot lotColumns()
{
    TQyxGridSnapshot s;
    s.columns << column("splid", "PARTIJ", 70) << column("cultivar", "CULTIVAR", 140)
              << column("prijs", "PRIJS", 91, Qt::AlignRight | Qt::AlignVCenter);
    return s;
}

TQyxGridSnapshot flatSnapshot()
{
    TQyxGridSnapshot s = lotColumns();
    // Each text must come back from the sheet exactly as the grid shows it: a leading zero
    // ("007"), a text that starts with "=", quotes and a comma that xlsx2csv has to quote and
    // parseCsv has to unescape, and an empty last cell.
    s.lines << dataLine({"1001", "Tulipa 'Apeldoorn'", "1.234,50 €"})
            << dataLine({"007", "=SUM(A1:A2)", "-3,00 €"})
            << dataLine({"1003", "Narcis \"Tête-à-tête\", geel", ""});
    return s;
}

TQyxGridSnapshot groupedSnapshot()
{
    TQyxGridSnapshot s = lotColumns();
    // Sheet rows follow from this order: row 1 captions, 2 and 3 the group lines, 4 and 5 the data
    // lines, 6 the group footer, 7 the collapsed group, 8 the footer. The trailing number is the
    // level that keepsTheGridsLook reads back as indent 0 and 1 on A2 and A3.
    s.lines << groupLine("CULTIVAR : Tulipa (2)", 0) << groupLine("MAAT : 12/+ (2)", 1)
            << dataLine({"1001", "Tulipa", "10,00 €"}, 2) << dataLine({"1002", "Tulipa", "20,50 €"}, 2)
            << summaryLine(LineKind::GroupFooter, {"", "", "30,50 €"}, 1)
            // a collapsed group shows no data lines
            << groupLine("CULTIVAR : Narcis (4)", 0)
            << summaryLine(LineKind::Footer, {"Aantal = 6", "", "1.030,50 €"});
    return s;
}

// The rows the sheet should hold: captions, then each line as the grid shows it.
QList<QStringList> expectedRows(const TQyxGridSnapshot &s)
{
    // Every expected row is padded to this width, so it compares equal to a row that readSheet
    // padded to the same column count.
    const int n = int(s.columns.size());
    QList<QStringList> rows;
    QStringList captions;
    for (const auto &c : s.columns)
        captions << c.caption;
    rows << captions;
    for (const Line &l : s.lines) {
        QStringList row;
        // A group line fills only its first cell, so "CULTIVAR : Tulipa (2)" becomes {"CULTIVAR :
        // Tulipa (2)", "", ""} once padded; data and summary lines take their cells as they are.
        if (l.kind == LineKind::Group)
            row << l.groupText;
        else
            row = l.cells;
        while (row.size() < n)
            row << QString();
        rows << row;
    }
    return rows;
}

// Splits CSV text into rows: a quote switches quoting on or off, a doubled quote inside quotes
// gives one quote, and commas and newlines split only outside quotes. For example `"a ""b"", c",1`
// followed by a newline gives the row {`a "b", c`, `1`}.
QList<QStringList> parseCsv(const QString &text)
{
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    bool any = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (quoted) {
            // A doubled quote is checked before a single one; otherwise the first quote would end
            // the quoted cell and the second would start a new one.
            if (ch == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                cell += u'"';
                ++i;
            } else if (ch == u'"') {
                quoted = false;
            } else {
                cell += ch;
            }
        } else if (ch == u'"') {
            quoted = true;
            any = true;
        } else if (ch == u',') {
            row << cell;
            cell.clear();
            any = true;
        } else if (ch == u'\n') {
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
            any = false;
        } else if (ch != u'\r') {
            cell += ch;
            any = true;
        }
    }
    // Keeps a last line that has no newline after it; empty text gives no rows at all.
    if (any)
        rows << (row << cell);
    return rows;
}

// The sheet "Blad1" as rows of texts, each padded to `columns` cells.
QList<QStringList> readSheet(const QString &xlsx, int columns)
{
    QProcess p;
    // The -n option picks the sheet by its name, which is why the export has to name its sheet
    // "Blad1".
    p.start(QStringLiteral("xlsx2csv"), {QStringLiteral("-n"), QStringLiteral("Blad1"), xlsx});
    // A timeout, a crash or a nonzero exit returns no rows, so the size comparison in the caller
    // fails instead of comparing partial output.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "xlsx2csv failed:" << p.readAllStandardError();
        return {};
    }
    QList<QStringList> rows = parseCsv(QString::fromUtf8(p.readAllStandardOutput()));
    // Rows get the same padding as expectedRows, so a row that comes back with fewer cells still
    // matches one that ends in empty cells.
    for (QStringList &row : rows) {
        while (row.size() < columns)
            row << QString();
    }
    return rows;
}

QByteArray zipEntry(const QString &zip, const QString &entry)
{
    QProcess p;
    // With -p, unzip writes the entry's bytes to standard output; any failure returns an empty
    // array, and cellLooks then finds no cells, which keepsTheGridsLook checks.
    p.start(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, entry});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    return p.readAllStandardOutput();
}

// The resolved look of one cell: the font and fill are looked up through the xf, and indent and
// align come from that xf's alignment element, keeping their defaults (0 and "") when it has none.
struct CellLook {
    bool bold = false;
    QString fill;      // ARGB of a solid fill, "" for none
    QString fontColor; // ARGB, "" for the default
    int indent = 0;
    QString align;
};

// The look of every written cell ("A1" -> look), from the workbook's styles and sheet XML.
QHash<QString, CellLook> cellLooks(const QString &xlsx)
{
    struct Font {
        bool bold = false;
        QString color;
    };
    QList<Font> fonts;
    QList<QString> fills;
    QList<CellLook> xfs;
    QXmlStreamReader styles(zipEntry(xlsx, QStringLiteral("xl/styles.xml")));
    // Which style list the reader is in; font, color and xf elements are taken only inside their
    // own list, so the xf entries under cellStyleXfs never shift the cellXfs indexes.
    QString section;
    // The fontId and fillId of each cellXfs entry, resolved after the loop so the result does not
    // depend on whether fonts and fills come before the xfs in the file.
    QList<QPair<int, int>> xfRefs;
    while (!styles.atEnd()) {
        styles.readNext();
        const auto name = styles.name();
        if (styles.isStartElement()) {
            const auto attrs = styles.attributes();
            if (name == u"fonts" || name == u"fills" || name == u"cellXfs" || name == u"cellStyleXfs")
                section = name.toString();
            else if (section == u"fonts" && name == u"font")
                fonts << Font();
            else if (section == u"fonts" && name == u"b")
                fonts.last().bold = true;
            else if (section == u"fonts" && name == u"color" && attrs.hasAttribute(QLatin1String("rgb")))
                fonts.last().color = attrs.value(QLatin1String("rgb")).toString();
            else if (section == u"fills" && name == u"fill")
                fills << QString();
            else if (section == u"fills" && name == u"fgColor" && attrs.hasAttribute(QLatin1String("rgb")))
                fills.last() = attrs.value(QLatin1String("rgb")).toString();
            else if (section == u"cellXfs" && name == u"xf") {
                xfs << CellLook();
                xfRefs << qMakePair(attrs.value(QLatin1String("fontId")).toInt(),
                                    attrs.value(QLatin1String("fillId")).toInt());
            } else if (section == u"cellXfs" && name == u"alignment") {
                xfs.last().indent = attrs.value(QLatin1String("indent")).toInt();
                xfs.last().align = attrs.value(QLatin1String("horizontal")).toString();
            }
        } else if (styles.isEndElement() && name == section) {
            section.clear();
        }
    }
    // fonts.value() and fills.value() give a default entry for an index outside the list, so a bad
    // id yields a plain look instead of a crash.
    for (int i = 0; i < xfs.size(); ++i) {
        const Font font = fonts.value(xfRefs.at(i).first);
        xfs[i].bold = font.bold;
        xfs[i].fontColor = font.color;
        xfs[i].fill = fills.value(xfRefs.at(i).second);
    }
    QHash<QString, CellLook> looks;
    QXmlStreamReader sheet(zipEntry(xlsx, QStringLiteral("xl/worksheets/sheet1.xml")));
    while (!sheet.atEnd()) {
        sheet.readNext();
        if (sheet.isStartElement() && sheet.name() == u"c") {
            const auto attrs = sheet.attributes();
            // A cell without an s attribute reads as index 0 and gets the first cellXfs entry.
            looks.insert(attrs.value(QLatin1String("r")).toString(),
                         xfs.value(attrs.value(QLatin1String("s")).toInt()));
        }
    }
    return looks;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    // A missing or unreadable file gives an empty array; the tests use these bytes to prove a file
    // was left exactly as it was.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList leftovers(const QString &dir)
{
    // The tests expect no file named ".export-*" in the folder after any export, whether it worked
    // or failed; Hidden is needed because those names start with a dot.
    return QDir(dir).entryList({QStringLiteral(".export-*")}, QDir::Files | QDir::Hidden);
}

// Six lots of four cultivars that pass the filter "prijs <> 0", and one that does not.
void makeLots(kit::ClientDataSet &ds)
{
    ds.setName(QStringLiteral("lots"));
    ds.setFieldDefs({{QStringLiteral("splid"), kit::FieldType::Integer},
                     {QStringLiteral("cultivar"), kit::FieldType::String, 40},
                     {QStringLiteral("maat"), kit::FieldType::String, 10},
                     {QStringLiteral("prijs"), kit::FieldType::Float},
                     {QStringLiteral("veildatum"), kit::FieldType::DateTime}});
    ds.createDataSet();
    struct Lot {
        int id;
        const char *cultivar;
        const char *size;
        double price;
        int day;
    };
    // Only lot 1007 has price 0, so six lots pass the filter, in four cultivars: Tulipa (1001,
    // 1003), Narcis (1002, 1005), Crocus and Hyacint. Their prices sum to 1234.5 - 3 + 0.5 + 17.25
    // + 2 + 99999.99 = 101251.24, the footer value that exportsTheGridAsShown checks.
    const Lot lots[] = {{1001, "Tulipa", "12/+", 1234.5, 12}, {1002, "Narcis", "10/12", -3, 12},
                        {1003, "Tulipa", "10/12", 0.5, 13},   {1004, "Crocus", "5/+", 17.25, 13},
                        {1005, "Narcis", "12/+", 2, 14},      {1006, "Hyacint", "14/15", 99999.99, 14},
                        {1007, "Tulipa", "12/+", 0, 15}};
    for (const Lot &lot : lots) {
        ds.append();
        ds.fieldByName(QStringLiteral("splid")).setValue(lot.id);
        ds.fieldByName(QStringLiteral("cultivar")).setValue(QString::fromLatin1(lot.cultivar));
        ds.fieldByName(QStringLiteral("maat")).setValue(QString::fromLatin1(lot.size));
        ds.fieldByName(QStringLiteral("prijs")).setValue(lot.price);
        ds.fieldByName(QStringLiteral("veildatum"))
            .setValue(QDateTime(QDate(2024, 3, lot.day), QTime(9, 30)));
        ds.post();
    }
    ds.mergeChangeLog();
    // The filter holds back lot 1007, and the grid tests check that it appears in no exported
    // cell.
    ds.setFilter(QStringLiteral("prijs <> 0"));
    ds.setFiltered(true);
    ds.first();
}

QList<TQyxGridColumn> lotGridColumns()
{
    auto make = [](const char *field, const char *caption, TQyxGridColumn::Kind kind, int width) {
        TQyxGridColumn c;
        c.fieldName = QString::fromLatin1(field);
        c.caption = QString::fromLatin1(caption);
        c.kind = kind;
        c.width = width;
        return c;
    };
    QList<TQyxGridColumn> columns;
    columns << make("splid", "PARTIJ", TQyxGridColumn::Kind::Integer, 70);
    TQyxGridColumn cultivar = make("cultivar", "CULTIVAR", TQyxGridColumn::Kind::Text, 140);
    // Group index 0 makes cultivar the only grouping, which is why each group line in the export
    // starts with "CULTIVAR".
    cultivar.groupIndex = 0;
    columns << cultivar << make("maat", "MAAT", TQyxGridColumn::Kind::Text, 60);
    TQyxGridColumn price = make("prijs", "PRIJS", TQyxGridColumn::Kind::Currency, 100);
    price.alignment = Qt::AlignRight | Qt::AlignVCenter;
    // The footer and the group footers sum the price with the same format, so a group footer and
    // the grand total read alike.
    price.footer = TQyxGridColumn::Summary::Sum;
    price.footerFormat = QStringLiteral(",0.00 €;-,0.00 €");
    price.groupFooter = TQyxGridColumn::Summary::Sum;
    price.groupFooterFormat = QStringLiteral(",0.00 €;-,0.00 €");
    columns << price << make("veildatum", "VEILDATUM", TQyxGridColumn::Kind::Date, 90);
    return columns;
}

// Plays the save dialog: it gets `choice` (rejected when empty) as a user types it, and its filters and
// overwrite option are kept.
struct SaveDialogStep {
    QStringList filters;
    bool confirmsOverwrite = true;

    // Registers a one-time handler for the next file dialog. It records the dialog's filters and
    // whether the dialog would ask about overwriting, then either rejects it or accepts the given
    // name.
    void play(ModalHandler &modals, const QString &choice)
    {
        modals.once<QFileDialog>([this, choice](QFileDialog *files) {
            filters = files->nameFilters();
            confirmsOverwrite = !files->testOption(QFileDialog::DontConfirmOverwrite);
            if (choice.isEmpty()) {
                files->reject();
                return;
            }
            // typed into the name field, as a user would (selectFile() leaves a focused field alone)
            if (auto *name = files->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                name->setText(choice);
            else
                files->selectFile(choice);
            QMetaObject::invokeMethod(files, "accept");
        });
    }
};

// The overwrite question answered with `key`; its text and whether it offered cancel are kept.
struct QuestionStep {
    QString text;
    bool cancelShown = false;

    // Registers a one-time handler for the next warning message. It keeps the message text and
    // whether cancel was offered, then presses `key`; the data rows show that F2 answers overwrite
    // and F12 or Esc cancel.
    void play(ModalHandler &modals, Qt::Key key)
    {
        modals.once<TfrmWarningMessage>([this, key](TfrmWarningMessage *warning) {
            text = warning->text();
            cancelShown = warning->cancelVisible();
            QTest::keyClick(warning, key);
        });
    }
};

} // namespace

// Export tests: snapshot exports are read back through xlsx2csv and the workbook's XML, grid
// exports are compared with what the grid displays, and the dialog and overwrite tests script each
// modal window through ModalHandler.
class TestGridExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void writesEveryLineAsShown_data();
    void writesEveryLineAsShown();
    void keepsTheGridsLook();
    void columnWidthsFollowTheGrid();
    void overwriteQuestion_data();
    void overwriteQuestion();
    void noQuestionWhenNotAsked();
    void failureReturnsFalse_data();
    void failureReturnsFalse();
    void failedExportKeepsTheEarlierFile();
    void exportsTheGridAsShown();
    void collapsedGroupsStayCollapsed();
    void gridOverwriteQuestion();
    void exportWithDialog();
    void dialogFilter_data();
    void dialogFilter();
    void defaultSuffix_data();
    void defaultSuffix();

private:
    // One folder for the whole run, so files made by one test stay for the next; each test uses
    // its own file names to keep them apart.
    QTemporaryDir m_dir;
    QString path(const QString &name) const { return m_dir.filePath(name); }
};

void TestGridExport::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The program folder points at the temporary folder, so nothing a test writes lands outside
    // it.
    AppPaths::setAppDir(m_dir.path());
    if (QStandardPaths::findExecutable(QStringLiteral("xlsx2csv")).isEmpty())
        QSKIP("xlsx2csv is not installed");
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        QSKIP("unzip is not installed");
}

void TestGridExport::writesEveryLineAsShown_data()
{
    QTest::addColumn<TQyxGridSnapshot>("snapshot");
    QTest::newRow("flat, texts stay as shown") << flatSnapshot();
    QTest::newRow("grouped with footers and a collapsed group") << groupedSnapshot();
    TQyxGridSnapshot empty = lotColumns();
    empty.emptyText = "<Geen gegevens>";
    QTest::newRow("no rows: captions only") << empty;
}

void TestGridExport::writesEveryLineAsShown()
{
    QFETCH(TQyxGridSnapshot, snapshot);
    // The data tag names the file, with spaces turned into underscores, e.g.
    // "lines-flat,_texts_stay_as_shown.xlsx", so each row writes its own file.
    const QString file = path(QStringLiteral("lines-%1.xlsx").arg(QTest::currentDataTag()).replace(' ', '_'));
    QVERIFY(ExportGridToXlsx(snapshot, file));
    const QList<QStringList> rows = readSheet(file, int(snapshot.columns.size()));
    const QList<QStringList> expected = expectedRows(snapshot);
    // Sizes are compared first, so a missing or extra row is reported as such and rows.at(r) never
    // runs past the end.
    QCOMPARE(rows.size(), expected.size());
    for (int r = 0; r < expected.size(); ++r)
        QCOMPARE(rows.at(r), expected.at(r));
    QVERIFY(leftovers(m_dir.path()).isEmpty());
}

void TestGridExport::keepsTheGridsLook()
{
    TQyxGridSnapshot s = groupedSnapshot();
    // the second data line (row 5): price cell on the sale-channel yellow, cultivar in white bold on purple
    Line &styled = s.lines[3];
    // Styles are indexed by column: 2 is the price cell and 1 the cultivar cell of s.lines[3],
    // which is sheet row 5.
    styled.styles[2].background = QColor(0xFE, 0xE0, 0x12);
    styled.styles[1].background = QColor(0xA7, 0x13, 0xB7);
    styled.styles[1].text = Qt::white;
    styled.styles[1].bold = true;
    const QString file = path("look.xlsx");
    QVERIFY(ExportGridToXlsx(s, file));
    const QHash<QString, CellLook> looks = cellLooks(file);
    QVERIFY(!looks.isEmpty());

    // Captions are bold, and the price caption takes its column's right alignment.
    QVERIFY(looks.value("A1").bold); // captions
    QVERIFY(looks.value("C1").bold);
    QCOMPARE(looks.value("C1").align, QString("right"));
    QVERIFY(looks.value("A2").bold); // group lines, indented per level
    QCOMPARE(looks.value("A2").indent, 0);
    QVERIFY(looks.value("A3").bold);
    QCOMPARE(looks.value("A3").indent, 1);

    // Row 4 is the unstyled data line, so it has no fill and only the column's own alignment.
    QVERIFY(!looks.value("A4").bold); // a plain data line
    QCOMPARE(looks.value("A4").fill, QString());
    QCOMPARE(looks.value("C4").align, QString("right"));

    // The colour comes back as ARGB with an opaque alpha: QColor(0xFE, 0xE0, 0x12) is written as
    // "FFFEE012"; toUpper makes the case of the hex digits irrelevant.
    QCOMPARE(looks.value("C5").fill.toUpper(), QString("FFFEE012"));
    QCOMPARE(looks.value("B5").fill.toUpper(), QString("FFA713B7"));
    QCOMPARE(looks.value("B5").fontColor.toUpper(), QString("FFFFFFFF"));
    QVERIFY(looks.value("B5").bold);
    // Styles apply per cell: A5 sits on the styled line but had no style set, so it has no fill.
    QCOMPARE(looks.value("A5").fill, QString());
}

void TestGridExport::columnWidthsFollowTheGrid()
{
    const TQyxGridSnapshot s = lotColumns();
    const QString file = path("widths.xlsx");
    QVERIFY(ExportGridToXlsx(s, file));
    const QString xml = QString::fromUtf8(zipEntry(file, "xl/worksheets/sheet1.xml"));
    QHash<int, double> widths;
    // A col element covers the columns from min to max, so one match can give the width of several
    // columns.
    const QRegularExpression col(R"re(<col min="(\d+)" max="(\d+)" width="([\d.]+)")re");
    for (auto it = col.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        for (int c = m.captured(1).toInt(); c <= m.captured(2).toInt(); ++c)
            widths.insert(c, m.captured(3).toDouble());
    }
    // Exactly one width for each grid column.
    QCOMPARE(widths.size(), s.columns.size());
    for (int c = 0; c < s.columns.size(); ++c) {
        // characters of about 7 pixels; Excel adds a little padding of its own
        const double chars = s.columns.at(c).width / 7.0;
        QVERIFY2(widths.value(c + 1) >= chars - 0.01 && widths.value(c + 1) < chars + 1,
                 qPrintable(QString("column %1: %2").arg(c + 1).arg(widths.value(c + 1))));
    }
    // the sheet carries the Dutch default name
    QVERIFY(QString::fromUtf8(zipEntry(file, "xl/workbook.xml")).contains(R"(name="Blad1")"));
}

void TestGridExport::overwriteQuestion_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("written");
    QTest::newRow("F12 cancels, the file stays") << int(Qt::Key_F12) << false;
    QTest::newRow("Esc cancels, the file stays") << int(Qt::Key_Escape) << false;
    QTest::newRow("F2 overwrites") << int(Qt::Key_F2) << true;
}

void TestGridExport::overwriteQuestion()
{
    QFETCH(int, key);
    QFETCH(bool, written);
    // The file already exists with bytes that are not a workbook, so "the file stays" can be
    // checked byte for byte.
    const QString file = path("bestaand.xlsx");
    {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("earlier contents");
    }
    const TQyxGridSnapshot s = flatSnapshot();
    ModalHandler modals;
    QuestionStep question;
    // The answer is queued before the export, because the question is modal and the export call
    // waits until it is answered.
    question.play(modals, Qt::Key(key));
    QCOMPARE(ExportGridToFile(s, file, true), written);
    // Every queued handler ran, and ModalHandler recorded no warning.
    QVERIFY(modals.finished());
    QVERIFY(modals.warnings.isEmpty());
    QVERIFY(question.cancelShown);
    // The text is compared in upper case, and the expected message holds the path in native
    // separators after a blank line written as CRLF CRLF.
    QVERIFY2(question.text.contains(
                 ("Bestaand bestand overschrijven?\r\n\r\n" + QDir::toNativeSeparators(file)).toUpper()),
             qPrintable(question.text));
    // An overwrite must write the new sheet; a cancel must leave the earlier bytes untouched.
    if (written)
        QCOMPARE(readSheet(file, 3), expectedRows(s));
    else
        QCOMPARE(fileBytes(file), QByteArray("earlier contents"));
}

void TestGridExport::noQuestionWhenNotAsked()
{
    const TQyxGridSnapshot s = flatSnapshot();
    // a new file is never asked about; an existing one only when asked for
    const QString fresh = path("nieuw.xlsx");
    // Removed first so that the first export writes a new file.
    QFile::remove(fresh);
    ModalHandler modals;
    modals.defaultAnswer = false;
    QVERIFY(ExportGridToFile(s, fresh, true));
    QVERIFY(ExportGridToFile(groupedSnapshot(), fresh, false));
    QCOMPARE(modals.warnings.size(), 0);
    QCOMPARE(readSheet(fresh, 3), expectedRows(groupedSnapshot()));
}

void TestGridExport::failureReturnsFalse_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("folder is a file") << QString("plain.txt/uit.xlsx");
    QTest::newRow("folder missing") << QString("ontbreekt/uit.xlsx");
    QTest::newRow("name is a folder") << QString("map");
    QTest::newRow("no name") << QString();
}

void TestGridExport::failureReturnsFalse()
{
    QFETCH(QString, name);
    {
        // plain.txt is a file, so "plain.txt/uit.xlsx" has a file for its folder; "map" is a
        // folder, so it cannot be the export's name.
        QFile f(path("plain.txt"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    QVERIFY(QDir(m_dir.path()).mkpath("map"));
    const QString file = name.isEmpty() ? QString() : path(name);
    bool result = true;
    // A failure must show as a false result, not as an exception leaving the export.
    try {
        result = ExportGridToXlsx(flatSnapshot(), file);
    } catch (...) {
        QFAIL("the export threw");
    }
    QVERIFY(!result);
    // ExportGridToFile without the question must fail the same way.
    QVERIFY(!ExportGridToFile(flatSnapshot(), file, false));
    // A failed export must not remove the folder that is in its way.
    QVERIFY(QFileInfo(path("map")).isDir());
    QVERIFY(leftovers(m_dir.path()).isEmpty());
}

void TestGridExport::failedExportKeepsTheEarlierFile()
{
    const QString file = path("vorige.xlsx");
    QVERIFY(ExportGridToXlsx(flatSnapshot(), file));
    const QByteArray before = fileBytes(file);
    // more columns than a sheet can hold: libxlsxwriter refuses the last one
    TQyxGridSnapshot tooWide;
    // One column more than the 16384 a worksheet can hold, so writing fails only after the export
    // has started.
    for (int c = 0; c < 16385; ++c)
        tooWide.columns << column(QString("f%1").arg(c), QString("K%1").arg(c), 40);
    QVERIFY(!ExportGridToXlsx(tooWide, file));
    // The earlier file must stay byte for byte and no temporary file may remain, so a failed
    // export never damages what was there.
    QCOMPARE(fileBytes(file), before);
    QVERIFY(leftovers(m_dir.path()).isEmpty());
}

void TestGridExport::exportsTheGridAsShown()
{
    kit::ClientDataSet ds;
    makeLots(ds);
    TQyxGrid grid;
    grid.setDataSet(&ds);
    grid.setColumns(lotGridColumns());
    grid.setFooterVisible(true);
    grid.setGroupFootersVisible(true);
    grid.setGroupsExpanded(true);

    const QString file = path("grid.xlsx");
    QVERIFY(ExportGridToFile(&grid, file, false));
    // the columns as shown (a grouped column may be hidden), by their view position
    const TQyxGridSnapshot snapshot = grid.snapshot();
    // View positions of the exported columns; the snapshot may leave out the grouped column, so
    // its columns need not be all five.
    QList<int> shown;
    QStringList captions;
    for (const TQyxGridSnapshot::Column &c : snapshot.columns) {
        shown << grid.columnIndex(c.fieldName);
        QVERIFY(shown.last() >= 0);
        captions << grid.columns().at(shown.last()).caption;
    }
    // At least the four columns besides the grouped one.
    QVERIFY(shown.size() >= 4);
    const QList<QStringList> rows = readSheet(file, int(shown.size()));
    QVERIFY(!rows.isEmpty());
    QCOMPARE(rows.first(), captions);

    // each cell as the grid displays it, line by line
    QCOMPARE(rows.size(), snapshot.lines.size() + 1);
    // The number of data lines seen so far, which is also the grid row index that displayText
    // expects for the next data line.
    int dataRow = 0;
    int groups = 0;
    for (int i = 0; i < snapshot.lines.size(); ++i) {
        const QStringList &row = rows.at(i + 1);
        QStringList expected;
        switch (snapshot.lines.at(i).kind) {
        case LineKind::Data:
            for (int c : shown)
                expected << grid.displayText(dataRow, c);
            ++dataRow;
            break;
        case LineKind::Group:
            ++groups;
            expected << snapshot.lines.at(i).groupText;
            QVERIFY2(expected.first().contains("CULTIVAR"), qPrintable(expected.first()));
            while (expected.size() < shown.size())
                expected << QString();
            break;
        case LineKind::GroupFooter:
            // A group footer follows its group's data lines, so the last data row seen (dataRow -
            // 1) names the group whose totals it shows.
            QVERIFY(dataRow > 0);
            for (int c : shown)
                expected << grid.groupFooterText(dataRow - 1, c);
            break;
        case LineKind::Footer:
            for (int c : shown)
                expected << grid.footerText(c);
            break;
        }
        QCOMPARE(row, expected);
    }
    QCOMPARE(dataRow, grid.dataRowCount());
    // Six lots pass the filter "prijs <> 0", and the four cultivars among them give the four group
    // lines.
    QCOMPARE(dataRow, 6); // the filter holds lot 1007 back
    QCOMPARE(groups, 4);
    const int price = int(shown.indexOf(grid.columnIndex("prijs")));
    QVERIFY(price >= 0);
    QStringList prices;
    bool filtered = false;
    for (const QStringList &row : rows) {
        prices << row.at(price);
        // The filtered lot's number must not appear in any cell.
        filtered = filtered || row.contains("1007");
    }
    QVERIFY(!filtered);
    QVERIFY2(prices.contains("1.234,50 €"), qPrintable(prices.join('|')));
    QVERIFY(prices.contains("-3,00 €"));
    // The last row is the footer; its sum over the six lots is 101251.24, written as "101.251,24
    // €".
    QCOMPARE(prices.last(), QString("101.251,24 €"));
}

void TestGridExport::collapsedGroupsStayCollapsed()
{
    kit::ClientDataSet ds;
    makeLots(ds);
    TQyxGrid grid;
    grid.setDataSet(&ds);
    grid.setColumns(lotGridColumns());
    grid.setFooterVisible(true);
    // With the groups collapsed, only the group lines and the footer are shown.
    grid.setGroupsExpanded(false);
    const QString file = path("collapsed.xlsx");
    QVERIFY(ExportGridToFile(&grid, file, false));
    const QList<QStringList> rows = readSheet(file, 5);
    // captions, four group lines, the footer
    QCOMPARE(rows.size(), 6);
    for (int r = 1; r <= 4; ++r) {
        QVERIFY2(rows.at(r).first().contains("CULTIVAR"), qPrintable(rows.at(r).first()));
        // A group line fills its first cell only; the rest of the row stays empty.
        QVERIFY(rows.at(r).mid(1).join(QString()).isEmpty());
    }
    for (const QStringList &row : rows) {
        for (const char *lot : {"1001", "1002", "1003", "1004", "1005", "1006"})
            QVERIFY(!row.contains(QString::fromLatin1(lot)));
    }
    // The row count must match what the grid's own snapshot holds.
    QCOMPARE(rows.size(), expectedRows(grid.snapshot()).size());
}

void TestGridExport::gridOverwriteQuestion()
{
    kit::ClientDataSet ds;
    makeLots(ds);
    TQyxGrid grid;
    grid.setDataSet(&ds);
    grid.setColumns(lotGridColumns());
    const QString file = path("grid-bestaand.xlsx");
    // A flat export creates the file, so the grid export finds one that already exists.
    QVERIFY(ExportGridToXlsx(flatSnapshot(), file));
    const QByteArray before = fileBytes(file);
    {
        ModalHandler modals;
        QuestionStep question;
        // F12 cancels: the export returns false and the file stays as it was.
        question.play(modals, Qt::Key_F12);
        QVERIFY(!ExportGridToFile(&grid, file, true));
        QVERIFY(modals.finished());
        QVERIFY(modals.warnings.isEmpty());
    }
    QCOMPARE(fileBytes(file), before);
    {
        ModalHandler modals;
        QuestionStep question;
        question.play(modals, Qt::Key_F2);
        QVERIFY(ExportGridToFile(&grid, file, true));
        QVERIFY(modals.finished());
        QVERIFY(modals.warnings.isEmpty());
    }
    // F2 overwrites, so the sheet now has the grid's rows rather than the flat snapshot's.
    QCOMPARE(readSheet(file, 5).size(), expectedRows(grid.snapshot()).size());
}

void TestGridExport::exportWithDialog()
{
    kit::ClientDataSet ds;
    makeLots(ds);
    TQyxGrid grid;
    grid.setDataSet(&ds);
    grid.setColumns(lotGridColumns());
    grid.setGroupsExpanded(false);
    // A name without suffix, to check that ".xlsx" is added.
    const QString chosen = path("dialoog");
    const QString written = chosen + ".xlsx";
    QFile::remove(written);
    {
        // a name without suffix gets ".xlsx"; a new file is not asked about
        ModalHandler modals;
        SaveDialogStep save;
        save.play(modals, chosen);
        QCOMPARE(ExportGridWithDialog(&grid, nullptr, true), written);
        QVERIFY(modals.finished());
        // Only the file dialog came up; a new file raises no overwrite question.
        QCOMPARE(modals.handled, QStringList{"QFileDialog"});
        QCOMPARE(save.filters, QStringList{"Excel bestanden (*.xlsx)"});
        // The dialog's own overwrite confirmation is off; the question in the next block comes
        // from the export's warning message instead.
        QVERIFY(!save.confirmsOverwrite);
        QCOMPARE(modals.warnings.size(), 0);
    }
    const QList<QStringList> collapsed = readSheet(written, 5);
    QCOMPARE(collapsed.size(), expectedRows(grid.snapshot()).size());
    for (const QStringList &row : collapsed)
        QVERIFY(!row.contains("1001"));
    const QByteArray before = fileBytes(written);
    {
        ModalHandler modals;
        SaveDialogStep save;
        // The dialog handler is queued before the question handler because the dialog comes first.
        save.play(modals, written);
        QuestionStep question;
        question.play(modals, Qt::Key_F12);
        // Cancelling the question returns an empty name and leaves the file as it was.
        QCOMPARE(ExportGridWithDialog(&grid, nullptr, true), QString());
        QVERIFY(modals.finished());
        QCOMPARE(modals.warnings.size(), 0);
        QVERIFY(question.text.contains(QString("Bestaand bestand overschrijven?").toUpper()));
    }
    QCOMPARE(fileBytes(written), before);
    {
        // the waybill overview overwrites without a question
        ModalHandler modals;
        modals.defaultAnswer = false;
        SaveDialogStep save;
        save.play(modals, written);
        // Expanded before the third export, so lot 1001 appears only if the file was really
        // overwritten.
        grid.setGroupsExpanded(true);
        QCOMPARE(ExportGridWithDialog(&grid, nullptr, false), written);
        QVERIFY(modals.finished());
        QCOMPARE(modals.warnings.size(), 0);
    }
    bool lotShown = false;
    for (const QStringList &row : readSheet(written, 5))
        lotShown = lotShown || row.contains("1001");
    QVERIFY(lotShown); // the expanded grid was written over the collapsed one
    {
        ModalHandler modals;
        SaveDialogStep save;
        // An empty choice rejects the dialog: the result is empty and no question follows.
        save.play(modals, QString());
        QCOMPARE(ExportGridWithDialog(&grid, nullptr, true), QString());
        QVERIFY(modals.finished());
        QCOMPARE(modals.handled, QStringList{"QFileDialog"});
        QCOMPARE(modals.warnings.size(), 0);
    }
}

void TestGridExport::dialogFilter_data()
{
    // Each "|"-separated description and pattern pair becomes one Qt filter. The pattern is added
    // in parentheses unless the description already shows it, ";" between patterns becomes a
    // space, and pairs are joined with ";;".
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("expected");
    QTest::newRow("list windows") << "Excel bestanden|*.xlsx"
                                  << "Excel bestanden (*.xlsx)";
    QTest::newRow("text shows its pattern") << "Excel bestanden (*.xlsx)|*.xlsx"
                                            << "Excel bestanden (*.xlsx)";
    QTest::newRow("two types, two patterns") << "Excel bestanden|*.xlsx|Alle bestanden|*.xls;*.xlsx"
                                             << "Excel bestanden (*.xlsx);;Alle bestanden (*.xls *.xlsx)";
}

void TestGridExport::dialogFilter()
{
    QFETCH(QString, filter);
    QFETCH(QString, expected);
    QCOMPARE(DialogFilter(filter), expected);
}

void TestGridExport::defaultSuffix_data()
{
    // The suffix comes from the first pattern; "*.*" or no pattern falls back to "xlsx".
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("suffix");
    QTest::newRow("list windows") << "Excel bestanden|*.xlsx"
                                  << "xlsx";
    // Of "*.xls;*.xlsx" only the first pattern counts, giving "xls".
    QTest::newRow("first pattern counts") << "Oud|*.xls;*.xlsx"
                                          << "xls";
    QTest::newRow("any file") << "Alle bestanden|*.*"
                              << "xlsx";
    QTest::newRow("no pattern") << ""
                                << "xlsx";
}

void TestGridExport::defaultSuffix()
{
    QFETCH(QString, filter);
    QFETCH(QString, suffix);
    QCOMPARE(DialogDefaultSuffix(filter), suffix);
}

// The widget tests need an application object, which QTEST_MAIN creates before running the slots.
QTEST_MAIN(TestGridExport)
#include "tst_gridexport.moc"
