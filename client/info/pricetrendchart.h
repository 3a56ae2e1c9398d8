#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QWidget>

class QChartView;
namespace kit {
class ClientDataSet;
}

// A cultivar and size's prices per sale day, one line per class, as the last-price rows give them.
class TPriceTrendChart : public QWidget {
    Q_OBJECT
public:
    struct Point {
        QDate day;
        QString kind; // the class
        double price = 0;
    };

    explicit TPriceTrendChart(QWidget *parent = nullptr);

    // The points of the last-price rows (spGetLastPriceCultivarSize: day, class, average price).
    static QList<Point> PointsOfLastPrices(const kit::ClientDataSet &rows);

    void setTitle(const QString &title);
    QString title() const;
    // Replaces the lines; points of one kind need not be in order.
    void setPoints(const QList<Point> &points);
    // The lines drawn: per kind its points in day order.
    QList<QPair<QString, QList<Point>>> lines() const { return m_lines; }

private:
    QChartView *m_view;
    QList<QPair<QString, QList<Point>>> m_lines;
};
