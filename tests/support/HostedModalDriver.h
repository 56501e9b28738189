#pragma once

#include "platform/ui/ModalDriver.h"

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QPlainTextEdit>
#include <QString>
#include <QVariant>

#include <functional>

namespace testsupport {

// The modal driver of a test that loads the module as a library, as a host does: installed on
// the application object, so that the module's own copy of the seam uses it. Dialogs go to the
// script named after them (rejected without one); message boxes are recorded and answered. The
// suite's error window ("FrmWlxError", the error display of the process forms) is recorded as a
// box too, with its message, the window's caption and the error icon, unless a script takes it.
class HostedModalDriver : public platform::ModalDriver {
public:
    using Script = std::function<int(QDialog &)>;

    QMap<QString, Script> scripts;
    QStringList dialogsSeen;
    QList<platform::MessageBoxSpec> boxes;
    platform::MessageButton answer = platform::MessageButton::Ok;

    HostedModalDriver() {
        QCoreApplication::instance()->setProperty(platform::kHostModalDriverProperty,
                                                  QVariant::fromValue(quintptr(this)));
    }
    ~HostedModalDriver() override {
        if (QCoreApplication *app = QCoreApplication::instance())
            app->setProperty(platform::kHostModalDriverProperty, QVariant());
    }

    int runDialog(QDialog &dialog) override {
        dialogsSeen.append(dialog.objectName());
        const auto it = scripts.constFind(dialog.objectName());
        if (it == scripts.constEnd() && dialog.objectName() == QLatin1String("FrmWlxError")) {
            const auto *text = dialog.findChild<QPlainTextEdit *>(QStringLiteral("MemMensaje"));
            boxes.append({text ? text->toPlainText() : QString(), dialog.windowTitle(),
                          platform::MessageIcon::Error});
            return int(QDialog::Rejected);
        }
        return it == scripts.constEnd() ? int(QDialog::Rejected) : (*it)(dialog);
    }

    platform::MessageButton messageBox(const platform::MessageBoxSpec &box) override {
        boxes.append(box);
        return answer;
    }

    QStringList texts() const {
        QStringList out;
        for (const platform::MessageBoxSpec &b : boxes)
            out << b.text;
        return out;
    }
};

} // namespace testsupport
