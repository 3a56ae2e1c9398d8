// Supply entry: the lot's photos (overview, replacing from a file, removing them all).
#include "supply/frminsertsupply.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/shellcontext.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "supply/frmfotopreview.h"
#include "supply/frmsupplyphotooverview.h"
#include "toolkit/errorlog.h"
#include "toolkit/jpegphoto.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/styleform.h"

#include <QBoxLayout>
#include <QLineEdit>
#include <QPointer>

namespace {

// Caption for the progress display while photos load; both the first load in ShowSupplyPhotos and
// the reload after a change use it.
const QString LoadingPhotos = QStringLiteral("FOTO'S WORDEN INGELADEN");

} // namespace

// Reads slots 1 to 3 of overview.SupplyID through the data module, decodes each JPEG and puts it
// into the overview's matching slot. Only slot 3 passes true as the third argument to
// LoadSupplyImage. With showProgress set, progress moves 1/3, 2/3, 3/3, one step per slot after it
// loads.
void TfrmInsertSupply::LoadPhotos(TfrmSupplyPhotoOverview &overview, bool showProgress)
{
    for (int index = 1; index <= 3; ++index) {
        overview.SetPhoto(index,
                          JpegPhoto::Decode(m_dm.LoadSupplyImage(overview.SupplyID, index, index == 3)));
        if (showProgress)
            ShowProgress(3, index, LoadingPhotos);
    }
}

// Opens the photo overview of one lot as a modal dialog, routes its stores and reloads through the
// data module, and returns the overview's Changed flag. On a std::exception the progress display
// is cleared, the error is logged and false is returned.
bool TfrmInsertSupply::ShowSupplyPhotos(int lot)
{
    try {
        // The QPointer turns null if the dialog is destroyed while exec runs, and the read of
        // Changed below relies on that.
        QPointer<TfrmSupplyPhotoOverview> overview = new TfrmSupplyPhotoOverview(this);
        overview->SetAllowChanges(true);
        overview->SupplyID = lot;
        overview->pnlTitle()->setCaption(QStringLiteral("PARTIJ %1").arg(lot));
        overview->setWindowTitle(overview->pnlTitle()->caption());
        // Each photo the overview stores is written for the captured lot, not for SupplyID, and
        // UpdateSupplyImage's result goes back to the overview.
        overview->StorePhoto = [this, lot](int index, const QByteArray &jpeg) {
            return m_dm.UpdateSupplyImage(lot, index, jpeg);
        };
        // The lambda below is stored in the overview itself, so it captures a plain pointer rather
        // than the QPointer.
        TfrmSupplyPhotoOverview *shown = overview;
        // After a change, all three slots are read again without progress steps, and then the
        // progress display is cleared.
        overview->AfterChange = [this, shown] {
            LoadPhotos(*shown, false);
            ShowProgress(0, 0, QString());
        };
        ShowProgress(3, 0, LoadingPhotos);
        LoadPhotos(*overview, true);
        StyleForm(overview);
        // Blocks until the user closes the overview; the reload after a change runs through
        // AfterChange during this call.
        overview->exec();
        ShowProgress(0, 0, QString());
        // Changed is read only while the pointer is still valid; deleting a null QPointer does
        // nothing.
        const bool changed = overview && overview->Changed;
        delete overview;
        return changed;
    } catch (const std::exception &error) {
        ShowProgress(0, 0, QString());
        LogError(QStringLiteral("ShowSupplyPhotos : ") + ErrorText(error));
        return false;
    }
}

// Shows the photos of the current row of tblSupplyFilteredKweker. The lots are reloaded only when
// the overview reports a change, so the grid shows the new photos. An empty grid gives a warning,
// while an inactive or empty data set returns without one.
void TfrmInsertSupply::acShowPictureExecute()
{
    Guarded(QStringLiteral("acShowPictureExecute : "), [&] {
        if (m_grid->dataRowCount() == 0) {
            ShowWarning(QStringLiteral("GEEN PARTIJ GESELECTEERD"));
            return;
        }
        const kit::ClientDataSet &set = m_dm.tblSupplyFilteredKweker;
        if (!set.isActive() || set.isEmpty())
            return;
        if (ShowSupplyPhotos(int(set.fieldByName(QStringLiteral("splid")).asInteger())))
            ReloadSupply();
    });
}

// Clears slots 1 to 3 of the current lot after the user confirms. A lot id of zero or less returns
// without asking. ShowWarning with true returns the user's answer.
void TfrmInsertSupply::acRemovePhotosExecute()
{
    Guarded(QStringLiteral("acRemovePhotosExecute : "), [&] {
        const kit::ClientDataSet &set = m_dm.tblSupplyFilteredKweker;
        if (!set.isActive() || set.isEmpty())
            return;
        const int lot = int(set.fieldByName(QStringLiteral("splid")).asInteger());
        if (lot <= 0 || !ShowWarning(QStringLiteral("ALLE FOTOS VAN PARTIJ %1 VERWIJDEREN?").arg(lot), true))
            return;
        // Each slot is overwritten with an empty QByteArray; that is how the photos are removed
        // here.
        for (int index = 1; index <= 3; ++index)
            m_dm.UpdateSupplyImage(lot, index, QByteArray());
        ReloadSupply();
    });
}

// Toggles photo registration mode; a second call ends it through EndPhotoRegistration. Starting it
// hides the entry panel, lets the grid fill the window, swaps the user's UserID for -1 and reloads
// grower data, then opens a camera preview that stores photos through StoreCameraPhoto. If the
// mode is already set when an exception arrives, the catch undoes it.
void TfrmInsertSupply::acFotoRegExecute()
{
    if (PhotoRegistrationMode) {
        EndPhotoRegistration();
        return;
    }
    try {
        // Without a logged-on user the mode does not start and nothing is changed.
        TUser *acting = user();
        if (!acting)
            return;
        // The typed lot digits start empty for each session; RegistrationEnter uses and clears
        // them.
        RegistrationDigits.clear();
        m_pnlEntry->hide();
        // The grid fills the window while the entry panel is away.
        m_grid->setMinimumHeight(0);
        m_grid->setMaximumHeight(QWIDGETSIZE_MAX);
        static_cast<QBoxLayout *>(pnlMain()->layout())->setStretchFactor(m_grid, 1);
        // The flag is set before the user swap, so a failure from here on is undone by
        // EndPhotoRegistration in the catch.
        PhotoRegistrationMode = true;
        // Grower -1: the server lists every lot of the sale day for a staff session.
        m_userBeforeRegistration = acting->UserID;
        acting->UserID = -1;
        m_shell.LoadGrowerData(acting);
        m_fotoPreview = new TfrmFotoPreview(this);
        // Closing the window deletes it, which emits the destroyed signal handled below.
        m_fotoPreview->setAttribute(Qt::WA_DeleteOnClose);
        m_fotoPreview->storePhoto = [this](int lot, int index, const QByteArray &jpeg) {
            return StoreCameraPhoto(lot, index, jpeg);
        };
        // Closing the camera window with Esc ends the mode as a second Alt+F does.
        connect(m_fotoPreview, &QObject::destroyed, this, [this] {
            if (PhotoRegistrationMode)
                EndPhotoRegistration();
        });
        // Alt+F ends the mode from the camera window too, which has the keyboard while it is on top.
        m_fotoPreview->addAction(m_acPhotoRegistration);
        m_fotoPreview->show();
        m_grid->setFocus();
    } catch (const std::exception &error) {
        LogError(QStringLiteral("acFotoRegExecute : ") + ErrorText(error));
        if (PhotoRegistrationMode)
            EndPhotoRegistration(); // back to the grower's own lots
    }
}

// Undoes acFotoRegExecute: it restores the grid's stretch and height, shows the entry panel, moves
// to row 0, and puts back the saved UserID with a reload of grower data. The flag is cleared
// first, so the destroyed handler, which checks it, does not call this method again when the
// preview is deleted here. Exceptions are swallowed.
void TfrmInsertSupply::EndPhotoRegistration()
{
    try {
        PhotoRegistrationMode = false;
        if (m_fotoPreview) {
            m_fotoPreview->hide();
            delete m_fotoPreview;
        }
        static_cast<QBoxLayout *>(pnlMain()->layout())->setStretchFactor(m_grid, 0);
        // A fixed height undoes the minimum and maximum heights widened in acFotoRegExecute.
        m_grid->setFixedHeight(259);
        m_pnlEntry->show();
        m_grid->setFocusedRow(0);
        if (TUser *acting = user()) {
            acting->UserID = m_userBeforeRegistration;
            m_shell.LoadGrowerData(acting);
        }
    } catch (const std::exception &) {
        // The window stays usable; the next log-on restores the grower.
    }
}

// Turns the typed digits into a lot number, moves the lot cursor there and has the preview save
// its photo for that lot. For example, digits "1234" give lot 1234, located by splid. Digits "" or
// "12a" fail toInt, so the preview gets -1 and no lot is located. The digits are cleared either
// way, so the next lot starts fresh.
void TfrmInsertSupply::RegistrationEnter()
{
    if (!m_fotoPreview)
        return;
    bool ok = false;
    const int lot = RegistrationDigits.toInt(&ok);
    RegistrationDigits.clear();
    if (ok)
        TdmKVZClient::LocateValue(&m_dm.tblSupplyFilteredKweker, QStringLiteral("splid"), lot);
    m_fotoPreview->edPartij()->setText(QString::number(ok ? lot : -1));
    m_fotoPreview->acSavePhotoExecute();
}

// Recompresses the camera JPEG through ResizeJpeg(30, …) and stores it in slot index of the lot.
// An empty result or one larger than MaxPhotoSize is logged with its size and gives false. A
// failed UpdateSupplyImage also gives false. Only after a successful store is the supply
// refetched.
bool TfrmInsertSupply::StoreCameraPhoto(int lot, int index, const QByteArray &jpeg)
{
    const QByteArray reduced = JpegPhoto::ResizeJpeg(30, jpeg);
    if (reduced.isEmpty() || reduced.size() > JpegPhoto::MaxPhotoSize) {
        LogError(QStringLiteral("StoreCameraPhoto : foto van %1 bytes niet opgeslagen").arg(reduced.size()));
        return false;
    }
    if (!m_dm.UpdateSupplyImage(lot, index, reduced))
        return false;
    RefetchSupply();
    return true;
}

TfrmFotoPreview *TfrmInsertSupply::FotoPreview() const
{
    return m_fotoPreview;
}
