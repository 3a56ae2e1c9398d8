// Lot photos and product photos, called by real kit clients on a real kvz-server with the demo auction and a
// product photo folder of the test's own.

#include "kvzserverprocess.h"
#include "procedurecall.h"

#include "auction/database.h"
#include "kit/clientdataset.h"
#include "kit/clientsocket.h"
#include "kit/error.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

using auction::Database;
using kit::ClientDataSet;

namespace {

using Answer = ProcedureAnswer;

// Tests the photo procedures on a running server: up to three photos per lot, who may store and
// read them, which uploads are refused, product photos read from a folder given to the server, and
// the FotoGrootte column of the grower's lot grid. The free functions build JPEG and PNG bytes in
// memory, some made to be refused. initTestCase makes a temporary folder, starts the server with
// it as --photo-folder and picks a cultivar with a photo file, which newLot gives every lot it
// inserts. LotPhotoCap is the byte count an oversize refusal must name.
const QString LotPhotoCap = QStringLiteral("100000");

// A real JPEG of the given size; `seed` varies its pixels so that two photos differ.
QByteArray jpeg(int width, int height, int seed = 0, int quality = 30)
{
    // Each channel mixes x, y and seed, so seeds 1, 2 and 3 give different bytes, as lotPhotos
    // checks; the low default quality keeps the bytes small.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgb((x * 7 + seed * 40) % 256, (y * 5 + seed * 90) % 256, (x * y + seed) % 256));
    QByteArray bytes;
    // Encodes into memory through a buffer over the byte array.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", quality);
    return bytes;
}

// A JPEG larger than the cap: noise does not compress.
QByteArray jpegOverCap()
{
    // Noise at quality 100, from a fixed seed, so each run yields the same bytes; refusedPhotos
    // checks they exceed the cap.
    QImage image(400, 400, QImage::Format_RGB32);
    quint32 state = 12345;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            // A linear congruential step; the upper 24 bits become the pixel's colour.
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y, state >> 8);
        }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 100);
    return bytes;
}

// A small JPEG whose frame header claims 60000 x 60000 pixels.
QByteArray jpegClaiming60000()
{
    QByteArray bytes = jpeg(16, 16);
    // The baseline start-of-frame marker; without it an empty array is returned, which the tests
    // check for.
    const int frame = bytes.indexOf(QByteArray("\xff\xc0", 2));
    if (frame < 0)
        return {};
    // Marker, length (2), precision (1), then height and width (2 each, big-endian).
    for (int at : {frame + 5, frame + 7}) {
        // 0xEA60 is 60000, written big-endian over the height at frame + 5 and the width at frame
        // + 7.
        bytes[at] = char(0xea);
        bytes[at + 1] = char(0x60);
    }
    return bytes;
}

// A valid image that is not a JPEG.
QByteArray png()
{
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A null QVariant that still carries the QByteArray type; storePhoto sends it to remove a photo.
const QVariant NoImage = QVariant(QMetaType(QMetaType::QByteArray));

} // namespace

// Slots run in declaration order; each _data slot feeds rows to the test slot of the same name.
class TestPhotoProcedures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void lotPhotos();
    void lotPhotoAccess_data();
    void lotPhotoAccess();
    void refusedPhotos_data();
    void refusedPhotos();
    void claimedSizeNotAllocated();
    void productPhoto_data();
    void productPhoto();
    void productPhotoOnLot();
    void everyGrower_data();
    void everyGrower();

private:
    kit::ClientSocket &client(const QString &user) { return m_clients(user); }
    // open is passed to callProcedure unchanged.
    Answer call(const QString &user, const QString &procedure, const QVariantMap &params, bool open = true);
    Answer storePhoto(const QString &user, qint64 lot, int index, const QVariant &bytes);
    QVariantMap photosOf(const QString &user, qint64 lot);
    // FotoGrootte of the lot as the grower's lot grid shows it.
    int fotoGrootte(qint64 lot);
    QVariant scalar(const QString &sql, const QVariantList &values = {}) const
    {
        return m_db->scalar(sql, values);
    }
    qint64 newLot(qint64 producer, int sellsInDays = 3);

    // Declared before the server, so the folder is removed only after the server is gone.
    QTemporaryDir m_root;
    QString m_photoFolder;
    KvzServerProcess m_server;
    std::optional<Database> m_db;
    LoggedOnSockets m_clients{m_server, QStringLiteral("tst_photoprocedures")};
    // Lowest cultivar with a photo file; every newLot lot gets it.
    qint64 m_cultivar = 0;
};

void TestPhotoProcedures::initTestCase()
{
    QVERIFY(m_root.isValid());
    m_photoFolder = m_root.filePath(QStringLiteral("productfotos"));
    QVERIFY(QDir().mkpath(m_photoFolder));
    // The folder must exist before the server is given it.
    QVERIFY2(m_server.start({QStringLiteral("--photo-folder"), m_photoFolder}),
             qPrintable(m_server.errorString()));
    m_db.emplace(Database::open(m_server.databaseUrl()));
    m_cultivar = scalar(QStringLiteral("SELECT MIN(cltid) FROM tblCultivars WHERE cltPhotoFile IS NOT NULL"))
                     .toLongLong();
    QVERIFY(m_cultivar > 0);
}

void TestPhotoProcedures::cleanupTestCase()
{
    m_clients.clear();
    m_db.reset();
    m_server.stop();
}

Answer TestPhotoProcedures::call(const QString &user, const QString &procedure, const QVariantMap &params,
                                 bool open)
{
    return callProcedure(client(user), procedure, params, open);
}

Answer TestPhotoProcedures::storePhoto(const QString &user, qint64 lot, int index, const QVariant &bytes)
{
    // Index 1 to 3 picks a photo; with NoImage, index 0 removes all three.
    return call(user, QStringLiteral("spUpdateSupplyImage"),
                {{QStringLiteral("@Image"), bytes},
                 {QStringLiteral("@ImageIndex"), index},
                 {QStringLiteral("@SupplyID"), lot}},
                false);
}

QVariantMap TestPhotoProcedures::photosOf(const QString &user, qint64 lot)
{
    const Answer answer =
        call(user, QStringLiteral("spGetSupplyImages"), {{QStringLiteral("@SupplyID"), lot}});
    // Any extra row is only reported; the first row is used.
    if (answer.rows.size() > 1)
        qWarning("spGetSupplyImages: %lld rows for one lot", qint64(answer.rows.size()));
    // With no row this returns an empty map, which lotPhotos reads as no photos.
    return answer.rows.value(0);
}

int TestPhotoProcedures::fotoGrootte(qint64 lot)
{
    // The grid is opened as the lot's own grower, filtered by that grower's id.
    const qint64 producer =
        scalar(QStringLiteral("SELECT splproducerid FROM tblSupply WHERE splid = ?"), {lot}).toLongLong();
    ClientDataSet lots;
    lots.setSocket(&client(QString::number(producer)));
    lots.setKind(ClientDataSet::Kind::Provider);
    lots.setName(QStringLiteral("tblSupplyFilteredKweker"));
    lots.params().set(QStringLiteral("producerid"), producer);
    lots.open();
    // -1 tells a lot missing from the grid apart from a FotoGrootte of 0.
    if (!lots.locate(QStringLiteral("splid"), lot))
        return -1;
    return lots.fieldByName(QStringLiteral("FotoGrootte")).value().toInt();
}

qint64 TestPhotoProcedures::newLot(qint64 producer, int sellsInDays)
{
    // Inserted straight into the table as not sent, selling at 08:00 sellsInDays from today; the
    // cultivar id goes in as text, as in productPhotoOnLot.
    QSqlQuery q = m_db->exec(
        QStringLiteral(
            "INSERT INTO tblSupply (splproducerid, splboxes, splboxcontent, spltotalamount, splRest, "
            "splcultivar, splauction, splsendtokvz, splselldate) VALUES (?, 12, 250, 3030, 30, ?, 1, 0, ?) "
            "RETURNING splid"),
        {producer, QString::number(m_cultivar),
         m_db->dateTimeValue(QDateTime(QDate::currentDate().addDays(sellsInDays), QTime(8, 0)))});
    // Steps onto the single row RETURNING gives.
    q.next();
    return q.value(0).toLongLong();
}

void TestPhotoProcedures::lotPhotos()
{
    const qint64 lot = newLot(1001);
    const QString grower = QStringLiteral("1001");
    // Three different sizes and seeds, so each replacement is visible.
    const QByteArray first = jpeg(700, 525, 1), second = jpeg(300, 400, 2), third = jpeg(64, 48, 3);
    QVERIFY(first != second && second != third);
    QVERIFY(photosOf(grower, lot).isEmpty());
    // FotoGrootte is 0 for a lot without photos and 1 with one or two, as the checks below show.
    QCOMPARE(fotoGrootte(lot), 0);

    storePhoto(grower, lot, 1, first);
    storePhoto(grower, lot, 3, second);
    QVariantMap photos = photosOf(grower, lot);
    QCOMPARE(photos.value(QStringLiteral("pftsupplyid")).toLongLong(), lot);
    QVERIFY(photos.value(QStringLiteral("pftid")).toLongLong() > 0);
    QCOMPARE(photos.value(QStringLiteral("pftimage1")).toByteArray(), first);
    QVERIFY(photos.value(QStringLiteral("pftimage2")).isNull());
    QCOMPARE(photos.value(QStringLiteral("pftimage3")).toByteArray(), second);
    QCOMPARE(fotoGrootte(lot), 1);

    // Replacing keeps the one row of the lot.
    const qint64 row = photos.value(QStringLiteral("pftid")).toLongLong();
    storePhoto(grower, lot, 1, third);
    photos = photosOf(grower, lot);
    QCOMPARE(photos.value(QStringLiteral("pftid")).toLongLong(), row);
    QCOMPARE(photos.value(QStringLiteral("pftimage1")).toByteArray(), third);
    QCOMPARE(
        scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupplyPhotos WHERE pftSupplyID = ?"), {lot}).toInt(),
        1);

    // Removing one leaves the others; the lot still has a photo.
    storePhoto(grower, lot, 1, NoImage);
    // Photo 1 removed, photo 3 left, so FotoGrootte stays 1.
    photos = photosOf(grower, lot);
    QVERIFY(photos.value(QStringLiteral("pftimage1")).isNull());
    QCOMPARE(photos.value(QStringLiteral("pftimage3")).toByteArray(), second);
    QCOMPARE(fotoGrootte(lot), 1);

    storePhoto(grower, lot, 2, first);
    QCOMPARE(photosOf(grower, lot).value(QStringLiteral("pftimage2")).toByteArray(), first);
    // Index 0 with NoImage clears every photo, and FotoGrootte drops to 0.
    storePhoto(grower, lot, 0, NoImage);
    photos = photosOf(grower, lot);
    for (const char *column : {"pftimage1", "pftimage2", "pftimage3"})
        QVERIFY2(photos.value(QLatin1String(column)).isNull(), column);
    QCOMPARE(fotoGrootte(lot), 0);

    // Removing from a lot without photos is no error and makes no row.
    const qint64 bare = newLot(1001);
    storePhoto(grower, bare, 2, NoImage);
    storePhoto(grower, bare, 0, NoImage);
    QVERIFY(photosOf(grower, bare).isEmpty());
}

void TestPhotoProcedures::lotPhotoAccess_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<qint64>("owner");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("grower, own lot") << QStringLiteral("1001") << qint64(1001) << true;
    QTest::newRow("grower, another grower's lot") << QStringLiteral("1001") << qint64(1002) << false;
    QTest::newRow("agent for the grower") << QStringLiteral("3001") << qint64(1002) << true;
    QTest::newRow("buyer") << QStringLiteral("2001") << qint64(1001) << false;
    QTest::newRow("logistics") << QStringLiteral("4001") << qint64(1001) << true;
    QTest::newRow("auctioneer") << QStringLiteral("5001") << qint64(1002) << true;
}

void TestPhotoProcedures::lotPhotoAccess()
{
    QFETCH(QString, user);
    QFETCH(qint64, owner);
    QFETCH(bool, allowed);
    const qint64 lot = newLot(owner);
    const QByteArray stored = jpeg(80, 60, 4);
    // Stored directly as photo 2, so a reader has something to see.
    m_db->exec(QStringLiteral("INSERT INTO tblSupplyPhotos (pftSupplyID, pftImage2) VALUES (?, ?)"),
               {lot, stored});
    const QByteArray photo = jpeg(120, 90, 5);
    const QString imageSql = QStringLiteral("SELECT pftImage1 FROM tblSupplyPhotos WHERE pftSupplyID = ?");

    if (allowed) {
        // An allowed user reads photo 2 and then writes photo 1, read back straight from the
        // table.
        QCOMPARE(photosOf(user, lot).value(QStringLiteral("pftimage2")).toByteArray(), stored);
        storePhoto(user, lot, 1, photo);
        QCOMPARE(scalar(imageSql, {lot}).toByteArray(), photo);
        return;
    }
    // Reading and writing are each refused as Denied, with a message naming the lot.
    for (bool reading : {true, false}) {
        try {
            if (reading)
                photosOf(user, lot);
            else
                storePhoto(user, lot, 1, photo);
            QFAIL(reading ? "photos of a foreign lot read" : "photo stored on a foreign lot");
        } catch (const kit::Error &error) {
            QCOMPARE(error.kind(), kit::Error::Kind::Denied);
            QVERIFY2(error.message().contains(QString::number(lot)), qPrintable(error.message()));
        }
    }
    // Removing one photo or all is refused too, with any kit::Error.
    for (int index : {0, 1})
        QVERIFY_THROWS_EXCEPTION(kit::Error, storePhoto(user, lot, index, NoImage));
    // Nothing was written: photo 1 is still empty and photo 2 unchanged.
    QVERIFY(scalar(imageSql, {lot}).isNull());
    QCOMPARE(scalar(QStringLiteral("SELECT pftImage2 FROM tblSupplyPhotos WHERE pftSupplyID = ?"), {lot})
                 .toByteArray(),
             stored);
}

void TestPhotoProcedures::refusedPhotos_data()
{
    QTest::addColumn<QVariant>("bytes");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("refusal");
    // Each row gives the bytes, the index and the words the refusal must contain.
    const QByteArray small = jpeg(70, 50);
    QTest::newRow("text") << QVariant(QByteArray("not a photo at all")) << 1 << QStringLiteral("geen JPEG");
    QTest::newRow("PNG") << QVariant(png()) << 2 << QStringLiteral("geen JPEG");
    // The first four bytes of a real JPEG.
    QTest::newRow("JPEG start only") << QVariant(small.left(4)) << 1 << QStringLiteral("JPEG");
    QTest::newRow("over the cap") << QVariant(jpegOverCap()) << 1 << LotPhotoCap;
    QTest::newRow("header of 60000 x 60000")
        << QVariant(jpegClaiming60000()) << 3 << QStringLiteral("60000 x 60000");
    QTest::newRow("index 4") << QVariant(small) << 4 << QStringLiteral("Fotonummer 4");
    QTest::newRow("index -1") << QVariant(small) << -1 << QStringLiteral("Fotonummer -1");
    // Index 0 only removes, so a photo with it is refused.
    QTest::newRow("index 0 with a photo") << QVariant(small) << 0 << QStringLiteral("Fotonummer 0");
}

void TestPhotoProcedures::refusedPhotos()
{
    QFETCH(QVariant, bytes);
    QFETCH(int, index);
    QFETCH(QString, refusal);
    // Guards against jpegClaiming60000 having found no frame marker.
    QVERIFY(!bytes.toByteArray().isEmpty());
    if (refusal == LotPhotoCap)
        QVERIFY(bytes.toByteArray().size() > LotPhotoCap.toInt());
    const qint64 lot = newLot(1001);
    try {
        storePhoto(QStringLiteral("1001"), lot, index, bytes);
        QFAIL("photo stored");
    } catch (const kit::Error &error) {
        QVERIFY2(error.message().contains(refusal), qPrintable(error.message()));
    }
    // A refused photo must not leave a row behind.
    QCOMPARE(
        scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupplyPhotos WHERE pftSupplyID = ?"), {lot}).toInt(),
        0);
}

void TestPhotoProcedures::claimedSizeNotAllocated()
{
    const QByteArray claim = jpegClaiming60000();
    QVERIFY(!claim.isEmpty());
    const qint64 lot = newLot(1001);
    // Warm up the session and the JPEG decoder, so the peak below is the refusal's alone.
    storePhoto(QStringLiteral("1001"), lot, 1, jpeg(700, 525));
    m_server.resetPeak();
    // VmHWM is the process's peak resident memory in KiB, read after the reset.
    const qint64 before = m_server.statusKiB("VmHWM");
    QVERIFY(before > 0);
    QVERIFY_THROWS_EXCEPTION(kit::Error, storePhoto(QStringLiteral("1001"), lot, 1, claim));
    const qint64 grown = m_server.statusKiB("VmHWM") - before;
    // A 60000 x 60000 image at 4 bytes a pixel would need about 14.4 GB; growth under 64 MiB shows
    // the server refused it without decoding it.
    QVERIFY2(grown < 64 * 1024, qPrintable(QStringLiteral("the server's peak grew by %1 KiB").arg(grown)));
}

void TestPhotoProcedures::productPhoto_data()
{
    QTest::addColumn<QString>("fileName"); // the cultivar's cltPhotoFile
    QTest::addColumn<bool>("inFolder");    // a file of that name is written into the folder
    QTest::addColumn<QString>("refusal");  // empty: answered
    QTest::newRow("photo in the folder") << QStringLiteral("tulp.jpg") << true << QString();
    QTest::newRow("no such file") << QStringLiteral("absent.jpg") << false << QString();
    QTest::newRow("no photo file") << QString() << false << QString();
    QTest::newRow("parent folder") << QStringLiteral("../outside.jpg") << false
                                   << QStringLiteral("Ongeldige naam");
    QTest::newRow("parent itself") << QStringLiteral("..") << false << QStringLiteral("Ongeldige naam");
    QTest::newRow("absolute path") << QStringLiteral("/etc/hostname") << false
                                   << QStringLiteral("Ongeldige naam");
    QTest::newRow("sub folder") << QStringLiteral("sub/inner.jpg") << false
                                << QStringLiteral("Ongeldige naam");
    QTest::newRow("backslash") << QStringLiteral("..\\outside.jpg") << false
                               << QStringLiteral("Ongeldige naam");
    // A link in the folder pointing outside: the name is accepted but no photo is returned.
    QTest::newRow("link out of the folder") << QStringLiteral("link.jpg") << false << QString();
}

void TestPhotoProcedures::productPhoto()
{
    QFETCH(QString, fileName);
    QFETCH(bool, inFolder);
    QFETCH(QString, refusal);
    const QByteArray bytes = jpeg(90, 60, 6);
    // Files just outside the folder, which no name may reach.
    for (const QString &path : {m_root.filePath(QStringLiteral("outside.jpg")),
                                m_root.filePath(QStringLiteral("productfotos/sub/inner.jpg"))}) {
        QDir().mkpath(QFileInfo(path).path());
        QFile outside(path);
        QVERIFY(outside.open(QIODevice::WriteOnly));
        outside.write(bytes);
    }
    // QFile::link fails on an existing name, so the link is removed before it is made again for
    // each row.
    QFile::remove(QDir(m_photoFolder).filePath(QStringLiteral("link.jpg")));
    QVERIFY(QFile::link(m_root.filePath(QStringLiteral("outside.jpg")),
                        QDir(m_photoFolder).filePath(QStringLiteral("link.jpg"))));
    if (inFolder) {
        QFile file(QDir(m_photoFolder).filePath(fileName));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The highest cultivar id gets this row's name; an empty name becomes a typed null string, so
    // the column is NULL.
    const qint64 cultivar = scalar(QStringLiteral("SELECT MAX(cltid) FROM tblCultivars")).toLongLong();
    m_db->exec(QStringLiteral("UPDATE tblCultivars SET cltPhotoFile = ? WHERE cltid = ?"),
               {fileName.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(fileName), cultivar});

    // Asked as buyer 2001: an answer must come for a name that is not refused, with one row only
    // when the file is there.
    try {
        const Answer answer = call(QStringLiteral("2001"), QStringLiteral("spGetCultivarPhoto"),
                                   {{QStringLiteral("@CultivarId"), cultivar}});
        QVERIFY2(refusal.isEmpty(), "a name that leaves the folder was answered");
        QCOMPARE(answer.rows.size(), inFolder ? 1 : 0);
        if (inFolder) {
            QCOMPARE(answer.rows.first().value(QStringLiteral("cltid")).toLongLong(), cultivar);
            QCOMPARE(answer.rows.first().value(QStringLiteral("photo")).toByteArray(), bytes);
        }
    } catch (const kit::Error &error) {
        // A refusal must be expected and must contain the expected words.
        QVERIFY2(!refusal.isEmpty() && error.message().contains(refusal), qPrintable(error.message()));
    }
}

void TestPhotoProcedures::productPhotoOnLot()
{
    const QString fileName = QStringLiteral("narcis.jpg");
    const QByteArray bytes = jpeg(100, 75, 7);
    QFile file(QDir(m_photoFolder).filePath(fileName));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closed so the bytes reach the disk before the server reads the file.
    file.close();
    m_db->exec(QStringLiteral("UPDATE tblCultivars SET cltPhotoFile = ? WHERE cltid = ?"),
               {fileName, m_cultivar});
    const QString photoSql = QStringLiteral("SELECT pftImage3 FROM tblSupplyPhotos WHERE pftSupplyID = ?");

    // The product photo goes in as photo 3, next to the grower's own.
    const qint64 lot = newLot(1001);
    const QByteArray own = jpeg(50, 50, 8);
    // The grower's own photo 1 must survive the load.
    storePhoto(QStringLiteral("1001"), lot, 1, own);
    call(QStringLiteral("1001"), QStringLiteral("spLoadImagesFromLocalFolder"),
         {{QStringLiteral("@SupplyID"), lot}}, false);
    // The file's bytes land as photo 3, and FotoGrootte is 1.
    QCOMPARE(scalar(photoSql, {lot}).toByteArray(), bytes);
    QCOMPARE(scalar(QStringLiteral("SELECT pftImage1 FROM tblSupplyPhotos WHERE pftSupplyID = ?"), {lot})
                 .toByteArray(),
             own);
    QCOMPARE(fotoGrootte(lot), 1);

    // A cultivar without a photo file attaches nothing; another grower's lot is refused.
    const qint64 without = newLot(1001);
    // The cultivar is switched to one with no photo file; the load then makes no row.
    m_db->exec(
        QStringLiteral("UPDATE tblSupply SET splcultivar = ? WHERE splid = ?"),
        {scalar(QStringLiteral("SELECT MIN(cltid) FROM tblCultivars WHERE cltPhotoFile IS NULL")).toString(),
         without});
    call(QStringLiteral("1001"), QStringLiteral("spLoadImagesFromLocalFolder"),
         {{QStringLiteral("@SupplyID"), without}}, false);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupplyPhotos WHERE pftSupplyID = ?"), {without})
                 .toInt(),
             0);
    // Loading onto a lot of grower 1002 as grower 1001 throws and makes no row.
    const qint64 foreign = newLot(1002);
    QVERIFY_THROWS_EXCEPTION(kit::Error,
                             call(QStringLiteral("1001"), QStringLiteral("spLoadImagesFromLocalFolder"),
                                  {{QStringLiteral("@SupplyID"), foreign}}, false));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupplyPhotos WHERE pftSupplyID = ?"), {foreign})
                 .toInt(),
             0);
}

void TestPhotoProcedures::everyGrower_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("allowed");
    // Only logistics and the auctioneer may open every grower's lots.
    QTest::newRow("logistics") << QStringLiteral("4001") << true;
    QTest::newRow("auctioneer") << QStringLiteral("5001") << true;
    QTest::newRow("grower") << QStringLiteral("1001") << false;
    QTest::newRow("agent of two growers") << QStringLiteral("3001") << false;
    QTest::newRow("buyer") << QStringLiteral("2001") << false;
}

void TestPhotoProcedures::everyGrower()
{
    QFETCH(QString, user);
    QFETCH(bool, allowed);
    // Lots selling today, in five days and yesterday; the later one is marked sent and active.
    const qint64 today = newLot(1001, 0), later = newLot(1002, 5), yesterday = newLot(1002, -1);
    m_db->exec(QStringLiteral("UPDATE tblSupply SET splsendtokvz = 1, splstatus = 1 WHERE splid = ?"),
               {later});

    ClientDataSet lots;
    lots.setSocket(&client(user));
    lots.setKind(ClientDataSet::Kind::Provider);
    lots.setName(QStringLiteral("tblSupplyFilteredKweker"));
    // producerid -1 asks for every grower's lots; anyone else is refused as Denied when the grid
    // opens.
    lots.params().set(QStringLiteral("producerid"), -1);
    if (!allowed) {
        try {
            lots.open();
            QFAIL("every grower's lots opened");
        } catch (const kit::Error &error) {
            QCOMPARE(error.kind(), kit::Error::Kind::Denied);
        }
        return;
    }
    lots.open();
    QSet<qint64> shown;
    for (lots.first(); !lots.eof(); lots.next())
        shown.insert(lots.fieldByName(QStringLiteral("splid")).value().toLongLong());
    QVERIFY(shown.contains(today));
    QVERIFY(shown.contains(later));
    QVERIFY(!shown.contains(yesterday));
    const QString fromToday = m_db->dateTimeValue(QDate::currentDate().startOfDay()).toString();
    // Every lot selling from today's midnight on shows, in the date form dateTimeValue gives the
    // database.
    QCOMPARE(
        shown.size(),
        scalar(QStringLiteral("SELECT COUNT(*) FROM tblSupply WHERE splselldate >= ?"), {fromToday}).toInt());

    // A photo the grower stores on today's lot reaches the open lots; a change of yesterday's lot does not.
    const int count = lots.recordCount();
    storePhoto(QStringLiteral("1001"), today, 1, jpeg(60, 40, 10));
    QVERIFY(lots.locate(QStringLiteral("splid"), today));
    // The open grid gets the grower's change without reopening; QTRY processes events for up to
    // 20000 ms until FotoGrootte turns 1.
    QTRY_COMPARE_WITH_TIMEOUT(lots.fieldByName(QStringLiteral("FotoGrootte")).value().toInt(), 1, 20000);
    // A change to yesterday's lot must not add a row to the grid.
    storePhoto(QStringLiteral("1002"), yesterday, 1, jpeg(60, 40, 11));
    // A round trip after the broadcast went out: whatever the staff session was sent has arrived.
    photosOf(user, today);
    QCoreApplication::processEvents();
    // The grid still has the same rows and no row for yesterday's lot.
    QCOMPARE(lots.recordCount(), count);
    QVERIFY(!lots.locate(QStringLiteral("splid"), yesterday));

    const QByteArray photo = jpeg(200, 150, 9);
    // Staff store a photo on another grower's lot, read it back, and see FotoGrootte follow in
    // their grid.
    storePhoto(user, later, 2, photo);
    QCOMPARE(photosOf(user, later).value(QStringLiteral("pftimage2")).toByteArray(), photo);
    QVERIFY(lots.locate(QStringLiteral("splid"), later));
    QTRY_COMPARE_WITH_TIMEOUT(lots.fieldByName(QStringLiteral("FotoGrootte")).value().toInt(), 1, 20000);
}

// Runs the slots under a QCoreApplication.
QTEST_GUILESS_MAIN(TestPhotoProcedures)
#include "tst_photoprocedures.moc"
