#pragma once

#include "trading/bidpreview.h"

#include <QList>
#include <QWidget>

class QChart;
class QChartView;
class QBarCategoryAxis;
class QBarSet;
class QHorizontalStackedBarSeries;
class QLineSeries;
class QValueAxis;

// The bids of one lot as a ladder: a bar per bid from the highest price down, each starting where the boxes
// of the bids above it end, the part the matching would grant in green, the rest in maroon, a bid switched
// off by the auctioneer in grey; a vertical line at the lot's remaining boxes shows where the allocation
// stops.
class TBidLadder : public QWidget {
    Q_OBJECT
public:
    // More bars are not readable; the lowest bids beyond them are left out.
    static constexpr int MaxBars = 30;

    struct Bar {
        QString label; // "€ 1,20  6 fust"
        int from = 0;  // boxes asked by the bids above it
        int amount = 0;
        int granted = 0;
        bool switchedOff = false;
    };

    explicit TBidLadder(QWidget *parent = nullptr);

    // `bids` in the order the matching serves them.
    void setBids(const QList<TPreviewBid> &bids, int lotBoxes);
    // Top bar first.
    const QList<Bar> &bars() const { return m_bars; }
    int lotBoxes() const { return m_lotBoxes; }
    QChart *chart() const;

private:
    QList<Bar> m_bars;
    int m_lotBoxes = 0;
    QChartView *m_view;
    QHorizontalStackedBarSeries *m_series;
    QBarSet *m_offset;
    QBarSet *m_granted;
    QBarSet *m_notGranted;
    QBarSet *m_switchedOff;
    QBarCategoryAxis *m_bidAxis;
    QValueAxis *m_boxAxis;
    QValueAxis *m_lineAxis;
    QLineSeries *m_limit;
};
