#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace suite {

/// A local stand-in of the suite's language service: SOAP 1.1 on HTTP, the
/// same contract and replies as the real service, for the tests and the demo. It knows the
/// English (language 2) definition of the program KGnZelto; Spanish (language 1) is the design
/// language and has none. Tests may set other definitions and force replies.
class TalvoStandIn {
public:
    /// What a call carried, as the service read it.
    struct Request {
        QString operation;
        QString soapAction;
        std::optional<QString> langId;
        std::optional<QString> programId;
        QByteArray body;
    };

    /// Plain HTTP; with a certificate and its key, HTTPS.
    explicit TalvoStandIn(const QString &certFile = QString(), const QString &keyFile = QString());
    ~TalvoStandIn();
    TalvoStandIn(const TalvoStandIn &) = delete;
    TalvoStandIn &operator=(const TalvoStandIn &) = delete;

    /// Listens on `host` (port 0: any free one) and serves on a thread of its own; the port, or
    /// -1 when it could not bind.
    int start(const QString &host = QStringLiteral("127.0.0.1"), int port = 0);
    /// Ends the thread; a reply being delayed is cut short.
    void stop();
    /// "http://host:port/SKWsTalvo.svc/soap" (https with a certificate)
    QString url() const;

    /// The definition of `program` in `language` (an empty text: the program has none there).
    void setDefinition(int language, const QString &program, const QString &json);
    /// Answers every Especificacion call with this ExitCode and no answer text (nullopt: normally).
    void setExitCode(std::optional<int> exitCode);
    /// Answers every call with this status and body, whatever it asked (status 0: normally).
    void setRawReply(int status, const QByteArray &body);
    /// Waits this long before answering.
    void setDelay(std::chrono::milliseconds delay);

    QList<Request> requests() const;

private:
    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace suite
