#pragma once

#include "platform/core/Exception.h"

namespace platform {

/// A failed remote call. A general error (not a database one): the connection component turns it
/// into its "Non successful connection" message, and datasets wrap it with their name.
class RpcError : public Exception {
public:
    /// What went wrong. `Remote` is a JSON-RPC error reply (its code is in `code()`); every other
    /// kind is a failure of the transport, with `code()` 0.
    enum class Kind {
        Remote,          ///< the server answered with a JSON-RPC error
        InvalidAddress,  ///< the application server's address is not usable (checked before
                         ///< connecting)
        NameNotResolved, ///< the host name could not be resolved
        Refused,         ///< nothing listens on the port
        Unreachable,     ///< no route to the host, or the connection could not be made otherwise
        Timeout,         ///< connecting or the reply took longer than allowed
        Tls, ///< the secure connection failed (certificate not trusted, wrong host name, ...)
        ConnectionLost, ///< the connection broke while the request or reply was on its way
        HttpStatus,     ///< an HTTP status other than 200
        BadReply,       ///< the reply is not JSON, not JSON-RPC 2.0, or answers another request
        TooLarge,       ///< the request is over the size limit; nothing was sent
        Other,          ///< any other failure of the transport
    };

    RpcError(Kind kind, QString message, int code = 0);
    ~RpcError() override;

    Kind kind() const noexcept { return m_kind; }
    /// The JSON-RPC error code of a `Remote` error (-32001 no such object, ...); 0 otherwise.
    int code() const noexcept { return m_code; }
    const char *className() const noexcept override { return "ERpcError"; }

private:
    Kind m_kind;
    int m_code;
};

} // namespace platform
