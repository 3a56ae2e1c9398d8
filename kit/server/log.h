#pragma once

#include <QLoggingCategory>
#include <QString>

namespace kit::server {
Q_DECLARE_LOGGING_CATEGORY(lcServer)

// The text with every control character (C0, DEL, C1) and the Unicode line and paragraph separators written
// as an escape (\n, \r, \t, \xHH, \uHHHH), and backslashes doubled, so that it reads back unambiguously.
QString escapeControlCharacters(const QString &text);

// Makes every message of the process pass through escapeControlCharacters() before the handler that was
// in place writes it: text a client sent can then never start a log line of its own.
void installEscapingMessageHandler();
} // namespace kit::server
