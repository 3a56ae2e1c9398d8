#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <functional>

class QAction;
class QLabel;
class QLineEdit;
class QRadioButton;
class TMjpegStream;
class TQyxTitlePanel;
class TQyxToolBar;

// The camera settings of Groviq.ini, section CAMERA; the password comes from the keyring.
struct TCameraSettings {
    bool fileFound = false;
    QString ipAddress;
    QString userName;
    QString password;
};

// Reads [CAMERA] ipaddress and username from `iniFile`. A "password" key still in the file is moved into the
// keyring and removed from the file; when the keyring cannot take it, it stays in the file (logged) and is
// used as it is.
TCameraSettings ReadCameraSettings(const QString &iniFile);
// The stream's address: a full http(s) URL as it is, otherwise host[:port] + "/axis-cgi/mjpg/video.cgi".
QUrl CameraUrl(const QString &ipAddress);

// "Foto preview": the live picture of the hall camera above, and below the choice of photo 1-3 (F1-F3), the
// lot number and "F10 : Foto opslaan", which hands the last complete frame to storePhoto. Digits typed while
// the window has the focus collect into a lot number that Enter saves. Esc asks before closing.
class TfrmFotoPreview : public QDialog {
    Q_OBJECT
public:
    explicit TfrmFotoPreview(QWidget *parent = nullptr);
    ~TfrmFotoPreview() override;

    // Stores one photo of a lot; false when it was not stored.
    std::function<bool(int lot, int index, const QByteArray &jpeg)> storePhoto;
    // Asks for the camera password when the camera refuses the one it got, once per opening of the window;
    // empty when cancelled. The answer goes into the keyring.
    std::function<QString()> askPassword;

    // Reads the settings and starts the stream (the first show does this); false without Groviq.ini.
    bool Start();

    TMjpegStream *stream() const { return m_stream; }
    QLineEdit *edPartij() const { return m_edPartij; }
    QLabel *lblFoto() const { return m_lblFoto; }
    QLabel *lblView() const { return m_lblView; }
    QRadioButton *rbFoto(int index) const; // 1-3
    QAction *acSavePhoto() const { return m_acSavePhoto; }
    TQyxToolBar *toolbar() const { return m_toolbar; }
    QUrl cameraUrl() const { return m_url; }
    // The last camera error shown, empty while frames arrive.
    QString cameraError() const { return m_cameraError; }

    int PhotoIndex() const;
    void SetPhotoIndex(int index);
    // F10: the chosen photo of the lot in edPartij.
    void acSavePhotoExecute();
    // Hands the last complete frame to storePhoto; false when nothing was stored.
    bool SaveFrame(int lot, int index);
    // Collects a typed digit; anything else is ignored.
    void TypeDigit(QChar key);
    QString TypedDigits() const { return m_digits; }
    // Enter: the typed number (-1 when none) into edPartij, then F10; while a photo is stored only a beep.
    void EnterPressed();
    // Esc: asks, closes on OK.
    void acCloseExecute();
    bool storing() const { return m_storing; }
    int beepCount() const { return m_beeps; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void onFrame();
    void onStreamError(int code, const QString &text);
    void showFrame();
    void showStatus(const QString &text, bool failed);
    void beep();

    TMjpegStream *m_stream;
    TQyxTitlePanel *m_pnlTitle;
    QLabel *m_lblView;
    QRadioButton *m_rbFoto[3];
    QLineEdit *m_edPartij;
    QLabel *m_lblFoto;
    TQyxToolBar *m_toolbar;
    QAction *m_acSavePhoto;

    TCameraSettings m_settings;
    QUrl m_url;
    QString m_cameraError;
    QString m_digits;
    bool m_started = false;
    bool m_askedPassword = false;
    bool m_storing = false;
    int m_beeps = 0;
};
