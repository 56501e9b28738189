#pragma once

#include <QString>

#include <exception>
#include <string>

namespace platform {

/// The error classes the module tells apart. Every error carries its message as the user sees it.
/// `Exception` is the general one; the others narrow it down for handlers that react differently.
class Exception : public std::exception {
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &message() const noexcept { return m_message; }
    /// The message in UTF-8, for std::exception consumers.
    const char *what() const noexcept override;
    /// The class name as the error display shows it ("Exception", "EConvertError", ...).
    virtual const char *className() const noexcept { return "Exception"; }

private:
    QString m_message;
    std::string m_utf8;
};

/// A database error reported by the server or a dataset.
class DatabaseError : public Exception {
public:
    using Exception::Exception;
    const char *className() const noexcept override { return "EDatabaseError"; }
};

/// A value that cannot be converted ("'x' is not a valid integer value").
class ConversionError : public Exception {
public:
    using Exception::Exception;
    const char *className() const noexcept override { return "EConvertError"; }
};

/// A system resource ran out.
class OutOfResources : public Exception {
public:
    using Exception::Exception;
    const char *className() const noexcept override { return "EOutOfResources"; }
};

/// Memory ran out; a kind of out-of-resources error.
class OutOfMemory : public OutOfResources {
public:
    using OutOfResources::OutOfResources;
    const char *className() const noexcept override { return "EOutOfMemory"; }
};

/// A file or device could not be read or written.
class InOutError : public Exception {
public:
    InOutError(QString message, int code = 0);
    int code() const noexcept { return m_code; }
    const char *className() const noexcept override { return "EInOutError"; }

private:
    int m_code;
};

/// The silent abort: unwinds the current operation without any message being shown.
class Abort : public Exception {
public:
    Abort();
    const char *className() const noexcept override { return "EAbort"; }
};

/// The message of any exception: ours as they are, standard ones by their what().
QString exceptionMessage(const std::exception &e);

} // namespace platform
