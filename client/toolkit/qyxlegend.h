#pragma once

#include <QColor>
#include <QList>
#include <QWidget>

// A bar of captioned colour boxes ("VEILING", "MIRVEL DIRECT", ...).
class TQyxLegend : public QWidget {
    Q_OBJECT
public:
    explicit TQyxLegend(QWidget *parent = nullptr);
    void addItem(const QString &caption, const QColor &color, const QColor &textColor = Qt::black);
    int itemCount() const;
    QString caption(int index) const;
    QColor color(int index) const;
    // 0 (the default): one row of boxes as wide as their captions; otherwise a grid of that many columns
    // of equal boxes sharing the width, filled row by row.
    void setColumns(int columns);
    int columns() const { return m_columns; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Item {
        QString caption;
        QColor color;
        QColor textColor;
    };
    QList<Item> m_items;
    int m_columns = 0;
};
