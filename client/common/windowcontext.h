#pragma once

#include <QObject>
#include <QString>

// What a working window shows of the program around it: the header texts of the main window and its title,
// the next matching moment. The shell provides it; a window made without one shows an empty header.
class TWindowContext : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QString applicationText() const = 0;
    virtual QString userText() const = 0;
    virtual QString helpdeskNumber() const = 0;
    // "EERST VOLGENDE MATCH : ..." as the main window's title shows it.
    virtual QString titleText() const = 0;

signals:
    // Every change of the title text, for every window that shows it.
    void titleChanged(const QString &title);
};
