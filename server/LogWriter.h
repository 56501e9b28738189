#pragma once

#include <QString>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace server {

/// The serve command's log: each line gets a local timestamp and goes to `out` from a writer
/// thread a few times a second, so that a request costs an append to a buffer rather than a
/// write to the file under a lock. flush() and the destructor write out every line given so far.
/// Control and line-breaking characters in a line are escaped: one write is one line.
class LogWriter {
public:
    explicit LogWriter(std::FILE *out, int intervalMs = 50);
    ~LogWriter();
    LogWriter(const LogWriter &) = delete;
    LogWriter &operator=(const LogWriter &) = delete;

    /// Buffers one line (safe from any thread).
    void write(const QString &line);
    /// Writes one line and everything before it at once (start-up, stop and failures).
    void writeNow(const QString &line);
    void flush();

private:
    void append(const QString &line);
    void run();

    std::FILE *m_out;
    const int m_intervalMs;
    std::mutex m_mutex;      // guards m_buffer and m_stop
    std::mutex m_writeMutex; // keeps the file's lines in the order they were buffered
    std::condition_variable m_wake;
    std::string m_buffer;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace server
