#pragma once

#include "platform/db/DataSet.h"
#include "remote/DCOMConnection.h"

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QToolButton>

#include <functional>

namespace platform {
class Field;
}

namespace selection {

/// The lookup ("lupa") button beside a code field. It carries what the capture dialog needs to
/// offer rows of the server (`SQL`, `Variables`, `Titulos`, `Titulo`, `Servidor`) and to copy the
/// chosen row into `DataSet` (`Destino`, line i receiving `Variables` line i); the owner's click
/// handler fills `SQL` and calls TCaptura::LlamarCapturaLupa. `Tag` 0 opens the list with all
/// rows, any other value opens the query-by-example dialog first.
///
/// With `Validate` set, `Conectar_Eventos` registers the lookup as the validator of its first
/// destination field: a typed value is checked against the lookup query on the server and
/// refused when no row matches. A destination field's `Tag` holds the registration number; the
/// capture dialog adds 1000 while it writes, so values from the list skip the server check.
/// A flat speed button, 24 x 21, glyph "KPFIELD".
class TKPField : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(QStringList Variables READ Variables WRITE SetVariables)
    Q_PROPERTY(QStringList Valores READ Valores WRITE SetValores)
    Q_PROPERTY(QStringList SQL READ SQL WRITE SetSQL)
    Q_PROPERTY(QStringList Destino READ Destino WRITE SetDestino)
    Q_PROPERTY(QString Titulo READ Titulo WRITE SetTitulo)
    Q_PROPERTY(QStringList Titulos READ Titulos WRITE SetTitulos)
    Q_PROPERTY(platform::DataSet *DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(remote::DCOMConnection *Servidor READ Servidor WRITE SetServidor)
    Q_PROPERTY(QString DataBaseName READ DataBaseName WRITE SetDataBaseName)
    Q_PROPERTY(QString AliasField READ AliasField WRITE SetAliasField)
    Q_PROPERTY(bool Validate READ Validate WRITE SetValidate)
    Q_PROPERTY(bool AbortOnError READ AbortOnError WRITE SetAbortOnError)
    Q_PROPERTY(QString LookUpField READ LookUpField WRITE SetLookUpField)
    Q_PROPERTY(QString LookUpValue READ LookUpValue WRITE SetLookUpValue)
    Q_PROPERTY(int Tag READ Tag WRITE SetTag)

public:
    /// The most validated lookups a process may register.
    static constexpr int MaxLookups = 30;

    explicit TKPField(QWidget *owner = nullptr);
    ~TKPField() override;

    // The lists: the setters copy the lines; the non-const getters let owners refill them.
    QStringList &Variables() { return Fvariables; }
    const QStringList &Variables() const { return Fvariables; }
    void SetVariables(const QStringList &lines) { Fvariables = lines; }
    QStringList &Valores() { return Fvalores; }
    const QStringList &Valores() const { return Fvalores; }
    void SetValores(const QStringList &lines) { Fvalores = lines; }
    QStringList &SQL() { return FSQL; }
    const QStringList &SQL() const { return FSQL; }
    void SetSQL(const QStringList &lines) { FSQL = lines; }
    QStringList &Destino() { return FDestino; }
    const QStringList &Destino() const { return FDestino; }
    void SetDestino(const QStringList &lines) { FDestino = lines; }
    QStringList &Titulos() { return FTitulos; }
    const QStringList &Titulos() const { return FTitulos; }
    void SetTitulos(const QStringList &lines) { FTitulos = lines; }

    const QString &Titulo() const { return FTitulo; }
    void SetTitulo(const QString &caption) { FTitulo = caption; }
    platform::DataSet *DataSet() const { return FDataSet; }
    void SetDataSet(platform::DataSet *dataSet) { FDataSet = dataSet; }
    remote::DCOMConnection *Servidor() const { return FSERVIDOR; }
    void SetServidor(remote::DCOMConnection *connection) { FSERVIDOR = connection; }
    const QString &DataBaseName() const { return FDataBase; }
    void SetDataBaseName(const QString &name) { FDataBase = name; }
    const QString &AliasField() const { return FAliasField; }
    void SetAliasField(const QString &alias) { FAliasField = alias; }
    bool Validate() const { return FValidate; }
    void SetValidate(bool on) { FValidate = on; }
    bool AbortOnError() const { return FAbort; }
    void SetAbortOnError(bool on) { FAbort = on; }
    const QString &LookUpField() const { return FLookupField; }
    void SetLookUpField(const QString &name) { FLookupField = name; }
    const QString &LookUpValue() const { return FLookupValue; }
    void SetLookUpValue(const QString &value) { FLookupValue = value; }
    int Tag() const { return FTag; }
    void SetTag(int tag) { FTag = tag; }

    /// Called with the lookup just before a validation query is built, so the owner can adjust
    /// `SQL`.
    std::function<void(TKPField &)> AssignSQL;

    /// Clears `SQL`, `Valores`, `Variables`, `Destino` and `Titulos`.
    void Inicializar();
    /// Registers every lookup with `Validate` set in every form of the application object (it
    /// may be called through any lookup). A lookup whose parametrization is wrong, or one beyond
    /// the 30th, is reported and the application is asked to terminate.
    void Conectar_Eventos();
    /// The parametrization check of a validated lookup; reports the first fault in an error
    /// dialog and returns false.
    bool VerificarParametros();

    /// The registered lookup with number `index` (1 to 30); null when none.
    static TKPField *RegisteredLookup(int index);
    /// How many lookups the last `Conectar_Eventos` counted.
    static int RegisteredCount();

private:
    struct ValidationHook;

    void ValidarValor(platform::Field &field);
    void callSavedHandlers(platform::Field &field);

    bool FAbort = false;
    QPointer<remote::DCOMConnection> FSERVIDOR;
    QPointer<platform::DataSet> FDataSet;
    QString FTitulo;
    QString FAliasField;
    QString FLookupField;
    QString FLookupValue;
    QStringList Fvariables;
    QStringList Fvalores;
    QStringList FSQL;
    QStringList FDestino;
    QStringList FTitulos;
    QString FDataBase;
    std::function<void(platform::Field &)> FOnValidate;
    std::function<void(platform::Field &)> FOnChange;
    bool FValidate = false;
    int FTag = 0;
};

} // namespace selection
