#pragma once

#include <QDialog>

class QTextEdit;
class TQyxTitlePanel;

// "INFO": an explanatory text to read, closed with "F12 : AFSLUITEN" (F12, Esc).
class TfrmHelp : public QDialog {
    Q_OBJECT
public:
    explicit TfrmHelp(const QString &text, QWidget *parent = nullptr);
    QTextEdit *reInfo() const { return m_reInfo; }
    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }

private:
    QTextEdit *m_reInfo;
    TQyxTitlePanel *m_pnlTitle;
};

// Shows the text modally in the information window.
void ShowInfo(const QString &text, QWidget *parent = nullptr);
