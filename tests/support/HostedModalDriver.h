#pragma once

#include "platform/ui/ModalDriver.h"

#include <QCoreApplication>
#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

#include <functional>

namespace testsupport {

// The modal driver of a test that loads the module as a library, as a host does: installed on
// the application object, so that the module's own copy of the seam uses it. Dialogs go to the
// script named after them (rejected without one); message boxes are recorded and answered.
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
