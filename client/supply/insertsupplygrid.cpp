// The lot grid of supply entry and the commands on the selected lot or the list.
#include "supply/frminsertsupply.h"

#include "common/frmnewsletter.h"
#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "common/qyxgridexport.h"
#include "data/dmkvzclient.h"
#include "data/frmenduser.h"
#include "data/frmuserselect.h"
#include "data/shellcontext.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "kit/error.h"
#include "platform/apppaths.h"
#include "supply/frmedithall.h"
#include "supply/frmsupplycorrection.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxballoonhint.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxgroupmodel.h"
#include "toolkit/qyxlookupcombo.h"
#include "toolkit/salechannelcolors.h"

#include <QAction>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QToolButton>
#include <QTreeView>

namespace {

// Section of the remembered-values file that holds the menu settings LoadInstellingen and
// SaveInstellingen use.
const QString SettingsSection = QStringLiteral("SETTINGS");
// Base grid filter: rows with a positive total amount, plus select lots; SaleDateFilter adds the
// date on top.
const QString AllDatesFilter = QStringLiteral("((splTotalAmount > 0) or (splIsSelect = 1))");
// A date in the form the data set's filter reads ("dd-mm-yyyy"); also the short date of file names.
const QString ShortDate = QStringLiteral("dd-MM-yyyy");
bool hasRows(kit::ClientDataSet *set)
{
    // A null, closed or empty set all count as having no rows.
    return set && set->isActive() && !set->isEmpty();
}

// --- the grid's small pictures

QIcon paintedIcon(const std::function<void(QPainter &)> &paint)
{
    // Icons are drawn on a transparent 16x16 pixmap with antialiasing; the painter is ended before
    // the pixmap becomes an icon.
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter);
    painter.end();
    return QIcon(pixmap);
}

QIcon checkIcon(const QColor &circle)
{
    // A filled circle with a white tick; sent uses green and confirmed uses blue.
    return paintedIcon([circle](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(circle);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        QPainterPath tick;
        tick.moveTo(4.5, 8.2);
        tick.lineTo(7, 10.8);
        tick.lineTo(11.5, 5.2);
        p.setBrush(Qt::NoBrush);
        p.drawPath(tick);
    });
}

QIcon sentIcon()
{
    return checkIcon(QColor(0x00, 0x99, 0x33));
}

// Not sent yet: an open red circle with a dash, "still to do".
QIcon notSentIcon()
{
    return paintedIcon([](QPainter &p) {
        p.setPen(QPen(QColor(0xCC, 0x22, 0x22), 2));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(2, 2, 12, 12));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
    });
}

QIcon photoIcon()
{
    // A small camera: body, viewfinder and a blue lens.
    return paintedIcon([](QPainter &p) {
        p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
        p.setBrush(QColor(0x60, 0x60, 0x60));
        p.drawRoundedRect(QRectF(1.5, 4.5, 13, 9), 1.5, 1.5);
        p.drawRect(QRectF(5.5, 2.5, 5, 2));
        p.setBrush(QColor(0xA0, 0xD0, 0xFF));
        p.drawEllipse(QRectF(5, 6, 6, 6));
    });
}

// Blind: an eye struck through.
QIcon blindIcon()
{
    return paintedIcon([](QPainter &p) {
        p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1.4));
        p.setBrush(Qt::white);
        QPainterPath eye;
        eye.moveTo(1.5, 8);
        eye.quadTo(8, 1.5, 14.5, 8);
        eye.quadTo(8, 14.5, 1.5, 8);
        p.drawPath(eye);
        p.setBrush(QColor(0x20, 0x20, 0x20));
        p.drawEllipse(QRectF(6, 6, 4, 4));
        p.setPen(QPen(QColor(0xCC, 0x00, 0x00), 2));
        p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
    });
}

QIcon confirmedIcon()
{
    return checkIcon(QColor(0x1E, 0x5A, 0xC8));
}

} // namespace

// --- the grid

void TfrmInsertSupply::SetupGrid()
{
    using Kind = TQyxGridColumn::Kind;
    TQyxGridColumn sent = GridColumn("splsendtokvz", "DEF", 34, Kind::Image);
    // Image columns map field values to icons; the sent column has an icon for both 0 and 1.
    sent.images = {{0, notSentIcon()}, {1, sentIcon()}};
    TQyxGridColumn price = GridColumn("splsaleprice", "PRIJS", 90, Kind::Currency);
    // Thousands separator, two decimals and the euro sign; negative amounts get a leading minus.
    price.displayFormat = QStringLiteral(",0.00 €;-,0.00 €");
    TQyxGridColumn photo = GridColumn("FotoGrootte", "", 24, Kind::Image);
    photo.images = {{1, photoIcon()}};
    TQyxGridColumn blind = GridColumn("splBlind", "", 24, Kind::Image);
    blind.images = {{1, blindIcon()}};
    TQyxGridColumn confirmed = GridColumn("splIsConfirmed", "", 24, Kind::Image);
    confirmed.images = {{1, confirmedIcon()}};
    TQyxGridColumn lot = GridColumn("splid", "PARTIJ", 64, Kind::Integer);
    lot.sortOrder = TQyxGridColumn::SortOrder::Ascending;

    m_grid->setColumns({sent,
                        lot,
                        GridColumn("splhalllocation", "HAL", 70, Kind::Text, false),
                        GridColumn("splauction", "", 40, Kind::Boolean, false),
                        GridColumn("cultivarname", "CULTIVAR", 120),
                        GridColumn("sexname", "GROEP", 75),
                        GridColumn("divisionname", "INDELING", 80),
                        GridColumn("sizename", "MAAT", 50),
                        GridColumn("conditionname", "KLASSE", 85),
                        GridColumn("splquality", "CND", 60),
                        GridColumn("emballagename", "FUST", 85),
                        GridColumn("splboxes", "AANTAL", 58, Kind::Integer),
                        GridColumn("splboxcontent", "INH", 50, Kind::Integer),
                        GridColumn("splRest", "REST", 45, Kind::Integer),
                        GridColumn("spltotalamount", "TOTAAL", 62, Kind::Integer),
                        price,
                        GridColumn("splboxessold", "", 50, Kind::Integer, false),
                        GridColumn("splhall", "HAL", 35, Kind::Integer),
                        GridColumn("splexpect", "", 40, Kind::Boolean, false),
                        GridColumn("locationname", "LOCATIE", 100),
                        GridColumn("Kweker", "KWEKER", 100),
                        GridColumn("splremark", "OPM", 100),
                        photo,
                        blind,
                        GridColumn("splIsSelect", "", 40, Kind::Boolean, false),
                        confirmed});
    // Earlier sorting is dropped and only the lot column sorts ascending; if the column is not
    // found (a negative index), no sorting is set.
    const int lotColumn = m_grid->columnIndex(QStringLiteral("splid"));
    m_grid->clearSorting();
    if (lotColumn >= 0)
        m_grid->setColumnSortOrder(lotColumn, TQyxGridColumn::SortOrder::Ascending);
    m_grid->setEmptyText(QStringLiteral("Geen partij informatie weer te geven"));
    // The grid is read-only; lots change through the entry fields and commands.
    m_grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setFitColumnsToWidth(true);

    // The sale-channel colours, only while no routine is busy with the rows (ssReady).
    const TQyxCellStyler channels = SaleChannelStyler();
    // An exception while colouring a cell is logged and only that cell loses its channel colour;
    // painting goes on.
    m_grid->setCellStyler([this, channels](const TQyxCellValue &value, const TQyxGridColumn &column,
                                           bool selected, TQyxCellStyle &style) {
        if (ScreenState() != ssReady)
            return;
        try {
            channels(value, column, selected, style);
        } catch (const std::exception &error) {
            LogError(QStringLiteral("CustomDrawCell Exception : ") + ErrorText(error));
        }
    });
    // The data set is attached only when there is one.
    if (kit::ClientDataSet *set = SupplySet())
        m_grid->setDataSet(set);
}

void TfrmInsertSupply::initGrid()
{
    // Blind and hall follow the lot under the cursor, also when a broadcast or a reload moves it.
    if (kit::ClientDataSet *set = SupplySet())
        connect(set, &kit::ClientDataSet::afterScroll, this, &TfrmInsertSupply::updateLotCommands);
    // The same check runs just before the grid menu opens.
    connect(m_mnuGrid, &QMenu::aboutToShow, this, &TfrmInsertSupply::updateLotCommands);
    updateLotCommands();
}

void TfrmInsertSupply::updateLotCommands()
{
    // Edit, blind and hall follow the current row and the lot that has been read.
    m_acEdit->setEnabled(EditEnabled());
    m_acBlind->setEnabled(BlindToggleEnabled());
    m_acHall->setEnabled(HallEditEnabled());
}

void TfrmInsertSupply::followLot()
{
    // Forgetting the last id makes SupplySelectionChanged handle the current row as new even if
    // its id is the same, for example after a reload that lands on the same lot again.
    LastLotId = -1;
    SupplySelectionChanged();
}

bool TfrmInsertSupply::EditEnabled() const
{
    kit::ClientDataSet *set = SupplySet();
    // Edit needs a lot that has been read (m_readLotId >= 0) and a row under the cursor.
    if (m_readLotId < 0 || !hasRows(set))
        return false;
    try {
        // Fields from another lot, or remembered ones, would overwrite the lot under the cursor.
        if (set->fieldByName(QStringLiteral("splid")).asInteger() != m_readLotId)
            return false;
        // Lots already sent stay editable only for logistics users.
        return !set->fieldByName(QStringLiteral("splsendtokvz")).asBoolean() || UserIsLogistics();
    } catch (const std::exception &) {
        return false;
    }
}

void TfrmInsertSupply::SupplySelectionChanged()
{
    kit::ClientDataSet *set = SupplySet();
    // Selection changes are handled only in ssReady, so cursor moves made by reloads, filtering or
    // this method itself do not read a lot.
    if (m_screenState != ssReady || !set || !set->isActive())
        return;
    try {
        const bool rows = !set->isEmpty();
        const int lotId = rows ? int(set->fieldByName(QStringLiteral("splid")).asInteger()) : -1;
        // The same id as last time does nothing; an empty list gives -1, so two empty lists in a
        // row also do nothing.
        if (lotId == LastLotId)
            return;
        LastLotId = lotId;
        // While ssReadingLot is set, cell colouring, the quality question and the sell-date
        // handler all hold back.
        SetScreenState(ssReadingLot);
        m_acPhotos->setEnabled(rows);
        m_acDelete->setEnabled(rows);
        m_acShowPicture->setEnabled(false);
        m_acCorrection->setEnabled(false);
        if (rows) {
            CultivarChanged = false;
            const bool logistics = UserIsLogistics();
            const bool lotSent = set->fieldByName(QStringLiteral("splsendtokvz")).asBoolean();
            const bool select = set->fieldByName(QStringLiteral("splIsSelect")).asBoolean();
            m_acShowPicture->setEnabled(set->fieldByName(QStringLiteral("FotoGrootte")).asInteger() > 0);
            // Correction is only for sent select lots; tickets can be printed for sent lots and
            // for lots that are not select.
            m_acCorrection->setEnabled(lotSent && select);
            m_acPrintTicket->setEnabled(lotSent || !select);
            // The lot is read into the fields only when it is not sent yet, or when the user is in
            // logistics.
            if (!lotSent || logistics)
                ReadSupply();
        }
        updateLotCommands();
        SetScreenState(ssReady);
    } catch (const std::exception &error) {
        // The state goes back to ready on failure, so later selections are not blocked.
        SetScreenState(ssReady);
        LogError(QStringLiteral("SupplySelectionChanged Exception : ") + ErrorText(error));
    }
}

// --- the sale date filter

QString TfrmInsertSupply::SaleDateFilter() const
{
    const QDate date = m_dtSellDate->date();
    // A blank or invalid filter date gives the base filter only, which covers all dates.
    if (m_dtSellDate->isBlank() || !date.isValid())
        return AllDatesFilter;
    // The date is written as dd-MM-yyyy between quotes, the form the data set's filter reads.
    return AllDatesFilter + QStringLiteral(" and splSellDate = '") + date.toString(ShortDate) +
           QLatin1Char('\'');
}

void TfrmInsertSupply::UpdateSaleDateSelection()
{
    // The filtering state stops SupplySelectionChanged from reading lots while the filter moves
    // the cursor; the state goes back to ready even if Guarded caught a failure.
    SetScreenState(ssFilteringSaleDate);
    Guarded(QStringLiteral("UpdateSaleDateSelection : "), [&] {
        if (kit::ClientDataSet *set = SupplySet())
            TdmKVZClient::DataSetFilter(set, SaleDateFilter(), true, false);
        UpdatePriceIndication();
    });
    SetScreenState(ssReady);
    // The button shows only while the filter date differs from the entry's sell date.
    UpdateFilterByDateButton();
}

void TfrmInsertSupply::btnNoSellDateClick()
{
    // Blanks the filter date, so SaleDateFilter falls back to the base filter.
    Guarded(QStringLiteral("btnNoSellDateClick : "), [&] { m_dtSellDate->clear(); });
}

void TfrmInsertSupply::btnFilterByDateClick()
{
    // Sets the filter date back to the entry's sell date; the button is then hidden again.
    Guarded(QStringLiteral("dtSellDateChange :"), [&] { m_dtSellDate->setDate(m_edSellDate->date()); });
    UpdateFilterByDateButton();
}

void TfrmInsertSupply::UpdateFilterByDateButton()
{
    m_btnFilterByDate->setVisible(m_edSellDate->date() != m_dtSellDate->date());
}

// --- reloading

void TfrmInsertSupply::ReloadSupply()
{
    kit::ClientDataSet *set = SupplySet();
    if (!set)
        return;
    // The state found on entry is restored at the end, not ssReady, so callers that are in another
    // state keep it.
    const ScreenStateCode savedState = m_screenState;
    SetScreenState(ssReloading);
    try {
        // The lot under the cursor is noted before closing and located again after opening; an
        // empty set notes -1.
        const int lotId = hasRows(set) ? int(set->fieldByName(QStringLiteral("splid")).asInteger()) : -1;
        set->close();
        // For users acting for sub-growers, the set is limited to the current grower by both
        // parameter and provider filter.
        if (UserActsForSubGrowers()) {
            set->params().set(QStringLiteral("producerid"), GrowerId());
            set->setProviderFilter(QStringLiteral("splproducerid=") + QString::number(GrowerId()));
        }
        set->open();
        TdmKVZClient::LocateValue(set, QStringLiteral("splid"), lotId);
    } catch (const std::exception &) {
        // The list shows what it could load; the state is restored below.
    }
    // Reached after success and after a swallowed failure alike.
    SetScreenState(savedState);
}

void TfrmInsertSupply::RefetchSupply()
{
    m_dm.RefetchSupplyRow();
}

// --- lot commands

void TfrmInsertSupply::acDeleteExecute()
{
    kit::ClientDataSet *set = SupplySet();
    if (!hasRows(set))
        return;
    Guarded(QStringLiteral("acDeleteExecute Exception : "), [&] {
        // Sent lots cannot be deleted; the user only gets the warning.
        if (set->fieldByName(QStringLiteral("splsendtokvz")).asBoolean()) {
            ShowWarning(QStringLiteral("De aanvoer is al definitief naar Mirvel verstuurd,\r\nen kan daarom "
                                       "niet worden verwijderd!"));
            return;
        }
        // With true, ShowWarning asks for confirmation; without a yes nothing is deleted.
        if (!ShowWarning(QStringLiteral("Bent u zeker dat u de geselecteerde partij wilt verwijderen?"),
                         true))
            return;
        // Logged before the delete, while the row still holds its id.
        WriteSupplyLog(TdmKVZClient::laDeleted, QStringLiteral("aanvoer verwijderd: Nr=") +
                                                    set->fieldByName(QStringLiteral("splid")).asString());
        set->deleteRecord();
        // The delete is sent to the server together with the cached changes.
        m_dm.ApplyCachedUpdatesWithBlobs(set);
        // The fields held the deleted lot: they start a fresh entry, conditions from the remembered ones.
        m_edQuality->clear();
        InitiateFields(true);
        // After a delete the entry restarts in auction mode, and reapplying the type sets its
        // fields and price.
        SelectAuctionType(atVeiling);
        ReapplyAuctionType();
    });
}

bool TfrmInsertSupply::BlindToggleEnabled() const
{
    kit::ClientDataSet *set = SupplySet();
    if (!hasRows(set))
        return false;
    try {
        // Only auction lots and select lots can have their blind mark toggled.
        return set->fieldByName(QStringLiteral("splauction")).asBoolean() ||
               set->fieldByName(QStringLiteral("splIsSelect")).asBoolean();
    } catch (const std::exception &) {
        return false;
    }
}

bool TfrmInsertSupply::ShowSupplyCorrection(int lotId)
{
    kit::ClientDataSet *set = SupplySet();
    // A QPointer is used because the dialog can be destroyed while exec runs; the guard then
    // deletes a null pointer, which does nothing, and otherwise deletes the dialog on every exit.
    QPointer<TfmrSupplyCorrection> dialog = new TfmrSupplyCorrection(m_dm, this);
    const auto cleanup = qScopeGuard([&] { delete dialog; });
    dialog->SetSupplyId(lotId);
    dialog->SetUserLine(lblUser()->text());
    dialog->LoadHistory();
    // Delivered content and rest are passed only while the cursor is still on the same lot.
    if (hasRows(set) && set->fieldByName(QStringLiteral("splid")).asInteger() == lotId)
        dialog->SetDelivered(int(set->fieldByName(QStringLiteral("splBoxContent")).asInteger()),
                             int(set->fieldByName(QStringLiteral("splRest")).asInteger()));
    dialog->exec();
    // True only when the dialog still exists and reports that it saved.
    return dialog && dialog->Saved();
}

void TfrmInsertSupply::acCorrectionExecute()
{
    Guarded(QStringLiteral("acCorrectionExecute : "), [&] {
        kit::ClientDataSet *set = SupplySet();
        if (!hasRows(set)) {
            ShowWarning(QStringLiteral("GEEN PARTIJ GESELECTEERD"));
            return;
        }
        if (!ShowSupplyCorrection(int(set->fieldByName(QStringLiteral("splid")).asInteger())))
            return;
        // After a saved correction the list is reloaded, tickets are printed, and the lot is read
        // again through a forced selection change.
        ReloadSupply();
        // The delivered boxes may need tickets of their own.
        acPrintTicketExecute();
        LastLotId = -1;
        SupplySelectionChanged();
    });
}

void TfrmInsertSupply::acBlindExecute()
{
    if (!BlindToggleEnabled())
        return;
    try {
        kit::ClientDataSet &set = m_dm.tblSupplyFilteredKweker;
        m_dm.splUpdateBlindVeilen.close();
        m_dm.splUpdateBlindVeilen.params().set(QStringLiteral("@SupplyID"),
                                               set.fieldByName(QStringLiteral("splid")).asInteger());
        m_dm.splUpdateBlindVeilen.params().set(QStringLiteral("@Blind"),
                                               !set.fieldByName(QStringLiteral("splBlind")).asBoolean());
        m_dm.splUpdateBlindVeilen.execute();
    } catch (const std::exception &) {
        // The server refused: the list below shows the lot as it is.
    }
    // Reloaded even after a refusal so the grid shows the server's state; followLot then reads the
    // lot again.
    ReloadSupply();
    followLot();
    updateLotCommands();
}

bool TfrmInsertSupply::HallEditEnabled() const
{
    return UserIsStaff();
}

void TfrmInsertSupply::UpdateHall()
{
    kit::ClientDataSet *set = SupplySet();
    // Only users allowed to edit halls, and only with a lot under the cursor.
    if (!HallEditEnabled() || !hasRows(set))
        return;
    try {
        int hall = int(set->fieldByName(QStringLiteral("splHall")).asInteger());
        QString location = set->fieldByName(QStringLiteral("splHallLocation")).asString();
        QStringList codes;
        // The codes in the hall-location list are offered as the choices.
        for (int row = 0; row < m_lbHallLocations->count(); ++row)
            codes.append(m_lbHallLocations->item(row)->text());
        if (EditHallLocation(hall, location, codes)) {
            // The location is stored and shown in upper case.
            const QString upper = location.toUpper();
            set->edit();
            set->fieldByName(QStringLiteral("splHall")).setValue(hall);
            set->fieldByName(QStringLiteral("splHallLocation")).setValue(upper);
            set->post();
            WriteSupplyLog(TdmKVZClient::laChanged, QStringLiteral("aanvoer gewijzigd: Nr=") +
                                                        set->fieldByName(QStringLiteral("splid")).asString() +
                                                        QStringLiteral(" - hal=") + QString::number(hall) +
                                                        QStringLiteral(" Locatie=") + upper);
            m_edHal->setText(QString::number(hall));
            m_edHalLocation->setText(upper);
        }
        m_dm.ApplyCachedUpdatesWithBlobs(set);
    } catch (const std::exception &) {
        // A failed hall change leaves the lot as the server has it.
    }
}

void TfrmInsertSupply::GridDoubleClick()
{
    Guarded(QStringLiteral("cxGridSupplyDBTableView1DblClick :"), [&] {
        // Staff edit the hall; other users see the lot's picture.
        if (HallEditEnabled())
            UpdateHall();
        else if (!UserIsStaff())
            acShowPictureExecute();
    });
}

void TfrmInsertSupply::GridMouseMove(const QPoint &viewportPos)
{
    // Balloons appear only while the hint menu item is checked.
    if (!m_miHint->isChecked())
        return;
    try {
        const QModelIndex index = m_grid->view()->indexAt(viewportPos);
        // The hovered cell's position in the grouped model, or -1 when no cell is under the
        // pointer.
        const int position = index.isValid() ? m_grid->groupModel()->positionOf(index) : -1;
        const int qualityColumn = m_grid->columnIndex(QStringLiteral("splquality"));
        // The quality column index is mapped through the header's logicalIndex before it is
        // compared with the hovered cell's column.
        const int qualityLogical =
            qualityColumn >= 0 ? m_grid->view()->header()->logicalIndex(qualityColumn) : -1;
        if (position < 0 || qualityLogical < 0 || index.column() != qualityLogical) {
            m_balloonRecord = -1;
            m_grid->balloonHint()->hideBalloon();
            return;
        }
        // On the same record the balloon stays, so it is not shown again on every move.
        if (position == m_balloonRecord)
            return;
        const QString codes = m_grid->displayText(position, qualityColumn);
        const QString text = m_dm.QualityCodesToText(codes).trimmed();
        if (text.isEmpty()) {
            m_grid->balloonHint()->hideBalloon();
            return;
        }
        m_grid->showBalloon(viewportPos + QPoint(0, 182), QStringLiteral("CONDITIES"), text, 5000);
        // The record is remembered only after a balloon is shown, so a row with empty text is
        // tried again on the next move.
        m_balloonRecord = position;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("cxGridSupplyDBTableView1MouseMove : ") + ErrorText(error));
        m_grid->balloonHint()->hideBalloon();
    }
}

// --- switching the grower

void TfrmInsertSupply::acSelectSupplierExecute()
{
    // Only staff can switch to another grower.
    if (!UserIsStaff())
        return;
    try {
        if (!OpenUserSelect(m_dm, true, false, m_shell.userSlot(), false))
            return;
        // The grower-selecting state covers the reload steps; the state is ready again before the
        // auction type is reapplied.
        SetScreenState(ssSelectingGrower);
        RefreshSupplier();
        m_shell.LoadGrowerData(user());
        // The box key is cleared so InitiateFields picks the new grower's default fust.
        m_cbBox->setKey(QVariant());
        InitiateFields(true);
        SetScreenState(ssReady);
        ReapplyAuctionType();
    } catch (const std::exception &error) {
        // On failure the state still goes back to ready, so the grid keeps responding.
        SetScreenState(ssReady);
        LogError(QStringLiteral("acSelectSupplierExecute :") + ErrorText(error));
    }
}

void TfrmInsertSupply::acSelectEndUserExecute()
{
    TUser *acting = user();
    // Only for users who act for sub-growers.
    if (!acting || !UserActsForSubGrowers())
        return;
    try {
        if (!OpenEindGebruikers(m_dm, *acting))
            return;
        const QString caption = QStringLiteral("KWEKER GEGEVENS WORDEN INGELADEN");
        ShowProgress(1, 0, caption);
        // The guard closes the progress window on every exit, including exceptions.
        auto closeProgress = qScopeGuard([&caption] { ShowProgress(1, 1, caption); });
        // The acting user's id becomes the end user from the current row of the sub-number
        // overview.
        acting->UserID =
            int(m_dm.SpOverviewSubNrsByUserID.fieldByName(QStringLiteral("snrenduserid")).asInteger());
        m_dm.LoadUserValues(acting, false);
        RefreshSupplier();
        ReloadSupply();
        const QString mainText = m_shell.userText();
        lblUser()->setText(mainText + QStringLiteral(" [KWEKER = ") +
                           (acting->Initials + QLatin1Char(' ') + acting->Name).trimmed() + QLatin1Char(']'));
        // The blink starts from tick 0 on yellow; tmrBlinkTimer alternates the background from
        // there.
        BlinkTicks = 0;
        lblUser()->setAutoFillBackground(true);
        lblUser()->setStyleSheet(QStringLiteral("background-color: yellow;"));
        m_tmrBlink.start();
    } catch (const std::exception &) {
        // The previous grower stays current.
    }
}

void TfrmInsertSupply::tmrBlinkTimer()
{
    // Ticks 1 and 3 are transparent, 2 and 4 yellow; at 5 the timer stops and the label stays
    // yellow.
    ++BlinkTicks;
    if (BlinkTicks >= 5) {
        m_tmrBlink.stop();
        lblUser()->setStyleSheet(QStringLiteral("background-color: yellow;"));
        return;
    }
    lblUser()->setStyleSheet(BlinkTicks % 2 ? QStringLiteral("background-color: transparent;")
                                            : QStringLiteral("background-color: yellow;"));
}

// --- mailing the list

void TfrmInsertSupply::acSendMailExecute()
{
    // Declared outside the try so the exported file is removed after success and after failure
    // alike.
    QString fileName;
    try {
        const TUser *acting = user();
        const QString email = acting ? acting->Email.trimmed() : QString();
        // With no acting user, or a blank address, only the warning is shown.
        if (email.isEmpty()) {
            ShowWarning(QStringLiteral("Voor de kweker is geen email adres ingevuld."));
            return;
        }
        if (m_grid->dataRowCount() == 0) {
            ShowWarning(QStringLiteral("Er zijn geen aanvoergegevens om per e-mail te versturen."));
            return;
        }
        const QString today = QDate::currentDate().toString(ShortDate);
        // The export file is named after today's date and placed in the application's path.
        fileName = AppPaths::filePath(QStringLiteral("Transacties_") + today + QStringLiteral(".XLS"));
        ExportGridToFile(m_grid, fileName, false);
        // Mail is sent only if the export actually produced the file.
        if (QFile::exists(fileName))
            SendEmail(email, QStringLiteral("AANVOER OVERZICHT ") + today, fileName);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acSendMailExecute :") + ErrorText(error));
    }
    if (!fileName.isEmpty())
        QFile::remove(fileName);
}

bool TfrmInsertSupply::SendEmail(const QString &recipient, const QString &subject, const QString &attachment)
{
    try {
        // The mail client opens a new message for the user to review; the list goes as arguments, never
        // through a shell, so no address or name can turn into a command.
        QString program = qEnvironmentVariable("GROVIQ_MAILER");
        // If the environment variable is unset or empty, xdg-email is used.
        if (program.isEmpty())
            program = QStringLiteral("xdg-email");
        QProcess mailer;
        mailer.setProgram(program);
        // xdg-email knows no "--": a recipient that looks like an option is refused instead.
        if (recipient.trimmed().isEmpty() || recipient.trimmed().startsWith(QLatin1Char('-')))
            throw kit::Error(QStringLiteral("ongeldig e-mail adres ") + recipient);
        mailer.setArguments({QStringLiteral("--attach"), attachment, QStringLiteral("--subject"), subject,
                             recipient.trimmed()});
        mailer.start();
        // Failing to start within 10 seconds is an error, which is logged and returns false.
        if (!mailer.waitForStarted(10000))
            throw kit::Error(program + QStringLiteral(" kon niet worden gestart"));
        // The attachment must still be there while the mail client picks it up.
        mailer.waitForFinished(60000);
        // An abnormal exit or a non-zero exit code counts as failure: it is logged and false is
        // returned.
        if (mailer.exitStatus() != QProcess::NormalExit || mailer.exitCode() != 0)
            throw kit::Error(program + QStringLiteral(" gaf foutcode ") + QString::number(mailer.exitCode()));
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("SendEmail :") + ErrorText(error));
        return false;
    }
}

void TfrmInsertSupply::btnPriceOverviewClick()
{
    try {
        // A size id of 0 is passed when the size table is inactive or has no current row.
        const int size = TdmKVZClient::DataSetActive(&m_dm.tblSize) && m_dm.tblSize.currentIndex() >= 0
                             ? int(m_dm.tblSize.fieldByName(QStringLiteral("szeid")).asInteger())
                             : 0;
        m_shell.ShowLastPriceCultivarSize(CultivarId, size);
    } catch (const std::exception &error) {
        LogError(QStringLiteral("btnPriceOverviewClick : ") + ErrorText(error));
    }
}

// --- settings

namespace {

// Pairs a getter for the menu action with its key in the SETTINGS section and the value used when
// the key is absent.
struct SettingKey {
    QAction *(TfrmInsertSupply::*item)() const;
    const char *key;
    bool byDefault;
};

// Each setting is stored as 1 or 0 under its key.
const SettingKey IntegerSettings[] = {
    {&TfrmInsertSupply::miHint, "HINT", true},
    {&TfrmInsertSupply::miAutoTicket, "AUTOTICKET", false},
    {&TfrmInsertSupply::miPrintRestWithoutConfirm, "PRINTBONRESTKRATZONDERBEVESTIGING1", false},
    {&TfrmInsertSupply::miLinkProductPhoto, "KOPPELPRODUCTFOTONATOEVOEGENNIEUWEPARTIJ1", true},
    {&TfrmInsertSupply::miFilterOnSellDate, "FILTERAUTOMATISCHOPGEKOZENVERKOOPDATUM1", false},
};

const QString PrinterKey = QStringLiteral("Printer");

} // namespace

void TfrmInsertSupply::LoadInstellingen()
{
    Guarded(QStringLiteral("LoadInstellingen : "), [&] {
        BlokInfo.setSection(SettingsSection);
        bool missing = false;
        for (const SettingKey &setting : IntegerSettings) {
            const int value = BlokInfo.ReadInteger(QString::fromLatin1(setting.key));
            QAction *item = (this->*setting.item)();
            // A read of -9999 is taken as absent: the default is applied and the settings are
            // saved afterwards, so the file gains every key.
            if (value == -9999) {
                item->setChecked(setting.byDefault);
                missing = true;
            } else {
                item->setChecked(value != 0);
            }
        }
        // The Windows printer is chosen only for "WINDOWS" in any case; any other text means the
        // label printer.
        m_miPrinterWindows->setChecked(BlokInfo.ReadString(PrinterKey).toUpper() ==
                                       QStringLiteral("WINDOWS"));
        // The file is rewritten when any setting or the printer key was missing.
        if (missing || !BlokInfo.ValueExists(PrinterKey))
            SaveInstellingen();
    });
}

void TfrmInsertSupply::SaveInstellingen()
{
    Guarded(QStringLiteral("SaveInstellingen : "), [&] {
        BlokInfo.setSection(SettingsSection);
        for (const SettingKey &setting : IntegerSettings)
            BlokInfo.WriteInteger(QString::fromLatin1(setting.key),
                                  (this->*setting.item)()->isChecked() ? 1 : 0);
        // The printer is stored as WINDOWS or LABEL, which LoadInstellingen reads back.
        BlokInfo.WriteString(PrinterKey, m_miPrinterWindows->isChecked() ? QStringLiteral("WINDOWS")
                                                                         : QStringLiteral("LABEL"));
    });
}

// --- closing

bool TfrmInsertSupply::ConfirmSupplyWithoutHall()
{
    // Non-staff users are never asked about halls.
    if (!UserIsStaff())
        return true;
    try {
        const QString list = m_dm.SupplyWithoutHallText();
        if (list.isEmpty())
            return true;
        return ShowNewsletter(QStringLiteral("DE VOLGENDE PARTIJEN HEBBEN GEEN HAL LOCATIE!\r\nWENST U "
                                             "DESONDANKS TOCH AF TE SLUITEN?\r\n\r\n") +
                                  list,
                              QStringLiteral("PARTIJEN ZONDER HAL"), true);
    } catch (const std::exception &) {
        // If the check fails, closing is allowed.
        return true;
    }
}

void TfrmInsertSupply::acCloseExecute()
{
    // Photo registration, or a list that is fully sent, closes without this question.
    bool leave = PhotoRegistrationMode || AllSupplySent();
    if (!leave)
        leave =
            ShowWarning(QStringLiteral("NIET ALLE AANVOER IS DEFINITIEF VERSTUURD!\r\n\r\nWENST U DE MODULE "
                                       "TOCH AF TE SLUITEN?"),
                        true);
    // Both the unsent question and the hall question must be answered yes.
    if (!leave || !ConfirmSupplyWithoutHall())
        return;
    // Photo registration is ended before the window closes.
    if (PhotoRegistrationMode)
        EndPhotoRegistration();
    TfrmStandard::acCloseExecute();
}
