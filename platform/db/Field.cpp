/*
 * Converts values on their way between callers and a dataset's current record. Reads and writes go
 * through the owning dataset, and the typed getters build on Value(), testing for null before they
 * convert. Normalize brings a value to the field's type and size, while SetAsString and
 * displayTextOf handle date-times by the global format settings.
 */
#include "platform/db/Field.h"

#include "platform/core/FormatSettings.h"
#include "platform/db/DataSet.h"

#include <utility>

namespace platform {

Field::Field(DataSet &owner, QString fieldName, FieldType type, int size, FieldKind kind)
    : m_owner(owner), m_fieldName(std::move(fieldName)), m_type(type), m_size(size), m_kind(kind) {}

int Field::DisplayWidth() const noexcept {
    if (m_displayWidth > 0)
        return m_displayWidth;
    // A field without a size, such as a number, gets 10 characters.
    return m_size > 0 ? m_size : 10;
}

Variant Field::Normalize(const Variant &value) const {
    Variant v = coerceToFieldType(value, m_type);
    if (!isTextType(m_type) || v.isNull())
        return v;
    QString s = v.toString();
    // Tested before the cut, so empty text is stored as null and never as "".
    if (s.isEmpty())
        return Variant::null();
    // With a limit of 5, a high surrogate at index 4 would lose its partner, so the text is cut to
    // 4 instead.
    if (const int limit = textLimit(m_type, m_size); limit > 0 && s.size() > limit)
        s.truncate(s[limit - 1].isHighSurrogate() ? limit - 1 : limit); // never half a pair
    return Variant(s);
}

Variant Field::Value() const {
    return m_owner.fieldValue(*this);
}

void Field::SetValue(const Variant &value) {
    m_owner.setFieldValue(*this, value);
}

Variant Field::OldValue() const {
    return m_owner.fieldOldValue(*this);
}

bool Field::IsNull() const {
    return Value().isEmptyOrNull();
}

void Field::SetAsString(const QString &v) {
    if (m_type != FieldType::DateTime) {
        SetValue(Variant(v));
        return;
    }
    if (v.trimmed().isEmpty()) { // no date typed: no value, as for text fields
        Clear();
        return;
    }
    const FormatSettings &fs = FormatSettings::global();
    // The user's format goes first, so text that fits both it and ISO is read by the settings.
    if (const auto parsed = fs.tryStrToDateTime(v)) {
        SetValue(Variant(*parsed));
        return;
    }
    // What AsString gives (ISO) must go back in, as edit controls write it unchanged.
    const QString t = v.trimmed();
    const bool iso = QDateTime::fromString(t, Qt::ISODateWithMs).isValid() ||
                     QDateTime::fromString(t, Qt::ISODate).isValid() ||
                     QDate::fromString(t, Qt::ISODate).isValid();
    // ISO text is passed on as text and left to the conversion on assignment.
    SetValue(iso ? Variant(v) : Variant(fs.strToDateTime(v))); // else the format's error
}

QString Field::AsString() const {
    return varToStr(Value());
}

std::int32_t Field::AsInteger() const {
    const Variant v = Value();
    return v.isEmptyOrNull() ? 0 : v.toInt();
}

std::int64_t Field::AsLargeInt() const {
    const Variant v = Value();
    return v.isEmptyOrNull() ? 0 : v.toInt64();
}

double Field::AsFloat() const {
    const Variant v = Value();
    return v.isEmptyOrNull() ? 0.0 : v.toDouble();
}

QDateTime Field::AsDateTime() const {
    const Variant v = Value();
    return v.isEmptyOrNull() ? QDateTime() : v.toDateTime();
}

bool Field::AsBoolean() const {
    const Variant v = Value();
    return v.isEmptyOrNull() ? false : v.toBool();
}

QString Field::DisplayText() const {
    return displayTextOf(Value());
}

// Takes the value as an argument instead of reading the current record, so a value from another
// record can be formatted too.
QString Field::displayTextOf(const Variant &v) const {
    if (v.isEmptyOrNull())
        return QString();
    if (m_type == FieldType::DateTime)
        return FormatSettings::global().dateTimeToStr(v.toDateTime());
    return v.toString();
}

} // namespace platform
