/*
 * Stores one value of varying type, converts it between types on request and gives arrays value
 * semantics over shared storage. The type is the index of the alternative held in m_value, so that
 * list and the Type enum must keep the same order. A conversion switches on the type, and what it
 * cannot convert ends in castError; the integer conversions meet in integerAs, the narrower ones
 * adding a range check. Array reads go through arrayData, while set and redim go through
 * mutableArrayData, which first separates storage that other variants share.
 */
#include "Variant.h"

#include "Exception.h"

#include <cmath>
#include <limits>
#include <vector>

namespace platform {

struct Variant::ArrayData {
    int low = 0;
    std::vector<Variant> items;
};

namespace {

// A function, not a global object: no dynamic initialisers in code loaded as a module.
QDate dateEpoch() {
    return QDate(1899, 12, 30);
}

[[noreturn]] void indexError() {
    throw Exception(QStringLiteral("Variant or safe array index out of bounds"));
}

// The value arrives as 64 bits so that the comparison happens before any narrowing. An Int32
// variant of 40000 asked for as Int16 fails with "(Integer) into type (Smallint)" in the message.
template <typename Int> Int checkedRange(std::int64_t v, Variant::Type from, Variant::Type to) {
    if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
        throw ConversionError(
            QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                .arg(QLatin1String(Variant::typeName(from)), QLatin1String(Variant::typeName(to))));
    return static_cast<Int>(v);
}

} // namespace

Variant Variant::null() {
    Variant v;
    v.m_value = NullTag{};
    return v;
}

Variant Variant::array(int low, int high) {
    // high = low - 1 passes and gives zero items; bounds 1..3 give 3 - 1 + 1 = 3 items.
    if (high < low - 1)
        throw Exception(QStringLiteral("Invalid variant array bounds %1..%2").arg(low).arg(high));
    Variant v;
    auto data = std::make_shared<ArrayData>();
    data->low = low;
    data->items.resize(static_cast<std::size_t>(high - low + 1));
    v.m_value = std::move(data);
    return v;
}

Variant Variant::arrayOf(std::initializer_list<Variant> items) {
    Variant v;
    auto data = std::make_shared<ArrayData>();
    data->items.assign(items.begin(), items.end());
    v.m_value = std::move(data);
    return v;
}

Variant Variant::arrayOf(const QList<Variant> &items, int low) {
    Variant v;
    auto data = std::make_shared<ArrayData>();
    data->low = low;
    data->items.assign(items.begin(), items.end());
    v.m_value = std::move(data);
    return v;
}

bool Variant::isNumeric() const noexcept {
    switch (type()) {
    case Type::Int16:
    case Type::Int32:
    case Type::Int64:
    case Type::Float:
        return true;
    default:
        return false;
    }
}

const char *Variant::typeName(Type t) noexcept {
    switch (t) {
    case Type::Empty:
        return "Empty";
    case Type::Null:
        return "Null";
    case Type::Bool:
        return "Boolean";
    case Type::Int16:
        return "Smallint";
    case Type::Int32:
        return "Integer";
    case Type::Int64:
        return "Int64";
    case Type::Float:
        return "Double";
    case Type::DateTime:
        return "Date";
    case Type::Text:
        return "String";
    case Type::Array:
        return "Array";
    }
    return "Unknown";
}

void Variant::castError(Type to) const {
    throw ConversionError(QStringLiteral("Could not convert variant of type (%1) into type (%2)")
                              .arg(QLatin1String(typeName(type())), QLatin1String(typeName(to))));
}

bool Variant::toBool() const {
    switch (type()) {
    case Type::Empty:
        return false;
    case Type::Bool:
        return std::get<bool>(m_value);
    case Type::Int16:
    case Type::Int32:
    case Type::Int64:
        return toInt64() != 0;
    case Type::Float:
        return std::get<double>(m_value) != 0.0;
    case Type::Text: {
        const QString s = std::get<QString>(m_value).trimmed();
        if (s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double d = s.toDouble(&ok);
        if (ok)
            return d != 0.0;
        break;
    }
    default:
        break;
    }
    castError(Type::Bool);
}

std::int64_t Variant::toInt64() const {
    return integerAs(Type::Int64);
}

// The parameter only names the target in the error message; the result is 64 bits wide whatever it
// says. That way a failed toInt reports Integer, not Int64.
std::int64_t Variant::integerAs(Type to) const {
    switch (type()) {
    case Type::Empty:
        return 0;
    case Type::Bool:
        return std::get<bool>(m_value) ? 1 : 0;
    case Type::Int16:
        return std::get<std::int16_t>(m_value);
    case Type::Int32:
        return std::get<std::int32_t>(m_value);
    case Type::Int64:
        return std::get<std::int64_t>(m_value);
    case Type::Float: {
        // nearbyint follows the current rounding mode, by default halves to even: 2.5 gives 2 and
        // 3.5 gives 4. The upper limit is exclusive because 2^63 itself does not fit, and casting
        // an out-of-range or non-finite double is undefined.
        const double d = std::nearbyint(std::get<double>(m_value));
        if (std::isfinite(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18)
            return static_cast<std::int64_t>(d);
        break;
    }
    case Type::DateTime:
        return static_cast<std::int64_t>(
            std::floor(dateTimeToNumber(std::get<QDateTime>(m_value))));
    case Type::Text: {
        bool ok = false;
        const QString s = std::get<QString>(m_value).trimmed();
        // Whole numbers are parsed as integers first, since a double would lose digits above 2^53:
        // "9007199254740993" stays exact. Text such as "2.5" or "1e3" takes the second route and
        // is rounded to 2 or 1000.
        const qlonglong n = s.toLongLong(&ok, 10);
        if (ok)
            return n;
        const double d = s.toDouble(&ok);
        if (ok && std::isfinite(d) && std::fabs(d) < 9.2e18)
            return static_cast<std::int64_t>(std::nearbyint(d));
        break;
    }
    default:
        break;
    }
    castError(to);
}

std::int32_t Variant::toInt() const {
    return checkedRange<std::int32_t>(integerAs(Type::Int32), type(), Type::Int32);
}

std::int16_t Variant::toInt16() const {
    return checkedRange<std::int16_t>(integerAs(Type::Int16), type(), Type::Int16);
}

double Variant::toDouble() const {
    switch (type()) {
    case Type::Empty:
        return 0.0;
    case Type::Bool:
    case Type::Int16:
    case Type::Int32:
    case Type::Int64:
        return static_cast<double>(toInt64());
    case Type::Float:
        return std::get<double>(m_value);
    case Type::DateTime:
        return dateTimeToNumber(std::get<QDateTime>(m_value));
    case Type::Text: {
        bool ok = false;
        const double d = std::get<QString>(m_value).trimmed().toDouble(&ok);
        if (ok)
            return d;
        break;
    }
    default:
        break;
    }
    castError(Type::Float);
}

QDateTime Variant::toDateTime() const {
    switch (type()) {
    case Type::Empty:
        return numberToDateTime(0.0);
    case Type::DateTime:
        return std::get<QDateTime>(m_value);
    case Type::Int16:
    case Type::Int32:
    case Type::Int64:
    case Type::Float:
        return numberToDateTime(toDouble());
    case Type::Text: {
        const QString s = std::get<QString>(m_value).trimmed();
        QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
        if (!dt.isValid())
            dt = QDateTime::fromString(s, Qt::ISODate);
        if (!dt.isValid()) {
            const QDate d = QDate::fromString(s, Qt::ISODate);
            if (d.isValid())
                dt = d.startOfDay();
        }
        if (dt.isValid())
            return dt;
        break;
    }
    default:
        break;
    }
    castError(Type::DateTime);
}

QString Variant::toString() const {
    switch (type()) {
    case Type::Empty:
        return QString();
    case Type::Bool:
        return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Int16:
    case Type::Int32:
    case Type::Int64:
        return QString::number(toInt64());
    case Type::Float:
        // Fifteen significant digits hide binary noise, so 0.1 + 0.2 reads "0.3"; the text need
        // not convert back to the same double.
        return QString::number(std::get<double>(m_value), 'g', 15);
    case Type::DateTime:
        return std::get<QDateTime>(m_value).toString(Qt::ISODateWithMs);
    case Type::Text:
        return std::get<QString>(m_value);
    // Null raises here as well; varToStr tests for it first.
    default:
        break;
    }
    castError(Type::Text);
}

const Variant::ArrayData &Variant::arrayData() const {
    if (type() != Type::Array)
        throw Exception(QStringLiteral("Invalid variant type"));
    return *std::get<std::shared_ptr<ArrayData>>(m_value);
}

Variant::ArrayData &Variant::mutableArrayData() {
    if (type() != Type::Array)
        throw Exception(QStringLiteral("Invalid variant type"));
    auto &ptr = std::get<std::shared_ptr<ArrayData>>(m_value);
    // A count above 1 means another holder has the same array, so this variant moves to its own
    // copy before anything is written. The copy is one level deep: nested arrays stay shared until
    // they are changed themselves.
    if (ptr.use_count() > 1)
        ptr = std::make_shared<ArrayData>(*ptr);
    return *ptr;
}

int Variant::lowBound() const {
    return arrayData().low;
}

int Variant::highBound() const {
    const ArrayData &a = arrayData();
    // An empty array with low bound 1 gives 1 + 0 - 1 = 0, so a loop from lowBound to highBound
    // does not run.
    return a.low + static_cast<int>(a.items.size()) - 1;
}

int Variant::count() const {
    return static_cast<int>(arrayData().items.size());
}

const Variant &Variant::at(int index) const {
    const ArrayData &a = arrayData();
    // Widened before subtracting, so that an extreme index minus the low bound cannot overflow an
    // int.
    const long long pos = static_cast<long long>(index) - a.low;
    if (pos < 0 || pos >= static_cast<long long>(a.items.size()))
        indexError();
    return a.items[static_cast<std::size_t>(pos)];
}

void Variant::set(int index, const Variant &value) {
    const ArrayData &probe = arrayData();
    const long long pos = static_cast<long long>(index) - probe.low;
    if (pos < 0 || pos >= static_cast<long long>(probe.items.size()))
        indexError();
    // The copy also covers v.set(0, v): it raises the share count, so v writes to a new array and
    // does not end up containing itself.
    Variant copy = value; // value may live inside this very array
    mutableArrayData().items[static_cast<std::size_t>(pos)] = std::move(copy);
}

void Variant::redim(int high) {
    ArrayData &a = mutableArrayData();
    if (high < a.low - 1)
        indexError();
    // With bounds 1..3, redim(5) resizes to 5 - 1 + 1 = 5 items and redim(0) leaves none.
    a.items.resize(static_cast<std::size_t>(high - a.low + 1));
}

QList<Variant> Variant::items() const {
    const ArrayData &a = arrayData();
    return QList<Variant>(a.items.begin(), a.items.end());
}

// Types must match exactly: an Int16 of 1 and an Int32 of 1 are different, though both convert to
// the same number.
bool Variant::operator==(const Variant &other) const {
    if (type() != other.type())
        return false;
    // m_value holds a shared pointer here, whose own comparison would only tell whether both share
    // storage. The contents are compared instead, nested arrays included.
    if (type() == Type::Array) {
        const ArrayData &a = arrayData();
        const ArrayData &b = other.arrayData();
        return a.low == b.low && a.items == b.items;
    }
    return m_value == other.m_value;
}

QString varToStr(const Variant &v) {
    return v.isNull() ? QString() : v.toString();
}

// 1899-12-31 12:00 gives 1 + 0.5 = 1.5, and 1899-12-29 06:00 gives -1 - 0.25 = -1.25.
double dateTimeToNumber(const QDateTime &dt) {
    const qint64 days = dateEpoch().daysTo(dt.date());
    const double fraction = dt.time().msecsSinceStartOfDay() / 86400000.0;
    // Before the epoch the fraction counts away from zero, as the toolkit's numbers do.
    return days >= 0 ? days + fraction : days - fraction;
}

QDateTime numberToDateTime(double days) {
    // Truncating, not flooring, matches dateTimeToNumber: -1.25 splits into day -1 and fraction
    // 0.25, which is 1899-12-29 06:00. Flooring would land on day -2.
    const double whole = std::trunc(days);
    const double fraction = std::fabs(days - whole);
    const QDate date = dateEpoch().addDays(static_cast<qint64>(whole));
    const int ms = static_cast<int>(std::llround(fraction * 86400000.0));
    // A fraction close to 1 can round to 86400000 ms, which addMSecs would wrap to midnight of the
    // same day; the cap keeps it at 23:59:59.999.
    return QDateTime(date, QTime(0, 0).addMSecs(std::min(ms, 86399999)));
}

} // namespace platform
