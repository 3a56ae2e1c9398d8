#pragma once

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPageLayout>
#include <QPageSize>
#include <QRectF>
#include <QString>

#include <functional>

class QPagedPaintDevice;
class QPainter;
class QWidget;

namespace kit {
class ClientDataSet;
}

// What a band's hooks and an element's value see while the report is laid out.
struct TQyxReportContext {
    const kit::ClientDataSet *data = nullptr; // on the record being printed; null for a report without data
    int page = 0;                             // from 1
    int record = 0;                           // detail bands printed so far, this one included
    QDateTime printed;                        // when the layout started

    // Text of a field of the current record (empty without data).
    QString text(const QString &field) const;
    double number(const QString &field) const;
    // Sums of a numeric field over the detail bands printed on this page, or since the group header.
    double pageSum(const QString &field) const { return pageSums.value(field.toLower()); }
    double groupSum(const QString &field) const { return groupSums.value(field.toLower()); }

    QHash<QString, double> pageSums;
    QHash<QString, double> groupSums;
};

// One thing printed in a band, placed in millimetres from the band's top left.
struct TQyxReportElement {
    enum Kind { Text, Line, Rectangle, Image, Custom };
    using Value = std::function<QString(const TQyxReportContext &)>;
    // Paints the element's text (or value) its own way into its rectangle in device units.
    using Painter =
        std::function<void(QPainter &, const QRectF &, const QString &, const TQyxReportContext &)>;

    Kind kind = Text;
    QString name;
    QRectF mm;  // width 0: as wide as its text; height 0: one line of its font
    QFont font; // point sizes print at their size on paper
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignTop;
    QString text;  // fixed text, used when value is not set
    Value value;   // computed text
    QImage image;  // Image: scaled into mm
    Painter paint; // Custom
    QColor color = Qt::black;
    bool visible = true;
};

// A horizontal strip of the page: its elements, optional lines on its sides and a background.
struct TQyxReportBand {
    double heightMm = 0;
    QList<TQyxReportElement> elements;
    bool lineAbove = false;
    bool lineBelow = false;
    bool lineLeft = false;
    bool lineRight = false;
    std::function<QColor(const TQyxReportContext &)> background;
    // False: the band is left out for this record.
    std::function<bool(const TQyxReportContext &)> beforePrint;
    std::function<void(const TQyxReportContext &)> afterPrint;

    bool isEmpty() const { return heightMm <= 0; }
    TQyxReportElement &addText(const QString &name, double x, double y, const QString &text,
                               const QFont &font, double width = 0, Qt::Alignment alignment = Qt::AlignLeft);
    TQyxReportElement &addValue(const QString &name, double x, double y, TQyxReportElement::Value value,
                                const QFont &font, double width = 0, Qt::Alignment alignment = Qt::AlignLeft);
    TQyxReportElement &addField(const QString &field, double x, double y, const QFont &font, double width = 0,
                                Qt::Alignment alignment = Qt::AlignLeft);
    TQyxReportElement *element(const QString &name);
};

// A banded report: page header, group header, detail, group footer and page footer over the records of a data
// set, laid out in millimetres on A4 (or any page), shown in a print preview, printed or written as PDF.
// Without a data set the detail band prints once.
class TQyxReport {
public:
    QString title; // the print job's name
    QPageSize::PageSizeId paper = QPageSize::A4;
    QPageLayout::Orientation orientation = QPageLayout::Portrait;
    double marginMm = 10;
    bool pageFrame = false; // a rectangle around the printable area

    TQyxReportBand pageHeader;  // sees the first record of its page
    TQyxReportBand groupHeader; // printed when groupKey changes, and again at the top of each new page
    TQyxReportBand detail;
    TQyxReportBand groupFooter;
    TQyxReportBand pageFooter; // at the foot of every page
    std::function<QVariant(const TQyxReportContext &)> groupKey;

    // Lays the records out on the device (after setting its page layout) and returns the number of pages.
    // The data set's cursor is restored afterwards.
    int render(QPagedPaintDevice *device, const kit::ClientDataSet *data) const;
    bool renderToPdf(const QString &fileName, const kit::ClientDataSet *data) const;
    // Modal print preview; the user prints from it.
    void preview(const kit::ClientDataSet *data, QWidget *parent, const QString &caption) const;
    // Straight to the default printer without a dialog; false when there is none or printing failed.
    bool print(const kit::ClientDataSet *data) const;

    QPageLayout pageLayout() const;
};
