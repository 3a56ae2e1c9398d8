/*
 * Tests the camera preview code with Qt Test: parsing a boundary from a content type, building the
 * camera URL, refusing oversized JPEGs, the multipart reader fed in pieces, the MJPEG stream
 * against a local MjpegServer, and the TfrmFotoPreview window's keys, lot checks and store status.
 * init gives each test a fresh temporary folder as the application folder, so the settings file
 * written by writeSettings never outlives its test. cleanup closes leftover modal dialogs before
 * removing that folder. Window tests go through openWindow, which points the settings at the
 * server, answers the password prompt, records every storePhoto call as a StoreCall and waits for
 * two frames.
 */
#include "locallog.h"
#include "mjpegserver.h"
#include "modalhandler.h"

#include "platform/apppaths.h"
#include "platform/credentialstore.h"
#include "platform/mjpegstream.h"
#include "platform/multipartreader.h"
#include "supply/frmfotopreview.h"
#include "toolkit/errorlog.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

namespace {

// One call of the window's storePhoto hook as the tests record it: the lot number, the photo index
// and the JPEG bytes handed over.
struct StoreCall {
    int lot = 0;
    int index = 0;
    QByteArray jpeg;
};

// JPEG compression shifts colours slightly, so each channel may differ by up to 8 and alpha is
// ignored. Example: (255, 0, 0) against (250, 3, 0) gives differences 5, 3 and 0, all within 8, so
// the result is true.
bool sameColour(const QColor &a, const QColor &b)
{
    constexpr int Tolerance = 8;
    return qAbs(a.red() - b.red()) <= Tolerance && qAbs(a.green() - b.green()) <= Tolerance &&
           qAbs(a.blue() - b.blue()) <= Tolerance;
}

// QUuid::Id128 yields 32 hex digits with no braces or dashes, and the first 12 follow "cam-". Each
// test gets its own user name, so keyring entries stored under a user name cannot carry over
// between tests.
QString uniqueUser()
{
    return QStringLiteral("cam-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
}

} // namespace

class TstCamera : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void boundaryParameter_data();
    void boundaryParameter();
    void cameraUrl_data();
    void cameraUrl();
    void oversizedJpegIsNotDecoded();

    void readerTakesPartsInAnyPieces_data();
    void readerTakesPartsInAnyPieces();
    void readerLimits_data();
    void readerLimits();

    void streamDeliversServedFrames_data();
    void streamDeliversServedFrames();
    void refusedCredentials_data();
    void refusedCredentials();
    void brokenStreams_data();
    void brokenStreams();
    void cameraNotReachable();

    void typedLotStoresLastFrame();
    void functionKeysChoosePhoto_data();
    void functionKeysChoosePhoto();
    void lotFieldSavesOnce();
    void typingKeepsOnlyDigits();
    void invalidLotStoresNothing_data();
    void invalidLotStoresNothing();
    void failedStoreShowsRedStatus();
    void enterDuringStoreOnlyBeeps();
    void noFrameYetStoresNothing();
    void emptyAddressDisablesSaving();
    void missingSettingsFile();
    void refusedPasswordIsAskedOnceAndNeverShown();
    void escapeAsksBeforeClosing();
    void passwordMovesIntoKeyring();

private:
    // Groviq.ini with a CAMERA section (`extra` lines appended to it).
    void writeSettings(const QString &ipAddress, const QString &user, const QString &extra = {});
    // A shown camera window on `server`, after it received two frames (or gave up waiting); the prompt
    // answers the server's password.
    std::unique_ptr<TfrmFotoPreview> openWindow(MjpegServer &server, QList<StoreCall> *calls,
                                                bool storeResult = true);

    // Created anew in init and reset in cleanup. AppPaths points into it, so the settings file
    // lives and dies with each test.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstCamera::initTestCase()
{
    // frameReceived carries a QImage, and QSignalSpy needs the type known to the meta-type system
    // to store its arguments.
    qRegisterMetaType<QImage>();
}

void TstCamera::init()
{
    // A new folder for every test, so missingSettingsFile can rely on there being no settings file
    // at all.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Everything below resolves AppPaths::settingsFile() inside this folder.
    AppPaths::setAppDir(m_dir->path());
}

void TstCamera::cleanup()
{
    // A failed check can leave a message box open. The loop rejects modal dialogs until none is
    // active, so the next test does not start under one.
    while (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
        dialog->reject();
    // Dropped only after the dialogs are gone, which deletes the folder and any settings in it.
    m_dir.reset();
}

void TstCamera::writeSettings(const QString &ipAddress, const QString &user, const QString &extra)
{
    // Written into the temporary application folder set by init.
    QFile file(AppPaths::settingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The file uses CRLF line endings. The SERVER section is fixed and CAMERA takes the arguments;
    // `extra` is pasted in as is, so it must end in its own CRLF, as the password lines passed in
    // do.
    file.write(
        QStringLiteral("[SERVER]\r\nipaddress=127.0.0.1\r\n\r\n[CAMERA]\r\nipaddress=%1\r\nusername=%2\r\n%3")
            .arg(ipAddress, user, extra)
            .toUtf8());
}

std::unique_ptr<TfrmFotoPreview> TstCamera::openWindow(MjpegServer &server, QList<StoreCall> *calls,
                                                       bool storeResult)
{
    // A fresh user per window, written into the settings so the window logs on as the server
    // expects.
    server.user = uniqueUser();
    writeSettings(server.hostAndPort(), server.user);
    auto window = std::make_unique<TfrmFotoPreview>();
    // Captures the server by reference, so the server must outlive the window. The callers declare
    // the server first, so it is destroyed after the window.
    window->askPassword = [&server] { return server.password; };
    // Appends through the caller's list pointer, and returns storeResult so a test can make every
    // store fail.
    window->storePhoto = [calls, storeResult](int lot, int index, const QByteArray &jpeg) {
        calls->append({lot, index, jpeg});
        return storeResult;
    };
    window->show();
    window->activateWindow();
    // Key clicks need the window active; failing that, this only warns and the later checks report
    // the problem.
    if (!QTest::qWaitForWindowActive(window.get()))
        qWarning("camera window not active");
    (void)QTest::qWaitFor([&] { return window->stream()->frameCount() >= 2; }, 10000);
    return window;
}

// The rows show that leading dashes are kept and quotes are removed. The parameter name matches in
// any case and after other parameters, and the result is empty when there is no boundary or when a
// longer name only ends in "boundary".
void TstCamera::boundaryParameter_data()
{
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("boundary");
    QTest::newRow("plain") << QByteArray("multipart/x-mixed-replace; boundary=myboundary")
                           << QByteArray("myboundary");
    QTest::newRow("quoted") << QByteArray("multipart/x-mixed-replace;boundary=\"a b\"") << QByteArray("a b");
    QTest::newRow("dashes kept") << QByteArray("multipart/x-mixed-replace; boundary=--video")
                                 << QByteArray("--video");
    QTest::newRow("other parameters first")
        << QByteArray("multipart/x-mixed-replace; charset=x; BOUNDARY=frame") << QByteArray("frame");
    QTest::newRow("none") << QByteArray("multipart/x-mixed-replace") << QByteArray();
    QTest::newRow("not a parameter") << QByteArray("image/jpeg; xboundary=1") << QByteArray();
}

void TstCamera::boundaryParameter()
{
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, boundary);
    QCOMPARE(TMjpegStream::boundaryOf(contentType), boundary);
}

void TstCamera::cameraUrl_data()
{
    QTest::addColumn<QString>("ipAddress");
    QTest::addColumn<QString>("url");
    // A bare host gets the http scheme and the default video path, and surrounding spaces are
    // trimmed. A full URL is kept, with its scheme in lower case, and an empty address stays
    // empty.
    QTest::newRow("host") << "192.168.1.90"
                          << "http://192.168.1.90/axis-cgi/mjpg/video.cgi";
    QTest::newRow("host and port") << " cam.hal:8080 "
                                   << "http://cam.hal:8080/axis-cgi/mjpg/video.cgi";
    QTest::newRow("full url") << "http://10.0.0.5/mjpeg?res=vga"
                              << "http://10.0.0.5/mjpeg?res=vga";
    QTest::newRow("https") << "HTTPS://cam.example/video"
                           << "https://cam.example/video";
    QTest::newRow("empty") << ""
                           << "";
}

void TstCamera::cameraUrl()
{
    QFETCH(QString, ipAddress);
    QFETCH(QString, url);
    QCOMPARE(CameraUrl(ipAddress).toString(), url);
}

void TstCamera::oversizedJpegIsNotDecoded()
{
    // The unpatched JPEG must decode, so the later null result comes from the patched header
    // alone.
    QByteArray jpeg = MjpegServer::jpegOf(Qt::red, 1);
    QVERIFY(!TMjpegStream::decodeJpeg(jpeg).isNull());
    // The frame header (SOF0) claims 65000 x 65000 pixels: far above the allocation limit.
    const qsizetype sof = jpeg.indexOf("\xFF\xC0");
    // Greater than zero because the start-of-image marker comes before SOF0.
    QVERIFY(sof > 0);
    jpeg[sof + 5] = char(0xFD);
    jpeg[sof + 6] = char(0xE8);
    jpeg[sof + 7] = char(0xFD);
    jpeg[sof + 8] = char(0xE8);
    QVERIFY(TMjpegStream::decodeJpeg(jpeg).isNull());
    // Data that is no JPEG at all also decodes to a null image.
    QVERIFY(TMjpegStream::decodeJpeg("GARBAGE").isNull());
}

namespace {

// Bodies with line breaks and dashes of their own, as JPEG data may hold them.
const QList<QByteArray> ReaderParts{QByteArray("first\r\n--part"), QByteArray("\r\n\r\nsecond\n"),
                                    QByteArray(300, '\xFF')};

// A body of ReaderParts in the given way of writing.
QByteArray multipartBody(bool lengths, bool leadingCrlf, bool lfOnly, bool noHeaders)
{
    // The first part holds "\r\n--part", which must not count as a delimiter because its boundary
    // differs. The second part starts with an empty line, and the third is 300 bytes of 0xFF.
    const QByteArray eol = lfOnly ? "\n" : "\r\n";
    const QByteArray delimiter = "--frame";
    QByteArray body = "preamble the reader skips" + eol;
    for (const QByteArray &part : ReaderParts) {
        body += leadingCrlf ? eol + delimiter + eol : delimiter + eol;
        if (!noHeaders) {
            body += "Content-Type: image/jpeg" + eol;
            if (lengths)
                body += "Content-Length: " + QByteArray::number(part.size()) + eol;
        }
        // The empty line ends the headers. With noHeaders the delimiter line is followed directly
        // by this empty line.
        body += eol + part;
        if (!leadingCrlf)
            body += eol;
    }
    // The closing delimiter "--frame--" ends the body.
    return body + (leadingCrlf ? eol : QByteArray()) + delimiter + "--" + eol;
}

} // namespace

void TstCamera::readerTakesPartsInAnyPieces_data()
{
    QTest::addColumn<QByteArray>("boundary");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("pieceSize");
    // Piece sizes run from single bytes, which split every delimiter and header, up to 100000,
    // which hands over the whole body at once.
    const QList<int> sizes{1, 2, 3, 7, 64, 100000};
    for (const int size : sizes) {
        const QByteArray suffix = ", pieces of " + QByteArray::number(size);
        QTest::newRow("lengths" + suffix)
            << QByteArray("frame") << multipartBody(true, false, false, false) << size;
        QTest::newRow("no lengths" + suffix)
            << QByteArray("frame") << multipartBody(false, false, false, false) << size;
        QTest::newRow("crlf before delimiter" + suffix)
            << QByteArray("frame") << multipartBody(false, true, false, false) << size;
        QTest::newRow("lf only, lengths" + suffix)
            << QByteArray("frame") << multipartBody(true, false, true, false) << size;
        // This row also puts the line break before each delimiter (leadingCrlf true).
        QTest::newRow("lf only, no lengths" + suffix)
            << QByteArray("frame") << multipartBody(false, true, true, false) << size;
        // The body still writes delimiter lines as "--frame", so the reader must find the parts
        // when the parameter already carries the two dashes.
        QTest::newRow("dashes in the parameter" + suffix)
            << QByteArray("--frame") << multipartBody(false, false, false, false) << size;
        QTest::newRow("no headers" + suffix)
            << QByteArray("frame") << multipartBody(false, false, false, true) << size;
    }
}

void TstCamera::readerTakesPartsInAnyPieces()
{
    QFETCH(QByteArray, boundary);
    QFETCH(QByteArray, body);
    QFETCH(int, pieceSize);
    TMultipartReader reader;
    reader.reset(boundary);
    // The limit lies well above the largest part (300 bytes), so only the splitting into pieces is
    // under test here.
    reader.setMaxPartSize(1024);
    QList<QByteArray> parts;
    for (qsizetype at = 0; at < body.size(); at += pieceSize) {
        reader.append(body.mid(at, pieceSize));
        QByteArray part;
        TMultipartReader::Status status;
        // Each piece may complete several parts, so every Ready part is taken before the next
        // piece is fed.
        while ((status = reader.next(part)) == TMultipartReader::Status::Ready)
            parts.append(part);
        // After every piece, the closing delimiter included, the reader must ask for more rather
        // than report Broken.
        QVERIFY2(status == TMultipartReader::Status::NeedMore, qPrintable(reader.errorText()));
    }
    // The parts must come out in order with their bodies unchanged: no delimiter, headers or
    // trailing line break.
    QCOMPARE(parts, ReaderParts);
}

void TstCamera::readerLimits_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");
    // A Content-Length above the limit is refused as soon as the headers are read. The other rows
    // overrun the limit with a body that has no next delimiter, with data that has no delimiter at
    // all, and with a header line that never ends.
    QTest::newRow("announced part too large")
        << QByteArray("--frame\r\nContent-Length: 1025\r\n\r\n") << "beeld van 1025 bytes, meer dan 1024";
    QTest::newRow("part without end")
        << "--frame\r\n\r\n" + QByteArray(1100, 'x') << "beeld groter dan 1024 bytes";
    QTest::newRow("no boundary at all") << QByteArray(1100, 'x') << "meer dan 1024 bytes zonder grens";
    QTest::newRow("headers without end")
        << "--frame\r\nX-Pad: " + QByteArray(17000, 'h') << "kopregels zonder einde";
}

void TstCamera::readerLimits()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    TMultipartReader reader;
    reader.reset("frame");
    reader.setMaxPartSize(1024);
    QByteArray part;
    TMultipartReader::Status status = TMultipartReader::Status::NeedMore;
    // The body is fed in 100-byte pieces until the status leaves NeedMore. A Ready status would
    // also end the loop and then fail the compare below.
    for (qsizetype at = 0; at < body.size() && status == TMultipartReader::Status::NeedMore; at += 100) {
        reader.append(body.mid(at, 100));
        status = reader.next(part);
    }
    QCOMPARE(status, TMultipartReader::Status::Broken);
    QVERIFY2(reader.errorText().contains(error), qPrintable(reader.errorText()));
    // Broken stays broken, and nothing stays buffered.
    reader.append("--frame\r\n\r\nmore\r\n--frame\r\n");
    QCOMPARE(reader.next(part), TMultipartReader::Status::Broken);
    QCOMPARE(reader.buffered(), 0);
}

void TstCamera::streamDeliversServedFrames_data()
{
    QTest::addColumn<int>("auth");
    QTest::addColumn<bool>("contentLength");
    QTest::addColumn<bool>("leadingCrlf");
    QTest::addColumn<bool>("quoteBoundary");
    QTest::addColumn<bool>("dashedParameter");
    QTest::addColumn<int>("pieceSize");
    // The auth mode goes into the data table as an int and is cast back to MjpegServer::Auth in
    // the test.
    const int basic = int(MjpegServer::Auth::Basic);
    QTest::newRow("basic, lengths") << basic << true << false << false << false << 0;
    QTest::newRow("basic, no lengths") << basic << false << false << false << false << 0;
    QTest::newRow("crlf before boundary, no lengths") << basic << false << true << false << false << 0;
    QTest::newRow("crlf before boundary, lengths") << basic << true << true << false << false << 0;
    QTest::newRow("quoted boundary") << basic << false << false << true << false << 0;
    QTest::newRow("dashes in the parameter") << basic << false << false << false << true << 0;
    QTest::newRow("digest") << int(MjpegServer::Auth::Digest) << true << false << false << false << 0;
    QTest::newRow("no authentication")
        << int(MjpegServer::Auth::None) << false << false << false << false << 0;
    // A nonzero pieceSize makes the server write in pieces of that many bytes, so a delimiter can
    // fall across two network reads.
    QTest::newRow("no lengths, in 101-byte pieces") << basic << false << false << false << false << 101;
    QTest::newRow("crlf before boundary, in 61-byte pieces")
        << basic << false << true << false << false << 61;
}

void TstCamera::streamDeliversServedFrames()
{
    QFETCH(int, auth);
    MjpegServer server;
    server.auth = MjpegServer::Auth(auth);
    QFETCH(bool, contentLength);
    QFETCH(bool, leadingCrlf);
    QFETCH(bool, quoteBoundary);
    QFETCH(bool, dashedParameter);
    QFETCH(int, pieceSize);
    server.contentLength = contentLength;
    server.leadingCrlf = leadingCrlf;
    server.quoteBoundary = quoteBoundary;
    server.dashedParameter = dashedParameter;
    server.pieceSize = pieceSize;
    QVERIFY(server.listen());

    TMjpegStream stream;
    QSignalSpy errors(&stream, &TMjpegStream::error);
    QList<QByteArray> seen;
    QList<QColor> colours;
    // lastFrameJpeg() is read inside the slot, so the stream must already hold the bytes of the
    // frame it signals.
    connect(&stream, &TMjpegStream::frameReceived, this, [&](const QImage &frame) {
        seen.append(stream.lastFrameJpeg());
        colours.append(MjpegServer::cornerColour(frame));
    });
    stream.start(server.url(), server.user, server.password);
    QVERIFY(stream.isRunning());
    // Two rounds of the three frames.
    QTRY_VERIFY_WITH_TIMEOUT(seen.size() >= 6 || !errors.isEmpty(), 60000);
    // The second argument of the error signal is the message text, shown if a check fails.
    QVERIFY2(errors.isEmpty(), qPrintable(errors.value(0).value(1).toString()));

    for (int i = 0; i < 6; ++i) {
        // The server sends its three frames in turn, so frame i matches server frame i % 3; for
        // example, i = 4 gives frame 1. This needs every frame delivered, in order.
        QCOMPARE(seen.at(i), server.frames.at(i % 3));
        QVERIFY2(sameColour(colours.at(i), server.colours.at(i % 3)), qPrintable(colours.at(i).name()));
    }
    // The stream keeps running after six frames, so the last frame may be any of the three; it is
    // looked up by its bytes.
    const int last = server.frames.indexOf(stream.lastFrameJpeg());
    QVERIFY(last >= 0);
    QVERIFY(sameColour(MjpegServer::cornerColour(stream.lastFrame()), server.colours.at(last)));
    // Frames decode at 320 x 240.
    QCOMPARE(stream.lastFrame().size(), QSize(320, 240));
    if (server.auth == MjpegServer::Auth::Digest)
        QVERIFY(server.lastAuthorization.startsWith("Digest "));

    stream.stop();
    QVERIFY(!stream.isRunning());
    // stop() ends the connection but keeps the last decoded frame.
    QVERIFY(stream.hasFrame()); // the last frame outlives the stream
}

void TstCamera::refusedCredentials_data()
{
    QTest::addColumn<int>("auth");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("inUrl");
    // In the url rows the credentials ride in the URL, and the user and password arguments are
    // empty.
    QTest::newRow("basic, wrong") << int(MjpegServer::Auth::Basic) << "Geheim!123" << false;
    QTest::newRow("basic, wrong, in the url") << int(MjpegServer::Auth::Basic) << "Geheim!123" << true;
    QTest::newRow("digest, wrong") << int(MjpegServer::Auth::Digest) << "Geheim!123" << false;
    QTest::newRow("basic, none") << int(MjpegServer::Auth::Basic) << "" << false;
}

void TstCamera::refusedCredentials()
{
    QFETCH(int, auth);
    QFETCH(QString, password);
    QFETCH(bool, inUrl);
    MjpegServer server;
    server.auth = MjpegServer::Auth(auth);
    QVERIFY(server.listen());

    TMjpegStream stream;
    QSignalSpy errors(&stream, &TMjpegStream::error);
    QSignalSpy frames(&stream, &TMjpegStream::frameReceived);
    QUrl url = server.url();
    if (inUrl) {
        url.setUserName(server.user);
        url.setPassword(password);
        stream.start(url, QString(), QString());
    } else {
        stream.start(url, server.user, password);
    }
    // Exactly one error, of kind AccessDenied, with the text below.
    QVERIFY(errors.wait(10000));
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.at(0).at(0).toInt(), int(TMjpegStream::AccessDenied));
    const QString text = errors.at(0).at(1).toString();
    QVERIFY2(text.contains(QStringLiteral("TOEGANG GEWEIGERD")), qPrintable(text));
    // Neither the error text nor the stream's stored URL may contain the password tried.
    if (!password.isEmpty()) {
        QVERIFY2(!text.contains(password), qPrintable(text));
        QVERIFY(!stream.url().toString().contains(password));
    }
    // The right password, never sent here, must not show up in the text either.
    QVERIFY(!text.contains(server.password));
    QVERIFY(!stream.isRunning());
    QCOMPARE(frames.size(), 0);
    // Answered at most once: the first challenge and the refusal of the one answer.
    QVERIFY(server.refused >= 1 && server.refused <= 2);
    // No frame is sent to a refused client.
    QCOMPARE(server.served, 0);
}

void TstCamera::brokenStreams_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<qsizetype>("maxPartSize");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("stillRunning");
    // Most rows use the stream's default limit. The garbage row with 16 KiB makes the garbage
    // exceed the limit, which turns a NetworkError on close into a BrokenStream. The endless part
    // gets a 1 MiB limit to exceed.
    const qsizetype standard = TMjpegStream::DefaultMaxPartSize;
    QTest::newRow("closed mid frame")
        << int(MjpegServer::Mode::CloseMidFrame) << standard << int(TMjpegStream::NetworkError) << false;
    QTest::newRow("garbage, then closed")
        << int(MjpegServer::Mode::Garbage) << standard << int(TMjpegStream::NetworkError) << false;
    QTest::newRow("garbage beyond the limit") << int(MjpegServer::Mode::Garbage) << qsizetype(16 * 1024)
                                              << int(TMjpegStream::BrokenStream) << false;
    QTest::newRow("parts that are no jpeg")
        << int(MjpegServer::Mode::BadJpeg) << standard << int(TMjpegStream::BadFrame) << true;
    QTest::newRow("part announcing 100 MB")
        << int(MjpegServer::Mode::HugeLength) << standard << int(TMjpegStream::BrokenStream) << false;
    QTest::newRow("part without end") << int(MjpegServer::Mode::EndlessPart) << qsizetype(1024 * 1024)
                                      << int(TMjpegStream::BrokenStream) << false;
    QTest::newRow("html page") << int(MjpegServer::Mode::NotMultipart) << standard
                               << int(TMjpegStream::NotAStream) << false;
}

void TstCamera::brokenStreams()
{
    QFETCH(int, mode);
    QFETCH(qsizetype, maxPartSize);
    QFETCH(int, code);
    QFETCH(bool, stillRunning);
    MjpegServer server;
    server.mode = MjpegServer::Mode(mode);
    QVERIFY(server.listen());

    TMjpegStream stream;
    stream.setMaxPartSize(maxPartSize);
    QSignalSpy errors(&stream, &TMjpegStream::error);
    QSignalSpy frames(&stream, &TMjpegStream::frameReceived);
    stream.start(server.url(), server.user, server.password);
    QVERIFY(errors.wait(10000));
    QCOMPARE(errors.at(0).at(0).toInt(), code);
    // Whatever went wrong, the server's password never appears in the message.
    QVERIFY(!errors.at(0).at(1).toString().contains(server.password));
    QCOMPARE(stream.isRunning(), stillRunning);
    QCOMPARE(frames.size(), 0);
    // No frame was decoded, so the stream has none to offer.
    QVERIFY(!stream.hasFrame());
    if (stillRunning) {
        // A run of bad frames is reported once.
        QTest::qWait(200);
        QCOMPARE(errors.size(), 1);
    }
}

void TstCamera::cameraNotReachable()
{
    quint16 port = 0;
    {
        // The server closes its port when it goes out of scope, so the later connection to that
        // port is refused.
        MjpegServer gone;
        QVERIFY(gone.listen());
        port = gone.port();
    }
    TMjpegStream stream;
    QSignalSpy errors(&stream, &TMjpegStream::error);
    stream.start(QUrl(QStringLiteral("http://127.0.0.1:%1/video").arg(port)), QStringLiteral("u"),
                 QStringLiteral("p4ss"));
    QVERIFY(errors.wait(10000));
    // An unreachable camera is reported as NetworkError and the stream stops.
    QCOMPARE(errors.at(0).at(0).toInt(), int(TMjpegStream::NetworkError));
    QVERIFY(!stream.isRunning());
}

void TstCamera::typedLotStoresLastFrame()
{
    MjpegServer server;
    QVERIFY(server.listen());
    QList<StoreCall> calls;
    auto window = openWindow(server, &calls);
    QVERIFY(window->stream()->frameCount() >= 2);
    // The window opens with photo 3 chosen and saving enabled.
    QCOMPARE(window->PhotoIndex(), 3);
    QVERIFY(window->acSavePhoto()->isEnabled());
    QVERIFY(!window->lblView()->pixmap().isNull());

    // Digits sent to the window itself, not to edPartij, collect in TypedDigits.
    QTest::keyClicks(window.get(), QStringLiteral("1234"));
    QCOMPARE(window->TypedDigits(), QStringLiteral("1234"));
    QTest::keyClick(window.get(), Qt::Key_Return);

    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).lot, 1234);
    // The photo index chosen in the window goes to the store with the lot.
    QCOMPARE(calls.at(0).index, 3);
    // The stored bytes are one of the server's frames, found by content.
    const int frame = server.frames.indexOf(calls.at(0).jpeg);
    QVERIFY(frame >= 0);
    const QImage stored = TMjpegStream::decodeJpeg(calls.at(0).jpeg);
    QVERIFY(sameColour(MjpegServer::cornerColour(stored), server.colours.at(frame)));
    // After storing, the lot shows in edPartij, the status label hides and the typed digits are
    // cleared.
    QCOMPARE(window->edPartij()->text(), QStringLiteral("1234"));
    QVERIFY(window->lblFoto()->isHidden());
    QCOMPARE(window->TypedDigits(), QString());
    // GROVIQ_SCREENS names a folder for the screenshot of the documentation.
    const QString screens = qEnvironmentVariable("GROVIQ_SCREENS");
    if (!screens.isEmpty())
        QVERIFY(window->grab().save(screens + QStringLiteral("/camera-window.png")));

    // The digits were used up: Enter alone is no lot number.
    ModalHandler script;
    // Qt::Key_Enter, the keypad key, is handled like Return.
    QTest::keyClick(window.get(), Qt::Key_Enter);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(script.lastWarning(), QStringLiteral("ONGELDIG PARTIJ NR!"));
}

void TstCamera::functionKeysChoosePhoto_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("index");
    QTest::newRow("F1") << int(Qt::Key_F1) << 1;
    QTest::newRow("F2") << int(Qt::Key_F2) << 2;
    QTest::newRow("F3") << int(Qt::Key_F3) << 3;
}

void TstCamera::functionKeysChoosePhoto()
{
    QFETCH(int, key);
    QFETCH(int, index);
    MjpegServer server;
    QVERIFY(server.listen());
    QList<StoreCall> calls;
    auto window = openWindow(server, &calls);
    QVERIFY(window->stream()->frameCount() >= 2);
    // Starts from another index so the key's effect shows: 1 before F3, 3 before F1 and F2.
    window->SetPhotoIndex(index == 3 ? 1 : 3);

    QTest::keyClick(window.get(), Qt::Key(key));
    QCOMPARE(window->PhotoIndex(), index);
    QVERIFY(window->rbFoto(index)->isChecked());
    QTest::keyClicks(window.get(), QStringLiteral("77"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).lot, 77);
    QCOMPARE(calls.at(0).index, index);

    // F10 saves the lot in edPartij again, as the same photo.
    QTest::keyClick(window.get(), Qt::Key_F10);
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls.at(1).lot, 77);
    QCOMPARE(calls.at(1).index, index);
}

void TstCamera::lotFieldSavesOnce()
{
    MjpegServer server;
    QVERIFY(server.listen());
    QList<StoreCall> calls;
    auto window = openWindow(server, &calls);
    QVERIFY(window->stream()->frameCount() >= 2);
    // Keys typed into edPartij stay in the field and do not collect in TypedDigits.
    window->edPartij()->setFocus();
    QTRY_VERIFY(window->edPartij()->hasFocus());
    QTest::keyClicks(window->edPartij(), QStringLiteral("88"));
    QCOMPARE(window->TypedDigits(), QString());
    // Return in the field stores once, using the field's number.
    QTest::keyClick(window->edPartij(), Qt::Key_Return);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).lot, 88);
    QCOMPARE(window->edPartij()->text(), QStringLiteral("88"));
}

void TstCamera::typingKeepsOnlyDigits()
{
    MjpegServer server;
    QVERIFY(server.listen());
    QList<StoreCall> calls;
    auto window = openWindow(server, &calls);
    QVERIFY(window->stream()->frameCount() >= 2);
    // Letters are dropped; from "5x6-7" only 5, 6 and 7 are kept.
    QTest::keyClicks(window.get(), QStringLiteral("ab"));
    QCOMPARE(window->TypedDigits(), QString());
    QTest::keyClicks(window.get(), QStringLiteral("5x6-7"));
    QCOMPARE(window->TypedDigits(), QStringLiteral("567"));
    QVERIFY(calls.isEmpty());
    // Calling EnterPressed directly stores the typed digits as Return does.
    window->EnterPressed();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).lot, 567);
}

void TstCamera::invalidLotStoresNothing_data()
{
    QTest::addColumn<QString>("lot");
    QTest::addColumn<bool>("typed");
    // The "typed" row presses Return with no digits. The other rows put text into edPartij and run
    // the save action directly.
    QTest::newRow("nothing typed") << "" << true;
    QTest::newRow("letters in the field") << "12AB" << false;
    QTest::newRow("empty field") << "" << false;
}

void TstCamera::invalidLotStoresNothing()
{
    QFETCH(QString, lot);
    QFETCH(bool, typed);
    MjpegServer server;
    QVERIFY(server.listen());
    QList<StoreCall> calls;
    auto window = openWindow(server, &calls);
    QVERIFY(window->stream()->frameCount() >= 2);
    ModalHandler script;
    const int beeps = window->beepCount();
    if (typed) {
        QTest::keyClick(window.get(), Qt::Key_Return);
        // Return with no digits leaves "-1" in edPartij.
        QCOMPARE(window->edPartij()->text(), QStringLiteral("-1"));
    } else {
        window->edPartij()->setText(lot);
        window->acSavePhotoExecute();
    }
    QCOMPARE(script.lastWarning(), QStringLiteral("ONGELDIG PARTIJ NR!"));
    QVERIFY(calls.isEmpty());
    QVERIFY(window->lblFoto()->isHidden());
    // Each refused lot beeps once and shows the warning, and nothing is stored.
    QCOMPARE(window->beepCount(), beeps + 1);
}

void TstCamera::failedStoreShowsRedStatus()
{
    MjpegServer server;
    QVERIFY(server.listen());
    QList<StoreCall> calls;
    // storeResult false makes the hook report a failed store.
    auto window = openWindow(server, &calls, false);
    QVERIFY(window->stream()->frameCount() >= 2);
    const int beeps = window->beepCount();
    // SaveFrame returns false when the hook fails, after calling it exactly once.
    QVERIFY(!window->SaveFrame(42, 2));
    QCOMPARE(calls.size(), 1);
    QVERIFY(window->lblFoto()->isVisible());
    QCOMPARE(window->lblFoto()->text(), QStringLiteral("FOTO NIET OPGESLAGEN"));
    QVERIFY(window->lblFoto()->styleSheet().contains(QStringLiteral("red")));
    QCOMPARE(window->beepCount(), beeps + 1);

    // A store that succeeds afterwards hides the status again.
    window->storePhoto = [&calls](int lot, int index, const QByteArray &jpeg) {
        calls.append({lot, index, jpeg});
        return true;
    };
    QVERIFY(window->SaveFrame(42, 2));
    QVERIFY(window->lblFoto()->isHidden());
}

void TstCamera::enterDuringStoreOnlyBeeps()
{
    MjpegServer server;
    QVERIFY(server.listen());
    QList<StoreCall> calls;
    auto window = openWindow(server, &calls);
    QVERIFY(window->stream()->frameCount() >= 2);
    // The hook uses this raw pointer to reach the window it runs inside.
    TfrmFotoPreview *raw = window.get();
    QString statusDuringStore;
    int beepsDuringStore = 0;
    window->storePhoto = [&](int lot, int index, const QByteArray &jpeg) {
        calls.append({lot, index, jpeg});
        statusDuringStore = raw->lblFoto()->text();
        // Keys arrive while the store waits for the server.
        const int before = raw->beepCount();
        // A digit and Enter during the store must not start a second store; they give one beep.
        raw->TypeDigit(QLatin1Char('9'));
        raw->EnterPressed();
        beepsDuringStore = raw->beepCount() - before;
        return true;
    };
    window->SetPhotoIndex(2);
    QTest::keyClicks(window.get(), QStringLiteral("31"));
    QTest::keyClick(window.get(), Qt::Key_Return);
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).lot, 31);
    // While the hook runs, the status label names the photo being stored.
    QCOMPARE(statusDuringStore, QStringLiteral("FOTO 2 WORDT OPGESLAGEN..."));
    QCOMPARE(beepsDuringStore, 1);
    // The storing flag is cleared once the hook returns.
    QVERIFY(!window->storing());
}

void TstCamera::noFrameYetStoresNothing()
{
    // A camera that takes the connection and never answers.
    QTcpServer silent;
    // Port 0 lets the system choose a free port. The server accepts connections but never sends
    // anything, so no frame arrives.
    QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
    writeSettings(QStringLiteral("127.0.0.1:%1").arg(silent.serverPort()), uniqueUser());
    TfrmFotoPreview window;
    QList<StoreCall> calls;
    window.storePhoto = [&calls](int lot, int index, const QByteArray &jpeg) {
        calls.append({lot, index, jpeg});
        return true;
    };
    // Start succeeds and saving is enabled because an address is set, yet SaveFrame refuses with
    // no frame and shows a red status.
    QVERIFY(window.Start());
    QVERIFY(window.acSavePhoto()->isEnabled());
    QVERIFY(!window.SaveFrame(5, 3));
    QVERIFY(calls.isEmpty());
    QVERIFY(!window.lblFoto()->isHidden());
    QVERIFY(window.lblFoto()->text().contains(QStringLiteral("GEEN CAMERABEELD")));
    QVERIFY(window.lblFoto()->styleSheet().contains(QStringLiteral("red")));
}

void TstCamera::emptyAddressDisablesSaving()
{
    // Empty camera address and user: Start still succeeds, but the stream is not started and the
    // save action is disabled.
    writeSettings(QString(), QString());
    TfrmFotoPreview window;
    QList<StoreCall> calls;
    window.storePhoto = [&calls](int lot, int index, const QByteArray &jpeg) {
        calls.append({lot, index, jpeg});
        return true;
    };
    QVERIFY(window.Start());
    QVERIFY(!window.acSavePhoto()->isEnabled());
    QVERIFY(!window.stream()->isRunning());
    window.edPartij()->setText(QStringLiteral("12"));
    // With saving disabled, even a valid lot in the field reaches no store.
    window.acSavePhotoExecute();
    QVERIFY(calls.isEmpty());
}

void TstCamera::missingSettingsFile()
{
    // Holds because init made a fresh, empty folder.
    QVERIFY(!QFile::exists(AppPaths::settingsFile()));
    ModalHandler script;
    TfrmFotoPreview window;
    QVERIFY(!window.Start());
    // The warning gives the upper-cased path of the settings file on a second line.
    QCOMPARE(script.lastWarning(),
             QStringLiteral("BESTAND NIET GEVONDEN\r\n") + AppPaths::settingsFile().toUpper());
    QVERIFY(!window.acSavePhoto()->isEnabled());
    QVERIFY(!window.stream()->isRunning());
}

void TstCamera::refusedPasswordIsAskedOnceAndNeverShown()
{
    MjpegServer server;
    server.auth = MjpegServer::Auth::Digest;
    server.user = uniqueUser();
    QVERIFY(server.listen());
    const QString wrong = QStringLiteral("Wr0ng!Pass");
    // A wrong password still in the file: moved to the keyring (or kept), then refused by the camera.
    writeSettings(server.hostAndPort(), server.user, QStringLiteral("password=%1\r\n").arg(wrong));
    TfrmFotoPreview window;
    int asked = 0;
    window.askPassword = [&] {
        ++asked;
        return server.password;
    };
    QVERIFY(window.Start());
    // After the refusal the window asks once, gets the server's password and receives a frame.
    QTRY_VERIFY_WITH_TIMEOUT(window.stream()->frameCount() >= 1, 10000);
    QCOMPARE(asked, 1);
    // A refusal that is recovered by asking leaves no camera error, but it is logged without any
    // password.
    QVERIFY(window.cameraError().isEmpty());
    const QString log = localLogText();
    QVERIFY2(log.contains(QStringLiteral("CamVideoError : TOEGANG GEWEIGERD")), qPrintable(log));
    QVERIFY(!log.contains(wrong));
    QVERIFY(!log.contains(server.password));

    // Refused again (the camera's password changed): shown in the view, not asked a second time.
    server.password = QStringLiteral("Changed#2");
    // Restarts the stream with the wrong password after the server's password changed, to trigger
    // a second refusal.
    window.stream()->start(window.cameraUrl(), server.user, QStringLiteral("Wr0ng!Pass"));
    QTRY_VERIFY_WITH_TIMEOUT(window.cameraError().contains(QStringLiteral("TOEGANG GEWEIGERD")), 10000);
    QVERIFY(window.lblView()->text().contains(QStringLiteral("TOEGANG GEWEIGERD")));
    QVERIFY(!window.lblView()->text().contains(wrong));
    // Gives any late password prompt time to run before checking that none came.
    QTest::qWait(100);
    QCOMPARE(asked, 1);
    QVERIFY(!localLogText().contains(wrong));
}

void TstCamera::escapeAsksBeforeClosing()
{
    MjpegServer server;
    QVERIFY(server.listen());
    QList<StoreCall> calls;
    auto window = openWindow(server, &calls);
    QVERIFY(window->stream()->frameCount() >= 2);
    ModalHandler script;
    // The first Escape gets "no", which keeps the window and stream running; the second gets
    // "yes", which hides the window and stops the stream.
    script.answers = {false, true};
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(script.lastWarning(), QStringLiteral("FOTO MODULE AFSLUITEN?"));
    QVERIFY(window->isVisible());
    QVERIFY(window->stream()->isRunning());
    QTest::keyClick(window.get(), Qt::Key_Escape);
    QCOMPARE(script.warnings.size(), 2);
    QVERIFY(!window->isVisible());
    QVERIFY(!window->stream()->isRunning());
}

void TstCamera::passwordMovesIntoKeyring()
{
    // Outside with-keyring.sh this would reach the desktop's own keyring.
    if (qEnvironmentVariableIsEmpty("GROVIQ_TEST_KEYRING"))
        QSKIP("run through with-keyring.sh");
    MjpegServer server;
    server.user = uniqueUser();
    QVERIFY(server.listen());
    // The password goes into the settings file in plain text, for ReadCameraSettings to move.
    writeSettings(server.hostAndPort(), server.user, QStringLiteral("password=%1\r\n").arg(server.password));

    // Reading the settings returns the password and rewrites the file without any password line;
    // the password then sits in the keyring under the user name.
    const TCameraSettings settings = ReadCameraSettings(AppPaths::settingsFile());
    QVERIFY(settings.fileFound);
    QCOMPARE(settings.userName, server.user);
    QCOMPARE(settings.password, server.password);
    QFile file(AppPaths::settingsFile());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(!text.contains(server.password) && !text.contains(QStringLiteral("password")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("username=") + server.user));
    QCOMPARE(CredentialStore::loadCameraPassword(server.user), server.password);
    // The log-on password of a user with the same name is a different entry.
    QCOMPARE(CredentialStore::loadPassword(server.user), QString());

    // The window takes the password from the keyring without asking.
    TfrmFotoPreview window;
    int asked = 0;
    window.askPassword = [&] {
        ++asked;
        return QString();
    };
    // Start finds the password in the keyring, so the prompt, counted in asked, is never used.
    QVERIFY(window.Start());
    QTRY_VERIFY_WITH_TIMEOUT(window.stream()->frameCount() >= 1, 10000);
    QCOMPARE(asked, 0);
    // Removes the keyring entry so it does not outlive the test.
    QVERIFY(CredentialStore::eraseCameraPassword(server.user));
}

// Runs every private slot as a test; init and cleanup wrap each one.
QTEST_MAIN(TstCamera)
#include "tst_camera.moc"
