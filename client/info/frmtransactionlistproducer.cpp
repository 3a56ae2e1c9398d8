/*
 * Shows one grower's sales over a date period in a grid fed by the data module's shared dataset
 * spGetTransactionListProducer, with a bar chart of the amounts summed per sale day above the
 * grid. RefreshDataSet is the one path that loads data: it reopens the dataset with the grower and
 * period, records the period, retitles the window and rebuilds the chart from RevenuePerDay. Both
 * the period dialog and the opener go through it. F2 and the PDF export both set the statement
 * title on the shared report before rendering. The dataset outlives the window: the destructor
 * unbinds the grid, and the opener closes the dataset once the window is freed.
 */
#include "info/frmtransactionlistproducer.h"

#include "common/frmperiodselection.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include "toolkit/qyxdisplayformat.h"
#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <exception>

namespace {
using Column = TQyxGridColumn;
// Used both as the first window title and as the report's document name; RefreshDataSet later
// appends the period to the title only, so the document name keeps this text.
const QString StatementName = QStringLiteral("DAGSTAAT VERKOOP");
} // namespace

// The chart view has no parent here; inserting it into the main panel's layout further down gives
// it one.
TfrmTransactionListProducer::TfrmTransactionListProducer(TdmKVZClient &dm, TShellContext &shell, int growerId,
                                                         QWidget *parent)
    : TfrmStandardOverview(&shell, parent), m_dm(dm), m_shell(shell), m_growerId(growerId),
      m_chart(new QChartView)
{
    setObjectName(QStringLiteral("frmTransactionListProducer"));
    setTitle(StatementName);
    // A button only: no key is bound to it.
    m_acSelectPeriod =
        addCommand(QStringLiteral("F4 : SELECTEER PERIODE"), {}, [this] { acSelectPeriodExecute(); });
    // The base toolbar's print action is found by its text; if no action matches, the base handler
    // stays and the statement title is not set. Every receiver is disconnected first, so F2 runs
    // only acPrintStatementExecute, which calls acPrintExecute itself after setting the title.
    if (QAction *print = toolbar()->command(QStringLiteral("F2 : AFDRUKKEN"))) {
        disconnect(print, &QAction::triggered, nullptr, nullptr);
        connect(print, &QAction::triggered, this, [this] { acPrintStatementExecute(); });
    }
    report().documentName = StatementName;

    m_chart->setObjectName(QStringLiteral("chtRevenue"));
    m_chart->setRenderHint(QPainter::Antialiasing);
    m_chart->setFixedHeight(220);
    m_chart->chart()->legend()->hide();
    // Index 0 places the chart above the grid. qobject_cast yields null unless pnlMain's layout is
    // a QVBoxLayout, so this line needs that layout type.
    qobject_cast<QVBoxLayout *>(pnlMain()->layout())->insertWidget(0, m_chart);

    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    grid->setFooterVisible(true);
    // Tints only the REST column, and only when the row's REST is above 0. REST 3 gets the tint; 0
    // or an empty value (toInt gives 0) keeps the default background.
    grid->setCellStyler(
        [](const TQyxCellValue &value, const TQyxGridColumn &column, bool, TQyxCellStyle &style) {
            if (column.fieldName == QLatin1String("REST") && value(QStringLiteral("REST")).toInt() > 0)
                style.background = QColor(0xB7, 0xB7, 0xFF);
        });
    grid->setDataSet(&m_dm.spGetTransactionListProducer);
}

TfrmTransactionListProducer::~TfrmTransactionListProducer()
{
    // Unbinds before the base destructor runs, because the dataset belongs to the data module and
    // lives on after this window.
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmTransactionListProducer::Columns()
{
    // The list order is the grid's column order. The field sexname is shown under the caption
    // GROEP.
    QList<Column> columns{
        GridColumn(QStringLiteral("DATUM"), QStringLiteral("DATUM"), 90, Column::Kind::Date),
        GridColumn(QStringLiteral("PARTIJ"), QStringLiteral("PARTIJ"), 70, Column::Kind::Integer),
        GridColumn(QStringLiteral("CULTIVAR"), QStringLiteral("CULTIVAR"), 160),
        GridColumn(QStringLiteral("sexname"), QStringLiteral("GROEP"), 90),
        GridColumn(QStringLiteral("MAAT"), QStringLiteral("MAAT"), 60),
        GridColumn(QStringLiteral("CERTIFICAAT"), QStringLiteral("CERTIFICAAT"), 100),
        GridColumn(QStringLiteral("AANTAL"), QStringLiteral("AANTAL"), 70, Column::Kind::Integer),
        GridColumn(QStringLiteral("FUST"), QStringLiteral("FUST"), 80),
        GridColumn(QStringLiteral("INHOUD"), QStringLiteral("INHOUD"), 70, Column::Kind::Integer),
        GridColumn(QStringLiteral("REST"), QStringLiteral("REST"), 60, Column::Kind::Integer),
        GridColumn(QStringLiteral("TOTAAL"), QStringLiteral("TOTAAL"), 80, Column::Kind::Integer),
        GridColumn(QStringLiteral("PRIJS1000"), QStringLiteral("PRIJS1000"), 100, Column::Kind::Currency),
        GridColumn(QStringLiteral("BEDRAG"), QStringLiteral("BEDRAG"), 120, Column::Kind::Currency),
    };
    // Only AANTAL and BEDRAG get a footer sum. AANTAL's sum is formatted "0", while BEDRAG's keeps
    // the grid's default format for its kind.
    for (Column &column : columns) {
        if (column.fieldName == QLatin1String("AANTAL")) {
            column.footer = Column::Summary::Sum;
            column.footerFormat = QStringLiteral("0");
        } else if (column.fieldName == QLatin1String("BEDRAG")) {
            column.footer = Column::Summary::Sum;
        }
    }
    return columns;
}

void TfrmTransactionListProducer::PrepareOpening()
{
    StyleForm(this);
    TdmKVZClient::MaximizeForm(this);
}

// The dataset is closed before the parameters are set, so the new grower and dates apply on open.
// The period and title change only after open succeeds. The chart is rebuilt on both paths, so
// after a failed reload it shows whatever RevenuePerDay finds, which is an empty map when the
// dataset is not active.
bool TfrmTransactionListProducer::RefreshDataSet(const QDate &start, const QDate &end)
{
    kit::ClientDataSet &proc = m_dm.spGetTransactionListProducer;
    try {
        proc.close();
        proc.params().set(QStringLiteral("@ProducerID"), m_growerId);
        proc.params().set(QStringLiteral("@StartDate"), start.startOfDay());
        proc.params().set(QStringLiteral("@EndDate"), end.startOfDay());
        proc.open();
        m_start = start;
        m_end = end;
        // The title uses the grid's default date format, so the period reads the same way as the
        // DATUM column.
        const QString dateFormat = TQyxDisplayFormat::defaultFormat(TQyxGridColumn::Kind::Date);
        setTitle(QStringLiteral("DAGSTAAT VERKOOP, PERIODE : ") +
                 TQyxDisplayFormat::formatDateTime(start.startOfDay(), dateFormat) + QStringLiteral(" - ") +
                 TQyxDisplayFormat::formatDateTime(end.startOfDay(), dateFormat));
        updateChart();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("TfrmTransactionListProducer.RefreshDataSet : ") + ErrorText(error));
        updateChart();
        return false;
    }
}

void TfrmTransactionListProducer::acSelectPeriodExecute()
{
    try {
        // The dialog starts from the current period. Before any successful load, both dates
        // default to today. A cancelled dialog reloads nothing, and RefreshDataSet logs its own
        // failure, so its result is not checked here.
        QDate start = m_start.isValid() ? m_start : QDate::currentDate();
        QDate end = m_end.isValid() ? m_end : start;
        if (SelectPeriod(start, end, this))
            RefreshDataSet(start, end);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("TransactionList : ") + ErrorText(error));
    }
}

QString TfrmTransactionListProducer::StatementTitle() const
{
    // Without a user, name and initials are empty and the line reads only ", ". The heading, a
    // blank line and then "Name, Initials" are separated by CR LF.
    const TUser *user = m_shell.user();
    return QStringLiteral("OVERZICHT VERKOPEN MIRVEL\r\n\r\n") + (user ? user->Name : QString()) +
           QStringLiteral(", ") + (user ? user->Initials : QString()) + QStringLiteral("\r\n");
}

void TfrmTransactionListProducer::acPrintStatementExecute()
{
    // The title is set on every press because the report object is shared with
    // PrintStatementToPdf.
    report().title = StatementTitle();
    acPrintExecute();
}

bool TfrmTransactionListProducer::PrintStatementToPdf(const QString &fileName)
{
    try {
        report().title = StatementTitle();
        // Renders the grid's snapshot with the same title as F2, but writes it straight to
        // fileName; a render failure returns false from renderToPdf, and an exception is logged.
        return report().renderToPdf(cxGrid()->snapshot(), fileName);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("PrintStatementToPdf : ") + ErrorText(error));
        return false;
    }
}

// Returns an empty map when the dataset is not active or lacks a DATUM or BEDRAG column. Keys drop
// the time, so sales on the same day add up, and QMap keeps the days in ascending order. Rows of 3
// Mar 12.50, 3 Mar 7.50 and 5 Mar 20 give {3 Mar: 20, 5 Mar: 20}. Days without sales get no entry
// and no zero bar.
QMap<QDate, double> TfrmTransactionListProducer::RevenuePerDay() const
{
    QMap<QDate, double> perDay;
    kit::ClientDataSet &proc = m_dm.spGetTransactionListProducer;
    if (!TdmKVZClient::DataSetActive(&proc))
        return perDay;
    const int day = proc.fields().indexOf(QStringLiteral("DATUM"));
    const int amount = proc.fields().indexOf(QStringLiteral("BEDRAG"));
    if (day < 0 || amount < 0)
        return perDay;
    for (const kit::Row &row : proc.allRows())
        perDay[row.value(day).toDateTime().date()] += row.value(amount).toDouble();
    return perDay;
}

// The chart is rebuilt from nothing on each call. The old series and axes are removed first,
// otherwise new axes would be added next to the old ones.
void TfrmTransactionListProducer::updateChart()
{
    QChart *chart = m_chart->chart();
    chart->removeAllSeries();
    for (QAbstractAxis *axis : chart->axes())
        chart->removeAxis(axis);
    const QMap<QDate, double> perDay = RevenuePerDay();
    auto *bars = new QBarSet(QStringLiteral("BEDRAG"));
    bars->setColor(QColor(0x4F, 0x81, 0xBD));
    QStringList days;
    double highest = 0;
    for (auto it = perDay.cbegin(); it != perDay.cend(); ++it) {
        // Day and month only: a month of sale days must fit under the bars.
        days.append(TQyxDisplayFormat::formatDateTime(it.key().startOfDay(), QStringLiteral("dd-mm")));
        bars->append(it.value());
        highest = std::max(highest, it.value());
    }
    auto *series = new QBarSeries;
    series->append(bars);
    chart->addSeries(series);
    auto *axisX = new QBarCategoryAxis;
    axisX->append(days);
    // Upright labels once the bars get narrower than a date.
    if (days.size() > 12)
        axisX->setLabelsAngle(-90);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    auto *axisY = new QValueAxis;
    // The axis runs from 0 to 10% above the best day before applyNiceNumbers rounds its ends; a
    // best day of 850 gives 0–935. With no positive day the range is 0–1, so the axis still has a
    // valid span.
    axisY->setRange(0, highest > 0 ? highest * 1.1 : 1);
    axisY->applyNiceNumbers();
    // Amount labels are shown without decimals.
    axisY->setLabelFormat(QStringLiteral("%.0f"));
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
}

// The window's parent is the active window, and it is deleted explicitly after exec or on an
// exception; deleting a null pointer does nothing. The dataset is closed on both paths. A failed
// RefreshDataSet does not stop the opening: the window shows with no rows and the result is still
// true.
bool OpenTransactionListProducer(TdmKVZClient &dm, TShellContext &shell, int growerId, const QDate &start,
                                 const QDate &end)
{
    TfrmTransactionListProducer *window = nullptr;
    try {
        window = new TfrmTransactionListProducer(dm, shell, growerId, QApplication::activeWindow());
        window->setWindowModality(Qt::ApplicationModal);
        // Loaded before it shows: a window shown during the wait for the server could be closed then, and
        // exec() would show it again.
        window->RefreshDataSet(start, end);
        window->PrepareOpening();
        window->exec();
        delete window;
        dm.spGetTransactionListProducer.close();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("OpenTransactionListProducer : ") + ErrorText(error));
        delete window;
        dm.spGetTransactionListProducer.close();
        return false;
    }
}
