#pragma once

#include "notes/AlertMail.h"

#include <QDialog>
#include <QString>

#include <functional>

class QButtonGroup;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QStatusBar;
class QTabWidget;
class QToolButton;

namespace platform {
class DBCheckBox;
class DBEdit;
class DBMemo;
class DataSet;
} // namespace platform
namespace remote {
class DCOMConnection;
class SClientDataSet;
class SDataSource;
} // namespace remote
namespace controls {
class TKNavegador;
class TKsFecha;
class TTandorDBgrid;
} // namespace controls
namespace selection {
class TDBCmbCodigoBox;
}

namespace notes {

/// The notes and alerts window of a process form: the notes of the form, or of one record of
/// it (a key field and its value as text), kept in GN_NOTAS with their files (GN_NFILE) and
/// recipients (GN_CONOT) on the caller's server. Created for one entry operation and freed.
class TFrmNotas : public QDialog {
    Q_OBJECT

public:
    /// Sends the alert mail of the current note; returns "" or the error text to show.
    using AlertMailSender = std::function<QString(const AlertMailRequest &)>;
    /// The sender of every notes form (the mail unit's unless a test installed another); an
    /// empty function restores the default.
    static void setAlertMailSender(AlertMailSender sender);

    explicit TFrmNotas(QWidget *parent = nullptr);
    ~TFrmNotas() override;

    /// Opens the window modally on the notes of the context; the notes dataset is closed when
    /// it returns.
    void PGenerarNotas(QObject *pOwner, remote::DCOMConnection *pDCServidor,
                       const QString &pCodigoUsuario, const QString &pNombreForma,
                       const QString &pTituloForma, const QString &pNombreCampo,
                       const QString &pTituloCampo, const QString &pTemaCampo);
    /// Whether at least one note of the context is visible to the user. Shows nothing.
    bool PExistenNotas(QObject *pOwner, remote::DCOMConnection *pDCServidor,
                       const QString &pCodigoUsuario, const QString &pNombreForma,
                       const QString &pNombreCampo, const QString &pTemaCampo,
                       const QString &pAliasName);

    /// The print button: hands the notes to the suite's print library, when there is one.
    void Imprimir();
    /// Opens the current file row with the desktop's default application.
    void AbrirArchivo();
    /// The file dialog of the current file row's path.
    void BuscarArchivo();
    /// The notes navigator's delete: both questions, the files, then the note.
    void EliminarNota();
    /// Shows the notes grid instead of the tab pages, or back.
    void CambiarVista();

    remote::SClientDataSet *QryGnNotas = nullptr;
    remote::SClientDataSet *QryExiste = nullptr;
    remote::SClientDataSet *QryTemporal = nullptr;
    remote::SClientDataSet *QryUsuarios = nullptr;
    remote::SClientDataSet *QryGnConot = nullptr;
    remote::SClientDataSet *QryValidar = nullptr;
    remote::SClientDataSet *QryGnNfile = nullptr;
    remote::SClientDataSet *QryBiEmple = nullptr;
    remote::SDataSource *DtsGnNotas = nullptr;
    remote::SDataSource *DtsGnNfile = nullptr;
    remote::SDataSource *DtsUsuarios = nullptr;

private:
    void createDataSets();
    void createWidgets();
    QWidget *createNotasPage();
    QWidget *createTextoPage();
    QWidget *createArchivosPage();
    void ensureWidgets();
    void connectDataSetEvents();
    void connectWidgetEvents();

    void setConnection(remote::DCOMConnection *connection);
    void setContext(const QString &user, const QString &form, const QString &field,
                    const QString &value);
    void prepareShow();
    void updateCaption();

    void newNote(platform::DataSet &ds);
    void alertChanged();
    void showAlertControls();
    void checkBeforePost(platform::DataSet &ds);
    void afterPost();
    void beforeEdit(platform::DataSet &ds);
    void currentNoteChanged();
    void reloadFiles();
    void reloadRecipients();
    void newFile(platform::DataSet &ds);
    void editFile(platform::DataSet &ds);
    void sendMail();
    /// An error box captioned with the form's title.
    void showErrorBox(const QString &text);
    QDateTime serverDateTime();
    void showError(const QString &prefix, const QString &message);

    QString FUsuario;
    QString FNombreForma;
    QString FNombreCampo;
    QString FTituloCampo;
    QString FTemaCampo;
    QString FAliasName;
    QString FTituloForma;

    QLabel *m_title = nullptr;
    controls::TKNavegador *KNvgdrNotas = nullptr;
    QToolButton *SpdBttnVista = nullptr;
    QToolButton *SpdBttnImprimir = nullptr;
    platform::DBEdit *DBETEM_NOTA = nullptr;
    QStackedWidget *m_stack = nullptr;
    controls::TTandorDBgrid *DBGrdNotas = nullptr;
    QTabWidget *PgCntrlNotas = nullptr;
    QStatusBar *StsBrNotas = nullptr;
    QButtonGroup *m_tipo = nullptr;
    selection::TDBCmbCodigoBox *DBLCmbBxUsuarioAlterno = nullptr;
    platform::DBCheckBox *DBChckBxAlertas = nullptr;
    platform::DBCheckBox *DBChckBxCorreo = nullptr;
    platform::DBCheckBox *DBChckBxCumplida = nullptr;
    platform::DBCheckBox *DBChckBxMostrar = nullptr;
    platform::DBEdit *DBEFEC_ALER = nullptr;
    controls::TKsFecha *KsFchFechaAlerta = nullptr;
    selection::TDBCmbCodigoBox *DBCmbBxPrioridad = nullptr;
    platform::DBMemo *DBMLIT_NOTA = nullptr;
    controls::TTandorDBgrid *DBGrdArchivos = nullptr;
    controls::TKNavegador *KNvgdrArchivos = nullptr;
    QPushButton *BttnAbrir = nullptr;
    QToolButton *SpdBttnBuscarArchivo = nullptr;
    int m_shownNote = -1;
    QString m_shownForm;
};

} // namespace notes
