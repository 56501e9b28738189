/*
 * Runs dialogs and message boxes through a replaceable driver. runModal and showMessageBox open a
 * ModalScope, ask modalDriver for the driver in force and pass the call on, so the application
 * object signals the start and end of the modal state whichever driver answers. The driver is
 * looked up anew on each call: the one set by setModalDriver first, then one published as a
 * property of the QCoreApplication, then the built-in one that shows real widgets.
 */
#include "ModalDriver.h"

#include "Application.h"

#include <QCoreApplication>
#include <QDialog>
#include <QVariant>
#include <QMessageBox>

namespace platform {

namespace {

QMessageBox::StandardButton toQt(MessageButton b) {
    switch (b) {
    case MessageButton::Ok:
        return QMessageBox::Ok;
    case MessageButton::Cancel:
        return QMessageBox::Cancel;
    case MessageButton::Yes:
        return QMessageBox::Yes;
    case MessageButton::No:
        return QMessageBox::No;
    case MessageButton::Abort:
        return QMessageBox::Abort;
    case MessageButton::Retry:
        return QMessageBox::Retry;
    case MessageButton::Ignore:
        return QMessageBox::Ignore;
    }
    return QMessageBox::Ok;
}

class WidgetDriver final : public ModalDriver {
public:
    int runDialog(QDialog &dialog) override { return dialog.exec(); }

    MessageButton messageBox(const MessageBoxSpec &spec) override {
        QMessageBox box;
        box.setObjectName(QStringLiteral("MessageBox"));
        box.setText(spec.text);
        box.setWindowTitle(spec.caption);
        switch (spec.icon) {
        case MessageIcon::None:
            break;
        case MessageIcon::Information:
            box.setIcon(QMessageBox::Information);
            break;
        case MessageIcon::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageIcon::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageIcon::Question:
            box.setIcon(QMessageBox::Question);
            break;
        }
        QMessageBox::StandardButtons buttons;
        for (MessageButton b : spec.buttons)
            buttons |= toQt(b);
        box.setStandardButtons(buttons ? buttons : QMessageBox::Ok);
        const int chosen = box.exec();
        for (MessageButton b : spec.buttons) {
            if (toQt(b) == chosen)
                return b;
        }
        // Reached when the result is none of the requested buttons; with an empty list only Ok was
        // shown, so Ok is the answer.
        return spec.buttons.isEmpty() ? MessageButton::Ok : spec.buttons.last();
    }
};

WidgetDriver &productDriver() {
    static WidgetDriver driver;
    return driver;
}

// Returns a reference to the pointer itself, so setModalDriver can assign through it.
ModalDriver *&installed() {
    static ModalDriver *driver = nullptr;
    return driver;
}

// Pairs modalBegin with modalEnd: the destructor runs on a normal return and on an exception
// alike. The application object is fetched again at the end, so no pointer is held while the
// dialog is open.
class ModalScope {
public:
    ModalScope() {
        if (Application *app = Application::instance())
            emit app->modalBegin();
    }
    ~ModalScope() {
        if (Application *app = Application::instance())
            emit app->modalEnd();
    }
};

} // namespace

ModalDriver::~ModalDriver() = default;

ModalDriver &modalDriver() {
    if (ModalDriver *d = installed())
        return *d;
    // A host (or an end-to-end test) that loads the module as a library reaches the module's
    // own copy of this seam through the application object.
    if (QCoreApplication *app = QCoreApplication::instance()) {
        const QVariant hosted = app->property(kHostModalDriverProperty);
        // The property carries the address of a ModalDriver as a quintptr; zero falls through to
        // the built-in driver.
        if (hosted.isValid())
            if (auto *d = reinterpret_cast<ModalDriver *>(hosted.value<quintptr>()))
                return *d;
    }
    return productDriver();
}

// Only the pointer is kept: the driver must outlive its use, and null brings back the other two
// sources.
void setModalDriver(ModalDriver *driver) {
    installed() = driver;
}

int runModal(QDialog &dialog) {
    ModalScope scope;
    return modalDriver().runDialog(dialog);
}

MessageButton showMessageBox(const MessageBoxSpec &box) {
    ModalScope scope;
    return modalDriver().messageBox(box);
}

} // namespace platform
