/*
 * Turns the toolkit's integer colours into QColor and back. toQColor settles the markers first,
 * then plain values, and looks up only system colours in the application palette, so their result
 * follows the palette at the time of the call. fromQColor yields a plain value, so a system colour
 * does not survive a round trip.
 */
#include "platform/ui/ColorValue.h"

#include <QGuiApplication>
#include <QPalette>

namespace platform {

QColor ColorValue::toQColor(std::int64_t value) {
    if (value == None || value == Default)
        return {};
    // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128, blue 255.
    if (!isSystem(value))
        return QColor(int(value & 0xFF), int(value >> 8 & 0xFF), int(value >> 16 & 0xFF));
    const QPalette palette = QGuiApplication::palette();
    // Only the low byte is the index: 0xFF000005 selects Window, hence the Base role.
    switch (value & 0xFF) {
    case ScrollBar:
    case BtnFace:
        return palette.color(QPalette::Button);
    case ActiveCaption:
    case Highlight:
        return palette.color(QPalette::Active, QPalette::Highlight);
    case InactiveCaption:
        // The classic inactive title bar: no palette role stands for it.
        return QColor(191, 205, 219);
    case Window:
        return palette.color(QPalette::Base);
    case WindowText:
        return palette.color(QPalette::Text);
    case HighlightText:
        return palette.color(QPalette::Active, QPalette::HighlightedText);
    case BtnShadow:
        return palette.color(QPalette::Mid);
    case GrayText:
        return palette.color(QPalette::Disabled, QPalette::Text);
    case BtnText:
        return palette.color(QPalette::ButtonText);
    case InfoText:
        return palette.color(QPalette::ToolTipText);
    case InfoBk:
        return palette.color(QPalette::ToolTipBase);
    default:
        return palette.color(QPalette::Window);
    }
}

std::int64_t ColorValue::fromQColor(const QColor &color) {
    return rgb(color.red(), color.green(), color.blue());
}

} // namespace platform
