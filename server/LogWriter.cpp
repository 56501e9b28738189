#include "LogWriter.h"

#include "server/core/LogField.h"

#include <QByteArray>

#include <chrono>
#include <ctime>

namespace server {

namespace {

// Beyond this many buffered bytes the writer is woken before its interval is up.
constexpr std::size_t kWakeBytes = 64 * 1024;

/// "2026-12-22T10:00:00.000 ": local time with milliseconds. The date and time of the current
/// second are formatted once per second and thread: local time conversion reads the zone
/// settings each time it is asked.
void appendTimestamp(std::string &out) {
    thread_local std::time_t cachedSecond = -1;
    thread_local char cached[24] = {};
    const auto now = std::chrono::system_clock::now();
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const std::time_t second = std::time_t(ms / 1000);
    if (second != cachedSecond) {
        ::tzset();
        std::tm tm{};
        ::localtime_r(&second, &tm);
        std::strftime(cached, sizeof cached, "%Y-%m-%dT%H:%M:%S", &tm);
        cachedSecond = second;
    }
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d ", int(ms % 1000));
    out += cached;
    out += millis;
}

} // namespace

LogWriter::LogWriter(std::FILE *out, int intervalMs)
    : m_out(out), m_intervalMs(intervalMs > 0 ? intervalMs : 50) {
    m_thread = std::thread([this] { run(); });
}

LogWriter::~LogWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    flush();
}

void LogWriter::append(const QString &line) {
    // One entry is one line, whatever it holds.
    const QByteArray text = logLine(line).toUtf8();
    std::string entry;
    entry.reserve(std::size_t(text.size()) + 26);
    appendTimestamp(entry);
    entry.append(text.constData(), std::size_t(text.size()));
    entry += '\n';
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        m_buffer += entry;
        wake = m_buffer.size() >= kWakeBytes;
    }
    if (wake)
        m_wake.notify_one();
}

void LogWriter::write(const QString &line) {
    append(line);
}

void LogWriter::writeNow(const QString &line) {
    append(line);
    flush();
}

void LogWriter::flush() {
    std::lock_guard writeLock(m_writeMutex);
    std::string out;
    {
        std::lock_guard lock(m_mutex);
        out.swap(m_buffer);
    }
    if (out.empty())
        return;
    std::fwrite(out.data(), 1, out.size(), m_out);
    std::fflush(m_out);
}

void LogWriter::run() {
    std::unique_lock lock(m_mutex);
    while (!m_stop) {
        m_wake.wait_for(lock, std::chrono::milliseconds(m_intervalMs),
                        [this] { return m_stop || m_buffer.size() >= kWakeBytes; });
        lock.unlock();
        flush();
        lock.lock();
    }
}

} // namespace server
