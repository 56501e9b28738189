#pragma once

#include "framework/IKWsTalvo.h"

#include <QString>

#include <cstdint>

namespace platform {
class Variant;
}

namespace framework {

/// The client of the language service: one address, and the three operations
/// the suite uses. It never raises: a failure on this side (transport, HTTP, a reply that is not
/// the operation's SOAP response, a SOAP fault) gives 1 and the error's message in `pStError`;
/// otherwise the result is the service's.
class TTalvoClientObject {
public:
    /// Registers the port type and message types (again changes nothing).
    TTalvoClientObject();
    explicit TTalvoClientObject(QString address);

    const QString &Address() const noexcept { return m_address; }
    void SetAddress(const QString &address) { m_address = address; }
    /// Time limits of each call (connecting; the whole call).
    const IKWsTalvo::Options &Options() const noexcept { return m_options; }
    void SetOptions(const IKWsTalvo::Options &options) { m_options = options; }

    /// `Translate` with `pDataIN` as an array of any values (empty or unassigned: an empty one);
    /// `pDataOUT` the reply's array, `pStError` its text, the result `TranslateResult`.
    std::int32_t Traducir(const platform::Variant &pDataIN, platform::Variant &pDataOUT,
                          QString &pStError);
    /// The same with `Diccionario`.
    std::int32_t Diccionario(const platform::Variant &pDataIN, platform::Variant &pDataOUT,
                             QString &pStError);
    /// `GetEspecificactionByLenguage` with [language id, program id] as texts. `pDataOUT` is a
    /// one-element array: the answer text (its Especification) when the service's ExitCode is 0,
    /// else empty (the result is 0 either way).
    std::int32_t Especificacion(const platform::Variant &pDataIN, platform::Variant &pDataOUT,
                                QString &pStError);

private:
    QString m_address;
    IKWsTalvo::Options m_options = IKWsTalvo::defaultOptions();
};

} // namespace framework
