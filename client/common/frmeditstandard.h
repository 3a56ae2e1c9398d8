#pragma once

#include "toolkit/qyxframeddialog.h"

class TQyxTitlePanel;
class TQyxToolBar;

// The base of the modal pick and edit dialogs: title panel, main panel, "F2 : OK" (F2) and "F12 : ANNULEER"
// (F12, Esc). A fixed single border with only a system menu; a double click on the title switches between
// a sizeable window and a borderless maximized one.
class TfrmEditStandard : public TQyxFramedDialog {
    Q_OBJECT
public:
    explicit TfrmEditStandard(QWidget *parent = nullptr);

    // True after OK.
    bool resultFlag() const { return m_result; }
    // OK: sets the result and accepts; a subclass checks its fields first.
    virtual void acOKExecute();
    // Cancel: clears the result and rejects.
    virtual void acCancelExecute();

protected:
    TQyxToolBar *toolbar() const { return m_toolbar; }
    QWidget *pnlMain() const { return m_pnlMain; }
    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }
    void setTitle(const QString &title);
    void setResultFlag(bool result) { m_result = result; }

    void showEvent(QShowEvent *event) override;

private:
    TQyxTitlePanel *m_pnlTitle;
    QWidget *m_pnlMain;
    TQyxToolBar *m_toolbar;
    bool m_result = false;
    bool m_styled = false;
};
