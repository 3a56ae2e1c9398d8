// Supply entry: the box tickets of a lot on the ticket printer (F10, Alt+P, after F3) and their preview.
#include "supply/frminsertsupply.h"

#include "common/frminputbox.h"
#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "kit/error.h"
#include "printing/frmlabelreport.h"
#include "printing/frmticketpreview.h"
#include "printing/qyxbonnenprinter.h"
#include "printing/ticketpreview.h"
#include "toolkit/errorlog.h"

#include <QAction>
#include <QEventLoop>
#include <QLabel>
#include <QTimer>

#include <stdexcept>

namespace {

// Logged whenever the ticket printer reports a failure. A failed rest ticket or free-text ticket
// is only logged, while a failed box ticket also ends the run.
const QString TicketFailed = QStringLiteral("LABEL KON NIET WORDEN AFGEDRUKT");
// Put in place of the grower's name and address on every ticket of a blind lot, rest ticket
// included.
const QString Blinded = QStringLiteral("----");

// Lets the queue take the job and the window repaint the progress between two tickets.
void pauseBetweenTickets()
{
    // A local event loop runs until the 50 ms single-shot timer quits it, and it handles pending
    // events meanwhile. Without it, the print loop would keep the window from repainting the
    // progress label until the last ticket.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
}

bool print(TQyxBonnenPrinter &printer, const TfrmInsertSupply::TicketValues &v)
{
    // The ten values go in the same order as in the BuildTicket call of TicketPreviewOfLot. Keep
    // the two orders equal so the preview matches the printed ticket.
    return printer.PrintTicket(v.Partij, v.CertificaatNr, v.Cultivar, v.Maat, v.KwekerNr, v.Naam, v.Adres,
                               v.FustInhoud, v.Gewas, v.BKDNr);
}

// One number ticket: the text as lot number, every other value empty.
void printFreeText(TQyxBonnenPrinter &printer, QLabel &progress, const QString &text)
{
    // The label is shown only for this one ticket and its pause. A caller that loops over it gets
    // no running count.
    progress.show();
    // Every field except Partij keeps its default-constructed value.
    TfrmInsertSupply::TicketValues number;
    number.Partij = text;
    if (!print(printer, number))
        LogError(TicketFailed);
    pauseBetweenTickets();
    progress.hide();
}

} // namespace

// Reads the row that tblSupplyFilteredKweker is currently on, so the values belong to whichever
// lot that row holds.
TfrmInsertSupply::TicketValues TfrmInsertSupply::LotTicketValues() const
{
    const kit::ClientDataSet &set = m_dm.tblSupplyFilteredKweker;
    const auto text = [&set](const char *name) {
        return set.fieldByName(QString::fromLatin1(name)).asString();
    };
    TicketValues values;
    values.Partij = text("splID");
    values.CertificaatNr = text("splcertificaatnr");
    values.Cultivar = text("CultivarName");
    values.Maat = text("SizeName");
    values.FustInhoud = text("splboxcontent");
    values.Gewas = text("SexName");
    // Without a user, KwekerNr, Naam and Adres stay empty. For example, name "Jansen" and initials
    // "P." give Naam "Jansen, P.".
    if (const TUser *grower = user()) {
        values.KwekerNr = QString::number(grower->UserID);
        values.Naam = grower->Name + QStringLiteral(", ") + grower->Initials;
        values.Adres = grower->Address;
    }
    // LoadUserValues leaves tblUsers on the grower's row.
    if (m_dm.tblUsers.isActive() && !m_dm.tblUsers.isEmpty())
        values.BKDNr = m_dm.tblUsers.fieldByName(QStringLiteral("usrBKD")).asString();
    return values;
}

// Builds the ticket list for a lot. With withRest, the first ticket is a rest ticket and the other
// n-1 are box tickets. For example, n 5 with rest gives 1 rest ticket and 4 box tickets. With n 0
// and rest, boxes becomes -1, the loop does not run, and one rest ticket is returned. With n 0 or
// below and no rest, the list is empty.
QList<TfrmInsertSupply::TicketValues>
TfrmInsertSupply::TicketsOfLot(const TicketValues &lot, const QString &rest, bool blind, int n, bool withRest)
{
    TicketValues box = lot;
    if (blind) {
        box.Naam = Blinded;
        box.Adres = Blinded;
    }
    QList<TicketValues> tickets;
    int boxes = n;
    if (withRest) {
        // Copied after blinding, so the rest ticket hides name and address too.
        TicketValues restTicket = box;
        restTicket.FustInhoud = QStringLiteral("REST : INHOUD = ") + rest;
        tickets << restTicket;
        --boxes;
    }
    for (int i = 0; i < boxes; ++i)
        tickets << box;
    return tickets;
}

TfrmInsertSupply::TicketPreview TfrmInsertSupply::TicketPreviewOfLot() const
{
    const kit::ClientDataSet &set = m_dm.tblSupplyFilteredKweker;
    // With no lot row, the returned preview has a null Image, so acTicketPreviewExecute shows
    // nothing.
    if (!set.isActive() || set.isEmpty())
        return {};
    const bool blind = set.fieldByName(QStringLiteral("splBlind")).asBoolean();
    // n 1 without rest always yields exactly one box ticket, so constFirst has an element.
    const TicketValues box = TicketsOfLot(LotTicketValues(), QString(), blind, 1, false).constFirst();
    TicketPreview preview;
    preview.Command =
        m_ticketPrinter->BuildTicket(box.Partij, box.CertificaatNr, box.Cultivar, box.Maat, box.KwekerNr,
                                     box.Naam, box.Adres, box.FustInhoud, box.Gewas, box.BKDNr);
    // Rendered from the same command text that BuildTicket produced, using the printer's code
    // page.
    preview.Image = RenderTicketPreview(preview.Command, m_ticketPrinter->CodePage());
    return preview;
}

void TfrmInsertSupply::acTicketPreviewExecute()
{
    Guarded(QStringLiteral("acTicketPreviewExecute : "), [&] {
        const TicketPreview preview = TicketPreviewOfLot();
        if (!preview.Image.isNull())
            ShowTicketPreview(preview.Image);
    });
}

// Parses the trimmed text as an int and returns invalid for anything unreadable. For example, " 12
// " gives 12, while "" and "12a" give invalid.
int TfrmInsertSupply::TicketCount(const QString &text, int invalid)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : invalid;
}

bool TfrmInsertSupply::ConfirmTicketCount(int n)
{
    // Counts up to 99, including zero and negatives, pass without a question. From 100 on, the
    // warning answer decides.
    if (n <= 99)
        return true;
    return ShowWarning(QStringLiteral("Bent u zeker dat u %1 bonnen wilt afdrukken?").arg(n), true);
}

void TfrmInsertSupply::PrintTickets(int n, bool withRest, const QString &freeText)
{
    try {
        if (!ConfirmTicketCount(n))
            return;
        // Non-blank free text prints a single number ticket and ignores n and withRest.
        if (!freeText.trimmed().isEmpty()) {
            printFreeText(*m_ticketPrinter, *m_lblLabelOk, freeText);
            return;
        }
        m_lblLabelOk->show();
        const kit::ClientDataSet &set = m_dm.tblSupplyFilteredKweker;
        const QList<TicketValues> tickets =
            TicketsOfLot(LotTicketValues(), set.fieldByName(QStringLiteral("splRest")).asString(),
                         set.fieldByName(QStringLiteral("splBlind")).asBoolean(), n, withRest);
        // next walks the list. When withRest is set, index 0 is the rest ticket, so the box
        // progress counts only the tickets after it.
        int next = 0;
        if (withRest) {
            // A failed rest ticket does not stop the box tickets.
            if (!print(*m_ticketPrinter, tickets.at(next++)))
                LogError(TicketFailed);
            pauseBetweenTickets();
        }
        m_lblLabelOk->setText(QStringLiteral("LABELS WORDEN AFGEDRUKT"));
        // For example, n 5 with rest gives 5 tickets, next 1 and boxes 4, so the progress runs
        // "1/4" to "4/4".
        const int boxes = int(tickets.size()) - next;
        for (int k = 1; k <= boxes; ++k) {
            if (!print(*m_ticketPrinter, tickets.at(next++))) {
                // The progress keeps its last text: the user sees how far the printer came.
                LogError(TicketFailed);
                // The label stays shown with its last count.
                return;
            }
            m_lblLabelOk->setText(QStringLiteral("%1/%2 LABELS AFGEDRUKT").arg(k).arg(boxes));
            pauseBetweenTickets();
        }
        m_lblLabelOk->setText(QStringLiteral("LABELS AFGEDRUKT"));
        m_lblLabelOk->hide();
    } catch (const std::exception &error) {
        // Hides the progress so an exception from the dataset or the printer does not leave it on
        // screen.
        m_lblLabelOk->hide();
        LogError(QStringLiteral("PrintTickets : ") + ErrorText(error));
    }
}

// The sheet window is created on first use and kept in m_labelSheet, so later runs reuse it.
TfrmLabelReport &TfrmInsertSupply::LabelSheet()
{
    if (!m_labelSheet)
        m_labelSheet = std::make_unique<TfrmLabelReport>();
    return *m_labelSheet;
}

void TfrmInsertSupply::PrintTicketsOnWindowsPrinter(int n, bool withRest)
{
    const QString caption = QStringLiteral("LABELS WORDEN AFGEDRUKT");
    // Rounds up to whole sheets. If LabelCount were 12, n 25 would give 3 sheets. A negative n
    // counts as 0 sheets.
    const int sheets = (qMax(n, 0) + TfrmLabelReport::LabelCount - 1) / TfrmLabelReport::LabelCount;
    try {
        TfrmLabelReport &sheet = LabelSheet();
        sheet.ClearLabelSheet();
        const kit::ClientDataSet &set = m_dm.tblSupplyFilteredKweker;
        const TicketValues lot = LotTicketValues();
        TLabelValues label{lot.Partij,     lot.CertificaatNr,
                           lot.Cultivar,   lot.Maat,
                           lot.KwekerNr,   lot.Naam,
                           lot.Adres,      set.fieldByName(QStringLiteral("emballagename")).asString(),
                           lot.FustInhoud, lot.Gewas,
                           lot.BKDNr};
        const QString restText =
            QStringLiteral("REST : INHOUD = ") + set.fieldByName(QStringLiteral("splRest")).asString();
        int printed = 0;
        // Label positions cycle from 1 to LabelCount. A sheet prints when its last position is
        // filled or at the last label, so a partly filled final sheet prints too. If LabelCount
        // were 12, n 25 would print after labels 12, 24 and 25.
        for (int i = 1; i <= n; ++i) {
            const int number = (i - 1) % TfrmLabelReport::LabelCount + 1;
            // Only label 1 of the first sheet carries the rest text.
            label.FustInhoud = i == 1 && withRest ? restText : lot.FustInhoud;
            sheet.FillLabel(number, label);
            if (number < TfrmLabelReport::LabelCount && i < n)
                continue;
            // Shown before each sheet with the number already printed.
            ShowProgress(sheets, printed, caption);
            if (!sheet.PrintSheet())
                throw std::runtime_error("the label sheet could not be printed on the standard printer");
            ++printed;
            sheet.ClearLabelSheet();
        }
        ShowProgress(sheets, sheets, caption);
    } catch (const std::exception &error) {
        ShowProgress(0, 0, caption);
        LogError(QStringLiteral("PrintTicketsOnWindowsPrinter : ") + ErrorText(error));
    }
}

void TfrmInsertSupply::acPrintTicketExecute()
{
    Guarded(QStringLiteral("acPrintTicketExecute : "), [&] {
        const kit::ClientDataSet &set = m_dm.tblSupplyFilteredKweker;
        if (!set.isActive() || set.isEmpty())
            return;
        // The lot's box count is offered as the default answer.
        QString answer = set.fieldByName(QStringLiteral("splboxes")).asString();
        if (!InputText(QStringLiteral("HOEVEEL LABELS WENST U TE PRINTEN?"), QStringLiteral("AANTAL : "),
                       answer))
            return;
        // An unreadable answer gives 0. On the ticket printer, 0 with rest still prints the single
        // rest ticket. On the Windows printer, 0 fills no label.
        const int n = TicketCount(answer, 0);
        // A rest counts only when splRest reads as an integer above 0. The rest ticket itself uses
        // the field's text.
        const bool withRest = set.fieldByName(QStringLiteral("splRest")).asInteger() > 0;
        if (m_miPrinterWindows->isChecked())
            PrintTicketsOnWindowsPrinter(n, withRest);
        else
            PrintTickets(n, withRest, QString());
    });
}

void TfrmInsertSupply::acPrintManualExecute()
{
    Guarded(QStringLiteral("acPrintManualExecute : "), [&] {
        QString text;
        if (!InputText(QStringLiteral("GEEF LABEL"), QStringLiteral("LABEL : "), text))
            return;
        QString answer;
        if (!InputText(QStringLiteral("HOEVEEL LABELS WENST U TE PRINTEN?"), QStringLiteral("AANTAL : "),
                       answer))
            return;
        // -1 marks an unreadable answer, so together with n <= 0, any non-number or non-positive
        // count stops before printing.
        const int n = TicketCount(answer, -1);
        if (n <= 0 || !ConfirmTicketCount(n))
            return;
        // A failed ticket is logged and the loop goes on with the next.
        for (int i = 0; i < n; ++i)
            printFreeText(*m_ticketPrinter, *m_lblLabelOk, text);
    });
}
