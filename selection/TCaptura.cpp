#include "TCaptura.h"

namespace selection {

TCaptura::TCaptura(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("Captura"));
}

TCaptura::~TCaptura() = default;

} // namespace selection
