/*
 * Lists the hall lots waiting to be collected by their growers, or those collected earlier, and
 * marks the selected lots as collected. It shares the hall namespace with the dump window. Reload
 * reopens SpOverviewSupplyReturnToProducer with @Retour from the radio buttons and enables F4 and
 * F5 only on the to-collect list. F4 takes the lots out after two questions, the second warning
 * that no waybill is printed. F5 first prints a return waybill on the "kvz" raw queue and takes
 * the lots out only when printing succeeded. Both go through TakeOut, which calls
 * hall::TakeOutOfHall with retour true, and both reload afterwards.
 */
#include "logistics/frmsupplyreturntoproducer.h"

#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "kit/clientdataset.h"
#include "logistics/frmsupplydump.h"
#include "logistics/returnwaybill.h"
#include "printing/rawqueue.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QRadioButton>

#include <exception>

namespace {

const QString SelectFirst = QStringLiteral("U dient eerst een partij te selecteren!");
const QString SureCollected = QStringLiteral("Bent u zeker dat de volledige selectie is opgehaald?\r\nDe "
                                             "geselecteerde partijen zullen (volledig) uit het hal overzicht "
                                             "worden verwijderd!");
const QString NoWaybill =
    QStringLiteral("Er wordt géén vrachtbrief afgedrukt!\r\n\r\nWenst u desondanks toch door te gaan?");

} // namespace

TfrmSupplyReturnToProducer::TfrmSupplyReturnToProducer(TdmKVZClient &dm, TShellContext &shell,
                                                       QWidget *parent)
    : TfrmStandardOverview(&shell, parent), m_dm(dm),
      m_rbOpteHalen(new QRadioButton(QStringLiteral("F6 : TOON OP TE HALEN AANVOER"))),
      m_rbOpgehaald(new QRadioButton(QStringLiteral("F7 : TOON EERDER OPGEHAALDE AANVOER")))
{
    setObjectName(QStringLiteral("frmSupplyReturnToProducer"));
    setTitle(QStringLiteral("AANVOER WELKE UIT HAL OPGEHAALD MOET WORDEN"));
    // F5 checks that the raw queue with this name exists before it prints.
    m_printer.PrinterName = QStringLiteral("kvz");

    m_rbOpteHalen->setObjectName(QStringLiteral("rbOpteHalen"));
    m_rbOpgehaald->setObjectName(QStringLiteral("rbOpgehaald"));
    // The list of lots still to collect is the default.
    m_rbOpteHalen->setChecked(true);
    hall::InsertRadioBar(pnlMain(), {m_rbOpteHalen, m_rbOpgehaald});

    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    grid->setAlternatingRowColors(true);
    // With multi-select, F4 and F5 act on all selected rows in one server call.
    grid->setMultiSelect(true);
    grid->setDataSet(&m_dm.SpOverviewSupplyReturnToProducer);
    report().paper = QPageSize::A4;
    report().scaling = TQyxGridReport::Scaling::FitToPage;

    m_acReturnToProducer = addCommand(QStringLiteral("F4 : PARTIJ IS OPGEHAALD"), {QKeySequence(Qt::Key_F4)},
                                      [this] { acReturnToProducerExecute(); });
    // "&&" shows one "&" on the button instead of a shortcut mark.
    m_acReturnToProducerPrint =
        addCommand(QStringLiteral("F5 : PARTIJ IS OPGEHAALD && PRINT VRACHTBRIEF"),
                   {QKeySequence(Qt::Key_F5)}, [this] { acReturnToProducerPrintExecute(); });
    // The radio buttons carry the captions of F6 and F7.
    m_acF6 = hall::AddKeyAction(this, Qt::Key_F6, [this] {
        // setChecked does not emit clicked, so the handler reloads itself.
        m_rbOpteHalen->setChecked(true);
        Reload();
    });
    m_acF7 = hall::AddKeyAction(this, Qt::Key_F7, [this] {
        m_rbOpgehaald->setChecked(true);
        Reload();
    });
    connect(m_rbOpteHalen, &QRadioButton::clicked, this, [this] { Reload(); });
    connect(m_rbOpgehaald, &QRadioButton::clicked, this, [this] { Reload(); });
}

TfrmSupplyReturnToProducer::~TfrmSupplyReturnToProducer()
{
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmSupplyReturnToProducer::Columns()
{
    // The same columns as the dump list, without splStatus.
    return hall::ListColumns();
}

void TfrmSupplyReturnToProducer::Reload()
{
    // @Retour 0 fetches the lots to collect and 1 those collected earlier. Both take-out commands
    // are enabled only on the first list, and their handlers check this again.
    const bool toCollect = m_rbOpteHalen->isChecked();
    m_acReturnToProducer->setEnabled(toCollect);
    m_acReturnToProducerPrint->setEnabled(toCollect);
    kit::ClientDataSet &set = m_dm.SpOverviewSupplyReturnToProducer;
    try {
        set.close();
        set.params().set(QStringLiteral("@Retour"), toCollect ? 0 : 1);
        set.open();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("Reload : ") + ErrorText(error));
    }
}

QList<qint64> TfrmSupplyReturnToProducer::SelectedLots() const
{
    QList<qint64> lots;
    // Rows whose lot reads as 0 are left out.
    for (int row : cxGrid()->selectedRows())
        if (const qint64 lot = hall::LotOfRow(cxGrid(), row); lot > 0)
            lots << lot;
    return lots;
}

// All lots go in one call. A refusal shows the server's reasons, while a thrown failure is only
// logged; both give false.
bool TfrmSupplyReturnToProducer::TakeOut(const QList<qint64> &lots)
{
    bool removed = false;
    try {
        QString refused;
        removed = hall::TakeOutOfHall(m_dm, lots, true, refused);
        if (!removed)
            ShowWarning(QStringLiteral("DE PARTIJEN ZIJN NIET UIT DE HAL VERWIJDERD:\r\n") + refused);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("ReturnToProducer : ") + ErrorText(error));
    }
    return removed;
}

bool TfrmSupplyReturnToProducer::acReturnToProducerExecute()
{
    if (!m_acReturnToProducer->isEnabled())
        return false;
    // This checks selected rows, not lots. Selected rows without a valid lot pass here, skip
    // TakeOut at the short-circuit below, and still reload.
    if (cxGrid()->selectedRows().isEmpty()) {
        ShowWarning(SelectFirst);
        return false;
    }
    // Both questions must be answered yes. Declining either stops with no change and no reload.
    if (!ShowWarning(SureCollected, true) || !ShowWarning(NoWaybill, true))
        return false;
    const QList<qint64> lots = SelectedLots();
    const bool removed = !lots.isEmpty() && TakeOut(lots);
    Reload();
    return removed;
}

bool TfrmSupplyReturnToProducer::acReturnToProducerPrintExecute()
{
    if (!m_acReturnToProducerPrint->isEnabled())
        return false;
    if (cxGrid()->selectedRows().isEmpty()) {
        ShowWarning(SelectFirst);
        return false;
    }
    // Here a single question is asked, extended to say that a waybill will be printed.
    if (!ShowWarning(SureCollected + QStringLiteral("\r\n\r\nEr wordt een vrachtbrief afgedrukt"), true))
        return false;
    const QList<qint64> lots = SelectedLots();
    bool removed = false;
    if (!lots.isEmpty()) {
        // Lots leave the hall only with their waybill on paper: no queue, nothing changes.
        if (!RawQueueExists(m_printer.PrinterName)) {
            // The missing queue is logged and shown, and removed stays false.
            LogError(QStringLiteral("acReturnToProducerPrintExecute : ") +
                     PrinterNotInstalledText(m_printer.PrinterName));
            ShowWarning(PrinterNotInstalledText(m_printer.PrinterName) +
                        QStringLiteral("\r\nER IS GEEN VRACHTBRIEF AFGEDRUKT EN GEEN PARTIJ VERWIJDERD."));
        } else {
            // The waybill gets the lot numbers as text.
            QStringList texts;
            for (qint64 lot : lots)
                texts << QString::number(lot);
            QString error;
            if (PrintReturnWaybill(m_dm, m_printer, texts, error)) {
                // The lots are taken out only after PrintReturnWaybill returned true.
                removed = TakeOut(lots);
            } else {
                LogError(QStringLiteral("acReturnToProducerPrintExecute : ") + error);
                ShowWarning(QStringLiteral("DE VRACHTBRIEF KON NIET WORDEN AFGEDRUKT; ER IS GEEN PARTIJ "
                                           "VERWIJDERD."));
            }
        }
    }
    // Past the question, the list is reloaded in every case.
    Reload();
    return removed;
}

bool ShowSupplyReturnToProducer(TdmKVZClient &dm, TShellContext &shell)
{
    TfrmSupplyReturnToProducer *window = nullptr;
    try {
        window = new TfrmSupplyReturnToProducer(dm, shell, QApplication::activeWindow());
        window->setWindowModality(Qt::ApplicationModal);
        StyleForm(window);
        // The constructor loads nothing, so Reload is called here to show the lots still to
        // collect.
        window->Reload();
        window->exec();
        delete window;
        dm.SpOverviewSupplyReturnToProducer.close();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("ShowSupplyReturnToProducer : ") + ErrorText(error));
        delete window;
        dm.SpOverviewSupplyReturnToProducer.close();
        return false;
    }
}
