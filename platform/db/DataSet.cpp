/*
 * Keeps a table of rows in memory with a cursor, an edit buffer and a change log, and tells the
 * attached data sources about moves and changes. Open fills the store from the provider and
 * CreateDataSet starts without one. An edit collects values in the edit buffer; Post writes them
 * to the store and logs the change, and ApplyUpdates sends the log as a delta. Moving, refreshing
 * and sending first go through CheckBrowseMode, which posts or cancels an open edit. Calculated
 * and lookup fields have their own buffer, refilled under the temporary CalcFields state.
 */
#include "platform/db/DataSet.h"

#include "platform/core/Exception.h"
#include "platform/db/DataPacket.h"
#include "platform/db/DataProvider.h"
#include "platform/db/DataSet_p.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/db/Locator.h"
#include "platform/db/PacketLoader.h"

#include <algorithm>
#include <utility>

namespace platform {

namespace {

// Being noreturn, it lets FieldByName end in a call to it without returning a reference.
[[noreturn]] void fail(const QString &message) {
    throw DatabaseError(message);
}

} // namespace

// Keeps the order of the field list, in which prepareLayout also numbers the slots, so position i
// here is slot i of a row. dataFieldCount merely sizes the reservation and may still be out of
// date while fields are being bound.
QList<Field *> DataSetPrivate::dataFields() const {
    QList<Field *> out;
    out.reserve(dataFieldCount);
    for (Field *f : fields) {
        if (f->Kind() == FieldKind::Data)
            out.append(f);
    }
    return out;
}

// In slot order like the stored values, so that ChangeLog::deltaOf can pair names and values by
// position.
QStringList DataSetPrivate::dataFieldNames() const {
    QStringList names;
    names.reserve(dataFieldCount);
    for (const Field *f : fields) {
        if (f->Kind() == FieldKind::Data)
            names.append(f->FieldName());
    }
    return names;
}

DataSet::DataSet(QObject *parent) : QObject(parent), d(std::make_unique<DataSetPrivate>()) {}

DataSet::DataSet(const QString &name, QObject *parent) : DataSet(parent) {
    setObjectName(name);
}

DataSet::~DataSet() {
    // Copied and emptied first, so that a source detaching during the notifications cannot change
    // the list being walked.
    const QList<DataSource *> sources = d->sources;
    d->sources.clear();
    for (DataSource *source : sources) {
        source->m_dataSet = nullptr;
        source->notifyLinks(DataEvent::UpdateState, nullptr); // links drop their field pointers
    }
}

// ---- Plain properties ----

const QList<Field *> &DataSet::Fields() const noexcept {
    return d->fields;
}

int DataSet::FieldCount() const noexcept {
    return static_cast<int>(d->fields.size());
}

Field *DataSet::FieldAt(int index) const {
    return d->fields.at(index);
}

void DataSet::SetProvider(DataProvider *provider) noexcept {
    d->provider = provider;
}

DataProvider *DataSet::Provider() const noexcept {
    return d->provider;
}

QString DataSet::CommandText() const {
    return d->commandText;
}

void DataSet::SetCommandText(const QString &text) {
    d->commandText = text;
}

platform::Params &DataSet::Params() noexcept {
    return d->params;
}

const platform::Params &DataSet::Params() const noexcept {
    return d->params;
}

Param &DataSet::ParamByName(const QString &name) {
    return d->params.ParamByName(name);
}

DataSetState DataSet::State() const noexcept {
    return d->state;
}

bool DataSet::Active() const noexcept {
    return d->state != DataSetState::Inactive;
}

// A row being inserted is not counted until Post, because until then it exists only in the edit
// buffer.
int DataSet::RecordCount() const noexcept {
    return d->store.size();
}

bool DataSet::IsEmpty() const noexcept {
    return d->store.empty();
}

bool DataSet::Bof() const noexcept {
    return d->bof;
}

bool DataSet::Eof() const noexcept {
    return d->eof;
}

bool DataSet::Modified() const noexcept {
    return d->modified;
}

bool DataSet::ReadOnly() const noexcept {
    return d->readOnly;
}

bool DataSet::CanModify() const noexcept {
    return Active() && !d->readOnly;
}

bool DataSet::ControlsDisabled() const noexcept {
    return d->disableCount > 0;
}

bool DataSet::LogChanges() const noexcept {
    return d->logChanges;
}

// Switching logging off affects later changes; entries already in the log stay there and are still
// sent by ApplyUpdates.
void DataSet::SetLogChanges(bool on) noexcept {
    d->logChanges = on;
}

int DataSet::ChangeCount() const noexcept {
    return static_cast<int>(d->log.size());
}

void DataSet::attachSource(DataSource *source) {
    d->sources.append(source);
}

void DataSet::detachSource(DataSource *source) noexcept {
    d->sources.removeAll(source);
}

// ---- Fields ----

Field &DataSet::AddField(const QString &name, FieldType type, int size, FieldKind kind) {
    // The row layout and the slots are computed from the fields on opening, so the fields must not
    // change while rows are held.
    if (Active())
        fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    if (FindField(name))
        fail(QStringLiteral("Duplicate field name '%1'").arg(name));
    d->ownedFields.push_back(std::make_unique<Field>(*this, name, type, size, kind));
    Field *f = d->ownedFields.back().get();
    // The count before the append is the new field's index. Its slot is assigned later, by
    // prepareLayout.
    f->m_index = FieldCount();
    d->fields.append(f);
    return *f;
}

// Ignores case and trims the name asked for, but not the field's own name. AddField relies on it
// for its duplicate check, so "ID" and " id " count as the same name.
Field *DataSet::FindField(const QString &name) const {
    const QString trimmed = name.trimmed();
    for (Field *f : d->fields) {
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

// Declared data fields win: if there is at least one, no field is created and the packet's columns
// are matched to the declared ones. Otherwise a packet of three columns and one declared lookup
// field give indexes 0 to 2 for the columns and 3 for the lookup, whose slot is 0.
void DataSet::bindFields(const QList<FieldDef> &defs) {
    bool declaredData = false;
    for (Field *f : std::as_const(d->fields))
        declaredData = declaredData || f->Kind() == FieldKind::Data;
    if (!declaredData) {
        // Dynamic fields, one per packet column, before the declared calculated ones.
        QList<Field *> created;
        for (const FieldDef &def : defs) {
            d->ownedFields.push_back(
                std::make_unique<Field>(*this, def.name, def.type, def.size, FieldKind::Data));
            Field *f = d->ownedFields.back().get();
            f->m_dynamic = true;
            f->m_required = def.required;
            created.append(f);
        }
        d->fields = created + d->fields;
    }
    try {
        d->bindColumns = PacketLoader::bindColumns(d->dataFields(), defs);
    } catch (...) {
        // Dynamic fields left behind would count as declared data fields at the next Open and stop
        // it from creating its own.
        clearDynamicFields();
        throw;
    }
    prepareLayout();
}

void DataSet::clearDynamicFields() {
    QList<Field *> kept;
    for (Field *f : std::as_const(d->fields)) {
        if (!f->m_dynamic)
            kept.append(f);
    }
    d->fields = kept;
    // Destroys the fields, so d->fields must have dropped them first. Pointers to dynamic fields
    // do not outlive this call, which Close makes too.
    std::erase_if(d->ownedFields, [](const std::unique_ptr<Field> &f) { return f->m_dynamic; });
    // The dynamic fields stood in front, so the remaining ones move down: a lookup at index 3
    // behind three columns returns to 0.
    for (int i = 0; i < d->fields.size(); ++i)
        d->fields[i]->m_index = i;
}

// Data fields and the others are numbered separately, because data slots address the row and the
// edit buffer while the rest address the calc buffer. Data, lookup, data, lookup gives slots 0, 0,
// 1, 1. The slots must match the layout set at the end, or values would be read from the wrong
// column.
void DataSet::prepareLayout() {
    QList<FieldType> types;
    d->dataFieldCount = 0;
    d->calcFieldCount = 0;
    for (int i = 0; i < d->fields.size(); ++i) {
        Field *f = d->fields[i];
        f->m_index = i;
        if (f->Kind() == FieldKind::Data) {
            f->m_slot = d->dataFieldCount++;
            types.append(f->DataType());
        } else {
            f->m_slot = d->calcFieldCount++;
        }
    }
    d->store.codec().setLayout(types);
}

// ---- Values ----

Variant DataSet::fieldValue(const Field &field) const {
    if (d->state == DataSetState::Inactive)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
    // The bounds check yields null as long as the calc buffer has not been filled.
    if (field.Kind() != FieldKind::Data)
        return field.m_slot < d->calcBuffer.size() ? d->calcBuffer[field.m_slot] : Variant::null();
    // Tested before the edit buffer, so that calculating another record during an edit does not
    // pick up the current record's unposted values.
    if (d->scratchRow >= 0) // calculated fields of another record read that record
        return d->scratchRow < d->store.size()
                   ? d->store.codec().value(d->store.row(d->scratchRow), field.m_slot)
                   : Variant::null();
    // While fields are calculated the state is CalcFields, so the state it replaced decides where
    // data values come from. This way OnCalcFields sees the unposted values during an edit.
    const DataSetState effective =
        d->state == DataSetState::CalcFields ? d->calcReturnState : d->state;
    if (effective == DataSetState::Edit || effective == DataSetState::Insert)
        return d->editBuffer[field.m_slot];
    if (d->current < 0)
        return Variant::null();
    return d->store.codec().value(d->store.row(d->current), field.m_slot);
}

// During an edit the stored row still holds the values from before it, since the edit buffer is
// written back at Post; that row is the old value. A row being inserted has none and gives null.
// Fields that are not data fields give their present value.
Variant DataSet::fieldOldValue(const Field &field) const {
    checkActive();
    if (field.Kind() != FieldKind::Data)
        return fieldValue(field);
    if (d->scratchRow >= 0)
        return fieldValue(field);
    const DataSetState effective =
        d->state == DataSetState::CalcFields ? d->calcReturnState : d->state;
    if (effective == DataSetState::Insert || d->current < 0)
        return Variant::null();
    return d->store.codec().value(d->store.row(d->current), field.m_slot);
}

void DataSet::setFieldValue(Field &field, const Variant &value) {
    // Calculation handlers write here without validation, change events or notifications. Data
    // fields are refused, so that calculating cannot alter the row it reads.
    if (d->state == DataSetState::CalcFields) {
        if (field.Kind() == FieldKind::Data)
            fail(QStringLiteral("Dataset not in edit or insert mode"));
        d->calcBuffer[field.m_slot] = field.Normalize(value);
        return;
    }
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) {
        // Gives a closed dataset its own message before the general one.
        checkActive();
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    }
    if (field.ReadOnly())
        fail(QStringLiteral("Field '%1' cannot be modified").arg(field.DisplayLabel()));
    const Variant normalized = field.Normalize(value);
    QList<Variant> &target = field.Kind() == FieldKind::Data ? d->editBuffer : d->calcBuffer;
    Variant old = target[field.m_slot];
    // Stored before OnValidate runs, so that the handler reads the new value from the field
    // itself; a handler that raises gets the old one put back below.
    target[field.m_slot] = normalized;
    if (field.OnValidate) {
        d->clearOnReject = nullptr;
        try {
            field.OnValidate(field);
        } catch (...) {
            // Looked up again and bounds-checked, because the handler may have posted, cancelled
            // or closed, which empties the buffers.
            QList<Variant> &buffer =
                field.Kind() == FieldKind::Data ? d->editBuffer : d->calcBuffer;
            // Compared by address, so a mark set for another field does not clear this one.
            const bool clear = d->clearOnReject == &field;
            d->clearOnReject = nullptr;
            if (field.m_slot < buffer.size())
                buffer[field.m_slot] = clear ? Variant::null() : std::move(old);
            // A cleared data field counts as a modification that the controls have to show;
            // putting the old value back is neither.
            if (clear && field.Kind() == FieldKind::Data) {
                d->modified = true;
                notify(DataEvent::FieldChange, &field);
            }
            throw;
        }
        d->clearOnReject = nullptr;
    }
    if (field.Kind() == FieldKind::Data) {
        d->modified = true;
        // Done before OnChange, so that its handler finds calculated fields that already match the
        // new value.
        computeCalcFields();
    }
    if (field.OnChange)
        field.OnChange(field);
    notify(DataEvent::FieldChange, &field);
}

// Has an effect only when called from the field's OnValidate and that handler then raises, because
// setFieldValue resets the mark before and after running it. The field then becomes null instead
// of getting its old value back.
void DataSet::ClearRejectedValue(const Field &field) noexcept {
    d->clearOnReject = &field;
}

// Starts from a buffer of nulls, so a field that neither a lookup nor the handler fills does not
// keep the value of the record shown before. Without a record the nulls remain.
void DataSet::computeCalcFields() {
    if (d->calcFieldCount == 0)
        return;
    d->calcBuffer = QList<Variant>(d->calcFieldCount, Variant::null());
    // A row being inserted counts as a record even when the dataset is empty and current is -1.
    const bool hasRecord =
        d->state == DataSetState::Edit || d->state == DataSetState::Insert || d->current >= 0;
    if (!hasRecord)
        return;
    d->calcReturnState = d->state;
    // Assigned directly instead of through setState, which would notify the data sources of a
    // state change at each recalculation. The catch must put the state back, or the dataset would
    // stay in CalcFields.
    d->state = DataSetState::CalcFields;
    try {
        fillCalcBuffer();
    } catch (...) {
        d->state = d->calcReturnState;
        throw;
    }
    d->state = d->calcReturnState;
}

// Lookups, then OnCalcFields, into d->calcBuffer; the caller has set the CalcFields state.
void DataSet::fillCalcBuffer() {
    // Lookups run before OnCalcFields, so the handler can use the values they found.
    for (Field *f : std::as_const(d->fields)) {
        // A lookup field whose dataset is missing or closed stays null instead of raising.
        if (f->Kind() != FieldKind::Lookup || !f->LookupDataSet() || !f->LookupDataSet()->Active())
            continue;
        const QStringList keys = Locator::fieldNames(f->KeyFields());
        Variant keyValues;
        bool keyNull = false;
        if (keys.size() == 1) {
            keyValues = FieldByName(keys[0]).Value();
            keyNull = keyValues.isEmptyOrNull();
        } else {
            // Several keys travel as an array in the order of KeyFields, with bounds 0 to 1 for
            // two keys. One null or empty part is enough to skip the lookup.
            keyValues = Variant::array(0, static_cast<int>(keys.size()) - 1);
            for (int i = 0; i < keys.size(); ++i) {
                keyValues.set(i, FieldByName(keys[i]).Value());
                keyNull = keyNull || keyValues.at(i).isEmptyOrNull();
            }
        }
        if (keyNull)
            continue; // no code, no name
        // Lookup does not move the other dataset's cursor, so fields sharing one lookup dataset do
        // not disturb each other. A key that is not found gives null.
        d->calcBuffer[f->m_slot] = f->Normalize(
            f->LookupDataSet()->Lookup(f->LookupKeyFields(), keyValues, f->LookupResultField()));
    }
    if (OnCalcFields)
        OnCalcFields(*this);
}

// ---- Reading other records ----

const std::byte *DataSet::rowAt(int recNo) const {
    // Record numbers start at 1 and store rows at 0, so record 1 is row 0. The result points into
    // the store and must be fetched again after anything that may change the rows.
    checkActive();
    if (recNo < 1 || recNo > RecordCount())
        fail(QStringLiteral("Record not found"));
    return d->store.row(recNo - 1);
}

// The index is checked before it is used, then the address is compared: a field of another dataset
// may have an index and slot that are valid here but mean a different column.
void DataSet::checkOwnField(const Field &field) const {
    if (&field.OwnerDataSet() != this || field.Index() < 0 || field.Index() >= FieldCount() ||
        d->fields[field.Index()] != &field)
        fail(QStringLiteral("Field '%1' not found").arg(field.FieldName()));
}

// Calculated fields of another record, computed on a scratch buffer: the current record's
// buffer, state and cursor are put back whatever the handlers do or raise.
QList<Variant> DataSet::calcValuesAt(int recNo) {
    // The scratch list changes roles: it starts as nulls, holds the current record's values while
    // the handlers run, and after the restoring swap holds the calculated values that are
    // returned.
    QList<Variant> scratch(d->calcFieldCount, Variant::null());
    if (d->calcFieldCount == 0)
        return scratch;
    const DataSetState state = d->state;
    const DataSetState returnState = d->calcReturnState;
    const int scratchRow = d->scratchRow;
    std::swap(d->calcBuffer, scratch);
    // When called from within a calculation the state is already CalcFields, so the underlying
    // state is carried on instead of being replaced by CalcFields itself.
    d->calcReturnState = state == DataSetState::CalcFields ? returnState : state;
    d->state = DataSetState::CalcFields;
    d->scratchRow = recNo - 1;
    auto restore = [&] {
        std::swap(d->calcBuffer, scratch);
        d->state = state;
        d->calcReturnState = returnState;
        // Goes back to the previous scratch row, not to a fixed value, so that a call nested in
        // another record's calculation returns to that record.
        d->scratchRow = scratchRow;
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
    // This first call checks the record number before handlers run; its pointer is replaced below.
    const std::byte *row = rowAt(recNo);
    bool needCalc = false;
    for (const Field *f : fields) {
        checkOwnField(*f);
        needCalc = needCalc || f->Kind() != FieldKind::Data;
    }
    // Calculated once for all requested fields, and skipped when they are all data fields.
    const QList<Variant> calc = needCalc ? calcValuesAt(recNo) : QList<Variant>();
    row = rowAt(recNo); // a handler may have changed the rows
    QList<Variant> out;
    out.reserve(fields.size());
    for (const Field *f : fields) {
        // Data values come from the stored row even if it is the one being edited, so unposted
        // changes do not show here.
        if (f->Kind() == FieldKind::Data)
            out.append(d->store.codec().value(row, f->m_slot));
        else
            out.append(calc.value(f->m_slot, Variant::null()));
    }
    return out;
}

Variant DataSet::ValueAt(int recNo, const Field &field) {
    // The cast is needed for the list's element type; ValuesAt does not change the field.
    return ValuesAt(recNo, {const_cast<Field *>(&field)}).constFirst();
}

QStringList DataSet::DisplayTextsAt(int recNo, const QList<Field *> &fields) {
    // Fetches all values in one call, so the calculation handlers run once for the record and not
    // once per field.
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
    if (d->state == DataSetState::Inactive)
        fail(QStringLiteral("Cannot perform this operation on a closed dataset"));
}

void DataSet::checkCanModify() const {
    // With the closed case ruled out here, a false CanModify can only mean read-only.
    checkActive();
    if (!CanModify())
        fail(QStringLiteral("Cannot modify a read-only dataset"));
}

void DataSet::SetReadOnly(bool readOnly) {
    if (d->readOnly == readOnly)
        return;
    d->readOnly = readOnly;
    if (Active())
        notify(DataEvent::UpdateState); // navigators enable or disable their edit buttons
}

void DataSet::setState(DataSetState state) {
    if (d->state == state)
        return;
    // Changed before notifying, so that a source asking for the state during the event gets the
    // new one.
    d->state = state;
    notify(DataEvent::UpdateState);
}

void DataSet::notify(DataEvent event, Field *field) {
    // Writing pending control values must happen even while controls are disabled: a post
    // inside DisableControls would otherwise lose what the user typed.
    const bool always = event == DataEvent::UpdateRecord || event == DataEvent::CheckBrowseMode;
    if (d->disableCount > 0 && !always)
        return;
    // A copy, so that attaching or detaching during an event does not disturb the loop.
    const QList<DataSource *> sources = d->sources;
    for (DataSource *source : sources)
        source->dataEvent(event, field);
}

void DataSet::DisableControls() noexcept {
    // Calls nest, and the outermost one remembers the state: after two calls, notifications resume
    // with the second EnableControls.
    if (d->disableCount++ == 0)
        d->stateWhenDisabled = d->state;
}

void DataSet::EnableControls() {
    // The test for zero makes a surplus call do nothing and keeps the count from going negative.
    if (d->disableCount == 0 || --d->disableCount > 0)
        return;
    // At most two events stand in for all those held back. Going from Browse to Edit and back in
    // between leaves the state equal, so only the general change is sent.
    if (d->stateWhenDisabled != d->state)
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

// The fields are bound before the rows are loaded because the store's layout comes from them. The
// state is not touched until becomeOpen, so a failure in the provider, the binding or the loading
// leaves the dataset closed.
void DataSet::Open() {
    if (Active())
        return;
    if (!d->provider)
        fail(QStringLiteral("Missing data provider or data packet"));
    fire(BeforeOpen);
    DataPacket packet = d->provider->getRecords(d->commandText, d->params);
    bindFields(packet.fields);
    try {
        PacketLoader::load(std::move(packet), d->dataFields(), d->bindColumns, d->store);
    } catch (...) {
        clearDynamicFields();
        throw;
    }
    becomeOpen();
    if (!d->store.empty())
        fire(AfterScroll);
}

// Opens without a provider, taking the layout from the declared fields. At least one must be a
// data field, since lookup and calculated fields take no part in the stored row.
void DataSet::CreateDataSet() {
    if (Active())
        fail(QStringLiteral("Cannot perform this operation on an open dataset"));
    bool hasData = false;
    for (Field *f : std::as_const(d->fields))
        hasData = hasData || f->Kind() == FieldKind::Data;
    if (!hasData)
        fail(QStringLiteral("No fields defined.  Cannot create dataset"));
    fire(BeforeOpen);
    prepareLayout();
    becomeOpen();
}

// The end of Open and CreateDataSet: browsing the first row, the change log empty.
void DataSet::becomeOpen() {
    d->log.clear();
    d->current = d->store.empty() ? -1 : 0;
    // Opening sets bof on the first row, but eof only if there are no rows: a single row gives bof
    // true and eof false.
    d->bof = true;
    d->eof = d->store.empty();
    d->modified = false;
    // Assigned directly, because setState would notify before the calculated fields are ready. The
    // two events below find the dataset fully open.
    d->state = DataSetState::Browse;
    computeCalcFields();
    notify(DataEvent::UpdateState);
    notify(DataEvent::DataSetChange);
    fire(AfterOpen);
}

void DataSet::Close() {
    if (!Active())
        return;
    // The rows, the log and an open edit still exist while this handler runs; they are discarded
    // right after it.
    fire(BeforeClose);
    d->editBuffer.clear(); // an unposted edit is discarded, as closing always did
    d->calcBuffer.clear();
    d->store.clear();
    d->log.clear();
    d->current = -1;
    d->bof = d->eof = true;
    d->modified = false;
    clearDynamicFields();
    setState(DataSetState::Inactive);
    fire(AfterClose);
}

void DataSet::Refresh() {
    // May post an open edit and so add to the log, which is why the log is checked after it.
    CheckBrowseMode();
    if (!d->log.isEmpty())
        fail(QStringLiteral("Must apply or cancel updates before refreshing"));
    if (!d->provider)
        fail(QStringLiteral("Missing data provider or data packet"));
    DataPacket packet = d->provider->getRecords(d->commandText, d->params);
    const QList<Field *> dataFields = d->dataFields();
    // Bound while the old rows are still in the store, so a packet that does not fit the fields
    // fails with nothing changed. Refresh keeps the existing fields and creates none.
    const QList<int> columns = PacketLoader::bindColumns(dataFields, packet.fields);
    std::vector<RowCodec::Row> old;
    // The old rows are set aside until the new ones have loaded, and swapped back if loading
    // raises.
    d->store.swapRows(old);
    try {
        PacketLoader::load(std::move(packet), dataFields, columns, d->store);
    } catch (...) {
        d->store.swapRows(old);
        throw;
    }
    // Once swapped out, the old rows no longer belong to the store and have to be released by
    // hand.
    for (RowCodec::Row row : old)
        RowCodec::release(row);
    // Same position by number: the rows carry no key the dataset could follow.
    if (d->store.empty())
        d->current = -1;
    else
        d->current = std::clamp(d->current, 0, d->store.size() - 1);
    // Uses the clamped cursor: from index 9, a refresh that returns four rows ends at index 3 with
    // bof false.
    d->bof = d->current <= 0;
    d->eof = d->store.empty();
    computeCalcFields();
    notify(DataEvent::DataSetChange);
}

void DataSet::EmptyDataSet() {
    checkActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        Cancel();
    d->store.clear();
    // Emptied along with the rows, so they are not sent to the provider as deletes, and earlier
    // unsent changes are dropped too.
    d->log.clear();
    d->current = -1;
    d->bof = d->eof = true;
    computeCalcFields();
    notify(DataEvent::DataSetChange);
}

// ---- Navigation ----

void DataSet::scrollTo(int index) {
    // Moves, recalculates and notifies, nothing more. Callers run CheckBrowseMode first and look
    // after bof, eof and the scroll handlers themselves.
    d->current = index;
    computeCalcFields();
    notify(DataEvent::DataSetScroll);
}

void DataSet::First() {
    CheckBrowseMode();
    fire(BeforeScroll);
    scrollTo(d->store.empty() ? -1 : 0);
    d->bof = true;
    d->eof = d->store.empty();
    fire(AfterScroll);
}

void DataSet::Last() {
    CheckBrowseMode();
    fire(BeforeScroll);
    // An empty store gives -1, the cursor value for no record.
    scrollTo(d->store.size() - 1);
    d->eof = true;
    d->bof = d->store.empty();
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
    if (distance == 0 || (distance > 0 && d->eof) || (distance < 0 && d->bof))
        return 0;
    // The flags report an attempt to go past an end, not standing on the first or last row. With
    // five rows and the cursor at index 3, MoveBy(1) reaches index 4 with eof still false; another
    // MoveBy(1) stays there, sets eof and returns 0. This lets a loop on Eof visit the last row.
    d->bof = d->eof = false;
    const int last = d->store.size() - 1;
    int target = d->current + distance;
    if (target > last) {
        target = last;
        d->eof = true;
    }
    if (target < 0) {
        target = last < 0 ? -1 : 0;
        d->bof = true;
    }
    // The distance really travelled, which may be shorter than asked: from index 3 of five rows,
    // MoveBy(10) stops at 4 and returns 1.
    const int moved = target - d->current;
    if (last < 0)
        d->bof = d->eof = true;
    if (moved != 0)
        scrollTo(target);
    fire(AfterScroll);
    return moved;
}

// The cursor does not move during an insert, so the number comes from the place the new row will
// take: appending to five rows gives 6. Without a record the result is 0.
int DataSet::RecNo() const noexcept {
    if (d->state == DataSetState::Insert)
        return d->insertPos + 1;
    return d->current + 1;
}

void DataSet::SetRecNo(int recNo) {
    checkActive();
    // Numbers out of range are ignored, not raised. A valid one becomes a relative move, so going
    // from record 2 to 7 is MoveBy(5).
    if (recNo < 1 || recNo > RecordCount() || recNo == RecNo())
        return;
    MoveBy(recNo - RecNo());
}

// ---- Editing ----

void DataSet::beginInsert(bool append) {
    CheckBrowseMode();
    fire(BeforeInsert);
    fire(BeforeScroll);
    const int cursorBefore = d->current;
    const bool bof = d->bof, eof = d->eof;
    d->cursorBeforeInsert = cursorBefore;
    // Insert places the new row before the current one: at index 2 it takes position 2 and the old
    // row moves to 3. Append, or an insert without a current row, uses the end. The store is not
    // touched until Post.
    d->insertPos = (append || d->current < 0) ? d->store.size() : d->current;
    d->editBuffer = QList<Variant>(d->dataFieldCount, Variant::null());
    d->modified = false;
    setState(DataSetState::Insert);
    d->bof = d->eof = false;
    try {
        computeCalcFields();
        fire(OnNewRecord);
    } catch (...) {
        // A failure in the calculation or in OnNewRecord undoes the insert: the cursor, the flags
        // and the Browse state return, and the controls are told to show the old row again.
        d->editBuffer.clear();
        d->current = cursorBefore;
        d->bof = bof;
        d->eof = eof;
        d->modified = false;
        setState(DataSetState::Browse);
        computeCalcFields();
        notify(DataEvent::DataSetChange);
        throw;
    }
    // Defaults set by OnNewRecord do not count as a change, so CheckBrowseMode cancels a new row
    // the user left untouched instead of posting it.
    d->modified = false;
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
    // Does nothing when an edit or insert is already open, so it can be called ahead of any
    // change.
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        return;
    checkCanModify();
    if (d->store.empty()) {
        Insert();
        return;
    }
    fire(BeforeEdit);
    // A copy; the store keeps the row as it was, which fieldOldValue and the comparison in
    // internalPost depend on. It is filled before the state changes, because fieldValue reads this
    // buffer as soon as the state is Edit.
    d->editBuffer = d->store.values(d->current);
    d->modified = false;
    setState(DataSetState::Edit);
    notify(DataEvent::RecordChange);
    fire(AfterEdit);
}

void DataSet::UpdateRecord() {
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert) {
        checkActive();
        fail(QStringLiteral("Dataset not in edit or insert mode"));
    }
    notify(DataEvent::UpdateRecord);
}

// The gate before moving, refreshing, locating and sending: afterwards an open edit has been
// posted or cancelled, or an exception has stopped the caller.
void DataSet::CheckBrowseMode() {
    checkActive();
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        return;
    // Brings in what the controls still hold, which may set modified. Testing modified first would
    // cancel text the user has typed but not yet left.
    UpdateRecord();
    if (d->modified)
        Post();
    else
        Cancel();
}

void DataSet::checkRequiredFields() const {
    for (Field *f : d->fields) {
        if (f->Kind() == FieldKind::Data && f->Required() &&
            d->editBuffer[f->m_slot].isEmptyOrNull())
            fail(QStringLiteral("Field '%1' must have a value").arg(f->DisplayLabel()));
    }
}

// The state and the edit buffer stay as they are until the row has been written, so if a check
// raises, the edit remains open and can be corrected and posted again.
void DataSet::Post() {
    UpdateRecord();
    notify(DataEvent::CheckBrowseMode);
    fire(BeforePost);
    // Checked after BeforePost, so that its handler can still supply missing values.
    checkRequiredFields();
    internalPost();
    d->modified = false;
    setState(DataSetState::Browse);
    // Cleared after the state is Browse, because fieldValue indexes this buffer in Edit and
    // Insert, and the sources notified by setState may read fields.
    d->editBuffer.clear();
    computeCalcFields();
    notify(DataEvent::DataSetChange);
    fire(AfterPost);
}

void DataSet::internalPost() {
    if (d->state == DataSetState::Insert) {
        const std::uint32_t id = d->store.insert(d->insertPos, d->editBuffer);
        d->current = d->insertPos;
        if (d->logChanges)
            d->log.recordInsert(id);
        return;
    }
    const int index = d->current;
    const std::uint32_t id = d->store.id(index);
    // Copied before the store is changed, since the log needs the row as it was.
    QList<Variant> original = d->store.values(index);
    if (original == d->editBuffer)
        return; // nothing changed: nothing to log or send
    d->store.replace(index, d->editBuffer);
    // The lambda runs after the replace and so reads the new row. If a value goes from 1 to 2 in
    // one post and back to 1 in the next, the log sees the original again and drops the entry.
    if (d->logChanges)
        d->log.recordModify(id, original, [&] { return d->store.values(index); });
}

// Ending an edit just drops the buffer, because the stored row was not changed. Ending an insert
// also restores the cursor and works out the flags that beginInsert had cleared.
void DataSet::Cancel() {
    checkActive();
    if (d->state != DataSetState::Edit && d->state != DataSetState::Insert)
        return;
    fire(BeforeCancel);
    if (d->state == DataSetState::Insert) {
        d->current = d->cursorBeforeInsert;
        // Rows may have gone since the insert began, so the remembered cursor is limited to the
        // last row, or to -1 when none is left.
        if (d->current >= d->store.size())
            d->current = d->store.size() - 1;
        d->bof = d->current <= 0;
        d->eof = d->store.empty();
    }
    d->editBuffer.clear();
    d->modified = false;
    setState(DataSetState::Browse);
    computeCalcFields();
    notify(DataEvent::DataSetChange);
    fire(AfterCancel);
}

void DataSet::Delete() {
    checkActive();
    // A row being inserted is not in the store yet, so deleting it means cancelling; nothing is
    // logged and the delete events do not fire.
    if (d->state == DataSetState::Insert) {
        Cancel();
        return;
    }
    checkCanModify();
    if (d->store.empty())
        fail(QStringLiteral("Cannot perform this operation on an empty dataset"));
    notify(DataEvent::CheckBrowseMode);
    fire(BeforeDelete);
    fire(BeforeScroll);
    // Tells the catch below how far the delete got. If the row was already gone when something
    // raised, the cursor flags, state and controls still have to be brought in line; otherwise
    // there is nothing to tidy.
    d->rowRemoved = false;
    try {
        InternalDelete();
    } catch (...) {
        if (d->rowRemoved)
            finishDelete();
        throw;
    }
    finishDelete();
    fire(AfterDelete);
    fire(AfterScroll);
}

void DataSet::InternalDelete() {
    const int index = d->current;
    const std::uint32_t id = d->store.id(index);
    const std::uint32_t predecessor = index > 0 ? d->store.id(index - 1) : 0;
    // Logged before the erase, while the row's values can still be read. The predecessor's id, 0
    // for the first row, tells where to put the row back.
    if (d->logChanges)
        d->log.recordDelete(id, d->store.values(index), predecessor);
    d->store.erase(index);
    // The next row slides into the freed index, so the cursor usually stays. Deleting index 2 of
    // three rows steps back to 1, and deleting the only row gives -1.
    if (d->current >= d->store.size())
        d->current = d->store.size() - 1;
    d->rowRemoved = true;
}

void DataSet::finishDelete() {
    d->rowRemoved = false;
    // Deleting during an edit also ends that edit, and its unposted values are dropped.
    d->editBuffer.clear();
    d->modified = false;
    d->bof = d->current <= 0;
    d->eof = d->store.empty();
    setState(DataSetState::Browse);
    computeCalcFields();
    notify(DataEvent::DataSetChange);
}

// ---- Locate, Lookup ----

Locator DataSet::locatorFor(const QString &keyFields, const Variant &keyValues,
                            LocateOptions options) const {
    const QStringList names = Locator::fieldNames(keyFields);
    if (names.isEmpty())
        fail(QStringLiteral("Field '%1' not found").arg(keyFields));
    Locator locator(options);
    const int keyCount = static_cast<int>(names.size());
    for (int i = 0; i < keyCount; ++i) {
        const Field &f = FieldByName(names[i]);
        // The slots of other fields count positions in the calc buffer, so using one here would
        // search an unrelated column.
        if (f.Kind() != FieldKind::Data)
            fail(QStringLiteral("Field '%1' is not a data field").arg(f.FieldName()));
        locator.addKey(f.m_slot, f.DataType(), Locator::keyOf(keyValues, i, keyCount));
    }
    return locator;
}

bool DataSet::Locate(const QString &keyFields, const Variant &keyValues, LocateOptions options) {
    CheckBrowseMode();
    // Built before BeforeScroll fires, so an unknown field name raises without a scroll event. If
    // no row matches, the cursor and its flags stay as they are.
    const Locator locator = locatorFor(keyFields, keyValues, options);
    fire(BeforeScroll);
    const int found = locator.find(d->store);
    if (found < 0)
        return false;
    d->bof = d->eof = false;
    scrollTo(found);
    fire(AfterScroll);
    return true;
}

Variant DataSet::Lookup(const QString &keyFields, const Variant &keyValues,
                        const QString &resultFields) const {
    // Reads the store directly: the cursor and an open edit are left alone, no events fire, and
    // unposted values are not found.
    checkActive();
    const int found = locatorFor(keyFields, keyValues, {}).find(d->store);
    if (found < 0)
        return Variant::null();
    const std::byte *row = d->store.row(found);
    const QStringList names = Locator::fieldNames(resultFields);
    auto valueOf = [&](const QString &name) {
        const Field &f = FieldByName(name);
        if (f.Kind() != FieldKind::Data)
            fail(QStringLiteral("Field '%1' is not a data field").arg(f.FieldName()));
        return d->store.codec().value(row, f.m_slot);
    };
    if (names.size() == 1)
        return valueOf(names[0]);
    // One result field gives a plain value, several give an array in the order they were named,
    // with bounds 0 to 2 for three fields.
    Variant out = Variant::array(0, static_cast<int>(names.size()) - 1);
    for (int i = 0; i < names.size(); ++i)
        out.set(i, valueOf(names[i]));
    return out;
}

// ---- Bookmarks ----

Bookmark DataSet::GetBookmark() const noexcept {
    // A bookmark holds the row's id, not its position, so it still finds the row after others were
    // inserted or removed before it. A row being inserted has no id yet and gives a null bookmark.
    if (d->state == DataSetState::Inactive || d->state == DataSetState::Insert || d->current < 0)
        return {};
    return {d->store.id(d->current)};
}

bool DataSet::BookmarkValid(const Bookmark &bookmark) const noexcept {
    return Active() && !bookmark.IsNull() && d->store.indexOf(bookmark.rowId) >= 0;
}

void DataSet::GotoBookmark(const Bookmark &bookmark) {
    CheckBrowseMode();
    // Looked up after CheckBrowseMode, because posting an insert can shift the positions.
    const int index = bookmark.IsNull() ? -1 : d->store.indexOf(bookmark.rowId);
    if (index < 0)
        fail(QStringLiteral("Record not found"));
    fire(BeforeScroll);
    d->bof = d->eof = false;
    scrollTo(index);
    fire(AfterScroll);
}

// ---- Change log ----

DeltaChange DataSetPrivate::deltaOf(const ChangeEntry &entry, const QStringList &names,
                                    const QHash<std::uint32_t, int> *positions) const {
    QList<Variant> current;
    // A deleted row is no longer in the store; its values are in the entry's original.
    if (entry.kind != UpdateKind::Delete) {
        // Delta building passes a prepared map for many entries; a single entry is searched for
        // directly.
        const int index =
            positions ? positions->value(entry.rowId, -1) : store.indexOf(entry.rowId);
        if (index >= 0)
            current = store.values(index);
    }
    return ChangeLog::deltaOf(entry, current, names);
}

QList<DeltaChange> DataSetPrivate::delta() const {
    // One map of the rows for the whole log: a search per entry made large logs quadratic.
    const QHash<std::uint32_t, int> positions = store.positions();
    const QStringList names = dataFieldNames();
    QList<DeltaChange> out;
    out.reserve(log.size());
    for (const ChangeEntry &e : log.entries())
        out.append(deltaOf(e, names, &positions));
    return out;
}

QList<DeltaChange> DataSet::Delta() const {
    return d->delta();
}

ReconcileError DataSet::reconcileErrorOf(const ChangeEntry &entry, const QString &message) const {
    // For a modify the delta holds just the changed columns, so the others keep an empty newValue,
    // which applyCorrection takes as nothing to write.
    const DeltaChange change = d->deltaOf(entry, d->dataFieldNames());
    QList<ReconcileField> fields;
    for (Field *f : d->fields) {
        if (f->Kind() != FieldKind::Data)
            continue;
        ReconcileField rf{f->FieldName(), f->DisplayLabel(), {}, {}, {}, f->Secret()};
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

// Writes straight to the store, without edit buffer, events or a new log entry. The refused change
// is still logged under the row's id, and the next delta reads its values from the store, so the
// corrected ones are sent then.
void DataSet::applyCorrection(const ChangeEntry &entry, const ReconcileError &error) {
    const int index = d->store.indexOf(entry.rowId);
    if (index < 0 || !error.HasCorrections())
        return;
    QList<Variant> values = d->store.values(index);
    for (Field *f : d->fields) {
        if (f->Kind() != FieldKind::Data)
            continue;
        const ReconcileField *rf = error.FindField(f->FieldName());
        if (rf && !rf->newValue.isEmpty())
            values[f->m_slot] = f->Normalize(rf->newValue);
    }
    d->store.replace(index, values);
}

int DataSet::ApplyUpdates(int maxErrors) {
    CheckBrowseMode();
    if (!d->provider)
        fail(QStringLiteral("Missing data provider or data packet"));
    if (d->log.isEmpty())
        return 0;
    // A copy, because the error indexes refer to positions in the delta as sent, while the log
    // itself shrinks below.
    const QList<ChangeEntry> sent = d->log.entries();
    const QList<DeltaChange> delta = d->delta();
    // A failure of the call itself (connection gone) leaves everything as it was.
    const ApplyResult result =
        d->provider->applyUpdates(d->commandText, d->params, delta, maxErrors);

    // With maxErrors 0 a single error means the provider kept nothing, so all changes stay logged.
    // With -1 just the reported ones stay.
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
    d->log.replace(std::move(kept));

    bool aborted = false;
    for (const UpdateError &e : result.errors) {
        if (aborted || e.index < 0 || e.index >= sent.size())
            continue;
        const ChangeEntry &entry = sent[e.index];
        ReconcileError error = reconcileErrorOf(entry, e.message);
        // Without a handler the refused changes remain in the log and go out again with the next
        // call.
        ReconcileAction action = ReconcileAction::Skip;
        if (OnReconcileError) {
            // Moves the cursor to the refused row so the handler can read its fields. A deleted
            // row has no place to go to.
            if (entry.kind != UpdateKind::Delete) {
                const int index = d->store.indexOf(entry.rowId);
                if (index >= 0 && index != d->current) {
                    d->bof = d->eof = false;
                    scrollTo(index);
                }
            }
            OnReconcileError(*this, error, entry.kind, action);
        }
        switch (action) {
        case ReconcileAction::Abort:
            // The remaining errors are passed over and their changes stay logged; what was undone
            // or corrected before stays so.
            aborted = true;
            break;
        case ReconcileAction::Cancel:
        case ReconcileAction::Refresh: {
            // The handler may have opened an edit, whose buffer and cursor would no longer fit
            // once rows are undone.
            if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
                Cancel();
            // Searched by row id, because the log has lost its applied entries and earlier rounds
            // may have removed more, so e.index no longer fits.
            const qsizetype at = d->log.find(entry.rowId);
            if (at >= 0) {
                // Copied because removeAt would invalidate a reference into the log.
                const ChangeEntry undone = d->log.at(at);
                d->log.removeAt(at);
                d->store.undo(undone, d->current);
            }
            break;
        }
        case ReconcileAction::Correct:
            // With an edit left open by the handler, a later Post would overwrite the whole row
            // from its buffer, correction included.
            if (d->state == DataSetState::Browse)
                applyCorrection(entry, error);
            break;
        case ReconcileAction::Skip:
        case ReconcileAction::Merge:
            break;
        }
    }
    // Skipped if a handler has closed the dataset or left an edit open.
    if (d->state == DataSetState::Browse) {
        computeCalcFields();
        notify(DataEvent::DataSetChange);
    }
    return result.errorCount;
}

void DataSet::CancelUpdates() {
    checkActive();
    if (d->state == DataSetState::Edit || d->state == DataSetState::Insert)
        Cancel();
    // Remembers the row by id, because undoing puts deleted rows back and takes inserted ones out,
    // which shifts positions. If the row was itself an unsent insert it is gone afterwards, and
    // the cursor goes to the first row.
    const Bookmark here = GetBookmark();
    d->store.undoAll(d->log.entries());
    d->log.clear();
    const int index = here.IsNull() ? -1 : d->store.indexOf(here.rowId);
    d->current = index >= 0 ? index : (d->store.empty() ? -1 : 0);
    d->bof = d->current <= 0;
    d->eof = d->store.empty();
    computeCalcFields();
    notify(DataEvent::DataSetChange);
}

// Accepts the rows as they stand without sending anything: the present values become the originals
// that later changes are logged against.
void DataSet::MergeChangeLog() {
    d->log.clear();
}

// Works on a closed dataset too, since it uses just the command text and parameters and leaves
// rows and log alone.
int DataSet::Execute() {
    if (!d->provider)
        fail(QStringLiteral("Missing data provider or data packet"));
    return d->provider->execute(d->commandText, d->params);
}

} // namespace platform
