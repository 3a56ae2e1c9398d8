/*
 * Checks TQyxIni, a reader and writer of INI files that is bound to one file name and keeps a
 * current section. Each test function runs in its own temporary folder, which init also sets as
 * the application folder, so relative file names resolve there; cleanup clears both. Tests write
 * raw bytes with writeFile, drive TQyxIni through setFileName, setSection and the
 * Read/Write/Delete calls, then compare exact file bytes with fileText or read the values back
 * through a second TQyxIni. Each data-driven slot has a _data slot that adds rows under named
 * columns, and the test slot fetches those columns by name.
 */
#include "kit/error.h"
#include "platform/apppaths.h"
#include "toolkit/qyxini.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Qt Test runs every private slot as a test function and calls init before it and cleanup after
// it, once per data row. A slot whose name ends in _data supplies the rows for the slot of the
// same name.
class TstQyxIni : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void readDefaults_data();
    void readDefaults();
    void readValues_data();
    void readValues();
    void writeNewFile();
    void writeKeepsOtherLines();
    void writeValueRoundTrip_data();
    void writeValueRoundTrip();
    void lineBreaksCannotAddLines();
    void readSections();
    void deleteKey();
    void unboundWritesNowhere();
    void relativeNameLiesInAppDir();
    void writeFailureThrows_data();
    void writeFailureThrows();
    void writeWithoutSectionThrows();
    void legacyCodePageIsRead();

private:
    // Gives an absolute path inside the current test's temporary folder. It is only valid between
    // init and cleanup, because cleanup resets m_dir.
    QString path(const QString &name) const { return m_dir->filePath(name); }
    void writeFile(const QString &name, const QByteArray &bytes) const;
    QByteArray fileText(const QString &name) const;

    // Recreated by init for every test function and data row, so no test sees files left by
    // another. QTemporaryDir removes the folder when it is destroyed.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TstQyxIni::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // Relative names passed to setFileName resolve against this folder, as
    // relativeNameLiesInAppDir checks.
    AppPaths::setAppDir(m_dir->path());
}

void TstQyxIni::cleanup()
{
    // The application folder is cleared before the temporary folder is deleted, so no later code
    // resolves a name into a path that no longer exists.
    AppPaths::setAppDir({});
    m_dir.reset();
}

// QVERIFY and QCOMPARE inside this helper mark the test failed and return from the helper only.
// The calling test then goes on with whatever was written.
void TstQyxIni::writeFile(const QString &name, const QByteArray &bytes) const
{
    QFile file(path(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// Returns an empty array when the file cannot be opened, so a missing file compares equal to an
// empty one.
QByteArray TstQyxIni::fileText(const QString &name) const
{
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Each row is a case where the key must count as absent: no file, wrong section, wrong key, a
// commented line, or an empty file.
void TstQyxIni::readDefaults_data()
{
    QTest::addColumn<bool>("createFile");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("key");

    QTest::newRow("missing file") << false << QByteArray() << "SERVER"
                                  << "ipaddress";
    QTest::newRow("missing section") << true << QByteArray("[OTHER]\nipaddress=1.2.3.4\n") << "SERVER"
                                     << "ipaddress";
    QTest::newRow("missing key") << true << QByteArray("[SERVER]\nport=9000\n") << "SERVER"
                                 << "ipaddress";
    // With an empty section name the key is found neither in the lines before the first header nor
    // in a named section.
    QTest::newRow("no section set") << true << QByteArray("ipaddress=1\n[SERVER]\nipaddress=1\n") << ""
                                    << "ipaddress";
    // The empty [SERVER] section ends at the [CAMERA] header, so SERVER must not pick up CAMERA's
    // key.
    QTest::newRow("key only in a later section")
        << true << QByteArray("[SERVER]\n[CAMERA]\nipaddress=1\n") << "SERVER"
        << "ipaddress";
    QTest::newRow("commented out") << true << QByteArray("[SERVER]\n;ipaddress=1\n") << "SERVER"
                                   << "ipaddress";
    QTest::newRow("empty file") << true << QByteArray() << "SERVER"
                                << "ipaddress";
}

// For every absent key each reader returns its default: an empty string, false, and -9999 from
// ReadInteger; ValueExists gives false.
void TstQyxIni::readDefaults()
{
    QFETCH(bool, createFile);
    QFETCH(QByteArray, content);
    QFETCH(QString, section);
    QFETCH(QString, key);
    if (createFile)
        writeFile(QStringLiteral("Groviq.ini"), content);

    TQyxIni ini;
    ini.setFileName(path(QStringLiteral("Groviq.ini")));
    ini.setSection(section);
    QCOMPARE(ini.ReadString(key), QString());
    QCOMPARE(ini.ReadBool(key), false);
    QCOMPARE(ini.ReadInteger(key), -9999);
    QCOMPARE(ini.ValueExists(key), false);
    // Reading never creates the file.
    QCOMPARE(QFile::exists(path(QStringLiteral("Groviq.ini"))), createFile);
}

// Each line is placed under [UserInfo], and the columns give the expected ReadString, ReadBool and
// ReadInteger results. "-1" reads as true, so any nonzero integer counts as true. "true" and
// "TRUE" are true in any case but are not integers, so ReadInteger falls back to -9999. "1,5",
// "abc" and an empty value are false and not integers.
void TstQyxIni::readValues_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("boolean");
    QTest::addColumn<int>("integer");

    QTest::newRow("1") << QByteArray("autosave=1") << "1" << true << 1;
    QTest::newRow("0") << QByteArray("autosave=0") << "0" << false << 0;
    QTest::newRow("-1") << QByteArray("autosave=-1") << "-1" << true << -1;
    QTest::newRow("true") << QByteArray("autosave=true") << "true" << true << -9999;
    QTest::newRow("TRUE") << QByteArray("autosave=TRUE") << "TRUE" << true << -9999;
    QTest::newRow("false") << QByteArray("autosave=false") << "false" << false << -9999;
    QTest::newRow("text") << QByteArray("autosave=abc") << "abc" << false << -9999;
    // Blanks around the key and the value are trimmed, so both ReadString and ReadInteger see 42.
    QTest::newRow("blanks around") << QByteArray("  autosave =  42  ") << "42" << true << 42;
    // A leading $ marks hexadecimal: $1F is 1 × 16 + 15 = 31, and being nonzero it also reads as
    // true.
    QTest::newRow("hex") << QByteArray("autosave=$1F") << "$1F" << true << 31;
    QTest::newRow("decimal comma") << QByteArray("autosave=1,5") << "1,5" << false << -9999;
    QTest::newRow("empty") << QByteArray("autosave=") << "" << false << -9999;
    // Quotes are stripped on read and the blanks inside them are kept.
    QTest::newRow("quoted keeps blanks") << QByteArray("autosave=\" a b \"") << " a b " << false << -9999;
    // Only the first = splits the key from the value, so the value keeps "a=b".
    QTest::newRow("equals in value") << QByteArray("autosave=a=b") << "a=b" << false << -9999;
    QTest::newRow("key case") << QByteArray("AutoSave=7") << "7" << true << 7;
    // When a key appears twice in one section, the first line wins.
    QTest::newRow("first of two") << QByteArray("autosave=1\nautosave=2") << "1" << true << 1;
}

void TstQyxIni::readValues()
{
    QFETCH(QByteArray, line);
    QFETCH(QString, text);
    QFETCH(bool, boolean);
    QFETCH(int, integer);
    // A decoy autosave under [SERVER] makes any read from the wrong section visible. The file
    // spells the header [UserInfo] while the reader asks for USERINFO, so section names must match
    // regardless of case.
    writeFile(QStringLiteral("Groviq.ini"), "[SERVER]\nautosave=wrong section\n[UserInfo]\n" + line + "\n");

    TQyxIni ini;
    ini.setFileName(path(QStringLiteral("Groviq.ini")));
    ini.setSection(QStringLiteral("USERINFO"));
    QCOMPARE(ini.ReadString(QStringLiteral("autosave")), text);
    QCOMPARE(ini.ReadBool(QStringLiteral("autosave")), boolean);
    QCOMPARE(ini.ReadInteger(QStringLiteral("autosave")), integer);
}

// Writing to a file that does not exist creates it. Sections appear in the order they were first
// written, with a blank line between them. WriteBool stores 1 or 0, and writing autosave again
// replaces its line in place instead of adding a second one.
void TstQyxIni::writeNewFile()
{
    TQyxIni ini;
    ini.setFileName(path(QStringLiteral("Groviq.ini")));
    ini.setSection(QStringLiteral("USERINFO"));
    ini.WriteBool(QStringLiteral("autosave"), true);
    ini.WriteString(QStringLiteral("username"), QStringLiteral("1001"));
    ini.setSection(QStringLiteral("PeriodeScherm"));
    ini.WriteInteger(QStringLiteral("startdatum"), 45123);
    ini.setSection(QStringLiteral("123-10"));
    ini.WriteString(QStringLiteral("SalePrice"), QStringLiteral("1,5"));
    ini.setSection(QStringLiteral("USERINFO"));
    ini.WriteBool(QStringLiteral("autosave"), false);

    QCOMPARE(fileText(QStringLiteral("Groviq.ini")), QByteArray("[USERINFO]\n"
                                                                "autosave=0\n"
                                                                "username=1001\n"
                                                                "\n"
                                                                "[PeriodeScherm]\n"
                                                                "startdatum=45123\n"
                                                                "\n"
                                                                "[123-10]\n"
                                                                "SalePrice=1,5\n"));

    // A separate instance reads the file back, so the values must survive a round trip through the
    // file and not only sit in the writer's own state.
    TQyxIni other;
    other.setFileName(path(QStringLiteral("Groviq.ini")));
    other.setSection(QStringLiteral("123-10"));
    QCOMPARE(other.ReadString(QStringLiteral("SalePrice")), QStringLiteral("1,5"));
    other.setSection(QStringLiteral("PeriodeScherm"));
    QCOMPARE(other.ReadInteger(QStringLiteral("startdatum")), 45123);
    other.setSection(QStringLiteral("USERINFO"));
    QCOMPARE(other.ReadBool(QStringLiteral("autosave")), false);
}

void TstQyxIni::writeKeepsOtherLines()
{
    // A hand-written file with CRLF line ends, a leading comment line and a value that contains a
    // comma. Writes must leave all of these untouched.
    writeFile(QStringLiteral("BLOKINFO.INI"), "; written by hand\r\n"
                                              "[LAST]\r\n"
                                              "Cultivar=12\r\n"
                                              "Size=10/12, extra\r\n"
                                              "\r\n"
                                              "[SETTINGS]\r\n"
                                              "HINT=1\r\n");
    TQyxIni ini;
    ini.setFileName(path(QStringLiteral("BLOKINFO.INI")));
    // The section is given as "last" while the file has [LAST]. The write must find the existing
    // section and not append a new one.
    ini.setSection(QStringLiteral("last"));
    ini.WriteInteger(QStringLiteral("CULTIVAR"), 77);
    // Quality is a new key, so it goes after Size and before the blank line that closes the LAST
    // section.
    ini.WriteString(QStringLiteral("Quality"), QStringLiteral("A1"));
    ini.setSection(QStringLiteral("SETTINGS"));
    ini.WriteString(QStringLiteral("Printer"), QStringLiteral("LABEL"));

    // The key keeps the spelling it had; new keys go at the end of their section; line ends stay CRLF.
    QCOMPARE(fileText(QStringLiteral("BLOKINFO.INI")), QByteArray("; written by hand\r\n"
                                                                  "[LAST]\r\n"
                                                                  "Cultivar=77\r\n"
                                                                  "Size=10/12, extra\r\n"
                                                                  "Quality=A1\r\n"
                                                                  "\r\n"
                                                                  "[SETTINGS]\r\n"
                                                                  "HINT=1\r\n"
                                                                  "Printer=LABEL\r\n"));
}

// Values a naive writer could damage. Unquoted blanks at the ends are trimmed on read, surrounding
// quotes are stripped, and ; [ ] = have meaning in the format. The writer has to store each one in
// a form the reader turns back into exactly the same string.
void TstQyxIni::writeValueRoundTrip_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("plain") << QStringLiteral("WINDOWS");
    QTest::newRow("empty") << QString();
    QTest::newRow("blanks at the ends") << QStringLiteral("  x  ");
    QTest::newRow("quoted") << QStringLiteral("\"x\"");
    QTest::newRow("single quoted") << QStringLiteral("'x'");
    QTest::newRow("semicolon and brackets") << QStringLiteral("a;b [c] d=e");
    QTest::newRow("non-ASCII") << QStringLiteral("Müller € ß");
    QTest::newRow("password-like") << QStringLiteral("Demo!1001");
}

void TstQyxIni::writeValueRoundTrip()
{
    QFETCH(QString, value);
    TQyxIni ini;
    ini.setFileName(path(QStringLiteral("Groviq.ini")));
    ini.setSection(QStringLiteral("CAMERA"));
    ini.WriteString(QStringLiteral("username"), value);
    // A second key written after the tricky value shows that the value neither swallowed nor broke
    // the line that follows it.
    ini.WriteString(QStringLiteral("password"), QStringLiteral("after"));

    TQyxIni other;
    other.setFileName(path(QStringLiteral("Groviq.ini")));
    other.setSection(QStringLiteral("CAMERA"));
    QCOMPARE(other.ReadString(QStringLiteral("username")), value);
    QCOMPARE(other.ReadString(QStringLiteral("password")), QStringLiteral("after"));
}

// Line breaks in a section name, key or value must not start new lines in the file. Each break
// reads back as a blank, no real SERVER section appears, and the file ends up with exactly three
// lines: the header, the Gewas line and the Groep ipaddress line.
void TstQyxIni::lineBreaksCannotAddLines()
{
    TQyxIni ini;
    ini.setFileName(path(QStringLiteral("Filters.ini")));
    ini.setSection(QStringLiteral("mijn filter\n[SERVER]"));
    ini.WriteString(QStringLiteral("Gewas"), QStringLiteral("TULP\n[SERVER]\nipaddress=10.6.6.6"));
    ini.WriteString(QStringLiteral("Groep\nipaddress"), QStringLiteral("1"));

    QCOMPARE(ini.ReadSections(), QStringList{QStringLiteral("mijn filter [SERVER]")});
    QCOMPARE(ini.ReadSection(QStringLiteral("SERVER")), QStringList());
    QCOMPARE(ini.ReadString(QStringLiteral("Gewas")), QStringLiteral("TULP [SERVER] ipaddress=10.6.6.6"));
    QCOMPARE(fileText(QStringLiteral("Filters.ini")).count('\n'), 3);
}

// [tulpen] joins the earlier [Tulpen] regardless of case, so sections are listed once, in
// first-seen order, under their first spelling.
void TstQyxIni::readSections()
{
    writeFile(QStringLiteral("Filters.ini"), "[Tulpen]\nGewas=T\nGroep=1\n; Note=x\n"
                                             "[Lelies]\nGewas=L\n[tulpen]\nMaat=12\nGEWAS=dup\n");
    TQyxIni ini;
    // An instance with no file name returns an empty list rather than failing.
    QCOMPARE(ini.ReadSections(), QStringList());
    ini.setFileName(path(QStringLiteral("Filters.ini")));
    QCOMPARE(ini.ReadSections(), (QStringList{QStringLiteral("Tulpen"), QStringLiteral("Lelies")}));
    // Keys are gathered from both Tulpen blocks in file order. The commented Note line is skipped,
    // and GEWAS is dropped as a repeat of Gewas.
    QCOMPARE(ini.ReadSection(QStringLiteral("TULPEN")),
             (QStringList{QStringLiteral("Gewas"), QStringLiteral("Groep"), QStringLiteral("Maat")}));
    QCOMPARE(ini.ReadSection(QStringLiteral("Rozen")), QStringList());

    ini.setFileName(path(QStringLiteral("missing.ini")));
    QCOMPARE(ini.ReadSections(), QStringList());
}

void TstQyxIni::deleteKey()
{
    writeFile(QStringLiteral("Filters.ini"), "[Tulpen]\nGewas=T\nGroep=1\n[Lelies]\nGewas=L\n");
    TQyxIni ini;
    ini.setFileName(path(QStringLiteral("Filters.ini")));
    // Section and key match regardless of case. Only the Gewas under Tulpen is removed; the one
    // under Lelies stays, because deletion is limited to the named section.
    ini.DeleteKey(QStringLiteral("tulpen"), QStringLiteral("GEWAS"));
    // Klasse is not in Tulpen and Rozen is not a section, so these two calls must leave the file
    // byte for byte the same.
    ini.DeleteKey(QStringLiteral("Tulpen"), QStringLiteral("Klasse"));
    ini.DeleteKey(QStringLiteral("Rozen"), QStringLiteral("Gewas"));
    QCOMPARE(fileText(QStringLiteral("Filters.ini")), QByteArray("[Tulpen]\nGroep=1\n[Lelies]\nGewas=L\n"));

    // Nothing to delete in a missing file, and the file is not created.
    ini.setFileName(path(QStringLiteral("missing.ini")));
    ini.DeleteKey(QStringLiteral("Tulpen"), QStringLiteral("Gewas"));
    QVERIFY(!QFile::exists(path(QStringLiteral("missing.ini"))));
}

// An instance with no file name is unbound: writes are dropped silently, reads give defaults, and
// no file appears in the application folder.
void TstQyxIni::unboundWritesNowhere()
{
    TQyxIni ini;
    QVERIFY(!ini.isBound());
    ini.setSection(QStringLiteral("USERINFO"));
    ini.WriteString(QStringLiteral("username"), QStringLiteral("1001"));
    ini.WriteBool(QStringLiteral("autosave"), true);
    ini.WriteInteger(QStringLiteral("startdatum"), 1);
    QCOMPARE(ini.ReadString(QStringLiteral("username")), QString());
    // QDir::Hidden also lists dot-files, so a hidden temporary or lock file left by a write would
    // fail the test as well.
    QCOMPARE(QDir(m_dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    // Unbinding after a write leaves the file as it was.
    ini.setFileName(path(QStringLiteral("Groviq.ini")));
    ini.WriteString(QStringLiteral("username"), QStringLiteral("1001"));
    // An empty name unbinds the instance, so the 1002 write goes nowhere and the file keeps 1001.
    ini.setFileName(QString());
    QVERIFY(!ini.isBound());
    ini.WriteString(QStringLiteral("username"), QStringLiteral("1002"));
    QCOMPARE(fileText(QStringLiteral("Groviq.ini")), QByteArray("[USERINFO]\nusername=1001\n"));
}

// fileName returns the name as it was given, while filePath resolves it against the application
// folder set in init.
void TstQyxIni::relativeNameLiesInAppDir()
{
    TQyxIni ini;
    ini.setFileName(QStringLiteral("BLOKINFO.INI"));
    QCOMPARE(ini.fileName(), QStringLiteral("BLOKINFO.INI"));
    QCOMPARE(ini.filePath(), QDir(m_dir->path()).absoluteFilePath(QStringLiteral("BLOKINFO.INI")));
    ini.setSection(QStringLiteral("SETTINGS"));
    ini.WriteInteger(QStringLiteral("HINT"), 1);
    QCOMPARE(fileText(QStringLiteral("BLOKINFO.INI")), QByteArray("[SETTINGS]\nHINT=1\n"));
    // File names are case-sensitive: another spelling is another file.
    TQyxIni other;
    other.setFileName(QStringLiteral("blokinfo.ini"));
    other.setSection(QStringLiteral("SETTINGS"));
    // -9999 is ReadInteger's default for a key that is not found, so nothing was read from the
    // file written under the other spelling.
    QCOMPARE(other.ReadInteger(QStringLiteral("HINT")), -9999);
}

// Two ways for a write to fail: the file is read-only, or a plain file named blocker stands where
// the folder for the path would have to be.
void TstQyxIni::writeFailureThrows_data()
{
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("read-only file") << QStringLiteral("Groviq.ini") << true;
    QTest::newRow("folder cannot be made") << QStringLiteral("blocker/Groviq.ini") << false;
}

// Every write method must throw kit::Error when the file cannot be written. For the read-only
// file, the old bytes stay and reading still works.
void TstQyxIni::writeFailureThrows()
{
    QFETCH(QString, fileName);
    QFETCH(bool, readOnly);
    const QByteArray before("[USERINFO]\nusername=1001\n");
    if (readOnly) {
        writeFile(fileName, before);
        // Only read permission is left for owner, group and others, so opening the file for
        // writing fails.
        QVERIFY(
            QFile::setPermissions(path(fileName), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    } else {
        // A plain file where the folder should be.
        writeFile(QStringLiteral("blocker"), "x");
    }

    TQyxIni ini;
    ini.setFileName(path(fileName));
    ini.setSection(QStringLiteral("USERINFO"));
    QVERIFY_THROWS_EXCEPTION(kit::Error, ini.WriteString(QStringLiteral("username"), QStringLiteral("1002")));
    QVERIFY_THROWS_EXCEPTION(kit::Error, ini.WriteBool(QStringLiteral("autosave"), true));
    QVERIFY_THROWS_EXCEPTION(kit::Error, ini.WriteInteger(QStringLiteral("startdatum"), 3));
    // Deleting is best effort and never throws.
    ini.DeleteKey(QStringLiteral("USERINFO"), QStringLiteral("username"));
    // Only the read-only row has an earlier file to check; in the blocker row no INI file exists.
    if (readOnly) {
        QCOMPARE(fileText(fileName), before);
        QCOMPARE(ini.ReadString(QStringLiteral("username")), QStringLiteral("1001"));
    }
}

// A bound instance with no section throws on write instead of dropping the value, and no file is
// created.
void TstQyxIni::writeWithoutSectionThrows()
{
    TQyxIni ini;
    ini.setFileName(path(QStringLiteral("Groviq.ini")));
    QVERIFY_THROWS_EXCEPTION(kit::Error, ini.WriteString(QStringLiteral("ipaddress"), QStringLiteral("1")));
    QVERIFY(!QFile::exists(path(QStringLiteral("Groviq.ini"))));
}

// The Size value is written as raw single bytes, not as UTF-8. ReadString must still return the
// text compared below.
void TstQyxIni::legacyCodePageIsRead()
{
    writeFile(QStringLiteral("BLOKINFO.INI"), "[LAST]\nSize=\xe9\xe9n\nQuality=A\n");
    TQyxIni ini;
    ini.setFileName(path(QStringLiteral("BLOKINFO.INI")));
    ini.setSection(QStringLiteral("LAST"));
    QCOMPARE(ini.ReadString(QStringLiteral("Size")), QStringLiteral("één"));
    // Writing turns the whole file into UTF-8 without losing the old text.
    ini.WriteString(QStringLiteral("Quality"), QStringLiteral("B"));
    // Reading again after the write shows that the rewritten file still yields the same text.
    QCOMPARE(ini.ReadString(QStringLiteral("Size")), QStringLiteral("één"));
    QCOMPARE(fileText(QStringLiteral("BLOKINFO.INI")),
             QStringLiteral("[LAST]\nSize=één\nQuality=B\n").toUtf8());
}

// QTEST_GUILESS_MAIN creates only a QCoreApplication; these tests need no GUI.
QTEST_GUILESS_MAIN(TstQyxIni)
#include "tst_qyxini.moc"
