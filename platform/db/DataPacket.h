#pragma once

#include "platform/core/Variant.h"
#include "platform/db/FieldType.h"
#include "platform/db/UpdateKind.h"

#include <QList>
#include <QString>

#include <memory>

namespace platform {

struct PackedRows;

/// One column of a data packet: `{"name","type","size"?,"required"?}` on the wire.
struct FieldDef {
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // characters, for string and fixedchar
    bool required = false;
};

/// What a provider returns for a query: the columns and the rows, each row one value per column
/// in column order. A packet decoded from the wire holds its rows already packed in `packed`
/// (with `rows` empty), which a dataset takes over without decoding them again.
struct DataPacket {
    QList<FieldDef> fields;
    QList<QList<Variant>> rows;
    std::shared_ptr<PackedRows> packed;

    qsizetype rowCount() const;
    /// The rows as values, whichever form they are held in.
    QList<QList<Variant>> rowValues() const;
};

/// A column name with a value, in the order of the dataset's fields (a JSON object on the wire).
struct FieldValue {
    QString name;
    Variant value;
    bool operator==(const FieldValue &) const = default;
};

/// One change of a delta. Insert: `values` holds every data column of the new row. Modify:
/// `original` holds every data column as it was fetched, `values` only the changed columns with
/// their new values. Delete: `original` holds every data column of the deleted row. The server
/// locates the row by its key and the original values of the changed columns.
struct DeltaChange {
    UpdateKind kind = UpdateKind::Insert;
    QList<FieldValue> original;
    QList<FieldValue> values;
};

/// A change the provider refused: its position in the delta and the server's message.
struct UpdateError {
    int index = -1;
    QString message;
};

struct ApplyResult {
    int errorCount = 0;
    QList<UpdateError> errors;
};

} // namespace platform
