/*
 * Empties Qt's stack of override cursors, and does nothing when no GUI application exists.
 */
#include "framework/ScreenCursor.h"

#include <QGuiApplication>

namespace framework {

void resetScreenCursor() {
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return;
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}

} // namespace framework
