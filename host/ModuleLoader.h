#pragma once

#include "include/CGnZelto.h"

#include <QString>

namespace host {

/// The module library opened by path and its exports, resolved by name as any host would.
class ModuleLoader {
public:
    ModuleLoader() = default;
    ~ModuleLoader();
    ModuleLoader(const ModuleLoader &) = delete;
    ModuleLoader &operator=(const ModuleLoader &) = delete;

    /// Opens the library; on failure returns false and errorString() tells why.
    bool open(const QString &path);
    void close();
    bool isOpen() const { return m_handle != nullptr; }
    QString errorString() const { return m_error; }

    decltype(&WlxLoadDllW) loadW = nullptr;
    decltype(&WlxUnLoadDll) unload = nullptr;
    decltype(&CambiarTamano) cambiarTamano = nullptr;

private:
    void *m_handle = nullptr;
    QString m_error;
};

} // namespace host
