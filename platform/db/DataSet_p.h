#pragma once

// The state behind DataSet's public interface; only the dataset's own units include it.

#include "platform/core/Variant.h"
#include "platform/db/ChangeLog.h"
#include "platform/db/DataSet.h"
#include "platform/db/Params.h"
#include "platform/db/RowStore.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace platform {

class DataProvider;
class DataSource;
class Field;

class DataSetPrivate {
public:
    // Fields: the declared ones (persistent) and, while open without declared data fields,
    // one per packet column (dynamic).
    std::vector<std::unique_ptr<Field>> ownedFields;
    QList<Field *> fields;
    int dataFieldCount = 0;
    int calcFieldCount = 0;
    DataProvider *provider = nullptr;
    QString commandText;
    platform::Params params;

    // The cursor.
    DataSetState state = DataSetState::Inactive;
    DataSetState calcReturnState = DataSetState::Inactive;
    int current = -1;
    bool bof = true;
    bool eof = true;
    bool modified = false;
    // The field whose OnValidate asked that its refused value become null (ClearRejectedValue).
    const Field *clearOnReject = nullptr;
    bool rowRemoved = false;
    bool readOnly = false;
    QList<Variant> editBuffer; // data columns of the record being edited or inserted
    QList<Variant> calcBuffer; // calculated and lookup fields of the current record
    int scratchRow = -1;       // while computing calculated fields of another record
    int insertPos = 0;
    int cursorBeforeInsert = -1;

    RowStore store;
    QList<int> bindColumns; // packet column of each data field, set by bindFields

    bool logChanges = true;
    ChangeLog log;

    int disableCount = 0;
    DataSetState stateWhenDisabled = DataSetState::Inactive;
    QList<DataSource *> sources;

    QList<Field *> dataFields() const;
    /// The data fields' names in store column order, as deltas name them.
    QStringList dataFieldNames() const;
    /// The change of `entry` as the provider receives it (`names` from dataFieldNames); `positions`
    /// (from RowStore::positions) spares a search of the rows per entry.
    DeltaChange deltaOf(const ChangeEntry &entry, const QStringList &names,
                        const QHash<std::uint32_t, int> *positions = nullptr) const;
    QList<DeltaChange> delta() const;
};

} // namespace platform
