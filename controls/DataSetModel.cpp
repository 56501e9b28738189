/*
 * Shows a dataset as a table, with its own copies of the row texts in a cache of pages. Signals
 * from the data source arrive at dataSourceChanged() and stateChanged(), which either reset the
 * whole model through rebuild() or announce just the part that changed. Views then ask data(),
 * which goes through rowTexts() to the live fields for the record being edited or to a page filled
 * by loadPage(). Row numbers count from 0 and include a record being inserted, while the dataset's
 * record numbers count from 1, so the two are converted at each crossing.
 */
#include "controls/DataSetModel.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/DataControlGuard.h"

#include <QtGlobal>

#include <algorithm>
#include <utility>

namespace controls {

namespace {

// With 32 rows to a page, the cache holds up to 128 * 32 = 4096 records.
constexpr int maxPages = 128;

} // namespace

DataSetModel::DataSetModel(QObject *parent) : QAbstractTableModel(parent) {}

DataSetModel::~DataSetModel() = default;

void DataSetModel::setDataSource(platform::DataSource *source) {
    // The old source's connections go first, or it would keep driving this model after the switch.
    for (const QMetaObject::Connection &c : std::as_const(m_connections))
        disconnect(c);
    m_connections.clear();
    m_source = source;
    if (source) {
        m_connections << connect(source, &platform::DataSource::dataChanged, this,
                                 &DataSetModel::dataSourceChanged)
                      << connect(source, &platform::DataSource::stateChanged, this,
                                 &DataSetModel::stateChanged)
                      << connect(source, &QObject::destroyed, this, &DataSetModel::rebuild);
    }
    rebuild();
}

platform::DataSet *DataSetModel::dataSet() const {
    return m_source ? m_source->DataSet() : nullptr;
}

platform::Field *DataSetModel::fieldOf(int column) const {
    return column >= 0 && column < m_fields.size() ? m_fields[column] : nullptr;
}

int DataSetModel::currentRow() const {
    platform::DataSet *ds = dataSet();
    if (!ds || !m_source || m_source->State() == platform::DataSetState::Inactive)
        return -1;
    // A record number of 0 comes out as -1, the same as no current row.
    return ds->RecNo() - 1;
}

void DataSetModel::setColumns(const QStringList &fieldNames, const QList<ColumnEditing> &editing) {
    m_columnNames = fieldNames;
    m_columnEditing = editing;
    rebuild();
}

int DataSetModel::columnOfName(const QString &fieldName) const {
    // Searches the shown fields, not m_columnNames, so the result is a valid column of the model
    // even when some names were skipped.
    for (int c = 0; c < m_fields.size(); ++c) {
        if (m_fields[c]->FieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

void DataSetModel::rebuild() {
    beginResetModel();
    // Pages hold texts in the order of m_fields, so they cannot outlive a change of columns.
    // m_pages and m_pageOrder are cleared together because eviction relies on both listing the
    // same pages.
    m_pages.clear();
    m_pageOrder.clear();
    m_fields.clear();
    m_fieldEditing.clear();
    m_rows = 0;
    platform::DataSet *ds = dataSet();
    if (ds && m_source->State() != platform::DataSetState::Inactive) {
        if (m_columnNames.isEmpty()) {
            for (platform::Field *f : ds->Fields()) {
                if (f->Visible()) {
                    m_fields.append(f);
                    m_fieldEditing.append(ColumnEditing::Field);
                }
            }
        }
        for (int c = 0; c < m_columnNames.size(); ++c) {
            if (platform::Field *f = ds->FindField(m_columnNames[c])) {
                m_fields.append(f);
                // Appended together with the field, so that both lists share the column index even
                // when a name is skipped. For names A, B, C where B is not found, column 1 is C
                // with C's own editing; a name past the end of m_columnEditing gets Field.
                m_fieldEditing.append(c < m_columnEditing.size() ? m_columnEditing[c]
                                                                 : ColumnEditing::Field);
            }
        }
        // A record being inserted is not counted by RecordCount() but takes a row of its own: 10
        // stored records show 11 rows during an insert.
        m_rows = ds->RecordCount() + (ds->State() == platform::DataSetState::Insert ? 1 : 0);
    }
    endResetModel();
    // Taken after the reset has ended, so listeners to currentRowChanged find the new rows in
    // place.
    m_lastCurrent = currentRow();
    emit currentRowChanged(m_lastCurrent);
}

void DataSetModel::stateChanged() {
    platform::DataSet *ds = dataSet();
    const bool active = ds && m_source->State() != platform::DataSetState::Inactive;
    const int rows =
        active ? ds->RecordCount() + (ds->State() == platform::DataSetState::Insert ? 1 : 0) : 0;
    // Resets only when the dataset opened or closed or the row count changed. Going from Browse to
    // Edit alters neither, so the view keeps its selection and scroll position.
    if (active != !m_fields.isEmpty() || rows != m_rows)
        rebuild();
}

void DataSetModel::dataSourceChanged(platform::Field *field) {
    platform::DataSet *ds = dataSet();
    const bool active = ds && m_source->State() != platform::DataSetState::Inactive;
    const int rows =
        active ? ds->RecordCount() + (ds->State() == platform::DataSetState::Insert ? 1 : 0) : 0;
    // Views must be told of added or removed rows; a dataChanged signal covers only existing
    // cells, so a different count needs the full reset.
    if (!active || rows != m_rows || m_fields.isEmpty()) {
        rebuild();
        return;
    }
    const int current = currentRow();
    if (field) {
        // One field of the current record changed.
        if (current >= 0)
            emit dataChanged(index(current, 0), index(current, columnCount() - 1));
        return;
    }
    if (current != m_lastCurrent) {
        // The record moved: the texts are the same, only the current row is another (and
        // the indicator moves from the old row to the new).
        const int previous = m_lastCurrent;
        m_lastCurrent = current;
        // The old row is checked against the row count, as it was remembered from an earlier
        // notification.
        if (previous >= 0 && previous < m_rows)
            emit headerDataChanged(Qt::Vertical, previous, previous);
        if (current >= 0)
            emit headerDataChanged(Qt::Vertical, current, current);
        emit currentRowChanged(current);
        return;
    }
    // Values may have changed anywhere (post, cancel, reconcile): read again what is painted.
    m_pages.clear();
    m_pageOrder.clear();
    emit dataChanged(index(0, 0), index(m_rows - 1, columnCount() - 1));
}

int DataSetModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : static_cast<int>(m_fields.size());
}

// The stored record a row shows; -1 for the row being inserted.
int DataSetModel::recordOf(int row) const {
    // While inserting, rows below the new one are shifted by one against the stored records. With
    // the insert at row 3, row 2 shows record 2, row 3 shows none and row 5 shows record 4.
    platform::DataSet *ds = dataSet();
    if (ds->State() != platform::DataSetState::Insert)
        return row;
    const int insertRow = ds->RecNo() - 1;
    if (row == insertRow)
        return -1;
    return row > insertRow ? row - 1 : row;
}

QStringList DataSetModel::liveTexts() const {
    QStringList texts;
    for (platform::Field *f : m_fields)
        texts.append(f->DisplayText());
    return texts;
}

void DataSetModel::loadPage(int page) const {
    platform::DataSet *ds = dataSet();
    QList<QStringList> rows;
    const int first = page * PageSize;
    const int stored = ds->RecordCount();
    // The last page may be short: with 100 stored records, page 3 runs from 96 up to, but not
    // including, 100.
    const int last = std::min(stored, first + PageSize);
    // Records are read where they are, without moving the cursor: no scroll for the form's
    // handlers, and the record being edited stays in edit. Painting must not open a message
    // box: a failing calculated field leaves the rest of the page blank and is reported on the
    // console.
    try {
        for (int r = first; r < last; ++r)
            rows.append(ds->DisplayTextsAt(r + 1, m_fields));
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
    }
    // The page is padded and cached even after a failure, so repainting does not repeat the
    // failing read and its warning until the page is dropped.
    while (rows.size() < last - first)
        rows.append(QStringList());
    m_pages.insert(page, rows);
    m_pageOrder.append(page);
    // Drops the page loaded longest ago, whether or not it was used since. The new page is last in
    // the order and survives, which rowTexts() relies on when it looks it up right after loading.
    while (m_pageOrder.size() > maxPages)
        m_pages.remove(m_pageOrder.takeFirst());
}

const QStringList &DataSetModel::rowTexts(int row) const {
    static const QStringList none;
    platform::DataSet *ds = dataSet();
    if (!ds || row < 0 || row >= m_rows)
        return none;
    const platform::DataSetState state = ds->State();
    // The record in edit bypasses the cache, since its field values can differ from the stored
    // ones with each change.
    if ((state == platform::DataSetState::Edit || state == platform::DataSetState::Insert) &&
        row == ds->RecNo() - 1) {
        m_live = liveTexts();
        // The reference stays good only until the next call: m_live is overwritten, and loading a
        // page can move or evict others. data() copies its one text straight away.
        return m_live;
    }
    const int record = recordOf(row);
    if (record < 0)
        return none;
    // Pages are keyed by stored record, not by row, so they stay usable while an insert shifts the
    // rows. Record 70 is on page 2, at position 70 - 64 = 6.
    const int page = record / PageSize;
    auto it = m_pages.constFind(page);
    if (it == m_pages.constEnd()) {
        loadPage(page);
        it = m_pages.constFind(page);
    }
    const int at = record - page * PageSize;
    return at < it->size() ? (*it)[at] : none;
}

QVariant DataSetModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    const QStringList &texts = rowTexts(index.row());
    // A row without texts, such as one left blank by a failed read, shows empty cells.
    return index.column() < texts.size() ? texts[index.column()] : QString();
}

QVariant DataSetModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical) {
        // The indicator column: a mark on the current record.
        if (role == Qt::DisplayRole)
            return section == currentRow() ? QStringLiteral("\u25B6") : QString();
        return {};
    }
    // Values set through setHeaderData() win over the field's label. They are kept by section
    // number and stay through a rebuild.
    const auto styled = m_titleRoles.constFind(section);
    if (styled != m_titleRoles.constEnd() && styled->contains(role))
        return styled->value(role);
    if (role == Qt::DisplayRole) {
        const platform::Field *f = fieldOf(section);
        return f ? f->DisplayLabel() : QVariant();
    }
    return {};
}

bool DataSetModel::setHeaderData(int section, Qt::Orientation orientation, const QVariant &value,
                                 int role) {
    if (orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return false;
    // An equal value is accepted without a signal, so setting the same title again causes no
    // repaint.
    if (m_titleRoles.value(section).value(role) == value)
        return true;
    m_titleRoles[section][role] = value;
    emit headerDataChanged(orientation, section, section);
    return true;
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex &index) const {
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    const platform::Field *field = fieldOf(index.column());
    if (!field)
        return f;
    const ColumnEditing editing = m_fieldEditing.value(index.column(), ColumnEditing::Field);
    // Always opens an editor even where writesText() is false; setData() checks writesText()
    // itself, so typed text is still refused there.
    if (editing == ColumnEditing::Always || writesText(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}

bool DataSetModel::writesText(int column) const {
    const platform::Field *field = fieldOf(column);
    return field && m_fieldEditing.value(column, ColumnEditing::Field) != ColumnEditing::None &&
           !field->ReadOnly() && !field->IsCalculated() && !field->IsLookup();
}

bool DataSetModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    platform::DataSet *ds = dataSet();
    platform::Field *field = fieldOf(index.column());
    // A field gives access to the current record only, so a write meant for another row would land
    // in the wrong record.
    if (role != Qt::EditRole || !ds || !field || index.row() != currentRow() ||
        !writesText(index.column()))
        return false;
    return platform::guardControlStep([&] {
        // Compared before Edit(), so closing an editor with its text unchanged does not put the
        // record in edit.
        if (value.toString() == field->DisplayText())
            return;
        // Only Browse needs the switch; a record already in Edit or Insert takes the value as it
        // is.
        if (ds->State() == platform::DataSetState::Browse)
            m_source->Edit();
        field->SetAsString(value.toString());
    });
}

} // namespace controls
