#pragma once

#include "catalog/template/TemplateRows.h"

namespace catalog {

/// Where the template builder reads its rows (a list of rows converts to TemplateRows). Errors (a
/// server that cannot be reached, a refused statement) are thrown by the implementation and reach
/// the builder's caller unchanged.
class TemplateSource {
public:
    virtual ~TemplateSource();

    /// The endpoint's element dataset, in its order: top-level and nested rows alike (the builder
    /// skips the rows that have a parent). Empty when the dataset is closed.
    virtual TemplateRows elementRows() = 0;
    /// The rows whose SEC_ITCT is `secItem`, in the order the server gives them.
    virtual TemplateRows childrenOf(qint16 secItem) = 0;
};

} // namespace catalog
