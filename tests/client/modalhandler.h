// Answers the modal dialogs a test's code opens. Every 20 ms the active modal widget is handed to the first
// handler registered for its type; warnings and questions (TfrmWarningMessage) are recorded and answered
// from a queue of answers (OK when the queue is empty). A modal that no handler takes is rejected after
// about 30 s, so a missing handler fails the test instead of hanging it.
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
    ModalHandler()
    {
        m_timer.setInterval(20);
        connect(&m_timer, &QTimer::timeout, this, &ModalHandler::poll);
        m_timer.start();
    }

    // The texts of the warnings and questions shown (as the dialog shows them: upper case, after a line
    // break), oldest first.
    QStringList warnings;
    // Answers for the next questions, in order: true = OK, false = Cancel.
    QList<bool> answers;
    // Dialogs taken by a handler of another type, by class name.
    QStringList handled;

    // `action` gets the dialog once it is the active window; it must close it.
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
    void clear()
    {
        warnings.clear();
        answers.clear();
        handled.clear();
    }
    // The last warning's text without the leading line break, or "" when none was shown.
    QString lastWarning() const { return warnings.isEmpty() ? QString() : warnings.last().trimmed(); }

private:
    void done(QWidget *modal) { m_done = modal; }
    void poll()
    {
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
        if (auto *warning = qobject_cast<TfrmWarningMessage *>(modal)) {
            done(modal);
            warnings << warning->text();
            const bool ok = answers.isEmpty() ? true : answers.takeFirst();
            if (ok || !warning->cancelVisible())
                warning->acOKExecute();
            else
                warning->acCancelExecute();
            return;
        }
        for (const auto &handler : m_handlers) {
            if (handler(modal)) {
                done(modal);
                handled << QString::fromLatin1(modal->metaObject()->className());
                return;
            }
        }
        if (m_since.elapsed() > 30000) {
            qWarning("ModalHandler: no handler for %s, rejected", modal->metaObject()->className());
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
};
