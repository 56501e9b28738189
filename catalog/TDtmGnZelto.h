#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

namespace platform {
class DataSet;
}

namespace remote {
class DCOMConnection;
class SClientDataSet;
class SDataSource;
} // namespace remote

namespace catalog {

struct ExportCatalog;

/// The catalog's data module: owner of the catalog's datasets and their business rules (new-row
/// defaults, before-post checks, item numbering, calculated names, endpoint deletion) and of the
/// JSON request template of an endpoint.
class TDtmGnZelto : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString Usuario READ Usuario WRITE SetUsuario)
    Q_PROPERTY(qint16 Empresa READ Empresa WRITE SetEmpresa)

public:
    /// How the template reads the children of its arrays. PerParent sends one query per parent;
    /// Grouped reads every row of the endpoint once and groups them in memory.
    enum class TemplateFetch { PerParent, Grouped };

    explicit TDtmGnZelto(QObject *parent = nullptr);
    ~TDtmGnZelto() override;

    const QString &Usuario() const noexcept { return FStCodUsua; }
    void SetUsuario(const QString &user) { FStCodUsua = user; }
    qint16 Empresa() const noexcept { return FSmCodEmpr; }
    void SetEmpresa(qint16 company) noexcept { FSmCodEmpr = company; }

    /// The explorer's connection, used by every dataset of the module.
    void SetRemoteServer(remote::DCOMConnection *connection);

    remote::SClientDataSet *SClntGnGiapi;
    remote::SClientDataSet *SClntDtStGnInfoEmpty;
    remote::SClientDataSet *SClntGnDugia;
    remote::SClientDataSet *SClntGnUsuar;
    remote::SClientDataSet *SClntGnZelto;
    remote::SClientDataSet *SClntGnDepaiHeader;
    remote::SClientDataSet *SClntTemporal;
    remote::SClientDataSet *SClntGnDeapiElements;
    remote::SClientDataSet *SClntInfoGnZelto;
    /// A group's endpoints as the explorer's tree shows them (code, group, name, URL, resource;
    /// read only). The tree's expansion reads them here rather than through the endpoints
    /// dataset, which the editors reopen for themselves with every column.
    remote::SClientDataSet *SClntGnZeltoArbol;
    remote::SDataSource *SDtsGnGiapi;
    remote::SDataSource *SDtsGnDugia;
    remote::SDataSource *SDtsGnZelto;
    remote::SDataSource *SDtsGnDepaiHeader;
    remote::SDataSource *SDTsGnDeapiElements;

    void OpenDataQuerys();
    void OpenInfoAPISFromDataBase();
    bool GetInfoDataGroupByCode(int pCodGrup);
    void SetInitialDataGroupApis();
    void LocalizeDataGroupApis(int pCodGrup);
    void InitializeEndpointData();
    void InitializeEndpointInfo(int pCodEndp);
    void LocalizeEndpointApis(int pCodEndp);
    void OpenInfoDataHeadersFromDataBase();
    void OpenInfoDataElementsFromDataBase();
    int CalculateItemSecuencial();
    void DeleteEndpointFromDataBase(int pCodEndp);
    void ActiveInfoCredentials(bool pActive);
    void ActiveInfoToken(bool pActive);
    bool SetSQLInfoEmptyDataSet(int pCodEmpr);

    /// The template of the current endpoint from the element dataset (no members when closed).
    QString BuildJsonRequest();
    /// The object nested in an array, from the rows of an open dataset (children of one parent).
    QString BuildJsonRequest(platform::DataSet &dataSet);
    /// The object nested in an array: the children of item `pSecItem` of the current endpoint.
    QString GetJSonFromExtendedType(qint16 pSecItem);

    /// What an export covers, read in two round trips besides the open groups and directory:
    /// the company's endpoints (with their secrets, as the endpoint editor gets them) and the
    /// request structure of the chosen ones. `group` and `endpoint` narrow it (0: all); an unknown
    /// group or endpoint is an error naming it.
    ExportCatalog LoadExportCatalog(int group = 0, int endpoint = 0);

    TemplateFetch templateFetch() const noexcept { return m_fetch; }
    void setTemplateFetch(TemplateFetch fetch) noexcept { m_fetch = fetch; }

private:
    class Source;
    friend class Source;

    remote::SClientDataSet *createDataSet(const char *name, const char *provider);
    remote::SDataSource *createDataSource(const char *name, remote::SClientDataSet *dataSet);
    void declareFields();
    void connectEvents();
    void newRecordAudit(platform::DataSet &ds);
    void checkItem(platform::DataSet &ds, const char *endpointMessage, const char *valueMessage);
    void checkEndpoint(platform::DataSet &ds);
    void checkParent(platform::DataSet &ds);
    void calcEndpointName(platform::DataSet &ds, const char *codeField, const char *nameField);
    void reopenEndpoints();
    void setTemporalLines(const QStringList &lines, int company, int endpoint);
    QString endpointName(qint16 code) const;
    std::unique_ptr<remote::SClientDataSet> temporaryDataSet(const QStringList &lines);
    std::unique_ptr<remote::SClientDataSet> openChildren(qint16 pSecItem);

    QString FStCodUsua;
    qint16 FSmCodEmpr = 0;
    TemplateFetch m_fetch = TemplateFetch::PerParent;
};

} // namespace catalog
