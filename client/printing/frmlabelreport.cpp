/*
 * Builds one detail band holding eight label layouts placed on a two-column grid, each element
 * named by a base name plus its label number 1..8. setText and Text find elements by that name, so
 * ClearLabelSheet and FillLabel work only on element texts and never on layout. Labels 2 to 8 get
 * their fixed captions by copying label 1's when they are filled, which is why clearing empties
 * theirs but keeps label 1's. The sheet is printed without a data set, from the texts as they
 * stand.
 */
#include "printing/frmlabelreport.h"

#include "printing/code39.h"
#include "printing/reporttext.h"

#include <QPainter>

namespace {

// The fixed captions and their rows, in millimetres from the label's origin; values start at x 21.2.
struct Caption {
    const char *caption;
    const char *value;
    const char *text;
    double y;
    double points;
};
// Each caption and its value share a row and a font size; the caption names and value names must
// stay unique per label, because lookups take the first match.
const Caption Captions[] = {
    {"lblTxtGewas", "lblGewas", "Gewas:", 21.2, 12},
    {"lblTxtCultivar", "lblCultivar", "Cultivar:", 26.5, 12},
    {"lblTxtMaat", "lblMaat", "Maat:", 31.8, 12},
    {"lblTxtInhoud", "lblFust", "Inhoud:", 37.0, 12},
    {"lblTxtKwekerNr", "lblKwekerBkd", "Kweker nr.", 43.9, 9.75},
    {"lblTxtNaam", "lblNaam", "Naam.", 48.2, 9.75},
    {"lblTxtAdres", "lblAdres", "Adres.", 52.4, 9.75},
    {"lblTxtBKDRegNr", "lblBKDNr", "BKD reg. nr.", 56.6, 9.75},
};
const char QualityCaption[] = "lblTxtEGKwaliteit";
const char QualityText[] = "EG - KWALITEIT / EG-PLANTENPASPOORT, NL / BKD-/NAKT";
const double ValueX = 21.2;

const double ColumnX[] = {1.1, 102.7};
// RowY is indexed by (label − 1) / 2, so it needs one entry per row of two labels.
const double RowY[] = {0, 67.7, 135.5, 207.4}; // the last row sits 4.2 mm lower than the regular spacing

// Appends the label number without a separator: "lblPartij" and 3 give "lblPartij3".
QString name(const char *base, int label)
{
    return QString::fromLatin1(base) + QString::number(label);
}

} // namespace

TfrmLabelReport::TfrmLabelReport()
{
    m_report.title = QStringLiteral("LABELS");
    TQyxReportBand &band = m_report.detail;
    band.heightMm = 278.1;
    for (int label = 1; label <= LabelCount; ++label) {
        const int column = (label - 1) % 2;
        // For example, label 5 has column 0 and row index 2, giving an origin of (1.1, 135.5),
        // while label 8 has column 1 and row 3, giving (102.7, 207.4).
        const QPointF origin(ColumnX[column], RowY[(label - 1) / 2]);
        const auto at = [&origin](double x, double y) { return origin + QPointF(x, y); };

        // The bars take the place of the 48-point barcode font: 12 mm high, ending before the lot number.
        TQyxReportElement barcode;
        barcode.kind = TQyxReportElement::Custom;
        barcode.name = name("lblBarcode", label);
        barcode.mm = QRectF(at(0, 6.3), QSizeF(46, 12));
        barcode.paint = [](QPainter &painter, const QRectF &target, const QString &text,
                           const TQyxReportContext &) {
            QString data = text;
            // A lone "*" matches both tests, so the size check keeps it from being cut to an empty
            // string.
            if (data.startsWith(u'*') && data.endsWith(u'*') && data.size() >= 2)
                data = data.mid(1, data.size() - 2); // the encoding adds the start and stop characters
            // The target spans 46 mm, so width / 46 is device units per millimetre; the cap is
            // therefore 0.5 mm per narrow bar.
            PaintCode39(painter, target, data, target.width() / 46 * 0.5);
        };
        band.elements << barcode;

        // The lot number and certificate start at a column-dependent x.
        const double lotX = column == 0 ? 48.7 : 47.6;
        QPointF p = at(lotX, 4.5);
        band.addText(name("lblPartij", label), p.x(), p.y(), QString(),
                     ReportText::font(QStringLiteral("Arial Narrow"), 30));
        p = at(lotX, 15.1);
        band.addText(name("lblCertificaat", label), p.x(), p.y(), QString(), ReportText::arial(9.75));
        for (const Caption &c : Captions) {
            const QFont f = ReportText::arial(c.points);
            p = at(0, c.y);
            band.addText(name(c.caption, label), p.x(), p.y(), QString::fromLatin1(c.text), f);
            p = at(ValueX, c.y);
            band.addText(name(c.value, label), p.x(), p.y(), QString(), f);
        }
        p = at(4.2, 62.7);
        band.addText(name(QualityCaption, label), p.x(), p.y(), QString::fromLatin1(QualityText),
                     ReportText::arial(8.25));
    }
}

// Unknown names are ignored, so a misspelt name changes nothing silently.
void TfrmLabelReport::setText(const QString &elementName, const QString &text)
{
    if (TQyxReportElement *e = m_report.detail.element(elementName))
        e->text = text;
}

// A linear search that returns the first element with the name.
QString TfrmLabelReport::Text(const QString &elementName) const
{
    for (const TQyxReportElement &e : m_report.detail.elements)
        if (e.name == elementName)
            return e.text;
    return {};
}

void TfrmLabelReport::ClearLabelSheet()
{
    for (int label = 1; label <= LabelCount; ++label) {
        // With the barcode text empty, PaintCode39 gets no data and draws nothing.
        for (const char *value : {"lblBarcode", "lblPartij", "lblCertificaat"})
            setText(name(value, label), QString());
        for (const Caption &c : Captions) {
            setText(name(c.value, label), QString());
            if (label > 1)
                setText(name(c.caption, label), QString());
        }
        if (label > 1)
            setText(name(QualityCaption, label), QString());
    }
}

void TfrmLabelReport::FillLabel(int label, const TLabelValues &v)
{
    // Numbers outside 1..8 are ignored without any change.
    if (label < 1 || label > LabelCount)
        return;
    const QString lot = v.Partij.trimmed();
    setText(name("lblBarcode", label), u'*' + lot + u'*');
    setText(name("lblPartij", label), lot);
    setText(name("lblCertificaat", label), QStringLiteral("CERT. NR. ") + v.CertificaatNr.trimmed());
    setText(name("lblGewas", label), v.Gewas.trimmed());
    setText(name("lblCultivar", label), v.Cultivar.trimmed());
    setText(name("lblMaat", label), v.Maat.trimmed());
    setText(name("lblFust", label), v.Emballage.trimmed() + QStringLiteral("  -  ") + v.FustInhoud.trimmed());
    setText(name("lblKwekerBkd", label), v.KwekerNr.trimmed());
    setText(name("lblNaam", label), v.Naam.trimmed());
    setText(name("lblAdres", label), v.Adres.trimmed());
    setText(name("lblBKDNr", label), v.BKDNr.trimmed());
    if (label == 1)
        return;
    for (const Caption &c : Captions)
        setText(name(c.caption, label), Text(name(c.caption, 1)));
    setText(name(QualityCaption, label), Text(name(QualityCaption, 1)));
}

bool TfrmLabelReport::PrintSheet() const
{
    // No data set is passed; the sheet prints from the element texts that were set.
    return m_report.print(nullptr);
}

bool TfrmLabelReport::PrintSheetToPdf(const QString &fileName) const
{
    return m_report.renderToPdf(fileName, nullptr);
}
