/*
 * Defines the server's logging category and a process-wide message handler that escapes control
 * characters in each message, then passes it on to the handler installed before it.
 */
#include "log.h"

#include <algorithm>

namespace kit::server {

Q_LOGGING_CATEGORY(lcServer, "kit.server")

namespace {

QtMessageHandler previousHandler = nullptr;

bool needsEscape(QChar c)
{
    // QChar::Other_Control covers C0, DEL and C1.
    return c == u'\\' || c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
           c == QChar::ParagraphSeparator;
}

void escapingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    previousHandler(type, context, escapeControlCharacters(message));
}

} // namespace

QString escapeControlCharacters(const QString &text)
{
    // Text with nothing to escape is returned unchanged without building a copy.
    if (std::none_of(text.cbegin(), text.cend(), needsEscape))
        return text;
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (const QChar c : text) {
        if (!needsEscape(c)) {
            escaped += c;
            continue;
        }
        switch (c.unicode()) {
        case u'\\':
            escaped += QLatin1String("\\\\");
            break;
        case u'\n':
            escaped += QLatin1String("\\n");
            break;
        case u'\r':
            escaped += QLatin1String("\\r");
            break;
        case u'\t':
            escaped += QLatin1String("\\t");
            break;
        default: {
            const uint code = c.unicode();
            escaped += code < 0x100 ? QStringLiteral("\\x%1").arg(code, 2, 16, QLatin1Char('0'))
                                    : QStringLiteral("\\u%1").arg(code, 4, 16, QLatin1Char('0'));
        }
        }
    }
    return escaped;
}

void installEscapingMessageHandler()
{
    // Installing a second time would make previousHandler point at escapingHandler, which would
    // then call itself forever.
    if (!previousHandler)
        previousHandler = qInstallMessageHandler(escapingHandler);
}

} // namespace kit::server
