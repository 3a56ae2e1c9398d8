#pragma once

#include "common/frmstandard.h"
#include "toolkit/qyxgridreport.h"

#include <QDate>
#include <QList>
#include <QStringList>
#include <QTimer>

class QAction;
class QLineEdit;
class QMenu;
class QToolButton;
class TPriceTrendChart;
class TQyxDateEdit;
class TQyxGrid;
class TdmKVZClient;

// "PERIODEPRIJS PER SOORT": the average sale price per kind (group, division, cultivar, class, size) over a
// period, narrowed locally by five text filters that can be saved by name in Filters.ini; beside it the
// selected kind's cultivar and size on their last sale days.
class TfrmPeriodePrijsPerSoort : public TfrmStandard {
    Q_OBJECT
public:
    // The filter fields in their order: group, division, cultivar, class, size.
    enum FilterField { Gewas, Groep, Cultivar, Klasse, Maat };
    static const QStringList FilterKeys;    // the keys of a saved filter, in field order
    static const QStringList FilterColumns; // the columns each field narrows

    TfrmPeriodePrijsPerSoort(TdmKVZClient &dm, TWindowContext *context, int userLevel,
                             QWidget *parent = nullptr);
    ~TfrmPeriodePrijsPerSoort() override;

    TQyxDateEdit *dtStartDate() const { return m_dtStartDate; }
    TQyxDateEdit *dtEndDate() const { return m_dtEndDate; }
    QLineEdit *filterField(FilterField field) const { return m_fields.at(field); }
    TQyxGrid *grid() const { return m_grid; }
    TPriceTrendChart *chart() const { return m_chart; }
    QToolButton *btnExport() const { return m_btnExport; }
    QMenu *contextMenu() const { return m_contextMenu; }
    TQyxGridReport &report() { return m_report; }

    // The data set filter for the five texts: every non-blank text must be contained in its column, ignoring
    // case; empty when all are blank.
    static QString FilterExpression(const QStringList &texts);
    // A filter's name as a section of Filters.ini and back: the characters that would break the file ("%",
    // "[",
    // "]", "=", line breaks) are written as "%" and two hex digits.
    static QString SectionOfName(const QString &name);
    static QString NameOfSection(const QString &section);
    // The names of the saved filters.
    QStringList SavedFilters() const;
    // Writes the five texts under `name`; false (and told) when the file cannot be written.
    bool SaveFilter(const QString &name);
    // Fills the five fields from the saved filter and applies it.
    void OpenFilter(const QString &name);

    // "ACTIVEER PERIODE ": remembers the start date and loads the period.
    void ActivatePeriod();
    void acApplyFilterExecute();
    void acSaveLayoutExecute();
    void acOpenFilterExecute();
    void acDeleteFilterExecute();
    // The context menu's copy: the current row's text of the field's column into the field, then applied.
    void CopyToFilter(FilterField field);
    // The menu's copy items follow the current row when it opens.
    void UpdateContextMenu();
    void acPreviewExecute();
    void acExportExecute();
    // The chart for the current row's cultivar and size within the period.
    void ShowTrendOfCurrentRow();

private:
    TdmKVZClient &m_dm;
    bool m_filtering = false; // off while the window is built and while the fields are cleared
    QList<QLineEdit *> m_fields;
    TQyxDateEdit *m_dtStartDate;
    TQyxDateEdit *m_dtEndDate;
    TQyxGrid *m_grid;
    TPriceTrendChart *m_chart;
    QToolButton *m_btnExport;
    QMenu *m_contextMenu;
    QList<QAction *> m_copyActions;
    TQyxGridReport m_report;
    QTimer m_trendTimer;
};

// Loads all period prices up to tomorrow and shows the window modally.
void ShowPeriodPrices(TdmKVZClient &dm, TWindowContext *context, int userLevel);
