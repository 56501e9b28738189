#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace controls {

/// The suite's obfuscation of the parameter text of linked web addresses ("...K=<text>"),
/// shared with the web application that receives them: every character code is shifted, the
/// characters are reordered, and each shifted code is written as three decimal digits.
/// The shift and the reordering are settings that must match the receiving application.
class LinkObfuscation {
public:
    struct Settings {
        int shift = 7;
        /// A permutation applied to each full block of order.size() characters (output position
        /// k of a block takes the character at order[k]); an empty order reverses the text.
        QList<int> order;
    };

    LinkObfuscation() = default;
    explicit LinkObfuscation(Settings settings) : m_settings(std::move(settings)) {}

    /// The settings the module uses unless a grid is given others.
    static Settings &defaults();

    const Settings &settings() const { return m_settings; }
    /// Null when a shifted code does not fit three digits or the order is not a permutation.
    std::optional<QString> encode(const QString &text) const;
    /// Null when the text is not groups of three digits or a code falls outside.
    std::optional<QString> decode(const QString &digits) const;

private:
    bool validOrder() const;
    QString reorder(const QString &text, bool inverse) const;

    Settings m_settings;
};

} // namespace controls
