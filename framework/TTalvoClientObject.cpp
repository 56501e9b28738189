/*
 * Turns three web-service operations into calls that return a status code and fill two output
 * parameters. Each call resets its outputs, then runs inside a guard that converts exceptions into
 * code 1 plus a message. Within the guard it obtains a port for the current address and options,
 * so changes to either apply from the next call. Variants are converted to lists on the way in and
 * back to arrays on the way out.
 */
#include "framework/TTalvoClientObject.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"

namespace framework {

namespace {

// A single value becomes a one-element list, so "ES" is sent as {"ES"}; an array is passed item by
// item, and an empty value gives no items.
QList<platform::Variant> itemsOf(const platform::Variant &v) {
    if (v.isArray())
        return v.items();
    if (v.isEmpty())
        return {};
    return {v};
}

// A reply without the list gives an empty array, so callers receive an array either way.
platform::Variant arrayOf(const std::optional<QList<platform::Variant>> &items) {
    return platform::Variant::arrayOf(items.value_or(QList<platform::Variant>()));
}

/// Runs one call; an error of the platform's error class becomes 1 and its message.
template <typename Call> std::int32_t guarded(QString &pStError, Call call) {
    // The return value of the call passes through unchanged, so a 1 may also come from the service
    // itself.
    try {
        return call();
    } catch (const platform::Exception &e) {
        pStError = e.message();
        return 1;
    } catch (const std::exception &e) {
        pStError = QString::fromUtf8(e.what());
        return 1;
    }
}

} // namespace

TTalvoClientObject::TTalvoClientObject() {
    IKWsTalvo::RegisterTypes();
}

// Delegating to the default constructor registers the types here too, before any call can need
// them.
TTalvoClientObject::TTalvoClientObject(QString address) : TTalvoClientObject() {
    m_address = std::move(address);
}

std::int32_t TTalvoClientObject::Traducir(const platform::Variant &pDataIN,
                                          platform::Variant &pDataOUT, QString &pStError) {
    // The outputs are reset before the input is read, so a caller must not pass the same Variant
    // as both pDataIN and pDataOUT.
    pDataOUT = platform::Variant();
    pStError.clear();
    return guarded(pStError, [&] {
        const auto port = GetIKWsTalvo(false, m_address, m_options);
        Translate request;
        request.pDataIN = itemsOf(pDataIN);
        const TranslateResponse response = port->Translate(request);
        pDataOUT = arrayOf(response.pDataOUT);
        // Absent reply fields count as an empty message and a result of 0.
        pStError = response.pStError.value_or(QString());
        return response.TranslateResult.value_or(0);
    });
}

std::int32_t TTalvoClientObject::Diccionario(const platform::Variant &pDataIN,
                                             platform::Variant &pDataOUT, QString &pStError) {
    pDataOUT = platform::Variant();
    pStError.clear();
    return guarded(pStError, [&] {
        const auto port = GetIKWsTalvo(false, m_address, m_options);
        // The qualification is needed: inside this class the bare name means the method, not the
        // request type.
        framework::Diccionario request;
        request.pDataIN = itemsOf(pDataIN);
        const DiccionarioResponse response = port->Diccionario(request);
        pDataOUT = arrayOf(response.pDataOUT);
        pStError = response.pStError.value_or(QString());
        return response.DiccionarioResult.value_or(0);
    });
}

std::int32_t TTalvoClientObject::Especificacion(const platform::Variant &pDataIN,
                                                platform::Variant &pDataOUT, QString &pStError) {
    pDataOUT = platform::Variant();
    pStError.clear();
    return guarded(pStError, [&] {
        // Set before anything can fail, so element 0 exists even when the result is 1.
        pDataOUT = platform::Variant::arrayOf({platform::Variant()});
        const QList<platform::Variant> in = itemsOf(pDataIN);
        // The throw is caught by the guard, so too few inputs give 1 and this message without
        // contacting the service.
        if (in.size() < 2)
            throw platform::Exception(
                QStringLiteral("Especificacion necesita el idioma y el programa"));
        const auto port = GetIKWsTalvo(false, m_address, m_options);
        GetEspecificactionByLenguage request;
        request.LangId = in.at(0).toString();
        request.ProgramId = in.at(1).toString();
        const GetEspecificactionByLenguageResponse response =
            port->GetEspecificactionByLenguage(request);
        const TServiceResponse *result = response.GetEspecificactionByLenguageResult.get();
        if (!result)
            throw platform::Exception(
                QStringLiteral("La respuesta no trae GetEspecificactionByLenguageResult"));
        // A missing ExitCode counts as 0. With an ExitCode of 5 the call still returns 0 and
        // element 0 stays empty, so callers have to look at that element.
        if (result->ExitCode.value_or(0) == 0)
            pDataOUT.set(0, platform::Variant(result->Especification.value_or(QString())));
        return std::int32_t(0);
    });
}

} // namespace framework
