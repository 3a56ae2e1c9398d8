// The grid over a large local data set: bind and first paint, filter, sort and group, each against the same
// operation on the bare data set. Prints one JSON object per line. Run with QT_QPA_PLATFORM=offscreen.
//
//   bench_grid [rows] [runs]      (defaults 100000 and 5)
//   bench_grid fill [runs]        the row-by-row fill alone at 10k to 100k rows, against building the same
//   values
//                                 into a plain list; per 1000 rows the two must stay flat (linear)

#include "kit/clientdataset.h"
#include "kit/localtime.h"
#include "toolkit/qyxgrid.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <functional>

using kit::ClientDataSet;
using Column = TQyxGridColumn;

namespace {

// Peak resident set size of the process so far, in kB (Linux).
qint64 peakRssKb()
{
    // Reads VmHWM from /proc/self/status and takes the first token after the label. For example,
    // "VmHWM:   123456 kB" gives 123456. Returns -1 when the file cannot be opened or has no such
    // line.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Does the same as peakRssKb, for the current resident size (VmRSS).
qint64 currentRssKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Lot-like rows: ints, texts, floats and dates, with enough repetition to make groups.
void fill(ClientDataSet &ds, int rows)
{
    // The field definitions must be set before createDataSet. The string fields carry a size, the
    // other types none.
    ds.setName(QStringLiteral("lots"));
    ds.setFieldDefs({{QStringLiteral("splid"), kit::FieldType::Integer},
                     {QStringLiteral("splproducerid"), kit::FieldType::Integer},
                     {QStringLiteral("cultivarname"), kit::FieldType::String, 50},
                     {QStringLiteral("sexname"), kit::FieldType::String, 20},
                     {QStringLiteral("sizename"), kit::FieldType::String, 20},
                     {QStringLiteral("splboxes"), kit::FieldType::Integer},
                     {QStringLiteral("splboxcontent"), kit::FieldType::Integer},
                     {QStringLiteral("splsaleprice"), kit::FieldType::Float},
                     {QStringLiteral("spltransactionprice"), kit::FieldType::Float},
                     {QStringLiteral("splselldate"), kit::FieldType::DateTime},
                     {QStringLiteral("spldeliverdate"), kit::FieldType::DateTime},
                     {QStringLiteral("splhalllocation"), kit::FieldType::String, 32},
                     {QStringLiteral("splremark"), kit::FieldType::String, 50},
                     {QStringLiteral("splstatus"), kit::FieldType::Integer}});
    ds.createDataSet();
    static const char *const crops[] = {"Tulipa", "Narcis", "Hyacint", "Allium", "Crocus", "Iris", "Lelie"};
    static const char *const sizes[] = {"10/12", "12/+", "14/16", "16/18", "20/+", "5/6"};
    const QDateTime base(QDate(2024, 3, 1), QTime(0, 0));
    // disableControls and enableControls bracket the fill, so controls bound to the set do not
    // react to every append.
    ds.disableControls();
    for (int i = 0; i < rows; ++i) {
        // The crop cycles through 7 names per row. The size advances every 7 rows through 6
        // values: rows 0–6 get "10/12", rows 7–13 get "12/+", and the pattern repeats every 42
        // rows.
        const int crop = i % 7;
        ds.append();
        ds.fieldByName(QStringLiteral("splid")).setValue(100001 + i);
        // Multiplying by 7919 scatters the rows over 40 producers, 1001 to 1040.
        ds.fieldByName(QStringLiteral("splproducerid")).setValue(1001 + (i * 7919) % 40);
        ds.fieldByName(QStringLiteral("cultivarname"))
            .setValue(QStringLiteral("%1 cultivar %2").arg(QLatin1String(crops[crop])).arg((i * 31) % 300));
        ds.fieldByName(QStringLiteral("sexname")).setValue(QLatin1String(crops[crop]));
        ds.fieldByName(QStringLiteral("sizename")).setValue(QLatin1String(sizes[(i / 7) % 6]));
        // 37 and 100 share no factor, so every 100 consecutive rows take each value from 0 to 99
        // once. A filter of splboxes >= 50 therefore keeps exactly half of any multiple of 100
        // rows.
        ds.fieldByName(QStringLiteral("splboxes")).setValue((i * 37) % 100);
        ds.fieldByName(QStringLiteral("splboxcontent")).setValue(100 + (i % 5) * 50);
        // Prices are whole cents. For example, i = 200 gives 2600 % 2000 = 600, so 6.00.
        ds.fieldByName(QStringLiteral("splsaleprice")).setValue(((i * 13) % 2000) / 100.0);
        ds.fieldByName(QStringLiteral("spltransactionprice")).setValue(((i * 17) % 1500) / 100.0);
        ds.fieldByName(QStringLiteral("splselldate")).setValue(base.addDays(i % 60));
        ds.fieldByName(QStringLiteral("spldeliverdate")).setValue(base.addDays(i % 60 + 2));
        ds.fieldByName(QStringLiteral("splhalllocation")).setValue(QStringLiteral("H%1").arg(i % 250));
        ds.fieldByName(QStringLiteral("splremark"))
            .setValue(i % 3 ? QString() : QStringLiteral("partij vroeg"));
        ds.fieldByName(QStringLiteral("splstatus")).setValue(i % 4);
        ds.post();
    }
    ds.mergeChangeLog();
    ds.enableControls();
    // Leaves the current record at the first row for whatever is measured next.
    ds.first();
}

QList<Column> columns()
{
    // Builds one column from field, caption, kind and width. The other members keep their
    // defaults.
    auto column = [](const char *field, const char *caption, Column::Kind kind, int width) {
        Column c;
        c.fieldName = QString::fromUtf8(field);
        c.caption = QString::fromUtf8(caption);
        c.kind = kind;
        c.width = width;
        return c;
    };
    QList<Column> list{column("splid", "PARTIJ NR", Column::Kind::Integer, 70),
                       column("splproducerid", "KWEKER", Column::Kind::Integer, 60),
                       column("cultivarname", "CULTIVAR", Column::Kind::Text, 160),
                       column("sexname", "GEWAS", Column::Kind::Text, 80),
                       column("sizename", "MAAT", Column::Kind::Text, 60),
                       column("splboxes", "FUSTEN", Column::Kind::Integer, 60),
                       column("splboxcontent", "INHOUD", Column::Kind::Integer, 60),
                       column("splsaleprice", "PRIJS", Column::Kind::Currency, 90),
                       column("spltransactionprice", "MIN. PRIJS", Column::Kind::Float, 90),
                       column("splselldate", "VERKOOPDATUM", Column::Kind::Date, 100),
                       column("spldeliverdate", "AFLEVERDATUM", Column::Kind::Date, 100),
                       column("splhalllocation", "LOCATIE", Column::Kind::Text, 70),
                       column("splremark", "OPMERKING", Column::Kind::Text, 150)};
    // These positions refer to the list above: 5 is splboxes, 7 is splsaleprice and 8 is
    // spltransactionprice. Reordering the list moves the footer and the formats to other columns.
    list[5].footer = Column::Summary::Sum;
    list[5].footerFormat = QStringLiteral("0");
    list[7].displayFormat = QStringLiteral(",0.00 €;-,0.00 €");
    list[8].displayFormat = QStringLiteral("%5.2f");
    return list;
}

// Counts paints of the grid's viewport, so a measurement can end at the first paint after a change.
class PaintCounter : public QObject {
public:
    int paints = 0;
    // Counts only Paint events and hands every event on to the base filter, so the viewport still
    // paints normally.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return QObject::eventFilter(watched, event);
    }
};

// Processes events until the viewport painted again (or 60 s passed, reported as a failure).
bool waitForPaint(QWidget *viewport, PaintCounter &counter)
{
    // Records the count before calling update(). The loop then ends at the first paint after this
    // call, not at an earlier one.
    const int before = counter.paints;
    viewport->update();
    QElapsedTimer limit;
    limit.start();
    while (counter.paints == before) {
        // Waits at most 50 ms per round, so the 60 s limit is checked regularly.
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (limit.elapsed() > 60000)
            return false;
    }
    return true;
}

struct Result {
    QList<double> ms;
    bool ok = true;
    // Sorts a copy and takes index size / 2. With the default 5 runs that is the third of five,
    // the true median. With 4 runs it is the third smallest, the upper middle. An empty list gives
    // 0.
    double median() const
    {
        QList<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted.isEmpty() ? 0 : sorted.at(sorted.size() / 2);
    }
};

// `prepare` runs untimed before each run; `operation` is timed and returns false on failure.
Result measure(int runs, const std::function<void(int)> &prepare, const std::function<bool(int)> &operation)
{
    // Only operation is inside the timer. A single failed run marks the whole result as failed,
    // but its time is still recorded.
    Result result;
    for (int run = 0; run < runs; ++run) {
        if (prepare)
            prepare(run);
        QElapsedTimer timer;
        timer.start();
        const bool ok = operation(run);
        result.ms.append(timer.nsecsElapsed() / 1e6);
        result.ok = result.ok && ok;
    }
    return result;
}

// `shownRows` is read after the measurement: the rows the view holds at the end (-1: not reported).
void print(const char *subject, const char *operation, int rows, const Result &result,
           const std::function<int()> &shownRowsAfter = {})
{
    // Called after measure, so the row count reflects the state left by the last run.
    const int shownRows = shownRowsAfter ? shownRowsAfter() : -1;
    QStringList runs;
    for (double ms : result.ms)
        runs << QString::number(ms, 'f', 1);
    // view_rows is added only when a count was supplied, and failed only when a run failed. Each
    // object is printed on one line and flushed at once.
    std::printf("{\"bench\":\"grid\",\"subject\":\"%s\",\"op\":\"%s\",\"rows\":%d,\"median_ms\":%.1f,"
                "\"runs_ms\":[%s]%s%s}\n",
                subject, operation, rows, result.median(), qPrintable(runs.join(QLatin1Char(','))),
                shownRows >= 0 ? qPrintable(QStringLiteral(",\"view_rows\":%1").arg(shownRows)) : "",
                result.ok ? "" : ",\"failed\":true");
    std::fflush(stdout);
}

void printMemory(const char *when)
{
    // Both sizes are -1 when /proc/self/status cannot be read.
    std::printf("{\"bench\":\"grid\",\"memory\":\"%s\",\"peak_rss_kb\":%lld,\"rss_kb\":%lld}\n", when,
                peakRssKb(), currentRssKb());
    std::fflush(stdout);
}

// Two filters that keep about half and a fifth of the rows, alternated so every run changes the view.
const QString Filters[] = {QStringLiteral("splboxes >= 50"),
                           QStringLiteral("splboxes < 20 and sexname = 'Tulipa'")};

// The baseline of the fill: the same values built into a plain list of rows, nothing else.
qsizetype fillPlain(int rows)
{
    // Uses the same formulas as fill, so both sides of the comparison produce identical values.
    static const char *const crops[] = {"Tulipa", "Narcis", "Hyacint", "Allium", "Crocus", "Iris", "Lelie"};
    static const char *const sizes[] = {"10/12", "12/+", "14/16", "16/18", "20/+", "5/6"};
    const QDateTime base(QDate(2024, 3, 1), QTime(0, 0));
    QList<QVariantList> list;
    for (int i = 0; i < rows; ++i) {
        const int crop = i % 7;
        list.append(QVariantList{
            100001 + i, 1001 + (i * 7919) % 40,
            QStringLiteral("%1 cultivar %2").arg(QLatin1String(crops[crop])).arg((i * 31) % 300),
            QString(QLatin1String(crops[crop])), QString(QLatin1String(sizes[(i / 7) % 6])), (i * 37) % 100,
            100 + (i % 5) * 50, ((i * 13) % 2000) / 100.0, ((i * 17) % 1500) / 100.0, base.addDays(i % 60),
            base.addDays(i % 60 + 2), QStringLiteral("H%1").arg(i % 250),
            i % 3 ? QString() : QStringLiteral("partij vroeg"), i % 4});
    }
    // Returns the size so the caller can check the rows were built. benchFill aborts on a
    // mismatch.
    return list.size();
}

void benchFill(int runs)
{
    // The per-1000-row figures at these four sizes show whether the cost grows linearly.
    for (const int rows : {10000, 20000, 50000, 100000}) {
        Result plain;
        Result dataset;
        for (int run = 0; run < runs; ++run) {
            QElapsedTimer timer;
            timer.start();
            if (fillPlain(rows) != rows)
                std::abort();
            plain.ms.append(timer.nsecsElapsed() / 1e6);
            // The data set is constructed before the timer restarts and destroyed after the sample
            // is taken, so neither construction nor teardown is counted.
            ClientDataSet ds;
            timer.restart();
            fill(ds, rows);
            dataset.ms.append(timer.nsecsElapsed() / 1e6);
        }
        // Medians over the runs, then scaled to milliseconds per 1000 rows. For example, 250 ms
        // for 50000 rows gives 5.00.
        const double plainMs = plain.median();
        const double datasetMs = dataset.median();
        std::printf(
            "{\"bench\":\"grid\",\"op\":\"fill\",\"rows\":%d,\"plain_list_ms\":%.1f,\"dataset_ms\":%.1f,"
            "\"plain_ms_per_1k\":%.2f,\"dataset_ms_per_1k\":%.2f}\n",
            rows, plainMs, datasetMs, plainMs * 1000 / rows, datasetMs * 1000 / rows);
        std::fflush(stdout);
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Chooses offscreen only when no platform was set, so an explicit choice is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // As the desktop client does: without it every local-time conversion looks at the zone file again.
    kit::readLocalTimeZoneOnce();
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    // "fill" mode runs only the fill comparison and returns before any other measurement.
    if (args.value(1) == QLatin1String("fill")) {
        benchFill(args.size() > 2 ? args.at(2).toInt() : 5);
        return 0;
    }
    // A non-numeric argument converts to 0. Zero runs leave every result empty, so its median
    // prints as 0.
    const int rows = args.size() > 1 ? args.at(1).toInt() : 100000;
    const int runs = args.size() > 2 ? args.at(2).toInt() : 5;

    printMemory("start");
    ClientDataSet ds;
    QElapsedTimer loadTimer;
    loadTimer.start();
    // The load is timed once, not over the runs.
    fill(ds, rows);
    Result load;
    load.ms.append(loadTimer.nsecsElapsed() / 1e6);
    print("dataset", "load_rows", rows, load);
    printMemory("after_load");

    // The baseline: the same operations on the bare data set, nothing bound to it.
    print("dataset", "filter", rows,
          measure(runs, {},
                  [&ds](int run) {
                      // Alternates the two filters, so every run changes the visible rows. A run
                      // fails if no row remains.
                      ds.setFilter(Filters[run % 2]);
                      ds.setFiltered(true);
                      return ds.recordCount() > 0;
                  }),
          [&ds] { return ds.recordCount(); });
    // Clears the filter, so the sort baselines work on all rows.
    ds.setFiltered(false);
    ds.setFilter(QString());
    print("dataset", "sort", rows,
          measure(
              runs, [&ds](int) { ds.setIndexFieldNames(QString()); },
              [&ds](int) {
                  // Each timed sort starts from the plain order, because the untimed prepare step
                  // clears the index first.
                  ds.setIndexFieldNames(QStringLiteral("cultivarname"));
                  return true;
              }));
    // Grouping the bare set means ordering by the group column and then the rows' own order.
    print("dataset", "group", rows,
          measure(
              runs, [&ds](int) { ds.setIndexFieldNames(QString()); },
              [&ds](int) {
                  // Orders by size and then by splid, which stands for the group column followed
                  // by the rows' own order.
                  ds.setIndexFieldNames(QStringLiteral("sizename;splid"));
                  return true;
              }));
    // Resets the order and position before the grid binds, so the grid starts from the same state
    // as the baselines.
    ds.setIndexFieldNames(QString());
    ds.first();

    // The grid.
    TQyxGrid grid;
    grid.setColumns(columns());
    grid.setFooterVisible(true);
    grid.resize(1280, 800);
    grid.show();
    QWidget *viewport = grid.view()->viewport();
    PaintCounter counter;
    viewport->installEventFilter(&counter);
    // Lets the first show paint happen before any counting begins.
    QApplication::processEvents();

    print("grid", "bind_and_show", rows,
          measure(
              runs,
              [&](int) {
                  // Unbinding and waiting for a paint makes every timed bind start from an empty
                  // grid.
                  grid.setDataSet(nullptr);
                  waitForPaint(viewport, counter);
              },
              [&](int) {
                  // The timed bind ends at the first paint that shows the data set.
                  grid.setDataSet(&ds);
                  return waitForPaint(viewport, counter);
              }),
          [&grid] { return grid.dataRowCount(); });
    printMemory("after_bind");

    print("grid", "filter", rows,
          measure(runs, {},
                  [&](int run) {
                      // The filter is changed on the bound data set, so the time covers the grid's
                      // reaction up to its next paint.
                      ds.setFilter(Filters[run % 2]);
                      ds.setFiltered(true);
                      return waitForPaint(viewport, counter);
                  }),
          [&grid] { return grid.dataRowCount(); });
    // Removes the filter and waits for the repaint, so the grid sort starts from all rows.
    ds.setFiltered(false);
    ds.setFilter(QString());
    waitForPaint(viewport, counter);

    // The sort and group columns are looked up by field name, not by their position in columns().
    const int cultivar = grid.columnIndex(QStringLiteral("cultivarname"));
    print("grid", "sort", rows,
          measure(
              runs,
              [&](int) {
                  // Clears the sorting untimed, so each timed run sorts from the unsorted view.
                  grid.clearSorting();
                  waitForPaint(viewport, counter);
              },
              [&](int) {
                  grid.setColumnSortOrder(cultivar, Column::SortOrder::Ascending);
                  return waitForPaint(viewport, counter);
              }),
          [&grid] { return grid.dataRowCount(); });
    // Leaves the grid unsorted before grouping is measured.
    grid.clearSorting();

    const int size = grid.columnIndex(QStringLiteral("sizename"));
    print("grid", "group", rows,
          measure(
              runs,
              [&](int) {
                  // The untimed step sets the group index to -1 and the timed step sets it to 0,
                  // so every run makes the same change.
                  grid.setColumnGroupIndex(size, -1);
                  waitForPaint(viewport, counter);
              },
              [&](int) {
                  grid.setColumnGroupIndex(size, 0);
                  return waitForPaint(viewport, counter);
              }),
          [&grid] { return grid.dataRowCount(); });
    // The last line of output reports peak and current memory after all measurements.
    printMemory("end");
    return 0;
}
