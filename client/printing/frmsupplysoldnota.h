#pragma once

#include "toolkit/qyxreport.h"

#include <QString>

class QWidget;

namespace kit {
class ClientDataSet;
}

// "Verkochte aanvoer": per lot its delivery, then one line per sale with a quantity, and the stock left after
// those sales. The data set holds PARTIJ, LEVERDATUM, HALLOCATIE, AANTALGELEVERD, CULTIVAR, MAAT, INHOUD,
// LEVERANCIER, VERKOOPDATUM, Koper, VRACHTBRIEF and AANTALGEKOCHT, one row per sale, ordered by lot.
class TfrmSupplySoldNota {
public:
    TfrmSupplySoldNota();

    TQyxReport &rep() { return m_report; }
    const TQyxReport &rep() const { return m_report; }

    // Modal print preview; the user prints from it.
    void Preview(const kit::ClientDataSet &data, QWidget *parent);
    bool PrintToPdf(const QString &fileName, const kit::ClientDataSet &data);

private:
    TQyxReport m_report;
    double m_stock = 0; // delivered minus the sales printed since the lot's header
};
