#pragma once

#include <QString>
#include <QStringList>

#include <chrono>

namespace notes {

/// How the mail server is reached.
struct SmtpOptions {
    enum class Tls {
        None,     ///< plain SMTP
        Implicit, ///< TLS from the first byte (SMTPS)
        StartTls  ///< plain greeting, then STARTTLS, which the server must accept
    };
    QString host;
    int port = 0;
    Tls tls = Tls::None;
    /// Log in with user and password (the server's offered mechanism: PLAIN, LOGIN, ...). Over a
    /// connection without TLS the password is not sent: the sending fails after the greeting.
    bool login = false;
    QString user;
    QString password;
    /// Certificate authorities the server's chain is verified against; empty: the system's.
    QString caFile;
    std::chrono::milliseconds connectTimeout{15000};
    /// The sending fails when no byte moves for this long (whatever the message's size).
    std::chrono::milliseconds stall{60000};
};

/// One message: a text body and files attached from disk.
struct SmtpMessage {
    QString fromAddress;
    QString fromName;
    QStringList to;
    QString subject;
    /// The body's lines; each is sent ended with CR LF.
    QStringList bodyLines;
    /// Paths of files to attach; each is read when the message is sent.
    QStringList attachments;
};

/// What became of a sending, and at which stage it failed.
struct SmtpResult {
    enum class Stage {
        Sent,    ///< the server accepted the message
        Setup,   ///< refused before any connection (an unusable option or address)
        Connect, ///< the connection, greeting, TLS or STARTTLS failed
        Send     ///< connected; the login, an attachment, a recipient or the message failed
    };
    Stage stage = Stage::Sent;
    /// The error's class name ("ESmtpError", "EInOutError"), empty when sent.
    QString className;
    /// The error's own text, empty when sent. Never holds the password.
    QString text;

    bool sent() const noexcept { return stage == Stage::Sent; }
};

/// Sends one message over SMTP with libcurl: certificate chain and host name verified, the TLS
/// version negotiated, verbose output off, the credentials never in a URL. The message is
/// MIME (curl_mime): a UTF-8 text part in quoted-printable and each file as a base64 part.
/// Headers take no line breaks from their values; addresses with blanks, control characters
/// or angle brackets are refused before anything is sent.
class SmtpMail {
public:
    static SmtpResult send(const SmtpOptions &options, const SmtpMessage &message);

    /// An RFC 2047 form of a header text when it is not plain ASCII; control characters become
    /// blanks either way.
    static QByteArray headerText(const QString &text);
    /// Whether an address can go into MAIL FROM, RCPT TO and a header unchanged.
    static bool isUsableAddress(const QString &address);
};

} // namespace notes
