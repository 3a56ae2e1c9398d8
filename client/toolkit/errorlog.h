#pragma once

#include <QString>

#include <exception>
#include <functional>

// The local error log: every line is saved at once as its own numbered file "Logging N.txt" in the folder
// "LOGGING" of AppPaths::appDir(). Lines whose save failed stay in the viewer's buffer (TfrmLocalLog) and go
// out with the next save.

// Appends "local date-time : message" and saves it; never throws.
void LogError(const QString &message);
// Writes the buffer to the smallest free number and empties it; never throws.
void SaveLocalLog();
// The folder the numbered files go to, with a trailing '/'.
QString LocalLogFolder();
// The text of a caught error: a kit::Error's message, otherwise what() in the local encoding.
QString ErrorText(const std::exception &error);
// Runs `body`; a std::exception it throws is logged as one line, `prefix` + ErrorText, and goes no further.
// False when that happened.
bool Guarded(const QString &prefix, const std::function<void()> &body);
