/*
 * A picker dialog over the data module's sub-user dataset SpOverviewSubNrsByUserID, with a name
 * search that filters the dataset as the user types. The dialog only records that a choice was
 * made and closes; the chosen row is whatever record the dataset is on, and the two free functions
 * read or keep that row after exec returns. SelectEndUser reopens the list for the given account,
 * returns the chosen snrenduserid and closes the list again. OpenEindGebruikers keeps the list
 * open when it already belongs to the logged-on account, starts on the acting grower and leaves
 * the chosen row current for its caller.
 */
#include "data/frmenduser.h"

#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "data/user.h"
#include "kit/clientdataset.h"
#include "kit/error.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/styleform.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Wraps the text in single quotes and doubles any quote inside it, so the search text stays one
// filter literal: O'Neil becomes 'O''Neil'.
QString quoted(const QString &text)
{
    return QLatin1Char('\'') + QString(text).replace(QLatin1Char('\''), QStringLiteral("''")) +
           QLatin1Char('\'');
}

} // namespace

TfrmEndUser::TfrmEndUser(TdmKVZClient &dm, QWidget *parent) : TfrmStandard(nullptr, parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmEndUser"));
    FullScreen = false;
    setTitle(QStringLiteral("SELECTEER GEBRUIKER"));
    // Only the list: the header with application and user lines is not shown here.
    lblApplication()->parentWidget()->setVisible(false);
    resize(720, 480);

    auto *search = new QWidget(pnlMain());
    auto *searchLayout = new QHBoxLayout(search);
    searchLayout->setContentsMargins(8, 6, 8, 6);
    auto *label = new QLabel(QStringLiteral("ZOEK OP NAAM"), search);
    QFont bold(QStringLiteral("Arial"));
    bold.setBold(true);
    label->setFont(bold);
    m_edZoek = new QLineEdit(search);
    m_edZoek->setObjectName(QStringLiteral("edZoek"));
    label->setBuddy(m_edZoek);
    searchLayout->addWidget(label);
    searchLayout->addWidget(m_edZoek, 1);

    m_grid = new TQyxGrid(pnlMain());
    m_grid->setObjectName(QStringLiteral("cxGrid"));
    m_grid->setColumns({GridColumn("snrenduserid", "NR", 70, TQyxGridColumn::Kind::Integer),
                        GridColumn("usrname", "NAAM", 260), GridColumn("usraddress", "ADRES", 200),
                        GridColumn("usrlocation", "PLAATS", 150)});
    m_grid->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The grid works on the shared dataset itself, and the callers read that dataset's current
    // record once the dialog has closed, so no copy of the choice is kept here.
    m_grid->setDataSet(&m_dm.SpOverviewSubNrsByUserID);

    auto *layout = new QVBoxLayout(pnlMain());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(search);
    layout->addWidget(m_grid, 1);

    addCommand(QStringLiteral("F2 : OK"), {QKeySequence(Qt::Key_F2)}, [this] { acOKExecute(); });
    connect(m_edZoek, &QLineEdit::textChanged, this, &TfrmEndUser::edZoekChange);
    connect(m_grid, &TQyxGrid::rowDoubleClicked, this, [this](int) { acOKExecute(); });
    connect(m_grid, &TQyxGrid::enterPressed, this, [this](int) { acOKExecute(); });
    // The filter lets the search field hand Down and Enter over to the list (see eventFilter).
    m_edZoek->installEventFilter(this);
}

bool TfrmEndUser::eventFilter(QObject *watched, QEvent *event)
{
    // From the search: Down goes into the list, Enter takes the current grower.
    if (watched == m_edZoek && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Down) {
            m_grid->view()->setFocus();
            // Returning true consumes the key, so the line edit does not also act on it.
            return true;
        }
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            // With no rows left after filtering, Enter is still consumed but chooses nothing.
            if (m_grid->dataRowCount() > 0)
                acOKExecute();
            return true;
        }
    }
    return TfrmStandard::eventFilter(watched, event);
}

QString TfrmEndUser::NameFilter(const QString &text)
{
    // Trimmed and upper-cased to match the Upper(usrName) side: " de vries " gives Upper(usrName)
    // like '%DE VRIES%'; text that is empty after trimming gives no filter.
    const QString pattern = text.trimmed().toUpper();
    if (pattern.isEmpty())
        return QString();
    return QStringLiteral("Upper(usrName) like ") + quoted(QLatin1Char('%') + pattern + QLatin1Char('%'));
}

void TfrmEndUser::edZoekChange()
{
    const QString filter = NameFilter(m_edZoek->text());
    // An empty filter is passed with filtering off, so clearing the search shows every sub-user
    // again.
    TdmKVZClient::DataSetFilter(&m_dm.SpOverviewSubNrsByUserID, filter, !filter.isEmpty(), false);
}

void TfrmEndUser::acOKExecute()
{
    // While the dataset is not active there is no row to take, so F2, Enter and a double click
    // leave the dialog open.
    if (!TdmKVZClient::DataSetActive(&m_dm.SpOverviewSubNrsByUserID))
        return;
    m_chosen = true;
    accept();
}

namespace {

void execCentred(TfrmEndUser &window)
{
    // Centres the frame on the primary screen's available area before the modal loop; without a
    // primary screen the window opens where Qt puts it.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window.frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window.move(frame.topLeft());
    }
    window.exec();
}

} // namespace

int SelectEndUser(TdmKVZClient &dm, int accountUserId)
{
    kit::ClientDataSet &subUsers = dm.SpOverviewSubNrsByUserID;
    int result = -1;
    try {
        // Closing first lets the new @UserID take effect on open, and the filter is cleared so an
        // earlier search cannot hide rows.
        subUsers.close();
        subUsers.setFiltered(false);
        subUsers.setFilter(QString());
        subUsers.params().set(QStringLiteral("@UserID"), accountUserId);
        subUsers.open();
        if (subUsers.isEmpty()) {
            ShowWarning(QStringLiteral("Geen sub-gebruikers gevonden!"));
        } else {
            TfrmEndUser window(dm, QApplication::activeWindow());
            execCentred(window);
            // A confirmed choice counts only while a row remains to read the number from;
            // otherwise result stays -1.
            if (window.chosen() && !subUsers.isEmpty())
                result = int(subUsers.fieldByName(QStringLiteral("snrenduserid")).asInteger());
        }
    } catch (const std::exception &error) {
        // Any std::exception from opening the list or reading the row is logged and gives -1.
        LogError(QStringLiteral("SelectEndUser : ") + ErrorText(error));
        result = -1;
    }
    try {
        // The cleanup runs on every path, errors included; its own exceptions are swallowed so the
        // result already worked out is still returned.
        subUsers.setFiltered(false);
        subUsers.close();
    } catch (const std::exception &) {
    }
    return result;
}

bool OpenEindGebruikers(TdmKVZClient &dm, const TUser &acting)
{
    kit::ClientDataSet &subUsers = dm.SpOverviewSubNrsByUserID;
    try {
        // The list may still be open for another user (a switch reloads it for the grower chosen) or
        // filtered by an earlier search: the picker shows the account's own growers.
        const kit::Param *forUser = subUsers.params().find(QStringLiteral("@UserID"));
        // Reloads only when the list is closed, has no @UserID parameter, or is open for another
        // user than LoginUserID; otherwise the open list and its rows are kept.
        if (!subUsers.isActive() || !forUser || forUser->asInteger() != acting.LoginUserID) {
            subUsers.close();
            subUsers.params().set(QStringLiteral("@UserID"), acting.LoginUserID);
        }
        subUsers.setFiltered(false);
        subUsers.setFilter(QString());
        if (!subUsers.isActive())
            subUsers.open();
        // Kept so a cancel can move the row back to the acting grower.
        const int previous = acting.UserID;
        if (!subUsers.isEmpty())
            TdmKVZClient::LocateValue(&subUsers, QStringLiteral("snrenduserid"), previous);
        TfrmEndUser window(dm, QApplication::activeWindow());
        StyleForm(&window);
        execCentred(window);
        // On a choice the list stays open and on the chosen row for the caller to read.
        if (window.chosen() && !subUsers.isEmpty())
            return true;
        if (!subUsers.isEmpty())
            TdmKVZClient::LocateValue(&subUsers, QStringLiteral("snrenduserid"), previous);
        return false;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("OpenEindGebruikers : ") + ErrorText(error));
        return false;
    }
}
