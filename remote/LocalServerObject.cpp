/*
 * Stands in for an application server whose kind is decided at run time. Set_Appserver builds a
 * channel for the protocol, creates a server object over it and keeps that as the target, to which
 * the other calls are passed. The embedded server is reached through a process-wide factory
 * pointer, so this code does not need it at link time.
 */
#include "remote/LocalServerObject.h"

#include "remote/RpcServerObject.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/rpc/JsonRpcTransport.h"

namespace remote {

namespace {

// Starts as null, which keeps SQLITE unavailable until a factory is installed. As a function-local
// static it is ready even for a caller that runs during static initialisation.
LocalServerObject::EmbeddedChannelFactory &embeddedFactory() {
    static LocalServerObject::EmbeddedChannelFactory factory = nullptr;
    return factory;
}

constexpr QLatin1String kSetAppserver("Set_Appserver");

QString textArgument(const platform::Variant &v, const char *what) {
    if (v.type() != platform::Variant::Type::Text)
        throw platform::Exception(
            QStringLiteral("Set_Appserver: %1 must be a text").arg(QLatin1String(what)));
    return v.toString();
}

/// The URL of a proxy: the address as given when its scheme matches the protocol, the
/// protocol's scheme put in front of a bare address.
QString proxyUrl(const QString &protocol, const QString &address) {
    const QString scheme = protocol.toLower() + QStringLiteral("://");
    const int sep = address.indexOf(QStringLiteral("://"));
    if (sep < 0)
        return scheme + address;
    if (!address.startsWith(scheme, Qt::CaseInsensitive))
        throw platform::Exception(
            QStringLiteral("Set_Appserver: the address %1 does not use the protocol %2")
                .arg(address, protocol));
    return address;
}

} // namespace

void LocalServerObject::SetEmbeddedChannelFactory(EmbeddedChannelFactory factory) noexcept {
    embeddedFactory() = factory;
}

LocalServerObject::LocalServerObject() = default;
// Defined here because deleting m_target needs the complete RpcServerObject, which the header only
// declares.
LocalServerObject::~LocalServerObject() = default;

// Builds the new target and has it accept the settings before touching m_target, so a failure on
// the way leaves the previous target and protocol in force.
platform::Variant LocalServerObject::setAppserver(QList<platform::Variant> &args) {
    if (args.size() != 2)
        throw platform::Exception(
            QStringLiteral("Set_Appserver needs two arguments: the protocol and the address"));
    // Normalised for the comparisons below, so " sqlite " is accepted as SQLITE.
    const QString protocol = textArgument(args[0], "the protocol").trimmed().toUpper();
    const QString address = textArgument(args[1], "the address").trimmed();
    if (address.isEmpty())
        throw platform::Exception(QStringLiteral("Set_Appserver: the address is empty"));

    std::unique_ptr<platform::RpcChannel> channel;
    if (protocol == QLatin1String("SQLITE")) {
        if (!embeddedFactory())
            throw platform::Exception(
                QStringLiteral("Set_Appserver: the protocol SQLITE needs the embedded server, "
                               "which this build does not contain"));
        channel = embeddedFactory()(address);
    } else if (protocol == QLatin1String("HTTP") || protocol == QLatin1String("HTTPS")) {
        channel = std::make_unique<platform::JsonRpcTransport>(proxyUrl(protocol, address));
    } else {
        throw platform::Exception(
            QStringLiteral("Set_Appserver: the protocol \"%1\" is not supported; use SQLITE, "
                           "HTTP or HTTPS")
                .arg(args[0].toString()));
    }
    // Asks the other side of the channel for an object of the same local server class, by class
    // id; the program id is left empty.
    auto object = std::make_unique<RpcServerObject>(
        std::move(channel), QLatin1String(platform::ClassRegistry::LocalServerClassId), QString());
    // The server keeps the protocol with the session.
    QList<platform::Variant> forwarded{platform::Variant(protocol), platform::Variant(address)};
    // The normalised texts travel in a separate list, so values the server writes back do not
    // reach the caller's arguments. If the call raises, the new object is destroyed and tries to
    // release its server-side counterpart.
    object->Invoke(kSetAppserver, forwarded);
    // Destroys any earlier target, whose destructor releases its own server-side object.
    m_target = std::move(object);
    m_protocol = protocol;
    return platform::Variant();
}

RpcServerObject &LocalServerObject::target(const QString &what) {
    if (!m_target)
        throw platform::Exception(
            QStringLiteral("%1: the local server object has not been given its application "
                           "server (Set_Appserver)")
                .arg(what));
    return *m_target;
}

platform::Variant LocalServerObject::Invoke(const QString &method,
                                            QList<platform::Variant> &byRefArgs) {
    // Tested before the target is consulted, so it works without one and can replace one. The
    // match is case-sensitive.
    if (method == kSetAppserver)
        return setAppserver(byRefArgs);
    return target(method).Invoke(method, byRefArgs);
}

platform::DataPacket LocalServerObject::GetRecords(const QString &provider,
                                                   const QString &commandText,
                                                   const platform::Params &params) {
    return target(provider).GetRecords(provider, commandText, params);
}

platform::ApplyResult LocalServerObject::ApplyUpdates(const QString &provider,
                                                      const QString &commandText,
                                                      const platform::Params &params,
                                                      const QList<platform::DeltaChange> &delta,
                                                      int maxErrors) {
    return target(provider).ApplyUpdates(provider, commandText, params, delta, maxErrors);
}

int LocalServerObject::Execute(const QString &provider, const QString &commandText,
                               const platform::Params &params) {
    return target(provider).Execute(provider, commandText, params);
}

void LocalServerObject::Abandon() noexcept {
    // Passed on so that the target's destructor skips its release call; the target itself stays in
    // place.
    if (m_target)
        m_target->Abandon();
}

} // namespace remote
