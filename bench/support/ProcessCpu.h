#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

namespace bench {

/// Processor time a process has run so far, all its threads together, in seconds (from the
/// scheduler's nanosecond figures, /proc/PID/task/TID/schedstat). 0 when it cannot be read.
inline double processCpuSeconds(qint64 pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double seconds = 0;
    for (const QString &tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile f(tasks + QLatin1Char('/') + tid + QStringLiteral("/schedstat"));
        if (f.open(QIODevice::ReadOnly))
            seconds += f.readAll().split(' ').value(0).toDouble() / 1e9;
    }
    return seconds;
}

} // namespace bench
