/*
 * Turns text into digit groups and back, with both directions driven by one shift and one order.
 * encode reorders first and then shifts, so decode undoes the shift first and the reordering last.
 * Both call validOrder beforehand, because reorder indexes blocks by the order's values without
 * checks.
 */
#include "controls/LinkObfuscation.h"

#include <algorithm>

namespace controls {

LinkObfuscation::Settings &LinkObfuscation::defaults() {
    static Settings settings;
    return settings;
}

// Sorted, a permutation of 0..n-1 equals its own indexes, so {2,0,1} passes and {0,2,2} fails; an
// empty order passes too.
bool LinkObfuscation::validOrder() const {
    QList<int> sorted = m_settings.order;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < sorted.size(); ++i) {
        if (sorted[i] != i)
            return false;
    }
    return true;
}

QString LinkObfuscation::reorder(const QString &text, bool inverse) const {
    const QList<int> &order = m_settings.order;
    if (order.isEmpty()) {
        QString reversed = text;
        std::reverse(reversed.begin(), reversed.end());
        return reversed;
    }
    // Starting from a copy keeps a trailing partial block in place: with {2,0,1}, "ABCDE" becomes
    // "CABDE".
    QString out = text;
    const int n = static_cast<int>(order.size());
    for (int block = 0; block + n <= text.size(); block += n) {
        for (int k = 0; k < n; ++k) {
            if (inverse)
                out[block + order[k]] = text[block + k];
            else
                out[block + k] = text[block + order[k]];
        }
    }
    return out;
}

std::optional<QString> LinkObfuscation::encode(const QString &text) const {
    if (!validOrder())
        return std::nullopt;
    const QString ordered = reorder(text, false);
    QString digits;
    digits.reserve(ordered.size() * 3);
    for (QChar c : ordered) {
        const int code = c.unicode() + m_settings.shift;
        if (code < 0 || code > 999)
            return std::nullopt;
        // With shift 7, 'A' (65) gives 72, padded to "072".
        digits += QStringLiteral("%1").arg(code, 3, 10, QLatin1Char('0'));
    }
    return digits;
}

std::optional<QString> LinkObfuscation::decode(const QString &digits) const {
    if (!validOrder() || digits.size() % 3 != 0)
        return std::nullopt;
    QString shifted;
    for (int i = 0; i < digits.size(); i += 3) {
        bool ok = false;
        const QStringView group = QStringView(digits).mid(i, 3);
        // toInt alone would accept a sign, as in "+12".
        if (!std::all_of(group.begin(), group.end(), [](QChar c) { return c.isDigit(); }))
            return std::nullopt;
        const int code = group.toInt(&ok) - m_settings.shift;
        if (!ok || code < 0 || code > 0xFFFF)
            return std::nullopt;
        shifted += QChar(char16_t(code));
    }
    return reorder(shifted, true);
}

} // namespace controls
