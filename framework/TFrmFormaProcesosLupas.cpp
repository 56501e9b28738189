// The process form's part for its lookup fields.
#include "TFrmFormaProcesos.h"

#include "ProcessConnection.h"

#include "resources/Bitmaps.h"
#include "selection/TKPField.h"

namespace framework {

void TFrmFormaProcesos::ConectarLupas() {
    for (selection::TKPField *lupa : findChildren<selection::TKPField *>())
        lupa->SetServidor(DCOMCnction);
}

void TFrmFormaProcesos::AsignarIconosLupas() {
    for (selection::TKPField *lupa : findChildren<selection::TKPField *>()) {
        lupa->setIcon(resources::Bitmaps::icon(QStringLiteral("KPFIELD")));
        // The 28-pixel glyph, drawn within the button's own 24 x 21.
        lupa->setIconSize(QSize(28, 28).boundedTo(lupa->size() - QSize(4, 4)));
        hover(lupa);
    }
}

} // namespace framework
