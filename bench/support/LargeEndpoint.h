#pragma once

#include "catalog/TDtmGnZelto.h"
#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"

#include "platform/core/Variant.h"
#include "platform/db/Field.h"

#include <QByteArray>
#include <QRandomGenerator>

#include <vector>

namespace bench {

inline void setField(remote::SClientDataSet *ds, const char *name, const platform::Variant &v) {
    ds->FieldByName(QString::fromLatin1(name)).SetValue(v);
}

/// 2,000 elements of endpoint 3: 200 arrays by depth (60, 50, 40, 25, 15, 10), each below an
/// array of the depth above, and 1,800 scalars spread over the top level and the arrays. One
/// apply, so it is one transaction.
inline void fillLargeEndpoint(catalog::TDtmGnZelto &dm) {
    QRandomGenerator rng(20261222);
    remote::SClientDataSet *el = dm.SClntGnDeapiElements;
    el->SetAutoApply(false);
    int next = 0;
    std::vector<std::vector<int>> arrays(6);
    const auto add = [&](const char *type, int parent) {
        el->Append();
        setField(el, "SEC_ITEM", platform::Variant(std::int16_t(next)));
        setField(el, "NMB_ITEM", platform::Variant(QStringLiteral("campo_%1").arg(next)));
        setField(el, "TYP_DATA", platform::Variant(type));
        setField(el, "SEC_ITCT",
                 parent < 0 ? platform::Variant::null() : platform::Variant(std::int16_t(parent)));
        if (QByteArray(type) == "A") {
            setField(el, "USE_ENDP", platform::Variant::null());
        } else if (rng.bounded(5) == 0) {
            setField(el, "USE_ENDP", platform::Variant("S"));
            setField(el, "END_CODE", platform::Variant(std::int16_t(1 + rng.bounded(2))));
        } else {
            setField(el, "USE_ENDP", platform::Variant("N"));
            setField(el, "VAL_ITEM",
                     platform::Variant(QStringLiteral("valor \"%1\"").arg(rng.bounded(100000))));
        }
        el->Post();
        return next++;
    };
    const int perDepth[] = {60, 50, 40, 25, 15, 10};
    for (int depth = 0; depth < 6; ++depth)
        for (int i = 0; i < perDepth[depth]; ++i) {
            const int parent =
                depth == 0 ? -1 : arrays[depth - 1][rng.bounded(int(arrays[depth - 1].size()))];
            arrays[depth].push_back(add("A", parent));
        }
    std::vector<int> all;
    for (const auto &a : arrays)
        all.insert(all.end(), a.begin(), a.end());
    while (next < 2000)
        add("S", rng.bounded(10) == 0 ? -1 : all[rng.bounded(int(all.size()))]);
    if (el->ApplyUpdates(-1) != 0)
        qFatal("the elements were not stored");
    el->SetAutoApply(true);
}

/// The data module for ADMIN on company 1 over `conn`, positioned on endpoint 3 of group 20 with
/// the large structure of `fillLargeEndpoint` stored and its headers and elements opened.
inline void openOnLargeEndpoint(catalog::TDtmGnZelto &dm, remote::SDCOMConnection &conn) {
    dm.SetRemoteServer(&conn);
    dm.SetUsuario(QStringLiteral("ADMIN"));
    dm.SetEmpresa(1);
    dm.OpenDataQuerys();
    dm.LocalizeDataGroupApis(20);
    dm.LocalizeEndpointApis(3);
    dm.OpenInfoDataElementsFromDataBase();
    fillLargeEndpoint(dm);
    dm.OpenInfoDataHeadersFromDataBase();
    dm.OpenInfoDataElementsFromDataBase();
}

} // namespace bench
