/*
 * Sets a lot's announced quantities (read from spGetSupplyHistory) beside the delivered quantities
 * the user types, and shows boxes × content + rest for each side plus their difference. Each
 * delivered field remembers its last whole-number text in m_lastValid, and leaving a field
 * restores that text if the current text is not a whole number. SetSupplyId must come before
 * LoadHistory and acSaveExecute, since both send m_supplyId. Saving checks the three delivered
 * fields, may ask for confirmation, runs spUpdateSupplyCorrection and only then sets m_saved and
 * closes through the base OK.
 */
#include "supply/frmsupplycorrection.h"

#include "common/frmwarningmessage.h"
#include "data/dmkvzclient.h"
#include "kit/clientdataset.h"
#include "toolkit/errorlog.h"
#include "toolkit/qyxtitlepanel.h"
#include "toolkit/qyxtoolbar.h"

#include <QAction>
#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Limits a delivered field to 99999. A product such as 99999 × 99999 exceeds int, so the totals
// are computed in qint64.
constexpr int MaxDigits = 5;

// The announced fields cannot take focus, so keyboard navigation only visits the delivered fields.
QLineEdit *readOnlyField(const QString &name)
{
    auto *field = new QLineEdit;
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setFocusPolicy(Qt::NoFocus);
    return field;
}

QLabel *totalLabel(const QString &name)
{
    auto *label = new QLabel;
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// An empty field counts as 0; a text that is no whole number makes the total unknown.
std::optional<qint64> fieldValue(const QLineEdit *field)
{
    // Text that toLongLong cannot parse, such as "12a", gives nullopt.
    const QString text = field->text().trimmed();
    if (text.isEmpty())
        return 0;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

// For example 4 boxes of 25 plus a rest of 3 gives 103. If any of the three fields is unparsable,
// the whole total is unknown.
std::optional<qint64> totalOf(const QLineEdit *boxes, const QLineEdit *content, const QLineEdit *rest)
{
    const auto b = fieldValue(boxes), c = fieldValue(content), r = fieldValue(rest);
    if (!b || !c || !r)
        return std::nullopt;
    return *b * *c + *r;
}

} // namespace

TfmrSupplyCorrection::TfmrSupplyCorrection(TdmKVZClient &dm, QWidget *parent)
    : TfrmEditStandard(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("fmrSupplyCorrection"));
    setTitle(QStringLiteral("MIRVEL SELECT CORRECTIE"));
    // The buttons are looked up by caption and renamed only if found. Their shortcuts and handlers
    // stay the same.
    if (QAction *ok = toolbar()->command(QStringLiteral("F2 : OK")))
        ok->setText(QStringLiteral("F2 : OPSLAAN"));
    if (QAction *cancel = toolbar()->command(QStringLiteral("F12 : ANNULEER")))
        cancel->setText(QStringLiteral("F12 : ANNULEREN"));

    m_lblUser = new QLabel;
    m_lblUser->setObjectName(QStringLiteral("lblUser"));
    pnlTitle()->addRightWidget(m_lblUser);

    m_edSupplyId = readOnlyField(QStringLiteral("edSupplyId"));
    m_edProducer = readOnlyField(QStringLiteral("edProducer"));
    m_edCultivar = readOnlyField(QStringLiteral("edCultivar"));
    m_edBoxes = readOnlyField(QStringLiteral("edBoxes"));
    m_edBoxContent = readOnlyField(QStringLiteral("edBoxContent"));
    m_edRest = readOnlyField(QStringLiteral("edRest"));
    m_lblTotalContent = totalLabel(QStringLiteral("lblTotalContent"));

    // Builds one delivered field: a five-digit limit, this dialog as its FocusOut filter, an empty
    // last valid value, and revalidation on every text change.
    const auto deliveredField = [this](const QString &name) {
        auto *field = new QLineEdit;
        field->setObjectName(name);
        field->setMaxLength(MaxDigits);
        field->installEventFilter(this);
        // Seeding with "" means a field that never held a whole number goes back to empty, which
        // the totals count as 0.
        m_lastValid.insert(field, QString());
        connect(field, &QLineEdit::textChanged, this, [this, field] { deliveredChanged(field); });
        return field;
    };
    m_edBoxesCorr = deliveredField(QStringLiteral("edBoxesCorr"));
    m_edBoxContentCorr = deliveredField(QStringLiteral("edBoxContentCorr"));
    m_edRestCorr = deliveredField(QStringLiteral("edRestCorr"));
    m_lblTotalContentCorr = totalLabel(QStringLiteral("lblTotalContentCorr"));
    m_lblTotalContentDiff = totalLabel(QStringLiteral("lblTotalContentDiff"));

    auto *grid = new QGridLayout;
    int row = 0;
    // Captions go in column 0 and widgets in column 1, with one row for each call.
    const auto add = [&](const QString &caption, QWidget *widget) {
        grid->addWidget(new QLabel(caption), row, 0);
        grid->addWidget(widget, row++, 1);
    };
    add(QStringLiteral("PARTIJNUMMER"), m_edSupplyId);
    add(QStringLiteral("KWEKER"), m_edProducer);
    add(QStringLiteral("CULTIVAR"), m_edCultivar);
    add(QStringLiteral("AANTAL FUST VERWACHT"), m_edBoxes);
    add(QStringLiteral("INHOUD"), m_edBoxContent);
    add(QStringLiteral("REST"), m_edRest);
    add(QStringLiteral("TOTAAL"), m_lblTotalContent);
    add(QStringLiteral("AANTAL FUST GELEVERD"), m_edBoxesCorr);
    add(QStringLiteral("INHOUD"), m_edBoxContentCorr);
    add(QStringLiteral("REST"), m_edRestCorr);
    add(QStringLiteral("TOTAAL"), m_lblTotalContentCorr);
    add(QStringLiteral("VERSCHIL"), m_lblTotalContentDiff);

    auto *layout = new QVBoxLayout(pnlMain());
    layout->addLayout(grid);
    layout->addStretch(1);

    // Enter moves from boxes to content to rest, and Enter in rest saves.
    connect(m_edBoxesCorr, &QLineEdit::returnPressed, this, [this] { m_edBoxContentCorr->setFocus(); });
    connect(m_edBoxContentCorr, &QLineEdit::returnPressed, this, [this] { m_edRestCorr->setFocus(); });
    connect(m_edRestCorr, &QLineEdit::returnPressed, this, [this] { acSaveExecute(); });

    // With every field empty, all three totals read "0 stuks" and the difference is green.
    UpdateTotals();
    m_edBoxesCorr->setFocus();
}

// Surrounding spaces are allowed, so " 7 " gives 7. Empty text, a negative number, non-digits and
// values beyond int all give nullopt.
std::optional<int> TfmrSupplyCorrection::WholeNumber(const QString &text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    return ok && value >= 0 ? std::optional<int>(value) : std::nullopt;
}

void TfmrSupplyCorrection::SetSupplyId(int lotId)
{
    m_supplyId = lotId;
}

void TfmrSupplyCorrection::SetUserLine(const QString &line)
{
    m_lblUser->setText(line);
}

// Only the first record is used. With no records the fields stay as they were and the result is
// still true. The procedure is closed again after reading.
bool TfmrSupplyCorrection::LoadHistory()
{
    try {
        kit::ClientDataSet &history = m_dm.spGetSupplyHistory;
        history.close();
        history.params().set(QStringLiteral("@SupplyId"), m_supplyId);
        history.open();
        if (!history.isEmpty()) {
            history.first();
            const auto text = [&](const char *name) {
                return history.fieldByName(QLatin1String(name)).asString();
            };
            m_edSupplyId->setText(QString::number(m_supplyId));
            m_edProducer->setText(text("Producer"));
            m_edCultivar->setText(text("Cultivar"));
            m_edBoxes->setText(text("Boxes"));
            m_edBoxContent->setText(text("BoxContent"));
            m_edRest->setText(text("Rest"));
            // Setting this delivered field triggers deliveredChanged, so its last valid value is
            // recorded.
            m_edBoxesCorr->setText(text("Boxes"));
        }
        history.close();
        // The announced fields have no change handler, so the totals must be recomputed here.
        UpdateTotals();
        return true;
    } catch (const std::exception &error) {
        ShowWarning(QStringLiteral("FOUT BIJ OPHALEN GEGEVENS:\r\n") + ErrorText(error));
        return false;
    }
}

// Each setText goes through deliveredChanged, which records the value and updates the totals.
void TfmrSupplyCorrection::SetDelivered(int boxContent, int rest)
{
    m_edBoxContentCorr->setText(QString::number(boxContent));
    m_edRestCorr->setText(QString::number(rest));
}

void TfmrSupplyCorrection::deliveredChanged(QLineEdit *field)
{
    // Text that is not a whole number leaves m_lastValid and the labels unchanged, so the totals
    // keep showing the last valid state.
    if (!WholeNumber(field->text()))
        return;
    m_lastValid[field] = field->text().trimmed();
    UpdateTotals();
}

void TfmrSupplyCorrection::UpdateTotals()
{
    const auto expected = totalOf(m_edBoxes, m_edBoxContent, m_edRest);
    const auto delivered = totalOf(m_edBoxesCorr, m_edBoxContentCorr, m_edRestCorr);
    // Only an unparsable field can reach this branch, since empty fields count as 0. All three
    // labels show "x" and the difference loses its color.
    if (!expected || !delivered) {
        for (QLabel *label : {m_lblTotalContent, m_lblTotalContentCorr, m_lblTotalContentDiff})
            label->setText(QStringLiteral("x"));
        m_lblTotalContentDiff->setStyleSheet(QString());
        return;
    }
    const QString pieces = QStringLiteral(" stuks");
    // The difference is delivered minus expected. For example, with 100 expected, 97 delivered
    // shows "-3 stuks" in red, 103 shows "+3 stuks" in green, and 100 shows "0 stuks" in green.
    const qint64 difference = *delivered - *expected;
    m_lblTotalContent->setText(QString::number(*expected) + pieces);
    m_lblTotalContentCorr->setText(QString::number(*delivered) + pieces);
    m_lblTotalContentDiff->setText((difference > 0 ? QStringLiteral("+") : QString()) +
                                   QString::number(difference) + pieces);
    m_lblTotalContentDiff->setStyleSheet(difference < 0 ? QStringLiteral("QLabel { color: red; }")
                                                        : QStringLiteral("QLabel { color: green; }"));
}

void TfmrSupplyCorrection::LeaveField(QLineEdit *field)
{
    // Only the three delivered fields are in m_lastValid. A whole number stays as typed.
    if (!m_lastValid.contains(field) || WholeNumber(field->text()))
        return;
    // A typing error must not be saved as 0 boxes: the last whole number comes back.
    field->setText(m_lastValid.value(field));
    UpdateTotals();
}

bool TfmrSupplyCorrection::eventFilter(QObject *watched, QEvent *event)
{
    // The focus event is not consumed, so the base filter and the field itself still see it.
    if (event->type() == QEvent::FocusOut)
        if (auto *field = qobject_cast<QLineEdit *>(watched))
            LeaveField(field);
    return TfrmEditStandard::eventFilter(watched, event);
}

void TfmrSupplyCorrection::acSaveExecute()
{
    // Puts the cursor in the offending field with its text selected, then explains what is wrong.
    const auto refuse = [](QLineEdit *field, const QString &message) {
        field->setFocus();
        field->selectAll();
        ShowWarning(message);
    };
    // The checks run in the order boxes, rest, content, and the first failure stops the save. Zero
    // boxes and a zero rest are accepted, but a content of 0 is refused.
    const std::optional<int> boxes = WholeNumber(m_edBoxesCorr->text());
    if (!boxes)
        return refuse(m_edBoxesCorr, QStringLiteral("ONGELDIG AANTAL FUSTEN GEKOZEN"));
    const std::optional<int> rest = WholeNumber(m_edRestCorr->text());
    if (!rest)
        return refuse(m_edRestCorr, QStringLiteral("ONGELDIG REST GEKOZEN"));
    const std::optional<int> content = WholeNumber(m_edBoxContentCorr->text());
    if (!content || *content == 0)
        return refuse(m_edBoxContentCorr, QStringLiteral("ONGELDIGE INHOUD GEKOZEN"));
    // A rest above the content is only a warning. A false answer to the question cancels the save.
    if (*rest > *content &&
        !ShowWarning(QStringLiteral("LET OP, REST > INHOUD\r\n\r\nWENST U TOCH VERDER TE GAAN MET OPSLAAN?"),
                     true))
        return;
    try {
        // Parameters are set while the procedure is closed, and execute is used because no rows
        // come back.
        kit::ClientDataSet &correction = m_dm.spUpdateSupplyCorrection;
        correction.close();
        correction.params().set(QStringLiteral("@SupplyId"), m_supplyId);
        correction.params().set(QStringLiteral("@Boxes"), *boxes);
        correction.params().set(QStringLiteral("@BoxContent"), *content);
        correction.params().set(QStringLiteral("@Rest"), *rest);
        correction.execute();
    } catch (const std::exception &error) {
        // The typed values stay, so the user can put them right.
        const QString message = QStringLiteral("acSaveExecute Exception : ") + ErrorText(error);
        LogError(message);
        ShowWarning(message);
        return;
    }
    // m_saved becomes true only after execute succeeded. The base OK then closes the dialog.
    m_saved = true;
    TfrmEditStandard::acOKExecute();
}
