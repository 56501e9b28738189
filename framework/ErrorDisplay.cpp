/*
 * Sorts an exception into a kind and hands it to an external library for display.
 * ErrorDisplay::show loads the library on first use, classifies the error, and passes the kind's
 * letter, the message and the class name as UTF-16 text through a C-style function. Out-of-memory
 * errors are thrown again instead of being displayed. The loaded library stays in the object, so
 * later calls skip the loading.
 */
#include "framework/ErrorDisplay.h"

#include "framework/ScreenCursor.h"

#include "include/WlxError.h"
#include "platform/core/Exception.h"
#include "platform/rpc/RpcError.h"

#include <QScopeGuard>
#include <QWidget>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

namespace framework {

namespace {

// The server's code for a failure of its database (the wire contract's -32010).
constexpr int kServerDatabaseFailure = -32010;

} // namespace

ErrorDisplay::ErrorDisplay(QString libraryName) : m_libraryName(std::move(libraryName)) {}

ErrorDisplay::Kind ErrorDisplay::classify(const std::exception *error) noexcept {
    if (!error)
        return Kind::None;
    // Memory is a kind of resource here, so it is told apart first.
    if (dynamic_cast<const platform::OutOfMemory *>(error) ||
        dynamic_cast<const std::bad_alloc *>(error))
        return Kind::Memory;
    if (dynamic_cast<const platform::OutOfResources *>(error))
        return Kind::Resources;
    if (dynamic_cast<const platform::DatabaseError *>(error))
        return Kind::Database;
    // The code counts only on an error reported by the remote side. An RpcError of another kind
    // with the same number goes on to the tests below.
    if (auto *rpc = dynamic_cast<const platform::RpcError *>(error);
        rpc && rpc->kind() == platform::RpcError::Kind::Remote &&
        rpc->code() == kServerDatabaseFailure)
        return Kind::Database;
    if (dynamic_cast<const platform::ConversionError *>(error))
        return Kind::Conversion;
    return Kind::Other;
}

QString ErrorDisplay::letter(Kind kind) {
    switch (kind) {
    case Kind::Resources:
        return QStringLiteral("R");
    case Kind::Memory:
        return QString();
    case Kind::Database:
        return QStringLiteral("D");
    case Kind::Conversion:
        return QStringLiteral("C");
    case Kind::Other:
        return QStringLiteral("X");
    case Kind::None:
        return QStringLiteral("G");
    }
    return QStringLiteral("X");
}

QString ErrorDisplay::className(const std::exception &error) {
    if (auto *ours = dynamic_cast<const platform::Exception *>(&error))
        return QString::fromLatin1(ours->className());
    const char *mangled = typeid(error).name();
    int status = 0;
    // __cxa_demangle returns a buffer from malloc, so the deleter is free. If demangling fails,
    // the mangled name is used.
    std::unique_ptr<char, void (*)(void *)> name(
        abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : mangled);
}

void ErrorDisplay::show(QWidget *owner, const QString &title, const std::exception *error) {
    // A scope guard, because the function can leave by an early return or by several throws.
    const auto cursor = qScopeGuard([] { resetScreenCursor(); });
    if (!m_library.isLoaded()) {
        m_library = platform::Library::load(m_libraryName);
        if (!m_library.isLoaded())
            throw platform::Exception(
                QStringLiteral("No se ha sido posible cargar la librería de Errores: %1.")
                    .arg(m_libraryName));
    }
    const auto display = m_library.function<GnMostrarErrorFunction>("PGnMostrarError");
    if (!display)
        return;
    const Kind kind = classify(error);
    // Reached only when the display function was found. The error arrives as a pointer, so a new
    // exception of the matching type is thrown, and the message is kept only for
    // platform::OutOfMemory.
    if (kind == Kind::Memory) {
        if (auto *ours = dynamic_cast<const platform::OutOfMemory *>(error))
            throw platform::OutOfMemory(ours->message());
        throw std::bad_alloc();
    }
    // These strings must be named variables: the structure below holds raw pointers into them,
    // which have to stay valid until display returns.
    const QString kindText = letter(kind);
    const QString message = error ? platform::exceptionMessage(*error) : QString();
    const QString cls = error ? className(*error) : QString();
    GnErrorObject object{sizeof(GnErrorObject), reinterpret_cast<const char16_t *>(message.utf16()),
                         reinterpret_cast<const char16_t *>(cls.utf16())};
    // Without an owner the window handle is 0. Without an error the object pointer is null, and
    // the letter "G" tells the library so.
    display(owner ? static_cast<uintptr_t>(owner->winId()) : 0,
            reinterpret_cast<const char16_t *>(title.utf16()),
            reinterpret_cast<const char16_t *>(kindText.utf16()), 0, error ? &object : nullptr);
}

} // namespace framework
