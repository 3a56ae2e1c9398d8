/*
 * Shows, modally, the last average bid prices of one cultivar and size as a grid and as a trend
 * chart built from the same data set. ShowLastPriceCultivarSize opens the data set with the two
 * IDs and warns and stops when it is empty; otherwise it runs the window. It closes the data set
 * on every way out.
 */
#include "info/frmlastprice.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "info/pricetrendchart.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QKeyEvent>
#include <QScopeGuard>
#include <QVBoxLayout>

using Kind = TQyxGridColumn::Kind;

TfrmLastPricePerCultivarSize::TfrmLastPricePerCultivarSize(TdmKVZClient &dm, QWidget *parent)
    : TfrmEditStandard(parent)
{
    setObjectName(QStringLiteral("frmLastPricePerCultivarSize"));
    setTitle(QStringLiteral("LAATST GEREALISEERDE BIEDPRIJS PER 1000 (GEMIDDELD)"));
    // One command closes: F12, Esc and Enter.
    for (QAction *action : toolbar()->commands()) {
        if (action->text() == QLatin1String("F12 : ANNULEER")) {
            action->setText(QStringLiteral("F12 : SLUITEN"));
            action->setShortcuts({QKeySequence(Qt::Key_F12), QKeySequence(Qt::Key_Escape),
                                  QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
        } else {
            action->setVisible(false);
            action->setEnabled(false);
        }
    }
    m_grid = new TQyxGrid;
    m_grid->setObjectName(QStringLiteral("cxGridLastPrice"));
    TQyxGridColumn day = GridColumn(QStringLiteral("COLUMN1"), QStringLiteral("DATUM"), 90, Kind::Date);
    TQyxGridColumn price = GridColumn(QStringLiteral("AvgPrice"),
                                      QStringLiteral("GEMIDDELDE BIEDPRIJS PER 1000"), 200, Kind::Float);
    // Two decimals in a field at least five wide: 12.5 shows as "12.50".
    price.displayFormat = QStringLiteral("%5.2f");
    m_grid->setColumns({day, GridColumn(QStringLiteral("splCultivar"), QString(), 40, Kind::Text, false),
                        GridColumn(QStringLiteral("cltDescription"), QStringLiteral("CULTIVAR"), 200),
                        GridColumn(QStringLiteral("splSize"), QString(), 40, Kind::Text, false),
                        GridColumn(QStringLiteral("szeDescription"), QStringLiteral("MAAT"), 80),
                        GridColumn(QStringLiteral("splCondition"), QString(), 40, Kind::Text, false),
                        GridColumn(QStringLiteral("cndDescription"), QStringLiteral("KLASSE"), 120), price});
    m_grid->setFitColumnsToWidth(true);
    m_grid->setDataSet(&dm.spGetLastPriceCultivarSize);
    m_chart = new TPriceTrendChart;
    m_chart->setMinimumHeight(220);
    // The chart takes its points straight from the data set. Its title is the first row's cultivar
    // and size as the grid shows them, joined by a blank; an empty set leaves it untitled.
    m_chart->setPoints(TPriceTrendChart::PointsOfLastPrices(dm.spGetLastPriceCultivarSize));
    if (!dm.spGetLastPriceCultivarSize.isEmpty())
        m_chart->setTitle(m_grid->displayText(0, m_grid->columnIndex(QStringLiteral("cltDescription"))) +
                          QLatin1Char(' ') +
                          m_grid->displayText(0, m_grid->columnIndex(QStringLiteral("szeDescription"))));
    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid, 1);
    layout->addWidget(m_chart, 1);
    resize(900, 560);
}

TfrmLastPricePerCultivarSize::~TfrmLastPricePerCultivarSize()
{
    m_grid->setDataSet(nullptr);
}

void ShowLastPriceCultivarSize(TdmKVZClient &dm, int cultivarId, int sizeId, QWidget *parent)
{
    kit::ClientDataSet &rows = dm.spGetLastPriceCultivarSize;
    // Declared first so it runs last: after a failure, after the warning or after the window
    // closes, the data set is closed.
    auto close = qScopeGuard([&rows] { rows.close(); });
    try {
        ShowProgress(1, 0, QStringLiteral("TRANSACTIE GEGEVENS WORDEN OPGEVRAAGD..."));
        // Closes the progress window when the try block ends, before an error is logged or the
        // rows are checked.
        auto done = qScopeGuard([] { ShowProgress(1, 1, QString()); });
        rows.close();
        // The parameters are set after close, so the next open queries with this cultivar and
        // size.
        rows.params().set(QStringLiteral("@CultivarID"), cultivarId);
        rows.params().set(QStringLiteral("@SizeID"), sizeId);
        rows.open();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ShowLastPriceCultivarSize : ") + ErrorText(e));
        return;
    }
    if (rows.isEmpty()) {
        ShowWarning(QStringLiteral("Geen transacties gevonden voor de gekozen \"Cultivar-Maat\""));
        return;
    }
    TfrmLastPricePerCultivarSize window(dm, parent);
    StyleForm(&window);
    window.exec();
}
