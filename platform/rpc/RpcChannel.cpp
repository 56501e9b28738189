#include "platform/rpc/RpcChannel.h"

namespace platform {

RpcChannel::~RpcChannel() = default;

} // namespace platform
