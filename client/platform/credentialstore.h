#pragma once

#include <QString>

// The saved log-on password, kept in the desktop keyring (Secret Service through QtKeychain) under the
// service "GROVIQ" and the user name. Each call waits for the keyring with a local event loop; a keyring that
// does not answer counts as absent, so nothing is saved and nothing is read.
namespace CredentialStore {

// True when the password is now in the keyring.
bool savePassword(const QString &userName, const QString &password);
// The saved password, empty when none is saved or no keyring answers.
QString loadPassword(const QString &userName);
// Removes the saved password of that user; true also when none was saved.
bool erasePassword(const QString &userName);
// The camera's password, under its own key ("CAMERA:" + the camera's user name) beside the log-on passwords.
bool saveCameraPassword(const QString &cameraUser, const QString &password);
QString loadCameraPassword(const QString &cameraUser);
bool eraseCameraPassword(const QString &cameraUser);
// The last keyring error text (for the log; never holds the password).
QString lastError();

} // namespace CredentialStore
