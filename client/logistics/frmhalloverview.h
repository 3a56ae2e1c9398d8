#pragma once

#include "common/frmstandardoverview.h"
#include "toolkit/qyxgridtypes.h"

#include <QColor>
#include <QList>

class TShellContext;
class TdmKVZClient;

// "HAL OVERZICHT": the lots standing at a hall location with boxes still in the hall (SpOverviewHall), by
// location, with the boxes in the hall summed in the footer. A lot with a part-filled rest box shows its
// REST in light blue.
class TfrmHallOverview : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmHallOverview(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);
    ~TfrmHallOverview() override;

    static QList<TQyxGridColumn> Columns();
    // The style of a cell: REST above 0 on light blue.
    static void StyleCell(const TQyxCellValue &value, const TQyxGridColumn &column, bool selected,
                          TQyxCellStyle &style);
    static const QColor RestColor;
};

// Fetches the hall's lots and shows them modally; the list is closed afterwards, also on failure. False
// when it failed (logged).
bool ShowHallOverview(TdmKVZClient &dm, TShellContext &shell);
