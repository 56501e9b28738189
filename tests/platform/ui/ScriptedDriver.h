#pragma once

#include "platform/ui/ModalDriver.h"

#include <QDialog>
#include <QList>
#include <QMap>
#include <QString>

#include <functional>

// A modal driver for tests: each dialog is handed, by object name, to the script given for it,
// which acts on its controls and returns the modal result; message boxes are recorded and
// answered with `answer`. Installed for the driver's lifetime.
class ScriptedDriver : public platform::ModalDriver {
public:
    using Script = std::function<int(QDialog &)>;

    QMap<QString, Script> scripts;
    QStringList dialogsSeen;
    QList<platform::MessageBoxSpec> boxes;
    platform::MessageButton answer = platform::MessageButton::Ok;

    ScriptedDriver() { platform::setModalDriver(this); }
    ~ScriptedDriver() override { platform::setModalDriver(nullptr); }

    int runDialog(QDialog &dialog) override {
        dialogsSeen.append(dialog.objectName());
        const auto it = scripts.constFind(dialog.objectName());
        if (it == scripts.constEnd())
            return QDialog::Rejected;
        return (*it)(dialog);
    }

    platform::MessageButton messageBox(const platform::MessageBoxSpec &box) override {
        boxes.append(box);
        return answer;
    }
};
