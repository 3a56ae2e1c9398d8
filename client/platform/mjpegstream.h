#pragma once

#include "platform/multipartreader.h"

#include <QByteArray>
#include <QImage>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QAuthenticator;
class QNetworkAccessManager;

// A network camera's Motion JPEG stream (multipart/x-mixed-replace over HTTP), read part by part as it
// arrives. Basic and digest authentication are answered once with the given credentials; the camera asking
// again means they are wrong. The last complete frame stays in memory for taking a photo.
//
// Error texts never hold the password: it is left out of the request URL and replaced by "***" should any
// text from the network layer contain it.
class TMjpegStream : public QObject {
    Q_OBJECT
public:
    enum ErrorCode {
        NetworkError = 1, // connection refused, host unknown, timeout, closed by the camera
        AccessDenied = 2, // the camera refused the credentials (or none were given)
        NotAStream = 3,   // the answer is no multipart stream with a boundary
        BrokenStream = 4, // a part too large, headers that never end, bytes without any boundary
        BadFrame = 5,     // a part that does not decode as a JPEG within the allocation limit
    };
    Q_ENUM(ErrorCode)

    static constexpr qsizetype DefaultMaxPartSize = TMultipartReader::DefaultMaxPartSize;
    // Megabytes a decoded frame may take (about 4000 x 4000 pixels at 32 bits).
    static constexpr int DecodeLimitMb = 64;

    explicit TMjpegStream(QObject *parent = nullptr);
    ~TMjpegStream() override;

    // Starts reading `url` (any user info in it is used as the credentials and removed from the request);
    // a running stream is stopped first. The last frame is kept until a new one arrives.
    void start(const QUrl &url, const QString &user, const QString &password);
    void stop();
    bool isRunning() const { return m_reply != nullptr; }

    // The JPEG bytes and the decoded image of the last complete frame; empty before the first one.
    QByteArray lastFrameJpeg() const { return m_lastJpeg; }
    QImage lastFrame() const { return m_lastImage; }
    bool hasFrame() const { return !m_lastJpeg.isEmpty(); }
    quint64 frameCount() const { return m_frameCount; }

    // The largest part (and the most bytes without a boundary) that is buffered before the stream counts as
    // broken.
    void setMaxPartSize(qsizetype bytes) { m_reader.setMaxPartSize(bytes); }
    qsizetype maxPartSize() const { return m_reader.maxPartSize(); }

    // The stream's address as it may be shown: without user info.
    QUrl url() const { return m_url; }

    // The boundary parameter of a Content-Type value, without quotes; empty when there is none.
    static QByteArray boundaryOf(const QByteArray &contentType);
    // Decodes one JPEG with the allocation limit; a null image when it is none or too large.
    static QImage decodeJpeg(const QByteArray &jpeg);

signals:
    void frameReceived(const QImage &frame);
    void error(int code, const QString &text);

private:
    void onAuthentication(QNetworkReply *reply, QAuthenticator *authenticator);
    void onMetaData();
    void onReadyRead();
    void onFinished();
    // Takes every complete part; stops the stream when it breaks.
    void parse();
    void takeFrame(const QByteArray &jpeg);
    void fail(int code, const QString &text);
    QString clean(QString text) const;

    QNetworkAccessManager *m_manager;
    QPointer<QNetworkReply> m_reply;
    QUrl m_url;
    QString m_user;
    QString m_password;
    int m_authAnswers = 0;
    bool m_denied = false;
    bool m_checkedHeader = false;
    bool m_lastBadFrame = false;

    TMultipartReader m_reader;

    QByteArray m_lastJpeg;
    QImage m_lastImage;
    quint64 m_frameCount = 0;
};
