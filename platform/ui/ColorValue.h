#pragma once

#include <QColor>

#include <cstdint>

namespace platform {

/// The toolkit's colour values as the forms and run-time algorithms pass them: 0x00BBGGRR for a
/// plain colour, 0xFF0000nn for system colour nn, `None` and `Default` as markers. Converted to a
/// QColor at the moment of painting, system colours through the application palette.
class ColorValue {
public:
    static constexpr std::int64_t None = 0x1FFFFFFF;
    static constexpr std::int64_t Default = 0x20000000;
    static constexpr std::int64_t SystemFlag = 0xFF000000;

    // The system colour indices the suite's controls use.
    enum System {
        ScrollBar = 0,
        ActiveCaption = 2,
        InactiveCaption = 3,
        Window = 5,
        WindowText = 8,
        Highlight = 13,
        HighlightText = 14,
        BtnFace = 15,
        BtnShadow = 16,
        GrayText = 17,
        BtnText = 18,
        InfoText = 23,
        InfoBk = 24,
    };

    static constexpr std::int64_t rgb(int r, int g, int b) {
        return std::int64_t(r & 0xFF) | std::int64_t(g & 0xFF) << 8 | std::int64_t(b & 0xFF) << 16;
    }
    static constexpr std::int64_t system(int index) { return SystemFlag | (index & 0xFF); }
    static constexpr bool isSystem(std::int64_t value) {
        return (value & SystemFlag) == SystemFlag && value != None;
    }

    /// The colour to paint with; None and Default give an invalid QColor.
    static QColor toQColor(std::int64_t value);
    /// A plain colour value for an RGB colour (alpha dropped).
    static std::int64_t fromQColor(const QColor &color);
};

} // namespace platform
