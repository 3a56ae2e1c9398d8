/*
 * Builds the period-price window: a period bar whose dates load the data module's average period
 * prices, five text fields that narrow the loaded data set locally, a grid over that data set and
 * a chart that follows the focused row. The fields feed FilterExpression, which
 * acApplyFilterExecute hands to TdmKVZClient::DataSetFilter. Named filters are kept in
 * Filters.ini, with section names escaped by SectionOfName and decoded by NameOfSection.
 * m_filtering gates acApplyFilterExecute: it stays false until the constructor ends and is
 * switched off while several fields are set at once, so the filter is applied a single time
 * afterwards. ShowPeriodPrices loads every price up to tomorrow, clears the fields and runs the
 * window modally.
 */
#include "info/frmperiodeprijspersoort.h"

#include "common/frminputbox.h"
#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "common/qyxgridexport.h"
#include "data/dmkvzclient.h"
#include "info/frmselectfilter.h"
#include "info/pricetrendchart.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxini.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QScopedValueRollback>
#include <QSplitter>
#include <QToolButton>
#include <QTreeView>

using Kind = TQyxGridColumn::Kind;

namespace {

const QString FiltersFile = QStringLiteral("Filters.ini");
const QString PeriodSection = QStringLiteral("PeriodeScherm");
// The start date is stored under this key in the PeriodeScherm section of the data module's ini,
// as a count of days from DayZero.
const QString StartKey = QStringLiteral("startdatum");
// Day numbers count from 30 December 1899, as the settings have always stored them.
const QDate DayZero(1899, 12, 30);
// The characters a section name of an INI file cannot hold as they are.
const QString Escaped = QStringLiteral("%[]=\r\n");

// The label is created without a parent; the layout it is added to reparents it to its widget,
// which then owns it.
QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font-weight: bold;"));
    return label;
}

// NoFocus keeps a click on the button from taking the keyboard focus away from the date edits or
// the grid.
QToolButton *toolButton(const QString &text, const QString &name)
{
    auto *button = new QToolButton;
    button->setObjectName(name);
    button->setText(text);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return button;
}

} // namespace

const QStringList TfrmPeriodePrijsPerSoort::FilterKeys{QStringLiteral("Gewas"), QStringLiteral("Groep"),
                                                       QStringLiteral("Cultivar"), QStringLiteral("Klasse"),
                                                       QStringLiteral("Maat")};
const QStringList TfrmPeriodePrijsPerSoort::FilterColumns{
    QStringLiteral("sexdescription"), QStringLiteral("dvsdescription"), QStringLiteral("cltdescription"),
    QStringLiteral("cnddescription"), QStringLiteral("szedescription")};

// Field i of texts pairs with FilterColumns[i]; QStringList::value gives an empty text past the
// end, so a shorter list counts its missing fields as blank. Example: texts {"", "rose's"} skips
// field 0 and gives " UPPER(dvsdescription) like '%ROSE''S%'"; a second non-blank text would be
// appended after " AND ".
QString TfrmPeriodePrijsPerSoort::FilterExpression(const QStringList &texts)
{
    QStringList conditions;
    for (int field = 0; field < FilterColumns.size(); ++field) {
        const QString text = texts.value(field).trimmed();
        if (text.isEmpty())
            continue;
        QString quoted = QLatin1Char('%') + text.toUpper() + QLatin1Char('%');
        // Doubling each single quote keeps the user's text inside the quoted literal of the
        // expression.
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        conditions.append(QStringLiteral(" UPPER(%1) like '%2'").arg(FilterColumns.at(field), quoted));
    }
    return conditions.join(QStringLiteral(" AND "));
}

// Each character listed in Escaped becomes "%" and two upper-case hex digits of its code,
// everything else is copied. Example: "a=b" gives "a%3Db" and "50%" gives "50%25".
QString TfrmPeriodePrijsPerSoort::SectionOfName(const QString &name)
{
    QString section;
    for (const QChar c : name) {
        if (Escaped.contains(c))
            section += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            section += c;
    }
    return section;
}

// Any "%" followed by two characters that parse as hex is decoded; otherwise the "%" is kept as it
// is. Because SectionOfName escapes every "%", a name "%41" is stored as "%2541" and comes back as
// "%41": the "%25" decodes, then "41" is copied.
QString TfrmPeriodePrijsPerSoort::NameOfSection(const QString &section)
{
    QString name;
    for (int i = 0; i < section.size(); ++i) {
        bool hex = false;
        // i + 2 < size() requires both digits to exist, so a "%" among the last two characters is
        // taken literally.
        const int code = section.at(i) == QLatin1Char('%') && i + 2 < section.size()
                             ? section.mid(i + 1, 2).toInt(&hex, 16)
                             : 0;
        if (hex) {
            name += QChar(code);
            i += 2;
        } else {
            name += section.at(i);
        }
    }
    return name;
}

TfrmPeriodePrijsPerSoort::TfrmPeriodePrijsPerSoort(TdmKVZClient &dm, TWindowContext *context, int userLevel,
                                                   QWidget *parent)
    : TfrmStandard(context, parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmPeriodePrijsPerSoort"));
    setTitle(QStringLiteral("PERIODEPRIJS PER SOORT"));
    // The toolbar command is found by its text; when no such command exists the relabelling is
    // skipped.
    if (QAction *close = toolbar()->command(QStringLiteral("F12 : AFSLUITEN")))
        close->setText(QStringLiteral("F12 : TERUG"));

    // --- the period bar
    auto *periodBar = new QWidget;
    auto *period = new QHBoxLayout(periodBar);
    period->setContentsMargins(6, 4, 6, 4);
    m_dtStartDate = new TQyxDateEdit;
    m_dtStartDate->setObjectName(QStringLiteral("dtStartDate"));
    m_dtEndDate = new TQyxDateEdit;
    m_dtEndDate->setObjectName(QStringLiteral("dtEndDate"));
    // -9999 marks "nothing read": with no bound ini the start date falls back to DayZero itself.
    int remembered = -9999;
    if (m_dm.QyxIni.isBound()) {
        m_dm.QyxIni.setSection(PeriodSection);
        remembered = m_dm.QyxIni.ReadInteger(StartKey);
    }
    m_dtStartDate->setDate(remembered == -9999 ? DayZero : DayZero.addDays(remembered));
    // The end date defaults to tomorrow; the caption beside it reads "TOT EN MET", so that day is
    // part of the period.
    m_dtEndDate->setDate(QDate::currentDate().addDays(1));
    auto *activate = toolButton(QStringLiteral("ACTIVEER PERIODE "), QStringLiteral("btnActivate"));
    auto *preview = toolButton(QStringLiteral("AFDRUK VOORBEELD"), QStringLiteral("btnPreview"));
    m_btnExport = toolButton(QStringLiteral("OPSLAAN ALS EXCEL"), QStringLiteral("btnExport"));
    // User level 0 does not see the Excel export.
    m_btnExport->setVisible(userLevel != 0);
    // Giving `this` as context ties each connection to the window's lifetime.
    connect(activate, &QToolButton::clicked, this, [this] { ActivatePeriod(); });
    connect(preview, &QToolButton::clicked, this, [this] { acPreviewExecute(); });
    connect(m_btnExport, &QToolButton::clicked, this, [this] { acExportExecute(); });
    period->addWidget(caption(QStringLiteral(" PERIODE ")));
    period->addWidget(m_dtStartDate);
    period->addWidget(caption(QStringLiteral(" TOT EN MET ")));
    period->addWidget(m_dtEndDate);
    period->addWidget(activate);
    period->addWidget(preview);
    period->addWidget(m_btnExport);
    period->addStretch(1);

    // --- the filter panel
    auto *filterPanel = new QWidget;
    auto *filters = new QGridLayout(filterPanel);
    filters->setContentsMargins(6, 2, 6, 2);
    filters->addWidget(
        new QLabel(QStringLiteral("Geef de gewenste gegevens in, en kies voor \"Filter toepassen\"")), 0, 0,
        1, 10);
    // The order must match FilterField, FilterKeys and FilterColumns, since m_fields is indexed by
    // those. The shown labels follow the grid headers, so the field Gewas is labelled "Groep" and
    // Groep "Indeling".
    const QStringList labels{QStringLiteral("Groep"), QStringLiteral("Indeling"), QStringLiteral("Cultivar"),
                             QStringLiteral("Klasse"), QStringLiteral("Maat")};
    const QStringList names{QStringLiteral("edGewas"), QStringLiteral("edGroep"),
                            QStringLiteral("edCultivar"), QStringLiteral("edKlasse"),
                            QStringLiteral("edMaat")};
    for (int field = 0; field < labels.size(); ++field) {
        auto *edit = new QLineEdit;
        edit->setObjectName(names.at(field));
        // Enter in any field applies the texts of all five fields.
        connect(edit, &QLineEdit::returnPressed, this, [this] { acApplyFilterExecute(); });
        m_fields.append(edit);
        filters->addWidget(new QLabel(labels.at(field)), 1, field * 2);
        filters->addWidget(edit, 1, field * 2 + 1);
    }
    auto *buttons = new QHBoxLayout;
    const QList<QPair<QString, std::function<void()>>> commands{
        {QStringLiteral("Filter &toepassen"), [this] { acApplyFilterExecute(); }},
        {QStringLiteral("Filter op&slaan"), [this] { acSaveLayoutExecute(); }},
        {QStringLiteral("Filter &openen"), [this] { acOpenFilterExecute(); }},
        {QStringLiteral("Filter &verwijderen"), [this] { acDeleteFilterExecute(); }}};
    for (const auto &[text, run] : commands) {
        auto *button = new QPushButton(text);
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QPushButton::clicked, this, run);
        buttons->addWidget(button);
    }
    buttons->addStretch(1);
    filters->addLayout(buttons, 2, 0, 1, 10);

    // --- the grid and the chart
    m_grid = new TQyxGrid;
    m_grid->setObjectName(QStringLiteral("cxGridPeriodPrice"));
    TQyxGridColumn group = GridColumn(QStringLiteral("sexdescription"), QStringLiteral("GROEP"), 120);
    TQyxGridColumn cultivar = GridColumn(QStringLiteral("cltdescription"), QStringLiteral("CULTIVAR"), 200);
    TQyxGridColumn price =
        GridColumn(QStringLiteral("averageprice"), QStringLiteral("GEM.PRIJS"), 90, Kind::Float);
    price.displayFormat = QStringLiteral("%5.2f");
    QList<TQyxGridColumn> columns{
        group,
        GridColumn(QStringLiteral("dvsdescription"), QStringLiteral("INDELING"), 120),
        cultivar,
        GridColumn(QStringLiteral("cnddescription"), QStringLiteral("KLASSE"), 120),
        GridColumn(QStringLiteral("szedescription"), QStringLiteral("MAAT"), 80),
        price};
    // The code columns come after the six described ones, so indexes 0 and 2 used below for the
    // sort still point to group and cultivar.
    for (const char *code : {"sphsex", "sphdivision", "sphcultivar", "sphcondition", "sphsize"})
        columns.append(GridColumn(QString::fromLatin1(code), QString(), 40, Kind::Text, false));
    m_grid->setColumns(columns);
    m_grid->setColumnSortOrder(0, TQyxGridColumn::SortOrder::Ascending);
    m_grid->setColumnSortOrder(2, TQyxGridColumn::SortOrder::Ascending);
    m_grid->setFitColumnsToWidth(true);
    // The grid shows the data module's data set, which outlives the window; the destructor
    // detaches it.
    m_grid->setDataSet(&m_dm.asdGemiddeldePeriodePrijs);

    m_contextMenu = new QMenu(this);
    // The menu offers copying for the first three fields only; m_copyActions thus lines up with
    // FilterField 0 to 2, which UpdateContextMenu relies on when it indexes FilterColumns by
    // action.
    const QList<QPair<QString, FilterField>> copies{{QStringLiteral("GEWAS FILTER TOEPASSEN"), Gewas},
                                                    {QStringLiteral("GROEP FILTER TOEPASSEN"), Groep},
                                                    {QStringLiteral("CULTIVAR FILTER TOEPASSEN"), Cultivar}};
    for (const auto &[text, field] : copies)
        m_copyActions.append(
            m_contextMenu->addAction(text, this, [this, field = field] { CopyToFilter(field); }));
    m_contextMenu->addSeparator();
    m_contextMenu->addAction(QStringLiteral("Filter &verwijderen"), this,
                             [this] { acDeleteFilterExecute(); });
    m_grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The copy items are re-enabled for the current row before every popup; the click point
    // arrives in viewport coordinates.
    connect(m_grid->view(), &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        UpdateContextMenu();
        m_contextMenu->popup(m_grid->view()->viewport()->mapToGlobal(at));
    });

    m_chart = new TPriceTrendChart;
    m_chart->setMinimumWidth(320);
    // A server call per row the user passes would be too many: the chart follows once the focus rests.
    m_trendTimer.setSingleShot(true);
    m_trendTimer.setInterval(300);
    connect(&m_trendTimer, &QTimer::timeout, this, [this] { ShowTrendOfCurrentRow(); });
    connect(m_grid, &TQyxGrid::focusedRowChanged, this, [this] { m_trendTimer.start(); });

    auto *splitter = new QSplitter(Qt::Horizontal);
    splitter->addWidget(m_grid);
    splitter->addWidget(m_chart);
    // The grid receives three parts of the extra width for every two given to the chart.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);

    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(periodBar);
    layout->addWidget(filterPanel);
    layout->addWidget(splitter, 1);

    m_report.paper = QPageSize::A4;
    m_report.orientation = QPageLayout::Portrait;
    m_report.scaling = TQyxGridReport::Scaling::FitToWidth;
    m_report.pageHeaderCenter = QStringLiteral("DAGPRIJS PER SOORT");
    m_report.pageHeaderRight = QStringLiteral("[Date & Time Printed]");
    m_report.pageFooterRight = QStringLiteral("[Page #] van [Total Pages]");
    // Only from here on does acApplyFilterExecute act; before this it returns at once.
    m_filtering = true;
}

TfrmPeriodePrijsPerSoort::~TfrmPeriodePrijsPerSoort()
{
    // The grid is detached so it no longer reads the data set, which belongs to the data module
    // and lives on after the window.
    m_grid->setDataSet(nullptr);
}

// The start date is stored first, then the period is fetched and the fields' texts are applied to
// it. Any failure is logged, not shown.
void TfrmPeriodePrijsPerSoort::ActivatePeriod()
{
    try {
        if (m_dm.QyxIni.isBound()) {
            try {
                m_dm.QyxIni.setSection(PeriodSection);
                m_dm.QyxIni.WriteInteger(StartKey, int(DayZero.daysTo(m_dtStartDate->date())));
            } catch (const std::exception &) {
                // Remembering the date is a convenience; the period loads all the same.
            }
        }
        ShowProgress(1, 0, QStringLiteral("DATA WORDT OPGEHAALD"));
        // The guard closes the progress also when the fetch or the filter throws.
        auto done = qScopeGuard([] { ShowProgress(1, 1, QString()); });
        m_dm.GetAveragePeriodPrice(m_dtStartDate->date(), m_dtEndDate->date());
        // The texts already in the fields are applied to the newly loaded period.
        acApplyFilterExecute();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ActivatePeriod : ") + ErrorText(e));
    }
}

// Returns without doing anything while m_filtering is off. All-blank fields give an empty
// expression, and the data set's filtering is switched off without a progress window.
void TfrmPeriodePrijsPerSoort::acApplyFilterExecute()
{
    if (!m_filtering)
        return;
    try {
        kit::ClientDataSet &prices = m_dm.asdGemiddeldePeriodePrijs;
        QStringList texts;
        for (const QLineEdit *field : std::as_const(m_fields))
            texts.append(field->text());
        const QString filter = FilterExpression(texts);
        if (filter.isEmpty()) {
            TdmKVZClient::DataSetFilter(&prices, QString(), false, true);
            return;
        }
        ShowProgress(1, 0, QStringLiteral("FILTER WORDT TOEGEPAST"));
        auto done = qScopeGuard([] { ShowProgress(1, 1, QString()); });
        TdmKVZClient::DataSetFilter(&prices, filter, true, true);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("acApplyFilterExecute : ") + ErrorText(e));
    }
}

// Decodes each section of Filters.ini back into the name that was typed, in the order ReadSections
// gives.
QStringList TfrmPeriodePrijsPerSoort::SavedFilters() const
{
    TQyxIni ini;
    ini.setFileName(FiltersFile);
    QStringList names;
    for (const QString &section : ini.ReadSections())
        names.append(NameOfSection(section));
    return names;
}

// Writes the text of each field under its FilterKeys key in the escaped section of the name. The
// logged name is that of the caller, acSaveLayoutExecute.
bool TfrmPeriodePrijsPerSoort::SaveFilter(const QString &name)
{
    try {
        TQyxIni ini;
        ini.setFileName(FiltersFile);
        ini.setSection(SectionOfName(name));
        for (int field = 0; field < FilterKeys.size(); ++field)
            ini.WriteString(FilterKeys.at(field), m_fields.at(field)->text());
        return true;
    } catch (const std::exception &e) {
        LogError(QStringLiteral("acSaveLayoutExecute : ") + ErrorText(e));
        ShowWarning(QStringLiteral("HET FILTER KON NIET WORDEN OPGESLAGEN."));
        return false;
    }
}

// The texts are set with m_filtering off; the rollback restores its earlier value when the block
// closes, so the saved filter is applied once afterwards instead of field by field.
void TfrmPeriodePrijsPerSoort::OpenFilter(const QString &name)
{
    TQyxIni ini;
    ini.setFileName(FiltersFile);
    ini.setSection(SectionOfName(name));
    {
        const QScopedValueRollback<bool> quiet(m_filtering, false);
        for (int field = 0; field < FilterKeys.size(); ++field)
            m_fields.at(field)->setText(ini.ReadString(FilterKeys.at(field)));
    }
    acApplyFilterExecute();
}

// A cancelled prompt or a blank name saves nothing; the name is saved trimmed.
void TfrmPeriodePrijsPerSoort::acSaveLayoutExecute()
{
    QString name;
    if (!InputText(QStringLiteral("OPSLAAN FILTER"), QStringLiteral("Filter omschrijving"), name) ||
        name.trimmed().isEmpty())
        return;
    SaveFilter(name.trimmed());
}

// With nothing saved the user is warned; an empty choice from SelectFilter leaves the fields as
// they are.
void TfrmPeriodePrijsPerSoort::acOpenFilterExecute()
{
    try {
        const QStringList names = SavedFilters();
        if (names.isEmpty()) {
            ShowWarning(QStringLiteral("Nog geen filters opgeslagen!"));
            return;
        }
        const QString chosen = SelectFilter(names, this);
        if (!chosen.isEmpty())
            OpenFilter(chosen);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("acOpenFilterExecute : ") + ErrorText(e));
    }
}

// Clearing all fields makes FilterExpression empty, so the apply below switches filtering off; it
// runs once, not once per field.
void TfrmPeriodePrijsPerSoort::acDeleteFilterExecute()
{
    {
        const QScopedValueRollback<bool> quiet(m_filtering, false);
        for (QLineEdit *field : std::as_const(m_fields))
            field->clear();
    }
    acApplyFilterExecute();
}

// Without an active data set or a current row nothing changes. Example: Cultivar copies the row's
// cltdescription into edCultivar, and the apply combines it with the texts in the other four
// fields.
void TfrmPeriodePrijsPerSoort::CopyToFilter(FilterField field)
{
    try {
        const kit::ClientDataSet &prices = m_dm.asdGemiddeldePeriodePrijs;
        if (!prices.isActive() || prices.currentIndex() < 0)
            return;
        m_fields.at(field)->setText(prices.fieldByName(FilterColumns.at(field)).asString());
        acApplyFilterExecute();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("CopyToFilter : ") + ErrorText(e));
    }
}

// An action is enabled only when a current row exists and that action's column holds non-blank
// text. Example: a row with a blank dvsdescription disables "GROEP FILTER TOEPASSEN".
void TfrmPeriodePrijsPerSoort::UpdateContextMenu()
{
    const kit::ClientDataSet &prices = m_dm.asdGemiddeldePeriodePrijs;
    const bool row = prices.isActive() && !prices.isEmpty() && prices.currentIndex() >= 0;
    bool allBlank = !row;
    QList<bool> filled;
    for (int field = 0; field < m_copyActions.size(); ++field) {
        const bool has = row && !prices.fieldByName(FilterColumns.at(field)).asString().trimmed().isEmpty();
        filled.append(has);
        allBlank = allBlank && !has;
    }
    for (int field = 0; field < m_copyActions.size(); ++field)
        m_copyActions.at(field)->setEnabled(!allBlank && filled.at(field));
}

void TfrmPeriodePrijsPerSoort::acPreviewExecute()
{
    // The title is set anew before every preview.
    m_report.title = QStringLiteral("PERIODEPRIJS PER SOORT");
    m_report.preview(m_grid, this);
}

void TfrmPeriodePrijsPerSoort::acExportExecute()
{
    ExportGridWithDialog(m_grid, this, false, QStringLiteral("Excel bestanden (*.xlsx)|*.xlsx"));
}

// Without an active, non-empty data set or a current row the chart is cleared. Otherwise the row's
// cultivar and size codes are read as text and converted, where text that is not a number gives 0,
// and passed to the last-price procedure. Only the points between the start and end dates, both
// included, are shown.
void TfrmPeriodePrijsPerSoort::ShowTrendOfCurrentRow()
{
    try {
        const kit::ClientDataSet &prices = m_dm.asdGemiddeldePeriodePrijs;
        if (!prices.isActive() || prices.isEmpty() || prices.currentIndex() < 0) {
            m_chart->setPoints({});
            return;
        }
        const int cultivar = prices.fieldByName(QStringLiteral("sphcultivar")).asString().toInt();
        const int size = prices.fieldByName(QStringLiteral("sphsize")).asString().toInt();
        const QString title = prices.fieldByName(QStringLiteral("cltdescription")).asString() +
                              QLatin1Char(' ') +
                              prices.fieldByName(QStringLiteral("szedescription")).asString();
        kit::ClientDataSet &rows = m_dm.spGetLastPriceCultivarSize;
        // The guard closes the procedure's data set on every exit; the explicit close before it
        // lets the parameters be set on a closed set before it is opened again.
        auto close = qScopeGuard([&rows] { rows.close(); });
        rows.close();
        rows.params().set(QStringLiteral("@CultivarID"), cultivar);
        rows.params().set(QStringLiteral("@SizeID"), size);
        rows.open();
        QList<TPriceTrendChart::Point> points;
        // The kind's sale days within the period shown.
        for (const TPriceTrendChart::Point &p : TPriceTrendChart::PointsOfLastPrices(rows))
            if (p.day >= m_dtStartDate->date() && p.day <= m_dtEndDate->date())
                points.append(p);
        m_chart->setTitle(title);
        m_chart->setPoints(points);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ShowTrendOfCurrentRow : ") + ErrorText(e));
    }
}

// The data is loaded from DayZero, so at first the grid shows every price up to tomorrow, whatever
// start date the window shows, until the period is activated.
void ShowPeriodPrices(TdmKVZClient &dm, TWindowContext *context, int userLevel)
{
    try {
        dm.GetAveragePeriodPrice(DayZero, QDate::currentDate().addDays(1));
        TfrmPeriodePrijsPerSoort window(dm, context, userLevel, QApplication::activeWindow());
        // Declared after the window, this guard runs first on leaving, so the data set is closed
        // before the window is destroyed.
        auto close = qScopeGuard([&dm] { dm.asdGemiddeldePeriodePrijs.close(); });
        // Clears any field text and switches the data set's filtering off before the window is
        // shown.
        window.acDeleteFilterExecute();
        StyleForm(&window);
        window.exec();
    } catch (const std::exception &e) {
        LogError(QStringLiteral("ShowPeriodPrices : ") + ErrorText(e));
    }
}
