#pragma once

#include "common/frmstandardoverview.h"

class TdmKVZClient;

// "SELECTEER VERVOERDER": the carriers (SpOverviewTransport); F2, Enter or a double click choose the current
// one, F4 prints the list, F3 exports it, F12 closes without a choice.
class TfrmTransportSelect : public TfrmStandardOverview {
    Q_OBJECT
public:
    explicit TfrmTransportSelect(TdmKVZClient &dm, QWidget *parent = nullptr);
    ~TfrmTransportSelect() override;

    bool confirmed() const { return m_confirmed; }
    // The trpID of the current row, -1 when there is none.
    int CurrentCarrier() const;
    void acOKExecute();

private:
    TdmKVZClient &m_dm;
    bool m_confirmed = false;
};

// Shows the carriers modally; the chosen carrier's trpID, or -1 when closed without a choice or on a failure.
int SelectCarrier(TdmKVZClient &dm, QWidget *parent = nullptr);
