#pragma once

#include "common/frmeditstandard.h"

namespace kit {
class ClientDataSet;
}
class QLineEdit;
class QToolButton;
class TQyxGrid;

// "MAAT SELECTIE": the sizes valid for a cultivar (spGetValidSizes), or every size (tblSize) without one,
// with a search that finds the text in any of four spellings.
class TdmKVZClient;

class TfrmSizeSelection : public TfrmEditStandard {
    Q_OBJECT
public:
    explicit TfrmSizeSelection(TdmKVZClient &dm, QWidget *parent = nullptr);
    ~TfrmSizeSelection() override;

    QLineEdit *edZoek() const { return m_edZoek; }
    QToolButton *btnClear() const { return m_btnClear; }
    TQyxGrid *grid() const { return m_grid; }
    // The set the grid shows (nullptr before Prepare).
    kit::ClientDataSet *dataSet() const { return m_dataSet; }

    // Binds the grid: below 1 every size of tblSize, else the valid sizes of that cultivar; both reopened.
    void Prepare(int cultivarId);
    // The filter the search text asks for ("" for an empty text).
    static QString SearchFilter(const QString &text);
    void SearchChanged(const QString &text);
    void ClearSearch();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TdmKVZClient &m_dm;
    QLineEdit *m_edZoek;
    QToolButton *m_btnClear;
    TQyxGrid *m_grid;
    kit::ClientDataSet *m_dataSet = nullptr;
};

// Lets the user choose a size; on true tblSize is on the chosen size.
bool SelectSize(TdmKVZClient &dm, int cultivarId);
