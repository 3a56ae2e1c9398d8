/*
 * Creates and checks libsodium crypto_pwhash strings for account passwords. Both calls make sure
 * libsodium has started before anything else. Passwords are passed as UTF-8 bytes, and hash
 * strings are treated as Latin-1 text.
 */
#include "auction/passwordhash.h"

#include "kit/error.h"

#include <sodium.h>

namespace auction {

namespace {

void ensureSodium()
{
    // sodium_init runs once per process. If that one attempt fails, every later call throws.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw kit::Error(QStringLiteral("libsodium could not be initialised"));
}

} // namespace

QString PasswordHash::create(const QString &password)
{
    ensureSodium();
    const QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, utf8.constData(), static_cast<unsigned long long>(utf8.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw kit::Error(QStringLiteral("password hashing ran out of memory"));
    return QString::fromLatin1(out);
}

bool PasswordHash::verify(const QString &hash, const QString &password)
{
    ensureSodium();
    const QByteArray stored = hash.toLatin1();
    // An empty string or one with no room for the terminator within crypto_pwhash_STRBYTES is
    // refused before libsodium reads it.
    if (stored.isEmpty() || stored.size() >= crypto_pwhash_STRBYTES)
        return false;
    const QByteArray utf8 = password.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), utf8.constData(),
                                    static_cast<unsigned long long>(utf8.size())) == 0;
}

} // namespace auction
