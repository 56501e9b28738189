#pragma once

#include "platform/core/Variant.h"
#include "platform/db/FieldType.h"

#include <QString>

namespace platform {

/// One named, typed parameter of a dataset's command. A value assigned is converted to the
/// parameter's type at once, so a value of the wrong type raises ConversionError where it is
/// assigned, not later on the server. A parameter without a type (`HasType()` false) takes
/// the type of the first value assigned.
class Param {
public:
    explicit Param(QString name = {});
    Param(QString name, FieldType type);

    const QString &Name() const noexcept { return m_name; }
    bool HasType() const noexcept { return m_hasType; }
    FieldType DataType() const noexcept { return m_type; }
    void SetDataType(FieldType type);

    const Variant &Value() const noexcept { return m_value; }
    void SetValue(const Variant &value);
    bool IsNull() const noexcept { return m_value.isEmptyOrNull(); }
    void Clear() { m_value = Variant::null(); }

    QString AsString() const;
    void SetAsString(const QString &v) { SetValue(Variant(v)); }
    int AsInteger() const;
    void SetAsInteger(int v);
    void SetAsSmallInt(int v);

private:
    QString m_name;
    FieldType m_type = FieldType::String;
    bool m_hasType = false;
    Variant m_value = Variant::null();
};

} // namespace platform
