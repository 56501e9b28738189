#pragma once

#include "tests/module/ModuleLibrary.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/HostedModalDriver.h"

#include <QAction>
#include <QLatin1Char>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <QStringList>
#include <QTreeWidget>
#include <QVariant>
#include <QWidget>

#include <map>
#include <memory>

/// Window-tree look-ups the explorer's tests share. The node record is the tree's data at this
/// role (the explorer's CatalogTree::RecordRole), a map of the record's fields.
namespace explorertest {

constexpr int kRecordRole = Qt::UserRole + 1;

inline QTreeWidgetItem *groupNode(const QTreeWidget *tree, int code) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *g = tree->topLevelItem(i);
        if (g->data(0, kRecordRole).toMap().value(QStringLiteral("CodGrup")).toInt() == code)
            return g;
    }
    return nullptr;
}

inline QTreeWidgetItem *endpointNode(const QTreeWidgetItem *group, int code) {
    for (int i = 0; group && i < group->childCount(); ++i)
        if (group->child(i)
                ->data(0, kRecordRole)
                .toMap()
                .value(QStringLiteral("CodEndp"))
                .toInt() == code)
            return group->child(i);
    return nullptr;
}

inline QStringList childCaptions(const QTreeWidgetItem *node) {
    QStringList out;
    for (int i = 0; node && i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

/// The named child of `parent`; the test program stops when there is none.
template <typename T> T *child(QObject &parent, const char *name) {
    T *w = parent.findChild<T *>(QString::fromLatin1(name));
    if (!w)
        qFatal("no %s", name);
    return w;
}

} // namespace explorertest

/// What the tests of the explorer loaded as the menu loads it share: the real module, one
/// gnzelto-server per engine started once on a fresh demo database, the hosted message-box
/// driver, and the explorer's window, tree and actions found by name. ADMIN logs in with the
/// company rights "1C".
class HostedExplorerTest : public QObject {
protected:
    ModuleLibrary m_lib;
    QTemporaryDir m_dir;
    std::map<QString, std::unique_ptr<ServerProcess>> m_servers;
    std::map<QString, QString> m_databases;
    std::unique_ptr<testsupport::HostedModalDriver> m_driver;
    GnWindowHandle m_handle = 0;

    /// The test's own rows or changes on a fresh database, before its server starts.
    virtual void prepareDatabase(const QString &address) { Q_UNUSED(address); }

    /// The engine's server, started once on a fresh demo database named after `fileStem`; null
    /// when the engine is missing here.
    ServerProcess *serverFor(const QString &engine, const QString &fileStem) {
        if (auto it = m_servers.find(engine); it != m_servers.end())
            return it->second.get();
        const QString db = ServerProcess::initFreshDatabase(
            engine, m_dir.filePath(QStringLiteral("%1-%2.db").arg(fileStem, engine)));
        if (db.isEmpty())
            return nullptr;
        prepareDatabase(db);
        auto process = std::make_unique<ServerProcess>();
        if (!process->start(db))
            qFatal("gnzelto-server did not start: %s", qPrintable(process->log()));
        m_databases[engine] = db;
        return (m_servers[engine] = std::move(process)).get();
    }

    /// Loads the module on `server` as the menu does and returns its tree. With
    /// `quietStartUp`, a message box during the start-up stops the test program.
    QTreeWidget *loadOn(ServerProcess &server, bool quietStartUp) {
        m_driver = std::make_unique<testsupport::HostedModalDriver>();
        const QString url = server.url();
        const QString credential = QString::fromLatin1(ServerProcess::credential());
        m_handle = m_lib.loadW(0, u"DCOM", u"", reinterpret_cast<const char16_t *>(url.utf16()),
                               u"ADMIN", reinterpret_cast<const char16_t *>(credential.utf16()),
                               u"1C", u"", u"1.0;2026-12-24");
        if (!m_handle)
            qFatal("the module returned no window");
        if (quietStartUp && !m_driver->texts().isEmpty())
            qFatal("start-up messages: %s", qPrintable(m_driver->texts().join(QLatin1Char('|'))));
        return form()->findChild<QTreeWidget *>(QStringLiteral("VirtualStringTree"));
    }

    void unload() {
        if (m_handle)
            m_lib.unload();
        m_handle = 0;
        m_driver.reset();
    }

    QWidget *form() const { return QWidget::find(m_handle); }

    QAction *action(const char *name) const {
        QAction *a = form()->findChild<QAction *>(QString::fromLatin1(name));
        if (!a)
            qFatal("no action %s", name);
        return a;
    }
};
