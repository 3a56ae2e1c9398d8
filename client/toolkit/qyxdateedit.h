#pragma once

#include <QDate>
#include <QWidget>

class QLineEdit;
class QToolButton;
class QCalendarWidget;

// A date field that may be blank: the text "dd-mm-yyyy" typed or picked from a calendar that drops down with
// the buttons "VANDAAG" (today) and "LEEG" (blank). dateChanged is emitted for every change of the date, by
// the user or the program, and not when the same date is set again.
class TQyxDateEdit : public QWidget {
    Q_OBJECT
public:
    explicit TQyxDateEdit(QWidget *parent = nullptr);

    // Invalid while the field is blank or its text is no date.
    QDate date() const;
    // An invalid date blanks the field.
    void setDate(const QDate &date);
    void clear() { setDate(QDate()); }
    // The text shown ("" when blank).
    QString text() const;
    bool isBlank() const;

    QLineEdit *lineEdit() const { return m_edit; }
    QToolButton *dropDownButton() const { return m_button; }
    // The drop-down's commands, as its buttons do them.
    void pickToday();
    void pickBlank();
    void showCalendar();

signals:
    void dateChanged(const QDate &date);

private:
    void textEdited();
    QLineEdit *m_edit;
    QToolButton *m_button;
    QWidget *m_popup = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QDate m_date;
};
