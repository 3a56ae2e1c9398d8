#pragma once

#include <QColor>
#include <QFont>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QString>
#include <QVariant>
#include <functional>

// How a grid column shows its field; the grid, its export and its report all use the displayed text.
struct TQyxGridColumn {
    enum class Kind { Text, Integer, Float, Currency, Date, DateTime, Boolean, Image };
    enum class Summary { None, Sum, Average, Count };
    enum class SortOrder { None = 0, Ascending = 1, Descending = 2 };

    QString fieldName; // data set field (names compared without regard to case); the layout file's section
    QString caption;
    Kind kind = Kind::Text;
    int width = 80;
    bool visible = true;
    Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Kind-specific: Currency ",0.00 €;-,0.00 €" (the default), Date "dd-mm-yyyy", DateTime
    // "dd-mm-yyyy hh:nn", Float "%5.2f" or "0.00", Integer "0". Empty: the kind's default.
    QString displayFormat;
    // Image columns: the icon per value (booleans as 0/1, states as their number); a value without an icon
    // shows nothing.
    QHash<int, QIcon> images;
    // Footer under the whole view and per group; the format puts the number in: "0", "GEMIDDELD = 0.00",
    // "Aantal = " (a text without digits gets the number appended), ",0.00 €".
    Summary footer = Summary::None;
    QString footerFormat;
    Summary groupFooter = Summary::None;
    QString groupFooterFormat;
    // A column whose value comes from elsewhere (a name looked up for a code of the row): called with the
    // row's values by field name, in place of the field.
    std::function<QVariant(const std::function<QVariant(const QString &fieldName)> &value)> lookup;
    // Layout state: grouping position (-1 none), sort order, and whether typing searches in this column.
    int groupIndex = -1;
    SortOrder sortOrder = SortOrder::None;
    bool incrementalSearch = false;
};

// A column as the lists design it: numbers right-aligned, images centred, texts left.
inline TQyxGridColumn GridColumn(const QString &fieldName, const QString &caption, int width,
                                 TQyxGridColumn::Kind kind = TQyxGridColumn::Kind::Text, bool visible = true)
{
    TQyxGridColumn column;
    column.fieldName = fieldName;
    column.caption = caption;
    column.width = width;
    column.kind = kind;
    column.visible = visible;
    switch (kind) {
    case TQyxGridColumn::Kind::Integer:
    case TQyxGridColumn::Kind::Float:
    case TQyxGridColumn::Kind::Currency:
        column.alignment = Qt::AlignRight | Qt::AlignVCenter;
        break;
    case TQyxGridColumn::Kind::Image:
        column.alignment = Qt::AlignCenter;
        break;
    default:
        break;
    }
    return column;
}

// What a colour callback may change for one cell.
struct TQyxCellStyle {
    QColor background; // invalid: the grid's own (alternating) colour
    QColor text;       // invalid: default
    bool bold = false;
};

// A colour callback gets the row's values by field name (`value`), the column and whether the row is
// selected, and changes the style; it never moves the data set's cursor.
using TQyxCellValue = std::function<QVariant(const QString &fieldName)>;
using TQyxCellStyler = std::function<void(const TQyxCellValue &value, const TQyxGridColumn &column,
                                          bool selected, TQyxCellStyle &style)>;

// The grid as shown, for export and print: visible columns in view order, then the lines in view order
// (group rows as shown - a collapsed group has no data lines under it - group footers, the footer).
struct TQyxGridSnapshot {
    struct Column {
        QString fieldName;
        QString caption;
        int width = 80;
        Qt::Alignment alignment = Qt::AlignLeft;
    };
    enum class LineKind { Data, Group, GroupFooter, Footer };
    struct Line {
        LineKind kind = LineKind::Data;
        int level = 0;               // group depth: 0 for top-level groups and ungrouped data
        QString groupText;           // Group lines: "CAPTION : value (count)"
        QStringList cells;           // one per column: the displayed text ("" where nothing shows)
        QList<TQyxCellStyle> styles; // one per column (Data lines)
    };
    QList<Column> columns;
    QList<Line> lines;
    QString emptyText; // shown when there are no data lines
};
