#pragma once

#include "toolkit/qyxreport.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace kit {
class ClientDataSet;
}

// The auction house as its documents show it; installation data.
struct TAuctionHouse {
    QImage logo;
    QStringList addressLines; // street address
    QStringList postalLines;  // postal address
    QString telephone, fax;
    QStringList deliveryLines; // where growers deliver
};

// The auction house from the server settings (read through `setting`, a missing one empty): ADRES_KVZ and
// LOCATIE_KVZ, POSTADRES_KVZ and POSTLOCATIE_KVZ, TEL_KVZ, FAX_KVZ, LEVERADRES_KVZ with its lines separated
// by "|", and LOGO_KVZ, the name of an image file in the program's folder.
TAuctionHouse AuctionHouseFromSettings(const std::function<QString(const QString &)> &setting);

// The supply note ("aanvoernota") for one grower and sale date on A4 landscape: the auction house, the legend
// of condition codes and the grower in the page header, one two-line row per lot, and the page's box total
// in the page footer. The data set has one row per lot, each with the grower's fields (usrBKD, usrNAKT,
// usrInitials, usrName, usrAddress, usrHouseNumber, usrPostcode, usrLocation, usrTelnr), the lot's
// cltDescription, szeDescription, cndDescription, splcertificaatnr, embDescription, splquality, splBoxes,
// splBoxContent, splRest and splDeliverdate.
class TfrmAanvoerNota {
public:
    explicit TfrmAanvoerNota(const TAuctionHouse &house);

    TQyxReport &rep() { return m_report; }
    const TQyxReport &rep() const { return m_report; }

    // Modal print preview; the user prints from it.
    void Preview(const kit::ClientDataSet &data, QWidget *parent);
    bool PrintToPdf(const QString &fileName, const kit::ClientDataSet &data);

    // The legend's two columns, one printed line per entry (an entry of two lines takes two).
    static QStringList LegendLeft();
    static QStringList LegendRight();

private:
    TQyxReport m_report;
};
