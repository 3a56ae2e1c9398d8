#pragma once

#include "common/frmeditstandard.h"

#include <QStringList>

class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;

// "HAL & HAL LOKATIE WIJZIGEN": the hall number and the hall location of one lot, the location picked from
// or checked against the hall location list.
class TfrmEditHall : public TfrmEditStandard {
    Q_OBJECT
public:
    explicit TfrmEditHall(QWidget *parent = nullptr);

    QLineEdit *edHall() const { return m_edHall; }
    QLineEdit *edHallLocation() const { return m_edHallLocation; }
    QLabel *lblError() const { return m_lblError; }
    QListWidget *lstLocations() const { return m_lstLocations; }
    const QStringList &locations() const { return m_locations; }
    // The valid codes; without a call the desktop's list (HALLOCATIES.TXT or R01..R99).
    void setLocations(const QStringList &locations);

    void setValues(int hall, const QString &location);
    // The hall as a number, 0 when the text is not one.
    int hall() const;
    QString location() const;

    // Confirms when the location is in the list; an empty location is only confirmed after the question.
    void acOKExecute() override;
    // Copies a list entry into the location field and focuses it.
    void pickLocation(int row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateColumns();

    QLineEdit *m_edHall;
    QLineEdit *m_edHallLocation;
    QLabel *m_lblError;
    QListWidget *m_lstLocations;
    QStringList m_locations;
};

// Shows the dialog with the given values and codes and always writes its hall and location back; true only
// when it was confirmed and the hall or the location (case-sensitively) changed.
bool EditHallLocation(int &hall, QString &location, const QStringList &locations);
