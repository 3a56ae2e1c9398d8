/*
 * Lays out the supply-note report once, in the constructor, as three bands of positioned elements
 * in millimetres: a page header for the auction house, the legend and the grower, a two-line
 * detail per lot, and a page footer with the box total. Fixed texts are stored directly, while
 * data-bound elements hold lambdas that read fields from the render context when the report is
 * drawn. The same layout can therefore be previewed or written to PDF for any data set.
 * AuctionHouseFromSettings builds the TAuctionHouse that the constructor consumes.
 */
#include "printing/frmaanvoernota.h"

#include "kit/clientdataset.h"
#include "platform/apppaths.h"
#include "printing/reporttext.h"

#include <QFileInfo>

using ReportText::arial;

namespace {

// The name is captured by value, so the lambda stays valid after the constructor returns. Without
// a data set in the context it yields an empty string.
TQyxReportElement::Value field(const QString &name)
{
    return [name](const TQyxReportContext &c) {
        return c.data ? ReportText::display(c.data->fieldByName(name).value()) : QString();
    };
}

// Two fields joined by a space, as the grower block shows name, address and place.
TQyxReportElement::Value joined(const QString &first, const QString &second)
{
    // Each part is trimmed and so is the whole, so a missing part leaves no stray space: "J." and
    // "Jansen" give "J. Jansen", while "" and "Jansen" give "Jansen".
    return [first, second](const TQyxReportContext &c) {
        return (c.text(first).trimmed() + u' ' + c.text(second).trimmed()).trimmed();
    };
}

// The returned reference points into band.elements, and appending more elements can move them, so
// it must be used before the next element is added.
TQyxReportElement &addRectangle(TQyxReportBand &band, const QString &name, const QRectF &mm)
{
    TQyxReportElement element;
    element.kind = TQyxReportElement::Rectangle;
    element.name = name;
    element.mm = mm;
    band.elements << element;
    return band.elements.last();
}

// The left, right and bottom lines are always set; only the top line depends on the flag.
void frame(TQyxReportBand &band, bool above)
{
    band.lineAbove = above;
    band.lineBelow = band.lineLeft = band.lineRight = true;
}

// With 17 lines from y 10.6, the last line starts at 10.6 + 16 × 3.0 = 58.6 mm, inside the legend
// box, which ends at 9.5 + 52.9 = 62.4 mm.
const double LegendLineMm = 3.0; // 17 lines of 6.75 points in the 52.9 mm box

} // namespace

// Seventeen entries, one per printed row; their order sets the vertical position of each code.
QStringList TfrmAanvoerNota::LegendLeft()
{
    return {
        QStringLiteral("17 Kwekersrechtelijk beschermd"),
        QStringLiteral("18 Goed in huid"),
        QStringLiteral("19 Schoon en droog"),
        QStringLiteral("20 Schoon"),
        QStringLiteral("21 Van de klei"),
        QStringLiteral("22 Van het zand"),
        QStringLiteral("23 Van de zavel"),
        QStringLiteral("24 Goed beworteld"),
        QStringLiteral("26 Zonder pen"),
        QStringLiteral("30 Import"),
        QStringLiteral("33 Niet geschikt voor USA & Canada"),
        QStringLiteral("59 Preventief ontsmet"),
        QStringLiteral("85 Wortel dor & wind droog"),
        QStringLiteral("89 Eénjarig"),
        QStringLiteral("97 Gebloeid en ongebloeid"),
        QStringLiteral("115 Rond"),
        QStringLiteral("140 Gespoeld"),
    };
}

// Also seventeen rows, so both columns end on the same line. Two rows carry no code because they
// continue the row above them.
QStringList TfrmAanvoerNota::LegendRight()
{
    return {
        QStringLiteral("188 Schoon voor USA"),
        QStringLiteral("189 Geprepareerd"),
        QStringLiteral("238 Beste kwaliteit"),
        QStringLiteral("307 Gave bollen"),
        QStringLiteral("311 Gezond"),
        QStringLiteral("312 Goed in de huid met kl. vaste "),
        QStringLiteral("groeischeur"),
        QStringLiteral("355 Goed geschoond"),
        QStringLiteral("506 Enkelneuzen"),
        QStringLiteral("922 Meerjarig"),
        QStringLiteral("1059 Uitsl. bestand voor binnenlandse "),
        QStringLiteral("bloermprod. of droogverkoop"),
        QStringLiteral("1067 Alg. v.w. MVQ"),
        QStringLiteral("1090 Normaal in de huid met groei"),
        QStringLiteral("1091 Normaal in de huid met grote"),
        QStringLiteral("1092 Dubbelneus"),
        QStringLiteral("1093 Dubbelneus & rond"),
    };
}

TAuctionHouse AuctionHouseFromSettings(const std::function<QString(const QString &)> &setting)
{
    // Every named setting is split on "|", blank pieces are dropped and the rest are trimmed, in
    // the order of the names: "A| |B" followed by "C" gives A, B, C.
    const auto lines = [&setting](std::initializer_list<const char *> names) {
        QStringList found;
        for (const char *name : names)
            for (const QString &line : setting(QString::fromLatin1(name)).split(u'|'))
                if (!line.trimmed().isEmpty())
                    found << line.trimmed();
        return found;
    };
    TAuctionHouse house;
    house.addressLines = lines({"ADRES_KVZ", "LOCATIE_KVZ"});
    house.postalLines = lines({"POSTADRES_KVZ", "POSTLOCATIE_KVZ"});
    house.telephone = setting(QStringLiteral("TEL_KVZ")).trimmed();
    house.fax = setting(QStringLiteral("FAX_KVZ")).trimmed();
    house.deliveryLines = lines({"LEVERADRES_KVZ"});
    // Only a plain file name: the setting comes from the server and must not point elsewhere.
    const QString logo = setting(QStringLiteral("LOGO_KVZ")).trimmed();
    // A name equal to its own file-name part has no directory component. If the file is missing or
    // unreadable, the QImage stays null and the header leaves the logo out.
    if (!logo.isEmpty() && QFileInfo(logo).fileName() == logo)
        house.logo = QImage(AppPaths::filePath(logo));
    return house;
}

// Every value element is a lambda evaluated at render time, so nothing here depends on a data set.
TfrmAanvoerNota::TfrmAanvoerNota(const TAuctionHouse &house)
{
    m_report.title = QStringLiteral("AanvoerNota");
    m_report.orientation = QPageLayout::Landscape;
    m_report.pageFrame = true;

    TQyxReportBand &header = m_report.pageHeader;
    header.heightMm = 72.8;
    frame(header, true);

    if (!house.logo.isNull()) {
        TQyxReportElement logo;
        logo.kind = TQyxReportElement::Image;
        logo.name = QStringLiteral("imgLogo");
        logo.mm = QRectF(1.3, 1.3, 30.2, 7.4);
        logo.image = house.logo;
        header.elements << logo;
    }
    // Clipped to their columns so that a long line cannot run into the next one.
    const QFont small = arial(8.25);
    const double addressLineMm = 3.4;
    // Address lines are spaced 3.4 mm apart from y 1.3, so the third one sits at 1.3 + 2 × 3.4 =
    // 8.1 mm.
    for (int i = 0; i < house.addressLines.size(); ++i)
        header.addText(QStringLiteral("lblAdres%1").arg(i + 1), 39.2, 1.3 + i * addressLineMm,
                       house.addressLines.at(i), small, 30.5);
    // Telephone and fax are appended only when non-empty, so they take the next free rows below
    // the postal lines.
    QStringList postal = house.postalLines;
    if (!house.telephone.isEmpty())
        postal << QStringLiteral("Tel. ") + house.telephone;
    if (!house.fax.isEmpty())
        postal << QStringLiteral("Fax ") + house.fax;
    for (int i = 0; i < postal.size(); ++i)
        header.addText(QStringLiteral("lblPostadres%1").arg(i + 1), 70.4, 1.3 + i * addressLineMm,
                       postal.at(i), small, 41.0);
    const QFont delivery = arial(10, true);
    const double deliveryLineMm = 4.2;
    header.addText(QStringLiteral("lblTxtLeveradres"), 112.2, 1.3, QStringLiteral("Leveradres:"), delivery);
    // The caption takes the first row, so delivery line i sits one row lower, at 1.3 + (i + 1) ×
    // 4.2; the first line is at 5.5 mm.
    for (int i = 0; i < house.deliveryLines.size(); ++i)
        header.addText(QStringLiteral("lblLeveradres%1").arg(i + 1), 112.2, 1.3 + (i + 1) * deliveryLineMm,
                       house.deliveryLines.at(i), delivery, 41.5);

    header.addText(QStringLiteral("lblTitel"), 230.7, 2.1, QStringLiteral("AANVOERNOTA"), arial(15.75, true));

    addRectangle(header, QStringLiteral("shpLegenda"), QRectF(154.5, 9.5, 118.8, 52.9));
    const QFont legend = arial(6.75);
    const QStringList left = LegendLeft();
    const QStringList right = LegendRight();
    for (int i = 0; i < left.size(); ++i)
        header.addText(QStringLiteral("lblLegendaLinks%1").arg(i + 1), 158.8, 10.6 + i * LegendLineMm,
                       left.at(i), legend);
    for (int i = 0; i < right.size(); ++i)
        header.addText(QStringLiteral("lblLegendaRechts%1").arg(i + 1), 220.1, 10.6 + i * LegendLineMm,
                       right.at(i), legend);

    const QFont caption = arial(10, true);
    const QFont value = arial(10);
    struct Grower {
        const char *caption;
        TQyxReportElement::Value value;
    };
    const Grower grower[] = {
        {"BKD nr.", field(QStringLiteral("usrBKD"))},
        {"NAKT nr.", field(QStringLiteral("usrNAKT"))},
        {"Naam", joined(QStringLiteral("usrInitials"), QStringLiteral("usrName"))},
        {"Adres", joined(QStringLiteral("usrAddress"), QStringLiteral("usrHouseNumber"))},
        {"Woonplaats", joined(QStringLiteral("usrPostcode"), QStringLiteral("usrLocation"))},
        {"Telefoonnr.", field(QStringLiteral("usrTelnr"))},
    };
    const double growerY[] = {25.4, 31.8, 38.1, 44.5, 50.8, 57.1};
    // The bound of 6 matches both the grower array and growerY. Adding a row means extending both
    // arrays and this count together.
    for (int i = 0; i < 6; ++i) {
        header.addText(QStringLiteral("lblTxtKweker%1").arg(i + 1), 2.1, growerY[i],
                       QString::fromUtf8(grower[i].caption), caption);
        header.addValue(QStringLiteral("lblKweker%1").arg(i + 1), 27.5, growerY[i], grower[i].value, value,
                        125.0);
    }

    const QFont column = arial(12, true);
    header.addText(QStringLiteral("lblTxtCultivar"), 2.1, 64.8, QStringLiteral("Cultivar"), column);
    header.addText(QStringLiteral("lblTxtMaat"), 63.5, 64.8, QStringLiteral("Maat"), column);
    header.addText(QStringLiteral("lblTxtKlasse"), 95.2, 64.8, QStringLiteral("Klasse"), column);
    header.addText(QStringLiteral("lblTxtCertificaat"), 124.9, 64.8, QStringLiteral("Certificaat"), column);
    header.addText(QStringLiteral("lblTxtTypeFust"), 152.4, 64.8, QStringLiteral("Type fust"), column);
    // The right-aligned captions span up to a fixed right edge: 220.7 − 192.6 = 28.1 mm, so
    // "Aantal fust" ends at 220.7 mm.
    header.addText(QStringLiteral("lblTxtAantalFust"), 192.6, 64.8, QStringLiteral("Aantal fust"), column,
                   220.7 - 192.6, Qt::AlignRight);
    header.addText(QStringLiteral("lblTxtInhoudFust"), 224.4, 64.8, QStringLiteral("Inhoud fust"), column,
                   252.4 - 224.4, Qt::AlignRight);
    header.addText(QStringLiteral("lblTxtRest"), 260.4, 64.8, QStringLiteral("Rest"), column, 273.3 - 260.4,
                   Qt::AlignRight);

    TQyxReportBand &detail = m_report.detail;
    detail.heightMm = 12.7;
    detail.lineBelow = detail.lineLeft = detail.lineRight = true;
    struct Column {
        const char *field;
        double x, width;
        Qt::Alignment alignment;
    };
    // Each right-aligned value ends near its caption's right edge: splBoxes 192.9 + 27.8 = 220.7
    // mm, and splBoxContent 224.6 + 27.8 = 252.4 mm.
    const Column columns[] = {
        {"cltDescription", 2.1, 59.5, Qt::AlignLeft},   {"szeDescription", 63.5, 29.9, Qt::AlignLeft},
        {"cndDescription", 95.2, 27.8, Qt::AlignLeft},  {"splcertificaatnr", 124.9, 22.5, Qt::AlignLeft},
        {"embDescription", 152.4, 36.2, Qt::AlignLeft}, {"splBoxes", 192.9, 27.8, Qt::AlignRight},
        {"splBoxContent", 224.6, 27.8, Qt::AlignRight}, {"splRest", 255.1, 18.3, Qt::AlignRight},
    };
    for (const Column &c : columns) {
        const QString name = QString::fromLatin1(c.field);
        // The field name also serves as the element's name.
        detail.addValue(name, c.x, 0.8, field(name), value, c.width, c.alignment);
    }
    // The quality line is the detail's second row, below the cultivar at 6.1 mm and within the
    // 12.7 mm band height.
    detail.addValue(QStringLiteral("splquality"), 2.1, 6.1, field(QStringLiteral("splquality")), value, 59.5);
    // The engine counts the printed rows from 1 in every rendering, so the shading starts white each time.
    detail.background = [](const TQyxReportContext &c) {
        // Odd records print white and even ones light grey, so record 1 is white and record 2 is
        // grey.
        return c.record % 2 == 0 ? QColor(0xDD, 0xDD, 0xDD) : QColor(Qt::white);
    };

    TQyxReportBand &footer = m_report.pageFooter;
    footer.heightMm = 23.3;
    frame(footer, true);
    footer.addText(QStringLiteral("lblTxtLeveringsdatum"), 2.1, 1.3, QStringLiteral("Leveringsdatum"),
                   caption);
    footer.addValue(QStringLiteral("splDeliverdate"), 33.9, 1.3, field(QStringLiteral("splDeliverdate")),
                    value);
    footer.addText(QStringLiteral("lblTxtTotaal"), 148.6, 1.3, QStringLiteral("Totaal aantal"), caption, 40.0,
                   Qt::AlignRight);
    footer.addValue(
        QStringLiteral("lblTotaal"), 192.9, 1.3,
        [](const TQyxReportContext &c) {
            // The page sum is rounded to a whole number: boxes of 12 and 8.5 total 20.5 and print
            // as 21.
            return QString::number(qRound64(c.pageSum(QStringLiteral("splBoxes"))));
        },
        caption, 27.8, Qt::AlignRight);
    const QFont foot = arial(8.25);
    const double footLineMm = 3.5;
    const QStringList notes{QStringLiteral("EG-kwaliteit"), QStringLiteral("EG-Plantenpaspoort, NL"),
                            QStringLiteral("BKD/NAKT-Kwaliteitscontrole")};
    const QStringList terms{QStringLiteral("De BKD/NAKT/EG-aansluiting zijn"),
                            QStringLiteral("uitsluitend van toepassing op in de"),
                            QStringLiteral("kwaliteitscontrole opgenomen producten")};
    for (int i = 0; i < notes.size(); ++i)
        footer.addText(QStringLiteral("lblKwaliteit%1").arg(i + 1), 2.1, 8.5 + i * footLineMm, notes.at(i),
                       foot);
    // Read after the orientation is set at the top. The 100 mm box starting at pageWidth − 102.1
    // ends 2.1 mm short of the paint width.
    const double pageWidth = m_report.pageLayout().paintRect(QPageLayout::Millimeter).width();
    for (int i = 0; i < terms.size(); ++i)
        footer.addText(QStringLiteral("lblVoorwaarden%1").arg(i + 1), pageWidth - 102.1, 8.5 + i * footLineMm,
                       terms.at(i), foot, 100.0, Qt::AlignRight);
}

void TfrmAanvoerNota::Preview(const kit::ClientDataSet &data, QWidget *parent)
{
    // The data set is passed by pointer, so it must stay alive for the whole modal preview.
    m_report.preview(&data, parent, QStringLiteral("AanvoerNota"));
}

bool TfrmAanvoerNota::PrintToPdf(const QString &fileName, const kit::ClientDataSet &data)
{
    // The result is whatever renderToPdf reports; no other check is made.
    return m_report.renderToPdf(fileName, &data);
}
