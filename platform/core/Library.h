#pragma once

#include <QString>

namespace platform {

/// A shared library loaded by name, as the suite loads its outside libraries.
///
/// `load("WlxParams.dll")` looks for "libWlxParams.so" first in the folder of the module that
/// contains this code (the module's own folder, found with dladdr; letter case is ignored
/// there, as on Windows), then through the system's normal search. A name with a slash is a
/// path and is loaded as it is. The library stays loaded while the object lives (or until
/// `unload`); failures are reported through `isLoaded` and `errorString`, never thrown.
class Library {
public:
    Library() = default;
    ~Library();
    Library(Library &&other) noexcept;
    Library &operator=(Library &&other) noexcept;
    Library(const Library &) = delete;
    Library &operator=(const Library &) = delete;

    static Library load(const QString &name);
    /// As `load`, searching the folder of the module that holds `anchor` first.
    static Library load(const QString &name, const void *anchor);

    bool isLoaded() const noexcept { return m_handle != nullptr; }
    /// The file that was loaded.
    const QString &fileName() const noexcept { return m_fileName; }
    /// Why the last load or symbol look-up failed, with the loader's own text.
    const QString &errorString() const noexcept { return m_error; }

    /// The exported symbol, or nullptr (with `errorString` set) when it is missing.
    void *symbol(const char *name);
    template <typename Function> Function function(const char *name) {
        return reinterpret_cast<Function>(symbol(name));
    }
    void unload();

    /// "WlxParams.dll" gives "libWlxParams.so"; other names are kept.
    static QString platformFileName(const QString &name);
    /// The file of the executable or shared object that contains `address`; empty if none.
    static QString moduleFileName(const void *address);

private:
    void *m_handle = nullptr;
    QString m_fileName;
    QString m_error;
};

} // namespace platform
