#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

// A window's title panel: a caption on a vertical gradient, RGB(183,183,255) unless set. A double click
// raises doubleClicked(); with setDragMovesWindow the left button drags the whole window, at 150/255 opacity
// while it moves (not when maximized).
class TQyxTitlePanel : public QWidget {
    Q_OBJECT
public:
    explicit TQyxTitlePanel(const QString &caption = {}, QWidget *parent = nullptr);

    void setCaption(const QString &caption);
    QString caption() const;
    QLabel *captionLabel() const { return m_label; }
    void setColor(const QColor &color); // plain gradient from a lighter tint of the colour to the colour
    QColor color() const { return m_bottom; }
    void setGradient(const QColor &top, const QColor &bottom);
    void setDragMovesWindow(bool on) { m_drag = on; }
    // Widgets placed at the right end of the panel (icons, progress bar, link).
    void addRightWidget(QWidget *widget);

signals:
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    QLabel *m_label;
    QColor m_top;
    QColor m_bottom;
    bool m_drag = false;
    bool m_dragging = false;
    QPoint m_pressGlobal;
    QPoint m_windowStart;
};
