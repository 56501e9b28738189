#pragma once

#include "framework/TKDatasetToExportItem.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <cstdint>

class QTabWidget;

namespace platform {
class DataSet;
class Variant;
} // namespace platform

namespace framework {

class AppServerDispatch;
class RemoteServer;
class TKListComponents;

/// The root of the suite's client forms (font Tahoma 8 pt, or the default sans where Tahoma is
/// not installed) and its toolbox: remote functions through the server's `Generic` method, the
/// option dialog, enabling a control tree with colours, page-control tabs, centring, text
/// between markers, array elements with a default and the export registry.
class TFrmCliAncestro : public QWidget {
    Q_OBJECT

public:
    explicit TFrmCliAncestro(QWidget *parent = nullptr);
    ~TFrmCliAncestro() override;

    /// Calls `FunctionName` on the server through `Generic`: the request is FunctionName followed
    /// by the elements of `pDataIn` (empty or an array with low bound 0); the reply's element 0
    /// is the server's error text (into `pStError`), the rest goes to `pDataOut` (always an array
    /// after a call, upper bound -1 when there is nothing). Never raises platform errors: a
    /// client-side failure gives 1 and a readable `pStError`. Otherwise the result is `Generic`'s.
    static std::int32_t ExecRemoteFunctionTS(RemoteServer *DCOMConn, const QString &FunctionName,
                                             const platform::Variant &pDataIn,
                                             platform::Variant &pDataOut, QString &pStError);
    /// The same on a dispatch interface already at hand.
    static std::int32_t ExecRemoteFunctionTS(AppServerDispatch &AppServer,
                                             const QString &FunctionName,
                                             const platform::Variant &pDataIn,
                                             platform::Variant &pDataOut, QString &pStError);
    std::int32_t ExecRemoteFunction(RemoteServer *DCOMConn, const QString &FunctionName,
                                    const platform::Variant &pDataIn, platform::Variant &pDataOut,
                                    QString &pStError);
    /// The process forms' form: on the form's own connection component "DCOMCnction".
    std::int32_t ExecRemoteFunction(const QString &FunctionName, const platform::Variant &pDataIn,
                                    platform::Variant &pDataOut, QString &pStError);

    /// A modal dialog "dlgInputSelect" offering `options` in a radio group; the index chosen with
    /// OK (-1 when none was chosen), -1 when cancelled or closed.
    int InputOptionSelect(const QString &caption, const QStringList &options, int defaultIndex,
                          const QString &groupCaption = QString());

    /// Enables or disables `control` and its windowed descendants (other descendants only get
    /// `Enabled`), giving each that publishes `Color` the colour for the new state unless that
    /// colour is the no-colour value.
    static void PropagateEnable(QWidget *control, bool Value, std::int64_t aClEnabled = 0x1FFFFFFF,
                                std::int64_t aClDisabled = 0x1FFFFFFF);
    static void PropagateEnable(const QList<QWidget *> &controls, bool Value,
                                std::int64_t aClEnabled = 0x1FFFFFFF,
                                std::int64_t aClDisabled = 0x1FFFFFFF);

    /// Optionally hides every tab, makes page `aPageIndex` active (when it exists) and gives the
    /// active page's tab the visibility `ActivePageTabVisible`.
    static void SetPageControlTab(QTabWidget *aPageControl, int aPageIndex,
                                  bool ActivePageTabVisible, bool HideTabs);
    static void CenterControl(QWidget *aControl, const QWidget *aParent, bool doVertical);
    /// The text of `S` between the first `A` ("[BOF]": the start) and the first `B` ("[EOF]": the
    /// end), with or without the markers.
    static QString CopyFromTo(const QString &S, const QString &A, const QString &B, bool IncludeAB);
    /// Element `ValIndex` of the array `Value` unless it is missing, empty or null; then
    /// `DefaultValue` unless that is null (an empty variant).
    static platform::Variant ValOfVarArray(const platform::Variant &Value, int ValIndex);
    static platform::Variant ValOfVarArray(const platform::Variant &Value, int ValIndex,
                                           const platform::Variant &DefaultValue);

    static void ExportarConDetalle_Agregar(platform::DataSet *aDataSet, const QString &aTitulo,
                                           TKDatasetToExportItem::NotifyEvent aOnBeforeExport);
    static void ExportarConDetalle_Eliminar(platform::DataSet *aDataSet);

    /// The text of the client-side failure of a remote function.
    static QString remoteFunctionError(const QString &functionName, const QString &message);

    // Language -------------------------------------------------------------------------------
    /// Loads the user's translation definition of program `gStNombProg` into the language
    /// component "KLngDefiTandor" of RuntimeComponents() and into every `TKLngDefi` the form
    /// owns: the user's language (GN_USUAR.COD_LANG) and the service address (GN_WEBSE, type
    /// "EML") through `pCdsTemporal`, then the service's answer (its Especification text). Without
    /// a language above 0 or an address nothing is asked; every failure ends the step and changes
    /// nothing.
    void InicLanguage(platform::DataSet *pCdsTemporal, const QString &gStCodiUsua,
                      const QString &gStNombProg);
    /// Applies the definition to a form or a data module: "KLngDefiTandor" translates it, then
    /// every `TKLngDefi` the form owns (that one among them, so it runs twice).
    void Traducir(QWidget *aForm);
    void Traducir(QObject *aDataModule);
    /// The components the form creates at run time; the process form's list, none here.
    virtual TKListComponents *RuntimeComponents() const { return nullptr; }
};

} // namespace framework
