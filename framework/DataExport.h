#pragma once

#include <QString>

class QFileDialog;

namespace platform {
class DataSet;
class Field;
} // namespace platform

namespace framework {

/// The process form's data export: its main dataset as tab-separated text or as the client
/// dataset's XML packet (platform::XmlDataPacket). A file is written to a temporary file in the
/// target folder and renamed over the target at the end, so a failure leaves no half-written
/// file and an existing file untouched.
class DataExport {
public:
    enum Kind { Texto = 1, Xml = 2 };

    /// Whether a text export writes the field: never calculated or lookup fields; the audit
    /// columns ACT_USUA, ACT_HORA and ACT_ESTA only when `verAuditoria` (user type "A").
    static bool CampoExportable(const platform::Field &field, bool verAuditoria);

    /// Writes `dataSet` (nothing when null) to `fileName` with the hourglass cursor shown.
    /// Text: one line per record, the AsString values of the exportable fields in field order
    /// separated by one tab, lines ended by CR LF, UTF-8. XML: every data field and record. A
    /// record being edited is posted first, as moving to the first record would. The current
    /// record does not change. A closed dataset raises DatabaseError. Raises platform::InOutError
    /// with a clear message when the file cannot be written, and the dataset's errors as they are.
    static void ExportarDatos(platform::DataSet *dataSet, int kind, const QString &fileName,
                              bool verAuditoria);

    /// Prepares the save dialog for the kind (default extension and the one filter) and runs it
    /// through the modal seam; the file chosen, or empty when the user cancelled.
    static QString PedirArchivo(QFileDialog &dialog, int kind);
};

} // namespace framework
