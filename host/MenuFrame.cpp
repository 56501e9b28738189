/*
 * Hosts a module from a shared library inside a Qt window. Starting opens the library, writes the
 * launch marker, passes the session texts and places the returned window in the client area; from
 * then on the event filter passes that area's size to the module. m_loaded guards both the size
 * calls and the unload, so stopping may be requested from the close event, the destructor and the
 * caller, yet unloads once per load.
 */
#include "MenuFrame.h"

#include "platform/core/Registry.h"

#include <QCloseEvent>
#include <QRandomGenerator>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>

namespace host {

namespace {
// Gives a view of the string's own buffer, not a copy: the pointer holds only while the string
// lives unchanged. The members of m_options meet that for the whole load call.
const char16_t *utf16(const QString &s) {
    return reinterpret_cast<const char16_t *>(s.utf16());
}
} // namespace

MenuFrame::MenuFrame(MenuOptions options, QWidget *parent)
    : QWidget(parent), m_options(std::move(options)) {
    setObjectName(QStringLiteral("MenuFrame"));
    setWindowTitle(
        QStringLiteral("Menú de la suite — %1")
            .arg(m_options.user.isEmpty() ? QStringLiteral("sin usuario") : m_options.user));
    createLayout();
    resize(820, 620);
}

MenuFrame::~MenuFrame() {
    // Stopping has to happen in this body: members are destroyed before the QWidget base deletes
    // its children, so otherwise the library would be closed while the module's window was still
    // embedded.
    stopModule();
}

void MenuFrame::createLayout() {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_client = new QWidget(this);
    m_client->setObjectName(QStringLiteral("ModuleArea"));
    m_clientLayout = new QVBoxLayout(m_client);
    m_clientLayout->setContentsMargins(0, 0, 0, 0);
    // Watching the client area rather than the frame gives the size left over once the status line
    // has taken its share.
    m_client->installEventFilter(this);
    layout->addWidget(m_client, 1);

    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("MenuStatus"));
    m_status->setContentsMargins(6, 3, 6, 3);
    m_status->setText(QStringLiteral("Usuario: %1     Protocolo: %2     Servidor: %3")
                          .arg(m_options.user, m_options.protocol, m_options.server));
    layout->addWidget(m_status);
}

void MenuFrame::writeLaunchMarker() {
    // The mark that this start came through the menu; the module consumes it at start-up. Its
    // content is not compared, only its presence, so a random value is as good as any.
    const quint64 a = QRandomGenerator::system()->generate64();
    const quint64 b = QRandomGenerator::system()->generate64();
    platform::Registry registry;
    // Each number is padded to 16 hexadecimal digits, so the text is always 32 long; 255 becomes
    // fourteen zeros and "ff".
    if (registry.openKey(QStringLiteral("CoSymUndoAsq"), true))
        registry.writeString(QStringLiteral("CusVerK"), QStringLiteral("%1%2")
                                                            .arg(a, 16, 16, QLatin1Char('0'))
                                                            .arg(b, 16, 16, QLatin1Char('0')));
}

bool MenuFrame::startModule() {
    if (!m_module.open(m_options.modulePath)) {
        m_error = m_module.errorString();
        return false;
    }
    // The marker must exist before loadW runs, because the module looks for it while starting. An
    // exception here ends the start without loading.
    try {
        writeLaunchMarker();
    } catch (const std::exception &e) {
        m_error = QStringLiteral("No se pudo escribir la marca de inicio: %1")
                      .arg(QString::fromUtf8(e.what()));
        return false;
    }
    const GnWindowHandle handle = m_module.loadW(
        0, utf16(m_options.protocol), utf16(m_options.loginParam), utf16(m_options.server),
        utf16(m_options.user), utf16(m_options.credential), utf16(m_options.companyRights),
        utf16(m_options.startFilter), utf16(m_options.clientVersionDate));
    // Set before the handle is tested, so a load that returned 0 is still paired with an unload in
    // stopModule.
    m_loaded = true;
    if (!handle) {
        m_error = QStringLiteral("El módulo no devolvió su ventana");
        return false;
    }
    embed(handle);
    // Resizes that came before the load were dropped by forwardSize, so the current size is sent
    // once by hand.
    forwardSize();
    return true;
}

void MenuFrame::embed(quintptr handle) {
    // A module built on the same Qt shares this process's widgets: take its window as a child.
    // Any other window id is wrapped as a foreign native window.
    if (QWidget *w = QWidget::find(static_cast<WId>(handle))) {
        m_moduleWidget = w;
        // Clearing the window type bits turns a top-level window into a plain child. Changing the
        // parent also hides the widget, hence the show below.
        w->setParent(m_client, w->windowFlags() & ~Qt::WindowType_Mask);
        m_clientLayout->addWidget(w);
        w->show();
        return;
    }
    m_foreignWindow = QWindow::fromWinId(static_cast<WId>(handle));
    if (!m_foreignWindow)
        return;
    QWidget *container = QWidget::createWindowContainer(m_foreignWindow, m_client);
    m_moduleWidget = container;
    m_clientLayout->addWidget(container);
}

void MenuFrame::forwardSize() {
    // Height goes first, as the export expects.
    if (m_loaded && m_module.cambiarTamano)
        m_module.cambiarTamano(m_client->height(), m_client->width());
}

bool MenuFrame::eventFilter(QObject *watched, QEvent *event) {
    if (watched == m_client && event->type() == QEvent::Resize)
        forwardSize();
    return QWidget::eventFilter(watched, event);
}

void MenuFrame::stopModule() {
    if (m_loaded) {
        // Cleared before the unload, so a resize during the teardown no longer calls into the
        // module.
        m_loaded = false;
        // The module frees its own window; take it out of the layout first.
        if (m_moduleWidget)
            m_clientLayout->removeWidget(m_moduleWidget);
        m_module.unload();
    }
    // Comes after the unload, since closing clears the function pointers that the unload is called
    // through.
    m_module.close();
}

void MenuFrame::closeEvent(QCloseEvent *event) {
    stopModule();
    event->accept();
}

} // namespace host
