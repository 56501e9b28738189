// The process form's document numbering and data export menu.
#include "framework/TFrmFormaProcesos.h"

#include "framework/Consecutivo.h"
#include "framework/DataExport.h"
#include "framework/ProcessConnection.h"
#include "framework/ProcessValues.h"

#include "remote/SClientDataSet.h"
#include "remote/SDataSource.h"

#include <QAction>
#include <QDateTime>
#include <QFileDialog>

namespace framework {

// Works through the form's shared `CdsTemporal`, as `Actualizar_Consecutivo` does, so that
// component must exist before either is called.
std::int32_t TFrmFormaProcesos::Leer_Consecutivo(std::int16_t Empresa, std::int16_t Documento,
                                                 const QDateTime &Fecha) {
    return Consecutivo::Leer(*CdsTemporal, Empresa, Documento, Fecha);
}

bool TFrmFormaProcesos::Actualizar_Consecutivo(std::int16_t Empresa, std::int16_t Documento,
                                               const QDateTime &Fecha) {
    return Consecutivo::Actualizar(*CdsTemporal, Empresa, Documento, Fecha);
}

// Goes to the server object instead of `CdsTemporal`. A `std::exception` from `AppServer()` or
// from `Tomar` becomes -1 and is not reported here, so the caller must test for -1 before using
// the number.
std::int32_t TFrmFormaProcesos::Tomar_Consecutivo(std::int16_t Empresa, std::int16_t Documento,
                                                  const QDateTime &Fecha) {
    try {
        return Consecutivo::Tomar(DCOMCnction->AppServer(), Empresa, Documento, Fecha);
    } catch (const std::exception &) {
        return -1; // the connection could not be opened
    }
}

void TFrmFormaProcesos::Texto1Click() {
    const QString file = DataExport::PedirArchivo(*Exportar, DataExport::Texto);
    // An empty name ends the click with nothing written.
    if (!file.isEmpty())
        ExportarDatos(DataExport::Texto, file);
}

void TFrmFormaProcesos::XML1Click() {
    const QString file = DataExport::PedirArchivo(*Exportar, DataExport::Xml);
    if (!file.isEmpty())
        ExportarDatos(DataExport::Xml, file);
}

// The dataset is whichever one `DtsFrm` points to at the time of the call. The audit flag is the
// one `CampoExportable` passes, so both follow the same setting.
void TFrmFormaProcesos::ExportarDatos(int kind, const QString &fileName) {
    DataExport::ExportarDatos(DtsFrm->DataSet(), kind, fileName, processValues().gBoVerAuditoria);
}

bool TFrmFormaProcesos::CampoExportable(const platform::Field &field) const {
    return DataExport::CampoExportable(field, processValues().gBoVerAuditoria);
}

// Call once, after the menu items exist: a second call would connect the handlers again and each
// click would export twice.
void TFrmFormaProcesos::ConectarExportacion() {
    connect(Texto1, &QAction::triggered, this, [this] { guarded([this] { Texto1Click(); }); });
    connect(XML1, &QAction::triggered, this, [this] { guarded([this] { XML1Click(); }); });
}

} // namespace framework
