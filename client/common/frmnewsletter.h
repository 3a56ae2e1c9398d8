#pragma once

#include <QDialog>

class QAction;
class QPrinter;
class QTextEdit;
class TQyxTitlePanel;
class TQyxToolBar;

// The text window: the newsletter after log-on and on request, and other long texts under their own title,
// optionally with a cancel choice. Close (Esc, Enter) answers true, "F12 : ANNULEER" false.
class TfrmNewsletter : public QDialog {
    Q_OBJECT
public:
    explicit TfrmNewsletter(QWidget *parent = nullptr);

    // An empty title keeps "NIEUWSBRIEF" and "AFSLUITEN"; with a title the close command reads "OK" when
    // a cancel choice is offered.
    void setContent(const QString &text, const QString &title, bool withCancel);

    QTextEdit *reNewsletter() const { return m_reNewsletter; }
    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }
    TQyxToolBar *toolbar() const { return m_toolbar; }
    QAction *acClose() const { return m_acClose; }
    QAction *acCancel() const { return m_acCancel; }
    QAction *acPrint() const { return m_acPrint; }
    bool answer() const { return m_answer; }

    void acCloseExecute();
    void acCancelExecute();
    // Prints on the default printer; nothing happens when there is none.
    void acPrintExecute();
    void printTo(QPrinter *printer);
    // "NIEUWSBRIEF " and today's date.
    static QString printTitle();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTextEdit *m_reNewsletter;
    TQyxTitlePanel *m_pnlTitle;
    TQyxToolBar *m_toolbar;
    QAction *m_acClose;
    QAction *m_acCancel;
    QAction *m_acPrint;
    bool m_answer = false;
};

// Shows `text` modally; false without showing anything when the text is empty. Returns the answer (true
// for close, false for cancel or any failure).
bool ShowNewsletter(const QString &text, const QString &title = {}, bool withCancel = false);
