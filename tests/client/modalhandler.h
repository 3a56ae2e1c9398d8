// Answers the modal dialogs a test's code opens. Every 20 ms the active modal widget is offered, in this
// order, to the next one-shot step (once(), then(): a script played in order), to the handlers registered for
// its type (on(), whileOpen()), and last, for warnings and questions (TfrmWarningMessage), to the built-in
// answer: the text is recorded and the question answered from a queue of answers (defaultAnswer when the
// queue is empty). A modal that nothing takes is rejected after about 30 s, so a missing handler fails the
// test instead of hanging it. Every action waits until its dialog is the active window (at most 2 s), as
// only the active window takes shortcut keys.
#pragma once

#include "common/frmwarningmessage.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class ModalHandler : public QObject {
public:
    using Match = std::function<bool(QWidget *)>;
    using Action = std::function<void(QWidget *)>;

    ModalHandler()
    {
        // Single shot, armed again before each action: an action that blocks in a nested exec() (a
        // question its key opens) leaves the next poll free to run in that nested loop.
        m_timer.setSingleShot(true);
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &ModalHandler::poll);
        m_timer.start();
    }

    // The texts of the warnings and questions the built-in answer took (as the dialog shows them: upper
    // case, after a line break), oldest first.
    QStringList warnings;
    // Answers for the next questions, in order: true = OK, false = Cancel.
    QList<bool> answers;
    // The answer when the queue is empty.
    bool defaultAnswer = true;
    // Dialogs taken by a step or a handler, by class name.
    QStringList handled;

    // `action` gets every dialog of type T once it is the active window; it must close it.
    template <typename T> void on(std::function<void(T *)> action)
    {
        m_handlers.append([action](QWidget *widget) {
            if (auto *dialog = qobject_cast<T *>(widget)) {
                action(dialog);
                return true;
            }
            return false;
        });
    }
    // `action` gets a dialog of type T at every poll while it is the active modal widget, until it returns
    // true: it closed the dialog.
    template <typename T> void whileOpen(std::function<bool(T *)> action)
    {
        m_pollers.append([action](QWidget *widget) {
            auto *dialog = qobject_cast<T *>(widget);
            return dialog && action(dialog);
        });
    }
    // Adds a step to the script: `action` runs once, on the first active modal widget `match` accepts,
    // after the steps before it. A step need not close its dialog: the following step may act on it too.
    void then(Match match, Action action) { m_steps.append({std::move(match), std::move(action)}); }
    template <typename T> void once(std::function<void(T *)> action)
    {
        then([](QWidget *w) { return qobject_cast<T *>(w) != nullptr; },
             [action](QWidget *w) { action(qobject_cast<T *>(w)); });
    }
    // Every step ran and no dialog had to be rejected for want of an answer.
    bool finished() const { return m_steps.isEmpty() && !m_gaveUp; }
    int stepsLeft() const { return int(m_steps.size()); }

    void clear()
    {
        warnings.clear();
        answers.clear();
        handled.clear();
    }
    // The last warning's text without the leading line break, or "" when none was shown.
    QString lastWarning() const { return warnings.isEmpty() ? QString() : warnings.last().trimmed(); }

private:
    struct Step {
        Match match;
        Action action;
    };

    void done(QWidget *modal) { m_done = modal; }
    void poll()
    {
        m_timer.start();
        // A kept dialog (hidden, not deleted) may come back: once hidden it is a new case.
        if (m_done && !m_done->isVisible())
            m_done = nullptr;
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible()) {
            m_current = nullptr;
            return;
        }
        if (modal == m_done)
            return; // closing
        if (modal != m_current) {
            m_current = modal;
            m_since.start();
        }
        if (!modal->isActiveWindow()) {
            modal->activateWindow();
            if (m_since.elapsed() < 2000)
                return;
        }
        // While an action runs (it may wait in an event loop of its own) nothing else acts on its dialog.
        const QString name = QString::fromLatin1(modal->metaObject()->className());
        const QPointer<QWidget> acting = modal;
        if (!m_steps.isEmpty() && m_steps.first().match(modal)) {
            const Step step = m_steps.takeFirst();
            handled << name;
            done(modal);
            step.action(modal);
            if (m_done == acting) // a step may leave its dialog open for the next one
                m_done = nullptr;
            m_since.start();
            return;
        }
        done(modal);
        for (const auto &handler : m_handlers) {
            if (handler(modal)) {
                handled << name;
                return;
            }
        }
        for (const auto &poller : m_pollers) {
            if (poller(modal)) {
                handled << name;
                return;
            }
        }
        if (!acting)
            return;
        if (m_done == acting)
            m_done = nullptr;
        if (auto *warning = qobject_cast<TfrmWarningMessage *>(modal)) {
            done(modal);
            warnings << warning->text();
            const bool ok = answers.isEmpty() ? defaultAnswer : answers.takeFirst();
            if (ok || !warning->cancelVisible())
                warning->acOKExecute();
            else
                warning->acCancelExecute();
            return;
        }
        if (m_since.elapsed() > 30000) {
            qWarning("ModalHandler: nothing answers %s, rejected", modal->metaObject()->className());
            m_gaveUp = true;
            if (auto *dialog = qobject_cast<QDialog *>(modal))
                dialog->reject();
            else
                modal->close();
        }
    }

    QTimer m_timer;
    QPointer<QWidget> m_current;
    QPointer<QWidget> m_done;
    QElapsedTimer m_since;
    QList<std::function<bool(QWidget *)>> m_handlers;
    QList<std::function<bool(QWidget *)>> m_pollers;
    QList<Step> m_steps;
    bool m_gaveUp = false;
};
