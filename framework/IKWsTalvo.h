#pragma once

#include "platform/core/Variant.h"

#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace framework {

// The suite's language service "SKWsTalvo" as this module sees it: SOAP 1.1,
// document/literal, every operation one wrapper element in the service's namespace whose members
// are written only when they were set.

/// The service's namespace (the service framework's default one for web services).
inline constexpr char16_t kTalvoNamespace[] = u"http://tempuri.org/";
/// The data-contract namespace of the service response type.
inline constexpr char16_t kTalvoCommonNamespace[] =
    u"http://schemas.datacontract.org/2004/07/Miravel.Talvo.Common";
/// The serializer's namespace of arrays of any values ("ArrayOfanyType", items "anyType").
inline constexpr char16_t kSerializationArraysNamespace[] =
    u"http://schemas.microsoft.com/2003/10/Serialization/Arrays";

/// The service response ("TServiceResponse" of the common namespace).
class TServiceResponse2 {
public:
    virtual ~TServiceResponse2() = default;
    std::optional<QString> Especification;
    std::optional<qint32> ExitCode;
};
class TServiceResponse : public TServiceResponse2 {};

struct Translate {
    std::optional<QList<platform::Variant>> pDataIN;
};
struct TranslateResponse {
    std::optional<qint32> TranslateResult;
    std::optional<QList<platform::Variant>> pDataOUT;
    std::optional<QString> pStError;
};
struct Diccionario {
    std::optional<QList<platform::Variant>> pDataIN;
};
struct DiccionarioResponse {
    std::optional<qint32> DiccionarioResult;
    std::optional<QList<platform::Variant>> pDataOUT;
    std::optional<QString> pStError;
};
struct GetEspecificactionByLenguage {
    std::optional<QString> LangId;
    std::optional<QString> ProgramId;
};
struct GetEspecificactionByLenguageResponse {
    /// Null when the reply carried no result (or a nil one).
    std::unique_ptr<TServiceResponse> GetEspecificactionByLenguageResult;
};
struct TranslateByAPI {
    std::optional<QString> Text;
    std::optional<QString> Source;
    std::optional<QString> Target;
};
struct TranslateByAPIResponse {
    std::unique_ptr<TServiceResponse> TranslateByAPIResult;
};

/// The port "BasicHttpBinding_IKWsTalvo" of port type `IKWsTalvo`. Each call posts one
/// envelope and reads its reply; a transport error, an HTTP status other than 200 (or 500 with a
/// fault), a reply that is not a SOAP envelope of the operation's response, or a SOAP fault
/// raises `platform::Exception` with a readable message.
class IKWsTalvo {
public:
    struct Options {
        std::chrono::milliseconds connectTimeout{5000};
        /// The whole call; the form waits for it at start-up.
        std::chrono::milliseconds timeout{15000};
        /// Certificate authorities to trust instead of the system's (a PEM file).
        QString caFile;
    };

    IKWsTalvo(QString url, Options options);

    /// The limits of a new client: the setting GNZELTO_TALVO_TIMEOUT_MS (milliseconds for the
    /// whole call, connecting within the same time or 5 s, whichever is shorter), else 15 s;
    /// the authorities of the file SSL_CERT_FILE names, else the system's.
    static Options defaultOptions();

    const QString &url() const noexcept { return m_url; }

    TranslateResponse Translate(const framework::Translate &parameters);
    DiccionarioResponse Diccionario(const framework::Diccionario &parameters);
    GetEspecificactionByLenguageResponse
    GetEspecificactionByLenguage(const framework::GetEspecificactionByLenguage &parameters);
    TranslateByAPIResponse TranslateByAPI(const framework::TranslateByAPI &parameters);

    /// The SOAP action of an operation: the service namespace, "IKWsTalvo/", the operation.
    static QString soapAction(const QString &operation);
    /// The address used when none is given: the setting GNZELTO_TALVO_URL, else the service on
    /// this computer, port 54310, "/SKWsTalvo.svc/soap".
    static QString defaultUrl();

    /// Registers the port type and its message types with the module's SOAP type table;
    /// registering again changes nothing.
    static void RegisterTypes();
    /// Removes them again (the module's unload does this; a new client registers them anew).
    static void UnregisterTypes();
    /// The class names registered for an XML type ("{namespace}name"), in registration order.
    static QList<QString> ClassesOfXmlType(const QString &qualifiedXmlName);

private:
    QString m_url;
    Options m_options;
};

/// The service locator: the port on `Addr` (the default address when empty). Without WSDL the
/// address is the endpoint itself; reading a WSDL document is not supported and raises.
std::unique_ptr<IKWsTalvo> GetIKWsTalvo(bool UseWSDL = false, const QString &Addr = QString(),
                                        IKWsTalvo::Options options = IKWsTalvo::Options());

} // namespace framework
