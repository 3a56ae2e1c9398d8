/*
 * Keeps one shared, always-on-top progress window for long tasks, with an hourglass cursor while
 * it is up. ShowProgress creates the window on its first call and updates the bar and caption
 * while done is below total. It frees the window and restores the cursor as soon as done reaches
 * total, or when an update throws. The window pointer and the cursor flag are file-wide, so every
 * caller shares the same window.
 */
#include "common/frmprogress.h"

#include "toolkit/errorlog.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

namespace {
// The QPointer turns null if the window is deleted anywhere, so the next call builds a new one.
QPointer<TfrmProgress> g_progress;
// The hourglass belongs to the window's life: set once when it is first shown, restored when it is freed.
bool g_cursorSet = false;

// Deleting a null pointer does nothing. The cursor is restored only when this code set it, which
// keeps each override paired with one restore.
void freeProgress()
{
    delete g_progress.data();
    g_progress = nullptr;
    if (g_cursorSet) {
        g_cursorSet = false;
        QApplication::restoreOverrideCursor();
    }
}

void centreOnScreen(QWidget *window)
{
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}
} // namespace

// A frameless tool window that stays on top of the application's other windows.
TfrmProgress::TfrmProgress(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmProgress"));
    setFixedSize(543, 66);

    m_pnlTitle = new TQyxTitlePanel;
    m_pnlTitle->setGradient(Colors::ProgressTitleTop, Colors::ProgressTitleBottom);

    m_pbProgress = new QProgressBar;
    m_pbProgress->setObjectName(QStringLiteral("pbProgress"));
    m_pbProgress->setTextVisible(false);
    m_pbProgress->setStyleSheet(
        QStringLiteral("QProgressBar#pbProgress { border: 1px solid rgb(128, 128, 128); "
                       "background-color: white; }"
                       "QProgressBar#pbProgress::chunk { background-color: lime; }"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->setSpacing(2);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(m_pbProgress, 1);
}

// Null when no progress window is up.
TfrmProgress *TfrmProgress::current()
{
    return g_progress.data();
}

void ShowProgress(int total, int done, const QString &caption)
{
    try {
        if (!g_progress) {
            g_progress = new TfrmProgress;
            StyleForm(g_progress);
            centreOnScreen(g_progress);
        }
        // Example: total 10 and done 3 show the bar at 3 of 10, and done 10 frees the window.
        // Total 0 with done 0 frees it at once.
        if (done < total) {
            TfrmProgress *window = g_progress;
            if (window->isVisible())
                window->raise();
            window->pbProgress()->setRange(0, total);
            // A negative done is shown as 0.
            window->pbProgress()->setValue(qMax(0, done));
            window->pnlTitle()->setCaption(caption);
            window->show();
            if (!g_cursorSet) {
                QApplication::setOverrideCursor(Qt::WaitCursor);
                g_cursorSet = true;
            }
            // Callers are busy between calls; paint now so the bar moves.
            window->repaint();
        } else {
            freeProgress();
        }
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ShowProgress : ") + QString::fromUtf8(e.what()));
        freeProgress();
    } catch (...) {
        freeProgress();
    }
}
