#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

// The ticket printer: a TEC SX4 thermal printer driven in its own command language (TPCL), reached as a raw
// queue of the print system. Holds the ticket layout (positions in tenths of a millimetre and the captions),
// builds the command text of one ticket and sends it as one raw job named "TEST" to the queue PrinterName.

enum TPrinterType { ptTecSx4 };

// A plain stored value with getter Name() and setter SetName(); nothing is validated.
// clang-format off
#define QYX_TICKET_PROPERTY(Type, Name)                                                                      \
public:                                                                                                      \
    Type Name() const { return m_##Name; }                                                                   \
    void Set##Name(const Type &value) { m_##Name = value; }                                                  \
                                                                                                             \
private:                                                                                                     \
    Type m_##Name{};
// clang-format on

// The settings of the ticket printer, apart from the QObject so moc never sees the macro.
class TQyxBonnenLayout {
    QYX_TICKET_PROPERTY(TPrinterType, PrinterType)
    QYX_TICKET_PROPERTY(QString, PrinterName)
    // Single-byte code page (an iconv name) the texts are sent in.
    QYX_TICKET_PROPERTY(QByteArray, CodePage)
    QYX_TICKET_PROPERTY(int, TicketWidth)
    QYX_TICKET_PROPERTY(int, TicketHeight)
    QYX_TICKET_PROPERTY(int, BarcodeX)
    QYX_TICKET_PROPERTY(int, BarcodeY)
    QYX_TICKET_PROPERTY(int, BarcodeValue)
    QYX_TICKET_PROPERTY(int, TitleX)
    QYX_TICKET_PROPERTY(int, TitleY)
    QYX_TICKET_PROPERTY(QString, TitleText)
    QYX_TICKET_PROPERTY(int, PartijX)
    QYX_TICKET_PROPERTY(int, PartijY)
    QYX_TICKET_PROPERTY(int, CertificaatX)
    QYX_TICKET_PROPERTY(int, CertificaatY)
    QYX_TICKET_PROPERTY(QString, CertificaatNrText)
    QYX_TICKET_PROPERTY(int, LabelGewasX)
    QYX_TICKET_PROPERTY(int, LabelGewasY)
    QYX_TICKET_PROPERTY(QString, LabelGewasText)
    QYX_TICKET_PROPERTY(int, GewasX)
    QYX_TICKET_PROPERTY(int, GewasY)
    QYX_TICKET_PROPERTY(int, LabelCultivarX)
    QYX_TICKET_PROPERTY(int, LabelCultivarY)
    QYX_TICKET_PROPERTY(QString, LabelCultivarText)
    QYX_TICKET_PROPERTY(int, CultivarX)
    QYX_TICKET_PROPERTY(int, CultivarY)
    QYX_TICKET_PROPERTY(int, LabelMaatX)
    QYX_TICKET_PROPERTY(int, LabelMaatY)
    QYX_TICKET_PROPERTY(QString, LabelMaatText)
    QYX_TICKET_PROPERTY(int, MaatX)
    QYX_TICKET_PROPERTY(int, MaatY)
    QYX_TICKET_PROPERTY(int, LabelFustInhoudX)
    QYX_TICKET_PROPERTY(int, LabelFustInhoudY)
    QYX_TICKET_PROPERTY(QString, LabelFustInhoudText)
    QYX_TICKET_PROPERTY(int, FustInhoudX)
    QYX_TICKET_PROPERTY(int, FustInhoudY)
    QYX_TICKET_PROPERTY(int, StreepX)
    QYX_TICKET_PROPERTY(int, StreepY)
    QYX_TICKET_PROPERTY(QString, StreepText)
    QYX_TICKET_PROPERTY(int, LabelKwekerNrX)
    QYX_TICKET_PROPERTY(int, LabelKwekerNrY)
    QYX_TICKET_PROPERTY(QString, LabelKwekerNrText)
    QYX_TICKET_PROPERTY(int, KwekerX)
    QYX_TICKET_PROPERTY(int, KwekerY)
    QYX_TICKET_PROPERTY(int, LabelNaamX)
    QYX_TICKET_PROPERTY(int, LabelNaamY)
    QYX_TICKET_PROPERTY(QString, LabelNaamText)
    QYX_TICKET_PROPERTY(int, NaamX)
    QYX_TICKET_PROPERTY(int, NaamY)
    QYX_TICKET_PROPERTY(int, LabelAdresX)
    QYX_TICKET_PROPERTY(int, LabelAdresY)
    QYX_TICKET_PROPERTY(QString, LabelAdresText)
    QYX_TICKET_PROPERTY(int, AdresX)
    QYX_TICKET_PROPERTY(int, AdresY)
    QYX_TICKET_PROPERTY(int, LabeLBKDRegNrX)
    QYX_TICKET_PROPERTY(int, LabelBKDRegNrY)
    QYX_TICKET_PROPERTY(QString, LabelBKDRegNrText)
    QYX_TICKET_PROPERTY(int, BKDNrX)
    QYX_TICKET_PROPERTY(int, BKDNrY)
    QYX_TICKET_PROPERTY(int, LabelVasteTekstX)
    QYX_TICKET_PROPERTY(int, LabelVasteTekstY)
    QYX_TICKET_PROPERTY(QString, LabelVasteTekstText)
};

#undef QYX_TICKET_PROPERTY

class TQyxBonnenPrinter : public QObject, public TQyxBonnenLayout {
    Q_OBJECT

public:
    // PrinterName "TICKETPRINTER", code page Windows-1252, StreepText 27 underscores, the Mirvel title;
    // every other value 0 or empty.
    explicit TQyxBonnenPrinter(QObject *parent = nullptr);

    // The command text of one ticket (lot, end-of-lot or number ticket) in the code page. "{", "|", "}" and
    // line breaks in a value become a blank: they would end the printer command and start another.
    // Throws std::runtime_error when the code page is unknown to iconv.
    QByteArray BuildTicket(const QString &Partij, const QString &CertificaatNr, const QString &Cultivar,
                           const QString &Maat, const QString &KwekerNr, const QString &Naam,
                           const QString &Adres, const QString &FustInhoud, const QString &Gewas,
                           const QString &BKDNr) const;

    // Builds the ticket and sends it as one raw job "TEST" to PrinterName. False when the queue is missing,
    // or the job could not be created or its data not written (the print system's reason is logged).
    bool PrintTicket(const QString &Partij, const QString &CertificaatNr, const QString &Cultivar,
                     const QString &Maat, const QString &KwekerNr, const QString &Naam, const QString &Adres,
                     const QString &FustInhoud, const QString &Gewas, const QString &BKDNr);

    // Asks the print system for the queue PrinterName; stores the answer in PrinterFound, emits
    // OnPrinterFound and returns it. No handle stays open.
    bool FindPrinter();
    bool PrinterFound() const { return m_PrinterFound; }

signals:
    // After every FindPrinter, found or not.
    void OnPrinterFound();

private:
    bool m_PrinterFound = false;
};

// The layout supply entry gives its ticket printer (the ticket in use at the auction).
void SetSupplyEntryTicketLayout(TQyxBonnenPrinter &printer);
