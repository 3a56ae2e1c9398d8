/*
 * Draws a ticket's printer command text as an image for the screen. RenderTicketPreview decodes
 * the bytes from the code page, cuts out each text between "{" and "|}" and hands it to
 * Ticket::run, which keeps the state across commands: the canvas made by the size command and the
 * text formats stored by field number. Texts are drawn in Liberation faces standing in for the
 * printer fonts, and barcodes as Code 39 bars with the widths the command gives. Positions are in
 * tenths of a millimetre scaled by dotsPerMm; a malformed command throws std::runtime_error.
 */
#include "ticketpreview.h"

#include "code39.h"
#include "rawqueue.h"

#include <QFont>
#include <QHash>
#include <QPainter>
#include <QStringList>

#include <stdexcept>

namespace {

// The dot density the printer counts barcode widths in (203 dpi).
constexpr double PrinterDotsPerMm = 8;

struct PrinterFont {
    QString family;
    double points = 10;
    bool bold = false;
    bool italic = false;
};

// The printer's bitmap fonts by code, in the desktop's metric-compatible faces.
PrinterFont fontOf(const QString &code)
{
    const QString times = QStringLiteral("Liberation Serif");
    const QString helvetica = QStringLiteral("Liberation Sans");
    static const QHash<QString, PrinterFont> fonts{
        {QStringLiteral("A"), {times, 8}},
        {QStringLiteral("B"), {times, 10}},
        {QStringLiteral("C"), {times, 10, true}},
        {QStringLiteral("D"), {times, 12, true}},
        {QStringLiteral("E"), {times, 14, true}},
        {QStringLiteral("F"), {times, 12, false, true}},
        {QStringLiteral("G"), {helvetica, 6}},
        {QStringLiteral("H"), {helvetica, 10}},
        {QStringLiteral("I"), {helvetica, 12}},
        {QStringLiteral("J"), {helvetica, 12, true}},
        {QStringLiteral("K"), {helvetica, 14, true}},
        {QStringLiteral("L"), {helvetica, 12, false, true}},
    };
    // Any other printer font still shows its text, in a plain face.
    return fonts.value(code, {QStringLiteral("Liberation Mono"), 10});
}

// x and y in tenths of a millimetre, whole magnification factors, and degrees as textFormat
// derives them: 0, 90, 180 or 270.
struct TextFormat {
    int x = 0;
    int y = 0;
    int hMag = 1;
    int vMag = 1;
    PrinterFont font;
    int degrees = 0;
};

class Ticket {
public:
    // m_scale turns tenths of a millimetre into pixels: at 8 dots per mm it is 0.8, so a position
    // of 1000 lands on pixel 800.
    explicit Ticket(double dotsPerMm) : m_dotsPerMm(dotsPerMm), m_scale(dotsPerMm / 10) {}

    void run(const QString &command)
    {
        // Only these five commands draw or change state; any other, such as "{XS;...|}", is
        // skipped silently.
        if (command.startsWith(u'D'))
            size(command);
        else if (command == u'C')
            m_image.fill(Qt::white); // no-op before the size
        else if (command.startsWith(QStringLiteral("PC")))
            textFormat(command);
        else if (command.startsWith(QStringLiteral("RC")))
            textData(command);
        else if (command.startsWith(QStringLiteral("XB")))
            barcode(command);
    }
    QImage image() const { return m_image; }

private:
    [[noreturn]] static void malformed(const QString &command)
    {
        throw std::runtime_error("malformed printer command {" + command.toStdString() + "|}");
    }
    // toInt accepts leading zeros, so "0050" reads as 50; an empty or non-numeric part throws
    // through malformed.
    static int number(const QString &text, const QString &command)
    {
        bool ok = false;
        const int value = text.toInt(&ok);
        if (!ok)
            malformed(command);
        return value;
    }
    // The parameters after "name;" up to "=", and the data after it (null when there is no "=").
    static QStringList parameters(const QString &command, int count, QString *data = nullptr)
    {
        // Example: "PC000;0050,0030,1,1,A,00,B=TITLE" gives data "TITLE" and seven parameters. The
        // split happens after the cut at "=", so commas in the data stay in the data, and a null
        // data lets textFormat tell a format-only command from one that also prints.
        const qsizetype semicolon = command.indexOf(u';');
        if (semicolon < 0)
            malformed(command);
        QString rest = command.mid(semicolon + 1);
        const qsizetype equals = rest.indexOf(u'=');
        if (data)
            *data = equals < 0 ? QString() : rest.mid(equals + 1);
        if (equals >= 0)
            rest.truncate(equals);
        const QStringList list = rest.split(u',');
        if (list.size() < count)
            malformed(command);
        return list;
    }
    // The field number between the two-letter name and ";": "PC000;..." gives "000", "XB01;..."
    // gives "01".
    static QString fieldOf(const QString &command) { return command.mid(2, command.indexOf(u';') - 2); }
    QImage &canvas()
    {
        if (m_image.isNull())
            throw std::runtime_error("printer command before the ticket size {D...|}");
        return m_image;
    }
    void place(QPainter &painter, int x, int y, int degrees) const
    {
        // Translating before rotating turns the item around its own origin, not the ticket's
        // corner.
        painter.translate(x * m_scale, y * m_scale);
        painter.rotate(degrees);
    }

    // {Dpitch,width,length|}
    void size(const QString &command)
    {
        // After "D" the values split at commas; the image is those values times m_scale in pixels,
        // and starts white.
        const QStringList p = command.mid(1).split(u',');
        if (p.size() < 3)
            malformed(command);
        m_image = QImage(qRound(number(p[1], command) * m_scale), qRound(number(p[2], command) * m_scale),
                         QImage::Format_RGB32);
        m_image.fill(Qt::white);
    }

    // {PCfield;x,y,hMag,vMag,font,rotation,attribute[=data]|}
    void textFormat(const QString &command)
    {
        QString data;
        const QStringList p = parameters(command, 6, &data);
        TextFormat format;
        format.x = number(p[0], command);
        format.y = number(p[1], command);
        format.hMag = number(p[2], command);
        format.vMag = number(p[3], command);
        format.font = fontOf(p[4]);
        // Only the first digit counts: "11" gives 1 times 90 degrees.
        format.degrees = number(p[5].left(1), command) * 90; // "00", "11", "22", "33"
        m_formats.insert(fieldOf(command), format);
        if (!data.isNull())
            text(format, data);
    }

    // {RCfield;data|}
    void textData(const QString &command)
    {
        const qsizetype semicolon = command.indexOf(u';');
        if (semicolon < 0)
            malformed(command);
        // The data is drawn with the format the latest PC command stored for the same field; the
        // end-of-lot ticket relies on this.
        const auto format = m_formats.constFind(fieldOf(command));
        if (format == m_formats.cend())
            throw std::runtime_error("text field " + fieldOf(command).toStdString() + " has no format");
        text(*format, command.mid(semicolon + 1));
    }

    void text(const TextFormat &format, const QString &data)
    {
        QPainter painter(&canvas());
        place(painter, format.x, format.y, format.degrees);
        painter.scale(format.hMag, format.vMag);
        QFont font(format.font.family);
        // Points to printer pixels: an 8-point font at 8 dots per mm is 8 * 25.4 / 72 * 8, about
        // 22.6, so 23 pixels.
        font.setPixelSize(qMax(1, qRound(format.font.points * 25.4 / 72 * m_dotsPerMm)));
        font.setBold(format.font.bold);
        font.setItalic(format.font.italic);
        font.setHintingPreference(QFont::PreferNoHinting); // keeps magnified texts in proportion
        painter.setFont(font);
        painter.setPen(Qt::black);
        // drawText at a point puts the baseline there, so the text rises above the field's y.
        painter.drawText(QPointF(0, 0), data);
    }

    // {XBnn;x,y,type,check,narrowBar,narrowSpace,wideBar,wideSpace,charGap,rotation,height=data|}, widths
    // in printer dots, the height in tenths of a millimetre.
    void barcode(const QString &command)
    {
        QString data;
        const QStringList p = parameters(command, 11, &data);
        if (p[2] != u'3')
            throw std::runtime_error("barcode type " + p[2].toStdString() + " is not Code 39");
        if (p[3] != u'1')
            throw std::runtime_error("barcode check digit kind " + p[3].toStdString() + " is not drawn");
        // The bars of each character (start and stop included); their widths and the spaces come from the
        // command, as the printer sizes them.
        const QList<QRectF> bars = StandardCode39Bars(data);
        // Standard Code 39 has five bars per character, so a count not divisible by five means the
        // data cannot be drawn.
        if (bars.size() % 5 != 0 || bars.isEmpty())
            throw std::runtime_error("barcode \"" + data.toStdString() + "\" is not standard Code 39");
        // The narrowest bar is the reference: anything wider than 1.5 times it counts as wide.
        double narrow = bars.constFirst().width();
        for (const QRectF &bar : bars)
            narrow = qMin(narrow, bar.width());
        // Pixels per printer dot: 1 at 8 dots per mm, 1.5 at 12.
        const double dot = m_dotsPerMm / PrinterDotsPerMm;
        const auto dots = [&](const QString &text) { return number(text, command) * dot; };
        const auto wide = [narrow](double width) { return width > narrow * 1.5; };
        // A height of 0150 at 8 dots per mm gives 120 pixels.
        const double height = number(p[10], command) * m_scale;

        QPainter painter(&canvas());
        place(painter, number(p[0], command), number(p[1], command), number(p[9], command) * 90);
        double x = 0;
        for (qsizetype i = 0; i < bars.size(); ++i) {
            // Only whether a standard bar or space is wide is taken from the standard pattern; the
            // drawn width is the command's, e.g. 2 or 6 dots for the values BuildTicket sends.
            const double bar = wide(bars[i].width()) ? dots(p[6]) : dots(p[4]);
            painter.fillRect(QRectF(x, 0, bar, height), Qt::black);
            x += bar;
            if (i + 1 == bars.size())
                break;
            const double space = bars[i + 1].x() - bars[i].right();
            // After every fifth bar a character ends, so the command's character gap replaces the
            // measured space.
            if (i % 5 == 4) // the gap between two characters
                x += dots(p[8]);
            else
                x += wide(space) ? dots(p[7]) : dots(p[5]);
        }
    }

    double m_dotsPerMm;
    double m_scale; // pixels per tenth of a millimetre
    QImage m_image;
    QHash<QString, TextFormat> m_formats;
};

} // namespace

QImage RenderTicketPreview(const QByteArray &commandText, const QByteArray &codePage, double dotsPerMm)
{
    const QString text = DecodeFromPrinter(commandText, codePage);
    Ticket ticket(dotsPerMm);
    qsizetype at = 0;
    // Text outside braces, such as the xpml markers, is skipped; a "{" with no "|}" after it ends
    // the scan.
    while ((at = text.indexOf(u'{', at)) >= 0) {
        const qsizetype end = text.indexOf(QStringLiteral("|}"), at);
        if (end < 0)
            break;
        ticket.run(text.mid(at + 1, end - at - 1));
        at = end + 2;
    }
    // Without a size command in the text the result is a null QImage.
    return ticket.image();
}
