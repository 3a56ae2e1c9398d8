#pragma once

#include <QString>

namespace auction {

// Account passwords as argon2id hash strings (libsodium crypto_pwhash_str, interactive limits). The string
// holds its own salt and parameters, so it is all the database keeps.
class PasswordHash {
public:
    // Throws kit::Error when libsodium cannot start or runs out of memory.
    static QString create(const QString &password);
    // False for a wrong password and for anything that is not a hash string; constant-time in the password.
    static bool verify(const QString &hash, const QString &password);
};

} // namespace auction
