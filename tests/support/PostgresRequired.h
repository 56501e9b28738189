#pragma once

#include <QTest>

namespace testsupport {

/// Under continuous integration (the environment variable CI set) every engine must be here: a
/// missing PostgreSQL fails the test instead of skipping it.
inline bool postgresRequired() {
    return qEnvironmentVariableIsSet("CI");
}

} // namespace testsupport

/// Skips the current test because PostgreSQL is not available (`reason` says why), or fails it
/// when CI is set.
#define GN_SKIP_WITHOUT_POSTGRES(reason)                                                           \
    do {                                                                                           \
        const QByteArray gnReason = QString(reason).toLocal8Bit();                                 \
        if (testsupport::postgresRequired())                                                       \
            QFAIL(("CI is set, so PostgreSQL must be available: " + gnReason).constData());        \
        QSKIP(gnReason.constData());                                                               \
    } while (false)
