#pragma once

#include "toolkit/qyxgridtypes.h"

#include <QPageLayout>
#include <QPageSize>
#include <QString>

class QPainter;
class QPrinter;
class QWidget;
class TQyxGrid;

// A grid's report definition: the grid as shown, laid out on pages. Texts of the title, the page header and
// the page footer may hold "[Page #]" and "[Total Pages]" (and "[Date Printed]").
class TQyxGridReport {
public:
    enum class Scaling { None, FitToPage, FitToWidth };

    // The list windows' defaults: Letter, landscape, bottom and right margins 12.7 mm (top and left too),
    // header and footer 6.35 mm, no title, no footers, no group footers.
    TQyxGridReport();

    QPageSize::PageSizeId paper = QPageSize::Letter;
    QPageLayout::Orientation orientation = QPageLayout::Landscape;
    Scaling scaling = Scaling::None;
    double marginMm = 12.7;
    double headerFooterMm = 6.35;
    QString title;
    // The printed document's name (print queue, PDF title); empty: the printer's default.
    QString documentName;
    Qt::Alignment titleAlignment = Qt::AlignLeft;
    // Page header and footer, each in three parts: left (pageHeader, pageFooter), centre and right.
    QString pageHeader;
    QString pageFooter;
    QString pageHeaderCenter;
    QString pageHeaderRight;
    QString pageFooterCenter;
    QString pageFooterRight;
    bool showFooter = false;
    bool showGroupFooters = false;

    // Lays the snapshot out on the printer's pages (setting its paper and orientation first).
    void render(const TQyxGridSnapshot &snapshot, QPrinter *printer) const;
    // Writes the report as PDF (tests, and a "save as PDF" of the preview).
    bool renderToPdf(const TQyxGridSnapshot &snapshot, const QString &fileName) const;
    // Modal print preview of the grid; the user prints from it.
    void preview(TQyxGrid *grid, QWidget *parent) const;
    // Prints the grid straight to the default printer without a dialog.
    bool print(TQyxGrid *grid) const;
    // "[Page #] van [Total Pages]" with the numbers put in; "[Date Printed]" (dd-mm-yyyy), "[Time Printed]"
    // (hh:nn) and "[Date & Time Printed]" become today's date and the time.
    static QString expand(const QString &text, int page, int pages);

    // Sets the printer's paper, orientation and margins from the fields.
    void applyPageLayout(QPrinter *printer) const;
    // The number of pages the snapshot takes on the printer's current page layout.
    int pageCount(const TQyxGridSnapshot &snapshot, QPrinter *printer) const;
};
