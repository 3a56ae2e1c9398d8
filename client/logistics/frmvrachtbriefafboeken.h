#pragma once

#include "common/frmeditstandard.h"

class QLineEdit;
class QPlainTextEdit;
class TdmKVZClient;

// "AFBOEKEN VRACHTBRIEF": books one waybill or a range ("123-456") off and reports per waybill which lots
// left the hall.
class TfrmVrachtbriefAfboeken : public TfrmEditStandard {
    Q_OBJECT
public:
    explicit TfrmVrachtbriefAfboeken(TdmKVZClient &dm, QWidget *parent = nullptr);

    QLineEdit *edVrachtbrief() const { return m_edVrachtbrief; }
    QPlainTextEdit *memAfgeboekt() const { return m_memAfgeboekt; }

    // F3: books off what the edit holds.
    void acAfboekenExecute();

private:
    // The memo lines of one waybill booked off; `range` prefixes each lot with "PARTIJ NR : ".
    QString BookOff(int waybill, const QString &shown, bool range, bool &bookedBefore, bool &unknown);

    TdmKVZClient &m_dm;
    QLineEdit *m_edVrachtbrief;
    QPlainTextEdit *m_memAfgeboekt;
};

// Shows the book-off window modally and frees it; false when it could not be shown (logged).
bool ShowWaybillBookOff(TdmKVZClient &dm);
