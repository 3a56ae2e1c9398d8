#pragma once

#include "common/frmstandard.h"

#include <QColor>
#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class TScanBeep;
class TShellContext;
class TdmKVZClient;

// "SCAN HAL LOCATIE": hall staff scan a lot's barcode, then the barcode of the location it stands at. The
// scanner types like a keyboard and ends each scan with Enter; after a stored location both fields are
// empty again for the next lot.
class TfrmHallLocationScan : public TfrmStandard {
    Q_OBJECT
public:
    TfrmHallLocationScan(TdmKVZClient &dm, TShellContext &shell, QWidget *parent = nullptr);

    QLineEdit *edSupply() const { return m_edSupply; }
    QLineEdit *edHall() const { return m_edHall; }
    QLineEdit *edLocation() const { return m_edLocation; }
    QLabel *lblChangeCaption() const { return m_lblChangeCaption; }
    QLabel *lblChange() const { return m_lblChange; }
    QLabel *lblInfo() const { return m_lblInfo; }
    QListWidget *lstLocations() const { return m_lstLocations; }
    TScanBeep *beep() const { return m_beep; }
    const QStringList &locations() const { return m_locations; }

    // The codes a scanned location is checked against, in the order shown.
    void SetLocations(const QStringList &codes);
    // Enter in the lot field: looks the lot up (a text that is not a number is lot 0). Found: on to the
    // location. Not found: the field turns red and beeps three times.
    void SupplyEntered();
    // Enter in the location field: a code on the list is stored for the lot; any other turns the field red
    // with one beep and nothing is written.
    void LocationEntered();
    // A double click on the list: the entry as if it was scanned.
    void PickLocation(int row);

    // The background a field was last given (white or red).
    static QColor FieldColor(const QLineEdit *field);
    static const QColor ErrorColor;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void setFieldColor(QLineEdit *field, const QColor &color);
    void showList(bool on);
    void updateColumns();

    TdmKVZClient &m_dm;
    QLineEdit *m_edSupply;
    QLineEdit *m_edHall;
    QLineEdit *m_edLocation;
    QLabel *m_lblChangeCaption;
    QLabel *m_lblChange;
    QLabel *m_lblInfo;
    QListWidget *m_lstLocations;
    TScanBeep *m_beep;
    QStringList m_locations;
    int m_lot = 0;
    bool m_lotFound = false;
};

// Shows the scan window modally with the server's location list (the desktop's own when it gives none),
// then frees it; false when it failed (logged).
bool ShowHallLocationScan(TdmKVZClient &dm, TShellContext &shell);
