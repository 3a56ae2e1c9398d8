/*
 * Splits a command's arguments once into options and positionals, then lets each command consume
 * them piece by piece. The constructor marks every argument as positional or option. Each take
 * method finds its argument by name or position and removes what it returns, so a later search for
 * the same name reveals a duplicate and finish() can reject whatever no command asked for. The
 * static parsers turn text into bounded integers, decimals and date-times, and every failure is a
 * UsageError that names the value.
 */
#include "commandargs.h"

#include "errors.h"
#include "valueparser.h"

#include <cmath>

namespace kvzctl {

namespace {

// A bare "--" (size 2) is never an option; the constructor deals with it. Text with one dash, such
// as "-5", counts as a positional, so negative numbers pass as values.
bool looksLikeOption(const QString &text)
{
    return text.size() > 2 && text.startsWith(QLatin1String("--"));
}

// Returns the part of "--name=value" before the '=', or the whole text when there is no '='.
QString optionName(const QString &text)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    return eq < 0 ? text : text.left(eq);
}

} // namespace

CommandArgs::CommandArgs(const QString &command, const QStringList &args) : m_command(command)
{
    // After the first "--", everything is positional, including later text that starts with "--".
    // Only that first "--" is dropped.
    bool rest = false;
    for (const QString &arg : args) {
        if (!rest && arg == QLatin1String("--")) {
            rest = true;
            continue;
        }
        m_args.append(Arg{arg, rest || !looksLikeOption(arg)});
    }
}

// Compares names with any "=value" removed, so "--level=2" is found by "--level". Positionals are
// skipped, so text after "--" is never mistaken for an option.
int CommandArgs::findOption(const QString &name) const
{
    for (int i = 0; i < m_args.size(); ++i)
        if (!m_args.at(i).positional && optionName(m_args.at(i).text) == name)
            return i;
    return -1;
}

std::optional<QString> CommandArgs::takeOption(const QString &name)
{
    const int i = findOption(name);
    if (i < 0)
        return std::nullopt;
    const QString text = m_args.at(i).text;
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    // Inline form: only this one entry is removed.
    if (eq >= 0) {
        m_args.removeAt(i);
        // Searching again after the removal catches a second use of the same option, in either
        // form.
        if (findOption(name) >= 0)
            throw UsageError(QStringLiteral("%1: option %2 given twice").arg(m_command, name));
        return text.mid(eq + 1);
    }
    // The separate form needs a positional right after it. "--name --other", or "--name" as the
    // last argument, throws.
    if (i + 1 >= m_args.size() || !m_args.at(i + 1).positional)
        throw UsageError(QStringLiteral("%1: option %2 needs a value").arg(m_command, name));
    const QString value = m_args.at(i + 1).text;
    // Removes the option and its value together.
    m_args.remove(i, 2);
    if (findOption(name) >= 0)
        throw UsageError(QStringLiteral("%1: option %2 given twice").arg(m_command, name));
    return value;
}

bool CommandArgs::takeFlag(const QString &name)
{
    const int i = findOption(name);
    if (i < 0)
        return false;
    // The text must match exactly, so "--flag=x" is refused rather than having its value ignored.
    if (m_args.at(i).text != name)
        throw UsageError(QStringLiteral("%1: option %2 takes no value").arg(m_command, name));
    m_args.removeAt(i);
    return true;
}

QString CommandArgs::takeRequiredOption(const QString &name)
{
    const std::optional<QString> value = takeOption(name);
    if (!value)
        throw UsageError(QStringLiteral("%1: %2 is required").arg(m_command, name));
    return *value;
}

std::optional<qint64> CommandArgs::takeIntegerOption(const QString &name, qint64 min, qint64 max)
{
    const std::optional<QString> text = takeOption(name);
    if (!text)
        return std::nullopt;
    return parseInteger(*text, m_command + QLatin1Char(' ') + name, min, max);
}

std::optional<double> CommandArgs::takeDecimalOption(const QString &name, double min)
{
    const std::optional<QString> text = takeOption(name);
    if (!text)
        return std::nullopt;
    return parseDecimal(*text, m_command + QLatin1Char(' ') + name, min);
}

bool CommandArgs::hasPositional() const
{
    for (const Arg &arg : m_args)
        if (arg.positional)
            return true;
    return false;
}

QString CommandArgs::takePositional(const QString &what)
{
    // Takes the first positional left, so repeated calls return them in command-line order.
    for (int i = 0; i < m_args.size(); ++i) {
        if (m_args.at(i).positional) {
            const QString text = m_args.at(i).text;
            m_args.removeAt(i);
            return text;
        }
    }
    throw UsageError(QStringLiteral("%1: %2 is missing").arg(m_command, what));
}

QStringList CommandArgs::takePositionals()
{
    // Commands take their options first: one left now is unknown, and its value must not pass as a
    // positional.
    for (const Arg &arg : std::as_const(m_args))
        if (!arg.positional)
            throw UsageError(QStringLiteral("%1: unknown option %2").arg(m_command, optionName(arg.text)));
    QStringList list;
    // The index advances only when nothing was removed, because removeAt shifts the next entry
    // into slot i.
    for (int i = 0; i < m_args.size();) {
        if (m_args.at(i).positional) {
            list.append(m_args.at(i).text);
            m_args.removeAt(i);
        } else {
            ++i;
        }
    }
    return list;
}

// Options are checked before positionals, so an unknown option is reported ahead of an extra
// argument.
void CommandArgs::finish() const
{
    for (const Arg &arg : m_args) {
        if (!arg.positional)
            throw UsageError(QStringLiteral("%1: unknown option %2").arg(m_command, optionName(arg.text)));
    }
    if (!m_args.isEmpty())
        throw UsageError(QStringLiteral("%1: unexpected argument '%2'").arg(m_command, m_args.first().text));
}

qint64 CommandArgs::parseInteger(const QString &text, const QString &what, qint64 min, qint64 max)
{
    bool ok = false;
    // Surrounding whitespace is allowed. Anything that is not a whole number inside min..max
    // inclusive throws. Example: " 4 " in range 0-4 gives 4, while "5" throws.
    const qint64 value = text.trimmed().toLongLong(&ok);
    if (!ok || value < min || value > max)
        throw UsageError(QStringLiteral("%1 wants a whole number from %2 to %3, not '%4'")
                             .arg(what)
                             .arg(min)
                             .arg(max)
                             .arg(text));
    return value;
}

double CommandArgs::parseDecimal(const QString &text, const QString &what, double min)
{
    QString t = text.trimmed();
    // A decimal comma becomes a point before parsing, so "12,5" gives 12.5. The isfinite check
    // refuses infinity and NaN.
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = t.toDouble(&ok);
    if (!ok || !std::isfinite(value) || value < min)
        throw UsageError(
            QStringLiteral("%1 wants a number of at least %2, not '%3'").arg(what).arg(min).arg(text));
    return value;
}

QDateTime CommandArgs::parseDateTime(const QString &text, const QString &what)
{
    // ValueParser decides which formats are accepted; an invalid result throws with a message
    // listing the accepted forms.
    const QDateTime value = ValueParser::parseDateTime(text);
    if (!value.isValid())
        throw UsageError(
            QStringLiteral("%1 wants a date-time as yyyy-mm-ddThh:mm[:ss] or dd-mm-yyyy [hh:mm[:ss]], "
                           "not '%2'")
                .arg(what, text));
    return value;
}

} // namespace kvzctl
