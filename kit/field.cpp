/*
 * Field is a column index bound to a ClientDataSet, and every method goes back to the data set on
 * each call. Name and type come from the set's field definitions, the value comes from
 * currentValue(), and writes go through setCurrentValue(), so a Field follows the cursor and the
 * edit buffer without caching anything.
 */
#include "field.h"

#include "clientdataset.h"
#include "error.h"

namespace kit {

namespace {
const FieldDef &defOf(const ClientDataSet *ds, int column)
{
    // Guards against an index past the current definitions, which happens when the set's fields
    // change after the Field was made; it throws instead of reading out of range.
    if (column < 0 || column >= ds->fields().size())
        throw Error(QStringLiteral("Field %1 no longer exists in data set '%2'").arg(column).arg(ds->name()));
    return ds->fields().at(column);
}
} // namespace

QString Field::name() const
{
    return defOf(m_dataSet, m_column).name;
}

FieldType Field::type() const
{
    return defOf(m_dataSet, m_column).type;
}

QVariant Field::value() const
{
    const QVariant v = m_dataSet->currentValue(m_column);
    // A typed null is turned into an invalid QVariant, so callers see one form of null, and
    // isNull() tests validity.
    return v.isNull() ? QVariant() : v;
}

bool Field::isNull() const
{
    return !value().isValid();
}

QString Field::asString() const
{
    // The as* readers rely on QVariant conversions, which give an empty string, 0, false, an
    // invalid date-time or empty bytes for an invalid value.
    return value().toString();
}

qint64 Field::asInteger() const
{
    return value().toLongLong();
}

double Field::asFloat() const
{
    return value().toDouble();
}

bool Field::asBoolean() const
{
    return value().toBool();
}

QDateTime Field::asDateTime() const
{
    return value().toDateTime();
}

QByteArray Field::asBlob() const
{
    return value().toByteArray();
}

void Field::setValue(const QVariant &value) const
{
    // The state check and the conversion to the field's type happen in setCurrentValue().
    m_dataSet->setCurrentValue(m_column, value);
}

} // namespace kit
