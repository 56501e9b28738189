#pragma once

#include <QString>

namespace testsupport {

/// Makes, in the folder `dir`, with the `openssl` command: a certificate authority (ca.pem,
/// ca.key), a certificate for 127.0.0.1 signed by it (server.pem, server.key) and an authority
/// that signed nothing (other.pem), each valid for a day. False (with openssl's output as a
/// warning) when a step fails.
bool makeTestCertificates(const QString &dir);

} // namespace testsupport
