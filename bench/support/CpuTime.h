#pragma once

#include <sys/resource.h>

namespace bench {

/// Processor time, user and system together, in seconds, of `who` as getrusage counts it
/// (RUSAGE_SELF: this process; RUSAGE_THREAD: the calling thread).
inline double rusageSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

} // namespace bench
