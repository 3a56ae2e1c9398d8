/*
 * Prints buyers' waybills and growers' delivery notes on the matrix printer queue, showing each
 * text sent in a read-only memo. The five F-key commands share one guard: none starts while the
 * buyer loop has m_printing set. Every buyer waybill goes through PrintBuyerWaybill, which opens
 * spGetVrachtbriefBuyer for a buyer, location and number, builds the header and rows into
 * m_printer, and confirms each printed line with spUpdateTransactionBrief. PrintList and
 * PrintBuyers feed it buyer ids from a list data set, and Reprint feeds it numbers. Delivery notes
 * follow their own open, print and close sequence on the producer data sets.
 */
#include "logistics/frmvrachtbrief.h"

#include "common/frminputbox.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/frmuserselect.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "logistics/frmtransportselect.h"
#include "logistics/frmvrachtbriefafboeken.h"
#include "logistics/waybillnumbers.h"
#include "printing/frmaanvoernota.h"
#include "printing/rawqueue.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxlookupcombo.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// The location the window starts with: the auction's own.
constexpr int DefaultLocation = 8;

// Shown by PrintBuyerWaybill only when it is not called quietly, that is from F3.
const QString NoOpenWaybillsOfBuyer =
    QStringLiteral("Er zijn geen openstaande vrachtbrieven voor de gekozen koper!\r\n\r\n1. Is de hallocatie "
                   "ingevuld?\r\n2. "
                   "Zijn de vrachtbrieven al afgedrukt?\r\n3. Is de juiste locatie geselecteerd?");
// Asked as a yes/no warning in PrintList, and only after the queue check has passed.
const QString PrintAllQuestion = QStringLiteral("Bent u zeker dat u alle openstaande vrachtbrieven wilt "
                                                "afdrukken?\r\nHet printen van alle vrachtbrieven kan "
                                                "enige tijd in beslag nemen");

QString fieldText(const kit::ClientDataSet &ds, const char *name)
{
    return ds.fieldByName(QString::fromLatin1(name)).asString();
}

int fieldInt(const kit::ClientDataSet &ds, const char *name)
{
    return int(ds.fieldByName(QString::fromLatin1(name)).asInteger());
}

// The current row as a waybill line.
TWaybillRow waybillRow(const kit::ClientDataSet &ds, bool buyer)
{
    // With buyer true the row takes the hall location and the transaction amounts (traAmount,
    // traRestAmount); with false, as for a grower's delivery note, it takes the lot's splBoxes and
    // splRest and leaves the hall location empty.
    TWaybillRow row;
    row.HallLocation = buyer ? fieldText(ds, "splHallLocation") : QString();
    row.ID = fieldText(ds, "splID");
    row.Boxes = buyer ? fieldInt(ds, "traAmount") : fieldInt(ds, "splBoxes");
    row.Rest = buyer ? fieldInt(ds, "traRestAmount") : fieldInt(ds, "splRest");
    row.Cultivar = fieldText(ds, "cltDescription");
    row.Size = fieldText(ds, "szeDescription");
    row.BoxContent = fieldInt(ds, "splBoxContent");
    row.Emballage = fieldText(ds, "embDescription");
    row.Sex = fieldText(ds, "sexDescription");
    row.Condition = fieldText(ds, "cndDescription");
    row.CertificaatNr = fieldText(ds, "splcertificaatnr");
    return row;
}

QPushButton *commandButton(const QString &caption)
{
    auto *button = new QPushButton(caption);
    // NoFocus keeps keyboard focus where it was when a command button is clicked.
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumHeight(36);
    button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 8px; font-weight: bold;"));
    return button;
}

} // namespace

// The widgets made here have no parent yet; each gets one when it is added to a layout below.
TfrmVrachtbrief::TfrmVrachtbrief(TdmKVZClient &dm, TWindowContext *context, QWidget *parent)
    : TfrmStandard(context, parent), m_dm(dm), m_edLocation(new TQyxLookupCombo),
      m_lblPrinterError(new QLabel), m_pb(new QProgressBar),
      m_btnStopPrint(new QPushButton(QStringLiteral("PRINTEN AFBREKEN"))), m_memo(new QPlainTextEdit)
{
    setObjectName(QStringLiteral("frmVrachtbrief"));
    setTitle(QStringLiteral("AFDRUKKEN VRACHTBRIEVEN"));

    auto *left = new QWidget;
    left->setFixedWidth(380);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(8, 8, 8, 8);
    auto *locationCaption = new QLabel(QStringLiteral("Locatie"));
    locationCaption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    column->addWidget(locationCaption);
    m_edLocation->setObjectName(QStringLiteral("edLocation"));
    // The list source is set here, but tblLocations is only opened in FormShow.
    m_edLocation->setListSource(&m_dm.tblLocations, QStringLiteral("locid"),
                                QStringLiteral("locdescription"));
    column->addWidget(m_edLocation);
    column->addSpacing(12);

    // Each entry becomes a button and a shortcut action that run the same member function.
    const struct {
        const char *caption;
        Qt::Key key;
        void (TfrmVrachtbrief::*run)();
    } commands[] = {
        {"F2 : ALLE VRACHTBRIEVEN AFDRUKKEN", Qt::Key_F2, &TfrmVrachtbrief::acPrintAllExecute},
        {"F3 : VRACHTBRIEVEN PER KOPER", Qt::Key_F3, &TfrmVrachtbrief::acBuyerExecute},
        {"F4 : VRACHTBRIEVEN PER VERVOERDER", Qt::Key_F4, &TfrmVrachtbrief::acVervoerderExecute},
        {"F5 : VRACHTBRIEF OPNIEUW AFDRUKKEN", Qt::Key_F5, &TfrmVrachtbrief::acReprintExecute},
        {"F6 : VRACHTBRIEF AFBOEKEN", Qt::Key_F6, &TfrmVrachtbrief::acAfboekenExecute},
    };
    for (const auto &command : commands) {
        QPushButton *button = commandButton(QString::fromLatin1(command.caption));
        auto *action = new QAction(button->text(), this);
        action->setShortcut(QKeySequence(command.key));
        // WindowShortcut lets the F-keys work wherever the focus is inside the window.
        action->setShortcutContext(Qt::WindowShortcut);
        // The member pointer is copied because the commands array is local to the constructor and
        // is gone before any action fires.
        const auto run = command.run;
        // No command starts while a print loop runs.
        connect(action, &QAction::triggered, this, [this, run] {
            if (!m_printing)
                (this->*run)();
        });
        // The button only triggers the action, so clicks and keys both pass the m_printing guard.
        connect(button, &QPushButton::clicked, action, &QAction::trigger);
        addAction(action);
        column->addWidget(button);
        m_commands.append(button);
    }
    column->addSpacing(12);
    m_lblPrinterError->setObjectName(QStringLiteral("lblPrinterError"));
    m_lblPrinterError->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));
    m_lblPrinterError->setWordWrap(true);
    // Hidden until QueueReady fails or ShowDocument reports a printer error.
    m_lblPrinterError->hide();
    column->addWidget(m_lblPrinterError);
    m_pb->setObjectName(QStringLiteral("Pb"));
    m_pb->hide();
    column->addWidget(m_pb);
    m_btnStopPrint->setObjectName(QStringLiteral("btnStopPrint"));
    m_btnStopPrint->hide();
    connect(m_btnStopPrint, &QPushButton::clicked, this, &TfrmVrachtbrief::StopPrinting);
    column->addWidget(m_btnStopPrint);
    column->addStretch(1);

    auto *right = new QWidget;
    auto *memoColumn = new QVBoxLayout(right);
    memoColumn->setContentsMargins(8, 8, 8, 8);
    auto *memoCaption = new QLabel(QStringLiteral("LAATST VERSTUURDE OPDRACHT NAAR PRINTER"));
    memoCaption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    memoColumn->addWidget(memoCaption);
    m_memo->setObjectName(QStringLiteral("memVrachtbrief"));
    m_memo->setReadOnly(true);
    // No wrapping keeps the printer's fixed columns aligned in the memo.
    m_memo->setLineWrapMode(QPlainTextEdit::NoWrap);
    memoColumn->addWidget(m_memo, 1);

    auto *body = new QHBoxLayout(pnlMain());
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(left);
    body->addWidget(right, 1);
}

TfrmVrachtbrief::~TfrmVrachtbrief() = default;

void TfrmVrachtbrief::showEvent(QShowEvent *event)
{
    TfrmStandard::showEvent(event);
    // m_shown runs FormShow once, on the first show only.
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TfrmVrachtbrief::closeEvent(QCloseEvent *event)
{
    // A loop in progress finishes its buyer first; closing waits for it.
    if (m_printing) {
        // The event is ignored, not postponed, so the user has to close again after the loop has
        // stopped.
        StopPrinting();
        event->ignore();
        return;
    }
    TfrmStandard::closeEvent(event);
}

void TfrmVrachtbrief::FormShow()
{
    // The memo shows the printer's columns: fixed pitch, set after the window styling gave every field Arial.
    QFont courier = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The system's fixed font family comes last, as a fallback when neither Courier face exists.
    courier.setFamilies({QStringLiteral("Courier New"), QStringLiteral("Courier"), courier.family()});
    courier.setFixedPitch(true);
    m_memo->setFont(courier);
    try {
        // Opened only when not already active, so an open table is not reopened.
        if (!m_dm.tblLocations.isActive())
            m_dm.tblLocations.open();
        m_edLocation->reload();
        // Resets the queue name on the first show, replacing any value set before the window
        // appeared.
        PrinterName = QStringLiteral("kvz");
        m_edLocation->setKey(DefaultLocation);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("FormShow : ") + ErrorText(error));
    }
}

int TfrmVrachtbrief::SelectedLocation(int none) const
{
    // Callers pass -1 for 'every location' on buyer waybills and DefaultLocation for delivery
    // notes.
    return m_edLocation->hasChoice() ? m_edLocation->key().toInt() : none;
}

void TfrmVrachtbrief::StartDocument()
{
    // A fresh printer per document keeps the previous document's memo lines and error state out,
    // and it takes the window's current queue name and raw flag.
    m_printer = TWaybillPrinter();
    m_printer.PrinterName = PrinterName;
    m_printer.RawPrinting = RawPrinting;
    m_memo->clear();
}

void TfrmVrachtbrief::ShowDocument()
{
    m_memo->setPlainText(m_printer.MemoLines().join(u'\n'));
    m_lblPrinterError->setText(m_printer.PrinterErrorText());
    m_lblPrinterError->setVisible(m_printer.PrinterErrorVisible());
}

int TfrmVrachtbrief::PrintBuyerWaybill(int buyerId, int waybill, bool quiet)
{
    kit::ClientDataSet &lines = m_dm.spGetVrachtbriefBuyer;
    int printedNumber = 0;
    try {
        StartDocument();
        const int location = SelectedLocation(-1);
        // A new number is only taken when the printer can take the waybill.
        if (waybill == -1 && !QueueReady())
            return 0;
        // The three parameters go to the query as given; Reprint passes buyer 0 together with a
        // waybill number.
        lines.close();
        lines.params().set(QStringLiteral("@BuyerID"), buyerId);
        lines.params().set(QStringLiteral("@LocationID"), location);
        lines.params().set(QStringLiteral("@BriefNr"), waybill);
        lines.open();
        // No lines returns 0; PrintBuyers and Reprint pass quiet, so only F3 shows the message.
        if (lines.isEmpty()) {
            lines.close();
            if (!quiet)
                ShowWarning(NoOpenWaybillsOfBuyer);
            return 0;
        }
        lines.first();
        // Reprinting 1234 prints number 1234; with -1 the number is BRIEFNR of the first row, for
        // example 1250.
        const int number = waybill > 0 ? waybill : fieldInt(lines, "BRIEFNR");
        TWaybillHeader header;
        header.WaybillNumber = QString::number(number);
        // The date is always today's, also when an old waybill is printed again.
        header.Date = QDate::currentDate();
        header.usrName = fieldText(lines, "usrName");
        header.usrInitials = fieldText(lines, "usrInitials");
        header.usrAddress = fieldText(lines, "usrAddress");
        header.usrLocation = fieldText(lines, "usrLocation");
        header.usrPostcode = fieldText(lines, "usrPostcode");
        header.usrTelnr = fieldText(lines, "usrTelnr");
        header.usrDeliveryAddress = fieldText(lines, "usrDeliveryAddress");
        header.usrDeliveryLocation = fieldText(lines, "usrDeliveryLocation");
        header.usrDeliveryPostcode = fieldText(lines, "usrDeliveryPostcode");
        header.usrDeliveryTelnumber = fieldText(lines, "usrDeliveryTelnumber");
        header.DADDRESS = fieldText(lines, "DADDRESS");
        header.DCITY = fieldText(lines, "DCITY");
        header.DPOSTCODE = fieldText(lines, "DPOSTCODE");
        header.DTEL = fieldText(lines, "DTEL");
        header.locDescription = fieldText(lines, "locDescription");
        header.locAddress = fieldText(lines, "locAddress");
        header.locLocation = fieldText(lines, "locLocation");
        header.locTelNumber = fieldText(lines, "locTelNumber");
        header.trpName = fieldText(lines, "trpName");

        QList<TWaybillRow> rows;
        QList<int> printedLines;
        for (; !lines.eof(); lines.next()) {
            TWaybillRow row = waybillRow(lines, true);
            // With location 8 chosen, a line at location 3 stays in rows with Printed false and
            // its traID is not confirmed; with no location every line is printed.
            row.Printed = location < 0 || fieldInt(lines, "spllocationid") == location;
            if (row.Printed)
                printedLines.append(fieldInt(lines, "traID"));
            rows.append(row);
        }
        lines.close();
        // When no line matches the location, nothing is printed or confirmed and 0 is returned, so
        // Reprint lists the number as not found.
        if (!printedLines.isEmpty()) {
            ::PrintBuyerWaybill(m_printer, header, rows);
            m_printer.EndDocument();
            // The lines carry the number since the claim; this confirms it for each line printed.
            kit::ClientDataSet &confirm = m_dm.spUpdateTransactionBrief;
            for (int line : printedLines) {
                confirm.params().set(QStringLiteral("@TRANSID"), line);
                confirm.params().set(QStringLiteral("@PRINTID"), number);
                confirm.execute();
            }
            // Set only after every confirmation succeeded; an exception partway returns 0 even
            // though earlier lines were already confirmed.
            printedNumber = number;
        }
        ShowDocument();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("PrintBuyerWaybill : ") + ErrorText(error));
        // The catch closes the data set and still shows whatever text and printer state were
        // built.
        lines.close();
        ShowDocument();
    }
    return printedNumber;
}

void TfrmVrachtbrief::PrintBuyers(const QList<int> &buyers)
{
    // m_printing blocks the commands and closing; m_stop is cleared so the stop button can end the
    // loop.
    m_printing = true;
    m_stop = false;
    // With 12 buyers the bar runs from 0 to 12 and advances after each buyer.
    m_pb->setRange(0, int(buyers.size()));
    m_pb->setValue(0);
    m_pb->show();
    m_btnStopPrint->show();
    for (int i = 0; i < buyers.size() && !m_stop; ++i) {
        PrintBuyerWaybill(buyers.at(i), -1, true);
        // Without a queue no buyer can be printed: the label says so once.
        if (m_lblPrinterError->isVisible())
            break;
        m_pb->setValue(i + 1);
        // Handles pending events between buyers, so a click on the stop button or a close request
        // can set m_stop before the next buyer.
        QApplication::processEvents();
    }
    // Hides the stop button; m_stop stays true until the next loop.
    StopPrinting();
    m_pb->hide();
    m_printing = false;
}

void TfrmVrachtbrief::StopPrinting()
{
    m_stop = true;
    m_btnStopPrint->hide();
}

void TfrmVrachtbrief::PrintList(kit::ClientDataSet &list, bool filterLocations)
{
    const int location = SelectedLocation(-1);
    QList<int> buyers;
    // Buyer ids are kept in first-seen order without duplicates: rows for buyers 5, 7, 5 give [5,
    // 7].
    for (list.first(); !list.eof(); list.next()) {
        const int buyer = fieldInt(list, "traBuyerID");
        if (filterLocations && location >= 0 && fieldInt(list, "spllocationid") != location)
            continue;
        if (!buyers.contains(buyer))
            buyers.append(buyer);
    }
    // Closed before the question, so the list is not held open while the buyers print.
    list.close();
    // Without the queue nothing can be printed: say so before asking.
    if (!QueueReady() || !ShowWarning(PrintAllQuestion, true))
        return;
    PrintBuyers(buyers);
}

bool TfrmVrachtbrief::QueueReady()
{
    // Only raw printing needs a queue; report printing always passes.
    if (!RawPrinting || RawQueueExists(PrinterName))
        return true;
    // In PrintBuyerWaybill the early return skips ShowDocument, so this label stays visible and
    // PrintBuyers stops on it.
    m_lblPrinterError->setText(PrinterNotInstalledText(PrinterName));
    m_lblPrinterError->show();
    return false;
}

void TfrmVrachtbrief::acPrintAllExecute()
{
    kit::ClientDataSet &list = m_dm.spGetVrachtbriefBuyerNrs;
    try {
        list.close();
        // The window has no sale date of its own: the zero date asks for every open waybill.
        list.params().set(QStringLiteral("@SELLDATE"), QDateTime(QDate(1899, 12, 30), QTime(0, 0)));
        list.open();
        if (list.isEmpty()) {
            list.close();
            ShowWarning(
                QStringLiteral("Er zijn geen openstaande vrachtbrieven!\r\nMogelijk is de hallocatie niet "
                               "ingevuld, of zijn de vrachtbrieven al afgedrukt."));
            return;
        }
        // The open-waybills list is filtered by the chosen location.
        PrintList(list, true);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acPrintAllExecute : ") + ErrorText(error));
        list.close();
    }
}

void TfrmVrachtbrief::acBuyerExecute()
{
    try {
        std::unique_ptr<TUser> buyer;
        // Every active account may be chosen: the picker's supply check would refuse every buyer.
        if (OpenUserSelect(m_dm, false, false, buyer, true) && buyer)
            PrintBuyerWaybill(buyer->UserID, -1);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acBuyerExecute : ") + ErrorText(error));
    }
}

void TfrmVrachtbrief::acVervoerderExecute()
{
    kit::ClientDataSet &list = m_dm.spGetVrachtbriefBuyerNrsPerVervoerder;
    try {
        const int carrier = SelectCarrier(m_dm, this);
        // -1 covers both a closed picker and a failure inside SelectCarrier.
        if (carrier == -1)
            return;
        list.close();
        list.params().set(QStringLiteral("@VERVOERDERID"), carrier);
        list.open();
        if (list.isEmpty()) {
            list.close();
            ShowWarning(
                QStringLiteral("Er zijn geen openstaande vrachtbrieven voor de gekozen vervoerder!\r\n"
                               "Mogelijk is de hallocatie niet ingevuld, of zijn de vrachtbrieven al "
                               "afgedrukt."));
            return;
        }
        // The carrier list is not filtered here, but PrintBuyerWaybill still prints only the lines
        // at the chosen location.
        PrintList(list, false);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acVervoerderExecute : ") + ErrorText(error));
        list.close();
    }
}

void TfrmVrachtbrief::acReprintExecute()
{
    QString input;
    if (InputText(QStringLiteral("VRACHTBRIEF OPNIEUW AFDRUKKEN"), QStringLiteral("VRACHTBRIEF NR : "),
                  input))
        Reprint(input);
}

void TfrmVrachtbrief::Reprint(const QString &input)
{
    try {
        kit::ClientDataSet &highest = m_dm.spGetVrachtbriefMaxNr;
        // The procedure's return value, the highest waybill number, goes to ParseWaybillNumbers
        // together with the typed text.
        highest.execute();
        const TWaybillNumbers asked =
            ParseWaybillNumbers(input, highest.params().byName(QStringLiteral("@RETURN_VALUE")).asInteger());
        // A parse error shows its message and prints nothing.
        if (!asked.Error.isEmpty()) {
            ShowWarning(asked.Error);
            return;
        }
        QStringList missing;
        for (int waybill : asked.Numbers)
            if (PrintBuyerWaybill(0, waybill, true) == 0)
                missing.append(QString::number(waybill));
        if (!missing.isEmpty())
            ShowWarning(QStringLiteral("DE VOLGENDE VRACHTBRIEVEN ZIJN NIET GEVONDEN : ") +
                        missing.join(u','));
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acReprintExecute : ") + ErrorText(error));
    }
}

void TfrmVrachtbrief::acAfboekenExecute()
{
    ShowWaybillBookOff(m_dm);
}

bool TfrmVrachtbrief::OpenDeliveryNotes(int growerId, const QDateTime &sellDate)
{
    kit::ClientDataSet &lots = m_dm.spGetVrachtbriefProducer;
    kit::ClientDataSet &total = m_dm.spGetVrachtbriefProducerTotal;
    // Both sets are closed first so the new parameters take effect on a fresh open.
    CloseDeliveryNotes();
    // Delivery notes fall back to location 8 rather than every location.
    const int location = SelectedLocation(DefaultLocation);
    lots.params().set(QStringLiteral("@ProducerID"), growerId);
    lots.params().set(QStringLiteral("@SellDate"), sellDate);
    lots.params().set(QStringLiteral("@LocationID"), location);
    lots.open();
    // When there are no lots, the total set is not opened.
    if (lots.isEmpty()) {
        lots.close();
        ShowWarning(QStringLiteral("Vrachtbrief kon niet worden gedrukt!\r\n\r\nControleer of er aanvoer "
                                   "beschikbaar is, en of er een "
                                   "vervoerder relatie is aangemaakt voor de betreffende aanvoerder."));
        return false;
    }
    total.params().set(QStringLiteral("@ProducerID"), growerId);
    total.params().set(QStringLiteral("@Selldate"), sellDate);
    total.params().set(QStringLiteral("@LocationID"), location);
    total.open();
    return true;
}

void TfrmVrachtbrief::CloseDeliveryNotes()
{
    m_dm.spGetVrachtbriefProducer.close();
    m_dm.spGetVrachtbriefProducerTotal.close();
}

void TfrmVrachtbrief::PrintDeliveryNotesRaw(const QDateTime &sellDate)
{
    kit::ClientDataSet &lots = m_dm.spGetVrachtbriefProducer;
    StartDocument();
    // The header comes from the first lot row, then the loop reads every lot from that row on.
    lots.first();
    TWaybillHeader header;
    header.usrName = fieldText(lots, "usrName");
    header.usrInitials = fieldText(lots, "usrInitials");
    header.usrLocation = fieldText(lots, "usrLocation");
    header.usrPostcode = fieldText(lots, "usrPostcode");
    header.usrTelnr = fieldText(lots, "usrTelnr");
    header.ADRES_KVZ = fieldText(lots, "ADRES_KVZ");
    header.LOCATIE_KVZ = fieldText(lots, "LOCATIE_KVZ");
    header.TEL_KVZ = fieldText(lots, "TEL_KVZ");
    header.trpName = fieldText(lots, "trpName");
    // Delivery notes carry the sale date, where buyer waybills carry today's date.
    header.Date = sellDate.date();
    QList<TWaybillRow> rows;
    for (; !lots.eof(); lots.next())
        rows.append(waybillRow(lots, false));
    // The total set's first row supplies TOTAAL for the note.
    m_dm.spGetVrachtbriefProducerTotal.first();
    PrintDeliveryNote(m_printer, header, rows, fieldInt(m_dm.spGetVrachtbriefProducerTotal, "TOTAAL"));
    m_printer.EndDocument();
    ShowDocument();
}

bool TfrmVrachtbrief::DeliveryNotesToPdf(const QString &fileName)
{
    TfrmAanvoerNota note(
        AuctionHouseFromSettings([this](const QString &name) { return m_dm.SysSettingValue(name); }));
    // Reads the lots data set, so OpenDeliveryNotes must have opened it first.
    return note.PrintToPdf(fileName, m_dm.spGetVrachtbriefProducer);
}

void TfrmVrachtbrief::PrintDeliveryNotes(int growerId, const QDateTime &sellDate)
{
    try {
        // Cleared up front so a failed open leaves no earlier text in the memo.
        m_memo->clear();
        if (OpenDeliveryNotes(growerId, sellDate)) {
            if (RawPrinting) {
                PrintDeliveryNotesRaw(sellDate);
            } else {
                // The window hides before the preview, which is parented to this window's parent.
                hide();
                TfrmAanvoerNota note(AuctionHouseFromSettings(
                    [this](const QString &name) { return m_dm.SysSettingValue(name); }));
                note.Preview(m_dm.spGetVrachtbriefProducer, parentWidget());
            }
        }
    } catch (const std::exception &error) {
        LogError(QStringLiteral("PrintDeliveryNotes : ") + ErrorText(error));
    }
    // Runs after success, an empty result or a failure alike, so both sets end up closed.
    CloseDeliveryNotes();
}

bool ShowWaybills(TdmKVZClient &dm, TWindowContext *context)
{
    TfrmVrachtbrief *window = nullptr;
    try {
        window = new TfrmVrachtbrief(dm, context, QApplication::activeWindow());
        // ApplicationModal blocks every other window of the program while the waybill window is
        // open.
        window->setWindowModality(Qt::ApplicationModal);
        StyleForm(window);
        TdmKVZClient::MaximizeForm(window);
        window->exec();
        delete window;
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("ShowWaybills : ") + ErrorText(error));
        // Still null when the constructor threw, and deleting null does nothing.
        delete window;
        return false;
    }
}

void PrintDeliveryNotes(TdmKVZClient &dm, TWindowContext *context, int growerId, bool raw,
                        const QDateTime &sellDate)
{
    try {
        // The window lives on the stack and is destroyed when the printing is done.
        TfrmVrachtbrief window(dm, context, QApplication::activeWindow());
        StyleForm(&window);
        // Set before show, since FormShow on the first show resets only the queue name, not the
        // raw flag.
        window.RawPrinting = raw;
        window.show();
        window.PrintDeliveryNotes(growerId, sellDate);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("PrintDeliveryNotes : ") + ErrorText(error));
    }
}
