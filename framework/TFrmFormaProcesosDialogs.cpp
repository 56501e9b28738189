// The process form's error display, help button, about box, feature-flag menu, task
// administrator and linked-library menu.
#include "framework/TFrmFormaProcesos.h"

#include "controls/TDlgBanderix.h"
#include "controls/TFrmGnAcerc.h"
#include "framework/ErrorDisplay.h"
#include "framework/ModuleHelp.h"
#include "framework/ProcessConnection.h"
#include "framework/ProcessValues.h"
#include "framework/ScreenCursor.h"
#include "framework/TDlgDependInfo.h"
#include "module/SessionValues.h"
#include "notes/TKNotas.h"
#include "platform/core/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalDriver.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScopeGuard>

#include <new>

namespace framework {

namespace {

/// The error library of a form, loaded on first use and kept while the form lives.
class ErrorLibrary : public QObject {
public:
    explicit ErrorLibrary(QObject *parent) : QObject(parent) {
        setObjectName(QStringLiteral("WlxErrorLibrary"));
    }
    ErrorDisplay display;
};

/// A click (left button released inside) on the product image. A filter of its own: the form's
/// filter sees the image's events twice (as the application's filter and as the image's), so its
/// click signal fires twice per click.
class ClickFilter : public QObject {
public:
    ClickFilter(QObject *parent, std::function<void()> onClick)
        : QObject(parent), m_onClick(std::move(onClick)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto *mouse = static_cast<QMouseEvent *>(event);
            auto *w = qobject_cast<QWidget *>(watched);
            if (mouse->button() == Qt::LeftButton && w &&
                w->rect().contains(mouse->position().toPoint()))
                m_onClick();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_onClick;
};

QString processTitle(const notes::TKNotas *notes) {
    return notes ? notes->TituloForma() : QString();
}

} // namespace

void TFrmFormaProcesos::ConectarDialogos() {
    connect(BitBtnAyuda, &QPushButton::clicked, this,
            [this] { guarded([this] { BitBtnAyudaClick(); }); });
    ImgTandoR->installEventFilter(
        new ClickFilter(ImgTandoR, [this] { guarded([this] { ImgTandoRClick(); }); }));
    connect(MnuIGnBandx, &QAction::triggered, this,
            [this] { guarded([this] { MnuIGnBandxClick(); }); });
    if (auto *dependInfo = findChild<QAction *>(QStringLiteral("MnuParametrosDependInfo")))
        connect(dependInfo, &QAction::triggered, this,
                [this] { guarded([this] { MnuParametrosDependInfoClick(); }); });
}

void TFrmFormaProcesos::InstallAppException() {
    platform::Application *app = platform::Application::instance();
    if (!app)
        return;
    app->setExceptionHandler([this, app](const std::exception &e) {
        try {
            AppException(&e);
        } catch (const platform::OutOfMemory &) {
            throw; // raised again, never displayed
        } catch (const std::bad_alloc &) {
            throw;
        } catch (const std::exception &failure) {
            // The library could not be loaded: its failure is shown instead of the error.
            app->showException(failure);
        }
    });
}

void TFrmFormaProcesos::AppException(const std::exception *E) {
    auto *library =
        findChild<ErrorLibrary *>(QStringLiteral("WlxErrorLibrary"), Qt::FindDirectChildrenOnly);
    if (!library)
        library = new ErrorLibrary(this);
    const auto loaded = qScopeGuard(
        [this, library] { gHWlxError = library->display.libraryLoaded() ? library : nullptr; });
    library->display.show(this, processTitle(NotasTandor), E);
}

void TFrmFormaProcesos::BitBtnAyudaClick() {
    ModuleHelp::show(processValues().gStNombProg);
}

void TFrmFormaProcesos::ImgTandoRClick() {
    const auto cursor = qScopeGuard([] { resetScreenCursor(); });
    const gnmodule::SessionValues &session = gnmodule::sessionValues();
    controls::TFrmGnAcerc about(this);
    about.PGn_Acercade(processTitle(NotasTandor), processValues().gStNombProg,
                       session.gStClientDate, session.gStClientVersion, gStSvrDate, gStSvrVersion);
    platform::runModal(about);
}

void TFrmFormaProcesos::MnuIGnBandxClick() {
    const std::optional<QStringList> &codes = processValues().gLsVariablesBandx;
    if (!codes || codes->isEmpty())
        return;
    controls::TDlgBanderix flags(this, DCOMCnction, *codes);
    platform::runModal(flags);
}

void TFrmFormaProcesos::MostrarAdmonTareas() {
    QWidget *window = gHAdmonTareas ? QWidget::find(static_cast<WId>(gHAdmonTareas)) : nullptr;
    if (!window)
        return;
    window->showNormal();
    window->raise();
    window->activateWindow();
    window->setFocus();
}

void TFrmFormaProcesos::MnuParametrosDependInfoClick() {
    TDlgDependInfo libraries(this);
    platform::runModal(libraries);
}

} // namespace framework
