#pragma once

#include "common/frmeditstandard.h"

#include <QHash>
#include <optional>

class QLabel;
class QLineEdit;
class TdmKVZClient;

// "MIRVEL SELECT CORRECTIE": what a sent MIRVEL SELECT lot announced (its newest history record) beside what
// was delivered; "F2 : OPSLAAN" sends the delivered quantities to the server (spUpdateSupplyCorrection),
// "F12 : ANNULEREN" (Esc) closes without saving. A refusal of the server leaves the dialog open.
class TfmrSupplyCorrection : public TfrmEditStandard {
    Q_OBJECT
public:
    explicit TfmrSupplyCorrection(TdmKVZClient &dm, QWidget *parent = nullptr);

    QLineEdit *edSupplyId() const { return m_edSupplyId; }
    QLineEdit *edProducer() const { return m_edProducer; }
    QLineEdit *edCultivar() const { return m_edCultivar; }
    QLineEdit *edBoxes() const { return m_edBoxes; }
    QLineEdit *edBoxContent() const { return m_edBoxContent; }
    QLineEdit *edRest() const { return m_edRest; }
    QLabel *lblTotalContent() const { return m_lblTotalContent; }
    QLineEdit *edBoxesCorr() const { return m_edBoxesCorr; }
    QLineEdit *edBoxContentCorr() const { return m_edBoxContentCorr; }
    QLineEdit *edRestCorr() const { return m_edRestCorr; }
    QLabel *lblTotalContentCorr() const { return m_lblTotalContentCorr; }
    QLabel *lblTotalContentDiff() const { return m_lblTotalContentDiff; }
    QLabel *lblUser() const { return m_lblUser; }

    int SupplyId() const { return m_supplyId; }
    void SetSupplyId(int lotId);
    void SetUserLine(const QString &line);
    // Reads the lot's newest history record into the announced fields (delivered boxes as announced);
    // false after showing why it could not.
    bool LoadHistory();
    // The delivered content and rest, as the lot stands now.
    void SetDelivered(int boxContent, int rest);
    // True once the server took the correction.
    bool Saved() const { return m_saved; }

    // The three totals from the six fields.
    void UpdateTotals();
    // A delivered field was left: a value that is no whole number of at least 0 gives way to the last one
    // that was.
    void LeaveField(QLineEdit *field);
    // Checks the delivered fields, asks about a rest above the content, saves and closes.
    void acSaveExecute();
    void acOKExecute() override { acSaveExecute(); }

    // A whole number of at least 0, nothing otherwise.
    static std::optional<int> WholeNumber(const QString &text);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deliveredChanged(QLineEdit *field);

    TdmKVZClient &m_dm;
    int m_supplyId = 0;
    bool m_saved = false;
    QHash<QLineEdit *, QString> m_lastValid;

    QLabel *m_lblUser;
    QLineEdit *m_edSupplyId;
    QLineEdit *m_edProducer;
    QLineEdit *m_edCultivar;
    QLineEdit *m_edBoxes;
    QLineEdit *m_edBoxContent;
    QLineEdit *m_edRest;
    QLabel *m_lblTotalContent;
    QLineEdit *m_edBoxesCorr;
    QLineEdit *m_edBoxContentCorr;
    QLineEdit *m_edRestCorr;
    QLabel *m_lblTotalContentCorr;
    QLabel *m_lblTotalContentDiff;
};
