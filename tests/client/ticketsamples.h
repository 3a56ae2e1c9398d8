// Ticket values shared by the ticket printer's and the ticket preview's tests, in PrintTicket's order:
// Partij, CertificaatNr, Cultivar, Maat, KwekerNr, Naam, Adres, FustInhoud, Gewas, BKDNr.
#pragma once

#include <QStringList>

namespace TicketSamples {

// A short lot number (barcode 0007).
inline QStringList lot7()
{
    return {"7",   "NL-0815", "TULIPA APELDOORN", "12/+", "1001", "JANSEN, J.", "DORPSSTRAAT 1 LISSE",
            "250", "TULP",    "BKD-4711"};
}

// A rest ticket with texts outside ASCII that Windows-1252 holds.
inline QStringList restOfLot12345()
{
    return {"12345",
            "NL-0815",
            QString::fromUtf8("NARCISSUS TÊTE-À-TÊTE"),
            "14/16",
            "1001",
            QString::fromUtf8("CAFÉ DE BLOEM, C."),
            QString::fromUtf8("KEIZERSGRACHT 8 € ZONE"),
            "REST : INHOUD = 30",
            "NARCIS",
            "BKD-4711"};
}

} // namespace TicketSamples
