/*
 * Asks the user for a number with at most two decimals, shown with a comma as separator, and can
 * check it against a minimum and a maximum. The constructor builds a red-bordered frame holding a
 * draggable title, a body with label, field and two spin buttons, and a toolbar with OK and cancel
 * commands. The event filter turns each typed '.' or ',' into ',' and lays out the body on every
 * resize through placeField. formatValue and parseValue convert between the field's text and a
 * double. InputFloat opens the dialog modally on the active window and reads the field and the OK
 * flag once exec returns.
 */
#include "common/frminputboxfloat.h"

#include "common/frmwarningmessage.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace {
// Pixel sizes for the frame border and for the manual layout that placeField does inside the body.
constexpr int Border = 2;
constexpr int LabelLeft = 8;
constexpr int FieldGap = 30; // between the label and the field
constexpr int SpinGap = 3;   // between the field and the spin buttons
constexpr int FieldWidth = 110;
constexpr int SpinWidth = 18;

// Rounds to hundredths: 12.5 stays 12.5, and -0.001 becomes -0.0, which formatValue then shows as
// "0".
double roundTo2(double value)
{
    return std::round(value * 100.0) / 100.0;
}

// Limits are compared in whole hundredths: 0.499 counts as 0.49.
double truncatedCents(double value)
{
    // Cuts toward zero, so 0.499 gives 49 and -0.499 gives -49. Both the value and the limit go
    // through this cut before they are compared.
    return std::trunc(value * 100.0);
}
} // namespace

// Both limits are rounded to hundredths once, here. The checks in acOKExecute and the warning
// texts use these rounded values.
TfrmInputBoxFloat::TfrmInputBoxFloat(const QString &title, const QString &label, double value, double minimum,
                                     double maximum, bool checkMinimum, bool checkMaximum, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), m_minimum(roundTo2(minimum)),
      m_maximum(roundTo2(maximum)), m_checkMinimum(checkMinimum), m_checkMaximum(checkMaximum)
{
    setObjectName(QStringLiteral("frmInputBoxFloat"));
    setFixedSize(367, 115);

    auto *frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("pnlFrame"));
    frame->setStyleSheet(QStringLiteral("QFrame#pnlFrame { border: %1px solid red; }").arg(Border));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(frame);

    m_pnlTitle = new TQyxTitlePanel(title);
    // The window has no system frame, so dragging the title panel is the only way to move it.
    m_pnlTitle->setDragMovesWindow(true);

    m_body = new QWidget;
    m_body->setObjectName(QStringLiteral("pnlInput"));
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(true);
    m_lblInput = new QLabel(label, m_body);
    m_lblInput->setObjectName(QStringLiteral("lblInput"));
    m_lblInput->setFont(font);
    // The start value goes through formatValue, so the field opens with a comma and without
    // trailing zeros.
    m_jveInput = new QLineEdit(formatValue(value), m_body);
    m_jveInput->setObjectName(QStringLiteral("jveInput"));
    m_jveInput->setFont(font);
    m_jveInput->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The filter on the field rewrites the decimal key. The filter on the body, installed below,
    // calls placeField on each resize.
    m_jveInput->installEventFilter(this);
    // Enter in the field runs the same checks as F2.
    connect(m_jveInput, &QLineEdit::returnPressed, this, &TfrmInputBoxFloat::acOKExecute);

    m_spValue = new QWidget(m_body);
    m_spValue->setObjectName(QStringLiteral("spValue"));
    auto *spinLayout = new QVBoxLayout(m_spValue);
    spinLayout->setContentsMargins(0, 0, 0, 0);
    spinLayout->setSpacing(0);
    m_spUp = new QToolButton;
    m_spUp->setArrowType(Qt::UpArrow);
    m_spDown = new QToolButton;
    m_spDown->setArrowType(Qt::DownArrow);
    // The spin buttons take no focus, so the caret stays in the field. Auto-repeat lets a held
    // button step several times.
    for (QToolButton *button : {m_spUp, m_spDown}) {
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRepeat(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        spinLayout->addWidget(button);
    }
    connect(m_spUp, &QToolButton::clicked, this, &TfrmInputBoxFloat::spinUp);
    connect(m_spDown, &QToolButton::clicked, this, &TfrmInputBoxFloat::spinDown);

    // Adds 12 pixels of height around the field, so placeField has room to centre it.
    m_body->setMinimumHeight(m_jveInput->sizeHint().height() + 12);
    m_body->installEventFilter(this);

    auto *toolbar = new TQyxToolBar;
    toolbar->addCommand(QStringLiteral("F2 : &OK"), {QKeySequence(Qt::Key_F2)}, [this] { acOKExecute(); });
    toolbar->addCommand(QStringLiteral("F12 : &CANCEL"),
                        {QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape)},
                        [this] { acCancelExecute(); });

    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(Border, Border, Border, Border);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(m_body, 1);
    layout->addWidget(toolbar);

    m_jveInput->setFocus();
}

QString TfrmInputBoxFloat::formatValue(double value)
{
    // Example: 12.5 gives "12.50", the loop chops it to "12.5", and the swap gives "12,5". 3.0
    // gives "3.00", then "3.", then "3". The dot is only tested after all trailing zeros are gone.
    QString text = QString::number(roundTo2(value), 'f', 2);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    // A small negative such as -0.001 rounds to -0.0, which would otherwise show as "-0".
    if (text == QLatin1String("-0"))
        text = QStringLiteral("0");
    return text.replace(QLatin1Char('.'), QLatin1Char(','));
}

bool TfrmInputBoxFloat::parseValue(const QString &text, double &value)
{
    QString number = text.trimmed();
    // The comma is turned back into a dot and the C locale reads the text, so the result does not
    // depend on the system locale. Text with both separators, such as "1.000,5", becomes "1.000.5"
    // and fails.
    number.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double parsed = QLocale::c().toDouble(number, &ok);
    // Infinity and NaN count as unreadable. On false, `value` is left as the caller set it.
    if (!ok || !std::isfinite(parsed))
        return false;
    value = parsed;
    return true;
}

double TfrmInputBoxFloat::fieldValue() const
{
    double value = -1;
    // -1 stands for unreadable text, and InputFloat rejects it as negative.
    return parseValue(m_jveInput->text(), value) ? value : -1;
}

void TfrmInputBoxFloat::spinUp()
{
    double value = -1;
    // Unreadable text starts from -1, so up gives "0". Readable "12,5" gives "13,5".
    if (!parseValue(m_jveInput->text(), value))
        value = -1;
    m_jveInput->setText(formatValue(value + 1));
}

void TfrmInputBoxFloat::spinDown()
{
    double value = 0;
    // Unreadable text starts from 0, so down gives "-1". No minimum is enforced here.
    if (!parseValue(m_jveInput->text(), value))
        value = 0;
    m_jveInput->setText(formatValue(value - 1));
}

void TfrmInputBoxFloat::acOKExecute()
{
    double value = 0;
    const bool readable = parseValue(m_jveInput->text(), value);
    if (!readable)
        value = -1;
    // The minimum is checked before the maximum. Each check stops on unreadable text with a
    // warning. A value out of range brings a warning, replaces the text with the limit and leaves
    // the dialog open. Example: minimum 1 and "0,999" give 99 < 100, so the field becomes "1".
    // With neither check on, unreadable text is accepted here, and InputFloat turns it into false.
    if (m_checkMinimum) {
        if (!readable) {
            ShowWarning(QStringLiteral("Ongeldige waarde ingegeven!"));
            return;
        }
        if (truncatedCents(value) < truncatedCents(m_minimum)) {
            ShowWarning(QStringLiteral("De minimum waarde is ingesteld op : ") + formatValue(m_minimum));
            m_jveInput->setText(formatValue(m_minimum));
            return;
        }
    }
    if (m_checkMaximum) {
        if (!readable) {
            ShowWarning(QStringLiteral("Ongeldige waarde ingegeven!"));
            return;
        }
        if (truncatedCents(value) > truncatedCents(m_maximum)) {
            ShowWarning(QStringLiteral("De maximum waarde is ingesteld op : ") + formatValue(m_maximum));
            m_jveInput->setText(formatValue(m_maximum));
            return;
        }
    }
    // InputFloat reads this flag through resultFlag after exec.
    m_result = true;
    accept();
}

void TfrmInputBoxFloat::acCancelExecute()
{
    m_result = false;
    reject();
}

bool TfrmInputBoxFloat::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_jveInput && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Both separator keys insert a comma and are swallowed, so typed text always carries ','.
        // Pasted dots are still read, because parseValue accepts both.
        if (key->text() == QLatin1String(".") || key->text() == QLatin1String(",")) {
            m_jveInput->insert(QStringLiteral(","));
            return true;
        }
    }
    // The event is passed on below, so the body still handles its own resize.
    if (watched == m_body && event->type() == QEvent::Resize)
        placeField();
    return QDialog::eventFilter(watched, event);
}

void TfrmInputBoxFloat::placeField()
{
    const int fieldHeight = m_jveInput->sizeHint().height();
    // Centres the field vertically in the body, and the label on the field's middle.
    const int top = (m_body->height() - fieldHeight) / 2;
    m_lblInput->adjustSize();
    m_lblInput->move(LabelLeft, top + (fieldHeight - m_lblInput->height()) / 2);
    // The field starts FieldGap pixels to the right of the label's last pixel column.
    const int fieldLeft = m_lblInput->geometry().right() + 1 + FieldGap;
    // A long label leaves the field less room, never less than a few digits.
    const int room = m_body->width() - LabelLeft - SpinWidth - SpinGap - fieldLeft;
    // Example with a body 360 wide: a label ending at x 100 gives fieldLeft 131 and room 200, so
    // the field is 110 wide. A label ending at x 300 gives room 0, so the field keeps 40.
    const int fieldWidth = qMax(40, qMin(FieldWidth, room));
    m_jveInput->setGeometry(fieldLeft, top, fieldWidth, fieldHeight);
    // The spin pair sits SpinGap pixels after the field, with the field's top and height.
    m_spValue->setGeometry(fieldLeft + fieldWidth + SpinGap, top, SpinWidth, fieldHeight);
}

// Takes the maximum before the minimum, the reverse of the constructor's order. `value` is both
// the start value and the answer.
bool InputFloat(const QString &title, const QString &label, bool checkMinimum, double &value, double maximum,
                double minimum, bool checkMaximum)
{
    try {
        // The QPointers turn null if the owner or the dialog is deleted while exec runs its event
        // loop.
        const QPointer<QWidget> owner = QApplication::activeWindow();
        QPointer<TfrmInputBoxFloat> dialog =
            new TfrmInputBoxFloat(title, label, value, minimum, maximum, checkMinimum, checkMaximum, owner);
        StyleForm(dialog);
        dialog->exec();
        // Not every window manager hands the keyboard back to the window that asked.
        if (owner && owner->isVisible())
            owner->activateWindow();
        // A dialog deleted during exec gives -1 and false.
        if (!dialog) {
            value = -1;
            return false;
        }
        value = dialog->fieldValue();
        // OK alone is not enough: a negative or unreadable field gives false, even when no check
        // is on.
        const bool result = dialog->resultFlag() && value >= 0;
        // Deleted here, rather than kept as a child of the owner.
        delete dialog;
        return result;
    } catch (const std::exception &e) {
        // An exception is logged and gives false. `value` keeps whatever it held when the
        // exception was thrown.
        LogError(QStringLiteral("InputFloat : ") + QString::fromUtf8(e.what()));
    }
    return false;
}
