/*
 * Each builder fills only the fields it takes on a TQyxGridSnapshot Column or Line and returns it
 * by value, so a test can build a snapshot's columns and lines inline. Fields a builder leaves
 * alone keep the type's defaults.
 */
#pragma once

// Small builders of hand-made grid snapshots for the export and report tests.
#include "toolkit/qyxgridtypes.h"

namespace SnapshotBuilders {

using Line = TQyxGridSnapshot::Line;
using LineKind = TQyxGridSnapshot::LineKind;

inline TQyxGridSnapshot::Column column(const QString &field, const QString &caption, int width,
                                       Qt::Alignment alignment = Qt::AlignLeft)
{
    TQyxGridSnapshot::Column c;
    c.fieldName = field;
    c.caption = caption;
    c.width = width;
    c.alignment = alignment;
    return c;
}

inline Line dataLine(const QStringList &cells, int level = 0)
{
    Line l;
    l.kind = LineKind::Data;
    l.level = level;
    l.cells = cells;
    // Gives each cell a default TQyxCellStyle so that styles has exactly as many entries as cells:
    // three cells yield three default styles.
    for (int i = 0; i < cells.size(); ++i)
        l.styles << TQyxCellStyle();
    return l;
}

inline Line groupLine(const QString &text, int level)
{
    Line l;
    l.kind = LineKind::Group;
    l.level = level;
    l.groupText = text;
    return l;
}

// Unlike dataLine, the kind comes from the caller and no styles are added, so styles stays empty
// whatever the number of cells.
inline Line summaryLine(LineKind kind, const QStringList &cells, int level = 0)
{
    Line l;
    l.kind = kind;
    l.level = level;
    l.cells = cells;
    return l;
}

} // namespace SnapshotBuilders
