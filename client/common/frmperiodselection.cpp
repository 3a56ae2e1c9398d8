/*
 * Lets the user pick a start and an end date, built on the TfrmEditStandard dialog with its main
 * panel and toolbar. The constructor fills the panel with two date edits, each with a day-back and
 * a day-forth button, and adds a row of quick choices whose ranges come from PresetPeriod. An
 * event filter on both date line edits turns a double click on the end date into a copy of the
 * start date. The same filter makes Enter step to the next date or to OK. acOKExecute checks the
 * dates before handing over to the base class. SelectPeriod runs the dialog and copies the dates
 * back only when it was confirmed.
 */
#include "common/frmperiodselection.h"

#include "common/frmwarningmessage.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

namespace {

// One-character captions such as "-" and "+" get a 26-pixel button, longer ones 90. No button
// takes focus, so the keyboard stays in the date fields.
QToolButton *button(const QString &caption, const QString &name)
{
    auto *b = new QToolButton;
    b->setObjectName(name);
    b->setText(caption);
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumWidth(caption.size() > 1 ? 90 : 26);
    return b;
}

} // namespace

QPair<QDate, QDate> TfrmPeriodSelection::PresetPeriod(Preset preset, const QDate &today)
{
    switch (preset) {
    case Preset::ThisWeek:
        // dayOfWeek runs from 1 (Monday) to 7 (Sunday). A Wednesday gives addDays(-2), its Monday,
        // and a Sunday gives -6. The week and month periods end on today, not at the end of the
        // week or month.
        return {today.addDays(1 - today.dayOfWeek()), today};
    case Preset::ThisMonth:
        return {QDate(today.year(), today.month(), 1), today};
    case Preset::Today:
        break;
    }
    return {today, today};
}

TfrmPeriodSelection::TfrmPeriodSelection(QWidget *parent) : TfrmEditStandard(parent)
{
    setObjectName(QStringLiteral("frmPeriodSelection"));
    setTitle(QStringLiteral("SELECTEER PERIODE"));
    // Renames the base class's cancel command, when the toolbar has one under that caption.
    if (QAction *cancel = toolbar()->command(QStringLiteral("F12 : ANNULEER")))
        cancel->setText(QStringLiteral("F12 : ANNULEREN"));

    m_dtStart = new TQyxDateEdit;
    m_dtStart->setObjectName(QStringLiteral("dtStart"));
    m_dtEnd = new TQyxDateEdit;
    m_dtEnd->setObjectName(QStringLiteral("dtEnd"));
    for (TQyxDateEdit *date : {m_dtStart, m_dtEnd}) {
        date->setFixedWidth(130);
        // The filter sits on the line edits, because that is where the double click and key
        // presses arrive.
        date->lineEdit()->installEventFilter(this);
    }
    auto *startBack = button(QStringLiteral("-"), QStringLiteral("RzButton4"));
    auto *startOn = button(QStringLiteral("+"), QStringLiteral("RzButton5"));
    auto *endBack = button(QStringLiteral("-"), QStringLiteral("RzButton6"));
    auto *endOn = button(QStringLiteral("+"), QStringLiteral("RzButton7"));
    connect(startBack, &QToolButton::clicked, this, [this] { ShiftStart(-1); });
    connect(startOn, &QToolButton::clicked, this, [this] { ShiftStart(1); });
    connect(endBack, &QToolButton::clicked, this, [this] { ShiftEnd(-1); });
    connect(endOn, &QToolButton::clicked, this, [this] { ShiftEnd(1); });

    auto *grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("DATUM VAN")), 0, 0);
    grid->addWidget(startBack, 0, 1);
    grid->addWidget(m_dtStart, 0, 2);
    grid->addWidget(startOn, 0, 3);
    grid->addWidget(new QLabel(QStringLiteral("DATUM TOT")), 1, 0);
    grid->addWidget(endBack, 1, 1);
    grid->addWidget(m_dtEnd, 1, 2);
    grid->addWidget(endOn, 1, 3);

    auto *presets = new QHBoxLayout;
    const QList<QPair<Preset, QString>> choices{{Preset::Today, QStringLiteral("Vandaag")},
                                                {Preset::ThisWeek, QStringLiteral("Deze week")},
                                                {Preset::ThisMonth, QStringLiteral("Deze maand")}};
    for (int i = 0; i < choices.size(); ++i) {
        // The buttons are named RzButton1 to RzButton3 in list order.
        auto *b = button(choices.at(i).second, QStringLiteral("RzButton%1").arg(i + 1));
        const Preset preset = choices.at(i).first;
        connect(b, &QToolButton::clicked, this, [this, preset] { ApplyPreset(preset); });
        // The list follows the enum order, so presetButton can index it with int(preset).
        m_presetButtons.append(b);
        presets->addWidget(b);
    }
    presets->addStretch(1);

    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addLayout(grid);
    layout->addLayout(presets);
    const QDate today = QDate::currentDate();
    // Opens on today; SelectPeriod then puts the caller's dates over this.
    SetPeriod(today, today);
}

QToolButton *TfrmPeriodSelection::presetButton(Preset preset) const
{
    // value() gives nullptr for an index outside the list.
    return m_presetButtons.value(int(preset));
}

QDate TfrmPeriodSelection::StartDate() const
{
    return m_dtStart->date();
}

QDate TfrmPeriodSelection::EndDate() const
{
    return m_dtEnd->date();
}

void TfrmPeriodSelection::SetPeriod(const QDate &start, const QDate &end)
{
    m_dtStart->setDate(start);
    m_dtEnd->setDate(end);
}

void TfrmPeriodSelection::ApplyPreset(Preset preset)
{
    const auto period = PresetPeriod(preset, QDate::currentDate());
    SetPeriod(period.first, period.second);
}

void TfrmPeriodSelection::ShiftStart(int days)
{
    // An invalid date is left as it is.
    if (StartDate().isValid())
        m_dtStart->setDate(StartDate().addDays(days));
}

void TfrmPeriodSelection::ShiftEnd(int days)
{
    if (EndDate().isValid())
        m_dtEnd->setDate(EndDate().addDays(days));
}

void TfrmPeriodSelection::CopyStartToEnd()
{
    // Copies the start date even when it is invalid.
    m_dtEnd->setDate(StartDate());
}

void TfrmPeriodSelection::acOKExecute()
{
    // Validity is checked first, then the order. Equal dates pass, so a single day is a valid
    // period.
    if (!StartDate().isValid() || !EndDate().isValid()) {
        ShowWarning(QStringLiteral("GEEN GELDIGE DATA GEKOZEN!"));
        return;
    }
    if (EndDate() < StartDate()) {
        ShowWarning(
            QStringLiteral("DE \"DATUM VAN\" MAG NIET NA \"DATUM TOT\" WORDEN INGESTELD!\r\n(dubbelklik op "
                           "\"datum tot\" zal de waarde van \"datum van\" overnemen)"));
        return;
    }
    // The base class's OK runs only once both checks pass.
    TfrmEditStandard::acOKExecute();
}

bool TfrmPeriodSelection::eventFilter(QObject *watched, QEvent *event)
{
    // The double click is swallowed, so the line edit does not handle it as well.
    if (watched == m_dtEnd->lineEdit() && event->type() == QEvent::MouseButtonDblClick) {
        CopyStartToEnd();
        return true;
    }
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // Enter is swallowed on every watched object. On any object other than the start date, it
        // runs the OK checks.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Enter moves on, from the start to the end date and from there to OK.
            if (watched == m_dtStart->lineEdit())
                m_dtEnd->lineEdit()->setFocus();
            else
                acOKExecute();
            return true;
        }
    }
    return TfrmEditStandard::eventFilter(watched, event);
}

bool SelectPeriod(QDate &start, QDate &end, QWidget *parent)
{
    // The dialog lives on the stack and is gone when SelectPeriod returns.
    TfrmPeriodSelection dialog(parent);
    dialog.SetPeriod(start, end);
    StyleForm(&dialog);
    dialog.exec();
    // When the dialog was cancelled, or OK never got through, the caller's dates stay unchanged.
    if (!dialog.resultFlag())
        return false;
    start = dialog.StartDate();
    end = dialog.EndDate();
    return true;
}
