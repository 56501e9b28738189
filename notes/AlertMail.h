#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace remote {
class SClientDataSet;
}

namespace notes {

/// A file reference of the note (a GN_NFILE row).
struct AlertMailFile {
    QString path;        ///< RUT_FILE: read from disk when the mail is sent
    QString description; ///< DES_FILE
};

/// What the alert mail of a saved note reads: the note's fields as the form shows them, its
/// file list in order, the current and the alternate user, and the dataset on the provider
/// "DtsPTemporal" whose connection reaches the application server.
struct AlertMailRequest {
    /// The form's temporary dataset (QryTemporal): the recipient's mailbox is read through it,
    /// the sender's mailbox through the remote method of its connection.
    remote::SClientDataSet *temporal = nullptr;
    QString currentUser;              ///< the session's user: the sender
    QString alternateUser;            ///< USU_ALTE: the recipient
    QString formTitle;                ///< caption of the send error box
    QString topic;                    ///< TEM_NOTA: the subject
    std::optional<QString> alertDate; ///< the text of FEC_ALER; none when null
    QString priority; ///< caption of the priority box's item ("Alta"...); empty: no selection
    std::array<std::optional<QString>, 5> lines; ///< DES_NOT1 .. DES_NOT5; none when null
    std::optional<QString> text;                 ///< LIT_NOTA; none when null
    QList<AlertMailFile> files;
};

/// The outcome of one alert mail.
struct AlertMailOutcome {
    enum class Kind {
        Sent,
        Skipped,  ///< the sender has neither mailbox nor password: nothing sent, nothing shown
        Error,    ///< settings, queries, connection: a plain box with the text alone
        SendError ///< the sending failed: an error box captioned with the form title
    };
    Kind kind = Kind::Sent;
    QString text; ///< the box's text
};

/// The body's lines as the mail carries them: date, priority, an empty item, the numbered
/// note lines and the text, then the file summary ("Archivo: " and the name without folders,
/// then the description), each item after a line break.
QStringList alertMailBody(const AlertMailRequest &request);

/// Sends the alert mail without showing anything: the settings are read from the mail settings
/// file each time. Never raises.
AlertMailOutcome runAlertMail(const AlertMailRequest &request);

/// Sends the alert mail of a saved note, showing the failure's box itself through the modal
/// seam (the caller shows nothing more). "" on success or when nothing is to be sent, else
/// the text shown.
QString sendAlertMail(const AlertMailRequest &request);

} // namespace notes
