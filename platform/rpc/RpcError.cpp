/*
 * Builds the exception for a failed call: the text goes to the `Exception` base, kind and code
 * stay here.
 */
#include "platform/rpc/RpcError.h"

#include <utility>

namespace platform {

RpcError::RpcError(Kind kind, QString message, int code)
    : Exception(std::move(message)), m_kind(kind), m_code(code) {}

RpcError::~RpcError() = default;

} // namespace platform
