#pragma once

#include <QDateTime>

#include <cstdint>

namespace platform {
class DataSet;
}

namespace framework {

class AppServerDispatch;

/// Document numbering over the suite's numbering tables (gn_docum, gn_conse, gn_perco), for the
/// process forms whose descendants issue numbered documents. `Leer` and `Actualizar` run their
/// statements, with typed parameters only, through a dataset whose provider takes command text
/// (the form's temporary dataset); they close it, replace its command text and parameters and
/// open or execute it. No failure escapes: `Leer` gives -1 and `Actualizar` false.
///
/// Reading and then advancing are two requests: two sessions that read before either advances
/// get the same number. `Tomar` takes the number and advances the counter in one step on the
/// server, so concurrent callers always get different numbers.
class Consecutivo {
public:
    /// The number the next document of kind `documento` of company `empresa`, dated `fecha`,
    /// gets; or -1 (unknown kind, or any failure), 0 (the kind is not numbered by the system),
    /// -2 (the period's counter has passed its limit), -3 (no counter row for the period).
    static std::int32_t Leer(platform::DataSet &temporal, std::int16_t empresa,
                             std::int16_t documento, const QDateTime &fecha);
    /// Advances the kind's counter after a document was issued: true when it was advanced (or
    /// left at its limit) or the kind is not numbered by the system; false when the kind is
    /// unknown, has no counter definition or an unknown period kind, or the update failed.
    static bool Actualizar(platform::DataSet &temporal, std::int16_t empresa,
                           std::int16_t documento, const QDateTime &fecha);
    /// Takes the number and advances the counter in one server transaction; the result codes
    /// are those of `Leer`, and nothing is advanced unless a number is returned. A counter
    /// past its limit gives -2; a failure of the call gives -1.
    static std::int32_t Tomar(AppServerDispatch &server, std::int16_t empresa,
                              std::int16_t documento, const QDateTime &fecha);
};

} // namespace framework
