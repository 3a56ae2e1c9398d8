// Checking, saving and sending lots in supply entry.
#include "supply/frminsertsupply.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"
#include "toolkit/jpegphoto.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxlookupcombo.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QToolButton>

#include <optional>

namespace {

// Progress caption of acSaveExecute; the one below is the caption of acEditExecute.
const QString SaveCaption = QStringLiteral("AANVOER WORDT OPGESLAGEN");
const QString EditCaption = QStringLiteral("AANVOER AANPASSINGEN WORDEN OPGESLAGEN");
// Progress total of acSaveExecute: the step counter climbs 0 to 6 through the save, and the last
// call jumps to SaveSteps.
constexpr int SaveSteps = 7;

// The lots, or an error when there is no data module.
kit::ClientDataSet *required(kit::ClientDataSet *set)
{
    // A null set becomes a thrown kit::Error, so callers need no null check of their own and land
    // in their catch handlers instead.
    if (!set)
        throw kit::Error(QStringLiteral("Geen verbinding met de gegevens"));
    return set;
}

int integerOrZero(const QString &text)
{
    return lotInteger(text);
}

// Focus only when the field can take it, as the checks ask.
void focusField(QWidget *field)
{
    if (field && field->isVisible() && field->isEnabled())
        field->setFocus(Qt::OtherFocusReason);
}

// Text of the named field in the current row.
QString field(kit::ClientDataSet *set, const char *name)
{
    return set->fieldByName(QString::fromLatin1(name)).asString();
}

// The lot description of the current row; `sent` overrides the row's own mark.
QString describe(kit::ClientDataSet *set, std::optional<bool> sent = std::nullopt)
{
    // UpdateKvzStatus passes true before it writes the mark, so its log line already reads
    // Kvz=True.
    const bool isSent = sent ? *sent : set->fieldByName(QStringLiteral("splsendtokvz")).asBoolean();
    return QStringLiteral("Nr=") + field(set, "splid") + QStringLiteral(" Aantal=") + field(set, "splboxes") +
           QStringLiteral(" Inhoud=") + field(set, "splboxcontent") + QStringLiteral(" Gewas=") +
           field(set, "sexname") + QStringLiteral(" Groep=") + field(set, "divisionname") +
           QStringLiteral(" Cultivar=") + field(set, "cultivarname").trimmed() + QStringLiteral(" Maat=") +
           field(set, "sizename") + QStringLiteral(" Klasse=") + field(set, "conditionname") +
           QStringLiteral(" Opm=") + field(set, "splremark") + QStringLiteral(" Kvz=") +
           (isSent ? QStringLiteral("True") : QStringLiteral("False"));
}

} // namespace

// --- prices

double TfrmInsertSupply::ParsePrice(const QString &text, bool *ok)
{
    // Delegates to lotPrice; ok reports whether the text parsed.
    return lotPrice(text, ok);
}

QString TfrmInsertSupply::PriceText(double price)
{
    return lotPriceText(price);
}

// --- the entry as a value

LotEntry TfrmInsertSupply::readEntry() const
{
    // Reads the whole form into a LotEntry. The mode is the first checked radio button in the
    // order auction, trade, select, and NoMode when none is checked.
    LotEntry entry;
    entry.mode = m_rbAuction->isChecked()  ? LotEntry::Veiling
                 : m_rbTrade->isChecked()  ? LotEntry::Mdd
                 : m_rbSelect->isChecked() ? LotEntry::Select
                                           : LotEntry::NoMode;
    entry.cultivarId = CultivarId;
    entry.cultivar = m_edCultivar->text();
    entry.sexUdb = SelectedSexUdb();
    entry.divisionId = DivisionId;
    const kit::ClientDataSet &sizes = m_dm.tblSize;
    // sizeId comes from the current row of tblSize, and is 0 when that table is inactive or empty.
    entry.sizeId = sizes.isActive() && !sizes.isEmpty()
                       ? integerOrZero(sizes.fieldByName(QStringLiteral("szeId")).asString())
                       : 0;
    entry.size = m_edSize->text();
    entry.quality = m_edQuality->text();
    entry.condition = m_cbCondition->key();
    entry.box = m_cbBox->key();
    entry.location = m_edLocation->key();
    entry.boxes = m_edBoxes->text();
    entry.content = m_edBoxSize->text();
    entry.rest = m_edRest->text();
    entry.minAmount = m_edMinAmount->text();
    entry.year = m_edYear->text();
    entry.country = m_edCountry->text();
    entry.certificate = m_edCertificate->text();
    entry.remark = m_edRemark->text();
    entry.sellDate = m_edSellDate->date();
    entry.deliveryDate = m_edDeliveryDate->date();
    entry.salePrice = m_edSalePrice->text();
    entry.minPrice = m_edMinPrice->text();
    entry.hall = m_edHal->text();
    entry.hallLocation = m_edHalLocation->text();
    entry.blind = m_cbBlind->isChecked();
    entry.expect = m_cbExpect->isChecked();
    return entry;
}

// Writes a LotEntry back to the form. sexUdb, divisionId and sizeId are not written here;
// ReadSupply moves the lookup tables to them instead.
void TfrmInsertSupply::showEntry(const LotEntry &entry)
{
    SelectAuctionType(entry.mode);
    m_edBoxes->setText(entry.boxes);
    m_edBoxSize->setText(entry.content);
    m_edRest->setText(entry.rest);
    m_edMinAmount->setText(entry.minAmount);
    m_edCultivar->setText(entry.cultivar);
    m_cbBox->setKey(entry.box);
    m_edSize->setText(entry.size);
    m_edQuality->setText(entry.quality);
    m_edLocation->setKey(entry.location);
    m_edSellDate->setDate(entry.sellDate);
    m_edDeliveryDate->setDate(entry.deliveryDate);
    m_edHal->setText(entry.hall);
    m_edHalLocation->setText(entry.hallLocation);
    m_edSalePrice->setText(entry.salePrice);
    m_cbBlind->setChecked(entry.blind);
    m_edRemark->setText(entry.remark);
    m_edYear->setText(entry.year);
    m_edCertificate->setText(entry.certificate);
    m_edMinPrice->setText(entry.minPrice);
    m_edCountry->setText(entry.country);
    m_cbCondition->setKey(entry.condition);
    m_cbExpect->setChecked(entry.expect);
    CultivarId = entry.cultivarId;
    CultivarDescription = entry.cultivar;
}

// Collects what checkLotEntry needs besides the entry: today, the catalog dates, the sale days,
// and the state of the location and hall fields.
LotCheckContext TfrmInsertSupply::lotCheckContext() const
{
    LotCheckContext context;
    context.today = QDate::currentDate();
    context.catalogDate = m_dm.CatalogDate;
    context.nextCatalogDate = m_dm.NextCatalogDate;
    // Read by row and column: the table's cursor stays where it is.
    const kit::ClientDataSet &days = m_dm.tblSaleDates;
    if (days.isActive()) {
        const int dateColumn = days.fieldByName(QStringLiteral("slddate")).index();
        const int activeColumn = days.fieldByName(QStringLiteral("sldactive")).index();
        const int messageColumn = days.fieldByName(QStringLiteral("sldmessage")).index();
        for (int row = 0; row < days.recordCount(); ++row) {
            const QDate date = days.value(row, dateColumn).toDateTime().date();
            // Rows with invalid dates are skipped; when a date repeats, the first row's active
            // flag and message are kept.
            if (date.isValid() && !context.saleDays.contains(date))
                context.saleDays.insert(date, SaleDay{days.value(row, activeColumn).toBool(),
                                                      days.value(row, messageColumn).toString()});
        }
    }
    // The location counts as required exactly when its field is enabled.
    context.locationRequired = m_edLocation->isEnabled();
    context.hallLocationShown = m_edHalLocation->isVisible();
    for (int row = 0; row < m_lbHallLocations->count(); ++row)
        context.hallLocations << m_lbHallLocations->item(row)->text();
    return context;
}

// --- checking

namespace {

// Shows again what the checks trimmed or completed, and only that: a write sets off the field's handlers.
void showChecked(TfrmInsertSupply &w, const LotEntry &read, const LotEntry &checked)
{
    // Writes a field only when the checked value differs, so unchanged fields don't fire their
    // handlers.
    const auto text = [](QLineEdit *edit, const QString &before, const QString &after) {
        if (after != before)
            edit->setText(after);
    };
    text(w.edBoxes(), read.boxes, checked.boxes);
    text(w.edRest(), read.rest, checked.rest);
    if (checked.sellDate != read.sellDate)
        w.edSellDate()->setDate(checked.sellDate);
    text(w.edSalePrice(), read.salePrice, checked.salePrice);
    text(w.edMinPrice(), read.minPrice, checked.minPrice);
}

} // namespace

// Maps a refused field to the widget that gets focus. Quality and Country map to their selection
// buttons, and None gives null, which focusField ignores.
QWidget *TfrmInsertSupply::fieldWidget(LotField field) const
{
    switch (field) {
    case LotField::None:
        return nullptr;
    case LotField::Quality:
        return m_btnQualtitySelection;
    case LotField::Year:
        return m_edYear;
    case LotField::Country:
        return m_btnCountry;
    case LotField::Size:
        return m_edSize;
    case LotField::Condition:
        return m_cbCondition;
    case LotField::Box:
        return m_cbBox;
    case LotField::Boxes:
        return m_edBoxes;
    case LotField::Content:
        return m_edBoxSize;
    case LotField::Rest:
        return m_edRest;
    case LotField::MinAmount:
        return m_edMinAmount;
    case LotField::SellDate:
        return m_edSellDate;
    case LotField::DeliveryDate:
        return m_edDeliveryDate;
    case LotField::Location:
        return m_edLocation;
    case LotField::Certificate:
        return m_edCertificate;
    case LotField::SalePrice:
        return m_edSalePrice;
    case LotField::HallLocations:
        return m_lbHallLocations;
    }
    return nullptr;
}

TfrmInsertSupply::CheckResult TfrmInsertSupply::CheckAllInputFields()
{
    CheckResult result;
    // With SkipInputCheck the entry passes unchecked and no message is reported.
    if (SkipInputCheck) {
        result.ok = true;
        return result;
    }
    try {
        // The hall list is hidden at the start of every check and shown again only by a
        // ShowHallList step.
        m_lbHallLocations->hide();
        const LotCheckContext context = lotCheckContext();
        LotAnswers answers;
        // A conditions answer given earlier is supplied up front, so that question is not asked
        // again.
        if (ConditionsAccepted)
            answers.insert(LotQuestion::Conditions, true);
        // Each question answered runs the checks again from the start, with the answer.
        for (;;) {
            const LotEntry read = readEntry();
            const LotCheckStep step = checkLotEntry(read, context, answers);
            showChecked(*this, read, step.entry);
            switch (step.kind) {
            case LotCheckStep::Ask: {
                // ShowWarning with true returns the user's yes or no, which the next pass receives
                // in answers.
                const bool yes = ShowWarning(step.message, true);
                answers.insert(step.question, yes);
                if (step.question == LotQuestion::Conditions)
                    ConditionsAccepted = yes;
                continue;
            }
            case LotCheckStep::Refuse:
                if (!step.message.isEmpty())
                    ShowWarning(step.message);
                // messageShown also covers a declined question with no message, so acSaveExecute
                // doesn't add its generic warning after the user said no.
                result.messageShown = step.declined || !step.message.isEmpty();
                focusField(fieldWidget(step.field));
                return result;
            // Places the list just below m_edHalLocation at the same width, at least 80 high or
            // down to the bottom of its host. result.ok stays false, so the save stops until a
            // location is picked.
            case LotCheckStep::ShowHallList: {
                QWidget *host = m_lbHallLocations->parentWidget();
                const QPoint below = m_edHalLocation->mapTo(host, QPoint(0, m_edHalLocation->height()));
                m_lbHallLocations->setGeometry(below.x(), below.y(), m_edHalLocation->width(),
                                               qMax(80, host->height() - below.y()));
                m_lbHallLocations->raise();
                m_lbHallLocations->show();
                focusField(m_lbHallLocations);
                return result;
            }
            case LotCheckStep::Ok:
                // An accepted hall location selects its row in the list.
                if (step.hallLocationRow >= 0)
                    m_lbHallLocations->setCurrentRow(step.hallLocationRow);
                result.ok = true;
                return result;
            }
        }
    } catch (const std::exception &error) {
        // messageShown stays false here, so acSaveExecute shows its generic warning after a failed
        // check.
        LogError(QStringLiteral("CheckAllInputFields Exception : ") + ErrorText(error));
        result.ok = false;
        return result;
    }
}

// --- saving

void TfrmInsertSupply::acSaveExecute()
{
    // Saves a new lot in this order: check the form, reload the minimum price, append through
    // SaveSupply, apply cached updates, put the cultivar photo in slot 3, optionally load images
    // from the local folder, and write the log. Logistics users then get their lots marked and
    // sent. Progress is shown in SaveSteps steps.
    try {
        const CheckResult check = CheckAllInputFields();
        if (!check.ok) {
            if (!check.messageShown)
                ShowWarning(
                    QStringLiteral("De partij kon niet worden opgeslagen, een of meerdere velden zijn niet "
                                   "correct ingevoerd!"));
            return;
        }
        kit::ClientDataSet *set = required(SupplySet());
        int step = 0;
        ShowProgress(SaveSteps, step, SaveCaption);
        ReloadMinPrice();
        ShowProgress(SaveSteps, ++step, SaveCaption);

        // Every path after this line re-enables controls: the failed save below, the success path,
        // and the outer catch.
        set->disableControls();
        bool saved = false;
        try {
            SetScreenState(ssSaving);
            SaveLastBlok();
            // SaveSupply reports failure only through m_saveFailed and does not throw, so the flag
            // is reset just before the call.
            m_saveFailed = false;
            SaveSupply(true);
            saved = !m_saveFailed;
            // The fields are cleared only after a successful save, so a failed entry stays on
            // screen for correction.
            if (saved)
                InitiateFields(false);
        } catch (const std::exception &error) {
            LogError(QStringLiteral("SaveNewSupply : ") + ErrorText(error));
        }
        if (!saved) {
            // Nothing was added: keep the fields so the user can correct them.
            set->enableControls();
            SetScreenState(ssReady);
            ShowProgress(SaveSteps, SaveSteps, SaveCaption);
            return;
        }
        ShowProgress(SaveSteps, ++step, SaveCaption);
        SendAllSupplyToKVZ();
        // The new lot's id is read from the current row after posting and applying, and is used
        // later to find the row again for tickets.
        const qint64 newLotId = set->fieldByName(QStringLiteral("splid")).asInteger();
        ShowProgress(SaveSteps, ++step, SaveCaption);
        AttachProductPhoto(int(newLotId), int(set->fieldByName(QStringLiteral("splcultivar")).asInteger()));
        ShowProgress(SaveSteps, ++step, SaveCaption);
        if (m_miLinkProductPhoto->isChecked()) {
            try {
                kit::ClientDataSet &images = m_dm.spLoadImagesFromLocalFolder;
                images.close();
                images.params().set(QStringLiteral("@SupplyID"),
                                    set->fieldByName(QStringLiteral("splid")).asInteger());
                images.execute();
            } catch (const std::exception &) {
                // The product photo is a convenience; the lot is saved.
            }
        }
        ShowProgress(SaveSteps, ++step, SaveCaption);
        // The log text depends on whether the row is already marked as sent.
        const bool sent = set->fieldByName(QStringLiteral("splsendtokvz")).asBoolean();
        WriteSupplyLog(TdmKVZClient::laCreated, (sent ? QStringLiteral("aanvoer definitief: ")
                                                      : QStringLiteral("aanvoer aangemaakt: ")) +
                                                    SupplyDescription());
        ShowProgress(SaveSteps, ++step, SaveCaption);
        set->enableControls();
        // For logistics users acSendExecute marks every valid unsent lot and applies; it runs
        // again after ReloadSupply below.
        if (UserIsLogistics())
            acSendExecute();
        SetScreenState(ssReady);
        RefetchSupply();
        ShowProgress(SaveSteps, SaveSteps, SaveCaption);
        try {
            // The flag is also reset in the catch, so a failure in ReapplyAuctionType doesn't
            // leave it set.
            SuppressQualityQuestion = true;
            ReapplyAuctionType();
            SuppressQualityQuestion = false;
            ReloadSupply();
            if (UserIsLogistics())
                acSendExecute();
            // The new lot's boxes, without rest ticket, on the ticket printer whatever the printer setting.
            if (m_miAutoTicket->isChecked() && set->locate(QStringLiteral("splid"), newLotId))
                PrintTickets(int(set->fieldByName(QStringLiteral("splboxes")).asInteger()), false, QString());
        } catch (const std::exception &error) {
            SuppressQualityQuestion = false;
            LogError(QStringLiteral("acSaveExecute Exception (1) : ") + ErrorText(error));
        }
    } catch (const std::exception &error) {
        // The filtered lot table is checked directly because set is out of scope in this handler.
        if (m_dm.tblSupplyFilteredKweker.controlsDisabled())
            m_dm.tblSupplyFilteredKweker.enableControls();
        SetScreenState(ssReady);
        ShowProgress(SaveSteps, SaveSteps, SaveCaption);
        LogError(QStringLiteral("acSaveExecute Exception (2) : ") + ErrorText(error));
    }
}

// Saves changes to the current lot. In photo registration mode the input check is skipped, and
// SaveSupply posts without writing form fields. A failed save is only logged; sending, logging and
// rereading the lot still follow.
void TfrmInsertSupply::acEditExecute()
{
    try {
        kit::ClientDataSet *set = required(SupplySet());
        if (!EditEnabled())
            return;
        if (!PhotoRegistrationMode && !CheckAllInputFields().ok)
            return;
        ShowProgress(1, 0, EditCaption);
        try {
            SetScreenState(ssSaving);
            // When the cultivar was not changed, the lot's own cultivar is located first, so
            // LoadSexAndDivisionByCultivar derives group and division from it.
            if (!CultivarChanged) {
                // Group and division stay those of the lot's own cultivar.
                TdmKVZClient::LocateValue(&m_dm.tblCultivars, QStringLiteral("cltid"),
                                          integerOrZero(field(set, "splcultivar")));
                LoadSexAndDivisionByCultivar();
            }
            SaveLastBlok();
            SaveSupply(false);
            SetScreenState(ssReady);
        } catch (const std::exception &error) {
            LogError(QStringLiteral("SaveSupplyUpdates : ") + ErrorText(error));
        }
        SendAllSupplyToKVZ();
        WriteSupplyLog(TdmKVZClient::laChanged, QStringLiteral("aanvoer gewijzigd: ") + SupplyDescription());
        // Rereads the saved row into the form, so the form matches what was stored.
        ReadSupply();
        ShowProgress(1, 1, EditCaption);
        ReloadSupply();
        TdmKVZClient::FocusQuantumGrid(m_grid, false, false);
    } catch (const std::exception &error) {
        SetScreenState(ssReady);
        ShowProgress(1, 1, EditCaption);
        LogError(QStringLiteral("acEditExecute Exception : ") + ErrorText(error));
    }
}

// Appends or edits a row, writes the form and the fixed fields unless photo registration mode is
// on, and posts. A failure sets m_saveFailed, cancels an open insert or edit, and is logged;
// nothing is rethrown, so callers read the flag.
void TfrmInsertSupply::SaveSupply(bool newRow)
{
    kit::ClientDataSet *set = nullptr;
    try {
        set = required(SupplySet());
        SaveBlokValues();
        if (newRow)
            set->append();
        else
            set->edit();
        if (!PhotoRegistrationMode) {
            const auto put = [set](const char *name, const QVariant &value) {
                set->fieldByName(QString::fromLatin1(name)).setValue(value);
            };
            // lotRecordOf turns the entry into field name and value pairs. The fixed values
            // written after the loop win over any pair with the same key.
            const QVariantMap record = lotRecordOf(readEntry());
            put("splProducerID", GrowerId());
            for (auto it = record.cbegin(); it != record.cend(); ++it)
                set->fieldByName(it.key()).setValue(it.value());
            put("splUnit", QStringLiteral("0"));
            put("splstatus", 0);
            put("splSendToKvz", false);
            put("splBackOffice", 0);
            put("splCatalogNumber", 0);
            // Both booked-by and changed-by get the logged-in account, 0 without a user, on edits
            // as well as new rows.
            const int account = user() ? user()->LoginUserID : 0;
            put("splBookedBy", account);
            put("splChangedBy", account);
            // Only new rows are marked unconfirmed; an edit keeps the row's own value.
            if (newRow)
                put("splIsConfirmed", false);
        }
        set->post();
    } catch (const std::exception &error) {
        m_saveFailed = true;
        // A half-filled row is not left behind in the data set.
        if (set && (set->state() == kit::ClientDataSet::State::Insert ||
                    set->state() == kit::ClientDataSet::State::Edit))
            set->cancel();
        LogError(QStringLiteral("SaveSupply Exception : ") + ErrorText(error));
    }
}

// Reads the current row into a LotEntry, moves the lookup tables to its ids and shows it.
// m_readLotId is -1 while reading and gets the lot's id only on success, so a failure leaves -1.
// updateLotCommands runs on both paths.
void TfrmInsertSupply::ReadSupply()
{
    try {
        kit::ClientDataSet *set = required(SupplySet());
        m_readLotId = -1;
        SetScreenState(ssReadingLot);
        QVariantMap record;
        for (const QString &name : lotRecordReadFields())
            record.insert(name, set->fieldByName(name).value());
        LotEntry entry = lotEntryOf(record);
        SelectAuctionType(entry.mode);
        TdmKVZClient::LocateValue(&m_dm.tblCultivars, QStringLiteral("cltID"), entry.cultivarId);
        TdmKVZClient::LocateValue(&m_dm.tblSex, QStringLiteral("SexID"), entry.sexUdb);
        TdmKVZClient::LocateValue(&m_dm.tblDivision, QStringLiteral("DvsID"), entry.divisionId);
        // The size as the size table names it now; the row's own name when the size is gone.
        if (TdmKVZClient::LocateValue(&m_dm.tblSize, QStringLiteral("szeID"), entry.sizeId))
            entry.size = m_dm.tblSize.fieldByName(QStringLiteral("szeDescription")).asString();
        showEntry(entry);
        LoadSexAndDivisionByCultivar();
        m_readLotId = int(set->fieldByName(QStringLiteral("splid")).asInteger());
        SetScreenState(ssReady);
        UpdatePriceIndication();
    } catch (const std::exception &error) {
        SetScreenState(ssReady);
        LogError(QStringLiteral("ReadSupply Exception : ") + ErrorText(error));
    }
    updateLotCommands();
}

// Returns an empty string on any failure, including a missing data set.
QString TfrmInsertSupply::SupplyDescription() const
{
    try {
        return describe(required(SupplySet()));
    } catch (const std::exception &) {
        return QString();
    }
}

// Logs with the action code, the logged-in account (0 without a user), the grower and the current
// row's splid; a failure is swallowed.
void TfrmInsertSupply::WriteSupplyLog(int action, const QString &text)
{
    try {
        kit::ClientDataSet *set = required(SupplySet());
        const int lot = int(set->fieldByName(QStringLiteral("splid")).asInteger());
        m_dm.InsertLog(TdmKVZClient::ltSupply, action, text, user() ? user()->LoginUserID : 0, GrowerId(),
                       lot);
    } catch (const std::exception &) {
        // The log entry is not worth failing the lot operation for.
    }
}

// --- sending

void TfrmInsertSupply::acSendExecute()
{
    // The previous screen state is restored on both paths.
    const ScreenStateCode state = ScreenState();
    try {
        SetScreenState(ssSending);
        UpdateKvzStatus();
        SendAllSupplyToKVZ();
        SetScreenState(state);
    } catch (const std::exception &error) {
        SetScreenState(state);
        LogError(QStringLiteral("acSendExecute : ") + ErrorText(error));
    }
}

// Marks each unsent lot with a positive id as sent (splsendtokvz true, splstatus 1) when the
// server check accepts it, logging each one first. Select lots also get a history entry. Controls
// are re-enabled whether or not an exception occurred.
void TfrmInsertSupply::UpdateKvzStatus()
{
    kit::ClientDataSet *set = nullptr;
    try {
        set = required(SupplySet());
        set->disableControls();
        // The lots are collected first: marking one may move it in a sorted view.
        QList<int> unsent;
        for (set->first(); !set->eof(); set->next()) {
            const int id = int(set->fieldByName(QStringLiteral("splid")).asInteger());
            if (id > 0 && !set->fieldByName(QStringLiteral("splsendtokvz")).asBoolean())
                unsent.append(id);
        }
        for (const int id : unsent) {
            if (!set->locate(QStringLiteral("splid"), id))
                continue;
            // A lot the check rejects stays unsent; CheckSupplyValid has already shown the warning
            // for it.
            if (!CheckSupplyValid(id))
                continue;
            WriteSupplyLog(TdmKVZClient::laChanged,
                           QStringLiteral("aanvoer definitief: ") + describe(set, true));
            set->edit();
            set->fieldByName(QStringLiteral("splsendtokvz")).setValue(true);
            set->fieldByName(QStringLiteral("splstatus")).setValue(1);
            set->post();
            if (set->fieldByName(QStringLiteral("splIsSelect")).asBoolean())
                InsertSupplyHistory(id);
        }
    } catch (const std::exception &error) {
        if (set && set->state() == kit::ClientDataSet::State::Edit)
            set->cancel();
        LogError(QStringLiteral("UpdateKvzStatus : ") + ErrorText(error));
    }
    if (set)
        set->enableControls();
}

// Asks the spCheckSupply procedure about the lot. Only VALID -2 or -1, or a failed call, give
// false. For example, VALID 0 gives true, -2 picks the size warning and -1 picks the condition
// warning. The warning is shown only for positive ids.
bool TfrmInsertSupply::CheckSupplyValid(int lotId)
{
    if (SkipInputCheck)
        return true;
    int valid = 0;
    try {
        kit::ClientDataSet &check = m_dm.spCheckSupply;
        check.close();
        check.params().set(QStringLiteral("@ID"), lotId);
        check.open();
        valid = int(check.fieldByName(QStringLiteral("VALID")).asInteger());
        check.close();
        ShowProgress(1, 1, QString());
    } catch (const std::exception &error) {
        LogError(QStringLiteral("CheckSupplyValid Exception : ") + ErrorText(error));
        return false;
    }
    if (valid != -2 && valid != -1)
        return true;
    if (lotId > 0)
        ShowWarning(QStringLiteral("PARTIJ ") + QString::number(lotId) +
                    QStringLiteral(" KAN NIET DEFINITIEF WORDEN GEPLAATST") + QStringLiteral("\r\n\r\n") +
                    (valid == -2 ? QStringLiteral("ONGELDIGE MAAT GEKOZEN!")
                                 : QStringLiteral("ONGELDIGE CONDITIE GEKOZEN!")));
    return false;
}

void TfrmInsertSupply::InsertSupplyHistory(int lotId)
{
    Guarded(QStringLiteral("InsertSupplyHistory Exception: "), [&] {
        kit::ClientDataSet &history = m_dm.spInsertSupplyHistory;
        history.close();
        history.params().set(QStringLiteral("@SupplyId"), lotId);
        history.execute();
    });
}

// Walks from the first row past every sent row: reaching eof means all are sent, so an empty set
// gives true. A failure also gives true. The cursor is left on the first unsent row, or at eof.
bool TfrmInsertSupply::AllSupplySent()
{
    kit::ClientDataSet *set = nullptr;
    bool result = true;
    try {
        set = required(SupplySet());
        set->disableControls();
        set->first();
        while (!set->eof() && set->fieldByName(QStringLiteral("splsendtokvz")).asBoolean())
            set->next();
        result = set->eof();
    } catch (const std::exception &) {
        result = true;
    }
    if (set)
        set->enableControls();
    return result;
}

// Applies the supply set's cached updates, photos included, through the data module and returns
// its result. On an exception it returns false; the screen state is restored either way.
bool TfrmInsertSupply::SendAllSupplyToKVZ()
{
    const ScreenStateCode state = ScreenState();
    try {
        SetScreenState(ssSending);
        const bool applied =
            m_dm.ApplyCachedUpdatesWithBlobs(required(SupplySet()), QStringLiteral("SendAllSupplyToKVZ"));
        SetScreenState(state);
        return applied;
    } catch (const std::exception &error) {
        SetScreenState(state);
        LogError(QStringLiteral("SendAllSupplyToKVZ Exception : ") + ErrorText(error));
        return false;
    }
}

void TfrmInsertSupply::initSave() {}

// Puts the cultivar's photo into slot 3 of the new lot after recompressing it with ResizeJpeg(30,
// …). A missing location, a missing photo, a failed recompression or a size over MaxPhotoSize is
// logged under the acSaveExecute prefix, and the method returns without storing anything.
void TfrmInsertSupply::AttachProductPhoto(int lot, int cultivarId)
{
    const QString prefix = QStringLiteral("acSaveExecute : ");
    const QString name = m_dm.GetCultivarPhotoLocation(cultivarId);
    if (name.isEmpty()) {
        LogError(prefix + QStringLiteral("Geen afbeelding opgegeven."));
        return;
    }
    const QByteArray photo = m_dm.GetCultivarPhoto(cultivarId);
    if (photo.isEmpty()) {
        LogError(prefix + QStringLiteral("Bestand %1 niet gevonden").arg(name));
        return;
    }
    const QByteArray jpeg = JpegPhoto::ResizeJpeg(30, photo);
    if (jpeg.isEmpty()) {
        LogError(prefix + QStringLiteral("Bestand %1 kon niet worden ingelezen").arg(name));
        return;
    }
    if (jpeg.size() > JpegPhoto::MaxPhotoSize) {
        LogError(prefix + QStringLiteral("Bestand %1 kent een grootte van %2 bytes. Maximale grootte is %3.")
                              .arg(name)
                              .arg(jpeg.size())
                              .arg(JpegPhoto::MaxPhotoSize));
        return;
    }
    m_dm.UpdateSupplyImage(lot, 3, jpeg);
}
