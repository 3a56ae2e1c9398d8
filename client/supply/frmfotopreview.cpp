/*
 * Reads the camera address and credentials from the settings INI, builds the MJPEG stream URL, and
 * runs a stay-on-top window that shows the stream and stores its latest frame as photo 1-3 of a
 * lot. The first show queues Start, which reads the settings and starts TMjpegStream; the
 * frameReceived and error signals then drive the view. Saving goes from acSavePhotoExecute or
 * EnterPressed into SaveFrame, which hands the JPEG to the storePhoto callback while m_storing
 * blocks re-entry. An access-denied error asks for a password once per opening through askPassword
 * and restarts the stream.
 */
#include "supply/frmfotopreview.h"

#include "common/frminputbox.h"
#include "common/frmwarningmessage.h"
#include "platform/apppaths.h"
#include "platform/credentialstore.h"
#include "platform/mjpegstream.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxini.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

namespace {

// All camera keys are read from this section, and the password key is deleted from it.
const QString Section = QStringLiteral("CAMERA");
// Appended only to a bare host, never to a full URL.
const QString VideoPath = QStringLiteral("/axis-cgi/mjpg/video.cgi");

// Shown in the view while no frame is there.
const QString ViewStyle = QStringLiteral("QLabel { background: black; color: white; }");
// Set on the view while it shows error text instead of a frame.
const QString ViewErrorStyle = QStringLiteral("QLabel { background: black; color: red; font-weight: bold; }");

QString askCameraPassword()
{
    // The QPointer guards against the input box being deleted while its exec loop runs; it is only
    // touched afterwards if it still exists.
    QPointer<TfrmInputBox> dialog =
        new TfrmInputBox(QStringLiteral("CAMERA WACHTWOORD"), QStringLiteral("WACHTWOORD"), QString(),
                         QApplication::activeWindow());
    dialog->edInput()->setEchoMode(QLineEdit::Password);
    StyleForm(dialog);
    const bool ok = dialog->exec() == QDialog::Accepted;
    QString password;
    if (dialog) {
        // A cancelled dialog gives an empty string, which onStreamError treats as "no new
        // password".
        password = ok ? dialog->edInput()->text() : QString();
        delete dialog;
    }
    return password;
}

} // namespace

TCameraSettings ReadCameraSettings(const QString &iniFile)
{
    TCameraSettings settings;
    // Without the file, the defaults come back with fileFound false; Start then disables saving
    // and warns.
    if (!QFile::exists(iniFile))
        return settings;
    settings.fileFound = true;
    TQyxIni ini;
    ini.setFileName(iniFile);
    ini.setSection(Section);
    settings.ipAddress = ini.ReadString(QStringLiteral("ipaddress")).trimmed();
    settings.userName = ini.ReadString(QStringLiteral("username")).trimmed();
    // A password still in the file takes precedence over the keyring, and the key is deleted only
    // after the keyring accepted the value, so a failed save keeps it for the next read.
    if (ini.ValueExists(QStringLiteral("password"))) {
        // Unlike the address and the user name, the password is not trimmed, so its leading or
        // trailing spaces are kept.
        settings.password = ini.ReadString(QStringLiteral("password"));
        if (CredentialStore::saveCameraPassword(settings.userName, settings.password)) {
            Guarded(QStringLiteral("CamVideoError : "),
                    [&] { ini.DeleteKey(Section, QStringLiteral("password")); });
        } else {
            LogError(QStringLiteral("CamVideoError : camera password not moved to the keyring: ") +
                     CredentialStore::lastError());
        }
        return settings;
    }
    // The keyring entry is looked up by the trimmed user name.
    settings.password = CredentialStore::loadCameraPassword(settings.userName);
    return settings;
}

QUrl CameraUrl(const QString &ipAddress)
{
    // An empty or whitespace-only address gives an empty URL, which Start uses to disable saving
    // and show "GEEN CAMERA INGESTELD".
    const QString address = ipAddress.trimmed();
    if (address.isEmpty())
        return {};
    if (address.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
        address.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive))
        return QUrl(address);
    return QUrl(QStringLiteral("http://") + address + VideoPath);
}

// Qt::Window with WindowStaysOnTopHint keeps the preview above other windows of the application.
TfrmFotoPreview::TfrmFotoPreview(QWidget *parent)
    : QDialog(parent, Qt::Window | Qt::WindowStaysOnTopHint), m_stream(new TMjpegStream(this))
{
    setObjectName(QStringLiteral("frmFotoPreview"));
    setWindowTitle(QStringLiteral("Foto preview"));
    resize(492, 406);
    // A caller may replace this; an empty function turns the password prompt off in onStreamError.
    askPassword = askCameraPassword;

    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("Foto preview"));
    m_pnlTitle->setObjectName(QStringLiteral("pnlTitle"));

    m_lblView = new QLabel;
    m_lblView->setObjectName(QStringLiteral("lblView"));
    m_lblView->setAlignment(Qt::AlignCenter);
    m_lblView->setWordWrap(true);
    m_lblView->setMinimumSize(160, 120);
    // With Ignored, a set pixmap does not grow the label or the window; showFrame scales each
    // frame to the label's current size instead.
    m_lblView->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    m_lblView->setStyleSheet(ViewStyle);
    m_lblView->setText(QStringLiteral("GEEN CAMERABEELD"));

    auto *grpFoto = new QGroupBox(QStringLiteral("Foto opslaan als:"));
    grpFoto->setObjectName(QStringLiteral("grpFoto"));
    auto *fotoLayout = new QHBoxLayout(grpFoto);
    for (int i = 0; i < 3; ++i) {
        m_rbFoto[i] = new QRadioButton(QStringLiteral("Foto %1").arg(i + 1));
        m_rbFoto[i]->setObjectName(QStringLiteral("rbFoto%1").arg(i + 1));
        // Digits typed anywhere in the window belong to the lot number.
        m_rbFoto[i]->setFocusPolicy(Qt::NoFocus);
        fotoLayout->addWidget(m_rbFoto[i]);
    }
    // Photo 3 is also what PhotoIndex falls back to.
    m_rbFoto[2]->setChecked(true);

    auto *lblPartij = new QLabel(QStringLiteral("PARTIJ"));
    lblPartij->setObjectName(QStringLiteral("lblPartij"));
    lblPartij->setStyleSheet(QStringLiteral("QLabel { font-weight: bold; }"));
    m_edPartij = new QLineEdit;
    m_edPartij->setObjectName(QStringLiteral("edPartij"));
    // Reached only by clicking, so digits typed elsewhere go to TypeDigit instead.
    m_edPartij->setFocusPolicy(Qt::ClickFocus);
    m_edPartij->setMaximumWidth(120);

    m_lblFoto = new QLabel;
    m_lblFoto->setObjectName(QStringLiteral("lblFoto"));
    m_lblFoto->setVisible(false);

    auto *lotRow = new QHBoxLayout;
    lotRow->setSpacing(8);
    lotRow->addWidget(lblPartij);
    lotRow->addWidget(m_edPartij);
    lotRow->addStretch(1);

    auto *bottom = new QVBoxLayout;
    bottom->setContentsMargins(8, 6, 8, 6);
    bottom->setSpacing(6);
    bottom->addWidget(grpFoto);
    bottom->addLayout(lotRow);
    bottom->addWidget(m_lblFoto);

    m_toolbar = new TQyxToolBar;
    m_toolbar->setObjectName(QStringLiteral("tbMain"));
    m_acSavePhoto = m_toolbar->addCommand(
        QStringLiteral("F10 : Foto opslaan"), {QKeySequence(Qt::Key_F10)}, [this] { acSavePhotoExecute(); },
        this);
    for (int i = 0; i < 3; ++i) {
        auto *choose = new QAction(this);
        // Qt's key codes for F1 to F3 are consecutive, so F1 + i gives F1, F2 and F3.
        choose->setShortcut(QKeySequence(Qt::Key_F1 + i));
        choose->setShortcutContext(Qt::WindowShortcut);
        connect(choose, &QAction::triggered, this, [this, i] { SetPhotoIndex(i + 1); });
        addAction(choose);
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_pnlTitle);
    layout->addWidget(m_lblView, 1);
    layout->addLayout(bottom);
    layout->addWidget(m_toolbar);

    connect(m_stream, &TMjpegStream::frameReceived, this, &TfrmFotoPreview::onFrame);
    connect(m_stream, &TMjpegStream::error, this, &TfrmFotoPreview::onStreamError);
    connect(m_edPartij, &QLineEdit::returnPressed, this, [this] { acSavePhotoExecute(); });

    // The window itself must take focus to receive the digit and Enter keys in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    StyleForm(this);
}

TfrmFotoPreview::~TfrmFotoPreview() = default;

bool TfrmFotoPreview::Start()
{
    // Set first, so that a show during Start does not queue another Start.
    m_started = true;
    const QString file = AppPaths::settingsFile();
    m_settings = ReadCameraSettings(file);
    // Without the settings file the stream is not started and saving stays disabled.
    if (!m_settings.fileFound) {
        m_acSavePhoto->setEnabled(false);
        ShowWarning(QStringLiteral("BESTAND NIET GEVONDEN\r\n") + file);
        return false;
    }
    m_url = CameraUrl(m_settings.ipAddress);
    m_acSavePhoto->setEnabled(!m_url.isEmpty());
    if (m_url.isEmpty()) {
        // Stops a stream left from an earlier start that had an address.
        m_stream->stop();
        m_lblView->setStyleSheet(ViewStyle);
        m_lblView->setText(QStringLiteral("GEEN CAMERA INGESTELD"));
        return true;
    }
    m_stream->start(m_url, m_settings.userName, m_settings.password);
    return true;
}

QRadioButton *TfrmFotoPreview::rbFoto(int index) const
{
    // An index outside 1-3 gives nullptr, which SetPhotoIndex then ignores.
    return index >= 1 && index <= 3 ? m_rbFoto[index - 1] : nullptr;
}

int TfrmFotoPreview::PhotoIndex() const
{
    // Returns the first checked button; when none is checked, 3 is returned.
    for (int i = 0; i < 3; ++i)
        if (m_rbFoto[i]->isChecked())
            return i + 1;
    return 3;
}

void TfrmFotoPreview::SetPhotoIndex(int index)
{
    if (QRadioButton *button = rbFoto(index))
        button->setChecked(true);
}

void TfrmFotoPreview::acSavePhotoExecute()
{
    // The enabled check covers the Enter path too, since EnterPressed calls this method directly.
    if (!m_acSavePhoto->isEnabled() || m_storing)
        return;
    const int index = PhotoIndex();
    // The status shows before the lot number is checked; an invalid number hides it again.
    showStatus(QStringLiteral("FOTO %1 WORDT OPGESLAGEN...").arg(index), false);
    bool ok = false;
    // Empty, non-numeric, zero and negative input is refused, including the -1 that EnterPressed
    // writes when no digits were typed.
    const int lot = m_edPartij->text().trimmed().toInt(&ok);
    if (!ok || lot <= 0) {
        beep();
        m_lblFoto->setVisible(false);
        ShowWarning(QStringLiteral("ONGELDIG PARTIJ NR!"));
        return;
    }
    SaveFrame(lot, index);
}

bool TfrmFotoPreview::SaveFrame(int lot, int index)
{
    if (m_storing)
        return false;
    // Nothing is stored before the stream's first complete frame.
    if (!m_stream->hasFrame()) {
        beep();
        showStatus(QStringLiteral("GEEN CAMERABEELD, FOTO NIET OPGESLAGEN"), true);
        return false;
    }
    // The frame as it is now; the stream goes on replacing it during the store.
    const QByteArray jpeg = m_stream->lastFrameJpeg();
    // The flag makes EnterPressed only beep and blocks a second SaveFrame while storePhoto runs.
    m_storing = true;
    bool stored = false;
    try {
        // An empty storePhoto counts as not stored.
        stored = storePhoto && storePhoto(lot, index, jpeg);
    } catch (const std::exception &e) {
        LogError(QStringLiteral("SaveFrame : ") + ErrorText(e));
    }
    // Reset after the try block, so a std::exception thrown by storePhoto does not leave saving
    // blocked.
    m_storing = false;
    if (!stored) {
        beep();
        showStatus(QStringLiteral("FOTO NIET OPGESLAGEN"), true);
        return false;
    }
    // A successful store hides the "WORDT OPGESLAGEN" status.
    m_lblFoto->setVisible(false);
    return true;
}

void TfrmFotoPreview::TypeDigit(QChar key)
{
    // Only ASCII digits are collected; other Unicode digits that isDigit accepts are dropped.
    if (key.isDigit() && key.unicode() < 128)
        m_digits.append(key);
}

void TfrmFotoPreview::EnterPressed()
{
    if (m_storing) {
        beep();
        return;
    }
    bool ok = false;
    // The digits are cleared whether or not they parse; for example, "123" sets the lot to 123,
    // while no digits, or too many for an int, give -1 and the invalid lot warning.
    const int typed = m_digits.toInt(&ok);
    m_digits.clear();
    m_edPartij->setText(QString::number(ok ? typed : -1));
    acSavePhotoExecute();
}

void TfrmFotoPreview::acCloseExecute()
{
    if (ShowWarning(QStringLiteral("FOTO MODULE AFSLUITEN?"), true))
        close();
}

void TfrmFotoPreview::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        acCloseExecute();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The lot field saves on its own Enter and passes the key on.
        if (!m_edPartij->hasFocus())
            EnterPressed();
        return;
    default:
        break;
    }
    // Any single-character digit text counts, numeric keypad digits included; other keys go to
    // QDialog.
    if (event->text().size() == 1 && event->text().at(0).isDigit()) {
        TypeDigit(event->text().at(0));
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmFotoPreview::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Start is queued so the window has finished showing before Start may open a warning.
    if (!m_started)
        QTimer::singleShot(0, this, [this] { Start(); });
    m_started = true;
}

void TfrmFotoPreview::closeEvent(QCloseEvent *event)
{
    // The stream stops on close, and resetting both flags makes the next show start it again and
    // allow a new password prompt.
    m_stream->stop();
    m_started = false;
    m_askedPassword = false;
    QDialog::closeEvent(event);
}

void TfrmFotoPreview::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // A frame is rescaled only while no error text holds the view.
    if (m_cameraError.isEmpty() && m_stream->hasFrame())
        showFrame();
}

void TfrmFotoPreview::onFrame()
{
    // The first frame after an error restores the normal view style.
    if (!m_cameraError.isEmpty()) {
        m_cameraError.clear();
        m_lblView->setStyleSheet(ViewStyle);
    }
    showFrame();
}

void TfrmFotoPreview::showFrame()
{
    const QImage frame = m_stream->lastFrame();
    if (frame.isNull())
        return;
    // The frame is scaled to the label with its aspect ratio kept, so any spare space stays black.
    m_lblView->setPixmap(
        QPixmap::fromImage(frame.scaled(m_lblView->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

void TfrmFotoPreview::onStreamError(int code, const QString &text)
{
    LogError(QStringLiteral("CamVideoError : ") + text);
    m_cameraError = text;
    // A bad frame while the stream keeps running is only logged; the view keeps its last picture.
    if (code == TMjpegStream::BadFrame && m_stream->isRunning())
        return;
    m_lblView->setStyleSheet(ViewErrorStyle);
    m_lblView->setText(text);
    // The prompt is only for AccessDenied, at most once per opening, and only when askPassword is
    // set.
    if (code != TMjpegStream::AccessDenied || m_askedPassword || !askPassword)
        return;
    // Set before the queued call, so repeated errors do not queue more prompts.
    m_askedPassword = true;
    // Out of the network layer's signal before a dialog runs its own loop.
    QTimer::singleShot(0, this, [this] {
        const QString password = askPassword();
        // On a cancel the stream stays stopped, with the error text shown.
        if (password.isEmpty())
            return;
        m_settings.password = password;
        // The new password is used for this run even when the keyring does not keep it.
        if (!CredentialStore::saveCameraPassword(m_settings.userName, password))
            LogError(QStringLiteral("CamVideoError : camera password not kept in the keyring: ") +
                     CredentialStore::lastError());
        m_stream->start(m_url, m_settings.userName, password);
    });
}

void TfrmFotoPreview::showStatus(const QString &text, bool failed)
{
    m_lblFoto->setStyleSheet(failed ? QStringLiteral("QLabel { color: red; font-weight: bold; }")
                                    : QStringLiteral("QLabel { color: black; font-weight: bold; }"));
    m_lblFoto->setText(text);
    m_lblFoto->setVisible(true);
}

void TfrmFotoPreview::beep()
{
    // The count is exposed through beepCount.
    ++m_beeps;
    QApplication::beep();
}
