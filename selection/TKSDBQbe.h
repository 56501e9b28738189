#pragma once

#include "selection/QbeFilter.h"
#include "selection/TArCampos.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>

#include <functional>

namespace platform {
class DataSet;
}

namespace selection {

/// The "Selección" button of the process forms and the capture dialog: it analyses its dataset's
/// SQL, offers the dataset's fields to the query-by-example dialog and reopens the dataset with
/// the base SQL, the company filter and the text the dialog returns (`Kquery`), or with the
/// employee and contract joins when the dialog's additional filters are used (`KqueryJoin`).
/// A query the database refuses is reported with its message and the exact command text.
/// A flat speed button (a graphic control), 28 x 28, glyph "QBE".
class TKSDBQbe : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(bool PermiteFiltro READ permiteFiltro WRITE setPermiteFiltro)
    Q_PROPERTY(QString FormatoFecha READ formatoFecha WRITE setFormatoFecha)
    Q_PROPERTY(platform::DataSet *Dataset READ dataset WRITE setDataset)
    Q_PROPERTY(bool Refrescar READ refrescar WRITE setRefrescar)
    Q_PROPERTY(bool Restingir READ restingir WRITE setRestingir)
    Q_PROPERTY(bool PregTodo READ pregTodo WRITE setPregTodo)
    Q_PROPERTY(bool SQLUpperCase READ sqlUpperCase WRITE setSqlUpperCase)
    Q_PROPERTY(QStringList ExcluirCampos READ excluirCampos WRITE setExcluirCampos)
    Q_PROPERTY(int Tag READ tag WRITE setTag)

public:
    explicit TKSDBQbe(QWidget *owner = nullptr);
    ~TKSDBQbe() override;

    bool permiteFiltro() const { return FPermiteFiltro; }
    void setPermiteFiltro(bool on) { FPermiteFiltro = on; }
    QString formatoFecha() const { return FFormatoFecha; }
    void setFormatoFecha(const QString &format) { FFormatoFecha = format; }
    platform::DataSet *dataset() const;
    void setDataset(platform::DataSet *dataSet);
    bool refrescar() const { return FRefrescar; }
    void setRefrescar(bool on) { FRefrescar = on; }
    bool restingir() const { return FRestringir; }
    void setRestingir(bool on) { FRestringir = on; }
    bool pregTodo() const { return FPregTodo; }
    void setPregTodo(bool on) { FPregTodo = on; }
    bool sqlUpperCase() const { return FSQLUpperCase; }
    void setSqlUpperCase(bool on) { FSQLUpperCase = on; }
    QStringList excluirCampos() const { return FExcluirCampos; }
    void setExcluirCampos(const QStringList &names) { FExcluirCampos = names; }
    /// 0: the base SQL has no WHERE clause yet; anything else: it has one.
    int tag() const { return FTag; }
    void setTag(int tag) { FTag = tag; }
    /// The company filter; empty or "0" means none.
    QString codEmpr() const { return FCodEmpr; }
    void setCodEmpr(const QString &code) { FCodEmpr = code; }

    /// Called after the company filter is added and before the user's text is appended.
    std::function<void()> OnSetupParametros;
    /// The owner's click handler; runs first on every click.
    std::function<void()> OnClick;

    void Inicializar(bool Auditor);
    /// The user's entry: analyse, offer the fields to the dialog, reopen the dataset.
    void Click();
    /// Reopens the dataset with the base SQL, the company filter and `pStConsulta`.
    void Kquery(const QString &pStConsulta);
    /// The same, limited to the employees whose contracts or personal data match the filters.
    void KqueryJoin(const QString &pStConsulta);
    /// Analyses the dataset's current command text.
    void AnalizarSQL();
    /// Builds the offered fields from the dataset's fields, keeping the criteria typed before.
    void ArmarCampos();

    // State read by the dialog's exchange and by tests.
    QString mensajeError() const { return FMensajeError; }
    QString sqlOrig() const { return FSQLOrig; }
    const QStringList &campos() const { return FCampos; }
    QList<TArCampos> &arCampos() { return gArCampos; }
    int cantCampos() const { return gSiCantCampos; }
    QString tabEmpr() const { return GStTabEmpr; }
    QString driver() const { return gStDriver; }
    bool exJoin() const { return FExJoin; }
    bool exAlias() const { return FExAlias; }
    bool inicializo() const { return FInicializo; }
    bool boNmContr() const { return FBoNmContr; }
    bool boBiEmple() const { return FBoBiEmple; }
    QString stTabla() const { return FStTabla; }
    QString valorIndicador() const { return FStValorIndicador; }
    void setValorIndicador(const QString &letters) { FStValorIndicador = letters.left(255); }
    QbeFilterValues &filtros() { return FFiltros; }
    bool filtroAdicionalContr() const { return FBoFiltroAdicionalContr; }
    void setFiltroAdicionalContr(bool on) { FBoFiltroAdicionalContr = on; }
    bool filtroAdicionalEmple() const { return FBoFiltroAdicionalEmple; }
    void setFiltroAdicionalEmple(bool on) { FBoFiltroAdicionalEmple = on; }

private:
    void clicked();
    platform::DataSet &requireDataset() const;
    void analizar(const QString &sql);
    void openDataset(platform::DataSet &ds);
    bool offersFieldLike(const QString &part) const;

    bool FPermiteFiltro = false;
    QString FFormatoFecha;
    QPointer<platform::DataSet> FDataset;
    bool FRefrescar = false;
    bool FRestringir = false;
    bool FPregTodo = false;
    bool FSQLUpperCase = false;
    QStringList FExcluirCampos;
    int FTag = 0;

    QString FMensajeError;
    QString FSQLOrig;
    QStringList FCampos;
    bool FAuditor = false;
    bool FExJoin = false;
    bool FExAlias = false;
    bool FInicializo = false;
    QList<TArCampos> gArCampos;
    int gSiCantCampos = 0;
    QString GStTabEmpr;
    QString gStDriver;
    bool FBoNmContr = false;
    bool FBoBiEmple = false;
    QString FStValorIndicador;
    QbeFilterValues FFiltros;
    QString FStTabla;
    bool FBoFiltroAdicionalContr = false;
    bool FBoFiltroAdicionalEmple = false;
    QString FCodEmpr;
};

} // namespace selection
