#pragma once

#include "common/frmstandardoverview.h"

class QCheckBox;
class QLineEdit;
class QMenu;
class QToolButton;
class TQyxDateEdit;
class TdmKVZClient;

// "LOGBOEK": the server's log of the changes to the grower's lots, bids and sales, for one sale date or all
// dates, narrowed on a lot number on the client.
class TfrmLogboek : public TfrmStandardOverview {
    Q_OBJECT
public:
    TfrmLogboek(TdmKVZClient &dm, TWindowContext *context, QWidget *parent = nullptr);
    ~TfrmLogboek() override;

    TQyxDateEdit *dtSellDate() const { return m_dtSellDate; }
    QCheckBox *cbAllDates() const { return m_cbAllDates; }
    QLineEdit *edPartij() const { return m_edPartij; }
    QToolButton *btnChangeSellDate() const { return m_btnChangeSellDate; }
    QMenu *contextMenu() const { return m_contextMenu; }

    // "aanvoer", "bieding", "transactie", else "onbekend"; the action: "toevoegen", "wijzigen",
    // "verwijderen".
    static QString TypeText(const QVariant &type);
    static QString ActionText(const QVariant &action);

    // The logbook afresh for the chosen date or for all dates, unfiltered.
    void Reload();
    // "ALLE DATUMS" ticked or not: the date is off while all dates show; every click reloads.
    void AllDatesClicked();
    // Only the lines of the lot in edPartij; a message when it holds no lot number.
    void FilterOnLot();
    void CancelLotFilter();
    // The context menu's "FILTER OP PARTIJ": the current line's lot.
    void FilterOnCurrentLot();
    // A double click: the whole description.
    void ShowDescription();

private:
    TdmKVZClient &m_dm;
    TQyxDateEdit *m_dtSellDate;
    QToolButton *m_btnChangeSellDate;
    QCheckBox *m_cbAllDates;
    QLineEdit *m_edPartij;
    QMenu *m_contextMenu;
};

// Opens the logbook on the catalogue date, modally.
void ShowLogboek(TdmKVZClient &dm, TWindowContext *context);
