/*
 * Prints a TQyxGrid snapshot as a paged table. layOut turns the printer's page layout into
 * geometry in 96-dpi screen pixels, shrinks the grid to the body width when scaling allows, drops
 * footer lines that are switched off and splits the remaining lines into pages. paint recomputes
 * that layout and then, for each page, draws the page header and footer texts in the margin bands,
 * the title on the first page, a caption row, and that page's lines. The public entry points call
 * applyPageLayout before painting, because paint assumes full-page coordinates with the margins as
 * set there.
 */
#include "toolkit/qyxgridreport.h"

#include "toolkit/qyxgrid.h"

#include <QDateTime>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cmath>

namespace {

// Sizes are in screen pixels (1/96 inch), the unit of the grid's column widths.
constexpr double ScreenDpi = 96.0;
// Font sizes in screen pixels; paint's scale to the device turns them into printer pixels, so text
// size does not depend on printer resolution.
constexpr int BodyPixels = 12;
constexpr int TitlePixels = 16;
constexpr int PageTextPixels = 11;
constexpr double CellPadding = 3.0;
// Horizontal indent per group nesting level, applied to group captions.
constexpr double GroupIndent = 16.0;

const QColor CaptionBackground(0xD4, 0xD0, 0xC8);
const QColor GroupBackground(0xE8, 0xE8, 0xE8);
const QColor GroupFooterBackground(0xF0, 0xF0, 0xF0);
const QColor GridLine(0xA0, 0xA0, 0xA0);

QFont reportFont(int pixels, bool bold = false)
{
    // Starts from the application font so the report matches the screen typeface, with a fixed
    // pixel size instead of a point size.
    QFont font = QGuiApplication::font();
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

double lineHeight(int pixels)
{
    // Uses bold metrics so bold and regular rows share one height. For example, a font height of
    // 14.2 gives ceil 15 plus 2 × 3 padding, so 21 pixels.
    return std::ceil(QFontMetricsF(reportFont(pixels, true)).height()) + 2 * CellPadding;
}

// Where everything goes, in screen pixels of the scaled body (the body's origin at its top left corner).
struct Layout {
    // Fallback used when the printer reports no resolution.
    double dpi = 300;
    QSizeF paper;       // screen pixels
    QRectF body;        // screen pixels on the paper, before scaling
    double scale = 1.0; // of the body
    double rowHeight = 0;
    double titleHeight = 0;
    double gridWidth = 0;
    QList<double> columnLeft;
    // Indexes into snapshot.lines of the lines that pass printable, in snapshot order.
    QList<int> lines;        // printable snapshot lines
    // Each page lists positions in `lines`, not snapshot indexes; paint resolves them through
    // `lines`.
    QList<QList<int>> pages; // indexes into `lines`
};

bool printable(const TQyxGridReport &report, const TQyxGridSnapshot::Line &line)
{
    switch (line.kind) {
    case TQyxGridSnapshot::LineKind::GroupFooter:
        return report.showGroupFooters;
    case TQyxGridSnapshot::LineKind::Footer:
        return report.showFooter;
    default:
        return true;
    }
}

Layout layOut(const TQyxGridReport &report, const TQyxGridSnapshot &snapshot, QPrinter *printer)
{
    Layout l;
    l.dpi = printer->resolution() > 0 ? printer->resolution() : 300;
    const QPageLayout pageLayout = printer->pageLayout();
    // Converts points to screen pixels. An A4 width of 595.3 pt × 96/72 gives 793.7 pixels.
    l.paper = pageLayout.fullRect(QPageLayout::Point).size() * (ScreenDpi / 72.0);
    // Converts millimetres to screen pixels. A 10 mm margin gives 10 / 25.4 × 96 = 37.8 pixels.
    const double margin = report.marginMm / 25.4 * ScreenDpi;
    // Keeps the body at least 1 pixel, so margins wider than the paper cannot produce a zero or
    // negative size that is later divided by.
    l.body = QRectF(margin, margin, qMax(1.0, l.paper.width() - 2 * margin),
                    qMax(1.0, l.paper.height() - 2 * margin));

    double x = 0;
    for (const TQyxGridSnapshot::Column &column : snapshot.columns) {
        l.columnLeft << x;
        // Widths below 1 count as 1, so the column edges strictly increase.
        x += qMax(1, column.width);
    }
    // The closing right edge means columnLeft holds one entry more than there are columns; cell
    // widths are taken from neighbouring entries.
    l.columnLeft << x;
    l.gridWidth = x;
    l.rowHeight = lineHeight(BodyPixels);
    l.titleHeight = report.title.isEmpty() ? 0 : lineHeight(TitlePixels) + CellPadding;

    // Scaling only ever shrinks. A 1000-pixel grid on a 718-pixel body gets scale 0.718; a
    // narrower grid stays at 1.0.
    if (report.scaling != TQyxGridReport::Scaling::None && l.gridWidth > l.body.width())
        l.scale = l.body.width() / l.gridWidth;
    if (report.scaling == TQyxGridReport::Scaling::FitToPage) {
        // Rows move to further pages; only a first page that could not hold a single row shrinks more.
        const double least = l.titleHeight + 2 * l.rowHeight;
        // The minimum is the title, the caption row and one line. If even that overflows the first
        // page after width scaling, the scale drops further so it fits.
        if (least * l.scale > l.body.height())
            l.scale = l.body.height() / least;
    }

    for (int i = 0; i < snapshot.lines.size(); ++i) {
        if (printable(report, snapshot.lines.at(i)))
            l.lines << i;
    }
    // The page height in unscaled grid pixels, the unit that rowHeight and titleHeight use.
    const double height = l.body.height() / l.scale;
    l.pages << QList<int>();
    double used = 0;
    for (int i = 0; i < l.lines.size(); ++i) {
        // Every page loses one row to the caption row. The title is subtracted only while the
        // first page is being filled, when pages holds a single entry.
        const double room = height - l.rowHeight - (l.pages.size() == 1 ? l.titleHeight : 0);
        // A group line keeps its first row with it on the page.
        const bool group = snapshot.lines.at(l.lines.at(i)).kind == TQyxGridSnapshot::LineKind::Group;
        // A group line asks for room for itself and the next line, unless it is the last line.
        // Only one row is added to `used` afterwards.
        const double needed = l.rowHeight * (group && i + 1 < l.lines.size() ? 2 : 1);
        // The non-empty check puts at least one line on every page, so a line that cannot fit
        // anywhere cannot cause endless empty pages. The 1e-6 tolerance keeps rounding from
        // pushing an exactly fitting line to the next page.
        if (!l.pages.last().isEmpty() && used + needed > room + 1e-6) {
            l.pages << QList<int>();
            used = 0;
        }
        l.pages.last() << i;
        used += l.rowHeight;
    }
    return l;
}

QString singleLine(QString text)
{
    // The CRLF pair is replaced first so it becomes one space rather than two.
    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return text;
}

void drawCellText(QPainter &painter, const QRectF &cell, const QString &text, Qt::Alignment alignment)
{
    if (text.isEmpty())
        return;
    // Padding on both sides. A cell narrower than twice the padding draws nothing.
    const QRectF inner = cell.adjusted(CellPadding, 0, -CellPadding, 0);
    if (inner.width() <= 0)
        return;
    const QString elided =
        painter.fontMetrics().elidedText(singleLine(text), Qt::ElideRight, int(std::floor(inner.width())));
    // Horizontal alignment comes from the column; vertical alignment is always centred.
    painter.drawText(inner, int((alignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter), elided);
}

void drawCellBorder(QPainter &painter, const QRectF &cell)
{
    // A zero-width cosmetic pen draws one device pixel whatever the painter scale.
    painter.setPen(QPen(GridLine, 0));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(cell);
}

// Columns that start beyond the paper's edge are left out (the rest is cut off by the clip).
int visibleColumns(const Layout &l, double areaWidth)
{
    int n = 0;
    // With edges 0, 100, 250, 400 and an area width of 200, the loop stops at n = 2 because 250 is
    // not below 200. The extra edge entry keeps n at or below the column count.
    while (n + 1 < l.columnLeft.size() && l.columnLeft.at(n) < areaWidth)
        ++n;
    return n;
}

void drawCells(QPainter &painter, const Layout &l, const TQyxGridSnapshot &snapshot,
               const TQyxGridSnapshot::Line &line, double y, int columns, const QColor &background, bool bold)
{
    for (int c = 0; c < columns; ++c) {
        const QRectF cell(l.columnLeft.at(c), y, l.columnLeft.at(c + 1) - l.columnLeft.at(c), l.rowHeight);
        TQyxCellStyle style;
        // Only data lines carry per-cell styles; group footers and footers use the fixed
        // background passed in.
        if (line.kind == TQyxGridSnapshot::LineKind::Data && c < line.styles.size())
            style = line.styles.at(c);
        // An invalid style colour means no override, so the line kind's background is used.
        painter.fillRect(cell, style.background.isValid() ? style.background : background);
        drawCellBorder(painter, cell);
        painter.setFont(reportFont(BodyPixels, bold || style.bold));
        painter.setPen(style.text.isValid() ? style.text : QColor(Qt::black));
        // value() gives an empty string for a missing cell, which drawCellText skips.
        drawCellText(painter, cell, line.cells.value(c), snapshot.columns.at(c).alignment);
    }
}

void drawPageTexts(QPainter &painter, const QRectF &band, Qt::Alignment vertical, const QString &left,
                   const QString &center, const QString &right, int page, int pages)
{
    painter.setFont(reportFont(PageTextPixels));
    painter.setPen(Qt::black);
    const QString texts[] = {left, center, right};
    const Qt::Alignment horizontal[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight};
    // Each of the left, centre and right texts is drawn in the same band with its own alignment,
    // and empty ones are skipped.
    for (int i = 0; i < 3; ++i) {
        if (!texts[i].isEmpty())
            painter.drawText(band, int(horizontal[i] | vertical),
                             singleLine(TQyxGridReport::expand(texts[i], page, pages)));
    }
}

bool paint(const TQyxGridReport &report, const TQyxGridSnapshot &snapshot, QPrinter *printer)
{
    // The layout is recomputed from the target printer, so a preview printer whose paper the user
    // changed is laid out afresh.
    const Layout l = layOut(report, snapshot, printer);
    QPainter painter;
    // Returns false without drawing when the printer cannot be opened.
    if (!painter.begin(printer))
        return false;
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Screen pixels to device pixels. At 300 dpi this is 3.125.
    const double toDevice = l.dpi / ScreenDpi;
    const double headerFooter = report.headerFooterMm / 25.4 * ScreenDpi;
    const int pages = int(l.pages.size());

    for (int p = 0; p < pages; ++p) {
        if (p > 0)
            printer->newPage();
        // Transforms accumulate on the painter, so each page starts from identity, unclipped, in
        // screen pixels.
        painter.resetTransform();
        painter.setClipping(false);
        painter.scale(toDevice, toDevice);
        // Page header from its distance to the paper's top down to the body, the footer likewise at the
        // bottom.
        const QRectF headerBand(l.body.left(), headerFooter, l.body.width(),
                                qMax(1.0, l.body.top() - headerFooter));
        // The footer band runs from the body's bottom down to the footer distance above the
        // paper's bottom edge, kept at least 1 pixel high.
        const QRectF footerBand(l.body.left(), l.body.bottom(), l.body.width(),
                                qMax(1.0, l.paper.height() - headerFooter - l.body.bottom()));
        drawPageTexts(painter, headerBand, Qt::AlignTop, report.pageHeader, report.pageHeaderCenter,
                      report.pageHeaderRight, p + 1, pages);
        drawPageTexts(painter, footerBand, Qt::AlignBottom, report.pageFooter, report.pageFooterCenter,
                      report.pageFooterRight, p + 1, pages);

        // Translating before scaling keeps the body's corner at its unscaled position, while
        // everything inside is drawn in grid pixels.
        painter.translate(l.body.topLeft());
        painter.scale(l.scale, l.scale);
        const QSizeF area = l.body.size() / l.scale;
        // The clip cuts off the part of the last visible column that runs past the body.
        painter.setClipRect(QRectF(QPointF(0, 0), area));
        const int columns = visibleColumns(l, area.width());
        double y = 0;
        // The title appears only on the first page, which matches the room layOut reserved for it.
        if (p == 0 && !report.title.isEmpty()) {
            painter.setFont(reportFont(TitlePixels, true));
            painter.setPen(Qt::black);
            painter.drawText(QRectF(0, 0, area.width(), l.titleHeight - CellPadding),
                             int((report.titleAlignment & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter),
                             singleLine(TQyxGridReport::expand(report.title, p + 1, pages)));
            y += l.titleHeight;
        }

        painter.setFont(reportFont(BodyPixels, true));
        // The caption row is repeated at the top of every page.
        for (int c = 0; c < columns; ++c) {
            const QRectF cell(l.columnLeft.at(c), y, l.columnLeft.at(c + 1) - l.columnLeft.at(c),
                              l.rowHeight);
            painter.fillRect(cell, CaptionBackground);
            drawCellBorder(painter, cell);
            painter.setPen(Qt::black);
            drawCellText(painter, cell, snapshot.columns.at(c).caption, snapshot.columns.at(c).alignment);
        }
        y += l.rowHeight;

        for (int index : l.pages.at(p)) {
            const TQyxGridSnapshot::Line &line = snapshot.lines.at(l.lines.at(index));
            switch (line.kind) {
            case TQyxGridSnapshot::LineKind::Group: {
                // A group line spans the full grid width, even past the clip, and its caption is
                // indented by its nesting level.
                const QRectF row(0, y, l.gridWidth, l.rowHeight);
                painter.fillRect(row, GroupBackground);
                drawCellBorder(painter, row);
                painter.setFont(reportFont(BodyPixels, true));
                painter.setPen(Qt::black);
                drawCellText(painter, row.adjusted(line.level * GroupIndent, 0, 0, 0), line.groupText,
                             Qt::AlignLeft);
                break;
            }
            case TQyxGridSnapshot::LineKind::GroupFooter:
                drawCells(painter, l, snapshot, line, y, columns, GroupFooterBackground, false);
                break;
            case TQyxGridSnapshot::LineKind::Footer:
                drawCells(painter, l, snapshot, line, y, columns, CaptionBackground, true);
                break;
            case TQyxGridSnapshot::LineKind::Data:
                drawCells(painter, l, snapshot, line, y, columns, Qt::white, false);
                break;
            }
            y += l.rowHeight;
        }
    }
    // The result reports whether the painter closed cleanly.
    return painter.end();
}

} // namespace

TQyxGridReport::TQyxGridReport() = default;

void TQyxGridReport::applyPageLayout(QPrinter *printer) const
{
    if (!printer)
        return;
    if (!documentName.isEmpty())
        printer->setDocName(documentName);
    // Builds the page from the report's paper size, orientation and equal millimetre margins on
    // all four sides.
    printer->setPageLayout(QPageLayout(QPageSize(paper), orientation,
                                       QMarginsF(marginMm, marginMm, marginMm, marginMm),
                                       QPageLayout::Millimeter));
    // The page header and footer sit inside the margins, so painting starts at the paper's corner (after
    // the layout, which would reset it).
    printer->setFullPage(true);
}

int TQyxGridReport::pageCount(const TQyxGridSnapshot &snapshot, QPrinter *printer) const
{
    // Lays out against the printer's current page layout. The count matches what render prints
    // only after applyPageLayout has been applied to that printer.
    return printer ? int(layOut(*this, snapshot, printer).pages.size()) : 0;
}

void TQyxGridReport::render(const TQyxGridSnapshot &snapshot, QPrinter *printer) const
{
    if (!printer)
        return;
    applyPageLayout(printer);
    paint(*this, snapshot, printer);
}

bool TQyxGridReport::renderToPdf(const TQyxGridSnapshot &snapshot, const QString &fileName) const
{
    try {
        // HighResolution gives the printer its device resolution, which becomes the dpi used by
        // the layout.
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(fileName);
        applyPageLayout(&printer);
        return paint(*this, snapshot, &printer);
    } catch (...) {
        return false;
    }
}

void TQyxGridReport::preview(TQyxGrid *grid, QWidget *parent) const
{
    try {
        if (!grid)
            return;
        // The snapshot is taken once, so every repaint of the preview shows the same rows.
        const TQyxGridSnapshot snapshot = grid->snapshot();
        QPrinter printer(QPrinter::HighResolution);
        applyPageLayout(&printer);
        QPrintPreviewDialog dialog(&printer, parent);
        dialog.setWindowState(Qt::WindowMaximized);
        // Paints on the printer as the preview has it, so a paper or orientation the user picks there stays.
        QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                         [this, &snapshot](QPrinter *target) { paint(*this, snapshot, target); });
        // exec blocks until the dialog closes, so the lambda's reference to the local snapshot
        // stays valid for every paintRequested call.
        dialog.exec();
    } catch (...) {
    }
}

bool TQyxGridReport::print(TQyxGrid *grid) const
{
    try {
        if (!grid)
            return false;
        const QPrinterInfo info = QPrinterInfo::defaultPrinter();
        // Returns false when there is no default printer; no dialog is shown.
        if (info.isNull())
            return false;
        QPrinter printer(info, QPrinter::HighResolution);
        applyPageLayout(&printer);
        return paint(*this, grid->snapshot(), &printer);
    } catch (...) {
        return false;
    }
}

QString TQyxGridReport::expand(const QString &text, int page, int pages)
{
    QString result = text;
    // Placeholders are replaced only when a bracket is present, which also avoids reading the
    // clock. For example, "[Page #] / [Total Pages]" with page 2 of 5 becomes "2 / 5"; dates are
    // written as dd-MM-yyyy and times as HH:mm.
    if (result.contains(QLatin1Char('['))) {
        const QDateTime now = QDateTime::currentDateTime();
        const QString date = now.date().toString(QStringLiteral("dd-MM-yyyy"));
        const QString time = now.time().toString(QStringLiteral("HH:mm"));
        result.replace(QLatin1String("[Page #]"), QString::number(page));
        result.replace(QLatin1String("[Total Pages]"), QString::number(pages));
        result.replace(QLatin1String("[Date & Time Printed]"), date + QLatin1Char(' ') + time);
        result.replace(QLatin1String("[Date Printed]"), date);
        result.replace(QLatin1String("[Time Printed]"), time);
    }
    return result;
}
