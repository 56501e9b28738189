// The process form's language: its language component and the translation at start-up.
#include "framework/TFrmFormaProcesos.h"

#include "framework/ProcessValues.h"
#include "framework/TKListComponents.h"
#include "framework/TKLngDefi.h"
#include "platform/ui/Application.h"
#include "remote/SClientDataSet.h"

namespace framework {

TKListComponents *TFrmFormaProcesos::RuntimeComponents() const {
    return processValues().gKListComponents.get();
}

void TFrmFormaProcesos::CrearComponenteLenguaje() {
    auto *language = new TKLngDefi(this);
    language->setObjectName(QStringLiteral("KLngDefiTandor"));
    if (TKListComponents *list = RuntimeComponents())
        list->Add(language);
}

void TFrmFormaProcesos::TraducirPantallas() {
    // A failure here leaves the screens as designed, or as far as they were translated.
    try {
        const ProcessValues &pv = processValues();
        InicLanguage(CdsTemporal, pv.gStCodiUsua, pv.gStNombProg);
        Traducir(static_cast<QWidget *>(this));
        // The application's data modules: what it owns that is not a window.
        if (platform::Application *app = platform::Application::instance())
            for (QObject *component : app->components())
                if (!component->isWidgetType())
                    Traducir(component);
    } catch (const std::exception &) {
    }
}

} // namespace framework
