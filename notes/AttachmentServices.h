#pragma once

#include "SoapService.h"

namespace notes {

/// The file-attachment service contracts: the storage service `IMTOMServiceManager` and the
/// document management service `IHTTPRIOServiceManager`, with their message types.
class AttachmentServices {
public:
    static const SoapInterfaceDef &storage();
    static const SoapInterfaceDef &documentManagement();

    /// Registers both interfaces with the module's SOAP runtime (the module's load does this);
    /// running it twice registers them once.
    static void registerAll();
    /// Removes them (the module's unload does this).
    static void unregisterAll();

    /// A new object of a message type by its type class name ("T_SALIDA2") or element class
    /// name ("T_SALIDA"), of the storage service's types unless `iface` says otherwise; null
    /// for an unknown name.
    static std::unique_ptr<SoapRecord> create(const QString &className,
                                              const SoapInterfaceDef &iface = storage());
};

} // namespace notes
