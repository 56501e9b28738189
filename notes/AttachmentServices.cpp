/*
 * Describes two SOAP services as data: their namespaces, operations, arguments and record types.
 * Each description is built once, on first use, and lives in a function-local static, because the
 * registry and the descriptions refer to one another by address. registerAll and unregisterAll
 * pass those same addresses to SoapRegistry, and create looks up a record type by name in one
 * description and makes an empty record of it. Changing an operation or element therefore means
 * editing the tables, not writing call code.
 */
#include "AttachmentServices.h"

namespace notes {

namespace {

// Each service has two namespaces: one for the service and its message records, one for the data
// records inside them. They are part of the XML exchanged, so both must match the service letter
// for letter.
const QString kStorageNs = QStringLiteral("Quillon.MTOM.Documentation");
const QString kStorageDc =
    QStringLiteral("http://schemas.datacontract.org/2004/07/MTOMServiceManager");
const QString kDocumentNs = QStringLiteral("Quillon.HTTPRIO.Documentation");
const QString kDocumentDc =
    QStringLiteral("http://schemas.datacontract.org/2004/07/HTTPRIOServiceManager");

SoapElementDef i32(const char *n) {
    return {QString::fromLatin1(n), SoapKind::Int32, nullptr, {}};
}
SoapElementDef i64(const char *n) {
    return {QString::fromLatin1(n), SoapKind::Int64, nullptr, {}};
}
SoapElementDef txt(const char *n) {
    return {QString::fromLatin1(n), SoapKind::Text, nullptr, {}};
}
SoapElementDef bin(const char *n) {
    return {QString::fromLatin1(n), SoapKind::Bytes, nullptr, {}};
}
// Keeps the address of the record type, not a copy, so the type must outlive the element that
// names it.
SoapElementDef rec(const char *n, const SoapRecordType &t) {
    return {QString::fromLatin1(n), SoapKind::Record, &t, {}};
}
// Gives each record two names, for example T_KEY_FILE and T_KEY_FILE2; create() accepts either
// one.
SoapRecordType type(const char *name, const QString &ns, QList<SoapElementDef> elements) {
    return {QString::fromLatin1(name), QString::fromLatin1(name) + QLatin1Char('2'), ns,
            std::move(elements)};
}

// The types of the storage service. The two message records at the end hold pointers to earlier
// members, so the struct must not be copied or moved: the pointers would still lead to the old
// object. The elements of each record stand in alphabetical order, the default order of .NET data
// contracts, and a new element belongs in its alphabetical place.
struct StorageTypes {
    SoapRecordType salida =
        type("T_SALIDA", kStorageDc, {i32("CODIGO_SALIDA"), txt("DESCRIPCION_SALIDA")});
    SoapRecordType keyHeader =
        type("T_KEY_HEADER_ATACHMENT", kStorageDc, {i32("EMPRESA"), txt("GUID")});
    SoapRecordType keyDetail =
        type("T_KEY_DETAIL_ATACHMENT", kStorageDc, {i32("DETAIL"), i32("EMPRESA"), i32("HEADER")});
    SoapRecordType keyFile = type("T_KEY_FILE", kStorageDc,
                                  {i32("CODIGO_EMPLEADO"), i32("CODIGO_EMPRESA"),
                                   txt("CODIGO_PROGRAMA"), i32("IDFLUJO"), i32("REGISTRO")});
    SoapRecordType fileDatabase = type("T_FILE_DATABASE", kStorageDc,
                                       {i32("EMPRESA"), txt("FILE"), txt("GUID"), txt("LLAVE"),
                                        txt("PROGRAMA"), txt("TABLA"), i32("Tipo")});
    // The employee identification is the one 64-bit element in these tables; as a 32-bit one it
    // would end at 2147483647.
    SoapRecordType infoFile =
        type("T_INFO_FILE", kStorageDc,
             {i32("CODIGO_EMPRESA"), txt("CODIGO_MODULO"), txt("CODIGO_PROGRAMA"), txt("EXTENSION"),
              txt("FECHA_DIGITALIZACION"), txt("FECHA_PRODUCCION"), i64("IDENTIFICACION_EMPLEADO"),
              txt("IP"), txt("MAQUINA"), txt("NOMBRE_ARCHIVO"), txt("NOMBRE_PRESENTACION"),
              i32("NUMERO_FOLIOS"), i32("REGISTRO"), i32("TIPO_DOCUMENTO"), txt("USUARIO")});
    // The two message records use the service namespace instead of the data contract one. Both
    // have an element called InfoFile, but its type differs: the database record here, the fuller
    // file record in the next one.
    SoapRecordType mtom =
        type("ObjectFileMTOM", kStorageNs,
             {rec("InfoFile", fileDatabase), rec("InfoMessage", salida), bin("ObjectFile")});
    SoapRecordType soap =
        type("ObjectFileSOAP", kStorageNs,
             {rec("InfoFile", infoFile),
              rec("InfoMessage", salida),
              bin("ObjectFile"),
              {QStringLiteral("OptionsFile"),
               SoapKind::Enum,
               nullptr,
               {QStringLiteral("SaveAll"), QStringLiteral("SaveToData"),
                QStringLiteral("SaveToDataFile"), QStringLiteral("SaveToDataService"),
                QStringLiteral("SaveToFile"), QStringLiteral("SaveToFileService"),
                QStringLiteral("SaveToService")}}});
};

// Built on first use and kept until the process ends, which keeps the addresses taken from it
// valid.
const StorageTypes &storageTypes() {
    static const StorageTypes t;
    return t;
}

// Has the same elements as the storage service's T_SALIDA but another namespace, so the two cannot
// share one type.
const SoapRecordType &documentSalida() {
    static const SoapRecordType t =
        type("T_SALIDA", kDocumentDc, {i32("CODIGO_SALIDA"), txt("DESCRIPCION_SALIDA")});
    return t;
}

using R = SoapOperationDef::Result;
using A = SoapArgDef::Kind;

// Leaves the message pointer null, meaning that the arguments are listed one by one; buildStorage
// sets it afterwards for the two operations whose whole message is a record. A result type is
// given only together with R::Record.
SoapOperationDef op(const char *name, R result, const SoapRecordType *resultType,
                    QList<SoapArgDef> args = {}) {
    return {QString::fromLatin1(name), std::move(args), result, resultType, nullptr};
}

SoapInterfaceDef buildStorage() {
    const StorageTypes &t = storageTypes();
    const SoapRecordType *s = &t.salida;
    const SoapArgDef bytes{QStringLiteral("P_ObjectFileSOAP"), A::Bytes};
    // The parameter has to stay a reference: its address goes into the argument, and a by-value
    // copy would be gone once the lambda returns.
    const auto key = [](const SoapRecordType &k) {
        return QList<SoapArgDef>{{QStringLiteral("P_KEY_FILE"), A::Record, &k}};
    };
    // Makes one text argument per name, in the order given.
    const auto texts = [](std::initializer_list<const char *> names) {
        QList<SoapArgDef> l;
        for (const char *n : names)
            l.append({QString::fromLatin1(n), A::Text});
        return l;
    };
    SoapInterfaceDef i;
    i.name = QStringLiteral("IMTOMServiceManager");
    i.unit = QStringLiteral("SMTOMServiceManager");
    i.serviceNs = kStorageNs;
    i.dataContractNs = kStorageDc;
    SoapOperationDef load = op("LoadFileOnNativeStorage", R::None, nullptr);
    // The upload is described by this record as a whole, so the operation has no argument list and
    // no result.
    load.message = &t.mtom;
    SoapOperationDef server = op("LoadFileInServer", R::None, nullptr);
    server.message = &t.soap;
    // The operations ending in W take one key record as argument: the header key for attachment
    // lists and GUID lookups, the detail key for a single stored attachment, the file key for the
    // database calls. Several have a twin without the W that declares no arguments.
    i.operations = {
        load,
        op("LoadFileOnNativeStorageMiravel", R::Record, s, {bytes}),
        op("MigrateFileOnNativeStorage", R::Record, s, {bytes}),
        op("ViewListOfAttachments", R::Record, s),
        op("GetFileFromNativeStorage", R::Bytes, nullptr),
        op("DropFileOnNativeStorage", R::Record, s),
        op("DropAllFilesOnNativeStorage", R::Record, s),
        op("CreateItemsAppSettings", R::Record, s),
        op("SetDBConnectionAppSettings", R::Record, s, texts({"CONN", "PROVIDER"})),
        op("SetImpersonationAppSettings", R::Record, s, texts({"USER", "PASSWORD", "DOMAIN"})),
        op("IsServiceOnline", R::Record, s),
        server,
        op("GetFileUploadFromDataBase", R::Bytes, nullptr),
        op("DeleteFileOnDataBase", R::Record, s),
        op("DeleteAllFileOnDataBase", R::Record, s),
        op("GetFileNameFromDataBase", R::Record, s),
        op("GetFileNameFromGuidW", R::Record, s, key(t.keyHeader)),
        op("GetFileNameFromDataBaseW", R::Record, s, key(t.keyFile)),
        op("GetFileUploadFromDataBaseW", R::Bytes, nullptr, key(t.keyFile)),
        op("DeleteFileOnDataBaseW", R::Record, s, key(t.keyFile)),
        op("DropFileOnNativeStorageW", R::Record, s, key(t.keyDetail)),
        op("GetFileFromNativeStorageW", R::Bytes, nullptr, key(t.keyDetail)),
        op("GetFileFromStorageGUID", R::Bytes, nullptr, key(t.keyHeader)),
        op("ViewListOfAttachmentsW", R::Record, s, key(t.keyHeader)),
    };
    // create() searches this list alone, so a type added to StorageTypes but not here could not be
    // made by name.
    i.types = {&t.salida,       &t.keyHeader, &t.keyDetail, &t.keyFile,
               &t.fileDatabase, &t.infoFile,  &t.mtom,      &t.soap};
    return i;
}

SoapInterfaceDef buildDocument() {
    const SoapRecordType *s = &documentSalida();
    const SoapArgDef bytes{QStringLiteral("P_ObjectFileSOAP"), A::Bytes};
    SoapInterfaceDef i;
    i.name = QStringLiteral("IHTTPRIOServiceManager");
    i.unit = QStringLiteral("SHTTPRIOServiceManager");
    i.serviceNs = kDocumentNs;
    i.dataContractNs = kDocumentDc;
    // Only the two Load operations declare an argument, the file's bytes.
    // GetInterfaceInstalledOnServer returns a bare number where its neighbours return the T_SALIDA
    // record or bytes.
    i.operations = {
        op("DeleteFileByKey", R::Record, s),
        op("GetFileNameByKey", R::Record, s),
        op("GetFileUploadByKey", R::Bytes, nullptr),
        op("LoadInSGDServerWithSerial", R::Record, s, {bytes}),
        op("LoadInIntegrationServer", R::Record, s, {bytes}),
        op("GetInfoSerialToUploadFile", R::Record, s),
        op("GetInterfaceInstalledOnServer", R::Int32, nullptr),
        op("GetURLDocumentViewerOnServer", R::Record, s),
        op("IsServiceOnline", R::Record, s),
        op("ViewListSerialsBySerie", R::Record, s),
        op("ViewListSerialsByDependency", R::Record, s),
        op("GetInfoDocumentBySerie", R::Record, s),
        op("GetInfoExpedienteBySerie", R::Record, s),
    };
    i.types = {s};
    return i;
}

} // namespace

// The static is initialised once, even with several threads calling, and each caller gets the same
// object.
const SoapInterfaceDef &AttachmentServices::storage() {
    static const SoapInterfaceDef i = buildStorage();
    return i;
}

const SoapInterfaceDef &AttachmentServices::documentManagement() {
    static const SoapInterfaceDef i = buildDocument();
    return i;
}

void AttachmentServices::registerAll() {
    SoapRegistry::add(&storage());
    SoapRegistry::add(&documentManagement());
}

// Removes by the same addresses that registerAll added. The destructor of GnZeltoModule calls it
// even when create() there stopped early.
void AttachmentServices::unregisterAll() {
    SoapRegistry::remove(&storage());
    SoapRegistry::remove(&documentManagement());
}

// Returns a new record owned by the caller, or null when neither name matches; the comparison is
// case-sensitive. The interface matters as well as the name: T_SALIDA exists in both, each with
// its own namespace.
std::unique_ptr<SoapRecord> AttachmentServices::create(const QString &className,
                                                       const SoapInterfaceDef &iface) {
    for (const SoapRecordType *t : iface.types)
        if (t->className == className || t->xmlName == className)
            return std::make_unique<SoapRecord>(*t);
    return nullptr;
}

} // namespace notes
