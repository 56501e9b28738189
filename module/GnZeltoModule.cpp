#include "GnZeltoModule.h"

#include "SessionValues.h"
#include "catalog/TDtmGnZelto.h"
#include "catalog/TFrmGnZelto.h"
#include "framework/IKWsTalvo.h"
#include "framework/ProcessValues.h"
#include "notes/AttachmentServices.h"
#include "platform/core/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/SizeConstraints.h"
#include "platform/ui/UpdateErrorDialog.h"
#include "remote/DCOMConnection.h"
#include "remote/EmbeddedServer.h"
#include "remote/SClientDataSet.h"
#include "selection/TCaptura.h"

#include <QApplication>

#include <cstdio>

namespace gnmodule {

namespace {

GnZeltoModule *&instanceSlot() {
    static GnZeltoModule *module = nullptr;
    return module;
}

// A host without Qt gets a QApplication of the module's own; its arguments must outlive it.
int &fakeArgc() {
    static int argc = 1;
    return argc;
}
char **fakeArgv() {
    static char name[] = "CGnZelto";
    static char *argv[] = {name, nullptr};
    return argv;
}

} // namespace

GnZeltoModule *GnZeltoModule::current() {
    return instanceSlot();
}

GnZeltoModule::GnZeltoModule() = default;

GnZeltoModule::~GnZeltoModule() {
    // The capture dialog, then the main form (closed first, so its close handler runs), then the
    // data module; each only when it exists.
    delete m_capture.data();
    if (m_mainForm) {
        m_mainForm->close();
        delete m_mainForm.data();
    }
    delete m_dataModule.data();
    // The process form's module-wide values last as long as the loaded session.
    framework::resetProcessValues();
    remote::SClientDataSet::SetUpdateErrorDialog(nullptr);
    notes::AttachmentServices::unregisterAll();
    framework::IKWsTalvo::UnregisterTypes();
    delete m_app;
    m_ownQApplication.reset();
}

void GnZeltoModule::create() {
    // The attachment service contracts and the translation service's types belong to the
    // loaded module.
    notes::AttachmentServices::registerAll();
    framework::IKWsTalvo::RegisterTypes();
    if (!QCoreApplication::instance()) {
        m_ownQApplication = std::make_unique<QApplication>(fakeArgc(), fakeArgv());
    } else if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        throw platform::Exception(
            QStringLiteral("The host's application object cannot show windows (no QApplication)"));
    }
    // A child of the process's application object, so that a host finds it by name.
    m_app = new platform::Application(QCoreApplication::instance());
    m_app->setTitle(QStringLiteral("KGnZelto"));
    // The local server object runs the server core in-process for the protocol SQLITE, and
    // refused changes are shown in the standard update-error dialog.
    remote::EmbeddedServer::Install();
    remote::SClientDataSet::SetUpdateErrorDialog([](platform::ReconcileError &error,
                                                    platform::UpdateKind kind,
                                                    platform::ReconcileAction initial) {
        return platform::runUpdateErrorDialog(error, kind, initial);
    });

    m_dataModule = new catalog::TDtmGnZelto;
    m_app->adopt(m_dataModule.data());
    m_mainForm = new catalog::TFrmGnZelto(m_dataModule.data());
    m_app->adopt(m_mainForm.data());
    // Created visible: its show-time start-up runs inside the load; errors there are reported
    // and do not keep the handle from being returned.
    m_app->guard([this] { m_mainForm->show(); });
    m_capture = new selection::TCaptura;
    m_app->adopt(m_capture.data());
}

std::uintptr_t GnZeltoModule::load(const QString &protocol, const QString &loginParam,
                                   const QString &serverComputer, const QString &userCode,
                                   const QString &userCredential, const QString &companyRights,
                                   const QString &startFilter, const QString &clientVersionDate) {
    StoreSessionArguments(protocol, loginParam, serverComputer, userCode, userCredential,
                          companyRights, startFilter, clientVersionDate);
    // A host that loads twice without unloading gets a fresh session rather than two.
    unload();
    auto *module = new GnZeltoModule;
    instanceSlot() = module;
    try {
        module->create();
    } catch (const std::exception &e) {
        reportError(e);
    }
    if (!module->m_mainForm)
        return 0;
    return static_cast<std::uintptr_t>(module->m_mainForm->winId());
}

void GnZeltoModule::unload() {
    GnZeltoModule *module = instanceSlot();
    instanceSlot() = nullptr;
    delete module;
}

void GnZeltoModule::reportError(const std::exception &e) noexcept {
    GnZeltoModule *module = instanceSlot();
    if (module && module->m_app) {
        module->m_app->handleException(e);
        return;
    }
    // No application object (no load yet, or it failed): the host's error output is all there is.
    std::fprintf(stderr, "CGnZelto: %s\n", e.what());
}

void GnZeltoModule::setMaxHeight(long long value) {
    if (m_mainForm)
        platform::SizeConstraints(m_mainForm).setMaxHeight(value);
}

void GnZeltoModule::setMaxWidth(long long value) {
    if (m_mainForm)
        platform::SizeConstraints(m_mainForm).setMaxWidth(value);
}

} // namespace gnmodule
