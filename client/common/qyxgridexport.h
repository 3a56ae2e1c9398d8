#pragma once

#include "toolkit/qyxgridtypes.h"

#include <QString>

class QWidget;
class TQyxGrid;

// Grid export to an Excel workbook (.xlsx, written with libxlsxwriter): every line of the snapshot as shown
// (group rows, group footers and the footer included), each cell the displayed text; numbers stay text as the
// grid shows them. False (and nothing reported) on failure.
bool ExportGridToXlsx(const TQyxGridSnapshot &snapshot, const QString &fileName);

// The save dialog of the list windows: default suffix "xlsx", the filter "Excel bestanden|*.xlsx"; with
// askOverwrite an existing file asks "Bestaand bestand overschrijven?\r\n\r\n" + name (Cancel stops).
// Returns the written file, empty when cancelled or failed. Failures are swallowed.
QString ExportGridWithDialog(TQyxGrid *grid, QWidget *parent, bool askOverwrite,
                             const QString &filter = QStringLiteral("Excel bestanden|*.xlsx"));
// The export once a file name is chosen: with askOverwrite an existing file asks
// "Bestaand bestand overschrijven?\r\n\r\n" + name first (Cancel: false, the file stays as it was). True when
// written; failures are swallowed.
bool ExportGridToFile(TQyxGrid *grid, const QString &fileName, bool askOverwrite);
bool ExportGridToFile(const TQyxGridSnapshot &snapshot, const QString &fileName, bool askOverwrite);
// "Excel bestanden|*.xlsx" -> "Excel bestanden (*.xlsx)" for the file dialog; several "text|pattern" pairs
// become ";;"-separated entries, and a text that already shows its pattern keeps it as it is.
QString DialogFilter(const QString &filter);
// The suffix a chosen name without one gets: that of the filter's first pattern ("xlsx" when there is none).
QString DialogDefaultSuffix(const QString &filter);
