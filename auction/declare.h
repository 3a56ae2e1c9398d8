#pragma once

// Builders for the parameters and fields the server declares to its clients; sizes are characters of text.

#include "kit/types.h"

namespace auction::declare {

// The result parameter every procedure declares first.
inline const QString ReturnValue = QStringLiteral("@RETURN_VALUE");

inline kit::Param result()
{
    return kit::Param{ReturnValue, kit::FieldType::Integer, kit::ParamDirection::Result, QVariant(), true};
}
inline kit::Param input(const QString &name, kit::FieldType type)
{
    return kit::Param{name, type, kit::ParamDirection::Input, QVariant(), true};
}
inline kit::Param inOut(const QString &name, kit::FieldType type)
{
    return kit::Param{name, type, kit::ParamDirection::InputOutput, QVariant(), true};
}

inline kit::FieldDef field(const QString &name, kit::FieldType type, int size = 0)
{
    return kit::FieldDef{name, type, size};
}
inline kit::FieldDef key(const QString &name, kit::FieldType type = kit::FieldType::Integer, int size = 0)
{
    return kit::FieldDef{name, type, size, true};
}
inline kit::FieldDef text(const QString &name, int size)
{
    return field(name, kit::FieldType::String, size);
}
inline kit::FieldDef integer(const QString &name)
{
    return field(name, kit::FieldType::Integer);
}
inline kit::FieldDef real(const QString &name)
{
    return field(name, kit::FieldType::Float);
}
inline kit::FieldDef boolean(const QString &name)
{
    return field(name, kit::FieldType::Boolean);
}
inline kit::FieldDef dateTime(const QString &name)
{
    return field(name, kit::FieldType::DateTime);
}
inline kit::FieldDef blob(const QString &name)
{
    return field(name, kit::FieldType::Blob);
}
inline kit::FieldDef memo(const QString &name)
{
    return field(name, kit::FieldType::Memo);
}
// Computed by a view or join: sent, never written.
inline kit::FieldDef computed(kit::FieldDef field)
{
    field.readOnly = true;
    return field;
}

} // namespace auction::declare
