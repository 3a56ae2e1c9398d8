// Supply entry: the lot's photos (overview, replacing from a file, removing them all).
#include "supply/frminsertsupply.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "supply/frmsupplyphotooverview.h"
#include "toolkit/errorlog.h"
#include "toolkit/jpegphoto.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/styleform.h"

#include <QPointer>

namespace {

const QString LoadingPhotos = QStringLiteral("FOTO'S WORDEN INGELADEN");

} // namespace

void TfrmInsertSupply::LoadPhotos(TfrmSupplyPhotoOverview &overview, bool showProgress)
{
    for (int index = 1; index <= 3; ++index) {
        overview.SetPhoto(index,
                          JpegPhoto::Decode(m_dm.LoadSupplyImage(overview.SupplyID, index, index == 3)));
        if (showProgress)
            ShowProgress(3, index, LoadingPhotos);
    }
}

bool TfrmInsertSupply::ShowSupplyPhotos(int lot)
{
    try {
        QPointer<TfrmSupplyPhotoOverview> overview = new TfrmSupplyPhotoOverview(this);
        overview->SetAllowChanges(true);
        overview->SupplyID = lot;
        overview->pnlTitle()->setCaption(QStringLiteral("PARTIJ %1").arg(lot));
        overview->setWindowTitle(overview->pnlTitle()->caption());
        overview->StorePhoto = [this, lot](int index, const QByteArray &jpeg) {
            return m_dm.UpdateSupplyImage(lot, index, jpeg);
        };
        TfrmSupplyPhotoOverview *shown = overview;
        overview->AfterChange = [this, shown] {
            LoadPhotos(*shown, false);
            ShowProgress(0, 0, QString());
        };
        ShowProgress(3, 0, LoadingPhotos);
        LoadPhotos(*overview, true);
        StyleForm(overview);
        overview->exec();
        ShowProgress(0, 0, QString());
        const bool changed = overview && overview->Changed;
        delete overview;
        return changed;
    } catch (const std::exception &error) {
        ShowProgress(0, 0, QString());
        LogError(QStringLiteral("ShowSupplyPhotos : ") + ErrorText(error));
        return false;
    }
}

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

void TfrmInsertSupply::acRemovePhotosExecute()
{
    Guarded(QStringLiteral("acRemovePhotosExecute : "), [&] {
        const kit::ClientDataSet &set = m_dm.tblSupplyFilteredKweker;
        if (!set.isActive() || set.isEmpty())
            return;
        const int lot = int(set.fieldByName(QStringLiteral("splid")).asInteger());
        if (lot <= 0 || !ShowWarning(QStringLiteral("ALLE FOTOS VAN PARTIJ %1 VERWIJDEREN?").arg(lot), true))
            return;
        for (int index = 1; index <= 3; ++index)
            m_dm.UpdateSupplyImage(lot, index, QByteArray());
        ReloadSupply();
    });
}
