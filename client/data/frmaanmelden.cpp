/*
 * Runs the log-on dialog and connects the socket to the auction server. LoginUser builds the
 * dialog, fills in credentials from the "user" and "pass" start arguments or from the saved
 * settings, shows it modally and takes the user out of it on success. acOKExecute subscribes to
 * the data module's OnLoginResult and then calls ConnectAstaClient, which waits only for the
 * connection itself. The log-on answer arrives later through that notification in
 * HandleAstaLoginResult, which saves the settings, builds the TUser and accepts the dialog when
 * the server reports result 0.
 */
#include "data/frmaanmelden.h"

#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "kit/error.h"
#include "platform/startup.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Separates the two lines of a warning text.
const QString CrLf = QStringLiteral("\r\n");

QString applicationText()
{
    return TdmKVZClient::FileDescription() + QStringLiteral(" v") + TdmKVZClient::FileVersion();
}

} // namespace

// The status and error labels stay hidden until a log-on attempt needs them. Enter in the user
// field moves to the password, and Enter there logs on, just as F2 does.
TfrmAanmelden::TfrmAanmelden(TdmKVZClient &dm, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_dm(dm)
{
    setObjectName(QStringLiteral("frmAanmelden"));
    setWindowTitle(QStringLiteral("GROVIQ"));
    setModal(true);
    setFixedSize(435, 270);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *header = new QWidget(this);
    header->setAutoFillBackground(true);
    QPalette white = header->palette();
    white.setColor(QPalette::Window, Qt::white);
    header->setPalette(white);
    auto *headerLayout = new QGridLayout(header);
    headerLayout->setContentsMargins(8, 6, 8, 6);
    m_lblApplication = new QLabel(applicationText(), header);
    QFont bold = m_lblApplication->font();
    bold.setBold(true);
    m_lblApplication->setFont(bold);
    auto *imKVZ = new QLabel(QStringLiteral("MIRVEL"), header);
    imKVZ->setObjectName(QStringLiteral("imKVZ"));
    imKVZ->setStyleSheet(QStringLiteral("color: navy; font-weight: bold; font-size: 16pt;"));
    m_lblConnect = new QLabel(QStringLiteral("Bezig met aanmelden..."), header);
    m_lblConnect->setVisible(false);
    m_lblError = new QLabel(QStringLiteral("Connectie met veilsysteem kon niet worden aangemaakt"), header);
    m_lblError->setStyleSheet(QStringLiteral("color: red;"));
    m_lblError->setVisible(false);
    headerLayout->addWidget(m_lblApplication, 0, 0);
    headerLayout->addWidget(imKVZ, 0, 1, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    headerLayout->addWidget(m_lblConnect, 1, 0);
    headerLayout->addWidget(m_lblError, 2, 0, 1, 2);
    layout->addWidget(header);

    m_pnlTitle = new TQyxTitlePanel(QStringLiteral("AANMELDEN"), this);
    m_pnlTitle->setObjectName(QStringLiteral("PNLTITLE"));
    layout->addWidget(m_pnlTitle);

    auto *fields = new QWidget(this);
    auto *form = new QFormLayout(fields);
    form->setContentsMargins(16, 12, 16, 8);
    m_edUser = new QLineEdit(fields);
    m_edUser->setObjectName(QStringLiteral("edUser"));
    m_edPassword = new QLineEdit(fields);
    m_edPassword->setObjectName(QStringLiteral("edPassword"));
    m_edPassword->setEchoMode(QLineEdit::Password);
    m_cbAutoSave = new QCheckBox(QStringLiteral("AUTOMATISCH OPSLAAN GEBRUIKER EN WACHTWOORD"), fields);
    m_cbAutoSave->setObjectName(QStringLiteral("cbAutoSave"));
    form->addRow(QStringLiteral("GEBRUIKER"), m_edUser);
    form->addRow(QStringLiteral("WACHTWOORD"), m_edPassword);
    form->addRow(m_cbAutoSave);
    layout->addWidget(fields, 1);

    m_toolbar = new TQyxToolBar(this);
    m_toolbar->addCommand(
        QStringLiteral("F2 : AANMELDEN"), {Qt::Key_F2}, [this] { acOKExecute(); }, this);
    m_toolbar->addCommand(
        QStringLiteral("F12 : AFSLUITEN"), {Qt::Key_F12, Qt::Key_Escape}, [this] { acAnnulerenExecute(); },
        this);
    layout->addWidget(m_toolbar);

    connect(m_edUser, &QLineEdit::returnPressed, m_edPassword, [this] { m_edPassword->setFocus(); });
    connect(m_edPassword, &QLineEdit::returnPressed, this, [this] { acOKExecute(); });
}

TfrmAanmelden::~TfrmAanmelden()
{
    // Drops the OnLoginResult subscription made in acOKExecute, so a log-on answer arriving after
    // the dialog is gone is not delivered to a destroyed object.
    m_dm.OnLoginResult.clearIf(this);
}

void TfrmAanmelden::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The flag is cleared first so a later show does not log on again. The zero-delay timer lets
    // the dialog finish showing before the connection attempt runs its local event loop.
    if (m_autoLogon) {
        m_autoLogon = false;
        QTimer::singleShot(0, this, [this] { acOKExecute(); });
    }
}

void TfrmAanmelden::acOKExecute()
{
    // The disabled F2 action is the guard against re-entry: ConnectAstaClient's event loop still
    // processes keys, so a second F2 or Enter during connecting returns here at once.
    QAction *ok = m_toolbar->command(QStringLiteral("F2 : AANMELDEN"));
    if (!ok->isEnabled())
        return;
    ok->setEnabled(false);
    m_lblError->setVisible(false);
    const QString address = m_dm.ServerAddress;
    m_lblConnect->setText(QStringLiteral("Aanmelden op ") + address);
    m_lblConnect->setVisible(true);
    // Subscribing before connecting makes sure an answer that arrives while ConnectAstaClient's
    // loop runs still reaches HandleAstaLoginResult.
    m_dm.OnLoginResult.subscribe(this,
                                 [this](bool verified, int userType, int result, const QVariantMap &params) {
                                     HandleAstaLoginResult(verified, userType, result, params);
                                 });
    // False means only that the connection failed. A connected socket's log-on answer, good or
    // bad, comes through OnLoginResult instead.
    if (!ConnectAstaClient(m_dm, address, m_edUser->text(), m_edPassword->text())) {
        m_lblError->setText(QStringLiteral("Aanmelden op ") + address + QStringLiteral(" mislukt!"));
        m_lblError->setVisible(true);
        m_lblConnect->setVisible(false);
    }
    // Re-enabled on every path, so the user can retry after a refused connection or a rejected
    // log-on.
    ok->setEnabled(true);
}

void TfrmAanmelden::acAnnulerenExecute()
{
    // LoginUser reads m_result after exec, so it must be false before the dialog closes.
    m_result = false;
    reject();
}

// The verified flag is ignored; only the server's result code decides. Codes 1 to 6 show a warning
// and leave the dialog open. Codes 1 to 4 also focus the field to correct. Any other code does
// nothing.
void TfrmAanmelden::HandleAstaLoginResult(bool, int userType, int loginResult, const QVariantMap &params)
{
    try {
        m_lblConnect->setVisible(false);
        switch (loginResult) {
        case 0: {
            // Settings are stored only after a successful log-on, so a mistyped password never
            // overwrites the saved credentials.
            m_dm.SaveLoginSettings(m_cbAutoSave->isChecked(), m_edUser->text(), m_edPassword->text());
            bool intermediair = false;
            const int userId = params.value(QStringLiteral("UserID")).toInt();
            kit::ClientDataSet &details = m_dm.spGetUserDetails;
            // The data set is closed before its parameter is set so the open runs afresh for this
            // user. It is closed again afterwards so the shared set does not keep this user's row.
            details.close();
            details.params().set(QStringLiteral("@UserID"), userId);
            details.open();
            // With no row or a NULL column, the user counts as not intermediary.
            if (!details.isEmpty() && !details.fieldByName(QStringLiteral("usrIntermediair")).isNull())
                intermediair = details.fieldByName(QStringLiteral("usrIntermediair")).asBoolean();
            details.close();
            m_user = std::make_unique<TUser>(
                TUser::fromLogon(userId, params.value(QStringLiteral("UserName")).toString(),
                                 params.value(QStringLiteral("UserInitials")).toString(), userType,
                                 params.value(QStringLiteral("UserLevel")).toInt(), intermediair));
            // Set before accept so that LoginUser's result() is true.
            m_result = true;
            accept();
            break;
        }
        case 1:
            ShowWarning(QStringLiteral("Gebruiker onbekend!") + CrLf +
                        QStringLiteral("Let op, de gebruikerscode is hoofdlettergevoelig!"));
            m_edUser->setFocus();
            break;
        case 2:
            ShowWarning(QStringLiteral("Wachtwoord incorrect!") + CrLf +
                        QStringLiteral("Let op, het wachtwoord is hoofdlettergevoelig!"));
            m_edPassword->setFocus();
            break;
        case 3:
            ShowWarning(QStringLiteral("Gebruiker geblokkeerd."));
            m_edUser->setFocus();
            break;
        case 4:
            ShowWarning(QStringLiteral("Gebruiker al aangemeld."));
            m_edUser->setFocus();
            break;
        case 5:
            ShowWarning(QStringLiteral("Veilsysteem Mirvel inactief."));
            break;
        case 6:
            ShowWarning(QStringLiteral("Fout bij het aanmelden op veilsysteem Mirvel."));
            break;
        default:
            break;
        }
    } catch (const std::exception &error) {
        LogError(QStringLiteral("HandleAstaLoginResult Exception : ") + QString::fromUtf8(error.what()));
    }
}

bool IsIPv4Address(const QString &text)
{
    if (text.isEmpty())
        return false;
    int dots = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('.'))
            ++dots;
        else if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    if (dots == 4)
        QApplication::beep();
    if (dots != 3)
        return false;
    const qsizetype firstDot = text.indexOf(QLatin1Char('.'));
    if (firstDot < 1 || firstDot > 3) // at position 2 to 4, counting from 1
        return false;
    const QStringList groups = text.split(QLatin1Char('.'));
    for (int i = 0; i < 4; ++i) {
        const QString &group = groups.at(i);
        // Only the first three groups are limited to three characters; the last relies on the
        // value and leading-zero checks.
        if (group.isEmpty() || (i < 3 && group.size() > 3))
            return false;
        bool ok = false;
        const int value = group.toInt(&ok);
        if (!ok || value > 255)
            return false;
        if (group.startsWith(QLatin1Char('0')) && (i == 0 || value != 0))
            return false;
    }
    return true;
}

// Gives the socket its address, port and credentials and opens it. True once the socket reports
// itself active; a missing address, a refusal or a time-out is logged and gives false.
bool ConnectAstaClient(TdmKVZClient &dm, const QString &address, const QString &userName,
                       const QString &password)
{
    try {
        kit::ClientSocket &socket = dm.AstaClientSocket1;
        if (address.isEmpty())
            throw kit::Error(QStringLiteral("no server address"));
        if (IsIPv4Address(address))
            socket.setAddress(address);
        else
            socket.setHost(address);
        socket.setPort(dm.ServerPort);
        socket.setUserName(userName);
        socket.setPassword(password);
        // These 15000 ms also bound the wait for the connection below.
        socket.setReplyTimeout(15000);

        // Wait for the connection itself (not the log-on answer), so that a refused connect is told here.
        QEventLoop loop;
        bool active = false;
        QString status;
        QObject::connect(&socket, &kit::ClientSocket::statusChanged, &loop,
                         [&](bool on, const QString &text) {
                             active = on;
                             status = text;
                             loop.quit();
                         });
        // The timer and the status connection both use the loop as context, so both disappear with
        // it. A late status change therefore never touches these locals after return.
        QTimer::singleShot(socket.replyTimeout(), &loop, [&] {
            status = QStringLiteral("time-out while connecting");
            loop.quit();
        });
        socket.open();
        loop.exec();
        // Covers both the time-out and a status change reporting inactive. Closing resets the
        // socket so the next attempt starts clean.
        if (!active) {
            socket.close();
            throw kit::Error(status);
        }
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("ConnectAstaClient Exception : ") + QString::fromUtf8(error.what()));
        return false;
    }
}

// Returns true and moves the user into `user` only after a successful log-on. Cancel or an
// exception returns false and leaves `user` unchanged.
bool LoginUser(TdmKVZClient &dm, bool allowAutoSave, std::unique_ptr<TUser> &user)
{
    TfrmAanmelden *dialog = nullptr;
    try {
        dialog = new TfrmAanmelden(dm, QApplication::activeWindow());
        dialog->cbAutoSave()->setEnabled(allowAutoSave);
        // Checked only when saving is allowed and the saved setting is on.
        dialog->cbAutoSave()->setChecked(allowAutoSave && dm.AutoSave);
        QString name;
        QString pass;
        const QStringList arguments = Startup::arguments();
        // Both arguments must be present. They override the saved credentials, and the dialog logs
        // on as soon as it is shown.
        if (Startup::findValue(arguments, QStringLiteral("user"), name) &&
            Startup::findValue(arguments, QStringLiteral("pass"), pass)) {
            dialog->edUser()->setText(name);
            dialog->edPassword()->setText(pass);
            dialog->setAutoLogon(true);
        } else if (dm.AutoSave) {
            dialog->edUser()->setText(dm.SavedUserName);
            dialog->edPassword()->setText(dm.SavedPassword);
        }
        StyleForm(dialog);
        dialog->exec();
        const bool result = dialog->result();
        if (result)
            user = dialog->takeUser();
        // Deleted here rather than by its parent, so its destructor drops the log-on subscription
        // before the function returns.
        delete dialog;
        return result;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("LoginUser Exception : ") + QString::fromUtf8(error.what()));
        delete dialog;
        return false;
    }
}
