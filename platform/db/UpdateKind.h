#pragma once

#include <QString>

namespace platform {

/// The kind of one change of a change log or delta.
enum class UpdateKind { Insert, Modify, Delete };

/// The wire names "insert", "modify", "delete".
QString updateKindName(UpdateKind kind);

} // namespace platform
