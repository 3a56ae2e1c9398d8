#pragma once

#include "shell/frmeditstandard.h"

class TQyxGrid;

// "LAND SELECTIE": the countries of tblCountry; F2 or a double click confirms.
class TfrmCountrySelect : public TfrmEditStandard {
    Q_OBJECT
public:
    explicit TfrmCountrySelect(QWidget *parent = nullptr);
    TQyxGrid *grid() const { return m_grid; }

private:
    TQyxGrid *m_grid;
};

// Lets the user choose a country; on true `code` is its two-letter ctyudb.
bool SelectCountry(QString &code);
