// Lot photos from supply entry against a real kvz-server: the reduction of a photo, replacing a photo from a
// file in the photo overview, the size cap, removing all photos, a lot the grower may not touch, and photo
// registration mode with a hall worker's typed lot numbers against a test camera.
#include "mjpegserver.h"
#include "supplyfixture.h"

#include "platform/mjpegstream.h"
#include "supply/frmfotopreview.h"
#include "supply/frmsupplyphotooverview.h"
#include "toolkit/jpegphoto.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtitlepanel.h"

#include <QAction>
#include <QBuffer>
#include <QImageWriter>
#include <QLabel>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTreeView>

namespace {

// Sale date of every lot these tests make, passed to makeLot and openOnLot alike.
const QDate PhotoDay(2031, 3, 5);

// Encodes the image as JPEG in memory at the given quality, so tests can feed photos without
// files.
QByteArray jpegOf(const QImage &image, int quality = 90)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// A single-colour image, which compresses to a small JPEG.
QImage filled(int width, int height, const QColor &colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Noise does not compress: even reduced to 700 pixels wide it stays far above the cap.
QImage noise(int width, int height)
{
    // Every pixel gets a random colour; OR-ing in 0xFF000000 keeps the top byte, the alpha of an
    // RGB32 pixel, fully opaque.
    QImage image(width, height, QImage::Format_RGB32);
    auto *random = QRandomGenerator::global();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, random->generate() | 0xFF000000u);
    return image;
}

} // namespace

// One fixture serves every slot, and its server reads product photos from photoFolder. Slots run
// in declaration order: the registration test logs on as hall worker 4001, and the next test logs
// back on as grower 1001.
class TestSupplyPhotos : public QObject {
    Q_OBJECT
    SupplyFixture f;
    // The temporary folder is removed when the test object is destroyed.
    QTemporaryDir photoFolder; // the server's product photos

    TfrmInsertSupply *w() const { return f.window.get(); }

    // Writes into the fixture's application folder. Truncate lets data rows reuse one file name;
    // an empty path means the file could not be opened.
    QString writeFile(const QString &name, const QByteArray &bytes)
    {
        const QString path = f.appDir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        file.write(bytes);
        return path;
    }

    // The photo as the server keeps it (empty when the lot has none).
    QByteArray stored(int lot, int index)
    {
        // The column is pftImage1, pftImage2 or pftImage3, chosen by index; a lot with no photo
        // row also gives an empty array.
        return f
            .value(QStringLiteral("SELECT pftImage%1 FROM tblSupplyPhotos WHERE pftSupplyID = ?").arg(index),
                   {lot})
            .toByteArray();
    }

    // Opens the lot's photo overview with F9's command, runs `inside` on it, then closes it.
    bool inOverview(int lot, const std::function<void(TfrmSupplyPhotoOverview *)> &inside)
    {
        // Fails early if the window cannot be put on the lot for that day.
        if (!f.openOnLot(PhotoDay, lot))
            return false;
        // The handler copies inside, runs it and then accepts the overview, so the trigger below
        // returns.
        f.modals->once<TfrmSupplyPhotoOverview>([inside](TfrmSupplyPhotoOverview *overview) {
            inside(overview);
            overview->accept();
        });
        w()->acPhotos()->trigger();
        return f.modals->finished();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY(photoFolder.isValid());
        QVERIFY2(f.start(&error, {QStringLiteral("--photo-folder"), photoFolder.path()}), qPrintable(error));
        QVERIFY(f.logOn(QStringLiteral("1001")));
    }
    void cleanupTestCase() { f.stop(); }

    // Photos wider than 700 pixels are scaled to 700 wide with the height kept in proportion: 1050
    // × 700 / 1400 = 525. For 701 × 3 the height is 3 × 700 / 701 ≈ 2.996, which becomes 3. Photos
    // 700 wide or narrower keep their size.
    void reduction_data()
    {
        QTest::addColumn<QSize>("source");
        QTest::addColumn<QSize>("stored");
        QTest::newRow("wide photo scaled to 700") << QSize(1400, 1050) << QSize(700, 525);
        QTest::newRow("700 wide kept") << QSize(700, 300) << QSize(700, 300);
        QTest::newRow("one pixel too wide, height rounded up") << QSize(701, 3) << QSize(700, 3);
        QTest::newRow("small kept") << QSize(40, 90) << QSize(40, 90);
    }
    void reduction()
    {
        QFETCH(QSize, source);
        QFETCH(QSize, stored);
        const QByteArray jpeg =
            JpegPhoto::ResizeJpeg(30, jpegOf(filled(source.width(), source.height(), Qt::darkGreen)));
        QCOMPARE(JpegPhoto::Decode(jpeg).size(), stored);
        // 0xFF 0xD8 is the JPEG start-of-image marker.
        QVERIFY(jpeg.startsWith("\xFF\xD8")); // a JPEG, whatever came in
    }

    void notAnImageGivesNothing()
    {
        // Bytes that do not decode give no photo at all, and decoding nothing gives a null image.
        QVERIFY(JpegPhoto::ResizeJpeg(30, QByteArray("not a photo")).isEmpty());
        QVERIFY(JpegPhoto::Decode(QByteArray()).isNull());
    }

    // A file becomes photo 2: reduced, stored on the server, shown again from the server.
    void replaceFromFile()
    {
        const int lot = f.makeLot(PhotoDay);
        const QString file = writeFile(QStringLiteral("wide.jpg"), jpegOf(filled(1400, 1050, Qt::red)));
        QSize shown;
        QVERIFY(inOverview(lot, [&](TfrmSupplyPhotoOverview *overview) {
            QVERIFY(overview->lblHint()->isVisible());
            // Photo 2 is replaced from the 1400 × 1050 file; the panel then shows the reduced 700
            // × 525 version.
            overview->ChangePhotoFromFile(2, file);
            shown = overview->Photo(2).size();
        }));
        QCOMPARE(shown, QSize(700, 525));
        const QImage kept = JpegPhoto::Decode(stored(lot, 2));
        QCOMPARE(kept.size(), QSize(700, 525));
        // The centre pixel is checked with margins, because JPEG compression shifts the exact red.
        QVERIFY(qRed(kept.pixel(350, 260)) > 200 && qGreen(kept.pixel(350, 260)) < 60);
        QVERIFY(f.modals->warnings.isEmpty());
        // With one photo on the lot, vwSupply reports FotoGrootte 1.
        QCOMPARE(f.value(QStringLiteral("SELECT FotoGrootte FROM vwSupply WHERE splid = ?"), {lot}).toInt(),
                 1);
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("message");
        // Quality 100 noise at the maximum width stays above the size cap after reduction; the
        // second row starts like a GIF but cannot be decoded.
        QTest::newRow("above the cap after reduction")
            << jpegOf(noise(700, 1400), 100) << QStringLiteral("KENT EEN GROOTTE VAN ");
        QTest::newRow("not a photo") << QByteArray("GIF89a but not really")
                                     << QStringLiteral("KON NIET WORDEN INGELEZEN");
    }
    void refusedFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, message);
        const int lot = f.makeLot(PhotoDay);
        const QString file = writeFile(QStringLiteral("refused.jpg"), content);
        // Clearing first makes the count of 1 refer only to this file's refusal.
        f.modals->warnings.clear();
        QVERIFY(inOverview(
            lot, [&](TfrmSupplyPhotoOverview *overview) { overview->ChangePhotoFromFile(1, file); }));
        QCOMPARE(f.modals->warnings.size(), 1);
        QVERIFY2(f.modals->warnings.first().contains(message), qPrintable(f.modals->warnings.first()));
        // A refused file leaves the slot empty.
        QVERIFY(stored(lot, 1).isEmpty());
    }

    // Three stored photos show in their own panels (the demo's lot photo, and two of its variants).
    void overviewShowsThreePhotos()
    {
        // Uses any photo 3 in the demo data as the source, then a horizontal mirror and a grey
        // version of it, so the three panels differ.
        const QImage demo = JpegPhoto::Decode(
            f.value(QStringLiteral("SELECT pftImage3 FROM tblSupplyPhotos WHERE pftImage3 IS NOT NULL"))
                .toByteArray());
        QVERIFY(!demo.isNull());
        const QList<QImage> photos{demo.mirrored(true, false),
                                   demo.convertToFormat(QImage::Format_Grayscale8), demo};
        const int lot = f.makeLot(PhotoDay);
        for (int index = 1; index <= 3; ++index)
            QVERIFY(
                f.dm->UpdateSupplyImage(lot, index, JpegPhoto::ResizeJpeg(30, jpegOf(photos.at(index - 1)))));
        QList<QSize> shown;
        QVERIFY(inOverview(lot, [&](TfrmSupplyPhotoOverview *overview) {
            for (int index = 1; index <= 3; ++index)
                shown << overview->Photo(index).size();
            QCOMPARE(overview->pnlTitle()->caption(), QStringLiteral("PARTIJ %1").arg(lot));
            // GROVIQ_SCREENS names a folder for the screenshot of the documentation.
            const QString screens = qEnvironmentVariable("GROVIQ_SCREENS");
            if (!screens.isEmpty())
                QVERIFY(overview->grab().save(screens + QStringLiteral("/photo-overview.png")));
        }));
        QCOMPARE(shown.size(), 3);
        for (const QSize &size : shown)
            QVERIFY(!size.isEmpty() && size.width() <= JpegPhoto::MaxWidth);
        QCOMPARE(f.value(QStringLiteral("SELECT FotoGrootte FROM vwSupply WHERE splid = ?"), {lot}).toInt(),
                 1);
    }

    void removeAllPhotos()
    {
        const int lot = f.makeLot(PhotoDay);
        const QByteArray photo = JpegPhoto::ResizeJpeg(30, jpegOf(filled(300, 200, Qt::blue)));
        for (int index = 1; index <= 3; ++index)
            QVERIFY(f.dm->UpdateSupplyImage(lot, index, photo));
        QVERIFY(f.openOnLot(PhotoDay, lot));
        f.modals->warnings.clear();
        // The one confirmation question is answered "yes".
        f.modals->answers = {true};
        w()->acRemovePhotos()->trigger();
        // Exactly one question, naming the lot, was asked before anything was removed.
        QCOMPARE(f.modals->warnings,
                 QStringList{QStringLiteral("\r\nALLE FOTOS VAN PARTIJ %1 VERWIJDEREN?").arg(lot)});
        for (int index = 1; index <= 3; ++index)
            QVERIFY(stored(lot, index).isEmpty());
        // With no photos left, FotoGrootte drops to 0.
        QCOMPARE(f.value(QStringLiteral("SELECT FotoGrootte FROM vwSupply WHERE splid = ?"), {lot}).toInt(),
                 0);
    }

    // After F3 the cultivar's product photo from the server's folder becomes photo 3, reduced; a cultivar
    // whose file is missing, or that has none, leaves the lot without.
    void productPhotoAfterSaving_data()
    {
        QTest::addColumn<bool>("hasFile");
        QTest::addColumn<bool>("inFolder");
        QTest::newRow("photo in the folder") << true << true;
        QTest::newRow("file missing") << true << false;
        QTest::newRow("cultivar without photo") << false << false;
    }
    void productPhotoAfterSaving()
    {
        QFETCH(bool, hasFile);
        QFETCH(bool, inFolder);
        const int cultivar = f.value(QStringLiteral("SELECT MIN(cltid) FROM tblCultivars")).toInt();
        // The data tag with spaces turned into underscores gives each row its own file name.
        const QString name =
            QStringLiteral("product_%1.jpg").arg(QTest::currentDataTag()).replace(u' ', u'_');
        QVERIFY(f.exec(QStringLiteral("UPDATE tblCultivars SET cltPhotoFile = ? WHERE cltid = ?"),
                       {hasFile ? QVariant(name) : QVariant(QMetaType(QMetaType::QString)), cultivar}));
        if (inFolder) {
            QFile file(QDir(photoFolder.path()).filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(jpegOf(filled(1400, 1050, Qt::yellow)));
        }
        const int lot = f.makeLot(PhotoDay);
        QVERIFY(f.openOnLot(PhotoDay, lot));
        // Calls the step that follows F3 directly, with the lot and the cultivar set above.
        w()->AttachProductPhoto(lot, cultivar);
        const QImage photo = JpegPhoto::Decode(stored(lot, 3));
        // Decoding an empty photo gives a null image of size 0 × 0, which is what both rows
        // without a file expect.
        QCOMPARE(photo.size(), inFolder ? QSize(700, 525) : QSize(0, 0));
        QVERIFY(stored(lot, 1).isEmpty() && stored(lot, 2).isEmpty());
    }

    // A hall worker (4001) in registration mode: typed digits and Enter store the camera's frame as photo 3,
    // reduced; letters do nothing; a second Alt+F gives the worker's own view back.
    void registrationModeStoresTheCameraFrame()
    {
        // A local MJPEG test camera without authentication, listening on a free port that the ini
        // section below points to.
        MjpegServer camera;
        camera.auth = MjpegServer::Auth::None;
        QVERIFY(camera.listen());
        QFile ini(f.appDir.filePath(QStringLiteral("Groviq.ini")));
        QVERIFY(ini.open(QIODevice::Append));
        // The leading newline keeps [CAMERA] on its own line even if the ini file does not end
        // with one.
        ini.write(
            QStringLiteral("\n[CAMERA]\nipaddress=127.0.0.1:%1\nusername=\n").arg(camera.port()).toUtf8());
        ini.close();
        // The lot is made while grower 1001 is still logged on, before the hall worker's log-on.
        const int lot = f.makeLot(PhotoDay);
        QVERIFY(f.logOn(QStringLiteral("4001")));
        QVERIFY(f.openWindow());
        w()->acPhotoRegistration()->trigger();
        QVERIFY(w()->PhotoRegistrationMode);
        QVERIFY(w()->FotoPreview());
        // In registration mode the user id is -1, the grower value that lists every grower's lots.
        QCOMPARE(f.main->User->UserID, -1);
        // Waits up to 10 seconds for the camera's first frame, so Enter below has something to
        // store.
        QTRY_VERIFY_WITH_TIMEOUT(w()->FotoPreview()->stream()->hasFrame(), 10000);
        // Every grower's lots of the day: the grower's new lot is in the hall worker's list.
        w()->dtSellDate()->setDate(PhotoDay);
        TQyxGrid *lots = w()->cxGridSupply();
        const int idColumn = lots->columnIndex(QStringLiteral("splid"));
        bool listed = false;
        for (int row = 0; row < lots->dataRowCount(); ++row)
            listed = listed || lots->displayText(row, idColumn) == QString::number(lot);
        QVERIFY(listed);

        QWidget *grid = w()->cxGridSupply()->view();
        f.modals->warnings.clear();
        // The keys go to the grid's view, where a hall worker types lot numbers. Letters followed
        // by Enter give the invalid-lot warning and leave edPartij at -1.
        QTest::keyClicks(grid, QStringLiteral("ab"));
        QTest::keyClick(grid, Qt::Key_Return);
        QCOMPARE(f.modals->warnings, QStringList{QStringLiteral("\r\nONGELDIG PARTIJ NR!")});
        QCOMPARE(w()->FotoPreview()->edPartij()->text(), QStringLiteral("-1"));

        // Typing the lot's digits and pressing Enter stores the current camera frame as photo 3 of
        // that lot.
        QTest::keyClicks(grid, QString::number(lot));
        QTest::keyClick(grid, Qt::Key_Return);
        const QImage photo = JpegPhoto::Decode(stored(lot, 3));
        QVERIFY(!photo.isNull());
        QVERIFY(photo.width() <= JpegPhoto::MaxWidth);
        // The corner colour must be within 30 per channel of one of the colours the camera sends,
        // which allows for JPEG loss.
        const QColor corner = photo.pixelColor(2, 2);
        QVERIFY2(std::any_of(camera.colours.cbegin(), camera.colours.cend(),
                             [&corner](const QColor &c) {
                                 return qAbs(c.red() - corner.red()) < 30 &&
                                        qAbs(c.green() - corner.green()) < 30 &&
                                        qAbs(c.blue() - corner.blue()) < 30;
                             }),
                 qPrintable(corner.name()));
        QVERIFY(stored(lot, 1).isEmpty());

        // Alt+F in the camera window ends the mode.
        QVERIFY(w()->FotoPreview()->actions().contains(w()->acPhotoRegistration()));
        w()->acPhotoRegistration()->trigger();
        QVERIFY(!w()->PhotoRegistrationMode);
        QVERIFY(!w()->FotoPreview());
        QCOMPARE(f.main->User->UserID, 4001);
    }

    // A grower may not list every lot: the server refuses grower -1 and the window stays on the grower's own.
    void growerCannotEnterRegistrationMode()
    {
        // Logs back on as grower 1001 after the hall worker test, then tries the mode again.
        QVERIFY(f.logOn(QStringLiteral("1001")));
        QVERIFY(f.openWindow());
        w()->acPhotoRegistration()->trigger();
        QVERIFY(!w()->PhotoRegistrationMode);
        QVERIFY(!w()->FotoPreview());
        QCOMPARE(f.main->User->UserID, 1001);
    }

    void anotherGrowersLotIsRefused()
    {
        const int foreign =
            f.value(QStringLiteral("SELECT MIN(splid) FROM tblSupply WHERE splproducerid = 1002")).toInt();
        QVERIFY(foreign > 0);
        // The photo as stored before the attempt, so the refused update can be shown to change
        // nothing.
        const QByteArray before = stored(foreign, 1);
        QVERIFY(
            !f.dm->UpdateSupplyImage(foreign, 1, JpegPhoto::ResizeJpeg(30, jpegOf(filled(50, 50, Qt::red)))));
        QCOMPARE(stored(foreign, 1), before);
        // Loading the other grower's photo also gives nothing.
        QVERIFY(f.dm->LoadSupplyImage(foreign, 1, true).isEmpty());
    }
};

// Generates the test program's main function.
QTEST_MAIN(TestSupplyPhotos)
#include "tst_supplyphotos.moc"
