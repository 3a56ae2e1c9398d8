#pragma once

#include <QList>
#include <QString>
#include <QVariant>
#include <optional>

namespace kit {

enum class FieldType : int { String = 1, Integer, Float, Boolean, DateTime, AutoInc, Blob, Memo };

QString fieldTypeName(FieldType type);
// The type a value of this variant would be sent as when no field type is declared.
FieldType fieldTypeOf(const QVariant &value);
FieldType fieldTypeOf(QMetaType type);
// Converts a value to the field's type; a null or invalid value stays null (an invalid QVariant).
QVariant coerce(const QVariant &value, FieldType type);

struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0;          // characters of a text field, 0 for the others
    bool key = false;      // part of the provider's prime key
    bool readOnly = false; // the server refuses changes to it

    bool operator==(const FieldDef &) const = default;
};

class FieldDefs : public QList<FieldDef> {
public:
    using QList<FieldDef>::QList;
    // Index of the field, names compared without regard to case; -1 when absent.
    int indexOf(const QString &name) const;
    bool contains(const QString &name) const { return indexOf(name) >= 0; }
    QList<int> keyIndexes() const;
};

using Row = QList<QVariant>;

enum class ParamDirection : int { Input = 1, InputOutput, Output, Result };

struct Param {
    QString name;
    FieldType type = FieldType::String;
    ParamDirection direction = ParamDirection::Input;
    QVariant value;         // invalid (null) until set
    bool typeFixed = false; // declared: values are converted to the type; otherwise the first value sets it

    bool isNull() const { return !value.isValid() || value.isNull(); }
    void setValue(const QVariant &v);
    void clear() { value = QVariant(); }
    int asInteger() const;
    double asFloat() const;
    bool asBoolean() const;
    QString asString() const;
    QDateTime asDateTime() const;
    QByteArray asBlob() const;
};

class Params : public QList<Param> {
public:
    using QList<Param>::QList;
    // Names compared without regard to case.
    Param *find(const QString &name);
    const Param *find(const QString &name) const;
    // The parameter of that name; created as an input when it does not exist yet (its first value sets its
    // type).
    Param &byName(const QString &name);
    const Param &byName(const QString &name) const; // throws kit::Error when absent
    void set(const QString &name, const QVariant &value) { byName(name).setValue(value); }
};

} // namespace kit
