/*
 * Runs CredentialStore's save, load and erase against a real keyring, and skips every test unless
 * GROVIQ_TEST_KEYRING is set. Each test makes fresh user names from a random UUID, so entries from
 * earlier runs cannot affect the result. An unsaved or erased password loads as an empty QString.
 * A second save replaces the first, erasing one user leaves another untouched, and erasing a name
 * never saved succeeds with lastError left empty.
 */
#include "platform/credentialstore.h"

#include <QTest>
#include <QUuid>

// Runs inside with-keyring.sh: a private session bus with an unlocked gnome-keyring.
class TstKeyring : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void saveLoadErase();
    void usersAreSeparate();
    void eraseWithoutSavedPassword();

private:
    // The UUID is written as 32 hex digits with no braces or dashes (Id128), so two calls give two
    // different names, which usersAreSeparate relies on.
    static QString userName() { return QStringLiteral("test-") + QUuid::createUuid().toString(QUuid::Id128); }
};

void TstKeyring::initTestCase()
{
    // Outside the wrapper this would reach the desktop's own keyring.
    if (qEnvironmentVariableIsEmpty("GROVIQ_TEST_KEYRING"))
        QSKIP("run through with-keyring.sh");
}

void TstKeyring::saveLoadErase()
{
    const QString user = userName();
    QCOMPARE(CredentialStore::loadPassword(user), QString());

    // lastError() is the failure message, so a failed save reports the store's own error text
    // instead of a bare false.
    QVERIFY2(CredentialStore::savePassword(user, QStringLiteral("Demo!Grower")),
             qPrintable(CredentialStore::lastError()));
    QCOMPARE(CredentialStore::loadPassword(user), QStringLiteral("Demo!Grower"));

    // Saving again replaces the password.
    QVERIFY2(CredentialStore::savePassword(user, QStringLiteral("nieuw wachtwoord é")),
             qPrintable(CredentialStore::lastError()));
    QCOMPARE(CredentialStore::loadPassword(user), QStringLiteral("nieuw wachtwoord é"));

    QVERIFY2(CredentialStore::erasePassword(user), qPrintable(CredentialStore::lastError()));
    QCOMPARE(CredentialStore::loadPassword(user), QString());
}

void TstKeyring::usersAreSeparate()
{
    const QString grower = userName();
    const QString buyer = userName();
    QVERIFY2(CredentialStore::savePassword(grower, QStringLiteral("Demo!Grower")),
             qPrintable(CredentialStore::lastError()));
    QVERIFY2(CredentialStore::savePassword(buyer, QStringLiteral("Demo!Buyer")),
             qPrintable(CredentialStore::lastError()));
    QCOMPARE(CredentialStore::loadPassword(grower), QStringLiteral("Demo!Grower"));
    QCOMPARE(CredentialStore::loadPassword(buyer), QStringLiteral("Demo!Buyer"));
    QVERIFY(CredentialStore::erasePassword(grower));
    QCOMPARE(CredentialStore::loadPassword(grower), QString());
    QCOMPARE(CredentialStore::loadPassword(buyer), QStringLiteral("Demo!Buyer"));
    QVERIFY(CredentialStore::erasePassword(buyer));
}

void TstKeyring::eraseWithoutSavedPassword()
{
    // Erasing a name that was never saved must count as success, not as a failure that sets an
    // error text.
    QVERIFY2(CredentialStore::erasePassword(userName()), qPrintable(CredentialStore::lastError()));
    QVERIFY2(CredentialStore::lastError().isEmpty(), qPrintable(CredentialStore::lastError()));
}

QTEST_GUILESS_MAIN(TstKeyring)
#include "tst_keyring.moc"
