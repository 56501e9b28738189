/*
 * Holds one set of start-up values per module, created on first use.
 */
#include "framework/ProcessValues.h"

#include "framework/TKListComponents.h"

namespace framework {

ProcessValues::ProcessValues() = default;
ProcessValues::~ProcessValues() = default;
ProcessValues::ProcessValues(ProcessValues &&) noexcept = default;
ProcessValues &ProcessValues::operator=(ProcessValues &&) noexcept = default;

ProcessValues &processValues() {
    static ProcessValues values;
    return values;
}

void resetProcessValues() {
    // Assigning a fresh object also destroys the components the old one owned.
    processValues() = ProcessValues();
}

} // namespace framework
