#pragma once

#include "framework/TKDatasetToExportItem.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace framework {

/// The datasets registered for an export with detail, in registration order; owns its items.
class TKDatasetToExportList {
public:
    TKDatasetToExportList();
    ~TKDatasetToExportList();
    TKDatasetToExportList(const TKDatasetToExportList &) = delete;
    TKDatasetToExportList &operator=(const TKDatasetToExportList &) = delete;

    /// Appends an item with the trimmed title, the dataset and the handler and returns its index;
    /// a dataset already registered is left as it is and its index is returned.
    int Add(platform::DataSet *aDataset, const QString &aTitulo,
            TKDatasetToExportItem::NotifyEvent aOnBeforeExport);
    /// The first item whose dataset is `aDataset`, -1 when none.
    int IndexOf(const platform::DataSet *aDataset) const;
    void Delete(int index);
    int Count() const { return static_cast<int>(m_items.size()); }
    TKDatasetToExportItem &Item(int index) { return *m_items.at(index); }
    const TKDatasetToExportItem &Item(int index) const { return *m_items.at(index); }
    /// The non-empty trimmed texts of `aTitulos`, then the trimmed titles of every item.
    QStringList Titulos(const QStringList &aTitulos) const;

private:
    std::vector<std::unique_ptr<TKDatasetToExportItem>> m_items;
};

/// The module-wide registry, created by the first registration; null before.
TKDatasetToExportList *gKDatasetToExport();
/// Creates the module-wide registry when it does not exist and returns it.
TKDatasetToExportList &ensureDatasetToExport();

} // namespace framework
