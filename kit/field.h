#pragma once

#include "types.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

namespace kit {

class ClientDataSet;

// One column of a data set's current row (the edit buffer while editing). Cheap to copy; it reads the row the
// cursor is on at the time of each call, and is valid as long as its data set lives and keeps its fields.
class Field {
public:
    Field(ClientDataSet *dataSet, int column) : m_dataSet(dataSet), m_column(column) {}

    int index() const { return m_column; }
    QString name() const;
    FieldType type() const;

    QVariant value() const; // invalid when null or when there is no current row
    bool isNull() const;
    // Null gives the empty/zero value of each type.
    QString asString() const;
    qint64 asInteger() const;
    double asFloat() const;
    bool asBoolean() const;
    QDateTime asDateTime() const;
    QByteArray asBlob() const;

    // Only in Edit or Insert state; converts to the field's type. Throws kit::Error otherwise.
    void setValue(const QVariant &value) const;
    void clear() const { setValue(QVariant()); }

private:
    ClientDataSet *m_dataSet;
    int m_column;
};

} // namespace kit
