/*
 * Draws average prices per sale day as one line per class in a chart that fills the widget.
 * PointsOfLastPrices turns dataset rows into Points. setPoints groups them by kind in the order
 * each kind first appears, sorts each group by day, and rebuilds the series and both axes so their
 * ranges cover every point. lines() returns that grouping as it was drawn.
 */
#include "info/pricetrendchart.h"

#include "kit/clientdataset.h"

#include <QChart>
#include <QChartView>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

// Built once with a bold title font. setPoints({}) leaves the chart with no series or axes, so a
// title can be shown before any data arrives.
TPriceTrendChart::TPriceTrendChart(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("PriceTrendChart"));
    auto *chart = new QChart;
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setBackgroundRoundness(0);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->legend()->setAlignment(Qt::AlignBottom);
    QFont titleFont = chart->titleFont();
    titleFont.setBold(true);
    chart->setTitleFont(titleFont);
    m_view = new QChartView(chart, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    setPoints({});
}

// Each row becomes one point. The day comes from COLUMN1 with its time dropped, and an empty class
// stays an empty kind.
QList<TPriceTrendChart::Point> TPriceTrendChart::PointsOfLastPrices(const kit::ClientDataSet &rows)
{
    const int day = rows.columnOf(QStringLiteral("COLUMN1"));
    const int kind = rows.columnOf(QStringLiteral("cndDescription"));
    const int price = rows.columnOf(QStringLiteral("AvgPrice"));
    QList<Point> points;
    for (const kit::Row &row : rows.allRows())
        points.append(
            {row.value(day).toDateTime().date(), row.value(kind).toString(), row.value(price).toDouble()});
    return points;
}

void TPriceTrendChart::setTitle(const QString &title)
{
    m_view->chart()->setTitle(title);
}

QString TPriceTrendChart::title() const
{
    return m_view->chart()->title();
}

void TPriceTrendChart::setPoints(const QList<Point> &points)
{
    QChart *chart = m_view->chart();
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes())
        chart->removeAxis(axis);
    // A linear search per point groups by kind. For example, A on 2 Mar, B on 1 Mar, then A on 1
    // Mar give line A [2 Mar, 1 Mar] and line B [1 Mar]; the sort below turns A into [1 Mar, 2
    // Mar].
    m_lines.clear();
    for (const Point &p : points) {
        auto line =
            std::find_if(m_lines.begin(), m_lines.end(), [&p](const auto &l) { return l.first == p.kind; });
        if (line == m_lines.end()) {
            m_lines.append({p.kind, {}});
            line = m_lines.end() - 1;
        }
        line->second.append(p);
    }
    // With no points the chart keeps no axes, and points.first() below, which needs a non-empty
    // list, is never reached.
    if (m_lines.isEmpty())
        return;

    auto *days = new QDateTimeAxis;
    days->setFormat(QStringLiteral("dd-MM"));
    auto *prices = new QValueAxis;
    prices->setLabelFormat(QStringLiteral("%.2f"));
    prices->setTitleText(QStringLiteral("PRIJS PER 1000"));
    chart->addAxis(days, Qt::AlignBottom);
    chart->addAxis(prices, Qt::AlignLeft);
    QDate first = points.first().day, last = first;
    double low = points.first().price, high = low;
    for (auto &[kind, line] : m_lines) {
        std::sort(line.begin(), line.end(), [](const Point &a, const Point &b) { return a.day < b.day; });
        auto *series = new QLineSeries;
        // A line for an empty kind gets "-" as its legend name.
        series->setName(kind.isEmpty() ? QStringLiteral("-") : kind);
        // A single day has no line: its point shows as a dot.
        series->setPointsVisible(true);
        for (const Point &p : std::as_const(line)) {
            series->append(double(p.day.startOfDay().toMSecsSinceEpoch()), p.price);
            first = std::min(first, p.day);
            last = std::max(last, p.day);
            low = std::min(low, p.price);
            high = std::max(high, p.price);
        }
        chart->addSeries(series);
        series->attachAxis(days);
        series->attachAxis(prices);
    }
    // One day of padding on each side keeps the end points off the edges. The tick count is the
    // days spanned plus 3, clamped to 2–6: a single day gives 3 ticks over a two-day range, and 1
    // to 10 March gives 12, clamped to 6.
    days->setRange(first.addDays(-1).startOfDay(), last.addDays(1).startOfDay());
    // One tick a day at most, so that no day is labelled twice.
    days->setTickCount(int(std::clamp<qint64>(first.daysTo(last) + 3, 2, 6)));
    days->setLabelsAngle(-45);
    // The margin is 10% of the price spread, but at least 1, and the lower bound never goes below
    // 0. Prices of 40–60 give 38–62; prices all at 5 give 4–6, before nice numbers round the ends.
    const double margin = std::max((high - low) * 0.1, 1.0);
    prices->setRange(std::max(0.0, low - margin), high + margin);
    prices->applyNiceNumbers();
}
