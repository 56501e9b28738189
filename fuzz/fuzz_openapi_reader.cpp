// The OpenAPI reader of the catalog's import: any text is read into requests or refused with
// platform::Exception, never anything else; what it reads is a tree the catalog can hold
// (parents before their children, parents of kind A or X, known types, bounded depth).
#include "FuzzSupport.h"

#include "catalog/interop/OpenApiReader.h"

#include "platform/core/Exception.h"

#include <QByteArray>

#include <cstdint>
#include <string_view>

using fuzzsupport::violated;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    catalog::ImportedDocument doc;
    try {
        doc = catalog::OpenApiReader::read(QByteArray(input.data(), qsizetype(size)));
    } catch (const platform::Exception &) {
        return 0;
    }
    if (doc.endpoints.isEmpty())
        violated("a document without endpoints was read", input);
    for (const catalog::ImportedEndpoint &e : doc.endpoints) {
        QList<int> depth;
        for (qsizetype i = 0; i < e.items.size(); ++i) {
            const catalog::ImportedItem &item = e.items[i];
            if (!QStringLiteral("IFSDXA").contains(item.type) || item.type.size() != 1)
                violated("an unknown type", input);
            if (item.parent >= i)
                violated("a child before its parent", input);
            if (item.parent >= 0) {
                const QString &up = e.items[item.parent].type;
                if (up != QLatin1String("A") && up != QLatin1String("X"))
                    violated("a parent that is not A or X", input);
            }
            depth.append(item.parent >= 0 ? depth[item.parent] + 1 : 0);
            if (depth.back() > catalog::OpenApiReader::kMaxDepth + 1)
                violated("nested deeper than the limit", input);
        }
    }
    return 0;
}
