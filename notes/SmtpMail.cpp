/*
 * Sends one mail over SMTP with libcurl and reports the stage at which a sending failed. send
 * first checks addresses, host and port without touching the network, then sets up one curl handle
 * with its recipient list, headers and MIME parts, and runs it. During the transfer curl calls
 * afterConnect, which shares a Progress object with send: it records that the connection stands
 * and can stop the sending with a failure of its own. Afterwards send prefers that failure to
 * curl's error code. The lists, the MIME tree and Progress must live until curl_easy_perform
 * returns.
 */
#include "SmtpMail.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QLocale>
#include <QUuid>

#include <curl/curl.h>

#include <algorithm>
#include <memory>

namespace notes {

namespace {

const QString kSmtpError = QStringLiteral("ESmtpError");

bool curlReady() {
    // curl_global_init is not to be run twice at once; a function-local static runs it once.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    return rc == CURLE_OK;
}

struct CurlDeleter {
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
    void operator()(curl_mime *m) const { curl_mime_free(m); }
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

/// Appends to a curl list, keeping the list when curl runs out of memory.
bool append(std::unique_ptr<curl_slist, CurlDeleter> &list, const QByteArray &item) {
    // For a list that already has items curl returns the same head pointer. Ownership is therefore
    // released before reset; a plain reset(grown) would free the very list it is about to keep.
    curl_slist *grown = curl_slist_append(list.get(), item.constData());
    if (!grown)
        return false;
    (void)list.release();
    list.reset(grown);
    return true;
}

// Keeps characters with a meaning in a URL, such as "/", "@" or "?", out of the address built in
// send. The colon is let through for IPv6 addresses, which send then puts in brackets.
bool isHostText(const QString &host) {
    if (host.isEmpty())
        return false;
    for (const QChar c : host)
        if (!(c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-') ||
              c == QLatin1Char('_') || c == QLatin1Char(':')))
            return false;
    return true;
}

/// The base name of an attached file as a header parameter: no control characters.
QByteArray attachmentName(const QString &path) {
    // Each control character becomes "_", so a name with a tab between "a" and "b.pdf" is sent as
    // "a_b.pdf" and cannot break the header line.
    QString name = QFileInfo(path).fileName();
    for (QChar &c : name)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char('_');
    return name.toUtf8();
}

QByteArray rfc5322Date(const QDateTime &now) {
    // The offset is turned into minutes and its sign is written apart from the digits: 7200
    // seconds give 120 and "+0200", -12600 seconds give -210 and "-0330".
    const int offset = now.offsetFromUtc() / 60;
    const QString zone = QStringLiteral("%1%2%3")
                             .arg(offset < 0 ? QLatin1Char('-') : QLatin1Char('+'))
                             .arg(qAbs(offset) / 60, 2, 10, QLatin1Char('0'))
                             .arg(qAbs(offset) % 60, 2, 10, QLatin1Char('0'));
    // The C locale keeps the day and month names in English, as mail headers require, whatever
    // language the machine uses.
    return (QLocale::c().toString(now, QStringLiteral("ddd, dd MMM yyyy hh:mm:ss ")) + zone)
        .toLatin1();
}

// Shared by send and afterConnect through curl's callback pointer. failure starts with stage Sent,
// and send takes another stage as the sign that afterConnect refused the sending.
struct Progress {
    bool connected = false;
    bool clearLogin = false; // a login was asked for over a connection without TLS
    const SmtpMessage *message = nullptr;
    SmtpResult failure; // set when the checks after connecting refuse the sending
};

/// Runs when the greeting, TLS, STARTTLS and the login have succeeded, before MAIL FROM: the
/// checks that belong to the sending itself (recipients, the files read from disk).
int afterConnect(void *clientp, char *, char *, int, int) {
    auto *p = static_cast<Progress *>(clientp);
    p->connected = true;
    // Checked first, so a login asked for without TLS is reported even when recipients or files
    // are at fault too.
    if (p->clearLogin) {
        p->failure = {SmtpResult::Stage::Send, kSmtpError,
                      QStringLiteral("La conexión con el servidor de correo no está cifrada: la "
                                     "contraseña del buzón no se envía sin TLS")};
        return CURL_PREREQFUNC_ABORT;
    }
    // send lets an empty recipient list pass its own checks, so this case is reported after
    // connecting, with stage Send rather than Setup.
    if (p->message->to.isEmpty()) {
        p->failure = {SmtpResult::Stage::Send, kSmtpError,
                      QStringLiteral("El mensaje no tiene destinatarios")};
        return CURL_PREREQFUNC_ABORT;
    }
    for (const QString &path : p->message->attachments) {
        QFile f(path);
        // isFile turns away folders, and opening the file proves that it can be read now. The
        // handle closes at the end of each round; curl opens the file itself when it sends the
        // part.
        if (!QFileInfo(path).isFile() || !f.open(QIODevice::ReadOnly)) {
            p->failure = {SmtpResult::Stage::Send, QStringLiteral("EInOutError"),
                          QStringLiteral("No se puede leer el archivo adjunto \"%1\": %2")
                              .arg(path, QFileInfo::exists(path)
                                             ? f.errorString()
                                             : QStringLiteral("el archivo no existe"))};
            return CURL_PREREQFUNC_ABORT;
        }
    }
    return CURL_PREREQFUNC_OK;
}

SmtpResult setupFailure(const QString &text) {
    return {SmtpResult::Stage::Setup, kSmtpError, text};
}

} // namespace

QByteArray SmtpMail::headerText(const QString &text) {
    QString clean = text;
    for (QChar &c : clean)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = QLatin1Char(' ');
    bool ascii = true;
    // 0x7f has already become a blank, so a character above 0x7e here lies outside ASCII and the
    // whole text is encoded.
    for (const QChar c : clean)
        if (c.unicode() > 0x7e)
            ascii = false;
    if (ascii)
        return clean.toLatin1();
    // Encoded words of at most 75 characters ("=?UTF-8?B?" + 60 + "?="), cut between
    // characters, separated by blanks.
    QByteArray out;
    QByteArray chunk;
    const auto flush = [&] {
        if (chunk.isEmpty())
            return;
        if (!out.isEmpty())
            out += ' ';
        out += "=?UTF-8?B?" + chunk.toBase64() + "?=";
        chunk.clear();
    };
    for (qsizetype i = 0; i < clean.size(); ++i) {
        // A surrogate pair is taken as one character of two units. Converting the halves apart
        // would not give valid UTF-8.
        qsizetype n = clean.at(i).isHighSurrogate() && i + 1 < clean.size() ? 2 : 1;
        const QByteArray one = clean.mid(i, n).toUtf8();
        // 45 bytes make 60 base64 characters, and with the 12 around them a word has 72. With a
        // text of 23 "ñ" at two bytes each, 22 fill 44 bytes; the last would make 46, so it starts
        // a new word.
        if (chunk.size() + one.size() > 45)
            flush();
        chunk += one;
        i += n - 1;
    }
    flush();
    return out;
}

// The length is counted in UTF-16 units, not bytes. Angle brackets are refused because send adds
// its own pair, and isSpace also catches blanks outside ASCII, such as the no-break space.
bool SmtpMail::isUsableAddress(const QString &address) {
    if (address.isEmpty() || address.size() > 254)
        return false;
    for (const QChar c : address)
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c == QLatin1Char('<') ||
            c == QLatin1Char('>') || c.isSpace())
            return false;
    return true;
}

SmtpResult SmtpMail::send(const SmtpOptions &options, const SmtpMessage &message) {
    // The order decides what is reported: a bad address gives stage Setup even when the host or
    // port is unusable too, which would give stage Connect.
    if (!curlReady())
        return setupFailure(QStringLiteral("No se pudo iniciar el cliente de correo"));
    if (!isUsableAddress(message.fromAddress))
        return setupFailure(QStringLiteral("La dirección del remitente \"%1\" no es válida")
                                .arg(message.fromAddress));
    for (const QString &to : message.to)
        if (!isUsableAddress(to))
            return setupFailure(
                QStringLiteral("La dirección del destinatario \"%1\" no es válida").arg(to));
    if (!isHostText(options.host))
        return {SmtpResult::Stage::Connect, kSmtpError,
                options.host.isEmpty()
                    ? QStringLiteral("No se indicó el servidor de correo")
                    : QStringLiteral("El nombre del servidor de correo no es válido")};
    // The default port 0 is refused here, so the caller must set one; no port is derived from the
    // TLS mode.
    if (options.port < 1 || options.port > 65535)
        return {SmtpResult::Stage::Connect, kSmtpError,
                QStringLiteral("El puerto %1 no es válido").arg(options.port)};

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        return setupFailure(QStringLiteral("No se pudo iniciar el cliente de correo"));
    CURL *c = curl.get();
    // A colon marks an IPv6 address: "::1" becomes "[::1]", so that its colons are not taken for
    // the one before the port.
    const QString host = options.host.contains(QLatin1Char(':'))
                             ? QLatin1Char('[') + options.host + QLatin1Char(']')
                             : options.host;
    const QByteArray url =
        (options.tls == SmtpOptions::Tls::Implicit ? QByteArrayLiteral("smtps://")
                                                   : QByteArrayLiteral("smtp://")) +
        host.toUtf8() + ':' + QByteArray::number(options.port);
    // The domain given in EHLO: this machine's name.
    const QByteArray local = QSysInfo::machineHostName().toUtf8();
    // libcurl takes the path of an SMTP URL as the EHLO name. A machine name that is empty or has
    // characters unfit for a URL is replaced by localhost.
    const QByteArray fullUrl =
        url + '/' + (isHostText(QString::fromUtf8(local)) ? local : "localhost");
    curl_easy_setopt(c, CURLOPT_URL, fullUrl.constData());
    curl_easy_setopt(c, CURLOPT_VERBOSE, 0L);
    // Keeps curl from using signals for timeouts, which would be unsuitable in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeout.count()));
    // Large attachments may take long: a sending fails when it stalls, not after a fixed time.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // curl counts in whole seconds, and 0 would switch the stall check off. So 60000 ms give 60,
    // and 500 ms are raised from 0 to 1.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME,
                     long(std::max<qint64>(1, options.stall.count() / 1000)));
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // CURLUSESSL_ALL makes the transfer fail when the server does not accept STARTTLS, instead of
    // going on in plain text. Implicit TLS needs nothing here, since the smtps scheme already
    // starts with it.
    curl_easy_setopt(c, CURLOPT_USE_SSL,
                     options.tls == SmtpOptions::Tls::StartTls ? long(CURLUSESSL_ALL)
                                                               : long(CURLUSESSL_NONE));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_DEFAULT));
    const QByteArray caFile = QFile::encodeName(options.caFile);
    if (!caFile.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.constData());
    const QByteArray user = options.user.toUtf8();
    QByteArray password = options.password.toUtf8();
    // The password never crosses a connection without TLS: without it, the sending stops after
    // the greeting, before any login.
    const bool clearLogin = options.login && options.tls == SmtpOptions::Tls::None;
    if (options.login && !clearLogin) {
        curl_easy_setopt(c, CURLOPT_USERNAME, user.constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, password.constData());
    }

    const QByteArray from = '<' + message.fromAddress.toUtf8() + '>';
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    std::unique_ptr<curl_slist, CurlDeleter> rcpt;
    QList<QByteArray> toHeader;
    for (const QString &to : message.to) {
        if (!append(rcpt, '<' + to.toUtf8() + '>'))
            return setupFailure(QStringLiteral("Memoria insuficiente"));
        toHeader << to.toUtf8();
    }
    // curl keeps the pointer and does not copy the list, so rcpt must stay alive through the
    // transfer. The same holds for headers below.
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());

    std::unique_ptr<curl_slist, CurlDeleter> headers;
    QByteArray fromHeader = "From: ";
    if (!message.fromName.trimmed().isEmpty()) {
        const QByteArray name = headerText(message.fromName);
        const bool encoded = name.startsWith("=?");
        // Encoded words must stand outside quotes or they would be shown as they are. In a quoted
        // name backslashes are doubled before quotes are escaped; the other order would double the
        // backslashes just added.
        fromHeader += encoded
                          ? name
                          : '"' + QByteArray(name).replace('\\', "\\\\").replace('"', "\\\"") + '"';
        fromHeader += ' ';
    }
    fromHeader += from;
    // Takes what follows the last "@". An address ending in "@" leaves this empty, and the
    // Message-ID then uses the fixed name below.
    const QByteArray domain = message.fromAddress.section(QLatin1Char('@'), -1).toUtf8();
    const QList<QByteArray> lines{
        "Date: " + rfc5322Date(QDateTime::currentDateTime()), fromHeader,
        "To: " +
            (toHeader.isEmpty() ? QByteArray("undisclosed-recipients:;") : toHeader.join(", ")),
        "Subject: " + headerText(message.subject),
        "Message-ID: <" + QUuid::createUuid().toByteArray(QUuid::WithoutBraces) + '@' +
            (domain.isEmpty() ? QByteArray("gnzelto") : domain) + '>'};
    for (const QByteArray &h : lines)
        if (!append(headers, h))
            return setupFailure(QStringLiteral("Memoria insuficiente"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

    std::unique_ptr<curl_mime, CurlDeleter> mime(curl_mime_init(c));
    if (!mime)
        return setupFailure(QStringLiteral("Memoria insuficiente"));
    QByteArray body;
    for (const QString &line : message.bodyLines)
        body += line.toUtf8() + "\r\n";
    curl_mimepart *text = curl_mime_addpart(mime.get());
    if (!text)
        return setupFailure(QStringLiteral("Memoria insuficiente"));
    // The explicit length keeps a zero byte in the text from ending the body early. curl copies
    // the data.
    curl_mime_data(text, body.constData(), std::size_t(body.size()));
    curl_mime_type(text, "text/plain; charset=UTF-8");
    curl_mime_encoder(text, "quoted-printable");
    for (const QString &path : message.attachments) {
        curl_mimepart *part = curl_mime_addpart(mime.get());
        if (!part)
            return setupFailure(QStringLiteral("Memoria insuficiente"));
        // A file that cannot be read now is reported by the check after connecting.
        curl_mime_filedata(part, QFile::encodeName(path).constData());
        // Must follow curl_mime_filedata, which sets the part's file name itself; this replaces it
        // with the cleaned UTF-8 name.
        curl_mime_filename(part, attachmentName(path).constData());
        curl_mime_type(part, "application/octet-stream");
        curl_mime_encoder(part, "base64");
    }
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());

    Progress progress;
    progress.message = &message;
    progress.clearLogin = clearLogin;
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &afterConnect);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &progress);
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);

    const CURLcode rc = curl_easy_perform(c);
    // The password's copy is wiped as soon as curl no longer needs it.
    password.fill('\0');
    if (rc == CURLE_OK)
        return {};
    // When afterConnect aborts, curl reports just that a callback stopped it, so the precise
    // failure stored there is returned instead.
    if (progress.failure.stage != SmtpResult::Stage::Sent)
        return progress.failure;
    QString detail = QString::fromUtf8(errorBuffer).trimmed();
    const QString general = QString::fromUtf8(curl_easy_strerror(rc));
    if (detail.isEmpty() || detail == general)
        detail = general;
    else
        detail = general + QStringLiteral(" (") + detail + QLatin1Char(')');
    // A refused login belongs to the sending, as with every reply after the connection.
    const bool sending = progress.connected || rc == CURLE_LOGIN_DENIED || rc == CURLE_AUTH_ERROR;
    return {sending ? SmtpResult::Stage::Send : SmtpResult::Stage::Connect, kSmtpError, detail};
}

} // namespace notes
