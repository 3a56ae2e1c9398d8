#pragma once

#include "toolkit/qyxgridtypes.h"

#include <QColor>
#include <QVariant>

class TQyxLegend;

// The colours every lot list paints its sale channels in, so a grower reads them alike in each window.
namespace SaleChannelColors {

inline const QColor Auction = QColor(0xFF, 0xFF, 0xFF);
inline const QColor AuctionPrice = QColor(0xFE, 0xE0, 0x12);
inline const QColor Direct = QColor(0xD2, 0xFF, 0xA6);
inline const QColor DirectHighlighted = QColor(0xB8, 0xFF, 0x71);
inline const QColor BidAsked = QColor(0xD2, 0xD2, 0xFF);
inline const QColor BidAskedHighlighted = QColor(0xAE, 0xAE, 0xFF);
inline const QColor Select = QColor(0xF0, 0xB3, 0xF7);
inline const QColor SelectHighlighted = QColor(0xA7, 0x13, 0xB7);
inline const QColor RemainderCrate = QColor(0x6C, 0x6C, 0xFF);

} // namespace SaleChannelColors

// What decides one cell's colours.
struct TSaleChannelCell {
    bool auction = false;             // auction lot (false: direct sale or selection channel)
    bool select = false;              // selection channel ("MIRVEL SELECT")
    double salePrice = 0;             // a direct sale at 0 has no price yet: "BOD GEVRAAGD"
    bool priceOrCultivarCell = false; // the price or cultivar column
    bool highlighted = false;         // the row is selected
    QVariant remainderCrates;         // the remainder-crate cell's value; null for every other cell
};

// Fills `style` for the cell. An auction row that is highlighted keeps the grid's own selection look, except
// a priced auction lot's price and cultivar cells.
void SaleChannelCellStyle(const TSaleChannelCell &cell, TQyxCellStyle &style);

// The field names a list uses for the values above.
struct TSaleChannelFields {
    QString auction = QStringLiteral("splauction");
    QString select = QStringLiteral("splIsSelect");
    QString salePrice = QStringLiteral("splsaleprice");
    QStringList priceOrCultivarColumns = {QStringLiteral("splsaleprice"), QStringLiteral("cultivarname")};
    QString remainderCrates = QStringLiteral("splRest");
};

// A grid colour callback that reads the row through `fields`; null values count as false or 0.
TQyxCellStyler SaleChannelStyler(const TSaleChannelFields &fields = TSaleChannelFields());

// "VEILING", "VEILING + PRIJS", "BOD GEVRAAGD", "MIRVEL DIRECT", "MIRVEL SELECT" in their colours.
void AddSaleChannelLegend(TQyxLegend *legend);
