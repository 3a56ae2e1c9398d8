#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class TQyxTitlePanel;

// Text input box: upper-cased title, label and one field; "F2 : OK" (F2, Enter), "F12 : ANNULEER" (F12, Esc).
class TfrmInputBox : public QDialog {
    Q_OBJECT
public:
    TfrmInputBox(const QString &title, const QString &label, const QString &value, QWidget *parent = nullptr);
    QLineEdit *edInput() const { return m_edInput; }
    QLabel *lblInput() const { return m_lblInput; }
    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeField();

    QWidget *m_body;
    QLineEdit *m_edInput;
    QLabel *m_lblInput;
    TQyxTitlePanel *m_pnlTitle;
};

// True when OK was chosen; `value` is the trimmed field text whatever the choice.
bool InputText(const QString &title, const QString &label, QString &value);
