/*
 * Keeps the process-wide application object, which owns adopted objects and is the last stop for
 * exceptions. `guard` runs a function and passes whatever it throws to `handleException`, which
 * calls the installed handler or else shows a message box. The static pointer behind `current` is
 * set by the constructor and read through `instance`.
 */
#include "Application.h"

#include "ModalDriver.h"
#include "platform/core/Exception.h"

#include <QCoreApplication>
#include <QWidget>

#include <cstdio>

namespace platform {

namespace {
Application *&current() {
    static Application *app = nullptr;
    return app;
}
} // namespace

Application::Application(QObject *parent) : QObject(parent) {
    setObjectName(QStringLiteral("Application"));
    current() = this;
}

// Deletes in reverse order of adoption. An object already destroyed elsewhere, perhaps by its
// parent earlier in this loop, has left a null `QPointer`, and deleting null does nothing. The
// static pointer is cleared last, so these destructors can still reach `instance()`, and only if
// no later `Application` has replaced it.
Application::~Application() {
    for (auto it = m_owned.rbegin(); it != m_owned.rend(); ++it)
        delete it->data();
    if (current() == this)
        current() = nullptr;
}

Application *Application::instance() {
    return current();
}

void Application::handleException(const std::exception &e) noexcept {
    // `Abort` ends an operation silently: neither the handler nor the message box sees it.
    if (dynamic_cast<const Abort *>(&e))
        return;
    try {
        if (m_onException)
            m_onException(e);
        else
            showException(e);
    } catch (...) {
        // The handler itself failed: the last resort must not throw back into a C export or Qt.
        std::fprintf(stderr, "%s\n", e.what());
    }
}

void Application::guard(const std::function<void()> &fn) noexcept {
    try {
        fn();
    } catch (const std::exception &e) {
        handleException(e);
    } catch (...) {
        // Something thrown that is not a `std::exception` has no text, so a general one stands in
        // for it.
        handleException(Exception(QStringLiteral("Unknown error")));
    }
}

void Application::showException(const std::exception &e) {
    // The test compares character codes: "Failed" ends in 'd' (0x64), above '.' (0x2E), and
    // becomes "Failed."; "Done!" ends in '!' (0x21) and stays as it is.
    QString text = exceptionMessage(e);
    // As the toolkit does: a message that does not end in punctuation gets a full stop.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    MessageBoxSpec box;
    box.text = text;
    box.caption = m_title;
    box.icon = MessageIcon::Error;
    box.buttons = {MessageButton::Ok};
    showMessageBox(box);
}

void Application::showHint(const QString &hint) {
    if (m_onHint)
        m_onHint(hint);
}

void Application::adopt(QObject *object) {
    m_owned.emplace_back(object);
}

void Application::adopt(QWidget *widget) {
    m_owned.emplace_back(widget);
}

// Lists the adopted objects that are still alive, in order of adoption.
QList<QObject *> Application::components() const {
    QList<QObject *> out;
    for (const QPointer<QObject> &object : m_owned)
        if (object)
            out.append(object.data());
    return out;
}

// The flag is set even without a Qt application. The quit is queued, so the current event handler
// finishes first and the event loop ends when it reaches the call.
void Application::terminate() {
    m_terminated = true;
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

} // namespace platform
