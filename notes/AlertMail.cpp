/*
 * Turns a saved note into an e-mail and reports how that went. runAlertMail reads the settings,
 * asks the application server for the sender, builds the body, looks up the recipient and then
 * hands the message to SmtpMail; sendAlertMail shows the outcome in a box when it is a failure.
 * The helpers signal trouble by throwing, and the catch in runAlertMail turns that into an Error
 * outcome. The sender has to be read before the recipient, because the check that the request has
 * a connected dataset is made on the sender's path.
 */
#include "AlertMail.h"

#include "MailSettings.h"
#include "SmtpMail.h"

#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"
#include "remote/ServerObject.h"

#include "platform/core/Exception.h"
#include "platform/core/FieldType.h"
#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/db/Params.h"
#include "platform/ui/ModalDriver.h"

#include <QFileInfo>

namespace notes {

using platform::Variant;

namespace {

// Starts each item of the body; a bare CR is a full line break to splitLines.
const QChar kCr(13);

/// Splits a text into lines at CR, LF or CR LF; a break at the very end starts no further line.
QStringList splitLines(const QString &text) {
    QStringList lines;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const qsizetype start = i;
        while (i < n && text.at(i) != QLatin1Char('\r') && text.at(i) != QLatin1Char('\n'))
            ++i;
        lines << text.mid(start, i - start);
        // CR is skipped before LF, so CR LF counts as one break, while LF CR counts as two and
        // leaves an empty line between them.
        if (i < n && text.at(i) == QLatin1Char('\r'))
            ++i;
        if (i < n && text.at(i) == QLatin1Char('\n'))
            ++i;
    }
    return lines;
}

struct Sender {
    bool found = false;
    QString name, mailbox, password;
};

remote::DCOMConnection &connectionOf(const AlertMailRequest &r) {
    if (!r.temporal || !r.temporal->RemoteServer())
        throw platform::Exception(
            QStringLiteral("No hay conexión con el servidor de aplicaciones"));
    return *r.temporal->RemoteServer();
}

/// The sender's name, mailbox and mailbox password: the server hands the password to the
/// session of its own user only, so it is asked through a remote method, not client text.
Sender readSender(const AlertMailRequest &r) {
    const Variant request =
        Variant::arrayOf({Variant(QStringLiteral("BuzonCorreo")), Variant(r.currentUser)});
    // The second argument is an empty slot in which the call leaves its reply. The reply below is
    // a reference into this list, so the list must stay unchanged while it is read.
    QList<Variant> args{request, Variant()};
    const int result = connectionOf(r).AppServer().Invoke(QStringLiteral("Generic"), args).toInt();
    const Variant &reply = args.at(1);
    if (!reply.isArray() || reply.count() < 1)
        throw platform::Exception(
            QStringLiteral("El servidor no respondió con el buzón de correo del usuario"));
    const int lo = reply.lowBound();
    const QString error = platform::varToStr(reply.at(lo));
    if (result != 0 || !error.isEmpty())
        throw platform::Exception(
            error.isEmpty() ? QStringLiteral("El buzón de correo no se pudo leer") : error);
    // Checked after the error text, so that a reply holding nothing but an error still shows that
    // error. The five elements are error, found flag, name, mailbox and password, counted from the
    // array's own low bound: with a low bound of 1 the mailbox is at 4.
    if (reply.count() < 5)
        throw platform::Exception(
            QStringLiteral("El servidor no respondió con el buzón de correo del usuario"));
    Sender s;
    s.found = reply.at(lo + 1).toBool();
    s.name = platform::varToStr(reply.at(lo + 2)).trimmed();
    s.mailbox = platform::varToStr(reply.at(lo + 3)).trimmed();
    s.password = platform::varToStr(reply.at(lo + 4)).trimmed();
    return s;
}

/// The alternate user's mailbox, empty when the user has no row or no mailbox.
QString readRecipient(const AlertMailRequest &r) {
    // The dataset is borrowed from the form: a result it had open is closed here, and its command
    // and parameters are replaced.
    remote::SClientDataSet &q = *r.temporal;
    if (q.Active())
        q.Close();
    q.SetCommandText(
        QStringLiteral(" select usu_mbox  from gn_usuar  where (cod_usua = :P_COD_USUA) "));
    q.Params().Clear();
    q.Params()
        .CreateParam(platform::FieldType::String, QStringLiteral("P_COD_USUA"))
        .SetAsString(r.alternateUser);
    q.Open();
    QString mailbox;
    if (!q.IsEmpty())
        mailbox = q.Fields().at(0)->AsString().trimmed();
    q.Close();
    return mailbox;
}

} // namespace

QStringList alertMailBody(const AlertMailRequest &r) {
    QString text;
    if (r.alertDate)
        text += kCr + QStringLiteral("Fecha: ") + *r.alertDate;
    if (!r.priority.isEmpty())
        text += kCr + QStringLiteral("Prioridad: ") + r.priority;
    text += kCr;
    // The number is the line's position, not a running count: with the second line null the mail
    // shows 1 and 3. A line that is set but empty still gets its number.
    for (std::size_t i = 0; i < r.lines.size(); ++i)
        if (r.lines[i])
            text += kCr + QString::number(i + 1) + QStringLiteral(": ") + *r.lines[i];
    if (r.text)
        text += kCr + QStringLiteral("Texto: ") + kCr + *r.text;

    QString summary;
    for (const AlertMailFile &f : r.files)
        summary +=
            kCr + QStringLiteral("Archivo: ") + QFileInfo(f.path).fileName() + kCr + f.description;
    // Brings the mixed breaks of the note's text to CR LF and ends the last line, so the CR added
    // before the summary makes an empty line of its own. With one file, two empty lines stand
    // before its Archivo line, the second from the CR that starts the item.
    QString rebuilt;
    for (const QString &line : splitLines(text))
        rebuilt += line + QStringLiteral("\r\n");
    return splitLines(rebuilt + kCr + summary);
}

AlertMailOutcome runAlertMail(const AlertMailRequest &r) {
    using Kind = AlertMailOutcome::Kind;
    SmtpOptions options;
    SmtpMessage message;
    try {
        const MailSettings settings = MailSettings::read(MailSettings::settingsFile());
        // STARTTLS upgrades a connection through the TLS layer, so this pair of settings is
        // refused before the server is asked for anything.
        if (settings.useTls && !settings.useSsl)
            return {Kind::Error,
                    QStringLiteral("El cifrado explícito (USETLS=S) necesita la capa TLS "
                                   "(USEASSL=S) en la sección [CORREO] de Textos.ini; el correo "
                                   "no se envió")};
        // USEASSL off gives a plain connection, USEASSL with USETLS gives STARTTLS, and USEASSL
        // alone gives TLS from the first byte.
        options.tls = !settings.useSsl  ? SmtpOptions::Tls::None
                      : settings.useTls ? SmtpOptions::Tls::StartTls
                                        : SmtpOptions::Tls::Implicit;
        options.login = !settings.useExchange;
        options.caFile = qEnvironmentVariable("SSL_CERT_FILE");

        const Sender sender = readSender(r);
        // Both values must be empty to skip the mail; a mailbox without a password still goes on
        // to the sending.
        if (!sender.found || (sender.mailbox.isEmpty() && sender.password.isEmpty()))
            return {Kind::Skipped, QString()};
        options.user = sender.mailbox;
        options.password = sender.password;
        options.host = settings.server;
        options.port = settings.port;

        message.subject = r.topic;
        message.fromAddress = sender.mailbox;
        message.fromName = sender.name;
        message.bodyLines = alertMailBody(r);
        for (const AlertMailFile &f : r.files)
            message.attachments << f.path;
        const QString recipient = readRecipient(r);
        // A missing recipient does not stop the mail here: the message goes to SmtpMail::send
        // without an addressee, and the refusal is completed with the user's code further down.
        if (!recipient.isEmpty())
            message.to << recipient;
    } catch (const std::exception &e) {
        return {Kind::Error, platform::exceptionMessage(e)};
    }

    // Stands outside the try block; a failed sending is told by the stage in the result, which
    // decides the kind of box.
    const SmtpResult sent = SmtpMail::send(options, message);
    switch (sent.stage) {
    case SmtpResult::Stage::Sent:
        return {Kind::Sent, QString()};
    case SmtpResult::Stage::Setup:
        return {Kind::Error, sent.text};
    case SmtpResult::Stage::Connect:
        return {Kind::Error, QStringLiteral("Imposible conectar con el servidor \"") +
                                 options.host + QStringLiteral("\"") + kCr + sent.text};
    // The one stage that goes on to the code after the switch.
    case SmtpResult::Stage::Send:
        break;
    }
    QString text = sent.text;
    // The match is on the exact class name and wording, so changing that text in SmtpMail drops
    // the addition. The arg call works on the literal alone, which leaves a percent sign in the
    // server's text untouched.
    if (message.to.isEmpty() && sent.className == QLatin1String("ESmtpError") &&
        text == QLatin1String("El mensaje no tiene destinatarios"))
        text += QStringLiteral(": el usuario alterno \"%1\" no tiene buzón de correo")
                    .arg(r.alternateUser.trimmed());
    return {Kind::SendError, QStringLiteral("Error enviando correo electrónico. \n") +
                                 sent.className + QStringLiteral(": ") + text};
}

QString sendAlertMail(const AlertMailRequest &request) {
    const AlertMailOutcome outcome = runAlertMail(request);
    // Sent and Skipped both give an empty string, so the caller cannot tell them apart.
    switch (outcome.kind) {
    case AlertMailOutcome::Kind::Sent:
    case AlertMailOutcome::Kind::Skipped:
        return QString();
    case AlertMailOutcome::Kind::Error:
        platform::showMessageBox(
            {outcome.text, QString(), platform::MessageIcon::None, {platform::MessageButton::Ok}});
        break;
    case AlertMailOutcome::Kind::SendError:
        platform::showMessageBox({outcome.text,
                                  request.formTitle,
                                  platform::MessageIcon::Error,
                                  {platform::MessageButton::Ok}});
        break;
    }
    return outcome.text;
}

} // namespace notes
