#pragma once

#include "common/windowcontext.h"
#include "toolkit/qyxframeddialog.h"

#include <QPointer>

#include <QKeySequence>
#include <QList>
#include <functional>

class QAction;
class QLabel;
class TQyxTitlePanel;
class TQyxToolBar;

// The base of the full-screen working windows: a white header (application, user, helpdesk, logo, next
// match), the title panel, the main panel the window fills and the toolbar with "F12 : AFSLUITEN" (F12, Esc).
// The window starts borderless; a double click on the title switches between a sizeable window and a
// borderless maximized one. Minimizing it minimizes the whole application.
class TfrmStandard : public TQyxFramedDialog {
    Q_OBJECT
public:
    // The header follows `context` (the shell's); without one it stays empty.
    explicit TfrmStandard(TWindowContext *context = nullptr, QWidget *parent = nullptr);
    ~TfrmStandard() override;

    // On show: take the primary screen's size (1024x768 when there is none).
    bool FullScreen = true;

    QLabel *lblApplication() const { return m_lblApplication; }
    QLabel *lblUser() const { return m_lblUser; }
    QLabel *lblHelpdesk() const { return m_lblHelpdesk; }
    QLabel *lblStandardNextMatchInfo() const { return m_lblStandardNextMatchInfo; }
    QLabel *imKVZ() const { return m_imKVZ; }

    // The command of F12 and Esc.
    virtual void acCloseExecute();
    // The main window's title notification.
    void UpdateNextMatchInfo(const QString &text);

protected:
    TQyxToolBar *toolbar() const { return m_toolbar; }
    QWidget *pnlMain() const { return m_pnlMain; }
    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }
    TWindowContext *windowContext() const { return m_context; }
    void setTitle(const QString &title);
    // A window's own command, placed on the bar in front of "F12 : AFSLUITEN".
    QAction *addCommand(const QString &caption, const QList<QKeySequence> &keys,
                        std::function<void()> handler);

    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QPointer<TWindowContext> m_context;
    QLabel *m_lblApplication;
    QLabel *m_lblUser;
    QLabel *m_lblHelpdesk;
    QLabel *m_imStandardMatchTime;
    QLabel *m_lblStandardNextMatchInfo;
    QLabel *m_imKVZ;
    TQyxTitlePanel *m_pnlTitle;
    QWidget *m_pnlMain;
    TQyxToolBar *m_toolbar;
    bool m_styled = false;
};
