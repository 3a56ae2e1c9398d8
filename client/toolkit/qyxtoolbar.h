#pragma once

#include <QKeySequence>
#include <QList>
#include <QWidget>
#include <functional>

class QAction;
class QHBoxLayout;
class QToolButton;

// The row of function-key commands at the bottom of a window. Each command is a QAction on its keys,
// added to the window so the keys work wherever the focus is (Esc as a second key of F12); the button shows
// the caption ("F2 : OPSLAAN") and runs the same action.
class TQyxToolBar : public QWidget {
    Q_OBJECT
public:
    explicit TQyxToolBar(QWidget *parent = nullptr);

    // `window` receives the shortcut; it defaults to this bar's window.
    QAction *addCommand(const QString &caption, const QList<QKeySequence> &keys,
                        std::function<void()> handler, QWidget *window = nullptr);
    QAction *command(const QString &caption) const; // nullptr when absent
    QToolButton *button(const QString &caption) const;
    QList<QAction *> commands() const { return m_actions; }

private:
    QHBoxLayout *m_layout;
    QList<QAction *> m_actions;
    QList<QToolButton *> m_buttons;
};
