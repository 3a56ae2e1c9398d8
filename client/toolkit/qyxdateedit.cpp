/*
 * Implements a blankable date field as a line edit plus a drop-down button whose popup holds a
 * calendar and two buttons. m_date is the only date state. Typing reparses the text on every edit;
 * the calendar, the popup buttons and callers all go through setDate. setDate rewrites the text
 * and emits dateChanged only when the date really changes. The popup is built on first use and
 * reused afterwards.
 */
#include "toolkit/qyxdateedit.h"

#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
const QString DateFormat = QStringLiteral("dd-MM-yyyy");

QDate parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    QDate date = QDate::fromString(trimmed, DateFormat);
    if (!date.isValid())
        date = QDate::fromString(trimmed, QStringLiteral("d-M-yyyy"));
    return date;
}
} // namespace

TQyxDateEdit::TQyxDateEdit(QWidget *parent) : QWidget(parent)
{
    m_edit = new QLineEdit;
    // Ten characters is exactly the length of the dd-MM-yyyy format.
    m_edit->setMaxLength(10);
    m_edit->setPlaceholderText(QStringLiteral("dd-mm-jjjj"));
    m_button = new QToolButton;
    m_button->setArrowType(Qt::DownArrow);
    // The button never takes focus, so focus stays in the line edit while the user clicks it.
    m_button->setFocusPolicy(Qt::NoFocus);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_edit, 1);
    layout->addWidget(m_button);
    // Focus given to the whole widget goes to the line edit.
    setFocusProxy(m_edit);
    connect(m_edit, &QLineEdit::textEdited, this, &TQyxDateEdit::textEdited);
    connect(m_edit, &QLineEdit::editingFinished, this, [this] {
        // A finished text that is no date is blanked, so the field never shows what it does not hold.
        if (!m_edit->text().trimmed().isEmpty() && !m_date.isValid())
            m_edit->clear();
        else if (m_date.isValid())
            m_edit->setText(m_date.toString(DateFormat));
    });
    connect(m_button, &QToolButton::clicked, this, &TQyxDateEdit::showCalendar);
}

QDate TQyxDateEdit::date() const
{
    return m_date;
}

QString TQyxDateEdit::text() const
{
    return m_edit->text();
}

bool TQyxDateEdit::isBlank() const
{
    return m_edit->text().trimmed().isEmpty();
}

void TQyxDateEdit::setDate(const QDate &date)
{
    const QDate value = date.isValid() ? date : QDate();
    // The text is rewritten even when the date is unchanged, so a half-typed or invalid text is
    // replaced by the held date's text, or by blank.
    m_edit->setText(value.isValid() ? value.toString(DateFormat) : QString());
    if (value == m_date)
        return;
    m_date = value;
    emit dateChanged(m_date);
}

void TQyxDateEdit::textEdited()
{
    const QDate value = parse(m_edit->text());
    if (value == m_date)
        return;
    // A half-typed date counts as blank until it is a date.
    m_date = value;
    emit dateChanged(m_date);
}

void TQyxDateEdit::pickToday()
{
    setDate(QDate::currentDate());
    if (m_popup)
        m_popup->hide();
}

void TQyxDateEdit::pickBlank()
{
    setDate(QDate());
    if (m_popup)
        m_popup->hide();
}

void TQyxDateEdit::showCalendar()
{
    if (!m_popup) {
        // As a child Qt::Popup, it closes on a click outside itself and is destroyed together with
        // the field.
        m_popup = new QWidget(this, Qt::Popup);
        m_calendar = new QCalendarWidget;
        m_calendar->setGridVisible(true);
        auto *today = new QPushButton(QStringLiteral("VANDAAG"));
        auto *blank = new QPushButton(QStringLiteral("LEEG"));
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(today);
        buttons->addStretch(1);
        buttons->addWidget(blank);
        auto *layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(2, 2, 2, 2);
        layout->addWidget(m_calendar);
        layout->addLayout(buttons);
        connect(today, &QPushButton::clicked, this, &TQyxDateEdit::pickToday);
        connect(blank, &QPushButton::clicked, this, &TQyxDateEdit::pickBlank);
        connect(m_calendar, &QCalendarWidget::clicked, this, [this](const QDate &picked) {
            setDate(picked);
            m_popup->hide();
        });
    }
    // The calendar opens on the held date, or on today when the field is blank.
    m_calendar->setSelectedDate(m_date.isValid() ? m_date : QDate::currentDate());
    m_popup->adjustSize();
    // Placed directly under the field, with the left edges aligned.
    m_popup->move(mapToGlobal(QPoint(0, height())));
    m_popup->show();
}
