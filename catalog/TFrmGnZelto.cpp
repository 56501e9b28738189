#include "TFrmGnZelto.h"

#include "framework/ProcessValues.h"
#include "notes/TKNotas.h"

namespace catalog {

TFrmGnZelto::TFrmGnZelto(QWidget *parent) : framework::TFrmFormaProcesos(parent) {
    setObjectName(QStringLiteral("FrmGnZelto"));
    setWindowTitle(QStringLiteral("Catálogo APIS por Demanda"));
    NotasTandor->SetTituloForma(windowTitle());
    resize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
}

TFrmGnZelto::~TFrmGnZelto() = default;

void TFrmGnZelto::FormCreate() {
    framework::processValues().gStNombProg = QStringLiteral("KGnZelto");
    framework::TFrmFormaProcesos::FormCreate();
}

} // namespace catalog
