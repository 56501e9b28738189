#pragma once

#include "platform/core/Library.h"

#include <QString>

#include <exception>

class QWidget;

namespace framework {

/// The process form's error display: every unhandled error goes to the suite's error library
/// ("WlxError.dll", loaded on first use and kept loaded), which shows it with a kind letter.
class ErrorDisplay {
public:
    /// What an error is for the display, in the order the kinds are tested.
    enum class Kind {
        Resources,  ///< "R": a system resource ran out (not memory)
        Memory,     ///< out of memory: never displayed, raised again
        Database,   ///< "D": a database error, here or on the server
        Conversion, ///< "C": a value that does not convert
        Other,      ///< "X": any other error
        None,       ///< "G": no error object
    };

    static constexpr const char *LibraryName = "WlxError.dll";

    /// The suite's library by default; tests name another.
    explicit ErrorDisplay(QString libraryName = QLatin1String(LibraryName));

    static Kind classify(const std::exception *error) noexcept;
    /// The letter passed to the library ("R", "D", "C", "X", "G"; empty for Memory).
    static QString letter(Kind kind);
    /// The class name the display shows: ours as they name themselves, others by their type.
    static QString className(const std::exception &error);

    /// Shows `error` (null: an error without object) through the library, owned by `owner`, with
    /// `title` as the process title. Raises "No se ha sido posible cargar la librería de Errores:
    /// WlxError.dll." (the library's name) when the library cannot be loaded, and raises an
    /// out-of-memory error again (as platform::OutOfMemory, or std::bad_alloc) instead of showing
    /// it. A library without PGnMostrarError shows nothing. The screen cursor is reset in every
    /// case.
    void show(QWidget *owner, const QString &title, const std::exception *error);

    bool libraryLoaded() const noexcept { return m_library.isLoaded(); }
    /// The file of the loaded library (empty before the first use).
    const QString &libraryFile() const noexcept { return m_library.fileName(); }

private:
    QString m_libraryName;
    platform::Library m_library;
};

} // namespace framework
