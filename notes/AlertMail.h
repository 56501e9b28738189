#pragma once

#include <QString>
#include <QStringList>

namespace remote {
class DCOMConnection;
}

namespace notes {

/// What the notes form hands to the alert mail of its current note.
struct AlertMailRequest {
    remote::DCOMConnection *connection = nullptr; ///< the server behind the form's datasets
    QString user;                                 ///< the session's user: the sender
    QString alternateUser;                        ///< USU_ALTE: the recipient
    QString subject;                              ///< TEM_NOTA
    QString alertDate;                            ///< FEC_ALER as text; empty when null
    QString priority;  ///< caption of the priority box's item; empty without a selection
    QStringList lines; ///< DES_NOT1 .. DES_NOT5, a null line as a null text
    QString text;      ///< LIT_NOTA; null when the memo is null
    QStringList files; ///< RUT_FILE of the note's file rows, in their order
};

/// Sends the alert mail of a saved note; returns "" on success or the error text to show.
QString sendAlertMail(const AlertMailRequest &request);

} // namespace notes
