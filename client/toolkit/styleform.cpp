#include "toolkit/styleform.h"

#include "toolkit/qyxtitlepanel.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QWidget>

namespace {

const char *const StyledProperty = "qyxStyled";
const QColor Red(255, 0, 0);

void setArial(QWidget *widget)
{
    QFont font = widget->font();
    if (font.family() == QLatin1String("Arial"))
        return;
    font.setFamily(QStringLiteral("Arial"));
    widget->setFont(font);
}

bool isEditField(QWidget *widget)
{
    return qobject_cast<QLineEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget) ||
           qobject_cast<QPlainTextEdit *>(widget) || qobject_cast<QTextEdit *>(widget) ||
           qobject_cast<QComboBox *>(widget);
}

// Line edits that are part of a spin box or combo box take their look from their owner.
bool isInnerEdit(QWidget *widget)
{
    QWidget *parent = widget->parentWidget();
    return qobject_cast<QLineEdit *>(widget) &&
           (qobject_cast<QAbstractSpinBox *>(parent) || qobject_cast<QComboBox *>(parent));
}

bool isMarkedRed(const QWidget *widget)
{
    const QPalette &palette = widget->palette();
    return palette.color(QPalette::Base) == Red || palette.color(QPalette::Window) == Red;
}

QString colorText(const QColor &color)
{
    return QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

// The rules name the field's own class and a property only it carries, so they never reach its children
// (the list of a combo box, the viewport of a text field).
void styleEditField(QWidget *widget)
{
    if (widget->property(StyledProperty).toBool())
        return;
    const bool red = isMarkedRed(widget);
    widget->setProperty(StyledProperty, true);
    const QString selector = QString::fromLatin1(widget->metaObject()->className())
                                 .replace(QLatin1String("::"), QLatin1String("--")) +
                             QLatin1String("[qyxStyled=\"true\"]");
    QString sheet = widget->styleSheet();
    if (!sheet.isEmpty())
        sheet += QLatin1Char('\n');
    sheet += selector + QStringLiteral(" { background-color: %1; border: 1px solid %2; }")
                            .arg(colorText(red ? Red : QColor(Qt::white)), colorText(Colors::FieldFrame));
    if (!red)
        sheet += QLatin1Char('\n') + selector +
                 QStringLiteral(":focus { background-color: %1; }").arg(colorText(Colors::Focus));
    widget->setStyleSheet(sheet);
    setArial(widget);
}

void styleWidget(QWidget *widget, const QWidget *window)
{
    if (auto *panel = qobject_cast<TQyxTitlePanel *>(widget)) {
        if (panel->color() == Colors::TitleBar)
            panel->setColor(Colors::TitleBarStyled);
        return;
    }
    if (isEditField(widget)) {
        if (!isInnerEdit(widget))
            styleEditField(widget);
        return;
    }
    if (auto *view = qobject_cast<QAbstractItemView *>(widget)) {
        // Drop-down lists live in their own popup window and are not grids.
        if (view->window() == window)
            view->setFrameShape(QFrame::NoFrame);
        return;
    }
    if (qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLabel *>(widget)) {
        setArial(widget);
        return;
    }
    // Plain panels painted in the title colour follow the title panels.
    if (widget->autoFillBackground() &&
        widget->palette().color(widget->backgroundRole()) == Colors::TitleBar) {
        QPalette palette = widget->palette();
        palette.setColor(widget->backgroundRole(), Colors::TitleBarStyled);
        widget->setPalette(palette);
    }
}

} // namespace

void StyleForm(QWidget *window)
{
    if (!window)
        return;
    try {
        if (window->isMaximized()) {
            QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
            if (screen)
                window->resize(screen->size());
        }
        const QList<QWidget *> children = window->findChildren<QWidget *>();
        for (QWidget *child : children)
            styleWidget(child, window);
    } catch (...) {
        // The look is never worth a failure.
    }
}
