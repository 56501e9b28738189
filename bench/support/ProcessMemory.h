#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace bench {

/// A field of /proc/PID/status in KiB ("VmRSS", "VmHWM"); `pid` 0 is this process. -1 when it
/// cannot be read.
inline long processMemoryKb(const char *key, qint64 pid = 0) {
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray k = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(k))
            return line.mid(k.size()).trimmed().split(' ').first().toLong();
    return -1;
}

} // namespace bench
