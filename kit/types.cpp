/*
 * Converts between Qt values and the kit's field types, and looks up field definitions and
 * parameters by name. fieldTypeOf maps a Qt metatype to a field type, and coerce turns any value
 * into the shape that field type uses, with null as an invalid QVariant. Param::setValue pairs the
 * two: the first non-null value fixes a parameter's type, and every later value is coerced to it.
 * Name lookups ignore case and return the first match.
 */
#include "types.h"

#include "error.h"
#include "localtime.h"

#include <QDateTime>

namespace kit {

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::String:
        return QStringLiteral("string");
    case FieldType::Integer:
        return QStringLiteral("integer");
    case FieldType::Float:
        return QStringLiteral("float");
    case FieldType::Boolean:
        return QStringLiteral("boolean");
    case FieldType::DateTime:
        return QStringLiteral("datetime");
    case FieldType::AutoInc:
        return QStringLiteral("autoinc");
    case FieldType::Blob:
        return QStringLiteral("blob");
    case FieldType::Memo:
        return QStringLiteral("memo");
    }
    // Reached only for a value outside the enumerators, which is named like a string.
    return QStringLiteral("string");
}

FieldType fieldTypeOf(const QVariant &value)
{
    return fieldTypeOf(value.metaType());
}

FieldType fieldTypeOf(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Bool:
        return FieldType::Boolean;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldType::Float;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
    case QMetaType::QTime:
        return FieldType::DateTime;
    case QMetaType::QByteArray:
        return FieldType::Blob;
    default:
        // Strings and any metatype not listed here count as strings.
        return FieldType::String;
    }
}

QVariant coerce(const QVariant &value, FieldType type)
{
    // Null input of any kind comes back invalid, whatever the target type.
    if (!value.isValid() || value.isNull())
        return QVariant();
    switch (type) {
    case FieldType::Integer:
    case FieldType::AutoInc:
        // A double is rounded rather than cut off: 2.5 becomes 3, where toLongLong would not give
        // that.
        if (value.typeId() == QMetaType::Double)
            return QVariant(qint64(qRound64(value.toDouble())));
        return QVariant(value.toLongLong());
    case FieldType::Float:
        return QVariant(value.toDouble());
    case FieldType::Boolean:
        // Text becomes true only when, trimmed and lower-cased, it is "1" or "true": " TRUE "
        // gives true, while "yes" or "0" gives false.
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString().trimmed().toLower();
            return QVariant(s == QLatin1String("1") || s == QLatin1String("true"));
        }
        return QVariant(value.toBool());
    case FieldType::DateTime:
        if (value.typeId() == QMetaType::QDate)
            return QVariant(value.toDate().startOfDay());
        if (value.typeId() == QMetaType::QString) {
            const QString s = value.toString();
            // The stored form is tried first, then ISO with milliseconds turned into local time,
            // then day-month-year with a time, and last a bare day-month-year at the start of that
            // day; text none of them read gives null.
            QDateTime dt = parseDateTime(s);
            if (!dt.isValid())
                dt = QDateTime::fromString(s, Qt::ISODateWithMs).toLocalTime();
            if (!dt.isValid())
                dt = QDateTime::fromString(s, QStringLiteral("dd-MM-yyyy HH:mm:ss"));
            if (!dt.isValid())
                dt = QDate::fromString(s, QStringLiteral("dd-MM-yyyy")).startOfDay();
            return dt.isValid() ? QVariant(dt) : QVariant();
        }
        return QVariant(value.toDateTime());
    case FieldType::Blob:
        return QVariant(value.toByteArray());
    case FieldType::String:
    case FieldType::Memo:
        return QVariant(value.toString());
    }
    // Reached only for a type outside the enumerators, which leaves the value as it is.
    return value;
}

int FieldDefs::indexOf(const QString &name) const
{
    for (int i = 0; i < size(); ++i)
        if (at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QList<int> FieldDefs::keyIndexes() const
{
    QList<int> keys;
    for (int i = 0; i < size(); ++i)
        if (at(i).key)
            keys.append(i);
    return keys;
}

void Param::setValue(const QVariant &v)
{
    // Only a non-null value fixes the type: setValue(5) makes the parameter Integer, a later
    // setValue("7") then stores 7, and a null given before that leaves the type unset.
    if (!typeFixed && v.isValid() && !v.isNull()) {
        type = fieldTypeOf(v);
        typeFixed = true;
    }
    value = coerce(v, type);
}

// A null parameter reads as the type's empty value, here 0, rather than whatever the conversion of
// a null gives.
int Param::asInteger() const
{
    return isNull() ? 0 : value.toInt();
}
double Param::asFloat() const
{
    return isNull() ? 0.0 : value.toDouble();
}
bool Param::asBoolean() const
{
    return isNull() ? false : value.toBool();
}
QString Param::asString() const
{
    return isNull() ? QString() : value.toString();
}
QDateTime Param::asDateTime() const
{
    return isNull() ? QDateTime() : value.toDateTime();
}
QByteArray Param::asBlob() const
{
    return isNull() ? QByteArray() : value.toByteArray();
}

Param *Params::find(const QString &name)
{
    for (Param &p : *this)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

const Param *Params::find(const QString &name) const
{
    for (const Param &p : *this)
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

Param &Params::byName(const QString &name)
{
    if (Param *p = find(name))
        return *p;
    // The non-const lookup adds a parameter of that name when none exists, so the returned
    // reference always names a parameter in the list.
    append(Param{name});
    return last();
}

const Param &Params::byName(const QString &name) const
{
    if (const Param *p = find(name))
        return *p;
    // The const lookup cannot add a parameter, so it throws when the name is not there.
    throw Error(QStringLiteral("Parameter '%1' not found").arg(name));
}

} // namespace kit
