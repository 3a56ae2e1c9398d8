#pragma once

#include <QString>

// The per-user settings store that takes the place of the registry: QSettings in the user's configuration
// folder, organisation "KVZ". `WriteRegistryString` keeps the registry call's shape; the root key is the
// user's own store, the key path a group ("SOFTWARE\KVZ" becomes SOFTWARE/KVZ).
enum class RegistryRoot { CurrentUser };

// Returns false (and writes nothing) when the store cannot be written.
bool WriteRegistryString(RegistryRoot root, const QString &keyPath, const QString &name,
                         const QString &value);
// For tests: the value as stored, empty when absent.
QString ReadRegistryString(RegistryRoot root, const QString &keyPath, const QString &name);
