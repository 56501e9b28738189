#pragma once

#include <QList>
#include <QString>

class QDialog;

namespace platform {

enum class MessageIcon { None, Information, Warning, Error, Question };
enum class MessageButton { Ok, Cancel, Yes, No, Abort, Retry, Ignore };

struct MessageBoxSpec {
    QString text;
    QString caption;
    MessageIcon icon = MessageIcon::None;
    QList<MessageButton> buttons{MessageButton::Ok};
};

/// The one seam every modal dialog and message box goes through. The product's driver runs
/// QDialog::exec() and QMessageBox; a test installs a scripted driver that receives each dialog by
/// name, acts on its controls and returns a modal result, and records each message box.
class ModalDriver {
public:
    virtual ~ModalDriver();
    /// Runs `dialog` modally and returns its result code.
    virtual int runDialog(QDialog &dialog) = 0;
    /// Shows a message box and returns the button chosen.
    virtual MessageButton messageBox(const MessageBoxSpec &box) = 0;
};

/// The QCoreApplication property through which a host that loads the module as a library (with
/// its own copy of this seam) installs a driver for the module's dialogs: a quintptr holding a
/// ModalDriver *, or no value. The driver installed with setModalDriver comes first.
inline constexpr char kHostModalDriverProperty[] = "gnzeltoModalDriver";

/// The driver in force (the product's one unless a test installed another).
ModalDriver &modalDriver();
/// Installs a driver; null restores the product's. The caller keeps ownership.
void setModalDriver(ModalDriver *driver);

/// Shortcuts through the driver in force; both tell the application object that a modal state
/// begins and ends.
int runModal(QDialog &dialog);
MessageButton showMessageBox(const MessageBoxSpec &box);

} // namespace platform
