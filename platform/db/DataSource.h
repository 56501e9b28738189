#pragma once

#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QList>
#include <QObject>

namespace platform {

class FieldDataLink;

/// Connects data-aware controls to a dataset. The dataset calls its sources directly, so
/// errors raised while controls write their values (UpdateRecord) reach the operation that
/// asked; the signals are for controls that only display.
class DataSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(platform::DataSet *DataSet READ DataSet WRITE SetDataSet)
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(bool AutoEdit READ AutoEdit WRITE SetAutoEdit)

public:
    explicit DataSource(QObject *parent = nullptr);
    ~DataSource() override;

    platform::DataSet *DataSet() const noexcept { return m_dataSet; }
    void SetDataSet(platform::DataSet *dataSet);
    bool Enabled() const noexcept { return m_enabled; }
    void SetEnabled(bool enabled);
    /// Typing into a control of a browsing dataset starts editing (default true).
    bool AutoEdit() const noexcept { return m_autoEdit; }
    void SetAutoEdit(bool on) noexcept { m_autoEdit = on; }
    /// The dataset's state as the controls see it: inactive when disabled or unassigned.
    DataSetState State() const noexcept;
    /// Puts the dataset into edit mode when AutoEdit allows and it is browsing.
    void Edit();

signals:
    void stateChanged();
    /// A field changed (field set) or the record or rows changed (field null).
    void dataChanged(platform::Field *field);

private:
    friend class platform::DataSet;
    friend class FieldDataLink;

    void dataEvent(DataEvent event, Field *field);
    void addLink(FieldDataLink *link) { m_links.append(link); }
    void removeLink(FieldDataLink *link) { m_links.removeAll(link); }
    void notifyLinks(DataEvent event, Field *field);

    platform::DataSet *m_dataSet = nullptr;
    bool m_enabled = true;
    bool m_autoEdit = true;
    QList<FieldDataLink *> m_links;
};

} // namespace platform

Q_DECLARE_METATYPE(platform::Field *)
