#pragma once

#include "common/frmeditstandard.h"

class TQyxGrid;

// "LAND SELECTIE": the countries of tblCountry; F2 or a double click confirms.
class TdmKVZClient;

class TfrmCountrySelect : public TfrmEditStandard {
    Q_OBJECT
public:
    explicit TfrmCountrySelect(TdmKVZClient &dm, QWidget *parent = nullptr);
    TQyxGrid *grid() const { return m_grid; }

private:
    TQyxGrid *m_grid;
};

// Lets the user choose a country; on true `code` is its two-letter ctyudb.
bool SelectCountry(TdmKVZClient &dm, QString &code);
