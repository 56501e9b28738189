/*
 * Holds the client datasets behind the catalog's windows, with their defaults, checks and
 * calculated names, and derives request templates and exports from them. The constructor creates
 * the datasets, their parameters, fields and handlers; the company and user codes and the
 * connection must be set before the queries are opened. Groups open first, then the endpoints of
 * the current group, then the headers and elements of the current endpoint, so each step depends
 * on the cursor of the one before. Templates and exports read further rows through short-lived
 * datasets that share the connection of the general-purpose dataset.
 */
#include "TDtmGnZelto.h"

#include "catalog/export/ExportModel.h"
#include "catalog/schema/CatalogSchema.h"
#include "catalog/template/GroupedTemplateSource.h"
#include "catalog/template/JsonRequestBuilder.h"
#include "catalog/template/TemplateSource.h"

#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"
#include "remote/SDataSource.h"
#include "remote/ServerObject.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/Field.h"

#include <QDateTime>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <memory>
#include <optional>

namespace catalog {

using platform::DataSet;
using platform::DataSetState;
using platform::FieldType;
using platform::Variant;
using remote::SClientDataSet;

namespace {

constexpr QLatin1String kCodEmpr("COD_EMPR");

// Text leaves the switch by break and shares the final return, which also serves a value outside
// the enumeration. There is no default label, so a compiler can warn when a column type is added
// without a case.
FieldType fieldTypeOf(ColumnType type) {
    switch (type) {
    case ColumnType::Int16:
        return FieldType::Int16;
    case ColumnType::Int32:
        return FieldType::Int32;
    case ColumnType::FixedText:
        return FieldType::FixedChar;
    case ColumnType::Timestamp:
        return FieldType::DateTime;
    case ColumnType::Text:
        break;
    }
    return FieldType::String;
}

/// Persistent fields of a dataset from the table definition; `only` limits them to the columns a
/// provider sends. The element grid has captions of its own for some columns.
void declare(DataSet &ds, const TableDef &table, bool elementLabels = false,
             const QStringList &only = {}) {
    // An empty `only` takes all columns. The comparison is case-sensitive, so the names passed
    // must be spelled as in the table definition.
    for (const ColumnDef &c : table.columns) {
        if (!only.isEmpty() && !only.contains(c.name))
            continue;
        // A width is given only for text columns; the others get 0. Calculated columns become
        // calculated fields, which the OnCalcFields handlers fill.
        platform::Field &f =
            ds.AddField(c.name, fieldTypeOf(c.type), c.isText() ? c.width : 0,
                        c.calculated ? platform::FieldKind::Calculated : platform::FieldKind::Data);
        // A calculated column is never marked as required, even when the definition says so, since
        // its value can rightly be missing when a lookup finds nothing.
        f.SetRequired(c.required && !c.calculated);
        // The element caption wins only when it is asked for and not empty. When the ordinary
        // label is empty too, the field keeps the label it has.
        const QString label = elementLabels && !c.elementLabel.isEmpty() ? c.elementLabel : c.label;
        if (!label.isEmpty())
            f.SetDisplayLabel(label);
    }
}

bool isEditing(const DataSet &ds) {
    return ds.State() == DataSetState::Edit || ds.State() == DataSetState::Insert;
}

// Keeps null apart from an empty text: a missing or null field gives no value, while a field
// holding "" gives an empty string.
std::optional<QString> optText(const platform::Field *f) {
    if (!f || f->IsNull())
        return std::nullopt;
    return f->AsString();
}

// The value is narrowed from the field's integer to 16 bits, so it suits only columns whose codes
// lie in -32768 to 32767.
std::optional<qint16> optInt16(const platform::Field *f) {
    if (!f || f->IsNull())
        return std::nullopt;
    return static_cast<qint16>(f->AsInteger());
}

// The same rule for a value already taken out of a row, as itemsOf does: empty and null give no
// value.
std::optional<QString> optText(const Variant &v) {
    if (v.isEmptyOrNull())
        return std::nullopt;
    return platform::varToStr(v);
}

std::optional<qint16> optInt16(const Variant &v) {
    if (v.isEmptyOrNull())
        return std::nullopt;
    return static_cast<qint16>(v.toInt());
}

/// The stored rows of a dataset in its order, as the template builder reads them. They are read
/// where they are, without moving the cursor: a row being edited or inserted stays as the user
/// left it (moving would post or cancel it), and the template shows the rows stored so far.
QList<TemplateItem> itemsOf(DataSet &ds) {
    QList<TemplateItem> rows;
    if (!ds.Active())
        return rows;
    const int count = ds.RecordCount();
    rows.reserve(count);
    // The enumerators index `names`, so both lists must keep the same order. The first three must
    // also stay in front, because the test against TypData decides which columns are mandatory.
    enum Column { SecItem, NmbItem, TypData, ValItem, UseEndp, SecItct, EndCode, NmbEndp };
    static const char *const names[] = {"SEC_ITEM", "NMB_ITEM", "TYP_DATA", "VAL_ITEM",
                                        "USE_ENDP", "SEC_ITCT", "END_CODE", "NMB_ENDP"};
    QList<platform::Field *> fields;
    // Maps a column to its place in `fields`, or to -1 when the dataset lacks it. Without
    // VAL_ITEM, for example, at[3] is -1 and USE_ENDP, column 4, is found at place 3.
    int at[8];
    for (int c = 0; c < 8; ++c) {
        // Number, name and type are fetched as fields that must exist. The rest are optional, as
        // the datasets passed in do not all carry the same columns: a plain query of GN_DEAPI has
        // no declared, calculated name field.
        platform::Field *f = c <= TypData ? &ds.FieldByName(QString::fromLatin1(names[c]))
                                          : ds.FindField(QString::fromLatin1(names[c]));
        at[c] = f ? int(fields.size()) : -1;
        if (f)
            fields.append(f);
    }
    // A column the dataset lacks reads as null, so the code below treats it like a stored null.
    const auto value = [&at](const QList<Variant> &v, int c) {
        return at[c] < 0 ? Variant::null() : v.at(at[c]);
    };
    // Record numbers start at 1, so the last one equals the count.
    for (int recNo = 1; recNo <= count; ++recNo) {
        const QList<Variant> v = ds.ValuesAt(recNo, fields);
        TemplateItem item;
        item.SEC_ITEM = static_cast<qint16>(value(v, SecItem).toInt());
        item.NMB_ITEM = platform::varToStr(value(v, NmbItem));
        item.TYP_DATA = platform::varToStr(value(v, TypData));
        item.VAL_ITEM = optText(value(v, ValItem));
        item.USE_ENDP = optText(value(v, UseEndp));
        item.SEC_ITCT = optInt16(value(v, SecItct));
        item.END_CODE = optInt16(value(v, EndCode));
        item.NMB_ENDP = optText(value(v, NmbEndp));
        rows.append(std::move(item));
    }
    return rows;
}

// The common start of the template queries. Callers append further conditions first and the order
// clause last; the two parameters are filled by temporaryDataSet.
QStringList endpointRowsLines() {
    return {QStringLiteral("Select * from GN_DEAPI"),
            QStringLiteral(" Where COD_EMPR = :P_COD_EMPR"),
            QStringLiteral("   and COD_ENDP = :P_COD_ENDP")};
}

// Siblings in item order on every engine and plan, so one query of the endpoint grouped in
// memory gives the same text as one query per parent.
QString itemOrder() {
    return QStringLiteral(" Order by SEC_ITEM");
}

} // namespace

/// The template's rows over the module's datasets: the element dataset at the top level, the
/// children of a parent either by one query each or from one query of the whole endpoint.
class TDtmGnZelto::Source : public TemplateSource {
public:
    // Made anew for each template call and kept on the stack, so rows cached in it are not reused
    // by a later build.
    explicit Source(TDtmGnZelto &dm) : m_dm(dm) {}

    // The top level comes from the element dataset as it stands in memory, in both fetch modes;
    // the modes differ in how the children are obtained.
    TemplateRows elementRows() override {
        if (m_dm.m_fetch == TemplateFetch::Grouped)
            return grouped().elementRows();
        return TemplateRows(itemsOf(*m_dm.SClntGnDeapiElements));
    }

    TemplateRows childrenOf(qint16 secItem) override {
        if (m_dm.m_fetch == TemplateFetch::Grouped)
            return grouped().childrenOf(secItem);
        // The query's rows are copied into template items before the dataset is freed at the end
        // of this call, so a nested request for children does not disturb them.
        std::unique_ptr<SClientDataSet> ds = m_dm.openChildren(secItem);
        return TemplateRows(itemsOf(*ds));
    }

private:
    // Runs the query of the whole endpoint at the first request and keeps the result. Further
    // calls during the same build are answered from memory, so a template with ten parents costs
    // one query here instead of ten.
    GroupedTemplateSource &grouped() {
        if (!m_grouped) {
            QList<TemplateItem> all;
            // With the element dataset closed no query is sent; itemsOf gives no top-level rows
            // for it either, so the source is simply empty.
            if (m_dm.SClntGnDeapiElements->Active()) {
                std::unique_ptr<SClientDataSet> ds =
                    m_dm.temporaryDataSet(endpointRowsLines() << itemOrder());
                ds->Open();
                all = itemsOf(*ds);
            }
            m_grouped = std::make_unique<GroupedTemplateSource>(
                TemplateRows(itemsOf(*m_dm.SClntGnDeapiElements)), std::move(all));
        }
        return *m_grouped;
    }

    TDtmGnZelto &m_dm;
    // Null until the first grouped request; it stays null when children are fetched one query at a
    // time.
    std::unique_ptr<GroupedTemplateSource> m_grouped;
};

// The datasets must exist before the data sources, parameters, fields and handlers that refer to
// them. Nothing is opened here.
TDtmGnZelto::TDtmGnZelto(QObject *parent) : QObject(parent) {
    setObjectName(QStringLiteral("DtmGnZelto"));
    SClntGnGiapi = createDataSet("SClntGnGiapi", "SPrvdrGnGiapi");
    SClntDtStGnInfoEmpty = createDataSet("SClntDtStGnInfoEmpty", "SPrvdrGnInfoEmpty");
    SClntGnDugia = createDataSet("SClntGnDugia", "SPrvdrGnDugia");
    SClntGnUsuar = createDataSet("SClntGnUsuar", "DtsPGnUsuar");
    SClntGnZelto = createDataSet("SClntGnZelto", "SPrvdrGnZelto");
    SClntGnDepaiHeader = createDataSet("SClntGnDepaiHeader", "SPrvdrGnDeapiHeader");
    SClntTemporal = createDataSet("SClntTemporal", "DtsPTemporal");
    SClntGnDeapiElements = createDataSet("SClntGnDeapiElements", "SPrvdrGnDeapiElements");
    SClntInfoGnZelto = createDataSet("SClntInfoGnZelto", "SPrvdrInfoGnZelto");
    SClntGnZeltoArbol = createDataSet("SClntGnZeltoArbol", "SPrvdrGnZeltoArbol");
    SClntGnZeltoArbol->SetReadOnly(true);

    SDtsGnGiapi = createDataSource("SDtsGnGiapi", SClntGnGiapi);
    SDtsGnDugia = createDataSource("SDtsGnDugia", SClntGnDugia);
    SDtsGnZelto = createDataSource("SDtsGnZelto", SClntGnZelto);
    SDtsGnDepaiHeader = createDataSource("SDtsGnDepaiHeader", SClntGnDepaiHeader);
    SDTsGnDeapiElements = createDataSource("SDTsGnDeapiElements", SClntGnDeapiElements);

    SClntGnGiapi->SetSMainTable(QStringLiteral("GN_GIAPI"));
    // The condition is false for any row, so the query yields its columns and no data.
    SClntDtStGnInfoEmpty->SetSQL({QStringLiteral("Select  cod_empr, cod_empl"),
                                  QStringLiteral("from    bi_emple"),
                                  QStringLiteral("where 1 = 0")});
    // Declares the parameters by name and type only; the Open and Initialize methods give them
    // values. Group codes are declared with 32 bits, company and endpoint codes with 16.
    const auto param = [](SClientDataSet *ds, FieldType type, const char *name) {
        ds->Params().CreateParam(type, QString::fromLatin1(name));
    };
    param(SClntGnGiapi, FieldType::Int16, "P_COD_EMPR");
    param(SClntGnDugia, FieldType::Int16, "P_COD_EMPR");
    param(SClntGnDugia, FieldType::Int32, "P_COD_GRUP"); // group codes are 32-bit
    param(SClntGnZelto, FieldType::Int16, "P_COD_EMPR");
    param(SClntGnZelto, FieldType::Int32, "P_COD_GRUP");
    param(SClntGnDepaiHeader, FieldType::Int16, "P_COD_EMPR");
    param(SClntGnDepaiHeader, FieldType::Int16, "P_COD_ENDP");
    param(SClntGnDeapiElements, FieldType::Int16, "P_COD_EMPR");
    param(SClntGnDeapiElements, FieldType::Int16, "P_COD_ENDP");
    param(SClntInfoGnZelto, FieldType::Int16, "P_COD_EMPR");
    param(SClntGnZeltoArbol, FieldType::Int16, "P_COD_EMPR");
    param(SClntGnZeltoArbol, FieldType::Int32, "P_COD_GRUP");

    declareFields();
    connectEvents();
}

TDtmGnZelto::~TDtmGnZelto() = default;

// The module is the parent for two reasons: it frees the dataset, and SetRemoteServer finds the
// datasets among its direct children. A dataset created without this parent would not receive the
// connection.
SClientDataSet *TDtmGnZelto::createDataSet(const char *name, const char *provider) {
    auto *ds = new SClientDataSet(QString::fromLatin1(name), this);
    ds->SetProviderName(QString::fromLatin1(provider));
    ds->SetAutoApply(true);
    return ds;
}

remote::SDataSource *TDtmGnZelto::createDataSource(const char *name, SClientDataSet *dataSet) {
    auto *src = new remote::SDataSource(this);
    src->setObjectName(QString::fromLatin1(name));
    src->SetDataSet(dataSet);
    return src;
}

void TDtmGnZelto::declareFields() {
    declare(*SClntGnGiapi, giapiTable());
    declare(*SClntGnDugia, dugiaTable());
    // The users are needed only for the name lookup, so the fields are limited to the code and the
    // name, spelled in lower case as the lookup spells them.
    declare(*SClntGnUsuar, usuarTable(), false,
            {QStringLiteral("cod_usua"), QStringLiteral("nom_usua")});
    declare(*SClntGnZelto, zeltoTable());
    // The endpoint's credentials are shown masked wherever a row's values are listed.
    SClntGnZelto->FieldByName(QStringLiteral("AUT_PASS")).SetSecret(true);
    SClntGnZelto->FieldByName(QStringLiteral("AUT_TOKN")).SetSecret(true);
    declare(*SClntGnDepaiHeader, deapiTable());
    // The one dataset that takes the special element captions; the header dataset has the same
    // table but keeps the ordinary labels.
    declare(*SClntGnDeapiElements, deapiTable(), true);
    declare(*SClntInfoGnZelto, endpointDirectory());
    declare(*SClntGnZeltoArbol, treeEndpoints());
}

void TDtmGnZelto::SetRemoteServer(remote::DCOMConnection *connection) {
    // Only the module's own datasets are reached. The temporary ones have no parent and copy the
    // connection from SClntTemporal when they are created, so this call must come before their
    // use.
    for (SClientDataSet *ds : findChildren<SClientDataSet *>(Qt::FindDirectChildrenOnly))
        ds->SetRemoteServer(connection);
}

void TDtmGnZelto::connectEvents() {
    SClntGnGiapi->OnNewRecord = [this](DataSet &ds) {
        newRecordAudit(ds);
        ds.FieldByName(QStringLiteral("IND_ACTI")).SetAsString(QString(kActive));
    };
    // A new row of this dataset belongs to the group under the cursor of SClntGnGiapi, so that
    // cursor must be on the right group before the insert.
    SClntGnDugia->OnNewRecord = [this](DataSet &ds) {
        newRecordAudit(ds);
        ds.FieldByName(QStringLiteral("COD_GRUP"))
            .SetValue(SClntGnGiapi->FieldByName(QStringLiteral("COD_GRUP")).Value());
    };
    // The group is again taken from the current group row. The authentication kind starts as N,
    // for which checkEndpoint clears the credential fields at the post.
    SClntGnZelto->OnNewRecord = [this](DataSet &ds) {
        newRecordAudit(ds);
        ds.FieldByName(QStringLiteral("COD_GRUP"))
            .SetValue(SClntGnGiapi->FieldByName(QStringLiteral("COD_GRUP")).Value());
        ds.FieldByName(QStringLiteral("AUT_ENDP")).SetAsString(QStringLiteral("N"));
        ds.FieldByName(QStringLiteral("MET_ENDP")).SetAsString(QString(kMethodPost));
        ds.FieldByName(QStringLiteral("BDY_FRMT")).SetAsString(QStringLiteral("J"));
        ds.FieldByName(QStringLiteral("AUT_UENP")).SetAsString(QString(kNo));
    };
    // Shared by headers and elements, which live in the same table and are told apart by TYP_ITEM.
    // The endpoint comes from the current row of SClntGnZelto. USE_ENDP starts as no, so checkItem
    // will ask for a value unless the user changes it.
    const auto newItem = [this](DataSet &ds, char16_t kind) {
        newRecordAudit(ds);
        ds.FieldByName(QStringLiteral("TYP_ITEM")).SetAsString(QString(kind));
        ds.FieldByName(QStringLiteral("COD_ENDP"))
            .SetValue(SClntGnZelto->FieldByName(QStringLiteral("COD_ENDP")).Value());
        ds.FieldByName(QStringLiteral("USE_ENDP")).SetAsString(QString(kNo));
    };
    // The helper is captured by copy because the handler outlives this method.
    SClntGnDepaiHeader->OnNewRecord = [newItem](DataSet &ds) { newItem(ds, kItemHeader); };
    SClntGnDeapiElements->OnNewRecord = [newItem](DataSet &ds) { newItem(ds, kItemElement); };

    SClntGnZelto->BeforePost = [this](DataSet &ds) { checkEndpoint(ds); };
    SClntGnDepaiHeader->BeforePost = [this](DataSet &ds) {
        checkItem(ds, "KGNZELTO0003:Endpoint para calculo de header no especificado",
                  "KGNZELTO0003:Valor de item no especificado");
    };
    // The order matters: checkItem gives a new row its SEC_ITEM, which checkParent then reads as
    // the element's own number when it looks for a cycle.
    SClntGnDeapiElements->BeforePost = [this](DataSet &ds) {
        checkItem(ds, "KGNZELTO0001:Endpoint para calculo de item no especificado",
                  "KGNZELTO0002:Valor de item no especificado");
        checkParent(ds);
    };

    SClntGnZelto->OnCalcFields = [this](DataSet &ds) {
        calcEndpointName(ds, "AUT_CNDP", "NMB_EAUT");
    };
    SClntGnDepaiHeader->OnCalcFields = [this](DataSet &ds) {
        calcEndpointName(ds, "END_CODE", "NMB_ENDP");
    };
    SClntGnDeapiElements->OnCalcFields = [this](DataSet &ds) {
        calcEndpointName(ds, "END_CODE", "NMB_ENDP");
    };
    // Shows the user's name beside the code. With no code, a closed user dataset or an unknown
    // user, the name is left unset and no error is raised.
    SClntGnDugia->OnCalcFields = [this](DataSet &ds) {
        const platform::Field &code = ds.FieldByName(QStringLiteral("COD_USUA"));
        if (code.IsNull() || !SClntGnUsuar->Active())
            return;
        const Variant name = SClntGnUsuar->Lookup(QStringLiteral("cod_usua"), code.Value(),
                                                  QStringLiteral("nom_usua"));
        if (!name.isNull())
            ds.FieldByName(QStringLiteral("DtfNmbUsuario")).SetValue(name);
    };
}

// Common to the new rows of all handlers that insert. It reads the session's user and company, so
// both must be set before a row is inserted. The time is that of the client's clock.
void TDtmGnZelto::newRecordAudit(DataSet &ds) {
    ds.FieldByName(QStringLiteral("ACT_USUA")).SetAsString(FStCodUsua);
    ds.FieldByName(QStringLiteral("ACT_HORA")).SetAsDateTime(QDateTime::currentDateTime());
    ds.FieldByName(QStringLiteral("ACT_ESTA")).SetAsString(QString(kRowAdded));
    ds.FieldByName(kCodEmpr).SetAsInteger(FSmCodEmpr);
}

// Makes the credential fields fit the authentication kind before the row is stored, so that values
// typed for an earlier choice do not remain. N clears them all, R keeps the token side, and B
// keeps user and password. The refusal of an incomplete row is an exception.
void TDtmGnZelto::checkEndpoint(DataSet &ds) {
    const auto field = [&ds](const char *name) -> platform::Field & {
        return ds.FieldByName(QString::fromLatin1(name));
    };
    const QString kind = field("AUT_ENDP").AsString();
    if (kind == QLatin1String("N")) {
        field("AUT_TOKN").Clear();
        field("AUT_USUA").Clear();
        field("AUT_PASS").Clear();
        field("AUT_UENP").SetAsString(QString(kNo));
        field("AUT_CNDP").Clear();
        field("AUT_ITEM").Clear();
    }
    if (kind == QLatin1String("R")) {
        field("AUT_USUA").Clear();
        field("AUT_PASS").Clear();
    }
    if (kind == QLatin1String("B")) {
        field("AUT_TOKN").Clear();
        field("AUT_UENP").SetAsString(QString(kNo));
        field("AUT_CNDP").Clear();
        field("AUT_ITEM").Clear();
    }
    // For N and B the flag was just set to no, so this test can fail only for other kinds: taking
    // the token from an endpoint requires that endpoint's code.
    if (field("AUT_UENP").AsString() == QString(kYes) && field("AUT_CNDP").IsNull())
        throw platform::Exception(
            QStringLiteral("KGNZELTO0002:Endpoint para calculo de item no especificado"));
}

// Completes and checks a header or an element. USE_ENDP decides between a fixed value and the
// result of another endpoint; the side not chosen is cleared, and the chosen one must be filled.
// The two callers pass their own message texts.
void TDtmGnZelto::checkItem(DataSet &ds, const char *endpointMessage, const char *valueMessage) {
    platform::Field &secItem = ds.FieldByName(QStringLiteral("SEC_ITEM"));
    // Only a row without a number gets one, so editing a stored item keeps the number its children
    // refer to.
    if (secItem.IsNull())
        secItem.SetAsInteger(CalculateItemSecuencial());
    const platform::Field &useEndp = ds.FieldByName(QStringLiteral("USE_ENDP"));
    // Without a choice neither side is checked or cleared; the number assigned above stays.
    if (useEndp.IsNull())
        return;
    const QString use = useEndp.AsString();
    if (use == QString(kYes)) {
        ds.FieldByName(QStringLiteral("VAL_ITEM")).Clear();
        if (ds.FieldByName(QStringLiteral("END_CODE")).IsNull())
            throw platform::Exception(QString::fromUtf8(endpointMessage));
    } else if (use == QString(kNo)) {
        ds.FieldByName(QStringLiteral("END_CODE")).Clear();
        if (ds.FieldByName(QStringLiteral("VAL_ITEM")).IsNull())
            throw platform::Exception(QString::fromUtf8(valueMessage));
    }
}

// Refuses a parent that is the element itself, that is not an element able to hold children, or
// that descends from the element. It follows the chain upwards from the chosen parent, preferring
// the dataset's rows to the server's. An element without a parent is at the top level and passes
// at once.
void TDtmGnZelto::checkParent(DataSet &ds) {
    const platform::Field &parentField = ds.FieldByName(QStringLiteral("SEC_ITCT"));
    if (parentField.IsNull())
        return;
    const int self = ds.FieldByName(QStringLiteral("SEC_ITEM")).AsInteger();
    const int parent = parentField.AsInteger();
    const QString cycle = QStringLiteral(
        "KGNZELTO0005:Item raiz genera un ciclo, el elemento seria su propio ancestro");
    if (parent == self)
        throw platform::Exception(cycle);
    // The endpoint's stored items: the chain above the new parent is read from the server, which
    // holds every earlier post.
    auto rows = std::make_unique<SClientDataSet>();
    // Uses a dataset of its own, not SClntTemporal, so a statement set there is not replaced.
    rows->SetRemoteServer(SClntTemporal->RemoteServer());
    rows->SetProviderName(SClntTemporal->ProviderName());
    rows->SetSQL({QStringLiteral("Select SEC_ITEM, SEC_ITCT, TYP_ITEM, TYP_DATA from GN_DEAPI"),
                  QStringLiteral(" Where COD_EMPR = :P_COD_EMPR"),
                  QStringLiteral("   and COD_ENDP = :P_COD_ENDP")});
    // Company and endpoint are taken from the row being posted, which ties the check to that row
    // whatever the endpoints dataset shows.
    rows->Params()
        .CreateParam(FieldType::Int32, QStringLiteral("P_COD_EMPR"))
        .SetAsInteger(ds.FieldByName(kCodEmpr).AsInteger());
    const int endpoint = ds.FieldByName(QStringLiteral("COD_ENDP")).AsInteger();
    rows->Params()
        .CreateParam(FieldType::Int32, QStringLiteral("P_COD_ENDP"))
        .SetAsInteger(endpoint);
    rows->Open();
    // What the check needs of an item: its parent, if it has one, and whether it may itself be a
    // parent. The second needs both an element kind and a data type accepted by isParentDataType,
    // so a header never qualifies.
    struct Stored {
        std::optional<int> parent;
        bool canParent = false;
    };
    QHash<int, Stored> stored;
    for (rows->First(); !rows->Eof(); rows->Next()) {
        const platform::Field &up = rows->FieldByName(QStringLiteral("SEC_ITCT"));
        // The codes are trimmed because fixed-width text columns can come back padded with blanks,
        // which would make the comparisons fail.
        const QString kind = rows->FieldByName(QStringLiteral("TYP_ITEM")).AsString().trimmed();
        const QString type = rows->FieldByName(QStringLiteral("TYP_DATA")).AsString().trimmed();
        stored.insert(rows->FieldByName(QStringLiteral("SEC_ITEM")).AsInteger(),
                      {up.IsNull() ? std::nullopt : std::optional<int>(up.AsInteger()),
                       kind == QString(kItemElement) && isParentDataType(type)});
    }
    // The dataset's own rows come first: with AutoApply off they may not have reached the server.
    const auto itemOf = [&](int sec) -> std::optional<Stored> {
        // The endpoint is part of the key because item numbers repeat between endpoints. Three
        // result fields come back as an array in the order named; anything but an array means that
        // the dataset has no such row.
        const Variant own = ds.Lookup(QStringLiteral("COD_ENDP;SEC_ITEM"),
                                      Variant::arrayOf({Variant(endpoint), Variant(sec)}),
                                      QStringLiteral("SEC_ITCT;TYP_ITEM;TYP_DATA"));
        if (own.isArray()) {
            // Elements are addressed from the array's lower bound: the parent at +0, the kind at
            // +1 and the data type at +2.
            const Variant up = own.at(own.lowBound());
            return Stored{
                up.isNull() ? std::nullopt : std::optional<int>(up.toInt()),
                platform::varToStr(own.at(own.lowBound() + 1)).trimmed() == QString(kItemElement) &&
                    isParentDataType(platform::varToStr(own.at(own.lowBound() + 2)).trimmed())};
        }
        const auto found = stored.constFind(sec);
        if (found == stored.constEnd())
            return std::nullopt;
        return *found;
    };
    // Only the direct parent must exist and be able to hold children; the items above it are
    // followed just for the cycle.
    const std::optional<Stored> first = itemOf(parent);
    if (!first || !first->canParent)
        throw platform::Exception(QStringLiteral(
            "KGNZELTO0004:Item raiz no es un elemento Array o Extendido del endpoint"));
    QSet<int> seen{parent};
    // With element 5 moved under 3, where 3 hangs under 1 and 1 under 5, the walk goes 1, then 5,
    // and refuses the post. If 1 has no parent, the walk ends there and the move is accepted.
    for (std::optional<int> up = first->parent; up;) {
        if (*up == self)
            throw platform::Exception(cycle);
        // An ancestor found neither in the dataset nor on the server also ends the walk without an
        // error.
        const std::optional<Stored> next = itemOf(*up);
        if (seen.contains(*up) || !next)
            break; // a loop stored earlier that does not pass through this element
        seen.insert(*up);
        up = next->parent;
    }
}

// Gives the template builder a name for a code. A closed directory, an unknown code and a null
// name all come back as an empty string, so the caller cannot tell them apart.
QString TDtmGnZelto::endpointName(qint16 code) const {
    if (!SClntInfoGnZelto->Active())
        return {};
    const Variant name = SClntInfoGnZelto->Lookup(QStringLiteral("COD_ENDP"), Variant(code),
                                                  QStringLiteral("NMB_ENDP"));
    return name.isNull() ? QString() : name.toString();
}

// Fills a calculated name from the endpoint directory in memory, without a query per row. The name
// stays unset when the code is null, the directory is closed or the code is not in it.
void TDtmGnZelto::calcEndpointName(DataSet &ds, const char *codeField, const char *nameField) {
    const platform::Field &code = ds.FieldByName(QString::fromLatin1(codeField));
    if (code.IsNull() || !SClntInfoGnZelto->Active())
        return;
    const Variant name = SClntInfoGnZelto->Lookup(QStringLiteral("COD_ENDP"), code.Value(),
                                                  QStringLiteral("NMB_ENDP"));
    if (!name.isNull())
        ds.FieldByName(QString::fromLatin1(nameField)).SetValue(name);
}

// Opening and positioning

void TDtmGnZelto::OpenDataQuerys() {
    // A parameter takes effect at the next opening, so the datasets are closed before the company
    // is set; this is what makes the call usable again after a change of company.
    if (SClntGnGiapi->Active())
        SClntGnGiapi->Close();
    if (SClntGnUsuar->Active())
        SClntGnUsuar->Close();
    SClntGnGiapi->ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(FSmCodEmpr);
    // The directory is loaded here so that endpoint names can be calculated once endpoints,
    // headers and elements are opened.
    OpenInfoAPISFromDataBase();
    SClntGnGiapi->Open();
    // The users have no company parameter. They must be open for the user names of a group to be
    // calculated.
    SClntGnUsuar->Open();
}

// Can be called by itself to refresh the names, for instance after an endpoint was added or
// renamed; until then lookups see the rows of the last opening.
void TDtmGnZelto::OpenInfoAPISFromDataBase() {
    if (SClntInfoGnZelto->Active())
        SClntInfoGnZelto->Close();
    SClntInfoGnZelto->ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(FSmCodEmpr);
    SClntInfoGnZelto->Open();
}

// Moves the group cursor and loads that group's users. When the group is not found it returns
// false and leaves the users as they were loaded before.
bool TDtmGnZelto::GetInfoDataGroupByCode(int pCodGrup) {
    if (!SClntGnGiapi->Locate(QStringLiteral("COD_GRUP"), Variant(pCodGrup)))
        return false;
    SClntGnDugia->Close();
    SClntGnDugia->ParamByName(QStringLiteral("P_COD_EMPR"))
        .SetAsSmallInt(SClntGnGiapi->FieldByName(kCodEmpr).AsInteger());
    // Group codes are 32-bit, in the parameter too.
    SClntGnDugia->ParamByName(QStringLiteral("P_COD_GRUP"))
        .SetAsInteger(SClntGnGiapi->FieldByName(QStringLiteral("COD_GRUP")).AsInteger());
    SClntGnDugia->Open();
    return true;
}

void TDtmGnZelto::SetInitialDataGroupApis() {
    if (SClntGnGiapi->Active())
        SClntGnGiapi->Insert();
}

// Moves the cursor only and does not report whether the group was found; GetInfoDataGroupByCode
// does report it and also loads the users.
void TDtmGnZelto::LocalizeDataGroupApis(int pCodGrup) {
    SClntGnGiapi->Locate(QStringLiteral("COD_GRUP"), Variant(pCodGrup));
}

// Reloads the endpoints of the group under the cursor, so the caller must position SClntGnGiapi
// first. Reopening discards the former cursor position, which is why the callers locate or insert
// right after it.
void TDtmGnZelto::reopenEndpoints() {
    if (SClntGnZelto->Active())
        SClntGnZelto->Close();
    SClntGnZelto->ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(FSmCodEmpr);
    SClntGnZelto->ParamByName(QStringLiteral("P_COD_GRUP"))
        .SetAsInteger(SClntGnGiapi->FieldByName(QStringLiteral("COD_GRUP")).AsInteger());
    SClntGnZelto->Open();
}

// The reload comes first so that the new row is added to the current group's endpoints; the insert
// then runs the handler that sets the defaults.
void TDtmGnZelto::InitializeEndpointData() {
    reopenEndpoints();
    SClntGnZelto->Insert();
}

// The endpoint must belong to the current group, since only that group's rows are loaded before
// the search.
void TDtmGnZelto::InitializeEndpointInfo(int pCodEndp) {
    reopenEndpoints();
    SClntGnZelto->Locate(QStringLiteral("COD_ENDP"), Variant(pCodEndp));
    SClntGnZelto->Edit();
}

// The same search as for editing, but the dataset stays in browse state.
void TDtmGnZelto::LocalizeEndpointApis(int pCodEndp) {
    reopenEndpoints();
    SClntGnZelto->Locate(QStringLiteral("COD_ENDP"), Variant(pCodEndp));
}

// The endpoint is the current row of SClntGnZelto. After that cursor moves, this must be called
// again, or the headers still belong to the former endpoint.
void TDtmGnZelto::OpenInfoDataHeadersFromDataBase() {
    if (SClntGnDepaiHeader->Active())
        SClntGnDepaiHeader->Close();
    SClntGnDepaiHeader->ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(FSmCodEmpr);
    SClntGnDepaiHeader->ParamByName(QStringLiteral("P_COD_ENDP"))
        .SetAsSmallInt(SClntGnZelto->FieldByName(QStringLiteral("COD_ENDP")).AsInteger());
    SClntGnDepaiHeader->Open();
}

// The same dependency holds for the elements, and the template uses them as its top level while it
// takes the children from SClntGnZelto's current endpoint. The two must therefore agree before a
// template is built.
void TDtmGnZelto::OpenInfoDataElementsFromDataBase() {
    if (SClntGnDeapiElements->Active())
        SClntGnDeapiElements->Close();
    SClntGnDeapiElements->ParamByName(QStringLiteral("P_COD_EMPR")).SetAsSmallInt(FSmCodEmpr);
    SClntGnDeapiElements->ParamByName(QStringLiteral("P_COD_ENDP"))
        .SetAsSmallInt(SClntGnZelto->FieldByName(QStringLiteral("COD_ENDP")).AsInteger());
    SClntGnDeapiElements->Open();
}

// Statements of the general-purpose dataset

void TDtmGnZelto::setTemporalLines(const QStringList &lines, int company, int endpoint) {
    if (SClntTemporal->Active())
        SClntTemporal->Close();
    SClntTemporal->SetSQL(lines);
    // Parameters left from the previous statement are dropped before the two are created again. A
    // statement passed here should use just these names.
    SClntTemporal->Params().Clear();
    SClntTemporal->Params()
        .CreateParam(FieldType::Int32, QStringLiteral("P_COD_EMPR"))
        .SetAsInteger(company);
    SClntTemporal->Params()
        .CreateParam(FieldType::Int32, QStringLiteral("P_COD_ENDP"))
        .SetAsInteger(endpoint);
}

// The next number is one above the highest stored for the current endpoint: 7 gives 8, and an
// endpoint without items starts at 0. There is no condition on TYP_ITEM, so headers and elements
// share one numbering.
int TDtmGnZelto::CalculateItemSecuencial() {
    setTemporalLines({QStringLiteral("Select MAX(SEC_ITEM) SEC_ITEM from GN_DEAPI"),
                      QStringLiteral(" Where COD_EMPR = :P_COD_EMPR"),
                      QStringLiteral("   and COD_ENDP = :P_COD_ENDP")},
                     SClntGnZelto->FieldByName(kCodEmpr).AsInteger(),
                     SClntGnZelto->FieldByName(QStringLiteral("COD_ENDP")).AsInteger());
    SClntTemporal->Open();
    const platform::Field &max = SClntTemporal->FieldByName(QStringLiteral("SEC_ITEM"));
    // MAX over no rows returns a single row with a null, so testing for an empty result alone
    // would not be enough. The value is read before Close, as the field belongs to the open
    // dataset.
    const int next = SClntTemporal->IsEmpty() || max.IsNull() ? 0 : max.AsInteger() + 1;
    SClntTemporal->Close();
    return next;
}

void TDtmGnZelto::DeleteEndpointFromDataBase(int pCodEndp) {
    // The structure's and the endpoint's deletes run on the server in one transaction, so a
    // failure between them cannot leave an endpoint without its structure.
    // The session's company: the endpoints dataset may hold no row (the last group opened had
    // no endpoints) or the rows of the company before a change.
    const int company = FSmCodEmpr;
    remote::DCOMConnection *connection = SClntTemporal->RemoteServer();
    if (!connection)
        throw platform::Exception(
            QStringLiteral("No hay conexión con el servidor de aplicaciones"));
    // The server's general entry point receives the operation's name followed by its arguments.
    // Both codes are sent as 16-bit integers, so they must fit that range.
    const Variant request =
        Variant::arrayOf({Variant(QStringLiteral("EliminarEndpoint")),
                          Variant(std::int16_t(company)), Variant(std::int16_t(pCodEndp))});
    // The second argument is the place where the server writes its reply, so it is read from the
    // list after the call.
    QList<Variant> args{request, Variant()};
    const int result = connection->AppServer().Invoke(QStringLiteral("Generic"), args).toInt();
    const Variant &reply = args.at(1);
    // The first element of the reply is the error text; a reply that is no array, or an empty one,
    // counts as no text.
    const QString error = reply.isArray() && reply.count() > 0
                              ? platform::varToStr(reply.at(reply.lowBound()))
                              : QString();
    // Either sign is enough to fail: a result other than 0 or an error text. The server's text is
    // preferred, and the general message is used only when there is none.
    if (result != 0 || !error.isEmpty())
        throw platform::DatabaseError(
            error.isEmpty() ? QStringLiteral("The endpoint %1 was not deleted").arg(pCodEndp)
                            : error);
}

// Acts only when credentials are switched off, and only on a row being edited or inserted, because
// a field cannot be changed in browse state. Switching them on restores nothing.
void TDtmGnZelto::ActiveInfoCredentials(bool pActive) {
    if (pActive || !isEditing(*SClntGnZelto))
        return;
    SClntGnZelto->FieldByName(QStringLiteral("AUT_USUA")).Clear();
    SClntGnZelto->FieldByName(QStringLiteral("AUT_PASS")).Clear();
}

// The same rule for the token: switching it off also clears the endpoint that would supply it.
void TDtmGnZelto::ActiveInfoToken(bool pActive) {
    if (pActive || !isEditing(*SClntGnZelto))
        return;
    SClntGnZelto->FieldByName(QStringLiteral("AUT_TOKN")).Clear();
    SClntGnZelto->FieldByName(QStringLiteral("AUT_CNDP")).Clear();
}

bool TDtmGnZelto::SetSQLInfoEmptyDataSet(int pCodEmpr) {
    SClntDtStGnInfoEmpty->SQL().Clear();
    SClntDtStGnInfoEmpty->SetCommandText(
        QStringLiteral("Select  cod_empr, cod_empl from  bi_emple where 1 = 0 "));
    return pCodEmpr == 0;
}

// The JSON request template

std::unique_ptr<SClientDataSet> TDtmGnZelto::temporaryDataSet(const QStringList &lines) {
    // The caller owns the dataset and must open it itself, which leaves room for further
    // parameters first, as openChildren does. Company and endpoint come from the current row of
    // SClntGnZelto.
    auto ds = std::make_unique<SClientDataSet>();
    ds->SetRemoteServer(SClntTemporal->RemoteServer());
    ds->SetProviderName(SClntTemporal->ProviderName());
    ds->SetSQL(lines);
    ds->Params()
        .CreateParam(FieldType::Int32, QStringLiteral("P_COD_EMPR"))
        .SetAsInteger(SClntGnZelto->FieldByName(kCodEmpr).AsInteger());
    ds->Params()
        .CreateParam(FieldType::Int32, QStringLiteral("P_COD_ENDP"))
        .SetAsInteger(SClntGnZelto->FieldByName(QStringLiteral("COD_ENDP")).AsInteger());
    return ds;
}

// The extra condition goes between the common lines and the order clause. Its parameter must be
// created before Open.
std::unique_ptr<SClientDataSet> TDtmGnZelto::openChildren(qint16 pSecItem) {
    std::unique_ptr<SClientDataSet> ds = temporaryDataSet(
        endpointRowsLines() << QStringLiteral("   and SEC_ITCT = :P_SEC_ITCT") << itemOrder());
    ds->Params().CreateParam(FieldType::Int32, QStringLiteral("P_SEC_ITCT")).SetAsInteger(pSecItem);
    ds->Open();
    return ds;
}

// The builder uses the source by reference, so the source is declared first and lives until the
// text is returned.
QString TDtmGnZelto::BuildJsonRequest() {
    Source source(*this);
    JsonRequestBuilder builder(source, [this](qint16 code) { return endpointName(code); });
    return builder.buildJsonRequest();
}

// The top level is the dataset given here; children still come from the current endpoint through
// the source.
QString TDtmGnZelto::BuildJsonRequest(DataSet &dataSet) {
    Source source(*this);
    JsonRequestBuilder builder(source, [this](qint16 code) { return endpointName(code); });
    return builder.buildJsonRequest(TemplateRows(itemsOf(dataSet)));
}

// Starts the template at one stored item, given by its number in the current endpoint.
QString TDtmGnZelto::GetJSonFromExtendedType(qint16 pSecItem) {
    Source source(*this);
    JsonRequestBuilder builder(source, [this](qint16 code) { return endpointName(code); });
    return builder.getJSonFromExtendedType(pSecItem);
}

// The exports

ExportCatalog TDtmGnZelto::LoadExportCatalog(int group, int endpoint) {
    // Zero for `group` or `endpoint` means no restriction. The group dataset and the endpoint
    // directory must already be open, as both are scanned in memory; only the endpoints and the
    // items are fetched.
    ExportCatalog catalog;
    catalog.company = FSmCodEmpr;
    // The scans below leave the groups and the directory where the windows had them.
    const platform::Bookmark groupMark = SClntGnGiapi->GetBookmark();
    const platform::Bookmark directoryMark = SClntInfoGnZelto->GetBookmark();
    // A guard is used because the method can also leave by an exception; the cursors are put back
    // then as well.
    const auto restore = qScopeGuard([&] {
        if (SClntGnGiapi->Active() && SClntGnGiapi->BookmarkValid(groupMark))
            SClntGnGiapi->GotoBookmark(groupMark);
        if (SClntInfoGnZelto->Active() && SClntInfoGnZelto->BookmarkValid(directoryMark))
            SClntInfoGnZelto->GotoBookmark(directoryMark);
    });
    // The directory is copied whole, without the group or endpoint filter, so a reference to an
    // endpoint outside the selection can still be given a name.
    for (SClntInfoGnZelto->First(); !SClntInfoGnZelto->Eof(); SClntInfoGnZelto->Next())
        catalog.directory.append(
            {static_cast<qint16>(
                 SClntInfoGnZelto->FieldByName(QStringLiteral("COD_ENDP")).AsInteger()),
             SClntInfoGnZelto->FieldByName(QStringLiteral("NMB_ENDP")).AsString()});

    // Round trip 1: every endpoint of the company, narrowed here.
    SClientDataSet endpoints;
    endpoints.SetRemoteServer(SClntTemporal->RemoteServer());
    endpoints.SetProviderName(QStringLiteral("SPrvdrGnZeltoEmpresa"));
    endpoints.Params()
        .CreateParam(FieldType::Int16, QStringLiteral("P_COD_EMPR"))
        .SetAsSmallInt(FSmCodEmpr);
    endpoints.Open();
    // Endpoint code to index in catalog.endpoints. An index stays right while the list grows,
    // whereas a pointer to an element could be left dangling by an append.
    QHash<qint16, qsizetype> position;
    for (endpoints.First(); !endpoints.Eof(); endpoints.Next()) {
        const auto text = [&endpoints](const char *name) {
            return endpoints.FieldByName(QString::fromLatin1(name)).AsString();
        };
        // For columns that may be null or not sent at all: both cases give no value, while `text`
        // needs the column to exist.
        const auto opt = [&endpoints](const char *name) {
            return optText(endpoints.FindField(QString::fromLatin1(name)));
        };
        ExportEndpoint e;
        e.COD_ENDP =
            static_cast<qint16>(endpoints.FieldByName(QStringLiteral("COD_ENDP")).AsInteger());
        e.COD_GRUP = endpoints.FieldByName(QStringLiteral("COD_GRUP")).AsInteger();
        // The filter runs before the other columns are read. With group 4 and endpoint 0 it keeps
        // the endpoints of group 4; when both are given, both must match.
        if ((group != 0 && e.COD_GRUP != group) || (endpoint != 0 && e.COD_ENDP != endpoint))
            continue;
        e.NMB_ENDP = text("NMB_ENDP");
        e.MET_ENDP = text("MET_ENDP").trimmed();
        e.URL_ENDP = text("URL_ENDP").trimmed();
        e.RES_ENDP = text("RES_ENDP").trimmed();
        e.AUT_ENDP = text("AUT_ENDP").trimmed();
        e.AUT_USUA = opt("AUT_USUA");
        e.AUT_PASS = opt("AUT_PASS");
        e.AUT_TOKN = opt("AUT_TOKN");
        e.DES_ENDP = text("DES_ENDP");
        e.BDY_FRMT = text("BDY_FRMT").trimmed();
        e.AUT_UENP = opt("AUT_UENP");
        e.AUT_CNDP = optInt16(endpoints.FindField(QStringLiteral("AUT_CNDP")));
        e.AUT_ITEM = opt("AUT_ITEM");
        // Must stand before the append: the current size is the index the endpoint is about to
        // get.
        position.insert(e.COD_ENDP, catalog.endpoints.size());
        catalog.endpoints.append(std::move(e));
    }
    endpoints.Close();
    // Only a single endpoint that is missing is an error; a company or a group without endpoints
    // gives a valid export.
    if (endpoint != 0 && catalog.endpoints.isEmpty())
        throw platform::Exception(
            QStringLiteral("The company %1 has no endpoint %2").arg(FSmCodEmpr).arg(endpoint));

    // When a single endpoint is exported, this set tells which group goes with it.
    QSet<qint32> groupsUsed;
    for (const ExportEndpoint &e : std::as_const(catalog.endpoints))
        groupsUsed.insert(e.COD_GRUP);
    bool groupFound = false;
    for (SClntGnGiapi->First(); !SClntGnGiapi->Eof(); SClntGnGiapi->Next()) {
        ExportGroup g;
        g.COD_GRUP = SClntGnGiapi->FieldByName(QStringLiteral("COD_GRUP")).AsInteger();
        g.NMB_GRUP = SClntGnGiapi->FieldByName(QStringLiteral("NMB_GRUP")).AsString();
        g.DES_GRUP = SClntGnGiapi->FieldByName(QStringLiteral("DES_GRUP")).AsString();
        // Noted apart from the selection below, because an existing group that has no endpoints
        // must not be reported as missing.
        groupFound = groupFound || g.COD_GRUP == group;
        if (endpoint != 0 ? groupsUsed.contains(g.COD_GRUP) : (group == 0 || g.COD_GRUP == group)) {
            if (catalog.title.isEmpty() || group != 0 || endpoint != 0)
                catalog.title = g.NMB_GRUP;
            catalog.groups.append(std::move(g));
        }
    }
    if (group != 0 && !groupFound)
        throw platform::Exception(
            QStringLiteral("The company %1 has no group %2").arg(FSmCodEmpr).arg(group));
    // An endpoint export is named after the endpoint and a company export after the company. For a
    // group export the name set in the loop remains. The list cannot be empty in the first case,
    // as that was refused above.
    if (endpoint != 0)
        catalog.title = catalog.endpoints.front().NMB_ENDP;
    else if (group == 0)
        catalog.title = QStringLiteral("Catálogo de APIs, empresa %1").arg(FSmCodEmpr);
    // Without endpoints there is nothing the items could belong to, so the second request is
    // saved.
    if (catalog.endpoints.isEmpty())
        return catalog;

    // Round trip 2: the request structure, of one endpoint or of the whole company.
    SClientDataSet items;
    items.SetRemoteServer(SClntTemporal->RemoteServer());
    items.SetProviderName(SClntTemporal->ProviderName());
    QStringList lines{
        QStringLiteral("Select COD_ENDP, SEC_ITEM, NMB_ITEM, TYP_ITEM, TYP_DATA, "
                       "VAL_ITEM, SEC_ITCT, USE_ENDP, END_CODE, VAL_ENDP from GN_DEAPI"),
        QStringLiteral(" Where COD_EMPR = :P_COD_EMPR")};
    items.Params()
        .CreateParam(FieldType::Int32, QStringLiteral("P_COD_EMPR"))
        .SetAsInteger(FSmCodEmpr);
    // For a group there is no narrower query: the company's items are all read, and those of other
    // groups are skipped in the loop below.
    if (endpoint != 0) {
        lines << QStringLiteral("   and COD_ENDP = :P_COD_ENDP");
        items.Params()
            .CreateParam(FieldType::Int32, QStringLiteral("P_COD_ENDP"))
            .SetAsInteger(endpoint);
    }
    // The items are appended in this order, so each endpoint's list ends up sorted by item number.
    lines << QStringLiteral(" Order by COD_ENDP, SEC_ITEM");
    items.SetSQL(lines);
    items.Open();
    // Fields looked up once: by name per row costs more than reading the values.
    const auto field = [&items](const char *name) -> const platform::Field & {
        return items.FieldByName(QString::fromLatin1(name));
    };
    // The references belong to `items` and follow its cursor, so they show the values of the
    // current row in each pass and must not be used once the dataset is closed or gone.
    const platform::Field &codEndp = field("COD_ENDP");
    const platform::Field &secItem = field("SEC_ITEM");
    const platform::Field &nmbItem = field("NMB_ITEM");
    const platform::Field &typItem = field("TYP_ITEM");
    const platform::Field &typData = field("TYP_DATA");
    const platform::Field &valItem = field("VAL_ITEM");
    const platform::Field &secItct = field("SEC_ITCT");
    const platform::Field &useEndp = field("USE_ENDP");
    const platform::Field &endCode = field("END_CODE");
    const platform::Field &valEndp = field("VAL_ENDP");
    for (items.First(); !items.Eof(); items.Next()) {
        // Items whose endpoint was filtered out, or is not among the endpoints read, have no
        // position and are left out.
        const auto at = position.constFind(static_cast<qint16>(codEndp.AsInteger()));
        if (at == position.constEnd())
            continue;
        ExportItem item;
        item.SEC_ITEM = static_cast<qint16>(secItem.AsInteger());
        item.NMB_ITEM = nmbItem.AsString();
        item.TYP_ITEM = typItem.AsString().trimmed();
        item.TYP_DATA = typData.AsString().trimmed();
        item.VAL_ITEM = optText(&valItem);
        item.SEC_ITCT = optInt16(&secItct);
        item.USE_ENDP = optText(&useEndp);
        item.END_CODE = optInt16(&endCode);
        item.VAL_ENDP = optText(&valEndp);
        catalog.endpoints[*at].items.append(std::move(item));
    }
    return catalog;
}

} // namespace catalog
