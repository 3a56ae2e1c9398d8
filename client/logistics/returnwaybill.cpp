/*
 * Prints one return waybill for a list of lot numbers. Each entry is looked up with
 * spGetVrachtbriefDump. The first lot found fills the header with the sender, location, delivery
 * and transport fields and today's date, and each lot found adds one row. Header and rows then go
 * to the printing overload, and EndDocument decides success. A scope guard closes the data set on
 * every exit, including errors, and each failure comes back in error as text.
 */
#include "logistics/returnwaybill.h"

#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "printing/waybilltext.h"
#include "toolkit/errorlog.h"

#include <QDate>
#include <QScopeGuard>

#include <exception>

namespace {

// Both helpers read the current record's field through its QVariant, so a null field gives an
// empty text or 0.
QString textOf(const kit::ClientDataSet &set, const QString &field)
{
    return set.fieldByName(field).value().toString();
}

int numberOf(const kit::ClientDataSet &set, const QString &field)
{
    return set.fieldByName(field).value().toInt();
}

} // namespace

bool PrintReturnWaybill(TdmKVZClient &dm, TWaybillPrinter &printer, const QStringList &lots, QString &error)
{
    kit::ClientDataSet &lot = dm.spGetVrachtbriefDump;
    const auto closeLot = qScopeGuard([&lot] { lot.close(); });
    try {
        TWaybillHeader header;
        QList<TWaybillRow> rows;
        for (const QString &entry : lots) {
            bool ok = false;
            // Entries are trimmed, so " 12 " reads as lot 12; text that is no number and negative
            // values are skipped without a message, while 0 is still looked up.
            const qint64 id = entry.trimmed().toLongLong(&ok);
            if (!ok || id < 0)
                continue;
            // Closed before each lookup so the new @SupplyID is used; a lot without a record is
            // skipped and adds no row.
            lot.close();
            lot.params().set(QStringLiteral("@SupplyID"), id);
            lot.open();
            if (lot.recordCount() == 0)
                continue;
            lot.first();
            // The header is filled only while no row exists yet, so it comes from the first lot
            // actually found, not from the first entry.
            if (rows.isEmpty()) {
                header.usrName = textOf(lot, QStringLiteral("usrName"));
                header.usrInitials = textOf(lot, QStringLiteral("usrInitials"));
                header.usrAddress = textOf(lot, QStringLiteral("usrAddress"));
                header.usrLocation = textOf(lot, QStringLiteral("usrLocation"));
                header.usrPostcode = textOf(lot, QStringLiteral("usrPostcode"));
                header.usrTelnr = textOf(lot, QStringLiteral("usrTelnr"));
                header.locDescription = textOf(lot, QStringLiteral("locDescription"));
                header.locAddress = textOf(lot, QStringLiteral("locAddress"));
                header.locLocation = textOf(lot, QStringLiteral("locLocation"));
                header.locTelNumber = textOf(lot, QStringLiteral("locTelNumber"));
                header.DADDRESS = textOf(lot, QStringLiteral("DADDRESS"));
                header.DCITY = textOf(lot, QStringLiteral("DCITY"));
                header.DPOSTCODE = textOf(lot, QStringLiteral("DPOSTCODE"));
                header.DTEL = textOf(lot, QStringLiteral("DTEL"));
                header.trpName = textOf(lot, QStringLiteral("trpName"));
                header.Date = QDate::currentDate();
            }
            TWaybillRow row;
            row.HallLocation = textOf(lot, QStringLiteral("splHallLocation"));
            row.ID = textOf(lot, QStringLiteral("splID"));
            row.Boxes = numberOf(lot, QStringLiteral("splBoxes"));
            row.Rest = numberOf(lot, QStringLiteral("splRest"));
            row.Cultivar = textOf(lot, QStringLiteral("cltDescription"));
            row.Size = textOf(lot, QStringLiteral("szeDescription"));
            row.BoxContent = numberOf(lot, QStringLiteral("splBoxContent"));
            row.Emballage = textOf(lot, QStringLiteral("embDescription"));
            row.Sex = textOf(lot, QStringLiteral("sexDescription"));
            row.Condition = textOf(lot, QStringLiteral("cndDescription"));
            row.CertificaatNr = textOf(lot, QStringLiteral("splcertificaatnr"));
            rows.append(row);
        }
        if (rows.isEmpty()) {
            error = QStringLiteral("Geen van de partijen is gevonden");
            return false;
        }
        // The overload lays the header and rows out on the printer; EndDocument's result decides
        // the return, and the printer's own error text is used when it has one to show.
        PrintReturnWaybill(printer, header, rows);
        if (!printer.EndDocument()) {
            error = printer.PrinterErrorVisible() ? printer.PrinterErrorText()
                                                  : QStringLiteral("De vrachtbrief is niet verzonden");
            return false;
        }
        return true;
    } catch (const std::exception &failure) {
        error = ErrorText(failure);
        LogError(QStringLiteral("PrintReturnWaybill : ") + error);
        return false;
    }
}
