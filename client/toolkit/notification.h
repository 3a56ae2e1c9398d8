#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <utility>

// A notification with at most one subscriber: the last subscribe wins, clear() or a destroyed owner removes
// it. Windows subscribe with themselves as owner, so a closed window is never called.
template <typename... Args> class Notification {
public:
    using Handler = std::function<void(Args...)>;

    void subscribe(QObject *owner, Handler handler)
    {
        m_owner = owner;
        m_handler = std::move(handler);
    }
    void clear()
    {
        m_owner = nullptr;
        m_handler = nullptr;
    }
    // Clears only when `owner` still holds it, so a window never removes its successor's subscription.
    void clearIf(const QObject *owner)
    {
        if (m_owner == owner)
            clear();
    }
    QObject *owner() const { return m_owner; }
    bool hasSubscriber() const { return m_handler && m_owner; }
    void operator()(Args... args) const
    {
        if (hasSubscriber())
            m_handler(args...);
    }

private:
    QPointer<QObject> m_owner;
    Handler m_handler;
};
