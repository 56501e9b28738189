#pragma once

#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"
#include "tests/remote/ServerProcess.h"

#include "platform/core/Variant.h"
#include "platform/rpc/ClassRegistry.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace testsupport {

/// Opens `conn` on the server at `url` (registry stand-in in `registryFile`) and logs `user`
/// in with the test server's credential: company rights "C", company 1, program KGnZelto, from
/// 127.0.0.1 over DCOM. Returns ProgramLogin's code (0: logged in); its message is in `message`.
inline int openAndLogIn(remote::SDCOMConnection &conn, const QString &url,
                        const QString &registryFile, const QString &user = QStringLiteral("ADMIN"),
                        QString *message = nullptr) {
    using platform::Variant;
    conn.SetName(QStringLiteral("DCOMCnction"));
    conn.SetRegistryFile(registryFile);
    conn.SetComputerName(url);
    conn.SetServerGUID(QLatin1String(platform::ClassRegistry::RemoteServerClassId));
    conn.SetServerName(QLatin1String(platform::ClassRegistry::RemoteServerProgId));
    conn.Open();
    const Variant request = Variant::arrayOf(
        {Variant(""), Variant(user), Variant(QString::fromLatin1(ServerProcess::credential())),
         Variant("C"), Variant(std::int32_t(1)), Variant("KGnZelto"), Variant("127.0.0.1"),
         Variant("DCOM")});
    QList<Variant> args{request, Variant::null(), Variant("")};
    const int code = conn.AppServer().Invoke(QStringLiteral("ProgramLogin"), args).toInt();
    if (message)
        *message = args[2].toString();
    return code;
}

} // namespace testsupport
