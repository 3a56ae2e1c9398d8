/*
 * Turns one ticket's values into printer command text and sends it as a raw job. BuildTicket picks
 * one of three layouts from which values are empty, writes every item as a command at a position
 * read from the layout properties, and encodes the whole text in CodePage. PrintTicket builds
 * first, then looks up the queue with FindPrinter and hands the bytes to SendRawJob. The layout
 * values are plain stored properties that the constructor leaves mostly at 0, so
 * SetSupplyEntryTicketLayout or the caller's own setters must run before a ticket is built.
 */
#include "qyxbonnenprinter.h"

#include "rawqueue.h"
#include "toolkit/errorlog.h"

namespace {

// "%.4d": at least four digits, zero-padded.
QString Coord(int value)
{
    // 50 becomes "0050" and 720 becomes "0720"; a value above 9999 keeps all its digits.
    return QString::asprintf("%.4d", value);
}

// A value may not end the command it stands in.
QString CommandSafe(QString value)
{
    // Example: "12|3" becomes "12 3", so the value can no longer close its command at "|}".
    for (QChar &c : value)
        if (c == u'{' || c == u'|' || c == u'}' || c == u'\r' || c == u'\n')
            c = u' ';
    return value;
}

} // namespace

TQyxBonnenPrinter::TQyxBonnenPrinter(QObject *parent) : QObject(parent)
{
    SetPrinterType(ptTecSx4);
    SetPrinterName(QStringLiteral("TICKETPRINTER"));
    SetCodePage("WINDOWS-1252");
    SetStreepText(QString(27, u'_'));
    SetTitleText(QStringLiteral("---- MIRVEL  BLOEMBOLLENVEILING ----"));
}

QByteArray TQyxBonnenPrinter::BuildTicket(const QString &Partij, const QString &CertificaatNr,
                                          const QString &Cultivar, const QString &Maat,
                                          const QString &KwekerNr, const QString &Naam, const QString &Adres,
                                          const QString &FustInhoud, const QString &Gewas,
                                          const QString &BKDNr) const
{
    const QString partij = CommandSafe(Partij);
    // The barcode data is the safe lot number padded with leading zeros to at least four
    // characters: "7" becomes "0007", while "12345" stays as it is.
    QString barcode = partij;
    while (barcode.size() < 4)
        barcode.prepend(u'0');

    const QString styleA = QStringLiteral(",1,1,A,00,B=");
    const QString styleG = QStringLiteral(",1,1,G,00,B=");
    QString text;
    const auto line = [&text](const QString &command) { text += command + QStringLiteral("\r\n"); };
    // Each text is a format command for field 000 with its data after "=", so it is formatted and
    // printed in one command; all texts share field number 000.
    const auto field = [&line](int x, int y, const QString &style, const QString &data) {
        line(QStringLiteral("{PC000;") + Coord(x) + u',' + Coord(y) + style + data + QStringLiteral("|}"));
    };

    // The size command must come before any drawing command; the preview renderer refuses text or
    // barcodes before it.
    line(QStringLiteral("<xpml><page></xpml>{D") + Coord(TicketWidth()) + u',' + Coord(TicketHeight()) +
         u',' + Coord(TicketWidth()) + QStringLiteral("|}"));
    line(QStringLiteral("<xpml></page></xpml><xpml><page></xpml>{C|}"));

    // With no certificate, cultivar or grower number the ticket carries only the title and the lot
    // in triple size, placed at the Gewas caption's x and the lot's y.
    if (CertificaatNr.isEmpty() && Cultivar.isEmpty() && KwekerNr.isEmpty()) {
        field(TitleX(), TitleY(), styleA, TitleText());
        field(LabelGewasX(), PartijY(), QStringLiteral(",3,3,A,00,B="), partij);
    } else if (Partij.isEmpty()) {
        line(QStringLiteral("{PC000;") + Coord(TitleX()) + u',' + Coord(TitleY()) +
             QStringLiteral(",1,2,A,00,B|}"));
        line(QStringLiteral("{RC000;EINDE PARTIJ|}"));
    } else {
        // The barcode type comes from BarcodeValue; the preview reads the fixed parameters after
        // it as check kind, bar and space widths, character gap, rotation and height.
        line(QStringLiteral("{XB01;") + Coord(BarcodeX()) + u',' + Coord(BarcodeY()) + u',' +
             QString::number(BarcodeValue()) + QStringLiteral(",1,02,02,06,06,02,0,0150=") + barcode +
             QStringLiteral("|}"));
        field(TitleX(), TitleY(), styleA, TitleText());
        field(PartijX(), PartijY(), QStringLiteral(",3,3,A,00,B="), partij);
        field(CertificaatX(), CertificaatY(), styleA,
              CertificaatNrText() + u' ' + CommandSafe(CertificaatNr));
        field(LabelGewasX(), LabelGewasY(), styleA, LabelGewasText());
        field(LabelCultivarX(), LabelCultivarY(), styleA, LabelCultivarText());
        field(LabelMaatX(), LabelMaatY(), styleA, LabelMaatText());
        field(LabelFustInhoudX(), LabelFustInhoudY(), styleA, LabelFustInhoudText());
        field(StreepX(), StreepY(), styleA, StreepText());
        field(GewasX(), GewasY(), styleA, CommandSafe(Gewas));
        field(CultivarX(), CultivarY(), styleA, CommandSafe(Cultivar));
        field(MaatX(), MaatY(), styleA, CommandSafe(Maat));
        field(FustInhoudX(), FustInhoudY(), styleA, CommandSafe(FustInhoud));
        field(LabelKwekerNrX(), LabelKwekerNrY(), styleG, LabelKwekerNrText());
        field(LabelNaamX(), LabelNaamY(), styleG, LabelNaamText());
        field(LabelAdresX(), LabelAdresY(), styleG, LabelAdresText());
        field(LabeLBKDRegNrX(), LabelBKDRegNrY(), styleG, LabelBKDRegNrText());
        field(KwekerX(), KwekerY(), styleG, CommandSafe(KwekerNr));
        field(NaamX(), NaamY(), styleG, CommandSafe(Naam));
        field(AdresX(), AdresY(), styleG, CommandSafe(Adres));
        field(BKDNrX(), BKDNrY(), styleG, CommandSafe(BKDNr));
        field(LabelVasteTekstX(), LabelVasteTekstY(), styleG, LabelVasteTekstText());
    }

    line(QStringLiteral("{XS;I,0001,0002C6001|}"));
    line(QStringLiteral("<xpml></page></xpml><xpml><end/></xpml>"));
    // Encoding runs last, on the whole text; a code page iconv does not know throws here.
    return EncodeForPrinter(text, CodePage());
}

bool TQyxBonnenPrinter::FindPrinter()
{
    // PrintTicket calls this on every print, so each print also emits OnPrinterFound.
    m_PrinterFound = RawQueueExists(PrinterName());
    emit OnPrinterFound();
    return m_PrinterFound;
}

bool TQyxBonnenPrinter::PrintTicket(const QString &Partij, const QString &CertificaatNr,
                                    const QString &Cultivar, const QString &Maat, const QString &KwekerNr,
                                    const QString &Naam, const QString &Adres, const QString &FustInhoud,
                                    const QString &Gewas, const QString &BKDNr)
{
    bool sent = false;
    Guarded(QStringLiteral("PrintTicket : "), [&] {
        // Building comes before the queue lookup, so an encoding failure stops the print before
        // FindPrinter runs; the early returns below leave sent false, and only a job the print
        // system accepted sets it.
        const QByteArray ticket = BuildTicket(Partij, CertificaatNr, Cultivar, Maat, KwekerNr, Naam, Adres,
                                              FustInhoud, Gewas, BKDNr);
        if (!FindPrinter())
            return;
        QString error;
        if (!SendRawJob(PrinterName(), "TEST", ticket, error)) {
            LogError(QStringLiteral("PrintTicket : ") + error);
            return;
        }
        sent = true;
    });
    return sent;
}

void SetSupplyEntryTicketLayout(TQyxBonnenPrinter &p)
{
    // Positions are in tenths of a millimetre: the ticket is 72 mm by 100 mm, captions sit at x 50
    // with their values at x 250. CodePage is not set here, so the constructor's Windows-1252, or
    // whatever the caller set, stays.
    p.SetPrinterType(ptTecSx4);
    p.SetPrinterName(QStringLiteral("TICKETPRINTER"));
    p.SetTicketWidth(720);
    p.SetTicketHeight(1000);
    p.SetBarcodeX(50);
    p.SetBarcodeY(80);
    p.SetBarcodeValue(3);
    p.SetTitleX(50);
    p.SetTitleY(30);
    p.SetTitleText(QStringLiteral("---- MIRVEL  BLOEMBOLLENVEILING ----"));
    p.SetPartijX(400);
    p.SetPartijY(160);
    p.SetCertificaatX(400);
    p.SetCertificaatY(210);
    p.SetCertificaatNrText(QStringLiteral("Cert.Nr."));
    p.SetLabelGewasX(50);
    p.SetLabelGewasY(290);
    p.SetLabelGewasText(QStringLiteral("Gewas:"));
    p.SetGewasX(250);
    p.SetGewasY(290);
    p.SetLabelCultivarX(50);
    p.SetLabelCultivarY(340);
    p.SetLabelCultivarText(QStringLiteral("Cultivar:"));
    p.SetCultivarX(250);
    p.SetCultivarY(340);
    p.SetLabelMaatX(50);
    p.SetLabelMaatY(390);
    p.SetLabelMaatText(QStringLiteral("Maat:"));
    p.SetMaatX(250);
    p.SetMaatY(390);
    p.SetLabelFustInhoudX(50);
    p.SetLabelFustInhoudY(440);
    p.SetLabelFustInhoudText(QStringLiteral("Inhoud:"));
    p.SetFustInhoudX(250);
    p.SetFustInhoudY(440);
    p.SetStreepX(50);
    // The dash line sits 5 below the Inhoud row at 440.
    p.SetStreepY(445);
    p.SetStreepText(QString(27, u'_'));
    p.SetLabelKwekerNrX(50);
    p.SetLabelKwekerNrY(490);
    p.SetLabelKwekerNrText(QStringLiteral("Kweker nr."));
    p.SetKwekerX(250);
    p.SetKwekerY(490);
    p.SetLabelNaamX(50);
    p.SetLabelNaamY(530);
    p.SetLabelNaamText(QStringLiteral("Naam."));
    p.SetNaamX(250);
    p.SetNaamY(530);
    p.SetLabelAdresX(50);
    p.SetLabelAdresY(570);
    p.SetLabelAdresText(QStringLiteral("Adres."));
    p.SetAdresX(250);
    p.SetAdresY(570);
    p.SetLabeLBKDRegNrX(50);
    p.SetLabelBKDRegNrY(610);
    p.SetLabelBKDRegNrText(QStringLiteral("BKD reg. nr."));
    p.SetBKDNrX(250);
    p.SetBKDNrY(610);
    p.SetLabelVasteTekstX(100);
    p.SetLabelVasteTekstY(640);
    p.SetLabelVasteTekstText(QStringLiteral("EG KWALITEIT/EG PLANTENPASPOORT,NL/BKD-/NAKT"));
}
