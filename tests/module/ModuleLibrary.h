/*
 * Loads the module at run time and fills one typed pointer per export, so tests can call it
 * without linking to it. Call open() first and use the pointers only if it returns true; otherwise
 * error says why.
 */
#pragma once

// The real CGnZelto.vzpk opened with dlopen, and its twelve exports looked up by name, as a host
// sees them.
#include "include/CGnZelto.h"

#include <dlfcn.h>

#include <QString>

struct ModuleLibrary {
    void *handle = nullptr;
    decltype(&WlxLoadDll) load = nullptr;
    decltype(&WlxLoadDllW) loadW = nullptr;
    decltype(&WlxUnLoadDll) unload = nullptr;
    decltype(&CambiarAltura) cambiarAltura = nullptr;
    decltype(&CambiarTamano) cambiarTamano = nullptr;
    decltype(&CambiarTamanoW) cambiarTamanoW = nullptr;
    decltype(&getServerGuidNet) guidNet = nullptr;
    decltype(&getServerNameNet) nameNet = nullptr;
    decltype(&getServerPublicT) publicT = nullptr;
    decltype(&getServerGuidNetW) guidNetW = nullptr;
    decltype(&getServerNameNetW) nameNetW = nullptr;
    decltype(&getServerPublicTW) publicTW = nullptr;

    QString error;

    bool open() {
        // RTLD_NOW makes an unresolved symbol fail here and not at a later call; RTLD_LOCAL keeps
        // the module's symbols from serving other libraries.
        handle = dlopen(GNZELTO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            error = QString::fromLocal8Bit(dlerror());
            return false;
        }
        // Stops at the first missing export, which error then names. The library stays loaded in
        // that case, until close().
        return bind(load, "WlxLoadDll") && bind(loadW, "WlxLoadDllW") &&
               bind(unload, "WlxUnLoadDll") && bind(cambiarAltura, "CambiarAltura") &&
               bind(cambiarTamano, "CambiarTamano") && bind(cambiarTamanoW, "CambiarTamanoW") &&
               bind(guidNet, "getServerGuidNet") && bind(nameNet, "getServerNameNet") &&
               bind(publicT, "getServerPublicT") && bind(guidNetW, "getServerGuidNetW") &&
               bind(nameNetW, "getServerNameNetW") && bind(publicTW, "getServerPublicTW");
    }

    // Can be called repeatedly. The function pointers must not be used afterwards.
    void close() {
        if (handle)
            dlclose(handle);
        handle = nullptr;
    }

private:
    template <typename Fn> bool bind(Fn &fn, const char *name) {
        fn = reinterpret_cast<Fn>(dlsym(handle, name));
        if (!fn)
            error = QStringLiteral("missing export %1").arg(QLatin1String(name));
        return fn != nullptr;
    }
};
