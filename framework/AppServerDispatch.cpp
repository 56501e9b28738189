/*
 * Gives the two abstract server interfaces their out-of-line virtual destructors.
 */
#include "framework/AppServerDispatch.h"

namespace framework {

AppServerDispatch::~AppServerDispatch() = default;
RemoteServer::~RemoteServer() = default;

} // namespace framework
