#pragma once

// Shared details of the catalog's three editor dialogs; not an interface of other folders.

#include "TDtmGnZelto.h"

#include "platform/db/DataSet.h"
#include "platform/ui/Application.h"
#include "selection/TKPField.h"

#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStyle>

namespace catalog::editors {

/// Tahoma 8 pt, or the default sans where Tahoma is not installed.
inline QFont formFont() {
    const QString tahoma = QStringLiteral("Tahoma");
    QFont font = QFontDatabase::families().contains(tahoma, Qt::CaseInsensitive)
                     ? QFont(tahoma)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

/// A fixed dialog of the given client size with the form font.
inline void setUpDialog(QDialog &dialog, const char *name, const QString &caption, int width,
                        int height) {
    dialog.setObjectName(QString::fromLatin1(name));
    dialog.setWindowTitle(caption);
    dialog.setFont(formFont());
    dialog.setFixedSize(width, height);
    dialog.setModal(true);
}

/// Centres the dialog on the screen it opens on.
inline void centreOnScreen(QDialog &dialog) {
    const QScreen *screen = dialog.screen() ? dialog.screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    dialog.setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, dialog.size(),
                                           screen->availableGeometry()));
}

inline QLabel *label(QWidget *parent, const char *name, const QString &text, int x, int y) {
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(x, y);
    l->adjustSize();
    return l;
}

/// The busy cursor while a handler waits for the server.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

inline bool isEditing(const platform::DataSet &ds) {
    return ds.State() == platform::DataSetState::Edit ||
           ds.State() == platform::DataSetState::Insert;
}

/// Posts a row; when the server refuses it, the row is put back into edit mode with what was
/// typed (the change stays in the log) before the error goes on, so the user can correct it
/// and approve again.
inline void postKeepingRow(platform::DataSet &ds) {
    const BusyCursor busy;
    try {
        ds.Post();
    } catch (...) {
        if (ds.Active() && ds.State() == platform::DataSetState::Browse && ds.ChangeCount() > 0) {
            try {
                ds.Edit();
            } catch (...) {
            }
        }
        throw;
    }
}

/// Drops what the server has not taken (a refused row waiting in the change log, an unposted
/// edit) when a dialog closes.
inline void discardUnapplied(platform::DataSet &ds) {
    if (ds.Active() && (isEditing(ds) || ds.ChangeCount() > 0))
        ds.CancelUpdates();
}

/// The company in force (the application object's), else the data module's.
inline int companyCode(const TDtmGnZelto &dm) {
    const platform::Application *app = platform::Application::instance();
    return app ? app->tag() : dm.Empresa();
}

/// A lookup button of an editor: caption " Lista de Valores ", the explorer's connection.
inline selection::TKPField *lookup(QWidget *parent, const char *name, platform::DataSet *dataSet,
                                   remote::DCOMConnection *server, const QStringList &variables,
                                   const QStringList &destino, const QStringList &titulos) {
    auto *l = new selection::TKPField(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->SetTitulo(QStringLiteral(" Lista de Valores "));
    l->SetServidor(server);
    l->SetDataSet(dataSet);
    l->SetVariables(variables);
    l->SetDestino(destino);
    l->SetTitulos(titulos);
    return l;
}

} // namespace catalog::editors
