#pragma once

#include "platform/core/Exception.h"
#include "platform/db/DataProvider.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/rpc/RpcError.h"
#include "selection/QbeDialog.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

// A provider that records every command text it is asked to run and can refuse it the way the
// database does (or with a general error).
class RecordingProvider : public platform::DataProvider {
public:
    platform::DataPacket packet;
    QStringList commands;
    QString failure;
    int failureKind = 0; // 0 database, 1 the server's reply, 2 general, 3 silent abort

    platform::DataPacket getRecords(const QString &commandText, const platform::Params &) override {
        commands.append(commandText);
        if (!failure.isEmpty()) {
            if (failureKind == 0)
                throw platform::DatabaseError(failure);
            if (failureKind == 1)
                throw platform::RpcError(platform::RpcError::Kind::Remote, failure, -32000);
            if (failureKind == 3)
                throw platform::Abort();
            throw platform::Exception(failure);
        }
        return packet;
    }
    platform::ApplyResult applyUpdates(const QString &, const platform::Params &,
                                       const QList<platform::DeltaChange> &, int) override {
        return {};
    }
    int execute(const QString &, const platform::Params &) override { return 0; }
};

// What the button handed to the dialog on one call.
struct QbeCall {
    bool boBiEmple = false;
    bool boNmContr = false;
    bool permiteFiltro = false;
    QString stTabla;
    QList<selection::TArCampos> campos;
    int cantCampos = -1;
    bool clausWhere = false;
    bool restringir = false;
    bool pregTodo = false;
    QString formatoFecha;
    QWidget *owner = nullptr;
};

// The query-by-example dialog as tests script it: each call is recorded, `script` may change
// the in/out arguments and returns whether the user accepted.
class FakeQbeDialog : public QObject, public selection::QbeDialog {
public:
    struct Script {
        QList<QbeCall> calls;
        QList<QPointer<QObject>> dialogs;
        QString sql;
        bool accept = true;
        std::function<void(QString &, bool &, bool &, selection::QbeFilterValues &, QString &,
                           QList<selection::TArCampos> &)>
            change;
    };

    FakeQbeDialog(QWidget *owner, Script &script) : QObject(owner), m_script(script) {
        m_owner = owner;
    }

    bool FboGn_LlamarQBE(bool boBiEmple, bool boNmContr, bool permiteFiltro, QString &stTabla,
                         bool &contr, bool &emple, selection::QbeFilterValues &filtros,
                         QString &letters, QList<selection::TArCampos> &campos, int cantCampos,
                         bool clausWhere, QString &sql, bool restringir, bool pregTodo,
                         const QString &formatoFecha) override {
        m_script.calls.append({boBiEmple, boNmContr, permiteFiltro, stTabla, campos, cantCampos,
                               clausWhere, restringir, pregTodo, formatoFecha, m_owner});
        if (m_script.change)
            m_script.change(stTabla, contr, emple, filtros, letters, campos);
        sql += m_script.sql;
        return m_script.accept;
    }

    // Installs a factory that makes fake dialogs for `script` while the object lives.
    class Installed {
    public:
        explicit Installed(Script &script) {
            selection::QbeDialog::setFactory([&script](QWidget *owner) {
                auto dialog = std::make_unique<FakeQbeDialog>(owner, script);
                script.dialogs.append(QPointer<QObject>(dialog.get()));
                return dialog;
            });
        }
        ~Installed() { selection::QbeDialog::setFactory({}); }
    };

private:
    Script &m_script;
    QWidget *m_owner = nullptr;
};
