/*
 * Shows the buyers of one lot in a grid over dm's spGetSupplySoldInfo set: the buyer's name, the
 * number of boxes (summed in the footer) and the waybill number. On the first show that does not
 * come from the window system, and again on F4, AskLotNumber asks for a lot number. It keeps
 * asking until it finds one with transactions or the user cancels, and the title then names that
 * lot. F2 is rewired so that it prints only when the procedure holds rows, with a title made of
 * the window title and the current date and time. Both closing the window and the opener close the
 * procedure's set.
 */
#include "info/frmsupplysoldinfo.h"

#include "common/frminputbox.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include "toolkit/qyxdisplayformat.h"
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QShowEvent>
#include <QTimer>
#include <QTreeView>

#include <exception>

namespace {
using Column = TQyxGridColumn;
} // namespace

TfrmSupplySoldInfo::TfrmSupplySoldInfo(TdmKVZClient &dm, TWindowContext *context, QWidget *parent)
    : TfrmStandardOverview(context, parent), m_dm(dm)
{
    setObjectName(QStringLiteral("frmSupplySoldInfo"));
    setTitle(QStringLiteral("KOPERS PER PARTIJ"));
    m_acLotNumber = addCommand(QStringLiteral("F4 : PARTIJ NUMMER"), {QKeySequence(Qt::Key_F4)},
                               [this] { AskLotNumber(); });
    // F2 prints only when there is something to print.
    if (QAction *print = toolbar()->command(QStringLiteral("F2 : AFDRUKKEN"))) {
        // Removing every triggered connection drops the standard print handler too, so the guarded
        // version below is the only one left.
        disconnect(print, &QAction::triggered, nullptr, nullptr);
        connect(print, &QAction::triggered, this, [this] { acPrintInfoExecute(); });
    }
    TQyxGrid *grid = cxGrid();
    grid->setColumns(Columns());
    grid->setFooterVisible(true);
    grid->setAlternatingRowColors(true);
    // Rows alternate between white and light grey.
    QPalette rows = grid->view()->palette();
    rows.setColor(QPalette::Base, Qt::white);
    rows.setColor(QPalette::AlternateBase, QColor(0xE6, 0xE6, 0xE6));
    grid->view()->setPalette(rows);
    grid->setDataSet(&m_dm.spGetSupplySoldInfo);
}

TfrmSupplySoldInfo::~TfrmSupplySoldInfo()
{
    cxGrid()->setDataSet(nullptr);
}

QList<TQyxGridColumn> TfrmSupplySoldInfo::Columns()
{
    QList<Column> columns{
        GridColumn(QStringLiteral("NAAM"), QStringLiteral("KOPER"), 300),
        GridColumn(QStringLiteral("traAmount"), QStringLiteral("AANTAL FUSTEN"), 120, Column::Kind::Integer),
        GridColumn(QStringLiteral("brief"), QStringLiteral("VRACHTBRIEF NR"), 120, Column::Kind::Integer),
    };
    // The footer is set by position, so it belongs to traAmount only while that column stays
    // second.
    columns[1].footer = Column::Summary::Sum;
    columns[1].footerFormat = QStringLiteral("0");
    return columns;
}

void TfrmSupplySoldInfo::PrepareOpening()
{
    StyleForm(this);
    TdmKVZClient::MaximizeForm(this);
}

void TfrmSupplySoldInfo::showEvent(QShowEvent *event)
{
    TfrmStandardOverview::showEvent(event);
    // Spontaneous shows, such as a restore by the window system, are ignored. m_shown limits the
    // automatic question to the first show.
    if (changingFrame() || event->spontaneous() || m_shown)
        return;
    m_shown = true;
    // The delay lets the show event return before the modal input box opens.
    QTimer::singleShot(100, this, [this] { AskLotNumber(); });
}

void TfrmSupplySoldInfo::closeEvent(QCloseEvent *event)
{
    // The set is closed before the base class handles the close, so it does not stay open after
    // the window.
    m_dm.spGetSupplySoldInfo.close();
    TfrmStandardOverview::closeEvent(event);
}

void TfrmSupplySoldInfo::AskLotNumber()
{
    kit::ClientDataSet &proc = m_dm.spGetSupplySoldInfo;
    QString text;
    try {
        // Each invalid number or empty result gives a warning and asks again. A cancel returns and
        // leaves the previous result in the grid.
        for (;;) {
            text.clear();
            if (!InputText(QStringLiteral("GEEF PARTIJNUMMER"), QStringLiteral("PARTIJ NR : "), text))
                return;
            bool ok = false;
            // For example, " 1234 " gives 1234. "12a" and "-5" are both rejected.
            const qint64 lot = text.trimmed().toLongLong(&ok);
            if (!ok || lot < 0) {
                ShowWarning(QStringLiteral("Geen geldig partijnummer ingegeven."));
                continue;
            }
            // The procedure is closed before the parameter is set, so the open runs with the new
            // lot number.
            proc.close();
            proc.params().set(QStringLiteral("@SupplyID"), lot);
            proc.open();
            if (proc.isEmpty()) {
                ShowWarning(QStringLiteral("Geen transacties gevonden voor partij ") + text);
                continue;
            }
            // The title shows the lot number as the user typed it.
            setTitle(QStringLiteral("KOPERS PARTIJ ") + text);
            return;
        }
    } catch (const std::exception &error) {
        LogError(QStringLiteral("AskLotNumber : ") + ErrorText(error));
        // After an error the set is closed, so the grid shows no rows.
        proc.close();
    }
}

QString TfrmSupplySoldInfo::ReportTitle() const
{
    // Builds a two-line title: the window title, a CRLF, then the current date and time in the
    // grid's default DateTime format.
    return windowTitle() + QStringLiteral("\r\n") +
           TQyxDisplayFormat::formatDateTime(
               QDateTime::currentDateTime(),
               TQyxDisplayFormat::defaultFormat(TQyxGridColumn::Kind::DateTime));
}

void TfrmSupplySoldInfo::acPrintInfoExecute()
{
    kit::ClientDataSet &proc = m_dm.spGetSupplySoldInfo;
    // Does not print when the procedure is closed or has no rows.
    if (!TdmKVZClient::DataSetActive(&proc) || proc.isEmpty())
        return;
    // The title is set just before printing, so the date and time reflect the moment of printing.
    report().title = ReportTitle();
    acPrintExecute();
}

bool OpenSupplySoldInfo(TdmKVZClient &dm, TWindowContext *context)
{
    // The pointer starts as null, so the delete in the catch does nothing if the constructor
    // throws.
    TfrmSupplySoldInfo *window = nullptr;
    try {
        window = new TfrmSupplySoldInfo(dm, context, QApplication::activeWindow());
        window->setWindowModality(Qt::ApplicationModal);
        window->PrepareOpening();
        window->exec();
        delete window;
        dm.spGetSupplySoldInfo.close();
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("OpenSupplySoldInfo : ") + ErrorText(error));
        delete window;
        dm.spGetSupplySoldInfo.close();
        return false;
    }
}
