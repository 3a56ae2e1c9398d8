/*
 * Reads a camera's MJPEG stream over HTTP and turns its parts into decoded frames. start() issues
 * one uncached GET on this object's own network manager; metaDataChanged checks status and
 * Content-Type once and primes the multipart reader with the boundary, readyRead feeds bytes to
 * the reader, parse() hands every complete part to takeFrame(), and finished maps the reply's
 * outcome to an error code. Each failure that ends the stream goes through fail(), which stops
 * before emitting, so isRunning() is false inside that error's slot; bad frames are reported
 * without stopping. A null m_reply tells every handler the stream is no longer current.
 */
#include "platform/mjpegstream.h"

#include <QAuthenticator>
#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace {

// A camera that sends nothing for this long counts as gone.
constexpr int TransferTimeoutMs = 15000;
// What Qt may hold for us between two reads.
constexpr qint64 ReadBufferSize = 1024 * 1024;

} // namespace

// The manager is a child of this object; its authentication requests for any reply arrive at
// onAuthentication, which ignores all but the current one.
TMjpegStream::TMjpegStream(QObject *parent) : QObject(parent), m_manager(new QNetworkAccessManager(this))
{
    connect(m_manager, &QNetworkAccessManager::authenticationRequired, this, &TMjpegStream::onAuthentication);
}

TMjpegStream::~TMjpegStream()
{
    stop();
}

void TMjpegStream::start(const QUrl &url, const QString &user, const QString &password)
{
    stop();
    m_url = url;
    // Explicit credentials win; empty ones fall back to the URL's user info, which is then
    // stripped so the request carries no password in its address.
    m_user = user.isEmpty() ? url.userName() : user;
    m_password = password.isEmpty() ? url.password() : password;
    m_url.setUserInfo(QString());
    m_authAnswers = 0;
    m_denied = false;
    m_checkedHeader = false;
    m_lastBadFrame = false;
    // The reader holds no real boundary yet; onReadyRead() appends nothing until onMetaData()
    // resets it with the one from the header.
    m_reader.reset(QByteArray());
    // Credentials of an earlier start must not answer for this one.
    m_manager->clearAccessCache();

    QNetworkRequest request(m_url);
    // The reply is aborted when no bytes arrive for that long, which onFinished() sees as
    // OperationCanceledError.
    request.setTransferTimeout(TransferTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_reply = m_manager->get(request);
    // Qt's internal buffer is capped, so a camera sending faster than the loop reads is held back
    // instead of buffered without bound.
    m_reply->setReadBufferSize(ReadBufferSize);
    connect(m_reply, &QNetworkReply::metaDataChanged, this, &TMjpegStream::onMetaData);
    connect(m_reply, &QNetworkReply::readyRead, this, &TMjpegStream::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &TMjpegStream::onFinished);
}

void TMjpegStream::stop()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    // Disconnecting first keeps abort() from reaching onFinished(), so stopping never reports an
    // error; deleteLater because this may run inside one of the reply's own signals.
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    m_reader.reset(QByteArray());
}

QByteArray TMjpegStream::boundaryOf(const QByteArray &contentType)
{
    const QList<QByteArray> parameters = contentType.split(';');
    // Index 0 is the media type itself, so only the parameters after it are searched; for example
    // multipart/x-mixed-replace; boundary="frame" gives frame.
    for (qsizetype i = 1; i < parameters.size(); ++i) {
        const QByteArray parameter = parameters.at(i).trimmed();
        const qsizetype equals = parameter.indexOf('=');
        if (equals < 0 || parameter.left(equals).trimmed().toLower() != "boundary")
            continue;
        QByteArray value = parameter.mid(equals + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QImage TMjpegStream::decodeJpeg(const QByteArray &jpeg)
{
    // A part that does not open with the JPEG start-of-image marker is rejected without calling
    // the decoder.
    if (!jpeg.startsWith("\xFF\xD8"))
        return {};
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
    // QImageReader refuses an image whose decoded size exceeds the limit, giving a null image
    // instead of a large allocation.
    reader.setAllocationLimit(DecodeLimitMb);
    return reader.read();
}

void TMjpegStream::onAuthentication(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (reply != m_reply)
        return;
    // Left unanswered, the request ends with AuthenticationRequiredError.
    if (m_authAnswers == 0 && (!m_user.isEmpty() || !m_password.isEmpty())) {
        ++m_authAnswers;
        authenticator->setUser(m_user);
        authenticator->setPassword(m_password);
        return;
    }
    m_denied = true;
}

void TMjpegStream::onMetaData()
{
    if (!m_reply || m_checkedHeader)
        return;
    const int status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Refusals and other failures are reported when the reply ends.
    if (status != 200)
        return;
    m_checkedHeader = true;
    const QByteArray contentType = m_reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    const QByteArray boundary = boundaryOf(contentType);
    // Both a multipart type and a boundary are needed; the Content-Type is cut to 200 bytes before
    // it goes into the message.
    if (!contentType.toLower().startsWith("multipart/") || boundary.isEmpty()) {
        fail(NotAStream, QStringLiteral("GEEN MJPEG STREAM VAN DE CAMERA (Content-Type: %1)")
                             .arg(QString::fromLatin1(contentType.left(200))));
        return;
    }
    m_reader.reset(boundary);
}

void TMjpegStream::onReadyRead()
{
    if (!m_reply)
        return;
    if (!m_checkedHeader) {
        // Bytes can arrive before the header was checked; checking here keeps them out of a reader
        // without a boundary, and the recheck covers onMetaData() having failed and cleared
        // m_reply.
        onMetaData();
        if (!m_reply || !m_checkedHeader)
            return;
    }
    m_reader.append(m_reply->readAll());
    parse();
}

void TMjpegStream::onFinished()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    const QNetworkReply::NetworkError code = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // Besides a camera that asked twice, the status check catches a 401 that did not end as
    // AuthenticationRequiredError.
    if (m_denied || code == QNetworkReply::AuthenticationRequiredError || status == 401) {
        fail(AccessDenied,
             QStringLiteral("TOEGANG GEWEIGERD: gebruikersnaam of wachtwoord van de camera onjuist (%1)")
                 .arg(m_url.toDisplayString()));
    } else if (code == QNetworkReply::OperationCanceledError) {
        // Only the transfer timeout cancels: stop() disconnects before it aborts.
        fail(NetworkError, QStringLiteral("CAMERA ANTWOORDT NIET (%1)").arg(m_url.toDisplayString()));
    } else if (code != QNetworkReply::NoError) {
        fail(NetworkError, QStringLiteral("GEEN VERBINDING MET DE CAMERA: ") + reply->errorString());
    } else {
        // An MJPEG stream is not meant to end, so a reply that finishes without error is still
        // reported as a network failure.
        fail(NetworkError, QStringLiteral("CAMERA STREAM BEEINDIGD (%1)").arg(m_url.toDisplayString()));
    }
}

void TMjpegStream::parse()
{
    QByteArray part;
    // A slot of frameReceived may stop the stream.
    while (m_reply) {
        // Each Ready hands one part to takeFrame() and the loop asks again, so one readyRead can
        // yield several frames.
        switch (m_reader.next(part)) {
        case TMultipartReader::Status::NeedMore:
            return;
        case TMultipartReader::Status::Broken:
            fail(BrokenStream, m_reader.errorText());
            return;
        case TMultipartReader::Status::Ready:
            takeFrame(part);
            break;
        }
    }
}

void TMjpegStream::takeFrame(const QByteArray &jpeg)
{
    // An empty part, such as one with Content-Length 0, is skipped without counting as a bad
    // frame.
    if (jpeg.isEmpty())
        return;
    const QImage image = decodeJpeg(jpeg);
    if (image.isNull()) {
        // Once per run of bad frames, not at the camera's frame rate.
        if (!m_lastBadFrame) {
            m_lastBadFrame = true;
            emit error(BadFrame, QStringLiteral("ONGELDIG CAMERA BEELD (%1 bytes)").arg(jpeg.size()));
        }
        return;
    }
    // A good frame rearms the bad-frame report for the next run of bad ones.
    m_lastBadFrame = false;
    m_lastJpeg = jpeg;
    m_lastImage = image;
    ++m_frameCount;
    emit frameReceived(image);
}

void TMjpegStream::fail(int code, const QString &text)
{
    const QString shown = clean(text);
    // Stopping before emitting means a slot that restarts the stream from the error signal is not
    // undone by a later stop().
    stop();
    emit error(code, shown);
}

QString TMjpegStream::clean(QString text) const
{
    if (!m_password.isEmpty()) {
        // Both the plain and the percent-encoded form are replaced, since a network error text may
        // quote the address in encoded form.
        text.replace(m_password, QStringLiteral("***"));
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_password)), QStringLiteral("***"));
    }
    return text;
}
