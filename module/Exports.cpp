// The module's twelve C exports. Each is a thin wrapper: nothing may throw across a C boundary,
// so every error is handed to the module's error handling here.
#include "include/CGnZelto.h"

#include "GnZeltoModule.h"
#include "SessionValues.h"
#include "platform/core/Bstr.h"
#include "platform/core/Exception.h"
#include "platform/core/TextUtils.h"

using gnmodule::GnZeltoModule;

namespace {

// Copies the text, so nothing built from it depends on the caller's buffer; null becomes a null
// QString, which counts as empty.
QString fromZeroTerminated(const char16_t *text) {
    return text ? QString::fromUtf16(text) : QString();
}

// Runs a body and turns any exception into a report. The body's result is not passed back, so
// callers write it to a captured variable. Being noexcept, it ends the process if the reporting
// itself throws.
template <typename Fn> void guarded(Fn &&fn) noexcept {
    try {
        fn();
    } catch (const std::exception &e) {
        GnZeltoModule::reportError(e);
    } catch (...) {
        GnZeltoModule::reportError(platform::Exception(QStringLiteral("Unknown error")));
    }
}

// The parameters are wider than the exports' 32-bit values so the subtractions cannot overflow:
// -2147483648 - 18 would not fit in 32 bits. Without a current module the call does nothing.
void resize(long long alto, long long ancho, bool width) {
    GnZeltoModule *module = GnZeltoModule::current();
    if (!module)
        return;
    // A host size of 600 by 800 (height first) gives limits of 582 and 798. A height of 10 gives
    // -8, which is passed on without clamping here.
    module->setMaxHeight(alto - 18);
    if (width)
        module->setMaxWidth(ancho - 2);
}

void storeBstr(GnBstr *result, const char16_t *constant) {
    if (!result)
        return;
    // The new string is made before the old one is released, so an allocation that throws leaves
    // the caller's value intact.
    GnBstr fresh = platform::bstrAlloc(QString::fromUtf16(constant));
    platform::bstrFree(*result);
    *result = fresh;
}

// Hands out the constant's own address, with no allocation, which is why the caller must not free
// it.
const char16_t *storeConstant(const char16_t **result, const char16_t *constant) noexcept {
    if (result)
        *result = constant;
    return constant;
}

} // namespace

extern "C" {

GnWindowHandle WlxLoadDll(int32_t, GnBstr protocol, GnBstr loginParam, GnBstr serverComputer,
                          GnBstr userCode, GnBstr userCredential, GnBstr companyRights,
                          GnBstr startFilter, GnBstr clientVersionDate) {
    // Stays 0 when the load throws, since guarded reports the error and returns normally; the host
    // then sees the failure as a null window.
    GnWindowHandle handle = 0;
    guarded([&] {
        using platform::bstrToString;
        // The conversions sit inside the guard as well, so a failure while copying a text is
        // reported like one in the load.
        handle = GnZeltoModule::load(bstrToString(protocol), bstrToString(loginParam),
                                     bstrToString(serverComputer), bstrToString(userCode),
                                     bstrToString(userCredential), bstrToString(companyRights),
                                     bstrToString(startFilter), bstrToString(clientVersionDate));
    });
    return handle;
}

// Differs from WlxLoadDll only in how the texts are decoded; both pass them on in the same order
// to the same load.
GnWindowHandle WlxLoadDllW(int32_t, const char16_t *protocol, const char16_t *loginParam,
                           const char16_t *serverComputer, const char16_t *userCode,
                           const char16_t *userCredential, const char16_t *companyRights,
                           const char16_t *startFilter, const char16_t *clientVersionDate) {
    GnWindowHandle handle = 0;
    guarded([&] {
        handle = GnZeltoModule::load(
            fromZeroTerminated(protocol), fromZeroTerminated(loginParam),
            fromZeroTerminated(serverComputer), fromZeroTerminated(userCode),
            fromZeroTerminated(userCredential), fromZeroTerminated(companyRights),
            fromZeroTerminated(startFilter), fromZeroTerminated(clientVersionDate));
    });
    return handle;
}

void WlxUnLoadDll(void) {
    guarded([] { GnZeltoModule::unload(); });
}

void CambiarAltura(int32_t Alto) {
    // With width false the 0 is a filler: the maximum width set earlier is kept.
    guarded([&] { resize(Alto, 0, false); });
}

void CambiarTamano(int32_t Alto, int32_t Ancho) {
    guarded([&] { resize(Alto, Ancho, true); });
}

// Parsing inside the guard turns a conversion error into a report, with resize never reached.
void CambiarTamanoW(const char16_t *alto, const char16_t *ancho) {
    guarded([&] {
        // Both are converted before anything changes: a bad width leaves the height alone too.
        const std::int32_t height = platform::strToInt(fromZeroTerminated(alto));
        const std::int32_t width = platform::strToInt(fromZeroTerminated(ancho));
        resize(height, width, true);
    });
}

void getServerGuidNet(GnBstr *result) {
    // Guarded because building the new string allocates and may throw.
    guarded([&] { storeBstr(result, gnmodule::kServerGuidNet); });
}

void getServerNameNet(GnBstr *result) {
    guarded([&] { storeBstr(result, gnmodule::kServerNameNet); });
}

void getServerPublicT(GnBstr *result) {
    guarded([&] { storeBstr(result, gnmodule::kServerPublicToken); });
}

const char16_t *getServerGuidNetW(const char16_t **result) {
    // Needs no guard: it only copies a pointer to a constant and touches no module state, so it
    // works before a load and after an unload.
    return storeConstant(result, gnmodule::kServerGuidNet);
}

const char16_t *getServerNameNetW(const char16_t **result) {
    return storeConstant(result, gnmodule::kServerNameNet);
}

const char16_t *getServerPublicTW(const char16_t **result) {
    return storeConstant(result, gnmodule::kServerPublicToken);
}

} // extern "C"
