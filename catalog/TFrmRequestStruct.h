#pragma once

#include <QDialog>

class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace platform {
class DBEdit;
}
namespace remote {
class DCOMConnection;
class SDataSource;
} // namespace remote
namespace selection {
class TKPField;
}
namespace controls {
class TKNavegador;
class TTandorDBgrid;
} // namespace controls

namespace catalog {

class TDtmGnZelto;

/// The request structure editor of one endpoint: its headers and its (nested) body elements
/// (GN_DEAPI) in two grids, the JSON request template on a third page, and the endpoint's own
/// columns at the top with a small navigator.
///
/// Entry, for the explorer: position the data module on the endpoint and open its structure
/// (`dm.LocalizeEndpointApis(code)`, `dm.OpenInfoDataHeadersFromDataBase()`,
/// `dm.OpenInfoDataElementsFromDataBase()`), build the first template (`dm.BuildJsonRequest()`;
/// an error there opens no editor), then create `TFrmRequestStruct(dm, server)`, give it the
/// text with `SetTemplate`, run it with platform::runModal and free it. `server` is the
/// explorer's connection, the lookups' server. While the dialog exists the data module builds
/// templates from one query of the endpoint's items (TDtmGnZelto::TemplateFetch::Grouped).
class TFrmRequestStruct : public QDialog {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 711;
    static constexpr int kClientHeight = 405;

    TFrmRequestStruct(TDtmGnZelto &dm, remote::DCOMConnection *server, QWidget *parent = nullptr);
    ~TFrmRequestStruct() override;

    /// Shows a template (CR LF line breaks) as the memo's only entry.
    void SetTemplate(const QString &text);
    /// The memo's text with CR LF line breaks, as the template was given.
    QString TemplateText() const;

    /// The ellipsis of the headers grid: the endpoint lookup, then the focus to its navigator.
    void DBGrid1EditButtonClick();
    /// The ellipsis of the elements grid: the parent lookup in the parent column, the endpoint
    /// lookup in any other, then the focus to its navigator.
    void DBGrid2EditButtonClick();
    void KPFieldEdnpointHeadersClick();
    void KPFldEndpointsClick();
    /// The parent lookup: the A and X elements of the endpoint shown at the top.
    void KPFldItemsClick();
    /// After any button of the elements navigator: the template built again.
    void KNvgdrElementsClick();

    // Sending the request
    /// The request page's send button: sends the endpoint's request as the server holds it,
    /// its dependencies first, and shows the answer in TDlgResultadoEnvio; a change not yet
    /// applied, or a send that fails, is told in a message and nothing is sent.
    void BtnEnviarClick();

    /// Closing by any way: rows the server has not taken are discarded.
    void done(int result) override;

    remote::SDataSource *DtsGnZelto = nullptr;
    platform::DBEdit *DBECOD_ENDP = nullptr;
    platform::DBEdit *DBENMB_ENDP = nullptr;
    platform::DBEdit *DBEURL_ENDP = nullptr;
    platform::DBEdit *DBERES_ENDP = nullptr;
    controls::TKNavegador *KNavgdrEndPoint = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TbShtHeaders = nullptr;
    QWidget *TbShElements = nullptr;
    QWidget *TabSheet1 = nullptr;
    controls::TTandorDBgrid *DBGrid1 = nullptr;
    controls::TKNavegador *KNvgdrHeader = nullptr;
    controls::TTandorDBgrid *DBGrid2 = nullptr;
    controls::TKNavegador *KNvgdrElements = nullptr;
    QPlainTextEdit *MemoJSON = nullptr;
    QPushButton *BtnEnviar = nullptr; ///< sending the request
    selection::TKPField *KPFieldEdnpointHeaders = nullptr;
    selection::TKPField *KPFldItems = nullptr;
    selection::TKPField *KPFldEndpoints = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createWidgets();
    QWidget *createHeadersPage();
    QWidget *createElementsPage();
    QWidget *createRequestPage();
    void openEndpointLookup(selection::TKPField &lookup);

    TDtmGnZelto &m_dm;
    remote::DCOMConnection *m_server;
    int m_previousFetch;
    bool m_closed = false;
};

} // namespace catalog
