#pragma once

namespace framework {

/// The screen cursor back to the default: every override cursor is removed.
void resetScreenCursor();

} // namespace framework
