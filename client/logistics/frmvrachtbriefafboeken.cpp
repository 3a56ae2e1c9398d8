/*
 * Books waybills off from a dialog. The constructor builds an edit, a book-off button and a
 * read-only memo. F3, the button and Enter in the edit all fire one action, which runs
 * acAfboekenExecute. That method reads the edit as one waybill or as a "start-end" range and calls
 * BookOff once per number; BookOff runs spBookTransactionBrief and turns the returned ids into
 * memo text. A single waybill reports its refusal cases in a warning box, while a range collects
 * every waybill's text in the memo under a progress display.
 */
#include "logistics/frmvrachtbriefafboeken.h"

#include "common/frmprogress.h"
#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxtoolbar.h"
#include "toolkit/styleform.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include <exception>

namespace {

// The memo is shown, not printed: plain line breaks.
const QString CRLF = QStringLiteral("\n");

// The text as an integer: -1 when it is not one, blanks around it included.
int integerOr(const QString &text, int fallback)
{
    bool ok = false;
    const int value = text.toInt(&ok);
    // Besides toInt's own check, the text must equal its trimmed form, so " 12" and "12 " give the
    // fallback, as does an empty text.
    return ok && text == text.trimmed() && !text.isEmpty() ? value : fallback;
}

} // namespace

TfrmVrachtbriefAfboeken::TfrmVrachtbriefAfboeken(TdmKVZClient &dm, QWidget *parent)
    : TfrmEditStandard(parent), m_dm(dm), m_edVrachtbrief(new QLineEdit), m_memAfgeboekt(new QPlainTextEdit)
{
    setObjectName(QStringLiteral("frmVrachtbriefAfboeken"));
    setTitle(QStringLiteral("AFBOEKEN VRACHTBRIEF"));
    resize(620, 520);

    // Only closing is on the bar; booking off has its own button.
    if (QAction *ok = toolbar()->command(QStringLiteral("F2 : OK"))) {
        ok->setEnabled(false);
        ok->setVisible(false);
        if (QToolButton *button = toolbar()->button(QStringLiteral("F2 : OK")))
            button->hide();
    }
    if (QAction *close = toolbar()->command(QStringLiteral("F12 : ANNULEER")))
        close->setText(QStringLiteral("F12 : AFSLUITEN"));

    auto *layout = new QVBoxLayout(pnlMain());
    auto *caption = new QLabel(QStringLiteral("VRACHTBRIEFNUMMER"));
    caption->setStyleSheet(QStringLiteral("font-weight: bold;"));
    layout->addWidget(caption);
    m_edVrachtbrief->setObjectName(QStringLiteral("edVrachtbrief"));
    layout->addWidget(m_edVrachtbrief);
    auto *hint = new QLabel(QStringLiteral("Een groep wordt als volgt ingegeven : 123-456"));
    hint->setStyleSheet(QStringLiteral("color: grey;"));
    layout->addWidget(hint);
    auto *book = new QPushButton(QStringLiteral("F3 : AFBOEKEN"));
    book->setObjectName(QStringLiteral("btnAfboeken"));
    // The button takes no focus, so clicking it leaves the caret in the edit, where ready()
    // selects the input for the next number.
    book->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(book);
    auto *action = new QAction(book->text(), this);
    action->setShortcut(QKeySequence(Qt::Key_F3));
    // A window shortcut, so F3 works whichever child has focus; the button and Enter in the edit
    // go through this same action, giving one path into acAfboekenExecute.
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    connect(action, &QAction::triggered, this, &TfrmVrachtbriefAfboeken::acAfboekenExecute);
    connect(book, &QPushButton::clicked, action, &QAction::trigger);
    connect(m_edVrachtbrief, &QLineEdit::returnPressed, action, &QAction::trigger);

    m_memAfgeboekt->setObjectName(QStringLiteral("memAfgeboekt"));
    m_memAfgeboekt->setReadOnly(true);
    m_memAfgeboekt->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_memAfgeboekt->setStyleSheet(QStringLiteral("background-color: #FFFFE1;"));
    m_memAfgeboekt->setPlainText(QStringLiteral("DE VOLGENDE PARTIJ(EN) ZIJN VOLLEDIG AFGEBOEKT:"));
    // The memo stays hidden until a book-off produces text; each run hides and clears it again
    // before calling the server.
    m_memAfgeboekt->hide();
    layout->addWidget(m_memAfgeboekt, 1);
}

QString TfrmVrachtbriefAfboeken::BookOff(int waybill, const QString &shown, bool range, bool &bookedBefore,
                                         bool &unknown)
{
    kit::ClientDataSet &book = m_dm.spBookTransactionBrief;
    // Closed first so the new @PRINTID is used when it reopens; each row the procedure returns
    // adds its splID.
    book.close();
    book.params().set(QStringLiteral("@PRINTID"), waybill);
    book.open();
    QList<qint64> lots;
    for (book.first(); !book.eof(); book.next())
        lots.append(book.fieldByName(QStringLiteral("splID")).asInteger());
    book.close();
    // The first id is read as a status: -2 means booked off before, -1 means unknown; otherwise
    // the ids are lots removed from the hall. An empty result still counts as booked off, with the
    // notice that fusts of the lot remain in the hall.
    bookedBefore = !lots.isEmpty() && lots.first() == -2;
    unknown = !lots.isEmpty() && lots.first() == -1;
    const QString head = QStringLiteral("VRACHTBRIEF ") + shown;
    if (bookedBefore)
        return head + QStringLiteral(" IS REEDS AFGEBOEKT.");
    if (unknown)
        return head + QStringLiteral(" BESTAAT NIET.");
    if (lots.isEmpty())
        return head + QStringLiteral(" IS AFGEBOEKT.") + CRLF +
               QStringLiteral("ER STAAN VAN DE BETREFFENDE PARTIJ NOG ALTIJD FUSTEN IN DE HAL.");
    QString text = head + QStringLiteral(" IS AFGEBOEKT.") + CRLF +
                   QStringLiteral("DE VOLGENDE PARTIJEN ZIJN UIT DE HAL VERWIJDERD : ") + CRLF + CRLF;
    QStringList lines;
    // In a range each lot gets the "PARTIJ NR : " label; a single waybill lists bare numbers and
    // ends with an extra line break. E.g. lots 41 and 42 in a range give "PARTIJ NR : 41" and
    // "PARTIJ NR : 42" on two lines.
    for (qint64 lot : lots)
        lines.append((range ? QStringLiteral("PARTIJ NR : ") : QString()) + QString::number(lot));
    return text + lines.join(CRLF) + (range ? QString() : CRLF);
}

void TfrmVrachtbriefAfboeken::acAfboekenExecute()
{
    const QString input = m_edVrachtbrief->text();
    // ready() puts focus back in the edit with its text selected, so the next number overwrites
    // it; it runs only after a book-off, not after an input warning.
    const auto ready = [this] {
        m_edVrachtbrief->setFocus();
        m_edVrachtbrief->selectAll();
    };
    try {
        // -1 is both the fallback and the sign that the input is no plain integer, which sends it
        // to the range branch; input "-1" itself ends there too, finds its dash at the start,
        // reads the empty start as 0 and is refused.
        const int value = integerOr(input, -1);
        if (value == 0) {
            ShowWarning(QStringLiteral("Vrachtbrief 0 kan niet worden afgeboekt!"));
            return;
        }
        bool bookedBefore = false;
        bool unknown = false;
        if (value != -1) {
            m_memAfgeboekt->hide();
            m_memAfgeboekt->clear();
            const QString text = BookOff(value, input, false, bookedBefore, unknown);
            if (bookedBefore)
                ShowWarning(QStringLiteral("DE DOOR U INGEVOERDE VRACHTBRIEF IS AL EERDER AFGEBOEKT!"));
            else if (unknown)
                ShowWarning(
                    QStringLiteral("DE DOOR U INGEVOERDE VRACHTBRIEF IS NIET BEKEND IN HET SYSTEEM!"));
            else {
                m_memAfgeboekt->setPlainText(text);
                m_memAfgeboekt->show();
            }
            ready();
            return;
        }
        const qsizetype dash = input.indexOf(u'-');
        if (dash < 0) {
            ShowWarning(QStringLiteral("Gelieve een geldige waarde in te geven"));
            return;
        }
        // Both sides use fallback 0, so a side that is empty, padded with blanks or not an integer
        // fails the test below: "12-15" passes, "12 - 15" is refused.
        const int start = integerOr(input.left(dash), 0);
        const int end = integerOr(input.mid(dash + 1), 0);
        if (start <= 0 || end <= 0) {
            ShowWarning(QStringLiteral("Geen geldige waarde ingegeven!"));
            return;
        }
        // With true, ShowWarning asks for confirmation and returns whether the user agreed;
        // declining leaves the memo as it was.
        if (!ShowWarning(
                QStringLiteral("Bent u zeker dat u vrachtbrieven\r\n%1 t/m %2\r\nwenst af te boeken?")
                    .arg(start)
                    .arg(end),
                true))
            return;
        m_memAfgeboekt->hide();
        m_memAfgeboekt->clear();
        // Numbers above the highest issued cannot exist: a typo such as 1-9999999 asks the server once for
        // each waybill there is, and one line names the rest.
        m_dm.spGetVrachtbriefMaxNr.execute();
        const int highest =
            int(m_dm.spGetVrachtbriefMaxNr.params().byName(QStringLiteral("@RETURN_VALUE")).asInteger());
        // Worked example: 5-9999999 with highest issued 1200 gives last = min(9999999, max(5,
        // 1201)) = 1201, so waybills 5 to 1201 go to the server and one line reports 1202 t/m
        // 9999999.
        const int last = std::min(end, std::max(start, highest + 1));
        QStringList memo;
        for (int n = start; n <= last; ++n) {
            // The progress runs from 0 to last - start; in a range the flags from BookOff are
            // overwritten each round, and the already-booked or unknown text goes into the memo
            // instead of a box.
            ShowProgress(last - start, n - start, QStringLiteral("Afboeken vrachtbrief : %1").arg(n));
            memo.append(BookOff(n, QString::number(n), true, bookedBefore, unknown));
            // An empty entry after each waybill leaves a blank line between blocks once the list
            // is joined.
            memo.append(QString());
        }
        if (last < end) {
            memo.append(QStringLiteral("VRACHTBRIEF %1 T/M %2 BESTAAN NIET.").arg(last + 1).arg(end));
            memo.append(QString());
        }
        // The zero call ends the progress display; the catch makes the same call, so it does not
        // stay up after a failure.
        ShowProgress(0, 0, QString());
        m_memAfgeboekt->setPlainText(memo.join(CRLF));
        m_memAfgeboekt->show();
        ready();
    } catch (const std::exception &error) {
        ShowProgress(0, 0, QString());
        // An exception inside BookOff can leave the procedure open; it is closed here at once.
        m_dm.spBookTransactionBrief.close();
        LogError(QStringLiteral("acAfboekenExecute : ") + ErrorText(error));
        ShowWarning(QStringLiteral("FOUT BIJ AFBOEKEN VRACHTBRIEVEN!\r\n") + ErrorText(error));
    }
}

bool ShowWaybillBookOff(TdmKVZClient &dm)
{
    TfrmVrachtbriefAfboeken *window = nullptr;
    try {
        // The active window becomes the parent; the dialog is deleted after exec and also in the
        // catch when construction or styling threw. True means only that it was shown.
        window = new TfrmVrachtbriefAfboeken(dm, QApplication::activeWindow());
        StyleForm(window);
        window->exec();
        delete window;
        return true;
    } catch (const std::exception &error) {
        LogError(QStringLiteral("ShowWaybillBookOff : ") + ErrorText(error));
        delete window;
        return false;
    }
}
