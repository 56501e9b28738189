#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>

namespace resources {

/// The module's bitmaps by the names the forms use ("DBN_PRIMERO", "Fecha", "QBE"; matched
/// without regard to case). Each is SVG art drawn on a 25-pixel grid, rendered at the size asked.
class Bitmaps {
public:
    static bool contains(const QString &name);
    /// The glyph at `size` pixels (device-independent, for the screen's pixel ratio); a grey,
    /// lighter variant when `disabled`. Null when there is no bitmap of that name.
    static QPixmap glyph(const QString &name, int size, bool disabled = false,
                         qreal devicePixelRatio = 1.0);
    /// A picture stretched to `size` (backgrounds). Null when there is no bitmap of that name.
    static QPixmap picture(const QString &name, const QSize &size);
    /// The toolkit's two-glyph strip: normal and disabled side by side (2 x size by size).
    static QPixmap glyphStrip(const QString &name, int size = 25);
    /// An icon with both glyphs at 16, 24, 25 and 32 pixels. Null for an unknown name.
    static QIcon icon(const QString &name);
};

} // namespace resources
