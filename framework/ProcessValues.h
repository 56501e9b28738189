#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace framework {

class TKListComponents;

/// The module-wide start-up values of the process form: written by its start-up and company
/// change, read by the form's other menus and by descendants. One set per loaded module; a
/// second process form in the same module would overwrite them.
struct ProcessValues {
    QString gStNombProg;
    QString gStCodiUsua;
    QString gStUsuaRed;
    QString gStCredencial;
    QString gStCodEmpr;
    QString gStEmprSesion;
    std::int16_t gSmPosTipoUsua = 0;
    QString gStTipoUsua;
    QString gStPerm1;
    QString gStPerm2;
    QString gStPerm3;
    QString gStPerm4;
    QString gStPerm5;
    bool gBoVerAuditoria = false;
    bool gBoFiltroInicial = false;
    QString gStMotorBD;
    QString gStBaseDatos;
    QString gStServidorBD;
    QString gStDireccionIP;
    /// Login reply element 12, kept for descendants.
    std::int32_t gInLoginValor = 0;
    /// The feature-flag variable codes of the program; absent until the start-up creates it.
    std::optional<QStringList> gLsVariablesBandx;
    /// The components the form creates at run time.
    std::unique_ptr<TKListComponents> gKListComponents;

    ProcessValues();
    ~ProcessValues();
    ProcessValues(ProcessValues &&) noexcept;
    ProcessValues &operator=(ProcessValues &&) noexcept;
};

ProcessValues &processValues();
/// Empties every value (the module's unload).
void resetProcessValues();

} // namespace framework
