// The sold-supply report over a large data set rendered to PDF by the report engine, against the same texts
// drawn straight onto a PDF writer at the same places (no bands, no hooks, no sums). Prints one JSON object
// per line. Run with QT_QPA_PLATFORM=offscreen.
//
//   bench_report [rows] [runs]      (defaults 5000 and 3)

#include "kit/clientdataset.h"
#include "printing/frmsupplysoldnota.h"

#include <QDate>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Lots of ten sales each, as the sold-supply window lists them.
void fill(kit::ClientDataSet &ds, int rows)
{
    using kit::FieldType;
    // Twelve columns. The order matters: fill() sets values by column index, and drawDirectly()
    // reads columns 8 to 11 (VERKOOPDATUM, Koper, VRACHTBRIEF, AANTALGEKOCHT).
    ds.setFieldDefs({{QStringLiteral("PARTIJ"), FieldType::Integer},
                     {QStringLiteral("LEVERDATUM"), FieldType::DateTime},
                     {QStringLiteral("HALLOCATIE"), FieldType::String, 20},
                     {QStringLiteral("AANTALGELEVERD"), FieldType::Integer},
                     {QStringLiteral("CULTIVAR"), FieldType::String, 50},
                     {QStringLiteral("MAAT"), FieldType::String, 20},
                     {QStringLiteral("INHOUD"), FieldType::Integer},
                     {QStringLiteral("LEVERANCIER"), FieldType::String, 32},
                     {QStringLiteral("VERKOOPDATUM"), FieldType::DateTime},
                     {QStringLiteral("Koper"), FieldType::String, 32},
                     {QStringLiteral("VRACHTBRIEF"), FieldType::String, 20},
                     {QStringLiteral("AANTALGEKOCHT"), FieldType::Integer}});
    ds.createDataSet();
    // A fixed day keeps every run's data the same. The delivery date is the sale day minus seven
    // days.
    const QDateTime day(QDate(2026, 3, 9), QTime(0, 0));
    for (int i = 0; i < rows; ++i) {
        ds.append();
        // i / 10 gives ten rows per lot: rows 0 to 9 are lot 200000 and rows 10 to 19 are lot
        // 200001. Buyers cycle through K0 to K96, and the amount bought cycles from 1 to 9.
        const QVariantList values{200000 + i / 10,
                                  day.addDays(-7),
                                  QStringLiteral("H12"),
                                  100,
                                  QStringLiteral("Apeldoorn"),
                                  QStringLiteral("12/+"),
                                  250,
                                  QStringLiteral("Jansen"),
                                  day,
                                  QStringLiteral("K%1").arg(i % 97),
                                  QStringLiteral("VB%1").arg(i),
                                  1 + i % 9};
        for (int column = 0; column < values.size(); ++column)
            ds.field(column).setValue(values.at(column));
        ds.post();
    }
    ds.mergeChangeLog();
}

// The detail texts at the detail band's places, one line per record, on as many pages as they take.
void drawDirectly(kit::ClientDataSet &ds, const QString &file)
{
    QPdfWriter writer(file);
    writer.setResolution(600);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    QPainter painter(&writer);
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(10);
    painter.setFont(font);
    // These are device dots per millimetre, for example 600 / 25.4 ≈ 23.6. Positions below are in
    // millimetres and are scaled only when drawn.
    const double dots = writer.logicalDpiX() / 25.4;
    double y = 0;
    for (ds.first(); !ds.eof(); ds.next()) {
        // 277 mm is the A4 height of 297 mm less the two 10 mm margins. After 49 lines y is 274.4,
        // and 274.4 + 5.6 = 280 exceeds 277, so each page holds 49 lines.
        if (y + 5.6 > 277) {
            writer.newPage();
            y = 0;
        }
        const QStringList texts{ds.field(8).asDateTime().toString(QStringLiteral("dd-MM-yyyy")),
                                ds.field(9).asString(), ds.field(10).asString(), ds.field(11).asString()};
        const double x[] = {2.1, 29.6, 61.4, 103.7};
        for (int i = 0; i < texts.size(); ++i)
            painter.drawText(QPointF(x[i], y + 0.8 + 4) * dots, texts.at(i));
        y += 5.6;
    }
}

// Returns the fastest run's milliseconds. With runs at 0 no run happens, and the starting 1e18 is
// returned.
double best(int runs, const std::function<void()> &work)
{
    double fastest = 1e18;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        fastest = std::min(fastest, timer.nsecsElapsed() / 1e6);
    }
    return fastest;
}

} // namespace

int main(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    // atoi turns text that is not a number into 0.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 5000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    QTemporaryDir dir;
    kit::ClientDataSet ds;
    fill(ds, rows);
    TfrmSupplySoldNota report;
    const QString engineFile = dir.filePath(QStringLiteral("engine.pdf"));
    const QString directFile = dir.filePath(QStringLiteral("direct.pdf"));
    // The engine and the direct drawing are timed separately. The KiB figures come from the files
    // of the last run, rounded down.
    const double engine = best(runs, [&] { report.PrintToPdf(engineFile, ds); });
    const double direct = best(runs, [&] { drawDirectly(ds, directFile); });
    std::printf("{\"bench\":\"report_pdf\",\"rows\":%d,\"engine_ms\":%.1f,\"engine_kb\":%lld,"
                "\"direct_ms\":%.1f,\"direct_kb\":%lld}\n",
                rows, engine, QFileInfo(engineFile).size() / 1024, direct,
                QFileInfo(directFile).size() / 1024);
    return 0;
}
