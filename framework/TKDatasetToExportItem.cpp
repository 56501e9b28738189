/*
 * Ties an export item to its dataset through a guarded pointer and snapshots the command text,
 * which later changes to the query leave untouched.
 */
#include "framework/TKDatasetToExportItem.h"

#include "platform/core/TextUtils.h"
#include "platform/db/DataSet.h"

namespace framework {

platform::DataSet *TKDatasetToExportItem::DataSet() const {
    return FDataSet.data();
}

void TKDatasetToExportItem::SetDataSet(platform::DataSet *dataSet) {
    FDataSet = dataSet;
    FSQLInicial = dataSet ? platform::trim(dataSet->CommandText()) : QString();
}

} // namespace framework
