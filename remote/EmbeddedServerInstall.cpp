// Kept apart from EmbeddedServer.cpp so that a program can use the embedded server as a channel
// without linking the local server object.
#include "remote/EmbeddedServer.h"

#include "remote/LocalServerObject.h"

namespace remote {

void EmbeddedServer::Install() {
    LocalServerObject::SetEmbeddedChannelFactory(
        [](const QString &file) -> std::unique_ptr<platform::RpcChannel> {
            return std::make_unique<EmbeddedServer>(file);
        });
}

} // namespace remote
