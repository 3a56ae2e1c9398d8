#pragma once

#include <QDialog>

// The frame behaviour the program's windows share: a double click on the title switches between a sizeable
// window with system menu, minimize and maximize, and a borderless maximized one; the switch never ends a
// running exec().
class TQyxFramedDialog : public QDialog {
    Q_OBJECT
public:
    explicit TQyxFramedDialog(QWidget *parent = nullptr, Qt::WindowFlags flags = {});

    // The title's double click.
    void pnlTitleDblClick();
    bool isSizeable() const { return m_sizeable; }

    void setVisible(bool visible) override;

protected:
    void setSizeable(bool sizeable) { m_sizeable = sizeable; }
    // True while the frame is being switched (show and hide events of the switch are not the user's).
    bool changingFrame() const { return m_changingFrame; }

private:
    bool m_sizeable = false;
    bool m_changingFrame = false;
};

// Minimizes every visible top-level window but `from`: minimizing a working window takes the whole program.
void MinimizeApplication(QWidget *from);
