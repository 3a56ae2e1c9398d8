/*
 * Table-driven checks of the sale-channel colouring. cellStyle builds a TSaleChannelCell from each
 * row of cellStyle_data, passes it to SaleChannelCellStyle, and compares the background and text
 * colours it leaves in a TQyxCellStyle. styler gives SaleChannelStyler a field lookup over a
 * QVariantMap and a column name. legend checks the captions and colours AddSaleChannelLegend adds,
 * by index, and that a null legend is accepted. No state is shared between the slots.
 */
#include "toolkit/qyxlegend.h"
#include "toolkit/salechannelcolors.h"

#include <QTest>

// Each _data slot fills the table that its same-named test slot reads with QFETCH, so column names
// and types must match in both.
class TestSaleChannelColors : public QObject {
    Q_OBJECT
private slots:
    void cellStyle_data();
    void cellStyle();
    void styler_data();
    void styler();
    void legend();
};

namespace {

// Default-constructed, so invalid: as an expected colour it demands that the style colour comes
// out invalid, which cellStyle checks through isValid rather than rgb.
const QColor None;
const QColor White(0xFF, 0xFF, 0xFF);
const QColor Black(0, 0, 0);

} // namespace

// The first six columns map one-to-one onto TSaleChannelCell fields. rest is a QVariant so that
// null, integer, fractional and negative remainders can all be tried.
void TestSaleChannelColors::cellStyle_data()
{
    QTest::addColumn<bool>("auction");
    QTest::addColumn<bool>("select");
    QTest::addColumn<double>("price");
    QTest::addColumn<bool>("priceCell");
    QTest::addColumn<bool>("highlighted");
    QTest::addColumn<QVariant>("rest");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");

    // Null remainder, so only the channel, price and highlight decide the colours.
    const QVariant noRest;
    // Auction lots: white, only a priced lot's price and cultivar cells turn yellow.
    QTest::newRow("auction other cell") << true << false << 5.0 << false << false << noRest << White << Black;
    QTest::newRow("auction price cell priced")
        << true << false << 5.0 << true << false << noRest << QColor(0xFE, 0xE0, 0x12) << Black;
    QTest::newRow("auction price cell priced, highlighted")
        << true << false << 5.0 << true << true << noRest << QColor(0xFE, 0xE0, 0x12) << Black;
    // A price of 0 or below counts as unpriced, so the price cell stays White like the rest of the
    // auction lot.
    QTest::newRow("auction price cell at 0")
        << true << false << 0.0 << true << false << noRest << White << Black;
    QTest::newRow("auction price cell negative")
        << true << false << -1.0 << true << false << noRest << White << Black;
    // The style starts out green on red, so expecting None here means the call must clear both
    // colours, not just leave them.
    QTest::newRow("auction highlighted keeps the selection look")
        << true << false << 5.0 << false << true << noRest << None << None;
    // auction wins over select: the lot keeps the auction White instead of the select colour.
    QTest::newRow("auction lot in the select flag stays auction")
        << true << true << 0.0 << false << false << noRest << White << Black;
    // Direct sale with a price.
    QTest::newRow("direct") << false << false << 5.0 << false << false << noRest << QColor(0xD2, 0xFF, 0xA6)
                            << Black;
    // Highlighted direct and bid-asked rows switch to a stronger background but keep Black text.
    QTest::newRow("direct highlighted")
        << false << false << 5.0 << false << true << noRest << QColor(0xB8, 0xFF, 0x71) << Black;
    QTest::newRow("direct price cell")
        << false << false << 5.0 << true << false << noRest << QColor(0xD2, 0xFF, 0xA6) << Black;
    // Direct sale without a price: every cell, the price cell too.
    QTest::newRow("bid asked") << false << false << 0.0 << false << false << noRest
                               << QColor(0xD2, 0xD2, 0xFF) << Black;
    QTest::newRow("bid asked price cell")
        << false << false << 0.0 << true << false << noRest << QColor(0xD2, 0xD2, 0xFF) << Black;
    QTest::newRow("bid asked highlighted")
        << false << false << 0.0 << false << true << noRest << QColor(0xAE, 0xAE, 0xFF) << Black;
    // Selection channel, whatever the price.
    QTest::newRow("select") << false << true << 5.0 << false << false << noRest << QColor(0xF0, 0xB3, 0xF7)
                            << Black;
    QTest::newRow("select without price")
        << false << true << 0.0 << true << false << noRest << QColor(0xF0, 0xB3, 0xF7) << Black;
    // Only the highlighted select row and the crate rows below expect White text; every other case
    // expects Black.
    QTest::newRow("select highlighted")
        << false << true << 5.0 << false << true << noRest << QColor(0xA7, 0x13, 0xB7) << White;
    // Remainder crates above 0 win over the channel.
    const QColor crate(0x6C, 0x6C, 0xFF);
    // A remainder above 0 overrides channel, price and highlight alike, always with White text.
    QTest::newRow("rest on auction") << true << false << 0.0 << false << false << QVariant(3) << crate
                                     << White;
    QTest::newRow("rest on highlighted auction")
        << true << false << 0.0 << false << true << QVariant(1) << crate << White;
    QTest::newRow("rest on select highlighted")
        << false << true << 0.0 << false << true << QVariant(2) << crate << White;
    // 0.5 is above 0, so a fraction also gets the crate colour.
    QTest::newRow("rest fraction") << false << false << 5.0 << false << false << QVariant(0.5) << crate
                                   << White;
    // A remainder of 0 or below falls back to the channel colour: direct for price 5.0, bid asked
    // for price 0.0.
    QTest::newRow("rest 0") << false << false << 5.0 << false << false << QVariant(0)
                            << QColor(0xD2, 0xFF, 0xA6) << Black;
    QTest::newRow("rest negative") << false << false << 0.0 << false << false << QVariant(-2)
                                   << QColor(0xD2, 0xD2, 0xFF) << Black;
}

void TestSaleChannelColors::cellStyle()
{
    QFETCH(bool, auction);
    QFETCH(bool, select);
    QFETCH(double, price);
    QFETCH(bool, priceCell);
    QFETCH(bool, highlighted);
    QFETCH(QVariant, rest);
    QFETCH(QColor, background);
    QFETCH(QColor, text);

    TSaleChannelCell cell;
    cell.auction = auction;
    cell.select = select;
    cell.salePrice = price;
    cell.priceOrCultivarCell = priceCell;
    cell.highlighted = highlighted;
    cell.remainderCrates = rest;
    // Start from a style another callback left behind: the colours must be set, not merged.
    TQyxCellStyle style;
    style.background = Qt::green;
    style.text = Qt::red;
    // The result is written into style in place.
    SaleChannelCellStyle(cell, style);

    // Validity is compared first, and rgb only for valid colours, so an expected None can never
    // match a black result; rgb also ignores alpha.
    QCOMPARE(style.background.isValid(), background.isValid());
    if (background.isValid())
        QCOMPARE(style.background.rgb(), background.rgb());
    QCOMPARE(style.text.isValid(), text.isValid());
    if (text.isValid())
        QCOMPARE(style.text.rgb(), text.rgb());
}

// row.value is case-sensitive, so the styler must ask for exactly these keys, while the column
// names differ in case from the keys.
void TestSaleChannelColors::styler_data()
{
    QTest::addColumn<QVariantMap>("row");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QColor>("background");

    // The remainder of 4 colours only the rest column here. The cultivar and price columns get the
    // priced auction colour, and sizename stays White.
    const QVariantMap priced{
        {"splauction", true}, {"splIsSelect", false}, {"splsaleprice", 12.5}, {"splRest", 4}};
    QTest::newRow("auction cultivar") << priced << "CultivarName" << QColor(0xFE, 0xE0, 0x12);
    QTest::newRow("auction price") << priced << "splsaleprice" << QColor(0xFE, 0xE0, 0x12);
    QTest::newRow("auction size") << priced << "sizename" << White;
    QTest::newRow("rest column") << priced << "SPLREST" << QColor(0x6C, 0x6C, 0xFF);

    // Null values must read as not auction, not select, price 0 and no remainder, which gives the
    // bid-asked colour, in the rest column too.
    const QVariantMap nulls{{"splauction", QVariant()},
                            {"splIsSelect", QVariant()},
                            {"splsaleprice", QVariant()},
                            {"splRest", QVariant()}};
    QTest::newRow("null values: bid asked") << nulls << "cultivarname" << QColor(0xD2, 0xD2, 0xFF);
    QTest::newRow("null rest") << nulls << "splRest" << QColor(0xD2, 0xD2, 0xFF);

    const QVariantMap select{
        {"splauction", false}, {"splIsSelect", true}, {"splsaleprice", 0}, {"splRest", 0}};
    QTest::newRow("select") << select << "sizename" << QColor(0xF0, 0xB3, 0xF7);
}

void TestSaleChannelColors::styler()
{
    QFETCH(QVariantMap, row);
    QFETCH(QString, field);
    QFETCH(QColor, background);

    // The styler is called with a field lookup, the column, a flag that is false here, and the
    // style to fill.
    const TQyxCellStyler styler = SaleChannelStyler();
    TQyxGridColumn column;
    column.fieldName = field;
    TQyxCellStyle style;
    styler([&row](const QString &name) { return row.value(name); }, column, false, style);
    // Every row of styler_data expects a valid background, so validity is asserted before rgb is
    // compared.
    QVERIFY(style.background.isValid());
    QCOMPARE(style.background.rgb(), background.rgb());
}

void TestSaleChannelColors::legend()
{
    TQyxLegend legend;
    AddSaleChannelLegend(&legend);
    const QStringList captions{"VEILING", "VEILING + PRIJS", "BOD GEVRAAGD", "MIRVEL DIRECT",
                               "MIRVEL SELECT"};
    const QList<QColor> colors{White, QColor(0xFE, 0xE0, 0x12), QColor(0xD2, 0xD2, 0xFF),
                               QColor(0xD2, 0xFF, 0xA6), QColor(0xF0, 0xB3, 0xF7)};
    // Captions and colours are compared by index, so both their order and their count matter.
    QCOMPARE(legend.itemCount(), int(captions.size()));
    for (int i = 0; i < captions.size(); ++i) {
        QCOMPARE(legend.caption(i), captions.at(i));
        QCOMPARE(legend.color(i).rgb(), colors.at(i).rgb());
    }
    // The test passes as long as this call returns without failing.
    AddSaleChannelLegend(nullptr); // a window without a legend
}

// Generates main(), which runs the private slots in declaration order, each _data slot feeding its
// test.
QTEST_MAIN(TestSaleChannelColors)
#include "tst_salechannelcolors.moc"
