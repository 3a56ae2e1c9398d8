// Lot photos: up to three JPEG photos per lot (tblSupplyPhotos) read and written for a lot the account may
// act for, and the cultivars' product photos served from the server's photo folder, on their own or attached
// to a lot as its third photo.

#include "access.h"
#include "registration.h"
#include "shared.h"

#include "auction/declare.h"
#include "kit/error.h"
#include "kit/server/server.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <optional>

namespace auction {

namespace {

using namespace auction::declare;

using kit::FieldDefs;
using kit::FieldType;
using kit::Param;
using kit::Params;
using kit::Row;
using kit::server::Context;
using kit::server::Procedure;

// The client scales a lot photo to 700 px at quality 30 and keeps it under this size; the server holds it to
// it.
constexpr qint64 MaxLotPhotoBytes = 100000;
// A side longer than this is no photo of a lot, whatever the header claims.
constexpr int MaxLotPhotoSide = 5000;
// What decoding one lot photo may allocate, in MiB: a 5000 px square at 4 bytes a pixel fits.
constexpr int LotPhotoAllocationMiB = 128;
// A product photo larger than this is not a photo the grid can show; it is left alone.
constexpr qint64 MaxProductPhotoBytes = 8 * 1024 * 1024;

const QStringList ImageColumns{QStringLiteral("pftImage1"), QStringLiteral("pftImage2"),
                               QStringLiteral("pftImage3")};

struct PhotoLot {
    qint64 id = 0;
    qint64 producer = 0;
    QVariant cultivar;
};

// The lot, once it is known to be one the account may act for.
PhotoLot requireLot(const Context &context, qint64 id)
{
    const auto found = context.query(
        QStringLiteral("SELECT splproducerid, splcultivar FROM tblSupply WHERE splid = ?"), {id});
    if (found.rows.isEmpty())
        throw kit::Error(QStringLiteral("Partij %1 bestaat niet").arg(id));
    const Row &r = found.rows.first();
    PhotoLot lot{id, r.at(0).toLongLong(), r.at(1)};
    if (!mayActFor(context, lot.producer))
        throw kit::Error(QStringLiteral("Partij %1 hoort niet bij deze gebruiker").arg(id),
                         kit::Error::Kind::Denied);
    return lot;
}

// Refuses (kit::Error naming the reason) bytes that are not a JPEG photo a lot can carry. The header's size
// is checked before anything is decoded, and decoding is held to an allocation limit besides.
void requireLotPhoto(const QByteArray &bytes)
{
    if (bytes.size() > MaxLotPhotoBytes)
        throw kit::Error(
            QStringLiteral("De foto is %1 bytes; het maximum is %2").arg(bytes.size()).arg(MaxLotPhotoBytes));
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(LotPhotoAllocationMiB);
    if (!reader.canRead())
        throw kit::Error(QStringLiteral("De foto is geen JPEG-bestand"));
    const QSize size = reader.size();
    if (!size.isValid())
        throw kit::Error(QStringLiteral("De foto is geen JPEG-bestand: de kop noemt geen afmetingen"));
    if (size.width() > MaxLotPhotoSide || size.height() > MaxLotPhotoSide)
        throw kit::Error(QStringLiteral("De foto is %1 x %2 beeldpunten; het maximum is %3 x %3")
                             .arg(size.width())
                             .arg(size.height())
                             .arg(MaxLotPhotoSide));
    if (reader.read().isNull())
        throw kit::Error(
            QStringLiteral("De foto is geen leesbaar JPEG-bestand: %1").arg(reader.errorString()));
}

// The bytes of a product photo in the folder; nothing when there is no folder, no such file or it is too
// large. A name that would reach outside the folder is refused.
std::optional<QByteArray> productPhoto(const QString &folder, const QString &name)
{
    if (folder.isEmpty() || name.isEmpty())
        return std::nullopt;
    // A plain file name only: the folder is the one place photos are read from.
    const bool plain = !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
                       name != QLatin1String("..") && name != QLatin1String(".") &&
                       !QDir::isAbsolutePath(name) &&
                       std::none_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x20; });
    if (!plain)
        throw kit::Error(QStringLiteral("Ongeldige naam van een productfoto: %1").arg(name),
                         kit::Error::Kind::Denied);
    const QFileInfo info(QDir(folder).filePath(name));
    // A link in the folder must not lead out of it either.
    const QString inside = QDir(folder).canonicalPath() + QLatin1Char('/');
    if (!info.isFile() || !info.canonicalFilePath().startsWith(inside) || info.size() > MaxProductPhotoBytes)
        return std::nullopt;
    QFile file(info.canonicalFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.read(MaxProductPhotoBytes + 1);
    if (bytes.size() > MaxProductPhotoBytes)
        return std::nullopt;
    return bytes;
}

// A cultivar's photo file name; empty when there is no such cultivar or it has no photo.
QString photoFileOf(const Context &context, const QVariant &cultivar)
{
    bool ok = false;
    const qint64 id = cultivar.toString().trimmed().toLongLong(&ok);
    if (!ok)
        return {};
    const auto photo =
        context.query(QStringLiteral("SELECT cltPhotoFile FROM tblCultivars WHERE cltid = ?"), {id});
    return photo.rows.isEmpty() ? QString() : photo.rows.first().at(0).toString().trimmed();
}

// Lot grids show whether a lot has a photo, so a photo change is a change of its lot as well.
void touchPhotos(Context &context, qint64 lot)
{
    context.touch(QStringLiteral("tblSupply"), {{QStringLiteral("splid"), lot}});
    context.touch(QStringLiteral("tblSupplyPhotos"), {{QStringLiteral("pftSupplyID"), lot}});
}

// Stores one photo of a lot, creating its photo row when it has none; one statement, so two desktops storing
// the first photo of a lot at once both succeed.
void storePhoto(const Context &context, qint64 lot, const QString &column, const QVariant &bytes)
{
    context.query(QStringLiteral("INSERT INTO tblSupplyPhotos (pftSupplyID, %1) VALUES (?, ?) "
                                 "ON CONFLICT (pftSupplyID) DO UPDATE SET %1 = excluded.%1")
                      .arg(column),
                  {lot, bytes});
}

Procedure supplyImages()
{
    Procedure p{QStringLiteral("spGetSupplyImages"),
                {result(), input(QStringLiteral("@SupplyID"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        const PhotoLot lot = requireLot(context, requiredId(params, QStringLiteral("@SupplyID")));
        const FieldDefs fields{integer(QStringLiteral("pftID")), integer(QStringLiteral("pftSupplyID")),
                               blob(QStringLiteral("pftImage1")), blob(QStringLiteral("pftImage2")),
                               blob(QStringLiteral("pftImage3"))};
        return done(params,
                    {fields, kit::server::selectRows(
                                 context.database(),
                                 QStringLiteral("SELECT pftID, pftSupplyID, pftImage1, pftImage2, pftImage3 "
                                                "FROM tblSupplyPhotos WHERE pftSupplyID = ?"),
                                 {lot.id}, fields)});
    };
    return p;
}

Procedure updateSupplyImage()
{
    Procedure p{QStringLiteral("spUpdateSupplyImage"),
                {result(), input(QStringLiteral("@Image"), FieldType::Blob),
                 input(QStringLiteral("@ImageIndex"), FieldType::Integer),
                 input(QStringLiteral("@SupplyID"), FieldType::Integer)},
                {}};
    p.handler = [](Context &context, Params &params) {
        const qint64 index = requiredId(params, QStringLiteral("@ImageIndex"));
        const Param &image = params.byName(QStringLiteral("@Image"));
        if (index < 0 || index > ImageColumns.size())
            throw kit::Error(
                QStringLiteral("Fotonummer %1 bestaat niet: 1 tot en met 3, of 0 voor alle foto's")
                    .arg(index),
                kit::Error::Kind::Syntax);
        if (index == 0 && !image.isNull())
            throw kit::Error(QStringLiteral("Fotonummer 0 verwijdert alle foto's en neemt geen foto aan"),
                             kit::Error::Kind::Syntax);
        const PhotoLot lot = requireLot(context, requiredId(params, QStringLiteral("@SupplyID")));
        if (!image.isNull())
            requireLotPhoto(image.value.toByteArray());
        touchPhotos(context, lot.id);
        const QVariant none(QMetaType(QMetaType::QByteArray));
        if (index == 0)
            context.query(
                QStringLiteral("UPDATE tblSupplyPhotos SET pftImage1 = ?, pftImage2 = ?, pftImage3 = ? "
                               "WHERE pftSupplyID = ?"),
                {none, none, none, lot.id});
        else if (image.isNull())
            context.query(QStringLiteral("UPDATE tblSupplyPhotos SET %1 = ? WHERE pftSupplyID = ?")
                              .arg(ImageColumns.at(index - 1)),
                          {none, lot.id});
        else
            storePhoto(context, lot.id, ImageColumns.at(index - 1), image.value.toByteArray());
        return done(params);
    };
    return p;
}

Procedure cultivarPhoto(const std::shared_ptr<const QString> &folder)
{
    Procedure p{QStringLiteral("spGetCultivarPhoto"),
                {result(), input(QStringLiteral("@CultivarId"), FieldType::Integer)},
                {}};
    p.handler = [folder](Context &context, Params &params) {
        actorOf(context);
        const qint64 cultivar = requiredId(params, QStringLiteral("@CultivarId"));
        const FieldDefs fields{integer(QStringLiteral("cltid")), text(QStringLiteral("cltPhotoFile"), 100),
                               blob(QStringLiteral("Photo"))};
        const QString name = photoFileOf(context, cultivar);
        const std::optional<QByteArray> bytes = productPhoto(*folder, name);
        if (!bytes)
            return done(params, {fields, {}});
        return done(params, {fields, {Row{cultivar, name, *bytes}}});
    };
    return p;
}

Procedure loadImagesFromLocalFolder(const std::shared_ptr<const QString> &folder)
{
    Procedure p{QStringLiteral("spLoadImagesFromLocalFolder"),
                {result(), input(QStringLiteral("@SupplyID"), FieldType::Integer)},
                {}};
    p.handler = [folder](Context &context, Params &params) {
        const PhotoLot lot = requireLot(context, requiredId(params, QStringLiteral("@SupplyID")));
        const QString name = photoFileOf(context, lot.cultivar);
        const std::optional<QByteArray> bytes = productPhoto(*folder, name);
        if (!bytes)
            return done(params);
        touchPhotos(context, lot.id);
        storePhoto(context, lot.id, ImageColumns.at(2), *bytes);
        return done(params);
    };
    return p;
}

} // namespace

void registerPhotos(kit::server::Server &server, const std::shared_ptr<const QString> &photoFolder)
{
    for (Procedure p : {supplyImages(), updateSupplyImage(), cultivarPhoto(photoFolder),
                        loadImagesFromLocalFolder(photoFolder)})
        server.addProcedure(std::move(p));
}

} // namespace auction
