#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace kvzctl {

// The arguments after a command word: options ("--name value", "--name=value", "--flag") anywhere, positional
// values in order, and "--" after which everything is positional. Each take...() removes what it used;
// finish() refuses whatever is left. Every failure is a UsageError.
class CommandArgs {
public:
    CommandArgs(const QString &command, const QStringList &args);

    QString command() const { return m_command; }

    std::optional<QString> takeOption(const QString &name);
    bool takeFlag(const QString &name);
    QString takeRequiredOption(const QString &name);

    std::optional<qint64> takeIntegerOption(const QString &name, qint64 min, qint64 max);
    std::optional<double> takeDecimalOption(const QString &name, double min);

    bool hasPositional() const;
    QString takePositional(const QString &what);
    // Every positional left, in order; throws when an option is left (take the options first).
    QStringList takePositionals();

    // Throws when an option or positional was not used.
    void finish() const;

    // Value parsers shared by the commands; `what` names the value in the message.
    static qint64 parseInteger(const QString &text, const QString &what, qint64 min, qint64 max);
    // Accepts "12.5" and "12,5".
    static double parseDecimal(const QString &text, const QString &what, double min);
    static QDateTime parseDateTime(const QString &text, const QString &what);

private:
    struct Arg {
        QString text;
        bool positional; // after "--", or not an option
    };
    int findOption(const QString &name) const;

    QString m_command;
    QList<Arg> m_args;
};

} // namespace kvzctl
