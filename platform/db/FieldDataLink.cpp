/*
 * Keeps a control's pending value, the edit state and one resolved field in step with a data
 * source. Changing the source or the field name ends in resolveField, which looks the field up
 * afresh and signals listeners; later changes arrive through dataEvent. A control's value waits
 * behind m_modified until UpdateRecord writes it, and a reset, a new look-up or a record event
 * drops it.
 */
#include "platform/db/FieldDataLink.h"

#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"

namespace platform {

FieldDataLink::FieldDataLink(QObject *parent) : QObject(parent) {}

FieldDataLink::~FieldDataLink() {
    if (m_source)
        m_source->removeLink(this);
}

void FieldDataLink::SetDataSource(DataSource *source) {
    if (source == m_source)
        return;
    if (m_source)
        m_source->removeLink(this);
    m_source = source;
    if (m_source)
        m_source->addLink(this);
    resolveField();
}

void FieldDataLink::SetFieldName(const QString &name) {
    m_fieldName = name;
    resolveField();
}

void FieldDataLink::resolveField() {
    const bool wasActive = m_active;
    const bool wasEditing = m_editing;
    m_field = nullptr;
    m_active = m_source && m_source->State() != DataSetState::Inactive;
    if (m_active && !m_fieldName.isEmpty())
        m_field = m_source->DataSet()->FindField(m_fieldName);
    // Must follow the look-up, because Editing() goes through CanModify(), which reads m_field.
    // All the state is stored before the first signal, so a slot that queries the link sees the
    // new values.
    m_editing = Editing();
    m_modified = false;
    if (wasActive != m_active)
        emit activeChanged(m_active);
    if (wasEditing != m_editing)
        emit editingChanged(m_editing);
    emit dataChanged();
}

bool FieldDataLink::Active() const noexcept {
    return m_active;
}

bool FieldDataLink::CanModify() const noexcept {
    return m_field && !m_field->ReadOnly() && m_source &&
           m_source->State() != DataSetState::Inactive;
}

bool FieldDataLink::Editing() const noexcept {
    if (!m_source || !CanModify())
        return false;
    const DataSetState s = m_source->State();
    return s == DataSetState::Edit || s == DataSetState::Insert;
}

bool FieldDataLink::Edit() {
    if (CanModify() && !Editing())
        m_source->Edit();
    // Asks the state again instead of assuming success: a source that stays in browse mode gives
    // false.
    return Editing();
}

void FieldDataLink::SetControlValue(const Variant &value) {
    m_controlValue = value;
    m_modified = true;
}

void FieldDataLink::UpdateRecord() {
    if (!m_modified || !m_field)
        return;
    if (OnUpdateData)
        OnUpdateData();
    else
        m_field->SetValue(m_controlValue);
    // Reached only when the write did not throw, so a refused value stays pending.
    m_modified = false;
}

void FieldDataLink::Reset() {
    m_modified = false;
    emit dataChanged();
}

void FieldDataLink::dataEvent(DataEvent event, platform::Field *field) {
    switch (event) {
    case DataEvent::UpdateState: {
        const bool active = m_source && m_source->State() != DataSetState::Inactive;
        // The second test retries a named field that was not found earlier, even though the active
        // state is unchanged.
        if (active != m_active || (active && !m_field && !m_fieldName.isEmpty())) {
            resolveField();
            return;
        }
        const bool editing = Editing();
        if (editing != m_editing) {
            m_editing = editing;
            emit editingChanged(editing);
        }
        break;
    }
    case DataEvent::FieldChange:
        if (field != m_field)
            break;
        [[fallthrough]];
    case DataEvent::RecordChange:
    case DataEvent::DataSetChange:
    case DataEvent::DataSetScroll:
        // Clearing the flag first keeps a later UpdateRecord from writing the old text into the
        // record now shown.
        m_modified = false;
        emit dataChanged();
        break;
    case DataEvent::UpdateRecord:
        UpdateRecord();
        break;
    case DataEvent::CheckBrowseMode:
        break;
    }
}

} // namespace platform
