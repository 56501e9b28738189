/*
 * Keeps the export registry: one process-wide list, reached through two free functions, whose
 * items each wrap a dataset. Registration searches by dataset pointer first, so a live dataset has
 * one item however often it is added. Positions are plain vector indices, and a deletion shifts
 * those behind it.
 */
#include "framework/TKDatasetToExportList.h"

#include "platform/core/TextUtils.h"

namespace framework {

namespace {

std::unique_ptr<TKDatasetToExportList> &registry() {
    static std::unique_ptr<TKDatasetToExportList> list;
    return list;
}

} // namespace

TKDatasetToExportList::TKDatasetToExportList() = default;
TKDatasetToExportList::~TKDatasetToExportList() = default;

int TKDatasetToExportList::Add(platform::DataSet *aDataset, const QString &aTitulo,
                               TKDatasetToExportItem::NotifyEvent aOnBeforeExport) {
    // A repeated registration keeps the first title and handler; the new ones are dropped. A null
    // dataset is never found, so each such call appends an item.
    if (const int existing = IndexOf(aDataset); existing >= 0)
        return existing;
    auto item = std::make_unique<TKDatasetToExportItem>();
    item->SetTitulo(platform::trim(aTitulo));
    item->SetDataSet(aDataset);
    item->SetOnBeforeExport(std::move(aOnBeforeExport));
    m_items.push_back(std::move(item));
    return Count() - 1;
}

int TKDatasetToExportList::IndexOf(const platform::DataSet *aDataset) const {
    // Items whose dataset was freed hold null; they match nothing.
    if (!aDataset)
        return -1;
    for (int i = 0; i < Count(); ++i) {
        if (m_items[static_cast<std::size_t>(i)]->DataSet() == aDataset)
            return i;
    }
    return -1;
}

void TKDatasetToExportList::Delete(int index) {
    if (index >= 0 && index < Count())
        m_items.erase(m_items.begin() + index);
}

QStringList TKDatasetToExportList::Titulos(const QStringList &aTitulos) const {
    QStringList result;
    for (const QString &t : aTitulos) {
        const QString trimmed = platform::trim(t);
        if (!trimmed.isEmpty())
            result.append(trimmed);
    }
    // Item titles are kept even when blank, unlike the caller's texts: {" A ", ""} with items "X"
    // and "" gives {"A", "X", ""}.
    for (const auto &item : m_items)
        result.append(platform::trim(item->Titulo()));
    return result;
}

TKDatasetToExportList *gKDatasetToExport() {
    return registry().get();
}

TKDatasetToExportList &ensureDatasetToExport() {
    // The list is created once and then reused, so references handed out earlier stay valid.
    if (!registry())
        registry() = std::make_unique<TKDatasetToExportList>();
    return *registry();
}

} // namespace framework
