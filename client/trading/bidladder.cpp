/*
 * Draws a lot's bids as a horizontal stacked bar chart with a box-count axis and a dashed vertical
 * line at the lot's box count. Each bar stacks four sets: a transparent offset, then granted,
 * not-granted and switched-off boxes. setBids rebuilds the Bar list, refills all four sets
 * category by category, and rescales the box axis and the limit line. The constructor calls
 * setBids once with no bids, so the chart starts empty with its axis range and line visibility
 * already set.
 */
#include "trading/bidladder.h"

#include "toolkit/qyxdisplayformat.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHorizontalStackedBarSeries>
#include <QLineSeries>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>

namespace {

const QColor Granted(0x00, 0x80, 0x00);
const QColor NotGranted(0x80, 0x00, 0x00);
const QColor SwitchedOff(0xA0, 0xA0, 0xA0);

QBarSet *barSet(const QString &name, const QColor &color)
{
    auto *set = new QBarSet(name);
    set->setColor(color);
    set->setBorderColor(color);
    return set;
}

} // namespace

TBidLadder::TBidLadder(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BidLadder"));
    auto *chart = new QChart;
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->setBackgroundRoundness(0);
    chart->legend()->setVisible(false);
    chart->setAnimationOptions(QChart::NoAnimation);

    m_series = new QHorizontalStackedBarSeries;
    m_series->setBarWidth(0.8);
    // The bars of a ladder float: a transparent first part carries each to where the bids above end.
    m_offset = barSet(QString(), Qt::transparent);
    m_granted = barSet(QStringLiteral("GEGUND"), Granted);
    m_notGranted = barSet(QStringLiteral("NIET GEGUND"), NotGranted);
    m_switchedOff = barSet(QStringLiteral("UITGESCHAKELD"), SwitchedOff);
    // The append order is the stacking order from the left: the offset first, then granted, not
    // granted and switched off.
    m_series->append({m_offset, m_granted, m_notGranted, m_switchedOff});
    chart->addSeries(m_series);

    m_limit = new QLineSeries;
    QPen pen(QColor(0x00, 0x00, 0xC0));
    pen.setWidth(2);
    pen.setStyle(Qt::DashLine);
    m_limit->setPen(pen);
    chart->addSeries(m_limit);

    m_bidAxis = new QBarCategoryAxis;
    QFont small = m_bidAxis->labelsFont();
    small.setPointSize(7);
    m_bidAxis->setLabelsFont(small);
    m_boxAxis = new QValueAxis;
    m_boxAxis->setLabelFormat(QStringLiteral("%d"));
    m_boxAxis->setLabelsFont(small);
    m_boxAxis->setTitleText(QStringLiteral("FUSTEN"));
    m_lineAxis = new QValueAxis;
    // A hidden 0..1 axis, so the limit line's points at y 0 and 1 span the plot from bottom to
    // top.
    m_lineAxis->setRange(0, 1);
    m_lineAxis->setVisible(false);
    chart->addAxis(m_boxAxis, Qt::AlignBottom);
    chart->addAxis(m_bidAxis, Qt::AlignLeft);
    chart->addAxis(m_lineAxis, Qt::AlignRight);
    m_series->attachAxis(m_boxAxis);
    m_series->attachAxis(m_bidAxis);
    m_limit->attachAxis(m_boxAxis);
    m_limit->attachAxis(m_lineAxis);

    m_view = new QChartView(chart, this);
    m_view->setRenderHint(QPainter::Antialiasing, false);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);
    // With no bids, widest is 1 and the box axis becomes 0..2 with the limit line hidden.
    setBids({}, 0);
}

QChart *TBidLadder::chart() const
{
    return m_view->chart();
}

void TBidLadder::setBids(const QList<TPreviewBid> &bids, int lotBoxes)
{
    // A negative box count is treated as 0.
    m_lotBoxes = std::max(lotBoxes, 0);
    m_bars.clear();
    int asked = 0;
    for (const TPreviewBid &bid : bids) {
        // Bids are taken in the given order, so once 30 bars exist the bids served last are
        // dropped.
        if (m_bars.size() == MaxBars)
            break;
        Bar bar;
        bar.label = TQyxDisplayFormat::formatNumber(bid.price, QStringLiteral("€ ,0.00")) +
                    QStringLiteral("  %1 fust").arg(bid.amount);
        bar.from = asked;
        // A negative amount is drawn as 0, though the label above still shows the amount as given.
        bar.amount = std::max(bid.amount, 0);
        bar.granted = bid.granted;
        // Any state other than 1 counts as switched off.
        bar.switchedOff = bid.active != 1;
        // A bid switched off asks nothing of the lot: it is drawn where it would stand.
        if (!bar.switchedOff)
            asked += bar.amount;
        m_bars.append(bar);
    }

    // The category axis counts from the bottom: the highest bid goes last so that it stands on top.
    QStringList labels;
    QList<qreal> offsets, granted, notGranted, switchedOff;
    for (auto bar = m_bars.crbegin(); bar != m_bars.crend(); ++bar) {
        // Equal labels would fall together on one category.
        labels.append(QStringLiteral("%1. %2").arg(m_bars.size() - int(labels.size())).arg(bar->label));
        offsets.append(bar->from);
        granted.append(bar->switchedOff ? 0 : bar->granted);
        // A switched-off bar puts its whole amount in the grey set, so its green and maroon parts
        // are zero.
        notGranted.append(bar->switchedOff ? 0 : bar->amount - bar->granted);
        switchedOff.append(bar->switchedOff ? bar->amount : 0);
    }
    // The existing sets are emptied and refilled rather than replaced, so the series keeps the
    // same four sets.
    m_offset->remove(0, m_offset->count());
    m_granted->remove(0, m_granted->count());
    m_notGranted->remove(0, m_notGranted->count());
    m_switchedOff->remove(0, m_switchedOff->count());
    m_offset->append(offsets);
    m_granted->append(granted);
    m_notGranted->append(notGranted);
    m_switchedOff->append(switchedOff);
    // Laying out the labels is the dearest part of a new ladder; the same bids keep theirs.
    if (m_bidAxis->categories() != labels)
        m_bidAxis->setCategories(labels);

    // At least 1 box keeps the axis from collapsing, and the margin is 5% but at least one box;
    // for example, asked 18 and 40 lot boxes give widest 40 and a range of 0..42.
    const int widest = std::max({asked, m_lotBoxes, 1});
    m_boxAxis->setRange(0, widest + std::max(1, widest / 20));
    m_limit->replace(QList<QPointF>{QPointF(m_lotBoxes, 0), QPointF(m_lotBoxes, 1)});
    // With no bars the line is hidden, since no bid reaches it.
    m_limit->setVisible(!m_bars.isEmpty());
}
