#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace platform {
class DataSet;
class DataSource;
class Field;
} // namespace platform
namespace remote {
class DCOMConnection;
class SClientDataSet;
} // namespace remote
namespace controls {
class TKNavegador;
class TTandorDBgrid;
} // namespace controls

namespace selection {

class TKPField;
class TKSDBQbe;
class TKsCmbCodigo;

/// The list-of-values dialog behind every lookup field: runs the lookup SQL on the server through
/// a temporary dataset (`CdsTmp`), shows its rows with an incremental search over any column and
/// the query-by-example button, and copies the accepted row's `Variables` columns into the
/// `Destino` fields of the caller's dataset (raising the fields' `Tag` by 1000 while it writes).
/// The module creates one at load; every lookup reuses it (`Captura()`).
class TCaptura : public QDialog {
    Q_OBJECT

public:
    explicit TCaptura(QWidget *parent = nullptr);
    ~TCaptura() override;

    /// The module's dialog; null when none exists.
    static TCaptura *Captura();
    /// Opens the module's dialog for `lupa`; when the module has none (a window used on its own),
    /// a dialog is made for this one call.
    static bool AbrirLupa(TKPField &lupa);

    /// Offers the rows of `SQL` (run on `Servidor`) and, when the user accepts one, writes its
    /// `Variables` columns into the `Destino` fields of `DataSet` (when set and being edited or
    /// inserted) and puts the values into `Valores`. True when a row was accepted.
    bool LlamarCaptura(remote::DCOMConnection *Servidor, platform::DataSet *DataSet,
                       const QStringList &SQL, const QStringList &Variables,
                       const QStringList &Destino, QStringList &Valores, const QStringList &Titulos,
                       const QString &Titulo);
    /// The same with the lookup's properties; its `Tag` 0 shows all rows at once, any other value
    /// the query-by-example dialog first. Sets the lookup's `LookUpValue` on acceptance.
    bool LlamarCapturaLupa(TKPField &lupa);

    /// The dataset of the list (for tests and benchmarks).
    remote::SClientDataSet *CdsTmp() const { return m_cdsTmp; }

private:
    void createControls();
    void FormShow();
    void CdsTmpAfterOpen();
    void Datos1DataChange();
    void BitBtnAceptarClick();
    void DBGrid1DblClick();
    void CmbCamposClick();
    void edtBusquedaKeyPress();
    void edtBusquedaChange(const QString &text);
    void SpeedButton1Click();
    void fillColumnSelector();
    void acceptRow();
    void writeBack(platform::Field &field, const QString &value);

    bool eventFilter(QObject *watched, QEvent *e) override;
    void showEvent(QShowEvent *e) override;

    bool FBoAbrir = true;
    QStringList FValores;
    QStringList FVariables;
    QStringList FDestino;
    QPointer<platform::DataSet> FDataSet;

    QPointer<TKPField> m_lupa;
    QStringList m_titulos;
    bool m_dobleClick = false;
    QString m_ultimoTexto;

    TKsCmbCodigo *m_cmbCampos = nullptr;
    QLineEdit *m_edtBusqueda = nullptr;
    QLineEdit *m_edtValor = nullptr;
    QToolButton *m_speedButton1 = nullptr;
    controls::TTandorDBgrid *m_grid = nullptr;
    controls::TKNavegador *m_navegador = nullptr;
    TKSDBQbe *m_qbe = nullptr;
    QPushButton *m_aceptar = nullptr;
    QPushButton *m_cancelar = nullptr;
    QPushButton *m_ayuda = nullptr;
    QLabel *m_lblVersion = nullptr;
    platform::DataSource *m_datos1 = nullptr;
    remote::SClientDataSet *m_cdsTmp = nullptr;
};

} // namespace selection
