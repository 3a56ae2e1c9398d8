#pragma once

#include "toolkit/qyxframeddialog.h"

#include <QSet>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class TQyxGrid;
class TQyxTitlePanel;
class TQyxToolBar;

// "SELECTEER CULTIVAR": every active cultivar, or only those of the user's own filter kept in
// CultivarFilter.ini (section Filters, key = cultivar id, value 1). Created once and kept for later use.
class TdmKVZClient;
namespace kit {
class ClientDataSet;
}

class TfrmCultivarSelection : public TQyxFramedDialog {
    Q_OBJECT
public:
    explicit TfrmCultivarSelection(TdmKVZClient &dm, QWidget *parent = nullptr);
    TdmKVZClient &dataModule() const { return m_dm; }
    ~TfrmCultivarSelection() override;

    static const QString FilterFileName; // "CultivarFilter.ini"
    static const QString FilterSection;  // "Filters"
    // The filter file in the program folder, whether it exists, and the ids it holds (keys above 0).
    static QString FilterFilePath();
    static bool FilterFileExists();
    static QList<int> FilterIds();
    // "(12, 40)" from the filter file, or "" when there is no file, no id or `useFilter` is false.
    static QString FilterIdList(bool useFilter);

    QLineEdit *edCultivar() const { return m_edCultivar; }
    QCheckBox *cbUserFilter() const { return m_cbUserFilter; }
    QCheckBox *cbChangeFilter() const { return m_cbChangeFilter; }
    QLabel *lblInfo() const { return m_lblInfo; }
    TQyxGrid *grid() const { return m_grid; }
    TQyxToolBar *toolbar() const { return m_toolbar; }
    QAction *acToggleFilter() const { return m_acToggleFilter; }
    bool resultFlag() const { return m_result; }

    // Re-reads spGetFilteredCultivars with the id list the boxes ask for; errors are ignored.
    void ApplyFilter();
    // Set a box as a click would (the click's work runs only when the state changes).
    void SetUserFilter(bool checked);
    void SetChangeFilter(bool checked);
    void cbUserFilterClick();
    void cbChangeFilterClick();
    // Locates the typed text as the start of a cultivar description.
    void SearchCultivar(const QString &text);
    // Backspace in the grid: shortens the search text and returns to the field.
    void GridBackspace();
    void GridDoubleClick();
    // Adds the focused cultivar to the user's filter, or removes it when it is in.
    void ToggleFilterCultivar();
    // Whether the row of that cultivar is shown in the filter colour.
    bool IsMarked(int cultivarId) const;
    void acOKExecute();
    void acCancelExecute();
    void acInfoExecute();
    void acDeleteFilterExecute();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void reloadMarks();
    kit::ClientDataSet *cultivars() const;

    TdmKVZClient &m_dm;

    TQyxTitlePanel *m_pnlTitle;
    QLineEdit *m_edCultivar;
    QCheckBox *m_cbUserFilter;
    QCheckBox *m_cbChangeFilter;
    QLabel *m_lblInfo;
    TQyxGrid *m_grid;
    TQyxToolBar *m_toolbar;
    QAction *m_acToggleFilter;
    QSet<int> m_marked; // ids shown in yellow
    bool m_result = false;
    bool m_styled = false;
};

// The kept dialog (nullptr until first used), its creation when absent, and its release when the main window
// closes.
TfrmCultivarSelection *CultivarSelection();
TfrmCultivarSelection *CreateCultivarSelection(TdmKVZClient &dm);
void FreeCultivarSelection();

// Lets the user choose a cultivar. `cultivarId` becomes the cltID of the current tblCultivars row (the chosen
// one, or the previous after cancel), `userFilter` the state of "GEBRUIKERS FILTER". True when confirmed.
bool SelectCultivar(TdmKVZClient &dm, int &cultivarId, bool &userFilter);
