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
// Part headers are a few short lines.
constexpr qsizetype MaxHeaderSize = 16 * 1024;
// What Qt may hold for us between two reads.
constexpr qint64 ReadBufferSize = 1024 * 1024;

// The first delimiter at or after `from`: "--" + boundary, or the boundary alone when the camera put the
// dashes into the parameter itself. Returns the position and sets `length`; -1 when there is none.
qsizetype findDelimiter(const QByteArray &buffer, const QByteArray &delimiter, qsizetype from,
                        qsizetype &length)
{
    const qsizetype at = buffer.indexOf(delimiter, from);
    if (at >= 0) {
        length = delimiter.size();
        return at;
    }
    const QByteArray bare = delimiter.mid(2);
    if (bare.startsWith("--")) {
        const qsizetype bareAt = buffer.indexOf(bare, from);
        if (bareAt >= 0) {
            length = bare.size();
            return bareAt;
        }
    }
    return -1;
}

} // namespace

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
    m_user = user.isEmpty() ? url.userName() : user;
    m_password = password.isEmpty() ? url.password() : password;
    m_url.setUserInfo(QString());
    m_authAnswers = 0;
    m_denied = false;
    m_checkedHeader = false;
    m_lastBadFrame = false;
    m_delimiter.clear();
    m_buffer.clear();
    m_state = State::Boundary;
    m_contentLength = -1;
    // Credentials of an earlier start must not answer for this one.
    m_manager->clearAccessCache();

    QNetworkRequest request(m_url);
    request.setTransferTimeout(TransferTimeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    m_reply = m_manager->get(request);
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
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
    m_buffer.clear();
}

QByteArray TMjpegStream::boundaryOf(const QByteArray &contentType)
{
    const QList<QByteArray> parameters = contentType.split(';');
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
    if (!jpeg.startsWith("\xFF\xD8"))
        return {};
    QBuffer buffer;
    buffer.setData(jpeg);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "jpeg");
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
    if (!contentType.toLower().startsWith("multipart/") || boundary.isEmpty()) {
        fail(NotAStream, QStringLiteral("GEEN MJPEG STREAM VAN DE CAMERA (Content-Type: %1)")
                             .arg(QString::fromLatin1(contentType.left(200))));
        return;
    }
    m_delimiter = "--" + boundary;
}

void TMjpegStream::onReadyRead()
{
    if (!m_reply)
        return;
    if (!m_checkedHeader) {
        onMetaData();
        if (!m_reply || !m_checkedHeader)
            return;
    }
    m_buffer.append(m_reply->readAll());
    parse();
}

void TMjpegStream::onFinished()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    const QNetworkReply::NetworkError code = reply->error();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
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
        fail(NetworkError, QStringLiteral("CAMERA STREAM BEEINDIGD (%1)").arg(m_url.toDisplayString()));
    }
}

bool TMjpegStream::parse()
{
    while (m_reply) {
        switch (m_state) {
        case State::Boundary: {
            qsizetype length = 0;
            const qsizetype at = findDelimiter(m_buffer, m_delimiter, 0, length);
            if (at < 0) {
                // Bytes before a boundary are a preamble or a camera's stray line; only a flood of them is
                // wrong.
                if (m_buffer.size() > m_maxPartSize) {
                    fail(BrokenStream,
                         QStringLiteral("ONGELDIGE CAMERA STREAM: meer dan %1 bytes zonder grens")
                             .arg(m_maxPartSize));
                    return false;
                }
                return true;
            }
            const qsizetype lineEnd = m_buffer.indexOf('\n', at + length);
            if (lineEnd < 0) {
                if (m_buffer.size() - at > MaxHeaderSize) {
                    fail(BrokenStream, QStringLiteral("ONGELDIGE CAMERA STREAM: grensregel zonder einde"));
                    return false;
                }
                return true;
            }
            m_buffer.remove(0, lineEnd + 1);
            m_state = State::Headers;
            break;
        }
        case State::Headers: {
            if (m_buffer.startsWith("\r\n") || m_buffer.startsWith('\n')) {
                // A part without headers.
                m_buffer.remove(0, m_buffer.startsWith('\n') ? 1 : 2);
                m_contentLength = -1;
                m_state = State::Body;
                break;
            }
            const qsizetype crlf = m_buffer.indexOf("\r\n\r\n");
            const qsizetype lf = m_buffer.indexOf("\n\n");
            qsizetype end = crlf;
            qsizetype separator = 4;
            if (lf >= 0 && (crlf < 0 || lf < crlf)) {
                end = lf;
                separator = 2;
            }
            if (end < 0) {
                if (m_buffer.size() > MaxHeaderSize) {
                    fail(BrokenStream, QStringLiteral("ONGELDIGE CAMERA STREAM: kopregels zonder einde"));
                    return false;
                }
                return true;
            }
            if (!parseHeaders(end, separator))
                return false;
            break;
        }
        case State::Body: {
            if (m_contentLength >= 0) {
                if (m_buffer.size() < m_contentLength)
                    return true;
                const QByteArray jpeg = m_buffer.left(m_contentLength);
                m_buffer.remove(0, m_contentLength);
                m_state = State::Boundary;
                takeFrame(jpeg);
                break;
            }
            qsizetype length = 0;
            const qsizetype at = findDelimiter(m_buffer, m_delimiter, 0, length);
            if (at < 0) {
                if (m_buffer.size() > m_maxPartSize + m_delimiter.size()) {
                    fail(BrokenStream, QStringLiteral("ONGELDIGE CAMERA STREAM: beeld groter dan %1 bytes")
                                           .arg(m_maxPartSize));
                    return false;
                }
                return true;
            }
            QByteArray jpeg = m_buffer.left(at);
            m_buffer.remove(0, at);
            if (jpeg.endsWith("\r\n"))
                jpeg.chop(2);
            else if (jpeg.endsWith('\n'))
                jpeg.chop(1);
            m_state = State::Boundary;
            takeFrame(jpeg);
            break;
        }
        }
    }
    return false;
}

bool TMjpegStream::parseHeaders(qsizetype end, qsizetype separatorLength)
{
    const QList<QByteArray> lines = m_buffer.left(end).split('\n');
    m_buffer.remove(0, end + separatorLength);
    m_contentLength = -1;
    for (const QByteArray &line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0 || line.left(colon).trimmed().toLower() != "content-length")
            continue;
        bool ok = false;
        const qlonglong length = line.mid(colon + 1).trimmed().toLongLong(&ok);
        if (!ok || length < 0)
            continue;
        if (length > m_maxPartSize) {
            fail(BrokenStream, QStringLiteral("ONGELDIGE CAMERA STREAM: beeld van %1 bytes, meer dan %2")
                                   .arg(length)
                                   .arg(m_maxPartSize));
            return false;
        }
        m_contentLength = qsizetype(length);
    }
    m_state = State::Body;
    return true;
}

void TMjpegStream::takeFrame(const QByteArray &jpeg)
{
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
    m_lastBadFrame = false;
    m_lastJpeg = jpeg;
    m_lastImage = image;
    ++m_frameCount;
    emit frameReceived(image);
}

void TMjpegStream::fail(int code, const QString &text)
{
    const QString shown = clean(text);
    stop();
    emit error(code, shown);
}

QString TMjpegStream::clean(QString text) const
{
    if (!m_password.isEmpty()) {
        text.replace(m_password, QStringLiteral("***"));
        text.replace(QString::fromLatin1(QUrl::toPercentEncoding(m_password)), QStringLiteral("***"));
    }
    return text;
}
