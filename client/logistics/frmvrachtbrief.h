#pragma once

#include "common/frmstandard.h"
#include "printing/waybilltext.h"

#include <QDateTime>
#include <QList>

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TQyxLookupCombo;
class TdmKVZClient;
namespace kit {
class ClientDataSet;
}

// "AFDRUKKEN VRACHTBRIEVEN": the buyers' waybills on the matrix printer (all open ones, per buyer, per
// carrier, again by number), the grower's delivery notes, and the way to the book-off. The server hands out
// the waybill numbers; every text sent to the printer shows in the memo.
class TfrmVrachtbrief : public TfrmStandard {
    Q_OBJECT
public:
    TfrmVrachtbrief(TdmKVZClient &dm, TWindowContext *context, QWidget *parent = nullptr);
    ~TfrmVrachtbrief() override;

    // Texts go to the queue with form feeds when true; the delivery note becomes the report when false.
    bool RawPrinting = true;
    QString PrinterName = QStringLiteral("kvz");

    TQyxLookupCombo *edLocation() const { return m_edLocation; }
    QLabel *lblPrinterError() const { return m_lblPrinterError; }
    QProgressBar *Pb() const { return m_pb; }
    QPushButton *btnStopPrint() const { return m_btnStopPrint; }
    QPlainTextEdit *memVrachtbrief() const { return m_memo; }
    bool Printing() const { return m_printing; }

    // What the window does when shown: the locations open, queue "kvz", location 8.
    void FormShow();

    void acPrintAllExecute();   // F2
    void acBuyerExecute();      // F3
    void acVervoerderExecute(); // F4
    void acReprintExecute();    // F5
    void acAfboekenExecute();   // F6

    // The open waybills of these buyers, one after another with the progress bar and the stop button.
    void PrintBuyers(const QList<int> &buyers);
    // One buyer waybill: number -1 claims the buyer's open lines under a new number (nothing when the queue
    // is missing), a number above 0 prints that waybill again. Returns the number printed, 0 for none;
    // `quiet` leaves out the message for a waybill without lines.
    int PrintBuyerWaybill(int buyerId, int number, bool quiet = false);
    // Prints again every waybill the text names (see ParseWaybillNumbers); one message lists the numbers
    // that were not found.
    void Reprint(const QString &text);
    // The grower's delivery notes of the sale date: raw to the queue, or the supply note preview.
    void PrintDeliveryNotes(int growerId, const QDateTime &sellDate);
    // The delivery notes' data sets opened for the grower and date; false (with the message) when there are
    // no lots. CloseDeliveryNotes closes them again.
    bool OpenDeliveryNotes(int growerId, const QDateTime &sellDate);
    void PrintDeliveryNotesRaw(const QDateTime &sellDate);
    bool DeliveryNotesToPdf(const QString &fileName);
    void CloseDeliveryNotes();
    // The stop button: the running loop ends after the current buyer.
    void StopPrinting();

    // The location chosen in the window, or `none`.
    int SelectedLocation(int none) const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Starts the memo of a new document.
    void StartDocument();
    void ShowDocument();
    // Asks, then prints the buyers of the list in the loop; `filterLocations` the rows' spllocationid too.
    void PrintList(kit::ClientDataSet &list, bool filterLocations);
    // False, with the red label naming the queue, when raw printing has no queue to go to.
    bool QueueReady();

    TdmKVZClient &m_dm;
    TWaybillPrinter m_printer;
    TQyxLookupCombo *m_edLocation;
    QLabel *m_lblPrinterError;
    QProgressBar *m_pb;
    QPushButton *m_btnStopPrint;
    QPlainTextEdit *m_memo;
    QList<QPushButton *> m_commands;
    bool m_stop = true;
    bool m_printing = false;
    bool m_shown = false;
};

// Shows the waybill window maximised and modal and frees it; false when it could not be shown (logged).
bool ShowWaybills(TdmKVZClient &dm, TWindowContext *context);
// The grower's delivery notes of the sale date from a window shown for the time it prints; `raw` sends them
// to the matrix printer, otherwise the supply note report is shown.
void PrintDeliveryNotes(TdmKVZClient &dm, TWindowContext *context, int growerId, bool raw,
                        const QDateTime &sellDate);
