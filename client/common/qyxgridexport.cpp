/*
 * Turns a grid snapshot into an .xlsx workbook through libxlsxwriter and wraps that in the save
 * dialog and the overwrite question of the list windows. writeWorkbook puts the column captions in
 * row 0 and each snapshot line below them. Formats hands out one shared cell format for each mix
 * of bold, indent, alignment and colours. ExportGridToXlsx writes a temporary file in the target
 * folder and only then replaces the target. ExportGridToFile adds the optional overwrite question,
 * and ExportGridWithDialog adds the file dialog and the default suffix. DialogFilter and
 * DialogDefaultSuffix read the same "text|pattern" filter strings.
 */
#include "common/qyxgridexport.h"

#include "common/frmwarningmessage.h"
#include "toolkit/qyxgrid.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryFile>

#include <xlsxwriter.h>

namespace {

// Excel refuses longer cell texts; a cut text beats a lost export.
constexpr int MaxCellChars = 32767;

// The look of one cell, used as a cache key. The all-default key means "no format", and operator==
// with qHash let it index a QHash.
struct FormatKey {
    bool bold = false;
    int indent = 0;
    int align = LXW_ALIGN_NONE;
    // Colours are kept as 24-bit RGB with the alpha byte removed, so equal colours give equal
    // keys.
    QRgb background = 0; // 0: none
    QRgb text = 0;       // 0: default
    bool operator==(const FormatKey &) const = default;
};

// QHash finds this overload by argument-dependent lookup, because it lives in the same anonymous
// namespace as FormatKey.
size_t qHash(const FormatKey &k, size_t seed = 0)
{
    return qHashMulti(seed, k.bold, k.indent, k.align, k.background, k.text);
}

// One format per look: libxlsxwriter keeps every format it hands out until the workbook closes.
class Formats {
public:
    explicit Formats(lxw_workbook *workbook) : m_workbook(workbook) {}

    lxw_format *get(const FormatKey &key)
    {
        // A default key gives nullptr, which libxlsxwriter writes with the workbook's default
        // format, and no format object is made for it.
        if (key == FormatKey())
            return nullptr;
        auto it = m_formats.constFind(key);
        if (it != m_formats.constEnd())
            return it.value();
        lxw_format *format = workbook_add_format(m_workbook);
        // When the workbook cannot add a format, the cell is written unformatted; nothing is
        // cached, so the next call for that key tries again.
        if (!format)
            return nullptr;
        if (key.bold)
            format_set_bold(format);
        // The indent is capped at 15 before the uint8_t cast: a group at level 20 is indented 15.
        if (key.indent > 0)
            format_set_indent(format, uint8_t(qMin(key.indent, 15)));
        if (key.align != LXW_ALIGN_NONE)
            format_set_align(format, uint8_t(key.align));
        if (key.background) {
            format_set_pattern(format, LXW_PATTERN_SOLID);
            // Masking with 0xFFFFFF drops the alpha byte and leaves the 0xRRGGBB value that
            // lxw_color_t takes.
            format_set_bg_color(format, lxw_color_t(key.background & 0xFFFFFF));
        }
        if (key.text)
            format_set_font_color(format, lxw_color_t(key.text & 0xFFFFFF));
        m_formats.insert(key, format);
        return format;
    }

private:
    lxw_workbook *m_workbook;
    QHash<FormatKey, lxw_format *> m_formats;
};

// Right alignment wins when both right and centre bits are set; left and justified fall back to
// LXW_ALIGN_NONE, the default.
int horizontalAlign(Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return LXW_ALIGN_RIGHT;
    if (alignment & Qt::AlignHCenter)
        return LXW_ALIGN_CENTER;
    return LXW_ALIGN_NONE;
}

QRgb colourKey(const QColor &colour)
{
    // 0 means "none", so pure black as a text colour is kept as the default font colour (black anyway)
    return colour.isValid() ? (colour.rgb() & 0xFFFFFF) : 0;
}

lxw_error writeText(lxw_worksheet *sheet, int row, int col, const QString &text, lxw_format *format)
{
    // An empty cell with a format is written blank, so its bold or background still shows; an
    // empty cell without one writes nothing and counts as success.
    if (text.isEmpty())
        return format ? worksheet_write_blank(sheet, lxw_row_t(row), lxw_col_t(col), format) : LXW_NO_ERROR;
    // The cut counts QString UTF-16 units and is made before the conversion to UTF-8.
    const QByteArray utf8 = text.left(MaxCellChars).toUtf8();
    return worksheet_write_string(sheet, lxw_row_t(row), lxw_col_t(col), utf8.constData(), format);
}

// Writes the workbook to `path`; false on the first error of libxlsxwriter.
bool writeWorkbook(const TQyxGridSnapshot &snapshot, const QString &path)
{
    // QFile::encodeName gives the path in the local file system's 8-bit encoding, which the C
    // library opens.
    const QByteArray encodedPath = QFile::encodeName(path);
    lxw_workbook *workbook = workbook_new(encodedPath.constData());
    if (!workbook)
        return false;
    bool ok = true;
    auto check = [&ok](lxw_error error) {
        if (error != LXW_NO_ERROR)
            ok = false;
    };
    // The workbook has this single sheet, named "Blad1".
    lxw_worksheet *sheet = workbook_add_worksheet(workbook, "Blad1");
    // A missing sheet sets ok to false, which skips every write loop, but the workbook is still
    // closed below.
    if (!sheet)
        ok = false;
    Formats formats(workbook);

    const int columnCount = int(snapshot.columns.size());
    // Each loop tests ok on every step, so the first failed write ends the export.
    for (int c = 0; ok && c < columnCount; ++c) {
        const TQyxGridSnapshot::Column &column = snapshot.columns.at(c);
        // Excel's column width is in characters of the default font: about 7 pixels each.
        check(worksheet_set_column(sheet, lxw_col_t(c), lxw_col_t(c), qMax(1, column.width) / 7.0, nullptr));
        // Captions are bold and aligned like their column.
        FormatKey key;
        key.bold = true;
        key.align = horizontalAlign(column.alignment);
        check(writeText(sheet, 0, c, column.caption, formats.get(key)));
    }

    // Data starts in row 1, under the captions; the row advances once per snapshot line, group
    // rows included.
    int row = 1;
    for (const TQyxGridSnapshot::Line &line : snapshot.lines) {
        if (!ok)
            break;
        // A group row fills column 0 only, bold and indented by its level.
        if (line.kind == TQyxGridSnapshot::LineKind::Group) {
            FormatKey key;
            key.bold = true;
            key.indent = line.level;
            check(writeText(sheet, row, 0, line.groupText, formats.get(key)));
        } else {
            for (int c = 0; ok && c < columnCount; ++c) {
                FormatKey key;
                key.align = horizontalAlign(snapshot.columns.at(c).alignment);
                // Only Data lines carry cell styles; styles that are fewer than the columns leave
                // the rest plain. Footer lines are bold in every column, and other kinds take the
                // column alignment alone.
                if (line.kind == TQyxGridSnapshot::LineKind::Data && c < line.styles.size()) {
                    const TQyxCellStyle &style = line.styles.at(c);
                    key.bold = style.bold;
                    key.background = colourKey(style.background);
                    key.text = colourKey(style.text);
                } else if (line.kind == TQyxGridSnapshot::LineKind::Footer) {
                    key.bold = true;
                }
                // A line with fewer cells than columns gets empty text for the rest.
                check(writeText(sheet, row, c, c < line.cells.size() ? line.cells.at(c) : QString(),
                                formats.get(key)));
            }
        }
        ++row;
    }
    // Closing also frees the workbook, so it runs after an error too.
    const lxw_error closed = workbook_close(workbook);
    return ok && closed == LXW_NO_ERROR;
}

// Splits at every '|': "Excel bestanden|*.xlsx" gives two parts, a text and its patterns.
QStringList filterParts(const QString &filter)
{
    return filter.split(QLatin1Char('|'));
}

} // namespace

bool ExportGridToXlsx(const TQyxGridSnapshot &snapshot, const QString &fileName)
{
    try {
        // An empty name fails before any file is touched.
        if (fileName.isEmpty())
            return false;
        const QFileInfo target(fileName);
        // Written next to the target first, so that a failed export never leaves a broken or half file
        // where an earlier export was.
        QTemporaryFile temp(target.absolutePath() + QStringLiteral("/.export-XXXXXX.xlsx"));
        if (!temp.open())
            return false;
        // autoRemove is switched off so the file outlives temp, and the handle is closed so that
        // libxlsxwriter can open the path itself.
        temp.setAutoRemove(false);
        const QString tempPath = temp.fileName();
        temp.close();
        // QFile::rename does not replace an existing file, so an existing target is removed first;
        // each step runs only when the one before it succeeded.
        const bool written = writeWorkbook(snapshot, tempPath) &&
                             (!QFile::exists(fileName) || QFile::remove(fileName)) &&
                             QFile::rename(tempPath, fileName);
        // On any failure the temporary file is deleted, so no stray export file is left behind.
        if (!written)
            QFile::remove(tempPath);
        return written;
    } catch (...) {
        return false;
    }
}

namespace {

bool overwriteAllowed(const QString &fileName, bool askOverwrite)
{
    // The question is asked only when askOverwrite is set and the file exists. ShowWarning with
    // confirmation returns false on cancel, which stops the export.
    return !askOverwrite || !QFileInfo::exists(fileName) ||
           ShowWarning(QStringLiteral("Bestaand bestand overschrijven?\r\n\r\n") +
                           QDir::toNativeSeparators(fileName),
                       true);
}

} // namespace

bool ExportGridToFile(TQyxGrid *grid, const QString &fileName, bool askOverwrite)
{
    try {
        if (!grid || fileName.isEmpty() || !overwriteAllowed(fileName, askOverwrite))
            return false;
        return ExportGridToXlsx(grid->snapshot(), fileName);
    } catch (...) {
        return false;
    }
}

bool ExportGridToFile(const TQyxGridSnapshot &snapshot, const QString &fileName, bool askOverwrite)
{
    try {
        if (fileName.isEmpty() || !overwriteAllowed(fileName, askOverwrite))
            return false;
        return ExportGridToXlsx(snapshot, fileName);
    } catch (...) {
        return false;
    }
}

QString ExportGridWithDialog(TQyxGrid *grid, QWidget *parent, bool askOverwrite, const QString &filter)
{
    try {
        if (!grid)
            return {};
        // The overwrite question is ours (with its own text), not the dialog's.
        QString fileName = QFileDialog::getSaveFileName(parent, QString(), QString(), DialogFilter(filter),
                                                        nullptr, QFileDialog::DontConfirmOverwrite);
        if (fileName.isEmpty())
            return {};
        // A name typed without a suffix gets the filter's default, for example "report" becomes
        // "report.xlsx"; the overwrite check then sees the completed name.
        if (QFileInfo(fileName).suffix().isEmpty())
            fileName += QLatin1Char('.') + DialogDefaultSuffix(filter);
        return ExportGridToFile(grid, fileName, askOverwrite) ? fileName : QString();
    } catch (...) {
        return {};
    }
}

QString DialogFilter(const QString &filter)
{
    const QStringList parts = filterParts(filter);
    QStringList entries;
    // The parts are walked in pairs; a text left without a pattern becomes its own entry unless it
    // is blank.
    for (int i = 0; i < parts.size(); i += 2) {
        const QString text = parts.at(i).trimmed();
        if (i + 1 >= parts.size()) {
            if (!text.isEmpty())
                entries << text;
            break;
        }
        // Qt separates patterns with blanks where the file types text uses ';'.
        QStringList patterns;
        for (const QString &pattern : parts.at(i + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << pattern.trimmed();
        // "Excel bestanden|*.xlsx;*.xls" gives "Excel bestanden (*.xlsx *.xls)"; "Excel
        // (*.xlsx)|*.xlsx" stays "Excel (*.xlsx)"; "|*.csv" gives "(*.csv)".
        if (text.endsWith(QLatin1Char(')')) && text.contains(QLatin1Char('(')))
            entries << text;
        else if (text.isEmpty())
            entries << QStringLiteral("(%1)").arg(patterns.join(QLatin1Char(' ')));
        else
            entries << QStringLiteral("%1 (%2)").arg(text, patterns.join(QLatin1Char(' ')));
    }
    return entries.join(QStringLiteral(";;"));
}

QString DialogDefaultSuffix(const QString &filter)
{
    const QStringList parts = filterParts(filter);
    if (parts.size() >= 2) {
        // Only the first pattern counts: "*.xlsx;*.xls" gives "xlsx", while "*.*" leaves the
        // suffix "*", which is rejected, so the result is "xlsx".
        const QString pattern = parts.at(1).split(QLatin1Char(';')).value(0).trimmed();
        const int dot = pattern.lastIndexOf(QLatin1Char('.'));
        if (dot >= 0) {
            const QString suffix = pattern.mid(dot + 1);
            if (!suffix.isEmpty() && !suffix.contains(QLatin1Char('*')) && !suffix.contains(QLatin1Char('?')))
                return suffix;
        }
    }
    return QStringLiteral("xlsx");
}
