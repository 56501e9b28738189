#pragma once

#include "MenuOptions.h"
#include "ModuleLoader.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;
class QWindow;

namespace host {

/// The menu's frame: loads the module, embeds the window it returns in its client area, tells it
/// every resize and unloads it when the frame closes.
class MenuFrame : public QWidget {
    Q_OBJECT

public:
    explicit MenuFrame(MenuOptions options, QWidget *parent = nullptr);
    ~MenuFrame() override;

    /// Loads the module and embeds its window; false (with errorString()) when it cannot.
    bool startModule();
    QString errorString() const { return m_error; }
    /// The module's window as embedded, or null.
    QWidget *moduleWindow() const { return m_moduleWidget; }
    /// Unloads the module (once) and closes its library.
    void stopModule();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createLayout();
    void writeLaunchMarker();
    void embed(quintptr handle);
    void forwardSize();

    MenuOptions m_options;
    ModuleLoader m_module;
    QWidget *m_client = nullptr;
    QVBoxLayout *m_clientLayout = nullptr;
    QLabel *m_status = nullptr;
    QPointer<QWidget> m_moduleWidget;
    QPointer<QWindow> m_foreignWindow;
    bool m_loaded = false;
    QString m_error;
};

} // namespace host
