/*
 * Builds the delivery note, buyer waybill and return waybill as fixed-width text and collects it
 * in a TWaybillPrinter. Each Print… function writes the header lines from WaybillHeader and then
 * one two-line pair per row from WaybillLinePair. At its row limits it inserts a form feed and
 * repeats the header, and it ends with a blank line, the total line and a form feed.
 * TWaybillPrinter puts two blanks in front of every text, echoes it to its memo and appends it to
 * one document string. EndDocument encodes that string in the code page, sends it as a single raw
 * job and then clears it.
 */
#include "waybilltext.h"

#include "rawqueue.h"
#include "toolkit/errorlog.h"

namespace {

// Every line built here ends in CR LF. The memo copy has it stripped in WriteRawStringToPrinter,
// while the document keeps it.
const QString CRLF = QStringLiteral("\r\n");

// Shared by both pads. An empty or all-blank text gets blanks instead of the requested fill, so an
// empty hall location prints as five blanks rather than ".....".
QChar FillFor(QChar fill, const QString &text)
{
    return text.trimmed().isEmpty() ? QChar(u' ') : fill;
}

// The names describe alignment, not padding side: Left left-aligns by padding on the right, and
// Right does the opposite. Both always pad with blanks.
QString Left(const QString &text, int width)
{
    return PadRight(u' ', text, width);
}

QString Right(const QString &text, int width)
{
    return PadLeft(u' ', text, width);
}

QString ShortDate(const QDate &date)
{
    return date.toString(QStringLiteral("dd-MM-yyyy"));
}

// The mark plus eight blanks is right-aligned in 26 columns, so "N" gives 17 blanks, "N" and 8
// blanks. Then come the carrier in 17 columns, 7 blanks, the town in 21, two blanks and the date.
// Carrier and town longer than their widths are cut.
QString CarrierLine(const QString &mark, const QString &carrier, const QString &town, const QDate &date)
{
    return Right(mark + QString(8, u' '), 26) + Right(carrier, 17) + QString(7, u' ') + Right(town, 21) +
           QStringLiteral("  ") + ShortDate(date) + CRLF;
}

// Used on the buyer waybill to prefer each user delivery field and fall back to the matching
// D-field one field at a time. The right column can therefore mix both sources.
QString Filled(const QString &value, const QString &fallback)
{
    return value.trimmed().isEmpty() ? fallback : value;
}

// Each string becomes its own WriteRawStringToPrinter call, so it gets its own two-blank margin
// and its own memo entry.
void Write(TWaybillPrinter &printer, const QStringList &texts)
{
    for (const QString &text : texts)
        printer.WriteRawStringToPrinter(text);
}

// Form feed, then the header again.
void PageBreak(TWaybillPrinter &printer, TWaybillKind kind, const TWaybillHeader &header)
{
    // FormFeed writes nothing when RawPrinting is off, yet the header is still repeated, so the
    // text then just continues on the same form.
    printer.FormFeed();
    Write(printer, WaybillHeader(kind, header));
}

// The total line has no line end, so the closing form feed follows directly on the same line.
void Finish(TWaybillPrinter &printer, int total)
{
    printer.BlankLines(1);
    printer.WriteRawStringToPrinter(WaybillTotalLine(total));
    printer.FormFeed();
}

} // namespace

QString PadLeft(QChar fill, const QString &text, int width)
{
    // A negative width is treated as zero, which yields an empty string for any text.
    width = qMax(width, 0);
    // A text at least as long as the width is cut to its first width characters and gets no fill.
    if (text.size() >= width)
        return text.left(width);
    // For example, PadLeft('.', "42", 6) gives "....42", and PadLeft('.', "  ", 6) gives six
    // blanks.
    return QString(width - text.size(), FillFor(fill, text)) + text;
}

QString PadRight(QChar fill, const QString &text, int width)
{
    width = qMax(width, 0);
    if (text.size() >= width)
        return text.left(width);
    return text + QString(width - text.size(), FillFor(fill, text));
}

QStringList WaybillLinePair(TWaybillKind kind, const TWaybillRow &row)
{
    const QChar dot = u'.';
    // Rest rule: a positive Rest means one of the Boxes is a partial box. With Boxes 5, BoxContent
    // 20 and Rest 7, this gives 4 full boxes, total 4*20+7 = 87 and the text "4+R". With Rest 0 it
    // gives "5" and 100. A zero or negative Rest counts as no rest.
    const bool rest = row.Rest > 0;
    const int boxes = rest ? row.Boxes - 1 : row.Boxes;
    const int total = boxes * row.BoxContent + (rest ? row.Rest : 0);
    const QString boxesText = QString::number(boxes) + (rest ? QStringLiteral("+R") : QString());
    // The delivery note always leaves the hall column empty, which FillFor turns into blanks.
    const QString hall = kind == wkDeliveryNote ? QString() : row.HallLocation.trimmed();

    // Dot-separated columns: hall 5 and ID 8 right-aligned, then "...", boxes 5, the "[  ]" box,
    // cultivar 29 on the buyer waybill or 30 otherwise, size 8, box content 4 and total 6
    // right-aligned. Over-long values are cut to these widths.
    const QString first = PadLeft(dot, hall, 5) + PadLeft(dot, row.ID.trimmed(), 8) + QStringLiteral("...") +
                          PadRight(dot, boxesText, 5) + QStringLiteral("[  ]") +
                          PadRight(dot, row.Cultivar.trimmed(), kind == wkBuyerWaybill ? 29 : 30) + dot +
                          PadRight(dot, row.Size.trimmed(), 8) + dot +
                          PadRight(dot, QString::number(row.BoxContent), 4) + dot +
                          PadLeft(dot, QString::number(total), 6) + CRLF;
    // The second line is indented 10 columns and holds emballage 10, sex 14, condition 22 and the
    // certificate number right-aligned in 6. That number is not trimmed, so its own blanks count
    // toward the width.
    const QString second = QString(10, u' ') + Left(row.Emballage.trimmed(), 10) + QString(3, u' ') +
                           Left(row.Sex.trimmed(), 14) + u' ' + Left(row.Condition.trimmed(), 22) +
                           QStringLiteral(" Cert.nr ") + Right(row.CertificaatNr, 6) + CRLF;
    return {first, second};
}

QStringList WaybillColumnHeader()
{
    return {Left(QStringLiteral("HAL"), 7) + Left(QStringLiteral("PARTIJ "), 7) +
                Left(QStringLiteral("AANTAL"), 10) + Left(QStringLiteral("CULTIVAR "), 31) +
                Left(QStringLiteral("MAAT "), 8) + Left(QStringLiteral("INH "), 6) +
                Left(QStringLiteral("TOTAAL"), 6) + CRLF,
            QString(75, u'_') + CRLF};
}

QString TwoColumnLine(const QString &left, const QString &right)
{
    // The right text is right-aligned so that the line ends at column 75. If left is 75 characters
    // or longer, the width becomes zero or less and the right text is dropped entirely.
    return left + Right(right, 75 - int(left.size())) + CRLF;
}

QStringList WaybillHeader(TWaybillKind kind, const TWaybillHeader &h)
{
    QStringList lines;
    // Blank lines are bare CR LF entries. Written through Write, each one still gets the two-blank
    // margin.
    const auto blanks = [&lines](int count) {
        for (int i = 0; i < count; ++i)
            lines << CRLF;
    };
    const QString name = h.usrName + QStringLiteral(", ") + h.usrInitials;
    // On the delivery note, the user's own name and address are on the left with the three labels
    // starting at column 51. Then follow the fixed address block from the ADRES/LOCATIE/TEL fields
    // and the carrier line with mark "N" and the user's location.
    if (kind == wkDeliveryNote) {
        lines << Left(name, 51) + QStringLiteral("EG - KWALITEIT") + CRLF
              << Left(h.usrLocation, 51) + QStringLiteral("EG - PLANTENPASPOORT, NL") + CRLF
              << Left(h.usrPostcode, 51) + QStringLiteral("BKD-/NAKT") + CRLF << h.usrTelnr + CRLF;
        blanks(3);
        lines << h.ADRES_KVZ + CRLF << h.LOCATIE_KVZ + CRLF << h.TEL_KVZ + CRLF;
        blanks(3);
        lines << CarrierLine(QStringLiteral("N"), h.trpName, h.usrLocation, h.Date);
    } else {
        // Only the buyer waybill starts with its number, right-aligned to column 75.
        if (kind == wkBuyerWaybill)
            lines << Right(h.WaybillNumber, 75) + CRLF;
        lines << Left(QStringLiteral("MIRVEL VEILING B.V. - ") + h.locDescription.toUpper(), 51) +
                     QStringLiteral("EG - KWALITEIT") + CRLF
              << Left(h.locAddress.toUpper(), 51) + QStringLiteral("EG - PLANTENPASPOORT, NL") + CRLF
              << Left(h.locLocation.toUpper(), 51) + QStringLiteral("BKD-/NAKT") + CRLF
              << h.locTelNumber.toUpper() + CRLF;
        blanks(3);
        if (kind == wkBuyerWaybill) {
            // On the buyer waybill, the user's address is on the left and the delivery address on
            // the right. The carrier line uses mark "J" and the auction location in upper case.
            lines << TwoColumnLine(name, Filled(h.usrDeliveryAddress, h.DADDRESS))
                  << TwoColumnLine(h.usrAddress, Filled(h.usrDeliveryLocation, h.DCITY))
                  << TwoColumnLine(h.usrLocation, Filled(h.usrDeliveryPostcode, h.DPOSTCODE))
                  << TwoColumnLine(h.usrPostcode, Filled(h.usrDeliveryTelnumber, h.DTEL))
                  << h.usrTelnr + CRLF;
            blanks(2);
            lines << CarrierLine(QStringLiteral("J"), h.trpName, h.locLocation.toUpper(), h.Date);
        } else {
            // On the return waybill, each user line gets the "RETOUR : " prefix and the D-fields
            // appear on the right. The carrier line uses mark "N".
            const QString retour = QStringLiteral("RETOUR : ");
            lines << TwoColumnLine(retour + name, h.DADDRESS) << TwoColumnLine(retour + h.usrAddress, h.DCITY)
                  << TwoColumnLine(retour + h.usrLocation, h.DPOSTCODE)
                  << TwoColumnLine(retour + h.usrPostcode, h.DTEL) << retour + h.usrTelnr + CRLF;
            blanks(3);
            lines << CarrierLine(QStringLiteral("N"), h.trpName, h.locLocation.toUpper(), h.Date);
        }
    }
    // Every kind ends the same way: two blank lines, the two column-header lines and one blank
    // line.
    blanks(2);
    lines << WaybillColumnHeader();
    blanks(1);
    return lines;
}

QString WaybillTotalLine(int total)
{
    // The label is right-aligned in 68 columns and the number is appended unpadded, so a larger
    // total makes the line longer.
    return Right(QStringLiteral("TOTAAL AANTAL FUSTEN : "), 68) + QString::number(total);
}

QString PrinterNotInstalledText(const QString &printerName)
{
    return QStringLiteral("PRINTER \"") + printerName + QStringLiteral("\" NIET GEÏNSTALLEERD!");
}

void TWaybillPrinter::WriteRawStringToPrinter(const QString &text)
{
    // The two-blank margin is added to every call, including blank lines and the form feed.
    const QString sent = QStringLiteral("  ") + text;
    // One memo entry per call. Only a single trailing CR LF is removed, and line ends inside the
    // text stay.
    m_Memo << (sent.endsWith(CRLF) ? sent.chopped(2) : sent);
    m_Document += sent;
}

void TWaybillPrinter::BlankLines(int count)
{
    for (int i = 0; i < count; ++i)
        WriteRawStringToPrinter(CRLF);
}

void TWaybillPrinter::FormFeed()
{
    // Without RawPrinting no form feed character is written at all.
    if (RawPrinting)
        WriteRawStringToPrinter(QStringLiteral("\f"));
}

bool TWaybillPrinter::EndDocument()
{
    // The document is taken and cleared before the queue is checked. The next document therefore
    // starts empty whether or not this send succeeds.
    const QString document = m_Document;
    m_Document.clear();
    bool sent = false;
    Guarded(QStringLiteral("WriteRawStringToPrinter : "), [&] {
        // A missing queue sets m_PrinterError, which PrinterErrorText turns into the label text.
        // The next EndDocument that finds the queue clears it again.
        m_PrinterError = !RawQueueExists(PrinterName);
        if (m_PrinterError)
            return;
        QString error;
        // The whole text is converted to CodePage here, in one piece.
        if (!SendRawJob(PrinterName, "VRACHTBRIEF", EncodeForPrinter(document, CodePage), error)) {
            LogError(QStringLiteral("WriteRawStringToPrinter : ") + error);
            return;
        }
        // Set only after SendRawJob reports success, so any earlier return leaves the result
        // false.
        sent = true;
    });
    return sent;
}

// Pagination uses two independent counters. page rises before each row and at 18 causes a break
// before that row: the first page holds 17 rows, and each later count restarts from 1. block
// causes a break after every 32nd row and leaves page untouched. The total comes from the caller
// and is not summed here.
void PrintDeliveryNote(TWaybillPrinter &printer, const TWaybillHeader &header, const QList<TWaybillRow> &rows,
                       int total)
{
    Write(printer, WaybillHeader(wkDeliveryNote, header));
    int page = 0;
    int block = 0;
    for (const TWaybillRow &row : rows) {
        ++page;
        ++block;
        if (page >= 18) {
            PageBreak(printer, wkDeliveryNote, header);
            page = 0;
        }
        Write(printer, WaybillLinePair(wkDeliveryNote, row));
        if (block > 31) {
            PageBreak(printer, wkDeliveryNote, header);
            block = 0;
        }
    }
    Finish(printer, total);
}

void PrintBuyerWaybill(TWaybillPrinter &printer, const TWaybillHeader &header, const QList<TWaybillRow> &rows)
{
    bool headerPrinted = false;
    int page = 0;
    int block = 0;
    int total = 0;
    for (const TWaybillRow &row : rows) {
        if (row.Printed) {
            if (!headerPrinted) {
                Write(printer, WaybillHeader(wkBuyerWaybill, header));
                headerPrinted = true;
            }
            if (++page > 18) {
                PageBreak(printer, wkBuyerWaybill, header);
                page = 0;
            }
            ++block;
            Write(printer, WaybillLinePair(wkBuyerWaybill, row));
            total += row.Boxes;
        }
        if (block > 31) {
            PageBreak(printer, wkBuyerWaybill, header);
            block = 0;
        }
    }
    Finish(printer, total);
}

// The header is written only before the first row, so an empty list yields only the total line.
// There is no 18-row rule: a break follows every 32nd row. The total sums Boxes over all rows.
void PrintReturnWaybill(TWaybillPrinter &printer, const TWaybillHeader &header,
                        const QList<TWaybillRow> &rows)
{
    int sinceBreak = 0;
    int total = 0;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i == 0)
            Write(printer, WaybillHeader(wkReturnWaybill, header));
        Write(printer, WaybillLinePair(wkReturnWaybill, rows.at(i)));
        total += rows.at(i).Boxes;
        if (++sinceBreak == 32) {
            PageBreak(printer, wkReturnWaybill, header);
            sinceBreak = 0;
        }
    }
    Finish(printer, total);
}
