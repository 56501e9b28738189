/*
 * Passes a dataset's events on to the controls: first by direct calls to the links, then as Qt
 * signals. Events arrive through dataEvent, which drops them while the source is disabled.
 * Replacing the dataset or switching Enabled announces the new state and data from here.
 */
#include "platform/db/DataSource.h"

#include "platform/db/FieldDataLink.h"

namespace platform {

DataSource::DataSource(QObject *parent) : QObject(parent) {
    qRegisterMetaType<platform::Field *>();
}

DataSource::~DataSource() {
    if (m_dataSet)
        m_dataSet->detachSource(this);
    // Links may outlive the source, so their plain pointers back to it are cleared.
    for (FieldDataLink *link : std::as_const(m_links))
        link->m_source = nullptr;
}

void DataSource::SetDataSet(platform::DataSet *dataSet) {
    if (dataSet == m_dataSet)
        return;
    if (m_dataSet)
        m_dataSet->detachSource(this);
    m_dataSet = dataSet;
    if (m_dataSet)
        m_dataSet->attachSource(this);
    notifyLinks(DataEvent::UpdateState, nullptr);
    emit stateChanged();
    emit dataChanged(nullptr);
}

void DataSource::SetEnabled(bool enabled) {
    if (enabled == m_enabled)
        return;
    m_enabled = enabled;
    // Calls the links directly because dataEvent would swallow the notice once m_enabled is false,
    // and the controls would not learn that State() is now Inactive.
    notifyLinks(DataEvent::UpdateState, nullptr);
    emit stateChanged();
    emit dataChanged(nullptr);
}

DataSetState DataSource::State() const noexcept {
    if (!m_enabled || !m_dataSet)
        return DataSetState::Inactive;
    return m_dataSet->State();
}

void DataSource::Edit() {
    if (m_autoEdit && m_enabled && m_dataSet && m_dataSet->State() == DataSetState::Browse)
        m_dataSet->Edit();
}

void DataSource::notifyLinks(DataEvent event, Field *field) {
    // Walks a copy, so a handler that adds or removes links does not disturb the loop.
    const QList<FieldDataLink *> links = m_links;
    for (FieldDataLink *link : links)
        link->dataEvent(event, field);
}

void DataSource::dataEvent(DataEvent event, Field *field) {
    if (!m_enabled)
        return;
    notifyLinks(event, field);
    switch (event) {
    case DataEvent::UpdateState:
        emit stateChanged();
        break;
    case DataEvent::FieldChange:
        emit dataChanged(field);
        break;
    case DataEvent::RecordChange:
    case DataEvent::DataSetChange:
    case DataEvent::DataSetScroll:
        emit dataChanged(nullptr);
        break;
    // Requests to the links, not changes to display, so no signal follows.
    case DataEvent::UpdateRecord:
    case DataEvent::CheckBrowseMode:
        break;
    }
}

} // namespace platform
