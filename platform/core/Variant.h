#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <variant>

namespace platform {

/// The late-bound value type of datasets, parameters and remote calls: empty (unassigned), null,
/// Boolean, 16/32/64-bit integer, float, date-time, text, or an array with bounds low..high.
/// Arrays are values: copying a variant copies its array (shared until one copy changes).
class Variant {
public:
    enum class Type { Empty, Null, Bool, Int16, Int32, Int64, Float, DateTime, Text, Array };

    Variant() = default;
    Variant(bool b) : m_value(b) {}
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char> && !std::same_as<T, char16_t> &&
             !std::same_as<T, char32_t> && !std::same_as<T, wchar_t>) Variant(T v) {
        if constexpr (std::is_signed_v<T> && sizeof(T) <= 2)
            m_value = static_cast<std::int16_t>(v);
        else if constexpr ((std::is_signed_v<T> && sizeof(T) <= 4) ||
                           (std::is_unsigned_v<T> && sizeof(T) <= 2))
            m_value = static_cast<std::int32_t>(v);
        else
            m_value = static_cast<std::int64_t>(v);
    }
    Variant(double d) : m_value(d) {}
    Variant(const QDateTime &dt) : m_value(dt) {}
    Variant(const QString &s) : m_value(s) {}
    Variant(const char *utf8) : m_value(QString::fromUtf8(utf8)) {}

    static Variant null();
    /// An array with bounds low..high (high = low - 1 for an empty one), every element empty.
    static Variant array(int low, int high);
    /// An array with bounds 0..n-1 holding the given elements.
    static Variant arrayOf(std::initializer_list<Variant> items);
    static Variant arrayOf(const QList<Variant> &items, int low = 0);

    Type type() const noexcept { return static_cast<Type>(m_value.index()); }
    bool isEmpty() const noexcept { return type() == Type::Empty; }
    bool isNull() const noexcept { return type() == Type::Null; }
    /// Empty or null: "no value" in the sense of the dataset fields.
    bool isEmptyOrNull() const noexcept { return isEmpty() || isNull(); }
    bool isArray() const noexcept { return type() == Type::Array; }
    bool isNumeric() const noexcept;

    /// Conversions follow the variant rules: empty converts to 0 / "" / false, null raises,
    /// text converts when it parses; failures raise ConversionError.
    bool toBool() const;
    std::int16_t toInt16() const;
    std::int32_t toInt() const;
    std::int64_t toInt64() const;
    double toDouble() const;
    QDateTime toDateTime() const;
    QString toString() const;

    // Arrays. Index errors raise "Variant or safe array index out of bounds"; using a non-array
    // as an array raises "Invalid variant type" (both general errors).
    int lowBound() const;
    int highBound() const;
    int count() const;
    const Variant &at(int index) const;
    void set(int index, const Variant &value);
    /// Changes the high bound, keeping the elements that stay and adding empty ones.
    void redim(int high);
    QList<Variant> items() const;

    bool operator==(const Variant &other) const;

    /// The type's name as the conversion messages show it ("Integer", "String", ...).
    static const char *typeName(Type t) noexcept;

private:
    struct NullTag {
        bool operator==(const NullTag &) const = default;
    };
    struct ArrayData;

    const ArrayData &arrayData() const;
    ArrayData &mutableArrayData();
    [[noreturn]] void castError(Type to) const;
    std::int64_t integerAs(Type to) const;

    std::variant<std::monostate, NullTag, bool, std::int16_t, std::int32_t, std::int64_t, double,
                 QDateTime, QString, std::shared_ptr<ArrayData>>
        m_value;
};

/// The text of a variant with null shown as "" (the toolkit's VarToStr).
QString varToStr(const Variant &v);

/// Days since 1899-12-30 with the time as the fraction: the toolkit's date-time number.
double dateTimeToNumber(const QDateTime &dt);
QDateTime numberToDateTime(double days);

} // namespace platform
