#pragma once

#include <QPointer>
#include <QString>

#include <cstdint>
#include <exception>
#include <memory>

class QApplication;

namespace catalog {
class TDtmGnZelto;
class TFrmGnZelto;
} // namespace catalog
namespace selection {
class TCaptura;
}
namespace platform {
class Application;
}

namespace gnmodule {

/// One loaded session of the module: the objects the load export creates and the unload export
/// frees. The exports are thin wrappers around it.
class GnZeltoModule {
public:
    /// The running session, or null outside a load.
    static GnZeltoModule *current();

    /// Stores the session, creates the application object, the data module, the main form and
    /// the capture dialog, in that order, and returns the main form's window id (0 when the main
    /// form could not be created). Errors go to the application's error handling.
    static std::uintptr_t load(const QString &protocol, const QString &loginParam,
                               const QString &serverComputer, const QString &userCode,
                               const QString &userCredential, const QString &companyRights,
                               const QString &startFilter, const QString &clientVersionDate);
    /// Frees whatever the load created; safe without a load and after a failed one.
    static void unload();

    /// Hands an error to the module's error handling; never throws.
    static void reportError(const std::exception &e) noexcept;

    void setMaxHeight(long long value);
    void setMaxWidth(long long value);

    ~GnZeltoModule();

private:
    GnZeltoModule();
    void create();

    std::unique_ptr<QApplication> m_ownQApplication;
    platform::Application *m_app = nullptr;
    QPointer<catalog::TDtmGnZelto> m_dataModule;
    QPointer<catalog::TFrmGnZelto> m_mainForm;
    QPointer<selection::TCaptura> m_capture;
};

} // namespace gnmodule
