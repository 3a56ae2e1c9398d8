#pragma once

#include "common/frmeditstandard.h"

#include <QDate>
#include <QPair>

class QToolButton;
class TQyxDateEdit;

// "SELECTEER PERIODE": a start and an end date, with quick choices (today, this week, this month) and a day
// back or forth on either date. OK only with two valid dates and the end not before the start.
class TfrmPeriodSelection : public TfrmEditStandard {
    Q_OBJECT
public:
    enum class Preset { Today, ThisWeek, ThisMonth };
    // The period a quick choice gives on `today`. A week runs Monday to Sunday: on a Sunday "Deze week"
    // starts on the Monday before it.
    static QPair<QDate, QDate> PresetPeriod(Preset preset, const QDate &today);

    explicit TfrmPeriodSelection(QWidget *parent = nullptr);

    TQyxDateEdit *dtStart() const { return m_dtStart; }
    TQyxDateEdit *dtEnd() const { return m_dtEnd; }
    QToolButton *presetButton(Preset preset) const;
    QDate StartDate() const;
    QDate EndDate() const;
    void SetPeriod(const QDate &start, const QDate &end);

    void ApplyPreset(Preset preset);
    // A day back (-1) or forth (+1) on one of the dates.
    void ShiftStart(int days);
    void ShiftEnd(int days);
    // The double click on the end date: it takes the start date.
    void CopyStartToEnd();
    // Checks the dates; the dialog stays open with a message when they do not make a period.
    void acOKExecute() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    TQyxDateEdit *m_dtStart;
    TQyxDateEdit *m_dtEnd;
    QList<QToolButton *> m_presetButtons;
};

// Asks for a period, starting from `start` and `end`; true, with the dates changed, when confirmed.
bool SelectPeriod(QDate &start, QDate &end, QWidget *parent = nullptr);
