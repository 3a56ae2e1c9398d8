#pragma once

#include <QDialog>

class QPlainTextEdit;
class QLabel;
class TQyxTitlePanel;
class TQyxToolBar;

// The warning / confirmation dialog: title "LET OP!" (or "HELP"), the message in upper case, "F2 : OK" (F2,
// Enter) and, when confirmation is asked, "F12 : ANNULEER" (F12, Esc).
class TfrmWarningMessage : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Warning, Confirmation, Help };
    TfrmWarningMessage(const QString &message, Kind kind, QWidget *parent = nullptr);

    QPlainTextEdit *memWarning() const { return m_memWarning; }
    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }
    TQyxToolBar *toolbar() const { return m_toolbar; }
    QLabel *imgWarning() const { return m_imgWarning; }
    QLabel *imgHelp() const { return m_imgHelp; }
    bool cancelVisible() const;
    // The text shown: a line break, then the message upper-cased.
    QString text() const;
    void acOKExecute();
    void acCancelExecute();

private:
    QPlainTextEdit *m_memWarning;
    TQyxTitlePanel *m_pnlTitle;
    TQyxToolBar *m_toolbar;
    QLabel *m_imgWarning;
    QLabel *m_imgHelp;
    QString m_text;
};

// Shows the message modally; true when OK was chosen (false for cancel, Esc, closing or any error).
bool ShowWarning(const QString &message, bool confirmation = false);
bool ShowHelpText(const QString &text);
