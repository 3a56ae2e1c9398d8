/*
 * Lays a banded report out on any paged paint device, measuring in millimetres and scaling to
 * device units. render walks the data set from its first record with controls disabled, and opens
 * and closes groups as groupKey changes. It hands each band to a Layout object, which tracks the
 * vertical position, page breaks, page numbers and the running page and group sums. renderToPdf,
 * preview and print each prepare a device and call render, which puts the data set's cursor back
 * afterwards, even when a hook throws.
 */
#include "toolkit/qyxreport.h"

#include "kit/clientdataset.h"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>

// Reads the field of whatever record the cursor is on, so hooks see the record being laid out.
QString TQyxReportContext::text(const QString &field) const
{
    return data ? data->fieldByName(field).asString() : QString();
}

double TQyxReportContext::number(const QString &field) const
{
    return data ? data->fieldByName(field).asFloat() : 0.0;
}

// The element starts as text with height 0, meaning one line of its font. AlignTop is always
// added, so the text hangs from its y. The returned reference points into elements and stays valid
// only until that list changes.
TQyxReportElement &TQyxReportBand::addText(const QString &name, double x, double y, const QString &text,
                                           const QFont &font, double width, Qt::Alignment alignment)
{
    TQyxReportElement element;
    element.name = name;
    element.mm = QRectF(x, y, width, 0);
    element.font = font;
    element.text = text;
    element.alignment = alignment | Qt::AlignTop;
    elements << element;
    return elements.last();
}

TQyxReportElement &TQyxReportBand::addValue(const QString &name, double x, double y,
                                            TQyxReportElement::Value value, const QFont &font, double width,
                                            Qt::Alignment alignment)
{
    TQyxReportElement &element = addText(name, x, y, QString(), font, width, alignment);
    element.value = std::move(value);
    return element;
}

TQyxReportElement &TQyxReportBand::addField(const QString &field, double x, double y, const QFont &font,
                                            double width, Qt::Alignment alignment)
{
    // The element is named after its field and reads the field's text each time it is printed.
    return addValue(
        field, x, y, [field](const TQyxReportContext &c) { return c.text(field); }, font, width, alignment);
}

TQyxReportElement *TQyxReportBand::element(const QString &name)
{
    for (TQyxReportElement &e : elements)
        if (e.name == name)
            return &e;
    return nullptr;
}

namespace {

// One layout run: the painter, the position on the page and the running sums.
class Layout {
public:
    // m_dotsPerMm converts millimetres to device units; at 600 dpi it is about 23.6. m_pageMm is
    // the area inside the margins, e.g. 190 × 277 mm on portrait A4 with 10 mm margins.
    Layout(const TQyxReport &report, QPagedPaintDevice *device, QPainter &painter)
        : m_report(report), m_device(device), m_painter(painter), m_dotsPerMm(device->logicalDpiX() / 25.4),
          m_pageMm(report.pageLayout().paintRect(QPageLayout::Millimeter).size())
    {
        m_context.printed = QDateTime::currentDateTime();
    }

    TQyxReportContext &context() { return m_context; }

    void startPage()
    {
        // The device already holds the first page, so only later pages need newPage.
        if (m_context.page > 0)
            m_device->newPage();
        ++m_context.page;
        m_context.pageSums.clear();
        m_y = 0;
        if (m_report.pageFrame) {
            m_painter.setPen(pen());
            m_painter.drawRect(rect(QRectF(QPointF(0, 0), m_pageMm)));
        }
        print(m_report.pageHeader);
        // Bands above m_top repeat on every page; makeRoom never breaks before a band that starts
        // there.
        m_top = m_y;
    }

    void finishPage()
    {
        const TQyxReportBand &footer = m_report.pageFooter;
        if (!footer.isEmpty()) {
            // The footer is anchored to the bottom of the printable area, wherever the last band
            // ended.
            m_y = m_pageMm.height() - footer.heightMm;
            print(footer);
        }
    }

    // Starts a new page when the band does not fit above the page footer. The group header comes again at
    // the top of the new page while a group is open.
    void makeRoom(double heightMm, bool groupOpen)
    {
        // A band taller than the page prints at its top rather than on endless new pages.
        if (m_y + heightMm <= m_pageMm.height() - m_report.pageFooter.heightMm + 1e-6 || m_y <= m_top)
            return;
        // Example: on a 277 mm page with a 10 mm footer, an 8 mm band at y 260 would end at 268,
        // past 267, so a new page starts.
        finishPage();
        startPage();
        if (groupOpen)
            print(m_report.groupHeader, Hooks::None);
        m_top = m_y;
    }

    // A repeated group header prints without its hooks: they belong to the start of the group.
    enum class Hooks { All, AfterOnly, None };
    bool print(const TQyxReportBand &band, Hooks hooks = Hooks::All)
    {
        // Returns false when the band has no height or beforePrint turns the record down. Nothing
        // is drawn then and m_y stays where it was.
        if (band.isEmpty() || (hooks == Hooks::All && band.beforePrint && !band.beforePrint(m_context)))
            return false;
        const QRectF area(0, m_y, m_pageMm.width(), band.heightMm);
        // An invalid colour from the hook means no fill for this record.
        if (band.background) {
            const QColor colour = band.background(m_context);
            if (colour.isValid())
                m_painter.fillRect(rect(area), colour);
        }
        for (const TQyxReportElement &element : band.elements)
            if (element.visible)
                paint(element, area.topLeft());
        // The side lines are drawn after the elements, so they lie over them.
        m_painter.setPen(pen());
        if (band.lineAbove)
            m_painter.drawLine(point(area.topLeft()), point(area.topRight()));
        if (band.lineBelow)
            m_painter.drawLine(point(area.bottomLeft()), point(area.bottomRight()));
        if (band.lineLeft)
            m_painter.drawLine(point(area.topLeft()), point(area.bottomLeft()));
        if (band.lineRight)
            m_painter.drawLine(point(area.topRight()), point(area.bottomRight()));
        m_y += band.heightMm;
        if (hooks != Hooks::None && band.afterPrint)
            band.afterPrint(m_context);
        return true;
    }

private:
    QPen pen() const { return QPen(Qt::black, qMax(1.0, 0.2 * m_dotsPerMm)); }
    QPointF point(QPointF mm) const { return mm * m_dotsPerMm; }
    QRectF rect(const QRectF &mm) const
    {
        return QRectF(mm.topLeft() * m_dotsPerMm, mm.size() * m_dotsPerMm);
    }

    void paint(const TQyxReportElement &element, QPointF origin)
    {
        QRectF mm = element.mm.translated(origin);
        switch (element.kind) {
        case TQyxReportElement::Text: {
            const QString text = element.value ? element.value(m_context) : element.text;
            if (text.isEmpty())
                return;
            m_painter.setFont(element.font);
            m_painter.setPen(element.color);
            // The metrics are taken for the device, so a point size measures as it will print.
            const QFontMetricsF metrics(element.font, m_device);
            QRectF target = rect(mm);
            if (target.height() <= 0)
                target.setHeight(metrics.height());
            // With width 0 the box is exactly as wide as the text measures, and the text is not
            // clipped.
            if (target.width() <= 0) {
                m_painter.drawText(
                    QRectF(target.topLeft(), QSizeF(metrics.horizontalAdvance(text) + 1, target.height())),
                    Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, text);
                return;
            }
            m_painter.save();
            // The clip is the element's box plus the font's descent, so descenders on the last
            // line still show while anything past the box is cut.
            m_painter.setClipRect(target.adjusted(0, 0, 0, metrics.descent()));
            m_painter.drawText(target, int(element.alignment) | Qt::TextDontClip, text);
            m_painter.restore();
            return;
        }
        case TQyxReportElement::Line:
            m_painter.setPen(QPen(element.color, qMax(1.0, 0.2 * m_dotsPerMm)));
            m_painter.drawLine(point(mm.topLeft()), point(mm.topRight()));
            return;
        case TQyxReportElement::Rectangle:
            m_painter.setPen(QPen(element.color, qMax(1.0, 0.2 * m_dotsPerMm)));
            m_painter.setBrush(Qt::NoBrush);
            m_painter.drawRect(rect(mm));
            return;
        case TQyxReportElement::Image:
            if (!element.image.isNull())
                m_painter.drawImage(rect(mm), element.image);
            return;
        case TQyxReportElement::Custom:
            if (element.paint) {
                m_painter.save();
                element.paint(m_painter, rect(mm), element.value ? element.value(m_context) : element.text,
                              m_context);
                m_painter.restore();
            }
            return;
        }
    }

    const TQyxReport &m_report;
    QPagedPaintDevice *m_device;
    QPainter &m_painter;
    double m_dotsPerMm;
    QSizeF m_pageMm;
    double m_y = 0;
    double m_top = 0; // below the page header and a repeated group header
    TQyxReportContext m_context;
};

// Adds the current record's numeric fields under their lower-cased names, the form that pageSum
// and groupSum look up. Fields of other types are skipped.
void addSums(QHash<QString, double> &sums, const kit::ClientDataSet &data)
{
    for (int column = 0; column < data.fieldCount(); ++column) {
        const kit::Field field = data.field(column);
        switch (field.type()) {
        case kit::FieldType::Integer:
        case kit::FieldType::Float:
        case kit::FieldType::AutoInc:
            sums[field.name().toLower()] += field.asFloat();
            break;
        default:
            break;
        }
    }
}

} // namespace

QPageLayout TQyxReport::pageLayout() const
{
    return QPageLayout(QPageSize(paper), orientation, QMarginsF(marginMm, marginMm, marginMm, marginMm),
                       QPageLayout::Millimeter);
}

int TQyxReport::render(QPagedPaintDevice *device, const kit::ClientDataSet *data) const
{
    device->setPageLayout(pageLayout());
    QPainter painter(device);
    Layout layout(*this, device, painter);
    TQyxReportContext &context = layout.context();

    // Without data, the detail band prints once; the record count is taken back if the band is
    // left out.
    if (!data) {
        layout.startPage();
        layout.makeRoom(detail.heightMm, false);
        ++context.record;
        if (!layout.print(detail))
            --context.record;
        layout.finishPage();
        return context.page;
    }

    // The cursor comes back and the controls come on again also when a hook throws.
    auto &set = const_cast<kit::ClientDataSet &>(*data);
    // Its destructor runs on every way out of render, including an exception from a hook. Only a
    // positive record number is set back.
    struct Restore {
        kit::ClientDataSet &set;
        const int keep;
        ~Restore()
        {
            if (keep > 0)
                set.setRecNo(keep);
            set.enableControls();
        }
    } restore{set, set.recNo()};
    set.disableControls();
    context.data = data;
    // The first page header shows the first record, as every later one shows the first of its page.
    set.first();
    layout.startPage();
    bool groupOpen = false;
    QVariant key;
    for (; !set.eof(); set.next()) {
        if (groupKey) {
            const QVariant next = groupKey(context);
            if (!groupOpen || next != key) {
                if (groupOpen) {
                    // The group footer prints with the cursor on the closing group's last record,
                    // then the cursor returns to the record that opens the new group.
                    set.prior();
                    layout.makeRoom(groupFooter.heightMm, true);
                    layout.print(groupFooter);
                    set.next();
                }
                key = next;
                groupOpen = true;
                context.groupSums.clear();
                // Room is asked for the header and one detail band together, so a header is never
                // left alone at the foot of a page.
                layout.makeRoom(groupHeader.heightMm + detail.heightMm, false);
                layout.print(groupHeader);
            }
        }
        // A record turned down here causes no page break. Its detail is then printed without
        // asking beforePrint again.
        if (detail.beforePrint && !detail.beforePrint(context))
            continue;
        layout.makeRoom(detail.heightMm, groupOpen);
        ++context.record;
        layout.print(detail, Layout::Hooks::AfterOnly); // beforePrint was asked above, before making room
        // Sums are added after the band prints. The detail's own elements and afterPrint see
        // totals without their own row, while later bands and the footers include it.
        addSums(context.pageSums, set);
        addSums(context.groupSums, set);
    }
    if (groupOpen) {
        // The cursor is at eof here; last puts the final group's footer on its last record.
        set.last();
        layout.makeRoom(groupFooter.heightMm, true);
        layout.print(groupFooter);
    }
    layout.finishPage();
    return context.page;
}

bool TQyxReport::renderToPdf(const QString &fileName, const kit::ClientDataSet *data) const
{
    QPdfWriter writer(fileName);
    writer.setTitle(title);
    writer.setResolution(600);
    render(&writer, data);
    // The painter in render has ended by this point, so the file is complete; an empty or missing
    // file counts as failure.
    return QFileInfo(fileName).size() > 0;
}

void TQyxReport::preview(const kit::ClientDataSet *data, QWidget *parent, const QString &caption) const
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(title);
    printer.setPageLayout(pageLayout());
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle(caption);
    // The preview asks for pages whenever it redraws, so render may run several times; data must
    // stay valid until exec returns.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [this, data](QPrinter *target) { render(target, data); });
    dialog.exec();
}

bool TQyxReport::print(const kit::ClientDataSet *data) const
{
    const QPrinterInfo standard = QPrinterInfo::defaultPrinter();
    if (standard.isNull())
        return false;
    QPrinter printer(standard, QPrinter::HighResolution);
    printer.setDocName(title);
    render(&printer, data);
    // Any printer state other than Error or Aborted counts as success.
    return printer.printerState() != QPrinter::Error && printer.printerState() != QPrinter::Aborted;
}
