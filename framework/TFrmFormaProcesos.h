#pragma once

#include "framework/ProcessConnection.h"
#include "framework/TFrmCliAncestro.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <exception>
#include <functional>

class QAction;
class QDateTime;
class QFileDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class QPushButton;
class QScrollArea;

namespace platform {
class DBText;
class DataSet;
class Field;
class Variant;
} // namespace platform
namespace remote {
class ServerObject;
class SClientDataSet;
class SDataSource;
} // namespace remote
namespace notes {
class TKNotas;
}
namespace selection {
class TKSDBQbe;
class TKsCmbCodigo;
} // namespace selection

namespace framework {

class ProcessConnection;

/// The process form: the ancestor of every main window of a module. It owns the connection to
/// the application server, logs the process in, checks that the module was started from the
/// suite's menu and that the user may use it, applies the user's rights to its buttons, fills
/// the company selector, prepares the selection button and hands the session to the components
/// it owns. A descendant sets `gStNombProg` in its own show handler before calling FormCreate,
/// fills `ScBFrm` and gives `KSDBQbe1` its selection dataset.
class TFrmFormaProcesos : public TFrmCliAncestro {
    Q_OBJECT
    Q_PROPERTY(bool TrazaActiva READ TrazaActiva)

public:
    /// One before-post hook: the dataset and the handler `BeforePostMaestro` calls for it.
    struct BeforePostEntry {
        platform::DataSet *dataSet = nullptr;
        std::function<void(platform::DataSet &)> handler;
    };

    explicit TFrmFormaProcesos(QWidget *parent = nullptr);
    ~TFrmFormaProcesos() override;

    bool TrazaActiva() const { return gBoTraza; }
    /// The resting caption of the hint panel `PD`.
    static QString restingHint();
    /// The status caption's engine colour for an engine code (ORA, MSSQL, PG), or the no-colour
    /// value for any other code; yellow whatever the engine when `trace` is set.
    static std::int64_t engineColor(const QString &engine, bool trace);
    /// Gives a control a colour of the toolkit (0x00BBGGRR or a system colour).
    static void setColorValue(QWidget *control, std::int64_t color);

    // Creation and start-up.
    void GnProceFormCreate();
    /// The show handler: the start-up, run once when the form is first shown.
    virtual void FormCreate();
    void LeerSesion();
    bool ValidarAcceso(const QString &message, bool blocked);
    /// Applies the rights to the buttons; false (after the message and the quit request) when
    /// the user may not use the program.
    bool PgnVerificarPermisos();
    void PEjePerm();
    void AsignarIconos();
    void ConectarComponentes();
    void AsignarFormatoFecha(const QString &format);
    void InicializarSeleccion();
    void BeforePostMaestro(platform::DataSet &dataSet);

    // Company selector and status line.
    virtual void cmbEmpresaChange();
    void MostrarEstado(const QString &engine, const QString &database, const QString &server);
    void EstablecerLogoCompania();

    // Events.
    void FormClose();
    void FormDestroy();
    void FormResize();
    void ApplicationEventsModalBegin();
    void ApplicationEventsModalEnd();
    void ObjectMouseEnter(QObject *sender);
    void ObjectMouseLeave(QObject *sender);
    void MostrarAyuda(const QString &hint);
    /// Tab and Shift+Tab move the focus, except in a data grid; true when the key was taken.
    bool FormKeyPress(QKeyEvent *event);
    void BitBtnCancelaClick();
    void NotasTandorClick();

    // Document numbering and data export (TFrmFormaProcesosExport.cpp).
    /// The number the next document of a kind gets, through `CdsTemporal` (framework::Consecutivo).
    std::int32_t Leer_Consecutivo(std::int16_t Empresa, std::int16_t Documento,
                                  const QDateTime &Fecha);
    bool Actualizar_Consecutivo(std::int16_t Empresa, std::int16_t Documento,
                                const QDateTime &Fecha);
    /// Takes the number and advances its counter in one server step: safe for concurrent users.
    std::int32_t Tomar_Consecutivo(std::int16_t Empresa, std::int16_t Documento,
                                   const QDateTime &Fecha);
    void Texto1Click();
    void XML1Click();
    /// Writes the dataset of `DtsFrm` (kind 1 text, 2 XML; framework::DataExport).
    void ExportarDatos(int kind, const QString &fileName);
    bool CampoExportable(const platform::Field &field) const;
    /// Binds the export menu items to their handlers (at creation).
    void ConectarExportacion();
    // Error display, help, about box, feature flags, linked libraries
    // (TFrmFormaProcesosDialogs.cpp).
    /// The application's exception handler: `E` goes to the suite's error library ("WlxError.dll")
    /// with its kind letter; null is an error without object.
    void AppException(const std::exception *E);
    /// Step 7 of the start-up: AppException becomes the application's exception handler.
    void InstallAppException();
    void BitBtnAyudaClick();
    void ImgTandoRClick();
    void MnuIGnBandxClick();
    void MostrarAdmonTareas();
    void MnuParametrosDependInfoClick();
    /// Binds the handlers above to their button, image and menu entries.
    void ConectarDialogos();
    /// The task administrator's window (a window id); no code of the module sets it.
    quintptr gHAdmonTareas = 0;

    // Components, owned by the form and found by these names.
    QWidget *GridPanel1 = nullptr;
    QFrame *PnlMenu = nullptr;
    QFrame *PnlTandoR = nullptr;
    selection::TKsCmbCodigo *cmbEmpresa = nullptr;
    notes::TKNotas *NotasTandor = nullptr;
    QLabel *ImgTandoR = nullptr;
    QFrame *PnlFrmPrncpal = nullptr;
    QFrame *Panel2 = nullptr;
    QScrollArea *ScBFrm = nullptr;
    QFrame *PnlOkCancel = nullptr;
    QPushButton *BitBtnAcepta = nullptr;
    selection::TKSDBQbe *KSDBQbe1 = nullptr;
    QPushButton *BitBtnCancela = nullptr;
    QPushButton *BitBtnAyuda = nullptr;
    QFrame *Panel3 = nullptr;
    QProgressBar *ProgressBar1 = nullptr;
    QFrame *PnlStatus = nullptr;
    QLabel *PD = nullptr;
    QFrame *pnlEmpresa = nullptr;
    platform::DBText *dbtEmpresa = nullptr;
    QLabel *pnlUsuario = nullptr;
    QLabel *pnlPrograma = nullptr;
    QFrame *PnlMotor = nullptr;
    QMenuBar *MnMnuPrincipal = nullptr;
    QMenu *ExportarDatos1 = nullptr;
    QAction *Texto1 = nullptr;
    QAction *XML1 = nullptr;
    QMenu *Parametros1 = nullptr;
    QAction *MnuIGnBandx = nullptr;
    QAction *Vacio01 = nullptr;
    ProcessConnection *DCOMCnction = nullptr;
    remote::SClientDataSet *CdsTemporal = nullptr;
    remote::SClientDataSet *CdsGnEmpre = nullptr;
    remote::SClientDataSet *QryGnUempr = nullptr;
    remote::SDataSource *DtsFrm = nullptr;
    QFileDialog *Exportar = nullptr;
    QObject *ApplicationEvents = nullptr;

    // Form fields, kept for descendants.
    QString gStSvrVersion;
    QString gStSvrDate;
    void *gHWlxGnFunci = nullptr;
    void *gHWlxError = nullptr;
    bool gBoTraza = false;
    std::int32_t gWrTamano = 50;
    QString gStMaquina;
    QList<BeforePostEntry> ListaBeforePost;
    std::int16_t gSmCantHilos = 1;

signals:
    /// A click on the product image `ImgTandoR`.
    void productImageClicked();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createLayout();
    void createTopBand();
    void createClientArea();
    void createStatusBand();
    void createMenu();
    void createDataComponents();
    remote::ServerObject &appServer();
    static QString replyText(const platform::Variant &reply, int index);
    static bool replyBool(const platform::Variant &reply, int index);
    static std::int32_t replyInt(const platform::Variant &reply, int index);
    static std::int32_t companyNumber(const QString &code);
    static QStringList splitCommaText(const QString &text);
    /// Whether a start filter is one condition (no second statement).
    static bool filtroSeguro(const QString &filter);
    /// Takes the launch marker from the suite's parameter library and the registry, consuming
    /// both; the first non-empty one.
    QString LeerMarcaInicio();
    void LlenarEmpresas(const QString &codes, const QString &names);
    void LeerVariablesBandx();
    void hover(QWidget *control);
    /// Runs a handler inside the application's error handling.
    static void guarded(const std::function<void()> &step);
    void setModalState(bool modal);
    void layoutStatusCaption();

    // Lookup fields (TKPField): the form's connection, glyph and hover hints.
    void ConectarLupas();
    void AsignarIconosLupas();

    QSet<QObject *> m_hovered;

    bool m_started = false;
    bool m_closed = false;
};

} // namespace framework
