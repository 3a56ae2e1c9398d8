#include "toolkit/qyxtoolbar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QToolButton>

TQyxToolBar::TQyxToolBar(QWidget *parent) : QWidget(parent), m_layout(new QHBoxLayout(this))
{
    setObjectName(QStringLiteral("tbrCommands"));
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(2);
    m_layout->addStretch(1);
}

QAction *TQyxToolBar::addCommand(const QString &caption, const QList<QKeySequence> &keys,
                                 std::function<void()> handler, QWidget *window)
{
    auto *action = new QAction(caption, this);
    action->setShortcuts(keys);
    // Window-wide: the keys work in whichever child of the window has the focus.
    action->setShortcutContext(Qt::WindowShortcut);
    if (handler)
        connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    // The bar lives in the window, so the action follows the bar into whatever window it is placed in.
    addAction(action);
    if (window)
        window->addAction(action);

    auto *button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    button->setFocusPolicy(Qt::NoFocus);
    QFont font(QStringLiteral("Arial"));
    font.setPointSize(10);
    font.setBold(true);
    button->setFont(font);
    button->setMinimumHeight(26);
    // Commands line up from the left in the order they are added; the stretch stays last.
    m_layout->insertWidget(m_layout->count() - 1, button);

    m_actions.append(action);
    m_buttons.append(button);
    return action;
}

QAction *TQyxToolBar::command(const QString &caption) const
{
    for (QAction *action : m_actions) {
        if (action->text() == caption)
            return action;
    }
    return nullptr;
}

QToolButton *TQyxToolBar::button(const QString &caption) const
{
    for (QToolButton *button : m_buttons) {
        if (button->defaultAction() && button->defaultAction()->text() == caption)
            return button;
    }
    return nullptr;
}
