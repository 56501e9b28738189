/*
 * Exports a dataset to a text or XML file without leaving a partial file behind. ExportarDatos
 * checks the dataset, settles a pending edit, opens a QSaveFile and passes it to the text writer
 * here or to the XML writer, and only the final commit replaces the target. Write failures are
 * raised again with the file name in the message, while other errors pass through unchanged.
 * PedirArchivo is a separate step that only obtains a file name.
 */
#include "framework/DataExport.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/StoredRecords.h"
#include "platform/db/XmlDataPacket.h"
#include "platform/ui/ModalDriver.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include <charconv>

namespace framework {

using platform::DataSet;
using platform::Field;
using platform::FieldType;
using platform::Variant;

namespace {

// 65536 bytes. The buffer is checked after each complete record, so it can pass this size by up to
// one record; the initial reservation of twice the size leaves room for that.
constexpr qsizetype kFlushAt = 1 << 16;

/// The hourglass until the end of the scope, also when it is left by an error.
class WaitCursor {
public:
    WaitCursor() {
        // Override cursors need a QApplication; under a plain QCoreApplication the cast gives null
        // and nothing is done. The destructor repeats the test so that each set is matched by one
        // restore.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~WaitCursor() {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::restoreOverrideCursor();
    }
    // Qt keeps override cursors on a stack, so a copy would restore one more than was set.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

[[noreturn]] void cannotWrite(const QString &fileName, const QString &why) {
    throw platform::InOutError(QStringLiteral("No fue posible escribir el archivo \"%1\": %2")
                                   .arg(QDir::toNativeSeparators(fileName), why));
}

void writeText(DataSet &ds, QIODevice &out, bool verAuditoria) {
    QList<Field *> fields;
    for (Field *f : ds.Fields())
        if (DataExport::CampoExportable(*f, verAuditoria))
            fields << f;
    // Read in place: the cursor stays where it is and no scroll event runs.
    const platform::StoredRecords records(ds);
    for (const Field *f : fields)
        records.checkField(*f);
    QByteArray buffer;
    buffer.reserve(2 * kFlushAt);
    auto flush = [&] {
        // A short write counts as a failure too, not only the -1 of an error.
        if (out.write(buffer) != buffer.size())
            throw platform::InOutError(out.errorString());
        buffer.clear();
    };
    // Record numbers start at 1, while the field index below starts at 0.
    for (int rec = 1; rec <= records.count(); ++rec) {
        for (qsizetype i = 0; i < fields.size(); ++i) {
            // Every value after the first is preceded by its tab, also after an empty first
            // one, so that each line has the same columns.
            if (i > 0)
                buffer.append('\t');
            const Field &f = *fields.at(i);
            // The tab is already written, so a null leaves an empty column. Values null, "B", null
            // give a tab, B and a tab.
            if (records.isNull(rec, f))
                continue;
            // What AsString gives, written from the stored value.
            switch (f.DataType()) {
            case FieldType::Int16:
            case FieldType::Int32:
            case FieldType::Int64: {
                // The longest 64-bit integer takes 20 characters with its sign, so the conversion
                // cannot run out of room and its error code needs no test.
                char digits[24];
                const auto r =
                    std::to_chars(digits, digits + sizeof digits, records.integer(rec, f));
                buffer.append(digits, r.ptr - digits);
                break;
            }
            case FieldType::Float:
                // Fifteen significant digits hide binary rounding noise: 0.1 + 0.2 is written as
                // 0.3.
                buffer.append(QByteArray::number(records.real(rec, f), 'g', 15));
                break;
            case FieldType::DateTime: {
                qint64 day = 0;
                int ms = 0;
                records.dateTime(rec, f, day, ms);
                platform::StoredRecords::appendDateTime(buffer, day, ms, false);
                break;
            }
            case FieldType::Boolean:
                buffer.append(platform::varToStr(Variant(records.boolean(rec, f))).toUtf8());
                break;
            default: {
                const std::string_view text = records.text(rec, f);
                buffer.append(text.data(), qsizetype(text.size()));
            }
            }
        }
        buffer.append("\r\n", 2);
        if (buffer.size() >= kFlushAt)
            flush();
    }
    // Writes the records left since the last threshold; without it the end of the file would be
    // lost.
    flush();
}

} // namespace

// The calculated and lookup test comes first, so verAuditoria cannot bring such fields in. Names
// are compared in upper case, so "act_usua" is recognised as an audit column.
bool DataExport::CampoExportable(const Field &field, bool verAuditoria) {
    if (field.IsCalculated() || field.IsLookup())
        return false;
    if (verAuditoria)
        return true;
    const QString name = field.FieldName().toUpper();
    return name != QLatin1String("ACT_USUA") && name != QLatin1String("ACT_HORA") &&
           name != QLatin1String("ACT_ESTA");
}

void DataExport::ExportarDatos(DataSet *dataSet, int kind, const QString &fileName,
                               bool verAuditoria) {
    // A null dataset or an unknown kind returns silently, before any file is touched.
    if (!dataSet || (kind != Texto && kind != Xml))
        return;
    WaitCursor wait;
    if (!dataSet->Active())
        throw platform::DatabaseError(
            QStringLiteral("Cannot perform this operation on a closed dataset"));
    // Done before the file is opened, so an error while posting the pending edit leaves nothing to
    // clean up.
    dataSet->CheckBrowseMode();
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        // The folder is examined only after opening has failed, to give a more specific reason:
        // missing folder first, then no write permission, then Qt's own text.
        const QFileInfo folder(QFileInfo(fileName).absolutePath());
        cannotWrite(fileName, !folder.isDir()        ? QStringLiteral("la carpeta no existe")
                              : !folder.isWritable() ? QStringLiteral("no se puede escribir en la "
                                                                      "carpeta")
                                                     : file.errorString());
    }
    try {
        if (kind == Texto)
            writeText(*dataSet, file, verAuditoria);
        else
            platform::XmlDataPacket::write(*dataSet, file);
    } catch (const platform::InOutError &e) {
        // Cancelling keeps the existing target. The error is then raised again through
        // cannotWrite, because the writer's message does not carry the file name.
        file.cancelWriting();
        cannotWrite(fileName, e.message());
    } catch (...) {
        file.cancelWriting();
        throw;
    }
    // The rename over the target happens here, so a failure at this point still means that nothing
    // was exported.
    if (!file.commit())
        cannotWrite(fileName, file.errorString());
}

QString DataExport::PedirArchivo(QFileDialog &dialog, int kind) {
    // Any kind other than Texto is offered as XML.
    const bool text = kind == Texto;
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Added by Qt when the typed name has no extension: "ventas" becomes "ventas.txt".
    dialog.setDefaultSuffix(text ? QStringLiteral("txt") : QStringLiteral("xml"));
    dialog.setNameFilters(
        {text ? QStringLiteral("Texto (*.txt)") : QStringLiteral("Archivos XML (*.xml)")});
    if (platform::runModal(dialog) != QDialog::Accepted)
        return QString();
    const QStringList chosen = dialog.selectedFiles();
    return chosen.isEmpty() ? QString() : chosen.constFirst();
}

} // namespace framework
