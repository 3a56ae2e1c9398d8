#pragma once

#include "common/frmeditstandard.h"

class TPriceTrendChart;
class TQyxGrid;
class TdmKVZClient;

// "LAATST GEREALISEERDE BIEDPRIJS PER 1000 (GEMIDDELD)": what a cultivar in one size fetched on its last sale
// days, per class, with the chart of it. F12, Esc or Enter closes.
class TfrmLastPricePerCultivarSize : public TfrmEditStandard {
    Q_OBJECT
public:
    explicit TfrmLastPricePerCultivarSize(TdmKVZClient &dm, QWidget *parent = nullptr);
    ~TfrmLastPricePerCultivarSize() override;
    TQyxGrid *grid() const { return m_grid; }
    TPriceTrendChart *chart() const { return m_chart; }

private:
    TQyxGrid *m_grid;
    TPriceTrendChart *m_chart;
};

// Asks the server for the cultivar and size's last prices and shows them; without any, the message.
void ShowLastPriceCultivarSize(TdmKVZClient &dm, int cultivarId, int sizeId, QWidget *parent = nullptr);
