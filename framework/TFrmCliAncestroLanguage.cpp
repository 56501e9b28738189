// The language step of the client form ancestor: loading and applying translation definitions.
#include "framework/TFrmCliAncestro.h"

#include "framework/TKListComponents.h"
#include "framework/TKLngDefi.h"
#include "framework/TTalvoClientObject.h"
#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/Param.h"
#include "platform/db/Params.h"

namespace framework {

namespace {

// A form's run-time component list must hold the component under exactly this name; without it
// neither loading nor translating does anything.
const QString kLanguageComponent = QStringLiteral("KLngDefiTandor");

// Gives null for a null list as well as for an item of another class, so callers need a single
// test.
TKLngDefi *languageComponent(const TKListComponents *list) {
    return list ? qobject_cast<TKLngDefi *>(list->ItemByName(kLanguageComponent)) : nullptr;
}

/// The language components the form owns, of that very class.
QList<TKLngDefi *> ownedLanguageComponents(const QObject *form) {
    // The class is compared exactly, so components of a class derived from TKLngDefi are left out;
    // qobject_cast would accept them.
    QList<TKLngDefi *> list;
    for (QObject *c : TKLngDefi::OwnedComponents(form))
        if (c->metaObject() == &TKLngDefi::staticMetaObject)
            list.append(static_cast<TKLngDefi *>(c));
    return list;
}

void openQuery(platform::DataSet &q, const QString &sql, const QString &param,
               const QString &value) {
    // The data set is reused for several queries, so the previous one is closed before its text
    // and parameters change.
    if (q.Active())
        q.Close();
    q.SetCommandText(sql);
    q.Params().Clear();
    q.Params().CreateParam(platform::FieldType::String, param).SetAsString(value);
    q.Open();
}

} // namespace

// Uses pCdsTemporal as scratch space: its command text and parameters are overwritten, so it must
// not hold data the caller still needs.
void TFrmCliAncestro::InicLanguage(platform::DataSet *pCdsTemporal, const QString &gStCodiUsua,
                                   const QString &gStNombProg) {
    if (!pCdsTemporal)
        return;
    try {
        platform::DataSet &q = *pCdsTemporal;
        // Only the column is put in upper case, not the parameter, so gStCodiUsua has to arrive in
        // upper case to match.
        openQuery(q,
                  QStringLiteral("SELECT COD_LANG\r\nFROM GN_USUAR\r\nWHERE UPPER(COD_USUA) = "
                                 ":PST_COD_USUA"),
                  QStringLiteral("PST_COD_USUA"), gStCodiUsua);
        // Stays 0 when the user is unknown or has no language, which the test after both queries
        // treats as nothing to do.
        std::int16_t language = 0;
        if (!q.IsEmpty() && !q.Fields().at(0)->IsNull())
            language = q.Fields().at(0)->Value().toInt16();
        q.Close();

        openQuery(q,
                  QStringLiteral("SELECT WES_URLU\r\nFROM GN_WEBSE\r\nWHERE UPPER(TIP_SERV) = "
                                 ":PST_TIP_SERV"),
                  QStringLiteral("PST_TIP_SERV"), QStringLiteral("EML"));
        QString address;
        // Stops at the first address that is not blank; rows with an empty or blank one are passed
        // over.
        for (q.First(); !q.Eof() && address.isEmpty(); q.Next())
            address = q.Fields().at(0)->AsString().trimmed();
        q.Close();

        if (language <= 0 || address.isEmpty())
            return;
        // Looked up before the client is created, so a form without the component makes no call to
        // the service.
        TKLngDefi *D = languageComponent(RuntimeComponents());
        if (!D)
            return;
        TTalvoClientObject client(address);
        platform::Variant reply;
        QString error;
        const platform::Variant request = platform::Variant::arrayOf(
            {platform::Variant(language), platform::Variant(gStNombProg)});
        if (client.Especificacion(request, reply, error) != 0)
            return;
        // The text is the first element, at whatever low bound the array has. A reply without one
        // gives an empty string, which is still handed to the components below.
        const QString json = reply.isArray() && reply.count() > 0
                                 ? (reply.at(reply.lowBound()).isEmptyOrNull()
                                        ? QString()
                                        : reply.at(reply.lowBound()).toString())
                                 : QString();
        D->SetJsonText(json);
        for (TKLngDefi *other : ownedLanguageComponents(this))
            other->SetJsonText(json);
    } catch (const std::exception &) {
        // The screens keep their design texts.
    }
}

void TFrmCliAncestro::Traducir(QWidget *aForm) {
    TKLngDefi *D = languageComponent(RuntimeComponents());
    // The named component is required even if the form owns other language components; without it
    // those do not translate either.
    if (!D || !aForm)
        return;
    D->Translate(aForm);
    for (TKLngDefi *other : ownedLanguageComponents(this))
        other->Translate(aForm);
}

// Serves objects that are not widgets. The overload is picked by the static type of the pointer,
// so a form held as QObject* comes here too.
void TFrmCliAncestro::Traducir(QObject *aDataModule) {
    TKLngDefi *D = languageComponent(RuntimeComponents());
    if (!D || !aDataModule)
        return;
    D->Translate(aDataModule);
    for (TKLngDefi *other : ownedLanguageComponents(this))
        other->Translate(aDataModule);
}

} // namespace framework
