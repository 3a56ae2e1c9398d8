// A network camera on 127.0.0.1 (a random port) that serves a Motion JPEG stream over HTTP: a few frames of
// known colours, each with its number drawn in white, repeated for as long as the client reads. It asks for
// basic or digest (MD5, qop=auth) authentication and answers wrong credentials with 401 every time. Modes
// break the stream in the ways real cameras and networks do.
#pragma once

#include <QBuffer>
#include <QColor>
#include <QCryptographicHash>
#include <QFont>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <QUuid>

class MjpegServer : public QObject {
public:
    enum class Auth { None, Basic, Digest };
    enum class Mode {
        Stream,        // frames for ever
        CloseMidFrame, // one part's headers and half its JPEG, then the connection closes
        Garbage,       // a multipart answer holding only bytes without any boundary, then the close
        BadJpeg,       // well-formed parts whose bodies are no JPEG
        HugeLength,    // a part announcing 100 MB
        EndlessPart,   // one part without Content-Length that never ends
        NotMultipart,  // a plain HTML page
    };

    Auth auth = Auth::Basic;
    Mode mode = Mode::Stream;
    QString user = QStringLiteral("camera");
    QString password = QStringLiteral("Bulb#Cam9");
    QByteArray boundary = "myboundary";
    bool quoteBoundary = false;
    // The parameter says "--myboundary" while the parts also use "--myboundary".
    bool dashedParameter = false;
    bool contentLength = true;
    // "\r\n--boundary" before each part instead of "\r\n" after each body.
    bool leadingCrlf = false;
    int frameIntervalMs = 30;
    // When set, the stream goes out in pieces of this many bytes, one piece per millisecond, so that the
    // reader gets boundaries, headers and frames cut at every possible place.
    int pieceSize = 0;

    QList<QColor> colours{QColor(200, 30, 30), QColor(30, 160, 60), QColor(40, 60, 200)};
    QList<QByteArray> frames;

    // Requests that got 401, and that got the stream.
    int refused = 0;
    int served = 0;
    QByteArray lastAuthorization;

    explicit MjpegServer(QObject *parent = nullptr) : QObject(parent)
    {
        for (int i = 0; i < colours.size(); ++i)
            frames.append(jpegOf(colours.at(i), i + 1));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                accept(socket);
        });
    }

    ~MjpegServer() override
    {
        // The sockets go before the table their signals write to.
        for (auto it = m_clients.begin(); it != m_clients.end(); ++it) {
            it.key()->disconnect(this);
            delete it.value().timer;
            delete it.key();
        }
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    quint16 port() const { return m_server.serverPort(); }
    QString hostAndPort() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    QUrl url() const { return QUrl(QStringLiteral("http://%1/axis-cgi/mjpg/video.cgi").arg(hostAndPort())); }

    static QImage imageOf(const QColor &colour, int number)
    {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(colour);
        QPainter painter(&image);
        painter.setPen(Qt::white);
        QFont font(QStringLiteral("Arial"));
        font.setPixelSize(120);
        font.setBold(true);
        painter.setFont(font);
        painter.drawText(QRect(80, 40, 160, 160), Qt::AlignCenter, QString::number(number));
        return image;
    }
    static QByteArray jpegOf(const QColor &colour, int number)
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        imageOf(colour, number).save(&buffer, "JPEG", 95);
        return bytes;
    }
    // The frame's colour where no number is drawn.
    static QColor cornerColour(const QImage &image) { return image.pixelColor(10, 10); }

private:
    struct Client {
        QByteArray request;
        QByteArray pending;
        int next = 0;
        QTimer *timer = nullptr;
    };

    void accept(QTcpSocket *socket)
    {
        m_clients.insert(socket, Client{});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            Client client = m_clients.take(socket);
            delete client.timer;
            socket->deleteLater();
        });
    }

    static QByteArray md5(const QByteArray &text)
    {
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    }

    // The quoted or bare value of `name` in a digest Authorization header.
    static QByteArray digestField(const QByteArray &header, const QByteArray &name)
    {
        qsizetype at = 0;
        while ((at = header.indexOf(name + '=', at)) >= 0) {
            const bool startOfField = at == 0 || header.at(at - 1) == ' ' || header.at(at - 1) == ',';
            at += name.size() + 1;
            if (!startOfField)
                continue;
            if (header.mid(at, 1) == "\"")
                return header.mid(at + 1, header.indexOf('"', at + 1) - at - 1);
            const qsizetype end = header.indexOf(',', at);
            return header.mid(at, end < 0 ? -1 : end - at).trimmed();
        }
        return {};
    }

    bool authorized(const QByteArray &method, const QByteArray &header) const
    {
        switch (auth) {
        case Auth::None:
            return true;
        case Auth::Basic:
            return header == "Basic " + (user + u':' + password).toUtf8().toBase64();
        case Auth::Digest: {
            if (!header.startsWith("Digest "))
                return false;
            const QByteArray fields = header.mid(7);
            if (digestField(fields, "nonce") != m_nonce || digestField(fields, "username") != user.toUtf8())
                return false;
            const QByteArray ha1 = md5(user.toUtf8() + ':' + Realm + ':' + password.toUtf8());
            const QByteArray ha2 = md5(method + ':' + digestField(fields, "uri"));
            const QByteArray expected =
                md5(ha1 + ':' + m_nonce + ':' + digestField(fields, "nc") + ':' +
                    digestField(fields, "cnonce") + ':' + digestField(fields, "qop") + ':' + ha2);
            return digestField(fields, "qop") == "auth" && digestField(fields, "response") == expected;
        }
        }
        return false;
    }

    void readRequest(QTcpSocket *socket)
    {
        Client &client = m_clients[socket];
        if (client.timer)
            return;
        client.request.append(socket->readAll());
        const qsizetype end = client.request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = client.request.left(end).split('\n');
        client.request.remove(0, end + 4);
        const QByteArray method = lines.value(0).split(' ').value(0);
        QByteArray authorization;
        for (const QByteArray &line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "authorization")
                authorization = line.mid(colon + 1).trimmed();
        }
        lastAuthorization = authorization;
        if (!authorized(method, authorization)) {
            ++refused;
            const QByteArray challenge = auth == Auth::Basic ? QByteArray("Basic realm=\"") + Realm + '"'
                                                             : QByteArray("Digest realm=\"") + Realm +
                                                                   "\", qop=\"auth\", nonce=\"" + m_nonce +
                                                                   "\", algorithm=MD5";
            const QByteArray body = "<html><body>401 Unauthorized</body></html>";
            socket->write("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: " + challenge +
                          "\r\nContent-Type: text/html\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            return;
        }
        ++served;
        if (mode == Mode::NotMultipart) {
            const QByteArray body = "<html><body>camera</body></html>";
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n" + body);
            return;
        }
        const QByteArray value = dashedParameter ? "--" + boundary : boundary;
        const QByteArray parameter = quoteBoundary ? '"' + value + '"' : value;
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nCache-Control: no-cache\r\n"
                      "Content-Type: multipart/x-mixed-replace; boundary=" +
                      parameter + "\r\n\r\n");
        switch (mode) {
        case Mode::CloseMidFrame: {
            const QByteArray frame = frames.first();
            socket->write(partHeader(frame.size()) + frame.left(frame.size() / 2));
            socket->disconnectFromHost();
            return;
        }
        case Mode::Garbage: {
            QByteArray noise(64 * 1024, '\0');
            for (qsizetype i = 0; i < noise.size(); ++i)
                noise[i] = char((i * 131 + 7) % 251);
            socket->write(noise);
            socket->disconnectFromHost();
            return;
        }
        case Mode::HugeLength:
            socket->write(partHeader(100 * 1024 * 1024) + frames.first());
            return;
        case Mode::EndlessPart:
            socket->write(partHeader(-1));
            break;
        default:
            break;
        }
        client.timer = new QTimer;
        client.timer->setInterval(pieceSize > 0 ? 1 : frameIntervalMs);
        client.timer->setTimerType(Qt::PreciseTimer);
        QPointer<QTcpSocket> guard(socket);
        connect(client.timer, &QTimer::timeout, this, [this, guard] {
            if (guard)
                sendNext(guard);
        });
        client.timer->start();
        sendNext(socket);
    }

    QByteArray partHeader(qsizetype length) const
    {
        QByteArray header = leadingCrlf ? "\r\n--" + boundary + "\r\n" : "--" + boundary + "\r\n";
        header += "Content-Type: image/jpeg\r\n";
        if (length >= 0)
            header += "Content-Length: " + QByteArray::number(length) + "\r\n";
        return header + "\r\n";
    }

    void sendNext(QTcpSocket *socket)
    {
        Client &client = m_clients[socket];
        // A client that stopped reading is not flooded.
        if (socket->bytesToWrite() > 4 * 1024 * 1024)
            return;
        if (mode == Mode::EndlessPart) {
            socket->write(QByteArray(256 * 1024, 'x'));
            return;
        }
        if (client.pending.isEmpty()) {
            QByteArray body = frames.at(client.next % frames.size());
            if (mode == Mode::BadJpeg)
                body = "GARBAGE" + QByteArray(2000, 'g');
            ++client.next;
            client.pending =
                partHeader(contentLength ? body.size() : -1) + body + (leadingCrlf ? "" : "\r\n");
        }
        const qsizetype size = pieceSize > 0 ? pieceSize : client.pending.size();
        socket->write(client.pending.left(size));
        client.pending.remove(0, size);
        if (pieceSize > 0)
            socket->flush();
    }

    static constexpr const char *Realm = "GROVIQ test camera";
    QTcpServer m_server;
    QHash<QTcpSocket *, Client> m_clients;
    QByteArray m_nonce = QUuid::createUuid().toByteArray(QUuid::Id128);
};
