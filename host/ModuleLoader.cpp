/*
 * Opens a shared library and resolves its three needed exports as all or nothing: after open,
 * either every pointer is set or the handle and all pointers are null. Closing clears them too, so
 * a copied pointer must not outlive it.
 */
#include "ModuleLoader.h"

#include <QFileInfo>

#include <dlfcn.h>

namespace host {

ModuleLoader::~ModuleLoader() {
    close();
}

bool ModuleLoader::open(const QString &path) {
    close();
    if (!QFileInfo::exists(path)) {
        m_error = QStringLiteral("No se encontró el módulo %1").arg(path);
        return false;
    }
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call.
    m_handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!m_handle) {
        m_error = QString::fromLocal8Bit(dlerror());
        return false;
    }
    loadW = reinterpret_cast<decltype(loadW)>(dlsym(m_handle, "WlxLoadDllW"));
    unload = reinterpret_cast<decltype(unload)>(dlsym(m_handle, "WlxUnLoadDll"));
    cambiarTamano = reinterpret_cast<decltype(cambiarTamano)>(dlsym(m_handle, "CambiarTamano"));
    if (!loadW || !unload || !cambiarTamano) {
        // Set before close(), which leaves m_error alone.
        m_error = QStringLiteral("%1 no es un módulo de la suite: faltan sus funciones").arg(path);
        close();
        return false;
    }
    return true;
}

void ModuleLoader::close() {
    if (m_handle)
        dlclose(m_handle);
    m_handle = nullptr;
    loadW = nullptr;
    unload = nullptr;
    cambiarTamano = nullptr;
}

} // namespace host
