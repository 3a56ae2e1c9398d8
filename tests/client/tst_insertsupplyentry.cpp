// Supply entry's fields against a real kvz-server: defaults, BLOKINFO.INI, sale modes, price indication,
// the minimum price and the choice dialogs.
#include "supplyfixture.h"

#include "data/user.h"
#include "supply/frmcountryselect.h"
#include "supply/frmcultivarselection.h"
#include "supply/frmqualityselection.h"
#include "supply/frmsizeselection.h"
#include "toolkit/qyxdateedit.h"
#include "toolkit/qyxgrid.h"
#include "toolkit/qyxlookupcombo.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTextStream>
#include <QToolButton>

namespace {

using Ini = QMap<QString, QMap<QString, QString>>;

// The file as sections of keys, read as plain text.
Ini readIni(const QString &path)
{
    // Lines are trimmed. A line in brackets starts a section. Any other line with '=' is split at
    // its first '=', so a value may itself contain '='. Keys before any section go under the empty
    // name. A file that cannot be opened gives an empty map.
    Ini ini;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return ini;
    QString section;
    QTextStream stream(&file);
    while (!stream.atEnd()) {
        const QString line = stream.readLine().trimmed();
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']')))
            section = line.mid(1, line.size() - 2);
        else if (line.contains(QLatin1Char('=')))
            ini[section][line.section(QLatin1Char('='), 0, 0)] = line.section(QLatin1Char('='), 1);
    }
    return ini;
}

QColor pixel(QWidget *widget, const QPoint &at)
{
    // Grabs the widget as it is painted, so the colour is what is on screen, whichever palette or
    // style sheet set it.
    return widget->grab().toImage().pixelColor(at);
}

// The field's own background, right of its text.
QColor fieldColor(QWidget *widget)
{
    // Six pixels in from the right edge, at half the height.
    return pixel(widget, QPoint(widget->width() - 6, widget->height() / 2));
}

// One row of the cultivar query: id, description, the group and division descriptions, and the
// group's sexudb value.
struct Cultivar {
    int id = 0;
    QString description;
    QString sex;
    QString division;
    int sexUdb = 0;
};

} // namespace

class TestInsertSupplyEntry : public QObject {
    Q_OBJECT
    SupplyFixture f;

    // What the dialog handlers choose: a cultivar by description ("" cancels), a size row (-1 cancels), the
    // quality rows to check, a country row (-1 cancels); and what was chosen.
    QString m_cultivarToPick;
    int m_sizeRow = 0;
    QString m_pickedSize;
    QList<int> m_qualityRows;
    QStringList m_pickedQualities;
    int m_countryRow = 0;
    QString m_pickedCountry;
    int m_noGroup = 0;    // a cultivar without group code
    int m_noDivision = 0; // a cultivar without division code

    // The file sits in the fixture's application folder. init deletes it, so each test starts
    // without one.
    QString blokInfoPath() const { return f.appDir.filePath(QStringLiteral("BLOKINFO.INI")); }
    TdmKVZClient *dm() const { return f.dm.get(); }

    void setAutoBlind(const QString &value)
    {
        // The setting is written in the server's table. autoBlind reads it back through
        // openWindow, so it is changed before the window opens.
        QVERIFY(f.exec(QStringLiteral("UPDATE tblSysSettings SET sysvalue = ? WHERE sysname = 'AutoBlind'"),
                       {value}));
    }

    // A cultivar with group and division whose description is not the start of another one.
    Cultivar cultivar(int skip)
    {
        // OFFSET picks a different cultivar per test, so that tests do not share a remembered
        // price. The NOT EXISTS keeps descriptions that are not the start of another description,
        // so the full description typed into the selection dialog cannot also match a longer one.
        const QVariantMap row = f.row(
            QStringLiteral(
                "SELECT c.cltid, c.cltdescription, s.sexdescription, d.dvsdescription, s.sexudb "
                "FROM tblCultivars c JOIN tblSex s ON s.sexid = c.cltsexudb "
                "JOIN tblDivision d ON d.dvsid = c.cltdivisionudb "
                "WHERE c.cltActive = 1 AND c.cltVervallen = 0 AND NOT EXISTS (SELECT 1 FROM tblCultivars o "
                "WHERE o.cltid <> c.cltid AND o.cltdescription LIKE c.cltdescription || '%') "
                "ORDER BY c.cltid LIMIT 1 OFFSET ?"),
            {skip});
        // The values come in the order of Cultivar's fields.
        return {row.value(QStringLiteral("cltid")).toInt(),
                row.value(QStringLiteral("cltdescription")).toString(),
                row.value(QStringLiteral("sexdescription")).toString(),
                row.value(QStringLiteral("dvsdescription")).toString(),
                row.value(QStringLiteral("sexudb")).toInt()};
    }

    // Cultivar and size chosen through their dialogs, as the user does.
    void chooseCultivar(TfrmInsertSupply *window, const Cultivar &c)
    {
        // The handler registered in initTestCase reads this, types it into the dialog and presses
        // OK. An empty string makes it cancel.
        m_cultivarToPick = c.description;
        window->btnCultivarSelection()->click();
        // The dialog is kept between choices; the modal handler takes every dialog object only once.
        FreeCultivarSelection();
        // Compared here so a failed pick stops the test at the choice and not at a later field.
        QCOMPARE(window->CultivarId, c.id);
    }
    QString chooseSize(TfrmInsertSupply *window, int row)
    {
        // Row -1 makes the handler press Escape. m_pickedSize then stays empty.
        m_sizeRow = row;
        m_pickedSize.clear();
        window->btnSizeSelection()->click();
        return m_pickedSize;
    }

    // Two quality conditions of the grower's list: id and description.
    QList<QPair<int, QString>> qualities()
    {
        // Reopened with @UserID 1001, so the ids and descriptions match the grower the tests log
        // on as. The loop stops after two active conditions.
        kit::ClientDataSet &set = dm()->SpOverviewActiveQualities;
        set.close();
        set.params().set(QStringLiteral("@UserID"), 1001);
        set.open();
        QList<QPair<int, QString>> result;
        for (set.first(); !set.eof() && result.size() < 2; set.next())
            result.append({int(set.fieldByName(QStringLiteral("cndID")).asInteger()),
                           set.fieldByName(QStringLiteral("cndDescription")).asString()});
        return result;
    }

    int locationWhere(const QString &flag)
    {
        // The flag is a column name put into the SQL text, because a placeholder cannot name a
        // column.
        return f.value(QStringLiteral("SELECT locid FROM tblLocations WHERE %1 = 1 ORDER BY locid").arg(flag))
            .toInt();
    }

private slots:
    void initTestCase()
    {
        QString error;
        QVERIFY2(f.start(&error), qPrintable(error));
        // A second per-bulb emballage for the grower, and cultivars without group or division.
        QVERIFY(f.exec(QStringLiteral("INSERT OR IGNORE INTO tblUserFustRelations (usfuserid, usffustid, "
                                      "usfdefault) VALUES (1001, 9996, 0)")));
        // Offsets 10 and 11 are stripped of group and division. The inner joins in cultivar() then
        // leave them out, but the later calls use offsets below 10, whose rows come earlier by id,
        // so nothing shifts.
        m_noGroup = cultivar(10).id;
        m_noDivision = cultivar(11).id;
        QVERIFY(m_noGroup > 0 && m_noDivision > 0 && m_noGroup != m_noDivision);
        QVERIFY(f.exec(QStringLiteral("UPDATE tblCultivars SET cltsexudb = 0 WHERE cltid = ?"), {m_noGroup}));
        QVERIFY(f.exec(QStringLiteral("UPDATE tblCultivars SET cltdivisionudb = 0 WHERE cltid = ?"),
                       {m_noDivision}));

        // The handlers are registered with on, so they stay for the whole test case. Each one
        // reads the member fields, and a test steers a dialog by setting them before the click.
        f.modals->on<TfrmCultivarSelection>([this](TfrmCultivarSelection *d) {
            if (m_cultivarToPick.isEmpty()) {
                d->acCancelExecute();
                return;
            }
            // Cleared, then set to the whole description, so OK looks up exactly this text.
            d->edCultivar()->clear();
            d->edCultivar()->setText(m_cultivarToPick);
            d->acOKExecute();
        });
        f.modals->on<TfrmSizeSelection>([this](TfrmSizeSelection *d) {
            if (m_sizeRow < 0) {
                QTest::keyClick(d, Qt::Key_Escape);
                return;
            }
            // The focused row is moved first, so the description is read from the record that F2
            // then confirms.
            d->grid()->setFocusedRow(m_sizeRow);
            m_pickedSize = d->dataSet()->fieldByName(QStringLiteral("szedescription")).asString();
            QTest::keyClick(d, Qt::Key_F2);
        });
        f.modals->on<TfrmQualitySelection>([this](TfrmQualitySelection *d) {
            // Starts with nothing checked, so only the listed rows end up chosen. Their texts are
            // kept so the test can look up their ids.
            d->UncheckAll();
            m_pickedQualities.clear();
            for (int row : std::as_const(m_qualityRows)) {
                d->clQuality()->item(row)->setCheckState(Qt::Checked);
                m_pickedQualities << d->clQuality()->item(row)->text();
            }
            QTest::keyClick(d, Qt::Key_F2);
        });
        f.modals->on<TfrmCountrySelect>([this](TfrmCountrySelect *d) {
            if (m_countryRow < 0) {
                QTest::keyClick(d, Qt::Key_Escape);
                return;
            }
            d->grid()->setFocusedRow(m_countryRow);
            // The shown ctyudb text is what the window's country field should hold afterwards.
            m_pickedCountry =
                d->grid()->displayText(m_countryRow, d->grid()->columnIndex(QStringLiteral("ctyudb")));
            QTest::keyClick(d, Qt::Key_F2);
        });
    }
    void cleanupTestCase() { f.stop(); }

    void init()
    {
        // Every test starts without BLOKINFO.INI, with AutoBlind off, and with no queued answers
        // or recorded warnings.
        QFile::remove(blokInfoPath());
        setAutoBlind(QStringLiteral("F"));
        f.modals->clear();
    }

    // What each kind of account sees on opening: the grower panel, the hall fields and column, which photo
    // command, and the sub-grower link.
    void opensPerUserType_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("staff");
        QTest::addColumn<bool>("photoRegistration");
        QTest::addColumn<bool>("subGrowers");
        // 1001 sees neither the grower panel nor the hall fields. 4001 also gets photo
        // registration instead of adding photos. The two level-2 accounts get the sub-grower link.
        QTest::newRow("grower") << "1001" << false << false << false;
        QTest::newRow("logistics") << "4001" << true << true << false;
        QTest::newRow("auctioneer, level 2") << "5001" << true << false << true;
        QTest::newRow("agent, level 2") << "3001" << false << false << true;
    }
    void opensPerUserType()
    {
        QFETCH(QString, user);
        QFETCH(bool, staff);
        QFETCH(bool, photoRegistration);
        QFETCH(bool, subGrowers);
        QVERIFY(f.logOn(user));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        // The header texts of the window are copied from the main window.
        QCOMPARE(window->windowTitle(), f.main->windowTitle());
        QCOMPARE(window->lblApplication()->text(), f.main->lblApplication()->text());
        QCOMPARE(window->lblUser()->text(), f.main->lblUser()->text());
        QCOMPARE(window->StatusText(), QString()); // shown and idle
        // The first opening starts in VEILING with its defaults applied.
        QVERIFY(window->rbAuction()->isChecked());
        QCOMPARE(window->edSalePrice()->text(), QStringLiteral("0"));
        QVERIFY(!window->edDeliveryDate()->isEnabled());
        QVERIFY(window->edRest()->isEnabled());
        QCOMPARE(window->pnlUserSelection()->isVisible(), staff);
        QCOMPARE(window->edHal()->isVisible(), staff);
        QCOMPARE(window->edHalLocation()->isVisible(), staff);
        const TQyxGrid *grid = window->cxGridSupply();
        QCOMPARE(grid->columns().at(grid->columnIndex(QStringLiteral("splhalllocation"))).visible, staff);
        // Staff see the name of the grower they work for, trimmed and upper-cased.
        if (staff)
            QCOMPARE(window->lblUserName()->text(), f.main->User->Name.trimmed().toUpper());
        QCOMPARE(window->acPhotoRegistration()->isVisible(), photoRegistration);
        QCOMPARE(window->acAddPhotos()->isVisible(), !photoRegistration);
        QCOMPARE(window->lblSelectEndUser()->isVisible(), subGrowers);
        QCOMPARE(window->acSelectEndUser()->isEnabled(), subGrowers);
    }

    // A NEXTMATCH broadcast reaches the open window's header as it reaches the main window's title.
    void nextMatchLabelFollowsBroadcasts()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        const QString before = window->lblStandardNextMatchInfo()->text();
        int exitCode = -1;
        // kvzctl sends the broadcast as user 5001. The main title is polled for up to 20 seconds,
        // and the window header must then match it.
        const QString out = f.kvzctl({QStringLiteral("nextmatch"), QStringLiteral("2031-05-06T10:15")},
                                     QStringLiteral("5001"), &exitCode);
        QVERIFY2(exitCode == 0, qPrintable(out));
        QTRY_VERIFY_WITH_TIMEOUT(
            f.main->windowTitle().startsWith(QStringLiteral("EERST VOLGENDE MATCH : 06-05-2031")), 20000);
        QCOMPARE(window->lblStandardNextMatchInfo()->text(), f.main->windowTitle());
        QVERIFY(window->lblStandardNextMatchInfo()->text() != before);
    }

    // --- BLOKINFO.INI

    void lastLotIsRestoredInANewWindow()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        // Offset 3 is used only here, so the [LAST] section holds this test's cultivar.
        const Cultivar chosen = cultivar(3);
        chooseCultivar(window, chosen);
        const QString size = chooseSize(window, 1);
        QVERIFY(!size.isEmpty());
        // The last condition in the list. Its key must be above 0 to be a real choice.
        window->cbCondition()->setCurrentIndex(window->cbCondition()->count() - 1);
        const int condition = window->cbCondition()->key().toInt();
        QVERIFY(condition > 0);
        window->cbBox()->setKey(2);
        window->edBoxSize()->setText(QStringLiteral("250"));
        const auto codes = qualities();
        // Conditions are kept as ids between semicolons, for example ";12;" for id 12.
        const QString quality = QStringLiteral(";%1;").arg(codes.at(0).first);
        window->edQuality()->setText(quality);
        window->edCertificate()->setText(QStringLiteral("NAK-77"));
        // Writes the [LAST] section. The check below expects exactly these seven keys.
        window->SaveLastBlok();

        // Written to the program folder, created by the write.
        Ini ini = readIni(blokInfoPath());
        const QMap<QString, QString> expected{{QStringLiteral("Cultivar"), QString::number(chosen.id)},
                                              {QStringLiteral("Size"), size},
                                              {QStringLiteral("Box"), QStringLiteral("2")},
                                              {QStringLiteral("BoxSize"), QStringLiteral("250")},
                                              {QStringLiteral("Condition"), QString::number(condition)},
                                              {QStringLiteral("Quality"), quality},
                                              {QStringLiteral("Certificate"), QStringLiteral("NAK-77")}};
        QCOMPARE(ini.value(QStringLiteral("LAST")), expected);

        // The data module's cursor is elsewhere by now; a new window takes the last lot over.
        QVERIFY(TdmKVZClient::LocateValue(&dm()->tblCultivars, QStringLiteral("cltID"), cultivar(0).id));
        // Both cursors are moved away, so the restore has to find cultivar and size itself and
        // cannot rely on where they were.
        QVERIFY(TdmKVZClient::LocateValue(&dm()->tblSize, QStringLiteral("szeID"), 1));
        window = f.openWindow();
        QVERIFY(window);
        QCOMPARE(window->CultivarId, chosen.id);
        QCOMPARE(window->edCultivar()->text(), chosen.description);
        QCOMPARE(window->edSexDescription()->text(), chosen.sex);
        QCOMPARE(window->edDivisionDescription()->text(), chosen.division);
        QCOMPARE(window->edSize()->text(), size);
        // The restore also moves the size cursor back to the remembered size.
        QCOMPARE(dm()->tblSize.fieldByName(QStringLiteral("szedescription")).asString(), size);
        QCOMPARE(window->cbCondition()->key().toInt(), condition);
        QCOMPARE(window->edQuality()->text(), quality);
        QCOMPARE(window->edBoxSize()->text(), QStringLiteral("250"));
        // The show step then puts the grower's default emballage and clears the certificate.
        QCOMPARE(window->cbBox()->key().toInt(), 1);
        // LoadLastBlok after the window is shown brings back the box and the certificate that the
        // show step reset.
        QCOMPARE(window->edCertificate()->text(), QString());
        window->LoadLastBlok();
        QCOMPARE(window->cbBox()->key().toInt(), 2);
        QCOMPARE(window->edCertificate()->text(), QStringLiteral("NAK-77"));
        QVERIFY(f.modals->warnings.isEmpty());

        // A content per box that is no number is remembered as 0 and not taken over.
        window->edBoxSize()->setText(QStringLiteral("abc"));
        // The number written is 0, not the text.
        window->SaveLastBlok();
        QCOMPARE(readIni(blokInfoPath()).value(QStringLiteral("LAST")).value(QStringLiteral("BoxSize")),
                 QStringLiteral("0"));
        window->LoadLastBlok();
        // The 0 read back is not put into the field, so abc stays.
        QCOMPARE(window->edBoxSize()->text(), QStringLiteral("abc"));
    }

    void withoutFileNothingIsRestored()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        // After a pick the group text is filled, so an empty field later proves that LoadLastBlok
        // cleared it.
        chooseCultivar(window, cultivar(2));
        QVERIFY(!window->edSexDescription()->text().isEmpty());
        QFile::remove(blokInfoPath()); // the settings menu may have written its section
        window->LoadLastBlok();
        QCOMPARE(window->edCultivar()->text(), QString());
        QCOMPARE(window->edSexDescription()->text(), QString());
        QCOMPARE(window->edDivisionDescription()->text(), QString());
        // Restoring without a file clears the fields and does not create the file.
        QVERIFY(!QFile::exists(blokInfoPath()));
    }

    void rememberedPricePerCultivarAndSize()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        const Cultivar chosen = cultivar(4);
        chooseCultivar(window, chosen);
        const QString size = chooseSize(window, 0);
        // No price is remembered yet for this cultivar and size, so the button is hidden.
        QVERIFY(!window->btnSalePrice()->isVisibleTo(window));
        const QString quality = QStringLiteral(";%1;").arg(qualities().at(1).first);
        window->edQuality()->setText(quality);
        window->edSalePrice()->setText(QStringLiteral("12,50"));
        // Price and conditions are stored in a section named cultivar id, dash, size text, for
        // example "42-10". The button then shows the price.
        window->SaveBlokValues();
        QCOMPARE(window->btnSalePrice()->text(), QStringLiteral("12,50"));
        QVERIFY(window->btnSalePrice()->isVisibleTo(window));
        const QMap<QString, QString> expected{{QStringLiteral("SalePrice"), QStringLiteral("12,50")},
                                              {QStringLiteral("Quality"), quality}};
        QCOMPARE(readIni(blokInfoPath()).value(QStringLiteral("%1-%2").arg(chosen.id).arg(size)), expected);

        // Another size has no remembered price: the button goes.
        const QString otherSize = chooseSize(window, 1);
        QVERIFY(otherSize != size);
        // LoadBlokPrice is called by hand after the size choice, and it hides the button.
        window->LoadBlokPrice();
        QVERIFY(!window->btnSalePrice()->isVisibleTo(window));

        // Choosing the cultivar again with the first size brings the price back; the button copies it.
        chooseSize(window, 0);
        // The field is set back to 0, so only the button click can put 12,50 back.
        window->edSalePrice()->setText(QStringLiteral("0"));
        chooseCultivar(window, chosen);
        // Picking the cultivar again looks up the price itself, with no further call.
        QCOMPARE(window->btnSalePrice()->text(), QStringLiteral("12,50"));
        QVERIFY(window->btnSalePrice()->isVisibleTo(window));
        QTest::mouseClick(window->btnSalePrice(), Qt::LeftButton);
        QCOMPARE(window->edSalePrice()->text(), QStringLiteral("12,50"));
        QVERIFY(f.modals->warnings.isEmpty());
    }

    void rememberedConditions_data()
    {
        QTest::addColumn<bool>("lastLot"); // LoadLastBlok, else LoadBlokPrice
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("answer");
        QTest::addColumn<bool>("asked");
        QTest::addColumn<bool>("taken");
        // State 0 is the ready state. In states 5 and 10 nothing is asked and nothing is taken,
        // whatever the answer is.
        QTest::newRow("price, OK") << false << 0 << true << true << true;
        QTest::newRow("price, cancel") << false << 0 << false << true << false;
        QTest::newRow("price, saving") << false << 5 << true << false << false;
        QTest::newRow("price, reading a lot") << false << 10 << true << false << false;
        QTest::newRow("last lot, OK") << true << 0 << true << true << true;
        QTest::newRow("last lot, cancel") << true << 0 << false << true << false;
    }

    void rememberedConditions()
    {
        QFETCH(bool, lastLot);
        QFETCH(int, state);
        QFETCH(bool, answer);
        QFETCH(bool, asked);
        QFETCH(bool, taken);
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        chooseCultivar(window, cultivar(5));
        chooseSize(window, 0);
        const auto codes = qualities();
        const QString remembered = QStringLiteral(";%1;").arg(codes.at(0).first);
        const QString typed = QStringLiteral(";%1;").arg(codes.at(1).first);
        window->edQuality()->setText(remembered);
        if (lastLot)
            window->SaveLastBlok();
        else
            window->SaveBlokValues();
        // A different condition in the field is what makes the restore ask before replacing it.
        window->edQuality()->setText(typed);

        f.modals->clear();
        // One queued answer: true takes the remembered conditions, false keeps the typed ones.
        f.modals->answers << answer;
        window->SetScreenState(TfrmInsertSupply::ScreenStateCode(state));
        // The guard sets ssReady back even when a check fails, so a busy state does not carry over
        // into the next test.
        auto reset = qScopeGuard([window] { window->SetScreenState(TfrmInsertSupply::ssReady); });
        if (lastLot)
            window->LoadLastBlok();
        else
            window->LoadBlokPrice();
        QCOMPARE(f.modals->warnings.size(), asked ? 1 : 0);
        if (asked) {
            const QString text = f.modals->lastWarning();
            QVERIFY2(text.startsWith(QStringLiteral("WENST U DE VOLGENDE CONDITIES TE GEBRUIKEN?")),
                     qPrintable(text));
            // The question names the remembered condition by its description, trimmed and
            // upper-cased.
            QVERIFY2(text.contains(codes.at(0).second.trimmed().toUpper()), qPrintable(text));
        }
        QCOMPARE(window->edQuality()->text(), taken ? remembered : typed);

        // With the field blank they are taken over without a question.
        f.modals->clear();
        window->edQuality()->clear();
        if (lastLot)
            window->LoadLastBlok();
        else
            window->LoadBlokPrice();
        // In the busy states even a blank field stays blank, and no question is asked in either
        // case.
        QCOMPARE(window->edQuality()->text(), state == 0 ? remembered : QString());
        QVERIFY(f.modals->warnings.isEmpty());
    }

    // The kept window opened again asks about the remembered conditions once it is on screen, not while
    // it is being shown (over the main menu).
    void rememberedConditionsAskedOnceShown()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        const auto codes = qualities();
        const QString remembered = QStringLiteral(";%1;").arg(codes.at(0).first);
        const QString typed = QStringLiteral(";%1;").arg(codes.at(1).first);
        window->edQuality()->setText(remembered);
        window->SaveLastBlok();
        window->edQuality()->setText(typed);
        // Closed, which only hides it, so the same window object can be opened again.
        window->close();
        QTRY_VERIFY(!window->isVisible());

        f.modals->clear();
        // PrepareOpening comes before show, as the menu calls them. The question is not there
        // right after show and only arrives once events run.
        window->PrepareOpening();
        window->show();
        QVERIFY(f.modals->warnings.isEmpty());
        QCOMPARE(window->edQuality()->text(), typed);
        QTRY_COMPARE(f.modals->warnings.size(), 1);
        QVERIFY(f.modals->lastWarning().startsWith(
            QStringLiteral("WENST U DE VOLGENDE CONDITIES TE GEBRUIKEN?")));
        QCOMPARE(window->edQuality()->text(), remembered);
    }

    // The price panel and the blind warning keep their place while hidden: nothing below them moves.
    void panelsKeepTheirPlace()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        QPushButton *f2 = nullptr;
        // The F2 button is found by text, as the button whose text equals the edit action's.
        for (QPushButton *button : window->findChildren<QPushButton *>())
            if (button->text() == window->acEdit()->text())
                f2 = button;
        QVERIFY(f2);
        // Positions relative to the window, of a field below each panel and of the F2 button.
        const auto positions = [window, f2] {
            return QList<QPoint>{window->edBoxes()->mapTo(window, QPoint()),
                                 window->edSellDate()->mapTo(window, QPoint()), f2->mapTo(window, QPoint())};
        };
        QVERIFY(window->PriceIndicationText().isEmpty());
        QVERIFY(window->lblBlind()->isHidden());
        const QList<QPoint> before = positions();

        window->SelectAuctionType(TfrmInsertSupply::atMdd);
        window->cbBlind()->setChecked(true);
        QCOMPARE(window->PriceIndicationText(), QStringLiteral("Bod gevraagd"));
        QVERIFY(window->lblBlind()->isVisible());
        // Pending layout requests are handled first, so a widget that moved would show up in the
        // positions.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCOMPARE(positions(), before);
    }

    // --- defaults

    void initiateFieldsDefaults()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        const QDate next = dm()->NextCatalogDate;
        QVERIFY(next.isValid());
        window->edSellDate()->clear();
        window->edDeliveryDate()->clear();
        window->edCountry()->clear();
        window->edYear()->clear();
        // Each field is given a value that is not its default, so the reset must touch each one.
        window->edMinAmount()->setText(QStringLiteral("x"));
        window->edBoxes()->setText(QStringLiteral("10"));
        window->edRemark()->setText(QStringLiteral("opmerking"));
        window->edRest()->setText(QStringLiteral("5"));
        // The last lot's certificate (F3 remembers it before restoring).
        window->edCertificate()->setText(QStringLiteral("NAK-1"));
        // Saved as NAK-1, then changed to NAK-2, so the reset has to restore the remembered value
        // and not keep the typed one.
        window->SaveLastBlok();
        window->edCertificate()->setText(QStringLiteral("NAK-2"));
        window->cbBox()->setKey(3);
        window->edLocation()->setKey(1);
        window->cbBlind()->setChecked(true);

        window->acNew()->trigger(); // F7 keeps the remembered certificate
        // Empty dates take the next catalog date, the toolbar date included. The country becomes
        // NL, which disables its button. The year becomes the current one, the minimum amount 1
        // and the rest 0.
        QCOMPARE(window->edSellDate()->date(), next);
        QCOMPARE(window->dtSellDate()->date(), next);
        QCOMPARE(window->edDeliveryDate()->date(), next);
        QCOMPARE(window->edCountry()->text(), QStringLiteral("NL"));
        QVERIFY(!window->btnNL()->isEnabled());
        QCOMPARE(window->edYear()->text(), QString::number(QDate::currentDate().year()));
        QCOMPARE(window->edMinAmount()->text(), QStringLiteral("1"));
        QCOMPARE(window->edBoxes()->text(), QString());
        QCOMPARE(window->edRemark()->text(), QString());
        QCOMPARE(window->edRest()->text(), QStringLiteral("0"));
        QCOMPARE(window->edCertificate()->text(), QStringLiteral("NAK-1"));
        // The box becomes the grower's default emballage, read from the table.
        QCOMPARE(
            window->cbBox()->key().toInt(),
            f.value(QStringLiteral("SELECT usffustid FROM tblUserFustRelations WHERE usfuserid = 1001 AND "
                                   "usfdefault = 1"))
                .toInt());
        QCOMPARE(window->edLocation()->key().toInt(), 8);
        QVERIFY(window->cbBlind()->isChecked()); // the same grower keeps it
        // A white corner on the box list, the opposite of the red one for a grower without
        // emballage.
        QCOMPARE(pixel(window->cbBox(), QPoint(3, 3)), QColor(Qt::white));
        QVERIFY(f.modals->warnings.isEmpty());

        // Values that are there stay; the show step clears the certificate.
        const QDate later = next.addDays(7);
        window->edSellDate()->setDate(later);
        window->edYear()->setText(QStringLiteral("2019"));
        window->edCountry()->setText(QStringLiteral("DE"));
        // The argument marks the step run on showing the window: it fills empty fields and clears
        // the certificate.
        window->InitiateFields(true);
        QCOMPARE(window->edSellDate()->date(), later);
        QCOMPARE(window->dtSellDate()->date(), later);
        QCOMPARE(window->edDeliveryDate()->date(), later);
        QCOMPARE(window->edYear()->text(), QStringLiteral("2019"));
        QCOMPARE(window->edCountry()->text(), QStringLiteral("DE"));
        QCOMPARE(window->edCertificate()->text(), QString());
    }

    void growerWithoutEmballage_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<bool>("warned");
        QTest::newRow("grower") << QStringLiteral("1002") << true;
        QTest::newRow("logistics") << QStringLiteral("4001") << false;
        QTest::newRow("auctioneer") << QStringLiteral("5001") << false;
    }

    void growerWithoutEmballage()
    {
        QFETCH(QString, user);
        QFETCH(bool, warned);
        // The relations are saved as id:default pairs joined by commas, for example "2:1,9996:0".
        // The guard logs off and puts them back even if a check fails.
        const QVariant rows =
            f.value(QStringLiteral("SELECT group_concat(usffustid || ':' || usfdefault) FROM "
                                   "tblUserFustRelations WHERE usfuserid = ?"),
                    {user.toInt()});
        QVERIFY(
            f.exec(QStringLiteral("DELETE FROM tblUserFustRelations WHERE usfuserid = ?"), {user.toInt()}));
        auto restore = qScopeGuard([&] {
            f.logOff();
            for (const QString &relation : rows.toString().split(QLatin1Char(','), Qt::SkipEmptyParts))
                f.exec(QStringLiteral("INSERT INTO tblUserFustRelations (usfuserid, usffustid, usfdefault) "
                                      "VALUES (?, ?, ?)"),
                       {user.toInt(), relation.section(QLatin1Char(':'), 0, 0).toInt(),
                        relation.section(QLatin1Char(':'), 1).toInt()});
        });
        // Logged off and on again so that the main window reloads the grower's emballage count,
        // now 0.
        f.logOff();
        QVERIFY(f.logOn(user));
        QCOMPARE(f.main->FustCount, 0);
        f.modals->clear();
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        // Without emballage the box key is -1 and the list is red for every account. Only the
        // grower gets the warning text.
        QCOMPARE(window->cbBox()->key().toInt(), -1);
        QCOMPARE(pixel(window->cbBox(), QPoint(3, 3)), QColor(Qt::red));
        QCOMPARE(f.modals->warnings.size(), warned ? 1 : 0);
        if (warned)
            QCOMPARE(f.modals->lastWarning(),
                     QStringLiteral("U HEEFT GEEN FUSTEN TOEGEKEND GEKREGEN!\r\nSLUIT HET "
                                    "PROGRAMMA EN NEEM CONTACT OP MET DE SYSTEEMBEHEERDER."));
        // Every restore warns again.
        window->acNew()->trigger();
        QCOMPARE(f.modals->warnings.size(), warned ? 2 : 0);
    }

    void blindStaysForTheSameGrowerOnly()
    {
        QVERIFY(f.logOn(QStringLiteral("4001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        QVERIFY(!window->cbBlind()->isChecked()); // checked in the layout, cleared for the first grower
        QVERIFY(window->lblBlind()->isHidden());
        // A click inside the check box, 6 pixels in at half its height, instead of setChecked, so
        // the click handling runs and shows the label.
        QTest::mouseClick(window->cbBlind(), Qt::LeftButton, {}, QPoint(6, window->cbBlind()->height() / 2));
        QVERIFY(window->cbBlind()->isChecked());
        QVERIFY(!window->lblBlind()->isHidden());

        window->acNew()->trigger();
        QVERIFY(window->cbBlind()->isChecked());
        // A second opening of the kept window, same grower.
        window->hide();
        // Hidden, prepared and shown again: the kept window opened a second time for the same
        // grower.
        window->PrepareOpening();
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QVERIFY(window->cbBlind()->isChecked());
        QVERIFY(!window->lblBlind()->isHidden());

        // Logistics switched to another grower.
        f.main->User->UserID = 1001;
        // Logistics switches grower. InitiateFields then clears the mark and records 1001 as the
        // grower it was reset for.
        f.main->LoadGrowerData(f.main->User.get());
        window->InitiateFields(true);
        QVERIFY(!window->cbBlind()->isChecked());
        QVERIFY(window->lblBlind()->isHidden());
        QCOMPARE(window->BlindResetForGrower, 1001);
        f.logOff();
    }

    // --- sale mode

    void saleModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("standardFlag");
        QTest::newRow("VEILING") << int(TfrmInsertSupply::atVeiling) << QStringLiteral("locstandaardveiling");
        QTest::newRow("MDD") << int(TfrmInsertSupply::atMdd) << QStringLiteral("locstandaardgroothandel");
        QTest::newRow("MIRVEL SELECT")
            << int(TfrmInsertSupply::atSelect) << QStringLiteral("locstandaardgroothandel");
    }

    void saleModes()
    {
        QFETCH(int, mode);
        QFETCH(QString, standardFlag);
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        // Starts in another mode, so switching to mode runs its change.
        window->SelectAuctionType(mode == TfrmInsertSupply::atVeiling ? TfrmInsertSupply::atMdd
                                                                      : TfrmInsertSupply::atVeiling);
        // Values set before the switch, to see which ones the new mode resets and which it keeps.
        window->edSalePrice()->setText(QStringLiteral("5"));
        window->edRest()->setText(QStringLiteral("3"));
        window->edMinPrice()->setText(QStringLiteral("7"));
        window->edLocation()->setKey(4);
        window->cbBlind()->setChecked(true);

        window->SelectAuctionType(mode);
        const bool auction = mode == TfrmInsertSupply::atVeiling;
        QCOMPARE(window->AuctionType, mode);
        QCOMPARE(window->rbAuction()->isChecked(), auction);
        QCOMPARE(window->rbTrade()->isChecked(), mode == TfrmInsertSupply::atMdd);
        QCOMPARE(window->rbSelect()->isChecked(), mode == TfrmInsertSupply::atSelect);
        // Every mode sets the price to 0 and the location to its standard one. The minimum amount
        // can be edited only where that location allows it, and the minimum price only in VEILING.
        QCOMPARE(window->edSalePrice()->text(), QStringLiteral("0"));
        QVERIFY(window->edSalePrice()->isEnabled());
        QVERIFY(window->btnSalePrice()->isEnabled());
        QVERIFY(window->edLocation()->isEnabled());
        const int location = locationWhere(standardFlag);
        QCOMPARE(window->edLocation()->key().toInt(), location);
        QCOMPARE(int(dm()->tblLocations.fieldByName(QStringLiteral("locid")).asInteger()), location);
        const bool minAmountFree =
            f.value(QStringLiteral("SELECT locminamount FROM tblLocations WHERE locid = ?"), {location})
                .toInt() == 1;
        QCOMPARE(window->edMinAmount()->isEnabled(), minAmountFree);
        QCOMPARE(window->edMinPrice()->isEnabled(), auction);
        // MIRVEL SELECT's minimum price is its sale price.
        QCOMPARE(window->edMinPrice()->text(), auction                              ? QStringLiteral("7")
                                               : mode == TfrmInsertSupply::atSelect ? QStringLiteral("0")
                                                                                    : QString());
        // A delivery date applies outside VEILING. The rest is only editable in VEILING and goes
        // to 0 elsewhere.
        QCOMPARE(window->edDeliveryDate()->isEnabled(), !auction);
        QCOMPARE(window->edRest()->isEnabled(), auction);
        QCOMPARE(window->edRest()->text(), auction ? QStringLiteral("3") : QStringLiteral("0"));
        QVERIFY(window->cbBlind()->isChecked()); // no AutoBlind: the mark is the user's
        QVERIFY(window->cbBlind()->isEnabled());

        // Choosing the chosen mode again runs nothing; applying it again does.
        window->edSalePrice()->setText(QStringLiteral("5"));
        // Selecting the mode that is already active changes nothing, so the 5 stays.
        window->SelectAuctionType(mode);
        QCOMPARE(window->edSalePrice()->text(), QStringLiteral("5"));
        // ReapplyAuctionType runs the mode's change again, which resets the price to 0.
        window->ReapplyAuctionType();
        QCOMPARE(window->edSalePrice()->text(), QStringLiteral("0"));
        QCOMPARE(window->AuctionType, mode);
    }

    void autoBlind_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<int>("from");
        QTest::addColumn<bool>("blindBefore");
        QTest::addColumn<int>("to");
        QTest::addColumn<bool>("checked");
        QTest::addColumn<bool>("enabled");
        // Modes 0, 1 and 2 are VEILING, MDD and MIRVEL SELECT. Only an upper-case T turns
        // AutoBlind on. MDD then checks and locks the mark, and leaving MDD clears and unlocks it.
        QTest::newRow("T: MDD locks it on") << "T" << 0 << false << 1 << true << false;
        QTest::newRow("T: back to VEILING") << "T" << 1 << true << 0 << false << true;
        QTest::newRow("T: MIRVEL SELECT") << "T" << 1 << true << 2 << false << true;
        QTest::newRow("F: MDD leaves it") << "F" << 0 << false << 1 << false << true;
        QTest::newRow("lower case t is off") << "t" << 0 << false << 1 << false << true;
    }

    void autoBlind()
    {
        QFETCH(QString, setting);
        QFETCH(int, from);
        QFETCH(bool, blindBefore);
        QFETCH(int, to);
        QFETCH(bool, checked);
        QFETCH(bool, enabled);
        setAutoBlind(setting);
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow(); // reads the setting
        QVERIFY(window);
        window->SelectAuctionType(from);
        QCOMPARE(window->cbBlind()->isChecked(), blindBefore);
        window->SelectAuctionType(to);
        QCOMPARE(window->cbBlind()->isChecked(), checked);
        QCOMPARE(window->cbBlind()->isEnabled(), enabled);
        QCOMPARE(window->lblBlind()->isHidden(), !checked);
    }

    void emballage_data()
    {
        QTest::addColumn<int>("fust");
        QTest::addColumn<bool>("perBulb");
        // The rows 9995 and 9996 are the per-bulb emballages. 2 is an ordinary crate.
        QTest::newRow("crate") << 2 << false;
        QTest::newRow("9995") << 9995 << true;
        QTest::newRow("9996") << 9996 << true;
    }

    void emballage()
    {
        QFETCH(int, fust);
        QFETCH(bool, perBulb);
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        QCOMPARE(window->AuctionType, int(TfrmInsertSupply::atVeiling));
        window->edBoxSize()->setText(QStringLiteral("250"));
        window->edSalePrice()->setText(QStringLiteral("3"));
        window->cbBox()->setKey(fust);
        QCOMPARE(window->cbBox()->key().toInt(), fust);
        // Called directly, as closing the drop-down list would.
        window->cbBoxCloseUp();
        // A per-bulb emballage forces a content of 1, locks that field, switches the captions to
        // bulbs and the sale date, and selects MDD.
        QCOMPARE(window->edBoxSize()->text(), perBulb ? QStringLiteral("1") : QStringLiteral("250"));
        QCOMPARE(window->edBoxSize()->isEnabled(), !perBulb);
        QCOMPARE(window->lblBoxes()->text(),
                 perBulb ? QStringLiteral("AANTAL BOLLEN") : QStringLiteral("AANTAL FUSTEN"));
        QCOMPARE(window->lblMinAmount()->text(),
                 perBulb ? QStringLiteral("MIN AANTAL") : QStringLiteral("MIN FUST AFNAME"));
        QCOMPARE(window->lblSellDate()->text(),
                 perBulb ? QStringLiteral("VERKOOPDATUM") : QStringLiteral("VEILDATUM"));
        QCOMPARE(window->rbTrade()->isChecked(), perBulb);
        QCOMPARE(window->AuctionType,
                 perBulb ? int(TfrmInsertSupply::atMdd) : int(TfrmInsertSupply::atVeiling));
        // Closing the list applies the mode again.
        QCOMPARE(window->edSalePrice()->text(), QStringLiteral("0"));

        // Back to a box: the captions return, the mode stays.
        window->cbBox()->setKey(1);
        // The captions come back, but MDD stays selected after a per-bulb choice.
        window->cbBoxCloseUp();
        QVERIFY(window->edBoxSize()->isEnabled());
        QCOMPARE(window->lblBoxes()->text(), QStringLiteral("AANTAL FUSTEN"));
        QCOMPARE(window->lblMinAmount()->text(), QStringLiteral("MIN FUST AFNAME"));
        QCOMPARE(window->lblSellDate()->text(), QStringLiteral("VEILDATUM"));
        QCOMPARE(window->rbTrade()->isChecked(), perBulb);
    }

    void minimumAmountFollowsTheLocation()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        // min(locid) over each kind picks one location that allows a free minimum amount and one
        // that does not.
        const int free =
            f.value(QStringLiteral("SELECT min(locid) FROM tblLocations WHERE locminamount = 1")).toInt();
        const int fixed =
            f.value(QStringLiteral("SELECT min(locid) FROM tblLocations WHERE locminamount <> 1")).toInt();
        window->edLocation()->setKey(free);
        QVERIFY(window->edMinAmount()->isEnabled());
        window->edMinAmount()->setText(QStringLiteral("20"));
        // A fixed location locks the field and puts it back to 1, dropping the 20.
        window->edLocation()->setKey(fixed);
        QVERIFY(!window->edMinAmount()->isEnabled());
        QCOMPARE(window->edMinAmount()->text(), QStringLiteral("1"));
    }

    // --- price indication

    void priceIndication_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("text"); // "" = hidden
        QTest::addColumn<QColor>("panel");
        QTest::addColumn<QColor>("field"); // a mode change leaves it white, except 0 in MDD (yellow)
        const QColor white(Qt::white);
        const QColor yellow(0xFF, 0xFF, 0x80);
        const QColor none;
        // A decimal comma and a decimal point both count as a price. Text that is not a number
        // hides the panel, as 0 does in VEILING. In MDD any zero asks for a bid and an empty field
        // shows nothing. MIRVEL SELECT shows its panel for any price, with a white field.
        QTest::newRow("0 VEILING") << 0 << "0"
                                   << "" << none << white;
        QTest::newRow("12,50 VEILING") << 0 << "12,50"
                                       << "Veiling & Prijs" << QColor(0xFE, 0xE0, 0x12) << yellow;
        QTest::newRow("12.50 VEILING") << 0 << "12.50"
                                       << "Veiling & Prijs" << QColor(0xFE, 0xE0, 0x12) << yellow;
        QTest::newRow("abc VEILING") << 0 << "abc"
                                     << "" << none << white;
        QTest::newRow("0 MDD") << 1 << "0"
                               << "Bod gevraagd" << QColor(0xD2, 0xD2, 0xFF) << yellow;
        QTest::newRow("0,00 MDD") << 1 << "0,00"
                                  << "Bod gevraagd" << QColor(0xD2, 0xD2, 0xFF) << yellow;
        QTest::newRow("empty MDD") << 1 << ""
                                   << "" << none << white;
        QTest::newRow("7 MDD (unchanged)") << 1 << "7"
                                           << "MDD" << QColor(0xD2, 0xFF, 0xA6) << yellow;
        QTest::newRow("0 SELECT (unchanged)") << 2 << "0"
                                              << "Mirvel Select" << QColor(0xF0, 0xB3, 0xF7) << white;
        QTest::newRow("15 SELECT") << 2 << "15"
                                   << "Mirvel Select" << QColor(0xF0, 0xB3, 0xF7) << white;
    }

    void priceIndication()
    {
        QFETCH(int, mode);
        QFETCH(QString, price);
        QFETCH(QString, text);
        QFETCH(QColor, panel);
        QFETCH(QColor, field);
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        // Switching away and back runs the mode change, so the field colour starts from that
        // change.
        window->SelectAuctionType(mode == TfrmInsertSupply::atVeiling ? TfrmInsertSupply::atMdd
                                                                      : TfrmInsertSupply::atVeiling);
        window->SelectAuctionType(mode);
        // Focus is moved off the price field because a focused price field has its own colour.
        window->edRemark()->setFocus();
        window->edSalePrice()->setText(price);
        QCOMPARE(window->PriceIndicationText(), text);
        QCOMPARE(window->pnlBodGevraagd()->isHidden(), text.isEmpty());
        if (!text.isEmpty()) {
            QCOMPARE(pixel(window->pnlBodGevraagd(), QPoint(2, 2)), panel);
        }
        QCOMPARE(fieldColor(window->edSalePrice()), field);
        // In MIRVEL SELECT the minimum price copies the sale price as it is typed.
        if (mode == TfrmInsertSupply::atSelect)
            QCOMPARE(window->edMinPrice()->text(), price);
    }

    void plainPriceFieldShowsTheFocus()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        // Set to 12 first, so that setting 0 is a real change of the text.
        window->edSalePrice()->setText(QStringLiteral("12"));
        window->edSalePrice()->setText(QStringLiteral("0"));
        window->acFocusPrice()->trigger();
        QTRY_VERIFY(window->edSalePrice()->hasFocus());
        QCOMPARE(window->edSalePrice()->selectedText(), QStringLiteral("0"));
        // The focused field is yellow even with 0 in VEILING, and turns white again once focus
        // leaves.
        QCOMPARE(fieldColor(window->edSalePrice()), QColor(0xFF, 0xFF, 0x80));
        window->edRemark()->setFocus();
        QTRY_VERIFY(!window->edSalePrice()->hasFocus());
        QCOMPARE(fieldColor(window->edSalePrice()), QColor(Qt::white));
    }

    void minimumPrice_data()
    {
        QTest::addColumn<double>("stored"); // < 0: no row
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("expected");
        // Shown with a decimal comma and no trailing zeros: 2.75 as 2,75 and 40.0 as 40. A stored
        // zero and a missing row both give 0. MIRVEL SELECT ignores the table and copies the sale
        // price, 9,5.
        QTest::newRow("price") << 2.75 << 0 << "2,75";
        QTest::newRow("whole price") << 40.0 << 1 << "40";
        QTest::newRow("zero") << 0.0 << 0 << "0";
        QTest::newRow("no row") << -1.0 << 0 << "0";
        QTest::newRow("MIRVEL SELECT takes the sale price") << 2.75 << 2 << "9,5";
    }

    void minimumPrice()
    {
        QFETCH(double, stored);
        QFETCH(int, mode);
        QFETCH(QString, expected);
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        const Cultivar chosen = cultivar(6);
        chooseCultivar(window, chosen);
        chooseSize(window, 0);
        // The group and size ids come from the data module cursors that the two choices left on
        // the chosen records. The group description check confirms the group cursor.
        const int sex = int(dm()->tblSex.fieldByName(QStringLiteral("sexid")).asInteger());
        const int size = int(dm()->tblSize.fieldByName(QStringLiteral("szeid")).asInteger());
        QCOMPARE(dm()->tblSex.fieldByName(QStringLiteral("sexdescription")).asString(), chosen.sex);
        // Any row for this pair is removed first, so each data row sets exactly what it stores.
        QVERIFY(f.exec(QStringLiteral("DELETE FROM tblMinimumPrices WHERE mnpsexid = ? AND mnpsizeid = ?"),
                       {sex, size}));
        if (stored >= 0)
            QVERIFY(
                f.exec(QStringLiteral(
                           "INSERT INTO tblMinimumPrices (mnpsexid, mnpsizeid, mnpprice) VALUES (?, ?, ?)"),
                       {sex, size, stored}));
        window->SelectAuctionType(mode);
        window->edSalePrice()->setText(QStringLiteral("9,5"));
        // x in the field shows that ReloadMinPrice overwrites it.
        window->edMinPrice()->setText(QStringLiteral("x"));
        window->ReloadMinPrice();
        QCOMPARE(window->edMinPrice()->text(), expected);
    }

    // --- choices

    void cultivarChoice_data()
    {
        QTest::addColumn<int>("kind"); // 0 with group and division, 1 without group, 2 without division
        QTest::newRow("group and division") << 0;
        QTest::newRow("no group") << 1;
        QTest::newRow("no division") << 2;
    }

    void cultivarChoice()
    {
        QFETCH(int, kind);
        const bool group = kind != 1;
        const bool division = kind != 2;
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        const int id = kind == 1 ? m_noGroup : kind == 2 ? m_noDivision : cultivar(7).id;
        // LEFT JOINs, so the stripped cultivars, whose group or division is 0, still give a row.
        const QVariantMap row = f.row(
            QStringLiteral("SELECT c.cltid, c.cltdescription, c.cltdivisionudb, s.sexdescription, s.sexudb, "
                           "d.dvsdescription FROM tblCultivars c LEFT JOIN tblSex s ON s.sexid = c.cltsexudb "
                           "LEFT JOIN tblDivision d ON d.dvsid = c.cltdivisionudb WHERE c.cltid = ?"),
            {id});
        QVERIFY(!row.isEmpty());
        // Only the id and description are filled: the id is what chooseCultivar checks and the
        // description is what the handler types.
        const Cultivar chosen{row.value(QStringLiteral("cltid")).toInt(),
                              row.value(QStringLiteral("cltdescription")).toString(), QString(), QString(),
                              0};
        // A certificate and a cleared flag, to see that a pick empties the one and sets the other.
        window->edCertificate()->setText(QStringLiteral("NAK-9"));
        window->CultivarChanged = false;
        chooseCultivar(window, chosen);
        QCOMPARE(window->edCultivar()->text(), chosen.description);
        QCOMPARE(window->CultivarDescription, chosen.description);
        QCOMPARE(window->edSexDescription()->text(),
                 group ? row.value(QStringLiteral("sexdescription")).toString() : QString());
        // Without a group the group text is empty and its value 0. Without a division the division
        // text is empty and DivisionId is 0.
        QCOMPARE(window->SelectedSexUdb(), group ? row.value(QStringLiteral("sexudb")).toInt() : 0);
        QCOMPARE(window->edDivisionDescription()->text(),
                 division ? row.value(QStringLiteral("dvsdescription")).toString() : QString());
        QCOMPARE(window->DivisionId, division ? row.value(QStringLiteral("cltdivisionudb")).toInt() : 0);
        QCOMPARE(window->edCertificate()->text(), QString());
        QVERIFY(window->CultivarChanged);

        // Cancel keeps the cultivar.
        m_cultivarToPick.clear();
        // An empty pick makes the handler cancel.
        window->btnCultivarSelection()->click();
        FreeCultivarSelection();
        QCOMPARE(window->CultivarId, chosen.id);
        QCOMPARE(window->edCultivar()->text(), chosen.description);
    }

    void sizeChoice()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        chooseCultivar(window, cultivar(8));
        // Rows 0 and 1 give two different sizes. The window and the size cursor follow the latest
        // one.
        const QString first = chooseSize(window, 0);
        QVERIFY(!first.isEmpty());
        QCOMPARE(window->edSize()->text(), first);
        const QString second = chooseSize(window, 1);
        QVERIFY(second != first);
        QCOMPARE(window->edSize()->text(), second);
        QCOMPARE(dm()->tblSize.fieldByName(QStringLiteral("szedescription")).asString(), second);
        chooseSize(window, -1); // cancel
        QCOMPARE(window->edSize()->text(), second);
    }

    void qualityChoice()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        // Rows 0 and 2 are checked. The expected text is rebuilt from the dataset by looking up
        // the id of each picked description.
        m_qualityRows = {0, 2};
        window->acQuality()->trigger();
        QCOMPARE(m_pickedQualities.size(), 2);
        kit::ClientDataSet &set = dm()->SpOverviewActiveQualities;
        QString expected = QStringLiteral(";");
        QString hint;
        // The expected field is ";id;id;", and the tooltip has one line per description, each
        // after CR LF.
        for (const QString &description : std::as_const(m_pickedQualities)) {
            QVERIFY(set.locate(QStringLiteral("cndDescription"), description));
            expected += set.fieldByName(QStringLiteral("cndID")).asString() + QLatin1Char(';');
            hint += QStringLiteral("\r\n") + description.trimmed();
        }
        QCOMPARE(window->edQuality()->text(), expected);
        QCOMPARE(window->edQuality()->toolTip(), hint);

        // A double click on the certificate or the conditions clears them.
        for (QLineEdit *edit : {window->edCertificate(), window->edQuality()}) {
            // The field is set again before each double click, so both the certificate and the
            // conditions field are shown to empty the conditions and their tooltip.
            window->edQuality()->setText(expected);
            QTest::mouseDClick(edit, Qt::LeftButton);
            QCOMPARE(window->edQuality()->text(), QString());
            QCOMPARE(window->edQuality()->toolTip(), QString());
        }

        // Nothing checked clears the field and its hint.
        window->edQuality()->setText(expected);
        // An empty row list makes the handler confirm with nothing checked.
        m_qualityRows.clear();
        window->acQuality()->trigger();
        QCOMPARE(window->edQuality()->text(), QString());
        QCOMPARE(window->edQuality()->toolTip(), QString());
    }

    void countryChoice()
    {
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        QCOMPARE(window->edCountry()->text(), QStringLiteral("NL"));
        QVERIFY(!window->btnNL()->isEnabled());
        // Row 2 when more than two countries are active, else row 0, so the row exists.
        m_countryRow =
            f.value(QStringLiteral("SELECT count(*) FROM tblCountry WHERE ctyActive = 1")).toInt() > 2 ? 2
                                                                                                       : 0;
        window->btnCountry()->click();
        QCOMPARE(window->edCountry()->text(), m_pickedCountry);
        // The NL button is enabled exactly when the country is not NL.
        QCOMPARE(window->btnNL()->isEnabled(), m_pickedCountry != QLatin1String("NL"));
        window->edCountry()->setText(QStringLiteral("BE"));
        // Cancelling the dialog keeps the typed BE.
        m_countryRow = -1;
        window->btnCountry()->click();
        QCOMPARE(window->edCountry()->text(), QStringLiteral("BE"));
        QVERIFY(window->btnNL()->isEnabled());
        window->btnNL()->click();
        QCOMPARE(window->edCountry()->text(), QStringLiteral("NL"));
        QVERIFY(!window->btnNL()->isEnabled());
    }

    // --- the sale date

    void sellDateChange_data()
    {
        QTest::addColumn<bool>("filterOn");
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("toolbarFollows");
        QTest::addColumn<bool>("deliveryFollows");
        // With the filter on, the toolbar date follows the sale date. The delivery date follows in
        // both filter rows, and neither follows while a lot is being read (state 10).
        QTest::newRow("filter on") << true << 0 << true << true;
        QTest::newRow("filter off") << false << 0 << false << true;
        QTest::newRow("reading a lot") << true << 10 << false << false;
    }

    void sellDateChange()
    {
        QFETCH(bool, filterOn);
        QFETCH(int, state);
        QFETCH(bool, toolbarFollows);
        QFETCH(bool, deliveryFollows);
        QVERIFY(f.logOn(QStringLiteral("1001")));
        TfrmInsertSupply *window = f.openWindow();
        QVERIFY(window);
        const QDate before = window->edSellDate()->date();
        QVERIFY(before.isValid());
        QCOMPARE(window->dtSellDate()->date(), before);
        window->miFilterOnSellDate()->setChecked(filterOn);
        window->SetScreenState(TfrmInsertSupply::ScreenStateCode(state));
        // Puts the window back to ssReady even when a check fails.
        auto reset = qScopeGuard([window] { window->SetScreenState(TfrmInsertSupply::ssReady); });
        const QDate later = before.addDays(7);
        window->edSellDate()->setDate(later);
        QCOMPARE(window->dtSellDate()->date(), toolbarFollows ? later : before);
        QCOMPARE(window->edDeliveryDate()->date(), deliveryFollows ? later : before);
    }
};

QTEST_MAIN(TestInsertSupplyEntry)
#include "tst_insertsupplyentry.moc"
