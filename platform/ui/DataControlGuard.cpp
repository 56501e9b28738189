/*
 * Holds two decisions the data-aware controls share: where an error from a step goes, and whether
 * a key would change the text.
 */
#include "platform/ui/DataControlGuard.h"

#include "platform/core/Exception.h"
#include "platform/ui/Application.h"

#include <QKeyEvent>

#include <cstdio>

namespace platform {

bool guardControlStep(const std::function<void()> &step) noexcept {
    try {
        step();
        return true;
    } catch (const std::exception &e) {
        if (Application *app = Application::instance())
            app->handleException(e);
        else
            std::fprintf(stderr, "%s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Unknown error\n");
    }
    return false;
}

bool isEditKey(const QKeyEvent &event, bool multiLine) {
    // Tested before the modifier check below, which would turn Ctrl+V and Ctrl+X away.
    if (event.matches(QKeySequence::Paste) || event.matches(QKeySequence::Cut))
        return true;
    switch (event.key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return multiLine;
    default:
        break;
    }
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))
        return false;
    const QString text = event.text();
    // Keys such as Tab can carry text too, but it is a control character and so not printable.
    return !text.isEmpty() && text.at(0).isPrint();
}

} // namespace platform
