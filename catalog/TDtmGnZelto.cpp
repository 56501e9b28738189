#include "TDtmGnZelto.h"

namespace catalog {

TDtmGnZelto::TDtmGnZelto(QObject *parent) : QObject(parent) {
    setObjectName(QStringLiteral("DtmGnZelto"));
}

TDtmGnZelto::~TDtmGnZelto() = default;

} // namespace catalog
