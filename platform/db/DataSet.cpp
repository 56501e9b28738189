#include "platform/db/DataSet.h"

#include "platform/core/Exception.h"
#include "platform/db/DataProvider.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

[[noreturn]] void fail(const QString &message) {
    throw DatabaseError(message);
}

QStringList splitNames(const QString &names) {
    QStringList out;
    for (const QString &part : names.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        if (!name.isEmpty())
            out.append(name);
    }
    return out;
}

bool isAscii(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

} // namespace

/// One key column of a Locate or Lookup, prepared once so the scan over the rows stays cheap.
struct DataSet::KeyMatcher {
    int column = 0;
    bool text = false;
    bool keyNull = false;
    bool partial = false;
    bool caseInsensitive = false;
    QString keyText;
    std::string keyUtf8; // folded to lower case when the key is ASCII and case is ignored
    bool keyAscii = false;
    bool keyNeedsNonAscii = false;
    std::size_t keyChars = 0;
    Variant keyValue;

    bool matchAll = false;

    bool matches(const RowCodec &codec, const std::byte *row) const {
        if (matchAll)
            return true;
        const bool rowNull = codec.isNull(row, column);
        if (keyNull)
            return rowNull;
        if (rowNull)
            return false;
        if (!text)
            return codec.value(row, column) == keyValue;
        const std::string_view bytes = codec.text(row, column);
        if (keyAscii) {
            // Fast path while the row's bytes are ASCII: bytes are then characters. Fewer bytes
            // than the key means fewer characters: no match either way.
            const std::size_t n = keyUtf8.size();
            if (bytes.size() < n)
                return false;
            bool ascii = true;
            for (std::size_t i = 0; i < n; ++i) {
                const char b = bytes[i];
                if (static_cast<unsigned char>(b) >= 0x80) {
                    ascii = false;
                    break;
                }
                if ((caseInsensitive ? asciiLower(b) : b) != keyUtf8[i])
                    return false;
            }
            if (ascii) {
                if (partial || bytes.size() == n)
                    return true;
                if (isAscii(bytes.substr(n)))
                    return false;
            }
        } else if (keyNeedsNonAscii) {
            // A key that keeps a non-ASCII character after folding cannot match a row whose
            // compared characters are all ASCII.
            if (isAscii(bytes.substr(0, std::min(bytes.size(), keyChars))))
                return false;
        }
        const QString value = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        const Qt::CaseSensitivity cs = caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
        return partial ? value.startsWith(keyText, cs) : value.compare(keyText, cs) == 0;
    }
};

DataSet::DataSet(QObject *parent) : QObject(parent) {}

DataSet::DataSet(const QString &name, QObject *parent) : QObject(parent) {
    setObjectName(name);
}

DataSet::~DataSet() {
    const QList<DataSource *> sources = m_sources;
    m_sources.clear();
    for (DataSource *source : sources) {
        source->m_dataSet = nullptr;
        source->notifyLinks(DataEvent::UpdateState, nullptr); // links drop their field pointers
    }
    freeRows();
}

// ---- Fields ----

Field &DataSet::AddField(const QString &name, FieldType type, int size, FieldKind kind) {
    if (Active())
        fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (FindField(name))
        fail(QStringLiteral("Duplicate field name '%1'").arg(name));
    m_ownedFields.push_back(std::make_unique<Field>(*this, name, type, size, kind));
    Field *f = m_ownedFields.back().get();
    f->m_index = FieldCount();
    m_fields.append(f);
    return *f;
}

Field *DataSet::FindField(const QString &name) const {
    const QString trimmed = name.trimmed();
    for (Field *f : m_fields) {
        if (f->FieldName().compare(trimmed, Qt::CaseInsensitive) == 0)
            return f;
    }
    return nullptr;
}

Field &DataSet::FieldByName(const QString &name) const {
    if (Field *f = FindField(name))
        return *f;
    fail(QStringLiteral("Field '%1' not found").arg(name));
}

void DataSet::bindFields(const QList<FieldDef> &defs) {
    bool declaredData = false;
    for (Field *f : std::as_const(m_fields))
        declaredData = declaredData || f->Kind() == FieldKind::Data;
    QList<int> columnOfField;
    if (!declaredData) {
        // Dynamic fields, one per packet column, before the declared calculated ones.
        QList<Field *> created;
        for (const FieldDef &d : defs) {
            m_ownedFields.push_back(
                std::make_unique<Field>(*this, d.name, d.type, d.size, FieldKind::Data));
            Field *f = m_ownedFields.back().get();
            f->m_dynamic = true;
            f->m_required = d.required;
            created.append(f);
        }
        m_fields = created + m_fields;
    }
    try {
        m_bindColumns = mapColumns(defs);
    } catch (...) {
        clearDynamicFields();
        throw;
    }
    prepareLayout();
}

QList<int> DataSet::mapColumns(const QList<FieldDef> &defs) const {
    QList<int> columnOfField;
    for (Field *f : m_fields) {
        if (f->Kind() != FieldKind::Data)
            continue;
        int column = -1;
        for (int i = 0; i < defs.size(); ++i) {
            if (defs[i].name.compare(f->FieldName(), Qt::CaseInsensitive) == 0) {
                column = i;
                break;
            }
        }
        if (column < 0)
            fail(QStringLiteral("Field '%1' not found").arg(f->FieldName()));
        const FieldType actual = defs[column].type;
        const bool compatible = f->DataType() == actual ||
                                (isTextType(f->DataType()) && isTextType(actual) &&
                                 f->DataType() != FieldType::Blob && actual != FieldType::Blob);
        if (!compatible)
            fail(QStringLiteral("Type mismatch for field '%1', expecting: %2 actual: %3")
                     .arg(f->FieldName(), fieldTypeDisplayName(f->DataType()),
                          fieldTypeDisplayName(actual)));
        columnOfField.append(column);
    }
    return columnOfField;
}

void DataSet::clearDynamicFields() {
    QList<Field *> kept;
    for (Field *f : std::as_const(m_fields)) {
        if (!f->m_dynamic)
            kept.append(f);
    }
    m_fields = kept;
    std::erase_if(m_ownedFields, [](const std::unique_ptr<Field> &f) { return f->m_dynamic; });
    for (int i = 0; i < m_fields.size(); ++i)
        m_fields[i]->m_index = i;
}

void DataSet::prepareLayout() {
    QList<FieldType> types;
    m_dataFieldCount = 0;
    m_calcFieldCount = 0;
    for (int i = 0; i < m_fields.size(); ++i) {
        Field *f = m_fields[i];
        f->m_index = i;
        if (f->Kind() == FieldKind::Data) {
            f->m_slot = m_dataFieldCount++;
            types.append(f->DataType());
        } else {
            f->m_slot = m_calcFieldCount++;
        }
    }
    m_codec.setLayout(types);
}

void DataSet::loadRows(DataPacket &&packet, const QList<int> &columnOfField) {
    QList<Field *> dataFields;
    for (Field *f : std::as_const(m_fields)) {
        if (f->Kind() == FieldKind::Data)
            dataFields.append(f);
    }
    try {
        if (packet.packed)
            loadPackedRows(packet, dataFields, columnOfField);
        else
            loadValueRows(std::move(packet.rows), dataFields, columnOfField);
    } catch (...) {
        freeRows();
        throw;
    }
    packet = DataPacket();
}

void DataSet::loadValueRows(QList<QList<Variant>> &&rows, const QList<Field *> &dataFields,
                            const QList<int> &columnOfField) {
    m_rows.reserve(static_cast<std::size_t>(rows.size()));
    QList<Variant> values(m_dataFieldCount);
    for (QList<Variant> &row : rows) {
        for (int i = 0; i < dataFields.size(); ++i) {
            const int column = columnOfField[i];
            values[i] =
                column < row.size() ? dataFields[i]->Normalize(row[column]) : Variant::null();
        }
        m_rows.push_back(m_codec.encode(m_nextRowId++, values));
        row = QList<Variant>(); // release the packet's row as soon as it is stored
    }
}

void DataSet::loadPackedRows(DataPacket &packet, const QList<Field *> &dataFields,
                             const QList<int> &columnOfField) {
    PackedRows &source = *packet.packed;
    const RowCodec &from = source.codec;
    // A text longer than its field is cut; the packet's rows are cut to the packet's sizes, so
    // a field whose limit is no smaller than its column's needs no cut of its own.
    std::vector<int> cuts;
    bool sameLayout = from.columnCount() == dataFields.size();
    for (int i = 0; i < dataFields.size(); ++i) {
        const Field &f = *dataFields[i];
        const int column = columnOfField[i];
        const int cut = textLimit(f.DataType(), f.Size());
        const int packetCut = textLimit(packet.fields[column].type, packet.fields[column].size);
        cuts.push_back(cut);
        sameLayout = sameLayout && column == i && from.type(column) == f.DataType() &&
                     (cut == 0 || (packetCut > 0 && packetCut <= cut));
    }
    // The rows are ours alone: take their blocks as they are when the layouts agree.
    const bool own = packet.packed.use_count() == 1;
    m_rows.reserve(source.rows.size());
    if (sameLayout && own) {
        for (RowCodec::Row &row : source.rows) {
            RowCodec::setId(row, m_nextRowId++);
            m_rows.push_back(row);
            row = nullptr;
        }
        source.rows.clear();
        return;
    }
    RowBuilder builder(m_codec);
    for (RowCodec::Row &row : source.rows) {
        for (int i = 0; i < dataFields.size(); ++i) {
            const int column = columnOfField[i];
            if (from.isNull(row, column))
                continue;
            if (from.isText(column))
                builder.setText(i, cutToUnits(from.text(row, column), cuts[std::size_t(i)]));
            else
                builder.setFixed(i, from.fixed(row, column));
        }
        m_rows.push_back(builder.finish(m_nextRowId++));
        if (own) { // release the packet's row as soon as it is stored
            RowCodec::release(row);
            row = nullptr;
        }
    }
}

void DataSet::freeRows() noexcept {
    for (RowCodec::Row row : m_rows)
        RowCodec::release(row);
    m_rows.clear();
    m_rows.shrink_to_fit();
}

// ---- Values ----

Variant DataSet::fieldValue(const Field &field) const {
    if (m_state == DataSetState::Inactive)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
    if (field.Kind() != FieldKind::Data)
        return field.m_slot < m_calcBuffer.size() ? m_calcBuffer[field.m_slot] : Variant::null();
    if (m_scratchRow >= 0) // calculated fields of another record read that record
        return m_scratchRow < static_cast<int>(m_rows.size())
                   ? m_codec.value(m_rows[static_cast<std::size_t>(m_scratchRow)], field.m_slot)
                   : Variant::null();
    const DataSetState effective =
        m_state == DataSetState::CalcFields ? m_calcReturnState : m_state;
    if (effective == DataSetState::Edit || effective == DataSetState::Insert)
        return m_editBuffer[field.m_slot];
    if (m_current < 0)
        return Variant::null();
    return m_codec.value(m_rows[static_cast<std::size_t>(m_current)], field.m_slot);
}

Variant DataSet::fieldOldValue(const Field &field) const {
    checkActive();
    if (field.Kind() != FieldKind::Data)
        return fieldValue(field);
    if (m_scratchRow >= 0)
        return fieldValue(field);
    const DataSetState effective =
        m_state == DataSetState::CalcFields ? m_calcReturnState : m_state;
    if (effective == DataSetState::Insert || m_current < 0)
        return Variant::null();
    return m_codec.value(m_rows[static_cast<std::size_t>(m_current)], field.m_slot);
}

void DataSet::setFieldValue(Field &field, const Variant &value) {
    if (m_state == DataSetState::CalcFields) {
        if (field.Kind() == FieldKind::Data)
            fail(QStringLiteral("Dataset not in edit or insert mode"));
        m_calcBuffer[field.m_slot] = field.Normalize(value);
        return;
    }
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert) {
        checkActive();
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    }
    if (field.ReadOnly())
        fail(QStringLiteral("Field '%1' cannot be modified").arg(field.DisplayLabel()));
    const Variant normalized = field.Normalize(value);
    QList<Variant> &target = field.Kind() == FieldKind::Data ? m_editBuffer : m_calcBuffer;
    Variant old = target[field.m_slot];
    target[field.m_slot] = normalized;
    if (field.OnValidate) {
        try {
            field.OnValidate(field);
        } catch (...) {
            QList<Variant> &buffer = field.Kind() == FieldKind::Data ? m_editBuffer : m_calcBuffer;
            if (field.m_slot < buffer.size())
                buffer[field.m_slot] = std::move(old);
            throw;
        }
    }
    if (field.Kind() == FieldKind::Data) {
        m_modified = true;
        computeCalcFields();
    }
    if (field.OnChange)
        field.OnChange(field);
    notify(DataEvent::FieldChange, &field);
}

void DataSet::computeCalcFields() {
    if (m_calcFieldCount == 0)
        return;
    m_calcBuffer = QList<Variant>(m_calcFieldCount, Variant::null());
    const bool hasRecord =
        m_state == DataSetState::Edit || m_state == DataSetState::Insert || m_current >= 0;
    if (!hasRecord)
        return;
    m_calcReturnState = m_state;
    m_state = DataSetState::CalcFields;
    try {
        fillCalcBuffer();
    } catch (...) {
        m_state = m_calcReturnState;
        throw;
    }
    m_state = m_calcReturnState;
}

// Lookups, then OnCalcFields, into m_calcBuffer; the caller has set the CalcFields state.
void DataSet::fillCalcBuffer() {
    for (Field *f : std::as_const(m_fields)) {
        if (f->Kind() != FieldKind::Lookup || !f->LookupDataSet() || !f->LookupDataSet()->Active())
            continue;
        const QStringList keys = splitNames(f->KeyFields());
        Variant keyValues;
        bool keyNull = false;
        if (keys.size() == 1) {
            keyValues = FieldByName(keys[0]).Value();
            keyNull = keyValues.isEmptyOrNull();
        } else {
            keyValues = Variant::array(0, static_cast<int>(keys.size()) - 1);
            for (int i = 0; i < keys.size(); ++i) {
                keyValues.set(i, FieldByName(keys[i]).Value());
                keyNull = keyNull || keyValues.at(i).isEmptyOrNull();
            }
        }
        if (keyNull)
            continue; // no code, no name
        m_calcBuffer[f->m_slot] = f->Normalize(
            f->LookupDataSet()->Lookup(f->LookupKeyFields(), keyValues, f->LookupResultField()));
    }
    if (OnCalcFields)
        OnCalcFields(*this);
}

// ---- Reading other records ----

const std::byte *DataSet::rowAt(int recNo) const {
    checkActive();
    if (recNo < 1 || recNo > RecordCount())
        fail(QStringLiteral("Record not found"));
    return m_rows[static_cast<std::size_t>(recNo) - 1];
}

void DataSet::checkOwnField(const Field &field) const {
    if (&field.OwnerDataSet() != this || field.Index() < 0 || field.Index() >= FieldCount() ||
        m_fields[field.Index()] != &field)
        fail(QStringLiteral("Field '%1' not found").arg(field.FieldName()));
}

// Calculated fields of another record, computed on a scratch buffer: the current record's
// buffer, state and cursor are put back whatever the handlers do or raise.
QList<Variant> DataSet::calcValuesAt(int recNo) {
    QList<Variant> scratch(m_calcFieldCount, Variant::null());
    if (m_calcFieldCount == 0)
        return scratch;
    const DataSetState state = m_state;
    const DataSetState returnState = m_calcReturnState;
    const int scratchRow = m_scratchRow;
    std::swap(m_calcBuffer, scratch);
    m_calcReturnState = state == DataSetState::CalcFields ? returnState : state;
    m_state = DataSetState::CalcFields;
    m_scratchRow = recNo - 1;
    auto restore = [&] {
        std::swap(m_calcBuffer, scratch);
        m_state = state;
        m_calcReturnState = returnState;
        m_scratchRow = scratchRow;
    };
    try {
        fillCalcBuffer();
    } catch (...) {
        restore();
        throw;
    }
    restore();
    return scratch;
}

QList<Variant> DataSet::ValuesAt(int recNo, const QList<Field *> &fields) {
    const std::byte *row = rowAt(recNo);
    bool needCalc = false;
    for (const Field *f : fields) {
        checkOwnField(*f);
        needCalc = needCalc || f->Kind() != FieldKind::Data;
    }
    const QList<Variant> calc = needCalc ? calcValuesAt(recNo) : QList<Variant>();
    row = rowAt(recNo); // a handler may have changed the rows
    QList<Variant> out;
    out.reserve(fields.size());
    for (const Field *f : fields) {
        if (f->Kind() == FieldKind::Data)
            out.append(m_codec.value(row, f->m_slot));
        else
            out.append(calc.value(f->m_slot, Variant::null()));
    }
    return out;
}

Variant DataSet::ValueAt(int recNo, const Field &field) {
    return ValuesAt(recNo, {const_cast<Field *>(&field)}).constFirst();
}

QStringList DataSet::DisplayTextsAt(int recNo, const QList<Field *> &fields) {
    const QList<Variant> values = ValuesAt(recNo, fields);
    QStringList out;
    out.reserve(fields.size());
    for (int i = 0; i < fields.size(); ++i)
        out.append(fields[i]->displayTextOf(values[i]));
    return out;
}

QString DataSet::DisplayTextAt(int recNo, const Field &field) {
    return field.displayTextOf(ValueAt(recNo, field));
}

// ---- State and notification ----

void DataSet::checkActive() const {
    if (m_state == DataSetState::Inactive)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void DataSet::checkCanModify() const {
    checkActive();
    if (!CanModify())
        fail(QStringLiteral("Cannot modify a read-only dataset"));
}

void DataSet::SetReadOnly(bool readOnly) {
    if (m_readOnly == readOnly)
        return;
    m_readOnly = readOnly;
    if (Active())
        notify(DataEvent::UpdateState); // navigators enable or disable their edit buttons
}

void DataSet::setState(DataSetState state) {
    if (m_state == state)
        return;
    m_state = state;
    notify(DataEvent::UpdateState);
}

void DataSet::notify(DataEvent event, Field *field) {
    // Writing pending control values must happen even while controls are disabled: a post
    // inside DisableControls would otherwise lose what the user typed.
    const bool always = event == DataEvent::UpdateRecord || event == DataEvent::CheckBrowseMode;
    if (m_disableCount > 0 && !always)
        return;
    const QList<DataSource *> sources = m_sources;
    for (DataSource *source : sources)
        source->dataEvent(event, field);
}

void DataSet::DisableControls() noexcept {
    if (m_disableCount++ == 0)
        m_stateWhenDisabled = m_state;
}

void DataSet::EnableControls() {
    if (m_disableCount == 0 || --m_disableCount > 0)
        return;
    if (m_stateWhenDisabled != m_state)
        notify(DataEvent::UpdateState);
    notify(DataEvent::DataSetChange);
}

// ---- Open and close ----

void DataSet::SetActive(bool active) {
    if (active)
        Open();
    else
        Close();
}

void DataSet::Open() {
    if (Active())
        return;
    if (!m_provider)
        fail(QStringLiteral("Missing data provider or data packet"));
    fire(BeforeOpen);
    DataPacket packet = m_provider->getRecords(m_commandText, m_params);
    bindFields(packet.fields);
    try {
        loadRows(std::move(packet), m_bindColumns);
    } catch (...) {
        clearDynamicFields();
        throw;
    }
    logClear();
    m_current = m_rows.empty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.empty();
    m_modified = false;
    m_state = DataSetState::Browse;
    computeCalcFields();
    notify(DataEvent::UpdateState);
    notify(DataEvent::DataSetChange);
    fire(AfterOpen);
    if (!m_rows.empty())
        fire(AfterScroll);
}

void DataSet::CreateDataSet() {
    if (Active())
        fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    bool hasData = false;
    for (Field *f : std::as_const(m_fields))
        hasData = hasData || f->Kind() == FieldKind::Data;
    if (!hasData)
        fail(QStringLiteral("No fields defined.  Cannot create dataset"));
    fire(BeforeOpen);
    prepareLayout();
    logClear();
    m_current = -1;
    m_bof = m_eof = true;
    m_modified = false;
    m_state = DataSetState::Browse;
    computeCalcFields();
    notify(DataEvent::UpdateState);
    notify(DataEvent::DataSetChange);
    fire(AfterOpen);
}

void DataSet::Close() {
    if (!Active())
        return;
    fire(BeforeClose);
    m_editBuffer.clear(); // an unposted edit is discarded, as closing always did
    m_calcBuffer.clear();
    freeRows();
    logClear();
    m_current = -1;
    m_bof = m_eof = true;
    m_modified = false;
    clearDynamicFields();
    setState(DataSetState::Inactive);
    fire(AfterClose);
}

void DataSet::Refresh() {
    CheckBrowseMode();
    if (!m_log.isEmpty())
        fail(QStringLiteral("Must apply or cancel updates before refreshing"));
    if (!m_provider)
        fail(QStringLiteral("Missing data provider or data packet"));
    DataPacket packet = m_provider->getRecords(m_commandText, m_params);
    const QList<int> columns = mapColumns(packet.fields);
    std::vector<RowCodec::Row> old;
    old.swap(m_rows);
    try {
        loadRows(std::move(packet), columns);
    } catch (...) {
        m_rows.swap(old);
        throw;
    }
    for (RowCodec::Row row : old)
        RowCodec::release(row);
    // Same position by number: the rows carry no key the dataset could follow.
    if (m_rows.empty())
        m_current = -1;
    else
        m_current = std::clamp(m_current, 0, static_cast<int>(m_rows.size()) - 1);
    m_bof = m_current <= 0;
    m_eof = m_rows.empty();
    computeCalcFields();
    notify(DataEvent::DataSetChange);
}

void DataSet::EmptyDataSet() {
    checkActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        Cancel();
    freeRows();
    logClear();
    m_current = -1;
    m_bof = m_eof = true;
    computeCalcFields();
    notify(DataEvent::DataSetChange);
}

// ---- Navigation ----

void DataSet::scrollTo(int index) {
    m_current = index;
    computeCalcFields();
    notify(DataEvent::DataSetScroll);
}

void DataSet::First() {
    CheckBrowseMode();
    fire(BeforeScroll);
    scrollTo(m_rows.empty() ? -1 : 0);
    m_bof = true;
    m_eof = m_rows.empty();
    fire(AfterScroll);
}

void DataSet::Last() {
    CheckBrowseMode();
    fire(BeforeScroll);
    scrollTo(static_cast<int>(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.empty();
    fire(AfterScroll);
}

void DataSet::Next() {
    MoveBy(1);
}

void DataSet::Prior() {
    MoveBy(-1);
}

int DataSet::MoveBy(int distance) {
    CheckBrowseMode();
    fire(BeforeScroll);
    if (distance == 0 || (distance > 0 && m_eof) || (distance < 0 && m_bof))
        return 0;
    m_bof = m_eof = false;
    const int last = static_cast<int>(m_rows.size()) - 1;
    int target = m_current + distance;
    if (target > last) {
        target = last;
        m_eof = true;
    }
    if (target < 0) {
        target = last < 0 ? -1 : 0;
        m_bof = true;
    }
    const int moved = target - m_current;
    if (last < 0)
        m_bof = m_eof = true;
    if (moved != 0)
        scrollTo(target);
    fire(AfterScroll);
    return moved;
}

int DataSet::RecNo() const noexcept {
    if (m_state == DataSetState::Insert)
        return m_insertPos + 1;
    return m_current + 1;
}

void DataSet::SetRecNo(int recNo) {
    checkActive();
    if (recNo < 1 || recNo > RecordCount() || recNo == RecNo())
        return;
    MoveBy(recNo - RecNo());
}

// ---- Editing ----

void DataSet::beginInsert(bool append) {
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    const int cursorBefore = m_current;
    const bool bof = m_bof, eof = m_eof;
    m_cursorBeforeInsert = cursorBefore;
    m_insertPos = (append || m_current < 0) ? static_cast<int>(m_rows.size()) : m_current;
    m_editBuffer = QList<Variant>(m_dataFieldCount, Variant::null());
    m_modified = false;
    setState(DataSetState::Insert);
    m_bof = m_eof = false;
    try {
        computeCalcFields();
        fire(OnNewRecord);
    } catch (...) {
        m_editBuffer.clear();
        m_current = cursorBefore;
        m_bof = bof;
        m_eof = eof;
        m_modified = false;
        setState(DataSetState::Browse);
        computeCalcFields();
        notify(DataEvent::DataSetChange);
        throw;
    }
    m_modified = false;
    notify(DataEvent::DataSetChange);
    fire(AfterInsert);
    fire(AfterScroll);
}

void DataSet::Append() {
    checkActive();
    checkCanModify();
    beginInsert(true);
}

void DataSet::Insert() {
    checkActive();
    checkCanModify();
    beginInsert(false);
}

void DataSet::Edit() {
    checkActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        return;
    checkCanModify();
    if (m_rows.empty()) {
        Insert();
        return;
    }
    fire(BeforeEdit);
    m_editBuffer = m_codec.values(m_rows[static_cast<std::size_t>(m_current)]);
    m_modified = false;
    setState(DataSetState::Edit);
    notify(DataEvent::RecordChange);
    fire(AfterEdit);
}

void DataSet::UpdateRecord() {
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert) {
        checkActive();
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    }
    notify(DataEvent::UpdateRecord);
}

void DataSet::CheckBrowseMode() {
    checkActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    UpdateRecord();
    if (m_modified)
        Post();
    else
        Cancel();
}

void DataSet::checkRequiredFields() const {
    for (Field *f : m_fields) {
        if (f->Kind() == FieldKind::Data && f->Required() &&
            m_editBuffer[f->m_slot].isEmptyOrNull())
            fail(QStringLiteral("Field '%1' must have a value").arg(f->DisplayLabel()));
    }
}

void DataSet::Post() {
    UpdateRecord();
    notify(DataEvent::CheckBrowseMode);
    fire(BeforePost);
    checkRequiredFields();
    internalPost();
    m_modified = false;
    setState(DataSetState::Browse);
    m_editBuffer.clear();
    computeCalcFields();
    notify(DataEvent::DataSetChange);
    fire(AfterPost);
}

void DataSet::internalPost() {
    if (m_state == DataSetState::Insert) {
        const std::uint32_t id = m_nextRowId;
        RowCodec::Row row = m_codec.encode(id, m_editBuffer);
        ++m_nextRowId;
        m_rows.insert(m_rows.begin() + m_insertPos, row);
        m_current = m_insertPos;
        logChange(UpdateKind::Insert, id, {}, 0);
        return;
    }
    RowCodec::Row &slot = m_rows[static_cast<std::size_t>(m_current)];
    const std::uint32_t id = RowCodec::id(slot);
    QList<Variant> original = m_codec.values(slot);
    if (original == m_editBuffer)
        return; // nothing changed: nothing to log or send
    RowCodec::Row row = m_codec.encode(id, m_editBuffer);
    RowCodec::release(slot);
    slot = row;
    logChange(UpdateKind::Modify, id, original, 0);
}

void DataSet::Cancel() {
    checkActive();
    if (m_state != DataSetState::Edit && m_state != DataSetState::Insert)
        return;
    fire(BeforeCancel);
    if (m_state == DataSetState::Insert) {
        m_current = m_cursorBeforeInsert;
        if (m_current >= static_cast<int>(m_rows.size()))
            m_current = static_cast<int>(m_rows.size()) - 1;
        m_bof = m_current <= 0;
        m_eof = m_rows.empty();
    }
    m_editBuffer.clear();
    m_modified = false;
    setState(DataSetState::Browse);
    computeCalcFields();
    notify(DataEvent::DataSetChange);
    fire(AfterCancel);
}

void DataSet::Delete() {
    checkActive();
    if (m_state == DataSetState::Insert) {
        Cancel();
        return;
    }
    checkCanModify();
    if (m_rows.empty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    notify(DataEvent::CheckBrowseMode);
    fire(BeforeDelete);
    fire(BeforeScroll);
    m_rowRemoved = false;
    try {
        InternalDelete();
    } catch (...) {
        if (m_rowRemoved)
            finishDelete();
        throw;
    }
    finishDelete();
    fire(AfterDelete);
    fire(AfterScroll);
}

void DataSet::InternalDelete() {
    const int index = m_current;
    RowCodec::Row row = m_rows[static_cast<std::size_t>(index)];
    const std::uint32_t id = RowCodec::id(row);
    const std::uint32_t predecessor =
        index > 0 ? RowCodec::id(m_rows[static_cast<std::size_t>(index) - 1]) : 0;
    QList<Variant> original = m_codec.values(row);
    logChange(UpdateKind::Delete, id, original, predecessor);
    m_rows.erase(m_rows.begin() + index);
    RowCodec::release(row);
    if (m_current >= static_cast<int>(m_rows.size()))
        m_current = static_cast<int>(m_rows.size()) - 1;
    m_rowRemoved = true;
}

void DataSet::finishDelete() {
    m_rowRemoved = false;
    m_editBuffer.clear();
    m_modified = false;
    m_bof = m_current <= 0;
    m_eof = m_rows.empty();
    setState(DataSetState::Browse);
    computeCalcFields();
    notify(DataEvent::DataSetChange);
}

// ---- Locate, Lookup ----

std::vector<DataSet::KeyMatcher> DataSet::matchersFor(const QString &keyFields,
                                                      const Variant &keyValues,
                                                      LocateOptions options) const {
    const QStringList names = splitNames(keyFields);
    if (names.isEmpty())
        fail(QStringLiteral("Field '%1' not found").arg(keyFields));
    std::vector<KeyMatcher> matchers;
    for (int i = 0; i < names.size(); ++i) {
        const Field &f = FieldByName(names[i]);
        if (f.Kind() != FieldKind::Data)
            fail(QStringLiteral("Field '%1' is not a data field").arg(f.FieldName()));
        Variant key;
        if (names.size() == 1)
            key = keyValues.isArray() && keyValues.count() == 1 ? keyValues.at(keyValues.lowBound())
                                                                : keyValues;
        else
            key = keyValues.at(keyValues.lowBound() + i);
        KeyMatcher m;
        m.column = f.m_slot;
        m.text = isTextType(f.DataType());
        if (m.text) {
            m.keyText = varToStr(key);
            m.partial = options.partialKey;
            m.caseInsensitive = options.caseInsensitive;
            const QByteArray utf8 = m.keyText.toUtf8();
            m.keyUtf8 = std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
            m.keyAscii = isAscii(m.keyUtf8);
            const QString folded = m.caseInsensitive ? m.keyText.toCaseFolded() : m.keyText;
            for (QChar ch : folded)
                m.keyNeedsNonAscii = m.keyNeedsNonAscii || ch.unicode() >= 0x80;
            m.keyChars = static_cast<std::size_t>(m.keyText.size());
            if (m.keyAscii && m.caseInsensitive) {
                for (char &c : m.keyUtf8)
                    c = asciiLower(c);
            }
            // Empty text is stored as null; an empty partial key matches every row.
            m.keyNull = m.keyText.isEmpty() && !m.partial;
            m.matchAll = m.keyText.isEmpty() && m.partial;
        } else {
            m.keyValue = coerceToFieldType(key, f.DataType());
            m.keyNull = m.keyValue.isNull();
        }
        matchers.push_back(std::move(m));
    }
    return matchers;
}

int DataSet::findRow(const std::vector<KeyMatcher> &matchers) const {
    const std::size_t n = m_rows.size();
    for (std::size_t r = 0; r < n; ++r) {
        // Rows are separate blocks: fetch ahead so the scan is not bound by memory latency.
        if (r + 8 < n)
            __builtin_prefetch(m_rows[r + 8]);
        const std::byte *row = m_rows[r];
        bool all = true;
        for (const KeyMatcher &m : matchers) {
            if (!m.matches(m_codec, row)) {
                all = false;
                break;
            }
        }
        if (all)
            return static_cast<int>(r);
    }
    return -1;
}

bool DataSet::Locate(const QString &keyFields, const Variant &keyValues, LocateOptions options) {
    CheckBrowseMode();
    const std::vector<KeyMatcher> matchers = matchersFor(keyFields, keyValues, options);
    fire(BeforeScroll);
    const int found = findRow(matchers);
    if (found < 0)
        return false;
    m_bof = m_eof = false;
    scrollTo(found);
    fire(AfterScroll);
    return true;
}

Variant DataSet::Lookup(const QString &keyFields, const Variant &keyValues,
                        const QString &resultFields) const {
    checkActive();
    const int found = findRow(matchersFor(keyFields, keyValues, {}));
    if (found < 0)
        return Variant::null();
    const std::byte *row = m_rows[static_cast<std::size_t>(found)];
    const QStringList names = splitNames(resultFields);
    auto valueOf = [&](const QString &name) {
        const Field &f = FieldByName(name);
        if (f.Kind() != FieldKind::Data)
            fail(QStringLiteral("Field '%1' is not a data field").arg(f.FieldName()));
        return m_codec.value(row, f.m_slot);
    };
    if (names.size() == 1)
        return valueOf(names[0]);
    Variant out = Variant::array(0, static_cast<int>(names.size()) - 1);
    for (int i = 0; i < names.size(); ++i)
        out.set(i, valueOf(names[i]));
    return out;
}

// ---- Bookmarks ----

int DataSet::indexOfRow(std::uint32_t rowId) const noexcept {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (RowCodec::id(m_rows[i]) == rowId)
            return static_cast<int>(i);
    }
    return -1;
}

Bookmark DataSet::GetBookmark() const noexcept {
    if (m_state == DataSetState::Inactive || m_state == DataSetState::Insert || m_current < 0)
        return {};
    return {RowCodec::id(m_rows[static_cast<std::size_t>(m_current)])};
}

bool DataSet::BookmarkValid(const Bookmark &bookmark) const noexcept {
    return Active() && !bookmark.IsNull() && indexOfRow(bookmark.rowId) >= 0;
}

void DataSet::GotoBookmark(const Bookmark &bookmark) {
    CheckBrowseMode();
    const int index = bookmark.IsNull() ? -1 : indexOfRow(bookmark.rowId);
    if (index < 0)
        fail(QStringLiteral("Record not found"));
    fire(BeforeScroll);
    m_bof = m_eof = false;
    scrollTo(index);
    fire(AfterScroll);
}

// ---- Change log ----

int DataSet::findLogEntry(std::uint32_t rowId) const noexcept {
    const auto it = m_logIndex.constFind(rowId);
    return it == m_logIndex.cend() ? -1 : static_cast<int>(*it);
}

// Every change of m_log goes through these four so that m_logIndex always matches it: a linear
// search per logged change made long editing sessions quadratic.
void DataSet::logAppend(ChangeEntry entry) {
    m_logIndex.insert(entry.rowId, m_log.size());
    m_log.append(std::move(entry));
}

void DataSet::logRemoveAt(qsizetype at) {
    m_logIndex.remove(m_log[at].rowId);
    m_log.removeAt(at);
    for (qsizetype i = at; i < m_log.size(); ++i)
        m_logIndex[m_log[i].rowId] = i;
}

void DataSet::logReplace(QList<ChangeEntry> entries) {
    m_log = std::move(entries);
    m_logIndex.clear();
    m_logIndex.reserve(m_log.size());
    for (qsizetype i = 0; i < m_log.size(); ++i)
        m_logIndex.insert(m_log[i].rowId, i);
}

void DataSet::logClear() noexcept {
    m_log.clear();
    m_logIndex.clear();
}

void DataSet::logChange(UpdateKind kind, std::uint32_t rowId, const QList<Variant> &original,
                        std::uint32_t predecessorId) {
    if (!m_logChanges)
        return;
    const int existing = findLogEntry(rowId);
    if (existing < 0) {
        logAppend({kind, rowId, original, predecessorId});
        return;
    }
    // One entry per row, kept where the row's first change put it, so the provider replays
    // changes of different rows in the order the user made them.
    ChangeEntry &entry = m_log[existing];
    if (kind == UpdateKind::Delete) {
        if (entry.kind == UpdateKind::Insert) {
            logRemoveAt(existing); // the server never saw the row: nothing to send
            return;
        }
        entry.kind = UpdateKind::Delete;
        entry.predecessorId = predecessorId;
        return;
    }
    // A modify after an insert stays an insert with the new values; after a modify it keeps the
    // first original, and disappears when the row is back to what was fetched.
    if (entry.kind == UpdateKind::Modify) {
        const int index = indexOfRow(rowId);
        if (index >= 0 && m_codec.values(m_rows[static_cast<std::size_t>(index)]) == entry.original)
            logRemoveAt(existing);
    }
}

QHash<std::uint32_t, int> DataSet::rowPositions() const {
    QHash<std::uint32_t, int> positions;
    positions.reserve(static_cast<qsizetype>(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        positions.insert(RowCodec::id(m_rows[i]), static_cast<int>(i));
    return positions;
}

DeltaChange DataSet::deltaOf(const ChangeEntry &entry,
                             const QHash<std::uint32_t, int> *positions) const {
    DeltaChange change;
    change.kind = entry.kind;
    QList<Variant> current;
    if (entry.kind != UpdateKind::Delete) {
        const int index = positions ? positions->value(entry.rowId, -1) : indexOfRow(entry.rowId);
        if (index >= 0)
            current = m_codec.values(m_rows[static_cast<std::size_t>(index)]);
    }
    for (Field *f : m_fields) {
        if (f->Kind() != FieldKind::Data)
            continue;
        const int c = f->m_slot;
        if (entry.kind != UpdateKind::Insert)
            change.original.append({f->FieldName(), entry.original.value(c, Variant::null())});
        if (entry.kind == UpdateKind::Insert)
            change.values.append({f->FieldName(), current.value(c, Variant::null())});
        else if (entry.kind == UpdateKind::Modify && current.value(c) != entry.original.value(c))
            change.values.append({f->FieldName(), current.value(c, Variant::null())});
    }
    return change;
}

QList<DeltaChange> DataSet::Delta() const {
    // One map of the rows for the whole log: a search per entry made large logs quadratic.
    const QHash<std::uint32_t, int> positions = rowPositions();
    QList<DeltaChange> delta;
    delta.reserve(m_log.size());
    for (const ChangeEntry &e : m_log)
        delta.append(deltaOf(e, &positions));
    return delta;
}

ReconcileError DataSet::reconcileErrorOf(const ChangeEntry &entry, const QString &message) const {
    const DeltaChange change = deltaOf(entry);
    QList<ReconcileField> fields;
    for (Field *f : m_fields) {
        if (f->Kind() != FieldKind::Data)
            continue;
        ReconcileField rf{f->FieldName(), f->DisplayLabel(), {}, {}, {}};
        for (const FieldValue &v : change.original) {
            if (v.name == f->FieldName())
                rf.originalValue = v.value;
        }
        for (const FieldValue &v : change.values) {
            if (v.name == f->FieldName())
                rf.newValue = v.value;
        }
        fields.append(rf);
    }
    return ReconcileError(message, entry.kind, fields);
}

void DataSet::applyCorrection(const ChangeEntry &entry, const ReconcileError &error) {
    const int index = indexOfRow(entry.rowId);
    if (index < 0 || !error.HasCorrections())
        return;
    RowCodec::Row &slot = m_rows[static_cast<std::size_t>(index)];
    QList<Variant> values = m_codec.values(slot);
    for (Field *f : m_fields) {
        if (f->Kind() != FieldKind::Data)
            continue;
        const ReconcileField *rf = error.FindField(f->FieldName());
        if (rf && !rf->newValue.isEmpty())
            values[f->m_slot] = f->Normalize(rf->newValue);
    }
    RowCodec::Row row = m_codec.encode(entry.rowId, values);
    RowCodec::release(slot);
    slot = row;
}

int DataSet::ApplyUpdates(int maxErrors) {
    CheckBrowseMode();
    if (!m_provider)
        fail(QStringLiteral("Missing data provider or data packet"));
    if (m_log.isEmpty())
        return 0;
    const QList<ChangeEntry> sent = m_log;
    const QHash<std::uint32_t, int> positions = rowPositions();
    QList<DeltaChange> delta;
    delta.reserve(sent.size());
    for (const ChangeEntry &e : sent)
        delta.append(deltaOf(e, &positions));
    // A failure of the call itself (connection gone) leaves everything as it was.
    const ApplyResult result = m_provider->applyUpdates(m_commandText, m_params, delta, maxErrors);

    const bool nothingKept = maxErrors >= 0 && result.errorCount > maxErrors;
    QList<bool> failed(sent.size(), nothingKept);
    for (const UpdateError &e : result.errors) {
        if (e.index >= 0 && e.index < sent.size())
            failed[e.index] = true;
    }
    // Applied changes leave the log first, so that a handler that raises below cannot make
    // them be sent twice.
    QList<ChangeEntry> kept;
    for (int i = 0; i < sent.size(); ++i) {
        if (failed[i])
            kept.append(sent[i]);
    }
    logReplace(std::move(kept));

    bool aborted = false;
    for (const UpdateError &e : result.errors) {
        if (aborted || e.index < 0 || e.index >= sent.size())
            continue;
        const ChangeEntry &entry = sent[e.index];
        ReconcileError error = reconcileErrorOf(entry, e.message);
        ReconcileAction action = ReconcileAction::Skip;
        if (OnReconcileError) {
            if (entry.kind != UpdateKind::Delete) {
                const int index = indexOfRow(entry.rowId);
                if (index >= 0 && index != m_current) {
                    m_bof = m_eof = false;
                    scrollTo(index);
                }
            }
            OnReconcileError(*this, error, entry.kind, action);
        }
        switch (action) {
        case ReconcileAction::Abort:
            aborted = true;
            break;
        case ReconcileAction::Cancel:
        case ReconcileAction::Refresh: {
            if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
                Cancel();
            const int at = findLogEntry(entry.rowId);
            if (at >= 0) {
                const ChangeEntry undone = m_log[at];
                logRemoveAt(at);
                undoEntry(undone);
            }
            break;
        }
        case ReconcileAction::Correct:
            if (m_state == DataSetState::Browse)
                applyCorrection(entry, error);
            break;
        case ReconcileAction::Skip:
        case ReconcileAction::Merge:
            break;
        }
    }
    if (m_state == DataSetState::Browse) {
        computeCalcFields();
        notify(DataEvent::DataSetChange);
    }
    return result.errorCount;
}

void DataSet::undoEntry(const ChangeEntry &entry) {
    switch (entry.kind) {
    case UpdateKind::Insert: {
        const int index = indexOfRow(entry.rowId);
        if (index >= 0) {
            RowCodec::release(m_rows[static_cast<std::size_t>(index)]);
            m_rows.erase(m_rows.begin() + index);
            if (m_current > index || m_current >= static_cast<int>(m_rows.size()))
                --m_current;
        }
        break;
    }
    case UpdateKind::Modify: {
        const int index = indexOfRow(entry.rowId);
        if (index >= 0) {
            RowCodec::Row &slot = m_rows[static_cast<std::size_t>(index)];
            RowCodec::Row row = m_codec.encode(entry.rowId, entry.original);
            RowCodec::release(slot);
            slot = row;
        }
        break;
    }
    case UpdateKind::Delete: {
        const int before = entry.predecessorId ? indexOfRow(entry.predecessorId) : -1;
        const int at = before >= 0 ? before + 1 : 0;
        m_rows.insert(m_rows.begin() + at, m_codec.encode(entry.rowId, entry.original));
        if (m_current < 0 || m_current >= at)
            ++m_current;
        break;
    }
    }
    if (m_rows.empty())
        m_current = -1;
    else
        m_current = std::clamp(m_current, 0, static_cast<int>(m_rows.size()) - 1);
}

// Undoes every entry, newest first, as undoEntry would one by one, on a linked view of the rows:
// a search of the rows per entry made cancelling a large log quadratic. The rows are replaced
// only at the end, so a failure leaves them as they were.
void DataSet::undoWholeLog() {
    if (m_log.isEmpty())
        return;
    struct Link {
        RowCodec::Row row;
        std::uint32_t prev;
        std::uint32_t next;
    };
    QHash<std::uint32_t, Link> links;
    links.reserve(static_cast<qsizetype>(m_rows.size()));
    std::uint32_t head = 0, tail = 0;
    for (RowCodec::Row row : m_rows) {
        const std::uint32_t id = RowCodec::id(row);
        links.insert(id, {row, tail, 0});
        if (tail)
            links[tail].next = id;
        else
            head = id;
        tail = id;
    }
    std::vector<RowCodec::Row> created, replaced;
    try {
        for (qsizetype i = m_log.size() - 1; i >= 0; --i) {
            const ChangeEntry &e = m_log[i];
            const auto it = links.find(e.rowId);
            switch (e.kind) {
            case UpdateKind::Insert:
                if (it != links.end()) {
                    const Link l = *it;
                    (l.prev ? links[l.prev].next : head) = l.next;
                    (l.next ? links[l.next].prev : tail) = l.prev;
                    replaced.push_back(l.row);
                    links.erase(it);
                }
                break;
            case UpdateKind::Modify:
                if (it != links.end()) {
                    created.push_back(m_codec.encode(e.rowId, e.original));
                    replaced.push_back(it->row);
                    it->row = created.back();
                }
                break;
            case UpdateKind::Delete: {
                if (it != links.end())
                    break; // the row is there already
                const std::uint32_t prev =
                    e.predecessorId && links.contains(e.predecessorId) ? e.predecessorId : 0;
                const std::uint32_t next = prev ? links[prev].next : head;
                created.push_back(m_codec.encode(e.rowId, e.original));
                links.insert(e.rowId, {created.back(), prev, next});
                (prev ? links[prev].next : head) = e.rowId;
                (next ? links[next].prev : tail) = e.rowId;
                break;
            }
            }
        }
        std::vector<RowCodec::Row> rows;
        rows.reserve(static_cast<std::size_t>(links.size()));
        for (std::uint32_t id = head; id; id = links[id].next)
            rows.push_back(links[id].row);
        m_rows.swap(rows);
    } catch (...) {
        for (RowCodec::Row row : created)
            RowCodec::release(row);
        throw;
    }
    for (RowCodec::Row row : replaced)
        RowCodec::release(row);
}

void DataSet::CancelUpdates() {
    checkActive();
    if (m_state == DataSetState::Edit || m_state == DataSetState::Insert)
        Cancel();
    const Bookmark here = GetBookmark();
    undoWholeLog();
    logClear();
    const int index = here.IsNull() ? -1 : indexOfRow(here.rowId);
    m_current = index >= 0 ? index : (m_rows.empty() ? -1 : 0);
    m_bof = m_current <= 0;
    m_eof = m_rows.empty();
    computeCalcFields();
    notify(DataEvent::DataSetChange);
}

void DataSet::MergeChangeLog() {
    logClear();
}

int DataSet::Execute() {
    if (!m_provider)
        fail(QStringLiteral("Missing data provider or data packet"));
    return m_provider->execute(m_commandText, m_params);
}

} // namespace platform
