#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

// The delivery note, buyer waybill and return waybill as plain fixed-width text for the continuous-form
// matrix printer. The waybill windows fill the rows and headers from the waybill procedures and call the
// Print… functions; every line goes through WriteRawStringToPrinter, and EndDocument sends the whole
// document as one raw job "VRACHTBRIEF".

enum TWaybillKind { wkDeliveryNote, wkBuyerWaybill, wkReturnWaybill };

// Right-aligned (PadLeft) or left-aligned (PadRight) in width columns; a longer text is cut to its first
// width characters. An empty or all-blank text is filled with blanks whatever fill is asked for.
QString PadLeft(QChar fill, const QString &text, int width);
QString PadRight(QChar fill, const QString &text, int width);

// One lot (delivery note, return waybill) or transaction (buyer waybill) as the waybill procedures give it.
struct TWaybillRow {
    QString HallLocation;  // splHallLocation
    QString ID;            // splID
    int Boxes = 0;         // splBoxes, or traAmount on the buyer waybill
    int Rest = 0;          // splRest, or traRestAmount on the buyer waybill
    QString Cultivar;      // cltDescription
    QString Size;          // szeDescription
    int BoxContent = 0;    // splBoxContent
    QString Emballage;     // embDescription
    QString Sex;           // sexDescription
    QString Condition;     // cndDescription
    QString CertificaatNr; // splcertificaatnr, printed untrimmed
    // Buyer waybill: false for a row the window leaves out; the counters count printed rows only.
    bool Printed = true;
};

// The header values; each kind reads the ones its header prints.
struct TWaybillHeader {
    QString usrName, usrInitials, usrAddress, usrLocation, usrPostcode, usrTelnr;
    QString usrDeliveryAddress, usrDeliveryLocation, usrDeliveryPostcode, usrDeliveryTelnumber;
    QString DADDRESS, DCITY, DPOSTCODE, DTEL;
    QString ADRES_KVZ, LOCATIE_KVZ, TEL_KVZ;
    QString locDescription, locAddress, locLocation, locTelNumber;
    QString trpName;
    QString WaybillNumber;
    QDate Date; // the sale date on the delivery note, today on the waybills
};

// The two lines of one row, each ending in "\r\n", boxes "+R" and total by the rest rule.
QStringList WaybillLinePair(TWaybillKind kind, const TWaybillRow &row);
// The column captions and the line of underscores, each ending in "\r\n".
QStringList WaybillColumnHeader();
// The header lines down to the column header; blank lines are "\r\n".
QStringList WaybillHeader(TWaybillKind kind, const TWaybillHeader &header);
// The left text, then the right text right-aligned in the columns left of 75 (with line end).
QString TwoColumnLine(const QString &left, const QString &right);
// The total line, without line end.
QString WaybillTotalLine(int total);

// The red label of the waybill window when the queue is missing.
QString PrinterNotInstalledText(const QString &printerName);

// The printing state of a waybill window: queue, form feeds on or off, the memo echo and the document.
class TWaybillPrinter {
public:
    QString PrinterName = QStringLiteral("kvz");
    bool RawPrinting = true;
    QByteArray CodePage = "WINDOWS-1252";

    // Two blanks in front, then into the memo and the document.
    void WriteRawStringToPrinter(const QString &text);
    void BlankLines(int count);
    // Only when RawPrinting is true.
    void FormFeed();

    // Every text as echoed, one entry per call, its line end left off.
    const QStringList &MemoLines() const { return m_Memo; }
    // The text the printer receives for the document so far.
    const QString &DocumentText() const { return m_Document; }

    // Sends the document as one raw job "VRACHTBRIEF" and starts a new one; the memo stays. A missing queue
    // shows the label (PrinterErrorVisible) and sends nothing; other failures are logged as
    // "WriteRawStringToPrinter : ". False when nothing was sent.
    bool EndDocument();
    bool PrinterErrorVisible() const { return m_PrinterError; }
    QString PrinterErrorText() const
    {
        return m_PrinterError ? PrinterNotInstalledText(PrinterName) : QString();
    }

private:
    QStringList m_Memo;
    QString m_Document;
    bool m_PrinterError = false;
};

// The documents with their pagination, header first and total line last; EndDocument is left to the caller.
// The delivery note prints the server's total, the waybills the sum of the printed boxes.
void PrintDeliveryNote(TWaybillPrinter &printer, const TWaybillHeader &header, const QList<TWaybillRow> &rows,
                       int total);
void PrintBuyerWaybill(TWaybillPrinter &printer, const TWaybillHeader &header,
                       const QList<TWaybillRow> &rows);
void PrintReturnWaybill(TWaybillPrinter &printer, const TWaybillHeader &header,
                        const QList<TWaybillRow> &rows);
