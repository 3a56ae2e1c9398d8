#pragma once

#include <QTimer>
#include <QWidget>

// A tool-tip-like frameless popup with a bold title and a text, shown at a screen position for a time. A
// mouse click anywhere (the balloon included) hides it; while it shows it watches the application's events.
class TQyxBalloonHint : public QWidget {
    Q_OBJECT
public:
    explicit TQyxBalloonHint(QWidget *parent = nullptr);
    ~TQyxBalloonHint() override;

    // ms <= 0 keeps it until a click or hideBalloon().
    void showBalloon(const QPoint &globalPos, const QString &title, const QString &text, int ms);
    void hideBalloon();
    QString title() const { return m_title; }
    QString text() const { return m_text; }

    QSize sizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void setWatching(bool on);

    QString m_title;
    QString m_text;
    QTimer m_timer;
    bool m_watching = false;
};
