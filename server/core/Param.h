#pragma once

#include "platform/core/Variant.h"

#include <QList>
#include <QString>

namespace server {

/// A named, typed parameter of a provider call.
struct Param {
    QString name;
    platform::Variant value;
};
using ParamList = QList<Param>;

} // namespace server
