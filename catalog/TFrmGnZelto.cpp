#include "TFrmGnZelto.h"

namespace catalog {

TFrmGnZelto::TFrmGnZelto(QWidget *parent) : QWidget(parent, Qt::FramelessWindowHint) {
    setObjectName(QStringLiteral("FrmGnZelto"));
    setWindowTitle(QStringLiteral("Catálogo APIS por Demanda"));
    resize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
}

TFrmGnZelto::~TFrmGnZelto() = default;

} // namespace catalog
