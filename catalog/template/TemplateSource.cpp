/*
 * Defines the interface's virtual destructor out of line, in one place.
 */
#include "catalog/template/TemplateSource.h"

namespace catalog {

TemplateSource::~TemplateSource() = default;

} // namespace catalog
