// Checking, saving and sending lots in supply entry.
#include "supply/frminsertsupply.h"

#include "kit/clientdataset.h"
#include "kit/error.h"
#include "data/dmkvzclient.h"
#include "data/user.h"
#include "toolkit/errorlog.h"
#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxlookupcombo.h"

#include <QAction>
#include <QCheckBox>
#include <QDate>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QRegularExpression>
#include <QToolButton>

#include <limits>
#include <optional>

namespace {

const QString DateFormat = QStringLiteral("dd-MM-yyyy");
const QString SaveCaption = QStringLiteral("AANVOER WORDT OPGESLAGEN");
const QString EditCaption = QStringLiteral("AANVOER AANPASSINGEN WORDEN OPGESLAGEN");
constexpr int SaveSteps = 7;

// The lots, or an error when there is no data module.
kit::ClientDataSet *required(kit::ClientDataSet *set)
{
    if (!set)
        throw kit::Error(QStringLiteral("Geen verbinding met de gegevens"));
    return set;
}

bool toInteger(const QString &text, int *value)
{
    bool ok = false;
    const int number = text.trimmed().toInt(&ok, 10);
    if (ok && value)
        *value = number;
    return ok;
}

int integerOrZero(const QString &text)
{
    int value = 0;
    return toInteger(text, &value) ? value : 0;
}

// Focus only when the field can take it, as the checks ask.
void focusField(QWidget *field)
{
    if (field && field->isVisible() && field->isEnabled())
        field->setFocus(Qt::OtherFocusReason);
}

QString field(kit::ClientDataSet *set, const char *name)
{
    return set->fieldByName(QString::fromLatin1(name)).asString();
}

// The lot description of the current row; `sent` overrides the row's own mark.
QString describe(kit::ClientDataSet *set, std::optional<bool> sent = std::nullopt)
{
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
    // Comma decimals whatever the machine's locale; a "." counts as the comma, so there are no thousands
    // separators: "1.234,50" is not a price.
    QString price = text.trimmed();
    price.replace(QLatin1Char('.'), QLatin1Char(','));
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+(,\\d*)?|,\\d+)$"));
    bool good = number.match(price).hasMatch();
    double value = 0;
    if (good) {
        price.replace(QLatin1Char(','), QLatin1Char('.'));
        value = price.toDouble(&good); // C locale
    }
    if (ok)
        *ok = good;
    return good ? value : 0;
}

QString TfrmInsertSupply::PriceText(double price)
{
    return QString::number(price, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}

// --- checking

TfrmInsertSupply::CheckResult TfrmInsertSupply::CheckAllInputFields()
{
    CheckResult result;
    if (SkipInputCheck) {
        result.ok = true;
        return result;
    }
    const auto refuse = [&result](QWidget *focus, const QString &message = QString()) {
        if (!message.isEmpty()) {
            ShowWarning(message);
            result.messageShown = true;
        }
        focusField(focus);
        return result;
    };
    try {
        m_lbHallLocations->hide();
        m_edBoxes->setText(m_edBoxes->text().trimmed());
        const bool veiling = m_rbAuction->isChecked();
        const bool mdd = m_rbTrade->isChecked();
        const bool select = m_rbSelect->isChecked();
        const QDate today = QDate::currentDate();

        if (mdd && !ConditionsAccepted) {
            ConditionsAccepted = ShowWarning(
                QStringLiteral("Verkoper verklaart zich akkoord te gaan met de volgende  voorwaarden;\r\n\r\n"
                               "\u2022 Het aanbod bindend is gedurende drie werkdagen na plaatsing door "
                               "verkoper.\r\n"
                               "\u2022 Verkoper verplicht zich tot leveren bij mailbericht van een match\r\n"
                               "\u2022 Indien na drie werkdagen geen match heeft plaatsgevonden wordt het "
                               "aanbod verwijderd"),
                true);
            if (!ConditionsAccepted) {
                result.messageShown = true;
                return result;
            }
        }
        int boxes = 0;
        int rest = 0;
        if (toInteger(m_edBoxes->text(), &boxes) && boxes == 1 && toInteger(m_edRest->text(), &rest) &&
            rest > 0)
            return refuse(m_edRest,
                          QString::fromUtf8("Ingeven van een rest-aantal is niet mogelijk wanneer er "
                                            "maar één fust wordt ingegeven!"));
        if (mdd && m_cbExpect->isChecked())
            return refuse(nullptr,
                          QStringLiteral("U kunt als groothandel geen aanvoerverwachting ingeven!\r\n"
                                         "U dient deze selectie uit te schakelen vooraleer de "
                                         "aanvoer kan worden opgeslagen"));
        if (m_edQuality->text().trimmed().isEmpty())
            return refuse(m_btnQualtitySelection, QStringLiteral("Condities is een verplicht veld!"));
        const QString yearText = m_edYear->text().trimmed();
        int year = -1;
        if (!toInteger(yearText, &year))
            year = -1;
        const int latestYear = today.year() + 1;
        if (year > latestYear)
            return refuse(m_edYear, QStringLiteral("U kunt als oogstjaar maximaal ") +
                                        QString::number(latestYear) + QStringLiteral(" invoeren."));
        // The record's harvest year is a number: refuse any other text here instead of failing on saving.
        if (!yearText.isEmpty() && !toInteger(yearText, nullptr))
            return refuse(m_edYear);
        if (m_edCountry->text().trimmed().isEmpty())
            return refuse(m_btnCountry, QStringLiteral("Het land van herkomst is niet juist ingevuld!"));
        if (m_edCultivar->text().trimmed().isEmpty() || CultivarId <= 0)
            return refuse(nullptr, QStringLiteral("Geen geldig cultivar geselecteerd"));
        if (m_edSize->text().trimmed().isEmpty())
            return refuse(m_edSize);
        if (!m_cbCondition->hasChoice())
            return refuse(m_cbCondition);
        if (!m_cbBox->hasChoice())
            return refuse(m_cbBox);
        if (!toInteger(m_edBoxes->text(), &boxes) || boxes <= 0)
            return refuse(m_edBoxes);
        int content = 0;
        if (!toInteger(m_edBoxSize->text(), &content) || content < 0)
            return refuse(m_edBoxSize);
        if (m_edRest->text().trimmed().isEmpty())
            m_edRest->setText(QStringLiteral("0"));
        if (!toInteger(m_edRest->text(), &rest) || rest < 0 || rest == content)
            return refuse(m_edRest);
        int minAmount = 0;
        if (!toInteger(m_edMinAmount->text(), &minAmount) || minAmount <= 0)
            return refuse(m_edMinAmount);

        QDate sellDate = m_edSellDate->date();
        if (veiling) {
            const QDate catalog = m_dm.CatalogDate;
            if (!sellDate.isValid() || !(sellDate > catalog)) {
                const QDate next = m_dm.NextCatalogDate;
                return refuse(m_edSellDate, QStringLiteral("De catalogus ") + sellDate.toString(DateFormat) +
                                                QStringLiteral(" is al geactiveerd.\r\nU kunt enkel aanvoer "
                                                               "ingeven vanaf ") +
                                                next.toString(DateFormat));
            }
        } else if (!sellDate.isValid()) {
            m_edSellDate->setDate(m_dm.CatalogDate);
            sellDate = m_edSellDate->date();
        }
        if (!sellDate.isValid() || sellDate < today)
            return refuse(m_edSellDate, QStringLiteral("De door u gekozen veildatum ligt in het verleden!"));
        QString saleMessage;
        if (!m_dm.CheckSellDate(sellDate, saleMessage))
            return refuse(
                m_edSellDate,
                QStringLiteral("Op de door u gekozen verkoopdatum is er geen verkoop actief!\r\n\r\n") +
                    saleMessage);
        const QDate deliveryDate = m_edDeliveryDate->date();
        if ((mdd || select) && !deliveryDate.isValid())
            return refuse(m_edDeliveryDate);
        if (select && deliveryDate < today)
            return refuse(m_edDeliveryDate,
                          QStringLiteral("De verwachte leverdatum moet in de toekomst liggen."));
        if (m_edLocation->isEnabled() && !m_edLocation->hasChoice())
            return refuse(m_edLocation);
        const QString certificate = m_edCertificate->text().trimmed();
        if (!yearText.isEmpty() && !certificate.isEmpty()) {
            const QChar first = certificate.at(0);
            const QChar thisYear = yearText.at(yearText.size() - 1);
            const QString before = QString::number(year - 1);
            if (first != thisYear && first != before.at(before.size() - 1))
                return refuse(
                    m_edCertificate,
                    QStringLiteral("Het eerste karakter van het certificaatnummer dient gelijk te zijn "
                                   "aan het laatste karakter van dit of het vorig oogstjaar."));
        }
        if (certificate.isEmpty())
            return refuse(m_edCertificate);

        QString price = m_edSalePrice->text();
        if (price.contains(QLatin1Char('.')))
            m_edSalePrice->setText(price.replace(QLatin1Char('.'), QLatin1Char(',')));
        bool priceIsNumber = false;
        const double salePrice = ParsePrice(m_edSalePrice->text(), &priceIsNumber);
        // An empty price is no number, but it is refused by the checks of the modes below, not as too high.
        const bool priceBlank = m_edSalePrice->text().trimmed().isEmpty();
        if ((priceIsNumber ? salePrice : (priceBlank ? 0 : 100000)) > 99999)
            return refuse(m_edSalePrice,
                          QStringLiteral("Verkoopprijs kan worden ingesteld tot een max van 99999"));
        if (select && salePrice == 0)
            return refuse(nullptr, QStringLiteral("Verkoopprijs mag niet 0 zijn"));
        if (mdd && !priceIsNumber)
            return refuse(m_edSalePrice);

        QString minPrice = m_edMinPrice->text();
        if (minPrice.contains(QLatin1Char('.')))
            m_edMinPrice->setText(minPrice.replace(QLatin1Char('.'), QLatin1Char(',')));
        if (veiling) {
            bool minIsNumber = false;
            ParsePrice(m_edMinPrice->text(), &minIsNumber);
            if (!minIsNumber)
                m_edMinPrice->setText(QStringLiteral("0"));
        } else {
            m_edMinPrice->setText(m_edSalePrice->text());
        }
        if (mdd && !(ParsePrice(m_edMinPrice->text(), nullptr) > 0))
            return refuse(m_edSalePrice, QStringLiteral("Minimumprijs mag niet 0 zijn"));

        if (boxes < minAmount &&
            !ShowWarning(QStringLiteral("Het minimum afname is groter dan het aantal fusten!\r\n"
                                        "Wenst u de partij toch op te slaan?"),
                         true)) {
            result.messageShown = true;
            focusField(m_edMinAmount);
            return result;
        }

        const QString hallLocation = m_edHalLocation->text().trimmed();
        if (m_edHalLocation->isVisible() && !hallLocation.isEmpty()) {
            const QList<QListWidgetItem *> found =
                m_lbHallLocations->findItems(hallLocation, Qt::MatchFixedString); // without regard to case
            if (found.isEmpty()) {
                QWidget *host = m_lbHallLocations->parentWidget();
                const QPoint below = m_edHalLocation->mapTo(host, QPoint(0, m_edHalLocation->height()));
                m_lbHallLocations->setGeometry(below.x(), below.y(), m_edHalLocation->width(),
                                               qMax(80, host->height() - below.y()));
                m_lbHallLocations->raise();
                m_lbHallLocations->show();
                focusField(m_lbHallLocations);
                return result;
            }
            m_lbHallLocations->setCurrentItem(found.first());
        }
        result.ok = true;
        return result;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("CheckAllInputFields Exception : ") + ErrorText(error));
        result.ok = false;
        return result;
    }
}

// --- saving

void TfrmInsertSupply::acSaveExecute()
{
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

        set->disableControls();
        bool saved = false;
        try {
            SetScreenState(5);
            SaveLastBlok();
            m_saveFailed = false;
            SaveSupply(true);
            saved = !m_saveFailed;
            if (saved)
                InitiateFields(false);
        } catch (const std::exception &error) {
            LogError(QStringLiteral("SaveNewSupply : ") + ErrorText(error));
        }
        if (!saved) {
            // Nothing was added: keep the fields so the user can correct them.
            set->enableControls();
            SetScreenState(0);
            ShowProgress(SaveSteps, SaveSteps, SaveCaption);
            return;
        }
        ShowProgress(SaveSteps, ++step, SaveCaption);
        SendAllSupplyToKVZ();
        ShowProgress(SaveSteps, ++step, SaveCaption);
        // the cultivar photo of the new lot (GetCultivarPhotoLocation, photo 3): not in this build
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
        const bool sent = set->fieldByName(QStringLiteral("splsendtokvz")).asBoolean();
        WriteSupplyLog(
            1, (sent ? QStringLiteral("aanvoer definitief: ") : QStringLiteral("aanvoer aangemaakt: ")) +
                   SupplyDescription());
        ShowProgress(SaveSteps, ++step, SaveCaption);
        set->enableControls();
        if (UserIsLogistics())
            acSendExecute();
        SetScreenState(0);
        RefetchSupply();
        ShowProgress(SaveSteps, SaveSteps, SaveCaption);
        try {
            SuppressQualityQuestion = true;
            ReapplyAuctionType();
            SuppressQualityQuestion = false;
            ReloadSupply();
            if (UserIsLogistics())
                acSendExecute();
            // tickets for the new lot when miAutoTicket is checked: not in this build
        } catch (const std::exception &error) {
            SuppressQualityQuestion = false;
            LogError(QStringLiteral("acSaveExecute Exception (1) : ") + ErrorText(error));
        }
    } catch (const std::exception &error) {
        if (m_dm.tblSupplyFilteredKweker.controlsDisabled())
            m_dm.tblSupplyFilteredKweker.enableControls();
        SetScreenState(0);
        ShowProgress(SaveSteps, SaveSteps, SaveCaption);
        LogError(QStringLiteral("acSaveExecute Exception (2) : ") + ErrorText(error));
    }
}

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
            SetScreenState(5);
            if (!CultivarChanged) {
                // Group and division stay those of the lot's own cultivar.
                TdmKVZClient::LocateValue(&m_dm.tblCultivars, QStringLiteral("cltid"),
                                          integerOrZero(field(set, "splcultivar")));
                LoadSexAndDivisionByCultivar();
            }
            SaveLastBlok();
            SaveSupply(false);
            SetScreenState(0);
        } catch (const std::exception &error) {
            LogError(QStringLiteral("SaveSupplyUpdates : ") + ErrorText(error));
        }
        SendAllSupplyToKVZ();
        WriteSupplyLog(2, QStringLiteral("aanvoer gewijzigd: ") + SupplyDescription());
        ReadSupply();
        ShowProgress(1, 1, EditCaption);
        ReloadSupply();
        TdmKVZClient::FocusQuantumGrid(m_grid, false, false);
    } catch (const std::exception &error) {
        SetScreenState(0);
        ShowProgress(1, 1, EditCaption);
        LogError(QStringLiteral("acEditExecute Exception : ") + ErrorText(error));
    }
}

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
            const int boxes = integerOrZero(m_edBoxes->text());
            const int content = integerOrZero(m_edBoxSize->text());
            const qint64 total = qint64(boxes) * qint64(content);
            if (total > std::numeric_limits<int>::max() || total < std::numeric_limits<int>::min())
                throw kit::Error(QStringLiteral("Integer overflow"));
            put("splProducerID", GrowerId());
            put("splBoxes", boxes);
            put("splBoxesOriginal", boxes);
            put("splMinAmount", integerOrZero(m_edMinAmount->text()));
            put("splBoxContent", content);
            put("splRest", integerOrZero(m_edRest->text()));
            put("splTotalAmount", int(total));
            put("splCondition", m_cbCondition->key().toString());
            put("splCultivar", QString::number(CultivarId));
            put("splUnit", QStringLiteral("0"));
            put("splEmballage", m_cbBox->key().toString());
            put("splSex", QString::number(SelectedSexUdb()));
            put("splDivision", QString::number(DivisionId));
            kit::ClientDataSet &sizes = m_dm.tblSize;
            put("splSize", sizes.isActive() && !sizes.isEmpty()
                               ? sizes.fieldByName(QStringLiteral("szeId")).asString()
                               : QString());
            put("splQuality", m_edQuality->text());
            // A location that is not chosen is stored as none rather than as a key that does not exist.
            put("splLocationID", m_edLocation->hasChoice() ? m_edLocation->key() : QVariant());
            put("splSellDate", m_edSellDate->date().isValid() ? QVariant(m_edSellDate->date()) : QVariant());
            put("splDeliverDate",
                m_edDeliveryDate->date().isValid() ? QVariant(m_edDeliveryDate->date()) : QVariant());
            put("splHall", integerOrZero(m_edHal->text()));
            put("splHallLocation", m_edHalLocation->text().toUpper());
            put("splAuction", m_rbAuction->isChecked());
            put("splRemark", m_edRemark->text().left(50));
            put("splSalePrice", ParsePrice(m_edSalePrice->text(), nullptr));
            put("splstatus", 0);
            put("splSendToKvz", false);
            put("splBackOffice", 0);
            put("splCatalogNumber", 0);
            const QString year = m_edYear->text().trimmed();
            put("splOogstjaar", year.isEmpty() ? QVariant() : QVariant(integerOrZero(year)));
            put("splcertificaatnr", m_edCertificate->text());
            put("spltransactionprice", ParsePrice(m_edMinPrice->text(), nullptr));
            put("splOriginCountry", m_edCountry->text());
            const int account = user() ? user()->LoginUserID : 0;
            put("splBookedBy", account);
            put("splChangedBy", account);
            put("splBlind", m_cbBlind->isChecked());
            put("splIsSelect", m_rbSelect->isChecked());
            if (newRow)
                put("splIsConfirmed", false);
            put("splExpect", m_cbExpect->isChecked());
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

void TfrmInsertSupply::ReadSupply()
{
    try {
        kit::ClientDataSet *set = required(SupplySet());
        m_readLotId = -1;
        SetScreenState(10);
        const auto value = [set](const char *name) { return set->fieldByName(QString::fromLatin1(name)); };
        const int mode = value("splAuction").asBoolean()    ? atVeiling
                         : value("splIsSelect").asBoolean() ? atSelect
                                                            : atMdd;
        SelectAuctionType(mode);
        m_edBoxes->setText(value("splBoxes").asString());
        m_edBoxSize->setText(value("splBoxContent").asString());
        m_edRest->setText(value("splRest").asString());
        m_edMinAmount->setText(value("splMinAmount").asString());
        TdmKVZClient::LocateValue(&m_dm.tblCultivars, QStringLiteral("cltID"),
                                  integerOrZero(value("splcultivar").asString()));
        m_edCultivar->setText(value("cultivarname").asString());
        TdmKVZClient::LocateValue(&m_dm.tblSex, QStringLiteral("SexID"),
                                  integerOrZero(value("splsex").asString()));
        TdmKVZClient::LocateValue(&m_dm.tblDivision, QStringLiteral("DvsID"),
                                  integerOrZero(value("spldivision").asString()));
        const bool sizeFound = TdmKVZClient::LocateValue(&m_dm.tblSize, QStringLiteral("szeID"),
                                                         integerOrZero(value("splsize").asString()));
        int box = -1;
        if (!toInteger(value("splEmballage").asString(), &box))
            box = -1;
        m_cbBox->setKey(box);
        m_edSize->setText(sizeFound ? m_dm.tblSize.fieldByName(QStringLiteral("szeDescription")).asString()
                                    : value("sizename").asString());
        m_edQuality->setText(value("splQuality").asString());
        m_edLocation->setKey(value("splLocationID").isNull() ? QVariant(-1) : value("splLocationID").value());
        m_edSellDate->setDate(value("splSellDate").asDateTime().date());
        m_edDeliveryDate->setDate(value("splDeliverDate").asDateTime().date());
        m_edHal->setText(value("splHall").asString());
        m_edHalLocation->setText(value("splHallLocation").asString());
        m_edSalePrice->setText(PriceText(value("splSalePrice").asFloat()));
        m_cbBlind->setChecked(value("splBlind").asBoolean());
        m_edRemark->setText(value("splRemark").asString());
        m_edYear->setText(value("splOogstjaar").isNull() ? QString() : value("splOogstjaar").asString());
        m_edCertificate->setText(value("splcertificaatnr").asString());
        m_edMinPrice->setText(PriceText(value("spltransactionprice").asFloat()));
        m_edCountry->setText(value("splOriginCountry").asString());
        m_cbCondition->setKey(value("splCondition").asString());
        m_cbExpect->setChecked(value("splExpect").asBoolean());
        CultivarId = integerOrZero(value("splcultivar").asString());
        CultivarDescription = value("cultivarname").asString();
        LoadSexAndDivisionByCultivar();
        m_readLotId = int(value("splid").asInteger());
        SetScreenState(0);
        UpdatePriceIndication();
    } catch (const std::exception &error) {
        SetScreenState(0);
        LogError(QStringLiteral("ReadSupply Exception : ") + ErrorText(error));
    }
    updateLotCommands();
}

QString TfrmInsertSupply::SupplyDescription() const
{
    try {
        return describe(required(SupplySet()));
    } catch (const std::exception &) {
        return QString();
    }
}

void TfrmInsertSupply::WriteSupplyLog(int action, const QString &text)
{
    try {
        kit::ClientDataSet *set = required(SupplySet());
        const int lot = int(set->fieldByName(QStringLiteral("splid")).asInteger());
        m_dm.InsertLog(1, action, text, user() ? user()->LoginUserID : 0, GrowerId(), lot);
    } catch (const std::exception &) {
        // The log entry is not worth failing the lot operation for.
    }
}

// --- sending

void TfrmInsertSupply::acSendExecute()
{
    const int state = ScreenState();
    try {
        SetScreenState(6);
        UpdateKvzStatus();
        SendAllSupplyToKVZ();
        SetScreenState(state);
    } catch (const std::exception &error) {
        SetScreenState(state);
        LogError(QStringLiteral("acSendExecute : ") + ErrorText(error));
    }
}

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
            if (!CheckSupplyValid(id))
                continue;
            WriteSupplyLog(2, QStringLiteral("aanvoer definitief: ") + describe(set, true));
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
    try {
        kit::ClientDataSet &history = m_dm.spInsertSupplyHistory;
        history.close();
        history.params().set(QStringLiteral("@SupplyId"), lotId);
        history.execute();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("InsertSupplyHistory Exception: ") + ErrorText(error));
    }
}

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

bool TfrmInsertSupply::SendAllSupplyToKVZ()
{
    const int state = ScreenState();
    try {
        SetScreenState(6);
        const bool applied = m_dm.ApplyCachedUpdatesWithBlobs(required(SupplySet()),
                                                                      QStringLiteral("SendAllSupplyToKVZ"));
        SetScreenState(state);
        return applied;
    } catch (const std::exception &error) {
        SetScreenState(state);
        LogError(QStringLiteral("SendAllSupplyToKVZ Exception : ") + ErrorText(error));
        return false;
    }
}

void TfrmInsertSupply::initSave() {}
