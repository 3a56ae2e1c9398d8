#pragma once

#include "toolkit/qyxreport.h"

#include <QString>

// The values of one label on the sheet, as supply entry reads them from the lot and the grower.
struct TLabelValues {
    QString Partij, CertificaatNr, Cultivar, Maat, KwekerNr, Naam, Adres, Emballage, FustInhoud, Gewas, BKDNr;
};

// The label sheet: eight box tickets on an A4 sheet for the standard printer, in two columns and four rows
// (label 1 and 2 in the first row). Each label has its fixed captions and its values; the barcode is drawn
// as Code 39 bars.
class TfrmLabelReport {
public:
    static constexpr int LabelCount = 8;

    TfrmLabelReport();

    TQyxReport &QuickRep1() { return m_report; }
    const TQyxReport &QuickRep1() const { return m_report; }

    // Empties the values of all eight labels and the fixed captions of labels 2 to 8; label 1 keeps its
    // captions (the others copy them when they are filled).
    void ClearLabelSheet();
    // Fills label 1..8 from the values (trimmed): barcode "*lot*", "CERT. NR. " + certificate, the fust line
    // emballage + "  -  " + content; labels 2 to 8 also take the fixed captions of label 1.
    void FillLabel(int label, const TLabelValues &values);
    // The text of an element such as "lblPartij3" or "lblTxtGewas8"; empty for an unknown name.
    QString Text(const QString &name) const;

    // Prints the sheet on the standard printer; false when there is none or printing failed.
    bool PrintSheet() const;
    bool PrintSheetToPdf(const QString &fileName) const;

private:
    void setText(const QString &name, const QString &text);

    TQyxReport m_report;
};
