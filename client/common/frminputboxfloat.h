#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QToolButton;
class TQyxTitlePanel;

// Number input box with spin buttons and optional minimum/maximum checks ("F2 : &OK", "F12 : &CANCEL").
// The field always shows "," as its decimal separator.
class TfrmInputBoxFloat : public QDialog {
    Q_OBJECT
public:
    TfrmInputBoxFloat(const QString &title, const QString &label, double value, double minimum,
                      double maximum, bool checkMinimum, bool checkMaximum, QWidget *parent = nullptr);

    QLineEdit *jveInput() const { return m_jveInput; }
    QLabel *lblInput() const { return m_lblInput; }
    TQyxTitlePanel *pnlTitle() const { return m_pnlTitle; }
    QWidget *spValue() const { return m_spValue; }
    QToolButton *spValueUp() const { return m_spUp; }
    QToolButton *spValueDown() const { return m_spDown; }
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    // The field's number; -1 when it cannot be read. "." and "," are both the decimal separator.
    double fieldValue() const;
    void spinUp();
    void spinDown();
    // OK: runs the checks; the dialog stays open (and shows the message) when one fails.
    void acOKExecute();
    void acCancelExecute();
    bool resultFlag() const { return m_result; }

    // A number as the field shows it: at most 2 decimals, "," as separator, no trailing zeros ("12,5").
    static QString formatValue(double value);
    // The field's text read as a number; false when it is no number.
    static bool parseValue(const QString &text, double &value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void placeField();

    QWidget *m_body;
    QLineEdit *m_jveInput;
    QLabel *m_lblInput;
    TQyxTitlePanel *m_pnlTitle;
    QWidget *m_spValue;
    QToolButton *m_spUp;
    QToolButton *m_spDown;
    double m_minimum;
    double m_maximum;
    bool m_checkMinimum;
    bool m_checkMaximum;
    bool m_result = false;
};

// True when OK was chosen and the value is not negative; `value` is the field's number (-1 when unreadable).
bool InputFloat(const QString &title, const QString &label, bool checkMinimum, double &value, double maximum,
                double minimum, bool checkMaximum);
