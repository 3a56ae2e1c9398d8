/*
 * Switches a dialog between a sizeable framed window and a borderless maximized one, and minimizes
 * the program's other top-level windows together. pnlTitleDblClick raises m_changingFrame around
 * its change of window flags, and setVisible reads that flag so the hide the change causes goes
 * straight to QWidget::setVisible and skips QDialog's handling. MinimizeApplication keeps a
 * file-level guard so that a call made while it is already running returns at once.
 */
#include "toolkit/qyxframeddialog.h"

#include <QApplication>

namespace {

constexpr Qt::WindowFlags FrameHints = Qt::FramelessWindowHint | Qt::CustomizeWindowHint |
                                       Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                                       Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
constexpr Qt::WindowFlags SizeableHints =
    Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;

bool g_minimizing = false;

} // namespace

TQyxFramedDialog::TQyxFramedDialog(QWidget *parent, Qt::WindowFlags flags) : QDialog(parent, flags) {}

void TQyxFramedDialog::pnlTitleDblClick()
{
    // Read before setWindowFlags, which hides the window; afterwards isVisible would be false.
    const bool wasVisible = isVisible();
    m_changingFrame = true;
    // Either way the window may now change size.
    setMinimumSize(0, 0);
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    if (m_sizeable) {
        // Sizeable to borderless: only the window type plus FramelessWindowHint remain, so the
        // title, menu and buttons go. A hidden window is only marked maximized, so it opens that
        // way later.
        setWindowFlags(windowType() | Qt::FramelessWindowHint);
        m_sizeable = false;
        if (wasVisible)
            showMaximized();
        else
            setWindowState(windowState() | Qt::WindowMaximized);
    } else {
        // Borderless to sizeable: every FrameHints bit is cleared, FramelessWindowHint included,
        // and then the title, menu and button hints are added back.
        setWindowFlags((windowFlags() & ~FrameHints) | SizeableHints);
        m_sizeable = true;
        setWindowState(windowState() & ~Qt::WindowMaximized);
        if (wasVisible)
            show();
    }
    m_changingFrame = false;
}

void TQyxFramedDialog::setVisible(bool visible)
{
    // Changing the frame hides the window for a moment; that must not end a running exec().
    if (!visible && m_changingFrame) {
        QWidget::setVisible(false);
        return;
    }
    QDialog::setVisible(visible);
}

void MinimizeApplication(QWidget *from)
{
    // A nested call would minimize the same windows again, so it stops here.
    if (g_minimizing)
        return;
    g_minimizing = true;
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        const Qt::WindowType type = window->windowType();
        if (window != from && window->isVisible() && !window->isMinimized() &&
            (type == Qt::Window || type == Qt::Dialog))
            window->showMinimized();
    }
    g_minimizing = false;
}
