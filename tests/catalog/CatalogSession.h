#pragma once

#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"

#include "catalog/TDtmGnZelto.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"

#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

/// A gnzelto-server on a fresh demo database of one engine, and the catalog's data module logged
/// in to it as ADMIN of company 1, with helpers that add endpoints and items as the editors do.
class CatalogSession {
public:
    using Variant = platform::Variant;

    /// False when the engine is not installed (PostgreSQL).
    bool start(const QString &engine) {
        const QString db = ServerProcess::initFreshDatabase(
            engine, m_dir.filePath(engine + QStringLiteral(".db")));
        if (db.isEmpty())
            return false;
        if (!server.start(db))
            qFatal("gnzelto-server did not start: %s", qPrintable(server.log()));
        if (testsupport::openAndLogIn(conn, server.url(),
                                      m_dir.filePath(QStringLiteral("registry.ini"))) != 0)
            qFatal("login refused");
        dm = std::make_unique<catalog::TDtmGnZelto>();
        dm->SetRemoteServer(&conn);
        dm->SetUsuario(QStringLiteral("ADMIN"));
        dm->SetEmpresa(1);
        dm->OpenDataQuerys();
        return true;
    }

    static void set(remote::SClientDataSet *ds, const char *name, const Variant &v) {
        ds->FieldByName(QString::fromLatin1(name)).SetValue(v);
    }

    /// A new endpoint of `group`, left in insert mode for more columns; Post() it.
    remote::SClientDataSet *endpoint(int group, int code, const char *name, const QString &url,
                                     const char *resource, const char *auth, const char *format) {
        dm->LocalizeDataGroupApis(group);
        dm->InitializeEndpointData();
        remote::SClientDataSet *ep = dm->SClntGnZelto;
        set(ep, "COD_ENDP", Variant(code));
        set(ep, "NMB_ENDP", Variant(name));
        set(ep, "URL_ENDP", Variant(url));
        set(ep, "RES_ENDP", Variant(resource));
        set(ep, "DES_ENDP", Variant(name));
        set(ep, "AUT_ENDP", Variant(auth));
        set(ep, "BDY_FRMT", Variant(format));
        return ep;
    }

    /// Opens the headers and elements of endpoint `code` of `group`.
    void items(int group, int code) {
        dm->LocalizeDataGroupApis(group);
        dm->LocalizeEndpointApis(code);
        dm->OpenInfoDataElementsFromDataBase();
        dm->OpenInfoDataHeadersFromDataBase();
    }

    /// Posts an item into `ds` (headers or elements of the endpoint opened by items()); a value
    /// from endpoint `source`'s result item `sourceItem` when `source` is given. Its SEC_ITEM.
    static std::int16_t item(remote::SClientDataSet *ds, const char *name, const char *type,
                             const Variant &value, const Variant &parent = Variant::null(),
                             const Variant &source = Variant::null(),
                             const char *sourceItem = nullptr) {
        ds->Append();
        set(ds, "NMB_ITEM", Variant(name));
        set(ds, "TYP_DATA", Variant(type));
        set(ds, "VAL_ITEM", value);
        set(ds, "SEC_ITCT", parent);
        if (!source.isNull()) {
            set(ds, "USE_ENDP", Variant("S"));
            set(ds, "END_CODE", source);
            set(ds, "VAL_ENDP", Variant(sourceItem));
        } else if (value.isNull()) {
            set(ds, "USE_ENDP", Variant::null());
        }
        ds->Post();
        return static_cast<std::int16_t>(ds->FieldByName(QStringLiteral("SEC_ITEM")).AsInteger());
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir; // first: outlives the server that writes into it

public:
    ServerProcess server;
    remote::SDCOMConnection conn;
    std::unique_ptr<catalog::TDtmGnZelto> dm;
};
