/*
 * Carries out the catalog's exchanges on a data module that is already open. An import runs from
 * parsed document to plan to a single server call, and the module's endpoint directory is reopened
 * only when something was applied. Sending a request and listing an endpoint's users both start
 * from a freshly loaded export of the whole company.
 */
#include "catalog/CatalogInterop.h"

#include "catalog/TDtmGnZelto.h"
#include "catalog/export/ExportModel.h"
#include "catalog/interop/ImportPlanner.h"
#include "catalog/interop/OpenApiReader.h"

#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"
#include "remote/ServerObject.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"

#include <QDateTime>

namespace catalog {

using platform::Variant;

namespace {

// Joins the codes with spaces: 3 and 7 give "3 7".
QString codes(const QList<qint16> &list) {
    QStringList out;
    for (qint16 c : list)
        out << QString::number(c);
    return out.join(u' ');
}

} // namespace

// Empty lists give no line, so an import that created 3 and 7 and nothing else yields just
// "created", a tab and "3 7".
QString ImportReport::text() const {
    QString out;
    if (!created.isEmpty())
        out += QStringLiteral("created\t%1\n").arg(codes(created));
    if (!updated.isEmpty())
        out += QStringLiteral("updated\t%1\n").arg(codes(updated));
    if (!unchanged.isEmpty())
        out += QStringLiteral("unchanged\t%1\n").arg(codes(unchanged));
    for (const QString &note : notes)
        out += QStringLiteral("note\t%1\n").arg(note);
    return out;
}

ImportReport CatalogInterop::importOpenApi(TDtmGnZelto &dm, int group, const QByteArray &document) {
    const ImportedDocument doc = OpenApiReader::read(document);
    // The lookup returns the group's own code, so a null result means the company has no such
    // group.
    if (dm.SClntGnGiapi
            ->Lookup(QStringLiteral("COD_GRUP"), Variant(group), QStringLiteral("COD_GRUP"))
            .isNull())
        throw platform::Exception(
            QStringLiteral("The company %1 has no group %2").arg(dm.Empresa()).arg(group));
    // The whole company's endpoints: the next codes, and the sources a document may name.
    const ExportCatalog company = dm.LoadExportCatalog();
    const ImportPlan plan =
        ImportPlanner::plan(doc, company, group, dm.Usuario(), QDateTime::currentDateTime());
    // A plan without changes skips the server, yet its unchanged codes and notes are still
    // reported.
    if (!plan.endpointChanges.empty() || !plan.itemChanges.empty()) {
        remote::DCOMConnection *connection = dm.SClntTemporal->RemoteServer();
        if (!connection)
            throw platform::Exception(
                QStringLiteral("No hay conexión con el servidor de aplicaciones"));
        // Command name, then two pairs of provider and changes as JSON text. Both pairs travel in
        // one call so that endpoints and items are applied together.
        const Variant request = Variant::arrayOf(
            {Variant(QStringLiteral("AplicarCambios")), Variant(QStringLiteral("SPrvdrGnZelto")),
             Variant(QString::fromStdString(plan.endpointChanges.dump())),
             Variant(QStringLiteral("SPrvdrGnDeapiElements")),
             Variant(QString::fromStdString(plan.itemChanges.dump()))});
        // The second argument is a slot for the server's reply, read back from the list after the
        // call.
        QList<Variant> args{request, Variant()};
        const int result = connection->AppServer().Invoke(QStringLiteral("Generic"), args).toInt();
        const Variant &reply = args.at(1);
        const QString error = reply.isArray() && reply.count() > 0
                                  ? platform::varToStr(reply.at(reply.lowBound()))
                                  : QString();
        // Either a non-zero result or an error text counts as a refusal.
        if (result != 0 || !error.isEmpty())
            throw platform::DatabaseError(
                error.isEmpty() ? QStringLiteral("The import was not applied") : error);
        dm.OpenInfoAPISFromDataBase();
    }
    // Positional, so the order must match the fields of ImportReport.
    return {plan.created, plan.updated, plan.unchanged, plan.notes};
}

SendResult CatalogInterop::send(TDtmGnZelto &dm, int endpoint, const SendOptions &options) {
    return RequestSender::send(dm.LoadExportCatalog(), static_cast<qint16>(endpoint), options);
}

QList<EndpointUse> CatalogInterop::uses(TDtmGnZelto &dm, int endpoint) {
    const ExportCatalog catalog = dm.LoadExportCatalog();
    bool known = false;
    for (const auto &entry : catalog.directory)
        known = known || entry.first == endpoint;
    // Throws for an unknown code, so an empty list means that nothing uses the endpoint.
    if (!known)
        throw platform::Exception(
            QStringLiteral("The company %1 has no endpoint %2").arg(dm.Empresa()).arg(endpoint));
    return endpointUses(catalog, static_cast<qint16>(endpoint));
}

} // namespace catalog
