#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <exception>
#include <functional>
#include <vector>

class QWidget;

namespace platform {

/// The module's application object: owner of its data modules and forms, holder of the company in
/// force (`tag`), the title, the help file, and the application-wide exception and hint handlers.
/// One exists per loaded module; it is not the process's QApplication, which belongs to the host.
class Application : public QObject {
    Q_OBJECT
    Q_PROPERTY(int Tag READ tag WRITE setTag)
    Q_PROPERTY(QString Title READ title WRITE setTitle)
    Q_PROPERTY(QString HelpFile READ helpFile WRITE setHelpFile)
    Q_PROPERTY(bool Terminated READ terminated)

public:
    using ExceptionHandler = std::function<void(const std::exception &)>;
    using HintHandler = std::function<void(const QString &)>;

    explicit Application(QObject *parent = nullptr);
    ~Application() override;

    /// The application object of the running module, or null outside a load.
    static Application *instance();

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }
    QString title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }
    QString helpFile() const { return m_helpFile; }
    void setHelpFile(const QString &file) { m_helpFile = file; }

    void setExceptionHandler(ExceptionHandler handler) { m_onException = std::move(handler); }
    void setHintHandler(HintHandler handler) { m_onHint = std::move(handler); }

    /// Hands an error to the installed handler, or shows it in a message box when there is none.
    /// A silent abort shows nothing. Never throws.
    void handleException(const std::exception &e) noexcept;
    /// Runs `fn`, handing anything it throws to handleException: the guard around every handler
    /// that Qt's event loop calls, so no exception crosses it.
    void guard(const std::function<void()> &fn) noexcept;
    /// The default display of an error: a message box with the title as caption.
    void showException(const std::exception &e);
    void showHint(const QString &hint);

    /// Takes ownership of a form or data module; owned objects are freed in reverse order when
    /// the application object is destroyed.
    void adopt(QObject *object);
    void adopt(QWidget *widget);
    /// The forms and data modules it owns, in the order they were adopted.
    QList<QObject *> components() const;

    /// A quit request to the event loop that runs the module's windows.
    void terminate();
    bool terminated() const { return m_terminated; }

signals:
    void modalBegin();
    void modalEnd();

private:
    int m_tag = 0;
    QString m_title;
    QString m_helpFile;
    ExceptionHandler m_onException;
    HintHandler m_onHint;
    std::vector<QPointer<QObject>> m_owned;
    bool m_terminated = false;
};

} // namespace platform
