#include "valueparser.h"

#include "errors.h"

#include <QRegularExpression>

#include <cmath>

namespace kvzctl {

using kit::FieldType;

namespace {

const QRegularExpression &integerPattern()
{
    static const QRegularExpression re(QStringLiteral("^[+-]?(0|[1-9][0-9]*)$"));
    return re;
}

const QRegularExpression &decimalPattern()
{
    static const QRegularExpression re(QStringLiteral("^[+-]?[0-9]+[.,][0-9]+([eE][+-]?[0-9]+)?$"));
    return re;
}

std::optional<double> toDecimal(QString text)
{
    text.replace(QLatin1Char(','), QLatin1Char('.'));
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<FieldType> ValueParser::typeFromName(const QString &name)
{
    const QString n = name.trimmed().toLower();
    if (n == QLatin1String("int") || n == QLatin1String("integer"))
        return FieldType::Integer;
    if (n == QLatin1String("float") || n == QLatin1String("double") || n == QLatin1String("decimal"))
        return FieldType::Float;
    if (n == QLatin1String("bool") || n == QLatin1String("boolean"))
        return FieldType::Boolean;
    if (n == QLatin1String("datetime") || n == QLatin1String("date"))
        return FieldType::DateTime;
    if (n == QLatin1String("text") || n == QLatin1String("string"))
        return FieldType::String;
    if (n == QLatin1String("memo"))
        return FieldType::Memo;
    if (n == QLatin1String("blob"))
        return FieldType::Blob;
    return std::nullopt;
}

QDateTime ValueParser::parseDateTime(const QString &input)
{
    const QString text = input.trimmed();
    if (text.isEmpty())
        return {};
    static const QStringList forms{
        QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"), QStringLiteral("yyyy-MM-ddTHH:mm:ss"),
        QStringLiteral("yyyy-MM-ddTHH:mm"),        QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"),
        QStringLiteral("yyyy-MM-dd HH:mm:ss"),     QStringLiteral("yyyy-MM-dd HH:mm"),
        QStringLiteral("dd-MM-yyyy HH:mm:ss"),     QStringLiteral("dd-MM-yyyy HH:mm"),
    };
    for (const QString &form : forms) {
        const QDateTime dt = QDateTime::fromString(text, form);
        if (dt.isValid())
            return dt;
    }
    for (const QString &form : {QStringLiteral("yyyy-MM-dd"), QStringLiteral("dd-MM-yyyy")}) {
        const QDate date = QDate::fromString(text, form);
        if (date.isValid())
            return date.startOfDay();
    }
    return {};
}

QVariant ValueParser::guess(const QString &text)
{
    if (text.isEmpty())
        return QVariant();
    if (integerPattern().match(text).hasMatch()) {
        bool ok = false;
        const qint64 value = text.toLongLong(&ok);
        if (ok)
            return QVariant(value);
    }
    if (decimalPattern().match(text).hasMatch()) {
        if (const std::optional<double> value = toDecimal(text))
            return QVariant(*value);
    }
    if (text.front().isDigit()) {
        const QDateTime dt = parseDateTime(text);
        if (dt.isValid())
            return QVariant(dt);
    }
    return QVariant(text);
}

QVariant ValueParser::convert(const QString &text, FieldType type)
{
    if (text.isEmpty() && type != FieldType::String && type != FieldType::Memo)
        return QVariant();
    auto refuse = [&](const QString &kind) {
        return UsageError(QStringLiteral("'%1' is not %2").arg(text, kind));
    };
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc: {
        bool ok = false;
        const qint64 value = text.trimmed().toLongLong(&ok);
        if (!ok)
            throw refuse(QStringLiteral("a whole number"));
        return QVariant(value);
    }
    case FieldType::Float: {
        const std::optional<double> value = toDecimal(text.trimmed());
        if (!value)
            throw refuse(QStringLiteral("a number"));
        return QVariant(*value);
    }
    case FieldType::Boolean: {
        const QString t = text.trimmed().toLower();
        if (t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes"))
            return QVariant(true);
        if (t == QLatin1String("0") || t == QLatin1String("false") || t == QLatin1String("no"))
            return QVariant(false);
        throw refuse(QStringLiteral("a boolean (1/0, true/false)"));
    }
    case FieldType::DateTime: {
        const QDateTime value = parseDateTime(text);
        if (!value.isValid())
            throw refuse(QStringLiteral("a date-time (yyyy-mm-ddThh:mm:ss or dd-mm-yyyy hh:mm)"));
        return QVariant(value);
    }
    case FieldType::Blob: {
        const auto decoded =
            QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            throw refuse(QStringLiteral("base64"));
        return QVariant(*decoded);
    }
    case FieldType::String:
    case FieldType::Memo:
        return QVariant(text);
    }
    return QVariant(text);
}

kit::Param ValueParser::parseAssignment(const QString &text)
{
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq < 0)
        throw UsageError(QStringLiteral("'%1' is not name=value").arg(text));
    QString name = text.left(eq).trimmed();
    const QString value = text.mid(eq + 1);
    std::optional<FieldType> type;
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const QString typeName = name.mid(colon + 1);
        type = typeFromName(typeName);
        if (!type)
            throw UsageError(
                QStringLiteral("unknown type '%1' in '%2' (int, float, bool, datetime, text, blob)")
                    .arg(typeName, text.left(eq)));
        name = name.left(colon).trimmed();
    }
    if (name.isEmpty() || name == QLatin1String("@"))
        throw UsageError(QStringLiteral("'%1' has no parameter name").arg(text));

    kit::Param param;
    param.name = name;
    param.direction = kit::ParamDirection::Input;
    if (type) {
        try {
            param.value = convert(value, *type);
        } catch (const UsageError &e) {
            throw UsageError(QStringLiteral("%1: %2").arg(name, e.message()));
        }
        param.type = *type;
    } else {
        param.value = guess(value);
        param.type = param.value.isValid() ? kit::fieldTypeOf(param.value) : FieldType::String;
    }
    param.typeFixed = true;
    return param;
}

} // namespace kvzctl
