#pragma once

#include <QByteArray>
#include <QImage>

// The picture of one ticket, read from the command text the ticket printer receives (BuildTicket), so it
// shows what the printer is told rather than what the layout intends. The ticket is white, its size the
// print width and length of the {D...|} command; {C|} clears it. Each {PC...} text (or {PC...} format filled
// by {RC...}) is drawn with its baseline at the given point, in the printer font's face and size times its
// magnifications; each {XB...} Code 39 barcode as bars of the given dot widths and height, without text.
// Other commands are not drawn; without {D...|} the image is null. Coordinates are tenths of a millimetre;
// dotsPerMm is the picture's scale. Throws std::runtime_error when the code page is unknown to iconv, a
// command is malformed, a text comes before the ticket size, or a barcode is not Code 39 without check digit
// or its data not standard Code 39.
QImage RenderTicketPreview(const QByteArray &commandText, const QByteArray &codePage, double dotsPerMm = 8);
