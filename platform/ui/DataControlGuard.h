#pragma once

#include <functional>

class QKeyEvent;

namespace platform {

/// Runs an event handler step of a data-aware control so that no exception crosses Qt's event
/// loop: an error goes to the module's application object (or stderr without one). Returns
/// false when the step raised.
bool guardControlStep(const std::function<void()> &step) noexcept;

/// Keys that change a control's text: printable characters, Backspace, Delete, Enter in
/// multi-line controls, Ctrl+V and Ctrl+X. They first put the dataset into edit mode.
bool isEditKey(const QKeyEvent &event, bool multiLine = false);

} // namespace platform
