/*
 * Lays out a sold-supply report grouped by the lot in PARTIJ. The member m_stock carries a running
 * stock through the group: the group header's afterPrint sets it to the delivered count, each
 * detail's afterPrint subtracts the count sold, and the group footer prints the remainder and then
 * resets it. For example, 100 delivered with sales of 30 and 25 prints 45. The lambdas capture
 * this, so they refer to this object's m_stock; a copy would keep pointing at the original.
 */
#include "printing/frmsupplysoldnota.h"

#include "kit/clientdataset.h"
#include "printing/reporttext.h"

using ReportText::arial;

namespace {

TQyxReportElement::Value field(const QString &name)
{
    return [name](const TQyxReportContext &c) {
        return c.data ? ReportText::display(c.data->fieldByName(name).value()) : QString();
    };
}

} // namespace

TfrmSupplySoldNota::TfrmSupplySoldNota()
{
    m_report.title = QStringLiteral("Rapport Verkochte Aanvoer");

    TQyxReportBand &header = m_report.pageHeader;
    header.heightMm = 9.5;
    header.lineBelow = true;
    header.addText(QStringLiteral("lblTitel"), 2.1, 2.1, QStringLiteral("VERKOCHTE AANVOER"),
                   arial(15.75, true));

    const QFont caption = arial(10, true);
    const QFont value = arial(10);
    TQyxReportBand &group = m_report.groupHeader;
    group.heightMm = 21.7;
    struct Column {
        const char *caption;
        const char *field;
        double x;
        double width; // 0: left-aligned at x
    };
    // A width of 0 means left-aligned at x; a positive width centres the caption and the value
    // within it.
    const Column lotColumns[] = {
        {"Partij", "PARTIJ", 2.1, 0},          {"Leverdatum", "LEVERDATUM", 16.9, 0},
        {"Hallocatie", "HALLOCATIE", 40.2, 0}, {"Aantal geleverd", "AANTALGELEVERD", 59.3, 0},
        {"Cultivar", "CULTIVAR", 86.8, 32.0},  {"Maat", "MAAT", 120.7, 17.2},
        {"Inhoud", "INHOUD", 139.7, 15.1},     {"Leverancier", "LEVERANCIER", 156.6, 32.0},
    };
    for (const Column &c : lotColumns) {
        const Qt::Alignment align = c.width > 0 ? Qt::AlignHCenter : Qt::AlignLeft;
        const QString name = QString::fromLatin1(c.field);
        group.addText(QStringLiteral("lblTxt") + name, c.x, 2.1, QString::fromLatin1(c.caption), caption,
                      c.width, align);
        // The value sits 5 mm below its caption at the same x, width and alignment, so the two
        // stay lined up.
        group.addValue(name, c.x, 7.1, field(name), value, c.width, align);
    }
    // The detail's captions, so that they come again with the header on a new page.
    group.addText(QStringLiteral("lblTxtVerkoopdatum"), 2.1, 16.9, QStringLiteral("Verkoopdatum"), caption);
    group.addText(QStringLiteral("lblTxtKoper"), 29.6, 16.9, QStringLiteral("Koper"), caption, 27.8,
                  Qt::AlignHCenter);
    group.addText(QStringLiteral("lblTxtVrachtbrief"), 61.4, 16.9, QStringLiteral("Vrachtbrief Nr."),
                  caption);
    group.addText(QStringLiteral("lblTxtAantalVerkocht"), 103.7, 16.9, QStringLiteral("Aantal Verkocht"),
                  caption);
    group.addText(QStringLiteral("lblTxtVoorraad"), 141.8, 16.9, QStringLiteral("Voorraad"), caption, 23.5,
                  Qt::AlignHCenter);
    // A group starts wherever the PARTIJ text changes.
    m_report.groupKey = [](const TQyxReportContext &c) { return QVariant(c.text(QStringLiteral("PARTIJ"))); };
    group.afterPrint = [this](const TQyxReportContext &c) {
        // The stock for the group starts from the delivered count each time a group header prints.
        m_stock = c.number(QStringLiteral("AANTALGELEVERD"));
    };

    // The centred values share the width of their captions above them.
    TQyxReportBand &detail = m_report.detail;
    detail.heightMm = 5.6;
    detail.addValue(QStringLiteral("VERKOOPDATUM"), 2.1, 0.8, field(QStringLiteral("VERKOOPDATUM")), value);
    detail.addValue(QStringLiteral("Koper"), 29.6, 0.8, field(QStringLiteral("Koper")), value, 27.8,
                    Qt::AlignHCenter);
    detail.addValue(QStringLiteral("VRACHTBRIEF"), 61.4, 0.8, field(QStringLiteral("VRACHTBRIEF")), value,
                    26.0, Qt::AlignHCenter);
    detail.addValue(QStringLiteral("AANTALGEKOCHT"), 103.7, 0.8, field(QStringLiteral("AANTALGEKOCHT")),
                    value, 27.0, Qt::AlignHCenter);
    detail.beforePrint = [](const TQyxReportContext &c) {
        // Rows with no positive sold count are not printed; subtracting zero for them would not
        // change the stock anyway.
        return c.number(QStringLiteral("AANTALGEKOCHT")) > 0;
    };
    detail.afterPrint = [this](const TQyxReportContext &c) {
        // This runs after each printed detail, so by the time the footer prints, m_stock holds
        // delivered minus everything sold in the group.
        m_stock -= c.number(QStringLiteral("AANTALGEKOCHT"));
    };

    TQyxReportBand &footer = m_report.groupFooter;
    footer.heightMm = 5.6;
    footer.lineBelow = true;
    footer.addValue(
        QStringLiteral("lblVoorraad"), 141.8, 0.8,
        [this](const TQyxReportContext &) { return QString::number(qRound64(m_stock)); }, value, 23.5,
        Qt::AlignHCenter);
    // The reset runs after the footer has used the value, so no stock carries into the next group.
    footer.afterPrint = [this](const TQyxReportContext &) { m_stock = 0; };

    TQyxReportBand &pageFooter = m_report.pageFooter;
    pageFooter.heightMm = 5.8;
    pageFooter.lineAbove = true;
    pageFooter.addText(QStringLiteral("lblTxtTijdstip"), 4.2, 0.8, QStringLiteral("Tijdstip afdrukken"),
                       value);
    pageFooter.addValue(
        QStringLiteral("lblTijdstip"), 38.1, 0.8,
        [](const TQyxReportContext &c) { return c.printed.toString(QStringLiteral("dd-MM-yyyy hh:mm:ss")); },
        value);
    pageFooter.addText(QStringLiteral("lblTxtPagina"), 150.3, 0.8, QStringLiteral("Pagina"), value);
    pageFooter.addValue(
        QStringLiteral("lblPagina"), 165.1, 0.8,
        [](const TQyxReportContext &c) { return QString::number(c.page); }, value);
}

void TfrmSupplySoldNota::Preview(const kit::ClientDataSet &data, QWidget *parent)
{
    m_report.preview(&data, parent, QStringLiteral("Rapport Verkochte Aanvoer"));
}

bool TfrmSupplySoldNota::PrintToPdf(const QString &fileName, const kit::ClientDataSet &data)
{
    return m_report.renderToPdf(fileName, &data);
}
