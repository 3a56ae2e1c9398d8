/*
 * Chooses a lot grid cell's background and text colours from its sale channel, and builds a grid
 * callback that gathers those inputs from the row by field name. The callback fills a
 * TSaleChannelCell and passes it to SaleChannelCellStyle, and the legend lists the base channel
 * colours under their captions.
 */
#include "toolkit/salechannelcolors.h"

#include "toolkit/qyxlegend.h"

void SaleChannelCellStyle(const TSaleChannelCell &cell, TQyxCellStyle &style)
{
    using namespace SaleChannelColors;
    // Both colours start invalid, so a branch that assigns nothing leaves them that way, as
    // happens for a highlighted auction cell outside a priced lot's price and cultivar columns.
    style.background = QColor();
    style.text = QColor();

    // Non-auction rows check the select channel first, then a price of 0 (bid asked), then direct
    // sale, each with a darker variant when highlighted.
    if (!cell.auction) {
        style.text = Qt::black;
        if (cell.select) {
            style.background = cell.highlighted ? SelectHighlighted : Select;
            // Black on the dark purple would be unreadable.
            if (cell.highlighted)
                style.text = Qt::white;
        } else if (cell.salePrice == 0) {
            style.background = cell.highlighted ? BidAskedHighlighted : BidAsked;
        } else {
            style.background = cell.highlighted ? DirectHighlighted : Direct;
        }
    } else if (cell.priceOrCultivarCell && cell.salePrice > 0) {
        style.background = AuctionPrice;
        style.text = Qt::black;
    } else if (!cell.highlighted) {
        style.background = Auction;
        style.text = Qt::black;
    }

    // The remainder colour overrides every channel colour; a value such as "2" converts to 2.0 and
    // paints the cell, while 0 or null does not.
    if (!cell.remainderCrates.isNull() && cell.remainderCrates.toDouble() > 0) {
        style.background = RemainderCrate;
        style.text = Qt::white;
    }
}

TQyxCellStyler SaleChannelStyler(const TSaleChannelFields &fields)
{
    return [fields](const TQyxCellValue &value, const TQyxGridColumn &column, bool selected,
                    TQyxCellStyle &style) {
        TSaleChannelCell cell;
        cell.auction = value(fields.auction).toBool();
        cell.select = value(fields.select).toBool();
        cell.salePrice = value(fields.salePrice).toDouble();
        // Matched without regard to case, so a column named "SPLSALEPRICE" also counts.
        cell.priceOrCultivarCell =
            fields.priceOrCultivarColumns.contains(column.fieldName, Qt::CaseInsensitive);
        cell.highlighted = selected;
        // The remainder value is read only for its own column, and an empty field name leaves it
        // null for every cell, so the remainder rule then never applies.
        if (!fields.remainderCrates.isEmpty() &&
            column.fieldName.compare(fields.remainderCrates, Qt::CaseInsensitive) == 0)
            cell.remainderCrates = value(fields.remainderCrates);
        SaleChannelCellStyle(cell, style);
    };
}

void AddSaleChannelLegend(TQyxLegend *legend)
{
    if (!legend)
        return;
    using namespace SaleChannelColors;
    // The highlighted variants and the remainder colour are not listed.
    legend->addItem(QStringLiteral("VEILING"), Auction);
    legend->addItem(QStringLiteral("VEILING + PRIJS"), AuctionPrice);
    legend->addItem(QStringLiteral("BOD GEVRAAGD"), BidAsked);
    legend->addItem(QStringLiteral("MIRVEL DIRECT"), Direct);
    legend->addItem(QStringLiteral("MIRVEL SELECT"), Select);
}
