/*
 * Holds exception messages as QString and as UTF-8, so what() can return a pointer into the object
 * itself.
 */
#include "Exception.h"

namespace platform {

// m_utf8 is built from m_message, which must stay declared first because `message` has been moved
// from.
Exception::Exception(QString message)
    : m_message(std::move(message)), m_utf8(m_message.toStdString()) {}

Exception::~Exception() = default;

const char *Exception::what() const noexcept {
    return m_utf8.c_str();
}

InOutError::InOutError(QString message, int code) : Exception(std::move(message)), m_code(code) {}

Abort::Abort() : Exception(QStringLiteral("Operation aborted")) {}

QString exceptionMessage(const std::exception &e) {
    if (auto *ours = dynamic_cast<const Exception *>(&e))
        return ours->message();
    return QString::fromUtf8(e.what());
}

} // namespace platform
