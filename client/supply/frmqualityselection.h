#pragma once

#include "toolkit/qyxframeddialog.h"

class QLabel;
class QListWidget;
class QPlainTextEdit;
class QScrollArea;
class QSplitter;
class TQyxTitlePanel;
class TQyxToolBar;

// "CONDITIE SELECTIE": a check list of the grower's active conditions under a row of baskets; clicking a
// basket checks exactly the conditions it holds. Borderless and as large as the screen.
class TdmKVZClient;

class TfrmQualitySelection : public TQyxFramedDialog {
    Q_OBJECT
public:
    static constexpr int BasketWidth = 200;
    static constexpr int BasketTitleHeight = 20;

    explicit TfrmQualitySelection(TdmKVZClient &dm, QWidget *parent = nullptr);

    QListWidget *clQuality() const { return m_clQuality; }
    QScrollArea *sbBaskets() const { return m_sbBaskets; }
    QSplitter *splitter() const { return m_splitter; }
    TQyxToolBar *toolbar() const { return m_toolbar; }
    bool resultFlag() const { return m_result; }

    // The baskets built from spGetAllBaskets when the dialog was made.
    int basketCount() const { return int(m_baskets.size()); }
    QLabel *basketTitle(int index) const { return m_baskets.at(index).title; }
    QPlainTextEdit *basketMemo(int index) const { return m_baskets.at(index).memo; }
    QWidget *basketPanel(int index) const { return m_baskets.at(index).panel; }

    // Adds a condition to the (sorted) check list.
    void AddCondition(const QString &description, bool checked);
    QStringList CheckedConditions() const; // in list order
    void UncheckAll();
    // A click on a basket's title or memo: only that basket's conditions end up checked.
    void BasketClick(int index, bool onTitle);
    // Every basket to the scroll box height less the title margin.
    void ResizeBaskets();
    void acOKExecute();
    void acCancelExecute();

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    TdmKVZClient &m_dm;
    struct Basket {
        QWidget *panel;
        QLabel *title;
        QPlainTextEdit *memo;
    };
    void BuildBaskets();
    Basket addBasket(const QString &name);

    TQyxTitlePanel *m_pnlTitle;
    QSplitter *m_splitter;
    QScrollArea *m_sbBaskets;
    QWidget *m_basketHost;
    QListWidget *m_clQuality;
    TQyxToolBar *m_toolbar;
    QList<Basket> m_baskets;
    bool m_result = false;
    bool m_styled = false;
};

// Lets the grower choose conditions. `codes` goes in as ";12;15;" (which items start checked) and comes
// back, on true, as ";" followed by every chosen condition number and ";".
bool SelectQuality(TdmKVZClient &dm, QString &codes, int growerNr);
