/*
 * Holds a command parameter's value in the form its type requires. Every assignment ends in
 * SetValue, which fixes the type on first use and then coerces, so the stored value is either null
 * or of the current type. Once set, the type changes only through SetDataType.
 */
#include "platform/db/Param.h"

#include <utility>

namespace platform {

namespace {

FieldType typeOfValue(const Variant &v) {
    switch (v.type()) {
    case Variant::Type::Bool:
        return FieldType::Boolean;
    case Variant::Type::Int16:
        return FieldType::Int16;
    case Variant::Type::Int32:
        return FieldType::Int32;
    case Variant::Type::Int64:
        return FieldType::Int64;
    case Variant::Type::Float:
        return FieldType::Float;
    case Variant::Type::DateTime:
        return FieldType::DateTime;
    // Text lands here, as does any other kind without a case of its own.
    default:
        return FieldType::String;
    }
}

} // namespace

Param::Param(QString name) : m_name(std::move(name)) {}

Param::Param(QString name, FieldType type)
    : m_name(std::move(name)), m_type(type), m_hasType(true) {}

void Param::SetDataType(FieldType type) {
    // Keep the value when it converts; a value that does not fit the new type is dropped, as the
    // toolkit does when a parameter's type changes.
    try {
        m_value = coerceToFieldType(m_value, type);
    } catch (const std::exception &) {
        m_value = Variant::null();
    }
    m_type = type;
    m_hasType = true;
}

void Param::SetValue(const Variant &value) {
    if (!m_hasType) {
        // A null says nothing about the type, so the parameter stays untyped: null followed by a
        // Boolean makes it a Boolean parameter.
        if (value.isEmptyOrNull()) {
            m_value = Variant::null();
            return;
        }
        m_type = typeOfValue(value);
        m_hasType = true;
    }
    m_value = coerceToFieldType(value, m_type);
}

QString Param::AsString() const {
    return varToStr(m_value);
}

int Param::AsInteger() const {
    return m_value.isEmptyOrNull() ? 0 : m_value.toInt();
}

void Param::SetAsInteger(int v) {
    if (!m_hasType) {
        m_type = FieldType::Int32;
        m_hasType = true;
    }
    SetValue(Variant(v));
}

void Param::SetAsSmallInt(int v) {
    if (!m_hasType) {
        // The type must be fixed before SetValue, which would otherwise infer it from the int
        // passed in and not choose Int16. A parameter that already has a type keeps it, and the
        // number is converted to that type.
        m_type = FieldType::Int16;
        m_hasType = true;
    }
    SetValue(Variant(v));
}

} // namespace platform
