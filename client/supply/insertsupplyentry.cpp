// The entry fields of supply entry: defaults, remembered values, choices and sale modes.
#include "supply/frminsertsupply.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "supply/frmcountryselect.h"
#include "supply/frmcultivarselection.h"
#include "supply/frmqualityselection.h"
#include "supply/frmsizeselection.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxlookupcombo.h"
#include "toolkit/salechannelcolors.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <QToolButton>

#include <functional>

namespace {

// Section of the remembered-values file that holds the values of the last entered lot;
// SaveLastBlok writes it and LoadLastBlok reads it back.
const QString LastSection = QStringLiteral("LAST");
// Start of the yes/no question in askRememberedQuality; the readable text of the remembered codes
// is added after the blank line.
const QString QualityQuestion = QStringLiteral("Wenst u de volgende condities te gebruiken?\r\n\r\n");
// Shown by InitiateFields when the user has no fust and is not staff; staff only get the red box
// field.
const QString NoFustWarning =
    QStringLiteral("U heeft geen fusten toegekend gekregen!\r\nSluit het programma en "
                   "neem contact op met de systeembeheerder.");
// UpdateFustFields compares the box key with this: key 9995 switches the fields to bulb counts and
// selects direct trade, while key 9994 keeps box counts.
constexpr int FirstPerBulbFust = 9995; // emballage ids from here on sell per bulb
// Location key that InitiateFields puts in the location field for every fresh entry.
constexpr int StandardLocation = 8;

// The price field's colour while the price decides the sale (the panel takes the sale-channel colours).
const QColor PriceFieldColor(0xFF, 0xFF, 0x80);
// Background of the box field when the user has no fust and photo registration is off; otherwise
// the field is white.
const QColor NoFustColor(Qt::red);

// Markers around the rule that setOwnColor adds to a style sheet, so a later call can find and
// remove only its own rule and leave the rest of the sheet alone.
const QString OwnColorStart = QStringLiteral("/*entry-colour*/");
const QString OwnColorEnd = QStringLiteral("/*entry-colour-end*/");

// Gives a field its own background, above the common look of the window (which styles edit fields by
// class); an invalid colour takes it away again.
void setOwnColor(QWidget *widget, const QColor &color)
{
    QString sheet = widget->styleSheet();
    // Any earlier own colour is removed first, so repeated calls keep a single rule; if the end
    // marker is missing, everything from the start marker to the end of the sheet is dropped.
    const qsizetype start = sheet.indexOf(OwnColorStart);
    if (start >= 0) {
        const qsizetype end = sheet.indexOf(OwnColorEnd, start);
        // For a sheet "A" + start marker + rule + end marker, the length runs from the start
        // marker through the end of the end marker, so only "A" is left.
        sheet.remove(start, end < 0 ? sheet.size() - start : end + OwnColorEnd.size() - start);
    }
    if (color.isValid()) {
        // The selector is the class name plus '#' plus the object name, so the rule applies to
        // this one widget; this needs the object names that initEntry sets.
        const QString selector =
            QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char('#') + widget->objectName();
        sheet += OwnColorStart + QStringLiteral("%1 { background-color: %2; }").arg(selector, color.name()) +
                 OwnColorEnd;
    }
    // The sheet is always written back, so an invalid colour leaves the widget with its own rule
    // removed.
    widget->setStyleSheet(sheet);
}

// Runs `action` on a double click of the watched widget.
class DoubleClickFilter : public QObject {
public:
    // The watched widget is passed as the parent, so the filter is destroyed together with it.
    DoubleClickFilter(QObject *parent, std::function<void()> action)
        : QObject(parent), m_action(std::move(action))
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The event is passed on whether or not the action ran, so the widget still handles its
        // own double click.
        if (event->type() == QEvent::MouseButtonDblClick)
            m_action();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

// Returns -1 when the set is inactive or has no rows, so callers can tell that no current row
// exists; otherwise returns the field of the current row.
int currentInt(kit::ClientDataSet &set, const QString &field)
{
    if (!TdmKVZClient::DataSetActive(&set) || set.isEmpty())
        return -1;
    return int(set.fieldByName(field).asInteger());
}

// Returns an empty string in the same cases where currentInt returns -1.
QString currentText(kit::ClientDataSet &set, const QString &field)
{
    if (!TdmKVZClient::DataSetActive(&set) || set.isEmpty())
        return QString();
    return set.fieldByName(field).asString();
}

// Whitespace around the text is ignored: " 12 " counts as an integer, but "" and "1,5" do not.
bool isInteger(const QString &text)
{
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok;
}

} // namespace

// --- defaults and remembered values

void TfrmInsertSupply::InitiateFields(bool clearCertificate)
{
    // A fresh entry belongs to no lot: F2 waits until one is read.
    m_readLotId = -1;
    // The lot commands are updated at once, so Edit is off as soon as the read lot is forgotten.
    updateLotCommands();
    Guarded(QStringLiteral("InitiateFields Exception : "), [&] {
        // Remembered values come in first and the steps below then fill blanks or overwrite
        // fields; the remembered box key, for example, is replaced by the default fust further
        // down.
        LoadLastBlok();
        const QDate nextCatalog = m_dm.NextCatalogDate;
        // Only a blank sell date takes the next catalogue date; a date the user entered stays.
        if (m_edSellDate->isBlank())
            m_edSellDate->setDate(nextCatalog);
        // The filter date is set to the entry's sell date in every case.
        m_dtSellDate->setDate(m_edSellDate->date());
        if (m_edCountry->text().isEmpty())
            m_edCountry->setText(QStringLiteral("NL"));
        if (m_edDeliveryDate->isBlank())
            m_edDeliveryDate->setDate(nextCatalog);
        // Boxes and remark are cleared for every new entry; the certificate is cleared only when
        // the caller asks (delete and grower switch pass true, acNewExecute passes false).
        m_edBoxes->clear();
        if (clearCertificate)
            m_edCertificate->clear();
        m_edRemark->clear();

        // Photo registration counts as having fust, so in that mode the field is never red and no
        // warning appears.
        const bool hasFust = m_shell.fustCount() > 0 || PhotoRegistrationMode;
        setOwnColor(m_cbBox, hasFust ? QColor(Qt::white) : NoFustColor);
        if (!hasFust && !UserIsStaff())
            ShowWarning(NoFustWarning);

        // The year is filled with the current year only when the field is empty.
        if (m_edYear->text().trimmed().isEmpty())
            m_edYear->setText(QString::number(QDate::currentDate().year()));
        // Any minimum amount that is not an integer, such as "" or "a", becomes 1.
        if (!isInteger(m_edMinAmount->text()))
            m_edMinAmount->setText(QStringLiteral("1"));

        // -1 is used when no fust relation row is marked usfdefault; otherwise the key is the
        // usffustid of the located row.
        QVariant defaultFust(-1);
        if (TdmKVZClient::LocateValue(&m_dm.tblFustRelationsFiltered, QStringLiteral("usfdefault"), true))
            defaultFust = m_dm.tblFustRelationsFiltered.fieldByName(QStringLiteral("usffustid")).value();
        m_cbBox->setKey(defaultFust);

        m_edLocation->setKey(StandardLocation);
        m_edRest->setText(QStringLiteral("0"));

        // The blind mark stays from lot to lot, but not for another grower.
        if (GrowerId() != BlindResetForGrower) {
            // BlindResetForGrower records the grower for whom the mark was last cleared. Grower 12
            // followed by 12 keeps the mark; 12 followed by 15 clears it once and records 15.
            m_cbBlind->setChecked(false);
            BlindResetForGrower = GrowerId();
        }
        // Focus starts at the cultivar button for the next entry.
        m_btnCultivarSelection->setFocus();
    });
}

void TfrmInsertSupply::LoadLastBlok()
{
    // This method has its own try/catch, so that an exception can close the progress window the
    // cultivar step may have opened.
    try {
        // With no bound file on disk, only cultivar, sex and division are cleared; every other
        // field keeps its value.
        if (!BlokInfo.isBound() || !QFile::exists(BlokInfo.filePath())) {
            m_edCultivar->clear();
            m_edSexDescription->clear();
            m_edDivisionDescription->clear();
            return;
        }
        BlokInfo.setSection(LastSection);
        const int cultivar = BlokInfo.ReadInteger(QStringLiteral("Cultivar"));
        // A file with only the settings menu has no last cultivar yet.
        if (cultivar > 0 && TdmKVZClient::DataSetActive(&m_dm.tblCultivars)) {
            kit::ClientDataSet &cultivars = m_dm.tblCultivars;
            // This is true when the cursor is on another cultivar, and also when the table has no
            // current row (currentInt gives -1).
            const bool otherRow = cultivar != currentInt(cultivars, QStringLiteral("cltID"));
            // A new window finds the data module's cursor already there, but its own fields empty.
            if (otherRow || cultivar != CultivarId || m_edCultivar->text().isEmpty()) {
                if (otherRow) {
                    // Progress is shown only when the cursor has to move; the 2,2 call below
                    // closes it, and the catch closes it on failure.
                    ShowProgress(2, 1, QStringLiteral("Cultivar wordt ingeladen"));
                    TdmKVZClient::LocateValue(&cultivars, QStringLiteral("cltID"), cultivar);
                }
                // The fields are filled only if the locate really reached the cultivar; otherwise
                // they keep their old contents.
                if (currentInt(cultivars, QStringLiteral("cltID")) == cultivar) {
                    CultivarId = cultivar;
                    CultivarDescription = currentText(cultivars, QStringLiteral("cltdescription"));
                    m_edCultivar->setText(CultivarDescription);
                    LoadSexAndDivisionByCultivar();
                }
                if (otherRow)
                    ShowProgress(2, 2, QString());
            }
        }

        // LoadSexAndDivisionByCultivar ends in LoadBlokPrice, which moves BlokInfo to the
        // cultivar-size section, so the section is chosen again before the next reads.
        BlokInfo.setSection(LastSection);
        const QString size = BlokInfo.ReadString(QStringLiteral("Size"));
        m_edSize->setText(size);
        bool sizeFound = false;
        // The locate also leaves tblSize on that size, and ReloadMinPrice and
        // btnPriceOverviewClick read that row. A remembered size that is missing from the table
        // empties the field.
        if (!size.isEmpty() && TdmKVZClient::DataSetActive(&m_dm.tblSize))
            sizeFound = m_dm.tblSize.locate(QStringLiteral("szeDescription"), size,
                                            kit::ClientDataSet::LocateOption::CaseInsensitive);
        if (!sizeFound)
            m_edSize->clear();

        m_cbCondition->setKey(BlokInfo.ReadInteger(QStringLiteral("Condition")));
        m_cbBox->setKey(BlokInfo.ReadInteger(QStringLiteral("Box")));

        // When SuppressQualityQuestion is set, the remembered quality is not offered at all.
        if (!SuppressQualityQuestion)
            offerRememberedQuality(BlokInfo.ReadString(QStringLiteral("Quality")));

        // offerRememberedQuality may show a question, so the section is set again before the last
        // reads.
        BlokInfo.setSection(LastSection);
        m_edCertificate->setText(BlokInfo.ReadString(QStringLiteral("Certificate")));
        const int boxSize = BlokInfo.ReadInteger(QStringLiteral("BoxSize"));
        // Only a positive box size is shown. SaveLastBlok stores 0 for text that is not a number,
        // and that 0 is skipped here.
        if (boxSize > 0)
            m_edBoxSize->setText(QString::number(boxSize));
        m_edRest->setText(QStringLiteral("0"));
    } catch (const std::exception &error) {
        // Closes the progress window that the cultivar step may have left open before the
        // exception.
        ShowProgress(2, 2, QString());
        LogError(QStringLiteral("LoadLastBlok Exception : ") + ErrorText(error));
    }
}

void TfrmInsertSupply::SaveLastBlok()
{
    Guarded(QStringLiteral("SaveLastBlok Exception : "), [&] {
        BlokInfo.setSection(LastSection);
        // Writes the LAST section that LoadLastBlok reads back.
        BlokInfo.WriteInteger(QStringLiteral("Cultivar"), CultivarId);
        BlokInfo.WriteString(QStringLiteral("Size"), m_edSize->text());
        // key().toInt() turns a missing or non-numeric key into 0.
        BlokInfo.WriteInteger(QStringLiteral("Box"), m_cbBox->key().toInt());
        bool ok = false;
        const int boxSize = m_edBoxSize->text().trimmed().toInt(&ok);
        // Box size text that is not an integer is stored as 0.
        BlokInfo.WriteInteger(QStringLiteral("BoxSize"), ok ? boxSize : 0);
        BlokInfo.WriteInteger(QStringLiteral("Condition"), m_cbCondition->key().toInt());
        BlokInfo.WriteString(QStringLiteral("Quality"), m_edQuality->text());
        BlokInfo.WriteString(QStringLiteral("Certificate"), m_edCertificate->text());
    });
}

QString TfrmInsertSupply::blokSection() const
{
    // One section per cultivar and size; cultivar 312 with size "12/14" gives "312-12/14".
    // SaveBlokValues and LoadBlokPrice keep that combination's last price and quality there.
    return QString::number(CultivarId) + QLatin1Char('-') + m_edSize->text();
}

void TfrmInsertSupply::offerRememberedQuality(const QString &codes)
{
    // Blank codes, and codes equal to the field's text, are ignored; an empty field takes the
    // codes without asking; a filled field needs a yes.
    if (codes.trimmed().isEmpty() || codes == m_edQuality->text())
        return;
    if (m_edQuality->text().trimmed().isEmpty()) {
        m_edQuality->setText(codes);
        return;
    }
    if (m_showing) {
        // While the window is being shown, the question is posted to the event loop with a
        // zero-delay timer, so it appears after showing has finished.
        QTimer::singleShot(0, this, [this, codes] { askRememberedQuality(codes); });
        return;
    }
    askRememberedQuality(codes);
}

void TfrmInsertSupply::askRememberedQuality(const QString &codes)
{
    // Checked again because the field may have changed before the posted question runs.
    if (codes == m_edQuality->text())
        return;
    // With true, ShowWarning asks a question and its result decides; only a yes replaces the
    // codes.
    if (ShowWarning(QualityQuestion + m_dm.QualityCodesToText(codes), true))
        m_edQuality->setText(codes);
}

void TfrmInsertSupply::SaveBlokValues()
{
    Guarded(QStringLiteral("SaveBlokValues :"), [&] {
        // Saves the price and quality under the current cultivar-size section and shows that price
        // on the button at once.
        BlokInfo.setSection(blokSection());
        BlokInfo.WriteString(QStringLiteral("SalePrice"), m_edSalePrice->text());
        BlokInfo.WriteString(QStringLiteral("Quality"), m_edQuality->text());
        SalePriceButton(m_edSalePrice->text());
    });
}

void TfrmInsertSupply::LoadBlokPrice()
{
    Guarded(QStringLiteral("LoadBlokPrice :"), [&] {
        // Without a size there is no section for the combination, so the button keeps its text.
        if (m_edSize->text().isEmpty())
            return;
        BlokInfo.setSection(blokSection());
        SalePriceButton(BlokInfo.ReadString(QStringLiteral("SalePrice")));
        // The price button is always refreshed, but the quality question is skipped while saving,
        // while reading a lot, or when suppressed.
        if (m_screenState == ssSaving || m_screenState == ssReadingLot || SuppressQualityQuestion)
            return;
        offerRememberedQuality(BlokInfo.ReadString(QStringLiteral("Quality")).trimmed());
    });
}

void TfrmInsertSupply::SalePriceButton(const QString &text)
{
    Guarded(QStringLiteral("SalePriceButton : "), [&] {
        m_btnSalePrice->setText(text);
        // The button is hidden while its text is blank, so btnSalePriceClick can only copy a real
        // price.
        m_btnSalePrice->setVisible(!text.trimmed().isEmpty());
    });
}

void TfrmInsertSupply::btnSalePriceClick()
{
    m_edSalePrice->setText(m_btnSalePrice->text());
}

// --- choosing

void TfrmInsertSupply::btnCultivarSelectionClick()
{
    Guarded(QStringLiteral("btnCultivarSelectionClick :"), [&] {
        int chosen = CultivarId;
        // The dialog's user-filter choice is kept across calls, even when the choice is cancelled.
        bool userFilter = CultivarDialogUserFilter;
        const bool ok = SelectCultivar(m_dm, chosen, userFilter);
        CultivarDialogUserFilter = userFilter;
        if (!ok)
            return;
        CultivarId = chosen;
        // The description is read from the cultivar table's current row after the dialog returns.
        CultivarDescription = currentText(m_dm.tblCultivars, QStringLiteral("cltdescription"));
        m_edCultivar->setText(CultivarDescription);
        LoadSexAndDivisionByCultivar();
        // A new cultivar clears the certificate, sets CultivarChanged and moves focus on to the
        // size.
        m_edCertificate->clear();
        CultivarChanged = true;
        m_edSize->setFocus();
    });
}

void TfrmInsertSupply::LoadSexAndDivisionByCultivar()
{
    Guarded(QStringLiteral("LoadSexAndDivisionByCultivar Exception : "), [&] {
        kit::ClientDataSet &cultivars = m_dm.tblCultivars;
        // A sex id of 0 or below, or one not found in tblSex, leaves the sex description empty.
        const int sexUdb = currentInt(cultivars, QStringLiteral("cltSexUdb"));
        QString sex;
        if (sexUdb > 0 && TdmKVZClient::LocateValue(&m_dm.tblSex, QStringLiteral("SexID"), sexUdb))
            sex = m_dm.tblSex.fieldByName(QStringLiteral("sexdescription")).asString();
        m_edSexDescription->setText(sex);

        const int divisionUdb = currentInt(cultivars, QStringLiteral("cltDivisionUdb"));
        QString division;
        // DivisionId is set to the cultivar's division, or to 0 when it has none; the description
        // stays empty if the table is inactive or the id is not found.
        if (divisionUdb > 0) {
            DivisionId = divisionUdb;
            if (TdmKVZClient::DataSetActive(&m_dm.tblDivision)) {
                m_dm.tblDivision.first();
                if (TdmKVZClient::LocateValue(&m_dm.tblDivision, QStringLiteral("DvsID"), divisionUdb))
                    division = m_dm.tblDivision.fieldByName(QStringLiteral("dvsdescription")).asString();
            }
        } else {
            DivisionId = 0;
        }
        m_edDivisionDescription->setText(division);
        // Finally the price button follows the new cultivar and size.
        LoadBlokPrice();
    });
}

void TfrmInsertSupply::btnSizeSelectionClick()
{
    Guarded(QStringLiteral("btnSizeSelectionClick : "), [&] {
        if (!SelectSize(m_dm, CultivarId))
            return;
        // The size text comes from the size table's current row after the choice.
        m_edSize->setText(currentText(m_dm.tblSize, QStringLiteral("szeDescription")));
        m_cbCondition->setFocus();
    });
}

void TfrmInsertSupply::acQualityExecute()
{
    try {
        QString codes = m_edQuality->text();
        if (SelectQuality(m_dm, codes, GrowerId())) {
            // A result shorter than two characters clears both the field and its tooltip; two or
            // more characters are kept as the new codes.
            if (codes.size() < 2) {
                m_edQuality->clear();
                m_edQuality->setToolTip(QString());
            } else {
                m_edQuality->setText(codes);
            }
        }
        m_edRemark->setFocus();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acQualityExecute Exception : ") + ErrorText(error));
        // After an exception the field is cleared instead of being left half set.
        m_edQuality->clear();
    }
}

void TfrmInsertSupply::UpdateQualityHint()
{
    try {
        // The tooltip shows the readable text of the codes; it is emptied if conversion throws.
        m_edQuality->setToolTip(m_dm.QualityCodesToText(m_edQuality->text()));
    } catch (const std::exception &) {
        m_edQuality->setToolTip(QString());
    }
}

void TfrmInsertSupply::btnCountryClick()
{
    Guarded(QStringLiteral("btnCountryClick : "), [&] {
        QString code = m_edCountry->text();
        // The field changes only when a country was chosen.
        if (SelectCountry(m_dm, code))
            m_edCountry->setText(code);
    });
}

void TfrmInsertSupply::btnNLClick()
{
    m_edCountry->setText(QStringLiteral("NL"));
}

// --- sale mode

void TfrmInsertSupply::SelectAuctionType(int type)
{
    // atMdd checks the trade button, atSelect the select button, and any other value the auction
    // button.
    QRadioButton *button = type == atMdd ? m_rbTrade : type == atSelect ? m_rbSelect : m_rbAuction;
    button->setChecked(true);
}

void TfrmInsertSupply::SetAuctionType(int type)
{
    Guarded(QStringLiteral("SetAuctionType Exception : "), [&] {
        // Every call sets the price to "0" and enables the price controls again, so reapplying the
        // current type also wipes a typed price.
        AuctionType = type;
        m_edLocation->setEnabled(true);
        m_edSalePrice->setText(QStringLiteral("0"));
        m_edSalePrice->setEnabled(true);
        m_btnSalePrice->setEnabled(true);
        // Auction gets a minimum price and an editable rest, with the delivery date locked. Other
        // types get an empty, locked minimum price, the remembered price button, the standard
        // trade location and rest fixed at 0.
        if (type == atVeiling) {
            m_edMinPrice->setEnabled(true);
            m_edDeliveryDate->setEnabled(false);
            GetAuctionLocation();
            m_edRest->setEnabled(true);
        } else {
            m_edMinPrice->clear();
            m_edMinPrice->setEnabled(false);
            m_edDeliveryDate->setEnabled(true);
            LoadBlokPrice();
            GetTradeLocation();
            m_edRest->setText(QStringLiteral("0"));
            m_edRest->setEnabled(false);
        }
        if (AutoBlind) {
            // With AutoBlind, direct trade always sets and locks the blind mark; every other type
            // clears and unlocks it.
            m_cbBlind->setChecked(type == atMdd);
            m_cbBlind->setEnabled(type != atMdd);
        }
        // The indication is recalculated with the price now at "0".
        UpdatePriceIndication();
    });
}

void TfrmInsertSupply::ReapplyAuctionType()
{
    SetAuctionType(AuctionType);
}

namespace {

// Chooses the first location marked by `flag` in the location list.
void chooseStandardLocation(kit::ClientDataSet &locations, TQyxLookupCombo *combo, const QString &flag)
{
    // If no location carries the flag, the combo keeps its key; otherwise tblLocations is left on
    // the located row, which LocationScrolled then reads.
    if (!TdmKVZClient::LocateValue(&locations, flag, true))
        return;
    combo->setKey(locations.fieldByName(QStringLiteral("locid")).value());
}

} // namespace

void TfrmInsertSupply::GetAuctionLocation()
{
    Guarded(QStringLiteral("GetAuctionLocation : "), [&] {
        chooseStandardLocation(m_dm.tblLocations, m_edLocation, QStringLiteral("locstandaardveiling"));
        // LocationScrolled reads the minimum-amount rule of the location just located.
        LocationScrolled();
    });
}

void TfrmInsertSupply::GetTradeLocation()
{
    Guarded(QStringLiteral("GetTradeLocation : "), [&] {
        chooseStandardLocation(m_dm.tblLocations, m_edLocation, QStringLiteral("locstandaardgroothandel"));
        LocationScrolled();
    });
}

void TfrmInsertSupply::UpdateFustFields()
{
    Guarded(QStringLiteral("UpdateFustFields : "), [&] {
        // Without a chosen box nothing changes.
        if (!m_cbBox->hasChoice())
            return;
        const int fust = m_cbBox->key().toInt();
        const bool perBulb = fust >= FirstPerBulbFust;
        m_edBoxSize->setEnabled(!perBulb);
        if (!perBulb) {
            m_lblBoxes->setText(QStringLiteral("AANTAL FUSTEN"));
            m_lblMinAmount->setText(QStringLiteral("MIN FUST AFNAME"));
            m_lblSellDate->setText(QStringLiteral("VEILDATUM"));
            return;
        }
        // Per bulb, the content is fixed at 1 and locked, the labels count bulbs and sell dates,
        // and direct trade is selected.
        m_edBoxSize->setText(QStringLiteral("1"));
        m_lblBoxes->setText(QStringLiteral("AANTAL BOLLEN"));
        m_lblMinAmount->setText(QStringLiteral("MIN AANTAL"));
        m_lblSellDate->setText(QStringLiteral("VERKOOPDATUM"));
        SelectAuctionType(atMdd);
    });
}

void TfrmInsertSupply::cbBoxCloseUp()
{
    // The fields follow the box first, then the sale mode is applied again, which also resets the
    // price to 0.
    UpdateFustFields();
    ReapplyAuctionType();
}

void TfrmInsertSupply::LocationScrolled()
{
    try {
        // Only a location whose locminamount is exactly 1 lets the user type a minimum; any other
        // value, no row, or an exception forces 1 and locks the field.
        if (currentInt(m_dm.tblLocations, QStringLiteral("locminamount")) == 1) {
            m_edMinAmount->setEnabled(true);
            return;
        }
    } catch (const std::exception &error) {
        LogError(QStringLiteral("LocationScrolled : ") + ErrorText(error));
    }
    m_edMinAmount->setText(QStringLiteral("1"));
    m_edMinAmount->setEnabled(false);
}

// --- price indication and minimum price

void TfrmInsertSupply::UpdatePriceIndication()
{
    Guarded(QStringLiteral("UpdatePriceIndication : "), [&] {
        bool ok = false;
        // Text that does not parse counts as -1, so none of the priced cases match; only atSelect
        // still shows its panel.
        double price = ParsePrice(m_edSalePrice->text(), &ok);
        if (!ok)
            price = -1;
        QString text;
        QColor panel;
        QColor field; // invalid: unchanged
        bool plain = false;
        // Price 0 with direct trade gives "bid asked"; a positive price gives auction-with-price
        // or direct, depending on the type; select applies at any price. Only the first two paint
        // the price field yellow.
        if (price == 0 && AuctionType == atMdd) {
            text = QStringLiteral("Bod gevraagd");
            panel = SaleChannelColors::BidAsked;
            field = PriceFieldColor;
        } else if (price > 0 && AuctionType == atVeiling) {
            text = QStringLiteral("Veiling & Prijs");
            panel = SaleChannelColors::AuctionPrice;
            field = PriceFieldColor;
        } else if (price > 0 && AuctionType == atMdd) {
            text = QStringLiteral("MDD");
            panel = SaleChannelColors::Direct;
        } else if (AuctionType == atSelect) {
            text = QStringLiteral("Mirvel Select");
            panel = SaleChannelColors::Select;
            // In select mode the minimum price mirrors the sale price.
            m_edMinPrice->setText(m_edSalePrice->text());
        } else {
            plain = true;
        }
        // No case matched, for example auction with price 0: the panel is hidden and emptied and
        // the field loses its own colour.
        if (plain) {
            m_pnlBodGevraagd->hide();
            m_pnlBodGevraagd->clear();
            setOwnColor(m_edSalePrice, QColor()); // the common look: white, the focus colour while focused
            return;
        }
        m_pnlBodGevraagd->setText(text);
        // The panel takes its sale-channel colour through its own style sheet.
        m_pnlBodGevraagd->setStyleSheet(
            QStringLiteral("QLabel { background-color: %1; color: black; font-weight: bold; }")
                .arg(panel.name()));
        m_pnlBodGevraagd->show();
        if (field.isValid())
            setOwnColor(m_edSalePrice, field);
    });
}

QString TfrmInsertSupply::PriceIndicationText() const
{
    // Empty while the panel is hidden, so callers get text only when a channel applies.
    return m_pnlBodGevraagd->isHidden() ? QString() : m_pnlBodGevraagd->text();
}

void TfrmInsertSupply::ReloadMinPrice()
{
    Guarded(QStringLiteral("ReloadMinPrice : "), [&] {
        // Select lots need no server call; the minimum price simply mirrors the sale price.
        if (AuctionType == atSelect) {
            m_edMinPrice->setText(m_edSalePrice->text());
            return;
        }
        kit::ClientDataSet &procedure = m_dm.spGetMinimumPrice;
        procedure.close();
        // The parameters come from the current sex and size rows; a table without a current row
        // passes -1.
        procedure.params().set(QStringLiteral("@sex"), currentInt(m_dm.tblSex, QStringLiteral("sexid")));
        procedure.params().set(QStringLiteral("@size"), currentInt(m_dm.tblSize, QStringLiteral("szeid")));
        procedure.open();
        double price = 0;
        if (!procedure.isEmpty())
            price = procedure.fieldByName(QStringLiteral("MINPRICE")).asFloat();
        // Prices are written with the decimal comma, as they are typed.
        m_edMinPrice->setText(price > 0 ? PriceText(price) : QStringLiteral("0"));
        // The procedure is closed again so the next call reopens it with new parameters.
        procedure.close();
    });
}

// --- commands

void TfrmInsertSupply::acNewExecute()
{
    // A new entry keeps the certificate (false); only the other fields restart.
    InitiateFields(false);
    m_edSize->setFocus();
}

void TfrmInsertSupply::acFocusPriceExecute()
{
    m_edSalePrice->setFocus();
    // Everything is selected, so typing replaces the old price.
    m_edSalePrice->selectAll();
}

void TfrmInsertSupply::cbBlindClick()
{
    // The blind label follows the check box on each click.
    m_lblBlind->setVisible(m_cbBlind->isChecked());
}

void TfrmInsertSupply::edSellDateChange()
{
    Guarded(QStringLiteral("edSellDateChange : "), [&] {
        // Date changes made while a lot is being read leave the filter date and delivery date
        // alone.
        if (m_screenState == ssReadingLot)
            return;
        // The filter date follows only when that menu option is checked; the delivery date always
        // follows.
        if (m_miFilterOnSellDate->isChecked())
            m_dtSellDate->setDate(m_edSellDate->date());
        m_edDeliveryDate->setDate(m_edSellDate->date());
    });
}

int TfrmInsertSupply::SelectedSexUdb() const
{
    // An empty sex description gives 0; otherwise sexudb of the current sex row is used, with -1
    // (no row) or any negative value clamped to 0.
    if (m_edSexDescription->text().trimmed().isEmpty())
        return 0;
    try {
        return std::max(0, currentInt(m_dm.tblSex, QStringLiteral("sexudb")));
    } catch (const std::exception &) {
        return 0;
    }
}

void TfrmInsertSupply::initEntry()
{
    // Own colours are set by object name, above the common look of edit fields.
    m_edSalePrice->setObjectName(QStringLiteral("edSalePrice"));
    // These names are what setOwnColor's selector uses; without them the rule would match no
    // widget.
    m_cbBox->setObjectName(QStringLiteral("cbBox"));
    const auto clearQuality = [this] { m_edQuality->clear(); };
    // Each filter is parented to the widget it watches; a double click runs clearQuality.
    m_edQuality->installEventFilter(new DoubleClickFilter(m_edQuality, clearQuality));
    m_edCertificate->installEventFilter(new DoubleClickFilter(m_edCertificate, clearQuality));
    // NL is enabled only when the country, trimmed and upper-cased, is not already NL at set-up
    // time.
    m_btnNL->setEnabled(m_edCountry->text().trimmed().toUpper() != QStringLiteral("NL"));
}
